// The posting queue view over a real queue: its status, sections and limits, the current
// upload's progress and pace, the lists' texts and buttons, removal, what a progress
// notification costs, the safe link and the redacted error.
#include "app/ui/publishing/publish_queue_texts.h"
#include "app/ui/publishing/publish_queue_view.h"

#include "testing/keys.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/plain_text_probe.h"
#include "testing/ui/queue_view_fixture.h"

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

using namespace core;
using namespace data;
using namespace models;

using namespace queue_view_testing;
using queue_texts::when;

namespace {

// An xdg-open first on PATH that appends its argument to a file.
class OpenerStandIn {
public:
    // Puts its own folder in front of PATH, so a program started by the name xdg-open finds the
    // script here first. The rest of PATH stays behind it for other programs. _dir is initialised
    // before this body runs, so log() can already be used for the script's text.
    OpenerStandIn()
    {
        _oldPath = qgetenv("PATH");
        testing_support::writeFile(_dir.filePath("xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().toUtf8() + "'\n", true);
        qputenv("PATH", _dir.path().toLocal8Bit() + ":" + _oldPath);
    }
    // Restores PATH while the folder still exists; the folder goes afterwards, with the member
    // _dir. The object therefore has to live until the opening it watches has happened.
    ~OpenerStandIn() { qputenv("PATH", _oldPath); }

    QString log() const { return _dir.filePath("opened.txt"); }
    // One entry for each call of the script, in order. The script ends each line with a newline,
    // and skipping empty parts drops the empty piece behind the last one.
    QStringList opened() const
    {
        return QString::fromUtf8(testing_support::readFile(log())).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

class QueueViewTest : public QueueViewFixture {
protected:
    // A missing tile gives a marker text and not an empty string, so it cannot be mistaken for a
    // tile whose status is empty.
    static QString status(const ui::PublishQueueView& v, const QString& key)
    {
        const std::optional<ui::QueueTileLook> look = v.look(key);
        return look ? look->status : QStringLiteral("<no tile>");
    }
};

// A channel's name from a cloned project, in the chip of where posts go now: its characters.
TEST_F(QueueViewTest, TheDestinationChipsShowAChannelsNameAsTyped)
{
    // The name is set before the jobs start and the view is built, so the chip is made from it
    // from the beginning.
    channel("tg", "telegram", ui_testing::hostileText("channel", ui_testing::hostilePicture(tmp.path())));
    startJobs(1, 0.5);
    auto compact = view(true);
    ASSERT_EQ(compact->chipTexts().size(), 1);
    ui_testing::expectPlainText(compact.get(), "chips", 1);
}

TEST_F(QueueViewTest, CompactFormShowsFourQueuedTilesAndCountsTheRest)
{
    // Of seven jobs p1 is uploading and p2 to p7 wait, which is where the six queued come from.
    startJobs(7, 0.5);
    auto compact = view(true);
    EXPECT_EQ(compact->statusLine()->text(), "Uploading 1, 6 queued");
    EXPECT_EQ(compact->chipTexts(), QStringList{"Telegram · News: 7"});
    EXPECT_EQ(compact->keys(ui::PublishQueueView::now).size(), 1);
    // The caption and the status line still count all six: the compact form cuts the tiles, and
    // the remaining two go into "and 2 more".
    EXPECT_EQ(compact->keys(ui::PublishQueueView::queued).size(), 4);
    EXPECT_EQ(compact->caption(ui::PublishQueueView::queued), "QUEUED · 6");
    EXPECT_EQ(compact->moreText(ui::PublishQueueView::queued), "and 2 more");
    // The place in line does not count the running upload, so p2 is number 1 and p7 number 6. The
    // due times are an hour apart, 14:00 for p2 up to 19:00 for p7.
    EXPECT_EQ(status(*compact, key("p2")), "#1 in line · due tomorrow 14:00");
    EXPECT_TRUE(compact->pageButton()->isVisibleTo(compact.get()));

    auto full = view(false);
    EXPECT_EQ(full->keys(ui::PublishQueueView::queued).size(), 6);
    EXPECT_EQ(full->moreText(ui::PublishQueueView::queued), "");
    EXPECT_EQ(status(*full, key("p7")), "#6 in line · due tomorrow 19:00");
    EXPECT_FALSE(full->pageButton()->isVisibleTo(full.get()));
}

TEST_F(QueueViewTest, NowTileShowsProgressPaceAndTimeLeft)
{
    const QString file = ProjectStore::of(dir).video("s1", "v1")->file;
    // The pace is worked out from the file's size, so the file gets a round one: 104857600 bytes
    // are 100 MB of 1024 * 1024 bytes.
    ASSERT_TRUE(QFile(file).resize(104857600));
    startJobs(1, std::nullopt);
    auto v = view(true);
    EXPECT_EQ(status(*v, key("p1")), "Uploading: starting…");
    QProgressBar* bar = v->list()->progressBar();
    EXPECT_TRUE(bar->isVisibleTo(v.get()));
    // A maximum of 0 turns a QProgressBar into a busy indicator, given that its minimum is 0 too.
    EXPECT_EQ(bar->maximum(), 0) << "spins without a progress";
    EXPECT_TRUE(v->list()->partRect(key("p1"), ui::TilePart::body).contains(bar->geometry())) << "over its tile";
    telegram->progress(0.1);
    // The fixture's clock is moved by hand between the two reports, since a pace needs a known
    // time between them. From 10% to 20% of 100 MB in 2 s is 5.0 MB/s; the other 80% would take 16
    // s, hence less than a minute.
    now = now.addSecs(2);
    telegram->progress(0.2);
    EXPECT_EQ(status(*v, key("p1")), "Uploading: 20% · 5.0 MB/s · <1 min left");
    // The bar counts in thousandths: 0.2 is 200.
    EXPECT_EQ(bar->value(), 200);

    // Without the file there is no size to turn percent into bytes, so the pace goes. The time
    // left needs only the share done over time and stays.
    ASSERT_TRUE(QFile::remove(file));
    v->sync();
    EXPECT_EQ(status(*v, key("p1")), "Uploading: 20% · <1 min left") << "no file: no bytes per second";
    EXPECT_EQ(v->caption(ui::PublishQueueView::now), "NOW · 1");
}

TEST_F(QueueViewTest, ProgressOfZeroReadsStartingAndSpins)
{
    startJobs(1, 0.0);
    auto v = view(false);
    // Zero is a progress the queue really reports, unlike the missing one in the test before. The
    // tile treats both alike and shows no "0%".
    ASSERT_EQ(queue->progressOf(dir, "p1"), 0.0);
    EXPECT_EQ(status(*v, key("p1")), "Uploading: starting…");
    EXPECT_EQ(v->list()->progressBar()->maximum(), 0);
    EXPECT_EQ(v->statusLine()->text(), "Uploading 1");
}

TEST_F(QueueViewTest, PauseShowsTheAmberBoxAndResume)
{
    connect("tg");
    auto v = view(true);
    EXPECT_EQ(v->statusLine()->text(), "Nothing is being posted right now.");
    EXPECT_FALSE(v->pausedBox()->isVisibleTo(v.get()));
    // The checks follow the click directly, without a timer or a reading in between: the view
    // follows the queue's own notification.
    v->pauseButton()->click();
    EXPECT_TRUE(queue->paused());
    EXPECT_TRUE(v->pausedBox()->isVisibleTo(v.get()));
    EXPECT_TRUE(v->resumeButton()->isVisibleTo(v.get()));
    EXPECT_FALSE(v->pauseButton()->isVisibleTo(v.get()));
    EXPECT_EQ(v->resumeButton()->text(), "Resume");
    v->resumeButton()->click();
    EXPECT_FALSE(queue->paused());
    EXPECT_FALSE(v->pausedBox()->isVisibleTo(v.get()));
}

TEST_F(QueueViewTest, LateAutomaticPlacementsNeedAttentionAndTheirButtonsPostOrRetry)
{
    connect("tg");
    // 31 and 29 minutes lie on both sides of the limit at which an automatic placement counts as
    // missed. The first needs attention and offers Post; the second is still in the schedule and
    // offers Now.
    placement("late", "tg", now.addSecs(-31 * 60));
    placement("soon", "tg", now.addSecs(-29 * 60), "v2");
    placement("failed", "tg", now.addSecs(-3600), "v3", [](Placement& p) { p.error = "The bot was blocked"; });
    // An error together with a retry time in the future means that the queue tries again by
    // itself, so the tile offers no button to retry but can still be removed.
    placement("waiting", "tg", now.addSecs(-3600), "v4", [this](Placement& p) {
        p.error = "Timeout — retry in 5 s (attempt 1 of 10)";
        p.retryAt = now.addSecs(5);
    });
    auto v = view(false);
    EXPECT_EQ(status(*v, key("late")), "The time today 11:29 passed while Clipforge was closed.");
    EXPECT_EQ(v->look(key("late"))->action, "Post");
    EXPECT_EQ(status(*v, key("soon")), "today 11:31 · Clipforge posts it — keep it open");
    EXPECT_TRUE(v->keys(ui::PublishQueueView::next).contains(key("soon")));
    EXPECT_EQ(v->look(key("soon"))->action, "Now");
    EXPECT_EQ(v->look(key("failed"))->action, "Retry");
    EXPECT_EQ(v->list()->partRect(key("waiting"), ui::TilePart::action), QRect()) << "an automatic retry is pending";
    EXPECT_FALSE(v->list()->partRect(key("waiting"), ui::TilePart::remove).isEmpty());
    // The three are late, failed and waiting: a pending automatic retry counts here as well.
    EXPECT_EQ(v->caption(ui::PublishQueueView::attention), "NEEDS ATTENTION · 3");

    ASSERT_TRUE(clickTile(*v, key("late"), ui::TilePart::action));
    ASSERT_TRUE(clickTile(*v, key("failed"), ui::TilePart::action));
    // The second click comes while the first post may still be running. Waiting for two calls and
    // a free queue covers both, and the calls have to come in the order of the clicks.
    ASSERT_TRUE(spinUntil([&] { return telegram->calls.size() == 2 && !queue->current(); }));
    EXPECT_EQ(telegram->calls[0].item.placementId, "late");
    EXPECT_EQ(telegram->calls[1].item.placementId, "failed");
    // The columns are joined by a bar, so nothing behind it means that the old error was cleared.
    EXPECT_EQ(sql("select status, error from placements where id='failed'"), "published|");
    EXPECT_TRUE(v->keys(ui::PublishQueueView::published).contains(key("late"))) << "the view follows the queue's changes";
}

TEST_F(QueueViewTest, PlanTextFollowsPauseAndTheAutomaticSetting)
{
    connect("tg");
    placement("soon", "tg", now.addSecs(3600));
    auto v = view(true);
    AppSettings::instance().setAutoPublish(false);
    // The setting is followed by an explicit sync(), while pause() below shows without one. The
    // setting is still off at that point, so the pause takes precedence in the text.
    v->sync();
    EXPECT_EQ(status(*v, key("soon")), "today 13:00 · by button — scheduled posting is off");
    queue->pause();
    EXPECT_EQ(status(*v, key("soon")), "today 13:00 · the queue is paused");
    EXPECT_EQ(v->look(key("soon"))->action, "") << "Now is on the page only";
}

TEST(QueueTexts, WhenCountsCalendarDays)
{
    l10n::setUiRu(false);
    const QDate today(2026, 3, 7);
    // The days are counted by date and not by hours: 23:59 on the 8th is almost 48 hours after the
    // start of the 7th and still reads tomorrow. From two days away in either direction the date
    // stands in place of the word, the same in both languages.
    const struct {
        QDateTime at;
        const char* en;
        const char* ru;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 7), QTime(0, 5)), "today 00:05", "сегодня 00:05"},
        {QDateTime(QDate(2026, 3, 8), QTime(23, 59)), "tomorrow 23:59", "завтра 23:59"},
        {QDateTime(QDate(2026, 3, 6), QTime(18, 0)), "yesterday 18:00", "вчера 18:00"},
        {QDateTime(QDate(2026, 3, 5), QTime(18, 0)), "05.03 18:00", "05.03 18:00"},
        {QDateTime(QDate(2026, 3, 9), QTime(9, 0)), "09.03 09:00", "09.03 09:00"},
    };
    for (const auto& c : cases) {
        l10n::setUiRu(false);
        EXPECT_EQ(when(c.at, today), c.en);
        l10n::setUiRu(true);
        EXPECT_EQ(when(c.at, today), c.ru);
    }
    // The language is shared by the whole process, so it goes back to English for the checks below
    // and the tests that follow.
    l10n::setUiRu(false);
    EXPECT_EQ(queue_texts::timeLeft(std::chrono::seconds(59)), "<1 min left");
    // Minutes are rounded down: 179 s are 2 min 59 s and read as 2.
    EXPECT_EQ(queue_texts::timeLeft(std::chrono::seconds(179)), "~2 min left");
    EXPECT_EQ(queue_texts::wholePercent(0.426), 42);
    // 0.29 * 100 is 28.999999999999996 in double arithmetic, so plain truncation would give 28.
    // 0.426 above still has to be cut to 42.
    EXPECT_EQ(queue_texts::wholePercent(0.29), 29);
}

// Run by the Berlin ctest entry: the night of 29.03.2026 is an hour short there.
TEST(QueueTexts, BerlinWhenCountsCalendarDays)
{
    // Only where this time zone is set does the day have 23 hours, so the test proves nothing
    // elsewhere and is skipped.
    if (qEnvironmentVariable("TZ") != u"Europe/Berlin")
        GTEST_SKIP() << "needs TZ=Europe/Berlin";
    l10n::setUiRu(false);
    const QDateTime now(QDate(2026, 3, 30), QTime(9, 0));
    EXPECT_EQ(when(QDateTime(QDate(2026, 3, 29), QTime(18, 0)), now.date()), "yesterday 18:00");
    // Midnight to midnight here is 23 hours. Dividing hours by 24 would count zero days between
    // the 29th and the 30th, and the answer would be today.
    EXPECT_EQ(when(QDateTime(QDate(2026, 3, 29), QTime(1, 30)), now.date()), "yesterday 01:30");
    EXPECT_EQ(when(QDateTime(QDate(2026, 3, 28), QTime(23, 30)), now.date()), "28.03 23:30");
}

TEST_F(QueueViewTest, RemovingAskSaysWhatHappensAndMarksThePlacement)
{
    connect("tg");
    connect("yt");
    // Already handed to the platform: the placement is scheduled and has a remote id. Removing it
    // cannot take the video back, so it ends as published with a note, whereas the planned one
    // further down ends as skipped.
    placement("up", "yt", now.addDays(2), "v1", [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "r1";
        p.error = "Could not check the video";
    });
    placement("plan", "tg", now.addSecs(3600), "v2");
    auto v = view(false);

    ASSERT_TRUE(clickTile(*v, key("up"), ui::TilePart::remove));
    QDialog* ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(labelTexts(ask).contains("Remove from the queue?"));
    EXPECT_TRUE(labelTexts(ask).contains(
        "“A launch video about the product” is already uploaded to YouTube. Clipforge stops checking whether it is out "
        "and marks it as published. If it is not out there, change the status in the calendar."));
    dialog_testing::press(ask, "confirmButton");
    ASSERT_TRUE(spinUntil([&] { return sql("select status from placements where id='up'") == "published"; }));
    EXPECT_EQ(sql("select status, pub_note from placements where id='up'"),
              "published|Clipforge did not check that the video is out.");

    // Asked twice about the same placement: Cancel must leave it planned, and the second time the
    // confirmation marks it.
    ASSERT_TRUE(clickTile(*v, key("plan"), ui::TilePart::remove));
    ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask);
    dialog_testing::press(ask, "cancelButton");
    EXPECT_EQ(sql("select status from placements where id='plan'"), "planned") << "cancelled";
    ASSERT_TRUE(clickTile(*v, key("plan"), ui::TilePart::remove));
    ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask);
    dialog_testing::press(ask, "confirmButton");
    ASSERT_TRUE(spinUntil([&] { return sql("select status from placements where id='plan'") == "skipped"; }));
    // The result is not checked here because the line below decides; the wait only gives the view
    // up to 2 s to drop the tile.
    spinUntil([&] { return !v->look(key("plan")); }, 2000);
    EXPECT_FALSE(v->look(key("plan")));
}

TEST_F(QueueViewTest, RemovingTheRunningUploadWarnsAndStopsIt)
{
    startJobs(1, 0.3, true);
    auto v = view(true);
    ASSERT_TRUE(clickTile(*v, key("p1"), ui::TilePart::remove));
    QDialog* ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask);
    QString body;
    // The dialog holds several labels, so the text is found by how it begins. If none matches,
    // body stays empty and the comparison fails with the full text that was expected.
    for (const QString& t : labelTexts(ask))
        if (t.startsWith("The upload stops."))
            body = t;
    EXPECT_EQ(body, "The upload stops. “A launch video about the product” will not go to Telegram · News: Clipforge "
                    "stops posting and retrying it. The placement stays struck through in the calendar (“Skipped”) — "
                    "you can bring it back in its window.");
    dialog_testing::press(ask, "confirmButton");
    // Confirming only asks the publisher to stop, so the test waits until the queue has no current
    // job before it looks at the stored status.
    ASSERT_TRUE(spinUntil([&] { return !queue->current(); })) << "the publisher was stopped";
    EXPECT_EQ(sql("select status from placements where id='p1'"), "skipped");
    EXPECT_EQ(v->statusLine()->text(), "Nothing is being posted right now.");
}

TEST_F(QueueViewTest, ProgressNotificationsReadNoProject)
{
    startJobs(2, 0.1);
    auto v = view(true);
    int notifications = 0;
    QObject::connect(queue.get(), &publish::PublishQueue::changed, [&] { ++notifications; });
    // Reset after the view has done its first reading, so that only reads caused by the
    // notifications are counted.
    projectReads = 0;
    for (int i = 0; i < 100; ++i)
        telegram->progress(i % 2 ? 0.3 : 0.5);
    EXPECT_EQ(notifications, 100);
    EXPECT_EQ(projectReads, 0);
    EXPECT_EQ(status(*v, key("p1")), "Uploading: 30%");
    fire(std::chrono::seconds(15));
    EXPECT_GT(projectReads, 0) << "the 15-second timer reads the overview";
}

TEST_F(QueueViewTest, HiddenViewReadsWhenShownAgain)
{
    connect("tg");
    auto v = view(true);
    v->hide();
    placement("soon", "tg", now.addSecs(3600));
    // The timer runs out while the view is hidden and must read nothing. The tile appears only
    // with show(), once its events have been handled.
    fire(std::chrono::seconds(15));
    EXPECT_FALSE(v->look(key("soon")));
    v->show();
    QApplication::processEvents();
    EXPECT_TRUE(v->look(key("soon")));
}

TEST_F(QueueViewTest, OnlyAWebAddressGetsTheLinkButtonAndItOpensThroughTheSafeOpener)
{
    connect("tg");
    // Stores a placement that went out a day before now, which is noon in this fixture; hence "out
    // yesterday 12:00" below.
    const auto out = [this](const QString& id, const QString& url, const QString& vid) {
        placement(id, "tg", now.addDays(-1), vid, [&](Placement& p) {
            p.status = PlacementStatus::published;
            p.publishedAt = now.addDays(-1);
            p.url = url;
        });
    };
    out("js", "javascript:alert(1)", "v1");
    out("web", "https://t.me/news/5", "v2");
    placement("later", "tg", now.addDays(3), "v3", [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.url = "file:///etc/passwd";
        p.pubNote = "Goes out at 18:00";
    });
    // Has to stand before the click, since a started program gets the PATH of that moment.
    OpenerStandIn opener;
    auto v = view(false);
    EXPECT_EQ(status(*v, key("js")), "out yesterday 12:00");
    // The row itself is shown as usual; only the link part is absent, which partRect() reports as
    // a null rectangle. The file address of the scheduled placement is treated the same way.
    EXPECT_EQ(v->list()->partRect(key("js"), ui::TilePart::link), QRect());
    EXPECT_EQ(v->list()->partRect(key("later"), ui::TilePart::link), QRect());
    EXPECT_EQ(status(*v, key("later")), "Goes out at 18:00");
    ASSERT_TRUE(clickTile(*v, key("web"), ui::TilePart::link));
    // The opener runs as a separate process, so its line reaches the file some time after the
    // click.
    ASSERT_TRUE(spinUntil([&] { return !opener.opened().isEmpty(); }));
    EXPECT_EQ(opener.opened(), QStringList{"https://t.me/news/5"});

    auto compact = view(true);
    EXPECT_FALSE(compact->sectionShown(ui::PublishQueueView::published));
    // The compact form sums up what it does not list: "later" is the one waiting, "js" and "web"
    // are the two that are out.
    EXPECT_EQ(compact->summaryLine()->text(), "Uploaded and waiting: 1 · out this week: 2");
}

TEST_F(QueueViewTest, AnErrorHoldingTheChannelsTokenShowsWithoutIt)
{
    connect("tg", "SECRETTOKEN42xyz");
    // The stored error holds the token in full. The tile puts an ellipsis in its place and keeps
    // the words around it, so the message stays readable.
    placement("bad", "tg", now.addSecs(-3600), "v1",
              [](Placement& p) { p.error = "The platform refused the key SECRETTOKEN42xyz for this chat"; });
    auto v = view(true);
    EXPECT_EQ(status(*v, key("bad")), "Posting to Telegram failed: The platform refused the key … for this chat");
}

// A platform's words on a row read after what failed, in the interface language; the row
// keeps them as they were stored.
TEST_F(QueueViewTest, APlatformsWordsAreHeadedByWhatFailed)
{
    connect("tg");
    connect("yt");
    const QString said = "Telegram refused: HTTP 400: Bad Request: wrong file type";
    const QString check = "YouTube did not answer (HTTP 503)";
    placement("failed", "tg", now.addSecs(-3600), "v1", [&](Placement& p) { p.error = said; });
    // Which heading a row gets depends on how far the placement has come: this one is at the
    // platform already, so its error is about checking, while the planned one above failed at
    // posting.
    placement("check", "yt", now.addDays(1), "v2", [&](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "r1";
        p.error = check;
    });
    const struct {
        bool ru;
        QString failed, check;
    } cases[] = {
        {false, "Posting to Telegram failed: " + said, "Checking whether the video is out on YouTube failed: " + check},
        {true, "Публикация в Telegram не удалась: " + said, "Проверить, вышел ли ролик в YouTube, не удалось: " + check},
    };
    for (const auto& c : cases) {
        l10n::setUiRu(c.ru);
        // A new view is built for each language from the same stored errors. The heading is
        // translated while the platform's words behind it stay as they are.
        auto v = view(false);
        EXPECT_EQ(status(*v, key("failed")), c.failed);
        EXPECT_EQ(status(*v, key("check")), c.check);
    }
    l10n::setUiRu(false);
    EXPECT_EQ(sql("select error from placements where id='failed'"), said);
    EXPECT_EQ(sql("select error from placements where id='check'"), check);
}

TEST_F(QueueViewTest, EmptyPageSaysWhatToDo)
{
    auto v = view(false);
    EXPECT_TRUE(v->emptyLine()->isVisibleTo(v.get()));
    EXPECT_EQ(v->emptyLine()->text(), "Nothing to post to the connected channels yet — plan videos in the calendar.");
    // The existing view has to change its texts in place; it is not built again for the second
    // language.
    switchLook(true, false);
    EXPECT_EQ(v->emptyLine()->text(), "В подключённых каналах пока нечего выкладывать — запланируйте ролики в календаре.");
    EXPECT_EQ(v->statusLine()->text(), "Сейчас ничего не выкладывается.");
}

} // namespace


// Another copy of the program on the same project (a store apart, reached through a link
// to the folder) plans a post and moves one: the page shows both without its 15-second
// reading, and the row the user is on and the list's scroll stay.
TEST_F(QueueViewTest, AnotherCopysWritesShowAtOnceAndKeepTheUsersPlace)
{
    connect("tg");
    for (int i = 0; i < 30; ++i)
        placement(QStringLiteral("n%1").arg(i), "tg", now.addSecs(3600 * (i + 1)), QStringLiteral("v%1").arg(i % 7 + 1));
    // A low window, so that 30 tiles do not fit and the list can be scrolled at all. The check
    // that the bar is above 0 guards this; at 0 an unchanged scroll would prove nothing.
    auto v = view(false, {760, 400});
    ui::QueueListView* list = v->list();
    const int at = list->rows()->rowOf(key("n12"));
    ASSERT_GE(at, 0);
    list->setCurrentIndex(list->rows()->index(at));
    list->scrollTo(list->rows()->index(at));
    QApplication::processEvents();
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    const QString link = tmp.filePath("second-copy");
    ASSERT_TRUE(QFile::link(dir, link));
    const std::unique_ptr<ProjectStore> other = ProjectStore::apart(link);
    // An existing placement serves as the pattern and gets a new id, so saving it adds a row and
    // leaves the original alone.
    Placement added = other->placements({.setId = "s1"}).last();
    added.id = "later";
    added.at = now.addDays(3);
    other->savePlacement(added);
    const QList<Placement> stored = other->placements();
    // The result is used without a test for the end, which holds because n29 is among the
    // placements planned above.
    Placement moved = *std::find_if(stored.begin(), stored.end(), [](const Placement& p) { return p.id == "n29"; });
    // n29 was due 30 hours from now and the added one is due in three days. At four days n29 goes
    // behind both, so the page has to end with it.
    moved.at = now.addDays(4);
    other->savePlacement(moved);

    // Writes from outside are noticed by a periodic check, so the wait allows three of its
    // intervals and 2 s more.
    EXPECT_TRUE(spinUntil([&] { return bool(v->look(key("later"))); }, 3 * ProjectStore::outsideCheckMs + 2000));
    EXPECT_TRUE(spinUntil([&] { return v->keys(ui::PublishQueueView::next).endsWith(key("n29")); }));
    EXPECT_EQ(list->currentIndex().row(), list->rows()->rowOf(key("n12")));
    // Both changes happen below n12, so its row number must be the same as before, and not only
    // the tile that is current.
    EXPECT_EQ(list->currentIndex().row(), at);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}
