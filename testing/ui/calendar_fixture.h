/*
 * Gives calendar tests two projects on disk and a queue whose surroundings the test controls.
 * SetUp fills the stores first and then builds the queue; the static helpers add rows straight to
 * a project's store, and connect() saves a secret in the connections the queue was given. The
 * queue reads the clock and the project list through callbacks into the fixture, its timers do
 * nothing and its index rewrites land in a list, so a test moves time and drives the queue by
 * hand. Checks read the fake publishers' calls or the database itself.
 */
#pragma once
// Two known projects in temporary folders (A with YouTube "Main" and Telegram "News", B
// with YouTube "Main" and Telegram "Other"), one set of a main video and a short in each,
// a posting queue over fake publishers, a clock fixed at Monday 14.12.2026 09:00, and a
// host window with a notice area. `sql` reads a project's database with the sqlite3
// program.
#include "app/core/app_settings.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/publish/fake_publisher.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/snack_bar.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace calendar_testing {

using testing_support::await;
using testing_support::spinUntil;

class CalendarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        l10n::setUiRu(false);
        // Loaded before the projects are opened, so that setKnownProjects below works on the
        // test's settings and not on those of the person running it.
        core::AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
        ui::applyTheme(core::buildTheme(core::Brightness::light));
        QDir().mkpath(a);
        QDir().mkpath(b);
        services::ProjectsController::instance().openProject(a, QStringLiteral("Alpha"));
        services::ProjectsController::instance().openProject(b, QStringLiteral("Beta"));
        core::AppSettings::instance().setKnownProjects({a, b});
        // The meta is read, changed and saved whole, which keeps its other fields as they were.
        models::ProjectMeta mb = data::ProjectStore::of(b).meta();
        mb.color = 4;
        data::ProjectStore::of(b).saveMeta(mb);
        channel(a, "ya", "youtube", "Main");
        channel(a, "ta", "telegram", "News");
        channel(b, "yb", "youtube", "Main");
        channel(b, "tb", "telegram", "Other");
        // Both projects use the same set and video ids, so an id alone does not tell a row's
        // project: v1 is A's or B's video depending on `dir`.
        for (const QString& dir : {a, b}) {
            models::VideoSet set;
            set.id = "s1";
            set.lang = "en";
            set.created = QDateTime::currentDateTime();
            data::ProjectStore::of(dir).saveSet(set);
            video(dir, "v1", models::VideoKind::main, "A launch video about the product");
            video(dir, "v2", models::VideoKind::short_, "Short teaser");
        }
        makeQueue();
        host.resize(1400, 860);
        ui::SnackHost::install(&host);
    }
    void TearDown() override
    {
        // A dialog left open would reach into the next test. One dialog may have opened another,
        // so the loop goes on until no modal widget is left.
        while (QWidget* top = QApplication::activeModalWidget())
            delete top;
        l10n::setUiRu(false);
    }

    // The queue; with `heldPosts` the planned posts of both projects are held (a record in
    // memory that knew neither before) until allowed there.
    void makeQueue(bool heldPosts = false)
    {
        if (heldPosts)
            held = std::make_unique<publish::HeldPosts>(publish::HeldPosts::Options{});
        publish::PublishQueue::Options o;
        youtube->movesPosts = true;
        o.publishers = {youtube, telegram};
        o.knownProjects = [this] { return QStringList{a, b}; };
        o.connections = &connections;
        // Asked at each call: a test that assigns `now` moves the clock of a queue already made.
        o.now = [this] { return now; };
        // Drops the callback, so nothing the queue schedules here runs by itself.
        o.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        o.pushIndex = [this](const QString& dir) { pushed << dir; };
        // Null when no call has asked for held posts. The queue gets a bare pointer, so the record
        // must outlive it.
        o.held = held.get();
        queue = std::make_unique<publish::PublishQueue>(std::move(o));
    }
    static void channel(const QString& dir, const QString& id, const QString& platform, const QString& name)
    {
        models::Channel c;
        c.id = id;
        c.platform = platform;
        c.name = name;
        c.videoTime = "18:00";
        c.shortTime = "19:00";
        data::ProjectStore::of(dir).saveChannel(c);
    }
    static void video(const QString& dir, const QString& vid, models::VideoKind kind, const QString& title)
    {
        models::SetVideo v;
        v.setId = "s1";
        v.vid = vid;
        v.kind = kind;
        v.title = title;
        v.description = "About " + title;
        v.tags = {"demo"};
        data::ProjectStore::of(dir).saveVideo(v);
    }
    // Writes to the store directly, not through the queue, and checks nothing: `channelId` and
    // `vid` should be ones that exist in `dir`, such as ya and v1 in project A.
    static models::Placement placement(const QString& dir, const QString& id, const QString& channelId, const QDateTime& at,
                                       models::PlacementStatus status = models::PlacementStatus::planned, const QString& vid = "v1")
    {
        models::Placement p;
        p.id = id;
        p.setId = "s1";
        p.vid = vid;
        p.channelId = channelId;
        p.at = at;
        p.status = status;
        data::ProjectStore::of(dir).savePlacement(p);
        return p;
    }
    // A separate process reads the database file, so the answer shows what was stored and not what
    // an object holds in memory. The sqlite3 program must be on PATH; when it does not start or
    // end within 30 seconds the test fails but goes on with the output it has.
    static QString sql(const QString& dir, const QString& query)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {data::ProjectStore::of(dir).dataDir() + QStringLiteral("/project.db"), query});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The stored time of a placement as local "dd.MM.yyyy HH:mm:ss".
    static QString storedAt(const QString& dir, const QString& id)
    {
        // A missing placement gives an empty text, which toLongLong turns into 0, so the result is
        // then the epoch in local time.
        const qint64 ms = sql(dir, "select at from placements where id='" + id + "'").toLongLong();
        return QDateTime::fromMSecsSinceEpoch(ms).toString("dd.MM.yyyy HH:mm:ss");
    }
    void connect(const QString& dir, const QString& channelId)
    {
        // An id that matches no channel of the project saves nothing. The wait spins a nested
        // event loop until the secret is stored.
        for (const models::Channel& c : data::ProjectStore::of(dir).channels())
            if (c.id == channelId)
                await(connections.saveSecret(publish::PublishConnections::keyOf(c), {{"token", "t"}}));
    }
    int calls(const std::shared_ptr<publish_testing::FakePublisher>& p, const QString& op) const
    {
        int n = 0;
        for (const publish_testing::FakeCall& c : p->calls)
            n += c.op == op;
        return n;
    }

    // Declared before the paths and connections, which are built from it: members are initialised
    // in this order.
    QTemporaryDir tmp;
    const QString a = QDir::cleanPath(tmp.filePath(QStringLiteral("alpha")));
    const QString b = QDir::cleanPath(tmp.filePath(QStringLiteral("beta")));
    QDateTime now{QDate(2026, 12, 14), QTime(9, 0)};
    std::shared_ptr<platform::SecretVault> vault = std::make_shared<platform::SecretVault>(
        std::make_shared<core::MemorySecretStore>(), QStringLiteral("Clipforge/ui-test"));
    publish::PublishConnections connections{{tmp.filePath(QStringLiteral("publish")), vault}};
    std::shared_ptr<publish_testing::FakePublisher> youtube =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("youtube"));
    std::shared_ptr<publish_testing::FakePublisher> telegram =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("telegram"));
    std::unique_ptr<publish::HeldPosts> held; // none: nothing is held
    // Declared after the fakes, the connections and the held record it points to, so it is
    // destroyed before them.
    std::unique_ptr<publish::PublishQueue> queue;
    QStringList pushed; // the queue's index rewrites
    QWidget host;
};

} // namespace calendar_testing
