// The project screen over a project of many sets (each with a main video, its poster a
// 1280x720 picture, and two shorts), beside an anchor in the same run that is no part of
// the program: the sets and their video marks read with the SQLite C API alone (the
// queries the screen's store runs) and one text row per set shown in a QListView with
// uniform item sizes (laid out and painted).
// - Opening the screen (made, shown, laid out and painted) against the anchor. Goal: at
//   most 3 times. The set view of the first set imports its folder when it opens; the
//   folder holds nothing new, so the import writes nothing and the screen reads no more.
// - One redraw after a change of the set queue, against the read of the sets. Goal: at
//   most 1.
// - One reload after a change of the store, against the anchor. Goal: at most 3 times.
// - Scrolling: the column's scroll bar dragged to the end, then the wheel turned over the
//   cards (scroll_frames.h), against the anchor's list view scrolled the same way; the
//   worst frame of each round (goal: at most 50 ms, and no growth with the sets) and its
//   ratio to the anchor's worst frame.
// The same scrolling for the Files tab's screenshots, against a QListView in icon mode over
// the screenshots listed with QDir, each shown as its thumbnail: decoded with QImageReader
// at the program's poster width on the thread pool when its row is first painted.
// The 40 sets of the first row (no goal) show the screen's own part (header, composer,
// set view), which does not grow with the sets. Interleaved rounds of thread CPU time;
// each row prints its median and spread. Runs offscreen with TZ unset, as a desktop
// program does.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/ui/common/poster.h"
#include "app/ui/project/files_tab.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/screenshot_list.h"
#include "app/ui/project/set_list.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "bench/list_anchor.h"
#include "bench/screen_host.h"
#include "bench/scroll_frames.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QAbstractListModel>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace core;
using namespace data;
using namespace models;

namespace {

constexpr int rounds = 9;
constexpr int scrollRoundCount = 5;
const char* const setsQuery = "SELECT * FROM sets ORDER BY created DESC";
const char* const marksQuery = "SELECT set_id, vid, kind, ord, poster FROM videos ORDER BY set_id, kind, ord";

// A 1280x720 picture in `root` as `name` (its format by the suffix), which the sets' posters
// and the screenshots share through hard links: every path is its own file to the poster
// cache, and the disk holds one.
QString writePicture(const QString& root, const QString& name)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient fill(0, 0, 1280, 720);
    fill.setColorAt(0, QColor(0x2b, 0x4a, 0x7e));
    fill.setColorAt(1, QColor(0xe0, 0x8a, 0x3c));
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::white);
    for (int y = 40; y < 720; y += 48)
        painter.drawText(40, y, QStringLiteral("int main() { return render(frame, %1); }").arg(y));
    painter.end();
    const QString path = QDir(root).filePath(name);
    image.save(path);
    return path;
}

void linkPicture(const QString& picture, const QString& path)
{
    if (::link(QFile::encodeName(picture).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::copy(picture, path);
}

// A project of `count` sets in `root`, each main video with a poster; returns its folder.
QString makeProject(const QString& root, const QString& poster, int count)
{
    const QString dir = QDir(root).filePath(QStringLiteral("sets%1").arg(count));
    QDir().mkpath(dir);
    ProjectStore& store = ProjectStore::of(dir);
    const QDateTime start(QDate(2026, 3, 2), QTime(12, 0));
    for (int i = 0; i < count; ++i) {
        VideoSet set;
        set.id = QStringLiteral("s%1").arg(i);
        set.title = i % 3 ? QStringLiteral("Launch video %1").arg(i)
                          : QStringLiteral("A tour of the main screens of the product, part %1").arg(i);
        set.created = start.addSecs(60 * i);
        set.lang = i % 2 ? QStringLiteral("ru") : QStringLiteral("en");
        set.status = SetStatus::done;
        set.templateId = QStringLiteral("launch");
        set.dir = store.setDir(set.id);
        store.saveSet(set);
        for (int v = 0; v < 3; ++v) {
            SetVideo video;
            video.setId = set.id;
            video.vid = QStringLiteral("v%1").arg(v);
            video.kind = v == 0 ? VideoKind::main : VideoKind::short_;
            video.ord = v;
            video.poster = QDir(set.dir).filePath(video.vid + QStringLiteral(".jpg"));
            if (v == 0) {
                QDir().mkpath(set.dir);
                linkPicture(poster, video.poster);
            }
            store.saveVideo(video, false);
        }
    }
    return dir;
}

// The anchor's work: the sets and their marks read, one row per set shown.
void anchorRead(const QString& db, ListAnchor& lean)
{
    const QStringList sets = plainRead(db, setsQuery);
    benchmark::DoNotOptimize(plainRead(db, marksQuery).size());
    lean.show(sets);
}

void compare(const QString& folder, int count, bool scroll)
{
    const QString db = databaseOf(folder);
    ListAnchor lean(QSize(1200, 800));
    QCoreApplication::processEvents(); // exposed: its rows are painted
    Host host(QSize(1200, 800));
    std::unique_ptr<ui::ProjectScreen> screen;
    Rounds open;
    for (int i = 0; i < rounds; ++i) {
        addRound(open, i, [&] {
            screen = std::make_unique<ui::ProjectScreen>(folder, &host.window);
            host.layout->addWidget(screen.get());
            screen->show();
            showNow(&host.window);
        }, [&] { anchorRead(db, lean); });
        if (i + 1 < rounds) {
            screen.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    char name[80];
    std::snprintf(name, sizeof name, "project screen of %d sets, opening", count);
    const bool ownPart = count <= 40; // the screen's own part: no target
    printRounds(name, "made, shown, laid out and painted, against the sets read with the SQLite C API into a list view",
                open, ownPart ? 0 : 3);

    const Rounds redraw = interleave(rounds * 3, [&] {
        screen->onQueue();
        showNow(&host.window);
    }, [&] { benchmark::DoNotOptimize(plainRead(db, setsQuery).size()); });
    std::snprintf(name, sizeof name, "project screen of %d sets, redraw", count);
    printRounds(name, "a change of the set queue, against the sets read with the SQLite C API", redraw, ownPart ? 0 : 1);

    const Rounds reload = interleave(rounds, [&] {
        screen->reload();
        showNow(&host.window);
    }, [&] { anchorRead(db, lean); });
    std::snprintf(name, sizeof name, "project screen of %d sets, reload", count);
    printRounds(name, "a change of the store (the sets and their video marks read), against the anchor's read and list",
                reload, ownPart ? 0 : 3);

    if (scroll) {
        for (const int height : {800, 4000}) {
            host.window.resize(1200, height);
            lean.view().resize(1200, height);
            QCoreApplication::processEvents();
            QScrollBar* bar = screen->leftColumn()->verticalScrollBar();
            QWidget* cards = screen->setList()->viewport();
            const ScrollRounds frames = scrollRounds(
                scrollRoundCount, [&] { return scrollFrames(&host.window, bar, cards); },
                [&] { return scrollFrames(&lean.view(), lean.view().verticalScrollBar(), lean.view().viewport()); });
            std::snprintf(name, sizeof name, "project screen of %d sets, scrolling, %d px", count, height);
            printScroll(name, "dragged to the end and wheeled, against the anchor's list view", frames);
        }
        lean.view().resize(1200, 800);
    }
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The anchor's model of the screenshots: each row's picture decoded by QImageReader at
// `width` pixels wide on the thread pool when the view first asks for it, then shown.
class Thumbnails final : public QAbstractListModel {
public:
    Thumbnails(const QString& dir, int width) : _dir(dir), _width(width)
    {
        _names = QDir(dir).entryList(QDir::Files, QDir::Name);
        _images.resize(_names.size());
        _asked.resize(_names.size());
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_names.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int row = index.row();
        if (role == Qt::DisplayRole)
            return _names[row];
        if (role != Qt::DecorationRole)
            return {};
        if (!_asked[row]) {
            _asked[row] = true;
            const QString path = QDir(_dir).filePath(_names[row]);
            const int width = _width;
            auto* self = const_cast<Thumbnails*>(this);
            QtConcurrent::run([path, width] {
                QImageReader reader(path);
                const QSize size = reader.size();
                if (size.isValid())
                    reader.setScaledSize(QSize(width, qMax(1, size.height() * width / size.width())));
                return reader.read();
            }).then(self, [self, row](const QImage& image) {
                self->_images[row] = image;
                Q_EMIT self->dataChanged(self->index(row), self->index(row), {Qt::DecorationRole});
            });
        }
        return _images[row];
    }

private:
    QString _dir;
    int _width;
    QStringList _names;
    mutable QList<QImage> _images;
    mutable QList<bool> _asked;
};

// The Files tab of a set with `count` screenshots (the picture linked under each name),
// scrolled, against an icon-mode list view over the same file names.
void compareScreenshots(const QString& root, const QString& picture, int count)
{
    const QString folder = QDir(root).filePath(QStringLiteral("shots%1").arg(count));
    QDir().mkpath(folder);
    ProjectStore& store = ProjectStore::of(folder);
    VideoSet set;
    set.id = QStringLiteral("s1");
    set.created = QDateTime(QDate(2026, 3, 2), QTime(12, 0));
    set.lang = QStringLiteral("en");
    set.status = SetStatus::done;
    set.dir = store.setDir(set.id);
    store.saveSet(set);
    const QString shots = QDir(set.dir).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    for (int i = 0; i < count; ++i)
        linkPicture(picture, QDir(shots).filePath(QStringLiteral("%1.png").arg(i, 5, 10, QChar('0'))));

    Host host(QSize(900, 800));
    auto* tab = new project_detail::FilesTab(store, set, &host.window);
    host.layout->addWidget(tab);
    showNow(&host.window);

    Thumbnails thumbnails(shots, ui::PosterCache::fileWidth);
    QListView lean;
    lean.setViewMode(QListView::IconMode);
    lean.setMovement(QListView::Static);
    lean.setUniformItemSizes(true);
    lean.setGridSize(QSize(208, 121));
    lean.setIconSize(QSize(ui::ScreenshotList::boxWidth, ui::ScreenshotList::boxHeight));
    lean.setModel(&thumbnails);
    lean.resize(900, 800);
    lean.show();
    lean.doItemsLayout();
    QCoreApplication::processEvents();

    QScrollBar* bar = tab->findChild<QScrollArea*>()->verticalScrollBar();
    QWidget* list = tab->screenshotList()->viewport();
    const ScrollRounds frames = scrollRounds(scrollRoundCount, [&] { return scrollFrames(&host.window, bar, list); },
                                       [&] { return scrollFrames(&lean, lean.verticalScrollBar(), lean.viewport()); });
    char name[80];
    std::snprintf(name, sizeof name, "files tab of %d screenshots, scrolling", count);
    printScroll(name, "dragged to the end and wheeled, against an icon-mode list view of the same thumbnails", frames);
}

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    const QString poster = writePicture(tmp.path(), QStringLiteral("poster.jpg"));
    const QString screenshot = writePicture(tmp.path(), QStringLiteral("screenshot.png"));
    for (const int count : {40, 1000, 5000, 10000})
        compare(makeProject(tmp.path(), poster, count), count, count >= 1000);
    for (const int count : {2000, 5000})
        compareScreenshots(tmp.path(), screenshot, count);
    ProjectStore::closeAll();
    return 0;
}
