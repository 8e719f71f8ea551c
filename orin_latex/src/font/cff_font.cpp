/*
 * Reads a CFF table's indexes and DICTs up front and runs a glyph's charstring only when its
 * outline is asked for. The constructor must take the leading INDEX structures in order, because
 * each start is known only from the previous end. DICT offsets count from the table start and are
 * made absolute before reading. Later queries map the glyph to a font dict, then use that dict's
 * local subroutines and matrix.
 */
#include "orin_latex/src/font/cff_font.h"

#include "orin_latex/src/font/type2_charstring.h"

namespace orin {

CffFont::CffFont(const FontReader& reader, int64_t tableOffset) : _reader(reader), _table(tableOffset)
{
    const int64_t hdrSize = reader.u8(tableOffset + 2);
    const CffIndex names(reader, tableOffset + hdrSize);
    const CffIndex topDicts(reader, names.end());
    const CffIndex strings(reader, topDicts.end());
    _globalSubrs.emplace(reader, strings.end());

    const auto [topStart, topEnd] = topDicts.item(0);
    const CffDict top = cff::parseDict(reader, topStart, topEnd);
    _topMatrix = cff::matrixOf(top);
    const std::optional<int64_t> charStrings = top.integer(cff::kCharStrings);
    if (!charStrings) throw FontFormatException(QStringLiteral("CFF has no CharStrings"));
    _charStrings.emplace(reader, tableOffset + *charStrings);

    const std::optional<int64_t> fdArray = top.integer(cff::kFdArray);
    if (!fdArray) {
        // Without an FDArray the top DICT names the only Private DICT, kept as entry 0. _fdSelect
        // stays empty, so fdOf sends every glyph to it.
        _localSubrs.append(privateFrom(top));
        return;
    }
    const CffIndex fonts(reader, tableOffset + *fdArray);
    for (int64_t i = 0; i < fonts.count(); ++i) {
        const auto [start, end] = fonts.item(i);
        const CffDict dict = cff::parseDict(reader, start, end);
        // Both lists take an entry even when the value is absent, so index i keeps meaning font
        // dict i.
        _localSubrs.append(privateFrom(dict));
        _fdMatrices.append(cff::matrixOf(dict));
    }
    if (const std::optional<int64_t> fdSelect = top.integer(cff::kFdSelect))
        _fdSelect = cff::parseFdSelect(reader, tableOffset + *fdSelect, _charStrings->count());
}

std::optional<CffIndex> CffFont::privateFrom(const CffDict& dict) const
{
    const QList<double>* p = dict.find(cff::kPrivate);
    if (!p || p->size() < 2) return std::nullopt;
    const int64_t size = cff::dictInteger(p->at(0));
    const int64_t start = _table + cff::dictInteger(p->at(1));
    const CffDict priv = cff::parseDict(_reader, start, start + size);
    const std::optional<int64_t> subrs = priv.integer(cff::kSubrs);
    if (!subrs) return std::nullopt;
    // The Subrs offset counts from the start of the Private DICT, not from the table.
    return CffIndex(_reader, start + *subrs);
}

int CffFont::fdOf(int glyph) const
{
    return glyph >= 0 && glyph < _fdSelect.size() ? _fdSelect[glyph] : 0;
}

GlyphPath CffFont::outline(int glyph) const
{
    if (glyph < 0 || glyph >= _charStrings->count()) return {};
    const int fd = fdOf(glyph);
    const CffIndex* local = fd < _localSubrs.size() && _localSubrs[fd] ? &*_localSubrs[fd] : nullptr;
    Type2Charstring charstring(_reader, &*_globalSubrs, local);
    const auto [start, end] = _charStrings->item(glyph);
    charstring.run(start, end, 0);
    charstring.finish();
    return GlyphPath(charstring.commands());
}

std::optional<FontMatrix> CffFont::fontMatrix(int glyph) const
{
    const int fd = fdOf(glyph);
    const std::optional<FontMatrix> m = fd < _fdMatrices.size() ? _fdMatrices[fd] : std::nullopt;
    if (!m) return _topMatrix;
    if (!_topMatrix) return m;
    return cff::multiply(*m, *_topMatrix);
}

}  // namespace orin
