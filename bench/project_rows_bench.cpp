// Times the opening (made, shown, laid out and painted) of five screens of one forged project
// against the same rows, read by the same query with the SQLite C API, shown in a list view;
// and the scrolling of their long lists against a list view of as many rows.
//
// The project: one set with many videos, many channels and many placements (the counts are
// the arguments: videos, channels, placements; 5,000, 2,000 and 5,000 when none is given),
// every placement in the current week (Monday to Sunday), so that the week's screen shows
// the same rows whatever the weekday. The screens:
// - the set view's Videos tab (its list of videos beside the shown video's pane);
// - the set view's Plan tab (a row per video, a chip per channel in each, a page at a time);
// - the project properties (a card per channel, a page at a time);
// - the video page of a video posted on every channel (a link per placement, a page at a time);
// - the calendar's week (a row per channel, a page at a time), against the week's placements.
// Openings run in interleaved rounds of thread CPU time (goal: at most 3 times the anchor),
// with the resident memory one opening added; the lists that scroll are then dragged to
// their end and wheeled through (goal: no frame over 50 ms).
// Runs offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/data/database.h"
#include "app/data/project_store.h"
#include "app/ui/editing/video_editor.h"
#include "app/ui/project/plan_view.h"
#include "app/ui/project/project_properties.h"
#include "app/ui/project/set_view.h"
#include "app/ui/publishing/calendar_screen.h"
#include "bench/bench_memory.h"
#include "bench/bench_rounds.h"
#include "bench/list_anchor.h"
#include "bench/screen_host.h"
#include "bench/scroll_frames.h"
#include "testing/settings_in.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <memory>

using namespace data;
using namespace models;

namespace {

constexpr int rounds = 5;
const QString setId = QStringLiteral("s0");

struct Counts {
    int videos = 5000;
    int channels = 2000;
    int placements = 5000;
};

// The Monday of this week, where the calendar opens.
QDate thisMonday()
{
    const QDate today = QDate::currentDate();
    return today.addDays(1 - today.dayOfWeek());
}

// One set of `videos` videos (the first a main video, the others shorts), `channels`
// channels, and `placements` placements this week, every 20 minutes from Monday 00:30 to
// Sunday 22:50 and round again: the first video's on every channel (posted, with their
// addresses), then the others' spread over the videos and channels.
QString forge(const QString& root, const Counts& n)
{
    const QString dir = QDir(root).filePath(QStringLiteral("forged"));
    QDir().mkpath(dir);
    ProjectStore& store = ProjectStore::of(dir);
    const QDateTime start(thisMonday(), QTime(0, 30));
    Transaction t(store.db());
    VideoSet set;
    set.id = setId;
    set.title = QStringLiteral("Launch");
    set.created = start.addDays(-3);
    set.status = SetStatus::done;
    set.dir = store.setDir(set.id);
    store.saveSet(set);
    for (int v = 0; v < n.videos; ++v) {
        SetVideo video;
        video.setId = set.id;
        video.vid = QStringLiteral("v%1").arg(v);
        video.kind = v == 0 ? VideoKind::main : VideoKind::short_;
        video.ord = v;
        video.title = v % 3 ? QStringLiteral("Short about feature %1").arg(v)
                            : QStringLiteral("A tour of the main screens of the product, part %1").arg(v);
        video.duration = 30 + v % 40;
        store.saveVideo(video, false);
    }
    static const char* const platforms[] = {"youtube", "telegram", "vk"};
    for (int c = 0; c < n.channels; ++c) {
        Channel channel;
        channel.id = QStringLiteral("c%1").arg(c);
        channel.platform = QString::fromLatin1(platforms[c % 3]);
        channel.name = QStringLiteral("Channel %1").arg(c);
        store.saveChannel(channel);
    }
    for (int i = 0; i < n.placements; ++i) {
        Placement p;
        p.id = QStringLiteral("p%1").arg(i);
        p.setId = set.id;
        const bool first = i < n.channels;
        p.vid = first ? QStringLiteral("v0") : QStringLiteral("v%1").arg(i % n.videos);
        p.channelId = QStringLiteral("c%1").arg(i % n.channels);
        p.at = start.addSecs(qint64(i % 500) * 1200);
        if (first) {
            p.status = PlacementStatus::published;
            p.url = QStringLiteral("https://example.com/watch/%1").arg(i);
        }
        store.savePlacement(p, false);
    }
    t.commit();
    return dir;
}

// A screen opened in the host, against `sql` read into a list view.
struct Screen {
    const char* name;
    QByteArray sql;
    std::function<QWidget*(QWidget* parent)> make;
    // The scroll bar and the rows' widget of the list that scrolls, once made; none: no scroll row.
    std::function<std::pair<QScrollBar*, QWidget*>(QWidget* made)> list = {};
};

void compare(const Screen& s, const QString& folder)
{
    const QString db = databaseOf(folder);
    ListAnchor lean(QSize(1200, 800));
    QCoreApplication::processEvents();
    Host host(QSize(1200, 800));
    std::unique_ptr<QWidget> made;
    std::printf("%s: the anchor reads %lld rows\n", s.name, qlonglong(plainRead(db, s.sql.constData()).size()));
    Rounds open;
    long long addedKiB = 0;
    for (int i = 0; i < rounds; ++i) {
        const long long before = statusKiB("VmRSS");
        addRound(open, i, [&] {
            made.reset(s.make(&host.window));
            host.layout->addWidget(made.get());
            made->show();
            showNow(&host.window);
        }, [&] { lean.show(plainRead(db, s.sql.constData())); });
        addedKiB = std::max(addedKiB, statusKiB("VmRSS") - before);
        if (i + 1 < rounds) {
            made.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s, opening", s.name);
    printRounds(name, "made, shown, laid out and painted, against its rows read with the SQLite C API into a list view",
                open, 3);
    std::printf("%s: resident memory added by one opening: at most %lld KiB\n", name, addedKiB);
    if (!s.list)
        return;
    const auto [bar, rows] = s.list(made.get());
    if (!bar || !rows)
        return;
    const ScrollRounds frames = scrollRounds(
        3, [&] { return scrollFrames(&host.window, bar, rows); },
        [&] { return scrollFrames(&lean.view(), lean.view().verticalScrollBar(), lean.view().viewport()); });
    std::snprintf(name, sizeof name, "%s, scrolling", s.name);
    printScroll(name, "dragged to the end and wheeled, against a list view of as many rows", frames);
}

template <class T>
std::pair<QScrollBar*, QWidget*> listOf(QWidget* made, const char* objectName)
{
    T* list = made->findChild<T*>(QString::fromLatin1(objectName));
    if (!list)
        return {nullptr, nullptr};
    return {list->verticalScrollBar(), list->viewport()};
}

// The placements of this week, as the calendar's load asks its store for them.
QByteArray weekQuery()
{
    const QDateTime from(thisMonday(), QTime(0, 0));
    const QDateTime to(thisMonday().addDays(7), QTime(0, 0));
    return QStringLiteral("SELECT * FROM placements WHERE at>=%1 AND at<%2 ORDER BY at")
        .arg(from.toMSecsSinceEpoch())
        .arg(to.toMSecsSinceEpoch())
        .toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    core::AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    Counts n;
    if (argc >= 4)
        n = {std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
    std::printf("a forged project: one set of %d videos, %d channels, %d placements\n", n.videos, n.channels,
                n.placements);
    const QString folder = forge(tmp.path(), n);
    core::AppSettings::instance().setKnownProjects({folder});
    const QList<Screen> screens = {
        {"videos tab", "SELECT * FROM videos WHERE set_id = 's0' ORDER BY kind, ord",
         [&](QWidget* parent) { return new ui::SetView(folder, setId, parent); },
         [](QWidget* made) {
             // The list stands in the tab's column: the column's bar scrolls it, the wheel turns over its rows.
             auto* column = made->findChild<QAbstractScrollArea*>(QStringLiteral("videoColumn"));
             auto* list = made->findChild<QAbstractScrollArea*>(QStringLiteral("videoList"));
             return column && list ? std::pair{column->verticalScrollBar(), list->viewport()}
                                   : std::pair<QScrollBar*, QWidget*>{nullptr, nullptr};
         }},
        {"plan tab", "SELECT * FROM videos WHERE set_id = 's0' ORDER BY kind, ord",
         [&](QWidget* parent) { return new ui::PlanView(folder, setId, parent); },
         [](QWidget* made) { return listOf<QAbstractScrollArea>(made, "planList"); }},
        {"project properties", "SELECT * FROM channels ORDER BY ord, name",
         [&](QWidget* parent) {
             auto* dialog = new ui::ProjectPropertiesDialog(folder, {}, parent);
             dialog->setWindowFlags(Qt::Widget);
             return dialog;
         },
         [](QWidget* made) { return listOf<QAbstractScrollArea>(made, "projectPropertiesBody"); }},
        {"video page", "SELECT * FROM placements WHERE set_id = 's0' ORDER BY at",
         [&](QWidget* parent) {
             return new ui::VideoEditor(folder, ProjectStore::of(folder).videos(setId).first(), parent);
         }},
        {"calendar week", weekQuery(),
         [&](QWidget* parent) { return new ui::CalendarScreen([](const QString&) {}, [] {}, parent); }},
    };
    const QString only = qEnvironmentVariable("CF_BENCH_ONLY");
    for (const Screen& s : screens)
        if (only.isEmpty() || QString::fromLatin1(s.name).contains(only))
            compare(s, folder);
    ProjectStore::closeAll();
    return 0;
}
