#pragma once
// The item variation store: delta sets weighted by how strongly a location activates their
// regions, and the delta-set index maps that lead to them. Serves HVAR, MVAR, GDEF (MATH
// device deltas, feature variation values), CFF2 blends and avar 2. Indexes outside the
// store give 0; reads outside the font throw FontFormatException.
#include "orin_latex/src/font/font_reader.h"

#include <QtCore/QList>

#include <unordered_map>

namespace orin {

// Rounds halves away from zero (NaN gives 0, huge values saturate).
inline int64_t roundHalfAway(double v)
{
    if (!(v == v)) return 0;
    v = v < -9e18 ? -9e18 : v > 9e18 ? 9e18 : v;
    return v < 0 ? -int64_t(-v + 0.5) : int64_t(v + 0.5);
}

class ItemVariationStore {
public:
    static constexpr uint32_t kNoVariation = 0xFFFFFFFF;

    // `offset` is absolute; `coordinates` normalised, one per axis (empty: every delta 0).
    ItemVariationStore(const FontReader& reader, int64_t offset, QList<double> coordinates);

    // The weighted sum of the delta set outer << 16 | inner, unrounded.
    double delta(uint32_t index) const;
    // regionIndexCount of an ItemVariationData; 0 outside the store.
    int regionCount(int dataIndex) const;
    // The scalars of a data's regions in column order (zeros without coordinates); cached.
    const QList<double>& regionScalars(int dataIndex) const;

private:
    int dataCount() const;
    int64_t regions() const;
    double regionScalar(int region) const;

    FontReader _reader;
    int64_t _offset;
    QList<double> _coordinates;
    mutable std::optional<int64_t> _regions;
    mutable std::optional<int> _dataCount;
    mutable std::unordered_map<int, double> _scalars;
    mutable std::unordered_map<int, QList<double>> _scalarLists;
};

// The delta-set index of `item` in the DeltaSetIndexMap at absolute `offset`; an item past the
// end takes the last entry, an empty map gives kNoVariation.
uint32_t deltaSetIndex(const FontReader& reader, int64_t offset, int64_t item);

// The factor one region axis (start, peak, end) gives at coordinate c.
double regionAxisFactor(double start, double peak, double end, double c);

}  // namespace orin
