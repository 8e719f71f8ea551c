/*
 * Each test gets a project written to disk and a real queue that reaches the outside through
 * callbacks into the fixture, so a test steers it by changing the fixture's fields. Views made
 * here share that queue, the connections and the clock, while their timers are only collected
 * until a test fires them. A typical test starts jobs, opens a view, clicks tiles or fires timers,
 * then compares labels, stored rows or read counts. Teardown lets a held job end before the queue
 * goes, and the queue goes before the stores close.
 */
#pragma once
// One known project in a temporary folder (Telegram "News" and YouTube "Main", a set of
// seven videos with files), a posting queue over fake publishers whose known-projects
// list counts its reads, connections in an in-memory vault, a clock the test sets
// (Saturday 07.03.2026 12:00), timers the test fires, and a host window.
#include "app/core/app_settings.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/keys.h"
#include "testing/publish/fake_publisher.h"
#include "testing/publish/launch_set.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/publishing/publish_queue_list.h"
#include "app/ui/publishing/publish_queue_model.h"
#include "app/ui/publishing/publish_queue_view.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace queue_view_testing {

using testing_support::await;
using testing_support::spinUntil;

class QueueViewFixture : public ::testing::Test {
protected:
    // The guarded pointer turns null when the owner is destroyed, which is how a timer of a closed
    // view drops out.
    struct Timer {
        QPointer<QObject> owner;
        std::chrono::milliseconds interval;
        std::function<void()> run;
    };

    void SetUp() override
    {
        l10n::setUiRu(false);
        core::AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
        ui::applyTheme(core::buildTheme(core::Brightness::light));
        QDir().mkpath(dir);
        services::ProjectsController::instance().openProject(dir, QStringLiteral("Alpha"));
        data::ProjectStore& store = data::ProjectStore::of(dir);
        const models::VideoSet set = publish_testing::saveLaunchSet(store, now);
        // v2 is the one short and v1 the one with a long title; the rest are main videos named
        // Clip 3 to Clip 7. Each file is just sized to 1000 bytes, with no playable content.
        for (int i = 1; i <= 7; ++i) {
            models::SetVideo v;
            v.setId = set.id;
            v.vid = QStringLiteral("v%1").arg(i);
            v.kind = i == 2 ? models::VideoKind::short_ : models::VideoKind::main;
            v.title = i == 1 ? QStringLiteral("A launch video about the product") : QStringLiteral("Clip %1").arg(i);
            v.file = QDir(set.dir).filePath(v.vid + QStringLiteral(".mp4"));
            QDir().mkpath(set.dir);
            QFile file(v.file);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(1000));
            store.saveVideo(v);
        }
        channel("tg", "telegram", "News");
        channel("yt", "youtube", "Main");

        publish::PublishQueue::Options o;
        o.publishers = {youtube, telegram};
        // Counting here lets a test compare the number before and after an action to see whether
        // the queue asked for the project list again.
        o.knownProjects = [this] {
            ++projectReads;
            return QStringList{dir};
        };
        o.connections = &connections;
        // Reads the field at each call, so a test that assigns a new time moves the clock for a
        // queue already built.
        o.now = [this] { return now; };
        // Drops the callback, so nothing the queue schedules this way runs by itself; the views'
        // timers are recorded instead.
        o.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        o.pushIndex = [](const QString&) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(o));
        host.resize(1200, 800);
        ui::SnackHost::install(&host);
    }
    void TearDown() override
    {
        // Deleting the active modal makes the one beneath it active, so the loop ends when none is
        // left. The dialogs must have been created with new.
        while (QWidget* top = QApplication::activeModalWidget())
            delete top;
        // Pausing comes before the release, so that the end of the held job does not lead on to
        // the next one waiting. The wait is bounded at 2 s.
        queue->pause();
        telegram->released = true;
        spinUntil([this] { return !queue->current(); }, 2000);
        queue.reset();
        data::ProjectStore::closeAll();
        l10n::setUiRu(false);
        ui::applyTheme(core::buildTheme(core::Brightness::light));
    }

    // A queue view (the top button's compact one, or the page's) shown in the host window.
    std::unique_ptr<ui::PublishQueueView> view(bool compact, QSize size = {760, 700})
    {
        // The caller owns the view although the host is its parent. It holds a plain pointer to
        // the queue, so it must be gone before teardown resets the queue.
        auto v = std::make_unique<ui::PublishQueueView>(compact, ui::ShowProject{}, [] {}, std::function<void()>{},
                                                        options(), &host);
        v->resize(size);
        host.show();
        v->show();
        QApplication::processEvents();
        return v;
    }
    ui::PublishQueueViewOptions options()
    {
        ui::PublishQueueViewOptions o;
        o.queue = queue.get();
        o.connections = &connections;
        o.now = [this] { return now; };
        o.startTimer = [this](QObject* owner, std::chrono::milliseconds interval, std::function<void()> run) {
            timers.append(Timer{owner, interval, std::move(run)});
        };
        return o;
    }
    // Runs the live timers of that interval.
    void fire(std::chrono::milliseconds interval)
    {
        // Walks a copy because a callback may start another timer and so change the list. Entries
        // stay after running, so firing the same interval again repeats them.
        for (const Timer& t : QList<Timer>(timers))
            if (t.owner && t.interval == interval)
                t.run();
    }

    void channel(const QString& id, const QString& platform, const QString& name)
    {
        models::Channel c;
        c.id = id;
        c.platform = platform;
        c.name = name;
        data::ProjectStore::of(dir).saveChannel(c);
    }
    // An unknown id gives a default channel with an empty id.
    models::Channel channelOf(const QString& id)
    {
        for (const models::Channel& c : data::ProjectStore::of(dir).channels())
            if (c.id == id)
                return c;
        return {};
    }
    // The key is computed from the stored channel, so the channel has to be saved first.
    void connect(const QString& channelId, const QString& token = QStringLiteral("tok-123456"))
    {
        await(connections.saveSecret(publish::PublishConnections::keyOf(channelOf(channelId)), {{"token", token}}));
    }
    // `change` runs last before saving, so it can override any field set here, including the set
    // id, which is otherwise the fixed "s1".
    models::Placement placement(const QString& id, const QString& channelId, const QDateTime& at, const QString& vid = "v1",
                                const std::function<void(models::Placement&)>& change = {})
    {
        models::Placement p;
        p.id = id;
        p.setId = "s1";
        p.vid = vid;
        p.channelId = channelId;
        p.at = at;
        if (change)
            change(p);
        data::ProjectStore::of(dir).savePlacement(p);
        return p;
    }
    // `count` Telegram placements p1… of v1… posted now; the first holds at `progress`
    // until released (or, with `untilStopped`, until the queue stops it).
    void startJobs(int count, std::optional<double> progress, bool untilStopped = false)
    {
        connect("tg");
        publish_testing::FakeStep hold;
        if (progress)
            hold.progress = {*progress};
        hold.waitUntilReleased = !untilStopped;
        hold.waitUntilStopped = untilStopped;
        telegram->publishSteps = {hold};
        // The times lie in the future, p1 at 13:00 on 8 March and p2 at 14:00, so it is the
        // explicit publishNow that sends them. Videos exist for v1 to v7, so `count` should not
        // pass 7.
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            placement(id, "tg", now.addDays(1).addSecs(3600 * i), QStringLiteral("v%1").arg(i));
            queue->publishNow(dir, id);
        }
        // A failure here leaves only this helper; the calling test goes on unless it checks for a
        // fatal failure.
        ASSERT_TRUE(spinUntil([this] { return queue->current().has_value(); }));
    }
    // Asks the database file through the sqlite3 program, which must be on PATH, and so bypasses
    // the store's own objects. Errors go to the other stream, so a bad query yields an empty
    // string.
    QString sql(const QString& query)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {data::ProjectStore::of(dir).dataDir() + QStringLiteral("/project.db"), query});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString key(const QString& placementId) const { return publish::PostLife::keyOf(dir, placementId); }

    // A left click in the middle of `w`.
    static void click(QWidget* w)
    {
        testing_support::clickAt(w, QPointF(w->width() / 2.0, w->height() / 2.0));
        QApplication::processEvents();
    }
    // A left click on `part` of the tile of `key`, the list scrolled to it first; false
    // when the view has no such tile or part.
    static bool clickTile(ui::PublishQueueView& view, const QString& key, ui::TilePart part = ui::TilePart::body)
    {
        ui::QueueListView* list = view.list();
        const int row = list->rows()->rowOf(key);
        if (row < 0)
            return false;
        // Scrolling and letting events run come before asking for the rectangle, which is in
        // viewport coordinates and moves with the scroll.
        list->scrollTo(list->rows()->index(row));
        QApplication::processEvents();
        const QRect at = list->partRect(key, part);
        if (at.isEmpty())
            return false;
        testing_support::clickAt(list->viewport(), QPointF(at.center()));
        QApplication::processEvents();
        return true;
    }
    // The texts of the labels of `w`.
    static QStringList labelTexts(const QWidget* w)
    {
        QStringList out;
        // The search is recursive and takes hidden labels too, but not `w` itself.
        for (const QLabel* l : w->findChildren<QLabel*>())
            out << l->text();
        return out;
    }

    static void switchLook(bool ru, bool dark)
    {
        l10n::setUiRu(ru);
        ui::applyTheme(core::buildTheme(dark ? core::Brightness::dark : core::Brightness::light));
        // Sent after the language and theme are set, so widgets that rebuild their texts on it
        // pick up the new ones.
        ui::announceLanguageChange();
        QApplication::processEvents();
    }

    // Members are built in this order and destroyed in reverse: the folder comes before the paths
    // made from it, and the connections before the queue that points to them.
    QTemporaryDir tmp;
    const QString dir = QDir::cleanPath(tmp.filePath(QStringLiteral("alpha")));
    QDateTime now{QDate(2026, 3, 7), QTime(12, 0)};
    int projectReads = 0;
    QList<Timer> timers;
    // Secrets stay in memory, so tests leave the system's own secret store alone.
    std::shared_ptr<platform::SecretVault> vault = std::make_shared<platform::SecretVault>(
        std::make_shared<core::MemorySecretStore>(), QStringLiteral("Clipforge/queue-view-test"));
    publish::PublishConnections connections{{tmp.filePath(QStringLiteral("publish")), vault}};
    std::shared_ptr<publish_testing::FakePublisher> youtube =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("youtube"));
    std::shared_ptr<publish_testing::FakePublisher> telegram =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("telegram"));
    std::unique_ptr<publish::PublishQueue> queue;
    QWidget host;
};

} // namespace queue_view_testing
