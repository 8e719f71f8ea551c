// Text runs in paragraphs (words, spaces, hyphenation points, source spans, right-to-left
// runs) and the line breaker with its paragraph boxes: alignments, anchors, line spacing,
// forced and forbidden breaks, fractions narrowed to fit, and widths that leave no room.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// The pieces of a formula's root row as a paragraph builds them: "atom well-", "glue:50 0.000",
// "break:300 -".
QStringList pieceText(const QString& formula, bool justify = false)
{
    PreparedFormula f = prepared(formula);
    LayoutEngine& engine = f.engine();
    const PieceList pieces = engine.paragraphPieces(engine.result().root()->nodes(), engine.initialContext(), justify);
    QStringList out;
    for (const Piece& p : pieces) {
        if (const auto* atom = std::get_if<AtomPiece>(&p)) {
            QString text;
            for (const TextItem& t : textItems(atom->box))
                text += t.text;
            out << QStringLiteral("atom ") + text + (atom->rtlRun ? QStringLiteral(" rtl") : QString());
        } else if (const auto* glue = std::get_if<GluePiece>(&p)) {
            out << QStringLiteral("glue:%1 %2").arg(glue->penalty.value_or(-1)).arg(lengthText(glue->box.width()));
        } else {
            const auto& br = std::get<BreakPiece>(p);
            out << QStringLiteral("break:%1 ").arg(br.penalty) + (br.hyphen ? textItems(*br.hyphen).front().text : QString());
        }
    }
    return out;
}

struct Paragraph {
    PreparedFormula formula;
    Box box;
};

Paragraph paragraphOf(const QString& formula, const QString& align, double width, const QString& anchor = "p")
{
    PreparedFormula f = prepared(formula);
    LayoutEngine& engine = f.engine();
    Box box = engine.paragraph(*engine.result().root(), engine.initialContext(), anchor, align, width);
    return {std::move(f), std::move(box)};
}

// One line of text items: its words and its extent.
struct TextLine {
    QStringList words;
    double left = 0;
    double right = 0;
};

// The text items of a box grouped by baseline, top to bottom.
std::vector<TextLine> textLines(const Box& box)
{
    std::map<double, TextLine> byY;
    for (const DisplayItem& item : *box.items()) {
        const auto* t = item.as<TextItem>();
        if (!t)
            continue;
        auto [it, added] = byY.try_emplace(t->y);
        TextLine& line = it->second;
        if (added || t->x < line.left)
            line.left = t->x;
        if (added || t->x + t->width > line.right)
            line.right = t->x + t->width;
        line.words << t->text;
    }
    std::vector<TextLine> lines;
    for (auto& [y, line] : byY)
        lines.push_back(std::move(line));
    return lines;
}

std::vector<double> textBaselines(const Box& box)
{
    std::vector<double> ys;
    for (const DisplayItem& item : *box.items()) {
        if (const auto* t = item.as<TextItem>(); t && (ys.empty() || ys.back() != t->y))
            ys.push_back(t->y);
    }
    return ys;
}

const QString kFox = QStringLiteral("\\text{the quick brown fox jumps over the lazy dog}");

}  // namespace

TEST(TextRuns, AlignTextMapsTextOffsetsToTheSource)
{
    using Map = std::optional<QList<int>>;
    EXPECT_EQ(LayoutEngine::alignText(u"a\u00E9b", u"a\\'{e}b"), Map(QList<int>({0, 1, 6, 7})));
    EXPECT_EQ(LayoutEngine::alignText(u"ab", u"ab"), Map(QList<int>({0, 1, 2})));
    EXPECT_EQ(LayoutEngine::alignText(u"a\u2013b", u"a--b"), Map(QList<int>({0, 1, 3, 4})));
    EXPECT_EQ(LayoutEngine::alignText(u"x\u00A0y", u"x~y"), Map(QList<int>({0, 1, 2, 3})));
    EXPECT_EQ(LayoutEngine::alignText(u"a b", u"{a} b"), Map(QList<int>({1, 3, 4, 5})));
    EXPECT_EQ(LayoutEngine::alignText(u"ab", u"a"), std::nullopt);
    EXPECT_EQ(LayoutEngine::alignText(u"x", u"y"), std::nullopt);
}

TEST(TextRuns, RightToLeftIsDecidedByTheFirstStrongCodePoint)
{
    struct Case {
        const char16_t* text;
        bool rtl;
    } cases[] = {
        {u"\u05E9\u05DC\u05D5\u05DD", true},  // Hebrew
        {u"abc", false},
        {u"123", false},
        {u"123 \u0627", true},                // Arabic after digits and a space
        {u"\u00E9\u0627", false},             // a Latin letter decides first
        {u"", false},
        {u"\U00010900", true},                // Phoenician, a surrogate pair
        {u"\xD802", false},                    // a lone high surrogate decides nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRtlText(QStringView(c.text)), c.rtl) << QString::fromUtf16(c.text).toStdString();
}

TEST(TextRuns, ParagraphWordsSpacesAndBreaks)
{
    // After a hyphen there is an opportunity but no space: a penalty-50 glue.
    EXPECT_EQ(pieceText("\\text{well-known}"), QStringList({"atom well-", "glue:50 0.000", "atom known"}));
    // A space after a word is a penalty-100 glue as wide as the shaper's space.
    EXPECT_EQ(pieceText("\\text{ab cd }"), QStringList({"atom ab", "glue:100 0.500", "atom cd", "glue:100 0.500"}));
    // A nested group is one atom that never breaks inside; \linebreak inside the text is an
    // empty atom.
    EXPECT_EQ(pieceText("\\text{a \\textbf{b c} d}"),
              QStringList({"atom a", "glue:100 0.500", "atom b c", "glue:100 0.500", "atom d"}));
    EXPECT_EQ(pieceText("\\text{\\linebreak a}"), QStringList({"atom ", "atom a"}));
    EXPECT_EQ(pieceText("\\text{}"), QStringList());
}

TEST(TextRuns, SpacesOnlyAreOneGlue)
{
    const NodePtr text = makeNode<TextNode>(SourceSpan(6, 9), QStringLiteral("   "));
    const NodePtr group = makeNode<TextGroupNode>(SourceSpan(0, 10), makeNode<RowNode>(SourceSpan(5, 10), NodeList{text}, true));
    auto f = prepareFormula(ParseResult(SourceText(QStringLiteral("\\text{   }")),
                                        makeNode<RowNode>(SourceSpan(0, 10), NodeList{group}), {}),
                            {}, std::make_shared<FixedShaper>());
    LayoutEngine& engine = f.engine();
    const PieceList pieces = engine.paragraphPieces(engine.result().root()->nodes(), engine.initialContext());
    ASSERT_EQ(pieces.size(), 1u);
    const auto* glue = std::get_if<GluePiece>(&pieces[0]);
    ASSERT_TRUE(glue);
    EXPECT_EQ(glue->penalty, 100);
    EXPECT_DOUBLE_EQ(glue->box.width(), 1.5);
}

TEST(TextRuns, HyphenationOnlyInJustifiedLeftToRightText)
{
    EXPECT_EQ(pieceText("\\text{Hyphenation}", true),
              QStringList({"atom Hy", "break:300 -", "atom phen", "break:300 -", "atom ation"}));
    EXPECT_EQ(pieceText("\\text{Hyphenation}", false), QStringList({"atom Hyphenation"}));
    // A right-to-left run is never hyphenated; its words and spaces carry the run number.
    EXPECT_EQ(pieceText(QString::fromUtf16(u"\\text{\u05D0 Hyphenation}"), true),
              QStringList({"atom \u05D0 rtl", "glue:100 0.500", "atom Hyphenation rtl"}));
    // Only the first run of ASCII letters counts: "na" is too short to hyphenate.
    EXPECT_EQ(pieceText(QString::fromUtf16(u"\\text{na\u00EFvehyphenation}"), true),
              QStringList({QString::fromUtf16(u"atom na\u00EFvehyphenation")}));

    // In paragraphs: only "j" ends a line with a hyphen.
    const QString words = QStringLiteral("\\text{a Hyphenation Hyphenation}");
    for (const char* align : {"l", "c", "r", "j"}) {
        const Paragraph p = paragraphOf(words, QString::fromLatin1(align), 4);
        bool hyphen = false;
        const std::vector<TextLine> lines = textLines(p.box);
        for (const TextLine& line : lines)
            hyphen = hyphen || line.words.contains("-");
        EXPECT_EQ(hyphen, QString::fromLatin1(align) == "j") << align;
        // A justified line that ends at a hyphen ("a Hyphen-") is exactly as wide as the
        // paragraph, the hyphen included: its space takes all the extra width.
        if (hyphen) {
            EXPECT_EQ(lines.front().words.back(), "-");
            EXPECT_NEAR(lines.front().right, 4, 1e-9);
        }
    }
}

TEST(TextRuns, WordsCarryTheSpansOfTheirCharacters)
{
    PreparedFormula f = prepared(QStringLiteral("\\text{a\\'{e}b cd}"));
    LayoutEngine& engine = f.engine();
    const PieceList pieces = engine.paragraphPieces(engine.result().root()->nodes(), engine.initialContext());
    std::vector<SourceSpan> spans;
    for (const Piece& p : pieces) {
        if (const auto* atom = std::get_if<AtomPiece>(&p))
            spans.push_back(atom->box.items()->front().info.span);
    }
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], SourceSpan(6, 13));
    EXPECT_EQ(spans[1], SourceSpan(14, 16));
}

TEST(TextRuns, StarredVerbShowsItsSpaces)
{
    const auto texts = textItems(layoutOf(QStringLiteral("\\verb*|a b|"))->box());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QString::fromUtf16(u"a\u2423b"));
    EXPECT_EQ(texts[0].font.family, TextFamily::mono);
}

TEST(Paragraph, JustifiedLinesFillTheWidth)
{
    // At 7 em the last line, "lazy dog", is 4 em; at 6 em "the lazy dog" fills it by itself.
    for (double width : {6.0, 7.0}) {
        const Paragraph p = paragraphOf(kFox, "j", width);
        EXPECT_DOUBLE_EQ(p.box.width(), width);
        const std::vector<TextLine> lines = textLines(p.box);
        ASSERT_EQ(lines.size(), 4u);
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].left, 0, 1e-9) << i;
            EXPECT_NEAR(lines[i].right, width, 1e-9) << i;
        }
        // The last line keeps its natural width: its words with one space of 0.5 between them.
        const TextLine& last = lines.back();
        double natural = 0.5 * double(last.words.size() - 1);
        for (const QString& w : last.words)
            natural += 0.5 * double(w.size());
        EXPECT_NEAR(last.right - last.left, natural, 1e-9);
        if (width == 7.0) {
            EXPECT_EQ(last.words, QStringList({"lazy", "dog"}));
        }
    }
}

TEST(Paragraph, AlignmentsPlaceEachLine)
{
    for (const char* align : {"l", "c", "r"}) {
        const Paragraph p = paragraphOf(kFox, QString::fromLatin1(align), 6);
        for (const TextLine& line : textLines(p.box)) {
            const double free = 6 - (line.right - line.left);
            const double expected = QString::fromLatin1(align) == "c" ? free / 2 : QString::fromLatin1(align) == "r" ? free : 0;
            EXPECT_NEAR(line.left, expected, 1e-9) << align;
            EXPECT_LE(line.right - line.left, 6 + 1e-9) << align;
        }
    }
    // An overfull word sticks out on both sides when centred, on the left when right-aligned;
    // the next word still starts a new line.
    const Paragraph centred = paragraphOf("\\text{abcdefghijklmnop x}", "c", 6);
    const std::vector<TextLine> lines = textLines(centred.box);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].left, -1, 1e-9);
    EXPECT_NEAR(lines[1].left, 2.75, 1e-9);
    EXPECT_NEAR(textLines(paragraphOf("\\text{abcdefghijklmnop}", "r", 6).box)[0].left, -2, 1e-9);
}

TEST(Paragraph, RightToLeftWordsReadBackwardsPerLine)
{
    const QString hebrew = QString::fromUtf16(u"\u05D0\u05D0 \u05D1\u05D1 \u05D2\u05D2 \u05D3\u05D3");
    const Paragraph p = paragraphOf("\\text{" + hebrew + "}", "l", 3);
    const std::vector<TextLine> lines = textLines(p.box);
    ASSERT_EQ(lines.size(), 2u);
    // Each line's words appear in reverse order from the left.
    std::vector<std::pair<double, QString>> first;
    for (const DisplayItem& item : *p.box.items()) {
        if (const auto* t = item.as<TextItem>(); t && t->y == 0)
            first.emplace_back(t->x, t->text);
    }
    std::sort(first.begin(), first.end());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], std::make_pair(0.0, QString::fromUtf16(u"\u05D1\u05D1")));
    EXPECT_EQ(first[1], std::make_pair(1.5, QString::fromUtf16(u"\u05D0\u05D0")));
}

TEST(Paragraph, AnchorsShiftTheLines)
{
    const Paragraph firstLine = paragraphOf(kFox, "l", 6, "p");
    const Paragraph lastLine = paragraphOf(kFox, "l", 6, "b");
    const std::vector<double> top = textBaselines(firstLine.box);
    const std::vector<double> bottom = textBaselines(lastLine.box);
    ASSERT_EQ(top.size(), bottom.size());
    EXPECT_EQ(top.front(), 0);
    EXPECT_NEAR(bottom.back(), 0, 1e-12);

    // One line of height 0.7 and depth 0.2 centred on the axis.
    Paragraph centred = paragraphOf("\\text{ab}", "l", 6, "m");
    const double axis = centred.formula.engine().initialContext().c(MathConstant::axisHeight);
    EXPECT_NEAR(textBaselines(centred.box).front(), -axis - (0.2 - 0.7) / 2, 1e-12);
    EXPECT_NEAR(centred.box.height(), axis + 0.25 + 0.7 - 0.5, 1e-12);

    // No content: one empty line, a box of the width; on the axis with "m".
    const Paragraph empty = paragraphOf("", "l", 6);
    EXPECT_EQ(empty.box.width(), 6);
    EXPECT_EQ(empty.box.height(), 0);
    EXPECT_EQ(empty.box.depth(), 0);
    EXPECT_NEAR(paragraphOf("", "l", 6, "m").box.height(), axis, 1e-12);
}

TEST(Paragraph, LineSpacing)
{
    // Text lines (0.7 + 0.2 + 0.1 < 1.2) are 1.2 em apart.
    const std::vector<double> ys = textBaselines(paragraphOf(kFox, "l", 6).box);
    ASSERT_GE(ys.size(), 2u);
    EXPECT_NEAR(ys[1] - ys[0], 1.2, 1e-12);
    // Taller lines: depth + height + 0.1.
    const Paragraph rules = paragraphOf("\\rule{1em}{2em}\\linebreak\\rule[-0.5em]{1em}{2em}", "l", 20);
    std::vector<double> tops;
    for (const DisplayItem& item : *rules.box.items()) {
        if (const auto* r = item.as<RectItem>())
            tops.push_back(r->y);
    }
    ASSERT_EQ(tops.size(), 2u);
    // First rule: height 2, depth 0 on baseline 0; second: height 1.5, depth 0.5.
    EXPECT_NEAR(tops[0], -2, 1e-12);
    EXPECT_NEAR(tops[1] - tops[0], 0 + 1.5 + 0.1 + 2 - 1.5, 1e-9);
}

TEST(Paragraph, LastLineOfLessThanFortyPercentTakesAWordFromTheLineBefore)
{
    // "aaaaa aaaaa" fits in 6 em, but a last line of "b" alone would be 8 % of the width.
    const std::vector<TextLine> lines = textLines(paragraphOf("\\text{aaaaa aaaaa b}", "l", 6).box);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].words, QStringList({"aaaaa"}));
    EXPECT_EQ(lines[1].words, QStringList({"aaaaa", "b"}));
    // A last line at 40 % or more stays.
    const std::vector<TextLine> kept = textLines(paragraphOf("\\text{aaaaa aaaaa bbbbb}", "l", 6).box);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].words, QStringList({"aaaaa", "aaaaa"}));
}

TEST(Paragraph, MathBreaksBeforeRelationsAndOperators)
{
    const auto lineStarts = [](const QString& formula, double width) {
        Paragraph p = paragraphOf(formula, "l", width);
        const MathFont& font = p.formula.engine().font();
        std::map<double, std::pair<double, uint32_t>> starts;  // y -> leftmost x, code point
        const std::pair<int, uint32_t> known[] = {{font.glyph('+'), '+'}, {font.glyph('='), '='}};
        for (const DisplayItem& item : *p.box.items()) {
            const auto* g = item.as<GlyphItem>();
            if (!g)
                continue;
            uint32_t cp = 'x';
            for (const auto& [glyph, point] : known)
                cp = g->glyph == glyph ? point : cp;
            auto [it, added] = starts.try_emplace(g->y, g->x, cp);
            if (!added && g->x < it->second.first)
                it->second = {g->x, cp};
        }
        QString out;
        for (const auto& [y, start] : starts)
            out += QChar(char16_t(start.second));
        return out;
    };
    EXPECT_EQ(lineStarts("a+b=c+d", 1.5), "x+=+");
    // \linebreak forces a break anywhere, \nobreak forbids the one after the atom it follows.
    EXPECT_EQ(lineStarts("a+b\\linebreak c", 20), "xx");
    EXPECT_EQ(lineStarts("aaaa=bbbb", 3), "x=");
    EXPECT_EQ(lineStarts("aaaa\\nobreak=bbbb", 3), "x");
}

TEST(Paragraph, JustifiedLinesWithoutStretchKeepTheirWidth)
{
    // A line ended by \linebreak is not stretched.
    const std::vector<TextLine> forced = textLines(paragraphOf("\\text{a b}\\linebreak\\text{c d}", "j", 6).box);
    ASSERT_EQ(forced.size(), 2u);
    EXPECT_NEAR(forced[0].right, 1.5, 1e-9);
    // "Hyphen-" has no space to stretch: it stays 3.5 em at the left.
    const std::vector<TextLine> word = textLines(paragraphOf("\\text{Hyphenation Hyphenation}", "j", 4).box);
    ASSERT_GE(word.size(), 2u);
    EXPECT_EQ(word[0].words, QStringList({"Hy", "phen", "-"}));
    EXPECT_NEAR(word[0].left, 0, 1e-9);
    EXPECT_NEAR(word[0].right, 3.5, 1e-9);
}

TEST(ParagraphFractions, FitBreaksTheTooWideNumeratorIntoCentredLines)
{
    const auto parts = [](const QString& formula) {
        const Paragraph p = paragraphOf(formula, "l", 3);
        const RectItem* bar = nullptr;
        for (const DisplayItem& item : *p.box.items())
            bar = bar ? bar : item.as<RectItem>();
        EXPECT_TRUE(bar);
        std::map<double, std::pair<double, double>> lines;  // numerator baseline -> left, right
        for (const DisplayItem& item : *p.box.items()) {
            const auto* g = item.as<GlyphItem>();
            if (!g || !bar || g->y > bar->y)
                continue;
            auto [it, added] = lines.try_emplace(g->y, g->x, g->x + g->advance());
            it->second.first = std::min(it->second.first, g->x);
            it->second.second = std::max(it->second.second, g->x + g->advance());
        }
        return std::make_pair(bar ? *bar : RectItem(), lines);
    };
    // a+b+c+d+e+f in script style is wider than 3 - 0.24 em: lines no wider, centred.
    const auto [bar, lines] = parts("\\frac{a+b+c+d+e+f}{2}");
    EXPECT_GT(lines.size(), 1u);
    EXPECT_LE(bar.width, 2.76 + 1e-9);
    EXPECT_NEAR(bar.x, 0.12, 1e-9);
    double leftmost = 1e9;
    for (const auto& [y, extent] : lines) {
        EXPECT_GE(extent.first, bar.x - 1e-9);
        EXPECT_LE(extent.second, bar.x + bar.width + 0.05);  // glyph ink vs. advance and kerns
        leftmost = std::min(leftmost, extent.first);
    }
    EXPECT_NEAR(leftmost, bar.x, 1e-9);  // the widest line spans the bar
    // Baselines of the numerator's lines are 1.2 em x the script scale (0.7) apart or more.
    std::vector<double> ys;
    for (const auto& [y, extent] : lines)
        ys.push_back(y);
    for (size_t i = 1; i < ys.size(); ++i)
        EXPECT_GE(ys[i] - ys[i - 1], 0.84 - 1e-9);

    // A part without a break stays whole and wider.
    const auto [wideBar, wholeLines] = parts("\\frac{abcdefghij}{2}");
    EXPECT_EQ(wholeLines.size(), 1u);
    EXPECT_GT(wideBar.width, 2.76);
}

TEST(Paragraph, TheBreakerChargesTheWorkBudget)
{
    // All words fit on one wide line, so every end meets every earlier start: n words make
    // about n * n pairs of candidates (twice the words, with the spaces), and the pieces far
    // fewer steps.
    const auto steps = [](int words) {
        QString text;
        for (int i = 0; i < words; ++i)
            text += QStringLiteral("ab ");
        PreparedFormula f = prepared("\\text{" + text + "}");
        LayoutEngine& engine = f.engine();
        engine.setBudget(LayoutEngine::kMaxItems, 20000);
        try {
            engine.paragraph(*engine.result().root(), engine.initialContext(), "p", "l", 1000);
        } catch (const LimitExceeded&) {
            return false;
        }
        return true;
    };
    EXPECT_TRUE(steps(50));
    EXPECT_FALSE(steps(300));
}

TEST(Paragraph, NoRoomGivesOneLinePerWord)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double width : {0.0, -1.0, nan}) {
        const Paragraph p = paragraphOf("\\text{the quick brown fox}", "j", width);
        const std::vector<TextLine> lines = textLines(p.box);
        ASSERT_EQ(lines.size(), 4u) << width;
        EXPECT_EQ(lines[0].words, QStringList({"the"})) << width;
        EXPECT_EQ(p.box.width(), 0) << width;
        // A math paragraph breaks at every candidate.
        std::vector<double> ys;
        const Paragraph math = paragraphOf("a=b+c", "l", width);
        for (const DisplayItem& item : *math.box.items()) {
            if (const auto* g = item.as<GlyphItem>(); g && std::find(ys.begin(), ys.end(), g->y) == ys.end())
                ys.push_back(g->y);
        }
        EXPECT_EQ(ys.size(), 3u) << width;
    }
}

TEST(Paragraph, UnreachableCostsEndTheWalkBack)
{
    // A chunk of NaN width makes every line through it cost NaN; behind a forced break no
    // other line can reach the end, which is left without a predecessor. The paragraph is
    // then one line instead of a walk back that never ends.
    const auto chunk = [](double width, std::optional<int> penalty) {
        Chunk c;
        c.box = Box(width, 0.7, 0.2);
        c.type = AtomType::ord;
        c.penalty = penalty;
        return c;
    };
    PreparedFormula f = prepared(QString());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Chunk> chunks{chunk(1, -10000), chunk(1, 0), chunk(nan, std::nullopt)};
    EXPECT_EQ(f.engine().breakLines(chunks, 1).size(), 1u);
    EXPECT_EQ(f.engine().breakLines({}, 1).size(), 1u);
}
