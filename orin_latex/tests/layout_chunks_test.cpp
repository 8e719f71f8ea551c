// Row dispatch and atom chunks: TeX's bin-to-ord rules, inter-atom spacing by style,
// transparent size switches, invisible and ideographic symbols, and the break penalties of
// rows that are broken into lines.
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// The chunks of a formula's root row: "ord", "bin", "glue 1.000", "space 0.222", with
// ":P" after a chunk that carries penalty P.
QStringList rowChunkText(const QString& formula, LineBreaking mode = LineBreaking::none)
{
    // The formula stays in a named local because engine is held by reference and used until the
    // loop is done.
    PreparedFormula f = prepared(formula);
    LayoutEngine& engine = f.engine();
    // The pieces are built afresh from the root row's nodes, starting from the engine's initial
    // context, so a size or style switch written in the formula takes effect from its own place in
    // the row.
    PieceList pieces = engine.paragraphPieces(engine.result().root()->nodes(), engine.initialContext());
    QStringList out;
    for (const Chunk& c : atomChunks(pieces, mode)) {
        // Spacing chunks are discardable and have no penalty; glue chunks made of nodes
        // (spaces, the ideographic space) are neither.
        QString text;
        // A chunk with a type is an atom and prints its name. One without a type is told apart
        // only by its flags, so a discardable chunk that did carry a penalty would print as glue.
        if (c.type)
            text = name(*c.type);
        else
            text = (c.discardable && !c.penalty ? QStringLiteral("space ") : QStringLiteral("glue ")) +
                   lengthText(c.box.width());
        // The test is on the optional and not on its value, so a penalty of 0 still prints:
        // "ord:0" is a permitted break at no cost, while plain "ord" has no break after it.
        if (c.penalty)
            text += u':' + QString::number(*c.penalty);
        out << text;
    }
    return out;
}

// Takes the types by value because binToOrd rewrites them in place through pointers. The caller's
// list is untouched, and the changed copy is what gets named.
QStringList typesAfterBinToOrd(std::vector<AtomType> types)
{
    // The pointers go into the vector's own storage, so types must not grow or shrink between here
    // and the last read.
    std::vector<AtomType*> refs;
    for (AtomType& t : types)
        refs.push_back(&t);
    binToOrd(refs);
    QStringList out;
    for (AtomType t : types)
        out << name(t);
    return out;
}

// Builds an atom without going through the parser, for tests that feed atomChunks directly. Only a
// text of exactly one UTF-16 unit sets symbolUnit; with the default empty text it keeps its
// initial value.
AtomPiece plainAtom(AtomType type, const QString& text = {})
{
    // Static, so the empty formula is prepared once, on the first call, and later atoms reuse the
    // same context.
    static const LayoutContext context = prepared(QString()).engine().initialContext();
    AtomPiece a;
    a.type = type;
    a.setContext(context);
    if (text.size() == 1)
        a.symbolUnit = text[0].unicode();
    return a;
}

}  // namespace

TEST(LayoutChunks, BinToOrd)
{
    using T = AtomType;
    // The first bin has nothing to its left, so it becomes ord. The second then stands between two
    // ords and stays bin, which shows that the pass must see its own earlier changes.
    EXPECT_EQ(typesAfterBinToOrd({T::bin, T::bin, T::ord}), QStringList({"ord", "bin", "ord"}));
    // Here the right neighbour decides: a bin directly before a rel has no right operand and turns
    // into ord.
    EXPECT_EQ(typesAfterBinToOrd({T::ord, T::bin, T::rel}), QStringList({"ord", "ord", "rel"}));
    // The end of the row counts like a missing right operand.
    EXPECT_EQ(typesAfterBinToOrd({T::ord, T::bin}), QStringList({"ord", "ord"}));
    // An opening delimiter on the left is no operand either, so the bin after it is a sign.
    EXPECT_EQ(typesAfterBinToOrd({T::open, T::bin, T::ord}), QStringList({"open", "ord", "ord"}));
    EXPECT_EQ(typesAfterBinToOrd({}), QStringList());
}

// The widths are eighteenths of an em: 3/18 = 0.167 after punctuation, 4/18 = 0.222 around a bin
// and 5/18 = 0.278 around a rel. In the script styles tested here these spaces vanish, yet the
// explicit space in the scriptstyle case stays and only shrinks, 0.332 * 0.7 = 0.232.
TEST(LayoutChunks, SpacingByStyle)
{
    struct Case {
        const char* formula;
        QStringList chunks;
    } cases[] = {
        {"a+b", {"ord", "space 0.222", "bin", "space 0.222", "ord"}},
        {"\\scriptstyle a+b", {"ord", "bin", "ord"}},
        {"a,b", {"ord", "punct", "space 0.167", "ord"}},
        {"\\scriptscriptstyle a,b", {"ord", "punct", "ord"}},
        {"a=b", {"ord", "space 0.278", "rel", "space 0.278", "ord"}},
        {"-a", {"ord", "ord"}},
        {"+ + x", {"ord", "space 0.222", "bin", "space 0.222", "ord"}},
        {"x + =", {"ord", "ord", "space 0.278", "rel"}},
        {"\\large 12", {"ord", "ord"}},
        {"{+}", {"ord"}},
        {"\\mathop{x}y", {"op", "space 0.167", "ord"}},
        {"a\\centernot=b", {"ord", "space 0.278", "rel", "space 0.278", "ord"}},
        {"a\\mathrel{x}b\\mathbin{+}", {"ord", "space 0.278", "rel", "space 0.278", "ord", "ord"}},
        {"\u200D", {}},
        {"\u3000", {"glue 1.000"}},
        // An interword space is the main font's space advance (0.332 em) at the style's size.
        {"\\scriptstyle a\\ b", {"ord", "glue 0.232", "ord"}},
        {"a\\quad b", {"ord", "glue 1.000", "ord"}},
        {"", {}},
    };
    // The formula is streamed into the failure message because the cases share one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(rowChunkText(QString::fromUtf8(c.formula)), c.chunks) << c.formula;
}

TEST(LayoutChunks, RowWidthsAreTheSpacing)
{
    // A row is as wide as its atoms and the spaces between them.
    const auto width = [](const char* formula) { return layoutOf(QString::fromUtf8(formula))->box().width(); };
    // The two spaces around the bin are 4/18 em each, which makes the 8/18 added to the glyph
    // widths.
    EXPECT_NEAR(width("a+b"), width("a") + width("+") + width("b") + 8.0 / 18, 1e-9);
    // Each part repeats \scriptstyle because it is laid out as a formula of its own; no space is
    // added, since a bin gets none in this style.
    EXPECT_NEAR(width("\\scriptstyle a+b"),
                width("\\scriptstyle a") + width("\\scriptstyle +") + width("\\scriptstyle b"), 1e-9);
}

TEST(LayoutChunks, HtmlClassesScaleAndMarkTheirPieces)
{
    // \htmlClass{a b}{x+\text{t}} and \htmlId{k}{...}, built by hand (the parser does not
    // trust them by default).
    const auto formula = [](const QString& attr, const QString& value) {
        // The spans index the three-character source "x+t" given to ParseResult below, one
        // character for each child.
        const NodeList body{makeNode<SymbolNode>(SourceSpan(0, 1), QStringLiteral("x"), AtomType::ord),
                            makeNode<SymbolNode>(SourceSpan(1, 2), QStringLiteral("+"), AtomType::bin),
                            makeNode<TextGroupNode>(SourceSpan(2, 3), makeNode<RowNode>(SourceSpan(2, 3), NodeList{
                                makeNode<TextNode>(SourceSpan(2, 3), QStringLiteral("t"))}, true))};
        const NodePtr html = makeNode<HtmlNode>(SourceSpan(0, 3), attr, value,
                                                makeNode<RowNode>(SourceSpan(0, 3), body, true));
        return ParseResult(SourceText(QStringLiteral("x+t")), makeNode<RowNode>(SourceSpan(0, 3), NodeList{html}), {});
    };
    LayoutOptions scales;
    scales.classScales.insert(QStringLiteral("a"), 2);
    scales.classScales.insert(QStringLiteral("b"), 1.5);
    const auto shaper = std::make_shared<FixedShaper>();
    const double glyphs = layoutOf(QStringLiteral("x"))->box().width() + layoutOf(QStringLiteral("+"))->box().width();
    // The expected unscaled width is the two symbols, two 4/18 em spaces around the plus, and 0.5
    // em for the text letter.
    const double plainWidth = glyphs + 8.0 / 18 + 0.5;
    const auto big = prepareFormula(formula(QStringLiteral("class"), QStringLiteral("a b")), scales, shaper).layoutAt();
    // The class value is split at its space and the factors multiply: 2 * 1.5 = 3. The spaces and
    // the text grow along with the symbols.
    EXPECT_NEAR(big->box().width(), 3 * plainWidth, 1e-9);
    // The item keeps the attribute value as one string, not as two separate classes.
    EXPECT_EQ(big->items()->front().info.classes, QStringList({QStringLiteral("a b")}));
    // The same classes without any scales in the options leave the size alone.
    const auto plain = prepareFormula(formula(QStringLiteral("class"), QStringLiteral("a b")), {}, shaper).layoutAt();
    EXPECT_NEAR(plain->box().width(), plainWidth, 1e-9);
    // The options still hold class scales, but an id is not looked up in them; it is only
    // recorded, with the prefix "id:".
    const auto id = prepareFormula(formula(QStringLiteral("id"), QStringLiteral("k")), scales, shaper).layoutAt();
    EXPECT_NEAR(id->box().width(), plainWidth, 1e-9);
    EXPECT_EQ(id->items()->front().info.classes, QStringList({QStringLiteral("id:k")}));
}

// A penalty sits on the chunk before the operator, so a line breaks ahead of a rel or bin. Outside
// parentheses a rel costs 0 and a plus 300; inside them the plus costs 5000 more, 5300. A \nobreak
// on either side of the rel removes its break, an explicit penalty lands on the chunk before it,
// and one that opens the row has no such chunk and is dropped. The rel right after "(" gives no
// break either.
TEST(LayoutChunks, DisplayPenalties)
{
    struct Case {
        const char* formula;
        QStringList chunks;
    } cases[] = {
        {"(a+b)(c+d)",
         {"open", "ord:5300", "space 0.222", "bin", "space 0.222", "ord", "close:1500", "open", "ord:5300",
          "space 0.222", "bin", "space 0.222", "ord", "close"}},
        {"x=y+z", {"ord:0", "space 0.278", "rel", "space 0.278", "ord:300", "space 0.222", "bin", "space 0.222", "ord"}},
        {"x\\nobreak=y", {"ord", "space 0.278", "rel", "space 0.278", "ord"}},
        {"x=\\nobreak y", {"ord:0", "space 0.278", "rel", "space 0.278", "ord"}},
        {"x\\penalty-50 y", {"ord:-50", "ord"}},
        {"\\penalty-50 x", {"ord"}},
        {"a,b", {"ord", "punct:500", "space 0.167", "ord"}},
        {"(=a", {"open", "rel", "space 0.278", "ord"}},
        {"x\\times y", {"ord:600", "space 0.222", "bin", "space 0.222", "ord"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rowChunkText(QString::fromUtf8(c.formula), LineBreaking::display), c.chunks) << c.formula;
}

TEST(LayoutChunks, WordsMakeFormulaBreaksDearer)
{
    // x = y + z among the words of a paragraph: breaks cost 400 more.
    const auto pieces = [](bool words) {
        PieceList p;
        // One glue piece ahead of the atoms is all that differs between the two lists; it stands
        // for the words of the paragraph.
        if (words)
            p.push_back(GluePiece{Box(0.5, 0, 0), 100, std::nullopt});
        p.push_back(plainAtom(AtomType::ord));
        p.push_back(plainAtom(AtomType::rel, QStringLiteral("=")));
        p.push_back(plainAtom(AtomType::ord));
        p.push_back(plainAtom(AtomType::bin, QStringLiteral("+")));
        p.push_back(plainAtom(AtomType::ord));
        return p;
    };
    const auto penalties = [](PieceList p) {
        QList<int> out;
        for (const Chunk& c : atomChunks(p, LineBreaking::display)) {
            // Chunks without a type are skipped so that a penalty on the glue cannot mix with
            // those of the formula's own breaks.
            if (c.type && c.penalty)
                out << *c.penalty;
        }
        return out;
    };
    // The rel goes from 0 to 400 and the bin from 300 to 700, the same surcharge on both.
    EXPECT_EQ(penalties(pieces(true)), QList<int>({400, 700}));
    EXPECT_EQ(penalties(pieces(false)), QList<int>({0, 300}));

    PieceList empty;
    EXPECT_TRUE(atomChunks(empty, LineBreaking::display).empty());
    // A forced break before the first atom makes no chunk, and its penalty must not slide onto the
    // atom that follows.
    PieceList leadingBreak{BreakPiece{Box(), -10000, std::nullopt}, plainAtom(AtomType::ord)};
    const std::vector<Chunk> chunks = atomChunks(leadingBreak, LineBreaking::display);
    // ASSERT rather than EXPECT, since the next line indexes the vector.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_FALSE(chunks[0].penalty);
}

TEST(LayoutChunks, ItalicCorrectionKernFollowsSymbols)
{
    PieceList pieces;
    AtomPiece a = plainAtom(AtomType::ord);
    // The last argument is the italic correction, 0.25, and counts towards the chunk only when
    // italicKern is set: 1 + 0.25 = 1.25 for the first atom, 1 for the second.
    a.box = Box(1, 1, 0, {}, 0.25);
    a.italicKern = true;
    pieces.push_back(a);
    // The list already holds its own copy of the first atom, so clearing the flag changes only the
    // second.
    a.italicKern = false;
    pieces.push_back(a);
    const std::vector<Chunk> chunks = atomChunks(pieces, LineBreaking::none);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].box.width(), 1.25);
    EXPECT_EQ(chunks[1].box.width(), 1);
}
