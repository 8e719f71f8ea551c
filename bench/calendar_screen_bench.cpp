// Loading the publishing calendar's week grid over 20 known projects with 1,000 placements
// each in the week shown (three channels per project): loadCalendar alone, and the whole
// reload that also builds the grid's widgets. Beside them, the anchor the reload is held to
// (within 2 times): the sqlite3 program reading the same placement rows of the 20 databases.
// Runs offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/core/local_zone.h"
#include "app/data/project_store.h"
#include "app/ui/desktop/calendar_screen.h"
#include "bench/bench_median.h"
#include "bench/bench_run.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int projectCount = 20;
constexpr int placementsPerProject = 1000;
constexpr int runs = 5;

std::vector<double> loadMs, reloadMs, sqliteMs;

QDate weekStart()
{
    const QDate today = QDate::currentDate();
    return today.addDays(1 - today.dayOfWeek());
}

struct Projects {
    QTemporaryDir tmp;
    QStringList folders;
    std::unique_ptr<CalendarScreen> screen;

    Projects()
    {
        AppSettings::LoadOptions options;
        options.settingsFile = tmp.filePath(QStringLiteral("settings.ini"));
        options.dataDir = tmp.filePath(QStringLiteral("data"));
        AppSettings::instance().load(options);
        const QDateTime monday(weekStart(), QTime(0, 5));
        for (int p = 0; p < projectCount; ++p) {
            const QString folder = tmp.filePath(QStringLiteral("project-%1").arg(p));
            QDir().mkpath(folder);
            folders << folder;
            ProjectStore& store = ProjectStore::of(folder);
            for (const char* platform : {"youtube", "telegram", "vk"}) {
                Channel c;
                c.id = QString::fromLatin1(platform);
                c.platform = c.id;
                c.name = QStringLiteral("Channel %1").arg(p % 4);
                store.saveChannel(c);
            }
            VideoSet set;
            set.id = QStringLiteral("set");
            set.created = monday.addDays(-30);
            store.saveSet(set);
            for (int v = 0; v < 6; ++v) {
                SetVideo video;
                video.setId = set.id;
                video.vid = QStringLiteral("v%1").arg(v);
                video.kind = v == 0 ? VideoKind::main : VideoKind::short_;
                video.title = QStringLiteral("Video %1").arg(v);
                store.saveVideo(video, false);
            }
            for (int i = 0; i < placementsPerProject; ++i) {
                Placement pl;
                pl.id = QStringLiteral("p%1").arg(i);
                pl.setId = set.id;
                pl.vid = QStringLiteral("v%1").arg(i % 6);
                pl.channelId = QStringList{"youtube", "telegram", "vk"}[i % 3];
                pl.at = monday.addSecs(qint64(i) * 600); // every 10 minutes: 6.9 days
                store.savePlacement(pl, false);
            }
        }
        AppSettings::instance().setKnownProjects(folders);
        screen = std::make_unique<CalendarScreen>([](const QString&) {}, [] {});
        screen->resize(1600, 900);
        screen->show();
        QApplication::processEvents();
    }
};

Projects& projects()
{
    static Projects p;
    return p;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_LoadCalendarWeek(benchmark::State& state)
{
    projects();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const CalendarData data =
            loadCalendar(QDateTime(weekStart(), QTime(0, 0)), QDateTime(weekStart().addDays(7), QTime(0, 0)));
        recordIteration(state, clock, loadMs);
        benchmark::DoNotOptimize(data.entries.size());
    }
}

void BM_ReloadWeekGrid(benchmark::State& state)
{
    Projects& p = projects();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        p.screen->reload();
        recordIteration(state, clock, reloadMs);
        settle();
    }
}

void BM_Sqlite3ProgramRows(benchmark::State& state)
{
    const qint64 from = QDateTime(weekStart(), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 to = QDateTime(weekStart().addDays(7), QTime(0, 0)).toMSecsSinceEpoch();
    const QString query = QStringLiteral("select * from placements where at >= %1 and at < %2 order by at").arg(from).arg(to);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qsizetype bytes = 0;
        for (const QString& folder : projects().folders) {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {QDir(ProjectStore::of(folder).dataDir()).filePath(QStringLiteral("project.db")), query});
            if (!sqlite.waitForFinished(60000) || sqlite.exitCode() != 0) {
                state.SkipWithError("sqlite3 failed");
                return;
            }
            bytes += sqlite.readAllStandardOutput().size();
        }
        recordIteration(state, clock, sqliteMs);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_LoadCalendarWeek)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);
BENCHMARK(BM_ReloadWeekGrid)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);
BENCHMARK(BM_Sqlite3ProgramRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    cacheLocalZone(); // as the program starts
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    projects(); // made before the timing starts
    runBenchmarks(argc, argv);
    if (!reloadMs.empty() && !sqliteMs.empty()) {
        const double load = median(loadMs);
        const double reload = median(reloadMs);
        const double peer = median(sqliteMs);
        std::printf("week grid over %d projects of %d placements: reload %.1f ms (loadCalendar %.1f ms, building the "
                    "grid %.1f ms); sqlite3 program reading the rows: %.1f ms; ratio %.2f (target: at most 2)\n",
                    projectCount, placementsPerProject, reload, load, reload - load, peer, reload / peer);
    }
    projects().screen.reset();
    ProjectStore::closeAll();
    return 0;
}
