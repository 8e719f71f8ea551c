/*
 * Lays out a run of text as a single line with QTextLayout, scaling its ascent and descent to fill
 * the style's line height. `shape` measures at a fixed size and keeps the results in em, while the
 * painter asks `buildParagraph` for pixels; both go through the same constructor, so their
 * proportions agree.
 */
#include "orin_latex_view/src/paragraph_shaper.h"

#include "support/es_text.h"

#include <QPainter>
#include <QTextLine>

namespace orin {

namespace {

bool inRanges(char32_t c, std::initializer_list<std::pair<char32_t, char32_t>> ranges)
{
    for (const auto& [from, to] : ranges)
        if (c >= from && c <= to)
            return true;
    return false;
}

}  // namespace

MathParagraph::MathParagraph(const QString& text, const MathTextStyle& style, Qt::LayoutDirection direction)
    : _layout(text, style.font), _direction(direction)
{
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    // Qt swaps left and right alignment in right-to-left text unless AlignAbsolute is set, which
    // would push the line away from x = 0.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    // Unhinted advances: measured at 100 px and drawn at any size, the widths scale exactly.
    option.setUseDesignMetrics(true);
    _layout.setTextOption(option);
    if (style.color) {
        QTextLayout::FormatRange range;
        // The format covers the whole text and overrides the painter's pen; without a colour the
        // pen decides.
        range.start = 0;
        range.length = int(text.size());
        range.format.setForeground(*style.color);
        _layout.setFormats({range});
    }
    _layout.setCacheEnabled(true);
    // Laid out unbounded, then again at its natural width (+ 0.01) so that the one line fits.
    _layout.beginLayout();
    QTextLine line = _layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        // The advance: the natural width of italic text adds an overhang of a pixel.
        _width = line.horizontalAdvance();
        line.setLineWidth(_width + 0.01);
        line.setPosition({0, 0});
    }
    _layout.endLayout();
    // Width, ascent and descent then keep their zeros.
    if (!line.isValid())
        return;
    const double ascent = line.ascent(), descent = line.descent();
    _naturalAscent = ascent;
    // A natural ascent of 90 and descent of 30 in a line height of 100 give 75 and 25. Only the
    // box is scaled; the glyphs keep their size.
    const double scale = ascent + descent > 0 ? style.lineHeight / (ascent + descent) : 0;
    _ascent = ascent * scale;
    _descent = descent * scale;
}

void MathParagraph::paint(QPainter& painter, QPointF topLeft) const
{
    // Qt places the baseline at the natural ascent, so the line is shifted to bring it to the
    // scaled one: with 75 and 90, up by 15 px.
    _layout.draw(&painter, topLeft + QPointF(0, _ascent - _naturalAscent));
}

const ShapedText& ParagraphTextShaper::shape(const QString& text, const TextFont& font)
{
    Key key{text, font};
    if (const auto it = _measured.find(key); it != _measured.end())
        return it->second;
    return _measured.emplace(std::move(key), measure(text, font)).first->second;
}

ShapedText ParagraphTextShaper::measure(const QString& text, const TextFont& font) const
{
    constexpr double size = 100;
    const std::unique_ptr<MathParagraph> p = buildParagraph(text, font, std::nullopt, size);
    // A paragraph without lines has its baseline and height to measure by; ours are the same.
    return {p->maxIntrinsicWidth() / size, p->ascent() / size, p->descent() / size};
}

std::unique_ptr<MathParagraph> ParagraphTextShaper::buildParagraph(const QString& text, const TextFont& font,
                                                                   std::optional<QColor> color, double sizePx,
                                                                   std::optional<Qt::LayoutDirection> direction) const
{
    return std::make_unique<MathParagraph>(text, _fonts.styleFor(font, color, sizePx),
                                           direction.value_or(firstStrongDirection(text)));
}

Qt::LayoutDirection ParagraphTextShaper::firstStrongDirection(QStringView text)
{
    for (const support::CodePoint& cp : support::codePoints(text)) {
        const char32_t c = cp.value;
        // Digits, spaces and common punctuation are in neither list and are passed over, so a
        // number before a Hebrew word still gives right to left.
        if (inRanges(c, {{0x0590, 0x08FF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF}}))
            return Qt::RightToLeft;
        if (inRanges(c, {{0x41, 0x5A}, {0x61, 0x7A}, {0xC0, 0x24F}, {0x370, 0x58F}, {0x900, 0x1FFF}, {0x3040, 0x9FFF},
                         {0xAC00, 0xD7AF}}))
            return Qt::LeftToRight;
    }
    // Reached by empty text and by text such as "123".
    return Qt::LeftToRight;
}

}  // namespace orin
