// Times the publishing calendar's reloads over 20 projects (the week and two-week grids, the
// 28-day list) against the SQLite C API reading the same placement rows (for the list, also
// shown in a QListView), in interleaved rounds of thread CPU time.
//
// The projects: 20 known projects with 1,000 placements each in the current week (three
// channels per project). A reload is timed as the user waits for it: with its layout, the
// deletion of what it replaced and the paint of what changed (the window's posted update
// request, painted at once as the event loop would).
// - The grids against the lean reader: the SQLite C API reading the same placement rows of
//   the 20 databases in this process, each database opened and its query prepared before
//   timing (the program keeps one store per project open for the whole run), every column
//   of every row read into a Qt value. Goal: within 2 times, for a reload that brings the
//   same entries, one that changes one entry, a switch between one and two weeks (the
//   grid's frame kept, its cells dated again, a second week's cells added or dropped), and
//   one that builds the grid anew (from the list back to the week).
// - The 28-day list over 1, 2, 4 and 8 projects (1,000 to 8,000 entries) against a QListView
//   with uniform item sizes over the same rows read from SQLite, with its layout and paint.
//   Goal: within 2 times, and the cost per entry flat (linear growth). Its longest reload in
//   wall-clock time is the longest the interface thread goes unserved while an upload
//   reports its progress (the calendar reloads at most once a second then); goal 50 ms.
// All sides run in interleaved rounds, in thread CPU time. Runs offscreen with TZ unset, as
// a desktop program does.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/ui/publishing/calendar_screen.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "bench/list_anchor.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>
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
        showNow(p.screen.get());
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

    // Every column of every row from `from` to `to` of the first `projects` databases:
    // numbers as numbers, texts decoded into QStrings; with `lines`, one text per row.
    qsizetype read(const QDateTime& from, const QDateTime& to, int projects = projectCount,
                   QStringList* lines = nullptr) const
    {
        qsizetype rows = 0;
        QList<QString> texts;
        for (int d = 0; d < projects && d < int(_dbs.size()); ++d) {
            sqlite3_stmt* statement = _dbs[size_t(d)].second;
            sqlite3_bind_int64(statement, 1, from.toMSecsSinceEpoch());
            sqlite3_bind_int64(statement, 2, to.toMSecsSinceEpoch());
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ++rows;
                QString line;
                for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
                    if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                        texts << QString::fromUtf8(text, sqlite3_column_bytes(statement, c));
                        if (lines)
                            line += texts.last() + QLatin1Char(' ');
                    } else {
                        benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                    }
                }
                if (lines)
                    *lines << line;
            }
            sqlite3_reset(statement);
        }
        benchmark::DoNotOptimize(texts.size());
        return rows;
    }
    qsizetype read() const { return read(QDateTime(weekStart(), QTime(0, 0)), QDateTime(weekStart().addDays(7), QTime(0, 0))); }

private:
    std::vector<std::pair<sqlite3*, sqlite3_stmt*>> _dbs;
};

// `rounds` interleaved rounds of `ours` against `anchor`, `between` run untimed after each.
template <class Ours, class Anchor, class Between>
Rounds roundsOf(int rounds, Ours&& ours, Anchor&& anchor, Between&& between, RoundClock clock = RoundClock::thread)
{
    Rounds r;
    for (int i = 0; i < rounds; ++i) {
        addRound(r, i, ours, anchor, clock);
        between(i);
    }
    return r;
}

// Flips one placement of the first project between planned and skipped, as the queue's
// outcome or the user's edit would, outside the timing.
void changeOneEntry(int round)
{
    ProjectStore& store = ProjectStore::of(projects().folders.first());
    for (Placement pl : store.placements()) {
        if (pl.id != QStringLiteral("p500"))
            continue;
        pl.status = round % 2 ? PlacementStatus::planned : PlacementStatus::skipped;
        store.savePlacement(pl, false);
    }
}

// The grids: the same entries, one changed entry, re-dated and built anew.
void compareGrid(const SqliteRows& anchor)
{
    Projects& p = projects();
    const int rounds = runs * 2 + 1;
    qsizetype rows = 0;
    p.screen->setMode(CalendarMode::week);
    settle();
    const auto reload = [&] {
        p.screen->reload();
        showNow(p.screen.get());
    };
    const auto read = [&] { rows = anchor.read(); };
    const auto nothing = [](int) { settle(); };
    const Rounds same = roundsOf(rounds, reload, read, nothing);
    const Rounds load = roundsOf(rounds, [&] {
        const CalendarData data =
            loadCalendar(QDateTime(weekStart(), QTime(0, 0)), QDateTime(weekStart().addDays(7), QTime(0, 0)));
        benchmark::DoNotOptimize(data.entries.size());
    }, read, nothing);
    const Rounds changed = roundsOf(rounds, reload, read, [](int i) {
        changeOneEntry(i);
        settle();
    });
    // Each round switches between one and two weeks: the grid keeps its frame and rows and
    // dates its cells again, adding or dropping the second week's.
    int mode = 0;
    const Rounds redated = roundsOf(rounds, [&] {
        p.screen->setMode(++mode % 2 ? CalendarMode::twoWeeks : CalendarMode::week);
        showNow(p.screen.get());
    }, [&] {
        const QDate start = weekStart();
        rows = anchor.read(QDateTime(start, QTime(0, 0)), QDateTime(start.addDays(mode % 2 ? 14 : 7), QTime(0, 0)));
    }, nothing);
    // Each round goes from the list (untimed) back to the week: the grid is built anew.
    p.screen->setMode(CalendarMode::list);
    settle();
    const Rounds anew = roundsOf(rounds, [&] {
        p.screen->setMode(CalendarMode::week);
        showNow(p.screen.get());
    }, read, [&](int) {
        p.screen->setMode(CalendarMode::list);
        settle();
    });
    p.screen->setMode(CalendarMode::week);
    settle();
    std::printf("week grid: a reload over %d projects with its layout, the old body's deletion and the paint, and "
                "loadCalendar alone, against the SQLite C API reading the same %lld rows, every column, from the %d "
                "databases opened before timing; thread CPU time; reload median %.1f ms, loadCalendar %.1f ms, reader "
                "%.1f ms\n",
                projectCount, qlonglong(rows), projectCount, median(same.ours) * 1e3, median(load.ours) * 1e3,
                median(same.anchor) * 1e3);
    printSpread("week grid reload, the same entries / reader", same.ratios(), 2);
    printSpread("week grid reload, one entry changed / reader", changed.ratios(), 2);
    printSpread("week grid loadCalendar / reader", load.ratios(), 0);
    printSpread("grid re-dated (week <-> two weeks: its frame kept, its cells dated again) / reader", redated.ratios(), 2);
    printSpread("week grid built anew (from the list back to the week) / reader", anew.ratios(), 2);
}

// A QListView with uniform item sizes, shown beside the screen, over rows read from SQLite.
struct LeanList {
    QStringListModel model;
    QListView view;
    LeanList()
    {
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(1600, 900);
        view.show();
    }
};

// The 28-day list over 1 to 8 projects: the same entries and one changed entry, each against
// the lean list; the longest wall-clock reload at each size.
void compareList(const SqliteRows& anchor)
{
    Projects& p = projects();
    LeanList lean;
    const int rounds = runs * 2 + 1;
    const QDateTime from(weekStart(), QTime(0, 0));
    const QDateTime to(weekStart().addDays(28), QTime(0, 0));
    p.screen->setMode(CalendarMode::list);
    std::printf("calendar list: a reload of the 28-day list with its layout, the old body's deletion and the paint, "
                "against a QListView with uniform item sizes over the same rows read by the SQLite C API, set as its "
                "model, laid out and painted; thread CPU time\n");
    for (const int shown : {1, 2, 4, 8}) {
        p.screen->showAllProjects();
        for (int i = 0; i < shown; ++i)
            p.screen->toggleProject(p.folders[i], true);
        settle();
        qsizetype rows = 0;
        const auto reload = [&] {
            p.screen->reload();
            showNow(p.screen.get());
        };
        const auto leanReload = [&] {
            QStringList lines;
            rows = anchor.read(from, to, shown, &lines);
            lean.model.setStringList(lines);
            showNow(&lean.view);
        };
        const Rounds same = roundsOf(rounds, reload, leanReload, [](int) { settle(); });
        const Rounds changed = roundsOf(rounds, reload, leanReload, [](int i) {
            changeOneEntry(i);
            settle();
        });
        // The longest reload of the rounds with a changed entry, on the wall clock (what the
        // window waits, the machine's other load included) and in thread CPU time.
        double longest = 0, longestCpu = 0;
        for (int i = 0; i < rounds; ++i) {
            changeOneEntry(i);
            settle();
            const double cpuStart = threadSeconds();
            longest = std::max(longest, threadTime(reload, RoundClock::wall));
            longestCpu = std::max(longestCpu, threadSeconds() - cpuStart);
        }
        const std::string name = std::to_string(rows) + " entries";
        std::printf("calendar list at %lld entries: reload median %.2f ms (%.2f us per entry), lean list %.2f ms; "
                    "longest reload with a changed entry %.1f ms on the wall clock, %.1f ms of thread CPU time (target: at "
                    "most 50)\n",
                    qlonglong(rows), median(same.ours) * 1e3, median(same.ours) * 1e6 / double(std::max<qsizetype>(1, rows)),
                    median(same.anchor) * 1e3, longest * 1e3, longestCpu * 1e3);
        printSpread(("calendar list reload, the same entries / lean list, " + name).c_str(), same.ratios(), 2);
        printSpread(("calendar list reload, one entry changed / lean list, " + name).c_str(), changed.ratios(), 2);
    }
    p.screen->showAllProjects();
    p.screen->setMode(CalendarMode::week);
    settle();
}

void compareReload()
{
    SqliteRows anchor;
    if (!anchor.ok()) {
        std::printf("calendar: cannot open the project databases\n");
        return;
    }
    compareGrid(anchor);
    compareList(anchor);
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
        std::printf("week grid over %d projects of %d placements: reload with its layout and paint %.1f ms, "
                    "loadCalendar %.1f ms (medians of separate repetitions)\n",
                    projectCount, placementsPerProject, median(reloadMs), median(loadMs));
    compareReload();
    projects().screen.reset();
    ProjectStore::closeAll();
    return 0;
}
