#pragma once
// One parsed OpenType font (or the first font of a collection): its table directory, cmap,
// horizontal metrics, font-wide numbers and cached glyph outlines (CFF, then CFF2, then
// glyf), plus the lazily built GSUB and MATH readers and the variation machinery. Values are
// computed on first use and then kept; a value whose computation throws FontFormatException
// stays uncomputed and throws again next time.
//
// A variable font makes instances for user coordinates (`instance`): fonts that share the
// root's bytes, directory, cmap, CFF tables and axes, carry normalised coordinates and apply
// HVAR, MVAR, gvar, GDEF and CFF2 deltas. The root owns its instances for its whole life.
#include "orin_latex/src/font/cff2_font.h"
#include "orin_latex/src/font/cff_font.h"
#include "orin_latex/src/font/font_variation_axes.h"
#include "orin_latex/src/font/glyf_outlines.h"
#include "orin_latex/src/font/glyph_path.h"
#include "orin_latex/src/font/gsub_table.h"
#include "orin_latex/src/font/math_table.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QIODevice>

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
        // Reads over the file limited to this table.
        FontReader reader;
    };

    // Throws FontFormatException for bytes that are no OpenType font.
    static std::unique_ptr<OpenTypeFont> parse(QByteArray bytes);
    // The file up to the farthest end of the tables its directory names (cut at the end of
    // the file), read only once its tag and table directory are found sound, so a file that
    // is no font fails at once, however large. Throws FontFormatException.
    static QByteArray readFile(QIODevice& file);

    const FontReader& reader() const { return _reader; }
    bool has(const char* tag) const;
    // Offset of the table and a reader kept inside it; both throw "Missing '<tag>' table".
    int64_t table(const char* tag) const;
    const FontReader& tableReader(const char* tag) const;

    int glyphForCodePoint(uint32_t codePoint) const;
    // Advance in font units; 0 for a glyph outside the font.
    int advance(int glyph) const;
    int hmtxAdvance(int glyph) const;
    int leftSideBearing(int glyph) const;

    // 16 to 16384; any other value throws FontFormatException.
    int unitsPerEm() const;
    int glyphCount() const;
    // Font units.
    int xHeight() const;
    std::optional<QString> familyName() const { return name(1); }
    std::optional<QString> name(int nameId) const;

    // Font units, y upward; cached per glyph. A glyph whose outline failed throws the same
    // FontFormatException again without decoding it anew.
    const GlyphPath& outline(int glyph) const;

    const CffFont* cff() const;
    const Cff2Font* cff2() const;
    const GlyfOutlines* glyf() const;
    const GsubTable* gsub() const;
    const MathTable* math() const;

    // Variations. The root of a parsed font is itself; `coordinates` are empty for a root.
    const OpenTypeFont* parent() const { return _parent; }
    const OpenTypeFont& root() const { return _parent ? *_parent : *this; }
    const QList<double>& coordinates() const { return _coordinates; }
    const FontVariationAxes* axes() const;
    // The instance for these user coordinates (the root at the default location); the same
    // object for equal normalised coordinates.
    const OpenTypeFont& instance(const UserCoordinates& user) const;
    // The item variation stores at this font's coordinates; none for a root or without the table.
    const ItemVariationStore* hvar() const;
    const ItemVariationStore* gdefStore() const;
    // The MVAR delta of a value tag such as "xhgt", rounded; 0 without one.
    int metricDelta(const QString& tag) const;

private:
    explicit OpenTypeFont(QByteArray bytes) : _bytes(bytes), _reader(std::move(bytes)) {}
    OpenTypeFont(const OpenTypeFont& root, QList<double> coordinates);
    int variedAdvance(int glyph, int hmtxAdvance) const;
    const QHash<QString, int>& mvar() const;
    const ItemVariationStore* cff2Store() const;
    bool loadCmap() const;  // true, for the lazy read
    const TableRecord& tableRecord(const char* tag) const;
    void readCmap4(const FontReader& r, int64_t subtable) const;
    void readCmap12(const FontReader& r, int64_t subtable) const;
    void store(uint32_t codePoint, uint32_t glyph) const;
    int numberOfHMetrics() const;
    GlyphPath loadOutline(int glyph) const;
    int inkTop() const;

    QByteArray _bytes;
    FontReader _reader;
    QHash<uint32_t, TableRecord> _tables;
    const OpenTypeFont* _parent = nullptr;
    QList<double> _coordinates;
    mutable std::unordered_map<QString, std::unique_ptr<OpenTypeFont>> _instances;

    mutable std::optional<int> _unitsPerEm;
    mutable std::optional<int> _numberOfHMetrics;
    mutable std::optional<int> _glyphCount;
    mutable std::optional<int> _xHeight;
    mutable LazyRead<bool> _cmapLoaded;
    mutable std::vector<uint32_t> _bmp;
    // The Mathematical Alphanumeric Symbols (U+1D400 to U+1D7FF, the styled letters of a
    // math font) are a table like the BMP; other code points past it are ranges of
    // consecutive glyphs (a format 12 group's), ascending and apart, so a group of a million
    // code points is one entry.
    static constexpr uint32_t kAlphanumericsStart = 0x1D400;
    static constexpr uint32_t kAlphanumericsCount = 0x400;
    struct AstralRange {
        uint32_t first, last;
        int64_t glyphOffset;  // the glyph of code point c is glyphOffset + c
    };
    mutable std::vector<uint32_t> _alphanumerics;
    mutable std::vector<AstralRange> _astral;
    mutable std::unordered_map<int, LazyRead<GlyphPath>> _outlines;
    mutable LazyRead<std::unique_ptr<CffFont>> _cff;
    mutable LazyRead<std::unique_ptr<Cff2Font>> _cff2;
    mutable LazyRead<std::unique_ptr<GlyfOutlines>> _glyf;
    mutable LazyRead<std::unique_ptr<ItemVariationStore>> _cff2Store;
    mutable LazyRead<std::unique_ptr<FontVariationAxes>> _axes;
    mutable LazyRead<std::unique_ptr<ItemVariationStore>> _hvar;
    mutable std::optional<int64_t> _hvarMap;
    mutable LazyRead<std::unique_ptr<ItemVariationStore>> _gdefStore;
    mutable LazyRead<QHash<QString, int>> _mvar;
    mutable std::unordered_map<int, int> _variedAdvances;
    // gsub() and math() point at the parent's tables when an instance needs no own ones.
    mutable LazyRead<const GsubTable*> _gsub;
    mutable std::unique_ptr<GsubTable> _ownGsub;
    mutable LazyRead<const MathTable*> _math;
    mutable std::unique_ptr<MathTable> _ownMath;
};

}  // namespace orin
