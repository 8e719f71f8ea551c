// The publish queue's periodic reads on the interface thread over 50 projects of 200
// placements each: a tick (nothing is due, so it only reads and decides) and the
// posting overview, each beside a plain read of the same rows (placements, channels,
// videos and sets, every column) through the project databases, in interleaved rounds
// timed by the thread's CPU time. Goal: a tick and an overview each within 3 times the
// plain read, with TZ unset as on a user's desktop. Prints the least, median and largest
// per-round ratio of each.
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/publish/fake_publisher.h"
#include "bench/bench_rounds.h"
#include "bench/posting_projects.h"
#include "testing/settings_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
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

// Every column of the same rows with the sqlite3 C API on the same files, each cell
// taken as text; the databases are opened before timing (the program keeps its stores
// open).
class PlainRead {
public:
    PlainRead()
    {
        for (const QString& folder : projects().folders) {
            sqlite3* db = nullptr;
            const QByteArray path = QDir(ProjectStore::of(folder).dataDir()).filePath("project.db").toUtf8();
            if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                continue;
            }
            _handles.push_back(db);
        }
    }
    ~PlainRead()
    {
        for (sqlite3* db : _handles)
            sqlite3_close(db);
    }
    bool ok() const { return int(_handles.size()) == projectCount; }

    void read() const
    {
        static const char* const queries[] = {
            "SELECT * FROM channels ORDER BY ord, name",
            "SELECT * FROM videos ORDER BY set_id, kind, ord",
            "SELECT * FROM sets ORDER BY created DESC",
            "SELECT * FROM placements ORDER BY at",
        };
        qint64 cells = 0;
        for (sqlite3* db : _handles)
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

private:
    std::vector<sqlite3*> _handles;
};

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ"); // as on a user's desktop
    QCoreApplication app(argc, argv);
    int rounds = 21;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0)
        rounds = std::max(1, std::atoi(argv[2]));
    publish::PublishQueue& queue = *projects().queue;
    const PlainRead plain;
    if (!plain.ok()) {
        std::printf("publish queue: cannot open the project databases\n");
        return 1;
    }
    queue.tick(); // the first tick also recovers interrupted posts, once per project
    Rounds tick, overview;
    size_t listed = 0;
    for (int i = 0; i < rounds; ++i) {
        addRound(tick, i, [&] { queue.tick(); }, [&] { plain.read(); });
        addRound(overview, i, [&] {
            const publish::PublishOverview o = queue.overview();
            listed = size_t(o.next.size() + o.uploaded.size() + o.published.size() + o.attention.size());
        }, [&] { plain.read(); });
    }
    if (!queue.queued().isEmpty() || queue.current()) {
        std::printf("publish queue: the tick enqueued a job\n");
        return 1;
    }
    std::printf("publish queue over %d projects of %d placements (the overview lists %zu): tick median %.1f ms, "
                "overview %.1f ms, plain read %.1f ms (thread CPU time)\n",
                projectCount, placementsPerProject, listed, median(tick.ours) * 1e3, median(overview.ours) * 1e3,
                median(tick.anchor) * 1e3);
    printSpread("tick / plain read", tick.ratios(), 3);
    printSpread("overview / plain read", overview.ratios(), 3);
    return 0;
}
