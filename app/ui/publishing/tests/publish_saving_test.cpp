// An outcome that waits for the project's store, clicked through the posting screens while a
// second connection holds the database with the program's own busy timeout: the screens
// show it as it will be ("Posted — the result is being saved…"), Remove, Retry, Pause and
// "Publish now" refuse it with a sentence that says why, no click waits for the lock, and
// the outcome lands once the lock goes, whatever was clicked.
#include "app/data/database.h"
#include "app/services/calendar_data.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/placement_dialog.h"
#include "app/ui/publishing/publish_queue_texts.h"
#include "app/ui/publishing/publish_queue_tile.h"
#include "app/ui/publishing/publish_queue_view.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/queue_view_fixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <future>
#include <thread>

using namespace models;
using namespace queue_view_testing;

namespace {

// Holds the project's database from a second connection (as `sqlite3` with BEGIN EXCLUSIVE
// would) until it is let go.
class StoreHolder {
public:
    explicit StoreHolder(const QString& path)
        : _thread([this, path] {
              data::Database other(path);
              other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
              other.exec(QStringLiteral("UPDATE meta SET value=value"));
              _holding.set_value();
              while (!_release)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              other.exec(QStringLiteral("COMMIT"));
          })
    {
        _holding.get_future().wait();
    }
    ~StoreHolder() { letGo(); }
    void letGo()
    {
        _release = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    std::promise<void> _holding;
    std::atomic<bool> _release{false};
    std::thread _thread;
};

// The longest pause of the event loop while it lives, seen by a 10 ms timer.
class StallWatch {
public:
    StallWatch()
    {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _longest = std::max(_longest, _since.restart());
        });
        _since.start();
        _timer.start();
    }
    qint64 longest() const { return _longest; }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _longest = 0;
};

class SavingTest : public QueueViewFixture {
protected:
    void SetUp() override
    {
        QueueViewFixture::SetUp();
        // Real timers: the waiting outcome is tried again on them.
        publish::PublishQueue::Options o;
        o.publishers = {youtube, telegram};
        o.knownProjects = [this] { return QStringList{dir}; };
        o.connections = &connections;
        o.now = [this] { return now; };
        o.pushIndex = [](const QString&) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(o));
        connect("tg");
    }

    std::unique_ptr<ui::PublishQueueView> view(bool compact)
    {
        auto v = std::make_unique<ui::PublishQueueView>(compact, ui::ShowProject{}, [] {}, std::function<void()>{},
                                                        options(), &host);
        v->resize(760, 700);
        host.show();
        v->show();
        QApplication::processEvents();
        return v;
    }

    QString database() const { return data::ProjectStore::of(dir).dataDir() + QStringLiteral("/project.db"); }

    // The notice the click showed (then gone), and that the click came back at once.
    QString clicked(const std::function<void()>& press, const QWidget* on = nullptr)
    {
        ui::SnackHost* snacks = ui::SnackHost::of(on ? on : &host);
        snacks->hideCurrent();
        QElapsedTimer took;
        took.start();
        press();
        QApplication::processEvents();
        EXPECT_LT(took.elapsed(), 500) << "a click waited for the held store";
        const QString text = snacks->currentText();
        snacks->hideCurrent();
        return text;
    }

    // Posts the placement with the next step of the fake publisher, held at its point of no
    // return until the store is held; then lets it finish.
    void postHeld(const QString& id, std::exception_ptr error = {})
    {
        publish_testing::FakeStep step;
        step.crosses = "the video message";
        step.waitUntilReleased = true;
        step.error = error;
        telegram->publishSteps = {step};
        telegram->released = false;
        ASSERT_TRUE(queue->publishNow(dir, id));
        ASSERT_TRUE(spinUntil([&] { return telegram->calls.size() > 0 && queue->current(); }));
        ASSERT_TRUE(spinUntil([&] { return sql("select sent from placements where id='" + id + "'") == "the video message"; }))
            << sql("select id, status, posting, claim, sent, error from placements").toStdString() << " current "
            << (queue->current() ? queue->current()->placement.id.toStdString() : "none") << " calls " << telegram->calls.size();
    }
};

TEST_F(SavingTest, AWaitingOutcomeIsShownAsItWillBeAndEveryButtonSaysWhy)
{
    const QString busy = "another program holds the project's database";
    placement("fails", "tg", now.addSecs(2 * 3600), "v2"); // not due: posted by the test's "Publish now"
    placement("posts", "tg", now.addSecs(2 * 3600), "v1");
    placement("other", "tg", now.addSecs(3 * 3600), "v3");

    // A failure once the video may be out, its outcome waiting: in "Needs attention", and
    // Retry, Remove and the window's "Publish now" refuse it.
    postHeld("fails", std::make_exception_ptr(publish::PublishError("The bot was blocked")));
    auto page = view(false);
    {
        StoreHolder held(database());
        StallWatch stalls;
        telegram->released = true;
        ASSERT_TRUE(spinUntil([&] { return queue->saving(dir, "fails") && !queue->current(); }));
        ASSERT_TRUE(spinUntil([&] { return page->look(key("fails")).has_value(); }));
        const QString status = page->look(key("fails"))->status;
        EXPECT_TRUE(page->keys(ui::PublishQueueView::attention).contains(key("fails")));
        EXPECT_TRUE(status.startsWith(
            "The project could not record the outcome of the post: " + busy + " — The bot was blocked — the video "
            "may already be out; check the channel before posting again."))
            << status.toStdString();
        const QString why = "Clipforge is still saving the outcome of this post to the project (" + busy +
                            "); the buttons work again once it is written.";
        EXPECT_EQ(clicked([&] { EXPECT_TRUE(clickTile(*page, key("fails"), ui::TilePart::action)); }), why);
        EXPECT_EQ(clicked([&] { EXPECT_TRUE(clickTile(*page, key("fails"), ui::TilePart::remove)); }), why);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no removal question for it";
        ASSERT_TRUE(clickTile(*page, key("fails"))); // a click on the tile
        QDialog* details = dialog_testing::modal("placementDialog");
        ASSERT_TRUE(details);
        int dialogs = 0;
        for (QWidget* w : QApplication::allWidgets())
            dialogs += w->objectName() == "placementDialog";
        EXPECT_EQ(dialogs, 1);
        auto* publishNow = details->findChild<QPushButton*>("publishButton");
        ASSERT_TRUE(publishNow && publishNow->isVisibleTo(details));
        EXPECT_EQ(clicked([&] { publishNow->click(); }, details), why);
        for (const char* name : {"deleteButton", "saveButton"}) { // nor is the row changed under it
            auto* button = details->findChild<QPushButton*>(name);
            ASSERT_TRUE(button) << name;
            EXPECT_EQ(clicked([&] { button->click(); }, details), why) << name;
        }
        EXPECT_EQ(QApplication::activeModalWidget(), details) << "no deletion question for it";
        delete details; // its opener's wait ends as a refusal
        EXPECT_EQ(telegram->calls.size(), 1);
        EXPECT_LT(stalls.longest(), 300) << "the window stalled while the store was held";
    }
    queue->tick(); // the waiting write, once more
    ASSERT_TRUE(spinUntil([&] { return !queue->saving(dir, "fails"); }));
    EXPECT_EQ(sql("select status, sent, error from placements where id='fails'"),
              "planned|the video message|The bot was blocked — the video may already be out; check the channel before "
              "posting again.");

    // A post that is out, its outcome waiting: shown as posted, not as next on the schedule;
    // Pause pauses and says the result is still being saved; the outcome lands after.
    postHeld("posts");
    {
        StoreHolder held(database());
        StallWatch stalls;
        telegram->released = true;
        ASSERT_TRUE(spinUntil([&] { return queue->saving(dir, "posts") && !queue->current(); }));
        ASSERT_TRUE(spinUntil([&] { return page->look(key("posts")).has_value(); }));
        EXPECT_TRUE(page->keys(ui::PublishQueueView::published).contains(key("posts")));
        EXPECT_FALSE(page->keys(ui::PublishQueueView::next).contains(key("posts")));
        EXPECT_EQ(page->look(key("posts"))->status, "Posted — the result is being saved…");
        EXPECT_FALSE(page->look(key("posts"))->remove) << "no remove control on its tile";
        { // its dialog, opened on the stored row as a calendar not yet reloaded has it, shows it
          // as posted with its link, and keeps it so when the queue changes
            std::optional<services::CalendarEntry> entry;
            for (const services::CalendarEntry& e : services::loadCalendar(now.addDays(-1), now.addDays(1)).entries)
                if (e.placement.id == "posts")
                    entry = e;
            ASSERT_TRUE(entry && entry->placement.status == PlacementStatus::planned);
            ui::PlacementDialogOptions options;
            options.queue = queue.get();
            ui::PlacementDialog details(*entry, {}, std::move(options), &host);
            details.show();
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(details.statusChoice()->current(), 1);
                EXPECT_EQ(details.linkField()->text(), "https://example.test/v");
                Q_EMIT queue->changed();
            }
        }
        auto popup = view(true);
        auto* summary = popup->findChild<QLabel*>("queueSummary");
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->text().endsWith(" · result being saved: 1")) << summary->text().toStdString();
        EXPECT_EQ(queue->refusal(dir, "posts"),
                  "This post is out; Clipforge is still saving its result to the project and does not post it again.");
        EXPECT_FALSE(queue->remove(dir, "posts").value_or("").isEmpty());
        EXPECT_FALSE(queue->retry(dir, "posts"));
        EXPECT_FALSE(queue->publishNow(dir, "posts"));
        auto* pause = page->findChild<QPushButton*>("pauseButton");
        ASSERT_TRUE(pause);
        EXPECT_EQ(clicked([&] { pause->click(); }),
                  "The queue is paused. A post that is out is still being saved to the project — a pause does not "
                  "stop that.");
        EXPECT_TRUE(queue->paused());
        EXPECT_LT(stalls.longest(), 300) << "the window stalled while the store was held";
        EXPECT_EQ(sql("select status from placements where id='posts'"), "planned"); // held: not written yet
    }
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return !queue->saving(dir, "posts"); }));
    EXPECT_EQ(sql("select status, url, sent from placements where id='posts'"), "published|https://example.test/v|");
    EXPECT_EQ(sql("select posting from placements where id='posts'"), "0");
    EXPECT_EQ(telegram->calls.size(), 2);
    queue->resume();
}

} // namespace
