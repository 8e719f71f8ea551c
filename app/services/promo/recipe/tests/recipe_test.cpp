/*
 * Checks how a Recipe reads, edits and writes its JSON, and how RecipeHistory keeps undo steps
 * over one. Most tests parse a short text, change it through setters or through the views that
 * cuts(), audio(), texts() and the like hand out, then read the result back from json(), encode()
 * or a saved file. The views refer into the recipe's own JSON, so a write through one shows up in
 * the others. In the history tests mark() comes before the edit, because it keeps the state that
 * undo() returns to.
 */
#include "app/services/promo/recipe/recipe.h"
#include "app/services/promo/recipe/recipe_history.h"
#include "support/json.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace promo;

namespace {

Recipe recipeOf(const char* json) { return Recipe::parse(QByteArray(json)); }

TEST(KeptRanges, CutsMergeClampAndDropEmpty)
{
    struct Case {
        std::vector<std::pair<double, double>> cuts;
        double duration;
        std::vector<KeptRange> kept;
    };
    // A cut from -1 to 1 counts as 0 to 1, which leaves 1 to 5. The empty cut at 2 removes nothing
    // and does not split the range around it. A duration of 0 gives no range at all, not one empty
    // range.
    const std::vector<Case> cases = {
        {{{2, 4}, {3, 6}}, 10, {{0, 2}, {6, 10}}},
        {{{-1, 1}}, 5, {{1, 5}}},
        {{{4, 9}}, 5, {{0, 4}}},
        {{{2, 2}}, 5, {{0, 5}}},
        {{}, 8, {{0, 8}}},
        {{}, 0, {}},
        {{{6, 8}, {1, 2}, {2, 3}}, 10, {{0, 1}, {3, 6}, {8, 10}}}, // unsorted, touching
        {{{0, 10}}, 10, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptRanges(c.cuts, c.duration), c.kept) << c.duration;
}

TEST(Recipe, TimeMappingAcrossKeptRanges)
{
    // The cuts overlap and act as one from 2 to 6, so 0 to 2 and 6 to 10 are kept: 2 + 4 = 6
    // seconds.
    Recipe r = recipeOf(R"({"duration":10,"cuts":[{"from":2,"to":4},{"from":3,"to":6}]})");
    EXPECT_DOUBLE_EQ(r.length(), 6);
    // Each pair is a time before cutting and the time it gets in the output. 3 lies inside the cut
    // and lands on the joint at 2; 7 becomes 2 + (7 - 6) = 3; 12 is past the end and stops at 6.
    const std::vector<std::pair<double, double>> out = {{3, 2}, {7, 3}, {12, 6}, {0, 0}, {2, 2}};
    for (auto [t, expected] : out)
        EXPECT_DOUBLE_EQ(r.outTime(t), expected) << t;
    // The other direction: 5 becomes 6 + (5 - 2) = 9. The joint at 2 maps to 6, the start of the
    // later range, so compTime(outTime(2)) is 6 and not 2.
    const std::vector<std::pair<double, double>> comp = {{1, 1}, {2, 6}, {5, 9}, {20, 10}};
    for (auto [t, expected] : comp)
        EXPECT_DOUBLE_EQ(r.compTime(t), expected) << t;

    Recipe empty = recipeOf(R"({"cuts":[{"from":1,"to":2}]})");
    EXPECT_TRUE(empty.kept().empty());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.compTime(3), 0);
    EXPECT_TRUE(empty.problems().isEmpty()); // no "length" problem without a duration
}

TEST(Recipe, DefaultsAndMalformedFrameValues)
{
    struct Case {
        const char* json;
        QSize size;
        int fps;
    };
    // A size counts only when the whole text matches and both sides are above zero: "1280x0" falls
    // back as a pair and does not keep its width. A rate of 0.4 gives the default instead of 0,
    // and the text "24" is not read as a number.
    const std::vector<Case> cases = {
        {R"({})", {1920, 1080}, 30},
        {R"({"size":"1280x720","fps":29.6})", {1280, 720}, 30},
        {R"({"size":"1080x1920","fps":60})", {1080, 1920}, 60},
        {R"({"size":"0x720","fps":0})", {1920, 1080}, 30},
        {R"({"size":"1280x0","fps":0.4})", {1920, 1080}, 30},
        {R"({"size":" 1280x720","fps":-5})", {1920, 1080}, 30},
        {R"({"size":"1280x720px","fps":"24"})", {1920, 1080}, 30},
        {R"({"size":1280,"fps":null})", {1920, 1080}, 30},
    };
    for (const Case& c : cases) {
        Recipe r = recipeOf(c.json);
        EXPECT_EQ(r.size(), c.size) << c.json;
        EXPECT_EQ(r.fps(), c.fps) << c.json;
    }
    // A duration given as text is not converted; it reads as 0, the same as no duration.
    Recipe r = recipeOf(R"({"duration":"5","output":"video/main.mp4","poster":{"output":"video/main.jpg"}})");
    EXPECT_EQ(r.duration(), 0);
    EXPECT_EQ(r.output(), "video/main.mp4");
    EXPECT_EQ(r.posterOutput(), "video/main.jpg");
    EXPECT_EQ(recipeOf(R"({"poster":"x.jpg","output":3})").posterOutput(), "");
    EXPECT_EQ(recipeOf(R"({"output":3})").output(), "");
}

TEST(Recipe, ParseErrors)
{
    EXPECT_THROW(recipeOf("[1,2]"), RecipeFormatError);
    try {
        recipeOf("42");
    } catch (const RecipeFormatError& e) {
        EXPECT_STREQ(e.what(), "recipe is not a JSON object");
    }
    // Broken syntax throws the same type as valid JSON of the wrong shape, so a caller needs only
    // one handler.
    EXPECT_THROW(recipeOf("{nope"), RecipeFormatError);

    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.json");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[]");
    // Closing writes out the buffered bytes; load() then finds "[]" in the file and fails because
    // of its content, not because it is empty.
    f.close();
    // Unlike parse(), load() reports a bad or missing file by an empty optional and does not
    // throw.
    EXPECT_FALSE(Recipe::load(bad));
    EXPECT_FALSE(Recipe::load(dir.filePath("missing.json")));
}

TEST(Recipe, AddAndRemoveCuts)
{
    Recipe r = recipeOf(R"({"duration":12.3456,"cuts":[{"from":5,"to":6},"note",{"from":1,"to":2}]})");
    // Both ends are first clamped to 0 and the duration, then rounded to three decimals: 99
    // becomes 12.3456 and then 12.346.
    RecipeCut cut = r.addCut(-0.5, 99);
    EXPECT_EQ(cut.from(), 0);
    EXPECT_EQ(cut.to(), 12.346);
    // sorted by "from"; the text element sorts as 0 and keeps its place before the new cut
    const RecipeJson& cuts = r.json()["cuts"];
    ASSERT_EQ(cuts.size(), 4u);
    // Compares addresses: the returned cut must refer to the element at its sorted place in the
    // array, not to a copy or to where it was before sorting.
    EXPECT_EQ(&cuts[1], &cut.object());
    EXPECT_EQ(cuts[0], "note");
    EXPECT_EQ(cuts[2]["from"], 1);
    EXPECT_EQ(cuts[3]["from"], 5);

    // removal is by identity, not equality
    Recipe twins = recipeOf(R"({"duration":10,"cuts":[{"from":1,"to":2},{"from":1,"to":2}]})");
    twins.removeCut(twins.cuts()[1]);
    EXPECT_EQ(twins.json()["cuts"].size(), 1u);
    // The views are fetched again because the first removal changed the array they refer into.
    // Removing the last cut also drops the "cuts" key, so no empty array stays behind.
    twins.removeCut(twins.cuts()[0]);
    EXPECT_FALSE(twins.json().contains("cuts"));

    // A "cuts" value that is no array is replaced by one at the same place among the keys, so the
    // order around it holds.
    Recipe fresh = recipeOf(R"({"duration":4,"cuts":"junk","zz":1})");
    fresh.addCut(1, 2);
    EXPECT_EQ(support::dumpJson(fresh.json()), R"({"duration":4,"cuts":[{"from":1.0,"to":2.0}],"zz":1})");
    Recipe added = recipeOf(R"({"duration":4,"zz":1})");
    added.addCut(1, 2);
    EXPECT_EQ(added.json().items().begin().key(), "duration");
    EXPECT_EQ(std::prev(added.json().end()).key(), "cuts"); // a new key comes last
}

TEST(Recipe, ViewsReadLenientlyAndWriteRounded)
{
    Recipe r = recipeOf(R"({
      "audio":[{"id":"music","label":"","start":"x"},{"id":"voice","label":"Voice","volume":0.5,"mute":true},7],
      "texts":[{"id":"t1","text":"Hello","max":4.6,"start":1,"end":3},{"id":"t2","text":5}],
      "transitions":[{"id":"tr","at":2,"type":"fade","types":["fade",3,"wipe"]},{"label":"L","type":"zoom","types":[]}],
      "params":[{"id":"p","value":1,"options":[1,"a",true,2.5],"min":0,"max":10},{"id":"q"}],
      "markers":[{"t":1.5,"label":"hit"}]})");
    // The bare 7 is skipped, so positions in this list count objects only.
    auto audio = r.audio();
    ASSERT_EQ(audio.size(), 2u);
    // An empty label falls back to the id.
    EXPECT_EQ(audio[0].label(), "music");
    EXPECT_EQ(audio[0].start(), 0);
    EXPECT_EQ(audio[0].volume(), 1);
    EXPECT_FALSE(audio[0].mute());
    EXPECT_EQ(audio[1].label(), "Voice");
    EXPECT_TRUE(audio[1].mute());
    // Unmuting removes the key instead of writing false, since a missing "mute" already reads as
    // not muted.
    audio[1].setMute(false);
    EXPECT_FALSE(r.json()["audio"][1].contains("mute"));
    audio[0].setVolume(0.12345);
    // Looks the track up anew to show that the write through audio[0] reached the recipe itself.
    EXPECT_EQ(r.track("music")->volume(), 0.123);
    EXPECT_FALSE(r.track("nope"));

    auto text = *r.text("t1");
    EXPECT_EQ(text.max(), 5);
    EXPECT_TRUE(text.timed());
    EXPECT_EQ(r.text("t2")->text(), "");
    EXPECT_FALSE(r.text("t2")->timed());
    text.setStart(1.00049);
    EXPECT_EQ(r.json()["texts"][0]["start"], 1.0);

    auto trans = r.transitions();
    EXPECT_EQ(trans[0].types(), QStringList({"fade", "wipe"}));
    // With an empty "types" list the item's own type is the single choice.
    EXPECT_EQ(trans[1].types(), QStringList({"zoom"}));
    EXPECT_EQ(trans[1].label(), "L");
    EXPECT_EQ(trans[1].id(), "");

    auto p = *r.param("p");
    EXPECT_EQ(p.options(), QStringList({"1", "a", "true", "2.5"}));
    EXPECT_TRUE(p.hasRange());
    EXPECT_FALSE(r.param("q")->hasRange());
    EXPECT_EQ(r.param("q")->max(), 1);
    p.setValue(0.33333);
    EXPECT_EQ(r.json()["params"][0]["value"], 0.333);
    // A whole number must stay an integer in the JSON, so that 7 is not written back as 7.0.
    p.setValue(7);
    EXPECT_TRUE(r.json()["params"][0]["value"].is_number_integer());
    p.setValue("red");
    EXPECT_EQ(r.json()["params"][0]["value"], "red");

    EXPECT_EQ(r.markers()[0].t(), 1.5);
    r.setDuration(3.14159);
    EXPECT_EQ(r.duration(), 3.142);
}

// An item is found by its id only when that is a text no earlier item has; every other
// item by its place, which also finds it in the recipe parsed anew.
TEST(Recipe, ItemReferencesUseThePlaceWhereTheIdDoesNotFind)
{
    const Recipe r = Recipe::parse(QByteArray(R"({"texts": [{"id": 7, "text": "a"}, {"id": null, "text": "b"},
        {"text": "c"}, {"id": "x", "text": "d"}, {"id": "x", "text": "e"}, "not an object", {"id": "", "text": "f"}]})"));
    const std::vector<RecipeItemRef> refs = itemRefs(r.texts());
    // A place of -1 means the id alone finds the item. The second "x" needs its place, 4. The
    // empty id of the last item is still a text and the first of its kind, so it needs none, while
    // the ids 7 and null do not count as texts.
    const std::vector<RecipeItemRef> want{{"", 0}, {"", 1}, {"", 2}, {"x", -1}, {"x", 4}, {"", -1}};
    EXPECT_EQ(refs, want);
    const Recipe again = Recipe::parse(r.encode());
    for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(itemRefAt(again.texts(), i), refs[i]) << i;
        ASSERT_TRUE(again.text(refs[i])) << i;
        EXPECT_EQ(again.text(refs[i])->text(), QString(QChar(u'a' + int(i == 5 ? 5 : i)))) << i;
    }
    // Places skip the element that is no object: the array has seven elements but six items, so 6
    // is out of range. The empty id does not help here, although it would find the last item by
    // itself.
    EXPECT_FALSE(again.text(RecipeItemRef{"", 6}));
    EXPECT_FALSE(again.text(RecipeItemRef{"y", -1}));
}

TEST(Recipe, ProblemCodes)
{
    // "é" as one code point: five characters; two emoji count two
    Recipe ok = Recipe::parse(QStringLiteral(
        R"({"duration":10,"texts":[{"id":"a","text":"caf%1s","max":5},{"id":"b","text":"%2%3","max":2}]})")
                                  .arg(QChar(0xE9))
                                  .arg(QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x8E\x89")));
    // Each emoji takes two UTF-16 units, so the second text has a QString size of 4; it fits its
    // max of 2 only when code points are counted.
    EXPECT_TRUE(ok.problems().isEmpty()) << ok.problems().join(',').toStdString();

    Recipe bad = recipeOf(R"({"duration":10,
      "texts":[{"id":"a","text":"sixsix","max":5},{"id":"b","start":3,"end":3},{"id":"c","start":-1,"end":2}],
      "cuts":[{"from":5,"to":5},{"from":3.25,"to":1},{"from":0,"to":9.8}]})");
    // Codes come in the order texts, cuts, length. A cut is named by its "from", with 5 written as
    // 5.0. The last cut leaves only 0.2 of the 10 seconds, which gives "length".
    EXPECT_EQ(bad.problems(),
              QStringList({"text:a:max", "text:b:span", "text:c:span", "cut:5.0", "cut:3.25", "length"}));
}

TEST(Recipe, SaveKeepsUnknownKeysInOrder)
{
    const QByteArray source = R"({
  "zeta": {"nested": [1, "two", null, {"k": 1.50}]},
  "duration": 12.0,
  "cuts": [7, {"from": 1, "to": 2, "extra": true}, "keep"],
  "alpha": "Ü"
})";
    QTemporaryDir dir;
    const QString path = dir.filePath("work/recipe.json");
    Recipe r = Recipe::parse(source);
    // The folder work/ does not exist yet; save() has to create it.
    ASSERT_TRUE(r.save(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_TRUE(saved.endsWith("}\n"));
    EXPECT_TRUE(saved.contains("\n  \"zeta\": {\n    \"nested\": ["));
    EXPECT_TRUE(saved.contains("\"alpha\": \"Ü\""));
    std::optional<Recipe> back = Recipe::load(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), r.encode());
    // encode() is the compact form, while the file is indented. Whole and fractional numbers keep
    // their kind: 12.0 stays 12.0 and 1 stays 1, though 1.50 loses its spare zero.
    EXPECT_EQ(r.encode(),
              R"({"zeta":{"nested":[1,"two",null,{"k":1.5}]},"duration":12.0,"cuts":[7,{"from":1,"to":2,"extra":true},"keep"],"alpha":"Ü"})");
}

TEST(RecipeHistory, GroupedMarksUndoRedoAndDirty)
{
    RecipeHistory h(recipeOf(R"({"duration":10})"));
    h.undo(); // nothing to undo
    EXPECT_FALSE(h.dirty());
    EXPECT_EQ(h.recipe().duration(), 10);

    for (double d : {11.0, 12.0, 13.0}) { // one slider drag
        // Marks in a row with the same key make one step, which holds the state before the first
        // of them. The drag is therefore undone from 13 straight to 10.
        h.mark(QStringLiteral("dur"));
        h.recipe().setDuration(d);
    }
    h.mark(QStringLiteral("cut"));
    h.recipe().addCut(1, 2);
    EXPECT_TRUE(h.dirty());
    h.undo();
    EXPECT_EQ(h.recipe().duration(), 13);
    EXPECT_TRUE(h.recipe().cuts().empty());
    h.undo();
    EXPECT_EQ(h.recipe().duration(), 10);
    EXPECT_FALSE(h.dirty()); // back at the saved state
    EXPECT_FALSE(h.canUndo());
    h.redo();
    h.redo();
    EXPECT_EQ(h.recipe().cuts().size(), 1u);
    h.saved();
    EXPECT_FALSE(h.dirty());
    h.undo();
    EXPECT_TRUE(h.dirty());

    // keys A, B, A make three steps; a mark clears the redo stack
    RecipeHistory k(recipeOf(R"({"duration":1})"));
    int step = 0;
    for (const char* key : {"A", "B", "A"}) {
        k.mark(QString::fromLatin1(key));
        // Sets 2, 3 and 4, so the three steps hold 1, 2 and 3. Were the second "A" joined to the
        // first, the steps would be fewer.
        k.recipe().setDuration(++step + 1);
    }
    k.undo();
    k.mark();
    EXPECT_FALSE(k.canRedo());
    k.undo();
    k.undo();
    k.undo();
    EXPECT_EQ(k.recipe().duration(), 1);

    // saved amid a run of one key: the next change of the run is a change again
    RecipeHistory t(recipeOf(R"({"duration":1})"));
    EXPECT_FALSE(t.dirty());
    t.mark(QStringLiteral("typing"));
    t.recipe().setDuration(2);
    t.saved();
    EXPECT_FALSE(t.dirty());
    t.mark(QStringLiteral("typing"));
    t.recipe().setDuration(3);
    EXPECT_TRUE(t.dirty());
    // Compares the given encoding with the saved one: the duration is 3 now and was 2 when saved,
    // so the change stands.
    t.settle(t.recipe().encode());
    EXPECT_TRUE(t.likelyDirty());
    t.undo(); // to the state before the run, not the saved one
    EXPECT_EQ(t.recipe().duration(), 1);
    EXPECT_TRUE(t.dirty());
    t.redo();
    EXPECT_EQ(t.recipe().duration(), 3);
    EXPECT_TRUE(t.dirty());
}

// The dirty state a screen shows at every key: a change counts until the encodings are
// compared; undo, redo, saving and a reset compare at once.
TEST(RecipeHistory, LikelyDirtyFollowsChangesAndSettlesOnTheEncoding)
{
    RecipeHistory h(recipeOf(R"({"duration":10.5})"));
    EXPECT_FALSE(h.likelyDirty());
    h.mark(QStringLiteral("dur"));
    h.recipe().setDuration(12);
    h.touched();
    h.recipe().setDuration(10.5); // typed back to the saved value
    h.touched();
    // The value equals the saved one again, but touched() only notes that something changed;
    // settle() below does the comparing.
    EXPECT_TRUE(h.likelyDirty());
    h.settle(h.recipe().encode());
    EXPECT_FALSE(h.likelyDirty());
    // No new mark is made, so the step from the first one still holds 10.5 and the undo below
    // returns there.
    h.recipe().setDuration(12);
    h.touched();
    h.undo(); // back at the saved state
    EXPECT_FALSE(h.likelyDirty());
    h.redo();
    EXPECT_TRUE(h.likelyDirty());
    EXPECT_EQ(h.likelyDirty(), h.dirty());
    h.saved();
    EXPECT_FALSE(h.likelyDirty());
    h.touched();
    h.reset(recipeOf(R"({"duration":3})"));
    EXPECT_FALSE(h.likelyDirty());
}

TEST(RecipeHistory, KeepsAtMostTwoHundredStepsAndResets)
{
    RecipeHistory h(recipeOf(R"({"duration":0})"));
    for (int i = 1; i <= 250; ++i) {
        // Without a key every mark is a step of its own. Mark i stores i - 1, so the 200 newest
        // steps hold 50 to 249, and undoing them all ends at 50 instead of 0.
        h.mark();
        h.recipe().setDuration(i);
    }
    int undone = 0;
    while (h.canUndo()) {
        h.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(h.recipe().duration(), 50);

    // The loop above left 200 steps to redo. A reset drops them and takes the new recipe as the
    // saved state.
    h.reset(recipeOf(R"({"duration":99})"));
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(h.dirty());
}

} // namespace
