#pragma once
// The text-shaper interface through which the layout measures text that the math fonts do
// not set (text runs, missing characters, a space and a hyphen), and FixedShaper, the
// measuring shaper of tests and tools. The math view implements TextShaper on the
// platform's paragraph layout.
#include "orin_latex/src/layout/options.h"

#include <QtCore/QString>

#include <unordered_map>

namespace orin {

// One measured run at a font size of 1 em: advance, and extents above and below the
// baseline (both positive). A shaper may derive from it to keep data of its own.
struct ShapedText {
    double width = 0;
    double ascent = 0;
    double descent = 0;
};

class TextShaper {
public:
    virtual ~TextShaper() = default;
    // The run of `text` on one line in `font`. The reference stays valid as long as the
    // shaper; equal arguments give equal results. Never throws for any text.
    virtual const ShapedText& shape(const QString& text, const TextFont& font) = 0;
};

// True when the first code point of a strong direction is right-to-left (Hebrew, Arabic and
// the other scripts written that way); digits, punctuation and symbols decide nothing, and a
// text without a deciding code point is left-to-right. Lone surrogates stand for themselves.
bool isRtlText(QStringView text);

// Every code point 0.5 em wide, ascent 0.7 em, descent 0.2 em, in every font.
class FixedShaper final : public TextShaper {
public:
    const ShapedText& shape(const QString& text, const TextFont& font) override;

private:
    std::unordered_map<qsizetype, ShapedText> _byLength;
};

}  // namespace orin
