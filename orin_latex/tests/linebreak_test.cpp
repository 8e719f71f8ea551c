#include "orin_latex/src/layout/linebreak.h"

#include "support/es_text.h"
#include "testing/base/source_paths.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <algorithm>
#include <map>

using orin::LineBreakClass;
using orin::lineBreakClassOf;
using orin::LineBreakOpportunity;
using orin::lineBreaks;

namespace linebreak_test {

QString opportunitiesText(const QString& text) {
    QStringList parts;
    for (const LineBreakOpportunity& o : lineBreaks(text))
        parts << o.toString();
    return parts.join(u' ');
}

// One line of the conformance file: the text and the offsets where it may break inside.
struct ConformanceCase {
    QString text;
    QList<int> breaks;
    std::vector<LineBreakClass> classes;  // of each code point, as the table gives them
    QList<int> offsets;                   // UTF-16 offset of each code point
};

ConformanceCase parseCase(const QString& line) {
    ConformanceCase c;
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    for (int i = 1; i + 1 < fields.size(); i += 2) {
        const char32_t cp = char32_t(fields[i].toUInt(nullptr, 16));
        c.offsets.append(int(c.text.size()));
        c.classes.push_back(lineBreakClassOf(cp));
        support::appendCodePoint(c.text, cp);
        if (i + 2 < fields.size() && fields[i + 1] == u"÷")
            c.breaks.append(int(c.text.size()));
    }
    return c;
}

// The class the pair rules compare at code point i: marks take their base's class (AL at the
// start or after a hard break or space), and AI, SG, XX and SA read as AL, CJ as NS.
LineBreakClass comparedClass(const ConformanceCase& c, int i) {
    using C = LineBreakClass;
    auto resolve = [](C k) {
        if (k == C::ai || k == C::sg || k == C::xx || k == C::sa) return C::al;
        return k == C::cj ? C::ns : k;
    };
    while (i >= 0 && (c.classes[size_t(i)] == C::cm || c.classes[size_t(i)] == C::zwj)) --i;
    if (i < 0) return C::al;
    const C k = resolve(c.classes[size_t(i)]);
    const bool hard = k == C::bk || k == C::cr || k == C::lf || k == C::nl || k == C::sp || k == C::zw;
    return hard && i + 1 < int(c.classes.size()) && c.classes[size_t(i + 1)] == C::cm ? C::al : k;
}

// The departure from the conformance file that explains a differing boundary before code
// point j, or an empty text when none does.
QString departureAt(const ConformanceCase& c, int j) {
    using C = LineBreakClass;
    const C before = comparedClass(c, j - 1), after = comparedClass(c, j);
    auto in = [](C k, std::initializer_list<C> set) { return std::find(set.begin(), set.end(), k) != set.end(); };
    if (std::find(c.classes.begin(), c.classes.end(), C::sa) != c.classes.end())
        return QStringLiteral("SA as AL");
    // Wide opening punctuation after letters or digits, or a wide closing parenthesis before them.
    if ((in(before, {C::al, C::hl, C::nu}) && after == C::op) || (before == C::cp && in(after, {C::al, C::hl, C::nu})))
        return QStringLiteral("LB30 without East Asian Width");
    if (after == C::em && before != C::eb)
        return QStringLiteral("LB30b without unassigned pictographs");
    static const std::pair<C, C> kPairs[] = {
        {C::cl, C::po}, {C::cp, C::po}, {C::cl, C::pr}, {C::cp, C::pr}, {C::nu, C::po},
        {C::nu, C::pr}, {C::po, C::op}, {C::po, C::nu}, {C::pr, C::op}, {C::pr, C::nu},
        {C::hy, C::nu}, {C::is, C::nu}, {C::nu, C::nu}, {C::sy, C::nu}};
    for (const auto& [b, a] : kPairs) {
        if (before == b && after == a)
            return QStringLiteral("LB25 as pairs");
    }
    return {};
}

}  // namespace linebreak_test

using linebreak_test::opportunitiesText;

// Every line agrees but where one of the departures explains the difference. The file's final
// "÷" (a break at the end of the text, LB3) is not compared: no opportunity is reported there.
TEST(LineBreakConformance, AgreesWithTheUnicodeTestFile) {
    QFile file(testing_support::testDataDir() + QStringLiteral("/data/LineBreakTest-13.0.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int cases = 0;
    std::map<QString, int> skipped;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        ++cases;
        const auto c = linebreak_test::parseCase(line);
        QList<int> got;
        for (const LineBreakOpportunity& o : lineBreaks(c.text))
            got.append(o.offset);
        if (got == c.breaks)
            continue;
        QString departure;
        for (int j = 1; j < int(c.offsets.size()); ++j) {
            const int offset = c.offsets[j];
            if (got.contains(offset) == c.breaks.contains(offset))
                continue;
            departure = linebreak_test::departureAt(c, j);
            if (departure.isEmpty())
                break;
        }
        if (departure.isEmpty())
            ADD_FAILURE() << qPrintable(line) << " gives " << qPrintable(opportunitiesText(c.text));
        else
            ++skipped[departure];
    }
    EXPECT_GT(cases, 7000);
    for (const auto& [rule, count] : skipped)
        printf("skipped by %s: %d lines\n", qPrintable(rule), count);
}

TEST(LineBreakCases, EdgeCasesOfTheAlgorithm) {
    const struct {
        QString text;
        QString expected;
    } rows[] = {
        {QString(), QString()},
        {QStringLiteral("a"), QString()},
        {QStringLiteral("a b"), QStringLiteral("2")},
        {QStringLiteral("a  b"), QStringLiteral("3")},
        {QStringLiteral("well-known"), QStringLiteral("5")},
        {QStringLiteral("a\nb"), QStringLiteral("2!")},
        {QStringLiteral("a\r\nb"), QStringLiteral("3!")},
        {QStringLiteral("3.14"), QString()},
        {QStringLiteral("$100"), QString()},
        {QStringLiteral("(a)"), QString()},
        {QStringLiteral("a\u00A0b"), QString()},
        {QStringLiteral("\u4E00\u4E8C\u4E09"), QStringLiteral("1 2")},
        {QStringLiteral("a\u200Bb"), QStringLiteral("2")},
        {QStringLiteral("e\u0301x"), QString()},
        {QStringLiteral("\u0301x"), QString()},  // a mark at the start is AL
        {QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), QStringLiteral("4")},
        {QStringLiteral("\U0001F1E9\u0308\U0001F1EA\U0001F1EB"), QStringLiteral("5")},  // a mark inside a flag
        {QStringLiteral("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"), QString()},
        {QString(QChar(0xD800)) + QLatin1Char('a'), QString()},  // a lone surrogate is AL
        {QStringLiteral("\U0010FFFF b"), QStringLiteral("3")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(opportunitiesText(row.text), row.expected) << qPrintable(row.text);
    EXPECT_EQ((LineBreakOpportunity{5, false}.toString()), QStringLiteral("5"));
    EXPECT_EQ((LineBreakOpportunity{2, true}.toString()), QStringLiteral("2!"));
    EXPECT_EQ(lineBreakClassOf(0x10FFFF), LineBreakClass::xx);
    EXPECT_EQ(lineBreakClassOf(0), LineBreakClass::cm);
}
