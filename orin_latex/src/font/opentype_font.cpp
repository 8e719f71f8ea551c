/*
 * Opens an OpenType font and answers questions about its characters, metrics, outlines, names and
 * layout tables. `readFile` fetches the needed bytes and `parse` indexes the table directory; the
 * rest is decoded on first request and kept. `instance` makes a font at a variation location that
 * copies the root's table index and points back to it through `_parent`. Location-independent data
 * such as the cmap, the CFF tables and the axes comes from that parent, while outlines, advances
 * and metric deltas are worked out from `_coordinates`. Empty coordinates mean the default
 * location, where variation tables are skipped.
 */
#include "orin_latex/src/font/opentype_font.h"

#include "orin_latex/src/font/feature_variations.h"
#include "support/number_text.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace orin {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr int kMinUnitsPerEm = 16;
constexpr int kMaxUnitsPerEm = 16384;

// Packs four characters in big-endian order to match a tag read with `u32`; "head" becomes
// 0x68656164. Exactly four characters are read, so short tags need their padding, as in "CFF ".
// The uint8_t casts keep a negative char from spilling into the higher bytes.
uint32_t tagValue(const char* tag)
{
    return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 | uint32_t(uint8_t(tag[2])) << 8
         | uint8_t(tag[3]);
}

// Ranks a cmap subtable, higher being better. Format 12 beats format 4 because it can reach beyond
// the BMP, and 0 means the subtable is not used. As only these two formats score, `loadCmap` can
// pick its reader from the format alone.
int cmapScore(int platform, int encoding, int format)
{
    if (platform == 3 && encoding == 10 && format == 12) return 4;
    if (platform == 0 && format == 12) return 3;
    if (platform == 3 && encoding == 1 && format == 4) return 2;
    if (platform == 0 && format == 4) return 1;
    return 0;
}

// Where the font's table directory starts: 0, or for a collection its first font's.
int64_t directoryStart(const FontReader& r)
{
    if (r.u32(0) != tagValue("ttcf")) return 0;
    const uint32_t count = r.u32(8);
    if (count < 1)
        throw FontFormatException(QStringLiteral("The collection has %1 fonts; there is no font %2").arg(count).arg(0));
    return r.u32(12);
}

// Accepts the two TrueType markers and the CFF marker "OTTO". For a collection, the version
// checked is that of its first font, not the "ttcf" tag.
void checkVersion(uint32_t version)
{
    if (version != 0x00010000 && version != tagValue("OTTO") && version != tagValue("true"))
        throw FontFormatException(QStringLiteral("Not an OpenType font (0x%1)").arg(version, 0, 16));
}

}  // namespace

QByteArray OpenTypeFont::readFile(QIODevice& file)
{
    // Sixteen bytes are enough here: a collection keeps its first font's offset at byte 12.
    const int64_t start = directoryStart(FontReader(file.read(16)));
    if (!file.seek(start)) throw FontFormatException(QStringLiteral("The table directory is outside the file"));
    const FontReader header(file.read(12));
    checkVersion(header.u32(0));
    const int numTables = header.u16(4);
    // The header takes 12 bytes and each record 16, so ten tables starting at 0 end the directory
    // at 172.
    const int64_t directoryEnd = start + 12 + 16 * int64_t(numTables);
    if (directoryEnd > file.size())
        throw FontFormatException(QStringLiteral("The table directory runs past the end of the file"));
    // Only as far as the farthest table end: bytes past every table are never read.
    const FontReader records(file.read(16 * int64_t(numTables)));
    // Starting from the directory's end keeps the directory in the result even if the tables lie
    // before it. Offset and length are added in 64 bits, so two large 32-bit fields cannot wrap.
    int64_t end = directoryEnd;
    for (int i = 0; i < numTables; ++i)
        end = std::max(end, int64_t(records.u32(16 * i + 8)) + records.u32(16 * i + 12));
    // Table offsets count from the start of the file, also in a collection, so the result must
    // begin at byte 0 and not at the directory. The read is capped at the file size when a record
    // claims more.
    file.seek(0);
    return file.read(std::min<int64_t>(end, file.size()));
}

std::unique_ptr<OpenTypeFont> OpenTypeFont::parse(QByteArray bytes)
{
    std::unique_ptr<OpenTypeFont> font(new OpenTypeFont(std::move(bytes)));
    const FontReader& r = font->_reader;
    const int64_t start = directoryStart(r);
    checkVersion(r.u32(start));
    const int numTables = r.u16(start + 4);
    // A record holds the tag at 0, the offset at 8 and the length at 12; the checksum at 4 is not
    // read. If a tag occurs twice, the later record replaces the earlier one.
    for (int i = 0; i < numTables; ++i) {
        const int64_t record = start + 12 + 16 * i;
        const uint32_t offset = r.u32(record + 8), length = r.u32(record + 12);
        font->_tables.insert(r.u32(record), {offset, length, r.table(r.tag(record), offset, length)});
    }
    return font;
}

bool OpenTypeFont::has(const char* tag) const
{
    return _tables.contains(tagValue(tag));
}

// Throws for a missing table, so code that treats a table as optional must ask `has` first.
const OpenTypeFont::TableRecord& OpenTypeFont::tableRecord(const char* tag) const
{
    const auto it = _tables.constFind(tagValue(tag));
    if (it == _tables.constEnd())
        throw FontFormatException(QStringLiteral("Missing '%1' table").arg(QString::fromLatin1(tag, 4)));
    return *it;
}

// Gives the table's position from the start of the file. Readers from `tableReader` take such
// absolute positions, which is why callers add this to each field offset.
int64_t OpenTypeFont::table(const char* tag) const
{
    return tableRecord(tag).offset;
}

const FontReader& OpenTypeFont::tableReader(const char* tag) const
{
    return tableRecord(tag).reader;
}

int OpenTypeFont::unitsPerEm() const
{
    if (!_unitsPerEm) {
        const int units = tableReader("head").u16(table("head") + 18);
        // Font units are divided by it everywhere: 0 would divide by zero, and a handful
        // of units makes boxes millions of em tall.
        if (units < kMinUnitsPerEm || units > kMaxUnitsPerEm)
            throw FontFormatException(QStringLiteral("'head' table: unitsPerEm %1 is outside %2 to %3")
                                          .arg(units)
                                          .arg(kMinUnitsPerEm)
                                          .arg(kMaxUnitsPerEm));
        // Stored only after the range check, so a bad value throws on each call instead of being
        // remembered.
        _unitsPerEm = units;
    }
    return *_unitsPerEm;
}

int OpenTypeFont::glyphCount() const
{
    if (!_glyphCount) _glyphCount = tableReader("maxp").u16(table("maxp") + 4);
    return *_glyphCount;
}

// The number of glyphs with a full advance-and-bearing record in hmtx; the glyphs after them share
// the last advance.
int OpenTypeFont::numberOfHMetrics() const
{
    if (!_numberOfHMetrics) _numberOfHMetrics = tableReader("hhea").u16(table("hhea") + 34);
    return *_numberOfHMetrics;
}

// Copies the root's bytes, reader and table index, while the caches start out empty. `_parent` is
// a plain pointer, so the root must outlive the instance; it does because `instance` keeps each
// one inside the root.
OpenTypeFont::OpenTypeFont(const OpenTypeFont& root, QList<double> coordinates)
    : _bytes(root._bytes), _reader(root._reader), _tables(root._tables), _parent(&root),
      _coordinates(std::move(coordinates))
{
}

// Looks in one of three places: a flat array for the BMP, another for the alphanumerics block, and
// sorted ranges for the rest. Glyph 0 means the character is not mapped.
int OpenTypeFont::glyphForCodePoint(uint32_t codePoint) const
{
    if (_parent) return _parent->glyphForCodePoint(codePoint);
    _cmapLoaded.get([&] { return loadCmap(); });
    if (codePoint < 0x10000) return int(_bmp[codePoint]);
    // The subtraction is unsigned, so a code point below the block wraps to a huge number and
    // fails the same single comparison.
    if (codePoint - kAlphanumericsStart < kAlphanumericsCount) return int(_alphanumerics[codePoint - kAlphanumericsStart]);
    // Finds the first range that starts above the code point, which leaves the one before it as
    // the only candidate. This relies on `_astral` being sorted and free of overlaps, as
    // `readCmap12` builds it.
    const auto after = std::upper_bound(_astral.begin(), _astral.end(), codePoint,
                                        [](uint32_t c, const AstralRange& r) { return c < r.first; });
    if (after == _astral.begin() || codePoint > std::prev(after)->last) return 0;
    // `glyphOffset` is the first glyph minus the first code and is often negative. If U+1F600
    // (128512) maps to glyph 500, the offset is -128012 and U+1F601 gives 501.
    return int(uint32_t(std::prev(after)->glyphOffset + codePoint));
}

// Other code points are ignored here; `readCmap12` keeps those as ranges.
void OpenTypeFont::store(uint32_t codePoint, uint32_t glyph) const
{
    if (codePoint < 0x10000) _bmp[codePoint] = glyph;
    else if (codePoint - kAlphanumericsStart < kAlphanumericsCount) _alphanumerics[codePoint - kAlphanumericsStart] = glyph;
}

bool OpenTypeFont::loadCmap() const
{
    // Zero-filled first, so codes no subtable mentions read as glyph 0. The same holds for the
    // whole font when no subtable earns a score.
    _bmp.assign(0x10000, 0);
    _alphanumerics.assign(kAlphanumericsCount, 0);
    _astral.clear();
    try {
        const int64_t cmap = table("cmap");
        const FontReader& r = tableReader("cmap");
        const int records = r.u16(cmap + 2);
        int best = 0;
        int64_t chosen = -1;
        for (int i = 0; i < records; ++i) {
            const int64_t record = cmap + 4 + 8 * i;
            const int64_t subtable = cmap + r.u32(record + 4);
            const int score = cmapScore(r.u16(record), r.u16(record + 2), r.u16(subtable));
            // The strict comparison lets the first of equally ranked subtables win.
            if (score > best) {
                best = score;
                chosen = subtable;
            }
        }
        if (chosen >= 0) {
            if (r.u16(chosen) == 12) readCmap12(r, chosen);
            else readCmap4(r, chosen);
        }
    } catch (...) {
        // Drops a partly filled map before passing the error on. The exception also leaves
        // `glyphForCodePoint` before it can index the emptied arrays.
        _bmp.clear();
        _alphanumerics.clear();
        _astral.clear();
        throw;
    }
    return true;
}

// Each segment (and each format 12 group) starts above the highest code already covered, so
// overlapping or unordered ranges cannot multiply the work; sorted ranges give the same map.
void OpenTypeFont::readCmap4(const FontReader& r, int64_t s) const
{
    // This field is twice the segment count, which is also the byte length of each parallel array.
    // End codes start at 14, start codes at 16 + segX2 after a 2-byte pad, then deltas and range
    // offsets follow at the same spacing.
    const int segX2 = r.u16(s + 6);
    int64_t covered = -1;
    for (int i = 0; i < segX2 / 2; ++i) {
        const int end = r.u16(s + 14 + 2 * i);
        const int start = r.u16(s + 16 + segX2 + 2 * i);
        const int delta = r.i16(s + 16 + 2 * segX2 + 2 * i);
        const int64_t rangePos = s + 16 + 3 * segX2 + 2 * i;
        const int rangeOffset = r.u16(rangePos);
        // After a segment 0x41-0x5A, one for 0x50-0x60 begins at 0x5B. Code 0xFFFF is left out
        // because format 4 reserves it for the closing segment.
        for (int64_t c = std::max<int64_t>(start, covered + 1); c <= end && c != 0xFFFF; ++c) {
            covered = c;
            int glyph;
            if (rangeOffset == 0) {
                // Glyph arithmetic is modulo 65536: code 65 with delta -36 gives glyph 29.
                glyph = int((c + delta) & 0xFFFF);
            } else {
                // The range offset counts from its own field's position, and the index from the
                // segment's real start, even when the loop began later.
                const int g = r.u16(rangePos + rangeOffset + 2 * (c - start));
                // A zero in the glyph array means no glyph, so the delta must not be added to it.
                glyph = g == 0 ? 0 : (g + delta) & 0xFFFF;
            }
            if (glyph != 0) store(uint32_t(c), uint32_t(glyph));
        }
    }
}

void OpenTypeFont::readCmap12(const FontReader& r, int64_t s) const
{
    const uint32_t groups = r.u32(s + 12);
    int64_t covered = -1;
    for (uint32_t i = 0; i < groups; ++i) {
        const int64_t group = s + 16 + 12 * int64_t(i);
        // Trims codes that an earlier group covered. `first` below still uses the untrimmed start,
        // so the remaining codes keep their glyphs: for a group from 0x100 at glyph 10, trimmed to
        // 0x150, it is 10 - 256 = -246, and 0x150 gives 90.
        const int64_t start = std::max<int64_t>(r.u32(group), covered + 1);
        const int64_t end = std::min<int64_t>(r.u32(group + 4), kMaxCodePoint);
        const int64_t first = r.u32(group + 8) - int64_t(r.u32(group));
        // Skips groups that are reversed, already covered or above the last code point. `covered`
        // stays as it was, so it never moves backwards.
        if (end < start) continue;
        // The BMP and the alphanumerics code by code, the rest as ranges around them.
        for (int64_t c = start; c <= std::min<int64_t>(end, 0xFFFF); ++c) store(uint32_t(c), uint32_t(first + c));
        const int64_t alphaEnd = int64_t(kAlphanumericsStart) + kAlphanumericsCount - 1;
        for (int64_t c = std::max<int64_t>(start, kAlphanumericsStart); c <= std::min(end, alphaEnd); ++c)
            store(uint32_t(c), uint32_t(first + c));
        const auto addRange = [&](int64_t from, int64_t to) {
            if (from <= to) _astral.push_back({uint32_t(from), uint32_t(to), first});
        };
        // The parts below and above the alphanumerics are appended in ascending order, and each
        // group starts past the previous one. That keeps `_astral` sorted for the binary search.
        addRange(std::max<int64_t>(start, 0x10000), std::min<int64_t>(end, kAlphanumericsStart - 1));
        addRange(std::max(start, alphaEnd + 1), end);
        covered = end;
    }
}

// Glyphs past the last full record repeat its advance: with three records, glyph 10 reads record 2
// at byte 8.
int OpenTypeFont::hmtxAdvance(int glyph) const
{
    return tableReader("hmtx").u16(table("hmtx") + 4 * int64_t(std::min(glyph, numberOfHMetrics() - 1)));
}

int OpenTypeFont::leftSideBearing(int glyph) const
{
    const int64_t hmtx = table("hmtx");
    const FontReader& r = tableReader("hmtx");
    const int n = numberOfHMetrics();
    if (glyph < n) return r.i16(hmtx + 4 * int64_t(glyph) + 2);
    // After n full records of 4 bytes come bare 2-byte bearings, so the position is 4n + 2(glyph -
    // n), or 2n + 2 * glyph. With n = 3, glyph 5 is at byte 16.
    return r.i16(hmtx + 2 * int64_t(n) + 2 * int64_t(glyph));
}

// Ids outside the font have advance 0. The default location reads hmtx directly; other locations
// compute a varied advance once per glyph.
int OpenTypeFont::advance(int glyph) const
{
    if (glyph < 0 || glyph >= glyphCount()) return 0;
    if (_coordinates.isEmpty()) return hmtxAdvance(glyph);
    if (const auto it = _variedAdvances.find(glyph); it != _variedAdvances.end()) return it->second;
    const int value = variedAdvance(glyph, hmtxAdvance(glyph));
    _variedAdvances.emplace(glyph, value);
    return value;
}

// Prefers HVAR, which gives the change without loading an outline, and then the advance from the
// varied glyf data. With neither, the hmtx advance stands. The result is clamped so that a large
// negative delta cannot make an advance negative.
int OpenTypeFont::variedAdvance(int glyph, int hmtxAdvance) const
{
    int64_t value = hmtxAdvance;
    if (const ItemVariationStore* store = hvar()) {
        // `hvar()` sets `_hvarMap`, so it has to be called before this line. Without a map, the
        // glyph id itself is the delta index.
        const uint32_t index = _hvarMap ? deltaSetIndex(tableReader("HVAR"), *_hvarMap, glyph) : uint32_t(glyph);
        value += roundHalfAway(store->delta(index));
    } else if (const GlyfOutlines* g = glyf()) {
        if (const std::optional<double> a = g->advance(glyph); a && std::isfinite(*a)) value = roundHalfAway(*a);
    }
    return int(std::clamp<int64_t>(value, 0, INT32_MAX));
}

int OpenTypeFont::xHeight() const
{
    if (_xHeight) return *_xHeight;
    int value = 0;
    const int64_t os2 = has("OS/2") ? table("OS/2") : -1;
    // The x-height field exists from OS/2 version 2 on, and 0 is taken as not set. The stored
    // value needs its MVAR delta added, whereas `inkTop` measures an outline already at this
    // location.
    if (os2 >= 0 && tableReader("OS/2").u16(os2) >= 2 && tableReader("OS/2").i16(os2 + 86) != 0)
        value = tableReader("OS/2").i16(os2 + 86) + metricDelta(QStringLiteral("xhgt"));
    else value = inkTop();
    _xHeight = value;
    return value;
}

int OpenTypeFont::inkTop() const
{
    const int x = glyphForCodePoint('x');
    if (x == 0) return 0;
    return int(std::round(outline(x).bounds().yMax));
}

// The first Unicode or Windows record with the id is returned at once. A Macintosh record is only
// a fallback, since a better one may still follow, and the last such record is kept.
std::optional<QString> OpenTypeFont::name(int nameId) const
{
    if (!has("name")) return std::nullopt;
    const int64_t t = table("name");
    const FontReader& r = tableReader("name");
    const int count = r.u16(t + 2);
    const int64_t storage = t + r.u16(t + 4);
    std::optional<QString> mac;
    for (int i = 0; i < count; ++i) {
        const int64_t rec = t + 6 + 12 * i;
        if (r.u16(rec + 6) != nameId) continue;
        const int platform = r.u16(rec);
        const int length = r.u16(rec + 8);
        const int64_t at = storage + r.u16(rec + 10);
        if (platform == 0 || platform == 3) {
            r.check(at, length);
            QString text;
            // Text is UTF-16, two bytes per unit; the bound ignores an odd last byte.
            for (int k = 0; k + 1 < length; k += 2) text += QChar(r.u16(at + k));
            return text;
        }
        if (platform == 1) {
            r.check(at, length);
            QString text;
            for (int k = 0; k < length; ++k) text += QChar(r.u8(at + k));
            mac = text;
        }
    }
    return mac;
}

const GlyphPath& OpenTypeFont::outline(int glyph) const
{
    return _outlines[glyph].get([&] { return loadOutline(glyph); });
}

// Tries CFF, then CFF2, then glyf, and gives an empty path when the font has none. CFF outlines go
// through their font matrix with `unitsPerEm`; glyf coordinates are already in font units.
GlyphPath OpenTypeFont::loadOutline(int glyph) const
{
    if (const CffFont* c = cff()) return cff::applyFontMatrix(c->outline(glyph), c->fontMatrix(glyph), unitsPerEm());
    if (const Cff2Font* c = cff2())
        return cff::applyFontMatrix(c->outline(glyph, cff2Store()), c->fontMatrix(), unitsPerEm());
    if (const GlyfOutlines* g = glyf()) return g->outline(glyph);
    return {};
}

const CffFont* OpenTypeFont::cff() const
{
    if (_parent) return _parent->cff();
    return _cff.get([&] { return has("CFF ") ? std::make_unique<CffFont>(tableReader("CFF "), table("CFF ")) : nullptr; })
        .get();
}

// The parsed table is shared with the root; the location enters through `cff2Store`, which each
// instance builds for itself.
const Cff2Font* OpenTypeFont::cff2() const
{
    if (_parent) return _parent->cff2();
    return _cff2.get([&] { return has("CFF2") ? std::make_unique<Cff2Font>(tableReader("CFF2"), table("CFF2")) : nullptr; })
        .get();
}

const ItemVariationStore* OpenTypeFont::cff2Store() const
{
    return _cff2Store.get([&]() -> std::unique_ptr<ItemVariationStore> {
        const Cff2Font* c = _coordinates.isEmpty() ? nullptr : cff2();
        return c ? c->variationStore(_coordinates) : nullptr;
    }).get();
}

// Built per instance, since the gvar variations are tied to its coordinates. Returns null unless
// both glyf and loca are present.
const GlyfOutlines* OpenTypeFont::glyf() const
{
    return _glyf.get([&]() -> std::unique_ptr<GlyfOutlines> {
        if (!has("glyf") || !has("loca")) return nullptr;
        std::unique_ptr<GlyphVariations> variations;
        if (has("gvar") && !_coordinates.isEmpty())
            variations = std::make_unique<GlyphVariations>(tableReader("gvar"), table("gvar"), _coordinates);
        // These must be the unvaried hmtx numbers. Passing `advance` would lead back into
        // `variedAdvance`, which itself asks these outlines for an advance.
        GlyfOutlines::Metrics metrics{[this](int g) { return hmtxAdvance(g); },
                                      [this](int g) { return leftSideBearing(g); }};
        // 1 in this head field means 4-byte loca offsets; otherwise they are 2-byte.
        const bool longOffsets = tableReader("head").i16(table("head") + 50) == 1;
        return std::make_unique<GlyfOutlines>(GlyfOutlines::Tables{tableReader("glyf"), table("glyf"),
                                                                   tableReader("loca"), table("loca")},
                                              glyphCount(), longOffsets, std::move(variations), std::move(metrics));
    }).get();
}

// An instance whose location triggers no feature substitutions reuses its parent's table. The
// cached pointer may therefore belong to either font, and `_ownGsub` holds ownership when the
// table is built here.
const GsubTable* OpenTypeFont::gsub() const
{
    return _gsub.get([&]() -> const GsubTable* {
        if (!has("GSUB")) return nullptr;
        const int64_t offset = table("GSUB");
        const ItemVariationStore* store = gdefStore();
        VariationDelta delta;
        if (store) delta = [store](uint32_t index) { return store->delta(index); };
        QHash<int, int64_t> substitutions = featureVariationSubstitutions(tableReader("GSUB"), offset, _coordinates, delta);
        if (_parent && substitutions.isEmpty()) return _parent->gsub();
        _ownGsub = std::make_unique<GsubTable>(tableReader("GSUB"), offset, glyphCount(), std::move(substitutions));
        return _ownGsub.get();
    });
}

const MathTable* OpenTypeFont::math() const
{
    return _math.get([&]() -> const MathTable* {
        const ItemVariationStore* store = gdefStore();
        // Without a GDEF store no MATH value can change with the location, so the parent's table
        // serves.
        if (_parent && !store) return _parent->math();
        if (!has("MATH")) return nullptr;
        _ownMath = std::make_unique<MathTable>(MathTable::parse(tableReader("MATH"), table("MATH"), store));
        return _ownMath.get();
    });
}

const FontVariationAxes* OpenTypeFont::axes() const
{
    if (_parent) return _parent->axes();
    return _axes.get([&]() -> std::unique_ptr<FontVariationAxes> {
        if (!has("fvar")) return nullptr;
        std::optional<FontVariationAxes::Avar> avar;
        if (has("avar")) avar = FontVariationAxes::Avar{tableReader("avar"), table("avar")};
        return std::make_unique<FontVariationAxes>(tableReader("fvar"), table("fvar"), avar,
                                                   [this](int id) { return name(id); });
    }).get();
}

// Works from the root even when called on an instance, so coordinates are not applied on top of
// others and instances do not nest.
const OpenTypeFont& OpenTypeFont::instance(const UserCoordinates& user) const
{
    const OpenTypeFont& r = root();
    const FontVariationAxes* a = r.axes();
    if (!a) return r;
    const QList<double> normal = a->normalize(user);
    // All axes at zero is the default location, which is the root itself.
    if (std::all_of(normal.begin(), normal.end(), [](double v) { return v == 0; })) return r;
    QStringList parts;
    for (double v : normal) parts << support::numberToString(v);
    // Keyed on normalized coordinates, so user settings that normalize alike share one instance.
    const QString key = parts.join(u',');
    if (const auto it = r._instances.find(key); it != r._instances.end()) return *it->second;
    std::unique_ptr<OpenTypeFont> made(new OpenTypeFont(r, normal));
    // The map holds each font by pointer, so returned references stay valid as more instances are
    // added.
    return *r._instances.emplace(key, std::move(made)).first->second;
}

const ItemVariationStore* OpenTypeFont::hvar() const
{
    return _hvar.get([&]() -> std::unique_ptr<ItemVariationStore> {
        if (!has("HVAR") || _coordinates.isEmpty()) return nullptr;
        const int64_t t = table("HVAR");
        const FontReader& r = tableReader("HVAR");
        const uint32_t map = r.u32(t + 8);
        auto store = std::make_unique<ItemVariationStore>(r, t + r.u32(t + 4), _coordinates);
        // A map offset of 0 means glyph ids index the deltas directly. Setting this here ties it
        // to the store that `variedAdvance` uses it with.
        _hvarMap = map ? std::optional<int64_t>(t + map) : std::nullopt;
        return store;
    }).get();
}

const ItemVariationStore* OpenTypeFont::gdefStore() const
{
    return _gdefStore.get([&]() -> std::unique_ptr<ItemVariationStore> {
        if (!has("GDEF") || _coordinates.isEmpty()) return nullptr;
        const int64_t t = table("GDEF");
        const FontReader& r = tableReader("GDEF");
        // The store offset at byte 14 exists only from minor version 3; in older tables those
        // bytes are not part of the header.
        if (r.u16(t + 2) <= 2) return nullptr;
        const uint32_t offset = r.u32(t + 14);
        return offset ? std::make_unique<ItemVariationStore>(r, t + offset, _coordinates) : nullptr;
    }).get();
}

const QHash<QString, int>& OpenTypeFont::mvar() const
{
    return _mvar.get([&] {
        QHash<QString, int> map;
        if (!has("MVAR") || _coordinates.isEmpty()) return map;
        const int64_t t = table("MVAR");
        const FontReader& reader = tableReader("MVAR");
        // The table states its own record size, and stepping by it allows records longer than the
        // 8 bytes read here.
        const int recordSize = reader.u16(t + 6);
        const int count = reader.u16(t + 8);
        if (const int storeOffset = reader.u16(t + 10)) {
            const ItemVariationStore store(reader, t + storeOffset, _coordinates);
            for (int i = 0; i < count; ++i) {
                const int64_t r = t + 12 + int64_t(i) * recordSize;
                const double d = store.delta(reader.u32(r + 4));
                map.insert(reader.tag(r), int(std::clamp<int64_t>(roundHalfAway(d), INT32_MIN, INT32_MAX)));
            }
        }
        return map;
    });
}

// A metric without an MVAR record, or any metric at the default location, has delta 0.
int OpenTypeFont::metricDelta(const QString& tag) const
{
    return mvar().value(tag, 0);
}

}  // namespace orin
