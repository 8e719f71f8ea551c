// Type 2 charstrings, CFF INDEX/DICT pieces, FDSelect, CFF2 tables, font matrices and glyph path bounds.
#include "orin_latex/src/font/cff2_font.h"
#include "orin_latex/src/font/cff_index.h"
#include "orin_latex/src/font/type2_charstring.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <gtest/gtest.h>

namespace orin {
namespace {

using test::cs;

// Single-byte Type 2 operator numbers; the tests write others, such as 4 for vmoveto and 18 for
// hstemhm, as bare numbers. escape is only a prefix: the byte after it selects the operator.
constexpr int rmoveto = 21, hmoveto = 22, rlineto = 5, callsubr = 10, endchar = 14, hstem = 1, vstem = 3,
              hintmask = 19, escape = 12;

// Runs `charstring` with the given local subrs (global subrs empty).
QList<PathCommand> draw(const QByteArray& charstring, const QList<QByteArray>& subrs = {})
{
    // Both subroutine INDEXes and the program share one buffer, so each part starts where the
    // sizes before it end. With no subrs each INDEX is just a two-byte zero count: the local one
    // starts at 2 and the program at 4.
    const QByteArray global = test::cffIndex({});
    const QByteArray local = test::cffIndex(subrs);
    const FontReader reader(global + local + charstring);
    const CffIndex globalIndex(reader, 0);
    const CffIndex localIndex(reader, global.size());
    Type2Charstring t2(reader, &globalIndex, &localIndex);
    t2.run(global.size() + local.size(), reader.length(), 0);
    // finish() adds the ClosePath for a contour still open when the bytes run out, so programs
    // without endchar expect one too. A program that never moved has no contour and gets none.
    t2.finish();
    return t2.commands();
}

QString failure(const QByteArray& charstring, const QList<QByteArray>& subrs = {})
{
    // An empty result means nothing was thrown, so a comparison with an expected message then
    // fails instead of passing by accident.
    try {
        draw(charstring, subrs);
    } catch (const FontFormatException& e) {
        return e.message();
    }
    return {};
}

TEST(FontCharstring, WidthIsDroppedOnlyByTheFirstMove)
{
    // The first rmoveto has one operand more than it needs, so 500 is taken as the width and
    // dropped. In the second, the width question is settled: 1 and 2 move from (10, 20) to (11,
    // 22) and the 3 is ignored.
    EXPECT_EQ(draw(cs({500, 10, 20}, rmoveto) + cs({1, 2, 3}, rmoveto) + cs({}, endchar)),
              (QList<PathCommand>{MoveTo{10, 20}, ClosePath{}, MoveTo{11, 22}, ClosePath{}}));
    // With exactly two operands there is no width to drop. The second move is relative to the end
    // of the line, (15, 20), which gives (15, 120).
    EXPECT_EQ(draw(cs({10, 20}, rmoveto) + cs({5, 0}, rlineto) + cs({0, 100}, rmoveto) + cs({0, 5}, rlineto)),
              (QList<PathCommand>{MoveTo{10, 20}, LineTo{15, 20}, ClosePath{}, MoveTo{15, 120}, LineTo{15, 125},
                                  ClosePath{}}));
}

TEST(FontCharstring, SubroutineBiasFollowsTheIndexSize)
{
    // Each pair sits on a threshold: fewer than 1240 subroutines add 107 to the operand, fewer
    // than 33900 add 1131, and larger counts add 32768.
    for (const auto& [count, bias] : {std::pair{1239, 107}, {1240, 1131}, {33900, 32768}}) {
        QList<QByteArray> subrs(count);
        // Operand 0 must reach exactly slot `bias`. The other slots are empty routines, so a wrong
        // bias draws nothing and the comparison fails.
        subrs[bias] = cs({7, 9}, rmoveto);
        // Calling into an empty INDEX is ignored, not an error.
        EXPECT_EQ(draw(cs({0}, callsubr)), (QList<PathCommand>{}));
        EXPECT_EQ(draw(cs({0}, callsubr), subrs), (QList<PathCommand>{MoveTo{7, 9}, ClosePath{}})) << count;
    }
}

// Builds routines where each one calls the next `callsEach` times and the last draws a line. The
// operand k + 1 - 107 cancels the bias of a small INDEX, so -107 reaches routine 0 and -106
// routine 1. This holds only below 1240 levels.
QList<QByteArray> chain(int levels, int callsEach)
{
    QList<QByteArray> subrs;
    for (int k = 0; k < levels; ++k) {
        QByteArray body;
        if (k + 1 < levels)
            for (int i = 0; i < callsEach; ++i) body += cs({double(k + 1 - 107)}, callsubr);
        else body = cs({1, 1}, rlineto);
        subrs << body;
    }
    return subrs;
}

TEST(FontCharstring, NestingAndWorkAreBounded)
{
    // Ten nested routines are the deepest that may run; one more level must throw.
    EXPECT_EQ(draw(cs({-107}, callsubr), chain(10, 1)), (QList<PathCommand>{LineTo{1, 1}}));
    EXPECT_EQ(failure(cs({-107}, callsubr), chain(11, 1)), u"CFF subroutines too deep");
    // Nesting stays at the permitted ten here, so only a limit on total work can stop it: 30 calls
    // at the top and 30 in each of nine routines would draw 30^10 lines, about 590 trillion.
    QByteArray wide;
    for (int i = 0; i < 30; ++i) wide += cs({-107}, callsubr);
    EXPECT_EQ(failure(wide, chain(10, 30)), u"CFF charstring too complex");
}

TEST(FontCharstring, MovesWithoutOperandsUnderflow)
{
    EXPECT_EQ(failure(cs({5}, rmoveto)), u"CFF charstring stack underflow");
    EXPECT_EQ(failure(cs({}, hmoveto)), u"CFF charstring stack underflow");
    EXPECT_EQ(failure(cs({}, 4)), u"CFF charstring stack underflow");
}

TEST(FontCharstring, EmptyCallsubrEndsOnlyTheRoutine)
{
    // The inner callsubr finds an empty stack and ends its routine, so the line by (50, 50) is not
    // drawn. The caller goes on and draws its own line to (11, 20).
    const QList<QByteArray> subrs{cs({}, callsubr) + cs({50, 50}, rlineto)};
    EXPECT_EQ(draw(cs({10, 20}, rmoveto) + cs({-107}, callsubr) + cs({1, 0}, rlineto), subrs),
              (QList<PathCommand>{MoveTo{10, 20}, LineTo{11, 20}, ClosePath{}}));
}

TEST(FontCharstring, HintMasksSkipTheirBytes)
{
    // The mask byte 0x15 would be an rmoveto if it were not skipped.
    const QByteArray threeStems = cs({0, 10, 20, 10}, hstem) + cs({0, 5}, vstem) + cs({}, hintmask) + "\x15";
    EXPECT_EQ(draw(threeStems + cs({1, 2}, rmoveto)), (QList<PathCommand>{MoveTo{1, 2}, ClosePath{}}));
    // Eighteen operands make nine stems, one more than a single mask byte has bits for, so two
    // bytes follow. If only one were skipped, the second would run as an rmoveto on an empty
    // stack.
    QByteArray nine = cs({0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 18) + cs({}, hintmask) + "\x15\x15";
    EXPECT_EQ(draw(nine + cs({1, 2}, rmoveto)), (QList<PathCommand>{MoveTo{1, 2}, ClosePath{}}));
}

TEST(FontCharstring, ArithmeticAndStorage)
{
    struct Case {
        const char* name;
        QByteArray program;
        QList<PathCommand> lines;
    };
    // Makes a two-byte operator: the escape prefix and then its number.
    const auto e = [](int x) { return QByteArray(1, char(escape)) + char(x); };
    // Each program leaves its results on the stack, and the closing rlineto draws them as relative
    // pairs. For "roll", 1 2 3 turned by one place becomes 3 1 2, and the added 0 completes the
    // pairs (3, 1) and (2, 0), which end at (3, 1) and (5, 1).
    const QList<Case> cases{
        {"div by 0, random", cs({1, 0}) + e(12) + e(23), {LineTo{0, 0.5}}},
        {"sqrt", cs({4}) + e(26) + cs({-1}) + e(26), {LineTo{2, 0}}},
        {"exch", cs({1, 2}) + e(28), {LineTo{2, 1}}},
        {"dup", cs({7}) + e(27), {LineTo{7, 7}}},
        {"index", cs({5, 6, 1}) + e(29) + cs({9}), {LineTo{5, 6}, LineTo{10, 15}}},
        {"roll", cs({1, 2, 3, 3, 1}) + e(30) + cs({0}), {LineTo{3, 1}, LineTo{5, 1}}},
        {"put get", cs({9, 0}) + e(20) + cs({0}) + e(21) + cs({0}) + e(21), {LineTo{9, 9}}},
        {"ifelse", cs({1, 2, 3, 4}) + e(22) + cs({0}), {LineTo{1, 0}}},
        {"sub neg abs", cs({3, 5}) + e(11) + e(14) + cs({-4}) + e(9), {LineTo{2, 4}}},
        {"and or not eq", cs({1, 0}) + e(3) + cs({1, 0}) + e(4) + e(5) + cs({2, 2}) + e(15) + e(24), {LineTo{0, 0}}},
    };
    for (const Case& c : cases) {
        QList<PathCommand> expected{MoveTo{0, 0}};
        expected += c.lines;
        expected << ClosePath{};
        EXPECT_EQ(draw(cs({0, 0}, rmoveto) + c.program + cs({}, rlineto)), expected) << c.name;
    }
}

TEST(FontCharstring, Cff2OperatorsOnlyClearTheStackInCff)
{
    // Operators 15 and 16 are vsindex and blend in CFF2. Here they must not blend, yet their
    // operands have to go, or 1, 2, 8 and 9 would be left for the move.
    EXPECT_EQ(draw(cs({1, 2}, 15) + cs({8, 9}, 16) + cs({3, 4}, rmoveto)), (QList<PathCommand>{MoveTo{3, 4}, ClosePath{}}));
}

TEST(FontCff, IndexAndDictPieces)
{
    // An empty INDEX is its count alone: two bytes in CFF and four in CFF2, so the second one runs
    // from 2 to 6.
    const FontReader empty(test::cffIndex({}) + test::cffIndex({}, true));
    EXPECT_EQ(CffIndex(empty, 0).end(), 2);
    EXPECT_EQ(CffIndex(empty, 2, true).end(), 6);
    const FontReader items(test::cffIndex({"ab", "c"}));
    const CffIndex index(items, 0);
    EXPECT_EQ(index.item(1).second - index.item(1).first, 1);
    try {
        index.item(2);
        ADD_FAILURE();
    } catch (const FontFormatException& e) {
        EXPECT_EQ(e.message(), u"CFF INDEX item 2 out of range (2)");
    }

    // Byte 0x1e opens a real number written in nibbles: 1, point, 5, E-, 2, end, thus 1.5E-2. The
    // 0x11 after it is operator 17.
    const FontReader dict(QByteArray("\x1e\x1a\x5c\x2f\x11", 5));
    EXPECT_DOUBLE_EQ(cff::parseDict(dict, 0, 5).find(17)->at(0), 0.015);
    const FontReader bad(QByteArray("\x8b\x19", 2));
    try {
        cff::parseDict(bad, 0, 2);
        ADD_FAILURE();
    } catch (const FontFormatException& e) {
        EXPECT_EQ(e.message(), u"Invalid CFF DICT byte 25");
    }
}

TEST(FontCff, FdSelectRanges)
{
    test::Bytes f3, f4, f1;
    f3.u8(3).u16(2).u16(0).u8(1).u16(10).u8(0).u16(30);  // the sentinel lies past the glyphs
    f4.u8(4).u32(2).u32(0).u16(1).u32(10).u16(2).u32(30);
    f1.u8(1).u8(5).u8(5);
    const QList<int> fd3 = cff::parseFdSelect(FontReader(f3.data), 0, 20);
    EXPECT_EQ(fd3.mid(0, 10), QList<int>(10, 1));
    EXPECT_EQ(fd3.mid(10), QList<int>(10, 0));
    const QList<int> fd4 = cff::parseFdSelect(FontReader(f4.data), 0, 20, true);
    EXPECT_EQ(fd4.mid(0, 10), QList<int>(10, 1));
    EXPECT_EQ(fd4.mid(10), QList<int>(10, 2));
    EXPECT_EQ(cff::parseFdSelect(FontReader(f4.data), 0, 20), QList<int>(20, 0));  // CFF has no format 4
    // A format the parser does not accept gives every glyph font DICT 0, and the 5s in the data
    // are not used.
    EXPECT_EQ(cff::parseFdSelect(FontReader(f1.data), 0, 3, true), QList<int>(3, 0));
}

// A CFF2 table: header, a Top DICT of CharStrings (and vstore), no global subroutines, and
// one charstring that moves by 10 (with the store: 10 + blend(4)) and 20.
QByteArray cff2Table(bool withStore, bool withCharStrings = true)
{
    const QByteArray charstring =
        (withStore ? cs({10, 4, 1}, 16) + cs({20}, rmoveto) : cs({10, 20}, rmoveto)) + cs({5, 0}, rlineto);
    test::Bytes store;  // one axis, one region peaking at 1, one delta set of one column
    // The region list follows the 12-byte header and takes 10 bytes, hence the offsets 12 and 22.
    // 16384 is 1.0 in F2Dot14, so the region rises from 0 to its peak at 1.
    store.u16(1).u32(12).u16(1).u32(22).u16(1).u16(1).u16(0).u16(16384).u16(16384);
    store.u16(1).u16(1).u16(1).u16(0).u16(1);
    // Each DICT entry takes six bytes: the prefix 29, a four-byte integer and the operator. The
    // fixed width lets the offsets be computed before the DICT is written; without a store the
    // CharStrings start at 5 + 6 + 4 = 15.
    const int topLength = (withCharStrings ? 6 : 0) + (withStore ? 6 : 0);
    const int globalAt = 5 + topLength;
    const int charStringsAt = globalAt + 4;
    const QByteArray charStrings = test::cffIndex({charstring}, true);
    const int storeAt = charStringsAt + int(charStrings.size());
    test::Bytes b;
    b.u8(2).u8(0).u8(5).u16(topLength);
    if (withCharStrings) b.u8(29).u32(charStringsAt).u8(17);
    if (withStore) b.u8(29).u32(storeAt).u8(24);
    // CharStrings and store are written in every variant. Only the DICT entries decide whether the
    // font can find them.
    b.u32(0).raw(charStrings).u16(int(store.size())).raw(store.data);
    return b.data;
}

TEST(FontCff, Cff2Outlines)
{
    const FontReader plain(cff2Table(false));
    const Cff2Font font(plain, 0);
    EXPECT_EQ(font.outline(0, nullptr).commands(), (QList<PathCommand>{MoveTo{10, 20}, LineTo{15, 20}, ClosePath{}}));
    EXPECT_TRUE(font.outline(1, nullptr).commands().isEmpty());
    EXPECT_FALSE(font.variationStore({1}));

    const FontReader varied(cff2Table(true));
    const Cff2Font withStore(varied, 0);
    // Without a variation store instance, blend keeps the default 10 and drops the delta.
    EXPECT_EQ(withStore.outline(0, nullptr).commands().first(), PathCommand(MoveTo{10, 20}));
    const auto half = withStore.variationStore({0.5});
    // Halfway to the peak the region counts half: 10 + 0.5 * 4 = 12.
    EXPECT_EQ(withStore.outline(0, half.get()).commands().first(), PathCommand(MoveTo{12, 20}));

    try {
        Cff2Font(FontReader(cff2Table(false, false)), 0);
        ADD_FAILURE();
    } catch (const FontFormatException& e) {
        EXPECT_EQ(e.message(), u"CFF2 has no CharStrings");
    }
}

TEST(FontCff, FontMatrices)
{
    const GlyphPath path({MoveTo{100, 200}, CubicTo{2, 4, 6, 8, 10, 12}, ClosePath{}});
    EXPECT_EQ(cff::applyFontMatrix(path, FontMatrix{0.001, 0, 0, 0.001, 0, 0}, 1000).commands(), path.commands());
    // The matrix is scaled by the units per em, so 0.0005 * 1000 halves each coordinate, while
    // 0.001 above leaves the path as it was.
    EXPECT_EQ(cff::applyFontMatrix(path, FontMatrix{0.0005, 0, 0, 0.0005, 0, 0}, 1000).commands(),
              (QList<PathCommand>{MoveTo{50, 100}, CubicTo{1, 2, 3, 4, 5, 6}, ClosePath{}}));
    CffDict five;
    // A FontMatrix needs six numbers; with five it counts as absent.
    five.values.insert(cff::kFontMatrix, {0.001, 0, 0, 0.001, 0});
    EXPECT_FALSE(cff::matrixOf(five));
    // The left matrix applies first: (2x + 1) * 0.5 = x + 0.5. The other order would give an
    // offset of 1.
    EXPECT_EQ(cff::multiply({2, 0, 0, 2, 1, 1}, {0.5, 0, 0, 0.5, 0, 0}), (FontMatrix{1, 0, 0, 1, 0.5, 0.5}));
}

TEST(FontPath, TightBounds)
{
    EXPECT_EQ(GlyphPath().bounds(), (GlyphBounds{0, 0, 0, 0}));
    EXPECT_EQ(GlyphPath({MoveTo{5, -3}}).bounds(), (GlyphBounds{5, -3, 5, -3}));
    // Bounds follow the curve, not its control points: at t = 0.5 the quadratic reaches half of
    // 100, and the cubic below three quarters.
    EXPECT_DOUBLE_EQ(GlyphPath({MoveTo{0, 0}, QuadTo{50, 100, 100, 0}}).bounds().yMax, 50);
    EXPECT_DOUBLE_EQ(GlyphPath({MoveTo{0, 0}, CubicTo{0, 100, 100, 100, 100, 0}}).bounds().yMax, 75);
    // Evenly spaced control points make a straight, uniform run with no turning point, even though
    // the thirds are not exact in binary.
    EXPECT_TRUE(GlyphPath::cubicExtrema(0, 100.0 / 3, 200.0 / 3, 100).isEmpty());
    // After ClosePath the curve starts at the last end point (100, 0), not at the contour start.
    const GlyphPath closed({MoveTo{0, 0}, LineTo{100, 0}, ClosePath{}, QuadTo{150, -100, 200, 0}});
    EXPECT_EQ(closed.bounds(), (GlyphBounds{0, -50, 200, 0}));
    EXPECT_EQ(pathCommandText(CubicTo{1, 2, 3, 4, 5, 6}), u"C1.0,2.0 3.0,4.0 5.0,6.0");
    EXPECT_EQ(GlyphBounds({0, -50, 200, 0.5}).toString(), u"GlyphBounds(0.0, -50.0, 200.0, 0.5)");
}

}  // namespace
}  // namespace orin
