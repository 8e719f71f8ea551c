/*
 * Makes and deletes video sets in temporary project folders and checks both the stored rows and
 * the disk after each step. Creation is tested for free ids, for the group and queue order of
 * several languages, and for refusing a sets folder that links out of the project. Deletion is
 * tested for removing the row, the set folder and the texts folder together, for refusing folders
 * it must not touch, and for a folder the system will not let go. The coroutines are run to their
 * end with await, and a message handler collects the log lines that one test reads.
 */
#include "app/data/project_store.h"
#include "app/services/set_creation.h"
#include "testing/locked_folder.h"
#include "testing/base/planted_links.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace data;
using namespace models;
using namespace services;

using testing_support::await;

namespace {

// A global because a Qt message handler is a plain function pointer and cannot capture a list.
QStringList setsLog;

// While installed it drops messages of other categories, so a test has to put the previous handler
// back.
void keepSetsMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QByteArray(context.category) == "clipforge.sets")
        setsLog << text;
}

// The error text of a deletion, empty when it succeeded.
QCoro::Task<QString> deletionError(QString project, VideoSet set)
{
    // An exception from deleteSet is rethrown at the co_await, so the catch sees failures from
    // before and after a suspension alike.
    try {
        co_await deleteSet(project, set);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

TEST(SetCreation, IdsAreFreeAndLaterLanguagesWaitForTheFirst)
{
    QTemporaryDir project;
    const QDateTime now(QDate(2026, 12, 14), QTime(10, 0));
    // The Cyrillic word is transliterated and the name part is cut to 16 characters:
    // "app-tour-vid-sugar-extra" becomes "app-tour-vid-sug", between the date and the language.
    EXPECT_EQ(newSetId(now, "App Tour Вид Sugar Extra", "ru", {}), "2026-12-14-app-tour-vid-sug-ru");

    // A single language gets no group and waits for no other set; the wishes are trimmed, " hi "
    // to "hi".
    const CreatedSets one = createSets(AgentKind::codex, {"en"}, SetMake{}, project.path(), "app tour", " hi ", now);
    ASSERT_EQ(one.sets.size(), 1);
    EXPECT_EQ(one.sets[0].id, "2026-12-14-app-tour-en");
    EXPECT_EQ(one.sets[0].grp, "");
    EXPECT_EQ(one.sets[0].wishes, "hi");
    EXPECT_EQ(one.sets[0].agent, "codex");
    EXPECT_TRUE(QDir(one.sets[0].dir + "/work").exists());
    EXPECT_EQ(one.enqueue, QList<SetEnqueue>({{AgentKind::codex, "", project.path(), one.sets[0].id, ""}}));

    // a leftover folder counts as taken although no row has its id
    QDir().mkpath(ProjectStore::of(project.path()).setDir("2026-12-14-app-tour-ru"));
    // Both ids get "-2" for different reasons: "ru" has only the leftover folder, "en" has the set
    // made above.
    const CreatedSets two = createSets(AgentKind::claude, {"ru", "en"}, SetMake{}, project.path(), "app tour", "", now);
    ASSERT_EQ(two.sets.size(), 2);
    EXPECT_EQ(two.sets[0].id, "2026-12-14-app-tour-ru-2");
    EXPECT_EQ(two.sets[1].id, "2026-12-14-app-tour-en-2");
    // Sets made together share one group value of eight characters.
    EXPECT_EQ(two.sets[0].grp.size(), 8);
    EXPECT_EQ(two.sets[0].grp, two.sets[1].grp);
    // Both sets are made from the same `now`, so the extra millisecond is what keeps their order
    // when sorted by creation time.
    EXPECT_EQ(two.sets[0].created.msecsTo(two.sets[1].created), 1);
    EXPECT_EQ(two.enqueue[0].after, "");
    EXPECT_EQ(two.enqueue[1].after, two.sets[0].id);
    EXPECT_EQ(ProjectStore::of(project.path()).setById(two.sets[1].id)->status, SetStatus::queued);
    // "-en" and "-en-2" are taken by now, so the number goes on to 3.
    EXPECT_EQ(createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "app tour", "", now).sets[0].id,
              "2026-12-14-app-tour-en-3");
}

TEST(SetDeletion, RemovesRowsTextsAndFolderButNothingOutside)
{
    QTemporaryDir project;
    ProjectStore& store = ProjectStore::of(project.path());
    VideoSet set = createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "launch", "").sets[0];
    testing_support::writeFile(set.dir + "/work/a.txt", {});
    QDir().mkpath(store.textsDir() + "/" + set.id);
    bool stopped = false;
    // The optional callback is itself a coroutine; the flag shows that it ran before the deletion
    // finished.
    await(deleteSet(project.path(), set, [&]() -> QCoro::Task<void> {
        stopped = true;
        co_return;
    }));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(store.setById(set.id));
    EXPECT_FALSE(QFileInfo::exists(set.dir));
    EXPECT_FALSE(QFileInfo::exists(store.textsDir() + "/" + set.id));

    // a stored folder outside the sets folder, or the shared tools folder, is refused
    QTemporaryDir outside;
    testing_support::writeFile(outside.filePath("keep.txt"), {});
    // Four folders a row could name: one elsewhere on disk, one that starts with the sets folder
    // but climbs two levels out of it, the shared tools folder, and the sets folder itself. The
    // second would pass a plain prefix comparison.
    for (const QString& dir : {outside.path(), store.setsDir() + "/../..", store.setsDir() + "/_tools", store.setsDir()}) {
        VideoSet odd = createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "launch", "").sets[0];
        // The tools folder has to exist, or the last check of this test could not tell a refusal
        // from a deletion.
        QDir().mkpath(store.setsDir() + "/_tools");
        odd.dir = dir;
        // The odd folder goes into the stored row as well as the passed set, so the refusal holds
        // whichever of the two deleteSet reads.
        store.saveSet(odd);
        EXPECT_FALSE(await(deletionError(project.path(), odd)).isEmpty()) << dir.toStdString();
        // The row must survive a refusal, so the folder check has to come before the rows are
        // deleted.
        EXPECT_TRUE(store.setById(odd.id)) << dir.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(store.setsDir() + "/_tools"));
}

// The sets folder a link out of the project: no set is made, no folder made out there.
TEST(SetCreation, MakesNoFolderThroughALinkOutOfTheProject)
{
    // Each link kind gets a fresh project, since the link takes the place of the whole sets
    // folder.
    for (const auto kind : testing_support::allLinkKinds()) {
        QTemporaryDir project, outsideDir;
        const testing_support::Outside outside(outsideDir.path());
        ProjectStore& store = ProjectStore::of(project.path());
        store.meta();
        outside.plant(store.setsDir(), kind);
        EXPECT_THROW(createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "launch", ""), std::exception)
            << testing_support::linkKindName(kind);
        // Besides throwing, creation must leave no row behind for a set that has no folder.
        EXPECT_TRUE(store.sets().isEmpty()) << testing_support::linkKindName(kind);
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
}

TEST(SetDeletion, ALinkedSetOrTextsFolderIsRefusedAndNothingIsEmptied)
{
    QTemporaryDir project, outsideDir;
    const testing_support::Outside outside(outsideDir.path());
    ProjectStore& store = ProjectStore::of(project.path());
    const auto make = [&] { return createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "launch", "").sets[0]; };
    for (const auto kind : testing_support::allLinkKinds()) {
        for (const bool texts : {false, true}) {
            // Refused sets keep their rows, so each round needs a new set; the repeated name is no
            // problem because ids are numbered.
            const VideoSet set = make();
            const QString at = texts ? store.textsDir() + "/" + set.id : set.dir;
            // The real folder has to go first so that the link can stand at exactly the path the
            // deletion will look at.
            QDir(at).removeRecursively();
            outside.plant(at, kind);
            EXPECT_FALSE(await(deletionError(project.path(), set)).isEmpty()) << testing_support::linkKindName(kind);
            EXPECT_TRUE(store.setById(set.id));
            EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind) << (texts ? " (texts)" : "");
        }
    }
    // A set folder linking to another set's folder leaves that one whole.
    const VideoSet other = make();
    testing_support::writeFile(other.dir + "/work/keep.txt", "x");
    const VideoSet linked = make();
    QDir(linked.dir).removeRecursively();
    ASSERT_TRUE(QFile::link(other.dir, linked.dir));
    EXPECT_FALSE(await(deletionError(project.path(), linked)).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(other.dir + "/work/keep.txt"));
}

// A folder that cannot be deleted leaves the rows deleted, is logged and is given back.
TEST(SetDeletion, AFolderThatCannotBeDeletedIsLoggedAndGivenBack)
{
    QTemporaryDir project;
    ProjectStore& store = ProjectStore::of(project.path());
    const VideoSet set = createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "launch", "").sets[0];
    testing_support::writeFile(set.dir + "/work/a.txt", {});
    QString left;
    {
        // The lock lives only in this block, so the checks after it and the removal of the
        // temporary project meet an unlocked folder.
        const testing_support::LockedFolder lock(set.dir + "/work");
        if (!lock.locked())
            GTEST_SKIP() << "no way to lock a folder here";
        setsLog.clear();
        // Put back right after the deletion, before any check can end the test early and leave the
        // handler installed for later tests.
        const QtMessageHandler previous = qInstallMessageHandler(keepSetsMessage);
        left = await(deleteSet(project.path(), set));
        qInstallMessageHandler(previous);
    }
    // The deletion does not throw here: it returns the folder it had to leave, with native
    // separators, and an empty text when nothing is left.
    EXPECT_EQ(left, QDir::toNativeSeparators(set.dir));
    EXPECT_FALSE(store.setById(set.id));
    EXPECT_TRUE(QFileInfo::exists(set.dir + "/work/a.txt"));
    ASSERT_EQ(setsLog.size(), 1);
    EXPECT_TRUE(setsLog[0].contains(set.id)) << setsLog[0].toStdString();

    // once it can be deleted, a second set's deletion gives nothing back
    const VideoSet next = createSets(AgentKind::claude, {"en"}, SetMake{}, project.path(), "launch", "").sets[0];
    EXPECT_EQ(await(deleteSet(project.path(), next)), QString());
    EXPECT_FALSE(QFileInfo::exists(next.dir));
}

} // namespace
