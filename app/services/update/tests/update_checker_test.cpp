/*
 * Tests how a checker compares versions, reads the site's manifest and changelog and announces the
 * outcome, and how changelog text is parsed by itself. A `Site` test sets the answers of a local
 * server, makes a checker for an installed version and waits for its check. The result has three
 * states: true for a newer version, false for none, and no value when the check failed.
 * CF_UPDATE_SITE belongs to the whole process, so it is set and removed around each test that uses
 * it.
 */
#include "app/services/update/app_version.h"
#include "app/services/update/update_checker.h"
#include "app/services/update/whats_new.h"

#include "app/services/update/tests/fake_site.h"
#include "testing/base/test_support.h"

#include <gtest/gtest.h>

using update_testing::FakeSite;
using testing_support::await;

namespace {

// An update site named by CF_UPDATE_SITE for the test's length.
class Site : public ::testing::Test {
protected:
    void SetUp() override { qputenv("CF_UPDATE_SITE", site.base().toUtf8()); }
    void TearDown() override { qunsetenv("CF_UPDATE_SITE"); }

    // Replaces the earlier answer, so a test can change the manifest between two checks.
    void manifest(const QByteArray& json, int status = 200)
    {
        site.route(update::manifestPath(), {status, json});
    }
    void changelog(const QByteArray& json) { site.route(QStringLiteral("/changelog.json"), {200, json}); }
    update::UpdateChecker checker(const QString& installed, const QString& language = QStringLiteral("en"))
    {
        // The checker is built directly in the caller's variable, as a QObject can be neither
        // copied nor moved. The language is captured by value because the function outlives this
        // call.
        return update::UpdateChecker(update::UpdateChecker::Options{installed, [language] { return language; }});
    }

    FakeSite site;
};

TEST(UpdateChecker, IsNewerComparesNumbersPartByPart)
{
    struct Case {
        const char* offered;
        const char* installed;
        bool newer;
    };
    // Parts compare as numbers: 10 is above 9 in the first row, though as text it would sort
    // below. A missing part counts as 0, so 1.8 equals 1.8.0, and spaces around a part do not
    // matter. A part such as 1-beta does not count as 1.
    const Case cases[] = {
        {"1.10.0", "1.9.3", true}, {"1.8", "1.8.0", false}, {"1.8.0", "1.8", false},
        {"1.8.1-beta", "1.8.0", false}, {"", "0", false}, {"2", "1.99.99", true},
        {" 1 . 9 ", "1.8.7", true}, {"1.8.0", "1.8.0", false}, {"1.8.0", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update::UpdateChecker::isNewer(QString::fromUtf8(c.offered), QString::fromUtf8(c.installed)), c.newer)
            << c.offered << " over " << c.installed;
}

TEST_F(Site, ManifestOutcomes)
{
    struct Case {
        const char* installed;
        QByteArray manifest;
        std::optional<bool> result;
    };
    // A missing or null version means nothing newer, while one of the wrong type fails the check.
    // A higher build alone, 21 over 20, is not an update.
    const Case cases[] = {
        {"1.8.0+20", R"({"version":"1.8.0","build":21})", false},
        {"1.9.3", R"({"version":"1.10.0","url":"http://x/a.zip","size":5})", true},
        {"1.8.0", R"({"build":30})", false},
        {"1.8.0", R"({"version":null})", false},
        {"1.8.0", R"({"version":"1.9.0","build":"21"})", std::nullopt}, // wrong type once newer
        {"1.9.0", R"({"version":"1.9.0","build":"21"})", false},        // not read when not newer
        {"1.8.0", R"({"version":190})", std::nullopt},
        {"1.8.0", R"([1])", std::nullopt},
        {"1.8.0", "{\"version\":\"1.9\xff\"}", std::nullopt}, // malformed UTF-8
    };
    for (const Case& c : cases) {
        manifest(c.manifest);
        update::UpdateChecker ch = checker(QString::fromUtf8(c.installed));
        int notified = 0;
        QObject::connect(&ch, &update::UpdateChecker::changed, [&] { ++notified; });
        EXPECT_EQ(await(ch.check()), c.result) << c.manifest.toStdString();
        // The signal comes once with a result and not at all after a failure.
        EXPECT_EQ(notified, c.result ? 1 : 0);
        EXPECT_EQ(ch.lastCheck().has_value(), c.result.has_value());
        // Comparing the optional with true yields false both for false and for no value.
        EXPECT_EQ(ch.offeredVersion().has_value(), c.result == true);
        EXPECT_EQ(ch.installedVersion(), QString::fromUtf8(c.installed).section(u'+', 0, 0));
    }
    // The part behind the plus sign is the build, so 1.8.0+20 gives 20. The last row's manifest is
    // still being served, but the result of this check is not looked at.
    update::UpdateChecker ch = checker(QStringLiteral("1.8.0+20"));
    await(ch.check());
    EXPECT_EQ(ch.installedBuild(), "20");
}

TEST_F(Site, NewerVersionCarriesItsInfoAndAFailedCheckKeepsIt)
{
    // The digest is given in capitals and expected in lower case below, so it can be compared as
    // text later.
    manifest(R"({"version":"1.9.0","build":31,"url":"https://u/c.zip","size":1234,"sha256":"AB","sig":"c2ln"})");
    changelog(R"({"versions":[{"version":"1.9.0","date":"d","en":["One","Two"],"ru":["Один"]}]})");
    update::UpdateChecker ch = checker(QStringLiteral("1.8.0"));
    ASSERT_EQ(await(ch.check()), true);
    EXPECT_EQ(ch.offeredVersion(), "1.9.0");
    EXPECT_EQ(*ch.info(), (update::UpdateInfo{"1.9.0", "https://u/c.zip", 1234, {"One", "Two"}, "ab", "c2ln"}));
    const QDateTime first = *ch.lastCheck();

    // A failed check leaves the offer and the time of the last good check as they were.
    manifest("gone", 404);
    EXPECT_EQ(await(ch.check()), std::nullopt);
    EXPECT_EQ(ch.offeredVersion(), "1.9.0");
    EXPECT_EQ(ch.info()->size, 1234);
    EXPECT_EQ(*ch.lastCheck(), first);

    // Unlike a failure, a good answer without a newer version clears the earlier offer.
    manifest(R"({"version":"1.8.0"})");
    EXPECT_EQ(await(ch.check()), false);
    EXPECT_FALSE(ch.offeredVersion());
    EXPECT_FALSE(ch.info());
}

TEST_F(Site, NotesAreOptional)
{
    manifest(R"({"version":"1.9.0"})");
    struct Case {
        QByteArray changelog; // empty: the site has none
        const char* language;
        QStringList notes;
    };
    // In the third row the first entry for the version wins although its list is empty, so the
    // second entry's text is not used.
    const Case cases[] = {
        {{}, "en", {}},
        {R"({"versions":[{"version":"1.8.0","en":["old"]}]})", "en", {}},
        {R"({"versions":[{"version":"1.9.0","ru":[]},{"version":"1.9.0","ru":["второй"]}]})", "ru", {}},
        {R"({"versions":[{"version":"1.9.0","ru":["Новое"],"en":["New"]}]})", "ru", {"Новое"}},
    };
    for (const Case& c : cases) {
        // The route is set for every row, or the previous row's changelog would still be served.
        if (c.changelog.isEmpty())
            site.route(QStringLiteral("/changelog.json"), {404, {}});
        else
            changelog(c.changelog);
        update::UpdateChecker ch = checker(QStringLiteral("1.8.0"), QString::fromUtf8(c.language));
        // The update is offered whether or not there are notes for it.
        EXPECT_EQ(await(ch.check()), true);
        EXPECT_EQ(ch.info()->notes, c.notes) << c.changelog.toStdString();
    }
}

TEST_F(Site, CheckNowSetsTheCheckingFlagWhileItRuns)
{
    manifest(R"({"version":"1.8.0"})");
    update::UpdateChecker ch = checker(QStringLiteral("1.8.0"));
    QList<bool> flags;
    // Reads the flag at each signal, so the list shows both how many signals came and that the
    // flag is still set when the result is announced.
    QObject::connect(&ch, &update::UpdateChecker::changed, [&] { flags << ch.checking(); });
    EXPECT_EQ(await(ch.checkNow()), false);
    EXPECT_EQ(flags, (QList<bool>{true, true, false})); // set, the result, cleared
}

TEST(UpdateChecker, StartChecksAtOnceAndKeepsOneTimer)
{
    // No outcome is awaited here; only the started checks are counted, so the address need not
    // answer.
    qputenv("CF_UPDATE_SITE", "http://127.0.0.1:9");
    update::UpdateChecker ch(update::UpdateChecker::Options{QStringLiteral("1.8.0"), [] { return QStringLiteral("en"); }});
    ch.start();
    EXPECT_EQ(ch.checksStarted(), 1);
    ch.start();
    // Calling it again starts another check at once, not just at the next period.
    EXPECT_EQ(ch.checksStarted(), 2);
    EXPECT_TRUE(ch.isRunning());
    EXPECT_EQ(update::UpdateChecker::periodSeconds, 12 * 3600);
    qunsetenv("CF_UPDATE_SITE");
}

TEST(WhatsNew, ParseTakesTheFirstEntryOfTheVersion)
{
    using update::parseWhatsNew;
    // Versions are matched as text here, so 1.9 and 1.9.0 are two different entries, although
    // `isNewer` takes them as equal.
    const QString good = QStringLiteral(R"({"versions":[{"version":"1.9","en":["a",2]},{"version":"1.9.0","en":["b"]}]})");
    // The number 2 in the list becomes the text "2".
    EXPECT_EQ(parseWhatsNew(good, "1.9", "en")->notes, (QStringList{"a", "2"}));
    EXPECT_EQ(parseWhatsNew(good, "1.9.0", "de")->notes, QStringList{"b"});
    // German falls back to English above, but Russian does not: without a Russian text there is no
    // result.
    EXPECT_FALSE(parseWhatsNew(good, "1.9.0", "ru"));
    EXPECT_FALSE(parseWhatsNew(good, "2.0", "en"));
    // One malformed entry spoils the whole text: the row with a 3 in the list fails even though
    // the entry for 1.9 is sound.
    for (const char* bad : {R"([])", R"({"versions":{}})", R"({})", "no json",
                            R"({"versions":[{"version":"1.9","en":["a"]},3]})",
                            R"({"versions":[{"version":"1.9","en":"a"}]})",
                            R"({"versions":[{"version":"1.9","en":["a"],"date":5}]})"})
        EXPECT_FALSE(parseWhatsNew(QString::fromUtf8(bad), "1.9", "en")) << bad;
}

// Both languages are asked for because a missing Russian text would not be covered by the English
// one.
TEST(WhatsNew, TheShippedChangelogHasTheRunningVersion)
{
    EXPECT_TRUE(update::loadWhatsNew(update::runningVersion(), QStringLiteral("ru")));
    EXPECT_TRUE(update::loadWhatsNew(update::runningVersion(), QStringLiteral("en")));
}

} // namespace
