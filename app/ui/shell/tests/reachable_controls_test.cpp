// Every control of the main screens can be named by assistive technology, and typing in
// the settings while screens are still being built after the first frame loses nothing.
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/shell/desktop_shell_tabs.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/settings/settings_screen.h"

#include "app/core/theme.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/keyboard.h"
#include "testing/ui/named_controls.h"
#include "testing/ui/workspace_fixture.h"
#include "testing/contrast.h"
#include "testing/keys.h"
#include "testing/shots.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>

using namespace core;
using namespace models;
using namespace promo;
using namespace services;

using namespace workspace_testing;

namespace {

// Fixture with one project, Alpha, holding the set s1. SetUp leaves the window unmade, so that a
// test can add further projects first and then call start().
class Reachable : public Workspace {
protected:
    void SetUp() override
    {
        Workspace::SetUp();
        ui::applyTheme(buildTheme(Brightness::light));
        testing_support::await(PromptLibrary::preload());
        folder = project(QStringLiteral("Alpha"));
        addSet(folder, QStringLiteral("s1"));
        // Without this flag the root comes up with the setup wizard and has no shell for the tests
        // to look at.
        AppSettings::instance().setWizardDone(true);
    }
    void TearDown() override
    {
        // The window goes first, while the workspace it shows still stands. The style sheet
        // belongs to the whole application and would otherwise carry over into the next test.
        app.reset();
        qApp->setStyleSheet({});
        Workspace::TearDown();
    }
    // Needed before anything is read through app, which is null until then.
    void start()
    {
        app = std::make_unique<ui::ClipforgeApp>();
        app->applyWindowOptions();
        app->show();
    }

    // What project() returned for Alpha; the shell finds the project's screen by it.
    QString folder;
    std::unique_ptr<ui::ClipforgeApp> app;
};

using ui_testing::unnamedControls;

TEST_F(Reachable, EveryVisibleControlHasAName)
{
    start();
    ui::DesktopShell* shell = app->root()->shell();
    ASSERT_TRUE(shell);
    ui::ProjectScreen* screen = shell->screenOf(folder);
    ASSERT_TRUE(screen);
    // English runs first and Russian second on the same widgets, so the second pass also shows
    // that names follow a change of language and are not fixed when a control is made.
    for (const bool ru : {false, true}) {
        AppSettings::instance().setLang(ru ? QStringLiteral("ru") : QStringLiteral("en"));
        QApplication::processEvents();
        const char* lang = ru ? " in Russian" : " in English";
        EXPECT_EQ(unnamedControls(shell), QStringList()) << "shell and project screen" << lang;

        bool looked = false;
        // Queued before the click below, so that the look at the dialog happens whether the click
        // returns at once or only when the dialog closes.
        QTimer::singleShot(0, [&] {
            QDialog* d = dialogNamed("projectPropertiesDialog");
            ASSERT_TRUE(d);
            EXPECT_EQ(unnamedControls(d), QStringList()) << "Project properties" << lang;
            auto* swatch = d->findChild<QWidget*>("color_2");
            ASSERT_TRUE(swatch);
            // A control can have a name and still have it in the wrong language, which the list of
            // unnamed controls would not tell. Two names are therefore compared word for word.
            EXPECT_EQ(ui::accessibleNameOf(swatch), ru ? "Жёлтый" : "Yellow");
            EXPECT_EQ(ui::accessibleNameOf(d->findChild<QWidget*>("closeButton")), ru ? "Закрыть" : "Close");
            // An ASSERT above leaves only this lambda, not the test. The flag then stays false and
            // the wait after the click runs out.
            looked = true;
            d->reject();
        });
        screen->findChild<QToolButton*>("propertiesButton")->click();
        EXPECT_TRUE(testing_support::spinUntil([&] { return looked; }, 5000));
    }
}

// Tab through the main window: every stop shows the ring on all four sides, also where the
// window's edge or a viewport leaves no room around the control (the "+" of the tabs).
TEST_F(Reachable, EveryTabStopShowsAWholeRing)
{
    start();
    // Qt reports a focus widget only for an active window, so without this the walk below would
    // have nothing to start from.
    ASSERT_TRUE(testing_support::activate(app.get()));
    QToolButton* add = app->root()->shell()->addButton();
    // Setting the focus on a widget that has it already does nothing in Qt, and the Tab reason
    // would be lost. Clearing it first makes the next line a real change of focus.
    add->clearFocus();
    add->setFocus(Qt::TabFocusReason);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first);
    const QColor ink = currentTheme().cs.onSurface;
    int stops = 0;
    // The body runs before the test of the condition, so the first stop is checked too. The walk
    // ends when Tab comes back to it, and the limit of 60 ends a chain that never does.
    do {
        QWidget* stop = QApplication::focusWidget();
        // The ring has to have moved along with the focus; a ring left on the stop before would
        // make the pixel checks below meaningless.
        ASSERT_EQ(ui::focusRingTarget(), stop) << stop->metaObject()->className();
        auto* ring = app->findChild<QWidget*>("focusRing");
        ASSERT_TRUE(ring);
        QApplication::processEvents();
        const QImage image = app->grab().toImage();
        const QWidget* parent = ring->parentWidget();
        // Qt clips a child to its parent, so only the part of the ring inside the parent can be
        // seen. Both rectangles are brought into window coordinates, since the grabbed image uses
        // those. A ring from x = -2 in a parent starting at 0 is thus measured from 0.
        const QRect room(parent->mapTo(app.get(), QPoint(0, 0)), parent->size());
        const QRect drawn = QRect(ring->mapTo(app.get(), QPoint(0, 0)), ring->size()).intersected(room);
        // The middle of each side, one pixel in from the edge. QRect's bottom() and right() are
        // the last pixels inside, so the offsets mirror each other: with top 10 and height 30,
        // bottom() is 39 and the rows looked at are 11 and 38.
        const QList<QPoint> sides{{drawn.center().x(), drawn.top() + 1}, {drawn.center().x(), drawn.bottom() - 1},
                                  {drawn.left() + 1, drawn.center().y()}, {drawn.right() - 1, drawn.center().y()}};
        int inked = 0;
        std::string bare; // the sides without ink and what lies there, should one fail
        for (const QPoint& at : sides) {
            // A side beyond the window's own edge has nothing to show (the ring keeps inside there).
            const bool ringThere = !image.rect().contains(at) || testing_support::contrast(image.pixelColor(at), ink) < 1.3;
            // A contrast below 1.3 counts as the ring's colour, which leaves room for blended
            // pixels. The bool adds 0 or 1, so four good sides make 4.
            inked += ringThere;
            if (!ringThere) {
                const QWidget* over = app->childAt(at);
                bare += " (" + std::to_string(at.x()) + "," + std::to_string(at.y()) + ") under " +
                        (over ? over->metaObject()->className() + ("#" + over->objectName().toStdString()) : "nothing");
            }
        }
        EXPECT_EQ(inked, 4) << stop->metaObject()->className() << '#' << stop->objectName().toStdString() << bare;
        // The "+" is pictured on each run, other stops only when a side is bare.
        if (stop == add)
            testing_support::saveShot(app.get(), "focus-ring-add-tab");
        if (inked != 4)
            testing_support::saveShot(app.get(), QStringLiteral("focus-ring-bare-") + stop->objectName());
        // Moves the focus on; the loop's condition then reads the new focus widget.
        testing_support::pressKey(stop, Qt::Key_Tab);
    } while (QApplication::focusWidget() != first && ++stops < 60);
    // The step that returns to the first stop is not counted, so 5 here means at least six
    // different stops.
    EXPECT_GE(stops, 5);
}

// The shell's tabs are Tab stops in the order they stand (the selected one's close button
// after it, "+" last), named in both languages, and open on Enter.
TEST_F(Reachable, TheShellsTabsAreTabStopsInTheirOrderAndOpenOnEnter)
{
    const QString beta = project(QStringLiteral("Beta"));
    addSet(beta, QStringLiteral("b1"));
    start();
    ASSERT_TRUE(testing_support::activate(app.get()));
    ui::DesktopShell* shell = app->root()->shell();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(testing_support::spinUntil([&] { return shell->tabStrip()->tabs().size() == 2; }, 3000));
    shell->homeTab()->setFocus(Qt::TabFocusReason);
    QStringList stops;
    // Four stops are expected before the "+": Calendar, the two project tabs and the selected
    // one's close button. The limit of 6 leaves room for surplus stops to show up in the
    // comparison and still ends a walk that misses the "+".
    for (int i = 0; i < 6 && QApplication::focusWidget() != shell->addButton(); ++i) {
        stops << ui::accessibleNameOf(QApplication::focusWidget());
        testing_support::pressKey(nullptr, Qt::Key_Tab);
    }
    stops.removeAll(QStringLiteral("Close")); // the selected tab's
    EXPECT_EQ(stops, QStringList({"Calendar", "Alpha", "Beta"}));
    EXPECT_EQ(QApplication::focusWidget(), shell->addButton());

    // Calendar hides the project area first, so that Enter on Beta afterwards has to bring it back
    // as well as change the project.
    shell->homeTab()->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(shell->homeTab(), Qt::Key_Return);
    EXPECT_FALSE(shell->projectAreaShown());
    shell_detail::ProjectTab* betaTab = shell->tabStrip()->tabs().at(1);
    betaTab->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(betaTab, Qt::Key_Return);
    EXPECT_TRUE(testing_support::spinUntil([&] { return shell->projectAreaShown(); }, 3000));
    EXPECT_EQ(ProjectsController::instance().activePath(), std::optional<QString>(beta));

    AppSettings::instance().setLang(QStringLiteral("ru"));
    QApplication::processEvents();
    EXPECT_EQ(ui::accessibleNameOf(shell->homeTab()), QString::fromUtf8("Календарь"));
    AppSettings::instance().setLang(QStringLiteral("en"));
}

TEST_F(Reachable, EverySettingsSectionIsNamedInBothLanguages)
{
    start();
    // The settings screen does not exist until its button is clicked, so it can only be looked up
    // after this.
    app->root()->shell()->settingsButton()->click();
    auto* settings = app->findChild<ui::SettingsScreen*>();
    ASSERT_TRUE(settings);
    for (int section = 0; section < 7; ++section) {
        settings->select(section);
        QApplication::processEvents();
        EXPECT_EQ(ui_testing::unnamedInBothLanguages(settings), QStringList()) << "section " << section;
    }
}

TEST_F(Reachable, ARenameInThePropertiesShowsOnTheTabAtOnce)
{
    start();
    ui::DesktopShell* shell = app->root()->shell();
    ASSERT_TRUE(shell);
    // Finds the labels anew at each call, so it holds also if the strip replaces its tabs on a
    // rename.
    const auto tabNames = [&] {
        QStringList names;
        for (auto* name : shell->tabStrip()->findChildren<ui::ElidedLabel*>("tabName"))
            names << name->text();
        return names;
    };
    ASSERT_EQ(tabNames(), QStringList{"Alpha"});
    bool renamed = false;
    QTimer::singleShot(0, [&] {
        QDialog* d = dialogNamed("projectPropertiesDialog");
        ASSERT_TRUE(d);
        auto* name = d->findChild<QLineEdit*>("projectName");
        name->setText(QStringLiteral("Alpha Pro"));
        name->setFocus(Qt::TabFocusReason);
        // Return in the field has to save the name and close the dialog: nothing else here closes
        // it, and the wait below needs it gone.
        testing_support::pressKey(name, Qt::Key_Return);
        renamed = true;
    });
    shell->screenOf(folder)->findChild<QToolButton*>("propertiesButton")->click();
    ASSERT_TRUE(testing_support::spinUntil([&] { return renamed && !dialogNamed("projectPropertiesDialog"); }, 5000));
    EXPECT_EQ(tabNames(), QStringList{"Alpha Pro"});
}

TEST_F(Reachable, TypingInTheSettingsWhileTabsAreStillBuiltLosesNothing)
{
    // Three tabs: the two in the background are built one a turn after the first frame.
    const QString beta = project(QStringLiteral("Beta"));
    const QString gamma = project(QStringLiteral("Gamma"));
    addSet(beta, QStringLiteral("b1"));
    addSet(gamma, QStringLiteral("g1"), SetStatus::queued);
    // Index 0 is Alpha, added in SetUp before the other two. Its screen is thus the one in front,
    // and Beta and Gamma are left for later turns.
    ProjectsController::instance().setActive(0);
    start();
    ASSERT_TRUE(testing_support::activate(app.get()));
    ui::DesktopShell* shell = app->root()->shell();
    ASSERT_TRUE(shell);
    // The first background tab is built after the shell's first frame; the second one
    // follows on a later turn, while the typing below goes on.
    ASSERT_TRUE(testing_support::spinUntil([&] { return shell->screenOf(beta) || shell->screenOf(gamma); }, 3000));
    shell->settingsButton()->click();
    auto* settings = app->findChild<ui::SettingsScreen*>();
    ASSERT_TRUE(settings);
    settings->select(1); // Agent
    auto* model = settings->findChild<QLineEdit*>("agentModel");
    ASSERT_TRUE(model);
    model->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(model->hasFocus());
    // Taken just before the typing. If a tab was still missing here, both must be there
    // afterwards, which shows that the building went on between the keys; if none was missing, the
    // check after the typing has nothing to ask.
    const bool building = !shell->screenOf(beta) || !shell->screenOf(gamma);
    testing_support::typeIntoFocus(QStringLiteral("model"));
    EXPECT_TRUE(!building || (shell->screenOf(beta) && shell->screenOf(gamma)));
    EXPECT_EQ(model->text(), "model");
    // The text has to reach the stored settings too, not just the field.
    EXPECT_EQ(AppSettings::instance().agentModel(QStringLiteral("claude")), "model");
    // A screen that took the focus while being built would have sent the remaining letters
    // elsewhere.
    EXPECT_TRUE(model->hasFocus());
}

} // namespace
