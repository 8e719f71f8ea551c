// The project screen over a project of many sets (each with a main video and two shorts),
// beside an anchor in the same run: opening it (made, shown, laid out and painted) against
// a QListView with uniform item sizes over the same sets (the sets and their videos read,
// one row per set set as its model, laid out and painted); one redraw after a change of the
// set queue and one reload after a change of the store, each against one read of the sets.
// Interleaved rounds of thread CPU time. Goals: opening at most 3 times the list view; a
// redraw at most the read of the sets, a reload at most 3 times it. The 40 sets of one
// batch of cards (no goal) show the screen's own part (header, composer, set view), which
// does not grow with the sets.
// Runs offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/ui/project/project_screen.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "bench/list_anchor.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace core;
using namespace data;
using namespace models;

namespace {

constexpr int rounds = 9;

// A project of `count` sets in `root`; returns its folder.
QString makeProject(const QString& root, int count)
{
    const QString dir = QDir(root).filePath(QStringLiteral("sets%1").arg(count));
    QDir().mkpath(dir);
    ProjectStore& store = ProjectStore::of(dir);
    const QDateTime start(QDate(2026, 3, 2), QTime(12, 0));
    for (int i = 0; i < count; ++i) {
        VideoSet set;
        set.id = QStringLiteral("s%1").arg(i);
        set.title = QStringLiteral("Launch video %1").arg(i);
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
            store.saveVideo(video, false);
        }
    }
    return dir;
}

void compare(const QString& folder, int count)
{
    ListAnchor lean(QSize(1200, 800));
    std::unique_ptr<ui::ProjectScreen> screen;
    Rounds open;
    for (int i = 0; i < rounds; ++i) {
        addRound(open, i, [&] {
            screen = std::make_unique<ui::ProjectScreen>(folder);
            screen->resize(1200, 800);
            screen->show();
            showNow(screen.get());
        }, [&] {
            ProjectStore& store = ProjectStore::of(folder);
            const QList<VideoSet> sets = store.sets();
            const QList<SetVideo> videos = store.videos();
            QStringList rows;
            for (const VideoSet& set : sets)
                rows << set.title + QStringLiteral(" · ") + set.lang;
            benchmark::DoNotOptimize(videos.size());
            lean.show(rows);
        });
        if (i + 1 < rounds) {
            screen.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    char name[64];
    std::snprintf(name, sizeof name, "project screen of %d sets, opening", count);
    const bool ownPart = count <= 40; // one batch of cards: no target
    printRounds(name, "made, shown, laid out and painted, against a list view over the same sets", open, ownPart ? 0 : 3);

    const Rounds redraw = interleave(rounds * 3, [&] {
        screen->onQueue();
        showNow(screen.get());
    }, [&] { benchmark::DoNotOptimize(ProjectStore::of(folder).sets().size()); });
    std::snprintf(name, sizeof name, "project screen of %d sets, redraw", count);
    printRounds(name, "a change of the set queue, against one read of the sets", redraw, ownPart ? 0 : 1);

    const Rounds reload = interleave(rounds, [&] {
        screen->reload();
        showNow(screen.get());
    }, [&] { benchmark::DoNotOptimize(ProjectStore::of(folder).sets().size()); });
    std::snprintf(name, sizeof name, "project screen of %d sets, reload", count);
    printRounds(name, "a change of the store (the sets and their video marks read), against one read of the sets",
                reload, ownPart ? 0 : 3);
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    for (const int count : {40, 1000, 5000})
        compare(makeProject(tmp.path(), count), count);
    ProjectStore::closeAll();
    return 0;
}
