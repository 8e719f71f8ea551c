#pragma once
// The 'CFF ' table of a CFF-flavoured OpenType font: Top DICT, FDArray/FDSelect, Private
// DICTs with their local subroutines and font matrices. Glyph ids index CharStrings directly
// (charset and Encoding are not read). Structural failures throw FontFormatException.
#include "orin_latex/src/font/cff_index.h"

#include <QtCore/QList>

#include <optional>

namespace orin {

class CffFont {
public:
    CffFont(const FontReader& reader, int64_t tableOffset);

    // The glyph's charstring outline in design units; empty for a glyph outside CharStrings.
    GlyphPath outline(int glyph) const;
    // The matrix that maps the glyph's design units to em; none when the font gives none.
    std::optional<FontMatrix> fontMatrix(int glyph) const;

    int64_t glyphCount() const { return _charStrings->count(); }

private:
    std::optional<CffIndex> privateFrom(const CffDict& dict) const;
    int fdOf(int glyph) const;

    FontReader _reader;
    int64_t _table;
    std::optional<CffIndex> _globalSubrs;
    std::optional<CffIndex> _charStrings;
    QList<std::optional<CffIndex>> _localSubrs;
    QList<int> _fdSelect;
    std::optional<FontMatrix> _topMatrix;
    QList<std::optional<FontMatrix>> _fdMatrices;
};

}  // namespace orin
