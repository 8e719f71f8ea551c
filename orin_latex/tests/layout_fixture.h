#pragma once
// Layouts of parsed formulas with the fixed shaper, and short views of their items.
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/layout/engine.h"

#include <memory>

namespace orin::layout_testing {

inline PreparedFormula prepared(const QString& formula, LayoutOptions options = {})
{
    return prepareFormula(parseLatex(formula), options, std::make_shared<FixedShaper>());
}

inline std::shared_ptr<const MathLayout> layoutOf(const QString& formula, LayoutOptions options = {})
{
    return prepared(formula, options).layoutAt();
}

// The text items of a box in order.
inline std::vector<TextItem> textItems(const Box& box)
{
    std::vector<TextItem> texts;
    for (const DisplayItem& item : *box.items()) {
        if (const auto* t = item.as<TextItem>())
            texts.push_back(*t);
    }
    return texts;
}

// True for the error layout of a source: one text item of the first 200 characters (with
// "…" after a longer source) in the error colour, and no numbers.
inline bool isErrorLayout(const MathLayout& layout, const QString& source)
{
    const ItemsPtr& items = layout.items();
    if (items->size() != 1 || !layout.numbers().isEmpty())
        return false;
    const auto* text = items->front().as<TextItem>();
    const QString expected = source.size() > 200 ? source.left(200) + QChar(0x2026) : source;
    return text && text->text == expected && items->front().color == LatexColor(0xFFCC0000u);
}

}  // namespace orin::layout_testing
