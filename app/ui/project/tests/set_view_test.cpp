/*
 * Drives the set view through its real buttons, tabs and dialogs over a project store, and checks
 * both the widgets and what is left in the database, the queue and the set's folder. A test first
 * stores sets and videos or makes clips and imports them, then opens a view; status and videos
 * decide the banner, the buttons and the first tab. Actions that ask something are coroutines: the
 * answer to a dialog is arranged before the action starts, and the action is awaited after it. The
 * queue is shared by the whole program.
 */
#include "app/ui/project/set_view.h"
#include "app/ui/project/set_view_videos.h"
#include "app/ui/project/video_list.h"
#include "app/ui/editing/video_editor.h"
#include "testing/ui/set_view_fixture.h"

#include "app/core/theme.h"
#include "app/data/database.h"
#include "app/services/promo/recipe/set_import.h"
#include "app/services/promo/sets/set_job_rounds.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/keyboard.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/run_log_tab.h"
#include "testing/locked_folder.h"
#include "testing/keys.h"
#include "testing/shots.h"
#include "testing/ui/looks.h"
#include "testing/stand_in_claude.h"

#include <QComboBox>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QToolButton>

using namespace models;
using namespace promo;

using namespace set_view_testing;
using project_detail::SetTab;

namespace {

// Adds to the fixture a way to open a view on a set, to ask whether an action is offered, and to
// store one post.
class SetViewTest : public SetViewFixture {
protected:
    // The window is the view's parent, so views opened one after another in a test stay alive
    // together.
    ui::SetView* view(const QString& id = QStringLiteral("s1")) { return show(new ui::SetView(_project, id, &_window)); }
    // A missing button counts as not shown. isVisibleTo asks whether the button would be seen if
    // the view were, so the answer does not depend on the window being on screen.
    static bool shown(ui::SetView* v, const char* action)
    {
        QPushButton* b = v->action(action);
        return b && b->isVisibleTo(v);
    }
    // Placement p1 of s1's main video on channel c1, now.
    void savePlacement()
    {
        Placement p;
        p.id = "p1";
        p.setId = "s1";
        p.vid = "main";
        p.channelId = "c1";
        p.at = QDateTime::currentDateTime();
        store().savePlacement(p);
    }
};

TEST(SetBanner, TextsAndSignInByStatusAndError)
{
    // A plain test without the fixture, so it sets the language its expected texts need.
    l10n::setUiRu(false);
    struct Case {
        SetStatus status;
        QString error;
        QString text;
        std::optional<AgentKind> signIn;
    };
    const QString notSignedIn = " is not signed in. Press \"Sign in\", finish the login in the terminal, then \"Continue\".";
    // The text goes by status and error, the sign-in by the error alone: an interrupted set with
    // login:koda has the interruption text and still a sign-in for Koda. An agent name that is not
    // known falls back to Claude Code, and LM Studio has no sign-in at all.
    const Case cases[] = {
        {SetStatus::failed, "login:codex", "Codex" + notSignedIn, AgentKind::codex},
        {SetStatus::failed, "login:lmstudio", "LM Studio" + notSignedIn, std::nullopt},
        {SetStatus::failed, "login:nobody", "Claude Code" + notSignedIn, AgentKind::claude},
        {SetStatus::limit, "", "The agent hit its subscription limit. The set continues by itself when the limit resets. ",
         std::nullopt},
        {SetStatus::limit, "resets 3pm", "The agent hit its subscription limit. The set continues by itself when the limit resets. resets 3pm",
         std::nullopt},
        {SetStatus::interrupted, "login:koda",
         "The work was interrupted: the app was closed while the agent worked. \"Continue\" picks it up from the same place.",
         AgentKind::koda},
        {SetStatus::interrupted, "moved",
         "The work was interrupted: the project folder was moved while the agent worked. \"Continue\" picks it up from the same place.",
         std::nullopt},
        {SetStatus::failed, "exit 3", "The agent stopped with an error: exit 3", std::nullopt},
        {SetStatus::failed, "exit code 2", "The agent stopped with an error: exit code 2", std::nullopt},
        {SetStatus::done, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project_detail::bannerText(c.status, c.error), c.text) << c.error.toStdString();
        EXPECT_EQ(project_detail::signInKind(c.error), c.signIn) << c.error.toStdString();
    }
    // Here the error is a code word with a sentence of its own, not a text to append; the start of
    // that sentence is enough to tell it apart.
    EXPECT_TRUE(project_detail::bannerText(SetStatus::failed, "manifest").startsWith("The agent finished but did not write manifest.json"));
}

TEST_F(SetViewTest, StoredRunningWithoutJobReadsInterruptedAndContinueQueuesAResume)
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("node").isEmpty())
        GTEST_SKIP() << "ffmpeg or node missing";
    // The real rounds with the stand-in agent first on PATH, which reports a usage limit.
    QTemporaryDir bin;
    ASSERT_TRUE(testing_support::installStandInClaude(bin.path()));
    testing_support::writeFile(bin.filePath("mode"), "limit");
    const testing_support::StandInAgentEnv env(bin.path(), bin.filePath("home"));
    // Puts the real job runner into the queue, so the click below goes through the whole run and
    // not just the queueing.
    SetQueue::instance().setRunner(runSetJob);
    SetQueue::instance().pauseQueue(); // as after a restart that restored waiting jobs

    // The row says running but the queue holds no job for it, as after the program was closed in
    // the middle of a run.
    saveSet("s1", SetStatus::running);
    ui::SetView* v = view();
    EXPECT_EQ(v->queueStatus(), SetStatus::interrupted);
    EXPECT_TRUE(v->banner()->isVisibleTo(v));
    EXPECT_TRUE(v->bannerLabel()->text().startsWith("The work was interrupted"));
    EXPECT_EQ(v->state().tab, SetTab::log); // the stored status decides the first tab
    EXPECT_TRUE(qobject_cast<project_detail::LogView*>(v->page()));
    EXPECT_TRUE(shown(v, "setContinue"));
    EXPECT_FALSE(shown(v, "setStop"));

    v->tabBar()->setCurrentIndex(0);
    auto* videos = qobject_cast<project_detail::VideosTab*>(v->page());
    ASSERT_TRUE(videos);
    // The empty tab still speaks of a working agent, while the banner above it reports the
    // interruption.
    EXPECT_EQ(videos->emptyState()->title(), "The agent is working on the videos");

    v->action("setContinue")->click();
    // Looked up right after the click without running the event loop, so the job has to be queued
    // by the time click() returns.
    const auto job = SetQueue::instance().jobFor(_project, "s1");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->mode, RunMode::resume);
    // Continue also lifts the pause set above; in a paused queue the job would just wait.
    EXPECT_FALSE(SetQueue::instance().paused());
    EXPECT_EQ(v->state().tab, SetTab::log);
    EXPECT_TRUE(spinUntil([&] { return !job->active(); }, 60000));
    EXPECT_EQ(job->status, SetStatus::limit) << job->log.join('\n').toStdString();
    // The job, the stored row and the banner have to agree on how the run ended.
    EXPECT_EQ(store().setById("s1")->status, SetStatus::limit);
    EXPECT_TRUE(v->bannerLabel()->text().startsWith("The agent hit its subscription limit."));
}

// A view made before its window shows (as the project screen makes it) on a set that opens
// on its log: once shown, its tab bar holds every tab at its full width.
TEST_F(SetViewTest, TheTabsOfAViewMadeHiddenShowWhole)
{
    saveSet("s1", SetStatus::running);
    auto* v = new ui::SetView(_project, "s1", &_window);
    // Checked before the window shows the view: the first tab is chosen in the constructor, while
    // the bar has no final width yet.
    ASSERT_EQ(v->state().tab, SetTab::log);
    show(v);
    QApplication::processEvents();
    QTabBar* tabs = v->tabBar();
    // A bar narrower than its hint would cut or scroll its tabs, and the loop below would find a
    // tab outside the bar.
    EXPECT_GE(tabs->width(), tabs->sizeHint().width());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << i;
}

TEST_F(SetViewTest, SignInHandsTheAgentsLoginToTheTerminal)
{
    QTemporaryDir bin;
    const QString record = bin.filePath("terminal.txt");
    // The script stands in for a terminal and writes its arguments to the record, one to a line.
    // arg() replaces %1 with the record's path and leaves %s for the shell's printf.
    testing_support::writeFile(bin.filePath("term"), QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8(), true);
    qputenv("CF_TERMINAL", bin.filePath("term").toUtf8());
    saveSet("s1", SetStatus::failed, "login:codex");
    saveSet("s2", SetStatus::failed, "login:lmstudio");
    ui::SetView* codex = view("s1");
    ASSERT_TRUE(codex->signInButton()->isVisibleTo(codex));
    EXPECT_EQ(codex->signInButton()->text(), "Sign in");
    codex->signInButton()->click();
    // The script is a separate process, so its record appears some time after the click and has to
    // be waited for.
    EXPECT_TRUE(spinUntil([&] { return testing_support::readFile(record).contains("codex login"); }, 5000));
    ui::SetView* lm = view("s2");
    EXPECT_TRUE(lm->bannerLabel()->text().startsWith("LM Studio is not signed in."));
    // The banner has the same sentence as for Codex, but there is no login to hand over, so the
    // button stays hidden.
    EXPECT_FALSE(lm->signInButton()->isVisibleTo(lm));
    // The variable belongs to the whole process and would reach later tests.
    qunsetenv("CF_TERMINAL");
}

TEST_F(SetViewTest, ReviseAsksAndOnlyANonBlankRequestIsLoggedAndQueued)
{
    saveSet("s1", SetStatus::done);
    saveVideo("s1", "main", VideoKind::main, 0);
    ui::SetView* v = view();
    ASSERT_TRUE(shown(v, "setRevise"));
    // Arranges the typing and the click first, then starts the question. The other way round, the
    // await would wait on a dialog that nobody answers.
    const auto answer = [&](const QString& typed, const char* button) {
        withDialog("askTextDialog", [typed, button](QDialog* d) {
            d->findChild<QPlainTextEdit*>("askTextField")->setPlainText(typed);
            d->findChild<QPushButton*>(button)->click();
        });
        await(v->revise());
    };
    // Two ways to ask for nothing: a real text that is cancelled, and a confirmed text of blanks.
    answer("fix y", "cancelButton");
    answer("  \n ", "confirmButton");
    EXPECT_TRUE(store().logTailAt("s1").isEmpty());
    EXPECT_FALSE(SetQueue::instance().jobFor(_project, "s1"));

    answer("  fix x ", "confirmButton");
    const auto log = store().logTailAt("s1");
    ASSERT_FALSE(log.isEmpty());
    // The request is trimmed before it is used, so the log line and the job's extra text both hold
    // \"fix x\" without the typed spaces.
    EXPECT_EQ(log.last().line, "👤 fix x");
    const auto job = SetQueue::instance().jobFor(_project, "s1");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->mode, RunMode::revise);
    EXPECT_EQ(job->extra, "fix x");
    EXPECT_EQ(v->state().tab, SetTab::log);
    // One job per set is the rule behind the buttons: while it waits or runs, stopping is offered
    // and a further revision is not.
    EXPECT_TRUE(shown(v, "setStop")); // active now: the stop button, no other run
    EXPECT_FALSE(shown(v, "setRevise"));
}

// Enter in the set view's dialogs presses the button each draws as its default: Cancel in
// "Delete the set?", "Make shorts" in "Shorts for the set" (not the "−" that comes first);
// Escape cancels; the shorts dialog's controls are named in both languages and Tab leaves
// its wishes field.
TEST_F(SetViewTest, EnterInTheSetsDialogsPressesTheButtonDrawnAsTheDefault)
{
    ui::applyTheme(core::buildTheme(core::Brightness::light)); // the program's keyboard aids
    saveSet("s1", SetStatus::done);
    saveVideo("s1", "main", VideoKind::main, 0);
    ui::SetView* v = view();
    // Sends the key straight to the widget that has the dialog's focus, or to the dialog if none
    // has, so it does not matter whether the window system made the dialog active.
    const auto key = [](QDialog* d, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(d->focusWidget() ? d->focusWidget() : d, &press);
    };
    // Both keys must end in a cancel, for different reasons: Return because Cancel has the focus,
    // Escape because it closes the dialog.
    for (const int k : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        withDialog("confirmDialog", [&key, k](QDialog* d) {
            if (k == Qt::Key_Return)
                testing_support::saveShot(d, QStringLiteral("delete-set-enter-default"));
            EXPECT_EQ(d->focusWidget(), d->findChild<QPushButton*>("cancelButton"));
            EXPECT_EQ(d->findChild<QPushButton*>("cancelButton")->property("role").toString(), "tonal");
            EXPECT_EQ(d->findChild<QPushButton*>("confirmButton")->property("role").toString(), "danger");
            key(d, k);
        });
        await(v->deleteSet());
        // The set is still stored after either key.
        EXPECT_EQ(sqlite("select count(*) from sets"), "1");
    }

    withDialog("shortsDialog", [&key](QDialog* d) {
        EXPECT_EQ(ui_testing::unnamedInBothLanguages(d), QStringList());
        EXPECT_EQ(ui::accessibleNameOf(d->findChild<QToolButton*>("shortsMinus")), "Fewer shorts");
        EXPECT_EQ(ui::accessibleNameOf(d->findChild<QToolButton*>("shortsPlus")), "More shorts");
        auto* wishes = d->findChild<QPlainTextEdit*>("shortsWishes");
        EXPECT_EQ(ui::accessibleNameOf(wishes), "Wishes for the shorts");
        EXPECT_TRUE(wishes->tabChangesFocus());
        // The focus lies on the confirming button, so the Return sent below cannot land on the
        // minus button, the first in the dialog.
        EXPECT_EQ(d->focusWidget(), d->findChild<QPushButton*>("confirmButton"));
        testing_support::saveShot(d, QStringLiteral("shorts-dialog-enter-default"));
        key(d, Qt::Key_Return);
    });
    await(v->makeShorts());
    // The proof that Return confirmed: the set's job was started.
    EXPECT_EQ(startedSets(), QStringList{"s1"});
    // The theme applied at the top set a style sheet on the application; it is cleared for the
    // tests that follow.
    qApp->setStyleSheet({});
}

TEST_F(SetViewTest, ShortsDialogCountsFromOneToFourteenAndAnotherAgentStartsAfresh)
{
    VideoSet set = saveSet("s1", SetStatus::done);
    // A model and a session belong to the agent that made them. They are stored here so that the
    // change of agent below has something to clear.
    set.model = "opus";
    set.sessionId = "sess-1";
    store().saveSet(set);
    saveVideo("s1", "main", VideoKind::main, 0);
    ui::SetView* v = view();
    ASSERT_TRUE(shown(v, "setShorts"));
    // The first round raises the count to 14 and cancels, the second confirms. That the second
    // opens at 3 again shows that a cancelled count is not kept.
    for (int round = 0; round < 2; ++round) {
        withDialog("shortsDialog", [round](QDialog* d) {
            auto* count = d->findChild<QLabel*>("shortsCount");
            auto* minus = d->findChild<QToolButton*>("shortsMinus");
            auto* plus = d->findChild<QToolButton*>("shortsPlus");
            EXPECT_EQ(count->text(), "3 shorts"); // every opening starts at 3
            // From 3 two steps down reach 1, where minus closes; thirteen steps up from there
            // reach 14, where plus closes.
            minus->click();
            minus->click();
            EXPECT_EQ(count->text(), "1 short");
            EXPECT_FALSE(minus->isEnabled());
            for (int i = 0; i < 13; ++i)
                plus->click();
            EXPECT_EQ(count->text(), "14 shorts");
            EXPECT_FALSE(plus->isEnabled());
            if (round == 0) {
                d->findChild<QPushButton*>("cancelButton")->click();
                return;
            }
            auto* agent = d->findChild<QComboBox*>("agentField");
            agent->setCurrentIndex(1);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so
            // the signal is sent by hand.
            Q_EMIT agent->activated(1);
            d->findChild<QPlainTextEdit*>("shortsWishes")->setPlainText(" the fast parts ");
            d->findChild<QPushButton*>("confirmButton")->click();
        });
        await(v->makeShorts());
        if (round == 0) {
            // A cancelled dialog queues nothing.
            EXPECT_FALSE(SetQueue::instance().jobFor(_project, "s1"));
        }
    }
    const VideoSet after = *store().setById("s1");
    // Another agent cannot go on with the old one's session or model, so both are empty once Codex
    // is stored.
    EXPECT_EQ(after.agent, "codex");
    EXPECT_EQ(after.model, "");
    EXPECT_EQ(after.sessionId, "");
    const auto job = SetQueue::instance().jobFor(_project, "s1");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->mode, RunMode::shorts);
    EXPECT_EQ(job->shorts, 14);
    EXPECT_EQ(job->agent, AgentKind::codex);
    // The wishes reach the job as typed, spaces included, unlike a revision request, which is
    // trimmed.
    EXPECT_EQ(job->extra, " the fast parts ");
}

TEST_F(SetViewTest, ActionsFollowStatusAndVideos)
{
    // Two sets that differ in what could be offered: a finished one with just a short, and a
    // failed one with a main video.
    saveSet("s1", SetStatus::done);
    saveVideo("s1", "s01", VideoKind::short_, 1);
    saveSet("s2", SetStatus::failed, "exit 3");
    saveVideo("s2", "main", VideoKind::main, 0);
    ui::SetView* shortsOnly = view("s1");
    EXPECT_FALSE(shown(shortsOnly, "setShorts")); // no main video to cut shorts from
    EXPECT_TRUE(shown(shortsOnly, "setRevise"));
    EXPECT_FALSE(shown(shortsOnly, "setContinue"));
    EXPECT_FALSE(shown(shortsOnly, "setToDisk")); // not signed in to Yandex
    ui::SetView* failed = view("s2");
    EXPECT_TRUE(shown(failed, "setContinue"));
    EXPECT_TRUE(shown(failed, "setRevise"));
    // There is a main video, but the set failed: shorts are not offered, while Continue and Revise
    // are.
    EXPECT_FALSE(shown(failed, "setShorts"));
    EXPECT_EQ(failed->tabBar()->tabText(0), "Videos (1)");

    // the header menu: the same agent changes nothing, another clears model and session
    VideoSet s = *store().setById("s2");
    s.model = "opus";
    s.sessionId = "sess-1";
    store().saveSet(s);
    // Choosing the agent the set already has must not cost it its model and session.
    failed->setAgent(AgentKind::claude);
    EXPECT_EQ(store().setById("s2")->model, "opus");
    // A real change stores the new agent and clears both, just as the shorts dialog does.
    failed->setAgent(AgentKind::koda);
    EXPECT_EQ(store().setById("s2")->agent, "koda");
    EXPECT_EQ(store().setById("s2")->model, "");
    EXPECT_EQ(store().setById("s2")->sessionId, "");
}

TEST_F(SetViewTest, ConfirmedDeleteLeavesNoRowsAndNoFolder)
{
    const VideoSet set = saveSet("s1", SetStatus::done);
    saveVideo("s1", "main", VideoKind::main, 0);
    Channel channel;
    channel.id = "c1";
    channel.platform = "youtube";
    channel.name = "Main";
    store().saveChannel(channel);
    savePlacement();
    store().appendLog("s1", {"▶ Claude Code"});
    // Gives the folder a file, so the delete has to remove a tree that is not empty.
    testing_support::writeFile(set.dir + "/video/main.mp4", "x");
    ui::SetView* v = view();

    // First a refusal, to show that the question alone deletes nothing.
    withDialog("confirmDialog", [](QDialog* d) { d->findChild<QPushButton*>("cancelButton")->click(); });
    await(v->deleteSet());
    EXPECT_EQ(sqlite("select count(*) from sets"), "1");

    withDialog("confirmDialog", [](QDialog* d) {
        EXPECT_EQ(d->findChild<QPushButton*>("confirmButton")->property("role").toString(), "danger");
        d->findChild<QPushButton*>("confirmButton")->click();
    });
    await(v->deleteSet());
    // In SQLite || joins texts, so the four counts come back as one string: \"0000\" means no set,
    // video, post or log line is left.
    EXPECT_EQ(sqlite("select (select count(*) from sets) || (select count(*) from videos) || "
                     "(select count(*) from placements) || (select count(*) from run_log)"),
              "0000");
    EXPECT_FALSE(QFileInfo::exists(set.dir));
    // The view outlives its set: it lets go of the set and of the page instead of showing stale
    // content.
    EXPECT_FALSE(v->state().set);
    EXPECT_FALSE(v->page());
}

// A set one of whose posts is claimed (here by another copy of the program) is not
// deleted: the snack bar says the placement's sentence, and nothing goes.
TEST_F(SetViewTest, ASetWithAPostInFlightStays)
{
    const VideoSet set = saveSet("s1", SetStatus::done);
    saveVideo("s1", "main", VideoKind::main, 0);
    savePlacement();
    // Written straight into the row, as a claim by another run of the program would look; this
    // copy has no upload of its own to refuse by.
    store().db().exec("UPDATE placements SET posting=1, claim='otherRun000000000' WHERE id='p1'");
    testing_support::writeFile(set.dir + "/video/main.mp4", "x");
    ui::SetView* v = view();
    withDialog("confirmDialog", [](QDialog* d) { d->findChild<QPushButton*>("confirmButton")->click(); });
    // The button is clicked and nothing is awaited, so the end of the action is recognised by the
    // snack bar's text.
    v->findChild<QPushButton*>("setDelete")->click(); // the trash button
    ASSERT_TRUE(testing_support::spinUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), "This video is being posted right now — delete it once the upload ends.");
    // One set, one video and one post, joined to \"111\": the refusal comes before any row is
    // removed.
    EXPECT_EQ(sqlite("select (select count(*) from sets) || (select count(*) from videos) || "
                     "(select count(*) from placements)"),
              "111");
    // The file on disk stays as well, since the running upload needs it.
    EXPECT_TRUE(QFileInfo::exists(set.dir + "/video/main.mp4"));
    EXPECT_TRUE(v->state().set);
}

// A set folder that cannot be deleted is named in the snack bar; the rows are gone.
TEST_F(SetViewTest, AFolderLeftBehindIsShown)
{
    const VideoSet set = saveSet("s1", SetStatus::done);
    testing_support::writeFile(set.dir + "/video/main.mp4", "x");
    ui::SetView* v = view();
    // Keeps the file in the video folder from being removed. The lock is held until the test
    // returns, so it covers the whole delete.
    const testing_support::LockedFolder lock(set.dir + "/video");
    if (!lock.locked())
        GTEST_SKIP() << "no way to lock a folder here";
    withDialog("confirmDialog", [](QDialog* d) { d->findChild<QPushButton*>("confirmButton")->click(); });
    await(v->deleteSet());
    // A folder that resists does not bring the rows back: the set is gone from the database and
    // the message names the folder that remains.
    EXPECT_EQ(sqlite("select count(*) from sets"), "0");
    EXPECT_TRUE(QFileInfo::exists(set.dir + "/video/main.mp4"));
    EXPECT_EQ(snackText(), "The set is deleted, but its folder could not be deleted: " + QDir::toNativeSeparators(set.dir));
}

TEST_F(SetViewTest, EditorPaneFollowsTheShownVideosIdentity)
{
    const VideoSet set = saveSet("s1", SetStatus::done);
    const QString main = set.dir + "/video/main.mp4";
    const QString shortFile = set.dir + "/shorts/s01.mp4";
    // Real clips, because the import and the editor work on files; the short is upright, the main
    // video is not.
    ASSERT_TRUE(makeClip(main, 2));
    ASSERT_TRUE(makeClip(shortFile, 1, "180x320"));
    // The videos shown by the view come from this import, so it has to finish before the view is
    // opened.
    await(importSet(store(), set));
    ui::SetView* v = view();
    ASSERT_TRUE(spinUntil([&] { return v->state().videos.size() == 2; }));
    auto* tab = qobject_cast<project_detail::VideosTab*>(v->page());
    ASSERT_TRUE(tab && tab->editor());
    EXPECT_EQ(tab->editor()->video().vid, "main");

    // the same identity keeps the pane; a touched file makes a new one
    QPointer<ui::VideoEditor> first = tab->editor();
    v->reload();
    EXPECT_EQ(tab->editor(), first.data());
    QFile f(main);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The content stays the same and only the time moves. Ten seconds ahead differs from the old
    // stamp even on a file system with coarse times.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    f.close();
    v->reload();
    // Checked without running the event loop, so the old pane has to be gone when reload()
    // returns.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(tab->editor());

    // selecting a short shows it; a re-import that drops it selects the first video
    v->select("s01");
    EXPECT_EQ(tab->editor()->video().vid, "s01");
    // The short is the shown video when its file goes, and the picture next to it goes too, so the
    // import finds nothing left of it.
    QFile::remove(shortFile);
    QFile::remove(set.dir + "/shorts/s01.jpg");
    await(importSet(store(), set));
    EXPECT_EQ(v->state().videos.size(), 1);
    // The selected id no longer exists, so the selection falls back to the first video and the
    // pane follows it.
    EXPECT_EQ(v->state().selected, std::optional<QString>("main"));
    EXPECT_EQ(tab->editor()->video().vid, "main");
}

// The list of videos is a Tab stop whose arrows move between the entries, each named by
// its kind and title; Enter or Space shows the current one, and the list keeps the focus
// and the current entry while the set view follows.
TEST_F(SetViewTest, AVideoIsChosenFromTheKeyboard)
{
    ui::installKeyboardAids();
    const VideoSet set = saveSet("s1", SetStatus::done);
    ASSERT_TRUE(makeClip(set.dir + "/video/main.mp4", 1));
    ASSERT_TRUE(makeClip(set.dir + "/shorts/s01.mp4", 1, "180x320"));
    await(importSet(store(), set));
    ui::SetView* v = view();
    ASSERT_TRUE(spinUntil([&] { return v->state().videos.size() == 2; }));
    auto* tab = qobject_cast<project_detail::VideosTab*>(v->page());
    ASSERT_TRUE(tab && tab->editor());
    // A widget can report hasFocus() only in an active window, so the window is activated before
    // the list is given the focus.
    ASSERT_TRUE(testing_support::activate(v->window()));
    ui::VideoListView* list = tab->list();
    const QModelIndex first = list->entries()->index(0);
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), "Main video, main");
    EXPECT_EQ(list->entries()->index(1).data(Qt::AccessibleTextRole).toString(), "Short 1, s01");
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return list->hasFocus(); }));
    // Entering the list by Tab starts at the shown video, so the arrows move from what the user
    // sees.
    EXPECT_EQ(list->currentIndex(), first); // the shown video's entry
    // The arrow moves the current entry and the second key shows it. The two rounds go down with
    // Enter and back up with Space, so both keys are covered and the end is the start.
    for (const auto& [vid, keys] : {std::pair{"s01", QList{Qt::Key_Down, Qt::Key_Return}},
                                    std::pair{"main", QList{Qt::Key_Up, Qt::Key_Space}}}) {
        for (const Qt::Key key : keys)
            testing_support::pressKey(list, key);
        ASSERT_TRUE(spinUntil([&] { return tab->editor() && tab->editor()->video().vid == vid; })) << vid;
        // Showing another video replaces the editor pane; the focus must not go with it, or the
        // next arrow key would be lost.
        EXPECT_TRUE(list->hasFocus()) << vid;
        EXPECT_EQ(list->currentIndex().data(ui::VideoListModel::vidRole).toString(), vid);
    }
}

// A set of thousands of videos (a forged database) opens with one entry per video in the
// model, each reachable from the keyboard and named; a change of one video changes that row
// alone, and the list keeps its current entry and the column its place.
TEST_F(SetViewTest, AThousandsOfVideosSetOpensWithEveryEntryReachable)
{
    constexpr int count = 3000;
    saveSet("s1", SetStatus::done);
    {
        // One transaction around all the inserts, since a commit for each of the 3000 rows would
        // make the test slow.
        data::Transaction t(store().db());
        // Ids are padded to four digits, v0000 to v2999, so they sort by text in the same order as
        // by number. The first is the main video, the rest are shorts numbered by their index.
        for (int i = 0; i < count; ++i)
            saveVideo("s1", QString("v%1").arg(i, 4, 10, QChar('0')), i == 0 ? VideoKind::main : VideoKind::short_, i, {}, 30);
        t.commit();
    }
    ui::SetView* v = view();
    auto* tab = qobject_cast<project_detail::VideosTab*>(v->page());
    ASSERT_TRUE(tab);
    ui::VideoListView* list = tab->list();
    ui::VideoListModel* model = list->entries();
    // The model has a row for each video, with no cut for large sets; what is costly has to be
    // avoided in the drawing, not by leaving entries out.
    ASSERT_EQ(model->rowCount(), count);
    ASSERT_TRUE(testing_support::activate(v->window()));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return list->hasFocus(); }));
    testing_support::pressKey(list, Qt::Key_End);
    const QModelIndex last = list->currentIndex();
    EXPECT_EQ(last.row(), count - 1);
    // Row 2999 is the short with number 2999, so the name shows that the last entry is the last
    // video and not a repeated one.
    EXPECT_EQ(last.data(Qt::AccessibleTextRole).toString(), "Short 2999, v2999");
    // The column scrolls to the current entry while events are handled, so the place is read after
    // them.
    QApplication::processEvents();
    EXPECT_TRUE(list->shownRect().contains(list->visualRect(last).center())); // the column followed
    const int scrolled = list->column()->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);

    QList<std::pair<int, int>> changed; // the first and last row of each change
    int rebuilt = 0;
    // The context of the connections: they end with it. It is declared after the two variables the
    // lambdas write to, so it is destroyed before them.
    QObject watch;
    QObject::connect(model, &QAbstractItemModel::dataChanged, &watch,
                     [&](const QModelIndex& from, const QModelIndex& to) { changed << std::pair{from.row(), to.row()}; });
    // A reset, a new layout and inserted or removed rows all count as a rebuild, which would cost
    // the list its current entry or its place.
    QObject::connect(model, &QAbstractItemModel::modelReset, &watch, [&] { ++rebuilt; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &watch, [&] { ++rebuilt; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &watch, [&] { ++rebuilt; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &watch, [&] { ++rebuilt; });
    // A row in the middle, far from the current one at the end, so a change that disturbed the
    // list would show in the current entry or the scroll value.
    SetVideo renamed = store().videos("s1").at(1500);
    renamed.title = "A new title";
    store().saveVideo(renamed);
    ASSERT_TRUE(spinUntil([&] { return model->row(1500).video.title == "A new title"; }));
    // Exactly one signal, from row 1500 to row 1500: the rest of the rows were not announced as
    // changed.
    EXPECT_EQ(changed, (QList<std::pair<int, int>>{{1500, 1500}}));
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(list->currentIndex().row(), count - 1);
    EXPECT_EQ(list->column()->verticalScrollBar()->value(), scrolled);

    // The current entry was reached by End and survived the change, so Return must now show the
    // last video.
    testing_support::pressKey(list, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return tab->editor() && tab->editor()->video().vid == "v2999"; }));
    // The mark of the shown video has moved from the first row to the last.
    EXPECT_TRUE(model->row(count - 1).shown);
    EXPECT_FALSE(model->row(0).shown);
    // The checks run while the pictures are taken, so the entry's name is compared in the language
    // of that picture, and the last row has to stay in sight.
    ui_testing::shootLive(v, "setview-videos-end", [&] {
        EXPECT_TRUE(model->index(count - 1).data(Qt::AccessibleTextRole).toString().startsWith(l10n::uiRu() ? "Шортс" : "Short"));
        EXPECT_TRUE(list->shownRect().contains(list->visualRect(model->index(count - 1)).center()));
    });
}

} // namespace
