// An outcome that waits for the project's store, clicked through the posting screens while a
// second connection holds the database with the program's own busy timeout: the screens
// show it as it will be ("Posted — the result is being saved…"), Remove, Retry, Pause and
// "Publish now" refuse it with a sentence that says why, no click waits for the lock, and
// the outcome lands once the lock goes, whatever was clicked. The placement window's own
// Save and Delete on such a store wait for it on a timer, say so, and land after.
#include "app/data/busy_retry.h"
#include "app/services/publish/post_words.h"
#include "app/data/database.h"
#include "app/services/calendar_data.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/placement_dialog.h"
#include "app/ui/publishing/publish_queue_texts.h"
#include "app/ui/publishing/publish_queue_tile.h"
#include "app/ui/publishing/publish_queue_view.h"
#include "testing/held_database.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/queue_view_fixture.h"

#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <future>
#include <thread>

using namespace models;
using namespace queue_view_testing;

namespace {

using testing_support::StoreHolder;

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

    QString database() const { return data::ProjectStore::of(dir).dataDir() + QStringLiteral("/project.db"); }

    // The notice the click showed (then gone), and that the click came back at once.
    QString clicked(const std::function<void()>& press, const QWidget* on = nullptr)
    {
        ui::SnackHost* snacks = ui::SnackHost::of(on ? on : &host);
        snacks->hideCurrent();
        const int waits = data::busyWaitsTaken();
        press();
        QApplication::processEvents();
        EXPECT_EQ(data::busyWaitsTaken(), waits) << "a click waited for the held store";
        const QString text = snacks->currentText();
        snacks->hideCurrent();
        return text;
    }

    // Posts the placement with the next step of the fake publisher, held at its point of no
    // return until the store is held; then lets it finish.
    void postHeld(const QString& id, std::exception_ptr error = {})
    {
        publish_testing::FakeStep step;
        step.crosses = publish::PostStep::videoMessage;
        step.waitUntilReleased = true;
        step.error = error;
        telegram->publishSteps = {step};
        telegram->released = false;
        ASSERT_TRUE(queue->publishNow(dir, id));
        ASSERT_TRUE(spinUntil([&] { return telegram->calls.size() > 0 && queue->current(); }));
        ASSERT_TRUE(spinUntil([&] { return sql("select sent from placements where id='" + id + "'") == "video-message"; }))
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
        const int waits = data::busyWaitsTaken();
        telegram->released = true;
        ASSERT_TRUE(spinUntil([&] { return queue->saving(dir, "fails") && !queue->current(); }));
        ASSERT_TRUE(spinUntil([&] { return page->look(key("fails")).has_value(); }));
        const QString status = page->look(key("fails"))->status;
        EXPECT_TRUE(page->keys(ui::PublishQueueView::attention).contains(key("fails")));
        EXPECT_TRUE(status.startsWith(
            "The project could not record the outcome of the post: " + busy + " — Posting to Telegram failed: The bot "
            "was blocked — the video may already be out; check the channel before posting again."))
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
        EXPECT_EQ(data::busyWaitsTaken(), waits) << "the window waited for the held store";
    }
    queue->tick(); // the waiting write, once more
    ASSERT_TRUE(spinUntil([&] { return !queue->saving(dir, "fails"); }));
    EXPECT_EQ(sql("select status, sent, error from placements where id='fails'"),
              "planned|video-message|" + publish::post_words::mayBeOut("The bot was blocked"));

    // A post that is out, its outcome waiting: shown as posted, not as next on the schedule;
    // Pause pauses and says the result is still being saved; the outcome lands after.
    postHeld("posts");
    {
        StoreHolder held(database());
        const int waits = data::busyWaitsTaken();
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
        EXPECT_EQ(data::busyWaitsTaken(), waits) << "the window waited for the held store";
        EXPECT_EQ(sql("select status from placements where id='posts'"), "planned"); // held: not written yet
    }
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return !queue->saving(dir, "posts"); }));
    EXPECT_EQ(sql("select status, url, sent from placements where id='posts'"), "published|https://example.test/v|");
    EXPECT_EQ(sql("select posting from placements where id='posts'"), "0");
    EXPECT_EQ(telegram->calls.size(), 2);
    queue->resume();
}

// No outcome waits: the window's own writes meet the held store, wait for it without a stall,
// say so in the window, and land once it is free; the window closes after each.
TEST_F(SavingTest, ThePlacementWindowsSaveAndDeleteWaitForAHeldStoreAndLand)
{
    placement("kept", "tg", now.addSecs(5 * 3600));
    placement("gone", "tg", now.addSecs(6 * 3600));
    const auto entryOf = [&](const QString& id) {
        for (const services::CalendarEntry& e : services::loadCalendar(now.addDays(-1), now.addDays(1)).entries)
            if (e.placement.id == id)
                return e;
        ADD_FAILURE() << "no entry " << id.toStdString();
        return services::CalendarEntry{};
    };
    for (const bool remove : {false, true}) {
        const QString id = remove ? "gone" : "kept";
        SCOPED_TRACE(id.toStdString());
        ui::PlacementDialogOptions options;
        options.queue = queue.get();
        auto* details = new ui::PlacementDialog(entryOf(id), {}, std::move(options), &host);
        QPointer<ui::PlacementDialog> alive(details);
        details->open();
        ASSERT_TRUE(spinUntil([&] { return details->isVisible(); }));
        details->noteField()->setText("typed");
        StoreHolder held(database());
        const int busyWaits = data::busyWaitsTaken();
        const QString waits = "Another program holds the project's database";
        const QString said = clicked([&] { dialog_testing::press(details, remove ? "deleteButton" : "saveButton"); }, details);
        if (remove) {
            QDialog* question = dialog_testing::modal("confirmDialog");
            ASSERT_TRUE(question);
            dialog_testing::press(question, "confirmButton");
            EXPECT_TRUE(spinUntil([&] { return ui::SnackHost::of(details)->currentText().startsWith(waits); }));
        } else {
            EXPECT_TRUE(said.startsWith(waits)) << said.toStdString();
        }
        EXPECT_FALSE(dialog_testing::child<QPushButton>(details, "saveButton")->isEnabled());
        spinUntil([] { return false; }, 700);
        EXPECT_TRUE(alive && details->isVisible());
        EXPECT_EQ(data::writesWaiting(), 1); // the quit sequence asks before it drops it
        EXPECT_EQ(data::busyWaitsTaken(), busyWaits) << "the window waited for the held store";
        held.letGo();
        ASSERT_TRUE(spinUntil([&] { return !alive || !details->isVisible(); }, 10000));
        EXPECT_EQ(data::writesWaiting(), 0);
        EXPECT_EQ(sql("select note from placements where id='" + id + "'"), remove ? "" : "typed");
        EXPECT_EQ(sql("select count(*) from placements where id='" + id + "'"), remove ? "0" : "1");
        delete alive.data();
    }
}

} // namespace
