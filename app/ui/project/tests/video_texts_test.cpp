// The Texts section of the video editor pane on a real project: what Save writes, the add
// dialog's choices, Reload and Open .md, and a save that fails (a folder where the
// temporary file must go) keeping the pane, its edits and its video.
#include "app/data/busy_retry.h"
#include "app/data/database.h"
#include "app/data/md_texts.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"
#include "testing/ui/named_controls.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/set_view.h"
#include "app/ui/project/set_view_videos.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/opener_on_path.h"
#include "testing/ui/set_view_fixture.h"
#include "app/ui/editing/video_editor.h"
#include "app/ui/editing/video_texts.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace data;
using namespace models;

using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace video_texts_test {

class VideoTextsTest : public set_view_testing::SetViewFixture {
protected:
    // The records are stored before a page exists, so the page finds them when it loads. Two
    // videos are needed because several tests switch from "main" to "s01".
    void SetUp() override
    {
        SetViewFixture::SetUp();
        ui::installAccessibleNames(); // as the program's theme does at start
        saveSet("s1", SetStatus::done);
        saveVideo("s1", "main", VideoKind::main, 0);
        saveVideo("s1", "s01", VideoKind::short_, 1);
    }
    // The list of videos is not relied on right after construction, so events are run until both
    // are there. The 2 must follow the number of videos stored in SetUp.
    ui::SetView* view()
    {
        auto* v = show(new ui::SetView(_project, "s1", &_window));
        spinUntil([&] { return v->state().videos.size() == 2; });
        return v;
    }
    // Null when the page shown is not the videos tab, since the cast then fails.
    static ui::VideoEditor* pane(ui::SetView* v)
    {
        auto* tab = qobject_cast<project_detail::VideosTab*>(v->page());
        return tab ? tab->editor() : nullptr;
    }
    // Needs the videos tab to be showing with an editor in it, as the pane is not checked for
    // null. Ask again after another video is chosen rather than keep the old pointer.
    static editing_detail::VideoTexts* texts(ui::SetView* v) { return pane(v)->texts(); }
    // The click runs its handlers before it returns, and the events after it let queued work
    // finish. The name must exist in the section, since the result of the search is used
    // unchecked. An answer to a dialog has to be set up before this call.
    static void press(editing_detail::VideoTexts* t, const char* name)
    {
        t->findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
        QApplication::processEvents();
    }
    QString mdFile(const QString& vid) const { return MdTexts::fileFor(ProjectStore::of(_project).textsDir(), "s1", vid); }
};

TEST(VideoTags, EachPieceIsTrimmedBeforeOneLeadingHashGoes)
{
    // " #a" is trimmed to "#a" and then becomes "a"; "##b" loses one hash and stays "#b"; the
    // blank piece after the last comma is dropped.
    EXPECT_EQ(editing_detail::parseTags(" #a, ##b, "), QStringList({"a", "#b"}));
    // Spaces inside a tag stay. A lone "#" is empty once its hash is gone, so it is dropped like a
    // blank piece.
    EXPECT_EQ(editing_detail::parseTags("two words,#,  "), QStringList({"two words"}));
    EXPECT_TRUE(editing_detail::parseTags("").isEmpty());
}

// One button serves both ways: the first press starts editing, the second saves and returns to the
// read-only view.
TEST_F(VideoTextsTest, SaveWritesTheCollectedRecordToTheFileAndTheRow)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    press(t, "textsEditSave");
    ASSERT_TRUE(t->state().editing);
    t->titleField()->setText(" Hi ");
    t->tagsField()->setText(" #a, ##b, ");
    EXPECT_TRUE(t->state().changed);
    press(t, "textsEditSave");
    EXPECT_FALSE(t->state().editing);
    EXPECT_FALSE(t->state().changed);
    EXPECT_EQ(snackText(), "Saved");
    const QString md = QString::fromUtf8(readFile(mdFile("main")));
    EXPECT_TRUE(md.contains("title: Hi\n")) << md.toStdString();
    // The file holds the tags as a plain comma list, while the row below holds the same two as a
    // JSON array.
    EXPECT_TRUE(md.contains("tags: a, #b\n")) << md.toStdString();
    EXPECT_EQ(sqlite("select title, tags, edited from videos where vid='main'"), "Hi|[\"a\",\"#b\"]|1");
    // Visibility is asked relative to the section, so the answer does not depend on the window
    // itself being on screen.
    EXPECT_EQ(t->findChild<ui::CopyBlock*>("copyTags")->isVisibleTo(t), true);
}

// Each field of the editing view, a post text and its remove button among them, is named
// in both languages.
TEST_F(VideoTextsTest, EveryFieldOfTheEditingViewIsNamed)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    press(t, "textsEditSave");
    set_view_testing::withDialog("addPostDialog", [](QDialog* d) { dialog_testing::press(d, "addPost_x"); });
    press(t, "textsAddPost");
    ASSERT_TRUE(spinUntil([&] { return t->postField("x") != nullptr; }, 3000));
    EXPECT_EQ(ui_testing::unnamedInBothLanguages(t), QStringList());
    EXPECT_EQ(ui::accessibleNameOf(t->titleField()), "Title");
    EXPECT_EQ(ui::accessibleNameOf(t->postField("x")), "Post for X");
}

// The read-only view's copy buttons say what each copies, in the interface's language.
TEST_F(VideoTextsTest, EachCopyButtonNamesTheTextItCopies)
{
    // Filled and stored before the page opens. Seven texts give eight copy blocks, because the
    // tags can be copied both as tags and as hashtags.
    SetVideo filled = *store().video("s1", "main");
    filled.title = "T";
    filled.description = "D";
    filled.tags = {"a"};
    filled.pinned = "P";
    filled.hook = "H";
    filled.posts.set("telegram", "tg");
    filled.posts.set("x", "tw");
    store().saveVideo(filled);
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    // Hidden blocks are skipped. The names are read afresh at each call, so the same lambda serves
    // before and after the language change.
    const auto names = [t] {
        QStringList list;
        for (auto* block : t->findChildren<ui::CopyBlock*>())
            if (block->isVisibleTo(t))
                list << ui::accessibleNameOf(block->copyButton());
        return list;
    };
    const QStringList en{"Copy the title", "Copy the description", "Copy the tags", "Copy the hashtags",
                         "Copy the pinned comment", "Copy the hook", "Copy the post for Telegram", "Copy the post for X"};
    EXPECT_EQ(names(), en);
    l10n::setUiRu(true);
    ui::announceLanguageChange();
    QApplication::processEvents();
    const QStringList ru = names();
    EXPECT_EQ(ru.value(0), "Скопировать заголовок");
    EXPECT_EQ(ru.value(6), "Скопировать пост для Telegram");
    // A set drops duplicates, so a size of 8 shows that no two buttons share a Russian name.
    EXPECT_EQ(QSet<QString>(ru.begin(), ru.end()).size(), 8);
    // The language is shared by the whole process, so it is put back for the tests that follow.
    l10n::setUiRu(false);
    ui::announceLanguageChange();
}

// Choosing another video saves the open edits by itself. The "Saved" notice belongs to the button,
// so none may appear here.
TEST_F(VideoTextsTest, SwitchingVideosWhileEditingSavesWithoutANotice)
{
    ui::SetView* v = view();
    press(texts(v), "textsEditSave");
    texts(v)->titleField()->setText("Switched");
    v->select("s01");
    QApplication::processEvents();
    EXPECT_EQ(pane(v)->video().vid, "s01");
    EXPECT_EQ(sqlite("select title from videos where vid='main'"), "Switched");
    EXPECT_TRUE(snackText().isEmpty()) << snackText().toStdString();
}

TEST_F(VideoTextsTest, TheAddDialogNeverOffersStoriesNorAPlatformWithAField)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    press(t, "textsEditSave");
    EXPECT_FALSE(t->postCandidates().contains("vkstories"));
    // Counted before any post field is added; each added field then takes its platform off the
    // list.
    EXPECT_EQ(t->postCandidates().size(), 8);
    set_view_testing::withDialog("addPostDialog", [](QDialog* d) {
        EXPECT_FALSE(d->findChild<QPushButton*>("addPost_vkstories"));
        dialog_testing::press(d, "addPost_telegram");
    });
    press(t, "textsAddPost");
    ASSERT_TRUE(spinUntil([&] { return t->postField("telegram") != nullptr; }, 3000));
    EXPECT_FALSE(t->postCandidates().contains("telegram"));
    EXPECT_TRUE(t->state().changed);
    // Adds the remaining platforms one at a time, waiting for each field before the next press,
    // until there is nothing left to offer.
    for (const QString& key : t->postCandidates()) {
        set_view_testing::withDialog("addPostDialog", [key](QDialog* d) { dialog_testing::press(d, "addPost_" + key); });
        press(t, "textsAddPost");
        spinUntil([&] { return t->postField(key) != nullptr; }, 3000);
    }
    EXPECT_TRUE(t->postCandidates().isEmpty());
}

TEST_F(VideoTextsTest, ReloadKeepsAPostFieldTheFileLacksAndOpenWritesAMissingFile)
{
    // Has to be in place before the press, so that the path handed over for opening is recorded.
    opener_testing::OpenerOnPath opener;
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    ASSERT_FALSE(QFile::exists(mdFile("main")));
    press(t, "textsOpenMd");
    ASSERT_TRUE(spinUntil([&] { return !opener.opened().isEmpty(); }, 5000));
    EXPECT_EQ(opener.opened().value(0), mdFile("main"));
    EXPECT_TRUE(QString::fromUtf8(readFile(mdFile("main"))).contains("title: The whole tour"));

    press(t, "textsEditSave");
    set_view_testing::withDialog("addPostDialog", [](QDialog* d) { dialog_testing::press(d, "addPost_x"); });
    press(t, "textsAddPost");
    ASSERT_TRUE(spinUntil([&] { return t->postField("x") != nullptr; }, 3000));
    // Typed but not saved. The file written next has no post for X, so the reload has nothing to
    // put in this field.
    t->postField("x")->setPlainText("kept here");
    writeFile(mdFile("main"), "---\ntitle: From the file\ntags: one\n---\n\nFile text\n");
    press(t, "textsReloadMd");
    EXPECT_EQ(t->titleField()->text(), "From the file");
    EXPECT_EQ(t->postField("x")->toPlainText(), "kept here");
    EXPECT_EQ(snackText(), "Texts reloaded from the file");
    // The reload stores what the file holds: the post kept in the field is not in the row until a
    // save.
    EXPECT_EQ(sqlite("select title, posts from videos where vid='main'"), "From the file|{}");

    // an unreadable file does nothing
    QFile::remove(mdFile("main"));
    // A folder now stands at the file's path, so the path exists but cannot be read as a file. The
    // file goes first because a folder cannot be made over it.
    QDir().mkpath(mdFile("main"));
    // The notice from the first reload would otherwise still be there for the check that none
    // appears.
    ui::SnackHost::of(&_window)->hideCurrent();
    press(t, "textsReloadMd");
    EXPECT_EQ(t->titleField()->text(), "From the file");
    EXPECT_TRUE(snackText().isEmpty());
}

// The .md rewritten by the agent: loaded while nothing is edited; over edits Save asks,
// and loading it keeps the edits as a version.
TEST_F(VideoTextsTest, AnMdChangedOutsideIsLoadedOrAskedAbout)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    press(t, "textsEditSave");
    t->titleField()->setText("Mine");
    press(t, "textsEditSave");
    ASSERT_EQ(snackText(), "Saved");
    writeFile(mdFile("main"), "---\ntitle: From the agent\n---\n");
    // Nothing is pressed here: the section notices the new file by itself, so the test only runs
    // events until the title arrives.
    ASSERT_TRUE(spinUntil([&] { return t->video().title == "From the agent"; }, 5000));

    press(t, "textsEditSave");
    t->titleField()->setText("Mine again");
    // No events run between this write and the press, so Save itself meets the changed file while
    // the edits are still open.
    writeFile(mdFile("main"), "---\ntitle: Agent again\n---\n");
    press(t, "textsEditSave");
    QDialog* ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->windowTitle(), "The texts were changed outside this screen");
    // While the question is open the file still holds the other text; Save has overwritten
    // nothing.
    EXPECT_TRUE(QString::fromUtf8(readFile(mdFile("main"))).contains("Agent again"));
    dialog_testing::press(ask, "loadTheirs");
    EXPECT_EQ(t->titleField()->text(), "Agent again");
    const QDir versions(QFileInfo(mdFile("main")).dir().filePath(".versions/main"));
    const QStringList kept = versions.entryList({"*.md"}, QDir::Files);
    // One version only: the earlier load, with nothing being edited, left none.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(readFile(versions.filePath(kept[0]))).contains("title: Mine again"));
}

// The reload after an outside change, while another program holds the project's store:
// the refused write is a notice on the pane that says so at once, not a wait for the lock
// nor an exception through the event loop.
TEST_F(VideoTextsTest, AnMdChangedOutsideWhileTheStoreIsHeldLeavesANotice)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    // A second connection to the same database file plays the other program. Its open transaction
    // keeps the lock until the COMMIT below, and the update changes no value.
    Database other(ProjectStore::of(_project).dataDir() + "/project.db");
    other.exec("BEGIN EXCLUSIVE");
    other.exec("UPDATE meta SET value=value");
    writeFile(mdFile("main"), "---\ntitle: From the agent\n---\n");
    ASSERT_TRUE(spinUntil([&] { return snackText().contains("another program holds the project's database"); }, 15000))
        << snackText().toStdString();
    // A save meanwhile is refused at once, with why, and keeps the edit.
    press(t, "textsEditSave");
    t->titleField()->setText("Typed while held");
    // The counter is compared before and after the press, which shows that the save did not wait
    // for the lock without measuring time.
    const int waits = data::busyWaitsTaken();
    press(t, "textsEditSave");
    EXPECT_EQ(data::busyWaitsTaken(), waits) << "the save waited for the held store";
    EXPECT_EQ(snackText(), "The texts were not saved: another program holds the project's database");
    EXPECT_EQ(t->titleField()->text(), "Typed while held");
    other.exec("COMMIT");
    // The refused save left the typed title in the section's record, and the pane is still
    // editing, so the next press saves it.
    EXPECT_EQ(t->video().title, "Typed while held");
    press(t, "textsEditSave");
    EXPECT_EQ(sqlite("select title from videos where vid='main'"), "Typed while held");
}

TEST_F(VideoTextsTest, AFailedSaveKeepsThePaneItsEditsAndItsVideo)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    QDir().mkpath(mdFile("main") + ".tmp");
    press(t, "textsEditSave");
    t->titleField()->setText("Unsaved");
    press(t, "textsEditSave");
    EXPECT_TRUE(t->state().editing);
    EXPECT_TRUE(snackText().startsWith("The texts were not saved: ")) << snackText().toStdString();
    // The file could not be written, so the row keeps its old title too: the two do not drift
    // apart.
    EXPECT_EQ(sqlite("select title from videos where vid='main'"), "The whole tour");

    // choosing another video keeps the pane, on its video, with the title typed
    QPointer<ui::VideoEditor> kept = pane(v);
    // Hidden so that the notice checked below can only come from the failed switch.
    ui::SnackHost::of(&_window)->hideCurrent();
    v->select("s01");
    QApplication::processEvents();
    ASSERT_EQ(pane(v), kept.data());
    EXPECT_EQ(v->state().selected, std::optional<QString>("main"));
    EXPECT_EQ(t->titleField()->text(), "Unsaved");
    EXPECT_TRUE(snackText().startsWith("The texts were not saved: "));

    // a second attempt asks; staying keeps everything
    set_view_testing::withDialog("leaveUnsavedDialog", [](QDialog* d) { dialog_testing::press(d, "leaveStay"); });
    v->select("s01");
    QApplication::processEvents();
    EXPECT_EQ(pane(v), kept.data());

    // with the folder gone the switch saves and goes on
    QDir(mdFile("main") + ".tmp").removeRecursively();
    v->select("s01");
    QApplication::processEvents();
    EXPECT_EQ(pane(v)->video().vid, "s01");
    EXPECT_EQ(sqlite("select title from videos where vid='main'"), "Unsaved");
}

TEST_F(VideoTextsTest, LeavingWithoutSavingAfterTwoFailuresLetsTheUserGo)
{
    ui::SetView* v = view();
    editing_detail::VideoTexts* t = texts(v);
    QDir().mkpath(mdFile("main") + ".tmp");
    press(t, "textsEditSave");
    t->titleField()->setText("Lost on purpose");
    // The first failed attempt: it only answers false, with no dialog. The change of tab below is
    // the second, and that one asks.
    EXPECT_FALSE(v->saveBeforeLeaving());
    set_view_testing::withDialog("leaveUnsavedDialog", [](QDialog* d) { dialog_testing::press(d, "leaveDiscard"); });
    v->showTab(project_detail::SetTab::log);
    EXPECT_EQ(v->state().tab, project_detail::SetTab::log);
    // Discarding lets the tab change and drops the typed title; the row keeps the stored one.
    EXPECT_EQ(sqlite("select title from videos where vid='main'"), "The whole tour");
}

} // namespace video_texts_test
