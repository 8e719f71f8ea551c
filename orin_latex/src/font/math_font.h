#pragma once
// The math-font facade: one OpenType font with its MATH table, answering the layout in em
// (font units / units per em): glyph lookup, metrics, MATH constants, kerns, stretch data,
// script-style alternates, x-height; outlines stay in font units (y upward).
//
// latinModern() (main) and stixTwo() (fallback) are the embedded fonts, each parsed on first
// use and kept for the run; compare them by address. A variable font given as bytes makes
// instances for user coordinates (`instance`), owned by their root MathFont. Bad font data throws
// FontFormatException from the query that touches it; an unknown constant name throws
// std::invalid_argument "no such constant".
#include "orin_latex/src/font/opentype_font.h"

#include <QtCore/QList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orin {

struct GlyphMetrics {
    double advance = 0;
    double height = 0;
    double depth = 0;
    double inkLeft = 0;
    double inkRight = 0;
    double italic = 0;
    double topAccent = 0;
    bool operator==(const GlyphMetrics&) const = default;
};

struct StretchPart {
    int glyph = 0;
    double startConnector = 0;
    double endConnector = 0;
    double fullAdvance = 0;
    bool extender = false;
    bool operator==(const StretchPart&) const = default;
};

struct StretchInfo {
    // (variant glyph, its size along the stretch) smallest first.
    QList<std::pair<int, double>> variants;
    QList<StretchPart> parts;
    double italic = 0;
    bool operator==(const StretchInfo&) const = default;
};

class MathFont {
public:
    // Throws FontFormatException "'<family>' has no MATH table; it cannot be used as a math font".
    explicit MathFont(std::unique_ptr<OpenTypeFont> font);
    ~MathFont();
    // With user coordinates, the instance for them; the returned font keeps its root alive.
    static std::unique_ptr<MathFont> fromBytes(QByteArray bytes, const UserCoordinates& user = {});

    static const MathFont& latinModern();
    static const MathFont& stixTwo();

    // The MathFont over the font instance for these coordinates; this font's root at the
    // default location; the same object for equal coordinates.
    const MathFont& instance(const UserCoordinates& user) const;
    const MathFont* parent() const { return _parent; }
    // Unique to this object within the process and never reused, unlike its address: caches
    // of derived data (the view's glyph paths) are keyed by it.
    uint64_t serial() const { return _serial; }

    const OpenTypeFont& font() const { return *_font; }
    const MathTable& table() const { return *_table; }
    int unitsPerEm() const { return _font->unitsPerEm(); }
    double em(double units) const { return units / _em; }

    int glyph(uint32_t codePoint) const { return _font->glyphForCodePoint(codePoint); }
    const GlyphMetrics& metrics(int glyph) const
    {
        if (glyph >= 0 && size_t(glyph) < _measured.size() && _measured[size_t(glyph)])
            return _metricsByGlyph[size_t(glyph)];
        return measuredMetrics(glyph);
    }
    // The glyph's outline; a glyph the font's data cannot give ("glyph too complex", a read
    // outside its table) has an empty one, and its metrics are those of an empty box of its
    // advance (the notdef's when that too cannot be read).
    const GlyphPath& outline(int glyph) const;
    // Why the glyph's outline cannot be read (the font's message), or none.
    std::optional<QString> unreadable(int glyph) const;
    // False while every glyph any font of the process has measured could be read (a glyph
    // outside its font's count, whose outline is not checked, counts as unreadable here).
    static bool measuredUnreadable();
    // A MATH constant in em, a percentage as a fraction of one; read once with the font.
    double constant(MathConstant constant) const { return _constants[size_t(constant)]; }
    double constant(const QString& name) const;
    // scriptPercentScaleDown (level 1) or scriptScriptPercentScaleDown (level 2) as a
    // fraction.
    double scriptScaleDown(int level) const;
    double xHeight() const;
    double minConnectorOverlap() const;
    // The glyph's construction along the stretch, read once (the same object on every call).
    const std::optional<StretchInfo>& verticalStretch(int glyph) const;
    const std::optional<StretchInfo>& horizontalStretch(int glyph) const;
    double kernAt(int glyph, MathKernCorner corner, double height) const;
    int scriptVariant(int glyph, int level) const;

private:
    MathFont(const OpenTypeFont& font, const MathTable* table, const MathFont* parent);
    void readConstants();
    GlyphMetrics measure(int glyph) const;
    int advanceUnits(int glyph) const;
    // metrics() of a glyph not measured yet (or outside the font's count).
    const GlyphMetrics& measuredMetrics(int glyph) const;
    StretchInfo stretch(const GlyphConstruction& construction) const;
    int scriptVariantInMap(int glyph, int level) const;
    void readScriptVariants() const;
    const std::optional<StretchInfo>& stretchOf(int glyph, bool vertical) const;

    static uint64_t nextSerial();

    uint64_t _serial = nextSerial();
    std::unique_ptr<OpenTypeFont> _ownedFont;
    std::unique_ptr<MathFont> _ownedRoot;
    const OpenTypeFont* _font = nullptr;
    const MathFont* _parent = nullptr;
    mutable std::unordered_map<const OpenTypeFont*, std::unique_ptr<MathFont>> _instances;
    const MathTable* _table = nullptr;
    double _em = 1000;
    // Metrics by glyph index, measured on first request (`_measured` marks them, `_readable`
    // those whose outline could be read); a glyph outside the font's count goes to the map.
    mutable std::vector<GlyphMetrics> _metricsByGlyph;
    mutable std::vector<bool> _measured;
    mutable std::vector<bool> _readable;
    mutable bool _metricsSized = false;
    mutable std::unordered_map<int, GlyphMetrics> _metrics;
    mutable std::unordered_map<int, std::optional<StretchInfo>> _stretches[2];  // horizontal, vertical
    // The ssty alternates of levels 1 and 2 by glyph index (the glyph itself when it has
    // none), read on first request; other glyphs and levels are looked up in the feature.
    mutable std::vector<std::array<int, 2>> _scriptVariants;
    mutable bool _scriptVariantsRead = false;
    std::array<double, MathConstants::kCount> _constants{};  // in em or as fractions
    mutable std::optional<double> _xHeight;
    mutable std::optional<double> _minConnectorOverlap;
};

}  // namespace orin
