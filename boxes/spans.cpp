/*
 * Builds, compares, walks, cuts and frees trees of inline spans. The walks take a span's own text
 * first and then its children, so plain text, placeholder offsets and line cuts agree on one
 * order. Cutting rebuilds the spans a cut passes through and shares the others. Freeing replaces
 * recursion with a queue: a dying span hands its children to `tSlicedChildren` while a slice runs,
 * else to a `ReleaseScope`, and a timer on the application's thread runs the slices.
 */
#include "boxes/spans.h"

#include "support/release_scope.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <array>
#include <iterator>
#include <vector>

namespace boxes {

namespace {

// While the slices free a tree: where the spans they let go hand their children.
thread_local std::vector<InlineSpanPtr>* tSlicedChildren = nullptr;

} // namespace

SpanStyle::SpanStyle(std::optional<TextStyle> style)
{
    if (!style)
        return;
    // A ring of the last eight styles built on this thread, held weakly so that it keeps no style
    // alive. The ninth new style overwrites slot 0; a hit leaves the ring as it is.
    static thread_local std::array<std::weak_ptr<const TextStyle>, 8> recent;
    static thread_local std::size_t next = 0;
    for (const auto& weak : recent) {
        if (auto shared = weak.lock(); shared && *shared == *style) {
            _style = std::move(shared);
            return;
        }
    }
    _style = std::make_shared<const TextStyle>(std::move(*style));
    recent[next++ % recent.size()] = _style;
}

SpanStyle::operator std::optional<TextStyle>() const
{
    if (!_style)
        return std::nullopt;
    // This copies the whole style; reading through `->` or `*` does not.
    return *_style;
}

bool SpanStyle::operator==(const SpanStyle& other) const
{
    // Spans sharing one style, or both without one, are settled here without comparing fields.
    if (_style == other._style)
        return true;
    return _style && other._style && *_style == *other._style;
}

TextSpan::~TextSpan()
{
    // The children's last owners go to the thread's queue, or to the slices freeing this tree:
    // moved when the list is this span's alone, else copied (the list's other holder keeps them).
    auto& own = const_cast<InlineSpans&>(children);
    const auto hand = [&own](auto&& give) {
        if (own.isDetached()) {
            for (InlineSpanPtr& child : own)
                give(std::move(child));
        } else {
            // Read as const: a plain loop over a shared list would detach it, copying the list
            // first.
            for (const InlineSpanPtr& child : std::as_const(own))
                give(InlineSpanPtr(child));
        }
        own.clear();
    };
    if (std::vector<InlineSpanPtr>* sink = tSlicedChildren) {
        hand([sink](InlineSpanPtr&& child) { sink->push_back(std::move(child)); });
        return;
    }
    support::ReleaseScope<InlineSpan> scope;
    hand([&scope](InlineSpanPtr&& child) { scope.add(std::move(child)); });
}

std::shared_ptr<const TextSpan> TextSpan::rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                                  InlineSpans newChildren) const
{
    // The constructor takes the text before the style, the reverse of this method's order. A
    // derived kind must override this to keep its own fields and type through a cut.
    return std::make_shared<const TextSpan>(std::move(newText), std::move(newStyle), std::move(newChildren));
}

namespace {

void appendPlain(const InlineSpan& span, QString& out)
{
    if (span.asPlaceholder()) {
        appendOwning(out, kPlaceholderChar);
        return;
    }
    if (const auto* t = span.asText()) {
        if (t->text)
            appendSharing(out, *t->text);
        for (const InlineSpanPtr& child : t->children)
            appendPlain(*child, out);
    }
}

void collectOffsets(const InlineSpan& span, qsizetype& offset, QList<int>& out)
{
    if (span.asPlaceholder()) {
        // Offsets count UTF-16 units, the placeholder itself as one: "ab", a placeholder, "c", a
        // placeholder give 2 and 4.
        out << int(offset);
        ++offset;
        return;
    }
    if (const auto* t = span.asText()) {
        if (t->text)
            offset += t->text->size();
        for (const InlineSpanPtr& child : t->children)
            collectOffsets(*child, offset, out);
    }
}

qsizetype countLineBreaks(const InlineSpan& span)
{
    const auto* t = span.asText();
    if (!t)
        return 0;
    qsizetype count = t->text ? t->text->count(u'\n') : 0;
    for (const InlineSpanPtr& child : t->children)
        count += countLineBreaks(*child);
    return count;
}

// Cuts one tree in one walk. The piece number and the breaks passed in it carry over from span to
// span, so a break in one child counts towards a cut in the next; each tree needs a new cutter.
class LineBreakCutter {
public:
    explicit LineBreakCutter(int lines) : _lines(lines) {}

    // The parts of `span`, each with the piece it goes to, in text order.
    QList<std::pair<int, InlineSpanPtr>> cut(const InlineSpanPtr& span)
    {
        const auto* t = span->asText();
        if (!t)
            return {{_piece, span}};
        const int first = _piece;
        QList<std::pair<int, QString>> texts; // the text's parts with their pieces
        if (t->text) {
            const QString& text = *t->text;
            qsizetype from = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                // The count rises at a break only. With `_lines` 2, "a\nb\nc\nd" is cut at its
                // second break into "a\nb" and "c\nd".
                if (text[i] != u'\n' || ++_inPiece < _lines)
                    continue;
                texts.append({_piece, text.mid(from, i - from)});
                from = i + 1;
                ++_piece;
                _inPiece = 0;
            }
            // The rest is added even when empty: "a\n" cut after each line gives "a" and "",
            // keeping the empty last line.
            texts.append({_piece, from == 0 ? text : text.mid(from)});
        }
        QList<std::pair<int, InlineSpanPtr>> children;
        for (const InlineSpanPtr& child : t->children)
            children += cut(child);
        if (_piece == first)
            return {{first, span}}; // nothing cut inside: the span as it is
        // Texts and children are both in rising piece order, so one pass with two cursors deals
        // them out. A piece has at most one text of this span but may have several children; one
        // with children alone gets a span without text.
        QList<std::pair<int, InlineSpanPtr>> out;
        qsizetype nextText = 0, nextChild = 0;
        for (int piece = first; piece <= _piece; ++piece) {
            std::optional<QString> text;
            if (nextText < texts.size() && texts[nextText].first == piece)
                text = texts[nextText++].second;
            InlineSpans parts;
            while (nextChild < children.size() && children[nextChild].first == piece)
                parts << children[nextChild++].second;
            if (text || !parts.isEmpty())
                out.append({piece, t->rebuilt(t->style, std::move(text), std::move(parts))});
        }
        return out;
    }

private:
    const int _lines;
    int _piece = 0;
    int _inPiece = 0; // the breaks passed in the current piece
};

// The trees let go on the application's thread, freed in slices of its event loop.
class SliceRelease {
public:
    static SliceRelease& local()
    {
        // Never destroyed: trees may be let go of as the application ends.
        static auto* release = new SliceRelease;
        return *release;
    }

    void add(InlineSpanPtr tree)
    {
        _pending.push_back(std::move(tree));
        if (!_timer.isActive())
            _timer.start();
    }
    void add(std::vector<std::shared_ptr<const void>> items)
    {
        std::move(items.begin(), items.end(), std::back_inserter(_items));
        if (!_timer.isActive())
            _timer.start();
    }

private:
    SliceRelease()
    {
        _timer.setInterval(0);
        QObject::connect(&_timer, &QTimer::timeout, [this] { slice(); });
    }

    void slice()
    {
        // A span held here alone goes, its children held here in its place (its destructor
        // hands them over).
        const QDeadlineTimer deadline(kSliceMilliseconds);
        // These go one by one with the clock read before each, as a single item may be large.
        while (!_items.empty() && !deadline.hasExpired())
            _items.pop_back();
        tSlicedChildren = &_pending;
        while (!_pending.empty() && !deadline.hasExpired()) {
            // The clock is read once per 1024 spans, so a slice may run past its deadline by one
            // such batch.
            for (int k = 0; k < 1024 && !_pending.empty(); ++k) {
                // Taken out of the vector before it is freed: its destructor pushes onto
                // `_pending`, which may move the storage.
                InlineSpanPtr span = std::move(_pending.back());
                _pending.pop_back();
                span.reset(); // held here alone, its children come to `_pending` as it goes
            }
        }
        // Spans dying outside a slice must not land in `_pending`, where no timer may be running
        // to free them.
        tSlicedChildren = nullptr;
        if (_pending.empty() && _items.empty())
            _timer.stop();
    }

    static constexpr int kSliceMilliseconds = 4;
    std::vector<InlineSpanPtr> _pending;
    // Held as `const void`, each still freed by the deleter it was made with.
    std::vector<std::shared_ptr<const void>> _items;
    QTimer _timer;
};

bool onApplicationThread()
{
    // The release timer belongs to the application's thread and may be started only there.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void releaseInSlices(InlineSpanPtr tree)
{
    // The caller must move its pointer in, or the count is above 1 and this only drops a
    // reference. A tree not queued is let go as the parameter ends.
    if (tree && tree.use_count() == 1 && onApplicationThread())
        SliceRelease::local().add(std::move(tree));
}

void releaseInSlices(std::vector<std::shared_ptr<const void>> items)
{
    if (onApplicationThread())
        SliceRelease::local().add(std::move(items));
}

QList<InlineSpanPtr> splitAtLineBreaks(const InlineSpanPtr& span, int lines)
{
    // With `lines` 3, a text of two breaks stays whole and one of three gives two pieces. `span`
    // must not be null.
    if (lines < 1 || countLineBreaks(*span) < lines)
        return {span};
    QList<InlineSpanPtr> pieces;
    // The root yields one part per piece, so the piece numbers can be dropped here.
    for (auto& [piece, part] : LineBreakCutter(lines).cut(span))
        pieces << std::move(part);
    return pieces;
}

QString plainText(const InlineSpan& span)
{
    QString out;
    appendPlain(span, out);
    return out;
}

// Builds the whole text to measure it, so a caller needing both should take the size of
// `plainText`.
qsizetype plainTextLength(const InlineSpan& span) { return plainText(span).size(); }

QList<int> placeholderOffsets(const InlineSpan& span)
{
    QList<int> out;
    qsizetype offset = 0;
    collectOffsets(span, offset, out);
    return out;
}

std::shared_ptr<const TextSpan> textSpan(QString text, std::optional<TextStyle> style)
{
    return std::make_shared<const TextSpan>(std::move(text), std::move(style));
}

} // namespace boxes
