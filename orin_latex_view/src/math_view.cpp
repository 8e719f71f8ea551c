/*
 * Turns a `Math` element into a box that shows the typeset formula or, when its parse has errors,
 * the box made by the element's error builder. `build` reuses or makes the box, and `update`
 * copies the element's settings into it and marks what must be laid out again. Layout, dry layout
 * and the intrinsic sizes all go through `askShown` to `shownFor`, which reads the theme, obtains
 * the layout and brings the inner render box up to date before it is asked. Boxes with one parse
 * result and equal text fonts share a `MathSource`, which keeps the latest layout, its options and
 * the painter.
 */
#include "orin_latex_view/src/math_view.h"

#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/render_math.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace orin {

namespace {

TextRunDirection runDirection(const std::optional<Qt::LayoutDirection>& direction)
{
    if (!direction || *direction == Qt::LayoutDirectionAuto)
        return TextRunDirection::auto_;
    return *direction == Qt::RightToLeft ? TextRunDirection::rtl : TextRunDirection::ltr;
}

// The source record of a formula: the one of a box alive with the same parse result (the
// parse cache gives equal sources and options one result) and text fonts, else a new one.
// Formulas are built on any thread; a source's cached layout is made on the interface thread.
std::shared_ptr<const MathSource> sourceFor(const QString& tex, const ParseOptions& options, const MathTextFonts& fonts)
{
    static std::mutex lock;
    static std::unordered_map<const ParseResult*, std::weak_ptr<const MathSource>> made;
    // The sources gone are swept once the map has doubled since the last sweep: a sweep
    // costs the entries it visits, so every formula pays a constant share of it.
    static size_t sweepAt = 4 * size_t(MathCache::kCapacity);
    // Parsed before the lock is taken, so a long parse does not hold up other threads here.
    std::shared_ptr<const ParseResult> result = MathCache::parse(tex, options);
    const std::lock_guard guard(lock);
    // A raw address is enough as the key: a living source holds its result, so the address cannot
    // be reused meanwhile, and after the source is gone `lock` gives null and a new one is made.
    std::weak_ptr<const MathSource>& slot = made[result.get()];
    std::shared_ptr<const MathSource> source = slot.lock();
    if (source && source->textFonts == fonts)
        return source;
    source = std::make_shared<const MathSource>(MathSource{tex, options, fonts, std::move(result)});
    // A slot holds one source, so the same result with other fonts replaces it. The earlier source
    // lives on in its boxes but is no longer found here.
    slot = source;
    if (made.size() > sweepAt) {
        WorkMeter::add(int64_t(made.size())); // counted with the engine's work
        std::erase_if(made, [](const auto& entry) { return entry.second.expired(); });
        // The first sweep comes at 1025 entries. If 900 survive, the next waits until there are
        // more than 1800; if 300 survive, the limit stays 1024.
        sweepAt = std::max(4 * size_t(MathCache::kCapacity), 2 * made.size());
    }
    return source;
}

// The style shared by the boxes whose styles are equal (a paragraph's formulas have one).
std::shared_ptr<const boxes::TextStyle> sharedStyle(const boxes::TextStyle& style)
{
    struct Hash {
        size_t operator()(const boxes::TextStyle& s) const { return qHash(s); }
    };
    static std::mutex lock;
    static std::unordered_map<boxes::TextStyle, std::shared_ptr<const boxes::TextStyle>, Hash> styles;
    static std::shared_ptr<const boxes::TextStyle> last; // formulas come in runs of one style
    const std::lock_guard guard(lock);
    if (last && *last == style)
        return last;
    if (const auto it = styles.find(style); it != styles.end())
        return last = it->second;
    // Boxes hold their style by shared pointer, so emptying the map leaves theirs intact. An equal
    // style may then exist twice, which is why styles are compared by value.
    if (styles.size() >= 256) // a few styles are in use at a time
        styles.clear();
    return last = styles.emplace(style, std::make_shared<const boxes::TextStyle>(style)).first->second;
}

} // namespace

boxes::BoxPtr Math::build(const boxes::BoxPtr& previous) const
{
    auto box = std::dynamic_pointer_cast<MathBox>(previous);
    // The source is fixed when the box is made and decides its parse result and whether it failed,
    // so a change in any of its three inputs needs a new box.
    if (!box || box->tex() != tex || !(box->options() == options) || !(box->textFonts() == textFonts))
        box = std::make_shared<MathBox>(sourceFor(tex, options, textFonts));
    boxes::BoxPtr errorBox;
    if (box->result()->hasErrors() && errorBuilder)
        errorBox = errorBuilder(*box->result());
    box->update(*this, std::move(errorBox));
    return box;
}

MathBox::MathBox(std::shared_ptr<const MathSource> source)
    : WrapperBox(nullptr), _source(std::move(source)), _failed(_source->result->hasErrors())
{
}

MathBox::~MathBox()
{
    if (_render)
        _child.reset(); // it points into this box, which the base outlives
}

const boxes::TextStyle& MathBox::textStyle() const
{
    static const boxes::TextStyle none;
    return _textStyle ? *_textStyle : none;
}

void MathBox::update(const Math& element, boxes::BoxPtr errorBox)
{
    if (element.displayMode != _displayMode) {
        _displayMode = element.displayMode;
        // The display mode is part of the layout options, so the layout goes too. Text style and
        // scale only change the font size and colour given to the render box, and keep it.
        _layout.reset();
        markNeedsLayout();
    }
    if (!_textStyle || !(*_textStyle == element.textStyle)) {
        _textStyle = sharedStyle(element.textStyle);
        markNeedsLayout();
    }
    set(_textScale, element.textScale, Dirty::layout);
    _speechLanguage = element.speechLanguage;
    _speechVerbosity = element.speechVerbosity;
    if (!(_copyFormat == element.copyFormat)) {
        _copyFormat = element.copyFormat;
        // Passed on at once, because a new copy format marks no layout that would bring it to the
        // render box.
        if (_render)
            _render->setCopyFormat(_copyFormat);
    }
    // Only a failed formula may have its child replaced here: otherwise the child is the render
    // box inside this one. A null error box removes the child, leaving nothing shown.
    if (_failed && errorBox != _child) {
        disown(_child.get());
        _child = std::move(errorBox);
        adopt(_child.get());
        // An error box that arrives after the request is told of it here, as the base could only
        // pass it to the child of that time.
        if (_onDemand && _child)
            _child->layOutOnDemand();
        markNeedsLayout();
    }
}

void MathBox::layOutOnDemand()
{
    _onDemand = true;
    WrapperBox::layOutOnDemand();
}

void MathBox::readSurroundings(const boxes::LayoutContext& context) const
{
    const MathThemeData& theme = MathTheme::of(context);
    const TextRunDirection direction = runDirection(context.textDirection);
    // The flag matters on the first call, when the surroundings may equal the members' initial
    // values although the class styles have not been resolved yet.
    if (_surroundingsRead && theme == _theme && direction == _direction)
        return;
    _theme = theme;
    _classStyles = theme.resolvedClassStyles();
    _direction = direction;
    _layout.reset();
    _surroundingsRead = true;
}

LayoutOptions MathBox::layoutOptions() const
{
    LayoutOptions options = _theme.apply();
    options.displayMode = _displayMode;
    // A direction set by the theme wins over the surrounding one. With an automatic theme,
    // right-to-left surroundings give `rtl`; if both are automatic, it stays automatic.
    if (options.textDirection == TextRunDirection::auto_)
        options.textDirection = _direction;
    return options;
}

const std::shared_ptr<const MathLayout>& MathBox::layoutFor() const
{
    if (!_layout) {
        const LayoutOptions options = layoutOptions();
        // The source keeps one layout, for the options last asked for. An inline and a display box
        // of one formula replace each other's there, but each still holds its own in `_layout`.
        if (!_source->layout || !(*_source->layoutOptions == options)) {
            _source->layout = MathCache::prepared(result(), options, textFonts())->layoutAt();
            _source->layoutOptions = options;
        }
        _layout = _source->layout;
    }
    return _layout;
}

boxes::Box* MathBox::shownFor(const boxes::LayoutContext& context) const
{
    if (_failed)
        return _child.get();
    readSurroundings(context);
    const std::shared_ptr<const MathLayout>& layout = layoutFor();
    const boxes::TextStyle style = _textStyle ? context.defaultTextStyle.merge(*_textStyle) : context.defaultTextStyle;
    // The element's own scale replaces the surrounding one rather than multiplying it: size 20
    // with own scale 1.5 gives 30, whatever the context's scale.
    const double fontSize = style.fontSize.value_or(boxes::defaultFontSize) * _textScale.value_or(context.textScale);
    boxes::ThemeColor color = style.color.value_or(QColor::fromRgba(0xFF000000));
    if (context.highContrast)
        color = color.withAlpha(1);
    if (!_source->painter)
        _source->painter = MathCache::painterFor(textFonts());
    std::shared_ptr<MathPainter> painter = _source->painter;
    if (!_render) {
        _render.emplace(layout, std::move(painter), fontSize, color);
        adopt(&*_render);
        // A dry layout makes the render box too: the child is the shown box from then on.
        const_cast<MathBox*>(this)->_child = boxes::BoxPtr(boxes::BoxPtr(), &*_render);
    } else {
        _render->setMathLayout(layout);
        _render->setFontSize(fontSize);
        _render->setColor(color);
        _render->setPainter(std::move(painter));
    }
    _render->setResult(result());
    _render->setClassStyles(_classStyles);
    _render->setBold(context.boldText);
    _render->setSpeechLanguage(_speechLanguage);
    _render->setSpeechVerbosity(_speechVerbosity);
    _render->setCopyFormat(_copyFormat);
    return &*_render;
}

template <typename Ask>
auto MathBox::askShown(const boxes::LayoutContext& context, Ask ask) const
{
    Box* shown = shownFor(context);
    // The formula's font size already includes the element's scale, so only an error box needs a
    // context carrying it. The context is copied only when the two scales differ.
    if (!shown || !_failed || !_textScale || *_textScale == context.textScale)
        return ask(shown, context);
    boxes::LayoutContext scaled = context;
    scaled.textScale = *_textScale;
    return ask(shown, scaled);
}

QSizeF MathBox::performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context)
{
    return askShown(context, [&c](Box* shown, const boxes::LayoutContext& inner) {
        // A failed formula without an error box takes the size nearest to zero that the
        // constraints allow.
        if (!shown)
            return c.constrain({0, 0});
        shown->layout(c, inner);
        return shown->size();
    });
}

QSizeF MathBox::dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) const
{
    // Asking for a dry size also updates the render box through `shownFor`, so it is measured with
    // the same font size and layout as a real pass.
    return askShown(context, [&c](const Box* shown, const boxes::LayoutContext& inner) {
        return shown ? shown->dryLayout(c, inner) : c.constrain({0, 0});
    });
}
double MathBox::minIntrinsicWidth(double h, const boxes::LayoutContext& context) const
{
    return askShown(context, [h](const Box* shown, const boxes::LayoutContext& inner) {
        return shown ? shown->minIntrinsicWidth(h, inner) : 0.0;
    });
}
double MathBox::maxIntrinsicWidth(double h, const boxes::LayoutContext& context) const
{
    return askShown(context, [h](const Box* shown, const boxes::LayoutContext& inner) {
        return shown ? shown->maxIntrinsicWidth(h, inner) : 0.0;
    });
}
double MathBox::minIntrinsicHeight(double w, const boxes::LayoutContext& context) const
{
    return askShown(context, [w](const Box* shown, const boxes::LayoutContext& inner) {
        return shown ? shown->minIntrinsicHeight(w, inner) : 0.0;
    });
}
double MathBox::maxIntrinsicHeight(double w, const boxes::LayoutContext& context) const
{
    return askShown(context, [w](const Box* shown, const boxes::LayoutContext& inner) {
        return shown ? shown->maxIntrinsicHeight(w, inner) : 0.0;
    });
}

bool MathBox::hitTest(QPointF p) const
{
    // The point is passed on unchanged, so the shown box shares this box's origin. With nothing
    // shown, nothing is hit.
    boxes::Box* s = shown();
    return s && s->hitTest(p);
}

} // namespace orin
