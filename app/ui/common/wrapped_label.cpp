/*
 * Answers the size questions of a word-wrapped label from caches, so that repeated layout passes
 * need not lay out the text again. Two tables shared by the labels are keyed by a snapshot of
 * text, font and geometry settings. In front of them each label keeps its recent heights and the
 * width from which its minimum height is enough.
 */
#include "app/ui/common/wrapped_label.h"

#include <QEvent>
#include <QHash>

namespace ui {

namespace {

// Measures of labels alike, kept for the run and dropped whole when they grow past a few
// thousand (a long list's rows of one kind take one each).
constexpr qsizetype keptMeasures = 4096;

QHash<WrappedLabel::Measured, std::pair<QSize, QSize>>& sharedHints()
{
    static QHash<WrappedLabel::Measured, std::pair<QSize, QSize>> hints;
    return hints;
}

QHash<std::pair<WrappedLabel::Measured, int>, int>& sharedHeights()
{
    static QHash<std::pair<WrappedLabel::Measured, int>, int> heights;
    return heights;
}

template <class Map, class Key, class Value>
void keep(Map& map, const Key& key, const Value& value)
{
    if (map.size() >= keptMeasures)
        map.clear();
    map.insert(key, value);
}

} // namespace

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
    return Measured{text(),       font(),       alignment(),   layoutDirection(), margin(),
                    indent(),     contentsMargins(), frameWidth(), minimumSize(), maximumSize(),
                    buddy() != nullptr};
}

void WrappedLabel::forget() const
{
    _heights.fill(Height{});
    _oneLine = -1;
    _fitsFrom = -1;
}

// Both hints are measured and stored together, so asking for one also prepares the other. The
// snapshot is taken after polishing because the font is part of the key.
std::pair<QSize, QSize> WrappedLabel::hints() const
{
    ensurePolished(); // the style may give it its font
    if (!wordWrap() || text().isEmpty())
        return {PlainLabel::sizeHint(), PlainLabel::minimumSizeHint()};
    const Measured now = measuredFor();
    auto& shared = sharedHints();
    if (const auto it = shared.constFind(now); it != shared.constEnd())
        return *it;
    const std::pair<QSize, QSize> measured{PlainLabel::sizeHint(), PlainLabel::minimumSizeHint()};
    keep(shared, now, measured);
    return measured;
}

QSize WrappedLabel::sizeHint() const
{
    return hints().first;
}

QSize WrappedLabel::minimumSizeHint() const
{
    return hints().second;
}

int WrappedLabel::heightForWidth(int width) const
{
    if (!wordWrap() || text().isEmpty())
        return PlainLabel::heightForWidth(width);
    Measured now = measuredFor();
    // Comparing snapshots notices a changed text, margin or alignment without each setter having
    // to clear the cache.
    if (now != _for) {
        _for = std::move(now);
        forget();
    }
    // Once the minimum height suffices at some width, it does at any greater one: if 200 px gave
    // 17, a request for 260 returns 17 unmeasured.
    if (_fitsFrom >= 0 && width >= _fitsFrom)
        return _oneLine;
    for (const Height& known : _heights)
        if (known.width == width)
            return known.height;
    auto& shared = sharedHeights();
    const std::pair<Measured, int> key{_for, width};
    int height = shared.value(key, -1);
    if (height < 0) {
        height = PlainLabel::heightForWidth(width);
        keep(shared, key, height);
    }
    // Shifts the entries back by one: the oldest drops out and the newest stands in front.
    std::move_backward(_heights.begin(), _heights.end() - 1, _heights.end());
    _heights.front() = Height{width, height};
    if (_oneLine < 0) // QLabel's minimum is the height at any width, measured once for its hints
        _oneLine = minimumSizeHint().height();
    // Keeps the smallest width seen so far, which widens the range the shortcut covers.
    if (height == _oneLine && (_fitsFrom < 0 || width < _fitsFrom))
        _fitsFrom = width;
    return height;
}

void WrappedLabel::changeEvent(QEvent* event)
{
    PlainLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        forget();
}

} // namespace ui
