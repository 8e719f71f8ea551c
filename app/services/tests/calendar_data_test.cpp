// Calendar data over two temporary projects: rows by channel key, the range, entries of
// vanished videos and channels, the project filter and the too-close rule.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/calendar_data.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace {

// Two projects that both hold a set s1 with a video v1 and a short sh1. The ids are equal on
// purpose: an entry matched by id alone, without its project, would pick up the other project's
// records.
class CalendarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
        first = project("first", "First");
        second = project("second", "Second");
        // The folder "gone" is never made, so loads with this list also have to get past a known
        // project that is not there.
        AppSettings::instance().setKnownProjects({first, second, tmp.filePath("gone")});
    }
    // Runs before the fixture's members are destroyed, so the stores are closed by the time tmp
    // removes their files.
    void TearDown() override { ProjectStore::closeAll(); }

    QString project(const QString& name, const QString& title)
    {
        const QString dir = tmp.filePath(name);
        QDir().mkpath(dir);
        ProjectStore& store = ProjectStore::of(dir);
        ProjectMeta meta = store.meta();
        meta.name = title;
        store.saveMeta(meta);
        VideoSet set;
        set.id = "s1";
        set.created = base;
        set.lang = "en";
        store.saveSet(set);
        SetVideo video;
        video.setId = "s1";
        video.vid = "v1";
        video.title = "Intro";
        store.saveVideo(video);
        // The copy keeps the set id and differs in id, title and kind. Its empty title lets a test
        // see the fallback to the video's id.
        SetVideo shortVideo = video;
        shortVideo.vid = "sh1";
        shortVideo.title = "";
        shortVideo.kind = VideoKind::short_;
        store.saveVideo(shortVideo);
        return dir;
    }

    Channel channel(const QString& dir, const QString& id, const QString& platform, const QString& name)
    {
        Channel c;
        c.id = id;
        c.platform = platform;
        c.name = name;
        ProjectStore::of(dir).saveChannel(c);
        return c;
    }

    // Neither the video id nor the channel id has to name a stored record; the tests pass unknown
    // ones to get entries whose video or channel is missing.
    void place(const QString& dir, const QString& id, const QString& channelId, const QDateTime& at,
               const QString& vid = "v1")
    {
        Placement p;
        p.id = id;
        p.setId = "s1";
        p.vid = vid;
        p.channelId = channelId;
        p.at = at;
        ProjectStore::of(dir).savePlacement(p);
    }

    // Keeps the order of the entries, so one comparison checks both which placements were loaded
    // and how they were sorted.
    static QStringList ids(const CalendarData& data)
    {
        QStringList out;
        for (const CalendarEntry& e : data.entries)
            out << e.placement.id;
        return out;
    }

    QTemporaryDir tmp;
    // Local time, 10:00; the tests count their times from here in seconds, so 3600 is 11:00 and
    // 7200 is 12:00.
    QDateTime base{QDate(2026, 4, 6), QTime(10, 0)};
    QString first, second;
};

} // namespace

TEST_F(CalendarTest, RowsEntriesAndRange)
{
    channel(first, "c1", "telegram", "News");
    channel(first, "c2", "youtube", "Main");
    // The trailing space and the small letter vanish in the key: this channel and "News" of the
    // first project both give telegram:news and share a row.
    channel(second, "d1", "telegram", "news ");
    channel(second, "d2", "telegram", "Alerts");
    place(first, "atFrom", "c1", base);
    place(first, "short", "c2", base.addSecs(3600), "sh1");
    place(second, "other", "d1", base.addSecs(1800));
    // Lies exactly on the end of the range asked for below, while atFrom lies exactly on its
    // start. The start belongs to the range and the end does not, so only atFrom is loaded.
    place(second, "atTo", "d2", base.addDays(7));
    place(second, "noVideo", "d2", base.addSecs(7200), "deleted");
    place(second, "noChannel", "gone", base.addSecs(9000));

    const CalendarData data = loadCalendar(base, base.addDays(7));
    // Sorted by time across both projects: 10:00, 10:30, 11:00, 12:00 and 12:30.
    EXPECT_EQ(ids(data), QStringList({"atFrom", "other", "short", "noVideo", "noChannel"}));
    // Four channels make three rows, ordered by key. The placement on the unknown channel "gone"
    // adds no row.
    ASSERT_EQ(data.rows.size(), 3);
    EXPECT_EQ(data.rows[0].key, "telegram:alerts");
    EXPECT_EQ(data.rows[1].key, "telegram:news");
    EXPECT_EQ(data.rows[1].channel.name, "News"); // the first project's
    EXPECT_EQ(data.rows[1].projects, QStringList({first, second}));
    EXPECT_EQ(data.rows[2].key, "youtube:main");
    EXPECT_EQ(data.metas.keys(), QStringList({first, second}));
    EXPECT_EQ(data.metas[second].name, "Second");

    const CalendarEntry& shortEntry = data.entries[2];
    EXPECT_TRUE(shortEntry.isShort());
    EXPECT_EQ(shortEntry.title(), "sh1");
    EXPECT_EQ(data.entries[0].title(), "Intro");
    EXPECT_EQ(data.entries[0].meta->name, "First");
    // The set is still found when the video is not. The title falls back to the stored video id,
    // and without a video record the entry does not count as a short.
    const CalendarEntry& noVideo = data.entries[3];
    EXPECT_EQ(noVideo.video, nullptr);
    EXPECT_NE(noVideo.set, nullptr);
    EXPECT_EQ(noVideo.title(), "deleted");
    EXPECT_FALSE(noVideo.isShort());
    const CalendarEntry& noChannel = data.entries[4];
    EXPECT_EQ(noChannel.channel, nullptr);
    EXPECT_EQ(noChannel.channelKey(), "gone");
    // Without a channel the key is the given id untouched, with its capitals and trailing space,
    // unlike a key built from a channel's name.
    EXPECT_EQ(channelKeyOf(nullptr, "As It Is "), "As It Is ");

    // Only one project's entries; rows and metas still from both.
    const CalendarData only = loadCalendar(base, base.addDays(8), QSet<QString>{second});
    // The range is a day longer here, so atTo at seven days now falls inside it.
    EXPECT_EQ(ids(only), QStringList({"other", "noVideo", "noChannel", "atTo"}));
    EXPECT_EQ(only.rows.size(), 3);
    EXPECT_EQ(only.metas.size(), 2);

    // One set left out, its folder spelt another way: that set's entries go, the same set id elsewhere stays.
    VideoSet otherSet;
    otherSet.id = "s2";
    otherSet.created = base;
    ProjectStore::of(second).saveSet(otherSet);
    Placement p;
    p.id = "otherSet";
    p.setId = "s2";
    // The second project has v1 only under s1, so this placement has a set but no video, and it is
    // loaded all the same.
    p.vid = "v1";
    p.channelId = "d1";
    p.at = base.addSecs(600);
    ProjectStore::of(second).savePlacement(p);
    // Adding "/." names the same folder, so the path has to be normalised before it is compared.
    // The second project's three s1 entries in the range go, the first project's s1 entries stay,
    // and otherSet at 10:10 comes between them.
    const CalendarData less = loadCalendar(base, base.addDays(7), std::nullopt, SetOfProject{second + "/.", "s1"});
    EXPECT_EQ(ids(less), QStringList({"atFrom", "otherSet", "short"}));
    EXPECT_EQ(less.rows.size(), 3);
}

// Each project's placements are saved out of time order. On equal times the project that comes
// earlier in the known list goes first, so f0 precedes s0 and f3 precedes s3.
TEST_F(CalendarTest, EntriesByTimeKeepTheKnownOrderForEqualTimes)
{
    channel(first, "c1", "telegram", "News");
    channel(second, "d1", "telegram", "News");
    const QList<std::tuple<QString, QString, int>> placed{
        {first, "f3", 3}, {first, "f0", 0}, {first, "f2a", 2}, {first, "f2b", 2}, {first, "f5", 5},
        {second, "s2", 2}, {second, "s0", 0}, {second, "s4", 4}, {second, "s1", 1}, {second, "s3", 3},
    };
    for (const auto& [dir, id, hour] : placed)
        place(dir, id, dir == first ? "c1" : "d1", base.addSecs(hour * 3600));
    // f2a and f2b: one project, one time, in the store's order, so read them back to compare.
    QStringList sameTime;
    // The window is one second long and starts at hour 2, so it holds f2a and f2b and nothing else
    // of this project.
    for (const Placement& p : ProjectStore::of(first).placements({.from = base.addSecs(7200), .to = base.addSecs(7201)}))
        sameTime << p.id;
    const CalendarData data = loadCalendar(base, base.addDays(1));
    EXPECT_EQ(ids(data), QStringList({"f0", "s0", "s1"}) + sameTime + QStringList({"s2", "f3", "s3", "s4", "f5"}));
    // f0 and s0 share a time and a row key, yet each entry must point to the records of its own
    // project.
    EXPECT_EQ(data.entries[0].meta->name, "First");
    EXPECT_EQ(data.entries[1].meta->name, "Second");
    EXPECT_EQ(data.entries[1].channel->id, "d1");
}

TEST_F(CalendarTest, KnownChannelsAndTooClose)
{
    channel(first, "c1", "youtube", "Main");
    channel(first, "c2", "vkvideo", "My App ");
    channel(second, "d1", "youtube", "  main  ");
    channel(second, "d2", "telegram", "News");
    QStringList keys;
    for (const Channel& c : allKnownChannels())
        keys << c.id;
    // One channel per key: "  main  " equals "Main" once trimmed and lowercased, so d1 is dropped
    // in favour of c1 from the earlier project.
    EXPECT_EQ(keys, QStringList({"c1", "c2", "d2"}));

    auto at = [](const QDateTime& time) {
        CalendarEntry e;
        e.placement.at = time;
        return e;
    };
    const QDateTime ten = base;
    // 7140 seconds are 119 minutes. The limit is two hours and exactly 7200 seconds is already far
    // enough; the order of the two entries makes no difference.
    EXPECT_TRUE(tooClose(at(ten), at(ten.addSecs(7140))));  // 10:00 and 11:59
    EXPECT_TRUE(tooClose(at(ten.addSecs(7140)), at(ten)));
    EXPECT_FALSE(tooClose(at(ten), at(ten.addSecs(7200)))); // 10:00 and 12:00
}

TEST_F(CalendarTest, UnreadableProjectIsLeftOut)
{
    channel(first, "c1", "telegram", "News");
    place(first, "p", "c1", base);
    const QString broken = tmp.filePath("broken");
    testing_support::writeFile(QDir(broken).filePath(".clipforgenorvik/project.db"), "not a database");
    // The broken project stands first, so its failure must not end the load before the readable
    // one is reached.
    AppSettings::instance().setKnownProjects({broken, first});
    const CalendarData data = loadCalendar(base, base.addDays(1));
    EXPECT_EQ(ids(data), QStringList({"p"}));
    EXPECT_EQ(data.metas.keys(), QStringList({first}));
}

// Loads keep a project's records between them while its database is unchanged: writes
// through the store, through another connection, inside a rolled-back transaction, after a
// reopening, and a project no longer known all show in the next load.
TEST_F(CalendarTest, KeptRecordsFollowEveryWrite)
{
    channel(first, "c1", "telegram", "News");
    place(first, "p", "c1", base);
    auto load = [&] { return loadCalendar(base, base.addDays(1)); };
    auto title = [&] {
        const CalendarData data = load();
        return data.entries.isEmpty() ? QString("none") : data.entries[0].title();
    };
    EXPECT_EQ(title(), "Intro");
    // Compares pointers, not contents: both loads must hand out the very same record.
    EXPECT_EQ(load().entries[0].meta, load().entries[0].meta) << "unchanged records are kept";
    {
        // A separate connection that goes round the store. The block closes it before the next
        // load.
        Database other(ProjectStore::of(first).dataDir() + "/project.db");
        other.prepare("DELETE FROM meta WHERE key='id'").run();
    }
    // Holding the pointer keeps this record alive, so its address cannot be reused and the
    // comparison below really proves that it is the same one.
    const std::shared_ptr<const ProjectMeta> written = load().entries[0].meta; // the load writes a new id
    EXPECT_FALSE(written->id.isEmpty());
    EXPECT_EQ(load().entries[0].meta, written) << "the meta's own write of the id keeps the records";

    ProjectStore& store = ProjectStore::of(first);
    SetVideo video = *store.video("s1", "v1");
    video.title = "Same store";
    store.saveVideo(video);
    EXPECT_EQ(title(), "Same store");

    {
        Database other(store.dataDir() + "/project.db");
        other.prepare("UPDATE videos SET title=? WHERE vid=?").bindAll(QString("Other connection"), QString("v1")).run();
        other.prepare("UPDATE channels SET name=? WHERE id=?").bindAll(QString("Renamed"), QString("c1")).run();
    }
    EXPECT_EQ(title(), "Other connection");
    EXPECT_EQ(load().entries[0].channel->name, "Renamed");
    EXPECT_EQ(load().rows[0].key, "telegram:renamed");
    EXPECT_EQ(load().entries[0].channelKey(), "telegram:renamed") << "an entry's key follows its channel";

    {
        // Never committed, so the end of the block rolls it back. The load inside uses the same
        // connection and sees the uncommitted title; the load after it must not keep that title.
        Transaction tx(store.db());
        store.db().prepare("UPDATE videos SET title='Rolled back' WHERE vid='v1'").run();
        EXPECT_EQ(title(), "Rolled back");
    }
    EXPECT_EQ(title(), "Other connection");

    ProjectStore::closeAll();
    {
        Database other(store.dataDir() + "/project.db");
        other.prepare("UPDATE meta SET value='Reopened' WHERE key='name'").run();
    }
    EXPECT_EQ(load().entries[0].meta->name, "Reopened");

    store.deleteChannel("c1"); // takes its planned placement along
    EXPECT_EQ(title(), "none");
    EXPECT_TRUE(load().rows.isEmpty());
    // No channel "gone" exists, but the placement would still show as an entry; that title() gives
    // "none" again is due to deleteSet alone.
    place(first, "p2", "gone", base);
    store.deleteSet("s1");
    EXPECT_EQ(title(), "none");
    place(first, "p3", "gone", base);
    EXPECT_EQ(load().entries[0].set, nullptr) << "a deleted set is not kept";

    channel(second, "d1", "youtube", "Main");
    EXPECT_EQ(load().rows.size(), 1);
    // Forgetting the second project must take away its row and its meta, although its database has
    // not changed.
    AppSettings::instance().setKnownProjects({first});
    EXPECT_TRUE(load().rows.isEmpty());
    EXPECT_EQ(load().metas.keys(), QStringList({first}));
}
