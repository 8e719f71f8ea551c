/*
 * Moves a glyph's points by its gvar deltas for the one set of normalised coordinates given at
 * construction. apply() locates the glyph's data through the cached header and goes through its
 * tuples: scalar() weighs each one, readPoints() and readDeltas() decode it, and infer() fills in
 * points without a delta. The weighted results add up in the caller's x and y, while inference
 * always works from the coordinates as they were before the first tuple.
 */
#include "orin_latex/src/font/glyph_variations.h"

#include "orin_latex/src/font/item_variation_store.h"

namespace orin {

GlyphVariations::GlyphVariations(const FontReader& reader, int64_t gvar, QList<double> coordinates)
    : _reader(reader), _gvar(gvar), _coordinates(std::move(coordinates))
{
}

// Read on first use, so a damaged table throws from apply() and not from the constructor. The
// stored offsets become absolute here.
const GlyphVariations::Header& GlyphVariations::header() const
{
    if (!_header) {
        Header h;
        h.axisCount = _reader.u16(_gvar + 4);
        h.sharedTuples = _gvar + _reader.u32(_gvar + 8);
        h.glyphCount = _reader.u16(_gvar + 12);
        h.longOffsets = _reader.u16(_gvar + 14) & 1;
        h.data = _gvar + _reader.u32(_gvar + 16);
        _header = h;
    }
    return *_header;
}

// Multiplies one factor per axis and stops at the first 0, since the tuple then has no effect.
// Axes without a given coordinate count as 0, the default.
double GlyphVariations::scalar(int64_t peak, std::optional<int64_t> intermediate) const
{
    const int axes = header().axisCount;
    double product = 1;
    for (int i = 0; i < axes && product != 0; ++i) {
        const double p = _reader.f2dot14(peak + 2 * i);
        // Without an explicit region the tuple spans from 0 to its peak: a peak of 0.5 gives 0 to
        // 0.5, a peak of -1 gives -1 to 0. An explicit one stores all starts before all ends,
        // hence the index axes + i.
        const double s = intermediate ? _reader.f2dot14(*intermediate + 2 * i) : std::min(p, 0.0);
        const double e = intermediate ? _reader.f2dot14(*intermediate + 2 * (axes + i)) : std::max(p, 0.0);
        const double c = i < _coordinates.size() ? _coordinates[i] : 0.0;
        product *= regionAxisFactor(s, p, e, c);
    }
    return product;
}

// Leaves p behind the list, where the deltas follow. No value means every point, which differs
// from an empty list. A first byte with the high bit starts a two-byte count: 0x81 0x02 is 258.
std::optional<QList<int>> GlyphVariations::readPoints(const FontReader& reader, int64_t& p)
{
    const int first = reader.u8(p++);
    if (first == 0) return std::nullopt;
    const int count = first & 0x80 ? (first & 0x7F) << 8 | reader.u8(p++) : first;
    QList<int> points;
    points.reserve(count);
    int last = 0;
    while (points.size() < count) {
        const int control = reader.u8(p++);
        const bool words = control & 0x80;
        const int run = (control & 0x7F) + 1;
        for (int k = 0; k < run && points.size() < count; ++k) {
            // Each number is stored as the step from the one before, across runs too: 3, 2, 5
            // stand for points 3, 5, 10.
            last += words ? reader.u16(p) : reader.u8(p);
            p += words ? 2 : 1;
            points.append(last);
        }
    }
    return points;
}

// The top two bits of a control byte choose the width and the rest hold the run length less one.
// 0x83 stands for four zeros and has no data bytes after it.
QList<double> GlyphVariations::readDeltas(const FontReader& reader, int64_t& p, int64_t count)
{
    QList<double> deltas;
    while (deltas.size() < count) {
        const int control = reader.u8(p++);
        const int kind = control >> 6;
        const int run = (control & 0x3F) + 1;
        for (int k = 0; k < run && deltas.size() < count; ++k) {
            switch (kind) {
            case 0: deltas.append(int8_t(reader.u8(p))); p += 1; break;
            case 1: deltas.append(reader.i16(p)); p += 2; break;
            case 2: deltas.append(0); break;
            default: deltas.append(reader.i32(p)); p += 4; break;
            }
        }
    }
    return deltas;
}

// Works on one axis, contour by contour. A contour with no touched point keeps its zeros, one with
// a single touched point shifts as a whole, and otherwise each gap between neighbouring touched
// points is filled from those two.
void GlyphVariations::infer(QList<double>& deltas, const QList<bool>& touched, const QList<double>& original,
                            const QList<int>& ends)
{
    int start = 0;
    const int size = int(deltas.size());
    for (int end : ends) {
        if (end >= size || end < start) {
            start = end + 1;
            continue;
        }
        QList<int> marked;
        for (int i = start; i <= end; ++i)
            if (touched[i]) marked.append(i);
        if (marked.size() == 1) {
            for (int i = start; i <= end; ++i) deltas[i] = deltas[marked[0]];
        } else if (marked.size() > 1) {
            for (qsizetype m = 0; m < marked.size(); ++m) {
                // The last touched point pairs with the first, so the gap across the contour's
                // seam is filled as well.
                const int a = marked[m], b = marked[(m + 1) % marked.size()];
                double c1 = original[a], d1 = deltas[a], c2 = original[b], d2 = deltas[b];
                // Sorted by coordinate, so that the comparisons below hold whichever way the
                // contour runs.
                if (c1 > c2) {
                    std::swap(c1, c2);
                    std::swap(d1, d2);
                }
                for (int i = a == end ? start : a + 1; i != b; i = i == end ? start : i + 1) {
                    // With delta 10 at coordinate 0 and 30 at 100, a point at 25 gets 10 + 25 * 20
                    // / 100 = 15, and one at 120 gets the nearer end's 30.
                    const double c = original[i];
                    if (c1 == c2) deltas[i] = d1 == d2 ? d1 : 0;
                    else if (c <= c1) deltas[i] = d1;
                    else if (c >= c2) deltas[i] = d2;
                    else deltas[i] = d1 + (c - c1) * (d2 - d1) / (c2 - c1);
                }
            }
        }
        start = end + 1;
    }
}

// Counts the points of the usable contours, which can exceed pointCount when ends fall back. Ends
// 5, 2, 8 with 9 points give 0..5, a skipped contour and 3..8: a span of 12 with 2 drawn.
int64_t GlyphVariations::contourSpan(const QList<int>& ends, int64_t pointCount, int64_t* drawn)
{
    int64_t span = 0, start = 0, contours = 0;
    for (int end : ends) {
        if (end < pointCount && end >= start) {
            span += end - start + 1;
            ++contours;
        }
        start = int64_t(end) + 1;
    }
    if (drawn) *drawn = contours;
    return span;
}

// x and y must already end with the four phantom points, because the deltas are numbered with them
// included. A glyph without data is left unchanged.
void GlyphVariations::apply(int glyph, QList<double>& x, QList<double>& y, const QList<int>& ends,
                            const Charge& charge) const
{
    const Header& h = header();
    if (glyph < 0 || glyph >= h.glyphCount) return;
    const int64_t at = _gvar + 20;
    const int64_t begin = h.longOffsets ? _reader.u32(at + 4 * int64_t(glyph)) : 2 * int64_t(_reader.u16(at + 2 * int64_t(glyph)));
    const int64_t finish = h.longOffsets ? _reader.u32(at + 4 * int64_t(glyph) + 4) : 2 * int64_t(_reader.u16(at + 2 * int64_t(glyph) + 2));
    if (finish <= begin) return;
    const int64_t data = h.data + begin;
    const int countField = _reader.u16(data);
    const int count = countField & 0x0FFF;
    int64_t serialized = data + _reader.u16(data + 2);
    std::optional<QList<int>> shared;
    // The shared point list comes first in the serialized data; reading it moves the position on
    // to the first tuple's own data.
    if (countField & 0x8000) shared = readPoints(_reader, serialized);
    const QList<double> originalX = x, originalY = y;
    const qsizetype size = x.size();
    int64_t headerAt = data + 4;
    for (int t = 0; t < count; ++t) {
        const int dataSize = _reader.u16(headerAt);
        const int tupleIndex = _reader.u16(headerAt + 2);
        int64_t next = headerAt + 4;
        // Shared peaks lie one after another at 2 bytes per axis: with 2 axes, index 3 starts 12
        // bytes in.
        int64_t peak = h.sharedTuples + int64_t(tupleIndex & 0x0FFF) * h.axisCount * 2;
        if (tupleIndex & 0x8000) {
            peak = next;
            next += 2 * int64_t(h.axisCount);
        }
        std::optional<int64_t> intermediate;
        if (tupleIndex & 0x4000) {
            intermediate = next;
            next += 4 * int64_t(h.axisCount);
        }
        if (charge) charge(1);
        const double s = scalar(peak, intermediate);
        const int64_t tupleData = serialized;
        // Both positions advance before the tuple can be skipped, and by the stored size, so the
        // next tuple is found however much of this one is decoded.
        serialized += dataSize;
        headerAt = next;
        if (s == 0) continue;
        // Paid before the deltas are decoded. The span counts twice because infer() runs once for
        // x and once for y.
        if (charge) charge(size + (ends.isEmpty() ? 0 : 2 * contourSpan(ends, size)));
        int64_t p = tupleData;
        const std::optional<QList<int>> points = tupleIndex & 0x2000 ? readPoints(_reader, p) : shared;
        const int64_t n = points ? points->size() : size;
        const QList<double> dx = readDeltas(_reader, p, n);
        const QList<double> dy = readDeltas(_reader, p, n);
        if (!points) {
            for (qsizetype j = 0; j < size && j < n; ++j) {
                x[j] += dx[j] * s;
                y[j] += dy[j] * s;
            }
            continue;
        }
        QList<double> ax(size, 0.0), ay(size, 0.0);
        QList<bool> touched(size, false);
        for (qsizetype k = 0; k < points->size(); ++k) {
            const int j = points->at(k);
            // Numbers past the last point are passed over; a number listed twice adds both its
            // deltas.
            if (j >= size) continue;
            ax[j] += dx[k];
            ay[j] += dy[k];
            touched[j] = true;
        }
        // Composites and empty glyphs pass no ends, so their unlisted points keep a delta of 0.
        if (!ends.isEmpty()) {
            infer(ax, touched, originalX, ends);
            infer(ay, touched, originalY, ends);
        }
        for (qsizetype j = 0; j < size; ++j) {
            x[j] += ax[j] * s;
            y[j] += ay[j] * s;
        }
    }
}

}  // namespace orin
