#pragma once
// The CFF2 table: Top DICT, global subroutines, CharStrings, the item variation store and the
// Font DICTs (local subroutines, vsindex) chosen through FDSelect. Outlines run the Type 2
// interpreter in CFF2 mode; blends take the region scalars of the store they are given.
// Throws FontFormatException ("CFF2 has no CharStrings", reader and interpreter messages).
#include "orin_latex/src/font/cff_index.h"
#include "orin_latex/src/font/item_variation_store.h"

#include <memory>
#include <optional>

namespace orin {

class Cff2Font {
public:
    Cff2Font(const FontReader& reader, int64_t tableOffset);

    // Design units, before the font matrix; empty for a glyph outside CharStrings. Without
    // a store the default one applies (every blend at its default values).
    GlyphPath outline(int glyph, const ItemVariationStore* store) const;
    // A store over the table's variation data at `coordinates`; none without one.
    std::unique_ptr<ItemVariationStore> variationStore(QList<double> coordinates) const;
    const std::optional<FontMatrix>& fontMatrix() const { return _matrix; }

private:
    struct FontDict {
        std::optional<CffIndex> localSubrs;
        int vsindex = 0;
    };
    FontDict privateFrom(const CffDict& dict) const;
    int regionCount(int vsindex) const;

    FontReader _reader;
    int64_t _table;
    std::optional<FontMatrix> _matrix;
    std::optional<CffIndex> _globalSubrs;
    std::optional<CffIndex> _charStrings;
    std::optional<int64_t> _storeOffset;
    std::unique_ptr<ItemVariationStore> _defaultStore;
    QList<FontDict> _fontDicts;
    QList<int> _fdSelect;
};

}  // namespace orin
