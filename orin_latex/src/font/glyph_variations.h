#pragma once
// The gvar table of a variable TrueType font: moves one glyph's points (contour points or
// component offsets, then the four phantom points) by its tuple variations at a location,
// inferring untouched contour points. Nothing is rounded. Reads outside the font throw
// FontFormatException and may leave the lists partly moved.
#include "orin_latex/src/font/font_reader.h"

#include <QtCore/QList>

#include <functional>
#include <optional>

namespace orin {

class GlyphVariations {
public:
    GlyphVariations(const FontReader& reader, int64_t gvar, QList<double> coordinates);

    // Called with the points each step handles, so the caller can bound the work (and throw).
    using Charge = std::function<void(int64_t points)>;

    // `ends`: the contour end indices (empty for a composite or an empty glyph: no inference).
    void apply(int glyph, QList<double>& x, QList<double>& y, const QList<int>& ends, const Charge& charge = {}) const;

    // Packed point numbers at `p`: none for "all points"; `p` moves past the field.
    static std::optional<QList<int>> readPoints(const FontReader& reader, int64_t& p);
    // `count` packed deltas at `p`; `p` moves past them.
    static QList<double> readDeltas(const FontReader& reader, int64_t& p, int64_t count);
    // One direction's deltas of untouched points, contour by contour, from unvaried coordinates;
    // a contour that ends beyond the points is passed over.
    static void infer(QList<double>& deltas, const QList<bool>& touched, const QList<double>& original,
                      const QList<int>& ends);
    // The points the contours of `ends` span in all (contours may overlap when ends fall back);
    // a contour that ends beyond the points spans none, as it draws nothing. `drawn`, when
    // given, receives the number of contours that span points.
    static int64_t contourSpan(const QList<int>& ends, int64_t pointCount, int64_t* drawn = nullptr);

private:
    struct Header {
        int axisCount = 0;
        int64_t sharedTuples = 0;
        int glyphCount = 0;
        bool longOffsets = false;
        int64_t data = 0;
    };
    const Header& header() const;
    double scalar(int64_t peak, std::optional<int64_t> intermediate) const;

    FontReader _reader;
    int64_t _gvar;
    QList<double> _coordinates;
    mutable std::optional<Header> _header;
};

}  // namespace orin
