/*
 * Turns a glyph id into quadratic path commands. outline() draws a simple glyph directly through
 * decodeSimple() and drawSimple(); a composite first gets a cost() pass over its headers, then
 * append() recurses through its components with combined transforms. When variations exist, four
 * phantom points are added behind the real ones and the deltas applied before drawing, and
 * advance() reads its result from the same phantoms. The const methods write to _costs, _scratch
 * and _flags without a lock, so calls on one object must not overlap.
 */
#include "orin_latex/src/font/glyf_outlines.h"

namespace orin {

// Budget of one outline or advance call. Charges only add up, and the first sum above kMaxWork
// throws; exactly 1,000,000 still passes.
struct GlyfOutlines::Work {
    int64_t done = 0;
    // Simple glyphs decoded in this call, for composites that name one many times.
    std::unordered_map<int, Points> decoded;
    void add(int64_t n)
    {
        done += n;
        if (done > kMaxWork) throw FontFormatException(QStringLiteral("glyph too complex"));
    }
};

GlyfOutlines::GlyfOutlines(Tables tables, int glyphCount, bool longOffsets, std::unique_ptr<GlyphVariations> variations,
                           Metrics metrics)
    : _reader(std::move(tables.glyfReader)), _locaReader(std::move(tables.locaReader)), _glyf(tables.glyf),
      _loca(tables.loca), _glyphCount(glyphCount), _longOffsets(longOffsets),
      _variations(std::move(variations)), _metrics(std::move(metrics))
{
}

// A glyph ends where the next loca entry starts, so the table is read one entry past the glyph.
// Short entries hold half the byte offset: stored values 50 and 80 mean bytes 100 to 160 of glyf.
// Equal or falling offsets mean a glyph without outline.
std::optional<std::pair<int64_t, int64_t>> GlyfOutlines::range(int glyph) const
{
    int64_t start, end;
    if (_longOffsets) {
        start = _locaReader.u32(_loca + 4 * int64_t(glyph));
        end = _locaReader.u32(_loca + 4 * int64_t(glyph) + 4);
    } else {
        start = 2 * int64_t(_locaReader.u16(_loca + 2 * int64_t(glyph)));
        end = 2 * int64_t(_locaReader.u16(_loca + 2 * int64_t(glyph) + 2));
    }
    if (end <= start) return std::nullopt;
    return std::pair{_glyf + start, _glyf + end};
}

// For an unvaried glyph this adds up the same amounts that append() later charges to Work. A
// composite that contains itself ends at kMaxDepth, where the cost is 0 just as append() draws
// nothing there.
int64_t GlyfOutlines::cost(int glyph, int depth) const
{
    if (glyph < 0 || glyph >= _glyphCount || depth >= kMaxDepth) return 0;
    // The depth is part of the key because a glyph met deeper down loses the levels cut off at
    // kMaxDepth and can cost less. Glyph 5 at depth 2 gives 5 * 9 + 2 = 47, and since depth stays
    // below 9 no two pairs share a key.
    const int64_t key = int64_t(glyph) * kMaxDepth + depth;
    if (const auto it = _costs.find(key); it != _costs.end()) return it->second;
    int64_t total = 0;
    if (const auto r = range(glyph)) {
        const int contours = _reader.i16(r->first);
        if (contours >= 0) {
            QList<int> ends;
            for (int i = 0; i < contours; ++i) ends.append(_reader.u16(r->first + 10 + 2 * int64_t(i)));
            // The last contour end fixes the point count: ends 3 and 7 give 8 points, and a total
            // of 8 + 2 contours + 8 drawn points = 18.
            const int64_t count = contours == 0 ? 0 : int64_t(ends.last()) + 1;
            total = count + contours + GlyphVariations::contourSpan(ends, count);
        } else {
            int64_t p = r->first + 10;
            int flags = 0;
            do {
                flags = _reader.u16(p);
                const int child = _reader.u16(p + 2);
                // Steps over one component record: flags and glyph id take 4 bytes, the arguments
                // 4 or 2, the matrix 2, 4, 8 or none. Flags 0x0029 give 4 + 4 + 2 = 10 bytes. The
                // order of these tests must match components(), or the two passes would read
                // different records.
                p += 4 + (flags & 0x0001 ? 4 : 2) + (flags & 0x0008 ? 2 : flags & 0x0040 ? 4 : flags & 0x0080 ? 8 : 0);
                total += 1 + cost(child, depth + 1);
            } while ((flags & 0x0020) && total <= kMaxWork);
        }
    }
    // One above the limit is enough to mark a glyph as too complex, and the cap keeps the sums of
    // its parents small.
    total = std::min(total, kMaxWork + 1);
    _costs.emplace(key, total);
    return total;
}

GlyphPath GlyfOutlines::outline(int glyph) const
{
    if (glyph < 0 || glyph >= _glyphCount) return {};
    const auto r = range(glyph);
    if (!r) return {};
    if (const int contours = _reader.i16(r->first); contours >= 0) {
        // One simple glyph: decoded into reused storage and drawn, no cost pass.
        Work work;
        // A negative contour count marks a composite, so only simple glyphs reach this branch. It
        // never recurses, which is why the one shared _scratch is enough.
        decodeSimple(glyph, r->first, contours, work, _scratch);
        QList<PathCommand> out;
        drawSimple(out, _scratch, Transform{}, work);
        return GlyphPath(std::move(out));
    }
    // Passing this test does not rule out a later throw: for a varied glyph, Work is also charged
    // for the delta tuples, which the headers do not show. It does bound the reservation below.
    const int64_t expected = cost(glyph, 0);
    if (expected > kMaxWork) throw FontFormatException(QStringLiteral("glyph too complex"));
    QList<PathCommand> out;
    out.reserve(qsizetype(expected));  // about one command per point, plus the closing ones
    Work work;
    append(out, glyph, Transform{}, 0, work);
    return GlyphPath(std::move(out));
}

// Draws one glyph and, for a composite, its components in file order. An id outside the font, an
// empty glyph or one at kMaxDepth adds nothing and is no error, so the rest of the composite still
// appears.
void GlyfOutlines::append(QList<PathCommand>& out, int glyph, const Transform& t, int depth, Work& work) const
{
    if (glyph < 0 || glyph >= _glyphCount || depth >= kMaxDepth) return;
    const auto r = range(glyph);
    if (!r) return;
    const int contours = _reader.i16(r->first);
    if (contours >= 0) {
        // The stored points are varied but not transformed, so each component that names the glyph
        // can draw them under its own matrix. A repeated use is charged like a decode, or many
        // cheap references could pass the limit.
        auto it = work.decoded.find(glyph);
        if (it == work.decoded.end()) it = work.decoded.emplace(glyph, simplePoints(glyph, r->first, contours, work)).first;
        else work.add(it->second.onCurve.size() + it->second.ends.size());
        drawSimple(out, it->second, t, work);
        return;
    }
    QList<Component> list = components(r->first, work);
    // The offsets must be varied before the loop, since they go into the matrix handed down to
    // every child.
    if (_variations) varyComponents(glyph, r->first, list, work);
    for (const Component& c : std::as_const(list)) {
        const Transform& C = c.transform;
        // Combines the matrices so that the component's own applies first and the parent's second.
        // With a parent scale of 2 and dx of 10, a component dx of 5 becomes 2 * 5 + 10 = 20; the
        // component's own scale does not affect its offset.
        Transform m;
        m.a = t.a * C.a + t.c * C.b;
        m.b = t.b * C.a + t.d * C.b;
        m.c = t.a * C.c + t.c * C.d;
        m.d = t.b * C.c + t.d * C.d;
        m.dx = t.a * C.dx + t.c * C.dy + t.dx;
        m.dy = t.b * C.dx + t.d * C.dy + t.dy;
        append(out, c.glyph, m, depth + 1, work);
    }
}

void GlyfOutlines::drawSimple(QList<PathCommand>& out, const Points& pts, const Transform& t, Work& work) const
{
    // Contours whose ends fall back overlap: charge every point each one draws.
    int64_t drawn = 0;
    // contourSpan() counts by the same rule by which contour() skips: an end before its start or
    // past the last point. The writes below go through a raw pointer, so both must agree or the
    // reserved room could be overrun.
    const int64_t span = GlyphVariations::contourSpan(pts.ends, pts.onCurve.size(), &drawn);
    work.add(span);
    // A contour draws at most a command per point plus its move, closing curve and close;
    // the commands are written in place and the list cut to what was written.
    const qsizetype base = out.size();
    // A span of 12 points in 2 contours makes room for 12 + 6 = 18 commands.
    out.resize(base + qsizetype(span + 3 * drawn));
    PathCommand* w = out.data() + base;
    int first = 0;
    // The next contour starts after this end even when this one was skipped, as contourSpan()
    // assumes.
    for (int end : pts.ends) {
        contour(w, pts, first, end, t);
        first = end + 1;
    }
    out.resize(w - out.data());
}

namespace {

// Sequential reads over one table's bytes: inside the reader's range straight from memory,
// outside it through the reader, which throws its message.
struct GlyphBytes {
    // Held by reference, so the reader must outlive this cursor. The position p is an absolute
    // offset, in the same terms as the reader's begin and end.
    const FontReader& reader;
    const uint8_t* data;
    int64_t p;
    int64_t begin, end;

    GlyphBytes(const FontReader& r, int64_t at) : reader(r), data(r.bytes()), p(at), begin(r.begin()), end(r.end()) {}
    uint8_t u8()
    {
        if (p < begin || p >= end) reader.check(p, 1);
        return data[p++];
    }
    int16_t i16()
    {
        if (p < begin || p > end - 2) reader.check(p, 2);
        // Big-endian and signed: bytes FF 38 give -200, which u16() turns back into 65336.
        const int16_t v = int16_t(data[p] << 8 | data[p + 1]);
        p += 2;
        return v;
    }
    uint16_t u16() { return uint16_t(i16()); }
};

}  // namespace

// Returns points with storage of their own, for callers that keep them; _scratch would be
// overwritten by the next glyph.
GlyfOutlines::Points GlyfOutlines::simplePoints(int glyph, int64_t start, int contours, Work& work) const
{
    Points pts;
    decodeSimple(glyph, start, contours, work, pts);
    return pts;
}

// Reads the parts in their stored order: contour ends, instructions, flags, all x deltas, all y
// deltas. Each part's position is known only once the one before it has been read, so the steps
// cannot be swapped.
void GlyfOutlines::decodeSimple(int glyph, int64_t start, int contours, Work& work, Points& pts) const
{
    GlyphBytes in(_reader, start + 10);
    pts.ends.resize(contours);
    for (int i = 0; i < contours; ++i) pts.ends[i] = in.u16();
    const int64_t count = contours == 0 ? 0 : int64_t(pts.ends.last()) + 1;
    // Charged before the flag and coordinate lists are sized, so a glyph over budget fails without
    // allocating them.
    work.add(count + contours);
    const int instructions = in.u16();
    // The instructions are skipped unread. The jump itself is unchecked; a position past the end
    // is caught by the next read.
    in.p += instructions;
    std::vector<uint8_t>& flags = _flags;
    flags.clear();
    flags.reserve(size_t(count));
    while (int64_t(flags.size()) < count) {
        const uint8_t f = in.u8();
        flags.push_back(f);
        // A flag with bit 0x08 is followed by a repeat count: 0x09 and then 3 yields four equal
        // flags. A run may go past count; the surplus is ignored because the loops below stop at
        // count.
        if (f & 0x08) flags.insert(flags.end(), in.u8(), f);
    }
    // The four extra places are for the phantom points, so appending them does not reallocate. The
    // resizes also drop phantoms left in reused storage by an earlier glyph.
    const qsizetype room = qsizetype(count) + (_variations ? 4 : 0);
    pts.x.reserve(room);
    pts.y.reserve(room);
    pts.x.resize(qsizetype(count));
    pts.y.resize(qsizetype(count));
    pts.onCurve.resize(qsizetype(count));
    // Coordinates are running sums of deltas. With shortBit the delta is one byte and sameBit its
    // sign, so from 100 a byte of 30 without sameBit leads to 70. Without shortBit, sameBit means
    // no change and no bytes, and its absence a signed 16-bit delta.
    const auto coordinates = [&](int shortBit, int sameBit, double* out) {
        int64_t v = 0;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t f = flags[size_t(i)];
            if (f & shortBit) {
                const int b = in.u8();
                v += f & sameBit ? b : -b;
            } else if (!(f & sameBit)) {
                v += in.i16();
            }
            out[i] = double(v);
        }
    };
    coordinates(0x02, 0x10, pts.x.data());
    coordinates(0x04, 0x20, pts.y.data());
    bool* on = pts.onCurve.data();
    for (int64_t i = 0; i < count; ++i) on[i] = flags[size_t(i)] & 0x01;
    if (_variations) {
        // The phantoms stay in x and y afterwards, making those lists four longer than onCurve.
        // advance() relies on that, and contour() checks against onCurve so that they are never
        // drawn.
        withPhantoms(glyph, start, pts.x, pts.y);
        _variations->apply(glyph, pts.x, pts.y, pts.ends, [&work](int64_t n) { work.add(n); });
    }
}

// Walks the closed ring of points from first to last, starting at an on-curve point where there is
// one, and turns runs of off-curve points into quadratic curves.
void GlyfOutlines::contour(PathCommand*& out, const Points& pts, int first, int last, const Transform& t)
{
    const int n = last - first + 1;
    if (n <= 0 || last >= pts.onCurve.size()) return;
    const auto point = [&](int k) {
        const double x = pts.x[first + k], y = pts.y[first + k];
        return std::pair{t.a * x + t.c * y + t.dx, t.b * x + t.d * y + t.dy};
    };
    const auto mid = [](std::pair<double, double> a, std::pair<double, double> b) {
        return std::pair{(a.first + b.first) / 2, (a.second + b.second) / 2};
    };
    int i = 0;
    while (i < n && !pts.onCurve[first + i]) ++i;
    std::pair<double, double> startPoint;
    // With no on-curve point at all, the contour starts halfway between its first two points, or
    // at the point itself if it is alone.
    if (i == n) {
        i = 0;
        startPoint = mid(point(0), point(n > 1 ? 1 : 0));
    } else {
        startPoint = point(i);
    }
    *out++ = MoveTo{startPoint.first, startPoint.second};
    bool pending = false;
    std::pair<double, double> control{0, 0};
    // Visits every point once, beginning after i and ending on i: with n = 4 and i = 1 the order
    // is 2, 3, 0, 1. An on-curve start is therefore drawn back to before the path closes.
    for (int j = 1; j <= n; ++j) {
        const int k = i + j < n ? i + j : i + j - n;
        const auto pt = point(k);
        if (pts.onCurve[first + k]) {
            if (pending) *out++ = QuadTo{control.first, control.second, pt.first, pt.second};
            else *out++ = LineTo{pt.first, pt.second};
            pending = false;
        } else {
            // Two off-curve points in a row imply an on-curve point halfway between them: controls
            // (10, 0) and (20, 10) meet at (15, 5).
            if (pending) {
                const auto m = mid(control, pt);
                *out++ = QuadTo{control.first, control.second, m.first, m.second};
            }
            control = pt;
            pending = true;
        }
    }
    // Reached only by contours without on-curve points, since otherwise the walk ends on the
    // on-curve start and nothing is pending.
    if (pending) *out++ = QuadTo{control.first, control.second, startPoint.first, startPoint.second};
    *out++ = ClosePath{};
}

QList<GlyfOutlines::Component> GlyfOutlines::components(int64_t start, Work& work) const
{
    QList<Component> list;
    int64_t p = start + 10;
    int flags = 0;
    do {
        work.add(1);
        flags = _reader.u16(p);
        Component c;
        c.glyph = _reader.u16(p + 2);
        p += 4;
        double a1, a2;
        if (flags & 0x0001) {
            a1 = _reader.i16(p);
            a2 = _reader.i16(p + 2);
            p += 4;
        } else {
            a1 = int8_t(_reader.u8(p));
            a2 = int8_t(_reader.u8(p + 1));
            p += 2;
        }
        Transform& m = c.transform;
        if (flags & 0x0008) {
            m.a = m.d = _reader.f2dot14(p);
            p += 2;
        } else if (flags & 0x0040) {
            m.a = _reader.f2dot14(p);
            m.d = _reader.f2dot14(p + 2);
            p += 4;
        } else if (flags & 0x0080) {
            m.a = _reader.f2dot14(p);
            m.b = _reader.f2dot14(p + 2);
            m.c = _reader.f2dot14(p + 4);
            m.d = _reader.f2dot14(p + 6);
            p += 8;
        }
        // Only with bit 0x0002 are the two arguments an x and y offset. Otherwise dx and dy stay
        // 0, and varyComponents() leaves them alone.
        c.offset = flags & 0x0002;
        if (c.offset) {
            m.dx = a1;
            m.dy = a2;
        }
        list.append(c);
    } while (flags & 0x0020);
    return list;
}

// For a composite the deltas are numbered by component, followed by the four phantoms. The contour
// ends are passed empty, so components without a delta are not interpolated from their neighbours.
void GlyfOutlines::varyComponents(int glyph, int64_t start, QList<Component>& list, Work& work) const
{
    QList<double> x, y;
    for (const Component& c : std::as_const(list)) {
        x.append(c.transform.dx);
        y.append(c.transform.dy);
    }
    withPhantoms(glyph, start, x, y);
    _variations->apply(glyph, x, y, {}, [&work](int64_t n) { work.add(n); });
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A component without an offset still takes up a place in x and y, which keeps the
        // numbering in step with the deltas.
        if (!list[i].offset) continue;
        list[i].transform.dx = x[i];
        list[i].transform.dy = y[i];
    }
}

// Appends the horizontal origin, the advance point and two vertical points left at 0. With xMin
// 50, side bearing 40 and advance 600 the first two lie at x = 10 and 610. An empty glyph has no
// header, so its xMin counts as 0.
void GlyfOutlines::withPhantoms(int glyph, std::optional<int64_t> start, QList<double>& x, QList<double>& y) const
{
    const double xMin = start ? _reader.i16(*start + 2) : 0;
    const double pp1 = xMin - _metrics.leftSideBearing(glyph);
    x << pp1 << pp1 + _metrics.advance(glyph) << 0 << 0;
    y << 0 << 0 << 0 << 0;
}

// All three branches end with the phantoms as the last four entries of x, so the result is the
// second phantom minus the first. Points at 10 and 610 give 600, and a delta of 25 on the second
// makes it 625. A composite needs only its own component list; its children are not decoded.
std::optional<double> GlyfOutlines::advance(int glyph) const
{
    if (!_variations || glyph < 0 || glyph >= _glyphCount) return std::nullopt;
    const auto r = range(glyph);
    QList<double> x, y;
    Work work;
    if (!r) {
        withPhantoms(glyph, std::nullopt, x, y);
        _variations->apply(glyph, x, y, {}, [&work](int64_t n) { work.add(n); });
    } else if (const int contours = _reader.i16(r->first); contours < 0) {
        QList<Component> list = components(r->first, work);
        for (const Component& c : std::as_const(list)) {
            x.append(c.transform.dx);
            y.append(c.transform.dy);
        }
        withPhantoms(glyph, r->first, x, y);
        _variations->apply(glyph, x, y, {}, [&work](int64_t n) { work.add(n); });
    } else {
        const Points pts = simplePoints(glyph, r->first, contours, work);
        x = pts.x;
    }
    const qsizetype n = x.size();
    return x[n - 3] - x[n - 4];
}

}  // namespace orin
