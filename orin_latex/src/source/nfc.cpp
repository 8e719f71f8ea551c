/*
 * Converts text to Unicode canonical composition (NFC) and records how offsets in the result map
 * back to the source. toNfc splits the text into fully decomposed code points, sorts each run of
 * combining marks and merges marks back into their starters; each pass relies on the result of the
 * one before. Every Entry carries its source offset through these passes, and toNfc turns changes
 * in the shift into steps that mapOffset reads. The table lookups are binary searches, so the
 * tables must stay sorted by code point or key.
 */
#include "orin_latex/src/source/nfc.h"

#include "orin_latex/src/unicode/nfc_tables.h"

#include "support/es_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace orin {
namespace {

using namespace orin::unicode;

constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulEnd = 0xD7A4;

struct Entry {
    char32_t codePoint;
    uint8_t combiningClass;  // canonicalCombiningClass of the code point, looked up once
    // UTF-16 index of the source character this came from; all parts of one decomposed character
    // share it.
    int64_t offset;
};

Entry entryOf(char32_t cp, int64_t offset) { return {cp, uint8_t(canonicalCombiningClass(cp)), offset}; }

// Cheap way out, since NFC changes no code point below 0x300. Surrogates lie above that limit, so
// characters outside the basic plane take the full path.
bool mayChange(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x300) return true;
    }
    return false;
}

const DecompositionEntry* findDecomposition(char32_t cp) {
    const DecompositionEntry* end = kDecompositions + kDecompositionCount;
    const DecompositionEntry* it = std::lower_bound(
        kDecompositions, end, cp, [](const DecompositionEntry& e, char32_t v) { return e.codePoint < v; });
    return it != end && it->codePoint == cp ? it : nullptr;
}

// Iterative so that no mapping chain can drive the stack.
void decompose(char32_t cp, int64_t offset, std::vector<Entry>& out) {
    // Hangul syllables are computed instead of looked up. For U+D55C, s is 10588, which gives
    // 0x1112, 0x1161 and 0x11AB; a remainder of 0 means there is no trailing consonant.
    if (cp >= kHangulFirst && cp < kHangulEnd) {
        const char32_t s = cp - kHangulFirst;
        out.push_back(entryOf(0x1100 + s / 588, offset));
        out.push_back(entryOf(0x1161 + (s % 588) / 28, offset));
        if (s % 28 != 0) out.push_back(entryOf(0x11A7 + s % 28, offset));
        return;
    }
    char32_t stack[32];
    int depth = 0;
    stack[depth++] = cp;
    while (depth > 0) {
        const char32_t c = stack[--depth];
        const DecompositionEntry* d = findDecomposition(c);
        if (!d) {
            out.push_back(entryOf(c, offset));
            continue;
        }
        // The second part is pushed before the first, so the first comes off the stack first and
        // the order is kept. A second part of 0 marks a mapping to a single code point, and the
        // limit of 31 leaves a slot for the first part.
        if (d->second != 0 && depth < 31) stack[depth++] = d->second;
        if (depth < 32) stack[depth++] = d->first;
    }
}

std::optional<char32_t> composeOne(char32_t a, char32_t b) {
    if (a >= 0x1100 && a <= 0x1112 && b >= 0x1161 && b <= 0x1175)
        return kHangulFirst + ((a - 0x1100) * 21 + (b - 0x1161)) * 28;
    if (a >= kHangulFirst && a < kHangulEnd && (a - kHangulFirst) % 28 == 0 && b >= 0x11A8 && b <= 0x11C2)
        return a + (b - 0x11A7);
    // b is below 0x110000, so no two pairs share a key.
    const uint64_t key = uint64_t(a) * 0x110000 + b;
    const CompositionEntry* end = kCompositions + kCompositionCount;
    const CompositionEntry* it = std::lower_bound(
        kCompositions, end, key, [](const CompositionEntry& e, uint64_t v) { return e.key < v; });
    if (it != end && it->key == key) return it->composite;
    return std::nullopt;
}

std::vector<Entry> decodeAndDecompose(const QString& text) {
    std::vector<Entry> out;
    out.reserve(size_t(text.size()) + 8);
    for (qsizetype i = 0; i < text.size();) {
        const support::CodePoint cp = support::codePointAt(text, i);
        decompose(cp.value, i, out);
        i += cp.units;
    }
    return out;
}

// Each run of non-starters sorted by combining class, stably; a run already in order (as
// a long run of one class is) is left as it is, so that the pass stays linear.
void reorder(std::vector<Entry>& list) {
    const auto byClass = [](const Entry& a, const Entry& b) { return a.combiningClass < b.combiningClass; };
    size_t i = 0;
    while (i < list.size()) {
        if (list[i].combiningClass == 0) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < list.size() && list[j].combiningClass != 0) ++j;
        const auto first = list.begin() + qsizetype(i), last = list.begin() + qsizetype(j);
        if (!std::is_sorted(first, last, byClass)) std::stable_sort(first, last, byClass);
        i = j;
    }
}

std::vector<Entry> compose(const std::vector<Entry>& list) {
    std::vector<Entry> out;
    out.reserve(list.size());
    std::optional<size_t> starter;
    int lastClass = -1;  // -1: nothing appended since the starter
    for (const Entry& e : list) {
        const int c = e.combiningClass;
        // A code point may join the starter only if nothing was left standing between them or what
        // was left has a lower class. In b, U+0301, U+0307 the acute does not combine and stays,
        // and the dot, also of class 230, is then blocked.
        if (starter && (lastClass < 0 || lastClass < c)) {
            Entry& s = out[*starter];
            if (std::optional<char32_t> composite = composeOne(s.codePoint, e.codePoint)) {
                // The smaller offset makes the composite point at the start of the source
                // characters it replaces.
                s = entryOf(*composite, std::min(s.offset, e.offset));
                continue;
            }
        }
        out.push_back(e);
        if (c == 0) {
            starter = out.size() - 1;
            lastClass = -1;
        } else {
            lastClass = c;
        }
    }
    return out;
}

}  // namespace

int canonicalCombiningClass(char32_t cp) {
    if (cp < 0x300) return 0;
    const CombiningClassEntry* end = kCombiningClasses + kCombiningClassCount;
    const CombiningClassEntry* it = std::lower_bound(
        kCombiningClasses, end, cp, [](const CombiningClassEntry& e, char32_t v) { return e.codePoint < v; });
    return it != end && it->codePoint == cp ? it->combiningClass : 0;
}

// The parts come out in mapping order, without the sorting that toNfc does; the offset passed in
// is not used.
QList<char32_t> canonicalDecomposition(char32_t codePoint) {
    std::vector<Entry> entries;
    decompose(codePoint, 0, entries);
    QList<char32_t> out;
    out.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries) out.append(e.codePoint);
    return out;
}

NfcResult toNfc(const QString& text) {
    if (!mayChange(text)) return {text, {}};
    std::vector<Entry> list = decodeAndDecompose(text);
    reorder(list);
    const std::vector<Entry> composed = compose(list);

    NfcResult result;
    result.text.reserve(text.size());
    int64_t difference = 0;
    for (const Entry& e : composed) {
        const int64_t written = result.text.size();
        // A step is written only where the shift changes. For e, U+0301, x the composite is at 0
        // in both texts, and x is written at 1 but came from 2, which gives the step {1, 2}.
        if (e.offset - written != difference) {
            result.steps.append({written, e.offset});
            difference = e.offset - written;
        }
        support::appendCodePoint(result.text, e.codePoint);
    }
    const int64_t resultLength = result.text.size();
    // Covers a shift at the very end: e, U+0301 alone gives one unit from two, and this step maps
    // the end 1 to 2.
    if (int64_t(text.size()) - resultLength != difference) result.steps.append({resultLength, text.size()});
    return result;
}

int64_t mapOffset(const OffsetSteps& steps, int64_t offset) {
    int64_t delta = 0;
    // Steps must be in ascending order of `produced`, as toNfc appends them. The last one at or
    // before the offset gives the shift; with none, the offset is returned unchanged.
    for (const OffsetStep& step : steps) {
        if (step.produced > offset) break;
        delta = step.source - step.produced;
    }
    return offset + delta;
}

}  // namespace orin
