#pragma once
// `RillMarkdown`: the markdown view of a whole text, a `BoxHost` whose height follows its
// width. It shows the text's top-level segments one under another, each parsed, rendered
// and built on its own and cached (`detail::IncrementalMdView`), so a new source or a new
// layout context (text scale, fonts) redoes only what it touches (new theme colours alone
// repaint it as it is: its boxes resolve their colours where they paint); and it does so
// when a segment is first shown, the rest in slices between events (`SegmentStackBox`), so
// opening, resizing or restyling a long text costs what shows.
//
// Its configuration is fixed: the given base font size, left to right, character reveal
// off. Put it in a `boxes::SelectionArea` to let the user select and copy its text.
#include "boxes/box_host.h"

#include <memory>

namespace rill {

namespace detail {
class IncrementalMdView;
}
class MarkdownSegmentCache;
struct PreparedMarkdown;

class RillMarkdown : public boxes::BoxHost {
    Q_OBJECT
public:
    // Built in `context` (a later `setLayoutContext` builds again unless it changes only
    // colours, `LayoutContext::sameLayout`); `fontSize`: the base text
    // size in logical pixels; `direction`: the text direction.
    explicit RillMarkdown(const QString& source, boxes::LayoutContext context = {}, qreal fontSize = 13,
                          Qt::LayoutDirection direction = Qt::LeftToRight, QWidget* parent = nullptr);
    // The same for a text prepared elsewhere (`prepareMarkdown`, on a worker).
    explicit RillMarkdown(const PreparedMarkdown& prepared, boxes::LayoutContext context = {}, qreal fontSize = 13,
                          Qt::LayoutDirection direction = Qt::LeftToRight, QWidget* parent = nullptr);
    ~RillMarkdown() override;

    const QString& source() const { return _source; }
    // A new text; one that extends the last makes the view one accessibility node briefly.
    void setSource(const QString& source);
    // The same for a text prepared elsewhere (`prepareMarkdown`, on a worker): its segments
    // and definitions are taken as they are.
    void setSource(const PreparedMarkdown& prepared);
    // The segments of the text shown, for preparing the next one (`prepareMarkdown`).
    const MarkdownSegmentCache& segmentCache() const;
    // The incremental view behind the widget (its caches and counting hooks).
    detail::IncrementalMdView& view() const { return *_view; }

protected:
    void layoutContextChanged(const boxes::LayoutContext& previous) override;

private:
    void rebuild();

    QString _source;
    qreal _fontSize;
    std::unique_ptr<detail::IncrementalMdView> _view;
};

} // namespace rill
