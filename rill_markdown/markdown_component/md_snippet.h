#pragma once
// `MdSnippet`: a piece of markdown rendered by the component renderer and shown as one
// paragraph. Its spans are made for the context it is laid out in and made again only when
// the theme, style sheet or text scaling there changes; `rebuilt` keeps them when the same
// text comes again with an equal configuration.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"

namespace rill {

class MdSnippet final : public Box {
public:
    MdSnippet(QString text, bool blockLevel, RillMarkdownConfig config);

    // The snippet that replaces `previous` in its place: `previous` itself when the text and
    // level are equal and the configuration `isSame`, else a new one.
    static std::shared_ptr<MdSnippet> rebuilt(const std::shared_ptr<MdSnippet>& previous, QString text,
                                              bool blockLevel, RillMarkdownConfig config);

    const QString& text() const { return _text; }
    bool blockLevel() const { return _blockLevel; }
    // The spans of the last render; empty before the first layout.
    const InlineSpans& spans() const { return _spans; }
    // How often the spans were made (a statistic for tests).
    int renders() const { return _renders; }

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    void hover(QPointF p) override;
    void hoverExit() override;
    bool press(QPointF p) override;
    std::optional<Qt::CursorShape> cursor(QPointF p) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    // The paragraph for `context`, rendering the spans again when what they depend on changed.
    Box& paragraphFor(const LayoutContext& context) const;

    QString _text;
    bool _blockLevel;
    RillMarkdownConfig _config;
    int _depth; // the component renderer's nesting where the snippet was made
    mutable InlineSpans _spans;
    mutable BoxPtr _paragraph;
    mutable std::optional<LayoutContext> _renderedFor;
    mutable int _renders = 0;
};

} // namespace rill
