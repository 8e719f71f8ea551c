/*
 * Pins the edge cases of the core helpers: slugs, random ids, date and time text, byte sizes,
 * durations and path handling. Most tests compare plain input with expected text and need no
 * set-up. The file test builds a small tree with links in a temporary folder, and the home-folder
 * test passes the home path in, so the account running it does not matter.
 */
#include "app/core/utils.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;

namespace {

struct SlugCase {
    const char* text;
    int max;
    const char* slug;
};

TEST(Slugify, Cases)
{
    // Cyrillic is transliterated, while the accented Latin letter is dropped. Runs of other
    // characters become one hyphen, trimmed at both ends, and a text with nothing usable gives
    // "project". The limit counts characters of the slug: "hello-world-again" has 17 and loses its
    // last one at 16.
    const SlugCase cases[] = {
        {"Мой Продукт 2", 40, "moy-produkt-2"},
        {"Щука Ёж", 40, "schuka-ezh"},
        {"!!!", 40, "project"},
        {"", 40, "project"},
        {"Café", 40, "caf"},
        {"Hello World Again", 16, "hello-world-agai"},
        {"--a__b--", 40, "a-b"},
        {"Объявление", 40, "obyavlenie"},
        // 41 characters with a hyphen at position 40: cut to 39.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-b", 40, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slugify(QString::fromUtf8(c.text), c.max), QString::fromUtf8(c.slug)) << c.text;
}

TEST(NewId, LengthAndAlphabet)
{
    const QString id = randomId();
    EXPECT_EQ(id.size(), 10);
    EXPECT_EQ(randomId(12).size(), 12);
    QString many;
    // 200 ids of 10 characters make the 2000 draws. With even draws, the chance that one of 36
    // characters is absent is negligible, so the test is not flaky in practice.
    for (int i = 0; i < 200; ++i)
        many += randomId();
    for (const QChar c : many)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')) << int(c.unicode());
    EXPECT_NE(randomId(), randomId());
    // Every one of the 36 characters turns up in 2000 draws.
    for (const char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz"))
        EXPECT_TRUE(many.contains(QLatin1Char(c))) << c;
}

TEST(DateFormats, FieldsAndPadding)
{
    EXPECT_EQ(twoDigits(7), "07");
    // Two digits is a minimum width, so longer numbers are not cut.
    EXPECT_EQ(twoDigits(123), "123");
    const QDateTime t(QDate(2026, 12, 4), QTime(9, 5));
    EXPECT_EQ(timeOfDayText(t), "09:05");
    EXPECT_EQ(dayMonthText(t), "04.12");
    EXPECT_EQ(dayMonthYearText(t), "04.12.2026");
    EXPECT_EQ(isoDate(t), "2026-12-04");
    // Fields come from the value's own zone, not the local one.
    const QDateTime utc(QDate(2026, 1, 2), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(timeOfDayText(utc), "23:30");
    // The year is not padded to four digits.
    EXPECT_EQ(isoDate(QDateTime(QDate(987, 3, 1), QTime(0, 0))), "987-03-01");
}

TEST(ParseHm, Cases)
{
    EXPECT_EQ(parseHm("7:05"), (HourMinute{7, 5}));
    EXPECT_EQ(parseHm("  09:30 "), (HourMinute{9, 30}));
    EXPECT_EQ(parseHm("23:59"), (HourMinute{23, 59}));
    EXPECT_EQ(parseHm("00:00"), (HourMinute{0, 0}));
    // The hour may have one digit but the minute needs two, the ranges end at 23 and 59, and
    // digits outside ASCII are refused.
    for (const char* bad : {"24:00", "12:60", "7:5", "12:305", "ab:cd", "", ":30", "123:00",
                            "1a:00", "12-30", "١٢:٣٠"})
        EXPECT_FALSE(parseHm(QString::fromUtf8(bad))) << bad;
}

TEST(FormatBytes, Cases)
{
    const QStringList en = byteUnitsEn();
    EXPECT_EQ(formatBytes(0, en), "0 B");
    EXPECT_EQ(formatBytes(-5, en), "0 B");
    EXPECT_EQ(formatBytes(1023, en), "1023 B");
    EXPECT_EQ(formatBytes(1024, en), "1.0 KB");
    EXPECT_EQ(formatBytes(1536, en), "1.5 KB");
    // From 100 upwards the decimal is dropped: 102400 / 1024 is 100, shown without ".0".
    EXPECT_EQ(formatBytes(102400, en), "100 KB");
    // TB is the largest unit, so 2^50 bytes stay at 1024 TB instead of moving up.
    EXPECT_EQ(formatBytes(qint64(1) << 50, en), "1024 TB");
    EXPECT_EQ(formatBytes(5 * 1024 * 1024 / 2, en), "2.5 MB");
    EXPECT_EQ(formatBytes(2048, byteUnitsRu()), QString::fromUtf8("2.0 КБ"));
}

TEST(FormatDuration, Cases)
{
    EXPECT_EQ(formatDuration(0), "0:00");
    EXPECT_EQ(formatDuration(65.4), "1:05");
    // Rounding to whole seconds comes before the split into minutes: 59.5 becomes 60 and then
    // 1:00, not 0:60.
    EXPECT_EQ(formatDuration(59.5), "1:00");
    // Minutes run past 59; there is no hour field.
    EXPECT_EQ(formatDuration(3600), "60:00");
    EXPECT_EQ(formatDuration(0.49), "0:00");
}

TEST(PathInside, Cases)
{
    const QString base = QStringLiteral("/p/sets/s1");
    EXPECT_EQ(pathInside(base, "video/a.mp4"), "/p/sets/s1/video/a.mp4");
    // Outer spaces are trimmed and dot segments resolved before the containment check.
    EXPECT_EQ(pathInside(base, " video/./b/../a.mp4 "), "/p/sets/s1/video/a.mp4");
    EXPECT_EQ(pathInside(base, "../other/a.mp4"), "");
    EXPECT_EQ(pathInside(base, "/p/sets/s1/x.png"), "/p/sets/s1/x.png");
    EXPECT_EQ(pathInside(base, "/p/sets/s10/x.png"), ""); // a sibling sharing the prefix
    // The base folder does not count as being inside itself.
    EXPECT_EQ(pathInside(base, "."), "");
    EXPECT_EQ(pathInside(base, ""), "");
    EXPECT_EQ(pathInside(base + "/", "a"), "/p/sets/s1/a");
}

TEST(Files, RealPathDirSizeWriteAtomic)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(support::writeAtomic(root + "/new/deeper/a.txt", QStringLiteral("hello")));
    ASSERT_TRUE(support::writeAtomic(root + "/new/b.bin", QByteArray(1000, 'x')));
    EXPECT_FALSE(QFile::exists(root + "/new/deeper/a.txt.tmp"));
    // A link to a big file outside is not counted.
    ASSERT_TRUE(support::writeAtomic(root + "/outside/big.bin", QByteArray(5000, 'y')));
    ASSERT_TRUE(QFile::link(root + "/outside/big.bin", root + "/new/link.bin"));
    ASSERT_TRUE(QFile::link(root + "/outside", root + "/new/dirlink"));
    // 5 bytes of "hello" plus 1000 of b.bin; neither the file link nor the folder link adds its
    // 5000.
    EXPECT_EQ(dirSize(root + "/new"), 1005);
    EXPECT_EQ(dirSize(root + "/missing"), 0);
    // A path to a file, not a folder, gives 0.
    EXPECT_EQ(dirSize(root + "/new/b.bin"), 0);

    // Compared with the canonical path because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(realPath(root + "/new/link.bin"), QFileInfo(root + "/outside/big.bin").canonicalFilePath());
    // A path that does not exist comes back unchanged.
    EXPECT_EQ(realPath(root + "/nothing/here"), root + "/nothing/here");
}

} // namespace

TEST(HomeShortened, OnlyTheHomeFolderItselfBecomesTheTilde)
{
    const QString home = "/home/alex";
    EXPECT_EQ(homeShortened("/home/alex/Projects/launch", home), "~/Projects/launch");
    // A trailing slash on the home path makes no difference.
    EXPECT_EQ(homeShortened("/home/alex", home + "/"), "~");
    EXPECT_EQ(homeShortened("/home/alexa/launch", home), "/home/alexa/launch");
    EXPECT_EQ(homeShortened("/srv/launch", home), "/srv/launch");
    // With an empty home, or the root folder as home, nothing is shortened; otherwise every
    // absolute path would match.
    EXPECT_EQ(homeShortened("/home/alex/launch", ""), "/home/alex/launch");
    EXPECT_EQ(homeShortened("/launch", "/"), "/launch");
    EXPECT_EQ(homeShortened("C:/Users/alex/launch", "C:/Users/alex"), "C:/Users/alex/launch");
}
