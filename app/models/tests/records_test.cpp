// Lenient parsing and derived texts of the shared records.
#include "app/models/agent_kind.h"
#include "app/models/channel.h"
#include "app/models/json_forms.h"
#include "app/models/placement.h"
#include "app/models/platform_info.h"
#include "app/models/set_make.h"
#include "app/models/set_status.h"
#include "app/models/set_video.h"
#include "app/models/text_map.h"
#include "app/models/video_kind.h"
#include "app/models/video_lang.h"
#include "support/json.h"

#include <gtest/gtest.h>

using namespace models;

using support::Json;

// Gives each text to all four parsers, so a row shows the parser that knows the word next to the
// fallbacks of the others: failed for a set, planned for a placement, main for a video kind and
// claude for an agent.
TEST(EnumParse, LenientNames)
{
    struct Case {
        QString text;
        SetStatus set;
        PlacementStatus placement;
        VideoKind kind;
        AgentKind agent;
    };
    // Matching is exact: "Done" differs from "done" by case and "shorts" from "short" by one
    // letter, and both end at the fallbacks.
    const Case cases[] = {
        {"done", SetStatus::done, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"Done", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"limit", SetStatus::limit, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"published", SetStatus::failed, PlacementStatus::published, VideoKind::main, AgentKind::claude},
        {"Published", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"skipped", SetStatus::failed, PlacementStatus::skipped, VideoKind::main, AgentKind::claude},
        {"short", SetStatus::failed, PlacementStatus::planned, VideoKind::short_, AgentKind::claude},
        {"shorts", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"Claude", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::claude},
        {"lmstudio", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::lmstudio},
        {"koda", SetStatus::failed, PlacementStatus::planned, VideoKind::main, AgentKind::koda},
    };
    for (const Case& c : cases) {
        // The rows share the same four checks, so the text is added to a failure message to tell
        // which row it came from.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseSetStatus(c.text), c.set);
        EXPECT_EQ(parsePlacementStatus(c.text), c.placement);
        EXPECT_EQ(parseVideoKind(c.text), c.kind);
        EXPECT_EQ(parseAgentKind(c.text), c.agent);
    }
}

TEST(EnumParse, NamesRoundTrip)
{
    // Counts through the underlying values, which works while the enumerators are numbered from 0
    // without gaps and limit stays the last one. The next loop relies on skipped in the same way.
    for (int i = 0; i <= int(SetStatus::limit); ++i)
        EXPECT_EQ(parseSetStatus(setStatusName(SetStatus(i))), SetStatus(i));
    for (int i = 0; i <= int(PlacementStatus::skipped); ++i)
        EXPECT_EQ(parsePlacementStatus(placementStatusName(PlacementStatus(i))), PlacementStatus(i));
    EXPECT_EQ(videoKindName(VideoKind::short_), "short");
    EXPECT_EQ(setStatusName(SetStatus::interrupted), "interrupted");
    // The kinds come from agentKinds(), so a new kind is covered here once that list holds it.
    for (AgentKind k : agentKinds())
        EXPECT_EQ(parseAgentKind(agentKindName(k)), k);
    EXPECT_FALSE(agentKindIsCli(AgentKind::lmstudio));
    EXPECT_TRUE(agentKindIsCli(AgentKind::codex));
    EXPECT_EQ(agentKindInfo(AgentKind::claude).npmPackage, "@anthropic-ai/claude-code");
}

// The first three texts reach the defaults by different ways: "{}" is a map without keys, "not
// json" fails to decode, and "[1]" decodes to something that is no map.
TEST(SetMakeJson, LenientRead)
{
    const SetMake defaults;
    EXPECT_EQ(SetMake::fromJson(QStringLiteral("{}")), defaults);
    EXPECT_EQ(SetMake::fromJson(QStringLiteral("not json")), defaults);
    EXPECT_EQ(SetMake::fromJson(QStringLiteral("[1]")), defaults);
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2, where rounding down would
    // give -3. A negative count is kept as it is.
    EXPECT_EQ(SetMake::fromJson(Json::parse(R"({"shorts":2.9})")).shorts, 2);
    EXPECT_EQ(SetMake::fromJson(Json::parse(R"({"shorts":-2.9})")).shorts, -2);
    EXPECT_EQ(SetMake::fromJson(Json::parse(R"({"shorts":null})")).shorts, 5);
    // The text "no" is not a boolean, so the flag keeps its default, true.
    EXPECT_TRUE(SetMake::fromJson(Json::parse(R"({"video":"no"})")).video);
    // Every field differs from its default, so a field lost in writing or reading would break the
    // round trip below.
    const SetMake custom{false, 3, true, true, false};
    EXPECT_EQ(custom.toJsonText(),
              R"({"video":false,"shorts":3,"screenshots":true,"icon":true,"plan":false})");
    EXPECT_EQ(SetMake::fromJson(custom.toJsonText()), custom);
}

TEST(SetVideoTexts, HashtagsFullTextAndPosts)
{
    SetVideo v;
    // The space inside the first tag goes, and the "#" already on the second is not doubled.
    v.tags = {"my app", "#tips"};
    EXPECT_EQ(v.hashtags(), "#myapp #tips");
    v.tags = {"a b", "c"};
    EXPECT_EQ(v.hashtags(), "#ab #c");
    // Nothing is left of these three once "#" and white space are gone, so no lone "#" and no
    // joining space may appear.
    v.tags = {" # ", "##", ""};
    EXPECT_EQ(v.hashtags(), "");

    SetVideo t;
    // With a title alone there must be no blank line after it.
    t.title = "Title";
    EXPECT_EQ(t.fullText(), "Title");
    t.description = "Body";
    t.tags = {"x"};
    EXPECT_EQ(t.fullText(), "Title\n\nBody\n\n#x");

    // An entry with an empty text counts as a post and hides the description, while a platform
    // without an entry gets "Body".
    t.posts.set("youtube", "");
    EXPECT_EQ(t.textFor("youtube"), "");
    EXPECT_EQ(t.textFor("vkvideo"), "Body");
}

// Comparing the whole text fixes the order of the keys as well as the absence of the optional ones
// while they are empty.
TEST(SetVideoTexts, ToJsonKeys)
{
    SetVideo v;
    v.vid = "v1";
    v.kind = VideoKind::short_;
    // A whole number in a double field: it is written as 2.0, while the int fields ord and day are
    // written as 0.
    v.duration = 2;
    EXPECT_EQ(QString::fromUtf8(support::dumpJson(v.toJson())),
              R"({"vid":"v1","kind":"short","ord":0,"title":"","description":"","tags":[],"duration":2.0,"day":0})");
    // Three optional fields are filled and their keys appear; the pinned comment is still empty
    // and stays out.
    v.hook = "h";
    v.platforms = {"x"};
    v.posts.set("x", "p");
    const Json j = v.toJson();
    EXPECT_TRUE(j.contains("hook"));
    EXPECT_TRUE(j.contains("platforms"));
    EXPECT_EQ(j["posts"]["x"], "p");
    EXPECT_FALSE(j.contains("pinned_comment"));
}

TEST(Tables, LookupsFallBackToTheText)
{
    EXPECT_EQ(platformOf("youtube").studioUrl, "https://studio.youtube.com/");
    // Keys are case-sensitive, so "YouTube" misses the row "youtube" and the answer is built from
    // the text.
    const PlatformInfo odd = platformOf("YouTube");
    // The fallback leaves the studio page a null string, which Qt compares as equal to "".
    EXPECT_EQ(odd, (PlatformInfo{"YouTube", "YouTube", "YouTube", ""}));
    EXPECT_FALSE(platformOf("vkstories").hasText());
    EXPECT_TRUE(platformOf("telegram").hasText());
    EXPECT_EQ(platforms().size(), 9);

    EXPECT_EQ(langOf("ru").nameRu, "русский");
    EXPECT_EQ(langOf("de"), (VideoLang{"de", "de", "de", "de"}));

    // The fallback row has the key as both names, so this check needs no interface language set
    // first.
    const Channel c{"c1", "mystery", "Main", "", "18:00", "19:00"};
    EXPECT_EQ(c.label(), "mystery · Main");
}

// An empty upload text, an array and broken JSON must each read as an empty state and not as an
// error.
TEST(PlacementRecord, UploadStateAndJson)
{
    Placement p;
    EXPECT_TRUE(p.uploadState().isEmpty());
    p.upload = "[1,2]";
    EXPECT_TRUE(p.uploadState().isEmpty());
    p.upload = "{oops";
    EXPECT_TRUE(p.uploadState().isEmpty());
    p.upload = R"({"a":1,"b":true,"c":null,"d":"t"})";
    // Values that are not strings arrive as their JSON text, so null becomes the word "null". The
    // comparison covers the order of the keys too.
    EXPECT_EQ(p.uploadState(), (TextMap{{"a", "1"}, {"b", "true"}, {"c", "null"}, {"d", "t"}}));

    p.id = "p1";
    // A local time, and the text expected below carries no offset, so the check does not depend on
    // the machine's time zone.
    p.at = QDateTime(QDate(2025, 3, 1), QTime(18, 0));
    const Json j = p.toJson();
    // Six keys while the note is empty; filling the note below adds the seventh.
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j["at"], "2025-03-01T18:00:00.000");
    EXPECT_EQ(j["status"], "planned");
    p.note = "n";
    EXPECT_EQ(p.toJson().size(), 7u);
}

// Keys stay in their first order through replacements and removals; the JSON form keeps it.
TEST(TextMapRecord, KeepsOrderThroughSetAndRemove)
{
    TextMap map;
    for (int i = 0; i < 1000; ++i)
        map.set(QString::number(i), QStringLiteral("v"));
    // Replacing "5" leaves it in its place. Removing "3" moves every later key down by one, and
    // setting "3" again puts it at the end, so the size is back at 1000.
    map.set(QStringLiteral("5"), QStringLiteral("five"));
    map.remove(QStringLiteral("3"));
    map.remove(QStringLiteral("missing"));
    map.set(QStringLiteral("3"), QStringLiteral("back"));
    ASSERT_EQ(map.size(), 1000);
    // The list now starts 0, 1, 2, 4, 5, so three keys from position 2 are "2", "4" and "5".
    EXPECT_EQ(map.keys().mid(2, 3), (QStringList{"2", "4", "5"}));
    EXPECT_EQ(map.keys().last(), QStringLiteral("3"));
    // These keys moved when "3" was removed, so finding their values shows that the stored
    // positions moved with them.
    EXPECT_EQ(map.value(QStringLiteral("5")), QStringLiteral("five"));
    EXPECT_EQ(map.value(QStringLiteral("999")), QStringLiteral("v"));
    map.set(QStringLiteral("999"), QStringLiteral("last"));
    // "999" went from position 999 to 998, and the last place belongs to the re-added "3".
    EXPECT_EQ(map.entries()[998], (TextMap::Entry{"999", "last"}));
    EXPECT_EQ(textMapFromJson(textMapToJson(map)), map);
}
