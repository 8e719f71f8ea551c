// Who a project is on this machine: a copy, a second checkout, a folder copied back after a
// move and a store made for another folder get ids of their own; a moved folder keeps its.
#include "app/data/project_identity.h"

#include "app/core/app_settings.h"
#include "app/data/database.h"
#include "app/data/installation.h"
#include "app/data/project_store.h"
#include "testing/settings_in.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using data::Database;
using data::ProjectIdentity;
using data::ProjectStore;

namespace {

class Identity : public ::testing::Test {
protected:
    void SetUp() override { core::AppSettings::instance().load(testing_support::settingsIn(dir.filePath("settings"))); }
    void TearDown() override { ProjectStore::closeAll(); }

    QString folder(const QString& name) const { return dir.filePath(name); }
    static QString idOf(const QString& folder) { return ProjectStore::of(folder).meta().id; }
    static QString madeFor(const QString& folder)
    {
        return ProjectStore::of(folder).metaValue(QString::fromLatin1(ProjectIdentity::folderKey));
    }
    // The data folder of `from` copied to `to`, as a checkout or a copy brings it.
    static void copyStore(const QString& from, const QString& to)
    {
        ProjectStore::closeAll();
        const QString source = from + "/.clipforgenorvik";
        QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + "/.clipforgenorvik/" + QDir(source).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(file, target));
        }
    }
    static void setStored(const QString& folder, const QString& key, const QString& value)
    {
        Database db(folder + "/.clipforgenorvik/project.db");
        if (value.isEmpty())
            db.prepare("DELETE FROM meta WHERE key=?").bindAll(key).run();
        else
            db.prepare("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)").bindAll(key, value).run();
    }

    QTemporaryDir dir;
};

TEST_F(Identity, CopiesGetIdsOfTheirOwnAndAMoveKeepsIt)
{
    const QString a = folder("acme");
    const QString id = idOf(a);
    EXPECT_EQ(madeFor(a), ProjectStore::normalise(a));
    ProjectStore::of(a).recordUpload("r", {"l", 1, 1, "m"});

    // A second checkout with the committed store: its own id, no uploads of the other's.
    copyStore(a, folder("checkout"));
    const QString second = idOf(folder("checkout"));
    EXPECT_NE(second, id);
    EXPECT_NE(ProjectIdentity::cloudKey(second), ProjectIdentity::cloudKey(id));
    EXPECT_TRUE(ProjectStore::of(folder("checkout")).uploads().isEmpty());
    EXPECT_EQ(madeFor(folder("checkout")), ProjectStore::normalise(folder("checkout")));
    EXPECT_EQ(idOf(a), id);
    EXPECT_EQ(ProjectStore::of(a).uploads().size(), 1);
    EXPECT_EQ(idOf(folder("checkout")), second); // settled once: the next opening keeps it

    // Moved: the old place holds no store, the id goes along with its uploads.
    ProjectStore::closeAll();
    ASSERT_TRUE(QDir().rename(a, folder("moved")));
    EXPECT_EQ(idOf(folder("moved")), id);
    EXPECT_EQ(ProjectStore::of(folder("moved")).uploads().size(), 1);
    const std::optional<data::RecordedFolder> entry = ProjectIdentity::recorded(core::AppSettings::instance().dataDir())
                                                          .of(platform::folderIdentity(folder("moved")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path, ProjectStore::normalise(folder("moved")));

    // Copied back to where it was: the moved folder holds the id, the copy gets its own.
    copyStore(folder("moved"), a);
    EXPECT_NE(idOf(a), id);
    EXPECT_EQ(idOf(folder("moved")), id);
}

// At start the record's writes wait for the window's first frame: the folders opened till
// then are told apart by what the run recorded, and written in one go afterwards.
TEST_F(Identity, HeldRecordWritesDecideAsWrittenOnesAndLandTogether)
{
    const QString dataDir = core::AppSettings::instance().dataDir();
    const QString record = ProjectIdentity::recordPath(dataDir);
    ProjectIdentity::holdRecordWrites();
    const QString id = idOf(folder("acme"));
    copyStore(folder("acme"), folder("checkout"));
    const QString second = idOf(folder("checkout"));
    EXPECT_NE(second, id) << "the held entry of acme counts";
    EXPECT_FALSE(QFile::exists(record));
    ASSERT_TRUE(ProjectIdentity::recorded(dataDir).of(platform::folderIdentity(folder("checkout"))));

    ProjectIdentity::releaseRecordWrites();
    ASSERT_TRUE(QFile::exists(record));
    const data::IdRecord written = ProjectIdentity::recorded(dataDir);
    ASSERT_EQ(written.folders.size(), 2);
    EXPECT_EQ(written.of(platform::folderIdentity(folder("acme")))->id, id);
    EXPECT_EQ(written.of(platform::folderIdentity(folder("checkout")))->id, second);
    ProjectStore::closeAll();
    EXPECT_EQ(idOf(folder("checkout")), second); // released: written at once again
    ProjectIdentity::releaseRecordWrites();      // nothing held: nothing written
}

// A store this machine never saw: made for another folder, by another installation, by an
// older version that did not record it here, or holding an id whose first six characters a
// known project's id has, it gets an id of its own; made here for its own folder (or by an
// older version that recorded it here), it keeps the id it holds.
TEST_F(Identity, StoresFromElsewhere)
{
    const QString id = idOf(folder("acme"));
    struct Case {
        const char* name;
        QString id;
        QString madeFor; // empty: not said; "@": its own folder
        QString madeBy;  // "@": this installation; empty: an older version
        bool recordedByPath = false; // as an older version recorded the folder
        bool keeps;
    };
    const QList<Case> cases = {
        {"made-elsewhere", "elsewhere001", "/home/someone/acme", "@", false, false},
        {"same-key", id.left(6) + "zzzzzz", "", "@", false, false},
        {"same-id-older", id, "", "@", false, false},
        {"unknown-older", "unknown00001", "", "@", false, true},
        {"own-folder", "ownfolder001", "@", "@", false, true},
        // A clone at the same path on a second machine names its folder as this one would.
        {"other-machine", "othermach001", "@", "another-installation", false, false},
        {"older-version-recorded", "olderrec0001", "@", "", true, true},
        {"older-version-unrecorded", "olderunrec01", "@", "", false, false},
    };
    const QString dataDir = core::AppSettings::instance().dataDir();
    for (const Case& c : cases) {
        const QString f = folder(QString::fromLatin1(c.name));
        copyStore(folder("acme"), f);
        setStored(f, "id", c.id);
        setStored(f, ProjectIdentity::folderKey, c.madeFor == u"@" ? ProjectStore::normalise(f) : c.madeFor);
        setStored(f, ProjectIdentity::madeByKey, c.madeBy == u"@" ? data::Installation::id(dataDir) : c.madeBy);
        if (c.recordedByPath)
            ProjectIdentity::updateRecord(dataDir, [&](data::IdRecord& r) { r.byPath.insert(ProjectStore::normalise(f), c.id); });
        const QString settled = idOf(f);
        EXPECT_EQ(settled == c.id, c.keeps) << c.name;
        EXPECT_NE(ProjectIdentity::cloudKey(settled), ProjectIdentity::cloudKey(id)) << c.name;
        EXPECT_EQ(ProjectStore::of(f).metaValue(ProjectIdentity::madeByKey), data::Installation::id(dataDir)) << c.name;
    }
    EXPECT_EQ(idOf(folder("acme")), id);
}

// A store naming the user's id, opened while the user's folder is away (unmounted, moved
// off), is no move: it gets an id of its own and none of the user's upload records, and the
// user's folder keeps its id and records when it is back.
TEST_F(Identity, AnAbsentFolderLendsItsIdToNoStoreThatNamesIt)
{
    const QString user = folder("acme");
    const QString id = idOf(user);
    ProjectStore::of(user).recordUpload("acme/video.mp4", {"l", 1, 1, "m"});
    ProjectStore::closeAll();
    ASSERT_TRUE(QDir().rename(dir.filePath("acme"), dir.filePath("away"))); // away under another name
    QDir().mkpath(folder("forged"));
    copyStore(folder("away"), folder("forged"));
    ASSERT_TRUE(QDir().rename(dir.filePath("away"), dir.filePath("unmounted")));
    for (const QString& at : {folder("forged"), user}) { // the forged store at another path, then at the user's
        if (at == user)
            ASSERT_TRUE(QDir().rename(folder("forged"), user));
        ProjectStore::closeAll();
        EXPECT_NE(idOf(at), id) << at.toStdString();
        EXPECT_TRUE(ProjectStore::of(at).uploads().isEmpty());
    }
    ProjectStore::closeAll();
    ASSERT_TRUE(QDir().rename(user, folder("forgery")));
    ASSERT_TRUE(QDir().rename(folder("unmounted"), user));
    EXPECT_EQ(idOf(user), id);
    EXPECT_EQ(ProjectStore::of(user).uploads().size(), 1);
}

} // namespace
