/*
 * Measures text without a font by counting its code points.
 */
#include "orin_latex/src/layout/shaper.h"

namespace orin {

const ShapedText& FixedShaper::shape(const QString& text, const TextFont&)
{
    // A surrogate pair is one code point.
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate())
            ++i;
        ++codePoints;
    }
    // Counts share one entry each, and references into an unordered_map survive rehashing, so
    // earlier results stay valid.
    auto [it, added] = _byLength.try_emplace(codePoints);
    if (added)
        it->second = ShapedText{0.5 * double(codePoints), 0.7, 0.2};
    return it->second;
}

}  // namespace orin
