/*
 * Checks the main window, whose root shows either the setup wizard or the shell, and what happens
 * when a set finishes. The tests steer the window through the one shared AppSettings object, and a
 * change there has to show on a live window at once. A finished set goes from onSetFinished
 * through a bundle of hooks to the badge and the upload, and to the window's snack bar for the
 * notice. Recorder puts its own hooks in that path and writes down what was called. Windows
 * expected to delete themselves are made with new and watched through a QPointer; the others live
 * on the stack.
 */
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/shell/set_finished_listener.h"
#include "app/ui/setup/setup_wizard.h"

#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/ready_badges.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/snack_bar.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

using testing_support::spinUntil;

namespace {

// Gives each test English settings in a temporary folder of its own, since gtest makes a new
// fixture object for each test.
class Root : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::instance().load(testing_support::englishSettingsIn(_tmp.path()));
        // Tells whoever already listens that the values have been replaced by load().
        AppSettings::instance().notifyListeners();
    }
    void TearDown() override { qApp->setStyleSheet({}); }

    static QString text(QWidget* w, const char* name)
    {
        auto* l = w->findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }

    QTemporaryDir _tmp;
    // The process-wide object, not a copy: what a test sets here stays until the next SetUp loads
    // afresh.
    AppSettings& s = AppSettings::instance();
};

TEST_F(Root, WindowOptionsAndCloseInterception)
{
    // On the heap, because closing has to delete the window; one on the stack would be destroyed
    // twice.
    auto* app = new ui::ClipforgeApp;
    app->applyWindowOptions();
    app->show();
    EXPECT_EQ(app->size(), QSize(1360, 860));
    EXPECT_EQ(app->minimumSize(), QSize(1040, 660));
    EXPECT_EQ(app->windowTitle(), "Clipforge");
    EXPECT_EQ(ui::ClipforgeApp::instance(), app);
    QPointer<ui::ClipforgeApp> guard(app);
    app->close(); // the close button: the root decides, and for now closes for good
    // A QPointer turns null when its object is destroyed, so this waits for the deletion and not
    // just for the window to be hidden.
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }, 2000));
    // The static pointer has to be cleared along with the window, as the finished-set code must be
    // able to run with no window at all.
    EXPECT_EQ(ui::ClipforgeApp::instance(), nullptr);
}

// The window system's close request while a dialog is up (which the toolkit drops): the
// dialog closes as cancelled and the quit sequence runs.
TEST_F(Root, ClosingOverAModalDialogClosesItAndQuits)
{
    auto* app = new ui::ClipforgeApp;
    app->applyWindowOptions();
    app->show();
    QPointer<ui::ClipforgeApp> guard(app);
    app->closeOverModalDialogs(); // no dialog: the close button's own way, nothing here
    // Gives whatever the call may have queued a turn before the window is checked to be still
    // there.
    QApplication::processEvents();
    ASSERT_TRUE(guard);
    // Unset while the question is open, then true or false. This tells a cancelled dialog from one
    // that never answered.
    std::optional<bool> answer;
    // The window and the result are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, while captures stay in the lambda object.
    auto asking = [](QWidget* w, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await ui::confirm(w, QStringLiteral("Sure?"), QStringLiteral("Really"));
    };
    // A QCoro task starts running when it is called, so this goes as far as the question and is
    // suspended there until the dialog closes.
    QCoro::Task<void> task = asking(app, answer);
    ASSERT_TRUE(spinUntil([] { return QApplication::activeModalWidget() != nullptr; }, 2000));
    // As the window system's request arrives: from the event loop.
    QMetaObject::invokeMethod(app, &ui::ClipforgeApp::closeOverModalDialogs, Qt::QueuedConnection);
    EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, 2000));
    // The waiting code gets a plain "no" and can run to its end before the window goes.
    EXPECT_EQ(answer, std::optional<bool>(false));
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_TRUE(spinUntil([&] { return guard.isNull(); }, 3000));
}

TEST_F(Root, WizardUntilDoneThenShellBothWays)
{
    ui::ClipforgeApp app;
    auto* root = app.root();
    ASSERT_TRUE(root->wizard());
    EXPECT_FALSE(root->shell());
    // Nothing runs the event loop between this and the checks below, so the root has to swap the
    // wizard for the shell within the call.
    root->wizard()->finish(); // "Start" on the last step
    EXPECT_TRUE(s.wizardDone());
    ASSERT_TRUE(root->shell());
    EXPECT_FALSE(root->wizard());
    // The settings screen clears the flag: the wizard comes back at once.
    s.setWizardDone(false);
    ASSERT_TRUE(root->wizard());
    // The window is never shown in this test, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the wizard would show if the root did.
    EXPECT_TRUE(root->wizard()->isVisibleTo(root));
    s.setWizardDone(true);
    EXPECT_TRUE(root->shell());
}

TEST_F(Root, StartsWithTheShellOnceDone)
{
    s.setWizardDone(true);
    ui::ClipforgeApp app;
    EXPECT_TRUE(app.root()->shell());
    EXPECT_FALSE(app.root()->wizard());
}

TEST_F(Root, LanguageAndThemeApplyAtOnce)
{
    ui::ClipforgeApp app;
    app.applyWindowOptions();
    app.show();
    auto* wizard = app.root()->wizard();
    const QString en = wizard->findChild<QPushButton*>("wizardNext")->text();
    EXPECT_EQ(en, "Next");
    s.setLang("ru");
    // The same wizard pointer as before the switch: its texts change in place, without a new
    // wizard being made.
    EXPECT_EQ(wizard->findChild<QPushButton*>("wizardNext")->text(), QString::fromUtf8("Далее"));
    EXPECT_EQ(app.locale().language(), QLocale::Russian);
    // Qt's own dialogs follow: the file dialog's and standard buttons' texts.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    // Only asks that some translation is found, since the wording is Qt's own.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    // rgba() packs alpha, red, green and blue from the highest byte down, so the leading FF means
    // opaque.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFF6F6FAu);
    s.setThemeMode(ThemeMode::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF0F0F14u);
    EXPECT_EQ(currentTheme().brightness, Brightness::dark);
    spinUntil([] { return false; }, 100); // let the layouts settle
    // Pictures are taken only when CF_SHOT_DIR is set; no check depends on them.
    if (!qEnvironmentVariableIsEmpty("CF_SHOT_DIR"))
        app.grab().save(qEnvironmentVariable("CF_SHOT_DIR") + "/root-dark-ru.png");
    s.setLang("en");
    s.setThemeMode(ThemeMode::light);
    s.setWizardDone(true);
    spinUntil([] { return false; }, 100); // let the layouts settle
    if (!qEnvironmentVariableIsEmpty("CF_SHOT_DIR"))
        app.grab().save(qEnvironmentVariable("CF_SHOT_DIR") + "/root-shell-light.png");
}

// A finished set is called by its title, or by its id when the title is empty. A failed one is
// called by its id even when it has a title: "Promo" is passed, yet the text says s1. The other
// statuses give an empty text, which stands for no notice.
TEST(SetFinishedNotice, Texts)
{
    EXPECT_EQ(ui::setFinishedNotice(SetStatus::done, "s1", "Promo", false), "Set ready: Promo");
    EXPECT_EQ(ui::setFinishedNotice(SetStatus::done, "s1", "", false), "Set ready: s1");
    EXPECT_EQ(ui::setFinishedNotice(SetStatus::done, "s1", "", true), QString::fromUtf8("Набор готов: s1"));
    EXPECT_EQ(ui::setFinishedNotice(SetStatus::failed, "s1", "Promo", false), "Set s1 failed — see the log");
    EXPECT_EQ(ui::setFinishedNotice(SetStatus::failed, "s1", "Promo", true),
              QString::fromUtf8("Набор s1 не получился — подробности в журнале"));
    for (const SetStatus st : {SetStatus::stopped, SetStatus::interrupted, SetStatus::limit,
                               SetStatus::queued, SetStatus::running})
        EXPECT_EQ(ui::setFinishedNotice(st, "s1", "Promo", false), "") << setStatusName(st).toStdString();
}

// Counts what the listener reached.
struct Recorder {
    QStringList marked;
    QStringList uploaded;
    bool signedIn = true;
    QString title;
    // The hooks keep a pointer to this recorder, which has to outlive them. They read title and
    // signedIn when called, so a test can change either between two events.
    ui::SetFinishedHooks hooks()
    {
        ui::SetFinishedHooks h;
        h.titleOf = [this](const QString&, const QString&) { return title; };
        h.markReady = [this](const QString& p) { marked << p; };
        h.cloudSignedIn = [this] { return signedIn; };
        h.uploadSet = [this](const QString& p, const QString& id) { uploaded << p + "|" + id; };
        return h;
    }
};

TEST_F(Root, ListenerBadgeNoticeAndBackup)
{
    ui::ClipforgeApp app;
    app.resize(1360, 860);
    ui::SnackHost& m = *ui::SnackHost::of(&app);
    Recorder r;
    ui::onSetFinished("/p", "s1", SetStatus::done, r.hooks());
    EXPECT_EQ(r.marked, QStringList{"/p"});
    EXPECT_EQ(r.uploaded, QStringList{"/p|s1"});
    // The recorder's title is still empty, so the notice falls back to the id.
    EXPECT_EQ(m.currentText(), "Set ready: s1");

    s.setLang("ru");
    r.title = "Промо";
    ui::onSetFinished("/p", "s2", SetStatus::failed, r.hooks());
    // A failed set brings a notice only; badge and upload stay at the one call from s1.
    EXPECT_EQ(r.marked.size(), 1);
    EXPECT_EQ(r.uploaded.size(), 1);
    EXPECT_EQ(m.pending(), 1); // waits for the notice showing
    m.hideCurrent();
    // The next notice appears only after the first has left, hence the wait. It begins with the id
    // although a title is set, as failures do.
    ASSERT_TRUE(spinUntil([&] { return m.currentText().startsWith(QString::fromUtf8("Набор s2")); }, 2000));

    // Not signed in, or automatic upload off: no backup, but badge and notice.
    r.signedIn = false;
    ui::onSetFinished("/p", "s3", SetStatus::done, r.hooks());
    // Signed in again before the automatic upload is switched off, so that each of the two
    // conditions is seen to stop the upload by itself.
    r.signedIn = true;
    s.setAutoUpload(false);
    ui::onSetFinished("/p", "s4", SetStatus::done, r.hooks());
    EXPECT_EQ(r.uploaded.size(), 1);
    // The sets s1, s3 and s4 were marked, the failed s2 was not. The notice for s2 is still
    // showing, so the two waiting are those for s3 and s4.
    EXPECT_EQ(r.marked.size(), 3);
    EXPECT_EQ(m.pending(), 2);
}

TEST_F(Root, ListenerIgnoresOtherStatuses)
{
    ui::ClipforgeApp app;
    ui::SnackHost& m = *ui::SnackHost::of(&app);
    Recorder r;
    for (const SetStatus st : {SetStatus::stopped, SetStatus::interrupted, SetStatus::limit})
        ui::onSetFinished("/p", "s1", st, r.hooks());
    EXPECT_TRUE(r.marked.isEmpty());
    EXPECT_TRUE(r.uploaded.isEmpty());
    EXPECT_FALSE(m.isShowing());
}

TEST_F(Root, ListenerWithoutWindowStillMarksAndUploads)
{
    // With a window left over the notice would have somewhere to go, and the case tested here
    // would not arise.
    ASSERT_EQ(ui::ClipforgeApp::instance(), nullptr);
    Recorder r;
    ui::onSetFinished("/p", "s1", SetStatus::done, r.hooks());
    EXPECT_EQ(r.marked.size(), 1);
    EXPECT_EQ(r.uploaded.size(), 1);
}

} // namespace

namespace {

// The default hooks read the title from the project's store and mark its badge.
TEST_F(Root, DefaultHooksUseStoreAndBadges)
{
    const QString project = _tmp.filePath("product");
    QDir().mkpath(project);
    VideoSet set;
    set.id = "s-store";
    set.title = "Launch";
    set.created = QDateTime::currentDateTime();
    // Stored before the event, because the default hook looks the title up in the store when the
    // set finishes.
    ProjectStore::of(project).saveSet(set);
    ui::ClipforgeApp app;
    ui::SnackHost& m = *ui::SnackHost::of(&app);
    ui::onSetFinished(project, "s-store", SetStatus::done);
    EXPECT_EQ(m.currentText(), "Set ready: Launch");
    EXPECT_TRUE(ReadyBadges::instance().has(project));
    m.hideCurrent();
    // The store has no set with this id, so there is no title and the notice shows the id.
    ui::onSetFinished(project, "missing", SetStatus::done);
    ASSERT_TRUE(spinUntil([&] { return m.currentText() == "Set ready: missing"; }, 2000));
    // Closes the stores before the fixture's temporary folder, which holds their project, is
    // removed.
    ProjectStore::closeAll();
}

} // namespace

namespace {

// Counts the style changes that reach a widget.
struct StyleChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange)
            ++count;
        // False lets the event go on to the widget; the filter only counts.
        return false;
    }
};

TEST_F(Root, OnlyThemeAndLanguageChangesRestyleAndAThemeChangeFades)
{
    ui::ClipforgeApp app;
    app.applyWindowOptions();
    app.show();
    // Lets the style changes of the first showing pass before counting starts.
    spinUntil([] { return false; }, 50);
    StyleChanges changes;
    app.installEventFilter(&changes);
    // Three settings that have no bearing on looks: none of them may restyle the window or start a
    // fade.
    s.setMaxAgents(3);
    s.setLmUrl("http://127.0.0.1:1234");
    s.setAgentCmd("claude", "claude --x");
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(changes.count, 0);
    EXPECT_FALSE(app.findChild<QLabel*>("themeFade"));

    s.setThemeMode(ThemeMode::dark);
    // Read straight after the setter, so the new style has to be applied within the call.
    EXPECT_GT(changes.count, 0);
    auto* fade = app.findChild<QLabel*>("themeFade");
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->size(), app.size());
    // The old fade has to be gone before the language changes, or it would be taken for a new one
    // below.
    ASSERT_TRUE(spinUntil([&] { return !app.findChild<QLabel*>("themeFade"); }, 2000));

    // The language switches the toolkit's texts, not the theme: no new fade.
    s.setLang("ru");
    EXPECT_EQ(app.locale().language(), QLocale::Russian);
    EXPECT_FALSE(app.findChild<QLabel*>("themeFade"));
    s.setLang("en");
    s.setThemeMode(ThemeMode::light);
}

} // namespace
