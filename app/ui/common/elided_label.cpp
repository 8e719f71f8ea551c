/*
 * Paints text on a limited number of lines and cuts the last with an ellipsis. Lines are not
 * cached: painting, shownLines and heightForWidth all reach elidedLines, so the height asked for
 * and the lines drawn follow the same wrapping. Changes to the text or font therefore only need to
 * announce new geometry.
 */
#include "app/ui/common/elided_label.h"

#include "app/core/theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

using namespace core;

namespace ui {

ElidedLabel::ElidedLabel(QWidget* parent, int maxLines, Tone tone)
    : QWidget(parent), _maxLines(std::max(1, maxLines)), _tone(tone)
{
    setSizePolicy(QSizePolicy::Expanding, _maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    // Setting the same text again costs no new layout or repaint.
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

QStringList ElidedLabel::shownLines() const
{
    return linesAt(contentsRect().width());
}

QStringList elidedLines(const QString& text, const QFont& font, int available, int maxLines)
{
    QStringList out;
    const QFontMetrics fm(font);
    // Margins wider than the widget would make the available width negative; at least one pixel is
    // laid out.
    const int width = std::max(1, available);
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (out.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        start = line.textStart();
        if (out.size() == maxLines - 1) {
            // The last allowed line takes all the remaining text, not just its own part, so that
            // elidedText sees the overflow. With two lines and "one two" filling the first, "three
            // four" is what gets shortened. simplified() turns line breaks and runs of spaces into
            // single spaces.
            out << fm.elidedText(text.mid(start).simplified(), Qt::ElideRight, width);
            break;
        }
        out << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QStringList ElidedLabel::linesAt(int available) const
{
    return elidedLines(_text, font(), available, _maxLines);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // The preferred width is that of the whole text on one line, even when several lines are
    // allowed.
    return {fm.horizontalAdvance(_text) + 1 + m.left() + m.right(), minimumSizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {0, fm.lineSpacing() + m.top() + m.bottom()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // At least one line is always reserved. Three lines with a spacing of 16 and margins of 2
    // above and below give 52.
    const int lines = std::clamp(int(linesAt(width - m.left() - m.right()).size()), 1, _maxLines);
    return lines * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ThemeX x = ThemeX::current();
    p.setPen(_tone == Tone::muted ? x.muted : _tone == Tone::faint ? x.faint : palette().color(QPalette::WindowText));
    p.setFont(font());
    const QFontMetrics fm(font());
    const QRect r = contentsRect();
    int y = r.top();
    for (const QString& line : shownLines()) {
        p.drawText(QRect(r.left(), y, r.width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent* event)
{
    // Both events can alter the font metrics behind the size hints, so the layout must ask again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace ui
