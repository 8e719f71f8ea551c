/*
 * Reads the CFF2 table of a font and turns glyph numbers into paths. The constructor walks the
 * table once and keeps the indexes, the font dicts and a default variation store; that store must
 * exist before the font dicts are read, since parsing a private dict asks it for region counts. An
 * outline then runs one charstring against those parts, with the caller's store or the default
 * one.
 */
#include "orin_latex/src/font/cff2_font.h"

#include "orin_latex/src/font/type2_charstring.h"

namespace orin {

Cff2Font::Cff2Font(const FontReader& reader, int64_t tableOffset) : _reader(reader), _table(tableOffset)
{
    // The top dict follows the header directly and the global subroutines follow the top dict:
    // with a header of 5 bytes and a length of 30, they start at offsets 5 and 35.
    const int headerSize = reader.u8(tableOffset + 2);
    const int topLength = reader.u16(tableOffset + 3);
    const int64_t topStart = tableOffset + headerSize;
    const CffDict top = cff::parseDict(reader, topStart, topStart + topLength);
    _matrix = cff::matrixOf(top);
    _globalSubrs.emplace(reader, topStart + topLength, true);
    const std::optional<int64_t> charStrings = top.integer(cff::kCharStrings);
    if (!charStrings) throw FontFormatException(QStringLiteral("CFF2 has no CharStrings"));
    _charStrings.emplace(reader, tableOffset + *charStrings, true);
    if (const std::optional<int64_t> vstore = top.integer(cff::kVstore); vstore && *vstore != 0) {
        // The 2 skips the 16-bit length that stands before the store's own data.
        _storeOffset = tableOffset + *vstore + 2;
        _defaultStore = std::make_unique<ItemVariationStore>(reader, *_storeOffset, QList<double>{});
    }
    if (const std::optional<int64_t> fdArray = top.integer(cff::kFdArray)) {
        const CffIndex fonts(reader, tableOffset + *fdArray, true);
        for (int64_t i = 0; i < fonts.count(); ++i) {
            const auto [start, end] = fonts.item(i);
            _fontDicts.append(privateFrom(cff::parseDict(reader, start, end)));
        }
    }
    // With at most one font dict the map stays empty, and outline falls back to dict 0.
    if (const std::optional<int64_t> fdSelect = top.integer(cff::kFdSelect); fdSelect && _fontDicts.size() > 1)
        _fdSelect = cff::parseFdSelect(reader, tableOffset + *fdSelect, _charStrings->count(), true);
}

int Cff2Font::regionCount(int vsindex) const
{
    return _defaultStore ? _defaultStore->regionCount(vsindex) : 0;
}

Cff2Font::FontDict Cff2Font::privateFrom(const CffDict& dict) const
{
    const QList<double>* p = dict.find(cff::kPrivate);
    if (!p || p->size() < 2) return {};
    // The operands are size, then offset from the table's start; the Subrs offset below counts
    // from the private dict instead.
    const int64_t size = cff::dictInteger(p->at(0));
    const int64_t start = _table + cff::dictInteger(p->at(1));
    const CffDict priv = cff::parseDict(_reader, start, start + size, [this](int vs) { return regionCount(vs); });
    FontDict fd;
    if (const std::optional<int64_t> subrs = priv.integer(cff::kSubrs)) fd.localSubrs.emplace(_reader, start + *subrs, true);
    if (const QList<double>* vs = priv.find(cff::kVsindex); vs && !vs->isEmpty()) {
        const std::optional<int64_t> v = checkedInteger(vs->first());
        // An index outside 0 to 65535 is read as 0.
        fd.vsindex = v && *v >= 0 && *v < 65536 ? int(*v) : 0;
    }
    return fd;
}

GlyphPath Cff2Font::outline(int glyph, const ItemVariationStore* store) const
{
    if (glyph < 0 || glyph >= _charStrings->count()) return {};
    const int fd = glyph < _fdSelect.size() ? _fdSelect[glyph] : 0;
    // Without a matching dict the charstring runs with no local subroutines and vsindex 0.
    const FontDict* dict = fd < _fontDicts.size() ? &_fontDicts[fd] : nullptr;
    const ItemVariationStore* s = store ? store : _defaultStore.get();
    Type2Charstring::RegionScalars scalars;
    if (s) scalars = [s](int vsindex) { return s->regionScalars(vsindex); };
    Type2Charstring charstring(_reader, &*_globalSubrs, dict && dict->localSubrs ? &*dict->localSubrs : nullptr, true,
                               std::move(scalars), dict ? dict->vsindex : 0);
    const auto [start, end] = _charStrings->item(glyph);
    charstring.run(start, end, 0);
    charstring.finish();
    return GlyphPath(charstring.commands());
}

std::unique_ptr<ItemVariationStore> Cff2Font::variationStore(QList<double> coordinates) const
{
    // Null when the font has no variation store; otherwise the caller owns the result.
    if (!_storeOffset) return nullptr;
    return std::make_unique<ItemVariationStore>(_reader, *_storeOffset, std::move(coordinates));
}

}  // namespace orin
