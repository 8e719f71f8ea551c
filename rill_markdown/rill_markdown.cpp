#include "rill_markdown/rill_markdown.h"

#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/prepared_markdown.h"

namespace rill {

namespace {

RillMarkdownConfig markdownViewConfig(qreal fontSize)
{
    TextStyle style;
    style.fontSize = fontSize;
    return RillMarkdownConfig(style, false, MarkdownScope::content);
}

} // namespace

RillMarkdown::RillMarkdown(const QString& source, boxes::LayoutContext context, qreal fontSize,
                           Qt::LayoutDirection direction, QWidget* parent)
    : RillMarkdown(PreparedMarkdown{source, _normalizeMarkdownSource(source), {}, {}}, std::move(context), fontSize,
                   direction, parent)
{
}

RillMarkdown::RillMarkdown(const PreparedMarkdown& prepared, boxes::LayoutContext context, qreal fontSize,
                           Qt::LayoutDirection direction, QWidget* parent)
    : BoxHost(nullptr, std::move(context), parent), _source(prepared.source), _fontSize(fontSize),
      _view(std::make_unique<detail::IncrementalMdView>(prepared.normalized, markdownViewConfig(fontSize)))
{
    _view->takePrepared(prepared.segments, prepared.definitions);
    setObjectName(QStringLiteral("rillMarkdown"));
    setLayoutDirection(direction);
    _view->setOnDemand(true);
    _view->onRebuild = [this] { rebuild(); };
    rebuild();
}

RillMarkdown::~RillMarkdown()
{
    setRoot(nullptr); // the stack builds from the view: it goes first
}

void RillMarkdown::setSource(const QString& source)
{
    // The text the view holds is often the caller's own (shared characters): found at once.
    if (source.size() == _source.size() && (source.constData() == _source.constData() || source == _source))
        return;
    _source = source;
    _view->update(_normalizeMarkdownSource(source), markdownViewConfig(_fontSize));
    rebuild();
}

void RillMarkdown::setSource(const PreparedMarkdown& prepared)
{
    const QString& source = prepared.source;
    if (source.size() == _source.size() && (source.constData() == _source.constData() || source == _source))
        return;
    _source = source;
    _view->takePrepared(prepared.segments, prepared.definitions);
    _view->update(prepared.normalized, markdownViewConfig(_fontSize));
    rebuild();
}

const MarkdownSegmentCache& RillMarkdown::segmentCache() const
{
    return _view->segmentCache();
}

void RillMarkdown::layoutContextChanged(const boxes::LayoutContext& previous)
{
    // New colours repaint the boxes as they are (they resolve their colours where they
    // paint). Anything else renders every segment again as it is shown or reached by a
    // slice; the old ones' heights stand in until then.
    if (_view->ambientChanged(previous, layoutContext()))
        rebuild();
}

void RillMarkdown::rebuild()
{
    setRoot(_view->build(layoutContext()));
}

} // namespace rill
