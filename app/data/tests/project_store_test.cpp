// The project store against real SQLite files in temporary folders.
#include "app/data/failure_reason.h"
#include "app/data/project_store.h"
#include "app/data/schema.h"
#include "app/l10n/tr.h"
#include "support/write_atomic.h"
#include "testing/held_database.h"
#include "testing/base/planted_links.h"
#include "testing/base/test_support.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>

using namespace data;
using namespace models;

namespace {

// Runs ProjectStore against a real SQLite file in a temporary folder and checks what reads back,
// what raw SQL on the same connection shows, and how often the changed signal fired. The fixture
// looks the store up by path at each call, so a test can close all stores and carry on with
// store() to watch a reopening. Failures are provoked with SQL triggers that abort one chosen row;
// the test then checks that the rest of that transaction is gone too. The notice counter runs from
// SetUp, and tests set it to zero before the part they measure. Tests that must prepare a folder
// before any store looks at it do without the fixture.
class StoreTest : public ::testing::Test {
protected:
    // Stores are handed out by path and can outlive a test, so a fresh folder name per test is
    // what keeps one test's store from turning up in the next.
    QTemporaryDir tmp;
    // The product folder is only named here, not made: creating it is left to the store's first
    // use, which the first test checks.
    QString folder() const { return tmp.path() + QStringLiteral("/product"); }
    ProjectStore& store() { return ProjectStore::of(folder()); }

    int notifications = 0;
    // Looking the store up and connecting to it does not open the database, so tests can still
    // plant an older file or a lock before the first real call. The store itself is the context
    // object, so the connection ends with it.
    void SetUp() override
    {
        QObject::connect(&store(), &ProjectStore::changed, &store(), [this] { ++notifications; });
    }
    // The connected lambda captures the fixture, which is destroyed right after this, while the
    // store may live on. Without the disconnect a later change would increment a counter that no
    // longer exists.
    void TearDown() override { QObject::disconnect(&store(), nullptr, nullptr, nullptr); }

    // Gives a queued set with no folder filled in, since the store derives that from the id. The
    // creation time is a parameter because sets are listed by it, newest first.
    static VideoSet set(const QString& id, qint64 createdMs)
    {
        VideoSet s;
        s.id = id;
        s.created = QDateTime::fromMSecsSinceEpoch(createdMs);
        s.lang = QStringLiteral("en");
        s.status = SetStatus::queued;
        return s;
    }
    // The video id is fixed to "v", so tests about other videos overwrite it. Status and channel
    // come last because most callers keep the defaults.
    static Placement placement(const QString& id, const QString& setId, const QDateTime& at,
                               PlacementStatus status = PlacementStatus::planned,
                               const QString& channel = QStringLiteral("c1"))
    {
        Placement p;
        p.id = id;
        p.setId = setId;
        p.vid = QStringLiteral("v");
        p.channelId = channel;
        p.at = at;
        p.status = status;
        return p;
    }
    QStringList logLines(const QString& setId)
    {
        QStringList out;
        for (const LogLine& l : store().logTailAt(setId))
            out.append(l.line);
        return out;
    }
    // The argument is pasted into the SQL unquoted, so callers may add a condition, as in "run_log
    // WHERE set_id='d'". COUNT gives one row even for an empty table, so -1 means the query gave
    // no row at all.
    qint64 count(const QString& table)
    {
        Statement s = store().db().prepare(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return s.next() ? s.integer(0) : -1;
    }
    // The trigger is stored in the database file and stays until dropped. RAISE(ABORT) undoes only
    // the statement that hit it, not the transaction around it, so earlier rows vanish only if the
    // store rolls back itself.
    void failOn(const QString& triggerSql) { store().db().exec(triggerSql); }
};

// Both ends are included: numbered(201, 1000) gives 800 lines.
QStringList numbered(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(QString::number(i));
    return out;
}

} // namespace

TEST_F(StoreTest, FirstUseCreatesTheDatabaseInWalMode)
{
    EXPECT_FALSE(ProjectStore::isProject(folder()));
    // The first read is what creates the folder, the file and the tables; asking isProject
    // beforehand made nothing.
    const ProjectMeta meta = store().meta();
    EXPECT_TRUE(ProjectStore::isProject(folder()));
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/.clipforgenorvik/project.db")));
    EXPECT_EQ(meta.id.size(), 12);
    EXPECT_EQ(meta.name, "product");
    // A second read must give the id that was stored, not a newly generated one.
    EXPECT_EQ(store().meta().id, meta.id);
    EXPECT_EQ(store().db().pragmaText(QStringLiteral("journal_mode")), "wal");

    QStringList names;
    // SQLite adds indexes of its own for text primary keys, named sqlite_autoindex_...; the filter
    // drops them so that only what the schema script names is compared.
    Statement s = store().db().prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','index') "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    while (s.next())
        names.append(s.text(0));
    EXPECT_EQ(names, (QStringList{"channels", "idx_placements_at", "meta", "placements", "run_log",
                                  "sets", "uploads", "videos"}));
    EXPECT_EQ(notifications, 0);
}

TEST_F(StoreTest, OneStorePerNormalisedPath)
{
    EXPECT_EQ(&store(), &ProjectStore::of(folder() + QStringLiteral("/")));
    // Folder "x" does not exist, so the path has to be cleaned as text; asking the file system to
    // resolve it would fail.
    EXPECT_EQ(&store(), &ProjectStore::of(tmp.path() + QStringLiteral("/./x/../product")));
    // Paths that differ only in letter case count as two projects.
    EXPECT_NE(&store(), &ProjectStore::of(tmp.path() + QStringLiteral("/Product")));
    EXPECT_EQ(store().path(), folder());
    EXPECT_FALSE(store().isOpen());
}

TEST_F(StoreTest, ColumnsAreFoundByNameInAnyOrder)
{
    Statement s = store().db().prepare(QStringLiteral("SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS c"));
    ASSERT_TRUE(s.next());
    QList<qint64> read;
    // The order jumps backwards and repeats on purpose, so a lookup that only moves forward from
    // the last column found would fail. The third column, also named "a" with value 3, can't be
    // reached by name.
    for (const char* name : {"a", "b", "a", "c", "b", "a"}) // a name met twice is its first column
        read << s.integer(name);
    EXPECT_EQ(read, (QList<qint64>{1, 2, 1, 4, 2, 1}));
    EXPECT_THROW(s.integer("d"), DbError);
    // A failed lookup must leave the row and the lookup usable.
    EXPECT_EQ(s.integer("c"), 4);
}

// Statements are kept for reuse: a kept one starts unbound, holds no old snapshot, follows a
// schema change, and the same SQL can run nested.
TEST_F(StoreTest, ReusedStatementsReadAfresh)
{
    Database& db = store().db();
    // The bound "zk" sorts after the keys the store keeps in meta itself, so the query sees just
    // the rows planted here.
    const QString sql = QStringLiteral("SELECT value FROM meta WHERE key>=? ORDER BY value");
    db.exec(QStringLiteral("INSERT INTO meta(key,value) VALUES('zk1','1'),('zk2','2')"));
    {
        Statement outer = db.prepare(sql);
        outer.bindAll(QStringLiteral("zk"));
        ASSERT_TRUE(outer.next()); // left mid-way
        // The outer statement is still on its first row, so the same SQL has to yield a second,
        // independent statement. If both shared one, running the inner loop would reset the outer,
        // and its "1" could not be read afterwards.
        Statement inner = db.prepare(sql);
        inner.bindAll(QStringLiteral("zk"));
        QStringList nested;
        while (inner.next())
            nested << inner.text(0);
        EXPECT_EQ(nested, (QStringList{"1", "2"}));
        EXPECT_EQ(outer.text(0), "1");
    }
    {
        // Both statements have left their scope by now. Had the kept one stayed on a row, this
        // connection would go on reading its old snapshot, and "zk3" would be missing from the
        // read further down.
        Database other(store().dataDir() + QStringLiteral("/project.db"));
        other.exec(QStringLiteral("INSERT INTO meta(key,value) VALUES('zk3','3')"));
    }
    {
        // An unbound parameter is NULL, and key>=NULL is true for no row. A leftover "zk" would
        // return rows here.
        Statement unbound = db.prepare(sql);
        EXPECT_FALSE(unbound.next()) << "a kept statement keeps no binding";
    }
    QStringList afterOther;
    Statement again = db.prepare(sql);
    again.bindAll(QStringLiteral("zk"));
    while (again.next())
        afterOther << again.text(0);
    EXPECT_EQ(afterOther, (QStringList{"1", "2", "3"}));

    // SELECT * is expanded to a column list when the statement is prepared, so the kept statement
    // knows nothing of a column added later. It has to be prepared again, and any column names
    // remembered for it looked up anew, for "extra" to be found.
    const QString all = QStringLiteral("SELECT * FROM uploads");
    { Statement s = db.prepare(all); s.next(); }
    db.exec(QStringLiteral("ALTER TABLE uploads ADD COLUMN extra TEXT NOT NULL DEFAULT 'x'"));
    db.exec(QStringLiteral("INSERT INTO uploads(remote,local,mtime,size,uploaded_at) VALUES('r','l',1,2,3)"));
    Statement s = db.prepare(all);
    ASSERT_TRUE(s.next());
    EXPECT_EQ(s.text("extra"), "x");
}

TEST_F(StoreTest, OldestSchemaMigratesAndKeepsItsRows)
{
    // Made by hand because the old database is written through a bare connection before the store
    // has opened anything.
    QDir().mkpath(store().dataDir());
    {
        Database old(store().dataDir() + QStringLiteral("/project.db"));
        // These tables lack the later columns, such as the recipe of a video and the attempts,
        // retry time and claim of a placement, and the other tables are absent altogether. The
        // tags hold a number among the strings to test lenient reading.
        old.exec(QStringLiteral(
            "CREATE TABLE videos(set_id TEXT NOT NULL, vid TEXT NOT NULL, kind TEXT NOT NULL,"
            " ord INTEGER NOT NULL DEFAULT 0, file TEXT NOT NULL DEFAULT '', poster TEXT NOT NULL DEFAULT '',"
            " duration REAL NOT NULL DEFAULT 0, title TEXT NOT NULL DEFAULT '',"
            " description TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '[]',"
            " hook TEXT NOT NULL DEFAULT '', pinned TEXT NOT NULL DEFAULT '', day INTEGER NOT NULL DEFAULT 0,"
            " time TEXT NOT NULL DEFAULT '', platforms TEXT NOT NULL DEFAULT '[]',"
            " posts TEXT NOT NULL DEFAULT '{}', note TEXT NOT NULL DEFAULT '',"
            " edited INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(set_id, vid));"
            "CREATE TABLE placements(id TEXT PRIMARY KEY, set_id TEXT NOT NULL, vid TEXT NOT NULL,"
            " channel_id TEXT NOT NULL, at INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'planned',"
            " url TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', published_at INTEGER);"
            "INSERT INTO videos(set_id,vid,kind,title,tags) VALUES('s1','main','main','Old','[\"a\",5]');"
            "INSERT INTO placements(id,set_id,vid,channel_id,at,status) VALUES('p1','s1','main','c1',1000,'published');"));
    }
    const std::optional<SetVideo> v = store().video(QStringLiteral("s1"), QStringLiteral("main"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->title, "Old");
    // The JSON number 5 is read as the text "5" instead of being dropped.
    EXPECT_EQ(v->tags, (QStringList{"a", "5"}));
    EXPECT_EQ(v->recipe, "");
    const QList<Placement> ps = store().placements();
    ASSERT_EQ(ps.size(), 1);
    EXPECT_EQ(ps[0].status, PlacementStatus::published);
    EXPECT_EQ(ps[0].attempts, 0);
    EXPECT_FALSE(ps[0].retryAt);
    // Joining the four texts checks them at once: the result is empty only if each of them is.
    EXPECT_EQ(ps[0].error + ps[0].remoteId + ps[0].pubNote + ps[0].upload, "");
    EXPECT_TRUE(store().postingClaims().isEmpty()); // the claim columns came with the migration

    ProjectStore::closeAll();
    EXPECT_FALSE(store().isOpen());
    EXPECT_EQ(store().placements().size(), 1); // opens and migrates again, changing nothing
    EXPECT_TRUE(store().isOpen());
}

// The schema's stamp spares later openings the script and the column migrations; a stamp
// of another version (older, newer, or one that never stamped), or this version's stamp on
// a store that lacks what it stands for (a store from anywhere), is migrated and stamped
// anew.
class StampedStore : public StoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StampedStore, AStampThatDoesNotHoldIsMigratedAndStampedAnew)
{
    // True puts this version's own stamp on a store that lacks tables and columns; false puts a
    // different stamp on the same store.
    const bool forged = GetParam();
    // Reads the stamp through a connection of its own, so asking for it does not open the store,
    // which would itself write the stamp.
    const auto stampOf = [this] {
        Database db(store().dataDir() + QStringLiteral("/project.db"));
        Statement s = db.prepare(QStringLiteral("PRAGMA user_version"));
        return s.next() ? s.integer(0) : -1;
    };
    QDir().mkpath(store().dataDir());
    {
        Database old(store().dataDir() + QStringLiteral("/project.db"));
        // Two tables only, and uploads without made_by and mark, so both repairs are needed:
        // creating missing tables and adding missing columns. XOR with a non-zero number gives a
        // value that can't equal the stamp, whatever the stamp is.
        old.exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                "CREATE TABLE uploads(remote TEXT PRIMARY KEY, local TEXT NOT NULL, size INTEGER NOT NULL,"
                                " mtime INTEGER NOT NULL, uploaded_at INTEGER NOT NULL);"
                                "PRAGMA user_version=%1;")
                     .arg(forged ? schema::stamp() : schema::stamp() ^ 0x5a5a));
    }
    store().saveSet(set(QStringLiteral("a"), 1000)); // the missing tables came
    EXPECT_EQ(store().sets().size(), 1);
    ProjectStore::closeAll();
    EXPECT_EQ(stampOf(), schema::stamp());
    {
        Database db(store().dataDir() + QStringLiteral("/project.db"));
        // Preparing is enough, since SQLite rejects an unknown column at that point.
        EXPECT_NO_THROW(db.prepare(QStringLiteral("SELECT made_by, mark FROM uploads"))); // and the added columns
    }
    // A database that was never stamped has user_version 0, so a stamp of 0 could not be told from
    // none.
    EXPECT_GT(schema::stamp(), 0);
    // What the stamp stands for: every table and index the script makes.
    EXPECT_EQ(schema::madeObjects(), (QList<QString>{"meta", "channels", "sets", "videos", "placements", "idx_placements_at",
                                                     "run_log", "uploads"}));

    EXPECT_EQ(store().sets().size(), 1); // stamped: opens again as it was
    EXPECT_EQ(stampOf(), schema::stamp());
}

// The suffix replaces the default parameter name in test reports; googletest allows no spaces or
// punctuation in it beyond what identifiers take.
INSTANTIATE_TEST_SUITE_P(Stamps, StampedStore, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThisStampOnAnIncompleteStore" : "AnotherVersionsStamp"; });

// A list of folders reads a closed store's name and colour without opening it: nothing is
// made, settled or written; a store that has no name yet is opened and named as meta() does.
TEST_F(StoreTest, PeekingAtTheMetadataOpensNoClosedStore)
{
    ProjectMeta m = store().meta();
    m.name = QStringLiteral("Запуск");
    m.color = 5;
    store().saveMeta(m);
    ProjectStore::closeAll();
    const QString file = store().dataDir() + QStringLiteral("/project.db");
    {
        Database db(file);
        // Zero acts as a tell-tale: an opening would write the proper stamp over it, so finding it
        // still zero after the peek proves that no opening took place, even a brief one.
        db.exec(QStringLiteral("PRAGMA user_version=0")); // opening would stamp it again
    }
    const ProjectMeta peeked = store().peekMeta();
    EXPECT_EQ(peeked, m);
    EXPECT_FALSE(store().isOpen());
    {
        Database db(file);
        Statement s = db.prepare(QStringLiteral("PRAGMA user_version"));
        ASSERT_TRUE(s.next());
        EXPECT_EQ(s.integer(0), 0);
    }
    EXPECT_EQ(store().meta(), m); // opened: the same
    EXPECT_TRUE(store().isOpen());
    EXPECT_EQ(store().peekMeta(), m);

    const QString bare = tmp.path() + QStringLiteral("/bare");
    // Writes a colour without a name, which leaves the store in the state where a peek has nothing
    // to show and must open it.
    ProjectStore::of(bare).setMeta(QStringLiteral("color"), QStringLiteral("2"));
    ProjectStore::closeAll();
    // The name comes from the last part of the folder's path.
    EXPECT_EQ(ProjectStore::of(bare).peekMeta().name, "bare"); // named as meta() names it
    EXPECT_TRUE(ProjectStore::of(bare).isOpen());
}

TEST_F(StoreTest, MetadataReadsLenientlyAndSavesInOneTransaction)
{
    // Valid JSON of the wrong kind: an object where a list is expected reads as an empty list. The
    // colour "3.5" below is no whole number and reads as 0, not as 3.
    store().setMeta(QStringLiteral("langs"), QStringLiteral("{}"));
    store().setMeta(QStringLiteral("color"), QStringLiteral("3.5"));
    ProjectMeta m = store().meta();
    EXPECT_TRUE(m.langs.isEmpty());
    EXPECT_EQ(m.color, 0);
    EXPECT_EQ(store().metaValue(QStringLiteral("missing"), QStringLiteral("fb")), "fb");
    // Single values written with setMeta give no notice, unlike saveMeta below.
    EXPECT_EQ(notifications, 0);

    m.name = QStringLiteral("Название");
    m.color = 7;
    m.langs = {"ru", "en"};
    m.links = QStringLiteral("a\nb");
    store().saveMeta(m);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store().meta(), m);
    EXPECT_EQ(store().metaValue(QStringLiteral("langs")), R"(["ru","en"])");

    // Only the row for the links is refused, so other values of the same save can already be
    // written when it fails. The old name reading back shows they were rolled back, and the failed
    // save gave no notice.
    failOn(QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON meta WHEN NEW.key='links' "
                          "BEGIN SELECT RAISE(ABORT,'no'); END"));
    ProjectMeta other = m;
    other.name = QStringLiteral("Other");
    EXPECT_THROW(store().saveMeta(other), DbError);
    EXPECT_EQ(store().meta(), m);
    EXPECT_EQ(notifications, 1);
}

TEST_F(StoreTest, SetsKeepCreatedAndDeriveTheirFolder)
{
    VideoSet a = set(QStringLiteral("a"), 1000);
    a.make.shorts = 2;
    a.started = QDateTime::fromMSecsSinceEpoch(5000);
    // A folder given by the caller is ignored: reading gives the sets folder plus the id.
    a.dir = QStringLiteral("/elsewhere");
    store().saveSet(a);
    store().saveSet(set(QStringLiteral("b"), 2000));
    EXPECT_EQ(notifications, 2);

    VideoSet changed = a;
    // Saving an existing set updates its other fields but leaves the creation time at 1000; the
    // 9000 here is dropped.
    changed.created = QDateTime::fromMSecsSinceEpoch(9000);
    changed.status = SetStatus::done;
    changed.cost = 1.5;
    store().saveSet(changed);
    const VideoSet read = *store().setById(QStringLiteral("a"));
    EXPECT_EQ(read.created.toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(read.status, SetStatus::done);
    EXPECT_EQ(read.make.shorts, 2);
    EXPECT_EQ(read.started->toMSecsSinceEpoch(), 5000);
    EXPECT_FALSE(read.finished);
    EXPECT_EQ(read.cost, 1.5);
    EXPECT_EQ(read.dir, store().setsDir() + QStringLiteral("/a"));

    const QList<VideoSet> all = store().sets();
    ASSERT_EQ(all.size(), 2);
    // The newest comes first: "b" was created at 2000, "a" at 1000.
    EXPECT_EQ(all[0].id, "b");

    notifications = 0;
    // An unknown id gives an empty result, makes no row and sends no notice.
    EXPECT_FALSE(store().updateSet(QStringLiteral("nope"), [](const VideoSet& s) { return s; }));
    EXPECT_EQ(notifications, 0);
    const auto updated = store().updateSet(QStringLiteral("b"), [](VideoSet s) {
        s.error = QStringLiteral("boom");
        return s;
    });
    EXPECT_EQ(updated->error, "boom");
    EXPECT_EQ(store().setById(QStringLiteral("b"))->error, "boom");
    EXPECT_EQ(notifications, 1);

    // A change that changes nothing writes no row and notifies no one.
    const qint64 written = store().db().changeState().own;
    const auto same = store().updateSet(QStringLiteral("b"), [](const VideoSet& s) { return s; });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->error, "boom");
    // The connection's own change mark is compared because an identical row written again would
    // look the same on reading, yet would count as a write.
    EXPECT_EQ(store().db().changeState().own, written);
    EXPECT_EQ(notifications, 1);
}

TEST_F(StoreTest, DeleteSetRemovesRowsAndTextsOrNothing)
{
    store().saveSet(set(QStringLiteral("a"), 1000));
    SetVideo v;
    v.setId = QStringLiteral("a");
    v.vid = QStringLiteral("main");
    store().saveVideo(v);
    store().savePlacement(placement(QStringLiteral("p"), QStringLiteral("a"), QDateTime::currentDateTime()));
    store().appendLog(QStringLiteral("a"), {"x"});
    const QString texts = store().textsDir() + QStringLiteral("/a");
    QDir().mkpath(texts);

    // Refuses the log rows alone, so the set, its videos and placements have to come back if they
    // were deleted earlier in the transaction. The texts folder can't be rolled back, so it must
    // still be there after a failure.
    failOn(QStringLiteral("CREATE TRIGGER t BEFORE DELETE ON run_log BEGIN SELECT RAISE(ABORT,'no'); END"));
    notifications = 0;
    EXPECT_THROW(store().deleteSet(QStringLiteral("a")), DbError);
    EXPECT_TRUE(store().setById(QStringLiteral("a")));
    EXPECT_EQ(store().videos(QStringLiteral("a")).size(), 1);
    EXPECT_EQ(store().placements().size(), 1);
    EXPECT_TRUE(QFileInfo(texts).isDir());
    EXPECT_EQ(notifications, 0);

    store().db().exec(QStringLiteral("DROP TRIGGER t"));
    store().deleteSet(QStringLiteral("a"));
    EXPECT_FALSE(store().setById(QStringLiteral("a")));
    EXPECT_EQ(count("videos") + count("placements") + count("run_log"), 0);
    EXPECT_FALSE(QFileInfo::exists(texts));
    EXPECT_EQ(notifications, 1);
}

TEST_F(StoreTest, DeleteSetNeverEntersALinkedTextsFolder)
{
    testing_support::Outside outside(tmp.filePath(QStringLiteral("outside")));
    int n = 0;
    // The planted link takes the place of the set's own texts folder. Following it would delete
    // files outside the project, so the call is refused as a whole and the set stays.
    for (const auto kind : testing_support::allLinkKinds()) {
        const QString id = QStringLiteral("s%1").arg(n++);
        store().saveSet(set(id, 1000 + n));
        outside.plant(store().textsDir() + u'/' + id, kind);
        notifications = 0;
        EXPECT_THROW(store().deleteSet(id), DbError) << testing_support::linkKindName(kind);
        EXPECT_TRUE(store().setById(id)) << "refused before any row goes";
        EXPECT_EQ(notifications, 0);
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
    // Links inside a real texts folder go as links.
    store().saveSet(set(QStringLiteral("real"), 1));
    const QString texts = store().textsDir() + QStringLiteral("/real");
    // Here the texts folder is real and the links lie inside it: the links are removed with the
    // folder, while what they point to keeps its contents.
    outside.plant(texts + QStringLiteral("/file.md"), testing_support::LinkKind::file);
    outside.plant(texts + QStringLiteral("/folder"), testing_support::LinkKind::folder);
    store().deleteSet(QStringLiteral("real"));
    EXPECT_FALSE(QFileInfo::exists(texts));
    EXPECT_TRUE(outside.untouched());
}

TEST_F(StoreTest, AFullDatabaseReadsAsAFullDisk)
{
    store().saveSet(set(QStringLiteral("a"), 1000));
    Database& d = store().db();
    // Capping the page count at its present value stops the file from growing, which makes SQLite
    // report a full database without filling a disk.
    d.exec(QStringLiteral("PRAGMA max_page_count=") + d.pragmaText(QStringLiteral("page_count")));
    VideoSet big = set(QStringLiteral("b"), 2000);
    // 200,000 characters are far more than the free space left in the existing pages, so the
    // insert has to ask for new ones.
    big.wishes = QString(200000, u'x');
    try {
        store().saveSet(big);
        FAIL() << "the write fitted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.diskFull()) << e.code() << " " << e.what();
        EXPECT_EQ(failureReason(e), QStringLiteral("the disk is full"));
        // The interface language is shared by the whole process, so it is set back to English at
        // the end of the block for the tests that follow.
        l10n::setUiRu(true);
        EXPECT_EQ(failureReason(e), QStringLiteral("на диске нет места"));
        EXPECT_EQ(failureReason(support::diskFullError()), QStringLiteral("на диске нет места"));
        l10n::setUiRu(false);
    }
    EXPECT_FALSE(store().setById(QStringLiteral("b")));
    EXPECT_TRUE(store().setById(QStringLiteral("a")));
    // Result code 10 is SQLite's general I/O error and says nothing about space. With 3 << 8 added
    // it is 778, a failed write, and together with the system's ENOSPC it counts as a full disk.
    EXPECT_FALSE(DbError(QStringLiteral("disk I/O error"), 10).diskFull());
    EXPECT_TRUE(DbError(QStringLiteral("disk I/O error"), 10 | (3 << 8), ENOSPC).diskFull());
    EXPECT_EQ(failureReason(QStringLiteral("cannot replace x")), QStringLiteral("cannot replace x"));
}

TEST_F(StoreTest, VideosRoundTripAndOrderMainBeforeShorts)
{
    auto make = [](const QString& vid, VideoKind kind, int ord) {
        SetVideo v;
        v.setId = QStringLiteral("s");
        v.vid = vid;
        v.kind = kind;
        v.ord = ord;
        return v;
    };
    // Saved in reverse order, so the order read back comes from ord and not from insertion. The
    // false argument suppresses the notice, as the count of 0 below confirms.
    store().saveVideo(make("s2", VideoKind::short_, 2), false);
    store().saveVideo(make("s1", VideoKind::short_, 1), false);
    SetVideo main = make("m", VideoKind::main, 0);
    main.tags = {"a", "b c"};
    main.platforms = {"youtube"};
    main.posts = TextMap{{"x", "post"}, {"telegram", ""}};
    main.duration = 12.5;
    main.edited = true;
    main.recipe = QStringLiteral("/r.json");
    store().saveVideo(main, false);
    EXPECT_EQ(notifications, 0);

    QStringList order;
    for (const SetVideo& v : store().videos(QStringLiteral("s")))
        order.append(v.vid);
    EXPECT_EQ(order, (QStringList{"m", "s1", "s2"}));
    EXPECT_EQ(*store().video(QStringLiteral("s"), QStringLiteral("m")), main);
    // Shares ord 0 with the main video "m", and "a" sorts before "m", so the main video comes
    // first only if the kind is compared before the id.
    store().saveVideo(make("a", VideoKind::short_, 0), false); // of set "s" too, before it by vid only
    SetVideo other = make("o", VideoKind::main, 0);
    other.setId = QStringLiteral("r");
    other.poster = QStringLiteral("/p/o.jpg");
    store().saveVideo(other, false);
    QStringList marks;
    for (const SetVideo& v : store().videoMarks())
        marks << v.setId + '/' + v.vid + '/' + QString::number(v.ord) + '/' + v.poster + (v.tags.isEmpty() ? "" : " tags");
    // Rows go by set, then main before shorts, then ord. The double slash is the separator
    // followed by a poster path that starts with one. "m" was saved with tags but shows none,
    // because the marks leave that field unread.
    EXPECT_EQ(marks, (QStringList{"r/o/0//p/o.jpg", "s/m/0/", "s/a/0/", "s/s1/1/", "s/s2/2/"}));
    // An empty keep list removes all videos of the set; the other set keeps its own.
    store().deleteVideosExcept(QStringLiteral("r"), {});
    store().deleteVideosExcept(QStringLiteral("s"), {"m", "s1", "s2"});

    main.title = QStringLiteral("New");
    store().saveVideo(main);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(store().video(QStringLiteral("s"), QStringLiteral("m"))->title, "New");

    store().deleteVideosExcept(QStringLiteral("s"), {"m", "s1", "s2"});
    EXPECT_EQ(store().videos().size(), 3);
    store().deleteVideosExcept(QStringLiteral("s"), {"m"});
    EXPECT_EQ(store().videos().size(), 1);
    // The one notice is from the plain saveVideo above; deleting videos sends none, whether rows
    // went or not.
    EXPECT_EQ(notifications, 1);
}

TEST_F(StoreTest, ChannelsTakeTheNextOrdAndKeepIt)
{
    store().saveChannel({"a", "youtube", "A", "", "18:00", "19:00"});
    // Moves the first channel up to 4, so that the next number can't be mistaken for a count of
    // channels: "b" gets 5, is then set to 1, and "c" gets 5 again, one above the highest left.
    store().db().exec(QStringLiteral("UPDATE channels SET ord=4"));
    store().saveChannel({"b", "x", "B", "", "18:00", "19:00"});
    store().db().exec(QStringLiteral("UPDATE channels SET ord=1 WHERE id='b'"));
    store().saveChannel({"c", "x", "C", "", "10:00", "11:00"});
    // Saving a known id replaces its fields and keeps its place: "b" stays at 1 and is listed
    // first, before "a" at 4 and "c" at 5.
    store().saveChannel({"b", "telegram", "B2", "u", "18:00", "19:00"});
    auto ordOf = [&](const char* id) {
        Statement s = store().db().prepare(QStringLiteral("SELECT ord FROM channels WHERE id=?"));
        s.bindAll(QString::fromUtf8(id));
        return s.next() ? s.integer(0) : -1;
    };
    EXPECT_EQ(ordOf("c"), 5);
    EXPECT_EQ(ordOf("b"), 1);
    const QList<Channel> list = store().channels();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], (Channel{"b", "telegram", "B2", "u", "18:00", "19:00"}));
    EXPECT_EQ(list[2].id, "c");

    const QDateTime t = QDateTime::currentDateTime();
    store().savePlacement(placement("p1", "s", t, PlacementStatus::planned, "a"));
    store().savePlacement(placement("p2", "s", t, PlacementStatus::published, "a"));
    store().savePlacement(placement("p3", "s", t, PlacementStatus::planned, "b"));
    notifications = 0;
    store().deleteChannel(QStringLiteral("a"));
    EXPECT_EQ(notifications, 1);
    QStringList left;
    for (const Placement& p : store().placements())
        left.append(p.id);
    left.sort();
    // Only the planned post of the deleted channel goes. "p2" stays as the record of something
    // already published, and "p3" belongs to another channel.
    EXPECT_EQ(left, (QStringList{"p2", "p3"}));
    EXPECT_EQ(store().channels().size(), 2);
}

// What is still to go or out since a time: skipped placements and posts out before it
// (by their publishing time, else their time) are left out; a status the program does not
// know is read as planned, so it stays.
TEST_F(StoreTest, PlacementsStillToGoOrOutSince)
{
    const QDateTime since(QDate(2025, 3, 1), QTime(10, 0));
    const auto published = [&](const QString& id, const QDateTime& at, std::optional<QDateTime> publishedAt) {
        Placement p = placement(id, "s", at, PlacementStatus::published);
        p.publishedAt = publishedAt;
        store().savePlacement(p);
    };
    store().savePlacement(placement("planned", "s", since.addDays(-30)));
    store().savePlacement(placement("scheduled", "s", since.addDays(-30), PlacementStatus::scheduled));
    store().savePlacement(placement("skipped", "s", since.addDays(1), PlacementStatus::skipped));
    // These two mirror each other: planned a month earlier but out one second after the limit
    // counts, planned a day later but out one second before it does not. The publishing time
    // decides whenever there is one.
    published("outSince", since.addDays(-30), since.addSecs(1));
    published("outBefore", since.addDays(1), since.addSecs(-1));
    // Has no publishing time, so its planned time is used. It equals the limit exactly and is
    // still included; the next one, a second earlier, is not.
    published("atSince", since, std::nullopt);
    published("atBefore", since.addSecs(-1), std::nullopt);
    // The capital letter makes this status unknown. The query has to compare with case, or it
    // would drop the row as skipped although reading turns it into planned.
    store().db().exec(QStringLiteral("INSERT INTO placements(id,set_id,vid,channel_id,at,status) "
                                     "VALUES('odd','s','v','c1',0,'Skipped')"));
    PlacementQuery query;
    query.outSince = since;
    QStringList ids;
    for (const Placement& p : store().placements(query))
        ids << p.id;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"atSince", "odd", "outSince", "planned", "scheduled"}));
    // The count is a separate query and has to apply the same conditions as the list.
    EXPECT_EQ(store().placementCount(query), 5);
}

// A video's placements: those of its set and vid alone, and of one status when asked.
TEST_F(StoreTest, PlacementsOfOneVideo)
{
    const QDateTime at(QDate(2025, 3, 1), QTime(10, 0));
    // Each stray row differs in one thing only: this one in the video, "otherSet" in the set. A
    // filter that ignored either field would let one of them through.
    Placement other = placement("otherVideo", "s", at);
    other.vid = QStringLiteral("w");
    store().savePlacement(other);
    store().savePlacement(placement("mine", "s", at));
    store().savePlacement(placement("minePosted", "s", at.addSecs(60), PlacementStatus::published));
    store().savePlacement(placement("otherSet", "t", at));
    const auto ids = [&](const PlacementQuery& query) {
        QStringList out;
        for (const Placement& p : store().placements(query))
            out << p.id;
        return out;
    };
    // Also fixes the order: "minePosted" is a minute later and comes second.
    EXPECT_EQ(ids({.setId = QStringLiteral("s"), .vid = QStringLiteral("v")}), (QStringList{"mine", "minePosted"}));
    EXPECT_EQ(ids({.setId = QStringLiteral("s"), .vid = QStringLiteral("v"), .status = PlacementStatus::planned}),
              QStringList{"mine"});
    EXPECT_EQ(store().placementCount({.setId = QStringLiteral("s"), .status = PlacementStatus::published}), 1);
}

TEST_F(StoreTest, PlacementsFilterByHalfOpenRangeAndReplaceAtomically)
{
    const QDateTime ten(QDate(2025, 3, 1), QTime(10, 0));
    Placement p = placement("p10", "s", ten);
    p.publishedAt = ten.addSecs(5);
    p.retryAt = ten.addSecs(60);
    p.upload = QStringLiteral(R"({"a":1})");
    p.attempts = 2;
    store().savePlacement(p);
    store().savePlacement(placement("p11", "s", ten.addSecs(3600)));
    store().savePlacement(placement("pub", "s", ten.addSecs(-3600), PlacementStatus::published));
    store().savePlacement(placement("other", "t", ten.addSecs(60)));

    // The start is included and the end is not: "p10" at ten is in, "other" a minute later is in,
    // "p11" exactly an hour later is out, and "pub" an hour before is out.
    const QList<Placement> range = store().placements({std::nullopt, ten, ten.addSecs(3600)});
    ASSERT_EQ(range.size(), 2);
    EXPECT_EQ(range[0], p);
    EXPECT_EQ(range[1].id, "other");
    EXPECT_EQ(store().placements({QStringLiteral("s"), std::nullopt, std::nullopt}).size(), 3);
    EXPECT_EQ(store().placements().first().id, "pub");
    EXPECT_EQ(store().placementCount({std::nullopt, ten, ten.addSecs(3600)}), 2);
    EXPECT_EQ(store().placementCount({QStringLiteral("s"), std::nullopt, std::nullopt}), 3);
    EXPECT_EQ(store().placementCount(), 4);

    notifications = 0;
    // Refuses the second new row. By then the set's old planned rows may be deleted and "n1"
    // inserted, so four rows remaining means both were undone.
    failOn(QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON placements WHEN NEW.id='bad' "
                          "BEGIN SELECT RAISE(ABORT,'no'); END"));
    EXPECT_THROW(store().replacePlacements(QStringLiteral("s"),
                                           {placement("n1", "s", ten), placement("bad", "s", ten)}),
                 DbError);
    EXPECT_EQ(store().placements().size(), 4);
    EXPECT_EQ(notifications, 0);

    // A kept planned row stays whole (its upload state too); the others go.
    store().replacePlacements(QStringLiteral("s"), {placement("n1", "s", ten.addSecs(30))}, {QStringLiteral("p10")});
    QStringList kept;
    for (const Placement& x : store().placements({QStringLiteral("s"), std::nullopt, std::nullopt}))
        kept.append(x.id);
    // "p11" was planned and not in the keep list, so it went; "pub" stays without being listed
    // because it is published. The order is by time: an hour before ten, ten, and thirty seconds
    // after.
    EXPECT_EQ(kept, (QStringList{"pub", "p10", "n1"}));
    EXPECT_EQ(store().placements({std::nullopt, ten, ten.addSecs(1)}).first(), p);
    EXPECT_EQ(notifications, 1);

    store().replacePlacements(QStringLiteral("s"), {});
    QStringList left;
    for (const Placement& x : store().placements())
        left.append(x.id);
    // With no new rows and nothing to keep, the planned rows of this set go. Its published row and
    // the other set's planned one stay.
    EXPECT_EQ(left, (QStringList{"pub", "other"}));
    EXPECT_EQ(notifications, 2);

    store().deletePlacement(QStringLiteral("pub"));
    EXPECT_EQ(store().placements().size(), 1);
}

// Ids repeated between rows are shared; ids that only share a start, and more distinct ids
// than are shared, still read back exactly.
TEST_F(StoreTest, PlacementIdsReadBackAcrossManyRows)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    QList<Placement> written;
    for (int i = 0; i < 150; ++i) {
        // Multiples of three share "s"; the rest take numbers below 90 not divisible by three,
        // which makes 60 more ids, 61 in all. Many start alike, such as "s1" and "s10", so
        // comparing only the beginning would mix them up.
        const QString setId = i % 3 == 0 ? QStringLiteral("s") : QStringLiteral("s%1").arg(i % 90);
        Placement p = placement(QStringLiteral("p%1").arg(i), setId, at.addSecs(i), PlacementStatus::planned,
                                i % 2 ? QStringLiteral("ch") : QStringLiteral("ch-long"));
        // Every fifth row has a null video id. It may come back as an empty string, as Qt treats
        // the two as equal in comparison.
        p.vid = i % 5 ? QStringLiteral("v%1").arg(i % 4) : QString();
        store().savePlacement(p, false);
        written << p;
    }
    const QList<Placement> read = store().placements();
    ASSERT_EQ(read.size(), written.size());
    // Rows are read in order of time, and each was written one second after the last, so the same
    // index means the same placement in both lists.
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].setId, written[i].setId) << i;
        EXPECT_EQ(read[i].vid, written[i].vid) << i;
        EXPECT_EQ(read[i].channelId, written[i].channelId) << i;
    }
}

// An agent's line keeps its text and shows what could act on a terminal or turn the text
// around as visible escapes; a line an older version kept raw reads so too.
TEST_F(StoreTest, RunLogShowsControlCharactersAsEscapes)
{
    // The literal is split because a hex escape takes in every hex digit that follows: the "b" of
    // "bell", the "e" of "evil" and the "d" of "done" would otherwise become part of the code. The
    // bytes stand for escape, bell, U+202E, which reverses the text direction, and the control
    // character U+009B.
    const QString line = QString::fromUtf8("\x1b[31mred\x1b[0m \x07" "bell\ttab \xe2\x80\xae" "evil\xc2\x9b" "done");
    // The tab stays as it is, and so do the dash and the Cyrillic letters of the second line; only
    // the characters that steer the display are spelled out.
    const QString shown = "\\x1B[31mred\\x1B[0m \\x07bell\ttab \\u202Eevil\\x9Bdone";
    store().appendLog(QStringLiteral("a"), {line, QStringLiteral("plain – текст")});
    EXPECT_EQ(logLines("a"), (QStringList{shown, QStringLiteral("plain – текст")}));
    Statement raw = store().db().prepare(QStringLiteral("SELECT line FROM run_log WHERE set_id='a' ORDER BY seq"));
    ASSERT_TRUE(raw.next());
    // The escaped form is what the table holds, so the text is made harmless to display on
    // writing, not just on reading.
    EXPECT_EQ(raw.text(0), shown);
    // Goes past appendLog to store the raw text, which shows that reading escapes it too. Lines
    // escaped on writing come through that second pass unchanged.
    store().db().prepare(QStringLiteral("INSERT INTO run_log(set_id,seq,at,line) VALUES('old',1,1,?)")).bindAll(line).run();
    EXPECT_EQ(logLines("old"), QStringList{shown});
}

TEST_F(StoreTest, RunLogNumbersTrimsAndTails)
{
    store().appendLog(QStringLiteral("a"), numbered(1, 10));
    store().appendLog(QStringLiteral("b"), {"other"});
    store().appendLog(QStringLiteral("a"), {"next"});
    Statement s = store().db().prepare(QStringLiteral("SELECT MAX(seq) FROM run_log WHERE set_id=?"));
    s.bindAll(QStringLiteral("a"));
    ASSERT_TRUE(s.next());
    // Numbering is per set: ten lines and one more make 11, and the line of "b" written in between
    // took no number from "a".
    EXPECT_EQ(s.integer(0), 11);
    EXPECT_EQ(logLines("b"), QStringList{"other"});
    EXPECT_TRUE(logLines("none").isEmpty());

    store().appendLog(QStringLiteral("c"), numbered(1, 1000));
    // The tail is limited to the last 800 lines, here 201 to 1000.
    EXPECT_EQ(logLines("c"), numbered(201, 1000));

    store().appendLog(QStringLiteral("d"), numbered(1, 6001));
    EXPECT_EQ(count("run_log WHERE set_id='d'"), 5000);
    // 6001 lines are trimmed to the newest 5000, so the oldest one left is 6001 - 5000 + 1 = 1002.
    EXPECT_EQ(count("run_log WHERE set_id='d' AND seq=1002"), 1);
    store().appendLog(QStringLiteral("d"), numbered(6002, 6004));
    EXPECT_EQ(count("run_log WHERE set_id='d'"), 5000);
    // Three more lines push out 1002 to 1004. Numbers go on rising after a trim and are not handed
    // out again.
    EXPECT_EQ(count("run_log WHERE set_id='d' AND seq=1005"), 1);
    EXPECT_EQ(logLines("d").last(), "6004");
    EXPECT_EQ(notifications, 0);

    // Times come back as the local wall-clock time of the moment written.
    const QList<LogLine> tail = store().logTailAt(QStringLiteral("b"));
    ASSERT_EQ(tail.size(), 1);
    const QDateTime local = tail[0].at.toLocalTime();
    EXPECT_EQ(tail[0].at.date(), local.date());
    EXPECT_EQ(tail[0].at.time(), local.time());
    EXPECT_LE(qAbs(local.secsTo(QDateTime::currentDateTime())), 60);
}

// Lines are cut at their byte cap; the table and the tail stay within theirs, and lines
// longer than the cap written before it are trimmed and cut on read.
TEST_F(StoreTest, RunLogIsBoundedInBytes)
{
    const auto bytes = [this](const char* set) {
        // The cast to BLOB makes length() count bytes; on text it counts characters. SUM over no
        // rows is NULL, which COALESCE turns into 0.
        Statement s = store().db().prepare(
            QStringLiteral("SELECT COALESCE(SUM(length(CAST(line AS BLOB))),0) FROM run_log WHERE set_id=?"));
        s.bindAll(QString::fromLatin1(set));
        return s.next() ? s.integer(0) : -1;
    };
    // Sixty lines of 9 MB: each is kept as its first 16 KiB and "…".
    const QString huge(9'000'000, u'x');
    for (int i = 0; i < 60; ++i)
        store().appendLog(QStringLiteral("a"), {huge});
    EXPECT_EQ(count("run_log WHERE set_id='a'"), 60);
    // The cut mark "…" takes three bytes in UTF-8 and is added on top of the line cap.
    EXPECT_LE(bytes("a"), 60 * (ProjectStore::logLineBytes + 3));
    const QList<LogLine> tail = store().logTailAt(QStringLiteral("a"));
    ASSERT_FALSE(tail.isEmpty());
    EXPECT_EQ(tail.last().line, QString(ProjectStore::logLineBytes, u'x') + u'…');
    qint64 tailBytes = 0;
    for (const LogLine& l : tail)
        tailBytes += l.line.toUtf8().size();
    EXPECT_LE(tailBytes, ProjectStore::logTailBytes);

    // A cut never splits a character: two-byte letters are cut at a whole one.
    store().appendLog(QStringLiteral("b"), {QString(20000, u'ж') + u'!'});
    const QString cut = logLines("b").last();
    // Each "ж" takes two bytes, so the cap of 16,384 bytes holds 8,192 of them before the mark.
    EXPECT_EQ(cut, QString(ProjectStore::logLineBytes / 2, u'ж') + u'…');

    // Lines under the cap but many bytes in all: the newest stay within the byte cap.
    const QString line(8000, u'y');
    for (int i = 0; i < 1200; ++i)
        store().appendLog(QStringLiteral("c"), {line + QString::number(i)});
    // The 1200 lines come to about 9.6 MB. Trimming starts above one limit and goes down to a
    // lower one, so the size may rest anywhere between them. Whole lines are dropped, so it can
    // end up to one line below the lower limit; 8010 is a little more than the longest line of
    // 8004 bytes.
    EXPECT_LE(bytes("c"), ProjectStore::logTrimAboveBytes);
    EXPECT_GE(bytes("c"), ProjectStore::logKeepBytes - 8010);
    EXPECT_EQ(logLines("c").last(), line + QStringLiteral("1199"));

    // A log written before lines were cut goes back under the caps at its next append.
    {
        Statement insert = store().db().prepare(QStringLiteral("INSERT INTO run_log(set_id,seq,at,line) VALUES(?,?,?,?)"));
        for (int seq = 1; seq <= 3; ++seq) {
            // Writes three lines of 3 MB straight into the table, past the cut in appendLog. The
            // block around the statement ends it before closeAll closes its connection.
            insert.bindAll(QStringLiteral("d"), seq, 0, QString(3'000'000, u'z')).run();
            insert.reset();
        }
    }
    ProjectStore::closeAll();
    // Reading cuts the stored 3 MB line to the cap, and the one extra character is the mark.
    EXPECT_EQ(store().logTailAt(QStringLiteral("d")).last().line.size(), ProjectStore::logLineBytes + 1);
    store().appendLog(QStringLiteral("d"), {"new"});
    EXPECT_LE(bytes("d"), ProjectStore::logKeepBytes);
    EXPECT_EQ(logLines("d").last(), "new");
}

// Tail times keep the wall-clock time of each moment across a daylight-saving change.
TEST_F(StoreTest, RunLogTimesFollowTheZoneAcrossAChangeOfOffset)
{
    const QByteArray oldTz = qgetenv("TZ");
    // The zone is set for the whole process, and tzset makes the C library take it up. It has to
    // be put back at the end, or later tests would run in Berlin time.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // 2026-03-29 01:00 UTC: Berlin goes from +1 to +2.
    const qint64 change = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    Statement insert = store().db().prepare(QStringLiteral("INSERT INTO run_log(set_id,seq,at,line) VALUES(?,?,?,?)"));
    // An hour before the change, the last millisecond before it, the change itself, a minute
    // after, and mid-October, when summer time still holds. The LL keeps 200 days in milliseconds,
    // about 17 billion, from overflowing an int.
    const qint64 moments[] = {change - 3600000, change - 1, change, change + 60000, change + 200LL * 86400000};
    int seq = 0;
    for (const qint64 ms : moments) {
        // The line's text is its own moment in milliseconds, so each row read back carries the
        // value it is checked against.
        insert.bindAll(QStringLiteral("z"), ++seq, ms, QString::number(ms)).run();
        insert.reset();
    }
    const QList<LogLine> tail = store().logTailAt(QStringLiteral("z"));
    ASSERT_EQ(tail.size(), 5);
    const QTimeZone berlin("Europe/Berlin");
    for (const LogLine& l : tail) {
        // Computed from an explicit zone, independent of the TZ variable and of how the store
        // works out its offsets.
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(l.line.toLongLong(), berlin);
        EXPECT_EQ(l.at.toMSecsSinceEpoch(), l.line.toLongLong());
        EXPECT_EQ(l.at.time(), expected.time()) << l.line.toStdString();
        EXPECT_EQ(l.at.date(), expected.date());
    }
    // One millisecond apart, yet the clock goes from 01:59:59.999 to 03:00, as the hour from two
    // to three is skipped that night. An offset worked out once for the whole tail would get one
    // side wrong.
    EXPECT_EQ(tail[1].at.time(), QTime(1, 59, 59, 999));
    EXPECT_EQ(tail[2].at.time(), QTime(3, 0));
    // A null value means the variable was not set at all, which is different from set but empty,
    // so it is removed again and not written as an empty text.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();
}

TEST_F(StoreTest, FailedAppendDropsItsLinesQuietly)
{
    store().appendLog(QStringLiteral("a"), {"one"});
    failOn(QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON run_log WHEN NEW.line='bad' "
                          "BEGIN SELECT RAISE(ABORT,'no'); END"));
    // "two" is already inserted when "bad" fails, and it goes as well: a batch is kept whole or
    // dropped whole. The caller hears nothing of it.
    EXPECT_NO_THROW(store().appendLog(QStringLiteral("a"), {"two", "bad", "three"}));
    EXPECT_EQ(logLines("a"), QStringList{"one"});
    // A transaction left open here would make the next append fail or hold the lock against other
    // connections.
    EXPECT_FALSE(store().db().inTransaction());
    store().appendLog(QStringLiteral("a"), {"four"});
    EXPECT_EQ(logLines("a"), (QStringList{"one", "four"}));

    ProjectStore::closeAll();
    store().appendLog(QStringLiteral("a"), {});
    // An empty batch returns before the database is touched, so it does not open a closed store.
    EXPECT_FALSE(store().isOpen());
}


TEST_F(StoreTest, WriteWaitsForAnotherConnectionsLock)
{
    // Opens the store before the lock is taken, so that only the write itself has to wait.
    store().meta();
    // BEGIN IMMEDIATE takes the write lock at once and holds it for 700 ms. A store that did not
    // wait would get a busy error instead.
    std::thread holder = testing_support::holdLock(store().dataDir() + QStringLiteral("/project.db"),
                                                   QStringLiteral("BEGIN IMMEDIATE"), std::chrono::milliseconds(700));
    EXPECT_NO_THROW(store().saveChannel({"c", "x", "C", "", "18:00", "19:00"}));
    holder.join();
    EXPECT_EQ(store().channels().size(), 1);
    // Shows that the other connection's transaction was committed as well, so the two writes
    // followed one another.
    EXPECT_EQ(store().metaValue(QStringLiteral("holder")), "1");
}

// An older database in rollback mode, locked by another connection when the store opens:
// the switch to WAL waits for the lock like any write.
TEST_F(StoreTest, OpeningWaitsForAnotherConnectionsLock)
{
    store().meta();
    ProjectStore::closeAll();
    const QString path = store().dataDir() + QStringLiteral("/project.db");
    // The temporary connection closes at the end of this statement, before the lock is taken. The
    // rollback mode is stored in the file, so the next opening finds it there.
    Database(path).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    // In rollback mode an exclusive lock keeps readers out too, so opening is blocked from its
    // first read until the holder lets go.
    std::thread holder = testing_support::holdLock(path, QStringLiteral("BEGIN EXCLUSIVE"), std::chrono::milliseconds(700));
    EXPECT_NO_THROW(store().meta());
    holder.join();
    EXPECT_EQ(store().metaValue(QStringLiteral("holder")), "1");
    Statement mode = store().db().prepare(QStringLiteral("PRAGMA journal_mode"));
    ASSERT_TRUE(mode.next());
    EXPECT_EQ(mode.text(0), "wal");
}

TEST_F(StoreTest, UploadsSumAndForget)
{
    EXPECT_EQ(store().uploadedBytes(), 0);
    store().recordUpload(QStringLiteral("/r/a"), {QStringLiteral("/l/a"), 5, 10, QStringLiteral("aa")});
    store().recordUpload(QStringLiteral("/r/b"), {QStringLiteral("/l/b"), 6, 32, {}});
    // Another installation's record is none of this one's: neither counted nor forgotten.
    store().db().prepare(QStringLiteral("INSERT INTO uploads VALUES('/r/c','/l/c',7,1,1,'elsewhere','')")).run();
    // 10 + 32: the third value of a record is the size, the second the modification time. The
    // foreign row is left out.
    EXPECT_EQ(store().uploadedBytes(), 42);
    EXPECT_EQ(store().uploads().value(QStringLiteral("/r/a")), (UploadRecord{"/l/a", 5, 10, "aa"}));
    EXPECT_EQ(store().uploads().size(), 2);
    store().forgetUploads();
    EXPECT_TRUE(store().uploads().isEmpty());
    Statement left = store().db().prepare(QStringLiteral("SELECT remote FROM uploads"));
    ASSERT_TRUE(left.next());
    EXPECT_EQ(left.text(0), "/r/c");
    // Two recordings and the forgetting together gave a single notice.
    EXPECT_EQ(notifications, 1);
}

TEST(StoreOpening, FailureLeavesNoHandleAndRetries)
{
    QTemporaryDir tmp;
    const QString blocker = tmp.path() + QStringLiteral("/p/.clipforgenorvik");
    // An ordinary file sits where the data folder should go, so the folder can't be made and the
    // opening fails early.
    testing_support::writeFile(blocker, {});
    ProjectStore& s = ProjectStore::of(tmp.path() + QStringLiteral("/p"));
    EXPECT_THROW(s.meta(), DbError);
    EXPECT_FALSE(s.isOpen());
    QFile::remove(blocker);
    // The same store object tries again from the start once the obstacle is gone; the failure is
    // not remembered.
    EXPECT_EQ(s.meta().name, "p");
}

// A claim is one conditional write: one run gets it; only it marks the post as may be out;
// an outcome releases only its own run's claim; ending a claim names the run that holds it.
TEST_F(StoreTest, OneRunClaimsAPlacementAndOnlyItReleasesIt)
{
    Placement p;
    p.id = QStringLiteral("p1");
    p.setId = QStringLiteral("s1");
    p.vid = QStringLiteral("main");
    p.channelId = QStringLiteral("c1");
    p.at = QDateTime::currentDateTime();
    store().savePlacement(p);
    EXPECT_TRUE(store().claimPlacement(QStringLiteral("p1"), QStringLiteral("runA")));
    // The placement is already held by runA, so the second claim changes no row and reports false.
    // An unknown placement below gives the same answer.
    EXPECT_FALSE(store().claimPlacement(QStringLiteral("p1"), QStringLiteral("runB")));
    EXPECT_FALSE(store().claimPlacement(QStringLiteral("gone"), QStringLiteral("runB")));
    const QList<PostingClaim> held = {{QStringLiteral("p1"), QStringLiteral("runA")}};
    EXPECT_EQ(store().postingClaims(), held);
    // Marking works only for the run that holds the claim; the refused attempt leaves the claim
    // unmarked.
    EXPECT_FALSE(store().markPostMayBeOut(QStringLiteral("p1"), QStringLiteral("runB"), QStringLiteral("the post")));
    EXPECT_EQ(store().postingClaims(), held);
    EXPECT_TRUE(store().markPostMayBeOut(QStringLiteral("p1"), QStringLiteral("runA"), QStringLiteral("the post")));
    const QList<PostingClaim> marked = {{QStringLiteral("p1"), QStringLiteral("runA"), true, QStringLiteral("the post")}};
    EXPECT_EQ(store().postingClaims(), marked);

    p.error = QStringLiteral("retry later");
    p.sent = QStringLiteral("the post");
    // True here means that the outcome was saved, though runB does not hold the claim. The claim
    // stays with runA, mark included.
    EXPECT_TRUE(store().savePlacementOutcome(p, QStringLiteral("runB")));
    EXPECT_EQ(store().postingClaims(), marked);
    EXPECT_FALSE(store().endClaim(QStringLiteral("p1"), QStringLiteral("runB"), QStringLiteral("x")));
    p.status = PlacementStatus::published;
    // Saved by the holder this time, so the same write that stores the outcome also frees the
    // placement.
    EXPECT_TRUE(store().savePlacementOutcome(p, QStringLiteral("runA")));
    EXPECT_TRUE(store().postingClaims().isEmpty());
    EXPECT_EQ(store().placements().value(0).error, "retry later");
    EXPECT_EQ(store().placements().value(0).sent, "the post");
    // A published placement is not claimed again.
    EXPECT_FALSE(store().claimPlacement(QStringLiteral("p1"), QStringLiteral("runB")));
}

namespace {

// The open project's folder moved or deleted behind the store: the next call and the
// folder's watch notice it, nothing is made again at the old path, and the rows go nowhere.
TEST_F(StoreTest, AMovedOrDeletedFolderIsLostAndNothingIsMadeAgain)
{
    // A moved folder still exists elsewhere and the open file stays writable, while a deleted one
    // is gone; both have to end in the same state.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "moved");
        const QString place = tmp.filePath(deleted ? "gone" : "moving");
        ProjectStore& s = ProjectStore::of(place);
        QDir().mkpath(place);
        s.saveSet(set("s1", 1000));
        ASSERT_TRUE(s.isOpen());
        int lost = 0;
        QObject listening; // goes with the round, however it ends: the store stays
        QObject::connect(&s, &ProjectStore::lost, &listening, [&] { ++lost; });
        const QString moved = place + "-moved";
        if (deleted)
            ASSERT_TRUE(QDir(place).removeRecursively());
        else
            ASSERT_TRUE(QDir().rename(place, moved));

        // The watch notices it with no call made.
        ASSERT_TRUE(testing_support::spinUntil([&] { return s.folderLost(); }, 5000));
        // The flag and the signal are awaited separately, as the signal may arrive later than the
        // flag. The count is read again after the failed calls to show that they did not repeat
        // it.
        ASSERT_TRUE(testing_support::spinUntil([&] { return lost == 1; }, 2000));
        EXPECT_FALSE(s.isOpen());
        try {
            s.saveSet(set("s2", 2000));
            ADD_FAILURE() << "a set was saved into a lost project";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), "The project folder was moved or deleted");
        }
        // A refused row makes appendLog drop its lines quietly, but a lost folder is reported by
        // an exception.
        EXPECT_THROW(s.appendLog("s1", {"line"}), DbError);
        EXPECT_THROW(s.sets(), DbError);
        EXPECT_THROW(s.requireFolder(), DbError);
        EXPECT_FALSE(QFileInfo::exists(place)); // not even the data folder is made again
        QCoreApplication::processEvents();
        EXPECT_EQ(lost, 1);
        if (!deleted) {
            // The new path belongs to a different store object, which opens the database where it
            // now lies. "s2" would be in it if the old store had gone on writing through its open
            // file.
            const QList<VideoSet> there = ProjectStore::of(moved).sets();
            ASSERT_EQ(there.size(), 1); // the moved database got no row meanwhile
            EXPECT_EQ(there[0].id, "s1");
        }
    }
}

// Found by the next call alone, and a folder put back under the old name is another one.
TEST_F(StoreTest, TheNextCallFindsTheLossAndAFolderPutBackIsNotTheOldOne)
{
    const QString place = tmp.filePath("swapped");
    ProjectStore& s = ProjectStore::of(place);
    QDir().mkpath(place);
    s.saveSet(set("s1", 1000));
    ASSERT_TRUE(QDir().rename(place, place + "-old"));
    // Puts a folder and a project.db back at the old path, so a check that merely looks for their
    // existence would pass. The store must notice that they are not the ones it opened.
    QDir().mkpath(place + "/" + ProjectStore::dataFolderName);
    testing_support::writeFile(place + "/" + ProjectStore::dataFolderName + "/project.db", "");
    // No events are processed between the rename and this call, so the loss is found by the call's
    // own check.
    EXPECT_THROW(s.sets(), DbError); // at once, before the watch has spoken
    EXPECT_TRUE(s.folderLost());
    // Still empty: an SQLite opening that went on to create tables would have written to it.
    EXPECT_EQ(QFileInfo(place + "/" + ProjectStore::dataFolderName + "/project.db").size(), 0);
}

} // namespace
// A project.db that is a link, a FIFO or another file is refused with its reason and left
// as it was; the other program's database gets no table.
TEST(StoreOpening, RefusesADatabaseThatIsALinkOrNoDatabase)
{
    QTemporaryDir tmp;
    const QString other = tmp.path() + QStringLiteral("/other.sqlite");
    {
        Database foreign(other);
        foreign.exec(QStringLiteral("CREATE TABLE mine(x)"));
    }
    // Taken before the stores run, so that any write through the link would show as a difference.
    const QByteArray otherBytes = testing_support::readFile(other);
    struct Case {
        const char* name;
        std::function<void(const QString&)> plant;
        const char* reason;
    };
    // The link points to a valid database, so only the link itself can be the reason to refuse it.
    // Opening a FIFO for reading would wait until someone writes, so it has to be turned away by
    // its type. The text file is regular and fails only once its content is read.
    const std::vector<Case> cases{
        {"link", [&](const QString& db) { ASSERT_TRUE(QFile::link(other, db)); }, "is a link"},
        {"fifo", [](const QString& db) { ASSERT_EQ(::mkfifo(QFile::encodeName(db).constData(), 0600), 0); },
         "not a regular file"},
        {"text", [](const QString& db) { testing_support::writeFile(db, "just some text, long enough to pass"); },
         "not an SQLite database"},
    };
    for (const Case& c : cases) {
        const QString folder = tmp.path() + QStringLiteral("/p-") + QLatin1String(c.name);
        const QString db = folder + QStringLiteral("/.clipforgenorvik/project.db");
        QDir().mkpath(QFileInfo(db).path());
        c.plant(db);
        // isProject looks at the kind of file and not inside it, so the text file passes.
        // databaseProblem below likewise reports the link and the FIFO but not the text, which is
        // found out on opening.
        EXPECT_EQ(ProjectStore::isProject(folder), std::string(c.name) == "text") << c.name;
        EXPECT_EQ(ProjectStore::databaseProblem(folder).contains(QLatin1String(c.reason)), std::string(c.name) != "text")
            << c.name << ProjectStore::databaseProblem(folder).toStdString();
        try {
            ProjectStore::of(folder).meta();
            ADD_FAILURE() << c.name << " opened";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.message().toStdString();
        }
        EXPECT_FALSE(ProjectStore::of(folder).isOpen());
    }
    EXPECT_EQ(testing_support::readFile(other), otherBytes);
    // Switching the foreign database to WAL would have left this file beside it or changed its
    // header.
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("-wal")));
}

// Product folders deeper than SQLite's own path limit open and keep their data; one the
// system cannot reach is refused with the reason and leaves no data folder behind.
TEST(StoreOpening, DeepFoldersOpenUpToTheSystemsLimit)
{
    QTemporaryDir tmp;
    // Builds the path from parts of at most 200 characters, as a single name may have 255. With a
    // temporary path of 20 and a length of 470 it grows to 221, 422 and then, with 47 letters and
    // a slash, to 470.
    const auto deep = [&](int length) {
        QString path = tmp.path();
        while (path.size() < length - 1)
            path += u'/' + QString(std::min<qsizetype>(200, length - path.size() - 1), u'd');
        return path.left(length);
    };
    // The data folder and file name add 28 characters: 470 becomes 498, just under SQLite's usual
    // limit of 512, and 600 goes past it. 4000 becomes 4028, still within the 4096 that Linux
    // allows.
    for (const int length : {470, 600, 4000}) {
        const QString folder = deep(length);
        ASSERT_EQ(folder.size(), length);
        ASSERT_TRUE(QDir().mkpath(folder)) << length;
        ProjectStore& store = ProjectStore::of(folder);
        EXPECT_NO_THROW(store.setMeta(QStringLiteral("k"), QStringLiteral("v"))) << length;
        EXPECT_EQ(store.metaValue(QStringLiteral("k")), "v") << length;
        EXPECT_TRUE(ProjectStore::isProject(folder)) << length;
    }
    ProjectStore::closeAll();
    // Read through a new opening, so the value comes from the file and not from a connection still
    // open.
    EXPECT_EQ(ProjectStore::of(deep(4000)).metaValue(QStringLiteral("k")), "v");
    ProjectStore::closeAll();

    // 4090 plus 28 is 4118, beyond the system's limit for a path, and a name of 300 letters is
    // beyond the limit for one part. Neither folder is made beforehand, and the refusal must come
    // before anything is created.
    for (const QString& folder : {deep(4090), tmp.path() + u'/' + QString(300, u'n')}) {
        try {
            ProjectStore::of(folder).meta();
            ADD_FAILURE() << "opened " << folder.size();
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("longer than"))) << e.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.clipforgenorvik")));
    }
}
