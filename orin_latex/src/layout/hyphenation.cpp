/*
 * Finds where a lower-cased word may be hyphenated, using TeX-style patterns whose digits rate the
 * gaps between letters. The pattern text is parsed on first use into one shared table that later
 * calls only read. A lookup tries the exception list first; otherwise it lays each matching
 * pattern over the word, keeps the highest digit per gap and allows a break where that digit is
 * odd. Results are counts of letters before the break.
 */
#include "orin_latex/src/layout/hyphenation.h"

#include "orin_latex/src/layout/hyphenation_patterns.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <algorithm>
#include <vector>

namespace orin {

namespace {

// The set's exception list: words with their hyphens.
constexpr char16_t kExceptions[] =
    u"as-so-ciate as-so-ciates dec-li-na-tion oblig-a-tory phil-an-thropic present presents project "
    u"projects reci-procity re-cog-ni-zance ref-or-ma-tion ret-ri-bu-tion ta-ble ";

// The views in `index` point into the buffer of `keys`, so `keys` must not change once the index
// is built. No list length is stored: a key of n letters has n + 1 values.
struct PatternSet {
    QString keys;                   // every pattern's letters, one after another
    std::vector<uint8_t> values;    // every pattern's digit list, one after another
    QHash<QStringView, qsizetype> index;  // key (a view into `keys`) -> its values' start
    int longest = 0;
    QHash<QString, QList<int>> exceptions;
};

// "as-so-ciate" gives 2 and 4; a word without hyphens gives an empty list, which as an exception
// means it is never broken.
QList<int> hyphensOf(QStringView word) {
    QList<int> positions;
    int letters = 0;
    for (QChar c : word) {
        if (c == u'-')
            positions.append(letters);
        else
            ++letters;
    }
    return positions;
}

PatternSet parsePatterns() {
    PatternSet set;
    const QString text = QString::fromLatin1(kHyphenationPatterns);
    const QList<QStringView> patterns = QStringView(text).split(u' ', Qt::SkipEmptyParts);
    set.keys.reserve(text.size());
    std::vector<std::pair<qsizetype, qsizetype>> spans;  // (start in keys, length)
    std::vector<qsizetype> starts;
    for (QStringView pattern : patterns) {
        const qsizetype keyStart = set.keys.size();
        starts.push_back(qsizetype(set.values.size()));
        uint8_t digit = 0;
        // Each letter stores the digit seen just before it, or 0, so a pattern hy3ph becomes the
        // key "hyph" with values 0 0 3 0 0.
        for (QChar c : pattern) {
            if (c.isDigit()) {
                digit = uint8_t(c.unicode() - u'0');
            } else {
                set.values.push_back(digit);
                digit = 0;
                set.keys.append(c);
            }
        }
        set.values.push_back(digit);
        spans.emplace_back(keyStart, set.keys.size() - keyStart);
        set.longest = std::max(set.longest, int(set.keys.size() - keyStart));
    }
    // Views are taken once `keys` holds everything, so none points into a reallocated buffer.
    set.index.reserve(qsizetype(spans.size()));
    for (size_t i = 0; i < spans.size(); ++i)
        set.index.insert(QStringView(set.keys).mid(spans[i].first, spans[i].second), starts[i]);
    for (QStringView word : QStringView(kExceptions).split(u' ', Qt::SkipEmptyParts))
        set.exceptions.insert(word.toString().remove(u'-'), hyphensOf(word));
    return set;
}

const PatternSet& patternSet() {
    // A function-local static is initialized once, even when several threads call first.
    static const PatternSet set = parsePatterns();
    return set;
}

bool plainLetters(const QString& word) {
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

}  // namespace

QList<int> hyphenationPoints(QStringView word) {
    const QString lower = word.toString().toLower();
    if (lower.size() <= 4 || !plainLetters(lower))
        return {};
    const PatternSet& set = patternSet();
    if (const auto it = set.exceptions.constFind(lower); it != set.exceptions.cend())
        return *it;
    // The dots let patterns match only at a word's start or end. They also shift positions by one,
    // so the gap before lower[i] is v[i + 1].
    const QString dotted = u'.' + lower + u'.';
    const QStringView s(dotted);
    std::vector<uint8_t> v(size_t(s.size()) + 1, 0);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const qsizetype end = std::min(s.size(), i + set.longest);
        for (qsizetype j = i + 1; j <= end; ++j) {
            const auto found = set.index.constFind(s.mid(i, j - i));
            if (found == set.index.cend())
                continue;
            const uint8_t* values = set.values.data() + *found;
            for (qsizetype k = 0; k <= j - i; ++k)
                v[size_t(i + k)] = std::max(v[size_t(i + k)], values[k]);
        }
    }
    QList<int> points;
    // Leaves at least two letters before a break and three after; a five-letter word has only
    // offset 2 to try.
    for (qsizetype i = 2; i <= lower.size() - 3; ++i) {
        if (v[size_t(i + 1)] % 2 == 1)
            points.append(int(i));
    }
    return points;
}

}  // namespace orin
