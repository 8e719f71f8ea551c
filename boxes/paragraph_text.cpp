// The helpers the files of `ParagraphBox` share: the document of a paragraph with embedded
// boxes, the context its boxes are laid out in, and the geometry of laid-out lines.
#include "boxes/paragraph_text.h"

namespace boxes {

namespace paragraph_detail {

namespace {

// The document layout of one paragraph: it only sizes the embedded boxes; the lines are laid out by `ParagraphBox` itself.
class PlaceholderLayout final : public QAbstractTextDocumentLayout {
public:
    // `offsets`: where the placeholders stand in the text, which tells a placeholder's index
    // from its position (all share one format); `resize` sizes the one of an index.
    PlaceholderLayout(QTextDocument* doc, QList<int> offsets, std::function<void(QTextInlineObject, int)> resize)
        : QAbstractTextDocumentLayout(doc), _offsets(std::move(offsets)), _resize(std::move(resize))
    {
    }

    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }
    void documentChanged(int, int, int) override {}

protected:
    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat&) override
    {
        if (const int index = indexAt(position); index >= 0)
            _resize(item, index);
    }
    void positionInlineObject(QTextInlineObject, int, const QTextFormat&) override {}
    // The embedded boxes are painted by `ParagraphBox::paint` after the text, so a box
    // nested in a box never adds Qt's line drawing to the stack.
    void drawInlineObject(QPainter*, const QRectF&, QTextInlineObject, int, const QTextFormat&) override {}

private:
    int indexAt(int position) const
    {
        const auto at = std::lower_bound(_offsets.cbegin(), _offsets.cend(), position);
        return at != _offsets.cend() && *at == position ? int(at - _offsets.cbegin()) : -1;
    }

    QList<int> _offsets;
    std::function<void(QTextInlineObject, int)> _resize;
};

} // namespace

const LayoutContext& innerContext(const LayoutContext& context, std::shared_ptr<const LayoutContext>& keep)
{
    if (context.textScale == 1)
        return context;
    keep = sharedContextAtScale(context, 1);
    return *keep;
}

QTextOption paragraphOption()
{
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

std::unique_ptr<QTextDocument> placeholderDocument(const QString& text, QList<int> offsets,
                                                   const QList<QTextLayout::FormatRange>& formats,
                                                   std::function<void(QTextInlineObject, int)> resize)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false); // built once per layout, never edited back
    doc->setDocumentLayout(new PlaceholderLayout(doc.get(), std::move(offsets), std::move(resize)));
    doc->setDocumentMargin(0);
    doc->setDefaultTextOption(paragraphOption());
    QTextCursor cursor(doc.get());
    cursor.beginEditBlock();
    const QTextCharFormat first = formats.isEmpty() ? QTextCharFormat() : formats.front().format;
    if (formats.isEmpty())
        cursor.insertText(text);
    else
        cursor.insertText(text, first);
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.format == first)
            continue;
        cursor.setPosition(range.start);
        cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(range.format);
    }
    cursor.endEditBlock();
    return doc;
}

TextStyle rootStyle(const LayoutContext& context)
{
    TextStyle root = context.defaultTextStyle;
    if (context.boldText)
        root.fontWeight = 700;
    return root;
}

bool meetsAcross(const PlacedLine& line, const std::optional<QRectF>& band)
{
    if (!band || !line.across)
        return true;
    const double reach = line.line.height(); // glyphs standing out of their advances
    return line.left() - reach <= band->right() && line.right() + reach >= band->left();
}

void appendJoined(QList<QRectF>& rects, const QRectF& r)
{
    if (!rects.isEmpty()) {
        QRectF& last = rects.back();
        if (last.top() == r.top() && last.bottom() == r.bottom() && std::abs(last.right() - r.left()) < 0.01) {
            last.setRight(r.right());
            return;
        }
    }
    rects << r;
}

} // namespace paragraph_detail

} // namespace boxes
