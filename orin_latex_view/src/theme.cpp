/*
 * Applies a theme's per-class styles at two stages. Scales go into the layout options, because
 * they change measurements, while colour and bold are put on finished display items.
 * resolvedClassStyles() merges the two colour sources into one map of the kind restyleItems()
 * takes, which looks up each item's classes through styleOf(). The hashes let themes and styles
 * serve as keys or be compared cheaply.
 */
#include "orin_latex_view/src/theme.h"

namespace orin {

namespace {

size_t hashColor(const std::optional<QColor>& color)
{
    return color ? size_t(color->rgba64()) : size_t(-1);
}

}  // namespace

size_t qHash(const MathClassStyle& style, size_t seed)
{
    return qHashMulti(seed, hashColor(style.color), hashColor(style.background), style.bold, style.scale);
}

LayoutOptions MathThemeData::apply() const
{
    LayoutOptions options;
    // A scale of 1 changes nothing and is left out, so a theme with only colours yields default
    // options.
    for (auto it = styles.cbegin(); it != styles.cend(); ++it)
        if (it.value().scale != 1)
            options.classScales.insert(it.key(), it.value().scale);
    return options;
}

MathClassStyles MathThemeData::resolvedClassStyles() const
{
    MathClassStyles resolved;
    for (auto it = classColors.cbegin(); it != classColors.cend(); ++it)
        resolved.insert(it.key(), MathClassStyle{it.value()});
    // Entries of styles replace those from classColors but inherit the colour they lack: red in
    // classColors plus a bold style without colour gives bold and red.
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        MathClassStyle style = it.value();
        if (!style.color && classColors.contains(it.key()))
            style.color = classColors.value(it.key());
        resolved.insert(it.key(), style);
    }
    return resolved;
}

size_t qHash(const MathThemeData& theme, size_t seed)
{
    // A plain sum does not depend on the order in which the maps are walked, so equal themes hash
    // alike. The leading 0 and 1 keep entries of the two maps apart.
    size_t sum = 0;
    for (auto it = theme.classColors.cbegin(); it != theme.classColors.cend(); ++it)
        sum += qHashMulti(0, it.key(), hashColor(it.value()));
    for (auto it = theme.styles.cbegin(); it != theme.styles.cend(); ++it)
        sum += qHashMulti(1, it.key(), it.value());
    return qHashMulti(seed, sum);
}

const MathThemeData& MathTheme::of(const boxes::LayoutContext& context)
{
    static const MathThemeData defaults;
    const std::shared_ptr<const MathThemeData> placed = context.inherited.find<MathThemeData>();
    return placed ? *placed : defaults;
}

std::optional<MathClassStyle> styleOf(const MathClassStyles& styles, const QStringList& classes)
{
    // Searched from the back, so the last class with a style wins and its style is taken whole,
    // without merging in earlier ones.
    for (auto it = classes.crbegin(); it != classes.crend(); ++it)
        if (const auto found = styles.constFind(*it); found != styles.cend())
            return found.value();
    return std::nullopt;
}

DisplayItem recolored(const DisplayItem& item, const QColor& color)
{
    // Images keep their own colours.
    if (item.as<ImageItem>())
        return item;
    DisplayItem copy = item;
    copy.color = LatexColor(uint32_t(color.rgba()));
    return copy;
}

// When changed stays false, both lists come back empty and the caller has to paint the original
// items.
RestyledItems restyleItems(const std::vector<DisplayItem>& items, const MathClassStyles& styles)
{
    RestyledItems out;
    if (styles.isEmpty())
        return out;
    std::vector<DisplayItem> ordinary;
    ordinary.reserve(items.size());
    for (const DisplayItem& item : items) {
        const std::optional<MathClassStyle> style = item.info.classes.isEmpty()
                                                        ? std::nullopt
                                                        : styleOf(styles, item.info.classes);
        if (!style) {
            ordinary.push_back(item);
            continue;
        }
        // A colour on an image has no effect, so by itself it does not count as a change.
        const bool recolor = style->color && !item.as<ImageItem>();
        if (recolor || style->bold)
            out.changed = true;
        DisplayItem restyled = recolor ? recolored(item, *style->color) : item;
        (style->bold ? out.emboldened : ordinary).push_back(std::move(restyled));
    }
    if (out.changed)
        out.ordinary = std::move(ordinary);
    return out;
}

}  // namespace orin
