/*
 * Paints plain text on at most a set number of lines and ends the last one with an ellipsis when
 * the rest does not fit. shownLines() does the breaking for both the height hint and the painting,
 * so the two agree as long as the width and font are the same.
 */
#include "app/ui/desktop/elided_label.h"

#include "app/core/theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

// At least one line is kept, because the clamp in minimumSizeHint() needs an upper bound no lower
// than 1.
ElidedLabel::ElidedLabel(QWidget* parent, int maxLines, Tone tone)
    : QWidget(parent), _maxLines(std::max(1, maxLines)), _tone(tone)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

QStringList ElidedLabel::shownLines() const
{
    QStringList out;
    const QFontMetrics fm(font());
    const int width = std::max(1, contentsRect().width());
    QTextLayout layout(_text, font());
    layout.beginLayout();
    int start = 0;
    while (out.size() < _maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        start = line.textStart();
        // The last allowed line takes all the remaining text, not just its own part, so that
        // elidedText() can tell whether anything is cut. With a limit of 1 this happens on the
        // first pass.
        if (out.size() == _maxLines - 1) {
            out << fm.elidedText(_text.mid(start).simplified(), Qt::ElideRight, width);
            break;
        }
        out << _text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(_text) + 1 + m.left() + m.right(), minimumSizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // One line for a short text, up to the most lines for a long one.
    const int lines = _maxLines == 1 ? 1 : std::clamp(int(shownLines().size()), 1, _maxLines);
    // Zero width lets a layout squeeze the label freely. Two lines at a spacing of 16 with no
    // margins give a height of 32.
    return {0, lines * fm.lineSpacing() + m.top() + m.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ThemeX x = ThemeX::of(this);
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
