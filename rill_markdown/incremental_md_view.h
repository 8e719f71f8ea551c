#pragma once
// `IncrementalMdView`: the state behind `RillMarkdown`. It cuts the source into top-level
// segments, parses each with the definitions of the whole text, renders it and builds its
// box, caching every stage, so a new source or a new ambient context redoes only what it
// touches:
// - a segment is parsed only when its text is new or a definition it looked up changed;
// - it is rendered (and its box built) only when its (index, text) pair is new, or after
//   the ambient context (but for its colours) or the configuration changed (`ambientChanged`);
// - an unchanged segment gives the very same box at every build.
//
// A growing text: once the source has grown, a formula left open in the last segment shows
// closed (`_visibleSegments`). With `reveal` on, the last segment is held back while it ends
// in a half-typed construct (at most 1.5 s), and text that arrives after the first build is
// revealed like typing by the reveal engine, one frame at a time; text present at the first
// build shows at once. `RillMarkdown` keeps reveal off. After a source that extends the
// previous one the view shows as one accessibility node for `kArrivalMilliseconds`, then
// tells `onRebuild`.
//
// Built on demand (`setOnDemand`, reveal off: the markdown view's widget), `build` gives one
// `SegmentStackBox` at every build, which parses, renders and lays out a segment only when
// it is first shown or reached by a slice of pending layout; a new source or ambient
// context changes the keys of the segments it touches (the caches as above), and their old
// heights stand in until they are built again. A segment whose build costs `kBuildElsewhere`
// or more (`buildCost`: its characters, a formula as `kFormulaCost` of them, a mark that may
// open a span as `kMarkCost`) is parsed, rendered and boxed on a worker (`SegmentBuilds`; rendered here when its
// document holds what only this thread builds): until it arrives its old box stands (the
// stack keeps its old key) or, new, a blank box of its estimated height; on arrival it
// takes a new key and the stack builds it again. A result for an entry renewed meanwhile (new
// text, definitions, configuration or context) is dropped; meanwhile the stack has layout
// pending, so a copy of everything waits for it, and a slice that may wait forever waits for
// it (`finishBuilds` waits too).
//
// Interface thread only. Accepts every text; an empty source gives an empty stack.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/incremental.h"
#include "rill_markdown/config.h"
#include "rill_markdown/segment_builds.h"
#include "rill_markdown/segment_stack_box.h"
#include "rill_markdown/streaming/reveal_engine.h"
#include "rill_markdown/streaming/stream_clock.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <memory>

class QTimer;

namespace rill {

// Carriage returns read as line feeds ("\r\n" first), then trimmed at both ends.
QString _normalizeMarkdownSource(const QString& text);

namespace detail {

// A segment's text as a hash key, hashed whole; equal hashes compare the texts, at once when
// they share their characters.
struct SegmentText {
    QString text;
    bool operator==(const SegmentText& other) const;
};
// Equal texts, found at once when they share their characters (a segment kept as it was).
bool sameText(const QString& a, const QString& b);
size_t qHash(const SegmentText& key, size_t seed = 0);

class IncrementalMdView {
public:
    static constexpr int kArrivalMilliseconds = 250;

    static constexpr int kHoldReleaseMilliseconds = 1500;
    // Changes further back than this from the old end restart the reveal.
    static constexpr int kRestartReach = 168;
    // Built on demand, a segment whose build costs this much or more is built on a worker.
    static constexpr qsizetype kBuildElsewhere = 256 * 1024;
    // What a formula and a mark of inline markup cost to build, in characters of plain text.
    static constexpr qsizetype kFormulaCost = 256;
    static constexpr qsizetype kMarkCost = 16;
    // The cost of building `text`: its characters, each formula opener and each mark added.
    static qsizetype buildCost(QStringView text);

    IncrementalMdView(QString source, RillMarkdownConfig config, bool reveal = false,
                      StreamClock& clock = StreamClock::system());
    ~IncrementalMdView();
    IncrementalMdView(const IncrementalMdView&) = delete;
    IncrementalMdView& operator=(const IncrementalMdView&) = delete;

    // Update with a new parameter set.
    void update(const QString& source, const RillMarkdownConfig& config, bool reveal = false);
    // The segments and definitions of the next source, made elsewhere (`prepareMarkdown`):
    // taken when that source is prepared for a build, if it is the one they are of.
    void takePrepared(MarkdownSegmentCache segments, MarkdownDefinitions definitions);
    const MarkdownSegmentCache& segmentCache() const { return _segmentCache; }
    // The ambient context changed from `previous` to `next`. New colours alone change
    // nothing: boxes resolve their theme colours where they paint. Anything else (text
    // scale, fonts, direction, high contrast) renders everything again, parses nothing again
    // (`_dropCaches`). True when the view is to be built again.
    bool ambientChanged(const LayoutContext& previous, const LayoutContext& next);
    // The root box for `context` (the build position: text theme, text scale).
    BoxPtr build(const LayoutContext& context);
    // Builds on demand from the next build (only while reveal is off).
    void setOnDemand(bool onDemand) { _onDemand = onDemand; }
    // The stack of a view built on demand; none before its first build.
    SegmentStackBox* stack() const { return _stack.get(); }
    // Called when a timer wants the view built again.
    std::function<void()> onRebuild;
    // Whether the platform reports accessible navigation (`QAccessible::isActive` unless set).
    void setAccessibleNavigation(std::function<bool()> active) { _accessibleNavigation = std::move(active); }

    const QString& source() const { return _source; }
    const QStringList& segments() const { return _segments; }
    bool arriving() const { return _arriving; }
    // The text runs of every segment, blank ones left out, one line feed between (the
    // accessibility label while arriving).
    QString _semanticsLabel();

    const RevealEngine& revealEngine() const { return _engine; }
    bool ticking() const { return _ticker && _ticker->isActive(); }
    // How often each shown segment was asked to build again by the reveal.
    const QList<int>& segmentCounters() const { return _counters; }

    // Waits for the segments being built on workers and takes them.
    void finishBuilds();
    // Counting hooks: parses and renders of a segment on this thread since creation, and
    // segments taken from workers.
    int parseCount() const { return _parses; }
    int renderCount() const { return _renders; }
    int workerBuildCount() const { return _workerBuilds; }

private:
    struct SegmentEntry {
        QString text;
        // New with every entry: what the stack built on demand knows the segment by.
        quint64 key = nextKey();
        int lines = -1; // the text's lines, table rows and characters, for a height estimate
        int rows = 0;
        qsizetype characters = 0;
        std::optional<InlineSpans> spans;
        std::optional<int> count;
        BoxPtr element;
        std::optional<QString> label;
        // The worker building it, and what the stack shows meanwhile: the box of the entry
        // it renewed, under that entry's key.
        quint64 job = 0;
        BoxPtr held;
        quint64 heldKey = 0;
        bool renderHere = false; // a worker parsed it; its document renders on this thread
        mutable qsizetype cost = -1; // `buildCost` of the text, once asked
    };

    static quint64 nextKey();
    void _prepareDocument(const LayoutContext& context);
    BoxPtr _buildOnDemand(const LayoutContext& context);
    BoxPtr _segmentBox(int index);
    double _estimate(int index, double width);
    QStringList _visibleSegments(const QStringList& segments);
    void _armHoldRelease();
    void _cancelHoldRelease();
    void _snapRevealEngine() { _engine.snapToEnd(_total); }
    void _restartRule(const QString& old);
    void _startTicking();
    void _stopTicking();
    void _onTick(qint64 elapsedMicroseconds);
    int _visibleCount(int shown) const;
    int _shownCount() const;
    void _updateDefinitions(const MarkdownDefinitions& definitions);
    void _dropCaches();
    // Drops the entries past the segments and renews those whose segment changed; the
    // parses of the texts that left go with them (_forgetParses).
    void prune();
    // Drops the parses and used keys of `left`, texts whose entries went, unless a segment
    // still holds them: the caches hold the texts of the segments only.
    void _forgetParses(const QStringList& left);
    const InlineSpans& _spansFor(int index, const QString& text, const LayoutContext& context);
    BoxPtr _buildSegment(int index);
    BoxPtr _paragraph(const InlineSpans& spans) const;
    void _noteArrival();
    SegmentEntry& entry(int index, const QString& text);
    // A new entry for `text` in place of `old`, which lets go of what it holds; one built on
    // a worker keeps showing the old one's box.
    SegmentEntry _renewed(SegmentEntry& old, const QString& text);
    void _drop(SegmentEntry& e);
    // `buildCost` of a segment's text, kept with its entry.
    qsizetype _buildCostOf(const SegmentEntry& e) const;
    qsizetype _buildCostOf(int index) const;
    bool _buildsElsewhere(const SegmentEntry& e) const;
    void _startBuild(SegmentEntry& e);
    void _takeBuilt(bool wait);
    QList<quint64> _stackKeys();

    QString _source;
    RillMarkdownConfig _config;
    bool _reveal;

    MarkdownSegmentCache _segmentCache;
    QStringList _segments;
    QList<int> _starts, _counts;
    int _total = 0;
    MarkdownDefinitions _definitions;
    // Those of a source prepared elsewhere: its text, its definitions.
    std::optional<std::pair<QString, MarkdownDefinitions>> _preparedDefinitions;
    QHash<SegmentText, MdDocument> _parseCache;
    QHash<SegmentText, QSet<QString>> _usedKeys;
    // The four caches keyed by (index, text), as one record per index.
    QList<SegmentEntry> _entries;
    bool _prepared = false;
    bool _arriving = false;
    std::unique_ptr<QTimer> _arrivalTimer;
    bool _completeMath = false;
    bool _firstBuild = true;
    StreamClock& _clock;
    bool _holdReleased = false;
    qsizetype _holdMark = 0;
    std::unique_ptr<StreamTimer> _holdTimer;
    bool _revealActive = true;
    RevealEngine _engine;
    std::unique_ptr<StreamTimer> _ticker;
    qint64 _lastElapsed = 0;
    QList<int> _counters;
    // Per shown segment while revealing: the element and the counter it was built at.
    QList<std::pair<int, BoxPtr>> _slots;
    int _parses = 0, _renders = 0, _workerBuilds = 0;
    quint64 _lastJob = 0;
    std::function<bool()> _accessibleNavigation;
    bool _onDemand = false;
    std::shared_ptr<SegmentStackBox> _stack;
    LayoutContext _renderContext; // of the last build on demand
    std::optional<QString> _preparedSource;
    std::unique_ptr<SegmentBuilds> _builds; // last: gone first, so no answer comes to a view half gone
};

// The block a span list shows directly: one block span (inside a revealable block or a
// bare styled span of one child) gives its block; otherwise none.
BoxPtr _unwrapBlock(const InlineSpans& spans);
// Two or more blocks separated only by blank text give their blocks; otherwise none.
std::optional<QList<BoxPtr>> _unwrapBlocks(const InlineSpans& spans);
// The plain text of the spans without placeholders of embedded elements.
QString runText(const InlineSpans& spans);

} // namespace detail
} // namespace rill
