// Loading the publishing calendar's week grid over 20 known projects with 1,000 placements
// each in the week shown (three channels per project): loadCalendar alone, and the whole
// reload that also builds the grid's widgets. Beside them, the anchor the reload is held to
// (within 2 times): the SQLite C API reading the same placement rows of the 20 databases in
// this process, each database opened and its query prepared before timing (the program
// keeps one store per project open for the whole run), every column of every row read into
// a Qt value. The reload (and loadCalendar alone) and the anchor run in interleaved rounds,
// in thread CPU time: the first ones, later ones, and ones after the screen showed its
// other views.
// Runs offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/ui/desktop/calendar_screen.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace {

constexpr int projectCount = 20;
constexpr int placementsPerProject = 1000;
constexpr int runs = 5;

std::vector<double> loadMs, reloadMs;

QDate weekStart()
{
    const QDate today = QDate::currentDate();
    return today.addDays(1 - today.dayOfWeek());
}

struct Projects {
    QTemporaryDir tmp;
    QStringList folders;
    std::unique_ptr<ui::CalendarScreen> screen;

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
        screen = std::make_unique<ui::CalendarScreen>([](const QString&) {}, [] {});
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

// The 20 databases opened read-only and the week's query prepared on each.
class SqliteRows {
public:
    SqliteRows()
    {
        for (const QString& folder : projects().folders) {
            const QByteArray file = QDir(ProjectStore::of(folder).dataDir()).filePath(QStringLiteral("project.db")).toUtf8();
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                continue;
            }
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT * FROM placements WHERE at >= ? AND at < ? ORDER BY at", -1, &statement, nullptr);
            _dbs.push_back({db, statement});
        }
    }
    ~SqliteRows()
    {
        for (const auto& [db, statement] : _dbs) {
            sqlite3_finalize(statement);
            sqlite3_close(db);
        }
    }
    bool ok() const { return int(_dbs.size()) == projectCount; }

    // Every column of every row of the week: numbers as numbers, texts decoded into QStrings.
    qsizetype read() const
    {
        const qint64 from = QDateTime(weekStart(), QTime(0, 0)).toMSecsSinceEpoch();
        const qint64 to = QDateTime(weekStart().addDays(7), QTime(0, 0)).toMSecsSinceEpoch();
        qsizetype rows = 0;
        QList<QString> texts;
        for (const auto& [db, statement] : _dbs) {
            sqlite3_bind_int64(statement, 1, from);
            sqlite3_bind_int64(statement, 2, to);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ++rows;
                for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
                    if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                        texts << QString::fromUtf8(text, sqlite3_column_bytes(statement, c));
                    } else {
                        benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    }
                }
            }
            sqlite3_reset(statement);
        }
        benchmark::DoNotOptimize(texts.size());
        return rows;
    }

private:
    std::vector<std::pair<sqlite3*, sqlite3_stmt*>> _dbs;
};

// `rounds` interleaved rounds of `ours` against the anchor's read, the screen settled
// (its old grid deleted) after each round outside the timing.
template <class Ours>
Rounds roundsAgainst(const SqliteRows& anchor, int rounds, Ours&& ours, qsizetype& rows)
{
    Rounds r;
    for (int i = 0; i < rounds; ++i) {
        addRound(r, i, ours, [&] { rows = anchor.read(); });
        settle();
    }
    return r;
}

// The reload and loadCalendar against the reader: the first rounds, loadCalendar alone,
// later rounds, and rounds after other work of the screen (the other views and weeks).
void compareReload()
{
    SqliteRows anchor;
    if (!anchor.ok()) {
        std::printf("week grid: cannot open the project databases\n");
        return;
    }
    Projects& p = projects();
    qsizetype rows = 0;
    const int rounds = runs * 2 + 1;
    const auto reload = [&] { p.screen->reload(); };
    const Rounds first = roundsAgainst(anchor, rounds, reload, rows);
    const Rounds load = roundsAgainst(anchor, rounds, [&] {
        const CalendarData data =
            loadCalendar(QDateTime(weekStart(), QTime(0, 0)), QDateTime(weekStart().addDays(7), QTime(0, 0)));
        benchmark::DoNotOptimize(data.entries.size());
    }, rows);
    const Rounds later = roundsAgainst(anchor, rounds, reload, rows);
    for (const CalendarMode mode : {CalendarMode::list, CalendarMode::twoWeeks, CalendarMode::week}) {
        p.screen->setMode(mode);
        settle();
    }
    p.screen->shift(1);
    p.screen->shift(-1);
    settle();
    const Rounds after = roundsAgainst(anchor, rounds, reload, rows);
    std::printf("week grid: the reload over %d projects (loadCalendar and the grid's widgets) and loadCalendar alone "
                "against the SQLite C API reading the same %lld rows, every column, from the %d databases opened "
                "before timing; thread CPU time; reload median %.1f ms, loadCalendar %.1f ms, reader %.1f ms\n",
                projectCount, qlonglong(rows), projectCount, median(first.ours) * 1e3, median(load.ours) * 1e3,
                median(first.anchor) * 1e3);
    printSpread("week grid reload / reader, first rounds", first.ratios(), 2);
    printSpread("week grid loadCalendar / reader", load.ratios(), 0);
    printSpread("week grid reload / reader, later rounds", later.ratios(), 2);
    printSpread("week grid reload / reader, after the other views", after.ratios(), 2);
}

BENCHMARK(BM_LoadCalendarWeek)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);
BENCHMARK(BM_ReloadWeekGrid)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    projects(); // made before the timing starts
    runBenchmarks(argc, argv);
    if (!reloadMs.empty() && !loadMs.empty())
        std::printf("week grid over %d projects of %d placements: reload %.1f ms (loadCalendar %.1f ms, building the "
                    "grid %.1f ms)\n",
                    projectCount, placementsPerProject, median(reloadMs), median(loadMs), median(reloadMs) - median(loadMs));
    compareReload();
    projects().screen.reset();
    ProjectStore::closeAll();
    return 0;
}
