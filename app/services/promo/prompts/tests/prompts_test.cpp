/*
 * Checks the prompt library, the prompt builder and the time zone text, partly with the shipped
 * assets and partly with tiny libraries made in the test. The fixture loads the settings from a
 * temporary folder and resets the asset root and cache around each test, because both outlive a
 * single test. Coroutines are driven to their end by await, and expected load failures pass
 * through a helper that turns them into text. The example manifest is also fed to the real
 * importer, which ties the prompt's wording to the format that is read back.
 */
#include "app/core/app_settings.h"
#include "app/services/promo/prompts/prompt_builder.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/recipe/manifest.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace core;
using namespace models;
using namespace promo;

using testing_support::await;

namespace {

// The load's error text, empty when it succeeded (waitFor does not pass exceptions on).
QCoro::Task<QString> loadError(QString lang)
{
    // The exception is caught inside the coroutine, so a test can compare its text as an ordinary
    // result.
    try {
        co_await PromptLibrary::load(lang);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Parts that each shipped library must hold. A missing part reads as an empty text, which is how
// the first test notices it.
const QStringList kPartKeys = {
    "no_wishes", "revise_mode", "shorts_mode", "resume", "what_video", "what_shorts", "what_screenshots",
    "what_icon", "what_plan", "item_video", "item_shorts", "from_video", "item_screenshots", "item_icon",
    "item_plan", "changes_first", "changes_since", "links", "links_none", "about", "channels",
    "prev_header", "prev_line", "sibling", "ex_summary", "ex_caption", "ex_title", "ex_description",
    "ex_tag", "ex_pinned", "ex_post_telegram", "ex_post_x", "ex_short_title", "ex_short_description",
    "ex_hook"};

class Prompts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root and cache are reset before the settings load, so nothing cached by an earlier test
        // is served here.
        PromptLibrary::setAssetRoot(QStringLiteral(":/assets/prompts"));
        PromptLibrary::clearCacheForTests();
        AppSettings::LoadOptions o = testing_support::settingsIn(_tmp.path());
        // The lambda captures the fixture, so it reads _system at the time of the call and a test
        // may change the language after SetUp.
        o.systemLanguage = [this] { return _system; };
        AppSettings::instance().load(std::move(o));
    }
    void TearDown() override
    {
        // A test may have pointed the root at its own temporary folder, which is gone afterwards.
        PromptLibrary::setAssetRoot(QStringLiteral(":/assets/prompts"));
        PromptLibrary::clearCacheForTests();
    }

    // The date and template are fixed so that expected texts can be written out; the folder is
    // only named here, not created.
    VideoSet set(const QString& id, const QString& lang = QStringLiteral("en")) const
    {
        VideoSet s;
        s.id = id;
        s.lang = lang;
        s.templateId = QStringLiteral("update");
        s.created = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
        s.dir = QDir(_tmp.path()).filePath(QStringLiteral(".clipforgenorvik/sets/") + id);
        return s;
    }

    QString _system = QStringLiteral("en");
    QTemporaryDir _tmp;
};

TEST_F(Prompts, BothLibrariesHaveEveryPartAndFillEveryPlaceholder)
{
    for (const QString lang : {"ru", "en"}) {
        auto lib = await(PromptLibrary::load(lang));
        ASSERT_EQ(lib->lang, lang);
        for (const QString& key : kPartKeys)
            EXPECT_FALSE(lib->part(key).isEmpty()) << lang.toStdString() << " " << key.toStdString();
        ASSERT_FALSE(lib->builtIns.isEmpty());
        EXPECT_EQ(lib->builtIns.first().id, "launch");

        Channel channel;
        channel.platform = QStringLiteral("telegram");
        channel.name = QStringLiteral("News");
        for (RunMode mode : {RunMode::full, RunMode::resume, RunMode::shorts, RunMode::revise}) {
            // Variant 0 is the bare request; 1 adds links and an earlier set; 2 has no links but
            // adds screenshots, an icon, a sibling and a channel; 3 is like 2 with links and no
            // shorts. Together with the modes this takes the builder through its optional
            // branches.
            for (int variant = 0; variant < 4; ++variant) {
                PromptRequest r;
                r.meta.name = QStringLiteral("Tool");
                r.meta.summary = QStringLiteral("Does things");
                r.meta.links = variant % 2 ? QStringLiteral("https://a.example") : QString();
                r.set = set(QStringLiteral("2026-12-14-launch-") + lang, lang);
                r.set.make.screenshots = r.set.make.icon = variant >= 2;
                r.set.make.shorts = variant == 3 ? 0 : 3;
                r.mode = mode;
                if (variant >= 1)
                    r.earlier = {set(QStringLiteral("old"))};
                if (variant >= 2) {
                    r.sibling = set(QStringLiteral("sib"), QStringLiteral("ru"));
                    r.channels = {channel};
                }
                const QString prompt = buildPrompt(*lib, r);
                EXPECT_FALSE(prompt.isEmpty());
                // A leftover "{{" means that an asset names a placeholder for which the builder
                // gave no value.
                EXPECT_FALSE(prompt.contains(QStringLiteral("{{")))
                    << lang.toStdString() << " mode " << runModeName(mode).toStdString() << " variant " << variant;
                EXPECT_TRUE(prompt.contains(QDir::toNativeSeparators(r.set.dir)));
            }
        }
    }
}

TEST_F(Prompts, ExampleManifestInThePromptIsReadByTheImporter)
{
    for (const QString lang : {"ru", "en"}) {
        auto lib = await(PromptLibrary::load(lang));
        PromptRequest r;
        r.meta.name = QStringLiteral("Tool");
        r.set = set(QStringLiteral("s1"), lang);
        const QString prompt = buildPrompt(*lib, r);
        // The opening fence with its line break is 8 characters long, hence the 8 in the search
        // and in the cut below; the line break before the closing fence is left out of the JSON.
        const qsizetype start = prompt.indexOf(QStringLiteral("```json\n"));
        ASSERT_GE(start, 0);
        const qsizetype end = prompt.indexOf(QStringLiteral("\n```"), start + 8);
        const QString json = prompt.mid(start + 8, end - start - 8);
        // Parsing with the importer's own function makes the test fail when the example and the
        // accepted format drift apart.
        const Manifest m = parseManifest(r.set.id, r.set.dir, json.toUtf8());
        EXPECT_TRUE(m.done());
        EXPECT_EQ(m.summary, lib->part(QStringLiteral("ex_summary")));
        EXPECT_EQ(m.plan, QDir(r.set.dir).filePath(QStringLiteral("plan.md")));
        // One main video and two shorts; the shorts carry their own ids and follow in file order.
        ASSERT_EQ(m.videos.size(), 3);
        EXPECT_EQ(m.videos[0].vid, "main");
        // The example holds paths relative to the set folder, and the importer joins them with it.
        EXPECT_EQ(m.videos[0].file, QDir(r.set.dir).filePath(QStringLiteral("video/main.mp4")));
        EXPECT_EQ(m.videos[0].duration, 64);
        EXPECT_EQ(m.videos[0].posts.value(QStringLiteral("x")), lib->part(QStringLiteral("ex_post_x")));
        EXPECT_EQ(m.videos[1].vid, "s01");
        EXPECT_EQ(m.videos[1].day, 1);
        EXPECT_EQ(m.videos[2].vid, "s02");
        EXPECT_EQ(m.videos[2].recipe, QDir(r.set.dir).filePath(QStringLiteral("work/shorts/02.recipe.json")));
        EXPECT_EQ(m.videos[2].tags, QStringList({"shorts", lib->part(QStringLiteral("ex_tag"))}));
    }
    // no shorts planned: an empty "shorts" array; defaults without the parts
    const PromptLibrary bare = PromptLibrary::fromTexts("en", "", "{}", R"([{"id":"a"}])");
    // With no parts in the library the example must use its built-in default texts.
    const support::Json ex = manifestExample(0, bare);
    EXPECT_TRUE(ex["shorts"].is_array() && ex["shorts"].empty());
    EXPECT_EQ(ex["video"]["title"], "Video title (up to 100 chars)");
    // Position 5 is the sixth key, so this also checks that the object keeps its keys in the order
    // they were written.
    EXPECT_EQ(std::next(ex.begin(), 5).key(), "video");
}

TEST_F(Prompts, TimeZoneIsNamedWithItsOffset)
{
    // TZ belongs to the whole process, so the old value is put back at the end for the tests that
    // follow.
    const QByteArray saved = qgetenv("TZ");
    // A fixed January moment keeps summer time out of the expected offsets.
    const QDateTime winter(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    qputenv("TZ", "America/St_Johns");
    // The C library takes over a changed TZ when tzset is called, so each change is followed by
    // it.
    tzset();
    // A zone behind UTC by a half hour checks both the U+2212 sign and the minutes.
    EXPECT_EQ(timeZoneText(winter), QStringLiteral("America/St_Johns, UTC") + QChar(0x2212) + "03:30");
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_TRUE(timeZoneText(winter).endsWith(QStringLiteral(", UTC+00:00")));
    qputenv("TZ", "Europe/Moscow");
    tzset();
    EXPECT_EQ(timeZoneText(winter), "Europe/Moscow, UTC+03:00");
    // An empty saved value is treated as a variable that was not set.
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST_F(Prompts, LoadingCachesFallsBackToEnglishAndFailsOnBrokenAssets)
{
    EXPECT_EQ(PromptLibrary::current(), nullptr);
    // German has no library of its own, so the interface language must resolve to English.
    _system = QStringLiteral("de");
    // The first load pauses before it reads its assets, so the cache is still empty right after
    // this call.
    auto task = PromptLibrary::preload();
    EXPECT_EQ(PromptLibrary::current(), nullptr); // not finished before the event loop ran
    await(std::move(task));
    auto current = PromptLibrary::current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->lang, "en");
    // Comparing the pointers shows that "de" was served from the cached English entry and not
    // loaded again.
    EXPECT_EQ(await(PromptLibrary::load(QStringLiteral("de"))).get(), current.get());

    // a broken asset fails the load and caches nothing
    QTemporaryDir root;
    // Files are written under en/ only, which is why the Russian load at the end of the test finds
    // nothing to open.
    const auto put = [&](const char* name, const QByteArray& text) {
        testing_support::writeFile(root.filePath(QStringLiteral("en/") + QLatin1String(name)), text);
    };
    put("promo.md", "{{product}}");
    put("parts.json", "{\"a\": 1, \"b\": [true]}");
    // The array is not closed, so parsing itself fails; the next two contents are valid JSON and
    // fail on a later check, one for an element that is no object, one for an empty list.
    put("templates.json", "[{\"id\": \"x\"");
    // Without clearing, the library cached above would be returned and the broken files would not
    // be read.
    PromptLibrary::clearCacheForTests();
    PromptLibrary::setAssetRoot(root.path());
    EXPECT_FALSE(await(loadError(QStringLiteral("en"))).isEmpty());
    EXPECT_EQ(PromptLibrary::current(), nullptr);
    put("templates.json", "[{\"id\": \"x\"}, 3]");
    EXPECT_FALSE(await(loadError(QStringLiteral("en"))).isEmpty());
    put("templates.json", "[]");
    EXPECT_FALSE(await(loadError(QStringLiteral("en"))).isEmpty());
    // Loads although its types are loose: the id 7 becomes "7", the null hint becomes empty, and
    // the text "true" does not switch the flag on.
    put("templates.json", R"([{"id": 7, "name": "N", "hint": null, "changes": "true"}])");
    auto lib = await(PromptLibrary::load(QStringLiteral("en")));
    EXPECT_EQ(lib->part(QStringLiteral("a")), "1");
    EXPECT_EQ(lib->part(QStringLiteral("b")), "[true]");
    EXPECT_EQ(lib->builtIns.first(), (PromptTemplate{"7", "N", "", "", false}));
    EXPECT_TRUE(await(loadError(QStringLiteral("ru"))).startsWith("cannot read")); // missing
}

TEST_F(Prompts, UserTemplatesFollowBuiltInOnes)
{
    // Of the four stored elements the number 5 is dropped, so three user templates follow the two
    // built-in ones and the list has five.
    AppSettings::instance().set(QStringLiteral("custom_templates"),
                                QStringLiteral(R"([{"id":"launch","name":"Mine"},{"name":"No id","changes":"true"},
                                                   5,{"id":"c_abc123","reason":"R","changes":true}])"));
    const PromptLibrary lib = PromptLibrary::fromTexts(
        "en", "", "{}", R"([{"id":"launch","name":"Launch","changes":"true"},{"id":"update","changes":true}])");
    const QList<PromptTemplate> list = lib.templates();
    ASSERT_EQ(list.size(), 5);
    EXPECT_FALSE(list[0].changes); // only the JSON true switches a built-in template on
    EXPECT_TRUE(list[1].changes);
    EXPECT_EQ(list[3].id.size(), 10);
    EXPECT_TRUE(list[3].changes);
    // The template without an id gets another random id in each new list.
    EXPECT_NE(lib.templates()[3].id, list[3].id);
    EXPECT_EQ(list[4].changes, true); // the stored JSON true reads as the text "true"
    // The user's "launch" sits at index 2, behind the built-in one, so the lookup finds the
    // built-in first.
    EXPECT_EQ(lib.templateById("launch").name, "Launch");
    EXPECT_EQ(lib.templateById("c_abc123").reason, "R");
    EXPECT_EQ(lib.templateById("gone").id, "launch");
}

TEST(PromptFill, KeysApplyInOrder)
{
    // The value of a brings in {{b}}, which the next key fills, and {{c}} stays because no key
    // names it. In the second case b has already been handled when a brings it in.
    EXPECT_EQ(PromptLibrary::fill("{{a}} {{b}} {{c}}", {{"a", "{{b}}"}, {"b", "B"}}), "B B {{c}}");
    EXPECT_EQ(PromptLibrary::fill("{{a}}", {{"b", "B"}, {"a", "{{b}}"}}), "{{b}}");
    EXPECT_EQ(PromptLibrary::toolsDirOf("/p/sets"), QDir::toNativeSeparators("/p/sets/_tools"));
}

TEST_F(Prompts, BuilderValues)
{
    // Each part is a short marker, so the result shows which part was used and which values it
    // received. The main text joins 13 fields with "#", so no value in this test may contain that
    // character.
    const QByteArray parts = R"({
      "no_wishes":"NW","revise_mode":"R[{{set_dir}}|{{wishes}}]","shorts_mode":"S[{{n}}|{{lang_name}}|{{wishes}}]",
      "resume":"U[{{set_dir}}|{{wishes}}]","what_video":"v","what_shorts":"{{n}}s","what_plan":"p",
      "item_video":"IV","item_shorts":"IS{{n}}{{from_video}}","from_video":"+fv","item_plan":"IP",
      "changes_first":"CF","changes_since":"CS[{{prev_id}}|{{date}}]","links":"L[{{links}}|{{set_id}}]",
      "links_none":"LN","about":"A[{{summary}}]","channels":"CH[{{list}}]","prev_header":"PH",
      "prev_line":"<{{template}}|{{lang}}>","sibling":"SIB[{{lang}}|{{lang_code}}]"})";
    const QString main = "{{product}}#{{what}}#{{reason}}#{{about}}#{{links}}#{{wishes}}#{{changes}}#"
                         "{{lang_name}}#{{lang_code}}#{{items}}#{{platforms}}#{{channels}}#{{prev}}";
    const PromptLibrary lib = PromptLibrary::fromTexts(
        "ru", main, parts, R"([{"id":"launch","name":"Запуск","reason":"RS {{set_dir}}","changes":true}])");

    PromptRequest r;
    r.meta.name = QStringLiteral("Прод");
    r.meta.nameEn = QStringLiteral("Prod");
    // The line break inside becomes a space and the outer blanks go, giving "line one line two".
    r.meta.summary = QStringLiteral(" line one\nline two \n");
    // Links are split at commas and line breaks and empty pieces are dropped, which leaves three.
    r.meta.links = QStringLiteral("https://a, https://b\n\n,https://c");
    r.set = set(QStringLiteral("x1"), QStringLiteral("ru"));
    r.set.templateId = QStringLiteral("launch");
    // The placeholder inside the wishes is filled too, since lang_code is applied after wishes:
    // "go ru".
    r.set.wishes = QStringLiteral("  go {{lang_code}} ");
    r.set.make.shorts = 2;
    // Ten earlier sets, newest first, from e0 on 20 November down to e9 on 11 November. The
    // changes text names e0, and the list of earlier sets stops after eight.
    for (int i = 0; i < 10; ++i) {
        VideoSet e = set(QStringLiteral("e%1").arg(i));
        e.created = QDateTime(QDate(2026, 11, 20 - i), QTime(9, 0));
        e.templateId = QStringLiteral("launch");
        r.earlier << e;
    }
    Channel c;
    c.platform = QStringLiteral("youtube");
    c.name = QStringLiteral("Main");
    r.channels = {c};
    const QStringList f = buildPrompt(lib, r).split(u'#');
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0], "«Прод» (Prod)");
    EXPECT_EQ(f[1], "v, 2s, p");
    EXPECT_EQ(f[2], "RS " + QDir::toNativeSeparators(r.set.dir)); // later keys fill earlier values
    EXPECT_EQ(f[3], "A[line one line two]");
    EXPECT_EQ(f[4], "L[https://a, https://b, https://c|x1]");
    EXPECT_EQ(f[5], "go ru");
    EXPECT_EQ(f[6], "CS[e0|2026-11-20]");
    EXPECT_EQ(f[7], "русский");
    EXPECT_EQ(f[9], "IV\nIS2+fv\nIP");
    EXPECT_EQ(f[10], "youtube, rutube, vkvideo, dzen, telegram, max, x, tiktok");
    EXPECT_EQ(f[11], "CH[youtube «Main» (18:00/19:00)]");
    EXPECT_EQ(f[12], "PH" + QString("<Запуск|English>").repeated(8));

    // An English name equal to the main one is not repeated in brackets.
    r.meta.nameEn = QStringLiteral("Прод");
    // Only separators remain here, so the part for missing links is expected.
    r.meta.links = QStringLiteral(" , \n,");
    r.meta.summary.clear();
    r.earlier.clear();
    r.channels.clear();
    r.sibling = set(QStringLiteral("sib"), QStringLiteral("en"));
    // Without a main video its item disappears and the shorts item loses its "from_video"
    // addition.
    r.set.make.video = false;
    const QStringList g = buildPrompt(lib, r).split(u'#');
    EXPECT_EQ(g[0], "«Прод»");
    EXPECT_EQ(g[3], "");
    EXPECT_EQ(g[4], "LN");
    EXPECT_EQ(g[6], "CF");
    EXPECT_EQ(g[9], "IS2\nIP");
    EXPECT_EQ(g[11], "");
    // The first value is the sibling's language, the second the code of the set being made.
    EXPECT_EQ(g[12], "SIB[English|ru]");

    r.mode = RunMode::shorts;
    // Wishes made of blanks count as none, so the "no_wishes" part is used.
    r.extra = QStringLiteral("  ");
    EXPECT_EQ(buildPrompt(lib, r), "S[2|русский|NW]");
    // The run's own count wins over the set's: 0 fell back to the set's 2 above, 4 is used as
    // given, and with both at 0 the result is 0.
    r.shorts = 4;
    r.set.make.shorts = 0;
    EXPECT_EQ(buildPrompt(lib, r), "S[4|русский|NW]");
    r.shorts = 0;
    EXPECT_EQ(buildPrompt(lib, r), "S[0|русский|NW]");
    r.mode = RunMode::resume;
    // A resumed round passes no wishes value, so the marker's placeholder stays as it is.
    EXPECT_EQ(buildPrompt(lib, r), "U[" + QDir::toNativeSeparators(r.set.dir) + "|{{wishes}}]");
    r.mode = RunMode::revise;
    r.extra = QStringLiteral("fix it");
    EXPECT_EQ(buildPrompt(lib, r), "R[" + QDir::toNativeSeparators(r.set.dir) + "|fix it]");
}

} // namespace
