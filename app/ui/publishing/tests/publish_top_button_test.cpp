// The top bar's posting button over a real queue: its busy and idle looks, the tooltip,
// taking no space until a channel is connected, the popup and the page, the placement
// dialog from a tile, and shots of all of them in both languages and themes.
#include "app/ui/publishing/publish_top_button.h"

#include "app/ui/common/first_frame_wait.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/publishing/publish_queue_screen.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/queue_view_fixture.h"

#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace models;
using namespace services;

using namespace queue_view_testing;

namespace {

// Calls `onShow` for every widget about to show.
class ShowWatch : public QObject {
public:
    // The filter sits on the application object, so it also sees windows that do not exist yet
    // when the watch is made. The callback may hold references to locals of the test, so declare
    // the watch after them; it is then destroyed first.
    explicit ShowWatch(std::function<void(QWidget*)> onShow) : _onShow(std::move(onShow))
    {
        qApp->installEventFilter(this);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An application filter runs before the widget handles the event, so the callback sees the
        // state just before the widget reacts. The isWidgetType() check is what makes the
        // static_cast below valid.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            _onShow(static_cast<QWidget*>(watched));
        // False passes the event on; true would swallow it and the widget would miss its own show
        // handling.
        return false;
    }

private:
    std::function<void(QWidget*)> _onShow;
};

// Puts the button into a real window over the fixture's queue. Tests usually prepare channels,
// placements and jobs first and then call makeButton(), so the first look already shows them;
// later changes have to reach the button through signals, progress or the timed refresh.
class TopButtonTest : public QueueViewFixture {
protected:
    // The button at the right end of a top bar in the first page of a page stack.
    ui::PublishTopButton* makeButton()
    {
        auto* first = new QWidget;
        first->setObjectName("mainContent");
        auto* column = new QVBoxLayout(first);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QWidget(first);
        bar->setObjectName("topBar");
        bar->setFixedHeight(44);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 0, 8, 0);
        auto* title = new QLabel("Clipforge", bar);
        row->addWidget(title);
        row->addStretch(1);
        // The callback reads `stack`, which is set only further down. That works because it runs
        // when a project is opened, long after makeButton() has returned.
        button = new ui::PublishTopButton(
            [this](const QString& folder) {
                opened << folder;
                // Taken at the moment of the call, so a test can tell whether the queue page was
                // already closed when the project was asked for.
                depthAtOpen = stack->depth();
            },
            options(), bar);
        row->addWidget(button);
        column->addWidget(bar);
        column->addStretch(1);
        stack = std::make_unique<ui::PageStack>(first);
        stack->resize(1200, 760);
        stack->show();
        // Lets the show and layout events run, so sizes and positions can be read straight after
        // the return.
        QApplication::processEvents();
        return button;
    }
    void TearDown() override
    {
        // The window goes before the base fixture's teardown, because the button inside it works
        // over that fixture's queue and options.
        stack.reset();
        QueueViewFixture::TearDown();
    }

    std::unique_ptr<ui::PageStack> stack;
    // Not owned here: the button is a child of the top bar and goes with it.
    ui::PublishTopButton* button = nullptr;
    QStringList opened;
    // Stays 0 when the open callback never ran; a call made from the main page alone records 1.
    int depthAtOpen = 0;
};

TEST_F(TopButtonTest, BusyRowShowsTheWholePercentAndTheQueuedCount)
{
    // Of three jobs one is running and two wait, hence "+2". At 0.426 the label drops the fraction
    // of 42.6 and shows 42%, while the tooltip rounds to 43%; the two numbers differ on purpose in
    // the checks below.
    startJobs(3, 0.426);
    makeButton();
    EXPECT_TRUE(button->busyLook());
    EXPECT_FALSE(button->spinning());
    EXPECT_EQ(button->percentLabel()->text(), "42%");
    EXPECT_EQ(button->plusLabel()->text(), "+2");
    EXPECT_TRUE(button->plusLabel()->isVisibleTo(button));
    EXPECT_EQ(button->toolTip(), "Posting to channels: 43% · more 2");
    // The arguments are Russian, then dark. The button is not made again, so the tooltip has to
    // follow the language by itself.
    switchLook(true, false);
    EXPECT_EQ(button->toolTip(), "Выкладка в каналы: 43% · ещё 2");
}

TEST_F(TopButtonTest, OneJobHasNoPlusAndNoMore)
{
    // The running job is not counted among the waiting ones, so one job leaves zero more: the plus
    // label is hidden and the tooltip drops its second part.
    startJobs(1, 0.5);
    makeButton();
    EXPECT_FALSE(button->plusLabel()->isVisibleTo(button));
    EXPECT_EQ(button->toolTip(), "Posting to channels: 50%");
}

TEST_F(TopButtonTest, ProgressOfZeroOrNoneSpins)
{
    // Without a progress value the tooltip has no percent to show and gives the number of jobs
    // instead. Here the running one counts too: two jobs give "2 queued", not one.
    startJobs(2, std::nullopt);
    makeButton();
    EXPECT_TRUE(button->spinning());
    EXPECT_FALSE(button->percentLabel()->isVisibleTo(button));
    EXPECT_EQ(button->toolTip(), "Posting to channels: 2 queued");
    // Zero is a reported value, unlike the nullopt above, yet it has to look the same; the first
    // value above zero in this test, 0.25, ends the spinning.
    telegram->progress(0.0);
    EXPECT_TRUE(button->spinning()) << "a progress of exactly 0 spins";
    EXPECT_FALSE(button->percentLabel()->isVisibleTo(button));
    telegram->progress(0.25);
    EXPECT_FALSE(button->spinning());
    EXPECT_EQ(button->percentLabel()->text(), "25%");
}

TEST_F(TopButtonTest, IdleShowsTheAttentionBadgeAndThePause)
{
    // One connected channel is enough for the button to take space, even with an empty queue.
    connect("tg");
    makeButton();
    EXPECT_TRUE(button->takesSpace());
    EXPECT_FALSE(button->busyLook());
    EXPECT_FALSE(button->badgeLabel()->isVisibleTo(button)) << "no label without attention";
    EXPECT_EQ(button->idleIconName(), "send");
    EXPECT_EQ(button->toolTip(), "Posting queue");

    // Both placements are in the past and carry an error, so each adds one to the badge.
    placement("e1", "tg", now.addSecs(-3600), "v1", [](Placement& p) { p.error = "Failed"; });
    placement("e2", "tg", now.addSecs(-7200), "v2", [](Placement& p) { p.error = "Failed too"; });
    // Runs the 30-second refresh by hand instead of waiting; the badge is checked only after it.
    fire(std::chrono::seconds(30));
    EXPECT_TRUE(button->badgeLabel()->isVisibleTo(button));
    EXPECT_EQ(button->badgeLabel()->text(), "2");

    // No refresh is fired between pausing and the checks: the icon, its colour and the tooltip
    // must follow the queue's own notification.
    queue->pause();
    EXPECT_EQ(button->idleIconName(), "pause_circle_filled");
    EXPECT_EQ(button->idleIconColor(), QColor(0xE0, 0xA8, 0x00));
    EXPECT_EQ(button->toolTip(), "The posting queue is paused");
    queue->resume();
    EXPECT_EQ(button->idleIconName(), "send");
}

// A placement that another copy of the program (a store apart, through a link to the
// folder) marks failed counts in the badge without the 30-second refresh.
TEST_F(TopButtonTest, TheBadgeCountsWhatAnotherCopyWrote)
{
    connect("tg");
    placement("e1", "tg", now.addSecs(3600), "v1");
    makeButton();
    EXPECT_FALSE(button->badgeLabel()->isVisibleTo(button));
    // The same folder under a second path, so the other store works on the same data without
    // sharing the path of the first.
    const QString link = tmp.filePath("second-copy");
    ASSERT_TRUE(QFile::link(dir, link));
    const std::unique_ptr<data::ProjectStore> other = data::ProjectStore::apart(link);
    // The only placement is "e1", so first() is the one the button's side knows without an error.
    // The copy is changed and then saved through the other store.
    Placement failed = other->placements().first();
    failed.error = "Failed elsewhere";
    other->savePlacement(failed);
    // fire() is never called here, so the timed refresh cannot be what shows the badge. The limit
    // leaves room for three outside checks and two seconds on top.
    EXPECT_TRUE(spinUntil([&] { return button->badgeLabel()->isVisibleTo(button); },
                          3 * data::ProjectStore::outsideCheckMs + 2000));
    EXPECT_EQ(button->badgeLabel()->text(), "1");
}

TEST_F(TopButtonTest, NothingConnectedTakesNoSpaceUntilAChannelIs)
{
    makeButton();
    EXPECT_FALSE(button->takesSpace());
    // The hint has to be zero as well as the width, or the bar's layout would keep a gap for the
    // button.
    EXPECT_EQ(button->sizeHint(), QSize(0, 0));
    EXPECT_EQ(button->width(), 0);
    connect("tg");
    EXPECT_EQ(button->sizeHint(), QSize(0, 0)) << "nothing told the button yet";
    // Connecting a channel does not reach the button by itself; this signal makes it look at the
    // connections again.
    Q_EMIT ProjectsController::instance().changed();
    EXPECT_TRUE(button->takesSpace());
    EXPECT_GT(button->sizeHint().width(), 20);

    // Saving an empty secret under the channel's key takes the connection away, which the next
    // check confirms once the signal is sent.
    await(connections.saveSecret(publish::PublishConnections::keyOf(channelOf("tg")), {}));
    Q_EMIT ProjectsController::instance().changed();
    EXPECT_FALSE(button->takesSpace());
    connect("tg");
    // No signal this time: a channel connected silently is noticed at the next timed refresh, and
    // below a removed one is too.
    fire(std::chrono::seconds(30));
    EXPECT_TRUE(button->takesSpace()) << "the 30-second refresh";

    await(connections.saveSecret(publish::PublishConnections::keyOf(channelOf("tg")), {}));
    fire(std::chrono::seconds(30));
    EXPECT_FALSE(button->takesSpace());
    connect("tg");
    // The third way to a refresh: pausing has nothing to do with connections, but the queue's
    // change makes the button read them again.
    queue->pause(); // any change of the queue's counter
    EXPECT_TRUE(button->takesSpace());
}

// Made while start-up waits for the window's first frame, the button reads nothing and
// takes no space until that frame; then it follows the queue as one made later does.
TEST_F(TopButtonTest, AtStartTheQueueIsReadAfterTheFirstFrame)
{
    connect("tg");
    ui::FirstFrameWait& wait = ui::FirstFrameWait::instance();
    // The wait is one object for the whole process, so hold() needs its release(). The checks in
    // between are EXPECTs, which do not leave the test on failure; an ASSERT there could return
    // with the wait still held.
    wait.hold();
    makeButton();
    EXPECT_FALSE(button->takesSpace());
    // A version of -1 marks a state that has not been read from the queue yet.
    EXPECT_EQ(button->state().version, -1) << "the queue was read";
    // Neither a project signal nor a change of the queue may cause an early read while the wait is
    // held.
    Q_EMIT ProjectsController::instance().changed();
    queue->pause();
    EXPECT_EQ(button->state().version, -1);
    wait.release();
    EXPECT_TRUE(button->takesSpace());
    // The pause made during the wait is not lost: the first read takes the queue as it is now, so
    // the version matches and the pause icon shows.
    EXPECT_EQ(button->state().version, queue->version());
    EXPECT_EQ(button->idleIconName(), "pause_circle_filled");
    queue->resume();
    EXPECT_EQ(button->idleIconName(), "send");
}

TEST_F(TopButtonTest, ProgressNotificationsReadNoProjectButQueueChangesDo)
{
    startJobs(2, 0.1);
    makeButton();
    // Reset after the button is made, so that reads done while building it are not counted.
    projectReads = 0;
    // The values alternate, so each call is a real change. The last one has i = 99, which is odd,
    // so it sends 0.3 and the label ends at 30%.
    for (int i = 0; i < 100; ++i)
        telegram->progress(i % 2 ? 0.3 : 0.5);
    EXPECT_EQ(projectReads, 0);
    EXPECT_EQ(button->percentLabel()->text(), "30%");
    // One job was running and one waiting. Publishing "x" now adds a second waiting one, so the
    // label must reach "+2", and for that the project has to be read again.
    placement("x", "tg", now.addDays(2), "v5");
    queue->publishNow(dir, "x");
    EXPECT_GT(projectReads, 0);
    EXPECT_EQ(button->plusLabel()->text(), "+2");
}

TEST_F(TopButtonTest, PressingOpensAndClosesThePopupUnderTheButton)
{
    connect("tg");
    placement("soon", "tg", now.addSecs(3600));
    makeButton();
    click(button);
    // A QPointer, because the popup is destroyed on closing; it turns null by itself, and the test
    // waits for that.
    QPointer<QFrame> popup = button->popup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    // The compact view's 460 px plus one pixel of frame on each side.
    EXPECT_EQ(popup->width(), 462);
    EXPECT_GE(popup->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
    ASSERT_TRUE(button->popupView());
    EXPECT_TRUE(button->popupView()->compact());
    EXPECT_TRUE(button->popupView()->look(key("soon")));
    button->togglePopup();
    ASSERT_TRUE(spinUntil([&] { return popup.isNull(); }));

    // A press on the button while the popup is open only closes it.
    click(button);
    popup = button->popup();
    ASSERT_TRUE(popup);
    // An open popup receives mouse presses made outside it too, in its own coordinates. The point
    // is the middle of the button, so it lies outside the popup's rectangle.
    const QPoint onButton = popup->mapFromGlobal(button->mapToGlobal(QPoint(button->width() / 2, button->height() / 2)));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(onButton), QPointF(button->mapToGlobal(QPoint(4, 4))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &press);
    // With this attribute Qt does not hand the press on to the widget under the popup. Otherwise
    // the button would get it as well and open the popup again at once.
    EXPECT_TRUE(popup->testAttribute(Qt::WA_NoMouseReplay));
    ASSERT_TRUE(spinUntil([&] { return popup.isNull(); }));
    EXPECT_EQ(button->popup(), nullptr);
}

// The popup is as tall as its content, its last button whole and no scroll bar; only
// content taller than the room below the button scrolls, in a popup that fills the room.
TEST_F(TopButtonTest, ThePopupTakesItsNaturalHeightUpToTheRoomBelowTheButton)
{
    connect("tg");
    makeButton();
    const auto failed = [](Placement& p) { p.error = "Telegram refused: HTTP 400: Bad Request: wrong file type"; };
    // The cases share one queue and build on each other, so `tiles` is the total and not what
    // `add` puts in: 0, then 2, then 2 + 2 × 2 = 6, then the same 6 again.
    struct Case {
        int tiles;
        std::function<void()> add;
        int stackTop; // where the window stands on the screen
        bool scrolls;
    };
    // The last case adds nothing and only moves the window 400 px down, so the content that fitted
    // before must now scroll.
    const QList<Case> cases = {
        {0, [] {}, 0, false},
        {2,
         [&] {
             placement("soon", "tg", now.addSecs(3600));
             placement("failed", "tg", now.addSecs(-7200), "v1", failed);
         },
         0, false},
        {6,
         [&] {
             for (int i = 0; i < 2; ++i) {
                 placement(QStringLiteral("next%1").arg(i), "tg", now.addSecs(7200 + i * 60));
                 placement(QStringLiteral("error%1").arg(i), "tg", now.addSecs(-9000 - i * 60), "v1", failed);
             }
         },
         0, false},
        {6, [] {}, 400, true},
    };
    for (const Case& c : cases) {
        // Placements are added and the window is moved while the popup is closed, so each click
        // opens it over the new content and at the new place.
        c.add();
        stack->move(0, c.stackTop);
        click(button);
        QPointer<QFrame> popup = button->popup();
        ASSERT_TRUE(popup);
        // The popup settles its height while events are handled; measured earlier, it could still
        // have another size.
        QApplication::processEvents();
        ui::PublishQueueView* view = button->popupView();
        // Summed over every section, this proves that the case holds the amount of content it
        // claims before any height is judged.
        qsizetype tiles = 0;
        for (int s = 0; s < ui::PublishQueueView::sectionCount; ++s)
            tiles += view->keys(ui::PublishQueueView::Section(s)).size();
        ASSERT_EQ(tiles, c.tiles);
        const auto* scroll = popup->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // The popup starts 4 px below the button's lower edge.
        EXPECT_EQ(popup->geometry().top(), button->mapToGlobal(QPoint(0, button->height() + 4)).y());
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls) << c.tiles;
        if (c.scrolls) {
            // The room runs from the popup's top to the bottom of the screen's available area,
            // less a margin of 8 px. With a bottom of 799 and a top of 450 the popup would be 341
            // px high.
            const int room = popup->screen()->availableGeometry().bottom() - popup->geometry().top() - 8;
            EXPECT_EQ(popup->height(), room);
        } else {
            const QWidget* last = view->pageButton();
            // The last button is mapped into the viewport and must lie wholly inside it, so a
            // popup even one pixel too short fails.
            EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())))
                << c.tiles;
            EXPECT_EQ(view->width(), 460);
            EXPECT_EQ(popup->height(), view->height() + 2) << c.tiles;
        }
        button->togglePopup();
        // Waits until the old popup is gone, because a click while it is still open would close it
        // instead of opening the next one.
        ASSERT_TRUE(spinUntil([&] { return popup.isNull(); }));
    }
}

TEST_F(TopButtonTest, ATileClosesThePopupBeforeThePlacementDialogOpens)
{
    connect("tg");
    placement("soon", "tg", now.addSecs(3600));
    makeButton();
    button->togglePopup();
    QPointer<QFrame> popup = button->popup();
    ASSERT_TRUE(button->popupView()->look(key("soon")));
    // Empty until the dialog shows. Only its first show is recorded, so a later show event cannot
    // overwrite the answer.
    std::optional<bool> popupOpenAtDialog;
    ShowWatch watch([&](QWidget* w) {
        if (w->objectName() == "placementDialog" && !popupOpenAtDialog)
            popupOpenAtDialog = popup && popup->isVisible();
    });
    // The watch has to be in place before this click, since the dialog shows as a result of it.
    ASSERT_TRUE(clickTile(*button->popupView(), key("soon")));
    QDialog* dialog = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(popup && popup->isVisible());
    // An empty optional is not equal to false, so this fails both when the popup was still open
    // and when the watch never saw the dialog.
    EXPECT_EQ(popupOpenAtDialog, false);
    // Ends the modal dialog before the window under it is torn down.
    dialog->reject();
}

TEST_F(TopButtonTest, OpenProjectFromThePageReturnsToTheMainWindowFirst)
{
    connect("tg");
    placement("soon", "tg", now.addSecs(3600));
    makeButton();
    button->togglePopup();
    button->popupView()->pageButton()->click();
    // Two pages: the main one and the queue page that the popup's button has put on top.
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_FALSE(button->popup() && button->popup()->isVisible());
    auto* page = qobject_cast<ui::PublishQueueScreen*>(stack->top());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->view()->compact());
    ASSERT_TRUE(clickTile(*page->view(), key("soon")));
    QDialog* dialog = dialog_testing::modal("placementDialog");
    ASSERT_TRUE(dialog);
    QPushButton* openProject = nullptr;
    // The button is found by its English caption, so the test depends on the interface being in
    // English.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "Open project")
            openProject = b;
    ASSERT_TRUE(openProject);
    openProject->click();
    QApplication::processEvents();
    // Comparing the whole list also proves that the callback ran exactly once.
    EXPECT_EQ(opened, QStringList{dir});
    EXPECT_EQ(depthAtOpen, 1) << "the page was closed before the project showed";
}

} // namespace

namespace {

// Adds a queue with something in each section and a run through the looks. The checks between the
// shots rely on the numbers from fillQueue(): three waiting jobs and two placements needing
// attention.
class QueueShotsTest : public TopButtonTest {
protected:
    // An upload at 42 % with three more queued, two placements needing attention, two
    // next, one uploaded and one out this week.
    void fillQueue()
    {
        connect("yt");
        // Has no error at all: being two hours past its time is enough to need attention. With the
        // failed one below it makes the 2 seen in the badge and the caption.
        placement("late", "tg", now.addSecs(-2 * 3600), "v5");
        placement("fail", "yt", now.addSecs(-3600), "v6", [](Placement& p) {
            p.error = "YouTube refused the upload: the daily limit is reached — retry at 14:00 (attempt 2 of 10)";
            // The placement was due an hour ago, so three hours after that is two hours from now:
            // a retry still ahead.
            p.retryAt = p.at.addSecs(3 * 3600);
        });
        placement("soon", "tg", now.addSecs(3 * 3600), "v7");
        placement("short", "yt", now.addDays(1), "v2");
        placement("up", "yt", now.addDays(3), "v3", [](Placement& p) {
            p.status = PlacementStatus::scheduled;
            p.url = "https://youtu.be/abc";
        });
        placement("out", "tg", now.addDays(-1), "v4", [this](Placement& p) {
            p.status = PlacementStatus::published;
            p.publishedAt = now.addDays(-1);
            p.url = "https://t.me/news/5";
        });
        // One of the four jobs runs at 42% and three wait behind it, which is the count the
        // popup's queued section is checked for.
        startJobs(4, 0.42);
    }
    // The button alone at four times its size, to look at its details.
    void saveZoomed(const QString& name)
    {
        const QString folder = qEnvironmentVariable("CF_SHOT_DIR");
        // Without the variable nothing is grabbed or written, so the test's checks also run where
        // no pictures are wanted.
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QImage image = button->grab().toImage();
        // scaled() uses the fast transformation by default, so each pixel becomes a plain 4 × 4
        // block and edges are not smoothed away.
        image.scaled(image.size() * 4).save(folder + "/" + name + ".png");
    }
    void shotsInEveryLook(const std::function<void(const QString& tag)>& shoot)
    {
        // A few turns of the event loop after each switch: the lists lay their rows out
        // anew on the turn after their texts changed, the popup fits the view on the next.
        const auto settle = [] {
            for (int i = 0; i < 4; ++i)
                QApplication::processEvents();
        };
        // The order is English then Russian in light, then both in dark, all on the same widgets,
        // so each shot also shows how well a live switch works.
        for (const bool dark : {false, true})
            for (const bool ru : {false, true}) {
                switchLook(ru, dark);
                settle();
                shoot(QString(ru ? "ru" : "en") + (dark ? "-dark" : "-light"));
            }
        // Back to the start for one more shot, to be compared with the first one: anything left
        // over from the dark or Russian look shows up there. It also leaves English and light for
        // the checks that follow.
        switchLook(false, false);
        settle();
        shoot("en-light-again");
    }
};

TEST_F(QueueShotsTest, ButtonPopupAndPageInBothLanguagesAndThemes)
{
    fillQueue();
    makeButton();
    QWidget* bar = button->parentWidget();
    EXPECT_TRUE(button->busyLook());
    button->togglePopup();
    QPointer<QFrame> popup = button->popup();
    ASSERT_TRUE(popup);
    ui::PublishQueueView* compact = button->popupView();
    EXPECT_EQ(compact->keys(ui::PublishQueueView::queued).size(), 3);
    shotsInEveryLook([&](const QString& tag) {
        testing_support::saveShot(bar, "queue-button-busy-" + tag);
        saveZoomed("queue-button-busy-zoom-" + tag);
        testing_support::saveShot(popup, "queue-popup-" + tag);
        testing_support::saveShot(compact, "queue-popup-view-" + tag); // the whole compact view
    });
    EXPECT_EQ(compact->caption(ui::PublishQueueView::attention), "NEEDS ATTENTION · 2");
    // The popup stays open through the switch, so its captions must change in place.
    switchLook(true, true);
    EXPECT_EQ(compact->caption(ui::PublishQueueView::attention), "НУЖНО ВНИМАНИЕ · 2");
    EXPECT_EQ(compact->pageButton()->text(), "Вся очередь выкладки");
    switchLook(false, false);

    // Pressed in the popup, this puts the full page on the stack; the window is then made taller
    // only for the shots and set back afterwards.
    compact->pageButton()->click();
    auto* page = qobject_cast<ui::PublishQueueScreen*>(stack->top());
    ASSERT_TRUE(page);
    QApplication::processEvents();
    stack->resize(1200, 1500); // every section in the picture
    shotsInEveryLook([&](const QString& tag) { testing_support::saveShot(page, "queue-page-" + tag); });
    stack->resize(1200, 760);
    EXPECT_EQ(page->bar()->title(), "Posting queue");
    stack->pop();
    QApplication::processEvents();

    // Paused before the running job is let go; otherwise the next waiting job would start as soon
    // as this one ends, and the wait for no current job might never be over.
    queue->pause();
    telegram->released = true;
    ASSERT_TRUE(spinUntil([&] { return !queue->current(); }));
    fire(std::chrono::seconds(30));
    EXPECT_FALSE(button->busyLook());
    // Finishing the upload does not touch the late and the failed placement, so the badge still
    // says 2.
    EXPECT_EQ(button->badgeLabel()->text(), "2");
    shotsInEveryLook([&](const QString& tag) {
        testing_support::saveShot(bar, "queue-button-paused-" + tag);
        saveZoomed("queue-button-paused-zoom-" + tag);
    });
    button->togglePopup();
    ASSERT_TRUE(button->popupView());
    // The popup was opened anew on a paused queue. isVisibleTo() asks whether the box is shown
    // within its view, whatever the state of the window.
    EXPECT_TRUE(button->popupView()->pausedBox()->isVisibleTo(button->popupView()));
    shotsInEveryLook([&](const QString& tag) {
        testing_support::saveShot(button->popupView(), "queue-popup-paused-" + tag);
    });
}

// The page over a long queue, scrolled to its middle, in every look (switched there), with
// the keyboard's focus on a tile, and in a window 400 px and 4,000 px high; a poster
// picture and an error long enough to be cut.
TEST_F(QueueShotsTest, LongPageMidScrollInEveryLookAndHeight)
{
    // Skipped before the large queue is built, as the test is there for its pictures.
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "needs CF_SHOT_DIR";
    fillQueue();
    data::ProjectStore& store = data::ProjectStore::of(dir);
    SetVideo withPoster = *store.video("s1", "v7");
    // A colour gradient drawn in code. Over 320 × 180 the channels stay within 40–199, 90–179 and
    // 94–200, so none leaves the 0–255 range.
    QImage picture(320, 180, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 + x / 2, 90 + y / 2, 200 - x / 3));
    withPoster.poster = QDir(store.setDir("s1")).filePath("poster.png"); // a file of the set
    ASSERT_TRUE(picture.save(withPoster.poster));
    // Saved after the picture is on disk, so the video never names a poster that is not there.
    store.saveVideo(withPoster);
    placement("long", "tg", now.addSecs(-5 * 3600), "v3", [](Placement& p) {
        p.error = "Telegram refused: HTTP 413: Request Entity Too Large: the file is larger than the bot may send, "
                  "so shrink it or post it by hand; the channel's bot may also have lost its right to post, check it "
                  "in the channel's settings and connect it again, then retry";
    });
    // One every five minutes from six hours ahead, the last at 18 h 25 min. The names are padded
    // to three digits, n000 to n149, and the videos go round v1 to v7.
    for (int i = 0; i < 150; ++i)
        placement(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), "tg", now.addSecs(6 * 3600 + 300 * i),
                  QStringLiteral("v%1").arg(i % 7 + 1));
    makeButton();
    button->togglePopup();
    button->popupView()->pageButton()->click();
    auto* page = qobject_cast<ui::PublishQueueScreen*>(stack->top());
    ASSERT_TRUE(page);
    QApplication::processEvents();
    auto* scroll = page->view()->findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(scroll);
    // The scroll range can change while rows are laid out, so half of the current maximum is set
    // again on each of 20 rounds instead of once.
    const auto toMiddle = [&] {
        for (int i = 0; i < 20; ++i) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
            QApplication::processEvents();
        }
    };
    toMiddle();
    shotsInEveryLook([&](const QString& tag) { testing_support::saveShot(page, "queue-page-middle-" + tag); });
    scroll->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    // Key presses follow the keyboard focus, and that needs an active window.
    ASSERT_TRUE(testing_support::activate(stack.get()));
    // Focus starts on the pause button, so the first Tab reaches a tile and the second its remove
    // button. The list was scrolled back to the top for this.
    page->view()->pauseButton()->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    QApplication::processEvents();
    testing_support::saveShot(page, "queue-page-focus-tile");
    testing_support::pressKey(nullptr, Qt::Key_Tab);
    QApplication::processEvents();
    testing_support::saveShot(page, "queue-page-focus-remove");
    // A window far shorter and one far taller than usual; the middle is found again for each,
    // because the scroll range depends on the height.
    for (const int height : {400, 4000}) {
        stack->resize(1200, height);
        QApplication::processEvents();
        toMiddle();
        testing_support::saveShot(page, QStringLiteral("queue-page-height-%1").arg(height));
    }
    stack->resize(1200, 760);
}

// Under Xvfb (QT_QPA_PLATFORM=xcb) with CF_SHOT_DIR: the screen with the popup open
// under the button at the right end of the top bar, in every look; with a full queue
// and with two tiles.
TEST_F(QueueShotsTest, ScreenWithThePopupOpen)
{
    const QString folder = qEnvironmentVariable("CF_SHOT_DIR");
    // The shot is of the whole screen, not of a widget, so it needs a platform with a real screen
    // behind it; on others the test is skipped.
    if (folder.isEmpty() || QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs Xvfb and CF_SHOT_DIR";
    const bool two = qEnvironmentVariable("CF_SHOT_TWO_TILES") == u"1";
    if (two) {
        connect("tg");
        placement("soon", "tg", now.addSecs(3 * 3600), "v7");
        placement("fail", "tg", now.addSecs(-3600), "v6", [](Placement& p) { p.error = "Telegram refused: HTTP 400"; });
    } else {
        fillQueue();
    }
    makeButton();
    stack->resize(1360, 860);
    stack->move(0, 0);
    stack->raise();
    // At most 20 rounds of up to 20 ms, about 0.4 s, for the window to be placed and painted
    // before the popup is positioned by it.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    button->togglePopup();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(button->popup() && button->popup()->isVisible());
    QDir().mkpath(folder);
    shotsInEveryLook([&](const QString& tag) {
        // Further rounds on top of those in shotsInEveryLook(), because the picture is taken from
        // the screen and the new look must have been painted there.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Window 0 stands for the whole screen. The ASSERT returns only from this lambda, so the
        // other looks are still shot after a failed save. The "two-" in the name keeps the
        // pictures of both kinds of run apart.
        ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            folder + "/queue-shell-popup-screen-" + (two ? "two-" : "") + tag + ".png"));
    });
}

} // namespace
