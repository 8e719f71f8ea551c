/*
 * Walks the setup wizard through its steps by clicks, keys and direct calls, and reads the outcome
 * from its widgets and from the settings. The settings are the process-wide object, loaded from a
 * temporary directory for each test, while the component check and, in most wizards here, the
 * account come from the fixture's fields. A step's widgets can be found only once the step has
 * been entered, so tests go there first. Stored choices and redraws are checked straight after the
 * click; component checks, the model lookup and the account refresh need the event loop and are
 * waited for.
 */
#include "app/ui/setup/setup_wizard.h"
#include "app/ui/common/app_style.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/services/yandex/yandex_account.h"
#include "app/l10n/tr.h"
#include "testing/doctor/lm_studio_fake.h"
#include "app/ui/common/keyboard.h"
#include "testing/ui/named_controls.h"
#include "app/ui/setup/components_panel.h"
#include "app/ui/common/widgets.h"
#include "testing/settings_in.h"
#include "testing/keys.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace doctor;

using testing_support::spinUntil;

namespace {

class Wizard : public ::testing::Test {
protected:
    // Language, theme and settings are shared by the whole process, so each test sets them anew
    // before it makes a wizard.
    void SetUp() override
    {
        l10n::setUiRu(false);
        ui::applyTheme(buildTheme(Brightness::light));
        AppSettings::LoadOptions o = testing_support::englishSettingsIn(_tmp.path());
        s.load(std::move(o));
        s.notifyListeners();
    }
    // Some tests switch the interface to Russian; this undoes it even when an ASSERT ends the test
    // early.
    void TearDown() override { l10n::setUiRu(false); }

    ui::SetupWizard::Options options()
    {
        ui::SetupWizard::Options o;
        // The body has no wait in it, so a coroutine lambda will do here. `_answer` is read at
        // each check: a test that changes it sees the change with the next check, not before.
        o.services.checkAll = [this]() -> QCoro::Task<StatusMap> {
            ++_checks;
            const StatusMap answer = _answer;
            co_return answer;
        };
        // Asked again at each redraw, so a test changes the account by setting `_account` and
        // causing a redraw. `notifier` stays null, which leaves the settings notification or
        // `sync` to do that.
        o.account.signedInName = [this] { return _account; };
        o.account.signIn = [](QWidget*) -> QCoro::Task<void> { co_return; };
        return o;
    }
    // Searches the whole tree below `w` and reports a missing part by its object name.
    template <typename T>
    static T* part(QWidget* w, const QString& name)
    {
        auto* p = w->findChild<T*>(name);
        EXPECT_TRUE(p) << name.toStdString();
        return p;
    }
    // A part that does not exist is a test failure here, not merely a hidden one.
    static bool shown(QWidget* w, const QString& name) { return part<QWidget>(w, name)->isVisibleTo(w); }
    static void click(QWidget* w, const char* name) { part<QPushButton>(w, name)->click(); }

    QTemporaryDir _tmp;
    // A reference to the one settings object that the wizard writes to, so its choices can be read
    // back here without a reload.
    AppSettings& s = AppSettings::instance();
    int _checks = 0;
    StatusMap _answer;
    std::optional<QString> _account;
};

TEST_F(Wizard, StartWithNothingChosenEndsTheSetupWithTheDefaults)
{
    int done = 0;
    ui::SetupWizard wizard([&] { ++done; }, options());
    wizard.resize(1360, 860);
    wizard.show();
    EXPECT_EQ(part<QLabel>(&wizard, "wizardStepOf")->text(), "Step 1 of 5");
    EXPECT_FALSE(shown(&wizard, "wizardBack"));
    // Four clicks lead from step 0 to step 4, and the button must say "Next" before each of them;
    // only then does it become "Start".
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(part<QPushButton>(&wizard, "wizardNext")->text(), "Next");
        click(&wizard, "wizardNext");
    }
    EXPECT_EQ(part<QLabel>(&wizard, "wizardStepOf")->text(), "Step 5 of 5");
    EXPECT_EQ(part<QLabel>(&wizard, "wizardStepTitle")->text(), "Yandex Disk");
    EXPECT_EQ(part<QPushButton>(&wizard, "wizardNext")->text(), "Start");
    // Reaching the last step does not end the setup; the click on "Start" does.
    EXPECT_FALSE(s.wizardDone());
    click(&wizard, "wizardNext");
    EXPECT_TRUE(s.wizardDone());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(s.agent(), "claude");
    EXPECT_EQ(s.defaultLangs(), QStringList({"en"}));
    EXPECT_EQ(s.themeMode(), ThemeMode::system);
}

TEST_F(Wizard, EveryTabStopShowsTheRingAndEnterGoesOn)
{
    int done = 0;
    ui::SetupWizard wizard([&] { ++done; }, options());
    wizard.resize(1360, 860);
    ASSERT_TRUE(testing_support::activate(&wizard));
    // Before anything has the focus, the key goes to the wizard itself.
    const auto tab = [&] {
        testing_support::pressKey(QApplication::focusWidget() ? QApplication::focusWidget() : &wizard, Qt::Key_Tab);
    };
    // The first step's stops, once round: each one shows the ring.
    tab();
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first);
    // Counts the stops after the first one. With three stops the loop moves to the second (1), to
    // the third (2) and back to the first, where it ends before counting again. The limit of 20
    // ends it if the focus does not come round.
    int stops = 0;
    do {
        EXPECT_EQ(ui::focusRingTarget(), QApplication::focusWidget())
            << QApplication::focusWidget()->metaObject()->className();
        tab();
    } while (QApplication::focusWidget() != first && ++stops < 20);
    EXPECT_EQ(stops, 2); // after the first: the second segmented choice and Next, no frame between
    // Enter on any stop but Back takes the next step, the last one ends the setup.
    for (int step = 0; step < ui::SetupWizard::steps; ++step) {
        // Not on a button of the step's own (Back, a panel's Check), which Enter presses.
        const auto ownButton = [] {
            // Radio buttons, chips and segments are checkable and so do not count: Enter on them
            // must go on to the next step, as it does on Next.
            auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            return b && !b->isCheckable() && b->objectName() != u"wizardNext";
        };
        // Tabs past such buttons, at most 20 times, so that Enter is pressed on a stop that should
        // go on.
        for (int i = 0; i < 20 && ownButton(); ++i)
            tab();
        ASSERT_TRUE(QApplication::focusWidget()) << "step " << step;
        testing_support::pressKey(nullptr, Qt::Key_Return);
        // On the last step Enter ends the setup and there is no further step to compare; `done` is
        // checked after the loop.
        if (step < ui::SetupWizard::steps - 1) {
            EXPECT_EQ(wizard.state().step, step + 1);
        }
        // Moves the focus on inside the new step, so Enter is not simply pressed on the same
        // widget each time.
        tab();
    }
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(s.wizardDone());
}

// On the Agent step Tab goes from the agents to the components panel and then to Back and
// Next, as they stand on screen; the scrolling frame is no stop. Every step's controls are
// named in both languages.
TEST_F(Wizard, TabFollowsTheScreenAndEveryControlIsNamed)
{
    for (const Component& c : Doctor::components())
        _answer.insert(c.id, {}); // missing: the rows get their buttons when the check answers
    ui::SetupWizard wizard([] {}, options());
    wizard.resize(1360, 860);
    ASSERT_TRUE(testing_support::activate(&wizard));
    for (int step = 0; step < ui::SetupWizard::steps; ++step) {
        // Asked on each step in turn, because a step's controls do not exist before it is entered.
        EXPECT_EQ(ui_testing::unnamedInBothLanguages(&wizard), QStringList()) << "step " << step;
        if (step == 2) {
            // The rows' buttons are tab stops too, and they appear only when the check has
            // answered.
            ASSERT_TRUE(spinUntil([&] { return !wizard.panel()->state().checking; }));
            part<QRadioButton>(&wizard, "wizardAgent_claude")->setFocus(Qt::TabFocusReason);
            QStringList order;
            for (int i = 0; i < 30 && order.size() < 30; ++i) {
                QWidget* w = QApplication::focusWidget();
                ASSERT_TRUE(w);
                auto* panel = wizard.findChild<ui::ComponentsPanel*>();
                // Each stop is noted by its kind. One that fits none of them, such as a scrolling
                // frame, goes in under its class name and makes the comparison fail.
                order << (w->objectName() == u"wizardBack" || w->objectName() == u"wizardNext" ? w->objectName()
                          : panel && panel->isAncestorOf(w)                                    ? QStringLiteral("panel")
                          : qobject_cast<QRadioButton*>(w)                                     ? QStringLiteral("radio")
                                                                                               : w->metaObject()->className());
                testing_support::pressKey(w, Qt::Key_Tab);
                if (QApplication::focusWidget() == part<QRadioButton>(&wizard, "wizardAgent_claude"))
                    break;
            }
            // Keeps the first of each kind, so the many stops inside the panel become a single
            // "panel" and the list shows the order of the areas.
            order.removeDuplicates();
            EXPECT_EQ(order, QStringList({"radio", "panel", "wizardBack", "wizardNext"})) << order.join(", ").toStdString();
        }
        click(&wizard, "wizardNext");
    }
}

// The first frame holds the welcome step alone: a step's controls are made when it is first
// entered, in the language of that moment, and follow a switch from then on.
TEST_F(Wizard, AStepIsMadeWhenFirstEnteredAndFollowsTheLanguage)
{
    ui::SetupWizard wizard([] {}, options());
    EXPECT_FALSE(wizard.findChild<QRadioButton*>("wizardAgent_claude"));
    EXPECT_FALSE(wizard.findChild<ui::FilterChip*>("wizardLangChip_en"));
    EXPECT_FALSE(wizard.findChild<QPushButton*>("wizardYandexSignIn"));
    wizard.next();
    wizard.next();
    EXPECT_TRUE(part<QRadioButton>(&wizard, "wizardAgent_claude")->isChecked());
    // Entering the Agent step makes that page alone; the languages page is still not there.
    EXPECT_FALSE(wizard.findChild<ui::FilterChip*>("wizardLangChip_en"));
    // Switched while the Agent step is open, so its finished page has to be redrawn, while the
    // languages page is made in Russian from the start.
    s.setLang("ru");
    EXPECT_EQ(part<QLabel>(&wizard, "wizardAgentText")->text().left(8), QString::fromUtf8("Выберите"));
    wizard.next();
    for (const char* code : {"en", "ru"})
        EXPECT_EQ(part<ui::FilterChip>(&wizard, QStringLiteral("wizardLangChip_") + code)->isChecked(),
                  s.defaultLangs().contains(code));
    EXPECT_EQ(part<QLabel>(&wizard, "wizardLangsText")->text().left(3), QString::fromUtf8("Всё"));
    s.setLang("en");
    EXPECT_EQ(part<QLabel>(&wizard, "wizardLangsText")->text().left(10), "Everything");
    // The Agent page is no longer the open one, yet it must have followed the switch back as well.
    EXPECT_EQ(part<QLabel>(&wizard, "wizardAgentText")->text().left(6), "Choose");
}

TEST_F(Wizard, LanguageThemeAndVideoLanguagesAreStoredAtOnce)
{
    ui::SetupWizard wizard([] {}, options());
    auto* lang = part<ui::SegmentedButton>(&wizard, "wizardLang");
    EXPECT_EQ(lang->current(), 0);
    lang->segment(1)->click();
    EXPECT_EQ(s.lang(), "ru");
    EXPECT_EQ(part<QLabel>(&wizard, "wizardStepTitle")->text(), QString::fromUtf8("Добро пожаловать"));
    EXPECT_EQ(part<QPushButton>(&wizard, "wizardNext")->text(), QString::fromUtf8("Далее"));
    EXPECT_EQ(lang->segment(0)->text(), QString::fromUtf8("Как в системе"));
    // The first segment follows the system and is stored as an empty code, not as the language the
    // system happens to have.
    lang->segment(0)->click();
    EXPECT_EQ(s.lang(), "");
    EXPECT_EQ(part<QLabel>(&wizard, "wizardStepTitle")->text(), "Welcome");
    part<ui::SegmentedButton>(&wizard, "wizardTheme")->segment(2)->click();
    EXPECT_EQ(s.themeMode(), ThemeMode::dark);
    s.setThemeMode(ThemeMode::system);

    // From step 0 to step 3, the video languages.
    for (int i = 0; i < 3; ++i)
        wizard.next();
    auto* en = part<ui::FilterChip>(&wizard, "wizardLangChip_en");
    auto* ru = part<ui::FilterChip>(&wizard, "wizardLangChip_ru");
    EXPECT_TRUE(en->isChecked());
    EXPECT_FALSE(ru->isChecked());
    en->click(); // the only language stays
    EXPECT_TRUE(en->isChecked());
    EXPECT_EQ(s.defaultLangs(), QStringList({"en"}));
    // The order matters: "en" can be switched off only once it is not the last one. The stored
    // list goes from en to en and ru, then to ru alone.
    ru->click();
    en->click();
    EXPECT_EQ(s.defaultLangs(), QStringList({"ru"}));
    EXPECT_FALSE(en->isChecked());
    EXPECT_TRUE(ru->isChecked());
}

TEST_F(Wizard, ThePanelMovesBetweenComponentsAndAgentAndComesNewFromElsewhere)
{
    ui::SetupWizard wizard([] {}, options());
    wizard.resize(1360, 860);
    wizard.show();
    wizard.next(); // Components, from Welcome: a new panel checks
    EXPECT_TRUE(shown(&wizard, "wizardWarning")); // before the first report
    ASSERT_TRUE(spinUntil([&] { return _checks == 1 && wizard.panel() && !wizard.panel()->state().checking; }));
    // The answer was empty, so the required components are still not known to be there and the
    // warning stays after the check.
    EXPECT_TRUE(shown(&wizard, "wizardWarning"));
    // Kept to tell later whether the wizard reused this panel or made another.
    ui::ComponentsPanel* first = wizard.panel();
    EXPECT_TRUE(first->row("node")->isVisibleTo(first));
    EXPECT_FALSE(first->row("claude")->isVisibleTo(first));

    wizard.next(); // Agent: the same panel, no check
    // Time for an unwanted check to start; without this wait the count could be read too early to
    // notice one.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(30)));
    EXPECT_EQ(_checks, 1);
    EXPECT_EQ(wizard.panel(), first);
    EXPECT_TRUE(first->row("claude")->isVisibleTo(first));
    EXPECT_FALSE(first->row("node")->isVisibleTo(first));
    EXPECT_TRUE(first->isVisibleTo(&wizard));

    // A check from the Agent step merges; then the required ones are there.
    for (const char* id : {"node", "ffmpeg", "browser"})
        _answer.insert(id, {true, "x"});
    first->recheck();
    ASSERT_TRUE(spinUntil([&] { return _checks == 2 && !first->state().checking; }));
    wizard.back(); // Components again: same panel, no check, no warning
    EXPECT_EQ(wizard.panel(), first);
    EXPECT_FALSE(shown(&wizard, "wizardWarning"));
    EXPECT_EQ(_checks, 2);

    wizard.next();
    wizard.next(); // Languages
    // The panel is shared only between the two neighbouring steps, so coming back from Languages
    // must make another one, and its first check brings the count to 3.
    wizard.back(); // Agent from Languages: a new panel checks
    ASSERT_TRUE(spinUntil([&] { return _checks == 3; }));
    // `first` is only compared here and not followed, as the panel it pointed to may be gone.
    EXPECT_NE(wizard.panel(), first);
    EXPECT_FALSE(shown(&wizard, "wizardWarning"));
}

TEST_F(Wizard, ChoosingAnAgentStoresItAndLmStudioKeepsItsModelWhileDown)
{
    // An address where no LM Studio answers, so the choice of the agent has to be stored without
    // any help from the server.
    s.setLmUrl(testing_support::LmStudioFake::downUrl());
    ui::SetupWizard wizard([] {}, options());
    wizard.next();
    wizard.next();
    EXPECT_TRUE(part<QRadioButton>(&wizard, "wizardAgent_claude")->isChecked());
    part<QRadioButton>(&wizard, "wizardAgent_codex")->click();
    EXPECT_EQ(s.agent(), "codex");
    part<QRadioButton>(&wizard, "wizardAgent_lmstudio")->click();
    EXPECT_EQ(s.agent(), "lmstudio");
    // Gives the model lookup time to fail; the stored model must still be empty afterwards.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(s.lmModel(), "");

    testing_support::LmStudioFake fake;
    fake.models = R"({"data":[{"id":"qwen2.5-7b"}]})";
    s.setLmUrl(fake.url());
    // LM Studio is already the chosen agent, so this click changes no selection. It must still
    // start a new lookup, which now finds the one model the fake offers.
    part<QRadioButton>(&wizard, "wizardAgent_lmstudio")->click();
    ASSERT_TRUE(spinUntil([&] { return s.lmModel() == "qwen2.5-7b"; }));
}

TEST_F(Wizard, TheYandexStepFollowsTheAccount)
{
    ui::SetupWizard wizard([] {}, options());
    for (int i = 0; i < 4; ++i)
        wizard.next();
    EXPECT_TRUE(shown(&wizard, "wizardYandexSignIn"));
    EXPECT_FALSE(shown(&wizard, "wizardYandexSignedIn"));
    _account = "Ivan Petrov";
    // The fixture's account has no notifier, so the settings notification is what makes the wizard
    // redraw.
    s.notifyListeners();
    EXPECT_FALSE(shown(&wizard, "wizardYandexSignIn"));
    EXPECT_TRUE(shown(&wizard, "wizardYandexSignedIn"));
    EXPECT_EQ(part<QLabel>(&wizard, "wizardYandexName")->text(), "Ivan Petrov");

    // The program's account: the display name, else the login; its changes redraw.
    qputenv("CF_YANDEX_DISK_URL", "http://127.0.0.1:9/");
    qputenv("CF_YANDEX_INFO_URL", "http://127.0.0.1:9/");
    qputenv("CF_YANDEX_OAUTH_URL", "http://127.0.0.1:9/");
    // The three addresses set above lead to a local port, so the real account object contacts no
    // Yandex server in this test.
    yandex::YandexAccount& account = yandex::YandexAccount::instance();
    // The short constructor takes the default options and with them `WizardAccount::stored()`.
    ui::SetupWizard real([] {});
    for (int i = 0; i < 4; ++i)
        real.next();
    EXPECT_TRUE(shown(&real, "wizardYandexSignIn"));
    s.setYandexAppPath("disk:/Apps/C");
    // The display name is empty on purpose, which makes the login the name to show.
    s.setYandexUser(R"({"login":"ivan","display_name":"","avatar":null})");
    s.setYandexToken(R"({"access_token":"good-token"})");
    // Reads the path, user and token just stored. It also starts a refresh, and the account must
    // still be signed in when that has ended.
    account.load();
    ASSERT_TRUE(spinUntil([&] { return !account.refreshing(); }));
    ASSERT_TRUE(account.signedIn());
    EXPECT_EQ(ui::WizardAccount::stored().signedInName(), QString("ivan"));
    EXPECT_EQ(part<QLabel>(&real, "wizardYandexName")->text(), "ivan");
    account.signOut();
    EXPECT_EQ(ui::WizardAccount::stored().signedInName(), std::nullopt);
    // Checked without a wait: the sign-out must have redrawn the step by the time it returns.
    EXPECT_TRUE(shown(&real, "wizardYandexSignIn"));
    // The environment belongs to the whole process, so the addresses are removed for the tests
    // that follow.
    for (const char* name : {"CF_YANDEX_DISK_URL", "CF_YANDEX_INFO_URL", "CF_YANDEX_OAUTH_URL"})
        qunsetenv(name);
}

TEST_F(Wizard, ShotWizardSteps)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    StatusMap map;
    for (const Component& c : Doctor::components())
        map.insert(c.id, {});
    map.insert("node", {true, "v20.19.2"});
    map.insert("ffmpeg", {true, "5.1.6-0+deb12u1"});
    map.insert("claude", {true, "2.0.1 (Claude Code)"});
    _answer = map;
    // Two rounds, English in the light theme and Russian in the dark one. Each sets language and
    // theme before it makes its wizard, so ten pictures come out, from "wizard-0-en" to
    // "wizard-4-ru".
    for (const bool ru : {false, true}) {
        s.setLang(ru ? "ru" : "en");
        const Brightness b = ru ? Brightness::dark : Brightness::light;
        ui::applyTheme(buildTheme(b));
        ui::SetupWizard wizard([] {}, options());
        // Qt paints a style sheet's background on a plain QWidget subclass only when this
        // attribute is set.
        wizard.setAttribute(Qt::WA_StyledBackground);
        wizard.resize(1360, 860);
        wizard.show();
        for (int step = 0; step < ui::SetupWizard::steps; ++step) {
            // The last step is shown signed out in the first round and signed in in the second.
            if (step == 4)
                _account = ru ? std::optional<QString>("Иван") : std::nullopt;
            // `_account` changes without any notification, so the redraw has to be asked for.
            wizard.sync();
            // Steps without a panel are ready at once; with one, the picture waits for the check,
            // or it would show spinners.
            spinUntil([&] { return !wizard.panel() || !wizard.panel()->state().checking; });
            testing_support::saveShot(&wizard, QString("wizard-%1-%2").arg(step).arg(ru ? "ru" : "en"));
            // After the last picture this ends the setup, which stores `wizard_done` and calls the
            // empty callback.
            wizard.next();
        }
        _account.reset();
    }
    // `TearDown` resets the interface language but not the theme, so both are put back here.
    s.setLang("en");
    ui::applyTheme(buildTheme(Brightness::light));
}

} // namespace
