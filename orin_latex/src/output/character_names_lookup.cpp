// The lookup over the generated character-name rows.
#include "orin_latex/src/output/character_names.h"

#include "support/es_text.h"

#include <algorithm>
#include <tuple>

namespace orin {

const char* characterName(QStringView text)
{
    const std::vector<support::CodePoint> cps = support::codePoints(text);
    if (cps.empty() || cps.size() > 2)
        return nullptr;
    // A single character is searched with second 0, as its row is stored: "=" becomes (0x3D, 0).
    const CharacterNameRow key{cps[0].value, cps.size() == 2 ? cps[1].value : 0, nullptr};
    const CharacterNameRow* begin = characterNameRows();
    const CharacterNameRow* end = begin + characterNameCount();
    auto less = [](const CharacterNameRow& a, const CharacterNameRow& b) {
        return std::tie(a.first, a.second) < std::tie(b.first, b.second);
    };
    // The binary search needs the rows sorted by this same pair order. It stops at the first row
    // not below the key, so equality is still checked.
    const CharacterNameRow* it = std::lower_bound(begin, end, key, less);
    return it != end && it->first == key.first && it->second == key.second ? it->name : nullptr;
}

}  // namespace orin
