#include "app/ui/common/wrapped_label.h"

#include <QEvent>

namespace ui {

WrappedLabel::WrappedLabel(QWidget* parent) : PlainLabel(parent)
{
    setWordWrap(true);
}

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : WrappedLabel(parent)
{
    setText(text);
}

WrappedLabel::Measured WrappedLabel::measuredFor() const
{
    return Measured{text(),     alignment(), layoutDirection(), margin(),          indent(),
                    contentsMargins(), frameWidth(), minimumSize(), buddy() != nullptr};
}

void WrappedLabel::forget() const
{
    _heights.fill(Height{});
    _oneLine = -1;
    _fitsFrom = -1;
}

int WrappedLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return PlainLabel::heightForWidth(width);
    Measured now = measuredFor();
    if (now != _for) {
        _for = std::move(now);
        forget();
    }
    if (_fitsFrom >= 0 && width >= _fitsFrom)
        return _oneLine;
    for (const Height& known : _heights)
        if (known.width == width)
            return known.height;
    const int height = PlainLabel::heightForWidth(width);
    std::move_backward(_heights.begin(), _heights.end() - 1, _heights.end());
    _heights.front() = Height{width, height};
    if (_oneLine < 0) // QLabel's minimum is the height at any width, measured once for its hints
        _oneLine = PlainLabel::minimumSizeHint().height();
    if (height == _oneLine && (_fitsFrom < 0 || width < _fitsFrom))
        _fitsFrom = width;
    return height;
}

void WrappedLabel::changeEvent(QEvent* event)
{
    PlainLabel::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        forget();
        break;
    default:
        break;
    }
}

} // namespace ui
