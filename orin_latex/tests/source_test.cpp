/*
 * Checks the path from raw input to normalised text and back to positions in the input. Line ends
 * are folded first, the result is brought to Unicode form NFC, and each stage records offset steps
 * wherever it changes the length. A position in the final text is traced back through the NFC
 * steps and then the line-end steps, so spans can be reported against what the user wrote. Spans
 * and diagnostics are checked for their text forms, and normalisation also runs against the
 * Unicode conformance data.
 */
#include "orin_latex/src/diagnostics/diagnostic.h"
#include "orin_latex/src/source/nfc.h"
#include "orin_latex/src/source/source_text.h"

#include "support/es_text.h"
#include "testing/base/source_paths.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTextStream>

using namespace orin;

namespace {

// QString holds UTF-16, so a code point above U+FFFF takes two units and cannot be appended as a
// single QChar.
QString fromCodePoints(const QList<char32_t>& cps) {
    QString s;
    for (char32_t c : cps) support::appendCodePoint(s, c);
    return s;
}

// Turns a column of blank-separated hexadecimal code points into text: "0061 0301" becomes "a"
// followed by a combining acute. Skipping empty parts keeps extra blanks from adding U+0000.
QString parseColumn(const QString& column) {
    QList<char32_t> cps;
    for (const QString& h : column.split(u' ', Qt::SkipEmptyParts)) cps.append(char32_t(h.toUInt(nullptr, 16)));
    return fromCodePoints(cps);
}

}  // namespace

TEST(SourceSpan, BetweenCoverEqualityAndText) {
    // The ends may come in either order; the smaller one becomes the start.
    EXPECT_EQ(SourceSpan::between(7, 3), SourceSpan(3, 7));
    // Covering two separate spans includes the gap between them, here offsets 4 and 5.
    EXPECT_EQ(SourceSpan(2, 4).cover(SourceSpan(6, 9)), SourceSpan(2, 9));
    EXPECT_EQ(SourceSpan(3, 7).toString(), "[3, 7)");
    EXPECT_NE(SourceSpan(3, 7), SourceSpan(3, 8));
    // Equal spans must hash alike, or lookups in a QSet or QHash would miss them.
    EXPECT_EQ(qHash(SourceSpan(1, 2)), qHash(SourceSpan(1, 2)));
}

TEST(Diagnostic, TextForms) {
    const Diagnostic d(DiagnosticCode::macroDelimiterMismatch, "Use of \\foo doesn't match its definition", SourceSpan(0, 4),
                       Severity::error);
    EXPECT_EQ(d.toString(), "error macroDelimiterMismatch at [0, 4): Use of \\foo doesn't match its definition");
    EXPECT_EQ(toString(Severity::warning), "Severity.warning");
    const LimitExceeded e(DiagnosticCode::maxExpand, "Too many", SourceSpan(1, 2));
    EXPECT_STREQ(e.what(), "Too many");
}

// Clients match diagnostics by these names: each code has its own lowerCamelCase name.
TEST(Diagnostic, EveryCodeHasItsOwnName) {
    QSet<QString> names;
    // Relies on the codes being numbered from 0 without gaps and on moreDiagnostics being the
    // last. A code added after it would not be visited.
    for (int i = 0; i <= int(DiagnosticCode::moreDiagnostics); ++i) {
        const QString n = name(DiagnosticCode(i));
        EXPECT_FALSE(n.isEmpty()) << i;
        EXPECT_TRUE(n[0].isLower()) << n.toStdString();
        EXPECT_FALSE(names.contains(n)) << n.toStdString();
        names.insert(n);
    }
    EXPECT_EQ(name(DiagnosticCode::maxExpand), "maxExpand");
    EXPECT_EQ(name(DiagnosticCode::moreDiagnostics), "moreDiagnostics");
}

TEST(SourceText, LineEndFolding) {
    const SourceText empty("");
    EXPECT_EQ(empty.text(), "");
    EXPECT_TRUE(empty.lineEndMap().isEmpty());
    EXPECT_EQ(empty.originalOffset(0), 0);

    const SourceText crlf(QStringLiteral("a\r\nb"));
    EXPECT_EQ(crlf.text(), "a\nb");
    // A step pairs an offset in the new text with its offset in the old one, and later offsets
    // count on from there. With {2, 3}, offset 2 maps to 3 and offset 3 to 4.
    EXPECT_EQ(crlf.lineEndMap(), (OffsetSteps{{2, 3}}));
    const int64_t expected[] = {0, 1, 3, 4};
    for (int o = 0; o < 4; ++o) EXPECT_EQ(crlf.originalOffset(o), expected[o]) << o;
    // The single newline maps back to both characters of the CRLF, not just to one of them.
    EXPECT_EQ(crlf.originalSpan(SourceSpan(1, 2)), SourceSpan(1, 3));

    const SourceText lone(QStringLiteral("a\rb"));
    EXPECT_EQ(lone.text(), "a\nb");
    // A lone CR is replaced one for one, so no offset moves and no step is needed.
    EXPECT_TRUE(lone.lineEndMap().isEmpty());

    // The first CR stands alone and the second pairs with the LF, so the shift begins after the
    // second newline.
    const SourceText mixed(QStringLiteral("\r\r\n"));
    EXPECT_EQ(mixed.text(), "\n\n");
    EXPECT_EQ(mixed.lineEndMap(), (OffsetSteps{{2, 3}}));
}

TEST(SourceText, NfcOffsetMaps) {
    const SourceText acute(QStringLiteral("e\u0301"));
    EXPECT_EQ(acute.text(), QStringLiteral("\u00E9"));
    EXPECT_EQ(acute.nfcMap(), (OffsetSteps{{1, 2}}));
    EXPECT_EQ(acute.originalSpan(SourceSpan(0, 1)), SourceSpan(0, 2));

    // Longer under NFC: U+0344 becomes two marks that both map to its start.
    const SourceText longer(QStringLiteral("\u0344"));
    EXPECT_EQ(longer.text(), QStringLiteral("\u0308\u0301"));
    EXPECT_EQ(longer.nfcMap(), (OffsetSteps{{1, 0}}));
    EXPECT_EQ(longer.originalOffset(0), 0);
    EXPECT_EQ(longer.originalOffset(1), 0);
    EXPECT_EQ(longer.originalOffset(2), 1);

    // CRLF and a composition together go through both maps.
    const SourceText both(QStringLiteral("a\r\ne\u0301x"));
    EXPECT_EQ(both.text(), QStringLiteral("a\n\u00E9x"));
    // The end of the accented letter, 3, maps to 4 in the folded text through the NFC step and to
    // 5 in the input through the CRLF step. The order matters, as the NFC steps refer to the
    // folded text.
    EXPECT_EQ(both.originalSpan(SourceSpan(2, 3)), SourceSpan(3, 5));
    EXPECT_EQ(both.originalOffset(3), 5);
}

TEST(Nfc, Cases) {
    struct Case {
        QString in, out;
        OffsetSteps steps;
    };
    // Steps appear just where the length changes: U+212B becomes U+00C5 one for one and records
    // none, while three Hangul letters joined into one syllable give {1, 3}. In the fifth row the
    // dot below sorts before the acute, so it is the mark that joins the "a". An unpaired
    // surrogate passes through unchanged.
    const Case cases[] = {
        {QStringLiteral("\u212B"), QStringLiteral("\u00C5"), {}},
        {QStringLiteral("\u00C5"), QStringLiteral("\u00C5"), {}},
        {QStringLiteral("\u1100\u1161\u11A8"), QStringLiteral("\uAC01"), {{1, 3}}},
        {QStringLiteral("\uAC01"), QStringLiteral("\uAC01"), {}},
        {QStringLiteral("a\u0301\u0323"), QStringLiteral("\u1EA1\u0301"), {{2, 3}}},
        {QStringLiteral("\u0301a"), QStringLiteral("\u0301a"), {}},
        {QStringLiteral("x^2 \u00C5\u00DF"), QStringLiteral("x^2 \u00C5\u00DF"), {}},
        {QString::fromUcs4(U"\U0001D400\u0300"), QString::fromUcs4(U"\U0001D400\u0300"), {}},
        {QString(QChar(0xD800)) + QStringLiteral("\u0300"), QString(QChar(0xD800)) + QStringLiteral("\u0300"), {}},
    };
    for (const Case& c : cases) {
        const NfcResult r = toNfc(c.in);
        EXPECT_EQ(r.text, c.out) << c.in.toStdString();
        EXPECT_EQ(r.steps, c.steps) << c.in.toStdString();
    }
    const QString ascii = QString(u'x').repeated(10000);
    const NfcResult fast = toNfc(ascii);
    // Text that needs no change is returned sharing its buffer with the input, so the common plain
    // case costs no copy.
    EXPECT_TRUE(fast.text.isSharedWith(ascii));
    EXPECT_TRUE(fast.steps.isEmpty());
}

TEST(Nfc, CanonicalDecomposition) {
    EXPECT_EQ(canonicalDecomposition(0x1EA1), (QList<char32_t>{0x61, 0x323}));
    // Decomposition goes all the way down: U+1E69 first splits into U+1E63 and a dot above, and
    // U+1E63 splits again. A character without a decomposition, like U+0041, yields itself.
    EXPECT_EQ(canonicalDecomposition(0x1E69), (QList<char32_t>{0x73, 0x323, 0x307}));
    EXPECT_EQ(canonicalDecomposition(0xAC01), (QList<char32_t>{0x1100, 0x1161, 0x11A8}));
    EXPECT_EQ(canonicalDecomposition(0x41), (QList<char32_t>{0x41}));
}

// Every line of the Unicode 16.0.0 conformance file: NFC(c1..c3) = c2 and NFC(c4, c5) = c4,
// plus every code point not listed in part 1 is unchanged.
TEST(Nfc, NormalizationTestFile) {
    QFile file(testing_support::testDataDir() + QStringLiteral("/data/NormalizationTest.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int lines = 0, failures = 0;
    bool part1 = false;
    QSet<char32_t> listed;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(u'#') || line.isEmpty()) continue;
        if (line.startsWith(u'@')) {
            // Any other part heading switches the flag off again, so just the first column of part
            // 1 is collected.
            part1 = line == u"@Part1";
            continue;
        }
        const QStringList cols = line.split(u';');
        // Stops the test on a malformed line, before the loop below indexes five columns.
        ASSERT_GE(cols.size(), 5) << line.toStdString();
        QString c[5];
        for (int i = 0; i < 5; ++i) c[i] = parseColumn(cols[i]);
        if (part1) listed.insert(cols[0].trimmed().toUInt(nullptr, 16));
        ++lines;
        // Pairs of zero-based columns, input first and expected result second: the first three
        // must give the second column, the last two the fourth.
        const std::pair<int, int> checks[] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {4, 3}};
        for (auto [from, want] : checks) {
            // The counter advances on every mismatch, but just the first nine are reported, so a
            // broken normaliser does not flood the log.
            if (toNfc(c[from]).text != c[want] && ++failures < 10)
                ADD_FAILURE() << "line " << line.toStdString() << " column " << from + 1;
        }
    }
    EXPECT_EQ(lines, 19965);  // the whole file was read
    EXPECT_EQ(failures, 0);
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        // Surrogates are not characters on their own, and the listed code points were already
        // checked above.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || listed.contains(cp)) continue;
        const QString s = fromCodePoints({cp});
        if (toNfc(s).text != s && ++failures < 10) ADD_FAILURE() << "code point " << std::hex << uint32_t(cp);
    }
    // The counter was not reset, so this covers both loops.
    EXPECT_EQ(failures, 0);
}
