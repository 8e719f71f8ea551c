// The publish queue's periodic reads on the interface thread over 50 projects of 200
// placements each: a tick (nothing is due, so it only reads and decides) and the
// posting overview, beside a plain read of the same rows (placements, channels, videos
// and sets, every column) through the project databases. Goal: a tick and an overview
// each within 3 times the plain read. Measured on an idle machine: tick 6.7 and overview
// 8.1 times the plain read with TZ unset, where most of the time goes to the project
// store turning stored times into local date-times (glibc re-reads /etc/localtime on
// every conversion); 2.2 and 4.0 times with CF_BENCH_KEEP_TZ=1 TZ=:/etc/localtime.
#include "app/core/local_zone.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/publish_queue.h"
#include "app/services/publish/testing/fake_publisher.h"
#include "bench/posting_projects.h"
#include "testing/settings_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <vector>

using namespace core;
using namespace data;

namespace {

constexpr int projectCount = 50;
constexpr int placementsPerProject = 200;

struct Projects {
    QTemporaryDir tmp;
    QStringList folders;
    QDateTime now{QDate(2026, 3, 2), QTime(12, 0)};
    std::unique_ptr<publish::PublishConnections> connections;
    std::unique_ptr<publish::PublishQueue> queue;

    Projects()
    {
        AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
        auto vault = std::make_shared<platform::SecretVault>(std::make_shared<MemorySecretStore>(),
                                                             QStringLiteral("Clipforge/publish-bench"));
        connections = std::make_unique<publish::PublishConnections>(
            publish::PublishConnections::Options{tmp.filePath(QStringLiteral("publish")), vault});
        for (int i = 0; i < projectCount; ++i)
            folders << bench::makePostingProject(tmp.path(), i, placementsPerProject, now);
        QCoro::waitFor(connections->saveSecret(QStringLiteral("vkvideo:clips"), {{"token", "t"}}));
        QCoro::waitFor(connections->saveSecret(QStringLiteral("youtube:main"), {{"token", "t"}}));

        publish::PublishQueue::Options options;
        options.publishers = {std::make_shared<publish_testing::FakePublisher>("vkvideo"),
                              std::make_shared<publish_testing::FakePublisher>("youtube", QStringList{"token"}, true)};
        options.knownProjects = [this] { return folders; };
        options.connections = connections.get();
        options.now = [this] { return now; };
        options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(options));
    }
};

Projects& projects()
{
    static Projects* p = new Projects; // kept to the end of the program
    return *p;
}

void BM_Tick(benchmark::State& state)
{
    publish::PublishQueue& queue = *projects().queue;
    for (auto _ : state)
        queue.tick();
    if (!queue.queued().isEmpty() || queue.current())
        state.SkipWithError("the tick enqueued a job");
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond);

void BM_Overview(benchmark::State& state)
{
    publish::PublishQueue& queue = *projects().queue;
    for (auto _ : state) {
        const publish::PublishOverview overview = queue.overview();
        benchmark::DoNotOptimize(overview.next.size());
    }
}
BENCHMARK(BM_Overview)->Unit(benchmark::kMillisecond);

// Every column of the same rows with the sqlite3 C API on the same files, each cell
// taken as text.
void BM_PlainRead(benchmark::State& state)
{
    static const char* const queries[] = {
        "SELECT * FROM channels ORDER BY ord, name",
        "SELECT * FROM videos ORDER BY set_id, kind, ord",
        "SELECT * FROM sets ORDER BY created DESC",
        "SELECT * FROM placements ORDER BY at",
    };
    std::vector<sqlite3*> handles;
    for (const QString& folder : projects().folders) {
        sqlite3* db = nullptr;
        const QByteArray path = QDir(ProjectStore::of(folder).dataDir()).filePath("project.db").toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            state.SkipWithError("cannot open a project database");
            return;
        }
        handles.push_back(db);
    }
    for (auto _ : state) {
        qint64 cells = 0;
        for (sqlite3* db : handles)
            for (const char* sql : queries) {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                        cells += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                   sqlite3_column_bytes(stmt, c))
                                     .size();
                sqlite3_finalize(stmt);
            }
        benchmark::DoNotOptimize(cells);
    }
    for (sqlite3* db : handles)
        sqlite3_close(db);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("CF_BENCH_KEEP_TZ")) {
        ::unsetenv("TZ");
        cacheLocalZone(); // as the program starts
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    projects();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
