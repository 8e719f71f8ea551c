#include "orin_latex/src/font/glyf_outlines.h"

namespace orin {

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

int64_t GlyfOutlines::cost(int glyph, int depth) const
{
    if (glyph < 0 || glyph >= _glyphCount || depth >= kMaxDepth) return 0;
    const int64_t key = int64_t(glyph) * kMaxDepth + depth;
    if (const auto it = _costs.find(key); it != _costs.end()) return it->second;
    int64_t total = 0;
    if (const auto r = range(glyph)) {
        const int contours = _reader.i16(r->first);
        if (contours >= 0) {
            QList<int> ends;
            for (int i = 0; i < contours; ++i) ends.append(_reader.u16(r->first + 10 + 2 * int64_t(i)));
            const int64_t count = contours == 0 ? 0 : int64_t(ends.last()) + 1;
            total = count + contours + GlyphVariations::contourSpan(ends, count);
        } else {
            int64_t p = r->first + 10;
            int flags = 0;
            do {
                flags = _reader.u16(p);
                const int child = _reader.u16(p + 2);
                p += 4 + (flags & 0x0001 ? 4 : 2) + (flags & 0x0008 ? 2 : flags & 0x0040 ? 4 : flags & 0x0080 ? 8 : 0);
                total += 1 + cost(child, depth + 1);
            } while ((flags & 0x0020) && total <= kMaxWork);
        }
    }
    total = std::min(total, kMaxWork + 1);
    _costs.emplace(key, total);
    return total;
}

GlyphPath GlyfOutlines::outline(int glyph) const
{
    const int64_t expected = cost(glyph, 0);
    if (expected > kMaxWork) throw FontFormatException(QStringLiteral("glyph too complex"));
    QList<PathCommand> out;
    out.reserve(qsizetype(expected));  // about one command per point, plus the closing ones
    Work work;
    append(out, glyph, Transform{}, 0, work);
    return GlyphPath(std::move(out));
}

void GlyfOutlines::append(QList<PathCommand>& out, int glyph, const Transform& t, int depth, Work& work) const
{
    if (glyph < 0 || glyph >= _glyphCount || depth >= kMaxDepth) return;
    const auto r = range(glyph);
    if (!r) return;
    const int contours = _reader.i16(r->first);
    if (contours >= 0) {
        auto it = work.decoded.find(glyph);
        if (it == work.decoded.end()) it = work.decoded.emplace(glyph, simplePoints(glyph, r->first, contours, work)).first;
        else work.add(it->second.onCurve.size() + it->second.ends.size());
        const Points& points = it->second;
        // Contours whose ends fall back overlap: charge every point each one draws.
        work.add(GlyphVariations::contourSpan(points.ends, points.onCurve.size()));
        int first = 0;
        for (int end : points.ends) {
            contour(out, points, first, end, t);
            first = end + 1;
        }
        return;
    }
    QList<Component> list = components(r->first, work);
    if (_variations) varyComponents(glyph, r->first, list, work);
    for (const Component& c : std::as_const(list)) {
        const Transform& C = c.transform;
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

GlyfOutlines::Points GlyfOutlines::simplePoints(int glyph, int64_t start, int contours, Work& work) const
{
    Points pts;
    int64_t p = start + 10;
    for (int i = 0; i < contours; ++i) pts.ends.append(_reader.u16(p + 2 * i));
    p += 2 * int64_t(contours);
    const int64_t count = contours == 0 ? 0 : int64_t(pts.ends.last()) + 1;
    work.add(count + contours);
    p += 2 + _reader.u16(p);
    QList<uint8_t> flags;
    flags.reserve(count);
    while (flags.size() < count) {
        const uint8_t f = _reader.u8(p++);
        flags.append(f);
        if (f & 0x08) {
            const int repeat = _reader.u8(p++);
            for (int k = 0; k < repeat; ++k) flags.append(f);
        }
    }
    const auto coordinates = [&](int shortBit, int sameBit, QList<double>& out) {
        int64_t v = 0;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t f = flags[i];
            if (f & shortBit) {
                const int b = _reader.u8(p++);
                v += f & sameBit ? b : -b;
            } else if (!(f & sameBit)) {
                v += _reader.i16(p);
                p += 2;
            }
            out.append(double(v));
        }
    };
    coordinates(0x02, 0x10, pts.x);
    coordinates(0x04, 0x20, pts.y);
    for (int64_t i = 0; i < count; ++i) pts.onCurve.append(flags[i] & 0x01);
    if (_variations) {
        withPhantoms(glyph, start, pts.x, pts.y);
        _variations->apply(glyph, pts.x, pts.y, pts.ends, [&work](int64_t n) { work.add(n); });
    }
    return pts;
}

void GlyfOutlines::contour(QList<PathCommand>& out, const Points& pts, int first, int last, const Transform& t)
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
    if (i == n) {
        i = 0;
        startPoint = mid(point(0), point(n > 1 ? 1 : 0));
    } else {
        startPoint = point(i);
    }
    out.append(MoveTo{startPoint.first, startPoint.second});
    bool pending = false;
    std::pair<double, double> control{0, 0};
    for (int j = 1; j <= n; ++j) {
        const int k = (i + j) % n;
        const auto pt = point(k);
        if (pts.onCurve[first + k]) {
            if (pending) out.append(QuadTo{control.first, control.second, pt.first, pt.second});
            else out.append(LineTo{pt.first, pt.second});
            pending = false;
        } else {
            if (pending) {
                const auto m = mid(control, pt);
                out.append(QuadTo{control.first, control.second, m.first, m.second});
            }
            control = pt;
            pending = true;
        }
    }
    if (pending) out.append(QuadTo{control.first, control.second, startPoint.first, startPoint.second});
    out.append(ClosePath{});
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
        c.offset = flags & 0x0002;
        if (c.offset) {
            m.dx = a1;
            m.dy = a2;
        }
        list.append(c);
    } while (flags & 0x0020);
    return list;
}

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
        if (!list[i].offset) continue;
        list[i].transform.dx = x[i];
        list[i].transform.dy = y[i];
    }
}

void GlyfOutlines::withPhantoms(int glyph, std::optional<int64_t> start, QList<double>& x, QList<double>& y) const
{
    const double xMin = start ? _reader.i16(*start + 2) : 0;
    const double pp1 = xMin - _metrics.leftSideBearing(glyph);
    x << pp1 << pp1 + _metrics.advance(glyph) << 0 << 0;
    y << 0 << 0 << 0 << 0;
}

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
