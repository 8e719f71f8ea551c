// Opening the plan tab of a set whose project is one of 20 known projects with 500
// placements each in the tab's 71-day window: the tab reads its own set and every known
// project's placements, videos, sets and channels of the window. Opened again, the projects'
// unchanged sets, videos and channels are kept from the last opening; the first opening is
// timed on its own. Beside it, the floor it is
// held to (within 2 times): the same 10,000 placement rows read through the sqlite3 C API,
// every column taken. Runs offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/ui/project/plan_view.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sqlite3.h>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace {

constexpr int projectCount = 20;
constexpr int placementsPerProject = 500;
constexpr int videosPerSet = 6;

struct Projects {
    QTemporaryDir tmp;
    QStringList folders;

    Projects()
    {
        AppSettings::LoadOptions options;
        options.settingsFile = tmp.filePath(QStringLiteral("settings.ini"));
        options.dataDir = tmp.filePath(QStringLiteral("data"));
        AppSettings::instance().load(options);
        const QDateTime launch(QDate::currentDate().addDays(1), QTime(18, 0));
        for (int p = 0; p < projectCount; ++p) {
            const QString folder = tmp.filePath(QStringLiteral("project-%1").arg(p));
            QDir().mkpath(folder);
            folders << folder;
            ProjectStore& store = ProjectStore::of(folder);
            for (const char* platform : {"youtube", "telegram", "vk"}) {
                Channel c;
                c.id = QString::fromLatin1(platform);
                c.platform = c.id;
                c.name = QStringLiteral("Channel");
                store.saveChannel(c);
            }
            QList<Placement> placements;
            const int sets = placementsPerProject / (videosPerSet * 3) + 1;
            for (int s = 0; s < sets; ++s) {
                VideoSet set;
                set.id = QStringLiteral("set-%1").arg(s);
                set.created = launch.addDays(-30);
                set.status = SetStatus::done;
                store.saveSet(set);
                for (int v = 0; v < videosPerSet; ++v) {
                    SetVideo video;
                    video.setId = set.id;
                    video.vid = v == 0 ? QStringLiteral("main") : QStringLiteral("s%1").arg(v);
                    video.kind = v == 0 ? VideoKind::main : VideoKind::short_;
                    video.ord = v;
                    video.title = QStringLiteral("Video %1 of %2").arg(v).arg(set.id);
                    store.saveVideo(video, false);
                }
            }
            for (int i = 0; i < placementsPerProject; ++i) {
                Placement pl;
                pl.id = QStringLiteral("p%1-%2").arg(p).arg(i);
                pl.setId = QStringLiteral("set-%1").arg(i / (videosPerSet * 3));
                pl.vid = i % videosPerSet == 0 ? QStringLiteral("main") : QStringLiteral("s%1").arg(i % videosPerSet);
                pl.channelId = QStringList{"youtube", "telegram", "vk"}[i % 3];
                pl.at = launch.addSecs(qint64(i) * 60 * 60 * 3);
                store.savePlacement(pl, false);
            }
        }
        AppSettings::instance().setKnownProjects(folders);
    }
};

Projects& projects()
{
    static Projects p;
    return p;
}

void BM_OpenPlanTab(benchmark::State& state)
{
    const QString folder = projects().folders.first();
    for (auto _ : state) {
        ui::PlanView view(folder, QStringLiteral("set-0"));
        benchmark::DoNotOptimize(view.cards().size());
    }
}
BENCHMARK(BM_OpenPlanTab)->Unit(benchmark::kMillisecond);

// The first opening: the databases were just opened, so nothing read earlier is kept and the
// projects' sets, videos and channels are read as well.
void BM_OpenPlanTabFirst(benchmark::State& state)
{
    const QString folder = projects().folders.first();
    for (auto _ : state) {
        state.PauseTiming();
        ProjectStore::closeAll();
        for (const QString& f : projects().folders)
            ProjectStore::of(f).db();
        state.ResumeTiming();
        ui::PlanView view(folder, QStringLiteral("set-0"));
        benchmark::DoNotOptimize(view.cards().size());
    }
}
BENCHMARK(BM_OpenPlanTabFirst)->Unit(benchmark::kMillisecond);

// The part of opening that reads the other sets' placements, for telling where time goes.
void BM_LoadCalendarWindow(benchmark::State& state)
{
    projects();
    const QDate launch = QDate::currentDate().addDays(1);
    for (auto _ : state) {
        const CalendarData data = loadCalendar(QDateTime(launch.addDays(-1), QTime(0, 0)),
                                               QDateTime(launch.addDays(70), QTime(0, 0)));
        benchmark::DoNotOptimize(data.entries.size());
    }
}
BENCHMARK(BM_LoadCalendarWindow)->Unit(benchmark::kMillisecond);

void BM_PlacementRowsSqliteApi(benchmark::State& state)
{
    std::vector<sqlite3*> dbs;
    for (const QString& folder : projects().folders) {
        const QByteArray file = QDir(ProjectStore::of(folder).dataDir()).filePath(QStringLiteral("project.db")).toUtf8();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            state.SkipWithError("cannot open a database");
            return;
        }
        dbs.push_back(db);
    }
    const QDate launch = QDate::currentDate().addDays(1);
    const qint64 from = QDateTime(launch.addDays(-1), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 to = QDateTime(launch.addDays(70), QTime(0, 0)).toMSecsSinceEpoch();
    for (auto _ : state) {
        qsizetype rows = 0;
        for (sqlite3* db : dbs) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT * FROM placements WHERE at >= ? AND at < ? ORDER BY at", -1, &s, nullptr);
            sqlite3_bind_int64(s, 1, from);
            sqlite3_bind_int64(s, 2, to);
            while (sqlite3_step(s) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    if (sqlite3_column_type(s, c) == SQLITE_TEXT)
                        rows += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                                  sqlite3_column_bytes(s, c)).size();
                    else
                        rows += sqlite3_column_int64(s, c) != 0;
                }
            }
            sqlite3_finalize(s);
        }
        benchmark::DoNotOptimize(rows);
    }
    for (sqlite3* db : dbs)
        sqlite3_close(db);
}
BENCHMARK(BM_PlacementRowsSqliteApi)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    projects(); // made before the timing starts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
