#pragma once
// One parsed OpenType font (or the first font of a collection): its table directory, cmap,
// horizontal metrics, font-wide numbers and cached glyph outlines, plus the lazily built
// CFF, GSUB and MATH readers. Values are computed on first use and then kept; a value whose
// computation throws FontFormatException stays uncomputed and throws again next time.
#include "orin_latex/src/font/cff_font.h"
#include "orin_latex/src/font/glyph_path.h"
#include "orin_latex/src/font/gsub_table.h"
#include "orin_latex/src/font/math_table.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orin {

class OpenTypeFont {
public:
    struct TableRecord {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // Throws FontFormatException for bytes that are no OpenType font.
    static std::unique_ptr<OpenTypeFont> parse(QByteArray bytes);

    const FontReader& reader() const { return _reader; }
    bool has(const char* tag) const;
    // Offset of the table; throws "Missing '<tag>' table".
    int64_t table(const char* tag) const;

    int glyphForCodePoint(uint32_t codePoint) const;
    // Advance in font units; 0 for a glyph outside the font.
    int advance(int glyph) const;
    int hmtxAdvance(int glyph) const;
    int leftSideBearing(int glyph) const;

    int unitsPerEm() const;
    int glyphCount() const;
    // Font units.
    int xHeight() const;
    std::optional<QString> familyName() const { return name(1); }
    std::optional<QString> name(int nameId) const;

    // Font units, y upward; cached per glyph.
    const GlyphPath& outline(int glyph) const;

    const CffFont* cff() const;
    const GsubTable* gsub() const;
    const MathTable* math() const;

private:
    explicit OpenTypeFont(QByteArray bytes) : _bytes(bytes), _reader(std::move(bytes)) {}
    void loadCmap() const;
    void readCmap4(int64_t subtable) const;
    void readCmap12(int64_t subtable) const;
    void store(uint32_t codePoint, uint32_t glyph) const;
    int numberOfHMetrics() const;
    GlyphPath loadOutline(int glyph) const;
    int inkTop() const;

    QByteArray _bytes;
    FontReader _reader;
    QHash<uint32_t, TableRecord> _tables;

    mutable std::optional<int> _unitsPerEm;
    mutable std::optional<int> _numberOfHMetrics;
    mutable std::optional<int> _glyphCount;
    mutable std::optional<int> _xHeight;
    mutable bool _cmapLoaded = false;
    mutable std::vector<uint32_t> _bmp;
    mutable QHash<uint32_t, uint32_t> _astral;
    mutable std::unordered_map<int, GlyphPath> _outlines;
    mutable std::optional<std::unique_ptr<CffFont>> _cff;
    mutable std::optional<std::unique_ptr<GsubTable>> _gsub;
    mutable std::optional<std::unique_ptr<MathTable>> _math;
};

}  // namespace orin
