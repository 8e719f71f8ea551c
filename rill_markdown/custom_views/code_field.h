#pragma once
// `CodeFieldBox`: one fenced code block: a rounded, outlined box with a header (a chip with
// the terminal glyph and the language label, a copy button) above the code, which keeps
// its lines unwrapped and scrolls sideways. A copy puts the code on the clipboard and shows
// "Copied!" for two seconds; a tap meanwhile does nothing.
//
// The code is highlighted with the built-in grammars, in the light or dark code theme as
// the scheme it paints in is; no grammar for the label, or any error while highlighting,
// shows it plain in the code font. A short block is highlighted in place; a long block on
// a worker thread, beside any number of others: the view shows the code plain until the
// result arrives, then lays out and paints once more. Laid out on demand (a block of a long
// plan), its lines are laid out as they show, the rest in slices (`SegmentStackBox`).
#include "rill_markdown/box_layer.h"
#include "rill_markdown/styles/element_styles.h"

#include <QObject>
#include <memory>
#include <optional>

namespace orin::highlight {
struct Grammar;
class HighlightResult;
}

namespace rill {

// The spans of `code` highlighted with `grammar`, each run coloured from the light and the
// dark code theme (`ThemeColor::byBrightness`); one unstyled span when there is no grammar
// or highlighting fails.
InlineSpans highlightCodeSpans(const QString& code, const orin::highlight::Grammar* grammar);
// The spans of a highlighting result, coloured from both code themes.
InlineSpans codeSpansOf(const orin::highlight::HighlightResult& result);
// The code's spans cut into the pieces of lines a code area stacks (those of
// `splitAtLineBreaks` of the spans in the code style).
QList<InlineSpanPtr> codePiecesOf(const InlineSpans& spans);
// Waits until the workers have highlighted every long code block and hands their results
// to the blocks (a tool that paints once calls it on the interface thread, then lays out
// again).
void finishCodeHighlights();
// The grammar a fence label names (trimmed, lower-cased), or none; "python3" and
// "shellscript" name python and bash.
const orin::highlight::Grammar* grammarForLabel(const QString& label);

inline const MaterialIcon kTerminalIcon{QStringLiteral("terminal"), 0xEB8E};
inline const MaterialIcon kContentCopyIcon{QStringLiteral("content_copy"), 0xE14D};
inline const MaterialIcon kCheckIcon{QStringLiteral("check"), 0xE5CA};

class CodeFieldBox final : public Box {
public:
    static constexpr int kCopiedMilliseconds = 2000;
    static constexpr int kLinesPerPiece = 64;
    // Longer code is highlighted off the interface thread.
    static constexpr qsizetype kHighlightInPlace = 16 * 1024;
    // The spans of a block dropped are freed off the interface thread from this many.
    static constexpr qsizetype kFreeInPlace = 16 * 1024;

    CodeFieldBox(QString language, QString code, bool highlight, CodeBlockStyle style);
    ~CodeFieldBox() override;

    // The chip's text: the language as written, or "Code" when it is blank.
    QString labelText() const;
    const QString& code() const { return _code; }
    bool copied() const { return _copied; }
    // The copy button's tooltip and accessible name.
    QString copyButtonText() const;
    QRectF copyButtonRect() const { return _button; }
    QRectF codeRect() const { return _codeArea; }
    double scrollOffset() const { return _offset; }
    double maxScrollOffset() const;
    // The spans of the code, in colours of both code themes; kept until the code changes.
    InlineSpans highlightedCode() const;
    // The spans the code area shows now: plain code while a worker highlights it.
    InlineSpans shownCode();
    // A worker is highlighting the code.
    bool highlighting() const { return _worker && !_settled; }
    // Puts the code on the clipboard unless a copy is shown already.
    void copyCode();

    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    void paint(QPainter& painter, QPointF offset) const override;
    // The code's paragraph, scrolled (its text is selectable); the header is not visited.
    void visitChildren(const ChildVisitor& visit) const override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;
    void hover(QPointF position) override;
    void hoverExit() override;
    void layOutOnDemand() override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override { return _codeText->hasPendingLayout(); }
    double takeShownShift() override { return _codeText->takeShownShift(); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    LayoutContext inner(const LayoutContext& context) const;
    bool showsHeader() const;
    void startHighlighting(const orin::highlight::Grammar& grammar);
    // What a worker makes of the code: its spans and those cut into pieces of lines.
    struct HighlightedCode {
        InlineSpans spans;
        QList<InlineSpanPtr> pieces;
    };
    // Takes a worker's answer; none when highlighting failed.
    void highlighted(std::optional<HighlightedCode> answer);

    QString _language, _code;
    bool _highlight;
    CodeBlockStyle _style;
    // Shows the code cut in `pieces`: as many pieces as shown take their new text, so a
    // selection in them stays.
    void showPieces(const QList<InlineSpanPtr>& pieces);

    std::shared_ptr<ParagraphBox> _label;
    // The code: a paragraph of a few lines per piece (one layout of many lines and many
    // highlighted runs costs Qt the product of the two), stacked in `_codeText`.
    QList<std::shared_ptr<ParagraphBox>> _codePieces;
    BoxPtr _codeText;
    bool _copied = false, _copying = false, _buttonHovered = false;
    double _offset = 0;
    QRectF _chip, _button, _codeArea;
    std::unique_ptr<QObject> _timers; // gone with the box, so a pending reset never runs late
    mutable bool _spansMade = false; // `_spans` are the code's
    bool _shown = false;             // the code paragraph shows them
    mutable InlineSpans _spans;
    bool _worker = false;  // a worker was started for the code
    bool _onDemand = false;
    bool _settled = false;        // the worker has answered
    QList<InlineSpanPtr> _madePieces; // the worker's pieces, until shown
};

// The code block view for the renderer: the field, passed through the text scaling switch.
BoxPtr codeField(const QString& language, const QString& code, bool highlight, const CodeBlockStyle& style,
                 bool ambientScaling);

} // namespace rill
