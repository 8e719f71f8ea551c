// TrueType outlines on synthetic glyf fonts: contours, composites and their transforms, the
// nesting and work bounds, short loca offsets.
#include "orin_latex/src/font/opentype_font.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <gtest/gtest.h>

namespace orin {
namespace {

using test::Bytes;

struct OutlinePoint {
    int x = 0, y = 0;
    bool on = true;
};

// A simple glyph: every coordinate as an int16 delta.
QByteArray simpleGlyph(const QList<QList<OutlinePoint>>& contours)
{
    Bytes b;
    b.u16(int(contours.size())).u16(0).u16(0).u16(0).u16(0);
    int end = -1;
    for (const QList<OutlinePoint>& c : contours) b.u16(end += int(c.size()));
    b.u16(0);
    for (const QList<OutlinePoint>& c : contours)
        for (const OutlinePoint& p : c) b.u8(p.on ? 1 : 0);
    for (const auto axis : {&OutlinePoint::x, &OutlinePoint::y}) {
        int last = 0;
        for (const QList<OutlinePoint>& c : contours)
            for (const OutlinePoint& p : c) {
                b.u16(p.*axis - last);
                last = p.*axis;
            }
    }
    return b.data;
}

struct Component {
    int glyph = 0;
    int dx = 0, dy = 0;
    int flags = 0x0003;  // word arguments, x/y offsets
    QList<double> scales;
};

QByteArray compositeGlyph(const QList<Component>& components)
{
    Bytes b;
    b.u16(0xFFFF).u16(0).u16(0).u16(0).u16(0);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        b.u16(c.flags | (i + 1 < components.size() ? 0x0020 : 0)).u16(c.glyph);
        if (c.flags & 0x0001) b.u16(c.dx).u16(c.dy);
        else b.u8(c.dx).u8(c.dy);
        for (double s : c.scales) b.u16(int(s * 16384));
    }
    return b.data;
}

// A TrueType font of these glyphs, each advance 500; long loca offsets unless `shortLoca`.
QByteArray glyfFont(const QList<QByteArray>& glyphs, bool shortLoca = false)
{
    Bytes head, hhea, maxp, hmtx, loca;
    head.raw(QByteArray(18, 0)).u16(1000).raw(QByteArray(30, 0)).u16(shortLoca ? 0 : 1).u16(0);
    hhea.raw(QByteArray(34, 0)).u16(int(glyphs.size()));
    maxp.u32(0x5000).u16(int(glyphs.size()));
    QByteArray glyf;
    for (const QByteArray& g : glyphs) {
        hmtx.u16(500).u16(0);
        if (shortLoca) loca.u16(int(glyf.size() / 2));
        else loca.u32(glyf.size());
        glyf += g;
        while (glyf.size() % 4) glyf += char(0);
    }
    if (shortLoca) loca.u16(int(glyf.size() / 2));
    else loca.u32(glyf.size());
    return test::sfnt({{"glyf", glyf}, {"head", head.data}, {"hhea", hhea.data}, {"hmtx", hmtx.data},
                       {"loca", loca.data}, {"maxp", maxp.data}},
                      "true");
}

QList<PathCommand> outline(const QByteArray& font, int glyph)
{
    return OpenTypeFont::parse(font)->outline(glyph).commands();
}

TEST(FontTrueType, ContoursToPaths)
{
    struct Case {
        const char* name;
        QList<OutlinePoint> points;
        QList<PathCommand> path;
    };
    const QList<Case> cases{
        {"lines close with a segment to the start", {{0, 0}, {10, 0}, {10, 10}},
         {MoveTo{0, 0}, LineTo{10, 0}, LineTo{10, 10}, LineTo{0, 0}, ClosePath{}}},
        {"off-curve start begins at the first on-curve point", {{0, 10, false}, {0, 0}, {10, 0}},
         {MoveTo{0, 0}, LineTo{10, 0}, QuadTo{0, 10, 0, 0}, ClosePath{}}},
        {"two off-curve points imply their midpoint", {{0, 0}, {10, 0, false}, {10, 10, false}},
         {MoveTo{0, 0}, QuadTo{10, 0, 10, 5}, QuadTo{10, 10, 0, 0}, ClosePath{}}},
        {"all off curve", {{0, 0, false}, {10, 0, false}, {10, 10, false}},
         {MoveTo{5, 0}, QuadTo{10, 0, 10, 5}, QuadTo{10, 10, 5, 5}, QuadTo{0, 0, 5, 0}, ClosePath{}}},
        {"one on-curve point", {{3, 4}}, {MoveTo{3, 4}, LineTo{3, 4}, ClosePath{}}},
        {"one off-curve point", {{3, 4, false}}, {MoveTo{3, 4}, QuadTo{3, 4, 3, 4}, ClosePath{}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outline(glyfFont({simpleGlyph({c.points})}), 0), c.path) << c.name;
        EXPECT_EQ(outline(glyfFont({simpleGlyph({c.points})}, true), 0), c.path) << c.name << " (short loca)";
    }
}

TEST(FontTrueType, CompositeTransforms)
{
    const QByteArray dot = simpleGlyph({{{0, 0}, {1, 0}, {1, 1}}});
    const auto drawn = [&](const QList<Component>& components) {
        return GlyphPath(outline(glyfFont({dot, compositeGlyph(components)}), 1)).bounds();
    };
    // The offset is not scaled by the component's own matrix.
    EXPECT_EQ(drawn({{0, 10, 0, 0x0003 | 0x0040, {1.5, 1}}}), (GlyphBounds{10, 0, 11.5, 1}));
    // With one scale and a matrix flagged together, the one scale wins.
    EXPECT_EQ(drawn({{0, 0, 0, 0x0003 | 0x0008 | 0x0080, {0.5, 0, 0, 0, 0}}}), (GlyphBounds{0, 0, 0.5, 0.5}));
    EXPECT_EQ(drawn({{0, 0, 0, 0x0003 | 0x0080, {0, 1, -1, 0}}}), (GlyphBounds{-1, 0, 0, 1}));
    // Byte arguments are signed; anchor-point arguments give the offset (0, 0).
    EXPECT_EQ(drawn({{0, -5, 3, 0x0002}, {0, 7, 7, 0x0000}}), (GlyphBounds{-5, 0, 1, 4}));
}

TEST(FontTrueType, NestingIsBoundedByDepth)
{
    // Glyph k names glyph k + 1; the last is a dot: glyphs 0..9 chain, 10 is the dot.
    QList<QByteArray> chain;
    for (int k = 0; k < 10; ++k) chain << compositeGlyph({{k + 1, 1, 0}});
    chain << simpleGlyph({{{0, 0}, {1, 0}, {1, 1}}});
    const QByteArray font = glyfFont(chain);
    EXPECT_TRUE(outline(font, 0).isEmpty());     // the dot would be at depth 10
    EXPECT_TRUE(outline(font, 1).isEmpty());     // depth 9
    EXPECT_EQ(GlyphPath(outline(font, 2)).bounds(), (GlyphBounds{8, 0, 9, 1}));  // depth 8
    const QByteArray self = glyfFont({compositeGlyph({{0, 1, 0}})});
    EXPECT_TRUE(outline(self, 0).isEmpty());
    EXPECT_TRUE(outline(self, 5).isEmpty());
}

TEST(FontTrueType, WideNestingIsTooComplex)
{
    // Eight levels, each naming the next 30 times: 30^8 contours if nothing stopped it.
    QList<QByteArray> glyphs;
    for (int k = 0; k < 8; ++k) glyphs << compositeGlyph(QList<Component>(30, Component{k + 1, 0, 0}));
    glyphs << simpleGlyph({{{0, 0}, {1, 0}, {1, 1}}});
    // A simple glyph of 100 points whose contour ends fall back to 0 again and again, so the
    // contours overlap and draw its points some 16,000 times over.
    Bytes overlapping;
    overlapping.u16(32000).u16(0).u16(0).u16(0).u16(0);
    for (int i = 0; i < 16000; ++i) overlapping.u16(0).u16(99);
    overlapping.u16(0).raw(QByteArray(100, 1)).raw(QByteArray(400, 0));
    glyphs << overlapping.data;
    const auto font = OpenTypeFont::parse(glyfFont(glyphs));
    EXPECT_EQ(font->outline(7).commands().size(), 30 * 5);
    for (const int glyph : {0, 9}) {
        try {
            font->outline(glyph);
            ADD_FAILURE() << glyph;
        } catch (const FontFormatException& e) {
            EXPECT_EQ(e.message(), u"glyph too complex");
        }
    }
}

TEST(FontTrueType, ContoursEndingBeyondThePointsDrawNothing)
{
    // 65,535 points whose contours end past them again and again (65535, then back to 0):
    // clamped, they would claim about a million points; only the last contour, points 1 to
    // 65,534, draws. Flags repeat 256 at a time, every coordinate the same as the last.
    constexpr int kPoints = 65535;
    Bytes damaged;
    damaged.u16(31).u16(0).u16(0).u16(0).u16(0);
    for (int i = 0; i < 15; ++i) damaged.u16(65535).u16(0);
    damaged.u16(kPoints - 1).u16(0);
    for (int left = kPoints; left > 0; left -= 256) damaged.u8(0x39).u8(std::min(left, 256) - 1);
    QList<QByteArray> glyphs{damaged.data, compositeGlyph({Component{0, 0, 0}})};
    const auto font = OpenTypeFont::parse(glyfFont(glyphs));
    for (const int glyph : {0, 1}) {
        const QList<PathCommand> commands = font->outline(glyph).commands();
        EXPECT_EQ(commands.size(), kPoints + 1) << glyph;  // a move, 65,533 lines and the close
    }
}

}  // namespace
}  // namespace orin
