/*
 * Computes variation deltas at one fixed location. `delta()` finds a row from the outer and inner
 * halves of its index and sums the row's values, each weighted by `regionScalar()`, which
 * multiplies the `regionAxisFactor()` of the region's axes. `regionScalars()` gives the same
 * weights to callers that hold their own deltas, and `deltaSetIndex()` produces the index
 * `delta()` takes. The coordinates do not change after construction, so the cached scalars never
 * need clearing.
 */
#include "orin_latex/src/font/item_variation_store.h"

namespace orin {

ItemVariationStore::ItemVariationStore(const FontReader& reader, int64_t offset, QList<double> coordinates)
    : _reader(reader), _offset(offset), _coordinates(std::move(coordinates))
{
}

int ItemVariationStore::dataCount() const
{
    if (!_dataCount) _dataCount = _reader.u16(_offset + 6);
    return *_dataCount;
}

int64_t ItemVariationStore::regions() const
{
    if (!_regions) _regions = _offset + _reader.u32(_offset + 2);
    return *_regions;
}

// The factor rises linearly from start to peak and falls to end. For (0, 0.5, 1), c = 0.25 and c =
// 0.75 both give 0.5, and c = 1 gives 0. A peak of 0 means the axis does not restrict the region.
double regionAxisFactor(double start, double peak, double end, double c)
{
    if (peak == 0 || c == peak) return 1;
    if (c == 0) return 0;
    // An inconsistent axis is ignored by giving 1. This comes after the test for c = 0, so at the
    // default such an axis still gives 0.
    if (start > peak || peak > end || (start < 0 && end > 0)) return 1;
    // The strict bounds and the earlier `c == peak` return keep both divisors above zero.
    if (start < c && c < end) return c > peak ? (end - c) / (end - peak) : (c - start) / (peak - start);
    return 0;
}

double ItemVariationStore::regionScalar(int region) const
{
    if (const auto it = _scalars.find(region); it != _scalars.end()) return it->second;
    const int64_t list = regions();
    const int axes = _reader.u16(list);
    double scalar = 0;
    if (region < _reader.u16(list + 2)) {
        scalar = 1;
        const int64_t record = list + 4 + int64_t(region) * axes * 6;
        for (int i = 0; i < axes && scalar != 0; ++i) {
            // Axes without a coordinate count as being at their default, 0.
            const double c = i < _coordinates.size() ? _coordinates[i] : 0.0;
            const int64_t a = record + 6 * i;
            scalar *= regionAxisFactor(_reader.f2dot14(a), _reader.f2dot14(a + 2), _reader.f2dot14(a + 4), c);
        }
    }
    _scalars.emplace(region, scalar);
    return scalar;
}

double ItemVariationStore::delta(uint32_t index) const
{
    if (index == kNoVariation || _coordinates.isEmpty()) return 0;
    const int outer = int(index >> 16), inner = int(index & 0xFFFF);
    if (outer >= dataCount()) return 0;
    const int64_t data = _offset + _reader.u32(_offset + 8 + 4 * int64_t(outer));
    if (inner >= _reader.u16(data)) return 0;
    const int words = _reader.u16(data + 2);
    const bool longWords = words & 0x8000;
    const int wide = words & 0x7FFF;
    const int columns = _reader.u16(data + 4);
    const int wideSize = longWords ? 4 : 2, narrowSize = longWords ? 2 : 1;
    // Wide columns come first in a row, then narrow ones. With 3 columns, `words` = 1 gives 2 + 1
    // + 1 = 4 bytes and 0x8001 gives 4 + 2 + 2 = 8.
    const int64_t rowSize = int64_t(wide) * wideSize + int64_t(std::max(columns - wide, 0)) * narrowSize;
    int64_t p = data + 6 + 2 * int64_t(columns) + inner * rowSize;
    double sum = 0;
    for (int k = 0; k < columns; ++k) {
        const int size = k < wide ? wideSize : narrowSize;
        int32_t d = 0;
        switch (size) {
        case 4: d = _reader.i32(p); break;
        case 2: d = _reader.i16(p); break;
        default: d = int8_t(_reader.u8(p)); break;
        }
        // Must advance before the zero test, or the following columns would be read from the wrong
        // place.
        p += size;
        if (d == 0) continue;
        const double scalar = regionScalar(_reader.u16(data + 6 + 2 * k));
        if (scalar != 0) sum += scalar * d;
    }
    return sum;
}

int ItemVariationStore::regionCount(int dataIndex) const
{
    if (dataIndex < 0 || dataIndex >= dataCount()) return 0;
    return _reader.u16(_offset + _reader.u32(_offset + 8 + 4 * int64_t(dataIndex)) + 4);
}

const QList<double>& ItemVariationStore::regionScalars(int dataIndex) const
{
    if (const auto it = _scalarLists.find(dataIndex); it != _scalarLists.end()) return it->second;
    const int count = regionCount(dataIndex);
    QList<double> scalars(count, 0.0);
    if (!_coordinates.isEmpty()) {
        const int64_t data = _offset + _reader.u32(_offset + 8 + 4 * int64_t(dataIndex));
        for (int k = 0; k < count; ++k) scalars[k] = regionScalar(_reader.u16(data + 6 + 2 * k));
    }
    return _scalarLists.emplace(dataIndex, std::move(scalars)).first->second;
}

// The entry format packs the entry size and the number of inner bits. Format 0x13 means 2-byte
// entries with 4 inner bits, so entry 0x0025 splits into outer 2 and inner 5 and returns
// 0x00020005.
uint32_t deltaSetIndex(const FontReader& reader, int64_t offset, int64_t item)
{
    const int format = reader.u8(offset);
    const int entryFormat = reader.u8(offset + 1);
    const int64_t count = format == 0 ? reader.u16(offset + 2) : reader.u32(offset + 2);
    if (count == 0) return ItemVariationStore::kNoVariation;
    const int size = ((entryFormat >> 4) & 3) + 1;
    const int64_t entries = offset + (format == 0 ? 4 : 6);
    const uint32_t entry = reader.uN(entries + std::min(item, count - 1) * size, size);
    const int innerBits = (entryFormat & 0x0F) + 1;
    const uint32_t outer = entry >> innerBits, inner = entry & ((1u << innerBits) - 1);
    return outer << 16 | inner;
}

}  // namespace orin
