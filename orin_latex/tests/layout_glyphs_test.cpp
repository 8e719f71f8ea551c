// Glyph boxes: stretched glyphs (variants and assemblies), math alphabets, and symbols with
// their lookup order, script sizes, numbers and negations.
#include "orin_latex/src/font/cff_index.h"
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/alphabets.h"
#include "orin_latex/src/layout/stretchy.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// Returns a reference to the font object that layouts use by default, so tests can compare its
// address with GlyphItem::font.
const MathFont& lm() { return MathFont::latinModern(); }

// Copies the glyph items in order and skips text and path items. A symbol that fell back to text
// therefore shows up as a missing glyph in the size checks.
std::vector<GlyphItem> glyphItems(const Box& box)
{
    std::vector<GlyphItem> glyphs;
    for (const DisplayItem& item : *box.items()) {
        if (const auto* g = item.as<GlyphItem>())
            glyphs.push_back(*g);
    }
    return glyphs;
}

std::vector<GlyphItem> glyphsOf(const QString& formula) { return glyphItems(layoutOf(formula)->box()); }

// The layout with STIX Two Math as main font.
std::shared_ptr<const MathLayout> stixLayoutOf(const QString& formula)
{
    // The engine is built directly because its constructor takes the main font, which layoutOf has
    // no parameter for. The layout comes back as a shared pointer, so it outlives this local
    // engine.
    LayoutEngine engine(parseLatex(formula), {}, std::make_shared<FixedShaper>(), MathFont::stixTwo());
    return engine.unbroken();
}

}  // namespace

TEST(StretchVertical, ParenthesisTakesTheFirstVariantReachingTheTargetThenTheAssembly)
{
    const Stretcher stretcher(lm());
    const int paren = lm().glyph('(');
    const std::optional<StretchInfo> info = lm().verticalStretch(paren);
    ASSERT_TRUE(info);
    // The expected glyph is worked out from the font's own table: the first variant, in table
    // order, whose advance is at least the target. No glyph number is written into the test, so it
    // does not depend on the numbering in the font.
    for (double target : {1.2, 1.8, 2.4}) {
        int expected = 0;
        for (const auto& [glyph, advance] : info->variants) {
            if (advance >= target) {
                expected = glyph;
                break;
            }
        }
        // Zero means that no variant reached the target, in which case the comparison below would
        // have nothing valid to compare with.
        ASSERT_NE(expected, 0) << target;
        const std::vector<GlyphItem> glyphs = glyphItems(stretcher.vertical(paren, {}, target, 1));
        ASSERT_EQ(glyphs.size(), 1u) << target;
        EXPECT_EQ(glyphs[0].glyph, expected) << target;
        EXPECT_TRUE(glyphs[0].mirrorable);
    }
    // Past the largest variant: the assembly, which stands on the baseline.
    ASSERT_LT(info->variants.back().second, 3.0);
    const Box tall = stretcher.vertical(paren, {}, 3.0, 1);
    // At 3.0 one copy of each part is enough, so the glyph count equals the part count. A target
    // that needs repeated extenders would give more glyphs.
    EXPECT_EQ(glyphItems(tall).size(), size_t(info->parts.size()));
    EXPECT_GE(tall.height(), 3.0);
    EXPECT_EQ(tall.depth(), 0);
    // A target the glyph itself reaches gives the glyph.
    const std::vector<GlyphItem> small = glyphItems(stretcher.vertical(paren, {}, 0.1, 1));
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].glyph, paren);
}

TEST(StretchVertical, AGlyphWithoutAssemblyStopsAtItsLastVariant)
{
    const Stretcher stretcher(lm());
    int glyph = 0;
    std::optional<StretchInfo> info;
    // Searches the candidates for a glyph that has variants but no assembly parts, since which one
    // qualifies depends on the font's data. On the break, info still belongs to the chosen glyph,
    // and the checks below rely on that.
    for (char32_t cp : {U'\u27E8', U'\u2211', U'\u222B', U'\u2044', U'/', U'\u22C3'}) {
        info = lm().verticalStretch(lm().glyph(cp));
        if (lm().glyph(cp) && info && !info->variants.isEmpty() && info->parts.isEmpty()) {
            glyph = lm().glyph(cp);
            break;
        }
    }
    ASSERT_NE(glyph, 0);
    // A target of 100 is far beyond what a variant offers. Without parts to assemble, the result
    // is the largest variant, shorter than asked, rather than an empty box.
    const std::vector<GlyphItem> glyphs = glyphItems(stretcher.vertical(glyph, {}, 100, 1));
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].glyph, info->variants.back().first);
}

TEST(StretchHorizontal, AHugeArrowStopsAtFiveHundredExtenders)
{
    qint64 charged = 0;
    // The callback adds up what the stretcher charges for its work, so the test can compare the
    // charge with the glyphs actually placed.
    const Stretcher stretcher(lm(), [&charged](qint64 n) { charged += n; });
    const int arrow = lm().glyph(0x2190);
    const std::optional<StretchInfo> info = lm().horizontalStretch(arrow);
    ASSERT_TRUE(info && !info->parts.isEmpty());
    const Box box = stretcher.horizontal(arrow, {}, 1000, 1);
    const std::vector<GlyphItem> glyphs = glyphItems(box);
    qsizetype extenders = 0, fixed = 0;
    double length = 0;
    // The conditional picks which counter to raise: extenders may be repeated, while fixed parts
    // appear once.
    for (const StretchPart& p : info->parts)
        (p.extender ? extenders : fixed) += 1;
    ASSERT_GT(extenders, 0);
    // Each extender is repeated up to the limit. With one fixed part and one extender, a limit of
    // 500 would give 501 glyphs and 500 joints.
    const qsizetype parts = fixed + extenders * Stretcher::kMaxRepeats;
    EXPECT_EQ(qsizetype(glyphs.size()), parts);
    EXPECT_EQ(charged, parts);
    for (const StretchPart& p : info->parts)
        length += p.fullAdvance * (p.extender ? Stretcher::kMaxRepeats : 1);
    // Neighbouring parts overlap, and n parts have n - 1 joints. At the repeat limit each joint
    // uses the smallest overlap, which gives the greatest length this many parts can reach.
    length -= double(parts - 1) * lm().minConnectorOverlap();
    EXPECT_NEAR(box.width(), length, 1e-9);
    // The arrow stays short of the 1000 asked for, which shows that the limit and not the target
    // ended the repetition.
    EXPECT_LT(box.width(), 1000);
}

TEST(StretchHorizontal, FitTiesTakeTheEarlierVariant)
{
    const Stretcher stretcher(lm());
    // Glyphs with horizontal variants and an assembly: braces, brackets and arrows.
    for (char32_t cp : {U'\u23DE', U'\u23DF', U'\u23B4', U'\u23B5', U'\u2190', U'\u2192', U'\u2194'}) {
        const int glyph = lm().glyph(cp);
        const std::optional<StretchInfo> info = glyph ? lm().horizontalStretch(glyph) : std::nullopt;
        if (!info || info->parts.isEmpty() || info->variants.size() < 2)
            continue;
        const double a0 = info->variants[0].second, a1 = info->variants[1].second;
        // Halfway between the first two variants both are equally far from the target, so the
        // choice depends on the tie rule alone.
        const double target = (a0 + a1) / 2;
        // Length of the assembly without extenders. Starting from one overlap and adding each
        // fixed advance less an overlap leaves n - 1 overlaps subtracted: two parts of 0.5 with an
        // overlap of 0.1 give 0.1 + 0.4 + 0.4 = 0.9.
        double shortest = lm().minConnectorOverlap();
        for (const StretchPart& p : info->parts)
            shortest += p.extender ? 0 : p.fullAdvance - lm().minConnectorOverlap();
        // A target the assembly could reach is skipped, because then the variants are not the only
        // choice. The midpoint is also rounded, so the two distances are compared exactly and a
        // near tie is passed over.
        if (target >= shortest || std::abs(target - a0) != std::abs(a1 - target))
            continue;
        const std::vector<GlyphItem> glyphs = glyphItems(stretcher.horizontalFit(glyph, {}, target, 1));
        ASSERT_EQ(glyphs.size(), 1u);
        EXPECT_EQ(glyphs[0].glyph, info->variants[0].first) << quint32(cp);
        // One glyph with a true tie settles the rule. The skip below is reached only when no
        // candidate qualified.
        return;
    }
    GTEST_SKIP() << "no glyph of the font has an exact tie below its shortest assembly";
}

TEST(AlphabetStyledCodePoint, EveryVariantMapsLettersDigitsAndGreek)
{
    using V = MathVariant;
    // Where Unicode has no styled form, the character is expected back unchanged: script and
    // fraktur keep plain digits and Greek, and sans maps Greek only in its bold forms. Bold italic
    // shares the bold digits, as sans italic shares the sans ones.
    struct Case {
        MathVariant variant;
        char32_t capitalA, smallZ, digit5, alpha, omegaCapital;
    } cases[] = {
        {V::normal, U'A', U'z', U'5', 0x3B1, 0x3A9},
        {V::bold, 0x1D400, 0x1D433, 0x1D7D3, 0x1D6C2, 0x1D6C0},
        {V::italic, 0x1D434, 0x1D467, U'5', 0x1D6FC, 0x1D6FA},
        {V::boldItalic, 0x1D468, 0x1D49B, 0x1D7D3, 0x1D736, 0x1D734},
        {V::script, 0x1D49C, 0x1D4CF, U'5', 0x3B1, 0x3A9},
        {V::boldScript, 0x1D4D0, 0x1D503, U'5', 0x3B1, 0x3A9},
        {V::fraktur, 0x1D504, 0x1D537, U'5', 0x3B1, 0x3A9},
        {V::boldFraktur, 0x1D56C, 0x1D59F, U'5', 0x3B1, 0x3A9},
        {V::doubleStruck, 0x1D538, 0x1D56B, 0x1D7DD, 0x3B1, 0x3A9},
        {V::doubleStruckItalic, U'A', U'z', U'5', 0x3B1, 0x3A9},
        {V::sans, 0x1D5A0, 0x1D5D3, 0x1D7E7, 0x3B1, 0x3A9},
        {V::sansBold, 0x1D5D4, 0x1D607, 0x1D7F1, 0x1D770, 0x1D76E},
        {V::sansItalic, 0x1D608, 0x1D63B, 0x1D7E7, 0x3B1, 0x3A9},
        {V::sansBoldItalic, 0x1D63C, 0x1D66F, 0x1D7F1, 0x1D7AA, 0x1D7A8},
        {V::monospace, 0x1D670, 0x1D6A3, 0x1D7FB, 0x3B1, 0x3A9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(styledCodePoint(U'A', c.variant), c.capitalA) << toString(c.variant).toStdString();
        EXPECT_EQ(styledCodePoint(U'z', c.variant), c.smallZ) << toString(c.variant).toStdString();
        EXPECT_EQ(styledCodePoint(U'5', c.variant), c.digit5) << toString(c.variant).toStdString();
        EXPECT_EQ(styledCodePoint(0x3B1, c.variant), c.alpha) << toString(c.variant).toStdString();
        EXPECT_EQ(styledCodePoint(0x3A9, c.variant), c.omegaCapital) << toString(c.variant).toStdString();
    }
    // The holes of the block are filled from Letterlike Symbols.
    EXPECT_EQ(styledCodePoint(U'h', V::italic), 0x210Eu);
    // Double-struck R would be 0x1D538 + 17 = 0x1D549 by plain offset, but that code point is
    // unassigned, so the result must be the older character.
    EXPECT_EQ(styledCodePoint(U'R', V::doubleStruck), 0x211Du);
    EXPECT_EQ(styledCodePoint(U'B', V::script), 0x212Cu);
    EXPECT_EQ(styledCodePoint(U'C', V::fraktur), 0x212Du);
    // Double-struck italic exists for a few letters only. The e has its own character, while A and
    // z in the table above stay as they are.
    EXPECT_EQ(styledCodePoint(U'e', V::doubleStruckItalic), 0x2147u);
    EXPECT_EQ(styledCodePoint(0x131, V::italic), 0x1D6A4u);
    // Dotless i has an italic form but no bold one, so the bold variant returns it unchanged.
    EXPECT_EQ(styledCodePoint(0x131, V::bold), 0x131u);
    // The bold Greek capitals start at 0x1D6A8 for Alpha. Offset 17 falls between Rho at 16 and
    // Sigma at 18, where the Greek block itself has a gap, and holds the theta symbol.
    EXPECT_EQ(styledCodePoint(0x3F4, V::bold), 0x1D6A8u + 17);
    EXPECT_EQ(styledCodePoint(0x2202, V::italic), 0x1D715u);
    EXPECT_EQ(toString(V::boldItalic), QStringLiteral("MathVariant.boldItalic"));
}

TEST(AlphabetCommands, FormulasDrawTheStyledGlyphs)
{
    // The commands add rules on top of styledCodePoint. \mathsf{\alpha} draws the bold sans alpha,
    // although the sans variant alone leaves alpha unchanged. Where an alphabet lacks a character,
    // letters fall back to the default italic, as in \mathsfup{\alpha} and \mathbbit{x}, and the
    // digit in \mathcal{1} stays plain. Capital Greek is upright by default and small Greek is
    // italic; \boldsymbol keeps that difference.
    struct Case {
        const char* formula;
        std::vector<char32_t> codePoints;
    } cases[] = {
        {"\\mathbb{R}\\mathbb{A}\\mathcal{B}\\mathfrak{C}h\\boldsymbol{\\Gamma}\\mathsf{\\alpha}",
         {0x211D, 0x1D538, 0x212C, 0x212D, 0x210E, 0x1D6AA, 0x1D770}},
        {"x\\Gamma\\gamma\\partial\\nabla", {0x1D465, 0x393, 0x1D6FE, 0x1D715, 0x2207}},
        {"\\mathbb{1}\\mathit{1}\\mathcal{1}\\boldsymbol{1}", {0x1D7D9, U'1', U'1', 0x1D7CF}},
        {"\\boldsymbol{\\gamma}\\boldsymbol{x}", {0x1D738, 0x1D499}},
        {"\\mathsfup{\\alpha}\\mathsf{x}", {0x1D6FC, 0x1D5D1}},
        {"\\mathbbit{d}\\mathbbit{x}", {0x2146, 0x1D465}},
        {"\\mathrm{x}", {U'x'}},
    };
    for (const Case& c : cases) {
        const std::vector<GlyphItem> glyphs = glyphsOf(QString::fromUtf8(c.formula));
        ASSERT_EQ(glyphs.size(), c.codePoints.size()) << c.formula;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            // A code point the font lacks would map to glyph 0, so this rules out a match between
            // two missing glyphs.
            ASSERT_NE(lm().glyph(c.codePoints[i]), 0) << c.formula << " " << i;
            EXPECT_EQ(glyphs[i].glyph, lm().glyph(c.codePoints[i])) << c.formula << " " << i;
        }
    }
}

TEST(SymbolLookup, MainFontThenFallbackFontThenText)
{
    const std::vector<GlyphItem> main = glyphsOf(QStringLiteral("x"));
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].font, &lm());

    // A character Latin Modern lacks and STIX has comes from STIX.
    bool found = false;
    for (char32_t cp : {0x29C9u, 0x2B50u, 0x2A7Fu, 0x2ADBu, 0x27C2u, 0x2980u, 0x299Au, 0x2B1Bu}) {
        const QString text = QString::fromUcs4(&cp, 1);
        const ParseResult parsed = parseLatex(text);
        // A candidate counts only if Latin Modern lacks it, STIX has it and it parses to a single
        // symbol node. Otherwise the glyph found would say nothing about the order of the fonts.
        if (lm().glyph(cp) || !MathFont::stixTwo().glyph(cp) || parsed.root()->nodes().size() != 1 ||
            !parsed.root()->nodes().front()->as<SymbolNode>())
            continue;
        const std::vector<GlyphItem> glyphs = glyphsOf(text);
        ASSERT_EQ(glyphs.size(), 1u) << quint32(cp);
        EXPECT_EQ(glyphs[0].font, &MathFont::stixTwo());
        EXPECT_EQ(glyphs[0].glyph, MathFont::stixTwo().glyph(cp));
        found = true;
        break;
    }
    // Without this check the loop could pass over each candidate and the test would succeed with
    // the fallback untested.
    EXPECT_TRUE(found);

    // Neither font: the text shaper in the current text font.
    const auto cjk = layoutOf(QStringLiteral("\u4E00"));
    // No glyph item may appear: a character missing from both fonts must not be drawn as glyph 0
    // of either.
    EXPECT_TRUE(glyphItems(cjk->box()).empty());
    const std::vector<TextItem> texts = textItems(cjk->box());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QStringLiteral("\u4E00"));
}

TEST(SymbolLookup, ScriptStylesTakeTheFontsScriptAlternates)
{
    for (const MathFont* font : {&lm(), &MathFont::stixTwo()}) {
        // 0x1D465 is the math italic x, the glyph a plain x is drawn with. The script alternates
        // are looked up from it, not from the upright letter.
        const int x = font->glyph(0x1D465);
        struct Case {
            const char* formula;
            int level;
            const char* scale;
        } cases[] = {{"\\scriptstyle x", 1, "scriptPercentScaleDown"},
                     {"\\scriptscriptstyle x", 2, "scriptScriptPercentScaleDown"}};
        for (const Case& c : cases) {
            // Both branches yield a layout whose main font is the one under test, so the same
            // checks serve both fonts.
            const auto layout = font == &lm() ? layoutOf(QString::fromUtf8(c.formula))
                                              : stixLayoutOf(QString::fromUtf8(c.formula));
            const std::vector<GlyphItem> glyphs = glyphItems(layout->box());
            ASSERT_EQ(glyphs.size(), 1u) << c.formula;
            EXPECT_EQ(glyphs[0].font, font);
            EXPECT_EQ(glyphs[0].glyph, font->scriptVariant(x, c.level)) << c.formula;
            // The base size is 1, so the glyph's size equals the font's own scale constant for
            // that level.
            EXPECT_DOUBLE_EQ(glyphs[0].size, font->constant(QString::fromUtf8(c.scale))) << c.formula;
        }
    }
    // Latin Modern has its own script-size x.
    EXPECT_NE(lm().scriptVariant(lm().glyph(0x1D465), 1), lm().glyph(0x1D465));
}

TEST(SymbolNumbers, DigitsAndSeparatorsFormIslands)
{
    // An entry of nullopt marks an item outside any number. In the first case 3.14 is island 1,
    // the plus has none, 1,000 is island 2, and the last 3 is island 3. A separator joins only
    // when a digit follows, so the point before x and the one ending "1." stay outside. Digits
    // after \large get no island, while those inside \color do.
    struct Case {
        const char* formula;
        std::vector<std::optional<int>> islands;  // per glyph
    } cases[] = {
        {"3.14+1,000+3.x", {1, 1, 1, 1, std::nullopt, 2, 2, 2, 2, 2, std::nullopt, 3, std::nullopt, std::nullopt}},
        {"\\large 12", {std::nullopt, std::nullopt}},
        {"\\color{red}{12}", {1, 1}},
        {"1.", {1, std::nullopt}},
    };
    for (const Case& c : cases) {
        const auto layout = layoutOf(QString::fromUtf8(c.formula));
        std::vector<std::optional<int>> islands;
        // Goes through all display items, not just glyphs, so an unexpected item changes the
        // length of the list and fails the comparison.
        for (const DisplayItem& item : *layout->items())
            islands.push_back(item.info.island);
        EXPECT_EQ(islands, c.islands) << c.formula;
    }
}

TEST(SymbolComposite, NegationCentresASlashOnTheSymbol)
{
    const auto negated = layoutOf(QStringLiteral("\\not a"));
    const auto plain = layoutOf(QStringLiteral("a"));
    const auto slash = layoutOf(QStringLiteral("\\mathord{/}"));
    const std::vector<GlyphItem> glyphs = glyphItems(negated->box());
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].glyph, lm().glyph(0x1D44E));
    EXPECT_EQ(glyphs[1].glyph, lm().glyph('/'));
    // Centring shifts the slash by half the difference in width: a symbol 0.6 wide and a slash 0.5
    // wide give 0.05. A slash wider than the symbol gives a negative x and sticks out on both
    // sides.
    EXPECT_NEAR(glyphs[1].x, (plain->box().width() - slash->box().width()) / 2, 1e-9);
    // The slash adds no width, so negating a symbol does not move what follows it.
    EXPECT_NEAR(negated->box().width(), plain->box().width(), 1e-9);
    EXPECT_NEAR(negated->box().height(), std::max(plain->box().height(), slash->box().height()), 1e-9);
}

TEST(SymbolComposite, DotsInvisibleCharactersAndWords)
{
    const auto vdots = layoutOf(QStringLiteral("\\vdots"));
    EXPECT_EQ(vdots->box().depth(), 0);
    // The dots are three separate glyphs stacked above the baseline, hence the depth of 0 checked
    // above.
    EXPECT_EQ(glyphItems(vdots->box()).size(), 3u);
    EXPECT_EQ(glyphItems(layoutOf(QStringLiteral("\\ldots"))->box()).size(), 3u);
    // A zero-width joiner alone shows nothing; after a letter it is dropped.
    EXPECT_EQ(layoutOf(QStringLiteral("\u200D"))->items()->size(), 0u);
    const std::vector<GlyphItem> marked = glyphsOf(QStringLiteral("a\u200D"));
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].glyph, lm().glyph(0x1D44E));
    // Arabic letters are one text run; a Latin letter splits them.
    struct Case {
        const char* formula;
        std::vector<QString> texts;
    } cases[] = {
        {"\u0627\u0628\u062A", {QStringLiteral("\u0627\u0628\u062A")}},
        {"\u0627\u0628x\u062A", {QStringLiteral("\u0627\u0628"), QStringLiteral("\u062A")}},
    };
    // In the second case the x is a glyph item and so does not appear among the texts. Its effect
    // is that the letters around it come back as two runs instead of one.
    for (const Case& c : cases) {
        std::vector<QString> texts;
        for (const TextItem& t : textItems(layoutOf(QString::fromUtf8(c.formula))->box()))
            texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts) << c.formula;
    }
}

TEST(StretchHorizontal, ScaledAccentsStretchTheLastVariantsOutline)
{
    const Stretcher stretcher(lm());
    int accent = 0;
    std::optional<StretchInfo> info;
    for (char32_t cp : {U'\u0302', U'\u0303', U'\u030C', U'\u0306'}) {
        const int g = lm().glyph(cp);
        info = g ? lm().horizontalStretch(g) : std::nullopt;
        // Only an accent with variants and no assembly is suitable, because a glyph with parts is
        // lengthened by repeating them instead of being scaled.
        if (info && !info->variants.isEmpty() && info->parts.isEmpty()) {
            accent = g;
            break;
        }
    }
    ASSERT_NE(accent, 0);
    const double last = info->variants.back().second;
    // Twice the last variant's advance is out of reach for the variants, so the outline is scaled
    // by 2 along its width.
    const Box wide = stretcher.horizontalScaled(accent, {}, 2 * last, 1);
    EXPECT_NEAR(wide.width(), 2 * last, 1e-9);
    ASSERT_EQ(wide.items()->size(), 1u);
    // A scaled glyph can no longer be drawn as a plain glyph item, so the box holds its outline as
    // a filled path.
    const auto* path = wide.items()->front().as<PathItem>();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->fill);
    // The height is still that of the unscaled last variant: the stretch is horizontal only.
    EXPECT_NEAR(wide.height(), lm().metrics(info->variants.back().first).height, 1e-9);
    // Within reach of a variant it is that variant, as `horizontal` gives it.
    const std::vector<GlyphItem> near = glyphItems(stretcher.horizontalScaled(accent, {}, last, 1));
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].glyph, glyphItems(stretcher.horizontal(accent, {}, last, 1))[0].glyph);
    // A glyph with an assembly is never scaled.
    const int arrow = lm().glyph(0x2192);
    const Box scaled = stretcher.horizontalScaled(arrow, {}, 5, 1);
    const Box plain = stretcher.horizontal(arrow, {}, 5, 1);
    EXPECT_EQ(scaled.width(), plain.width());
    EXPECT_EQ(glyphItems(scaled).size(), glyphItems(plain).size());
}

TEST(StretchVertical, AnAssemblyLongerThanTheTargetSpreadsTheExcessOverItsJoints)
{
    const Stretcher stretcher(lm());
    const int paren = lm().glyph('(');
    const std::optional<StretchInfo> info = lm().verticalStretch(paren);
    ASSERT_TRUE(info && info->parts.size() >= 2);
    // Just past the largest variant one copy of each extender is already long enough.
    double total = 0, maxShrink = 0;
    for (qsizetype j = 0; j < info->parts.size(); ++j) {
        total += info->parts[j].fullAdvance;
        if (j + 1 < info->parts.size())
            maxShrink += std::max(lm().minConnectorOverlap(),
                                  std::min(info->parts[j].endConnector, info->parts[j + 1].startConnector));
    }
    // The target lies just above both the largest variant, so that the assembly is used, and the
    // shortest length of one copy of each part. Two parts of 1 with connectors of 0.3 and a
    // minimum overlap of 0.02 span 1.7 to 1.98; a target of 1.71 then needs an overlap of 0.29.
    const double target = std::max(info->variants.back().second + 0.01, total - maxShrink + 0.01);
    // The target must lie below the length at minimum overlap, or there would be no excess to
    // spread.
    ASSERT_LT(target, total - double(info->parts.size() - 1) * lm().minConnectorOverlap());
    const Box box = stretcher.vertical(paren, {}, target, 1);
    EXPECT_EQ(glyphItems(box).size(), size_t(info->parts.size()));
    EXPECT_GE(box.height(), target - 1e-9);
    // A box shorter than the length at minimum overlap shows that the joints overlap by more than
    // the minimum.
    EXPECT_LT(box.height(), total - double(info->parts.size() - 1) * lm().minConnectorOverlap());
}

TEST(SymbolComposite, ALoneSurrogateIsACodePointOfItsOwn)
{
    // A high surrogate with no low one after it. It is a single UTF-16 unit, so the hand-built
    // nodes span 0 to 1.
    const QString lone(QChar(0xD800));
    const auto node = makeNode<SymbolNode>(SourceSpan(0, 1), lone, AtomType::ord);
    const ParseResult result(SourceText(lone), makeNode<RowNode>(SourceSpan(0, 1), NodeList{node}), {});
    const auto layout = prepareFormula(result, {}, std::make_shared<FixedShaper>()).layoutAt();
    const std::vector<TextItem> texts = textItems(layout->box());
    ASSERT_EQ(texts.size(), 1u);
    // The unit must arrive unchanged, neither dropped nor turned into a replacement character.
    EXPECT_EQ(texts[0].text, lone);
}

TEST(SymbolRuns, WordsAndTypedRadicalsTakeTheFollowingScripts)
{
    // The kinds and spans of the records directly below the root row.
    const auto topRecords = [](const QString& formula) {
        LayoutEngine engine(parseLatex(formula), {}, std::make_shared<FixedShaper>(), lm());
        LayoutTrace trace;
        // The trace has to be attached before unbroken() runs, since it is filled during layout.
        // The layout itself is discarded.
        engine.setTrace(&trace);
        engine.unbroken();
        std::vector<std::pair<QString, SourceSpan>> out;
        // Records are kept in one flat list and refer to each other by index; roots() holds the
        // indices of the outermost ones.
        const LayoutTrace::Record& root = trace.records()[size_t(trace.roots().front())];
        for (const LayoutTrace::Entry& e : root.entries) {
            // A negative index marks an entry without a record of its own, which is left out.
            if (e.record >= 0)
                out.push_back({trace.records()[size_t(e.record)].kind, trace.records()[size_t(e.record)].span});
        }
        return out;
    };
    using Records = std::vector<std::pair<QString, SourceSpan>>;
    // A superscript on the last Arabic letter applies to the whole word.
    EXPECT_EQ(topRecords(QStringLiteral("\u0627\u0628^2")), (Records{{QStringLiteral("scripts"), {0, 4}}}));
    // Without a script the two letters form one word over 0 to 2, and the plus is a separate
    // symbol.
    EXPECT_EQ(topRecords(QStringLiteral("\u0627\u0628+")),
              (Records{{QStringLiteral("word"), {0, 2}}, {QStringLiteral("sym"), {2, 3}}}));
    // The root sign takes the base; the script stays outside the root.
    EXPECT_EQ(topRecords(QStringLiteral("\u221Ax^2")), (Records{{QStringLiteral("scripts"), {0, 4}}}));
    // Without a script the root itself is the top record and covers the sign and its base.
    EXPECT_EQ(topRecords(QStringLiteral("\u221Ax")), (Records{{QStringLiteral("sqrt"), {0, 2}}}));
    EXPECT_EQ(topRecords(QStringLiteral("\u221A+")).size(), 2u);  // no root before a bin
    EXPECT_EQ(topRecords(QStringLiteral("12.5")), (Records{{QStringLiteral("number"), {0, 4}}}));
}

// A letter of a script the math fonts do not hold goes straight to its substitute: laying it
// out in a script decodes no fallback font.
TEST(LayoutGlyphsDeathTest, ALetterOfAnotherScriptDecodesNoFallbackFont)
{
    // The threadsafe style runs the test binary afresh for the child process. With a plain fork
    // the child would inherit fonts that earlier tests had already decoded, and the count would
    // not start from zero.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The decode count exists in the child's memory only, so the child checks it and reports
    // through its exit code: 0 for no decode, 1 otherwise.
    EXPECT_EXIT(
        {
            (void)layoutOf(QStringLiteral("x^") + QChar(0x05D0) + QStringLiteral("+y_") + QChar(0x0628));
            std::exit(embeddedFontDecodes(EmbeddedMathFont::stixTwo) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A glyph the font cannot read is one missing glyph: an empty box of its advance, with a
// warning naming it; the rest of the formula is drawn.
TEST(LayoutGlyphs, AnUnreadableGlyphIsLeftBlankAndTheRestDrawn)
{
    QByteArray bytes = latinModernMathBytes();
    const auto intact = MathFont::fromBytes(bytes);
    const int b = intact->glyph(0x1D44F);  // the math italic b of "a+b"
    // Its charstring made a run of rmoveto on an empty stack.
    const FontReader reader(bytes);
    const int64_t cff = intact->font().table("CFF ");
    // The third byte of the CFF header holds the header's size, which is where the name index
    // starts. The index of top dictionaries follows directly after it.
    const CffIndex names(reader, cff + reader.u8(cff + 2));
    const CffIndex top(reader, names.end());
    const auto [dictStart, dictEnd] = top.item(0);
    // The dictionary gives the offset of the charstrings from the start of the CFF table, so the
    // table's own position is added.
    const CffIndex charStrings(reader, cff + *cff::parseDict(reader, dictStart, dictEnd).integer(cff::kCharStrings));
    const auto [from, to] = charStrings.item(b);
    // Operator 21 is rmoveto, which needs two operands. Overwriting the bytes in place keeps the
    // length, so the offsets in the font stay valid and only this glyph is damaged.
    for (int64_t i = from; i < to; ++i) bytes[qsizetype(i)] = char(21);
    const auto damaged = MathFont::fromBytes(bytes);
    ASSERT_TRUE(damaged->unreadable(b));
    // The a stays readable, which confirms that the damage is confined to the b.
    EXPECT_FALSE(damaged->unreadable(intact->glyph(0x1D44E)));

    // Hides the function of the same name above: this one takes a finished layout, because the
    // engines here use their own fonts.
    const auto glyphsOf = [](const MathLayout& layout) {
        std::vector<GlyphItem> glyphs;
        for (const DisplayItem& item : *layout.items()) {
            if (const auto* g = item.as<GlyphItem>())
                glyphs.push_back(*g);
        }
        return glyphs;
    };
    LayoutEngine whole(parseLatex(QStringLiteral("a+b")), {}, std::make_shared<FixedShaper>(), *intact);
    LayoutEngine blank(parseLatex(QStringLiteral("a+b")), {}, std::make_shared<FixedShaper>(), *damaged);
    const auto expected = whole.unbroken(), shown = blank.unbroken();
    // The damaged glyph is reported as a warning only and does not put the whole layout into a
    // fault state.
    EXPECT_FALSE(blank.fault());
    // The unreadable b keeps its place as a glyph item with its own number; just its outline is
    // empty.
    ASSERT_EQ(glyphsOf(*shown).size(), 3);
    EXPECT_EQ(glyphsOf(*shown).back().glyph, b);
    EXPECT_TRUE(damaged->outline(b).commands().isEmpty());
    // Equal widths show that the b keeps its advance, so surrounding material does not move when a
    // glyph is blank.
    EXPECT_DOUBLE_EQ(shown->box().width(), expected->box().width());
    ASSERT_EQ(blank.warnings().size(), 1);
    EXPECT_EQ(blank.warnings().front().code, DiagnosticCode::unreadableGlyph);
    EXPECT_EQ(blank.warnings().front().severity, Severity::warning);
    EXPECT_TRUE(blank.warnings().front().message.startsWith(QStringLiteral("Glyph %1 of the math font cannot be read").arg(b)));
    // The intact font serves as the control: the same formula gives no warning, so the one above
    // comes from the damage.
    EXPECT_TRUE(whole.warnings().isEmpty());
}
