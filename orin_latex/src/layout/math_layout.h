#pragma once
// The layout's front door: a parsed formula is prepared once and laid out into a MathLayout,
// a root Box of display items in em of the base size with the formula's equation numbers.
//
//   auto shaper = std::make_shared<orin::FixedShaper>();   // the math view hands in its own
//   orin::PreparedFormula f = orin::prepareFormula(orin::parseLatex(u"a+b"_s), {}, shaper);
//   std::shared_ptr<const orin::MathLayout> layout = f.layoutAt();
//   for (const orin::DisplayItem& item : *layout->items()) ...
//
// Laying out never fails: a tree nested too deeply (LimitExceeded "maxNesting") or a layout
// too large (LimitExceeded "maxLayout", past 1,000,000 items or 50,000,000 steps) gives the
// error layout, the formula's source (its first 200 characters, "…" after a longer one)
// shown as text in the options' error colour, with no numbers. Nothing but std::bad_alloc
// leaves `layoutAt`. A PreparedFormula is used by one thread at a time.
#include "orin_latex/src/layout/box.h"
#include "orin_latex/src/layout/options.h"
#include "orin_latex/src/layout/shaper.h"

#include <QtCore/QList>

#include <memory>
#include <optional>
#include <utility>

namespace orin {

class LayoutEngine;
class ParseResult;

// One equation number: at the left or right margin, its box on its own baseline, which
// lies `y` em below the formula's baseline (0 for the formula's own tag).
struct EquationNumber {
    bool left = false;
    Box box;
    double y = 0;
};

class MathLayout {
public:
    MathLayout(Box box, QList<EquationNumber> numbers, bool rtl = false)
        : _box(std::move(box)), _numbers(std::move(numbers)), _rtl(rtl) {}

    const Box& box() const { return _box; }
    // Numbers of array rows in the order they were made, the formula's tag last.
    const QList<EquationNumber>& numbers() const { return _numbers; }
    // The formula runs right to left (never set by this layout).
    bool rtl() const { return _rtl; }
    // The root box's items: the same shared vector on every call.
    const ItemsPtr& items() const { return _box.items(); }
    // Some number stands at the left margin.
    bool leqno() const;

private:
    Box _box;
    QList<EquationNumber> _numbers;
    bool _rtl;
};

class PreparedFormula {
public:
    explicit PreparedFormula(std::unique_ptr<LayoutEngine> engine);
    PreparedFormula(PreparedFormula&&) noexcept;
    PreparedFormula& operator=(PreparedFormula&&) noexcept;
    ~PreparedFormula();

    // The layout, computed once and then the same object while cached. A formula is never
    // broken into lines as a whole: every width gives the unbroken layout.
    std::shared_ptr<const MathLayout> layoutAt(std::optional<double> maxWidth = std::nullopt);

    LayoutEngine& engine() { return *_engine; }

private:
    std::unique_ptr<LayoutEngine> _engine;
};

// A formula ready to lay out with Latin Modern Math as its main font; lays nothing out yet.
// The shaper measures every text run and must stay usable while the formula is.
PreparedFormula prepareFormula(const ParseResult& result, const LayoutOptions& options,
                               std::shared_ptr<TextShaper> shaper);

}  // namespace orin
