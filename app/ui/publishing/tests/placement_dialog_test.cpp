/*
 * Drives the placement dialog over stored projects and a publish queue whose platforms are fakes.
 * A typical test writes a row, opens the dialog on the calendar entry read back from it, works its
 * controls, saves, and then checks the row with SQL or the calls a fake recorded. The dialog, the
 * queue and sometimes a second store work on the same project, so several tests change the row
 * while the dialog is open. Saving, deleting and picking finish asynchronously, so the tests spin
 * the event loop and hold dialogs that may delete themselves in a QPointer. Language, theme and
 * pickers are shared by the whole process, and a test that replaces them affects the ones after
 * it.
 */
#include "app/ui/publishing/placement_dialog.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/calendar_fixture.h"

#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_errors.h"
#include "app/ui/publishing/publish_queue_texts.h"
#include "app/ui/common/pickers.h"
#include "testing/ui/looks.h"
#include "testing/keys.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/widgets.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

using namespace calendar_testing;

namespace {

class PlacementDialogTest : public CalendarFixture {
protected:
    // Searches the calendar from the start of 2020 to the start of 2030, so a test's placement
    // must be dated inside that range. A miss is recorded as a failure but does not stop the test,
    // which goes on with an empty entry.
    CalendarEntry entryOf(const QString& dir, const QString& id)
    {
        for (const CalendarEntry& e :
             loadCalendar(QDateTime(QDate(2020, 1, 1), QTime(0, 0)), QDateTime(QDate(2030, 1, 1), QTime(0, 0))).entries)
            if (e.projectDir == dir && e.placement.id == id)
                return e;
        ADD_FAILURE() << "no entry " << id.toStdString();
        return {};
    }
    // The dialog deletes itself when closed, so the returned pointer must not be used after a save
    // that succeeds or a reject; tests call open again to look at the result.
    ui::PlacementDialog* open(const QString& dir, const QString& id)
    {
        ui::PlacementDialogOptions o;
        o.queue = queue.get();
        // The clock is read through the fixture at each call, so the dialog and the test agree on
        // the current time.
        o.now = [this] { return now; };
        auto* d = new ui::PlacementDialog(entryOf(dir, id), [this](const QString& d) { opened << d; }, std::move(o), &host);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->show();
        QApplication::processEvents();
        return d;
    }
    // Saves and waits until the dialog is hidden or destroyed. The guard is needed because the
    // dialog can be deleted while the loop spins. A refused save is not reported: the wait runs
    // its 3 seconds and returns with the dialog still open, so callers check the stored row.
    static void saveAndWait(ui::PlacementDialog* d)
    {
        QPointer<ui::PlacementDialog> guard(d);
        auto task = d->save();
        spinUntil([&] { return !guard || !guard->isVisible(); }, 3000);
    }
    // Collects the project folders passed to the dialog's open-project callback.
    QStringList opened;
};

// A three-way merge: a field that differs between base and edited is the user's and wins; a field
// that is equal in both takes the fresh value.
TEST(PlacementMerge, EditsWinWhereTheyDifferFromBaseAndTheRestFollowsFresh)
{
    Placement base;
    base.id = "p";
    base.at = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
    base.url = "u";
    base.note = "n";
    Placement edited = base;
    // The note goes from "n" to "mine" in the dialog and to "theirs" in the store. Both sides
    // changed it, and the result is "mine".
    edited.note = "mine";
    Placement fresh = base;
    // The edited copy still has the base url "u", so the new address from the store comes through,
    // as do the error, the attempts and the remote id set below.
    fresh.url = "https://x.test/v";
    fresh.note = "theirs";
    fresh.error = "failed";
    fresh.attempts = 2;
    fresh.remoteId = "r";
    const Placement m = ui::mergePlacementEdits(base, edited, fresh);
    EXPECT_EQ(m.note, "mine");
    EXPECT_EQ(m.url, "https://x.test/v");
    EXPECT_EQ(m.error, "failed");
    EXPECT_EQ(m.attempts, 2);
    EXPECT_EQ(m.remoteId, "r");
    EXPECT_EQ(m.at, base.at);
}

TEST_F(PlacementDialogTest, AScheduledPlacementOpensOnPlannedAndStaysScheduled)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)), PlacementStatus::scheduled);
    ui::PlacementDialog* d = open(a, "p1");
    // Index 0 is Planned: a scheduled placement has no choice of its own here. Saving untouched
    // must therefore not turn the stored status into planned.
    EXPECT_EQ(d->statusChoice()->current(), 0);
    // The channel is locked while the placement is scheduled; for a planned one, as in the next
    // test, it can be changed.
    EXPECT_FALSE(d->channelChoice()->isEnabled());
    saveAndWait(d);
    EXPECT_EQ(sql(a, "select status from placements where id='p1'"), "scheduled");
    EXPECT_EQ(pushed, QStringList({a}));

    // Published, then Planned again: still scheduled, and the queue uploads nothing.
    d = open(a, "p1");
    d->chooseStatus(PlacementStatus::published);
    EXPECT_EQ(d->statusChoice()->current(), 1);
    // Going back to Planned before saving restores the status the dialog was opened with, not
    // plain planned, and leaves no publication time behind.
    d->chooseStatus(PlacementStatus::planned);
    saveAndWait(d);
    // Columns come back joined by "|", and SQLite gives 1 for a true "is null", hence
    // "scheduled|1".
    EXPECT_EQ(sql(a, "select status, published_at is null from placements where id='p1'"), "scheduled|1");
    // Connected only now, so that the zero uploads after the tick cannot be explained by a missing
    // connection.
    connect(a, "ya");
    queue->tick();
    QApplication::processEvents();
    EXPECT_EQ(calls(youtube, "publish"), 0);
}

TEST_F(PlacementDialogTest, PublishedGetsItsTimeOfPublicationAndPlannedClearsIt)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialog* d = open(a, "p1");
    EXPECT_TRUE(d->channelChoice()->isEnabled());
    d->chooseStatus(PlacementStatus::published);
    saveAndWait(d);
    // The publication time is the fixture's clock in milliseconds since the epoch, not the time
    // planned in the row.
    EXPECT_EQ(sql(a, "select status, published_at from placements where id='p1'"),
              "published|" + QString::number(now.toMSecsSinceEpoch()));
    d = open(a, "p1");
    d->chooseStatus(PlacementStatus::planned);
    saveAndWait(d);
    // Unlike the scheduled placement above, this one was planned when first opened, so it returns
    // to planned with its publication time removed.
    EXPECT_EQ(sql(a, "select status, published_at is null from placements where id='p1'"), "planned|1");
}

TEST_F(PlacementDialogTest, ATimeChangeOfAScheduledYouTubeUploadMovesItOnThePlatform)
{
    connect(a, "ya");
    Placement p = placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)), PlacementStatus::scheduled);
    // The remote id marks the video as already on the platform, so a new time has an upload there
    // to move.
    p.remoteId = "yt-1";
    ProjectStore::of(a).savePlacement(p);
    ui::PlacementDialog* d = open(a, "p1");
    // A save without changes must not call the platform. This also makes sure that the single call
    // counted later comes from the moved hour.
    saveAndWait(d);
    EXPECT_EQ(calls(youtube, "reschedule"), 0);
    d = open(a, "p1");
    d->moveHours(1);
    saveAndWait(d);
    // An ASSERT, because the next line takes the last recorded call and there must be one.
    ASSERT_EQ(calls(youtube, "reschedule"), 1);
    EXPECT_EQ(youtube->calls.last().at, QDateTime(QDate(2026, 12, 15), QTime(11, 0)));
    EXPECT_EQ(storedAt(a, "p1"), "15.12.2026 11:00:00");
}

TEST_F(PlacementDialogTest, DayAndHourStepsKeepTheWallClock)
{
    // When day is true the calendar-day step is tested and hours is ignored.
    struct Case {
        QDateTime start;
        int hours;
        bool day;
        QString expected;
    };
    // The hour steps cross midnight both ways: 00:30 on the 14th minus one hour is 23:30 on the
    // 13th, and 23:30 plus one hour is 00:30 on the 15th. For the last case, adding 24 hours in
    // Berlin would give 09:00 on 25.10, while a calendar day keeps 10:00.
    const QList<Case> cases = {
        {QDateTime(QDate(2026, 12, 14), QTime(10, 0)), 0, true, "15.12.2026 10:00"},
        {QDateTime(QDate(2026, 12, 14), QTime(0, 30)), -1, false, "13.12.2026 23:30"},
        {QDateTime(QDate(2026, 12, 14), QTime(23, 30)), 1, false, "15.12.2026 00:30"},
        // Berlin leaves summer time on 25.10.2026: the day step is a calendar day.
        {QDateTime(QDate(2026, 10, 24), QTime(10, 0)), 0, true, "25.10.2026 10:00"},
    };
    for (const Case& c : cases) {
        // The same id is written again with each case's start. Rejecting at the end of the round
        // leaves the move unsaved.
        placement(a, "p1", "ya", c.start);
        ui::PlacementDialog* d = open(a, "p1");
        if (c.day)
            d->moveDay();
        else
            d->moveHours(c.hours);
        // The value that would be saved and the two button texts are checked separately, since a
        // step has to update both.
        EXPECT_EQ(d->edited().at.toString("dd.MM.yyyy HH:mm"), c.expected);
        EXPECT_EQ(d->dateButton()->text() + " " + d->timeButton()->text(), c.expected);
        d->reject();
    }
}

TEST_F(PlacementDialogTest, PickersSetTheDayOrTheTimeWithZeroSeconds)
{
    // The 37 seconds are there to show that picking drops them.
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 14), QTime(10, 45, 37)));
    // The pickers are replaceable functions shared by the process. The copy is put back before the
    // test ends; the replacement below refers to local variables and must not outlive them.
    ui::Pickers saved = ui::pickers();
    QDate first, last;
    // Stands in for the calendar popup: it notes the limits it was offered and answers at once
    // with 20.12.2026.
    ui::pickers().date = [&](QWidget*, QDate, QDate f, QDate l) -> QCoro::Task<std::optional<QDate>> {
        first = f;
        last = l;
        co_return QDate(2026, 12, 20);
    };
    ui::pickers().time = [](QWidget*, QTime) -> QCoro::Task<std::optional<QTime>> { co_return QTime(7, 5); };
    ui::PlacementDialog* d = open(a, "p1");
    await(d->pickDate());
    // Only the day was picked: 10:45 stays, and 10:45:37 becomes 10:45:00.
    EXPECT_EQ(d->edited().at, QDateTime(QDate(2026, 12, 20), QTime(10, 45)));
    // The limits lie 365 days before and 730 days after 14.12.2026. The last day is the 13th and
    // not the 14th because 2028 has a leap day.
    EXPECT_EQ(first, QDate(2025, 12, 14));
    EXPECT_EQ(last, QDate(2028, 12, 13));
    await(d->pickTime());
    // The time pick keeps the day chosen just before, so the two picks add up.
    EXPECT_EQ(d->edited().at, QDateTime(QDate(2026, 12, 20), QTime(7, 5)));
    ui::pickers() = saved;
    d->reject();
}

TEST_F(PlacementDialogTest, OnlyAWebAddressGetsAnOpenButton)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialog* d = open(a, "p1");
    EXPECT_FALSE(d->openLinkButton()->isVisible());
    // The button follows the text as soon as it is set, without a save or a round of events.
    // Having a scheme is not enough, and neither is having text.
    d->linkField()->setText("javascript:x");
    EXPECT_FALSE(d->openLinkButton()->isVisible());
    d->linkField()->setText("plain words");
    EXPECT_FALSE(d->openLinkButton()->isVisible());
    d->linkField()->setText("https://x.test/v");
    EXPECT_TRUE(d->openLinkButton()->isVisible());
    // The rule governs the button and not the field: an address that gets no button is still saved
    // exactly as typed.
    d->linkField()->setText("javascript:x");
    saveAndWait(d);
    EXPECT_EQ(sql(a, "select url from placements where id='p1'"), "javascript:x");
}

TEST_F(PlacementDialogTest, AnUploadInProgressShowsItsShareAndNoPublishButton)
{
    connect(a, "ta");
    placement(a, "p1", "ta", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    publish_testing::FakeStep hold;
    hold.progress = {0.37};
    // The fake upload reports 0.37 and then stays there until released, so the text "Posting 37%"
    // can be observed without a race.
    hold.waitUntilReleased = true;
    telegram->publishSteps = {hold};
    ui::PlacementDialog* d = open(a, "p1");
    EXPECT_TRUE(d->publishButton()->isVisible());
    EXPECT_EQ(d->publishButton()->text(), "Publish now");
    d->publishNow();
    spinUntil([&] { return d->publishText()->text() == "Posting 37%"; }, 3000);
    EXPECT_EQ(d->publishText()->text(), "Posting 37%");
    EXPECT_FALSE(d->publishButton()->isVisible());
    // The upload is let go and the queue is empty before the dialog closes, so nothing is still
    // being posted when the fixture is torn down.
    telegram->released = true;
    spinUntil([&] { return !queue->current(); }, 3000);
    d->reject();
}

TEST_F(PlacementDialogTest, AnErrorTheQueueWritesComesInAndTheTypedNoteStays)
{
    connect(a, "ta");
    placement(a, "p1", "ta", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    publish_testing::FakeStep fail;
    // The fake platform takes its failure as an exception pointer; the message inside has to reach
    // both the dialog and the stored row.
    fail.error = std::make_exception_ptr(publish::PublishError(QStringLiteral("chat not found")));
    telegram->publishSteps = {fail};
    ui::PlacementDialog* d = open(a, "p1");
    // Typed before publishing and not yet saved, so the note exists only in the dialog when the
    // queue writes its error to the row.
    d->noteField()->setText("call the editor");
    d->publishNow();
    spinUntil([&] { return d->errorText()->isVisible(); }, 3000);
    EXPECT_TRUE(d->errorText()->text().contains("chat not found"));
    EXPECT_EQ(d->noteField()->text(), "call the editor");
    EXPECT_EQ(d->publishButton()->text(), "Retry");
    // The save has to merge: it adds the typed note and must keep the error the queue wrote after
    // the dialog was opened.
    saveAndWait(d);
    const QString row = sql(a, "select note, error from placements where id='p1'");
    EXPECT_TRUE(row.startsWith("call the editor|")) << row.toStdString();
    EXPECT_TRUE(row.contains("chat not found")) << row.toStdString();
}

TEST_F(PlacementDialogTest, DeleteIsRefusedWhilePostingAndTakesAQueuedPlacementOutOfTheQueue)
{
    connect(a, "ta");
    placement(a, "p1", "ta", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(a, "p2", "ta", QDateTime(QDate(2026, 12, 15), QTime(14, 0)));
    publish_testing::FakeStep hold;
    hold.waitUntilReleased = true;
    // The held step keeps p1 as the current job, so p2 stays waiting and both kinds of delete can
    // be tried at one moment.
    telegram->publishSteps = {hold};
    ASSERT_TRUE(queue->publishNow(a, "p1"));
    ASSERT_TRUE(queue->publishNow(a, "p2"));
    spinUntil([&] { return queue->current().has_value(); }, 3000);
    ASSERT_EQ(queue->current()->placement.id, "p1");

    ui::PlacementDialog* d = open(a, "p1");
    // No question is asked for the placement being posted: the notice is there as soon as the call
    // returns, so it is read without spinning the loop.
    auto refused = d->remove();
    ui::SnackHost* snacks = ui::SnackHost::of(d);
    ASSERT_TRUE(snacks);
    EXPECT_EQ(snacks->currentText(), "This video is being posted right now — delete it once the upload ends.");
    // The buttons are mapped into the dialog's coordinates before the comparison, since their own
    // positions are relative to their direct parents. The notice must leave both of them free.
    const QRect bar = snacks->currentBar()->geometry();
    for (const char* button : {"deleteButton", "saveButton"}) {
        QWidget* b = d->findChild<QWidget*>(button);
        EXPECT_FALSE(bar.intersects(QRect(b->mapTo(d, QPoint(0, 0)), b->size()))) << button << " under the notice";
    }
    EXPECT_EQ(sql(a, "select count(*) from placements where id='p1'"), "1");
    d->reject();

    d = open(a, "p2");
    // After the confirmation the dialog deletes itself; the guard turning null is the sign that
    // the delete has finished.
    QPointer<ui::PlacementDialog> guard(d);
    auto removing = d->remove();
    QDialog* question = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(question);
    dialog_testing::press(question, "confirmButton");
    spinUntil([&] { return !guard; }, 3000);
    EXPECT_EQ(sql(a, "select count(*) from placements where id='p2'"), "0");
    // Deleting the row is not enough: a job left in the queue would still post the video or write
    // the row back.
    for (const publish::PublishJob& job : queue->queued())
        EXPECT_NE(job.placement.id, "p2");
    EXPECT_EQ(pushed, QStringList({a}));
    // With p1 released and one more tick, the queue has its chance to take p2. The single publish
    // call counted at the end is p1's.
    telegram->released = true;
    spinUntil([&] { return !queue->current(); }, 3000);
    queue->tick();
    QApplication::processEvents();
    EXPECT_EQ(sql(a, "select count(*) from placements where id='p2'"), "0");
    EXPECT_EQ(calls(telegram, "publish"), 1);
}

// A video has one placement per channel: a save that would make a second one there is
// refused, and the dialog stays with the user's choice.
TEST_F(PlacementDialogTest, ASaveOntoAChannelThatHoldsTheVideoIsRefused)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    placement(a, "p2", "ta", QDateTime(QDate(2026, 12, 16), QTime(18, 0)));
    ui::PlacementDialog* d = open(a, "p2");
    d->resize(560, 640);
    QComboBox* channel = d->channelChoice();
    channel->setCurrentIndex(channel->findData("ya"));
    // setCurrentIndex does not emit activated, which QComboBox sends for a choice made by the
    // user, so the test emits it itself.
    Q_EMIT channel->activated(channel->currentIndex());
    // saveAndWait is not used here because the dialog is expected to stay open, and the helper
    // would wait out its full time.
    auto saving = d->save();
    QApplication::processEvents();
    ASSERT_TRUE(d->isVisible());
    ui::SnackHost* snacks = ui::SnackHost::of(d);
    ASSERT_TRUE(snacks);
    EXPECT_EQ(snacks->currentText(), "This video is already planned on this channel.");
    EXPECT_EQ(sql(a, "select channel_id from placements where id='p2'"), "ta");
    EXPECT_EQ(sql(a, "select count(*) from placements where vid='v1' and channel_id='ya'"), "1");
    QString russian;
    ui_testing::shootLive(d, "placement-dialog-taken", [&] {
        // Each look saves again, so that the notice is raised anew in the language now set; its
        // Russian text is kept for the check below.
        auto again = d->save();
        QApplication::processEvents();
        if (l10n::uiRu())
            russian = snacks->currentText();
    });
    EXPECT_EQ(russian, "Этот ролик уже запланирован на этом канале.");
    // Its own channel saves as before.
    channel->setCurrentIndex(channel->findData("ta"));
    Q_EMIT channel->activated(channel->currentIndex());
    d->moveHours(1);
    saveAndWait(d);
    EXPECT_EQ(storedAt(a, "p2"), "16.12.2026 19:00:00");
}

// An older duplicate on the same channel (made before one placement per channel held)
// does not block marking this one Skipped or moving it: its channel did not change.
TEST_F(PlacementDialogTest, AnOlderDuplicateOnItsOwnChannelDoesNotBlockASave)
{
    // The fixture writes both rows straight to the store, past the dialog's check, which is how
    // two placements on one channel can exist here.
    placement(a, "p0", "ya", QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialog* d = open(a, "p1");
    d->chooseStatus(PlacementStatus::skipped);
    d->moveHours(1);
    saveAndWait(d);
    EXPECT_EQ(sql(a, "select status from placements where id='p1'"), "skipped");
    EXPECT_EQ(storedAt(a, "p1"), "15.12.2026 11:00:00");
    // The other row must stay as it was: the save touches the placement that was opened, not its
    // duplicate.
    EXPECT_EQ(sql(a, "select status from placements where id='p0'"), "planned");
}

// In a small window the dialog keeps 32 from its edges with its buttons inside; its title
// is its heading, and every control has a name in both languages.
TEST_F(PlacementDialogTest, ASmallWindowKeepsTheButtonsInsideAndEveryControlIsNamed)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    host.resize(900, 640);
    ui::PlacementDialog* d = open(a, "p1");
    // 32 on each side takes 64 off each dimension, so in a 900 by 640 window the dialog may be at
    // most 836 by 576.
    EXPECT_LE(d->width(), 900 - 64);
    EXPECT_LE(d->height(), 640 - 64);
    for (const char* button : {"deleteButton", "saveButton"}) {
        QWidget* b = d->findChild<QWidget*>(button);
        EXPECT_TRUE(d->rect().contains(QRect(b->mapTo(d, QPoint(0, 0)), b->size()))) << button;
    }
    EXPECT_TRUE(d->windowTitle().endsWith(" · Video")) << d->windowTitle().toStdString();
    EXPECT_EQ(ui_testing::unnamedInBothLanguages(d), QStringList());
    // Deleted directly rather than closed, so the first dialog is gone before the window is
    // resized and a second one opens.
    delete d;
    host.resize(1400, 860);
    d = open(a, "p1");
    // A 1400 by 860 window leaves 1336 by 796 after the margins, so the dialog gets its full size.
    EXPECT_EQ(d->size(), QSize(680, 760));
    delete d;
}

TEST_F(PlacementDialogTest, APlacementDeletedMeanwhileIsWrittenAgainOnSave)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialog* d = open(a, "p1");
    // Removes the row from the store while the dialog is still open on it.
    ProjectStore::of(a).deletePlacement("p1");
    // Publishing a placement that is gone must leave the dialog usable: the edit and the save that
    // follow still work, and the save writes the row again at 11:00.
    d->publishNow();
    d->moveHours(1);
    saveAndWait(d);
    EXPECT_EQ(storedAt(a, "p1"), "15.12.2026 11:00:00");
    EXPECT_EQ(calls(youtube, "reschedule"), 0);
}

// Another copy of the program on the project (a second store through a link): what it
// writes to a field the user has not changed comes in; a field the user changed stays, and
// Save asks before writing over the other copy's value.
TEST_F(PlacementDialogTest, AnotherCopysChangeComesInAndSavingOverItAsks)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    // The link gives the second store another path to the same project files, so its writes reach
    // the first store from outside.
    const QString link = tmp.filePath(QStringLiteral("second-copy"));
    ASSERT_TRUE(QFile::link(a, link));
    const std::unique_ptr<ProjectStore> apart = ProjectStore::apart(link);
    ProjectStore& other = *apart;
    // Reads the row afresh before each write, so that the note is the one field this store
    // changes.
    const auto writeNote = [&](const QString& note) {
        Placement p = other.placements().first();
        p.note = note;
        other.savePlacement(p);
    };
    // Guarded because the last save closes and deletes the dialog, and the final wait has to
    // notice that.
    QPointer<ui::PlacementDialog> d = open(a, "p1");
    writeNote("theirs");
    ASSERT_TRUE(spinUntil([&] { return d->noteField()->text() == "theirs"; }, 5000));

    d->noteField()->setText("mine");
    // A second edit, made so that the end of the test can show what loading the other version does
    // to it.
    d->moveHours(1);
    writeNote("theirs again");
    // Waits until the first store has reported the outside write. Without this, the typed note
    // could seem to survive just because the change had not arrived yet.
    ASSERT_TRUE(testing_support::emitted(&ProjectStore::of(a), &ProjectStore::changed, 5000));
    EXPECT_EQ(d->noteField()->text(), "mine");
    // The save stays suspended on the question, so the test can find the question dialog and press
    // its buttons.
    auto saving = d->save();
    QDialog* ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->windowTitle(), "The placement was changed in another window");
    dialog_testing::press(ask, "loadTheirs");
    // Loading the other version drops the user's edits, writes nothing and leaves the dialog open.
    EXPECT_EQ(d->noteField()->text(), "theirs again");
    EXPECT_EQ(sql(a, "select note from placements where id='p1'"), "theirs again");

    d->noteField()->setText("mine");
    // The user's note now differs from the version just loaded, and this write changes the same
    // field outside, so the question comes up a second time.
    writeNote("theirs once more");
    ASSERT_TRUE(testing_support::emitted(&ProjectStore::of(a), &ProjectStore::changed, 5000));
    auto again = d->save();
    ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    dialog_testing::press(ask, "keepMine");
    EXPECT_TRUE(spinUntil([&] { return !d || !d->isVisible(); }, 3000));
    EXPECT_EQ(sql(a, "select note from placements where id='p1'"), "mine");
    EXPECT_EQ(storedAt(a, "p1"), "15.12.2026 10:00:00"); // "load the new one" had dropped the hour
}

TEST_F(PlacementDialogTest, AGoneChannelSelectsNothingAndShowsNoPublishing)
{
    placement(a, "p1", "gone", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialog* d = open(a, "p1");
    // -1 means nothing is selected; showing the first channel instead would present the placement
    // as belonging to a channel it is not on.
    EXPECT_EQ(d->channelChoice()->currentIndex(), -1);
    EXPECT_FALSE(d->publishSection()->isVisible());
    d->reject();
}

TEST_F(PlacementDialogTest, OpenProjectClosesWithoutAResultAndOpensTheProject)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialogOptions o;
    o.queue = queue.get();
    // Starts as true, so the false expected at the end can only have come from the dialog.
    bool result = true;
    bool done = false;
    // The lambda is a coroutine and its captures live in the lambda object, so it is kept in a
    // named variable that outlives the waiting.
    const auto run = [&]() -> QCoro::Task<void> {
        result = co_await showPlacementDialog(&host, entryOf(a, "p1"), [this](const QString& d) { opened << d; },
                                              std::move(o));
        done = true;
    };
    auto task = run();
    QDialog* d = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(d);
    // The button is found by its English text, so this test depends on the interface being in
    // English.
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == "Open project")
            b->click();
    spinUntil([&] { return done; }, 3000);
    EXPECT_FALSE(result);
    EXPECT_EQ(opened, QStringList({a}));
}

// Closed with Escape, the dialog is gone: no hidden dialog stays among the windows a screen
// reader sees.
TEST_F(PlacementDialogTest, EscapeClosesTheDialogForGood)
{
    placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    ui::PlacementDialogOptions o;
    o.queue = queue.get();
    bool done = false;
    const auto run = [&]() -> QCoro::Task<void> {
        co_await showPlacementDialog(&host, entryOf(a, "p1"), {}, std::move(o));
        done = true;
    };
    auto task = run();
    // A QPointer turns null when the dialog is destroyed, which tells a deleted dialog from one
    // that is merely hidden.
    QPointer<QDialog> d = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(d);
    testing_support::pressKey(d, Qt::Key_Escape);
    // Both are required: the caller's coroutine has continued, and the dialog object no longer
    // exists.
    EXPECT_TRUE(spinUntil([&] { return done && !d; }, 3000));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), "placementDialog");
}

// What a post left on its row (the step that may be out, the queue's words) is stored
// language-neutral and shown in the interface language; the rows an earlier version wrote
// in the words of one language read in the other as well, and a platform's own text stays as
// it came, headed by what failed in the interface language.
TEST_F(PlacementDialogTest, ARowsWordsFollowTheInterfaceLanguage)
{
    using namespace publish;
    using namespace std::chrono_literals;
    // error and sent are what the row stores; en and ru are the full texts the dialog must show
    // for that same row.
    struct Case {
        QString error;
        QString sent;
        QString en;
        QString ru;
    };
    // One stored message inside another: the reason "refused" within a retry in 5 seconds, attempt
    // 1 of 10. Both layers have to be translated when shown.
    const QString retried = post_words::retrying(post_words::noConnection("refused"), 5s, now, 1, 10);
    // The rows mix neutral keys, sentences stored in Russian or English, and a platform's own
    // text. The own text is left alone in both languages, even Russian words under an English
    // heading; known sentences inside it are still translated.
    const QList<Case> cases = {
        {post_words::interrupted(), post_words::stepKey(PostStep::videoMessage),
         "The app stopped while posting — check the channel before posting again.",
         "Программа остановилась во время публикации — проверьте канал, прежде чем публиковать снова."},
        {"Программа остановилась во время публикации — проверьте канал, прежде чем публиковать снова", "сообщение с роликом",
         "The app stopped while posting — check the channel before posting again.",
         "Программа остановилась во время публикации — проверьте канал, прежде чем публиковать снова."},
        {"Busy — the video may already be out; check the channel before posting again.", "the last part of the upload",
         "Posting to Telegram failed: Busy — the video may already be out; check the channel before posting again.",
         "Публикация в Telegram не удалась: Busy — ролик, возможно, уже вышел; проверьте канал, прежде чем публиковать "
         "снова."},
        {post_words::errorAfterPost("HTTP 503"), post_words::stepKey(PostStep::story),
         "The platform answered with an error after the whole post was sent (HTTP 503) — check the channel before "
         "posting again.",
         "Площадка ответила ошибкой, когда пост уже был отправлен целиком (HTTP 503) — проверьте канал, прежде чем "
         "публиковать снова."},
        {retried, {}, "No connection to the platform: refused — retry in 5 s (attempt 1 of 10)",
         "Нет связи с площадкой: refused — повторю через 5 с (попытка 1 из 10)"},
        {"The bot was blocked", {}, "Posting to Telegram failed: The bot was blocked",
         "Публикация в Telegram не удалась: The bot was blocked"},
        {"Telegram отказал: HTTP 400", {}, "Posting to Telegram failed: Telegram отказал: HTTP 400",
         "Публикация в Telegram не удалась: Telegram отказал: HTTP 400"},
    };
    connect(a, "ta");
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("w%1").arg(++n);
        Placement p = placement(a, id, "ta", QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
        p.error = c.error;
        ProjectStore::of(a).savePlacement(p);
        ProjectStore::of(a).db().exec("UPDATE placements SET sent='" + c.sent + "' WHERE id='" + id + "'");
        // The stored row is the same in both rounds; just the interface language changes, and the
        // dialog is opened anew for each.
        for (const bool ru : {false, true}) {
            l10n::setUiRu(ru);
            const std::string what = id.toStdString() + (ru ? " ru" : " en");
            ui::PlacementDialog* d = open(a, id);
            EXPECT_EQ(d->errorText()->text(), ru ? c.ru : c.en) << what;
            d->reject();
            // With no step recorded as possibly sent, there is no question about posting again to
            // check.
            if (c.sent.isEmpty())
                continue;
            const std::optional<PublishJob> job = queue->jobOf(a, id);
            ASSERT_TRUE(job) << what;
            const QString asked = queue_texts::repostText(*job);
            EXPECT_TRUE(asked.contains(ru ? c.ru : c.en)) << what << ": " << asked.toStdString();
            const QString step = post_words::stepText(c.sent);
            EXPECT_TRUE(asked.contains(step)) << what << ": " << asked.toStdString();
            // Lowercase Latin letters serve as the language test: the step's name must have some
            // in English and none in Russian, whichever language it was stored in.
            EXPECT_EQ(step.contains(QRegularExpression("[a-z]")), !ru) << what << ": " << step.toStdString();
        }
    }
    l10n::setUiRu(false);
}

TEST_F(PlacementDialogTest, ShotsInBothLanguagesAndThemes)
{
    connect(a, "ya");
    Placement p = placement(a, "p1", "ya", QDateTime(QDate(2026, 12, 15), QTime(10, 0)), PlacementStatus::scheduled);
    // An error shaped like one that quotes a bot token; the check below makes sure the token's
    // secret part is not shown, and so does not get into the pictures.
    p.error = "token bot123456:AAHsecret failed";
    ProjectStore::of(a).savePlacement(p);
    ui::PlacementDialog* d = open(a, "p1");
    d->linkField()->setText("https://x.test/v");
    EXPECT_FALSE(d->errorText()->text().contains("AAHsecret"));
    for (const bool dark : {false, true}) {
        ui::applyTheme(buildTheme(dark ? Brightness::dark : Brightness::light));
        for (const bool ru : {false, true}) {
            l10n::setUiRu(ru);
            QEvent change(QEvent::LanguageChange);
            // The one open dialog is retranslated in place for each picture, so the link typed
            // above has to survive the switches of language and theme.
            QApplication::sendEvent(d, &change);
            QApplication::processEvents();
            testing_support::saveShot(d, QString("placement-dialog-") + (ru ? "ru" : "en") + (dark ? "-dark" : "-light"));
        }
    }
    EXPECT_EQ(d->noteField()->parentWidget() != nullptr, true);
    ui::applyTheme(buildTheme(Brightness::light));
    d->reject();
}

} // namespace
