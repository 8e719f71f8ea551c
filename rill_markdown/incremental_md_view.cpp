#include "rill_markdown/incremental_md_view.h"

#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/node_arena.h"
#include "rill_markdown/brindle/scanner.h"
#include "rill_markdown/renderer.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/streaming/inline_hold.h"
#include "rill_markdown/streaming/reveal_spans.h"
#include "orin_latex_view/src/math_view.h"
#include "boxes/accessible_node.h"

#include <QAccessible>
#include <QTimer>
#include <algorithm>

namespace rill {

QString _normalizeMarkdownSource(const QString& text)
{
    if (!text.contains(u'\r')) // trimmed, sharing the text's characters: a long plan is not copied
        return sliceOf(text, QStringView(text).trimmed());
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return std::move(out).trimmed();
}

namespace detail {

MadeSegment::~MadeSegment() = default;

bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

bool SegmentText::operator==(const SegmentText& other) const { return sameText(text, other.text); }

// Not sampled: segments that agree where a sample would look would share a hash, and a plan
// of thousands of them would make each look-up compare them all.
size_t qHash(const SegmentText& key, size_t seed) { return qHash(key.text, seed); }

namespace {

// The stack of a view that is arriving: one accessibility node hiding what is below it.
class ArrivalContainerBox final : public Box {
public:
    ArrivalContainerBox(BoxPtr child, QString label) : _child(std::move(child)), _label(std::move(label))
    {
        adopt(_child.get());
    }
    // The stack of a view built on demand outlives the container.
    ~ArrivalContainerBox() override { disown(_child.get()); }
    void paint(QPainter& painter, QPointF offset) const override { _child->paint(painter, offset); }
    void visitChildren(const ChildVisitor& visit) const override { visit(*_child, {}); }
    std::vector<boxes::AccessibleNode> accessibilityNodes() const override
    {
        boxes::AccessibleNode node;
        node.key = QStringLiteral("arriving");
        node.role = QAccessible::Grouping;
        node.label = _label;
        node.rect = QRectF(QPointF(), size());
        node.hidesDescendants = true;
        node.children = _child->accessibilityNodes();
        return {node};
    }
    bool hitTest(QPointF p) const override { return _child->hitTest(p); }
    void hover(QPointF p) override { _child->hover(p); }
    void hoverExit() override { _child->hoverExit(); }
    bool press(QPointF p) override { return _child->press(p); }
    std::optional<Qt::CursorShape> cursor(QPointF p) const override { return _child->cursor(p); }
    QString toolTip(QPointF p) const override { return _child->toolTip(p); }
    bool wheel(QPointF p, QPointF delta) override { return _child->wheel(p, delta); }
    void showRegion(const QRectF& region) override { _child->showRegion(region); }
    bool layoutPending(const QDeadlineTimer& deadline) override { return _child->layoutPending(deadline); }
    bool hasPendingLayout() const override { return _child->hasPendingLayout(); }
    double takeShownShift() override { return _child->takeShownShift(); }
    std::optional<double> estimatedHeight(double width) const override { return _child->estimatedHeight(width); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override
    {
        _child->layout(c, context);
        return _child->size();
    }

private:
    BoxPtr _child;
    QString _label;
};

void collectRunText(const InlineSpan& span, QString& out)
{
    if (const auto* text = dynamic_cast<const TextSpan*>(&span)) {
        if (text->text)
            boxes::appendSharing(out, *text->text);
        for (const InlineSpanPtr& child : text->children)
            collectRunText(*child, out);
    }
}

// The box of a segment's spans: a lone block itself, blocks alone in a column, else the
// paragraph of the spans.
BoxPtr segmentBoxOf(const InlineSpans& spans, const RillMarkdownConfig& config)
{
    if (BoxPtr block = _unwrapBlock(spans))
        return block;
    if (const auto blocks = _unwrapBlocks(spans))
        return std::make_shared<ColumnBox>(*blocks, 0);
    const auto rich = std::make_shared<const TextSpan>(std::nullopt, config.style(), spans);
    return config.getRich(rich, {.isRoot = true});
}

// The spans of a segment of `characters` code units; its formulas share one work budget.
InlineSpans renderSegment(const LayoutContext& context, const MdDocument& document, const RillMarkdownConfig& config,
                          qsizetype characters)
{
    const orin::FormulaBudget budget(characters);
    return BrindleRenderer::renderDocument(context, document, config.copyWith({.blocksRenderDirectly = true}));
}

// A segment made on a worker: parsed unless `parsed` is given, rendered and boxed when its
// document builds off the interface thread. Everything it takes is a copy.
MadeSegment makeSegment(quint64 job, const QString& text, std::optional<MdDocument> parsed,
                        const MarkdownDefinitions& definitions, const RillMarkdownConfig& config,
                        const LayoutContext& context, const SegmentBuilds::Stopped& stopped)
{
    MadeSegment made;
    made.job = job;
    try {
        if (parsed) {
            made.document = std::move(*parsed);
        } else {
            QSet<QString> keys;
            made.document = parseDocument(text, definitions.recording(&keys));
            made.keys = std::move(keys);
        }
        if (!stopped() && buildsOffThread(made.document)) {
            InlineSpans spans = renderSegment(context, made.document, config, text.size());
            if (stopped())
                return made;
            made.element = segmentBoxOf(spans, config);
            if (made.element && !stopped())
                made.element->walkAhead();
            made.count = countRevealCharacters(spans);
            made.spans = std::move(spans);
        }
    } catch (...) {
        // The interface thread does it all again, and fails as it would have.
        MadeSegment failed;
        failed.job = job;
        return failed;
    }
    return made;
}

// A table's separator line is a line that shows nothing: as many quarter lines less.
constexpr int kSeparatorRows = 5;

// A height of `lines` lines of the base `size` and `characters` characters at `width`, a
// character half as wide as the size is high: each line of the text takes its share of the
// characters and, on the mean, half a line more where it wraps, one line at least; a table's
// row (`rows` of the lines) a quarter line more, its cells' padding and rule.
double estimateHeight(int lines, int rows, qsizetype characters, double size, double width)
{
    const double perLine = std::max(1.0, width / (0.5 * size));
    return 1.5 * size * (0.25 * rows + std::max(double(lines), 0.5 * lines + double(characters) / perLine));
}

// The lines of `text` that start (after spaces) with "|": a table's rows, its separator line
// (only "|", "-", ":" and spaces, which shows as no row) counted below zero.
int countTableRows(QStringView text)
{
    int rows = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = text.mid(start, end - start).trimmed();
        if (line.startsWith(u'|')) {
            const bool separator = std::all_of(line.begin(), line.end(), [](QChar c) {
                return c == u'|' || c == u'-' || c == u':' || c == u' ';
            });
            rows += separator ? -kSeparatorRows : 1;
        }
        start = end + 1;
    }
    return rows;
}

} // namespace

QString runText(const InlineSpans& spans)
{
    QString out;
    for (const InlineSpanPtr& span : spans)
        collectRunText(*span, out);
    return out;
}

BoxPtr _unwrapBlock(const InlineSpans& spans)
{
    if (spans.size() != 1)
        return nullptr;
    InlineSpanPtr span = spans.front();
    if (const auto* revealable = dynamic_cast<const RevealableSpan*>(span.get())) {
        if (revealable->children.size() != 1)
            return nullptr;
        span = revealable->children.front();
    }
    if (const auto* text = dynamic_cast<const TextSpan*>(span.get()); text && !text->text) {
        if (text->children.size() != 1)
            return nullptr;
        span = text->children.front();
    }
    if (const auto* block = dynamic_cast<const BlockViewSpan*>(span.get()))
        return block->block;
    return nullptr;
}

std::optional<QList<BoxPtr>> _unwrapBlocks(const InlineSpans& spans)
{
    if (spans.size() < 2)
        return std::nullopt;
    QList<BoxPtr> blocks;
    for (const InlineSpanPtr& span : spans) {
        if (BoxPtr block = _unwrapBlock({span})) {
            blocks << block;
            continue;
        }
        if (dynamic_cast<const TextSpan*>(span.get()) && runText({span}).trimmed().isEmpty())
            continue;
        return std::nullopt;
    }
    if (blocks.size() < 2)
        return std::nullopt;
    return blocks;
}

IncrementalMdView::IncrementalMdView(QString source, RillMarkdownConfig config, bool reveal, StreamClock& clock)
    : _source(std::move(source)), _config(std::move(config)), _reveal(reveal), _clock(clock),
      _builds(std::make_unique<SegmentBuilds>())
{
    _builds->onReady = [this] { _takeBuilt(false); };
}

IncrementalMdView::~IncrementalMdView() = default;

void IncrementalMdView::update(const QString& source, const RillMarkdownConfig& config, bool reveal)
{
    const bool sourceChanged = source != _source;
    if (sourceChanged && source.startsWith(_source))
        _noteArrival();
    if (sourceChanged || reveal != _reveal) {
        _prepared = false;
        _cancelHoldRelease();
    }
    const bool configChanged = !config.isSame(_config);
    const QString old = _source;
    _source = source;
    _config = config;
    _reveal = reveal;
    if (configChanged)
        _dropCaches();
    if (!_reveal) {
        _stopTicking();
        _snapRevealEngine();
    } else {
        _restartRule(old);
    }
}

void IncrementalMdView::takePrepared(MarkdownSegmentCache segments, MarkdownDefinitions definitions)
{
    _preparedDefinitions.emplace(segments.text(), std::move(definitions));
    _segmentCache = std::move(segments);
}

void IncrementalMdView::_restartRule(const QString& old)
{
    if (_source.size() >= old.size() && _source.startsWith(old)) {
        _startTicking();
        return;
    }
    qsizetype p = 0;
    while (p < old.size() && p < _source.size() && old[p] == _source[p])
        ++p;
    const bool dollarToBackslash = p < old.size() && p < _source.size() && old[p] == u'$' && _source[p] == u'\\';
    if (p == 0 || (!dollarToBackslash && old.size() - p > kRestartReach)) {
        _engine.reset();
        _holdMark = 0;
        _completeMath = false;
    }
    _startTicking();
}

void IncrementalMdView::_armHoldRelease()
{
    if (_holdTimer)
        return;
    _holdTimer = _clock.singleShot(kHoldReleaseMilliseconds, [this] {
        _holdReleased = true;
        _prepared = false;
        if (onRebuild)
            onRebuild();
    });
    _holdTimer->start();
}

void IncrementalMdView::_cancelHoldRelease()
{
    _holdTimer.reset();
    _holdReleased = false;
}

void IncrementalMdView::_startTicking()
{
    if (_ticker && _ticker->isActive())
        return;
    if (!_ticker)
        _ticker = _clock.ticker([this](qint64 elapsed) { _onTick(elapsed); });
    _lastElapsed = 0;
    _ticker->start();
}

void IncrementalMdView::_stopTicking()
{
    if (_ticker && _ticker->isActive())
        _ticker->stop();
}

int IncrementalMdView::_visibleCount(int shown) const
{
    return int(std::lower_bound(_starts.cbegin(), _starts.cend(), shown) - _starts.cbegin());
}

int IncrementalMdView::_shownCount() const
{
    return _reveal && _revealActive ? _engine.shown() : _total;
}

void IncrementalMdView::_onTick(qint64 elapsedMicroseconds)
{
    const double dt = double(elapsedMicroseconds - _lastElapsed) / 1'000'000;
    _lastElapsed = elapsedMicroseconds;
    if (dt <= 0)
        return;
    const int before = _engine.shown();
    const int visibleBefore = _visibleCount(before);
    const bool more = _engine.tick(_total, dt);
    const int visibleAfter = _visibleCount(_engine.shown());
    if (!more)
        _stopTicking();
    if (!_revealActive)
        return;
    const int first = std::max(0, _visibleCount(std::max(before - RevealEngine::kWindow, 0)) - 1);
    const int last = std::min<int>(visibleAfter, int(_counters.size())) - 1;
    for (int k = first; k <= last; ++k)
        ++_counters[k];
    if ((visibleBefore != visibleAfter || first <= last) && onRebuild)
        onRebuild();
}

bool IncrementalMdView::ambientChanged(const LayoutContext& previous, const LayoutContext& next)
{
    if (previous.sameLayout(next))
        return false;
    _dropCaches();
    return true;
}

void IncrementalMdView::_dropCaches()
{
    _prepared = false;
    for (SegmentEntry& e : _entries)
        e = _renewed(e, e.text);
}

void IncrementalMdView::_drop(SegmentEntry& e)
{
    // Built on demand, the stack frees what goes in its slices (a whole document's tree
    // takes long to free), before it lays out the new boxes.
    // The spans go first (the last retired is freed first): the box holds them still, so
    // the box then frees them as it frees a long text, in slices of its own.
    if (!_stack || !_onDemand || _reveal)
        return;
    if (e.held)
        _stack->retire(std::move(e.held));
    if (e.element)
        _stack->retire(std::move(e.element));
    if (e.spans)
        _stack->retire(std::make_shared<const InlineSpans>(std::move(*e.spans)));
}

IncrementalMdView::SegmentEntry IncrementalMdView::_renewed(SegmentEntry& old, const QString& text)
{
    SegmentEntry fresh{text};
    // The same segment (grown, edited, or to be rendered anew) shows its old box until the
    // worker is done; a segment that only took an old one's place does not.
    constexpr qsizetype kSameStart = 256;
    const bool same = old.text.size() >= kBuildElsewhere && text.startsWith(QStringView(old.text).first(kSameStart));
    if (same && _buildsElsewhere(fresh)) {
        fresh.held = old.held ? old.held : old.element;
        fresh.heldKey = old.held ? old.heldKey : old.key;
    }
    _drop(old);
    return fresh;
}

qsizetype IncrementalMdView::buildCost(QStringView text)
{
    qsizetype cost = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u'\\':
            // "\(" and "\[" open formulas; any other escape splits the text like a mark.
            if (i + 1 < text.size() && (text[i + 1] == u'(' || text[i + 1] == u'['))
                cost += kFormulaCost;
            else
                cost += kMarkCost;
            ++i;
            break;
        case u'$':
            cost += kFormulaCost / 2; // "$$" opens a display formula, its closer the other half
            break;
        case u'*': case u'_': case u'`': case u'~': case u'[': case u'<': case u'&': case u'|':
            cost += kMarkCost;
            break;
        default:
            break;
        }
    }
    return cost;
}

qsizetype IncrementalMdView::_buildCostOf(const SegmentEntry& e) const
{
    if (e.cost < 0)
        e.cost = buildCost(e.text);
    return e.cost;
}

qsizetype IncrementalMdView::_buildCostOf(int index) const
{
    if (index >= _segments.size())
        return 0;
    // Kept with an entry of the same text; any other is counted as asked.
    if (index < _entries.size() && sameText(_entries[index].text, _segments[index]))
        return _buildCostOf(_entries[index]);
    return buildCost(_segments[index]);
}

bool IncrementalMdView::_buildsElsewhere(const SegmentEntry& e) const
{
    if (!_onDemand || _reveal || e.renderHere || e.text.size() * (1 + kFormulaCost) < kBuildElsewhere)
        return false;
    return _buildCostOf(e) >= kBuildElsewhere;
}

void IncrementalMdView::_startBuild(SegmentEntry& e)
{
    e.job = ++_lastJob;
    std::optional<MdDocument> parsed;
    if (const auto it = _parseCache.constFind({e.text}); it != _parseCache.cend())
        parsed = *it;
    _builds->start([job = e.job, text = e.text, parsed = std::move(parsed), definitions = _definitions,
                    config = _config, context = _renderContext](const SegmentBuilds::Stopped& stopped) {
        return makeSegment(job, text, parsed, definitions, config, context, stopped);
    });
}

void IncrementalMdView::_takeBuilt(bool wait)
{
    if (wait)
        _builds->waitForAll();
    bool taken = false;
    for (MadeSegment& made : _builds->take()) {
        const auto it = std::find_if(_entries.begin(), _entries.end(),
                                     [&made](const SegmentEntry& e) { return e.job == made.job; });
        if (it == _entries.end()) { // renewed meanwhile: never shown, freed on a worker
            SegmentBuilds::release(std::make_shared<MadeSegment>(std::move(made)));
            continue;
        }
        SegmentEntry& e = *it;
        ++_workerBuilds;
        e.job = 0;
        if (made.keys) {
            _usedKeys.insert({e.text}, std::move(*made.keys));
            _parseCache.insert({e.text}, std::move(made.document));
        }
        if (made.spans) {
            e.spans = std::move(made.spans);
            e.element = std::move(made.element);
            e.count = made.count;
        } else {
            e.renderHere = true;
        }
        if (e.held && _stack)
            _stack->retire(std::move(e.held));
        e.held.reset();
        e.heldKey = 0;
        e.key = nextKey();
        taken = true;
    }
    if (taken && _stack)
        _stack->setSegments(_stackKeys());
}

void IncrementalMdView::finishBuilds()
{
    _takeBuilt(true);
}

QList<quint64> IncrementalMdView::_stackKeys()
{
    QList<quint64> keys;
    keys.reserve(_segments.size());
    for (int i = 0; i < _segments.size(); ++i) {
        const SegmentEntry& e = entry(i, _segments[i]);
        keys << (e.job && e.held ? e.heldKey : e.key);
    }
    return keys;
}

QStringList IncrementalMdView::_visibleSegments(const QStringList& segments)
{
    if (segments.isEmpty())
        return segments;
    const HoldInput input{_reveal && !_holdReleased, _completeMath};
    const LastSegmentShown shown = showLastSegment(_source, segments.last(), input, _holdMark);
    if (shown.armRelease)
        _armHoldRelease();
    QStringList out = segments;
    if (shown.kind == LastSegmentShown::Kind::replaced)
        out.last() = shown.text;
    else if (shown.kind == LastSegmentShown::Kind::dropped)
        out.removeLast();
    return out;
}

void IncrementalMdView::_updateDefinitions(const MarkdownDefinitions& definitions)
{
    if (definitions == _definitions)
        return;
    const QStringList changed = definitions.changedKeys(_definitions);
    _definitions = definitions;
    QSet<SegmentText> affected;
    for (auto it = _usedKeys.cbegin(); it != _usedKeys.cend(); ++it) {
        for (const QString& key : changed) {
            if (it.value().contains(key)) {
                affected.insert(it.key());
                break;
            }
        }
    }
    for (const SegmentText& text : affected) {
        _parseCache.remove(text);
        _usedKeys.remove(text);
    }
    // A segment parsed on a worker meanwhile looked its definitions up in the old ones.
    for (SegmentEntry& e : _entries) {
        if (e.job || affected.contains({e.text}))
            e = _renewed(e, e.text);
    }
}

void IncrementalMdView::prune()
{
    QStringList left;
    for (qsizetype i = _segments.size(); i < _entries.size(); ++i) {
        left << _entries[i].text;
        _drop(_entries[i]);
    }
    if (_entries.size() > _segments.size())
        _entries.resize(_segments.size());
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (!sameText(_entries[i].text, _segments[i])) {
            left << _entries[i].text;
            _entries[i] = _renewed(_entries[i], _segments[i]);
        }
    }
    _forgetParses(left);
}

void IncrementalMdView::_forgetParses(const QStringList& left)
{
    if (left.isEmpty() || (_parseCache.isEmpty() && _usedKeys.isEmpty()))
        return;
    // A few texts (a grown or edited document) are looked for along the segments, by length
    // first; many (another document) in a set of them.
    constexpr qsizetype kFew = 64;
    QSet<SegmentText> current;
    if (left.size() > kFew) {
        current.reserve(_segments.size());
        for (const QString& segment : std::as_const(_segments))
            current.insert({segment});
    }
    for (const QString& text : left) {
        const bool held = left.size() > kFew ? current.contains({text})
                                             : std::any_of(_segments.cbegin(), _segments.cend(),
                                                           [&text](const QString& s) { return sameText(s, text); });
        if (!held) {
            _parseCache.remove({text});
            _usedKeys.remove({text});
        }
    }
}

IncrementalMdView::SegmentEntry& IncrementalMdView::entry(int index, const QString& text)
{
    // One allocation for a new document's entries. A list that holds some grows as it is
    // appended to: reserving copies every entry (QList::reserve never moves them).
    if (_entries.isEmpty())
        _entries.reserve(std::max<qsizetype>(index + 1, _segments.size()));
    while (_entries.size() <= index)
        _entries.append(SegmentEntry{_segments.value(_entries.size())});
    SegmentEntry& e = _entries[index];
    if (!sameText(e.text, text)) {
        const QString left = e.text;
        e = _renewed(e, text);
        _forgetParses({left});
    }
    return e;
}

quint64 IncrementalMdView::nextKey()
{
    static quint64 last = 0;
    return ++last;
}

void IncrementalMdView::_prepareDocument(const LayoutContext& context)
{
    if (_prepared)
        return;
    _slots.clear();
    const bool onDemand = _onDemand && !_reveal;
    // Built on demand, an unchanged source keeps its segments and definitions (a new theme).
    if (!onDemand || _preparedSource != _source) {
        _segments = _visibleSegments(*_segmentCache.update(_source));
        const bool prepared = _preparedDefinitions && sameText(_preparedDefinitions->first, _source);
        _updateDefinitions(prepared ? _preparedDefinitions->second : MarkdownDefinitions::collect(_source));
        _preparedDefinitions.reset();
        prune();
        _preparedSource = onDemand ? std::optional(_source) : std::nullopt;
    }
    _starts.clear();
    _counts.clear();
    _total = 0;
    if (onDemand) { // nothing is rendered before it is needed
        _counters.clear();
        _prepared = true;
        return;
    }
    // The segments parsed in this pass share one node arena: a page each would be most of
    // the memory of a document of short blocks.
    const SharedNodeArena arena;
    for (int i = 0; i < _segments.size(); ++i) {
        const InlineSpans& spans = _spansFor(i, _segments[i], context);
        SegmentEntry& e = entry(i, _segments[i]);
        if (!e.count)
            e.count = countRevealCharacters(spans);
        _starts << _total;
        _counts << *e.count;
        _total += *e.count;
    }
    _counters.resize(_reveal ? _segments.size() : 0);
    _prepared = true;
}

const InlineSpans& IncrementalMdView::_spansFor(int index, const QString& text, const LayoutContext& context)
{
    SegmentEntry& e = entry(index, text);
    if (e.spans)
        return *e.spans;
    auto parsed = _parseCache.constFind({text});
    if (parsed == _parseCache.cend()) {
        QSet<QString> keys;
        const MdDocument document = parseDocument(text, _definitions.recording(&keys));
        ++_parses;
        _usedKeys.insert({text}, std::move(keys));
        parsed = _parseCache.insert({text}, document);
    }
    ++_renders;
    e.spans = renderSegment(context, *parsed, _config, text.size());
    return *e.spans;
}

BoxPtr IncrementalMdView::_paragraph(const InlineSpans& spans) const
{
    return segmentBoxOf(spans, _config);
}

BoxPtr IncrementalMdView::_buildSegment(int index)
{
    SegmentEntry& e = entry(index, _segments[index]);
    const int shown = _shownCount();
    if (shown < _starts[index] + _counts[index]) // partly revealed: built anew, never cached
        return _paragraph(applyReveal(shown - _starts[index], *e.spans));
    if (!e.element)
        e.element = _paragraph(*e.spans);
    return e.element;
}

BoxPtr IncrementalMdView::_segmentBox(int index)
{
    if (index >= _segments.size())
        return nullptr;
    if (SegmentEntry& e = entry(index, _segments[index]); !e.spans && _buildsElsewhere(e)) {
        if (!e.job)
            _startBuild(e);
        if (e.held)
            return e.held;
        const double size = _config.style().fontSize.value_or(14) * _renderContext.textScale;
        _estimate(index, 0); // counts its lines
        return std::make_shared<StandInBox>([lines = e.lines, rows = e.rows, characters = e.characters, size](double width) {
            return estimateHeight(lines, rows, characters, size, width);
        });
    }
    const InlineSpans& spans = _spansFor(index, _segments[index], _renderContext);
    if (spans.isEmpty())
        return nullptr;
    SegmentEntry& e = _entries[index];
    if (!e.count)
        e.count = countRevealCharacters(spans);
    if (*e.count == 0 && index == _segments.size() - 1) // a last segment with nothing to reveal
        return nullptr;
    if (!e.element)
        e.element = _paragraph(spans);
    return e.element;
}

double IncrementalMdView::_estimate(int index, double width)
{
    if (index >= _entries.size())
        return 0;
    SegmentEntry& e = _entries[index];
    if (e.lines < 0) {
        e.lines = int(countLineFeeds(e.text)) + 1;
        e.rows = countTableRows(e.text);
        e.characters = e.text.size();
    }
    const double size = _config.style().fontSize.value_or(14) * _renderContext.textScale;
    return estimateHeight(e.lines, e.rows, e.characters, size, width);
}

BoxPtr IncrementalMdView::_buildOnDemand(const LayoutContext& context)
{
    _prepareDocument(context);
    _renderContext = context;
    _firstBuild = false;
    _revealActive = false;
    _stopTicking();
    const double gap = blockGap(context, _config);
    if (!_stack) {
        _stack = std::make_shared<SegmentStackBox>(
            gap, SegmentStackBox::Source{[this](int i) { return _segmentBox(i); },
                                         [this](int i, double width) { return _estimate(i, width); },
                                         [this](int i) { return _buildCostOf(i); },
                                         [this] { return _builds->busy(); },
                                         [this](bool wait) { _takeBuilt(wait); }});
        _stack->layOutOnDemand();
    }
    _stack->setGap(gap);
    // The long segments to build start on the workers at once: one that shows its old box
    // is not asked for again before it is done.
    for (int i = 0; i < _segments.size(); ++i) {
        if (SegmentEntry& e = entry(i, _segments[i]); !e.spans && !e.job && _buildsElsewhere(e))
            _startBuild(e);
    }
    _stack->setSegments(_stackKeys());
    if (!_arriving)
        return _stack;
    const bool navigation = _accessibleNavigation ? _accessibleNavigation() : QAccessible::isActive();
    return std::make_shared<ArrivalContainerBox>(_stack, navigation ? _semanticsLabel() : QString());
}

BoxPtr IncrementalMdView::build(const LayoutContext& context)
{
    if (_onDemand && !_reveal)
        return _buildOnDemand(context);
    _prepareDocument(context);
    const double gap = blockGap(context, _config);
    if (_firstBuild) {
        _firstBuild = false;
        _snapRevealEngine();
    }
    _revealActive = _reveal && !context.reduceMotion;
    const int visible = _visibleCount(_revealActive ? _engine.shown() : _total);
    if (!_revealActive)
        _slots.clear();
    _slots.resize(_revealActive ? visible : 0);
    QList<BoxPtr> children;
    for (int i = 0; i < visible; ++i) {
        if (_entries[i].spans->isEmpty())
            continue;
        if (!_revealActive) {
            children << _buildSegment(i);
            continue;
        }
        // Built again only when the reveal raised the segment's counter.
        auto& [builtAt, element] = _slots[i];
        if (!element || builtAt != _counters[i]) {
            element = _buildSegment(i);
            builtAt = _counters[i];
        }
        children << element;
    }
    const bool settled = _engine.settled(_total);
    if (!_revealActive)
        _stopTicking();
    else if (!settled)
        _startTicking();
    BoxPtr stack = std::make_shared<ColumnBox>(children, gap);
    if (!_arriving && !(_revealActive && !settled))
        return stack;
    const bool navigation = _accessibleNavigation ? _accessibleNavigation() : QAccessible::isActive();
    return std::make_shared<ArrivalContainerBox>(stack, navigation ? _semanticsLabel() : QString());
}

QString IncrementalMdView::_semanticsLabel()
{
    QStringList parts;
    for (int i = 0; i < _segments.size() && i < _entries.size(); ++i) {
        SegmentEntry& e = _entries[i];
        if (!e.label)
            e.label = runText(e.spans.value_or(InlineSpans{}));
        if (!e.label->trimmed().isEmpty())
            parts << *e.label;
    }
    return parts.join(u'\n');
}

void IncrementalMdView::_noteArrival()
{
    _arriving = true;
    _completeMath = true;
    if (!_arrivalTimer) {
        _arrivalTimer = std::make_unique<QTimer>();
        _arrivalTimer->setSingleShot(true);
        _arrivalTimer->setInterval(kArrivalMilliseconds);
        // The timer dies with the view, so a late callback cannot come.
        QObject::connect(_arrivalTimer.get(), &QTimer::timeout, [this] {
            _arriving = false;
            if (onRebuild)
                onRebuild();
        });
    }
    _arrivalTimer->start(); // a running one starts over
}

} // namespace detail
} // namespace rill
