/*
 * Decodes the shared pieces of CFF data: INDEX offset arrays, DICT operand streams, FDSelect maps
 * and font matrices. An index resolves an item to an absolute byte range, which parseDict turns
 * into operand lists keyed by operator; integer and matrixOf then read typed values from those
 * lists. Reads go through the bounded reader, so truncated data ends in an exception instead of a
 * partial result. Numbers stay doubles until a caller needs an offset or count.
 */
#include "orin_latex/src/font/cff_index.h"

#include <cmath>
#include <cstdlib>

namespace orin {

CffIndex::CffIndex(const FontReader& reader, int64_t offset, bool cff2) : _reader(reader)
{
    _count = cff2 ? int64_t(reader.u32(offset)) : int64_t(reader.u16(offset));
    const int64_t q = offset + (cff2 ? 4 : 2);
    if (_count == 0) {
        _end = q;
        return;
    }
    _offSize = reader.u8(q);
    _offsetsStart = q + 1;
    // Item offsets count from 1, so the base is the byte before the data. With q = 100, an offset
    // size of 2 and 3 items, the four offsets fill bytes 101 to 108, _dataBase is 108, and an
    // offset of 1 leads to byte 109.
    _dataBase = q + int64_t(_offSize) * (_count + 1);
    // There is one offset more than there are items; the last one marks the end of the data and so
    // the start of whatever follows the INDEX.
    _end = _dataBase + int64_t(reader.uN(q + 1 + int64_t(_offSize) * _count, _offSize));
}

std::pair<int64_t, int64_t> CffIndex::item(int64_t i) const
{
    if (i < 0 || i >= _count)
        throw FontFormatException(QStringLiteral("CFF INDEX item %1 out of range (%2)").arg(i).arg(_count));
    return {_dataBase + offsetAt(i), _dataBase + offsetAt(i + 1)};
}

const QList<double>* CffDict::find(int key) const
{
    const auto it = values.constFind(key);
    return it == values.constEnd() ? nullptr : &it.value();
}

std::optional<int64_t> CffDict::integer(int key, int operand) const
{
    const QList<double>* v = find(key);
    if (!v || v->size() <= operand) return std::nullopt;
    return cff::dictInteger(v->at(operand));
}

namespace cff {

int64_t dictInteger(double value)
{
    const std::optional<int64_t> n = checkedInteger(value);
    if (!n) throw FontFormatException(QStringLiteral("Invalid CFF DICT number %1").arg(value));
    return *n;
}

CffDict parseDict(const FontReader& reader, int64_t start, int64_t end,
                  const std::function<int(int)>& regionCount)
{
    CffDict dict;
    QList<double> operands;
    int64_t p = start;
    while (p < end) {
        const int b = reader.u8(p++);
        if (b == 28) {
            operands.append(reader.i16(p));
            p += 2;
        } else if (b == 29) {
            operands.append(reader.i32(p));
            p += 4;
        } else if (b == 30) {
            const auto [value, next] = parseReal(reader, p);
            operands.append(value);
            p = next;
        } else if (b >= 32 && b <= 246) {
            operands.append(b - 139);
        } else if (b >= 247 && b <= 250) {
            // Two-byte positive numbers: 247 followed by 0 gives 108, and 250 followed by 255
            // gives 3 * 256 + 255 + 108 = 1131. The next branch mirrors this for -108 to -1131.
            operands.append((b - 247) * 256 + reader.u8(p++) + 108);
        } else if (b >= 251 && b <= 254) {
            operands.append(-(b - 251) * 256 - reader.u8(p++) - 108);
        } else if (b == kBlend && regionCount) {
            // The stack holds n default values, then k deltas for each of them, then n itself.
            // With n = 2, k = 3 and 8 values below the count, m is 8 - 6 = 2, so just the defaults
            // stay. If fewer than n values would remain, the list is left alone apart from the
            // popped count.
            if (operands.isEmpty()) continue;
            const std::optional<int64_t> n = checkedInteger(operands.takeLast());
            if (!n || *n < 0) continue;
            const int64_t k = regionCount(dict.vsindex);
            const int64_t m = operands.size() - k * *n;
            if (m >= *n) operands.resize(m);
        } else if (b <= 24 && b != 12) {
            // vsindex takes effect for the blends that come after it in the same DICT, so it is
            // stored while parsing. A value that is not finite or has a magnitude of 65536 or more
            // becomes -1.
            if (b == kVsindex && !operands.isEmpty()) {
                const std::optional<int64_t> v = checkedInteger(operands.last());
                dict.vsindex = v && std::llabs(*v) < 65536 ? int(*v) : -1;
            }
            dict.values.insert(b, operands);
            // Operands precede their operator, so the list starts afresh after each one. A
            // repeated operator replaces its earlier operands.
            operands.clear();
        } else if (b == 12) {
            dict.values.insert(1200 + reader.u8(p++), operands);
            operands.clear();
        } else {
            throw FontFormatException(QStringLiteral("Invalid CFF DICT byte %1").arg(b));
        }
    }
    return dict;
}

std::pair<double, int64_t> parseReal(const FontReader& reader, int64_t position)
{
    QByteArray text;
    int64_t p = position;
    for (;;) {
        const int byte = reader.u8(p++);
        // Each byte carries two symbols, high half first: 0x0a 0x5f spells "0.5" and stops at the
        // f. A d nibble adds nothing, and text that does not parse as a number yields 0. Without
        // an f the loop runs on until the reader throws.
        for (int nibble : {byte >> 4, byte & 0xf}) {
            if (nibble <= 9) text += char('0' + nibble);
            else if (nibble == 0xa) text += '.';
            else if (nibble == 0xb) text += 'E';
            else if (nibble == 0xc) text += "E-";
            else if (nibble == 0xe) text += '-';
            else if (nibble == 0xf) {
                bool ok = false;
                const double value = text.toDouble(&ok);
                return {ok ? value : 0.0, p};
            }
        }
    }
}

std::optional<FontMatrix> matrixOf(const CffDict& dict)
{
    const QList<double>* v = dict.find(kFontMatrix);
    if (!v || v->size() < 6) return std::nullopt;
    return FontMatrix{v->at(0), v->at(1), v->at(2), v->at(3), v->at(4), v->at(5)};
}

FontMatrix multiply(const FontMatrix& a, const FontMatrix& b)
{
    // Points are row vectors, x' = a[0]x + a[2]y + a[4], so the translation of `a` also passes
    // through `b`. A shift of 10 followed by a scale of 0.001 leaves a shift of 0.01.
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

GlyphPath applyFontMatrix(const GlyphPath& path, const std::optional<FontMatrix>& matrix, int unitsPerEm)
{
    if (!matrix) return path;
    FontMatrix m = *matrix;
    // The matrix maps to em, so scaling all six entries by unitsPerEm gives font units: 0.001
    // becomes 1 at 1000 units and 2.048 at 2048.
    for (double& v : m) v *= unitsPerEm;
    const double A = m[0], B = m[1], C = m[2], D = m[3], E = m[4], F = m[5];
    // The comparison has a tolerance because a product such as 0.001 * 1000 need not come out as
    // exactly 1.
    if (std::fabs(A - 1) < 1e-9 && std::fabs(D - 1) < 1e-9 && std::fabs(B) < 1e-9 && std::fabs(C) < 1e-9
        && std::fabs(E) < 1e-9 && std::fabs(F) < 1e-9)
        return path;
    const auto tx = [&](double x, double y) { return A * x + C * y + E; };
    const auto ty = [&](double x, double y) { return B * x + D * y + F; };
    QList<PathCommand> out;
    out.reserve(path.commands().size());
    for (const PathCommand& command : path.commands()) {
        if (const auto* c = std::get_if<MoveTo>(&command)) out.append(MoveTo{tx(c->x, c->y), ty(c->x, c->y)});
        else if (const auto* c = std::get_if<LineTo>(&command)) out.append(LineTo{tx(c->x, c->y), ty(c->x, c->y)});
        else if (const auto* c = std::get_if<QuadTo>(&command))
            out.append(QuadTo{tx(c->x1, c->y1), ty(c->x1, c->y1), tx(c->x, c->y), ty(c->x, c->y)});
        else if (const auto* c = std::get_if<CubicTo>(&command))
            out.append(CubicTo{tx(c->x1, c->y1), ty(c->x1, c->y1), tx(c->x2, c->y2), ty(c->x2, c->y2),
                               tx(c->x, c->y), ty(c->x, c->y)});
        else out.append(command);
    }
    return GlyphPath(std::move(out));
}

// Each range starts above the highest glyph already assigned, so ranges out of order cannot
// make the work grow past the glyph count; in-order ranges give the same map.
QList<int> parseFdSelect(const FontReader& reader, int64_t p, int64_t glyphs, bool cff2)
{
    QList<int> fd(glyphs, 0);
    const int format = reader.u8(p);
    if (format == 0) {
        reader.check(p + 1, glyphs);
        for (int64_t g = 0; g < glyphs; ++g) fd[g] = reader.u8(p + 1 + g);
    } else if (format == 3 || (format == 4 && cff2)) {
        // Format 3: u16 count, ranges of u16 first + u8 fd; format 4: u32 count, u32 first + u16 fd.
        const bool wide = format == 4;
        const int64_t ranges = wide ? reader.u32(p + 1) : reader.u16(p + 1);
        const int64_t records = p + (wide ? 5 : 3);
        const int size = wide ? 6 : 3;
        int64_t filled = 0;
        for (int64_t i = 0; i < ranges; ++i) {
            const int64_t r = records + size * i;
            const int64_t first = wide ? reader.u32(r) : reader.u16(r);
            const int index = wide ? reader.u16(r + 4) : reader.u8(r + 2);
            // A range ends where the following record's first glyph begins; after the last record
            // the same position holds a closing sentinel. Firsts 0 and 10 with sentinel 20 cover
            // glyphs 0 to 9 and 10 to 19.
            const int64_t next = wide ? reader.u32(r + size) : reader.u16(r + size);
            for (int64_t g = std::max(first, filled); g < next && g < glyphs; ++g) {
                fd[g] = index;
                filled = g + 1;
            }
        }
    }
    return fd;
}

}  // namespace cff

}  // namespace orin
