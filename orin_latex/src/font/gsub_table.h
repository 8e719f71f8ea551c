#pragma once
// The single and alternate substitutions a GSUB feature names (the math fonts' 'ssty'),
// read once per tag. Never throws: a damaged table gives the entries read before the damage.
// Substitutes outside the font's glyphs are dropped.
#include "orin_latex/src/font/font_reader.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

#include <unordered_map>

namespace orin {

// Glyph -> its substitutes (one for a single substitution, the alternates in stored order).
using SubstitutionMap = QHash<int, QList<int>>;

class GsubTable {
public:
    // Coverage lists stop at this many entries; extensions nest at most this deep.
    static constexpr int kMaxCoverage = 65536;
    static constexpr int kMaxExtensionDepth = 16;
    // Coverage entries and substitutes one feature may visit in all before its reading stops.
    static constexpr int64_t kMaxWork = 1 << 22;

    // `substitutions`: FeatureList index -> absolute offset of the feature table that replaces it.
    GsubTable(const FontReader& reader, int64_t table, int glyphCount, QHash<int, int64_t> substitutions = {});

    const SubstitutionMap& feature(const QString& tag) const;

private:
    struct Reading;
    void read(Reading& reading, const QString& tag) const;

    FontReader _reader;
    int64_t _table;
    int _glyphCount;
    QHash<int, int64_t> _substitutions;
    mutable std::unordered_map<QString, SubstitutionMap> _features;
};

}  // namespace orin
