#pragma once
// `Math`: the view element of one formula, and `MathBox`, the box that shows it and keeps
// its state.
//
//   orin::Math math{.tex = u"\\frac{a}{b}"_s, .textStyle = style, .options = options,
//                   .errorBuilder = [](const orin::ParseResult& r) { return sourceBox(r); }};
//   boxes::BoxPtr shown = math.build(previous);   // `previous`: what the last build gave
//
// `build` takes the parse result from `MathCache` and keeps it in the box; a rebuild with
// the previous box and an equal `tex`, `options` and `textFonts` reuses that box. A result
// with errors (parse limits included) shows what `errorBuilder` makes of it and never
// reaches the layout; warnings alone are typeset.
//
// `build` parses under the thread's work budget (`FormulaBudget`): the formulas of one block
// built while one lives share it, and those it cuts short show their source.
//
// At each layout the box reads its context: the math theme (`MathTheme::of`), the text
// direction, the default text style and text scale (size and colour; the element's own text
// scale, when it sets one, in place of the ambient one), high contrast, bold
// text, the selection colour and registrar. Only new theme data or a new direction drop the
// cached layout; a new size or colour reaches the `RenderMath` alone.
#include "boxes/box.h"
#include "boxes/text_style.h"
#include "orin_latex/src/diagnostics/work_budget.h"
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex/src/options/parse_options.h"
#include "orin_latex_view/src/math_settings.h"
#include "orin_latex_view/src/painter.h"
#include "orin_latex_view/src/render_math.h"
#include "orin_latex_view/src/text_fonts.h"
#include "orin_latex_view/src/theme.h"

#include <functional>
#include <memory>

namespace orin {

class ParseResult;

struct Math {
    QString tex;                  // the source, without math delimiters
    bool displayMode = true;      // display style
    boxes::TextStyle textStyle;   // merged over the ambient default text style
    // The text scale the formula and its error box are laid out at; none: the ambient one.
    std::optional<double> textScale;
    ParseOptions options;
    MathTextFonts textFonts;      // the families of text inside the formula
    // What shows instead of a formula whose parse has errors.
    std::function<boxes::BoxPtr(const ParseResult&)> errorBuilder;
    MathOverflow overflow = MathOverflow::visible;
    SpeechLanguage speechLanguage = SpeechLanguage::english;
    SpeechVerbosity speechVerbosity = SpeechVerbosity::normal;
    MathCopyFormat copyFormat = MathCopyFormat::latex();

    // The box to show: `previous` again when it is a `MathBox` of the same source, options
    // and text fonts, else a new one.
    boxes::BoxPtr build(const boxes::BoxPtr& previous = nullptr) const;
};

// The formulas built on this thread while it lives share the work budget of a text of
// `characters` code units (`WorkBudget::forText`): a block of a document opens one.
class FormulaBudget {
public:
    explicit FormulaBudget(qsizetype characters) : _budget(WorkBudget::forText(characters)) {}

private:
    WorkBudget _budget;
};

// What the box of a formula is made from, immutable and shared by the boxes of equal
// formulas: the source, its parse options and text fonts, and the parse result.
struct MathSource {
    QString tex;
    ParseOptions options;
    MathTextFonts textFonts;
    std::shared_ptr<const ParseResult> result;
    // The layout made last from it and the options it was made with, and the painter of its
    // text fonts: the boxes of equal formulas ask the caches once.
    mutable std::optional<LayoutOptions> layoutOptions;
    mutable std::shared_ptr<const MathLayout> layout;
    mutable std::shared_ptr<MathPainter> painter;
};

// The box of a `Math`: its shared source, its cached layout with the theme data and
// direction it was made for, and the box it shows, its one child (the error builder's or one
// `RenderMath`). Laid out on demand, the error box (a long formula's text) lays out as it shows.
class MathBox final : public boxes::WrapperBox {
public:
    explicit MathBox(std::shared_ptr<const MathSource> source);
    ~MathBox() override;

    const std::shared_ptr<const MathSource>& source() const { return _source; }
    const QString& tex() const { return _source->tex; }
    const ParseOptions& options() const { return _source->options; }
    const MathTextFonts& textFonts() const { return _source->textFonts; }
    const std::shared_ptr<const ParseResult>& result() const { return _source->result; }
    // What the box shows: the error builder's box, or (once laid out) the `RenderMath`.
    boxes::Box* shown() const { return _child.get(); }
    // The formula's render box, none while the result has errors or before the first layout.
    RenderMath* renderMath() const { return _render ? &*_render : nullptr; }
    // The layout cached for the current theme data and direction, or none.
    const std::shared_ptr<const MathLayout>& cachedLayout() const { return _layout; }
    // The options the layout is made with: the theme's, in display style as asked, with the
    // ambient direction when the theme names none (as of the last layout).
    LayoutOptions layoutOptions() const;

    bool displayMode() const { return _displayMode; }
    const boxes::TextStyle& textStyle() const;
    std::optional<double> textScale() const { return _textScale; }
    // Takes the element's other parameters (`errorBox`: what `errorBuilder` made, if asked).
    void update(const Math& element, boxes::BoxPtr errorBox);

    QSizeF dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    bool hitTest(QPointF position) const override;
    void layOutOnDemand() override;

protected:
    QSizeF performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) override;

private:
    // The box shown under `context`: the error box, or the render box brought up to date.
    Box* shownFor(const boxes::LayoutContext& context) const;
    // `ask` of the shown box (none without one) and the context it is laid out in: the error
    // box takes the formula's text scale; the render box has it in its font size.
    template <typename Ask>
    auto askShown(const boxes::LayoutContext& context, Ask ask) const;
    void readSurroundings(const boxes::LayoutContext& context) const;
    const std::shared_ptr<const MathLayout>& layoutFor() const;

    std::shared_ptr<const MathSource> _source;
    const bool _failed; // the result has errors: the child is the error box
    bool _displayMode = true;
    std::shared_ptr<const boxes::TextStyle> _textStyle; // shared by the boxes of equal styles
    std::optional<double> _textScale;
    SpeechLanguage _speechLanguage = SpeechLanguage::english;
    SpeechVerbosity _speechVerbosity = SpeechVerbosity::normal;
    MathCopyFormat _copyFormat = MathCopyFormat::latex();
    bool _onDemand = false; // an error box given later lays out on demand too
    // State read from the surroundings, kept across layouts (mutable: dry layouts read too).
    mutable std::shared_ptr<const MathLayout> _layout;
    mutable MathThemeData _theme;
    mutable MathClassStyles _classStyles;
    mutable TextRunDirection _direction = TextRunDirection::auto_;
    mutable bool _surroundingsRead = false;
    // In the box itself (one allocation per formula); the child points at it, owning nothing.
    mutable std::optional<RenderMath> _render;
};

} // namespace orin
