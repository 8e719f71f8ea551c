/*
 * Runs the support helpers for text, numbers, JSON, regular expressions and file writing against
 * fixed expected answers. Most tests walk a table whose rows hold an input and the exact result
 * wanted, and stream the input or the wanted text into the failure message so that a broken row
 * can be told apart. The tests share no state, so they can run in any order. Only the file tests
 * touch the disk, each in a temporary folder of its own, and one of them starts threads that it
 * joins before reading their results.
 */
#include "support/es_text.h"
#include "support/json.h"
#include "support/number_text.h"
#include "support/regex.h"
#include "support/utf8_text.h"
#include "support/write_atomic.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace support;

TEST(EsText, TrimUsesEcmaScriptSpace)
{
    // No-break space, U+FEFF, the line separator and the tab all count as space at the ends, while
    // the space between a and b stays.
    EXPECT_EQ(esTrim(u"\u00A0\uFEFF a b\u2028\t"), QStringLiteral("a b"));
    EXPECT_EQ(esTrim(u"\u200B x"), QString::fromUtf16(u"\u200B x")); // zero-width space is no space
    EXPECT_EQ(esTrimStart(u"  x "), QStringLiteral("x "));
    EXPECT_EQ(esTrimEnd(u"  x "), QStringLiteral("  x"));
    EXPECT_TRUE(esTrim(u" \r\n").isEmpty());
}

TEST(EsText, CodePointsKeepLoneSurrogates)
{
    // Five UTF-16 units make four code points: a at offset 0, the pair at 1, the lone high
    // surrogate at 3 and b at 4.
    const QString s = QString::fromUtf16(u"a\U0001F600") + QChar(0xD800) + QStringLiteral("b");
    const auto cps = codePoints(s);
    // An assertion, not an expectation, because the lines below index up to cps[3] and would read
    // past a shorter list.
    ASSERT_EQ(cps.size(), 4u);
    EXPECT_EQ(cps[1].value, 0x1F600u);
    EXPECT_EQ(cps[1].units, 2);
    EXPECT_EQ(cps[2].value, 0xD800u);
    EXPECT_EQ(cps[3].offset, 4);
    EXPECT_EQ(codePointCount(s), 4);
    EXPECT_EQ(codePointCount(QString(QChar(0xDC00)) + QChar(0xD800)), 2); // a low before a high: no pair
    QString back;
    // Putting the values back must split 0x1F600 into its pair again and write 0xD800 as a single
    // unit, or the round trip loses text.
    for (const auto& cp : cps)
        appendCodePoint(back, cp.value);
    EXPECT_EQ(back, s);
}

TEST(Utf8Text, CutsAtAByteCapOnWholeCharacters)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, two UTF-16 units
    struct Case {
        QString text;
        qsizetype cap;
        QString cut;
    };
    // The cap covers the kept text and not the ellipsis: "жжж" is 6 bytes, so at cap 5 two letters
    // (4 bytes) stay and the ellipsis comes on top. Text exactly at the cap gets no ellipsis. In
    // "a" + pair + "b" the pair ends at byte 5, so cap 4 drops it whole and cap 5 keeps it. The
    // lone surrogate counts as one byte, which leaves room for x and y at cap 3.
    const Case cases[] = {
        {"abcd", 4, "abcd"},
        {"abcde", 4, QStringLiteral("abcd…")},
        {QStringLiteral("жжж"), 5, QStringLiteral("жж…")},
        {QStringLiteral("€€"), 4, QStringLiteral("€…")},
        {"a" + pair + "b", 4, QStringLiteral("a…")},
        {"a" + pair + "b", 5, "a" + pair + QStringLiteral("…")},
        {QString(QChar(0xD800)) + "xyz", 3, QString(QChar(0xD800)) + QStringLiteral("xy…")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::cutToUtf8Bytes(c.text, c.cap), c.cut) << c.text.toStdString() << " " << c.cap;
        // The length must agree with what Qt's own encoder produces, including its one-byte
        // replacement for a lone surrogate.
        EXPECT_EQ(support::utf8Length(c.text), c.text.toUtf8().size()) << c.text.toStdString();
    }
}

TEST(NumberText, ShortestForms)
{
    // The two forms part only at whole numbers written without an exponent, where the second adds
    // ".0", and at negative zero, where the first drops the sign. The rows sit on both sides of
    // each switch to an exponent: 1e20 is still written out and 1e21 is not, 0.000001 is plain and
    // 1e-7 is not.
    const struct { double v; const char* js; const char* dart; } cases[] = {
        {1, "1", "1.0"}, {-0.0, "0", "-0.0"}, {0.5, "0.5", "0.5"}, {1e-7, "1e-7", "1e-7"},
        {0.000001, "0.000001", "0.000001"}, {1e21, "1e+21", "1e+21"}, {1e20, "100000000000000000000", "100000000000000000000.0"},
        {123.456, "123.456", "123.456"}, {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {-2.5e-10, "-2.5e-10", "-2.5e-10"}, {1.5e300, "1.5e+300", "1.5e+300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberToString(c.v), QString::fromLatin1(c.js)) << c.js;
        EXPECT_EQ(doubleToString(c.v), QString::fromLatin1(c.dart)) << c.dart;
    }
    EXPECT_EQ(numberToString(std::nan("")), QStringLiteral("NaN"));
    EXPECT_EQ(numberToString(-std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity"));
}

TEST(NumberText, FixedPointFormsNeverUseAnExponent)
{
    // The digits are the shortest ones with the point moved: 5e-8 becomes a 5 in the eighth
    // decimal place. The flag passed as true adds ".0" to whole values and keeps the sign of
    // negative zero.
    const struct { double v; const char* plain; const char* pointZero; } cases[] = {
        {5e-8, "0.00000005", "0.00000005"}, {1e21, "1000000000000000000000", "1000000000000000000000.0"},
        {2, "2", "2.0"}, {-0.0, "0", "-0.0"}, {0.5, "0.5", "0.5"}, {-2.5e-10, "-0.00000000025", "-0.00000000025"},
        {123.456, "123.456", "123.456"}, {1.5e22, "15000000000000000000000", "15000000000000000000000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedPointText(c.v), QString::fromLatin1(c.plain)) << c.plain;
        EXPECT_EQ(fixedPointText(c.v, true), QString::fromLatin1(c.pointZero)) << c.pointZero;
    }
    EXPECT_EQ(fixedPointText(std::numeric_limits<double>::infinity()), QStringLiteral("Infinity"));
}

TEST(NumberText, FixedAndPrecision)
{
    // Exact halves round away from zero, so 2.5 gives 3 and -1.5 gives -2. 1.005 and 1.45 are
    // stored slightly below their decimal text, so they round down. A negative value that rounds
    // to zero loses its sign, 99.99 carries into a new digit, and 1e21 falls back to the exponent
    // form.
    const struct { double v; int d; const char* fixed; } fixedCases[] = {
        {2.5, 0, "3"}, {0.5, 0, "1"}, {1.005, 2, "1.00"}, {1.45, 1, "1.4"}, {-1.5, 0, "-2"},
        {0, 2, "0.00"}, {-0.0001, 2, "0.00"}, {123.456, 1, "123.5"}, {1e21, 2, "1e+21"}, {0.000123, 5, "0.00012"},
        {99.99, 1, "100.0"},
    };
    for (const auto& c : fixedCases)
        EXPECT_EQ(toFixed(c.v, c.d), QString::fromLatin1(c.fixed)) << c.fixed;
    // The decimal exponent chooses the form: 123456 has exponent 5, not below its precision of 2,
    // so it becomes 1.2e+5, and 1e-7 lies under the plain range that 0.00001 is still in. 99.99
    // rounds up to 100, whose exponent 2 is below the precision 3, so it stays plain.
    const struct { double v; int p; const char* text; } precisionCases[] = {
        {123.456, 4, "123.5"}, {0.00001, 1, "0.00001"}, {1e-7, 2, "1.0e-7"}, {123456, 2, "1.2e+5"},
        {0, 3, "0.00"}, {99.99, 3, "100"}, {2.5, 1, "3"}, {-1.25, 2, "-1.3"},
    };
    for (const auto& c : precisionCases)
        EXPECT_EQ(toPrecision(c.v, c.p), QString::fromLatin1(c.text)) << c.text;
}

TEST(NumberText, ParsesFloatsAndIntegers)
{
    // A sign may lead, and digits may be missing on one side of the point, but not on both.
    EXPECT_EQ(support::parseFloat(u"2.5"), 2.5);
    EXPECT_EQ(support::parseFloat(u"-.5e1"), -5.0);
    EXPECT_EQ(support::parseFloat(u"+3."), 3.0);
    // The whole text has to be a number, so surrounding spaces, a bare exponent and the words inf
    // and nan are refused. 1e999 overflows and gives no value rather than infinity.
    for (const char16_t* bad : {u"", u".", u"1e", u" 1", u"1 ", u"inf", u"nan", u"1e999", u"0x10", u"--1"})
        EXPECT_EQ(support::parseFloat(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
    // The lowest value has a magnitude one above the highest, so a parser that reads the digits as
    // a positive int64 and then negates would refuse it. The same digits without the sign are in
    // the refused list below.
    EXPECT_EQ(support::parseInt64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(support::parseInt64(u"+12"), 12);
    for (const char16_t* bad : {u"", u"+", u"9223372036854775808", u"1.0", u"+-1", u" 1"})
        EXPECT_EQ(support::parseInt64(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}

TEST(WriteAtomic, WritesWholeAndCreatesFolder)
{
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the first write has to create both folders; the second must
    // replace the text, not append to it.
    const QString path = dir.filePath(QStringLiteral("a/b/file.txt"));
    ASSERT_TRUE(writeAtomic(path, QByteArray("one")));
    ASSERT_TRUE(writeAtomic(path, QStringLiteral("two")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("two"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    QString error;
    // file.txt is a regular file and cannot serve as a folder, so this write has to fail and fill
    // in the error.
    EXPECT_FALSE(writeAtomic(dir.filePath(QStringLiteral("a/b/file.txt/inner")), QByteArray("x"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Two writers of one file (two threads here, two copies of the program alike) meet at its
// ".tmp" name: neither takes the other's half-written file for its own, so the file is
// always one writer's text whole, and a write that says it succeeded landed whole.
TEST(WriteAtomic, TwoWritersOfOneFileNeverLeaveAHalfFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // Each text is one letter repeated a mebibyte long, so a mix of the two writers or a shortened
    // file equals neither.
    const QByteArray texts[] = {QByteArray(1 << 20, 'a'), QByteArray(1 << 20, 'b')};
    // The file exists whole before the threads start, so the reader has something valid to find
    // from its first pass.
    ASSERT_TRUE(writeAtomic(path, texts[0]));
    std::atomic<bool> torn = false;
    std::atomic<int> failed = 0;
    std::atomic<int> running = 2;
    // The threads only count failures in atomics, and the expectations run on the main thread
    // after the joins. The decrement of `running` comes last, so the reading loop goes on until
    // both writers are done.
    auto writer = [&](const QByteArray& text) {
        for (int i = 0; i < 150; ++i)
            if (!writeAtomic(path, text))
                ++failed;
        --running;
    };
    std::thread one(writer, texts[0]);
    std::thread two(writer, texts[1]);
    while (running > 0) {
        QFile file(path);
        // A failed open shows no content to judge, so it is skipped rather than counted as torn.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray now = file.readAll();
        if (now != texts[0] && now != texts[1])
            torn = true;
    }
    // Both joins must come before the locals go out of scope: the writers hold them by reference,
    // and destroying a joinable std::thread ends the program.
    one.join();
    two.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(failed, 0);
}

TEST(JsonText, OrderedRoundTripAndLenientReads)
{
    const QByteArray text = R"({"z":1,"a":1.0,"m":[1,"x"],"s":"é"})";
    auto json = parseJson(text);
    ASSERT_TRUE(json);
    // Byte equality means that the keys keep their order z, a, m, s, that 1.0 keeps its fraction
    // and that é is not escaped.
    EXPECT_EQ(dumpJson(*json), text);
    EXPECT_EQ(jsonString(*json, "s"), QStringLiteral("é"));
    // z holds a number, and the string reader gives the default instead of converting it. The list
    // reader below likewise leaves out the 1 and keeps only "x".
    EXPECT_EQ(jsonString(*json, "z", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(jsonInt(*json, "a"), 1);
    EXPECT_EQ(jsonStringList(*json, "m"), QStringList{QStringLiteral("x")});
    QString error;
    EXPECT_FALSE(parseJson(QByteArray("{oops"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Each value as text in both number forms; values parsed from JSON text, so integers stay
// integers (signed or unsigned) and "5.0" stays a float.
TEST(JsonText, ValueAsTextInEachNumberForm)
{
    struct Case {
        const char* json;
        const char* shortest;
        const char* withFraction;
    };
    // 9007199254740993 is 2^53 + 1, which no double can hold, so integers must not pass through
    // one on their way to text. A string comes out without quotes, but an array or object comes
    // out as JSON, where the number form has no effect: 5.0 inside the array keeps its fraction in
    // both columns.
    const Case cases[] = {
        {"true", "true", "true"},
        {"false", "false", "false"},
        {"9007199254740991", "9007199254740991", "9007199254740991"},
        {"9007199254740993", "9007199254740993", "9007199254740993"},
        {"-9007199254740993", "-9007199254740993", "-9007199254740993"},
        {"9007199254740992.0", "9007199254740992", "9007199254740992.0"},
        {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {"5.0", "5", "5.0"},
        {"-0.0", "0", "-0.0"},
        {"0.1", "0.1", "0.1"},
        {"1e-7", "1e-7", "1e-7"},
        {"1e21", "1e+21", "1e+21"},
        {"1e300", "1e+300", "1e+300"},
        {R"("")", "", ""},
        {R"("0.10")", "0.10", "0.10"},
        {R"("é \"x\"")", "é \"x\"", "é \"x\""},
        {"[]", "[]", "[]"},
        {R"([1,0.1,null,"a",5.0])", R"([1,0.1,null,"a",5.0])", R"([1,0.1,null,"a",5.0])"},
        {R"({"b":{"c":[true]},"a":null})", R"({"b":{"c":[true]},"a":null})", R"({"b":{"c":[true]},"a":null})"},
    };
    for (const Case& c : cases) {
        const std::optional<Json> value = parseJson(QByteArray(c.json));
        ASSERT_TRUE(value) << c.json;
        // None of these values is itself null, so the null rule must change nothing and "fb" must
        // not appear; the nulls inside containers stay the word null under each rule.
        for (const JsonNull null : {JsonNull::word, JsonNull::empty, JsonNull::fallback}) {
            EXPECT_EQ(jsonValueText(*value, {NumberForm::shortest, null}, QStringLiteral("fb")),
                      QString::fromUtf8(c.shortest))
                << c.json;
            EXPECT_EQ(jsonValueText(*value, {NumberForm::withFraction, null}, QStringLiteral("fb")),
                      QString::fromUtf8(c.withFraction))
                << c.json;
        }
    }
}

TEST(JsonText, NullReadsAsItsRuleSays)
{
    for (const NumberForm numbers : {NumberForm::shortest, NumberForm::withFraction}) {
        // A discarded value follows the same rules as a real null.
        for (const Json& null : {Json(nullptr), Json(Json::value_t::discarded)}) {
            EXPECT_EQ(jsonValueText(null, {numbers, JsonNull::word}, QStringLiteral("fb")), QStringLiteral("null"));
            EXPECT_EQ(jsonValueText(null, {numbers, JsonNull::empty}, QStringLiteral("fb")), QString());
            EXPECT_EQ(jsonValueText(null, {numbers, JsonNull::fallback}, QStringLiteral("fb")), QStringLiteral("fb"));
            EXPECT_EQ(jsonValueText(null, {numbers, JsonNull::fallback}), QString());
        }
    }
}

TEST(Regex, EcmaScriptSemantics)
{
    EXPECT_TRUE(Regex(QStringLiteral("^a\\sb$")).test(QString::fromUtf16(u"a\u00A0b")));
    // Without multiline, $ holds only at the very end, whereas PCRE2 by default also lets it match
    // before a final line break.
    EXPECT_FALSE(Regex(QStringLiteral("a$")).test(QStringLiteral("a\n")));
    EXPECT_TRUE(Regex(QStringLiteral("a$"), {.multiline = true}).test(QStringLiteral("a\nb")));
    EXPECT_FALSE(Regex(QStringLiteral("a.b")).test(QStringLiteral("a\rb")));
    EXPECT_TRUE(Regex(QStringLiteral("a.b"), {.dotAll = true}).test(QStringLiteral("a\nb")));
    EXPECT_TRUE(Regex(QStringLiteral("(?<=\\$)\\d+")).test(QStringLiteral("cost $42")));
    // The group takes no part here, and a back-reference to an unset group matches empty in
    // ECMAScript, where PCRE2 by default fails.
    EXPECT_TRUE(Regex(QStringLiteral("(a)?\\1b")).test(QStringLiteral("b")));
    // An empty class matches nothing and its negation matches any character, line breaks included;
    // PCRE2 by default would take the first ] as a literal member.
    EXPECT_FALSE(Regex(QStringLiteral("[]")).test(QStringLiteral("x")));
    EXPECT_TRUE(Regex(QStringLiteral("^[^]$")).test(QStringLiteral("\n")));
    EXPECT_TRUE(Regex(QStringLiteral("\\u0041\\x42")).test(QStringLiteral("AB")));
    EXPECT_TRUE(Regex(QStringLiteral("\\uD83D\\uDE00")).test(QString::fromUtf16(u"\U0001F600")));
    EXPECT_TRUE(Regex(QStringLiteral("HELLO"), {.ignoreCase = true}).test(QStringLiteral("hello")));
    EXPECT_FALSE(Regex(QStringLiteral("(")).isValid());
}

TEST(Regex, MatchesGroupsAndReplaces)
{
    const Regex re(QStringLiteral("(?<key>\\w+)=(\\d+)"));
    const RegexMatch m = re.match(QStringLiteral("x a=12 b=3"));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.start(), 2);
    EXPECT_EQ(m.captured(QStringLiteral("key")), QStringLiteral("a"));
    EXPECT_EQ(m.captured(2), QStringLiteral("12"));
    // $2 and $<key> insert groups and $$ is one dollar sign, so "a=1" becomes "1:a$"; the space
    // between the matches is carried over.
    EXPECT_EQ(re.replaceAll(QStringLiteral("a=1 b=2"), QStringLiteral("$2:$<key>$$")), QStringLiteral("1:a$ 2:b$"));
    // The three matches are the empty one at 0, "xx" at 1 and the empty one at 3. The search has
    // to step on after an empty match or it would not end.
    EXPECT_EQ(Regex(QStringLiteral("x*")).matchAll(QStringLiteral("axx")).size(), 3);
    // A sticky pattern must match exactly at the start position: b is at 1, so a search from 0
    // fails instead of moving ahead.
    EXPECT_FALSE(Regex(QStringLiteral("b"), {.sticky = true}).match(QStringLiteral("ab")).hasMatch());
    EXPECT_TRUE(Regex(QStringLiteral("b"), {.sticky = true}).match(QStringLiteral("ab"), 1).hasMatch());
    // Lone surrogates in the subject do not stop matching.
    const QString broken = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b");
    EXPECT_TRUE(Regex(QStringLiteral("b")).test(broken));
}

// Where PCRE2 left to itself answers otherwise than ECMAScript: each row is pattern,
// ignoreCase, subject, position, and the end of the match anchored there (-1: none).
TEST(Regex, AnswersAsEcmaScriptWherePcreDiffers)
{
    struct Row {
        const char16_t* pattern;
        bool ignoreCase;
        const char16_t* subject;
        int at;
        int end;
    };
    // The literal "a\xD800" "b" is in two pieces because a hex escape takes in all hex digits that
    // follow, and b is one. In the `\\bk` row the Kelvin sign must not count as a word character,
    // or there would be no boundary before the k at 1.
    const Row rows[] = {
        // Line anchors see U+2028 and U+2029, and ^ matches after a final line break.
        {u"^a", false, u"x\u2028a", 2, 3}, {u"x$", false, u"x\u2029", 0, 1}, {u"^", false, u"a\n", 2, 2},
        {u"^", false, u"a\r", 2, 2}, {u"^", false, u"a\r\nb", 2, 2},
        // Code units: . and negated classes take one unit of a pair; lone surrogates are units.
        {u".", false, u"\U0001F600", 0, 1}, {u"[^a]", false, u"\U0001F600", 0, 1},
        {u"\\uD83D", false, u"\U0001F600", 0, 1}, {u"a.b", false, u"a\xD800" "b", 0, 3},
        // Folding: non-ASCII letters fold, the Kelvin sign and long s stay themselves.
        {u"\u00e9", true, u"\u00c9", 0, 1}, {u"k", true, u"\u212a", 0, -1}, {u"[a-z]", true, u"\u212a", 0, -1},
        {u"s", true, u"\u017f", 0, -1}, {u"\\w", true, u"\u017f", 0, -1}, {u"[^a-z]", true, u"\u212a", 0, 1},
        {u"\u212a", true, u"k", 0, -1}, {u"\u212a", true, u"\u212a", 0, 1}, {u"\\bk", true, u"\u212ak", 1, 2},
        {u"\\d", true, u"\u0663", 0, -1}, {u"K", true, u"k", 0, 1},
        // A hyphen beside a class escape is literal; \S inside a class is ECMAScript's.
        {u"[\\d-z]", false, u"-", 0, 1}, {u"[\\d-z]", false, u"m", 0, -1}, {u"[a-\\d]", false, u"-", 0, 1},
        {u"[\\s-z]", false, u"z", 0, 1}, {u"[\\d-z-\\-]", false, u"-", 0, 1}, {u"[\\S]", false, u"\ufeff", 0, -1},
        {u"[\\S]", false, u"\u0085", 0, 1}, {u"[^\\S]", false, u"\u00a0", 0, 1},
    };
    for (const Row& r : rows) {
        const QString pattern = QString::fromUtf16(r.pattern);
        // Multiline is on for each row because the line anchor rows need it; only the case flag
        // varies.
        const Regex re(pattern, {.ignoreCase = r.ignoreCase, .multiline = true});
        ASSERT_TRUE(re.isValid()) << pattern.toStdString() << ": " << re.errorString().toStdString();
        const RegexMatch m = re.matchAt(QString::fromUtf16(r.subject), r.at);
        EXPECT_EQ(m.hasMatch() ? int(m.end()) : -1, r.end) << pattern.toStdString() << " at " << r.at;
    }
    // A bad pattern is reported through isValid(), not by an exception from the constructor.
    EXPECT_FALSE(Regex(QStringLiteral("[z-a]")).isValid());
    EXPECT_FALSE(Regex(QStringLiteral("[a")).isValid());
}

TEST(Regex, BacktrackingLimitIsAnError)
{
    // The nested repeats can split a run of a's in exponentially many ways, and the final b makes
    // every split fail. The search must throw at its limit, since answering "no match" would hide
    // that it gave up. The same object still answers an easy subject afterwards.
    const Regex re(QStringLiteral("(a+)+$"));
    const QString text = QString(40, u'a') + u'b';
    EXPECT_THROW(re.match(text), RegexLimitError);
    EXPECT_TRUE(re.test(QStringLiteral("aaa")));
}
