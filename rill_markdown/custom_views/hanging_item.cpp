/*
 * Lays out list items whose marker stands in a column beside the body, on the baseline of its
 * first line. performLayout measures the marker, either an ordinal's paragraph or a dot sized
 * against a cached "x", and then either indents the body or, where that would leave too little
 * width, puts it below the marker. Painting and child visits reuse the stored positions, so they
 * depend on a finished layout. The two view functions at the end build bullet and ordinal items
 * and apply the text scaling choice to the whole item.
 */
#include "rill_markdown/custom_views/hanging_item.h"

#include "boxes/selection.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace rill {

BoxPtr MarkdownTextScaling::wrap(BoxPtr child, bool ambientScaling)
{
    if (ambientScaling)
        return child;
    return std::make_shared<TextScalingBox>(std::move(child), 1.0);
}

double MarkdownTextScaling::fontSize(const LayoutContext& context, double size) { return size * context.textScale; }

double minIndentedBodyWidth(const LayoutContext& context)
{
    // With text at 14 and scale 1, eight ems are 112. A view 800 wide keeps 112, while one 200
    // wide lowers the limit to 100.
    const double em = MarkdownTextScaling::fontSize(context, context.defaultTextStyle.fontSize.value_or(defaultFontSize));
    return std::min(8 * em, context.viewWidth / 2);
}

namespace {

struct MetricsKey {
    TextStyle style;
    double scale;
    bool operator==(const MetricsKey&) const = default;
};
// The hash covers the same two fields as the equality above; a field added to the key should enter
// both.
size_t qHash(const MetricsKey& k, size_t seed = 0) { return qHashMulti(seed, k.style, k.scale); }

QHash<MetricsKey, std::shared_ptr<const BulletMetrics>>& metricsCache()
{
    static QHash<MetricsKey, std::shared_ptr<const BulletMetrics>> cache;
    return cache;
}

constexpr int kMetricsCacheLimit = 128;

} // namespace

std::shared_ptr<const BulletMetrics> BulletMetrics::of(const TextStyle& style, double scale)
{
    auto& cache = metricsCache();
    const MetricsKey key{style, scale};
    if (const auto hit = cache.constFind(key); hit != cache.constEnd())
        return hit.value();
    // The scale goes in through the paragraph itself, since the fresh context carries only the
    // style.
    ParagraphBox x(textSpan(QStringLiteral("x")), scale);
    LayoutContext context;
    context.defaultTextStyle = style;
    x.layout(BoxConstraints(), context);
    auto metrics = std::make_shared<const BulletMetrics>(BulletMetrics{x.baseline().value_or(0), x.size().height()});
    // Emptying the cache does not invalidate metrics already handed out, because their holders
    // share ownership.
    if (cache.size() >= kMetricsCacheLimit)
        cache.clear();
    cache.insert(key, metrics);
    return metrics;
}

int BulletMetrics::cacheSize() { return int(metricsCache().size()); }

HangingItemBox::HangingItemBox(double inset, double gap, double dotSize, std::optional<ThemeColor> dotColor,
                               std::shared_ptr<const TextSpan> markerSpan, BoxPtr body)
    : WrapperBox(std::move(body)), _inset(inset), _gap(gap), _dotSize(dotSize), _dotColor(std::move(dotColor))
{
    if (markerSpan)
        _marker = std::make_shared<ParagraphBox>(std::move(markerSpan));
    adopt(_marker.get());
}

double HangingItemBox::indent() const
{
    // This is valid only once the marker is laid out or the dot scaled. A bullet with inset 7, dot
    // 6 and gap 10 indents by 23.
    return _inset + (_marker ? _marker->size().width() : _scaledDot) + _gap;
}

QSizeF HangingItemBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    const double f = context.defaultTextStyle.fontSize.value_or(defaultFontSize);
    // The dot grows with the text: size 6 at scale 1.5 becomes 9. A font size of 0 would divide by
    // zero, so the dot then keeps its plain size.
    _scaledDot = f > 0 ? _dotSize * MarkdownTextScaling::fontSize(context, f) / f : _dotSize;
    _metrics = BulletMetrics::of(context.defaultTextStyle, context.textScale);
    // Without a width limit a long ordinal widens the indent instead of wrapping.
    if (_marker)
        _marker->layout(BoxConstraints(), context);
    if (!_child)
        return c.constrain({0, 0});
    double ascent, markerHeight;
    if (_marker) {
        ascent = _marker->baseline().value_or(_marker->size().height());
        markerHeight = _marker->size().height();
    } else {
        // A dot has no text line of its own, so it borrows the baseline and height of an "x"; a
        // dot taller than that line makes the marker taller.
        ascent = _metrics->baseline;
        markerHeight = std::max(_metrics->height, _scaledDot);
    }
    const double in = indent();
    // With an indent of 23 and a limit of 112, a width of 130 would leave 107, so the body moves
    // below; 140 would leave 117 and it is indented.
    if (c.hasBoundedWidth() && c.maxWidth - in < minIndentedBodyWidth(context)) {
        // Too narrow to indent once more: the marker on a line of its own, the body under it
        // at the item's full width.
        _child->layout({c.minWidth, c.maxWidth, 0, c.maxHeight}, context);
        _baseline = ascent;
        _markerTop = 0;
        _markerHeight = markerHeight;
        setChildOffset({0, markerHeight});
        return c.constrain({std::max(_child->size().width(), in), markerHeight + _child->size().height()});
    }
    // The parent's minimum includes the indent, so a minimum of 100 leaves 77 for the body at an
    // indent of 23.
    const double minW = std::max(0.0, c.minWidth - in);
    _child->layout({minW, std::max(minW, c.maxWidth - in), c.minHeight, c.maxHeight}, context);
    const double bodyHeight = _child->size().height();
    const double bodyBaseline = _child->baseline().value_or(bodyHeight);
    // As in a text line, the larger ascent sets the baseline and the other part moves down. With
    // body baseline 20 and height 60, marker ascent 12 and height 17, the baseline is 20, the
    // marker's top 8 and the height max(60, 25) = 60.
    _baseline = std::max(bodyBaseline, ascent);
    const double height = std::max(bodyHeight - bodyBaseline + _baseline, markerHeight - ascent + _baseline);
    _markerTop = _baseline - ascent;
    _markerHeight = markerHeight;
    setChildOffset({in, _baseline - bodyBaseline});
    return c.constrain({_child->size().width() + in, height});
}

void HangingItemBox::visitChildren(const ChildVisitor& visit) const
{
    if (_marker)
        visit(*_marker, QPointF(_inset, _markerTop));
    WrapperBox::visitChildren(visit);
}

std::optional<QString> HangingItemBox::selectedText(const boxes::SelectionRegistrar& registrar) const
{
    // A bullet has no text, so only an ordinal can contribute a marker part.
    std::optional<QString> text = _marker ? _marker->selectedText(registrar) : std::nullopt;
    boxes::appendSelectedPart(text, u" ", _child ? _child->selectedText(registrar) : std::nullopt);
    return text;
}

void HangingItemBox::paint(QPainter& painter, QPointF offset) const
{
    WrapperBox::paint(painter, offset);
    if (_marker) {
        _marker->paint(painter, offset + QPointF(_inset, _markerTop));
    } else if (_scaledDot > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(_dotColor.value_or(QColor(0, 0, 0))));
        // The dot is centred on the marker's line, not set on the baseline: a top of 8 and a
        // height of 17 put its centre at 16.5.
        const QPointF centre = offset + QPointF(_inset + _scaledDot / 2, _markerTop + _markerHeight / 2);
        painter.drawEllipse(centre, _scaledDot / 2, _scaledDot / 2);
        painter.restore();
    }
}

BoxPtr unorderedListView(bool ambientScaling, double dotSize, double gap, double inset, std::optional<ThemeColor> dotColor,
                         BoxPtr body)
{
    return MarkdownTextScaling::wrap(
        std::make_shared<HangingItemBox>(inset, gap, dotSize, std::move(dotColor), nullptr, std::move(body)),
        ambientScaling);
}

BoxPtr orderedListView(const QString& marker, std::optional<TextStyle> markerStyle, bool ambientScaling, BoxPtr body)
{
    // The paragraph merges the marker style onto the context's default style.
    auto span = std::make_shared<const TextSpan>(marker, std::move(markerStyle));
    // The dot size of 0 plays no part, because an item with a marker paragraph indents by that
    // paragraph's width.
    return MarkdownTextScaling::wrap(std::make_shared<HangingItemBox>(6, 6, 0, std::nullopt, span, std::move(body)),
                                     ambientScaling);
}

} // namespace rill
