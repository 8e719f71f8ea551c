#pragma once
// TrueType outlines from glyf and loca: quadratic contours into the path model, composite
// glyphs under their transforms (nine levels at most), and for an instance the gvar deltas
// first, with the varied advance from the phantom points. Font units, y upward.
//
// Failures throw FontFormatException: the reader's message for bytes outside the font, and
// "glyph too complex" past kMaxWork points and components in one outline or advance.
#include "orin_latex/src/font/glyph_path.h"
#include "orin_latex/src/font/glyph_variations.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orin {

class GlyfOutlines {
public:
    static constexpr int kMaxDepth = 9;
    static constexpr int64_t kMaxWork = 1'000'000;

    struct Metrics {
        std::function<int(int)> advance;
        std::function<int(int)> leftSideBearing;
    };

    // The glyf and loca tables: each one's reader and absolute offset.
    struct Tables {
        FontReader glyfReader;
        int64_t glyf = 0;
        FontReader locaReader;
        int64_t loca = 0;
    };

    GlyfOutlines(Tables tables, int glyphCount, bool longOffsets, std::unique_ptr<GlyphVariations> variations,
                 Metrics metrics);

    // Empty for an id outside the font, an empty glyph or one nested too deep.
    GlyphPath outline(int glyph) const;
    // The advance from the varied phantom points; none without variations or outside the font.
    std::optional<double> advance(int glyph) const;

    bool varied() const { return bool(_variations); }

private:
    struct Transform {
        double a = 1, b = 0, c = 0, d = 1, dx = 0, dy = 0;
    };
    struct Component {
        int glyph = 0;
        Transform transform;
        bool offset = true;
    };
    struct Points {
        QList<double> x, y;
        QList<bool> onCurve;
        QList<int> ends;
    };
    struct Work;

    std::optional<std::pair<int64_t, int64_t>> range(int glyph) const;
    // The points, contours and components drawing `glyph` at `depth` handles, from the glyph
    // headers alone (above kMaxWork it stops counting); cached, so a glyph too complex fails
    // before anything is drawn.
    int64_t cost(int glyph, int depth) const;
    void append(QList<PathCommand>& out, int glyph, const Transform& t, int depth, Work& work) const;
    Points simplePoints(int glyph, int64_t start, int contours, Work& work) const;
    // Decodes into `pts`, reusing its lists' storage.
    void decodeSimple(int glyph, int64_t start, int contours, Work& work, Points& pts) const;
    void drawSimple(QList<PathCommand>& out, const Points& pts, const Transform& t, Work& work) const;
    QList<Component> components(int64_t start, Work& work) const;
    void varyComponents(int glyph, int64_t start, QList<Component>& list, Work& work) const;
    void withPhantoms(int glyph, std::optional<int64_t> start, QList<double>& x, QList<double>& y) const;
    // Writes the contour's commands at `out`, moving it past them.
    static void contour(PathCommand*& out, const Points& points, int first, int last, const Transform& t);

    FontReader _reader;
    FontReader _locaReader;
    int64_t _glyf;
    int64_t _loca;
    int _glyphCount;
    bool _longOffsets;
    std::unique_ptr<GlyphVariations> _variations;
    Metrics _metrics;
    mutable std::unordered_map<int64_t, int64_t> _costs;
    // Storage reused from glyph to glyph: the points of a simple glyph and its flags.
    mutable Points _scratch;
    mutable std::vector<uint8_t> _flags;
};

}  // namespace orin
