/*
 * Drives the settings page through its own widgets and checks both what the page shows and what
 * ends up in the settings file, the secret store, the agent queue and the Yandex account. A
 * fixture reloads the process-wide AppSettings from a temporary directory for each test, points
 * the account at a local fake server and builds the page on first use. Data is then followed both
 * ways: a click or key press has to store a setting, and a setting changed by code has to show on
 * a page that is already open. Two derived fixtures add the template editor with prepared entries
 * and the Yandex section. The settings and the queue are singletons, so set-up and tear-down have
 * to bring them back to a known state around every test.
 */
#include "app/ui/settings/settings_screen.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/settings/agent_card.h"
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/setup/setup_wizard.h"
#include "app/ui/settings/template_editor.h"
#include "app/ui/settings/yandex_settings.h"
#include "support/json.h"
#include "testing/keys.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"
#include "testing/ui/activation.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace core;
using namespace models;
using namespace promo;

using testing_support::await;
using testing_support::spinUntil;
using yandex_testing::YandexFake;

namespace {

// An empty result for the component check, so opening the page in a test inspects nothing on the
// machine.
doctor::StatusMap noStatuses()
{
    return {};
}

// Base fixture for the page tests. The order is: load the settings, reset the queue, create the
// account, and leave the page unbuilt until a test asks for it. A test can therefore change
// settings before the first screen() or part() call to test how the page is built, or after it to
// test how the page follows changes.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interface starts in English because most tests compare English texts. The directory
        // is the one that file() and stored() read, so both see what this instance writes.
        AppSettings::LoadOptions o = testing_support::englishSettingsIn(_tmp.path());
        // The test keeps its own share of the secret store, so a second load can be given the same
        // store and find the secrets again.
        o.secrets = secrets;
        s.load(std::move(o));
        s.notifyListeners();
        ui::applyTheme(buildTheme(Brightness::light));
        // The queue is a singleton and a pause left by an earlier test would carry over, so it is
        // reset before the test as well as after it.
        testing_support::await(SetQueue::instance().reset());
        yandex::YandexAccount::Options a;
        // All four addresses lead to the fake server, so signing in and refreshing stay local.
        a.urls = yandex::YandexUrls{fake.base(), fake.base(), fake.base(), fake.base()};
        a.disk.baseUrl = fake.diskUrl();
        // Waits in the Disk client finish at once, so a retry or a poll costs no test time.
        a.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        account = std::make_unique<yandex::YandexAccount>(a);
    }
    void TearDown() override
    {
        // A refresh still running uses the account and the fake server, which are destroyed right
        // after this method, so it is given time to end first.
        spinUntil([&] { return !account->refreshing(); });
        // Clears the processor count that the agent limit test sets; it lives in the singleton and
        // would reach later tests.
        SetQueue::instance().setProcessorCount(0);
        testing_support::await(SetQueue::instance().reset());
        // Several tests end with a Russian interface. The language flag is global, so it is put
        // back for tests that expect English.
        l10n::setUiRu(false);
    }

    // Options with every outside effect replaced. They hold a plain pointer to the account and a
    // lambda that captures the fixture, so a page made from them must not be used after the
    // fixture is gone.
    ui::SettingsScreen::Options options()
    {
        ui::SettingsScreen::Options o;
        o.account = account.get();
        o.openUrl = [](QString) -> QCoro::Task<void> { co_return; };
        // Records each link and answers with openWorks, which lets a test switch to failing links
        // while the page is already open.
        o.openLink = [this](const QUrl& url) {
            opened << url.toString();
            return openWorks;
        };
        // The inner lambda is the coroutine. It captures nothing, so it does not matter that the
        // lambda object itself is gone once the call returns.
        o.components.checkAll = [] { return []() -> QCoro::Task<doctor::StatusMap> { co_return noStatuses(); }(); };
        return o;
    }
    // The screen inside a window that hosts notices.
    ui::SettingsScreen* screen()
    {
        // Built once per test, and later calls return the same page. Tests rely on that when they
        // keep widget pointers across several part() calls.
        if (!_screen) {
            window = std::make_unique<QWidget>();
            window->resize(1200, 820);
            // The notice host is installed on the window before the page exists, so SnackHost::of
            // finds it from the page.
            ui::SnackHost::install(window.get());
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            // The window is the parent and owns the page; _screen is just a borrowed pointer.
            _screen = new ui::SettingsScreen(options(), window.get());
            layout->addWidget(_screen);
            window->show();
        }
        return _screen;
    }
    // Finds a widget by object name and builds the page if needed. Widgets of sections that are
    // not selected are found too, so many tests click a control without choosing its section.
    // ASSERT cannot be used in a function that returns a value, so a missing widget is reported by
    // name and null is returned.
    template <typename T>
    T* part(const char* name)
    {
        T* w = screen()->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    // The whole settings file as text, for checks that nothing was written or that a secret
    // appears nowhere in it.
    QString file() const { return QString::fromUtf8(testing_support::readFile(_tmp.filePath("settings.ini"))); }
    // Reads one key through a separate QSettings object, so the test sees the persisted value and
    // not the one AppSettings holds in memory. A missing key gives an empty string.
    QString stored(const char* key) const
    {
        return QSettings(_tmp.filePath("settings.ini"), QSettings::IniFormat).value(key).toString();
    }

    QTemporaryDir _tmp;
    AppSettings& s = AppSettings::instance();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    YandexFake fake;
    // Members are destroyed in reverse order, so the window and its page go before the account
    // they point to, and the account goes before the fake server it talks to. Keep this
    // declaration order.
    std::unique_ptr<yandex::YandexAccount> account;
    std::unique_ptr<QWidget> window;
    ui::SettingsScreen* _screen = nullptr;
    QStringList opened;
    bool openWorks = true;
};

// Real key presses into the focused field.
void typeKeys(QWidget* field, const QString& text)
{
    for (const QChar c : text) {
        // For Latin letters, digits and space the upper-case character code equals the Qt key
        // code: 'c' becomes 'C', 0x43, which is Qt::Key_C. The character that gets inserted comes
        // from the event's text, so its case is kept.
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // sendEvent delivers synchronously, so the field has handled one character before the next
        // is sent.
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// ---- the page

TEST_F(Settings, OpensAtGeneralAndTheListChoosesTheSection)
{
    ui::SettingsScreen* page = screen();
    EXPECT_EQ(page->state().section, 0);
    EXPECT_EQ(page->findChild<ui::PageBar*>()->title(), "Settings");
    QStringList names;
    for (int i = 0; i < page->list()->count(); ++i)
        names << page->list()->item(i)->text();
    // The order matters as well as the names: a row number is used as the section index below.
    EXPECT_EQ(names, (QStringList{"General", "Agent", "Video", "Templates", "Yandex", "Components", "About"}));
    page->list()->setCurrentRow(ui::SettingsScreen::about);
    EXPECT_EQ(page->state().section, ui::SettingsScreen::about);
    EXPECT_TRUE(page->section(ui::SettingsScreen::about)->isVisible());
    EXPECT_FALSE(page->section(ui::SettingsScreen::general)->isVisible());
    // A language change has to rename the rows in place. Rebuilding the list could lose the chosen
    // row, hence the section check at the end.
    s.setLang("ru");
    EXPECT_EQ(page->list()->item(0)->text(), QString::fromUtf8("Общие"));
    EXPECT_EQ(page->findChild<ui::PageBar*>()->title(), QString::fromUtf8("Настройки"));
    EXPECT_EQ(page->state().section, ui::SettingsScreen::about);
}

// Uses the real application window instead of the fixture's own, because the outcome depends on
// the page stack and on the root below the page.
TEST_F(Settings, RunningTheWizardAgainClosesThePageAndTheRootShowsTheWizard)
{
    s.setWizardDone(true);
    ui::ClipforgeApp app;
    app.resize(1300, 820);
    app.show();
    // A guarded pointer, which turns null when the page is deleted; that is how the last check
    // sees the deletion.
    QPointer<ui::SettingsScreen> page = new ui::SettingsScreen(options());
    app.pages()->push(page);
    ASSERT_TRUE(page->isVisible());
    page->findChild<QPushButton*>("runWizardAgain")->click();
    EXPECT_FALSE(s.wizardDone());
    // Depth 1 means that just the root is left on the stack.
    EXPECT_EQ(app.pages()->depth(), 1);
    ASSERT_TRUE(app.root()->wizard());
    EXPECT_TRUE(app.root()->wizard()->isVisible());
    // Deletion requested with deleteLater waits for an event loop, and none runs here, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

// ---- General

TEST_F(Settings, LanguageAndThemeSegmentsShowAndStoreTheRawSettings)
{
    auto* lang = part<ui::SegmentedButton>("settingsLang");
    auto* theme = part<ui::SegmentedButton>("settingsTheme");
    EXPECT_EQ(lang->current(), 0); // unset: follows the system
    EXPECT_EQ(theme->current(), 0);
    lang->segment(2)->click();
    EXPECT_EQ(s.lang(), "en");
    theme->segment(2)->click();
    // Reads the file and not the getter, so the raw stored word is checked.
    EXPECT_EQ(stored("theme"), "dark");
    EXPECT_EQ(theme->current(), 2);
    // A language no segment holds selects none, also while the page is shown.
    s.set("lang", "de");
    EXPECT_EQ(lang->current(), -1);
    // "System" is stored as an empty string, not as the language it currently resolves to.
    lang->segment(0)->click();
    EXPECT_EQ(s.lang(), "");
    EXPECT_EQ(lang->current(), 0);

    auto* posting = part<ui::SwitchRow>("autoPublish");
    // Nothing is stored yet, so this also fixes the default: posting starts switched on.
    EXPECT_TRUE(posting->control()->isChecked());
    posting->control()->click();
    EXPECT_FALSE(s.autoPublish());
}

// The language and theme segments, the switches and the default language chips act on their
// state, however it changed: a click, the space key, the toggle a screen reader's action
// calls, the accessibility interface's own action, a program. Each way stores the setting.
TEST_F(Settings, EveryWayOfChangingAControlStoresItsSetting)
{
    for (const testing_support::Activation way : testing_support::activations) {
        SCOPED_TRACE(testing_support::activationName(way));
        // Each round starts from the same values, set through AppSettings while the page stays
        // open from the first round on. The ASSERT on segment 1 below proves that the page
        // followed them before the control is used.
        s.set("lang", "ru");
        s.set("theme", "light");
        s.setAutoPublish(true);
        s.setDefaultLangs({"ru", "en"});
        auto* lang = part<ui::SegmentedButton>("settingsLang");
        auto* theme = part<ui::SegmentedButton>("settingsTheme");
        ASSERT_EQ(lang->current(), 1);
        testing_support::activate(lang->segment(2), way);
        EXPECT_EQ(stored("lang"), "en");
        EXPECT_EQ(lang->current(), 2);
        testing_support::activate(theme->segment(2), way);
        EXPECT_EQ(stored("theme"), "dark");
        EXPECT_EQ(theme->current(), 2);
        auto* posting = part<ui::SwitchRow>("autoPublish");
        testing_support::activate(posting->control(), way);
        EXPECT_FALSE(s.autoPublish());
        auto* en = part<QAbstractButton>("defaultLang_en");
        testing_support::activate(en, way);
        // The chips started with ru and en both selected, so using the en chip takes it out and
        // leaves ru.
        EXPECT_EQ(s.defaultLangs(), QStringList{"ru"});
        // Unchecking the selected segment leaves it selected and the setting as it was.
        if (way == testing_support::Activation::toggle || way == testing_support::Activation::setChecked) {
            testing_support::activate(theme->segment(2), way);
            EXPECT_EQ(stored("theme"), "dark");
            EXPECT_EQ(theme->current(), 2);
        }
    }
}

// Tab goes down the General section as it reads, entering each choice at its selected
// segment ("System" while the theme follows the system).
TEST_F(Settings, TabGoesThroughGeneralInItsVisualOrder)
{
    auto* lang = part<ui::SegmentedButton>("settingsLang");
    auto* theme = part<ui::SegmentedButton>("settingsTheme");
    // Keyboard focus needs an active window, so without this the Tab presses would lead nowhere.
    ASSERT_TRUE(testing_support::activate(window.get()));
    // Focus is left on a segment that is not selected. If Tab returned to the segment focused
    // last, the first stop would be segment 2 instead of the selected segment 0.
    theme->segment(2)->setFocus(Qt::MouseFocusReason); // pointed at, not chosen
    lang->segment(0)->setFocus(Qt::TabFocusReason);
    QList<QWidget*> stops;
    for (int i = 0; i < 3; ++i) {
        testing_support::pressKey(nullptr, Qt::Key_Tab);
        stops << QApplication::focusWidget();
    }
    // Three presses from the language choice: the theme choice at "System", the wizard button,
    // then the posting switch.
    EXPECT_EQ(stops, QList<QWidget*>({theme->segment(0), part<QWidget>("runWizardAgain"),
                                      part<ui::SwitchRow>("autoPublish")->control()}));
}

// ---- Agent

TEST_F(Settings, AutomaticAgentLimitFollowsTheProcessorsAndTheSliderResumesThePausedQueue)
{
    // A stored limit of 0 means automatic, and the text shows the number worked out from the
    // processor count: 16 processors give 4, while 2 and 1 both give 1, so a small machine still
    // gets one agent.
    struct Case {
        int processors;
        const char* text;
    };
    for (const Case c : {Case{16, "Auto (4)"}, Case{2, "Auto (1)"}, Case{1, "Auto (1)"}}) {
        SetQueue::instance().setProcessorCount(c.processors);
        EXPECT_EQ(settings_detail::AgentSection::limitText(0), c.text) << c.processors;
    }
    SetQueue::instance().setProcessorCount(16);
    screen()->select(ui::SettingsScreen::agent);
    auto* text = part<QLabel>("maxAgentsText");
    EXPECT_EQ(text->text(), "Auto (4)");

    // A change from elsewhere moves the slider without resuming anything.
    SetQueue::instance().pauseQueue();
    // This change comes from the settings and not from the slider. The page has to move the slider
    // to 5 without treating that move as the user's, or the paused queue would start again.
    s.setMaxAgents(5);
    auto* slider = part<QSlider>("maxAgentsSlider");
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(text->text(), "5");
    EXPECT_TRUE(SetQueue::instance().paused());

    // One step down, as the arrow key does it: 5 becomes 4. A change that starts at the slider
    // stores the limit and also resumes the queue.
    slider->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(s.maxAgents(), 4);
    EXPECT_FALSE(SetQueue::instance().paused());
    SetQueue::instance().pauseQueue();
    // Calling setValue on the slider counts as a change made at the slider too, so it stores 0 and
    // resumes. The page tells its own updates apart from these, not mouse input from code.
    slider->setValue(0);
    EXPECT_EQ(s.maxAgents(), 0);
    EXPECT_FALSE(SetQueue::instance().paused());
    EXPECT_EQ(text->text(), "Auto (4)");
    s.setLang("ru");
    EXPECT_EQ(text->text(), QString::fromUtf8("Авто (4)"));
}

TEST_F(Settings, DefaultAgentStoresTheKindAndLmStudioKeepsAModelAlreadySet)
{
    // Set before LM Studio is chosen, because choosing it must not replace a model that is already
    // there.
    s.setLmModel("qwen-7b");
    auto* agent = part<ui::SegmentedButton>("settingsAgent");
    EXPECT_EQ(agent->current(), 0);
    s.setAgent("nonsense");
    EXPECT_EQ(agent->current(), 0); // counts as claude
    agent->segment(1)->click();
    EXPECT_EQ(s.agent(), "codex");
    agent->segment(3)->click();
    EXPECT_EQ(s.agent(), "lmstudio");
    // The condition is never true, so this just runs the event loop for 100 ms. Work started by
    // the click gets its chance to overwrite the model before the check.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(s.lmModel(), "qwen-7b");
    EXPECT_EQ(agent->current(), 3);
}

TEST_F(Settings, TypingIntoAnAgentCardSurvivesSettingsNotifications)
{
    screen()->select(ui::SettingsScreen::agent);
    ui::AgentCard* codex = nullptr;
    // The card is picked by its kind, and the command field is then looked up inside that card, so
    // a field of the same name in another card cannot be taken by mistake.
    for (ui::AgentCard* card : screen()->findChildren<ui::AgentCard*>())
        if (card->kind() == AgentKind::codex)
            codex = card;
    ASSERT_TRUE(codex);
    auto* cmd = codex->findChild<QLineEdit*>("agentCmd");
    ASSERT_TRUE(cmd);
    window->activateWindow();
    cmd->setFocus();
    // Focus may arrive later than the call, and the test is about a field in use, so typing waits
    // for it.
    ASSERT_TRUE(spinUntil([&] { return cmd->hasFocus(); }, 2000));
    // The trailing space is deliberate. If a notification refilled the field from a trimmed value,
    // the space would be lost and the text would become "codexexec".
    typeKeys(cmd, "codex ");
    s.setMaxAgents(2); // other settings notify in between
    typeKeys(cmd, "exec");
    s.setAutoUpload(false);
    // Position 5 is right after "codex", so typing X gives "codexX exec" and leaves the cursor at
    // 6. A refill of the field would typically move the cursor to the end, which the position
    // check would catch.
    cmd->setCursorPosition(5);
    typeKeys(cmd, "X");
    s.setLang("ru");
    EXPECT_TRUE(cmd->hasFocus());
    EXPECT_EQ(cmd->text(), "codexX exec");
    EXPECT_EQ(cmd->cursorPosition(), 6);
    EXPECT_EQ(s.agentCmd("codex"), "codexX exec");
    EXPECT_EQ(codex, screen()->findChildren<ui::AgentCard*>().value(1)); // the same card, not a new one
}

TEST_F(Settings, ResumeAfterLimitSwitchStores)
{
    // With nothing stored the switch starts on, so a single click has to store "off".
    auto* resume = part<ui::SwitchRow>("resumeOnLimit");
    EXPECT_TRUE(resume->control()->isChecked());
    resume->control()->click();
    EXPECT_FALSE(s.resumeOnLimit());
}

// ---- Video

TEST_F(Settings, DefaultLanguageChipsKeepTheLastOneAndAddInOrder)
{
    auto* ru = part<ui::FilterChip>("defaultLang_ru");
    auto* en = part<ui::FilterChip>("defaultLang_en");
    // Unset with an English interface: English alone.
    EXPECT_TRUE(en->isChecked());
    EXPECT_FALSE(ru->isChecked());

    s.setDefaultLangs({"ru"});
    EXPECT_TRUE(ru->isChecked());
    // Two separate checks that nothing happens: the file comparison would catch a write, and the
    // counter would catch a notification even if the stored values stayed equal.
    const QString before = file();
    int notified = 0;
    // The lambda refers to a local counter while AppSettings outlives the test, so the connection
    // is cut again right after the click.
    const auto counting = QObject::connect(&s, &AppSettings::changed, [&] { ++notified; });
    ru->click(); // the only one: nothing is stored and it stays selected
    QObject::disconnect(counting);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(ru->isChecked());
    en->click();
    // A newly selected language goes to the end of the list. After ru is removed and selected
    // again the result is en, ru, so the order follows the clicks and not the order of the chips.
    EXPECT_EQ(s.defaultLangs(), (QStringList{"ru", "en"}));
    ru->click();
    EXPECT_EQ(s.defaultLangs(), QStringList{"en"});
    ru->click();
    EXPECT_EQ(s.defaultLangs(), (QStringList{"en", "ru"}));
}

// ---- About

TEST_F(Settings, AboutLinksForBothLanguagesAndTheMailSubject)
{
    // The links depend on the two arguments alone, so both languages are checked without opening a
    // page or changing the interface language.
    const QList<ui::AboutLink> en = ui::aboutLinks(false, "1.8.0");
    ASSERT_EQ(en.size(), 4);
    const QStringList kinds = {en[0].kind, en[1].kind, en[2].kind, en[3].kind};
    EXPECT_EQ(kinds, (QStringList{"site", "all", "terms", "mail"}));
    EXPECT_EQ(en[0].uri.toString(), "https://clipforge.example/en");
    EXPECT_EQ(en[0].label, "clipforge.example");
    EXPECT_EQ(en[1].uri.toString(), "https://norvik.example/en");
    EXPECT_EQ(en[1].label, "norvik.example");
    EXPECT_EQ(en[2].uri.toString(), "https://clipforge.example/en/terms");
    EXPECT_EQ(en[2].label, "clipforge.example/en/terms");
    EXPECT_EQ(en[3].label, "feedback@norvik.example");
    // Compared in fully encoded form because the space between name and version has to reach the
    // mail program as %20.
    EXPECT_TRUE(en[3].uri.toString(QUrl::FullyEncoded).endsWith("subject=Clipforge%201.8.0"))
        << en[3].uri.toString(QUrl::FullyEncoded).toStdString();
    EXPECT_EQ(en[3].uri.scheme(), "mailto");

    const QList<ui::AboutLink> ru = ui::aboutLinks(true, "");
    EXPECT_EQ(ru[0].uri.toString(), "https://clipforge.example/");
    EXPECT_EQ(ru[1].uri.toString(), "https://norvik.example/");
    EXPECT_EQ(ru[2].uri.toString(), "https://clipforge.example/terms");
    EXPECT_EQ(ru[2].label, "clipforge.example/terms");
    // With an empty version the subject is the bare name, without a trailing space, and it is the
    // first item of the query.
    EXPECT_TRUE(ru[3].uri.toString(QUrl::FullyEncoded).endsWith("?subject=Clipforge"))
        << ru[3].uri.toString(QUrl::FullyEncoded).toStdString();
}

TEST_F(Settings, AboutShowsTheVersionAndOpensLinksAMailFailureCopiesTheAddress)
{
    screen()->select(ui::SettingsScreen::about);
    // The version and build are literals here and again in the Russian check at the end, so both
    // have to follow a change of the application's version.
    EXPECT_EQ(part<QLabel>("aboutVersion")->text(), "Version 1.8.0 (build 20)");
    EXPECT_EQ(part<QLabel>("aboutPackage")->text(), "org.xnorvik.clipforge");
    ui::SnackHost* host = ui::SnackHost::of(screen());

    part<QPushButton>("aboutLink_site")->click();
    EXPECT_EQ(opened, QStringList{"https://clipforge.example/en"});
    EXPECT_FALSE(host->isShowing());

    openWorks = false;
    // A known text in the clipboard makes it visible whether the next click replaced it.
    QGuiApplication::clipboard()->setText("untouched");
    part<QPushButton>("aboutLink_terms")->click();
    EXPECT_FALSE(host->isShowing()); // a website that does not open shows nothing
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
    // Mail is the one link whose failure is reported: the address goes to the clipboard and a
    // notice says so, because the user can still write to it by hand.
    part<QPushButton>("aboutLink_mail")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "feedback@norvik.example");
    EXPECT_EQ(host->currentText(), "No mail app opened — the address is copied: feedback@norvik.example");

    // An opener that throws counts as a failure.
    ui::AboutSection about([](const QUrl&) -> bool { throw std::runtime_error("no handler"); }, {}, window.get());
    // Cleared again, since the address is still there from the previous click and would make the
    // check below pass by itself.
    QGuiApplication::clipboard()->setText("untouched");
    about.open(ui::aboutLinks(false, "1.8.0")[3]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "feedback@norvik.example");
    s.setLang("ru");
    EXPECT_EQ(part<QLabel>("aboutVersion")->text(), QString::fromUtf8("Версия 1.8.0 (сборка 20)"));
}

// ---- Templates

// The stored list as the settings file holds it.
support::Json storedTemplates(const QString& iniFile)
{
    // The whole list is one JSON text under a single key. A missing or unreadable value gives an
    // empty Json, whose size is 0, so a size check in the test fails instead of an exception being
    // thrown.
    const QString text = QSettings(iniFile, QSettings::IniFormat).value("custom_templates").toString();
    return support::parseJson(text).value_or(support::Json());
}

// Fixture for the template editor. It stores three entries, one with an id and two without, before
// the page is first built, so the editor already shows them when a test starts.
class Templates : public Settings {
protected:
    void SetUp() override
    {
        Settings::SetUp();
        // Two entries without an id, as an older file or a hand edit may leave them.
        s.set("custom_templates", R"([{"id":"c_aaaaaa","name":"One","reason":"r1","hint":"h1","changes":"true"},)"
                                  R"({"name":"Loose","reason":"x"},{"name":"Loose 2"}])");
        screen()->select(ui::SettingsScreen::templates);
        editor = screen()->findChild<ui::TemplateEditor*>();
    }
    // Runs the editor's dialog for `edited`, fills what `fill` sets and presses Save.
    void save(std::optional<TemplateFields> edited, const std::function<void(ui::TemplateDialog*)>& fill)
    {
        // Set when the edit coroutine has finished. The coroutine refers to this local variable,
        // so save() waits for it before returning.
        bool done = false;
        // The editor, the fields and the flag are passed as parameters and not captured:
        // parameters live in the coroutine's frame, while captures would vanish with the temporary
        // lambda as soon as the coroutine first suspends.
        startDetached([](ui::TemplateEditor* e, std::optional<TemplateFields> t, bool& d) -> QCoro::Task<void> {
            co_await e->edit(std::move(t));
            d = true;
        }(editor, std::move(edited), done), "edit");
        ui::TemplateDialog* dialog = nullptr;
        // The dialog appears from the event loop, so it has to exist and be visible before it is
        // filled.
        ASSERT_TRUE(spinUntil([&] { return (dialog = window->findChild<ui::TemplateDialog*>()) && dialog->isVisible(); }));
        fill(dialog);
        dialog->findChild<QPushButton*>("saveButton")->click();
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }
    static void name(ui::TemplateDialog* d, const QString& text) { d->findChild<QLineEdit*>("templateNameField")->setText(text); }
    // The cards of one kind in the order findChildren returns them, leaving out those that are
    // hidden. Visibility is judged relative to the editor, so the result does not depend on
    // whether the window itself is shown.
    QList<QFrame*> cards(const char* kind) const
    {
        QCoreApplication::processEvents(); // new cards show from the event loop
        QList<QFrame*> out;
        for (auto* card : editor->findChildren<QFrame*>(kind))
            if (card->isVisibleTo(editor))
                out << card;
        return out;
    }
    // An index past the end gives empty fields instead of failing.
    TemplateFields entry(int i) const { return s.customTemplates().value(i); }

    ui::TemplateEditor* editor = nullptr;
};

TEST_F(Templates, ANewTemplateIsStoredTrimmedWithAFreshIdAfterTheOthers)
{
    ASSERT_TRUE(editor);
    EXPECT_EQ(cards("userTemplate").size(), 3);
    // Passing no template asks for a new one, which the dialog's title confirms. The spaces around
    // the name are there to be trimmed.
    save(std::nullopt, [](ui::TemplateDialog* d) {
        EXPECT_EQ(d->windowTitle(), "New template");
        name(d, " Word ");
    });
    const support::Json list = storedTemplates(_tmp.filePath("settings.ini"));
    ASSERT_EQ(list.size(), 4u);
    const support::Json& added = list[3];
    // The members in their order, all texts.
    QStringList keys;
    // Also checks that the JSON keeps the order in which the members were written, so the stored
    // text stays predictable.
    for (auto it = added.begin(); it != added.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"id", "name", "reason", "hint", "changes"}));
    EXPECT_TRUE(QRegularExpression("^c_[0-9a-z]{6}$").match(QString::fromStdString(added["id"])).hasMatch());
    EXPECT_EQ(added["name"], "Word");
    EXPECT_EQ(added["reason"], "");
    EXPECT_EQ(added["hint"], "");
    // "changes" is stored as the text "true" or "false", not as a JSON boolean, like the other
    // members.
    EXPECT_EQ(added["changes"], "false");
    EXPECT_EQ(list[0]["id"], "c_aaaaaa");
    EXPECT_EQ(cards("userTemplate").size(), 4);
}

TEST_F(Templates, EditingKeepsIdAndPlaceAndABlankNameStoresNothing)
{
    const TemplateFields one = entry(0);
    save(one, [](ui::TemplateDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Template");
        // The dialog has to open with the stored values, which are those written in the fixture's
        // set-up.
        EXPECT_EQ(d->findChild<QPlainTextEdit*>("templateReasonField")->toPlainText(), "r1");
        EXPECT_TRUE(d->findChild<QCheckBox*>("templateChangesBox")->isChecked());
        name(d, "Uno ");
        d->findChild<QPlainTextEdit*>("templateHintField")->setPlainText("  new hint\n");
        d->findChild<QCheckBox*>("templateChangesBox")->setChecked(false);
    });
    EXPECT_EQ(s.customTemplates().size(), 3);
    // The entry is found again by its id and replaced where it stands, so both the id and index 0
    // stay the same.
    EXPECT_EQ(entry(0).value("id"), "c_aaaaaa");
    EXPECT_EQ(entry(0).value("name"), "Uno");
    EXPECT_EQ(entry(0).value("hint"), "new hint");
    EXPECT_EQ(entry(0).value("changes"), "false");

    const QString before = stored("custom_templates");
    // A blank name is dropped without an error: Save still closes the dialog, which save() waits
    // for, but the stored text does not change. This holds for an edit and for a new template
    // alike.
    save(entry(0), [](ui::TemplateDialog* d) { name(d, "   "); });
    save(std::nullopt, [](ui::TemplateDialog* d) { name(d, " "); });
    EXPECT_EQ(stored("custom_templates"), before);
}

TEST_F(Templates, AnEntryWithoutIdIsSavedAsNewAndDeletingItRemovesEveryEntryWithoutId)
{
    // An entry without an id offers nothing to find it by, so the edited copy is appended with a
    // new id and the old entry stays: 3 entries become 4.
    save(entry(1), [](ui::TemplateDialog* d) { name(d, "Loose edited"); });
    QList<TemplateFields> list = s.customTemplates();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[1].value("name"), "Loose"); // stays as it was
    EXPECT_FALSE(list[1].contains("id"));
    EXPECT_EQ(list[3].value("name"), "Loose edited");
    EXPECT_TRUE(list[3].value("id").startsWith("c_"));

    // Deleting one entry without id: both go.
    cards("userTemplate")[1]->findChild<QToolButton*>("deleteTemplate")->click();
    // Deletion goes by id, and the two entries without one cannot be told apart. Of the 4 entries
    // the first and the edited copy remain.
    list = s.customTemplates();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].value("id"), "c_aaaaaa");
    EXPECT_EQ(list[1].value("name"), "Loose edited");
    EXPECT_FALSE(editor->findChild<QLabel*>("noTemplates")->isVisibleTo(editor));
    // Index 0 is deleted twice because the list moves up after each deletion. cards() is asked
    // again each time, since the earlier card pointers may no longer belong to a shown card.
    cards("userTemplate")[0]->findChild<QToolButton*>("deleteTemplate")->click();
    cards("userTemplate")[0]->findChild<QToolButton*>("deleteTemplate")->click();
    EXPECT_TRUE(s.customTemplates().isEmpty());
    // The cards leave through the event loop, so the setting is empty before the editor is.
    EXPECT_TRUE(spinUntil([&] { return cards("userTemplate").isEmpty(); }));
    auto* empty = editor->findChild<QLabel*>("noTemplates");
    EXPECT_TRUE(empty->isVisibleTo(editor));
    EXPECT_EQ(empty->text(), "No templates of your own yet.");
}

TEST_F(Templates, BuiltInsFollowTheInterfaceLanguageAndTheUserListStays)
{
    // The library has to be loaded before the page is synced, or there would be no built-in cards
    // to compare.
    await(PromptLibrary::preload());
    screen()->sync();
    const auto names = [&](const char* kind) {
        QStringList out;
        for (QFrame* card : cards(kind))
            out << card->findChild<QLabel*>("templateName")->text();
        return out;
    };
    QStringList builtInEn;
    for (const PromptTemplate& t : PromptLibrary::current()->builtIns)
        builtInEn << t.name;
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(builtInEn.isEmpty());
    EXPECT_EQ(names("builtInTemplate"), builtInEn);
    const QStringList own = names("userTemplate");
    s.setLang("ru");
    QStringList builtInRu;
    for (const PromptTemplate& t : PromptLibrary::current()->builtIns)
        builtInRu << t.name;
    EXPECT_EQ(PromptLibrary::current()->lang, "ru");
    // The library switches language at once, while the cards are replaced from the event loop,
    // hence the wait.
    EXPECT_TRUE(spinUntil([&] { return names("builtInTemplate") == builtInRu; }));
    // Makes sure the names really differ between the languages; otherwise the wait above would
    // succeed without any change on the page.
    EXPECT_NE(builtInRu, builtInEn);
    EXPECT_EQ(names("userTemplate"), own);
    // Tapping a built-in card opens nothing; tapping one of the user's opens its dialog.
    const auto tap = [](QWidget* w) { testing_support::clickAt(w, QPointF(5, 5)); };
    tap(cards("builtInTemplate")[0]);
    // A dialog would open with a delay, so its absence means something only after the event loop
    // has run for a while.
    spinUntil([] { return false; }, 50);
    EXPECT_FALSE(window->findChild<ui::TemplateDialog*>());
    tap(cards("userTemplate")[0]);
    ui::TemplateDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = window->findChild<ui::TemplateDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Шаблон"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("templateNameField")->text(), "One");
    // Closed here so that no dialog is left open when the fixture destroys the window.
    dialog->reject();
}

// One of the user's template cards is a named Tab stop that Enter opens; a built-in is none.
TEST_F(Templates, AUserTemplateOpensFromTheKeyboard)
{
    ASSERT_TRUE(testing_support::activate(window.get()));
    // value(0) gives null for an empty list, which the ASSERT then reports, where an index access
    // would be invalid.
    QFrame* card = cards("userTemplate").value(0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->accessibleName(), "One");
    EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    card->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(card, Qt::Key_Return);
    ui::TemplateDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = window->findChild<ui::TemplateDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("templateNameField")->text(), "One");
    dialog->reject();
}

// The list functions work on plain values, so this test needs neither settings nor a page and runs
// without the fixture.
TEST(TemplateLists, ReplaceTheFirstOfAnIdOrAppend)
{
    const TemplateFields a{{"id", "c_1"}, {"name", "A"}};
    const TemplateFields a2{{"id", "c_1"}, {"name", "A2"}};
    const TemplateFields b{{"id", "c_2"}, {"name", "B"}};
    // Just the first entry with the id is replaced; the second copy of it stays as it was. Removal
    // works differently and takes out every match, as the last line shows.
    EXPECT_EQ(ui::withTemplate({a, b, a}, a2), (QList<TemplateFields>{a2, b, a}));
    EXPECT_EQ(ui::withTemplate({b}, a), (QList<TemplateFields>{b, a}));
    EXPECT_EQ(ui::withoutTemplate({a, b, a}, "c_1"), QList<TemplateFields>{b});
}

// ---- Yandex

class YandexSection : public Settings {
protected:
    // Selects the section first, so its widgets are shown when a test checks visibility or sends
    // keys to them.
    ui::YandexSettings* section()
    {
        screen()->select(ui::SettingsScreen::yandex);
        return screen()->findChild<ui::YandexSettings*>();
    }
};

TEST_F(YandexSection, SignedOutThenAUserWithoutDisplayNameShowsTheLoginAndSignOutWorks)
{
    ui::YandexSettings* y = section();
    EXPECT_EQ(y->title(), "Not signed in");
    EXPECT_EQ(y->subtitle(), "Without signing in everything stays on this computer");
    EXPECT_EQ(y->mark(), "cloud_off");
    EXPECT_TRUE(y->findChild<QPushButton*>("yandexSignIn")->isVisibleTo(y));
    EXPECT_FALSE(y->findChild<QPushButton*>("yandexSignOut")->isVisibleTo(y));
    EXPECT_EQ(y->findChild<QLabel*>("yandexFolder")->text(),
              "The app writes only to its own folder on Disk: app:/. It neither sees nor touches the rest of the Disk.");

    // Answers just the user request and returns nullopt for the others, which leaves them to the
    // fake's standard answers. The Disk figures expected below come from there.
    fake.script = [](const yandex_testing::Seen& seen) -> std::optional<yandex_testing::Answer> {
        if (seen.path == u"/info")
            return yandex_testing::Answer{200, R"({"login":"ivan","display_name":""})"};
        return std::nullopt;
    };
    await(account->signIn({fake.token, "r", {}}));
    // Signing in finishes before the user and the Disk figures are loaded, so the texts are read
    // after the refresh has ended.
    spinUntil([&] { return !account->refreshing(); });
    EXPECT_EQ(y->title(), "ivan");
    EXPECT_EQ(y->subtitle(), "10 B of 1000 B used");
    EXPECT_EQ(y->mark(), "cloud_done");
    // Before signing in the folder was shown as app:/; now the real path is known from the Disk
    // and takes its place.
    EXPECT_EQ(y->findChild<QLabel*>("yandexFolder")->text(),
              "The app writes only to its own folder on Disk: disk:/Apps/Clipforge. It neither sees nor touches "
              "the rest of the Disk.");
    s.setLang("ru");
    // A language change has to rebuild the text from the kept figures, with the unit translated
    // too.
    EXPECT_EQ(y->subtitle(), QString::fromUtf8("Занято 10 Б из 1000 Б"));
    auto* out = y->findChild<QPushButton*>("yandexSignOut");
    ASSERT_TRUE(out->isVisibleTo(y));
    out->click();
    EXPECT_FALSE(account->signedIn());
    EXPECT_EQ(y->title(), QString::fromUtf8("Вход не выполнен"));
}

TEST_F(YandexSection, ATokenWithoutUserYetReadsSignedInWithTheGreenCloud)
{
    fake.script = [](const yandex_testing::Seen& seen) -> std::optional<yandex_testing::Answer> {
        // The user request and the Disk requests both fail with 503 while the token itself is
        // accepted. This gives the state the test needs: signed in, but with no user.
        if (seen.path == u"/info" || seen.path.startsWith(QStringLiteral("/v1/disk")))
            return yandex_testing::Answer{503, "{}"};
        return std::nullopt;
    };
    ui::YandexSettings* y = section();
    await(account->signIn({fake.token, {}, {}}));
    spinUntil([&] { return !account->refreshing(); });
    ASSERT_TRUE(account->signedIn());
    ASSERT_FALSE(account->user());
    EXPECT_EQ(y->title(), "Signed in");
    // With no Disk figures to show, the second line repeats the state instead of staying empty.
    EXPECT_EQ(y->subtitle(), "Signed in");
    EXPECT_EQ(y->mark(), "cloud_done");
    // Qt reads an eight-digit colour as alpha first, so this is opaque #2fa84f.
    EXPECT_EQ(y->findChild<QLabel*>("yandexCloud")->styleSheet(), "color: #ff2fa84f;");
}

TEST_F(YandexSection, SwitchAndOwnAppFieldsStoreAtOnceTheSecretOnlyInTheSecretStore)
{
    ui::YandexSettings* y = section();
    auto* upload = y->findChild<ui::SwitchRow*>("autoUpload");
    ASSERT_TRUE(upload->isVisibleTo(y)); // signed out, still there
    upload->control()->click();
    EXPECT_FALSE(s.autoUpload());
    EXPECT_EQ(stored("auto_upload"), "false");

    auto* tile = y->findChild<ui::ExpandableTile*>("ownYandexApp");
    EXPECT_FALSE(tile->expanded());
    // The fields sit inside a collapsed tile and have to be visible before they can take focus and
    // typing.
    tile->header()->click();
    auto* id = y->findChild<QLineEdit*>("yandexClientId");
    auto* secret = y->findChild<QLineEdit*>("yandexClientSecret");
    ASSERT_TRUE(id->isVisible());
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    // The field itself stays empty while the built-in client id is in use, and shows that id as a
    // hint.
    EXPECT_EQ(id->placeholderText(), yandex::YandexAccount::defaultClientId());

    id->setFocus();
    // What is stored is trimmed, but the field keeps what was typed. Writing the trimmed text back
    // while typing would swallow a space in the middle of an entry.
    typeKeys(id, " id ");
    EXPECT_EQ(s.yandexClientId(), "id");
    EXPECT_EQ(stored("yandex_client_id"), "id");
    secret->setFocus();
    typeKeys(secret, " s3cr3t-value ");
    EXPECT_EQ(s.yandexClientSecret(), "s3cr3t-value");
    // Stored values from elsewhere do not refill the fields.
    s.setYandexClientId("other");
    EXPECT_EQ(id->text(), " id ");
    EXPECT_EQ(secret->text(), " s3cr3t-value ");
    EXPECT_TRUE(tile->expanded());

    // Searches the whole file and not one key, so the secret would be found under any name.
    EXPECT_EQ(file().count("s3cr3t"), 0);
    EXPECT_FALSE(secrets->names().isEmpty());
    // A second load from the same directory and the same store: the secret has to come back
    // although the file does not contain it.
    AppSettings::LoadOptions again = testing_support::settingsIn(_tmp.path());
    again.secrets = secrets;
    s.load(std::move(again));
    EXPECT_EQ(s.yandexClientSecret(), "s3cr3t-value");
}

// ---- pictures

TEST_F(Settings, ShotsOfEverySectionInBothThemesAndLanguages)
{
    // Writes pictures for people to look at and checks nothing, so it runs only when a target
    // directory is given.
    if (qEnvironmentVariableIsEmpty("CF_SHOT_DIR"))
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    await(PromptLibrary::preload());
    s.set("custom_templates", R"([{"id":"c_aaaaaa","name":"Launch week","reason":"for the launch week: show )"
                              R"(the three main features to people who never saw the product","hint":"","changes":"true"}])");
    fake.script = [](const yandex_testing::Seen& seen) -> std::optional<yandex_testing::Answer> {
        if (seen.path == u"/info")
            return yandex_testing::Answer{200, R"({"login":"ivan","display_name":"Ivan Petrov"})"};
        return std::nullopt;
    };
    await(account->signIn({fake.token, "r", {}}));
    ui::SettingsScreen* page = screen();
    for (const char* lang : {"en", "ru"}) {
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            s.setLang(lang);
            s.setThemeMode(mode);
            // Storing the theme mode is not relied on to restyle the widgets; the test applies the
            // matching theme itself, as the set-up does.
            ui::applyTheme(buildTheme(mode == ThemeMode::dark ? Brightness::dark : Brightness::light));
            page->sync();
            for (int i = 0; i < ui::SettingsScreen::sectionCount; ++i) {
                page->select(i);
                auto* tile = page->findChild<ui::ExpandableTile*>("ownYandexApp");
                // The same page is used for all rounds and the tile stays open after the first
                // click. Without the check the next round would close it again.
                if (i == ui::SettingsScreen::yandex && !tile->expanded())
                    tile->header()->click();
                // Gives layout, painting and delayed cards 60 ms to settle before the picture is
                // taken.
                spinUntil([] { return false; }, 60);
                // The section index, the language and the theme make each name unique; the first
                // picture is settings-0-en-light.
                const QString name = QStringLiteral("settings-%1-%2-%3")
                                         .arg(i)
                                         .arg(QString::fromLatin1(lang))
                                         .arg(QString::fromLatin1(mode == ThemeMode::dark ? "dark" : "light"));
                testing_support::saveShot(window.get(), name);
                // The end of a long section too.
                auto* area = qobject_cast<QScrollArea*>(page->section(i)->parentWidget()->parentWidget()->parentWidget());
                // The scroll area is reached by climbing three parents from the section. If that
                // nesting changes, the cast gives null and the pictures of the section ends are
                // silently left out.
                if (area && area->verticalScrollBar()->maximum() > 0) {
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                    testing_support::saveShot(window.get(), name + QStringLiteral("-end"));
                    // Back to the top, because the next language or theme takes its first picture
                    // of this section from the current position.
                    area->verticalScrollBar()->setValue(0);
                }
            }
        }
    }
    // The applied theme belongs to the whole application, so the light one is restored for the
    // tests that follow.
    s.setThemeMode(ThemeMode::light);
    ui::applyTheme(buildTheme(Brightness::light));
}

} // namespace
