// Every control a screen reader can act on, through Qt's accessibility interfaces as the
// at-spi bridge drives them: the action it runs first and that the action does what a
// click does; no action reaching a control behind a modal dialog; and the smaller things
// a screen reader reads (selected rows, distinct names, radio segments, no dialog left).
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/shell/desktop_shell_tabs.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/screenshot_list.h"
#include "app/ui/project/set_list.h"
#include "app/ui/project/set_view.h"
#include "app/ui/project/video_list.h"
#include "app/ui/publishing/calendar_list.h"
#include "app/ui/publishing/calendar_widgets.h"
#include "app/ui/publishing/publish_queue_list.h"
#include "app/ui/publishing/publish_queue_model.h"
#include "app/ui/settings/settings_screen.h"

#include "app/core/theme.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"
#include "testing/keys.h"
#include "testing/ui/screen_reader.h"
#include "testing/ui/workspace_fixture.h"

#include <QListWidget>
#include <QTabBar>
#include <QToolButton>

using namespace core;
using namespace models;
using namespace promo;
using namespace services;

using namespace workspace_testing;
using namespace ui_testing;

namespace {

// Qt's own names for the two actions. In the acts below, toggle belongs to the controls that hold
// a choice, the settings sections and the theme's segments, and press to the rest.
const QString press = QAccessibleActionInterface::pressAction();
const QString toggle = QAccessibleActionInterface::toggleAction();

// Fixture with two projects: Alpha with two sets and a channel, Beta with one set. All of it is
// stored before the window is made. Alpha's screen may still be missing when SetUp ends, so tests
// wait for alphaScreen() before they use it.
class ScreenReader : public Workspace {
protected:
    void SetUp() override
    {
        Workspace::SetUp();
        ui::applyTheme(buildTheme(Brightness::light));
        testing_support::await(PromptLibrary::preload());
        alpha = project(QStringLiteral("Alpha"));
        beta = project(QStringLiteral("Beta"));
        addSet(alpha, QStringLiteral("s1"), SetStatus::done, 2);
        addSet(alpha, QStringLiteral("s2"), SetStatus::done, 1);
        addSet(beta, QStringLiteral("b1"));
        Channel news;
        // The channel's card in the properties dialog is later found by this id, as "channel_tg".
        news.id = QStringLiteral("tg");
        news.platform = QStringLiteral("telegram");
        news.name = QStringLiteral("News");
        data::ProjectStore::of(alpha).saveChannel(news);
        AppSettings::instance().setWizardDone(true);
        // Alpha was added first and so has index 0; the tests rely on its being the project in
        // front.
        ProjectsController::instance().setActive(0);
        app = std::make_unique<ui::ClipforgeApp>();
        app->applyWindowOptions();
        app->show();
        shell = app->root()->shell();
    }
    void TearDown() override
    {
        // The shell belongs to the window, so the plain pointer to it is not to be used after this
        // line.
        app.reset();
        qApp->setStyleSheet({});
        Workspace::TearDown();
    }
    // Null until the project's screen has been built. The helpers below go through it and need it
    // to be there.
    ui::ProjectScreen* alphaScreen() const { return shell->screenOf(alpha); }
    // The cast gives null unless a SetView is what the screen holds, so setTabs() needs a set to
    // be shown.
    ui::SetView* setView() const { return qobject_cast<ui::SetView*>(alphaScreen()->setView()); }
    QTabBar* setTabs() const { return setView()->findChild<QTabBar*>("setTabs"); }
    // Asks for the row by the set's id, so no test depends on the order in which the list sorts
    // the cards.
    int rowOfSet(const QString& id) const { return alphaScreen()->setList()->cards()->rowOf(id); }
    // Counts visible dialogs only: one that is closed but not yet deleted adds nothing. Two of the
    // same name would show that an action got through to the button behind.
    int shownDialogs(const char* name) const
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<QDialog*>(w) && w->objectName() == QLatin1String(name) && w->isVisible();
        return n;
    }

    QString alpha, beta;
    std::unique_ptr<ui::ClipforgeApp> app;
    ui::DesktopShell* shell = nullptr;
};

// Runs the acts in order: each control's first action is `action`, and doing it has the effect.
void runActs(const QList<ReaderAct>& acts)
{
    for (const ReaderAct& act : acts) {
        // All acts fail on the same few lines, so the trace tells which control it was.
        SCOPED_TRACE(act.control.toStdString());
        // Looked up only now and not when the list is made: some controls, such as those of the
        // settings, come into being through an earlier act.
        QAccessibleInterface* face = act.find();
        ASSERT_TRUE(face);
        // NoRole in an act means that its role is not checked.
        if (act.role != QAccessible::NoRole)
            EXPECT_EQ(face->role(), act.role);
        const QStringList names = actionsOf(face);
        ASSERT_FALSE(names.isEmpty());
        // The first action is the one a screen reader runs by default; further ones may follow it.
        EXPECT_EQ(names.first(), act.action) << names.join(u',').toStdString();
        doAccessibleAction(face, act.action);
        // Waits, because an effect may come on a later turn of the event loop.
        EXPECT_TRUE(testing_support::spinUntil(act.effect, 5000));
    }
}

TEST_F(ScreenReader, EveryRowTabChipAndButtonDoesWhatAClickDoes)
{
    ASSERT_TRUE(shell);
    ASSERT_TRUE(testing_support::spinUntil([&] { return shell->tabStrip()->tabs().size() == 2 && alphaScreen(); }, 5000));
    ui::SettingsScreen* settings = nullptr;
    // Stores what it finds in settings as well as returning it. The act on the settings button
    // calls this as its effect, and the acts after it use the stored pointer.
    const auto settingsScreen = [&] { return settings = app->findChild<ui::SettingsScreen*>(); };

    // The lists whose rows open what their screens show, each with its rows given.
    ui::VideoListView videos;
    SetVideo main, short1;
    main.vid = QStringLiteral("main");
    main.kind = VideoKind::main;
    short1.vid = QStringLiteral("s01");
    short1.kind = VideoKind::short_;
    // The flag at the end marks the main video as the one shown, which the last checks of this
    // test read back as selected.
    videos.entries()->setRows({ui::VideoEntry{main, {}, true}, ui::VideoEntry{short1, {}, false}});
    QString picked;
    QObject::connect(&videos, &ui::VideoListView::picked, [&](const QString& vid) { picked = vid; });

    ui::ScreenshotList shots;
    shots.setShots({tmp.filePath("one.png"), tmp.filePath("two.png")});
    QString openedShot;
    QObject::connect(&shots, &ui::ScreenshotList::opened, [&](const QString& path) { openedShot = path; });

    calendar::CalendarListView placements;
    calendar::CalendarListRow day, card;
    // This row is given no entry, so it is a title and not a card. The card below it is row 1 and
    // opens entry 0.
    day.title = QStringLiteral("Monday, 14.12.2026");
    card.entry = 0;
    card.title = QStringLiteral("09:00  Tour");
    card.name = QStringLiteral("Tour, Telegram, 09:00, planned");
    placements.rows()->setRows({day, card});
    // Starts at -1 because 0 is a real entry and could not be told from "nothing opened".
    int openedEntry = -1;
    QObject::connect(&placements, &calendar::CalendarListView::opened, [&](int entry) { openedEntry = entry; });

    calendar::CalendarCell cell(QDate(2026, 12, 14), false);
    QList<CalendarEntry> entries(2);
    entries[0].placement.vid = QStringLiteral("main");
    entries[1].placement.vid = QStringLiteral("s01");
    // The indexes 5 and 6 differ on purpose from the chips' places 0 and 1, so a cell that
    // reported the place in its signal would be found out.
    cell.setChips(entries, {{5, &entries[0]}, {6, &entries[1]}});
    int openedChip = -1;
    QObject::connect(&cell, &calendar::CalendarCell::opened, [&](int index) { openedChip = index; });

    ui::QueueListView queue(false, nullptr);
    ui::QueueListRow tile;
    tile.id = QStringLiteral("A|p1");
    tile.look.title = QStringLiteral("Tour");
    // This control and the remove one are expected to turn up as further actions after the press
    // on the tile itself.
    tile.look.action = QStringLiteral("Retry");
    tile.look.remove = true;
    queue.rows()->setBlock(1, {tile});
    // Keeps all signals, because the same tile is acted on more than once and an act only asks
    // whether its part is among them.
    QList<std::pair<QString, ui::TilePart>> activated;
    QObject::connect(&queue, &ui::QueueListView::activated,
                     [&](const QString& key, ui::TilePart part) { activated << std::pair{key, part}; });
    const int tileRow = queue.rows()->rowOf(tile.id);
    // Makes the effect for one part of the tile. The part is captured by value, since the
    // parameter is gone by the time the effect runs; the list of signals is captured by reference,
    // so later ones are seen.
    const auto queueAct = [&](ui::TilePart part) {
        return [&, part] { return activated.contains(std::pair{tile.id, part}); };
    };

    // A paused queue: the badge's pause mark resumes it.
    addSet(beta, QStringLiteral("b2"), SetStatus::queued);
    enqueue(beta, QStringLiteral("b2"));
    SetQueue::instance().pauseQueue();
    auto* badge = app->findChild<shell_detail::QueueBadge*>();
    ASSERT_TRUE(badge);
    // The badge learns of the pause some time after the call, and the first act below needs the
    // mark to be there.
    ASSERT_TRUE(testing_support::spinUntil([&] { return badge->pausedMark(); }, 3000));

    // Acts are ordered so that each changes something. Calendar hides the project area and Beta's
    // tab has to bring it back; Alpha's tab then returns to the screen whose sets are pressed
    // next. Selecting s1 and then s2 makes at least one real change whichever was open. The
    // settings button comes before the sections, which need its screen, and section 3 before
    // section 0 for the same reason as the sets.
    const QList<ReaderAct> acts{
        {"the top bar's pause mark of the agents' queue", [&] { return accessibleOf(badge); }, press,
         [&] { return !SetQueue::instance().paused(); }, QAccessible::Button},
        {"the top bar's Calendar tab", [&] { return accessibleOf(shell->homeTab()); }, press,
         [&] { return !shell->projectAreaShown(); }, QAccessible::PageTab},
        {"a project tab", [&] { return accessibleOf(shell->tabStrip()->tabs().at(1)); }, press,
         [&] { return shell->projectAreaShown() && ProjectsController::instance().activePath() == std::optional(beta); },
         QAccessible::PageTab},
        {"another project tab", [&] { return accessibleOf(shell->tabStrip()->tabs().at(0)); }, press,
         [&] { return ProjectsController::instance().activePath() == std::optional(alpha); }, QAccessible::PageTab},
        {"a set's card in the sets list", [&] { return accessibleRow(alphaScreen()->setList(), rowOfSet("s1")); }, press,
         [&] { return alphaScreen()->state().selected == std::optional<QString>("s1"); }, QAccessible::ListItem},
        {"the other set's card", [&] { return accessibleRow(alphaScreen()->setList(), rowOfSet("s2")); }, press,
         [&] { return alphaScreen()->state().selected == std::optional<QString>("s2"); }, QAccessible::ListItem},
        {"a set's Files tab", [&] { return accessibleOf(setTabs())->child(int(project_detail::SetTab::files)); }, press,
         [&] { return setView()->state().tab == project_detail::SetTab::files; }, QAccessible::PageTab},
        {"a set's Videos tab", [&] { return accessibleOf(setTabs())->child(int(project_detail::SetTab::videos)); }, press,
         [&] { return setView()->state().tab == project_detail::SetTab::videos; }, QAccessible::PageTab},
        {"a video's entry in the Videos tab", [&] { return accessibleRow(&videos, 1); }, press,
         [&] { return picked == "s01"; }, QAccessible::ListItem},
        {"a screenshot in the Files tab", [&] { return accessibleRow(&shots, 1); }, press,
         [&] { return openedShot == tmp.filePath("two.png"); }, QAccessible::ListItem},
        {"a placement's card in the calendar's list", [&] { return accessibleRow(&placements, 1); }, press,
         [&] { return openedEntry == 0; }, QAccessible::ListItem},
        {"a placement's chip in a calendar cell", [&] { return accessibleOf(&cell); }, press,
         [&] { return openedChip == 5; }, QAccessible::Button},
        {"another chip of the cell", [&] { return accessibleOf(&cell)->child(1); }, press,
         [&] { return openedChip == 6; }, QAccessible::Button},
        {"a tile of the posting queue", [&] { return accessibleRow(&queue, tileRow); }, press,
         queueAct(ui::TilePart::body), QAccessible::ListItem},
        {"the top bar's settings button", [&] { return accessibleOf(shell->settingsButton()); }, press,
         [&] { return settingsScreen() && settings->isVisible(); }, QAccessible::Button},
        {"a settings section", [&] { return accessibleRow(settings->list(), 3); }, toggle,
         [&] { return settings->section(3)->isVisible() && !settings->section(0)->isVisible(); }, QAccessible::ListItem},
        {"the section shown before", [&] { return accessibleRow(settings->list(), 0); }, toggle,
         [&] { return settings->section(0)->isVisible() && settings->list()->currentRow() == 0; }, QAccessible::ListItem},
        {"a segment of the theme", [&] {
             return accessibleOf(settings->findChild<ui::SegmentedButton*>("settingsTheme")->segment(1));
         }, toggle, [&] { return AppSettings::instance().themeMode() == ThemeMode::light; }, QAccessible::RadioButton},
    };
    runActs(acts);

    // A tile's controls are its further actions, by the names the tile reads them by.
    QAccessibleInterface* row = accessibleRow(&queue, tileRow);
    // The press comes first, then the tile's own controls under the words they show or are read
    // by.
    EXPECT_EQ(actionsOf(row), QStringList({press, "Retry", "Remove from the queue for good"}));
    doAccessibleAction(row, QStringLiteral("Remove from the queue for good"));
    // Asked once, without a wait: the signal has to come within the action's call.
    EXPECT_TRUE(queueAct(ui::TilePart::remove)());
    // The cell's chips are its children, named as the cell is named by its chosen chip.
    EXPECT_EQ(accessibleOf(&cell)->childCount(), 2);
    // The first chip is the chosen one here, so its name and the cell's have to agree.
    EXPECT_EQ(accessibleOf(&cell)->child(0)->text(QAccessible::Name), ui::accessibleNameOf(&cell));
    // A day's title in the calendar's list does nothing.
    EXPECT_EQ(actionsOf(accessibleRow(&placements, 0)), QStringList());
    // The shown video's entry reads selected, the other one not.
    EXPECT_TRUE(accessibleRow(&videos, 0)->state().selected);
    EXPECT_FALSE(accessibleRow(&videos, 1)->state().selected);
}

// The open set's card reads selected, and two sets made the same day have names of their own.
TEST_F(ScreenReader, TheSetsListTellsTheOpenSetAndEachSetApart)
{
    ASSERT_TRUE(testing_support::spinUntil([&] { return alphaScreen() != nullptr; }, 5000));
    ui::SetListView* list = alphaScreen()->setList();
    // Opens s1 explicitly, so the checks do not depend on which set the screen opens by itself.
    alphaScreen()->select(QStringLiteral("s1"));
    QApplication::processEvents();
    QAccessibleInterface* s1 = accessibleRow(list, rowOfSet("s1"));
    QAccessibleInterface* s2 = accessibleRow(list, rowOfSet("s2"));
    ASSERT_TRUE(s1 && s2);
    // Tells a reader that the row can be selected at all; only then does the missing selection of
    // s2 mean something.
    EXPECT_TRUE(s1->state().selectable);
    EXPECT_TRUE(s1->state().selected);
    EXPECT_FALSE(s2->state().selected);
    EXPECT_NE(s1->text(QAccessible::Name), s2->text(QAccessible::Name));
    EXPECT_EQ(accessibleOf(list)->role(), QAccessible::List);
    // One child for each of Alpha's two sets, so nothing but cards is counted as an entry.
    EXPECT_EQ(accessibleOf(list)->childCount(), 2);
}

// While a modal dialog is open, nothing behind it acts: not the button that opened it (no
// second dialog), not a tab or a row; the dialog's own controls do, and once it is closed,
// with Escape, it is gone from the windows a screen reader sees.
TEST_F(ScreenReader, NoActionReachesAControlBehindAModalDialog)
{
    ASSERT_TRUE(testing_support::spinUntil([&] { return alphaScreen() != nullptr; }, 5000));
    ASSERT_TRUE(testing_support::activate(app.get()));
    auto* properties = alphaScreen()->findChild<QToolButton*>("propertiesButton");
    ASSERT_TRUE(properties);
    // Kept for the whole test: the same interface is pressed before, behind and after the dialog.
    QAccessibleInterface* button = accessibleOf(properties);
    doAccessibleAction(button, press);
    // Looked up straight after the action, so opening the dialog must not hold the caller until it
    // is closed.
    QDialog* dialog = dialogNamed("projectPropertiesDialog");
    ASSERT_TRUE(dialog);
    const std::optional<QString> selected = alphaScreen()->state().selected;
    // The set that is not open, because pressing the open one would change nothing even if the
    // press got through.
    const QString other = selected == std::optional<QString>("s1") ? "s2" : "s1";

    doAccessibleAction(button, press);
    doAccessibleAction(accessibleOf(shell->homeTab()), press);
    doAccessibleAction(accessibleRow(alphaScreen()->setList(), rowOfSet(other)), press);
    doAccessibleAction(accessibleOf(shell->settingsButton()), press);
    const project_detail::SetTab tab = setView()->state().tab;
    // With Files open the press goes to tab 0, otherwise to tab 3. Pressing the tab already open
    // would prove nothing.
    doAccessibleAction(accessibleOf(setTabs())->child(tab == project_detail::SetTab::files ? 0 : 3), press);
    EXPECT_EQ(setView()->state().tab, tab);
    EXPECT_EQ(shownDialogs("projectPropertiesDialog"), 1);
    EXPECT_TRUE(shell->projectAreaShown());
    // The presses above are all made first and their effects checked together, so one that got
    // through shows up here as a changed tab, area, selection or number of dialogs.
    EXPECT_EQ(alphaScreen()->state().selected, selected);
    // The settings screen is made only when first opened, so its absence shows that the press on
    // its button did nothing.
    EXPECT_FALSE(app->findChild<ui::SettingsScreen*>());

    // The dialog's own controls act: a channel's card opens the channel, over which the
    // properties dialog is behind in its turn.
    QWidget* card = dialog->findChild<QWidget*>("channel_tg");
    ASSERT_TRUE(card);
    EXPECT_EQ(actionsOf(accessibleOf(card)).value(0), press);
    doAccessibleAction(accessibleOf(card), press);
    // A QPointer, so that the wait further down can tell the dialog deleted from the dialog merely
    // hidden.
    QPointer<QDialog> channel = dialogNamed("channelDialog");
    ASSERT_TRUE(channel);
    // The card and the close button worked on the properties dialog a moment ago or will soon;
    // with the channel's dialog on top neither may act. One channel dialog and a properties dialog
    // still visible show that both presses were dropped.
    doAccessibleAction(accessibleOf(card), press);
    doAccessibleAction(accessibleOf(dialog->findChild<QWidget*>("closeButton")), press);
    EXPECT_EQ(shownDialogs("channelDialog"), 1);
    EXPECT_TRUE(dialog->isVisible());
    testing_support::pressKey(channel, Qt::Key_Escape);
    // The channel's dialog has to be gone before the properties dialog can take actions again.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !channel; }, 5000));

    // The dialog's own close button acts.
    QPointer<QDialog> gone(dialog);
    // The same button that was refused while the channel's dialog was open now closes its own
    // dialog.
    doAccessibleAction(accessibleOf(dialog->findChild<QWidget*>("closeButton")), press);
    EXPECT_TRUE(testing_support::spinUntil([&] { return !gone; }, 5000));
    // Opens the dialog a second time, which shows that the button behind it acts again and lets
    // Escape be tried as the other way of closing.
    doAccessibleAction(button, press);
    dialog = dialogNamed("projectPropertiesDialog");
    ASSERT_TRUE(dialog);
    // The pointer became null with the first dialog and has to be set to the new one, or the wait
    // below would pass at once.
    gone = dialog;
    testing_support::pressKey(dialog, Qt::Key_Escape);
    EXPECT_TRUE(testing_support::spinUntil([&] { return !gone; }, 5000)) << "a closed dialog stays a window";
    // The tab acts again once the dialog is gone.
    doAccessibleAction(accessibleOf(shell->homeTab()), press);
    EXPECT_FALSE(shell->projectAreaShown());
}

} // namespace
