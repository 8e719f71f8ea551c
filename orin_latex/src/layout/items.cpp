/*
 * Implements the copying operations on display items and the lookup that leads from an item back
 * to its syntax node. Moving, recolouring or mirroring copies the whole item, changes the copy's
 * shape, colour or info and returns it, so the item it was called on stays as it was.
 * Shape-dependent work goes through the variant, by visiting it or by testing for one kind. The
 * one state that changes behind a const method is the cached id of a deferred node id.
 */
#include "orin_latex/src/layout/items.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/parser/parse_result.h"

#include <stdexcept>

namespace orin {

// The function is dropped after its first successful run, which marks the value as final even when
// it is absent and frees whatever the function captured. If it throws, it stays in place and the
// next call tries again.
const std::optional<QString>& DeferredId::value() const
{
    if (_compute) {
        _value = _compute();
        _compute = nullptr;
    }
    return _value;
}

std::optional<QString> ItemInfo::nodeId() const
{
    if (const auto* deferred = std::get_if<std::shared_ptr<const DeferredId>>(&id))
        return *deferred ? (*deferred)->value() : std::nullopt;
    if (const auto* text = std::get_if<QString>(&id))
        return *text;
    // A reference without a result has no id, but one with a result must also have a node, since
    // that is dereferenced unchecked. Only std::invalid_argument from the lookup is turned into an
    // absent id; other exceptions pass through.
    if (const auto* ref = std::get_if<NodeRef>(&id); ref && ref->result) {
        try {
            return ref->result->idOf(*ref->node);
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ItemInfo ItemInfo::wrap(const std::optional<QString>& addClass, const std::optional<QString>& newLink) const
{
    ItemInfo copy = *this;
    if (addClass)
        copy.classes.append(*addClass);
    if (newLink)
        copy.link = newLink;
    return copy;
}

ItemInfo ItemInfo::withSpan(SourceSpan s) const
{
    ItemInfo copy = *this;
    copy.span = s;
    return copy;
}

// The glyph's metric is per font em, so an advance of 0.5 at size 0.7 gives 0.35. Without a font
// the advance is 0.
double GlyphItem::advance() const
{
    return font ? font->metrics(glyph).advance * size : 0;
}

PathCommand translatedCommand(const PathCommand& command, double dx, double dy)
{
    return std::visit(
        [&](const auto& c) -> PathCommand {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveTo>)
                return MoveTo{c.x + dx, c.y + dy};
            else if constexpr (std::is_same_v<T, LineTo>)
                return LineTo{c.x + dx, c.y + dy};
            else if constexpr (std::is_same_v<T, QuadTo>)
                return QuadTo{c.x1 + dx, c.y1 + dy, c.x + dx, c.y + dy};
            else if constexpr (std::is_same_v<T, CubicTo>)
                return CubicTo{c.x1 + dx, c.y1 + dy, c.x2 + dx, c.y2 + dy, c.x + dx, c.y + dy};
            else
                return c;
        },
        command);
}

DisplayItem DisplayItem::translate(double dx, double dy) const
{
    DisplayItem moved = *this;
    std::visit(
        [&](auto& s) {
            using T = std::decay_t<decltype(s)>;
            // A line stores two absolute end points, so both must move; shifting one would change
            // its length and slope.
            if constexpr (std::is_same_v<T, LineItem>) {
                s.x1 += dx;
                s.y1 += dy;
                s.x2 += dx;
                s.y2 += dy;
            } else if constexpr (std::is_same_v<T, PathItem>) {
                for (PathCommand& c : s.commands)
                    c = translatedCommand(c, dx, dy);
            } else {
                // The remaining kinds hang on a single anchor, and their widths and heights are
                // relative to it.
                s.x += dx;
                s.y += dy;
            }
        },
        moved.shape);
    return moved;
}

DisplayItem DisplayItem::decorate(const std::optional<QString>& addClass, const std::optional<LatexColor>& newColor,
                                  const std::optional<QString>& link) const
{
    DisplayItem copy = *this;
    copy.info = info.wrap(addClass, link);
    // A colour set earlier wins: an item made red and then decorated with blue stays red, so the
    // innermost colour command takes effect.
    if (std::holds_alternative<ImageItem>(shape))
        copy.color.reset();
    else if (!color)
        copy.color = newColor;
    return copy;
}

DisplayItem DisplayItem::withInfo(ItemInfo newInfo) const
{
    DisplayItem copy = *this;
    copy.info = std::move(newInfo);
    return copy;
}

DisplayItem DisplayItem::withReflected(bool reflected, double x) const
{
    DisplayItem copy = *this;
    if (auto* text = std::get_if<TextItem>(&copy.shape)) {
        text->reflected = reflected;
        text->x = x;
    } else if (auto* image = std::get_if<ImageItem>(&copy.shape)) {
        image->reflected = reflected;
        image->x = x;
    }
    return copy;
}

DisplayItem DisplayItem::withFlip(bool flip, double x) const
{
    DisplayItem copy = *this;
    if (auto* glyph = std::get_if<GlyphItem>(&copy.shape)) {
        glyph->flip = flip;
        glyph->x = x;
    }
    return copy;
}

}  // namespace orin
