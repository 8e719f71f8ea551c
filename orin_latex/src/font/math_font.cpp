/*
 * Answers layout queries in em from one font and its MATH table. Construction binds both and
 * converts the constants; metrics, stretch data and script variants are read on first request and
 * kept in mutable caches. Those caches are filled from const methods without a lock, so calls that
 * may fill one must not overlap on the same object. A root font owns the instances made by
 * `instance()`, and they point back to it. Outlines and advances that cannot be read are replaced
 * by fallbacks, so `metrics()` still has an answer.
 */
#include "orin_latex/src/font/math_font.h"

#include "orin_latex/src/font/data/embedded_math_fonts.h"

#include <algorithm>
#include <atomic>

namespace orin {

namespace {

const MathTable& requireMath(const OpenTypeFont& font)
{
    const MathTable* table = font.math();
    if (!table)
        throw FontFormatException(QStringLiteral("'%1' has no MATH table; it cannot be used as a math font")
                                      .arg(font.familyName().value_or(QStringLiteral("null"))));
    return *table;
}

}  // namespace

MathFont::MathFont(std::unique_ptr<OpenTypeFont> font) : _ownedFont(std::move(font)), _font(_ownedFont.get())
{
    _table = &requireMath(*_font);
    // Must precede `readConstants()`, which divides by `_em` through `em()`.
    _em = _font->unitsPerEm();
    readConstants();
}

// An instance borrows its font and table, so both must outlive it; `_ownedFont` stays empty.
MathFont::MathFont(const OpenTypeFont& font, const MathTable* table, const MathFont* parent)
    : _font(&font), _parent(parent), _table(table)
{
    _em = _font->unitsPerEm();
    readConstants();
}

void MathFont::readConstants()
{
    const MathConstants& table = _table->constants();
    for (int i = 0; i < MathConstants::kCount; ++i) {
        const QLatin1StringView name(MathConstants::names()[size_t(i)]);
        // Percentages are recognised by the end of their name and do not depend on the em: 70
        // becomes 0.7. Other values are lengths: 250 in a 1000-unit em becomes 0.25.
        const bool percent = name.endsWith(QLatin1StringView("Percent")) ||
                             name.endsWith(QLatin1StringView("PercentScaleDown"));
        _constants[size_t(i)] = percent ? table.values[size_t(i)] / 100.0 : em(table.values[size_t(i)]);
    }
}

MathFont::~MathFont() = default;

uint64_t MathFont::nextSerial()
{
    // Only uniqueness matters, so relaxed ordering is enough.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<MathFont> MathFont::fromBytes(QByteArray bytes, const UserCoordinates& user)
{
    auto root = std::make_unique<MathFont>(OpenTypeFont::parse(std::move(bytes)));
    if (user.isEmpty()) return root;
    const OpenTypeFont& font = root->_font->instance(user);
    // The same address means the coordinates select the default location, so the root itself
    // serves.
    if (&font == root->_font) return root;
    std::unique_ptr<MathFont> made(new MathFont(font, &requireMath(font), root.get()));
    // The instance uses the root's font and holds a pointer to the root, so it takes ownership.
    // Moving the pointer leaves the root at the same address.
    made->_ownedRoot = std::move(root);
    return made;
}

const MathFont& MathFont::instance(const UserCoordinates& user) const
{
    // An instance forwards to its root, so coordinates are taken from the default design and not
    // added to those of the instance.
    const MathFont& root = _parent ? *_parent : *this;
    const OpenTypeFont& font = root._font->instance(user);
    if (&font == root._font) return root;
    // Keyed by the font's address: equal coordinates reach the same MathFont because the root font
    // returns the same instance for them.
    if (const auto it = root._instances.find(&font); it != root._instances.end()) return *it->second;
    std::unique_ptr<MathFont> made(new MathFont(font, &requireMath(font), &root));
    return *root._instances.emplace(&font, std::move(made)).first->second;
}

const MathFont& MathFont::latinModern()
{
    static const std::unique_ptr<MathFont> font = fromBytes(latinModernMathBytes());
    return *font;
}

const MathFont& MathFont::stixTwo()
{
    static const std::unique_ptr<MathFont> font = fromBytes(stixTwoMathBytes());
    return *font;
}

namespace {

// Set once a measured glyph could not be read; it stays set.
std::atomic<bool> gMeasuredUnreadable{false};

}  // namespace

bool MathFont::measuredUnreadable() { return gMeasuredUnreadable; }

// The slow path of `metrics()`. The vectors are sized once and never resized, and map entries do
// not move, so returned references stay valid as long as this object.
const GlyphMetrics& MathFont::measuredMetrics(int glyph) const
{
    if (!_metricsSized) {
        // Set before the count is read, so a count that throws is not tried again.
        _metricsSized = true;
        size_t count = 0;
        try {
            count = size_t(std::max(_font->glyphCount(), 0));
        } catch (const FontFormatException&) {
            // No glyph count: every glyph goes to the map.
        }
        _metricsByGlyph.resize(count);
        _measured.resize(count);
        _readable.resize(count);
    }
    if (glyph >= 0 && size_t(glyph) < _measured.size()) {
        if (!_measured[size_t(glyph)]) {
            _metricsByGlyph[size_t(glyph)] = measure(glyph);
            // `_measured` is still false here, so `unreadable()` really asks the font instead of
            // answering from the flags.
            _readable[size_t(glyph)] = !unreadable(glyph);
            if (!_readable[size_t(glyph)])
                gMeasuredUnreadable = true;  // before the glyph shows as measured
            _measured[size_t(glyph)] = true;
        }
        return _metricsByGlyph[size_t(glyph)];
    }
    if (const auto it = _metrics.find(glyph); it != _metrics.end()) return it->second;
    // No outline check is made for these glyphs, so they count as unreadable even if `measure()`
    // finds an outline.
    gMeasuredUnreadable = true;
    return _metrics.emplace(glyph, measure(glyph)).first->second;
}

const GlyphPath& MathFont::outline(int glyph) const
{
    static const GlyphPath kEmpty = [] {
        GlyphPath empty;
        (void)empty.bounds();  // computed here, so threads sharing it only read
        return empty;
    }();
    try {
        return _font->outline(glyph);
    } catch (const FontFormatException&) {
        return kEmpty;
    }
}

std::optional<QString> MathFont::unreadable(int glyph) const
{
    // A measured glyph was read with its outline: the answer is kept with its metrics.
    if (glyph >= 0 && size_t(glyph) < _measured.size() && _measured[size_t(glyph)] && _readable[size_t(glyph)])
        return std::nullopt;
    // A glyph measured as unreadable also comes here, because only the font's exception carries
    // the message.
    try {
        (void)_font->outline(glyph);
        return std::nullopt;
    } catch (const FontFormatException& e) {
        return e.message();
    }
}

// Falls back to the advance of glyph 0, then to 0. The test for glyph 0 ends the recursion after
// one step.
int MathFont::advanceUnits(int glyph) const
{
    try {
        return _font->advance(glyph);
    } catch (const FontFormatException&) {
        if (glyph == 0) return 0;
        return advanceUnits(0);
    }
}

GlyphMetrics MathFont::measure(int glyph) const
{
    const GlyphBounds& b = outline(glyph).bounds();
    GlyphMetrics m;
    m.advance = em(advanceUnits(glyph));
    m.height = b.yMax / _em;
    // Depth is positive below the baseline: yMin = -200 in a 1000-unit em gives 0.2, while ink
    // that starts above the baseline gives a negative depth.
    m.depth = -b.yMin / _em;
    m.inkLeft = b.xMin / _em;
    m.inkRight = b.xMax / _em;
    m.italic = em(_table->italicsCorrection(glyph).value_or(0));
    // Without an attachment point the accent goes over the middle of the ink: xMin = 100 and xMax
    // = 500 in a 1000-unit em give 0.3. A glyph without ink uses half its advance.
    if (const std::optional<int> accent = _table->topAccentAttachment(glyph)) m.topAccent = em(*accent);
    else if (b.xMin < b.xMax) m.topAccent = (b.xMin + b.xMax) / _em / 2;
    else m.topAccent = m.advance / 2;
    return m;
}

double MathFont::constant(const QString& name) const { return _constants[size_t(MathConstants::indexOf(name))]; }

double MathFont::scriptScaleDown(int level) const
{
    // Any level other than 1 takes the script-script value.
    return constant(level == 1 ? MathConstant::scriptPercentScaleDown : MathConstant::scriptScriptPercentScaleDown);
}

double MathFont::xHeight() const
{
    if (!_xHeight) _xHeight = em(_font->xHeight());
    return *_xHeight;
}

double MathFont::minConnectorOverlap() const
{
    if (!_minConnectorOverlap) _minConnectorOverlap = em(_table->minConnectorOverlap());
    return *_minConnectorOverlap;
}

StretchInfo MathFont::stretch(const GlyphConstruction& c) const
{
    StretchInfo info;
    for (const GlyphVariant& v : c.variants) info.variants.append({v.glyph, v.advance / _em});
    for (const GlyphPart& p : c.parts)
        info.parts.append({p.glyph, p.startConnector / _em, p.endConnector / _em, p.fullAdvance / _em, p.extender});
    info.italic = em(c.italic);
    return info;
}

const std::optional<StretchInfo>& MathFont::stretchOf(int glyph, bool vertical) const
{
    std::unordered_map<int, std::optional<StretchInfo>>& cache = _stretches[vertical ? 1 : 0];
    if (const auto it = cache.find(glyph); it != cache.end()) return it->second;
    const GlyphConstruction* c = vertical ? _table->verticalConstruction(glyph) : _table->horizontalConstruction(glyph);
    // The absence of a construction is cached as well, so such a glyph is looked up in the table
    // once per direction.
    return cache.emplace(glyph, c ? std::optional<StretchInfo>(stretch(*c)) : std::nullopt).first->second;
}

const std::optional<StretchInfo>& MathFont::verticalStretch(int glyph) const { return stretchOf(glyph, true); }

const std::optional<StretchInfo>& MathFont::horizontalStretch(int glyph) const { return stretchOf(glyph, false); }

double MathFont::kernAt(int glyph, MathKernCorner corner, double height) const
{
    const MathKernInfo* info = _table->kernInfo(glyph);
    if (!info) return 0;
    const std::optional<MathKern>& kern = info->corners[int(corner)];
    if (!kern) return 0;
    // The table works in font units, so the height is converted on the way in and the kern on the
    // way out: height 0.45 in a 1000-unit em is looked up as 450.
    return em(kern->at(height * _em));
}

// Level 0 and below keep the glyph. Levels 1 and 2 use the array when it covers the glyph; higher
// levels and other glyphs go through the feature map.
int MathFont::scriptVariant(int glyph, int level) const
{
    if (level <= 0) return glyph;
    if (!_scriptVariantsRead) readScriptVariants();
    if ((level == 1 || level == 2) && glyph >= 0 && size_t(glyph) < _scriptVariants.size())
        return _scriptVariants[size_t(glyph)][size_t(level - 1)];
    return scriptVariantInMap(glyph, level);
}

void MathFont::readScriptVariants() const
{
    // Set first, so a font without GSUB or without a readable glyph count is not tried again. The
    // array then stays empty and `scriptVariantInMap()` answers.
    _scriptVariantsRead = true;
    if (!_font->gsub()) return;
    size_t count = 0;
    try {
        count = size_t(std::max(_font->glyphCount(), 0));
    } catch (const FontFormatException&) {
        return;  // no glyph count: every glyph is looked up in the feature
    }
    _scriptVariants.resize(count);
    // Glyphs the feature does not mention must map to themselves, so the identity is filled in
    // before the alternates.
    for (size_t g = 0; g < count; ++g)
        _scriptVariants[g] = {int(g), int(g)};
    const SubstitutionMap& ssty = _font->gsub()->feature(QStringLiteral("ssty"));
    for (auto it = ssty.cbegin(); it != ssty.cend(); ++it) {
        // A single alternate serves both levels; of three, the first two are used. Keys beyond the
        // glyph count have no slot and are skipped.
        if (it.key() >= 0 && size_t(it.key()) < count && !it->isEmpty())
            _scriptVariants[size_t(it.key())] = {it->at(0), it->at(std::min<qsizetype>(1, it->size() - 1))};
    }
}

int MathFont::scriptVariantInMap(int glyph, int level) const
{
    const GsubTable* gsub = _font->gsub();
    if (!gsub || level <= 0) return glyph;
    const SubstitutionMap& ssty = gsub->feature(QStringLiteral("ssty"));
    const auto it = ssty.constFind(glyph);
    if (it == ssty.constEnd() || it->isEmpty()) return glyph;
    // Levels past the last alternate take the last one: level 5 with two alternates clamps index 4
    // to 1.
    return it->at(std::clamp<qsizetype>(level - 1, 0, it->size() - 1));
}

}  // namespace orin
