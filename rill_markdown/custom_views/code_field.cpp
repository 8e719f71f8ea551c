/*
 * Lays out, highlights and paints one fenced code block. Layout asks `shownCode` for spans,
 * `codePiecesOf` cuts them into pieces of lines, and `showPieces` puts these into paragraphs that
 * are kept until `_shown` is cleared. Long code is shown plain first, while a worker makes spans
 * and pieces; `highlighted` takes them on the interface thread and asks for another layout. The
 * chip, button and code rectangles come from layout and are what painting, presses, hovering and
 * scrolling go by, so those need a layout first. Exceptions from highlighting end in plain code.
 */
#include "rill_markdown/custom_views/code_field.h"

#include "rill_markdown/box_layer.h"
#include "rill_markdown/bundled_fonts.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/segment_stack_box.h"
#include "rill_markdown/view_workers.h"
#include "orin_highlight/orin_highlight.h"
#include "orin_highlight_view/src/spans.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCodeField, "clipforge.markdown.code")

namespace rill {

namespace hl = orin::highlight;

namespace {

// The process-wide registry, highlighter and code styles; long code is highlighted by the
// views' workers side by side (the highlighter is shared by any number of threads), which
// end with the application object, before this goes.
struct Highlighting {
    // Has to stand before `highlighter`, which is built with its address: members are constructed
    // in this order and destroyed in reverse, so the registry outlives its user.
    hl::LanguageRegistry languages;
    hl::Highlighter highlighter{&languages};
    hl::CodeStyles light{hl::lightTheme()};
    hl::CodeStyles dark{hl::darkTheme()};

    Highlighting()
    {
        if (const hl::GrammarPtr python = languages.lookup(QStringLiteral("python")))
            languages.add(python, {QStringLiteral("python3")});
        if (const hl::GrammarPtr bash = languages.lookup(QStringLiteral("bash")))
            languages.add(bash, {QStringLiteral("shellscript")});
    }
    static Highlighting& instance()
    {
        // Built at the first call; the language makes other threads that arrive meanwhile wait
        // until the constructor has finished, so a worker may be the first caller.
        static Highlighting h;
        return h;
    }
};

// The style of a run in the light theme and in the dark one (the two set the same weight,
// slant and underline for every scope, and differ in colours only).
TextStyle textStyleOf(const hl::CodeTextStyle& s, const hl::CodeTextStyle& dark)
{
    TextStyle t;
    if (s.color || dark.color)
        t.color = ThemeColor::byBrightness(s.color ? QColor::fromRgba(*s.color) : QColor(),
                                           dark.color ? QColor::fromRgba(*dark.color) : QColor());
    t.fontWeight = s.weight;
    t.italic = s.italic;
    if (s.underline)
        t.decoration = *s.underline ? TextDecoration::underline : TextDecoration::none;
    return t;
}

constexpr double kChipRadius = 7, kChipPadX = 9, kChipPadY = 5, kIconSize = 13, kIconGap = 5;
constexpr double kButton = 32, kButtonIcon = 17, kHeaderGap = 8;

TextStyle codeTextStyle()
{
    TextStyle s;
    s.fontFamily = QString::fromLatin1(kCodeFontFamily);
    return s;
}

void drawGlyph(QPainter& painter, const QRectF& r, char32_t glyph, double size, const QColor& color)
{
    QFont font(materialIconsFamily());
    font.setPixelSize(std::max(1, int(std::lround(size))));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(r, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

} // namespace

CodeFieldBox::CodeFieldBox(QString language, QString code, bool highlight, CodeBlockStyle style)
    : _language(std::move(language)), _code(std::move(code)), _highlight(highlight), _style(std::move(style)),
      _timers(std::make_unique<QObject>())
{
    _label = std::make_shared<ParagraphBox>(textSpan(labelText(), _style.labelStyle));
    _label->setSelectable(false); // the chip's label is not part of the code
    // Starts with one empty paragraph so that `_codeText` can be measured and visited before the
    // first layout, and so that code of one piece can reuse this paragraph in `showPieces`.
    _codePieces = {std::make_shared<ParagraphBox>(nullptr)};
    _codeText = _codePieces.front();
    adopt(_label.get());
    adopt(_codeText.get());
}

CodeFieldBox::~CodeFieldBox()
{
    // A long block's highlighted spans are millions of small allocations: a worker frees
    // them, so dropping the block does not hold up the interface thread. The pieces go
    // first, so the worker's references are the last.
    if (_spans.size() + _madePieces.size() < kFreeInPlace)
        return;
    auto held = std::make_shared<std::pair<InlineSpans, QList<InlineSpanPtr>>>(std::move(_spans), std::move(_madePieces));
    for (const std::shared_ptr<ParagraphBox>& piece : std::as_const(_codePieces))
        held->second << piece->text();
    _codeText.reset();
    _codePieces.clear();
    // Moved, not copied, into the task: a reference left here could turn out to be the last one,
    // and the spans would be freed on this thread after all.
    detail::ViewWorkers::startOrRun([held = std::move(held)]() mutable { held.reset(); });
}

QString CodeFieldBox::labelText() const
{
    return _language.trimmed().isEmpty() ? QStringLiteral("Code") : _language;
}

QString CodeFieldBox::copyButtonText() const
{
    return _copied ? _style.copiedTooltip.value_or(QStringLiteral("Copied!")) : _style.copyTooltip.value_or(QStringLiteral("Copy code"));
}

const hl::Grammar* grammarForLabel(const QString& label)
{
    const QString key = label.trimmed().toLower();
    if (key.isEmpty())
        return nullptr;
    // A raw pointer leaves here and goes as far as the worker, so the grammar has to stay alive in
    // the registry beyond this call.
    return Highlighting::instance().languages.lookup(key).get();
}

InlineSpans highlightCodeSpans(const QString& code, const hl::Grammar* grammar)
{
    if (!grammar)
        return {textSpan(code)};
    try {
        return codeSpansOf(Highlighting::instance().highlighter.highlight(code, *grammar));
    } catch (const std::exception& e) {
        qCWarning(lcCodeField) << "highlighting failed, showing plain code:" << e.what();
    } catch (...) {
        qCWarning(lcCodeField) << "highlighting failed, showing plain code";
    }
    return {textSpan(code)};
}

namespace {

// The spans of `result` coloured from `light` and `dark`.
InlineSpans codeSpansOf(const hl::HighlightResult& result, hl::CodeStyles& light, hl::CodeStyles& dark)
{
    // Both themes cut the text at the same scope changes: a run's light and dark styles stand
    // at the same index.
    const QList<hl::CodeSpan> lightSpans = hl::documentSpans(result, light);
    const QList<hl::CodeSpan> darkSpans = hl::documentSpans(result, dark);
    InlineSpans spans;
    spans.reserve(lightSpans.size());
    for (qsizetype k = 0; k < lightSpans.size(); ++k) {
        const hl::CodeSpan& span = lightSpans[k];
        const hl::CodeTextStyle& darkStyle = k < darkSpans.size() ? darkSpans[k].style : span.style;
        // A run that neither theme styles carries no style of its own and takes that of the code
        // span around it.
        if (span.style == hl::CodeTextStyle() && darkStyle == hl::CodeTextStyle())
            spans << textSpan(span.text);
        else
            spans << textSpan(span.text, textStyleOf(span.style, darkStyle));
    }
    return spans;
}

// Plain `code` cut as `splitAtLineBreaks` cuts it, by a scan for line breaks in place of one
// character by character (plain code is cut on the interface thread, a long block's while a
// worker highlights it); one piece when it has fewer breaks than a piece (a long line of code
// is scanned once).
QList<InlineSpanPtr> plainCodePieces(const QString& code)
{
    QList<InlineSpanPtr> pieces;
    const auto piece = [&](QString text) {
        pieces << std::make_shared<const TextSpan>(std::nullopt, codeTextStyle(), InlineSpans{textSpan(std::move(text))});
    };
    qsizetype from = 0, at = -1;
    for (;;) {
        // Moves `at` to the 64th break from `from`, or to -1 when fewer are left. That break is
        // dropped, since stacking the pieces starts a new line anyway. With 130 lines the pieces
        // have 64, 64 and 2 lines; code with exactly 64 breaks, the last at its end, gives a
        // second, empty piece.
        for (int n = 0; n < CodeFieldBox::kLinesPerPiece && (at = code.indexOf(u'\n', at + 1)) >= 0;)
            ++n;
        if (at < 0)
            break;
        piece(code.mid(from, at - from));
        from = at + 1;
    }
    piece(code.mid(from));
    return pieces;
}


} // namespace

QList<InlineSpanPtr> codePiecesOf(const InlineSpans& spans)
{
    // The one bare span that plain code comes as. Both ways must cut at the same breaks, so that
    // `showPieces` finds as many highlighted pieces as plain ones and keeps its paragraphs.
    const auto* plain = spans.size() == 1 ? dynamic_cast<const TextSpan*>(spans.front().get()) : nullptr;
    if (plain && plain->text && !plain->style && plain->children.isEmpty())
        return plainCodePieces(*plain->text);
    return splitAtLineBreaks(std::make_shared<const TextSpan>(std::nullopt, codeTextStyle(), spans),
                             CodeFieldBox::kLinesPerPiece);
}

InlineSpans codeSpansOf(const hl::HighlightResult& result)
{
    // These shared styles cache while they style, so this overload is for one thread at a time;
    // the worker passes a pair of its own to the other overload.
    Highlighting& h = Highlighting::instance();
    return codeSpansOf(result, h.light, h.dark);
}

InlineSpans CodeFieldBox::shownCode()
{
    const hl::Grammar* grammar = _highlight ? grammarForLabel(_language) : nullptr;
    // Without a grammar there is nothing to wait for, whatever the length. With one, code of 16384
    // characters is still highlighted here and now, and code of 16385 goes to a worker.
    if (!grammar || (!_worker && _code.size() <= kHighlightInPlace))
        return highlightedCode();
    // `_worker` is not cleared again, so layouts that come while the answer is awaited do not
    // start a second one.
    if (!_settled) {
        if (!_worker)
            startHighlighting(*grammar);
        return {textSpan(_code)};
    }
    if (!_spansMade)
        return {textSpan(_code)}; // highlighting failed
    return _spans;
}

void finishCodeHighlights()
{
    // The order matters: a worker posts its answer before it ends, so after the wait the answers
    // are queued and can be delivered at once, without the event loop. Delivered first, answers
    // posted during the wait would stay in the queue.
    detail::ViewWorkers::waitForDone();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

void CodeFieldBox::startHighlighting(const hl::Grammar& grammar)
{
    _worker = true;
    // The box may be gone when the worker ends: the answer goes to the interface thread,
    // which delivers it only while the box's helper object still lives. The worker also turns
    // the result into spans and pieces (in code styles of its own: theirs cache as they
    // style), so the interface thread only takes them.
    QPointer<QObject> alive = _timers.get();
    // The task has its own copy of the code (shared storage, so cheap) and just carries `self`
    // along: it is dereferenced back on the interface thread, after `alive` was checked there.
    const bool started = detail::ViewWorkers::start([alive, self = this, code = _code, grammar = &grammar]() mutable {
        if (detail::ViewWorkers::stopping())
            return;
        std::optional<HighlightedCode> answer;
        try {
            hl::CodeStyles light{hl::lightTheme()}, dark{hl::darkTheme()};
            HighlightedCode made;
            made.spans = codeSpansOf(Highlighting::instance().highlighter.highlight(code, *grammar), light, dark);
            made.pieces = codePiecesOf(made.spans);
            // Set after both spans and pieces exist, so a failure in either leaves the answer
            // empty rather than half made; the empty answer is still posted and settles the block.
            answer = std::move(made);
        } catch (const std::exception& e) {
            qCWarning(lcCodeField) << "highlighting failed, showing plain code:" << e.what();
        } catch (...) {
            qCWarning(lcCodeField) << "highlighting failed, showing plain code";
        }
        // Posted to the application object, not to the box's helper, which may be destroyed on the
        // interface thread at the very moment of posting.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = std::move(alive), self, answer = std::move(answer)]() mutable {
                if (alive)
                    self->highlighted(std::move(answer));
            },
            Qt::QueuedConnection);
    });
    if (!started) // the application is going: the code stays plain
        _settled = true;
}

void CodeFieldBox::highlighted(std::optional<HighlightedCode> answer)
{
    _settled = true;
    _spansMade = answer.has_value();
    _spans = answer ? std::move(answer->spans) : InlineSpans();
    _madePieces = answer ? std::move(answer->pieces) : QList<InlineSpanPtr>();
    // Makes the next layout call `showPieces` again: with the worker's pieces or, after a failure,
    // with plain ones from `shownCode`.
    _shown = false;
    markNeedsLayout();
}

InlineSpans CodeFieldBox::highlightedCode() const
{
    if (_spansMade)
        return _spans;
    _spans = highlightCodeSpans(_code, _highlight ? grammarForLabel(_language) : nullptr);
    _spansMade = true;
    return _spans;
}

bool CodeFieldBox::showsHeader() const
{
    return _style.showLanguageLabel.value_or(true) || _style.showCopyButton.value_or(true);
}

LayoutContext CodeFieldBox::inner(const LayoutContext& context) const
{
    // Layout and `maxIntrinsicWidth` both measure the code with the text style made here, so a
    // change to it has to reach both.
    LayoutContext out = context;
    out.defaultTextStyle = context.defaultTextStyle.merge(context.textTheme.bodyMedium);
    return out;
}

double CodeFieldBox::maxScrollOffset() const { return std::max(0.0, _codeText->size().width() - _codeArea.width()); }

QSizeF CodeFieldBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    const LayoutContext in = inner(context);
    if (!_shown) {
        if (_madePieces.isEmpty())
            showPieces(codePiecesOf(shownCode()));
        else
            showPieces(std::exchange(_madePieces, {}));
        _shown = true;
    }
    const EdgeInsets header = _style.headerPadding.value_or(EdgeInsets{10, 8, 8, 2});
    const EdgeInsets pad = _style.codePadding.value_or(EdgeInsets{16, 10, 16, 16});
    _codeText->layout(BoxConstraints(), in); // lines never wrap
    const double natural = _codeText->size().width() + pad.horizontal();
    // With no width limit the block is as wide as its longest line plus padding, but at least 200.
    const double width = c.hasBoundedWidth() ? c.maxWidth : std::max(natural, 200.0);
    double y = 0;
    // Cleared so that a part the style hides stays an empty rectangle, which is not painted and
    // contains no point to press.
    _chip = _button = QRectF();
    if (showsHeader()) {
        const bool label = _style.showLanguageLabel.value_or(true), button = _style.showCopyButton.value_or(true);
        const double rowTop = header.top;
        double rowHeight = button ? kButton : 0;
        const double buttonLeft = width - header.right - kButton;
        if (label) {
            _label->layout(BoxConstraints(), in);
            // With the default paddings and a width of 400 the button starts at 360, which leaves
            // the chip 360 - 8 - 10 = 342. A label 50 wide and 16 high needs 86 by 26, so in the
            // row of height 32 the chip stands at y = 8 + 3 = 11, and the header ends at 42.
            const double room = (button ? buttonLeft - kHeaderGap : width - header.right) - header.left;
            const double chipWidth = std::min(room, kChipPadX * 2 + kIconSize + kIconGap + _label->size().width());
            const double chipHeight = kChipPadY * 2 + std::max(kIconSize, _label->size().height());
            rowHeight = std::max(rowHeight, chipHeight);
            _chip = QRectF(header.left, rowTop + (rowHeight - chipHeight) / 2, std::max(0.0, chipWidth), chipHeight);
        }
        if (button)
            _button = QRectF(buttonLeft, rowTop + (rowHeight - kButton) / 2, kButton, kButton);
        y = rowTop + rowHeight + header.bottom;
    }
    _codeArea = QRectF(pad.left, y + pad.top, std::max(0.0, width - pad.horizontal()), _codeText->size().height());
    _offset = std::clamp(_offset, 0.0, maxScrollOffset());
    return {width, _codeArea.bottom() + pad.bottom};
}

void CodeFieldBox::showPieces(const QList<InlineSpanPtr>& pieces)
{
    if (pieces.size() == _codePieces.size()) {
        for (qsizetype k = 0; k < pieces.size(); ++k)
            _codePieces[k]->setText(pieces[k]);
        return;
    }
    _codePieces.clear();
    QList<BoxPtr> boxes;
    for (const InlineSpanPtr& piece : pieces) {
        _codePieces << std::make_shared<ParagraphBox>(piece);
        boxes << _codePieces.back();
    }
    if (boxes.size() == 1) {
        _codeText = boxes.front();
    } else {
        // Pieces of lines stacked; on demand, laid out as they show. One not laid out yet is
        // as high as its lines at the height of the first piece's (a line of 1.5 em before).
        const int lastLines = int(plainText(*pieces.back()).count(u'\n')) + 1;
        // The stack reads `_codePieces` through `this`, so it must not outlive the box. An example
        // of the estimated height: if the first piece has 64 lines and is 1152 high, a line is 18,
        // and a last piece of 2 lines counts as 36.
        auto stack = std::make_shared<SegmentStackBox>(
            0, SegmentStackBox::Source{[this](int i) -> BoxPtr { return _codePieces.value(i); },
                                       [this, lastLines](int i, double) {
                                           const int own = i < _codePieces.size() - 1 ? kLinesPerPiece : lastLines;
                                           const ParagraphBox& first = *_codePieces.front();
                                           const double line = first.lineCount() > 0 ? first.size().height() / first.lineCount()
                                                                                     : 1.5 * codeTextStyle().fontSize.value_or(13);
                                           return std::max(1, own) * line;
                                       }});
        QList<quint64> keys;
        for (qsizetype k = 0; k < boxes.size(); ++k)
            keys << quint64(k + 1);
        stack->setSegments(keys);
        // `layOutOnDemand` may have been called before this stack existed.
        if (_onDemand)
            stack->layOutOnDemand();
        _codeText = stack;
    }
    adopt(_codeText.get());
}

void CodeFieldBox::layOutOnDemand()
{
    _onDemand = true;
    _codeText->layOutOnDemand();
}

void CodeFieldBox::showRegion(const QRectF& region)
{
    // Turns box coordinates into those of the code: with the code area at (16, 52) and 100
    // scrolled, the text begins at (-84, 52), so x = 0 in the box is x = 84 in the text.
    // `visitChildren` and `paint` place the text at the same point, and the three have to agree.
    _codeText->showRegion(region.translated(-(_codeArea.topLeft() - QPointF(_offset, 0))));
}

bool CodeFieldBox::layoutPending(const QDeadlineTimer& deadline) { return _codeText->layoutPending(deadline); }

// Zero, because code scrolls sideways and so fits into any width.
double CodeFieldBox::minIntrinsicWidth(double, const LayoutContext&) const { return 0; }

double CodeFieldBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    const EdgeInsets pad = _style.codePadding.value_or(EdgeInsets{16, 10, 16, 16});
    return _codeText->maxIntrinsicWidth(h, inner(context)) + pad.horizontal();
}

void CodeFieldBox::visitChildren(const ChildVisitor& visit) const
{
    visit(*_codeText, _codeArea.topLeft() - QPointF(_offset, 0));
}

void CodeFieldBox::paint(QPainter& painter, QPointF offset) const
{
    const ColorScheme& colors = paintContext().colors;
    const QRectF box(offset, size());
    const double radius = _style.radius.value_or(12);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, resolve(_style.backgroundColor.value_or(ThemeColor::of(ColorRole::surfaceContainer))));
    // Holds for header and code until the matching restore; the border is drawn after that,
    // outside this clip.
    painter.setClipPath(shape, Qt::IntersectClip);
    if (!_chip.isEmpty()) {
        const QRectF chip = _chip.translated(offset);
        QPainterPath chipShape;
        chipShape.addRoundedRect(chip, kChipRadius, kChipRadius);
        painter.fillPath(chipShape, colors.surfaceContainerHighest);
        const QRectF icon(chip.left() + kChipPadX, chip.center().y() - kIconSize / 2, kIconSize, kIconSize);
        drawGlyph(painter, icon, kTerminalIcon.codePoint, kIconSize, colors.onSurfaceVariant);
        painter.save();
        const QRectF text(icon.right() + kIconGap, chip.top(), std::max(0.0, chip.right() - kChipPadX - icon.right() - kIconGap),
                          chip.height());
        painter.setClipRect(text, Qt::IntersectClip); // one line, cut at the chip's end
        _label->paint(painter, QPointF(text.left(), chip.center().y() - _label->size().height() / 2));
        painter.restore();
    }
    if (!_button.isEmpty()) {
        const QRectF b = _button.translated(offset);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.surfaceContainerHighest);
        painter.drawEllipse(b);
        if (_buttonHovered) {
            painter.setBrush(withAlpha(colors.onSurface, 0.08));
            painter.drawEllipse(b);
        }
        drawGlyph(painter, b, (_copied ? kCheckIcon : kContentCopyIcon).codePoint, kButtonIcon, colors.onSurfaceVariant);
    }
    painter.save();
    const QRectF area = _codeArea.translated(offset);
    // As wide as the whole box, not the code area, so scrolled lines run through the side padding
    // up to the edge; above and below, the code area bounds them.
    painter.setClipRect(QRectF(box.left(), area.top(), box.width(), area.height()), Qt::IntersectClip);
    _codeText->paint(painter, area.topLeft() - QPointF(_offset, 0));
    painter.restore();
    painter.restore();
    if (_style.borderColor) {
        const double w = _style.borderWidth.value_or(1);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(resolve(*_style.borderColor), w));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen width so that the stroke lies wholly inside the box: a width of
        // 1 moves it by 0.5 and turns radius 12 into 11.5.
        painter.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2, radius - w / 2);
        painter.restore();
    }
}

void CodeFieldBox::copyCode()
{
    // Keeps at most one reset timer pending: a second copy could otherwise be reset early by the
    // first one's timer.
    if (_copying || _copied)
        return;
    _copying = true;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        _copying = false;
        return;
    }
    clipboard->setText(_code);
    _copying = false;
    _copied = true;
    markNeedsPaint();
    QTimer::singleShot(kCopiedMilliseconds, _timers.get(), [this] {
        _copied = false;
        markNeedsPaint();
    });
}

bool CodeFieldBox::press(QPointF p)
{
    if (!_button.contains(p))
        return false;
    copyCode();
    return true;
}

std::optional<Qt::CursorShape> CodeFieldBox::cursor(QPointF p) const
{
    return _button.contains(p) ? std::optional(Qt::PointingHandCursor) : std::nullopt;
}

QString CodeFieldBox::toolTip(QPointF p) const { return _button.contains(p) ? copyButtonText() : QString(); }

void CodeFieldBox::hover(QPointF p) { set(_buttonHovered, _button.contains(p), Dirty::paint); }

void CodeFieldBox::hoverExit() { set(_buttonHovered, false, Dirty::paint); }

bool CodeFieldBox::wheel(QPointF, QPointF delta)
{
    if (maxScrollOffset() <= 0)
        return false;
    const double before = _offset;
    // A sideways delta wins; a plain wheel turn scrolls by its vertical one. At offset 0 a delta
    // of -30 moves to 30 if there is that much to scroll; at the far end it changes nothing, and
    // the result is false.
    const double step = delta.x() != 0 ? delta.x() : delta.y();
    set(_offset, std::clamp(_offset - step, 0.0, maxScrollOffset()), Dirty::paint);
    return _offset != before;
}

BoxPtr codeField(const QString& language, const QString& code, bool highlight, const CodeBlockStyle& style,
                 bool ambientScaling)
{
    return MarkdownTextScaling::wrap(std::make_shared<CodeFieldBox>(language, code, highlight, style), ambientScaling);
}

} // namespace rill
