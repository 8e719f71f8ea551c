/*
 * Draws samples of the markdown block elements into a single image. renderGallery builds a long
 * column of them with lightColumn, renders it with the default colours, renders one more code
 * field with the dark scheme, and stacks the two images. The column calls the element builders
 * directly with hand-written content, so no markdown is parsed on the way. Its sample texts share
 * one config made from base(), while the theme and the element styles supply the other values.
 */
#include "gallery.h"

#include "rill_markdown/autolink_spans.h"
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/theme.h"

#include <QPainter>

namespace rill::mdshot {

namespace {

TextStyle base()
{
    TextStyle s;
    s.fontSize = 13;
    return s;
}

// The text goes through config.getRich with the config's own style on the outer span, so the inner
// span needs none.
BoxPtr text(const QString& t, const RillMarkdownConfig& config)
{
    return config.getRich(std::make_shared<const TextSpan>(std::nullopt, config.style(), InlineSpans{textSpan(t)}));
}

// A child laid out within a fixed largest size.
class LimitBox final : public Box {
public:
    // By the time the body runs, the parameter has been moved from, so adopt must be given _child.
    // It gets a raw pointer; _child is what keeps the child alive.
    LimitBox(BoxPtr child, QSizeF limit) : _child(std::move(child)), _limit(limit) { adopt(_child.get()); }
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override
    {
        // The child is measured against _limit, as in performLayout, and the result is then cut to
        // the incoming maxima: a child of 120 × 60 under a largest width of 100 measures 100 × 60.
        return _child->dryLayout(BoxConstraints::loose(_limit), context).boundedTo(QSizeF(c.maxWidth, c.maxHeight));
    }
    void paint(QPainter& painter, QPointF offset) const override { _child->paint(painter, offset); }

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext& context) override
    {
        // The incoming constraints are not passed on: _limit alone bounds the child, and this box
        // takes the size the child ends up with.
        _child->layout(BoxConstraints::loose(_limit), context);
        return _child->size();
    }

private:
    BoxPtr _child;
    QSizeF _limit;
};

BoxPtr row(QList<BoxPtr> boxes)
{
    // Side by side through a paragraph of embedded boxes with spaces between.
    InlineSpans spans;
    // Each box is followed by its three spaces, the last one too, so two boxes make four spans.
    for (const BoxPtr& b : boxes) {
        spans << std::make_shared<const PlaceholderSpan>(b, PlaceholderAlignment::bottom);
        spans << textSpan(QStringLiteral("   "));
    }
    return std::make_shared<ParagraphBox>(std::make_shared<const TextSpan>(std::nullopt, std::nullopt, spans));
}

BoxPtr lightColumn(const LayoutContext& context)
{
    const RillMarkdownConfig config(base());
    const ColorScheme& colors = context.colors;
    const auto theme = RillMarkdownTheme::of(context);
    QList<BoxPtr> items;
    items << text(QStringLiteral("Hanging items"), config);
    // 3.9, which is 0.3 of the font size in base(). The 13 is repeated by hand and does not follow
    // a change there.
    items << unorderedListView(true, 0.3 * 13, 10, 7, colors.onSurface,
                               text(QStringLiteral("A bullet item whose body wraps under itself and never under its dot, "
                                                   "however long the line runs."), config));
    // Markers of one and two digits, to show bodies beside markers of different widths.
    items << orderedListView(QStringLiteral("9."), std::nullopt, true, text(QStringLiteral("ninth"), config));
    items << orderedListView(QStringLiteral("10."), std::nullopt, true, text(QStringLiteral("tenth, indented further"), config));
    items << std::make_shared<DividerBox>(theme.dividerColor, theme.dividerThickness, EdgeInsets::symmetric(0, 4));
    // The padding and bar colour are optionals dereferenced below, so they have to be filled in by
    // resolve() first. The table style further down relies on the same step.
    const BlockQuoteStyle quote = BlockQuoteStyle().resolve();
    items << std::make_shared<QuoteBarBox>(
        std::make_shared<PaddingBox>(text(QStringLiteral("A quote with its bar on the left edge."), config), *quote.padding),
        *quote.barColor);
    const CheckboxStyle boxes = CheckboxStyle().resolve();
    items << checkboxView(true, text(QStringLiteral("a checked task"), config), true, boxes);
    items << checkboxView(true, text(QStringLiteral("an open task"), config), false, boxes);
    items << radioView(true, text(QStringLiteral("a chosen option"), config), true, boxes);
    items << row({std::make_shared<LimitBox>(std::make_shared<ImagePlaceholderBox>(ImagePlaceholderBox::Kind::loading, 0.5),
                                             QSizeF(80, 80)),
                  std::make_shared<LimitBox>(std::make_shared<ImagePlaceholderBox>(ImagePlaceholderBox::Kind::error, 0.5),
                                             QSizeF(120, 60))});
    // The sample has a parenthesis inside one address and a full stop straight after another, two
    // places where the end of a link is hard to tell.
    items << config.getRich(std::make_shared<const TextSpan>(
        std::nullopt, config.style(),
        autolinkSpans(context, QStringLiteral("Addresses as links: www.example.com, https://e.com/a_(b) and a@b.co."), config)));

    const TableStyle table = TableStyle().resolve();
    QList<QList<BoxPtr>> rows;
    // One entry for three rows: just the header, row 0, is given a background.
    QList<std::optional<ThemeColor>> backgrounds{*table.headerBackgroundColor};
    // Row 0 reads "Column 1" to "Column 5". The other rows count cells from 0, so the last one is
    // "a wide cell 2·4".
    for (int r = 0; r < 3; ++r) {
        QList<BoxPtr> cells;
        for (int k = 0; k < 5; ++k)
            cells << std::make_shared<PaddingBox>(
                text(r == 0 ? QStringLiteral("Column %1").arg(k + 1) : QStringLiteral("a wide cell %1·%2").arg(r).arg(k), config),
                *table.cellPadding);
        rows << cells;
    }
    items << std::make_shared<TableViewportBox>(std::make_shared<TableBox>(
        rows, backgrounds, TableBorder{*table.borderColor, *table.borderWidth}, std::make_shared<CustomTableColumnWidth>()));
    items << codeField(QStringLiteral("python"), QStringLiteral("def render(clip):\n    return clip.encode(fps=30)  # a long line scrolls"),
                       true, CodeBlockStyle().resolve(), true);
    return std::make_shared<PaddingBox>(std::make_shared<ColumnBox>(items, 10), EdgeInsets::all(12));
}

} // namespace

QImage renderGallery(double width, double scale)
{
    LayoutContext light;
    // The scale enlarges text through the layout; the width of the sheet stays as given.
    light.textScale = scale;
    const BoxPtr column = lightColumn(light);
    const QImage top = renderToImage(*column, width, light, light.colors.surface);

    // A copy, so the text scale carries over and just the colour scheme differs.
    LayoutContext dark = light;
    dark.colors = ColorScheme::baseline(Brightness::dark);
    const BoxPtr code = std::make_shared<PaddingBox>(
        codeField(QStringLiteral("bash"), QStringLiteral("ffmpeg -i in.mp4 -vf scale=1280:-2 out.mp4"), true,
                  CodeBlockStyle().resolve(), true),
        EdgeInsets::all(12));
    const QImage bottom = renderToImage(*code, width, dark, dark.colors.surface);

    // Both parts were rendered for the same width, so the sheet takes the upper one's. Heights add
    // up: 900 and 60 give 960, with the lower part drawn from y = 900. A new QImage starts with
    // undefined pixels, and the two draws are what fill it.
    QImage sheet(top.width(), top.height() + bottom.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, top);
    painter.drawImage(0, top.height(), bottom);
    return sheet;
}

} // namespace rill::mdshot
