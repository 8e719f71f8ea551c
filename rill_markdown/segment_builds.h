#pragma once
// `SegmentBuilds`: the workers that make the long segments of one markdown view off the
// interface thread (parse, render, box), and where their results wait for it. A view starts
// a job with what the job needs copied in; a worker runs it and posts a call that tells the
// view (`onReady`), which then `take`s what was made. `waitForAll` blocks until every job
// started has answered (a tool or a test that paints once). The workers are the views'
// (`ViewWorkers`, finished with the application object). When the view goes, its jobs are
// told to stop (`Stopped`, asked between a job's steps; they hold only copies, so none
// waits for them) and their results are dropped on the worker; the view's `onReady` is
// never called after its destructor.
//
// `buildsOffThread` says which documents a worker may render and box: the builders of the
// others use state of the interface thread. `release` frees a tree on a worker: a parse
// tree, or what a worker made that was never shown (a box laid out is in the selection
// registrar of the interface thread until its destructor).
//
// Interface thread only, but for the jobs themselves.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/brindle/ast.h"

#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rill::detail {

// Whether the spans and boxes of `document` may be made on another thread: none
// of its nodes is an image (the loader), a code block (its QObject) or an alert (it loads
// the icon font). Formulas are parsed and boxed there; they lay out on the interface thread.
bool buildsOffThread(const MdDocument& document);

// What a worker made of one segment.
struct MadeSegment {
    MadeSegment() = default;
    MadeSegment(MadeSegment&&) = default;
    MadeSegment& operator=(MadeSegment&&) = delete;
    // Beside where the spans are made: a tree's destruction is compiled once, in one shape.
    ~MadeSegment();

    quint64 job = 0;
    MdDocument document;
    // Parsed by the worker: the definition keys the parse looked up.
    std::optional<QSet<QString>> keys;
    // Rendered by the worker (the document builds off the thread): its spans, their box and
    // their reveal count.
    std::optional<InlineSpans> spans;
    BoxPtr element;
    int count = 0;
};

class SegmentBuilds {
public:
    SegmentBuilds();
    ~SegmentBuilds();
    SegmentBuilds(const SegmentBuilds&) = delete;
    SegmentBuilds& operator=(const SegmentBuilds&) = delete;

    // Whether a job is to end now: its view or the application is going.
    using Stopped = std::function<bool()>;
    // Runs `make` on a worker; its result waits for `take`. `make` holds copies only and
    // asks `stopped` between its steps (then its result is never shown).
    void start(std::function<MadeSegment(const Stopped& stopped)> make);
    // Called on the interface thread when results wait.
    std::function<void()> onReady;
    // Jobs started and not taken yet.
    bool busy() const;
    // The results made so far, in the order they were made.
    std::vector<MadeSegment> take();
    // Blocks until every job started has a result.
    void waitForAll();

    // Frees `tree` on a worker: a parse tree, or spans and boxes never laid out.
    static void release(std::shared_ptr<const void> tree);

private:
    struct Mailbox;
    std::shared_ptr<Mailbox> _mailbox;
};

// A segment that is being built elsewhere: as high as `estimate` says at its width, and
// showing nothing.
class StandInBox final : public Box {
public:
    explicit StandInBox(std::function<double(double width)> estimate) : _estimate(std::move(estimate)) {}
    void paint(QPainter&, QPointF) const override {}
    bool hitTest(QPointF) const override { return false; }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override
    {
        return {c.hasBoundedWidth() ? c.maxWidth : 0, _estimate(c.maxWidth)};
    }

private:
    std::function<double(double)> _estimate;
};

} // namespace rill::detail
