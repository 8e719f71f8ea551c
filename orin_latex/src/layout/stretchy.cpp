// Stretcher: glyph boxes, size variants and glyph assemblies.
#include "orin_latex/src/layout/stretchy.h"

#include "orin_latex/src/font/math_font.h"

#include <algorithm>
#include <cmath>

namespace orin {
namespace {

// The parts of an assembly with every extender repeated `repeats` times.
QList<StretchPart> repeatedParts(const QList<StretchPart>& parts, int repeats)
{
    // Order matters: an extender's copies stand together at its own place in the list, and fixed
    // parts appear once whatever the count.
    QList<StretchPart> list;
    for (const StretchPart& p : parts) {
        for (int i = 0, n = p.extender ? repeats : 1; i < n; ++i)
            list.append(p);
    }
    return list;
}

// The longest length of repeatedParts(parts, repeats), summed in the same order, without
// making the list.
double longestLength(const QList<StretchPart>& parts, int repeats, double scale, double overlapMin)
{
    double total = 0;
    qsizetype count = 0;
    for (const StretchPart& p : parts) {
        for (int i = 0, n = p.extender ? repeats : 1; i < n; ++i) {
            total += p.fullAdvance * scale;
            ++count;
        }
    }
    // A list of n parts has n - 1 joints, and the smallest overlap at each leaves the greatest
    // length: three parts of 1.0 em with an overlap of 0.1 reach 2.8. The max keeps an empty list
    // at 0.
    return total - double(std::max<qsizetype>(count - 1, 0)) * overlapMin;
}

}  // namespace

GlyphItem Stretcher::_glyphItem(int glyph, double scale, bool mirrorable) const
{
    GlyphItem item;
    item.font = _font;
    item.glyph = glyph;
    item.size = scale;
    item.mirrorable = mirrorable;
    return item;
}

Box Stretcher::glyphBox(int glyph, ItemInfo info, double scale, bool mirrorable) const
{
    const GlyphMetrics& m = _font->metrics(glyph);
    // The last argument is the accent position measured from the middle of the advance: a
    // topAccent of 0.3 on an advance of 0.5 gives 0.05, to the right of the centre.
    return Box::ofGlyph(m.advance * scale, m.height * scale, m.depth * scale, _glyphItem(glyph, scale, mirrorable),
                        std::move(info), m.italic * scale, (m.topAccent - m.advance / 2) * scale);
}

Box Stretcher::nodeGlyphBox(int glyph, SourceSpan span, NodeRef node, double scale, bool mirrorable) const
{
    const GlyphMetrics& m = _font->metrics(glyph);
    return Box::ofNodeGlyph(m.advance * scale, m.height * scale, m.depth * scale, _glyphItem(glyph, scale, mirrorable),
                            span, node, m.italic * scale, (m.topAccent - m.advance / 2) * scale);
}

Box Stretcher::vertical(int glyph, const ItemInfo& info, double target, double scale) const
{
    return _stretch(glyph, info, target, scale, true);
}

Box Stretcher::horizontal(int glyph, const ItemInfo& info, double target, double scale) const
{
    return _stretch(glyph, info, target, scale, false);
}

Box Stretcher::_stretch(int glyph, const ItemInfo& info, double target, double scale, bool vertical) const
{
    const Box base = glyphBox(glyph, info, scale, true);
    // Along the horizontal axis the unstretched glyph is judged by its ink, since side bearings in
    // the advance would not cover anything.
    const double extent = vertical ? base.height() + base.depth() : _inkWidth(glyph, scale);
    if (extent >= target)
        return base;
    const std::optional<StretchInfo>& stretch = vertical ? _font->verticalStretch(glyph) : _font->horizontalStretch(glyph);
    if (!stretch)
        return base;
    // The first variant that reaches the target wins, which is the smallest one because a MATH
    // table lists variants by increasing size.
    for (const auto& [variant, advance] : stretch->variants) {
        if (advance * scale >= target)
            return glyphBox(variant, info, scale, true);
    }
    // No variant was long enough, so an assembly comes before the largest variant.
    if (!stretch->parts.isEmpty())
        return _assemble(*stretch, info, vertical, target, scale);
    // This box is shorter than the target. horizontalScaled relies on getting it back and widens
    // the outline itself.
    if (!stretch->variants.isEmpty())
        return glyphBox(stretch->variants.back().first, info, scale, true);
    return base;
}

Box Stretcher::_assemble(const StretchInfo& stretch, const ItemInfo& info, bool vertical, double target,
                         double scale) const
{
    const double overlapMin = _font->minConnectorOverlap() * scale;
    const bool hasExtender = std::any_of(stretch.parts.begin(), stretch.parts.end(),
                                         [](const StretchPart& p) { return p.extender; });
    // Without an extender every count gives the same list: the first one is taken.
    int repeats = 1;
    // Finds the fewest repeats whose loosest joining reaches the target. With two fixed parts of
    // 0.5, an extender of 0.4, an overlap of 0.1 and a target of 2.0, three repeats give 1.8 and
    // four give 2.1, so four are taken. At kMaxRepeats the loop stops even if the result is still
    // short.
    while (repeats < kMaxRepeats && hasExtender && !(longestLength(stretch.parts, repeats, scale, overlapMin) >= target))
        ++repeats;
    const QList<StretchPart> parts = repeatedParts(stretch.parts, repeats);
    if (_chargeParts)
        _chargeParts(parts.size());

    const qsizetype k = parts.size();
    double total = 0;
    for (const StretchPart& p : parts)
        total += p.fullAdvance * scale;
    const double excess = total - target;
    std::vector<double> overlaps(size_t(std::max<qsizetype>(k - 1, 0)), overlapMin);
    if (k >= 2 && excess > 0) {
        // The surplus is spread evenly over the joints. In the example above the parts add up to
        // 2.6, so the excess of 0.6 over five joints gives 0.12 each and the length becomes
        // exactly 2.0.
        const double share = std::max(excess / double(k - 1), overlapMin);
        for (qsizetype j = 0; j + 1 < k; ++j) {
            // A joint can overlap no further than the shorter of its two connectors, but the
            // font's minimum holds even where a connector is shorter than that. Limited joints
            // leave the assembly longer than the target.
            const double connector = std::min(parts[j].endConnector, parts[j + 1].startConnector) * scale;
            overlaps[size_t(j)] = std::max(overlapMin, std::min(share, connector));
        }
    }

    ItemVector items;
    items.reserve(size_t(k));
    double pos = 0;
    double widest = 0, highest = 0, deepest = 0;
    for (qsizetype j = 0; j < k; ++j) {
        const GlyphMetrics& m = _font->metrics(parts[j].glyph);
        GlyphItem item;
        item.font = _font;
        item.glyph = parts[j].glyph;
        item.size = scale;
        item.mirrorable = true;
        // Vertical parts are stacked upward from the baseline, and y grows downward, hence the
        // minus sign. Adding the depth puts the bottom of the ink at `pos`; the horizontal case
        // subtracts inkLeft to the same end.
        if (vertical)
            item.y = -(pos + m.depth * scale);
        else
            item.x = pos - m.inkLeft * scale;
        items.push_back(DisplayItem{item, std::nullopt, info});
        widest = std::max(widest, m.advance * scale);
        highest = std::max(highest, m.height * scale);
        deepest = std::max(deepest, m.depth * scale);
        pos += parts[j].fullAdvance * scale;
        if (j + 1 < k)
            pos -= overlaps[size_t(j)];
    }
    if (vertical) {
        // The bottom part's ink may reach past its advance, so it can widen the box.
        if (k > 0)
            widest = std::max(widest, _font->metrics(parts.front().glyph).inkRight * scale);
        return Box(widest, pos, 0, std::move(items), stretch.italic * scale, 0);
    }
    return Box(pos, highest, deepest, std::move(items), 0, 0);
}

Box Stretcher::horizontalFit(int glyph, const ItemInfo& info, double target, double scale) const
{
    const std::optional<StretchInfo>& stretch = _font->horizontalStretch(glyph);
    if (!stretch || stretch->parts.isEmpty())
        return horizontal(glyph, info, target, scale);
    // The length of the fixed parts alone at the smallest overlap, for example 0.5 + 0.5 - 0.1 =
    // 0.9. A target below it is served by a single glyph instead of an assembly.
    double shortest = 0;
    int fixed = 0;
    for (const StretchPart& p : stretch->parts) {
        if (!p.extender) {
            shortest += p.fullAdvance * scale;
            ++fixed;
        }
    }
    shortest -= double(std::max(fixed - 1, 0)) * _font->minConnectorOverlap() * scale;
    if (target >= shortest)
        return _assemble(*stretch, info, false, target, scale);
    // The nearest variant may be longer or shorter than the target. On a tie the earlier one
    // stays, and without variants the glyph itself is used.
    int best = glyph;
    double bestDistance = INFINITY;
    for (const auto& [variant, advance] : stretch->variants) {
        const double distance = std::abs(advance * scale - target);
        if (distance < bestDistance) {
            best = variant;
            bestDistance = distance;
        }
    }
    return glyphBox(best, info, scale, true);
}

Box Stretcher::horizontalScaled(int glyph, const ItemInfo& info, double target, double scale) const
{
    const Box box = horizontal(glyph, info, target, scale);
    const std::optional<StretchInfo>& stretch = _font->horizontalStretch(glyph);
    // Only a glyph with variants but no parts is widened here; for the rest the result of
    // `horizontal` stands.
    if (!stretch || stretch->variants.isEmpty() || !stretch->parts.isEmpty() || box.width() >= target)
        return box;
    const auto [g, a] = stretch->variants.back();
    // Also keeps the division below away from a zero advance.
    if (a * scale >= target || a <= 0)
        return box;
    // Only x is multiplied by this factor, so the height stays: a variant 2 em wide at scale 1 is
    // drawn 1.5 times wider for a target of 3. The y values change sign because font outlines grow
    // upward and layout coordinates downward.
    const double factor = target / (a * scale);
    const double u = _font->unitsPerEm();
    const auto mx = [&](double x) { return x / u * factor * scale; };
    const auto my = [&](double y) { return -y / u * scale; };
    PathItem path;
    for (const PathCommand& command : _font->outline(g).commands()) {
        path.commands.append(std::visit(
            [&](const auto& c) -> PathCommand {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, MoveTo>)
                    return MoveTo{mx(c.x), my(c.y)};
                else if constexpr (std::is_same_v<T, LineTo>)
                    return LineTo{mx(c.x), my(c.y)};
                else if constexpr (std::is_same_v<T, QuadTo>)
                    return QuadTo{mx(c.x1), my(c.y1), mx(c.x), my(c.y)};
                else if constexpr (std::is_same_v<T, CubicTo>)
                    return CubicTo{mx(c.x1), my(c.y1), mx(c.x2), my(c.y2), mx(c.x), my(c.y)};
                else
                    return c;
            },
            command));
    }
    const GlyphMetrics& m = _font->metrics(g);
    // The width a * factor * scale equals the target.
    return Box::ofItem(a * factor * scale, m.height * scale, m.depth * scale, DisplayItem{std::move(path), std::nullopt, info}, 0, 0);
}

double Stretcher::_inkWidth(int glyph, double scale) const
{
    const GlyphMetrics& m = _font->metrics(glyph);
    return (m.inkRight - m.inkLeft) * scale;
}

}  // namespace orin
