// JSON from outside at each place it enters: nesting far past the reader's limit is refused
// as bad JSON is, without a crash; objects with many keys are read, and twice the keys cost
// the reader about twice the work (the reader's own tests read a million keys).
#include "app/services/agents/stream_parser.h"
#include "app/services/net/http_transport.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/services/promo/recipe/recipe.h"
#include "support/json.h"
#include "testing/base/hostile_json.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace promo;
using testing_support::deepJson;
using testing_support::jsonKeyChecksOf;
using testing_support::wideJson;

namespace {

QString line(const QByteArray& utf8) { return QString::fromUtf8(utf8); }

// A place where JSON from outside enters. `takes` puts `value` where that place reads JSON
// and tells whether the place took the document around it (false: refused, as bad JSON).
struct EntryPoint {
    const char* name;
    std::function<bool(const QByteArray& value)> takes;
};

// Keys of the larger object each place reads: within every place's own size cap.
constexpr int kKeys = 200'000;

// Both tests walk these rows. The folder is static, so the lambdas use it without capturing it and
// it outlives each call; the rows are built once.
const std::vector<EntryPoint>& entryPoints()
{
    static const QTemporaryDir dir;
    static const std::vector<EntryPoint> rows{
        {"a Claude result line",
         [](const QByteArray& value) {
             agents::ClaudeStreamParser parser{QString()};
             // The value goes in beside the fields the parser needs, so `text` becomes "done" only
             // if the whole line around it was read.
             parser.feed(line(R"({"type":"result","subtype":"success","result":"done","extra":)" + value + '}'));
             return parser.text == u"done";
         }},
        {"a Claude tool call",
         [](const QByteArray& value) {
             agents::ClaudeStreamParser parser{QString()};
             const QStringList shown = parser.feed(line(
                 R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":"ls","extra":)"
                 + value + "}}]}}"));
             // A shown line that starts with `{` counts as refused: it is the raw JSON, not a
             // described tool call.
             return shown.size() == 1 && !shown[0].startsWith(u'{');
         }},
        {"a Codex item line",
         [](const QByteArray& value) {
             agents::CodexStreamParser parser;
             parser.feed(line(R"({"type":"item.completed","item":{"type":"agent_message","text":"done","extra":)" + value
                              + "}}"));
             return parser.text == u"done";
         }},
        {"a recipe's text",
         [](const QByteArray& value) {
             try {
                 const Recipe recipe = Recipe::parse(R"({"duration":5,"extra":)" + value + '}');
                 // The encoded recipe must be longer than the value alone, which shows that the
                 // unknown key is kept through parsing and encoding and not dropped.
                 return recipe.duration() == 5 && recipe.encode().size() > value.size();
             } catch (const RecipeFormatError&) {
                 // Only this exception counts as a refusal; another one leaves the lambda and
                 // fails the test.
                 return false;
             }
         }},
        {"a recipe file",
         [](const QByteArray& value) {
             const QString path = QDir(dir.path()).filePath(QStringLiteral("recipe.json"));
             testing_support::writeFile(path, R"({"duration":5,"extra":)" + value + '}');
             // Loading reports a refusal as an empty optional, where parse throws. The same path
             // is rewritten at each call.
             const std::optional<Recipe> recipe = Recipe::load(path);
             return recipe && recipe->duration() == 5;
         }},
        {"a manifest's posts",
         [](const QByteArray& value) {
             const Manifest m = parseManifest(QStringLiteral("s1"), dir.path(),
                                              R"({"status":"done","video":{"title":"T","posts":)" + value + "}}");
             // The title is checked as well as the status, so a manifest that lost its video
             // because of its posts does not pass.
             return m.done() && m.videos.size() == 1 && m.videos[0].title == u"T";
         }},
        {"a manifest's unknown key",
         [](const QByteArray& value) {
             return parseManifest(QStringLiteral("s1"), dir.path(), R"({"status":"done","x":)" + value + '}').done();
         }},
        {"a platform's answer",
         [](const QByteArray& value) {
             const net::HttpReply reply{200, line(R"({"id":"x","extra":)" + value + '}'), {}};
             // A refused body has no "id" to give, so the comparison with "x" is false.
             return support::jsonString(reply.map(), "id") == u"x";
         }},
    };
    return rows;
}

} // namespace

TEST(OutsideJson, NestingPastTheLimitIsRefusedAtEveryEntryPoint)
{
    for (const EntryPoint& row : entryPoints()) {
        // Ten levels are left for the JSON around the value. The deepest wrapper is the Claude
        // tool call with five: the line, message, content, its element and input.
        EXPECT_TRUE(row.takes(deepJson(support::kJsonMaxDepth - 10))) << row.name;
        EXPECT_FALSE(row.takes(deepJson(100'000))) << row.name;
    }
    try {
        Recipe::parse(deepJson(100'000));
        ADD_FAILURE() << "a recipe nested 100,000 deep was parsed";
    } catch (const RecipeFormatError& e) {
        // The message spells the limit out, so a change of the limit has to change this text too.
        EXPECT_STREQ(e.what(), "JSON is nested deeper than 256 levels");
    }
}

TEST(OutsideJson, ManyKeysCostLinearWorkAtEveryEntryPoint)
{
    for (const EntryPoint& row : entryPoints()) {
        const QByteArray half = wideJson(kKeys / 2);
        const QByteArray whole = wideJson(kKeys);
        bool tookHalf = false;
        bool tookWhole = false;
        // The work is counted in key checks and not timed, so a loaded machine does not change the
        // result.
        const qint64 halfWork = jsonKeyChecksOf([&] { tookHalf = row.takes(half); });
        const qint64 wholeWork = jsonKeyChecksOf([&] { tookWhole = row.takes(whole); });
        // Without this, two early refusals could give a ratio that says nothing about reading the
        // keys.
        EXPECT_TRUE(tookHalf && tookWhole) << row.name;
        // Accepts 1.8 to 2.2. A reader that compared each key with all the earlier ones would come
        // out near 4.
        EXPECT_NEAR(double(wholeWork) / double(halfWork), 2.0, 0.2) << row.name;
    }
}

TEST(OutsideJson, ManifestKeepsEveryPostAndNamesRepeatedShortsInLinearTime)
{
    // This text has no status and the folder is empty: posts are read whether or not the manifest
    // is done.
    const Manifest posts = parseManifest(QStringLiteral("s1"), QString(),
                                         R"({"video":{"posts":)" + wideJson(200'000) + "}}");
    ASSERT_EQ(posts.videos.size(), 1);
    ASSERT_EQ(posts.videos[0].posts.size(), 200'000);
    // Keys count from k0, so the last of 200,000 is k199999; finding it at the end shows that the
    // order is kept.
    EXPECT_EQ(posts.videos[0].posts.entries().last().first, QStringLiteral("k199999"));

    // Shorts that all share one id: each gets the next free suffix.
    QByteArray shorts = R"({"shorts":[{"id":"a"})";
    // The first element is already there without a comma, so the loop starts at 1 and adds 99,999
    // more.
    for (int i = 1; i < 100'000; ++i)
        shorts += R"(,{"id":"a"})";
    const Manifest named = parseManifest(QStringLiteral("s1"), QString(), shorts + "]}");
    ASSERT_EQ(named.videos.size(), 100'000);
    EXPECT_EQ(named.videos[0].vid, QStringLiteral("a"));
    EXPECT_EQ(named.videos[1].vid, QStringLiteral("a-2"));
    // The second short is a-2, so the last of 100,000 is a-100000. Trying the suffixes from 2
    // again for each short would take about five billion tries.
    EXPECT_EQ(named.videos.last().vid, QStringLiteral("a-100000"));
}

TEST(OutsideJson, RecipeFileOverItsCapIsRefused)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("recipe.json"));
    QByteArray text = R"({"duration":5,"pad":")";
    // Fills the file to exactly the cap: the text so far, the padding, and the two closing bytes
    // that the `- 2` leaves room for. A file of that size must still load.
    text += QByteArray(kMaxRecipeBytes - text.size() - 2, 'x') + "\"}";
    testing_support::writeFile(path, text);
    EXPECT_TRUE(Recipe::load(path));
    testing_support::writeFile(path, text.insert(2, ' '));
    EXPECT_FALSE(Recipe::load(path));
}
