#pragma once
// The frames of a long list scrolled as a user scrolls it: the scroll bar's handle dragged
// from the top to the end in even steps and held there until the range stops growing,
// then the wheel turned notch by notch, up from the end and down from the middle. A frame
// is one move and the layout and painting that follow it (the posted events, as the event
// loop sends them before the next frame), timed by the interface thread's CPU time.
#include "bench/bench_rounds.h"
#include "bench/list_anchor.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

struct ScrollFrames {
    double worst = 0; // seconds
    double total = 0;
    int frames = 0;
    int painted = 0; // frames in which the list under the pointer (or a row widget in it) painted

    void add(double seconds)
    {
        worst = std::max(worst, seconds);
        total += seconds;
        ++frames;
    }
};

// Counts the paint events of a widget and of the widgets in it (the rows of a scroll
// area's viewport are widgets of their own, which paint while the viewport does not).
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* w) : _w(w) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            count += widget == _w || _w->isAncestorOf(widget);
        }
        return false;
    }

private:
    QWidget* _w;
};

// `window` (shown and exposed) painted after each move of `bar` (the drag) and after each
// notch of the wheel turned over `under` (where the pointer stands).
inline ScrollFrames scrollFrames(QWidget* window, QScrollBar* bar, QWidget* under, int dragSteps = 30, int notches = 100)
{
    ScrollFrames f;
    PaintCount paints(under);
    const auto frame = [&](auto&& move) {
        const int before = paints.count;
        f.add(threadTime([&] {
            move();
            showNow(window);
        }));
        f.painted += paints.count > before;
    };
    bar->setValue(0);
    showNow(window);
    for (int step = 1; step <= dragSteps; ++step)
        frame([&] { bar->setValue(int(qint64(bar->maximum()) * step / dragSteps)); });
    for (int held = 0, last = -1; held < 50 && bar->maximum() != last; ++held) {
        last = bar->maximum();
        frame([&] { bar->setValue(bar->maximum()); });
    }
    const auto turn = [&](int delta) {
        const QPointF at(under->width() / 2.0, under->height() / 2.0);
        QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(under, &wheel);
    };
    for (int notch = 0; notch < notches; ++notch)
        frame([&] { turn(120); });
    bar->setValue(bar->maximum() / 2);
    showNow(window);
    for (int notch = 0; notch < notches; ++notch)
        frame([&] { turn(-120); });
    return f;
}

// Rounds of scrolling ours and the anchor in turn: the worst frame of each, and the
// frames and painted frames of all.
struct ScrollRounds {
    Rounds worst;
    ScrollFrames oursAll, anchorAll;
};

template <class Ours, class Anchor>
ScrollRounds scrollRounds(int rounds, Ours&& ours, Anchor&& anchor)
{
    ScrollRounds r;
    const auto add = [](ScrollFrames& all, const ScrollFrames& f, std::vector<double>& worst) {
        worst.push_back(f.worst);
        all.worst = std::max(all.worst, f.worst);
        all.total += f.total;
        all.frames += f.frames;
        all.painted += f.painted;
    };
    for (int i = 0; i < rounds; ++i) {
        const bool anchorFirst = i % 2;
        if (anchorFirst)
            add(r.anchorAll, anchor(), r.worst.anchor);
        add(r.oursAll, ours(), r.worst.ours);
        if (!anchorFirst)
            add(r.anchorAll, anchor(), r.worst.anchor);
    }
    return r;
}

// The rounds' worst frames: ours with its goal (`frameTargetMs`, 50 ms unless a row holds
// it to another bound: 0 prints none), the ratio to the anchor's worst frame of the same
// round (median and spread), and the mean frames.
inline void printScroll(const char* name, const char* work, const ScrollRounds& r, double frameTargetMs = 50)
{
    std::printf("%s: %s\n", name, work);
    const RatioRange ratio = r.worst.ratioRange();
    char goal[64] = "no target of its own";
    if (frameTargetMs > 0)
        std::snprintf(goal, sizeof goal, "target: at most %.0f ms", frameTargetMs);
    std::printf("%s: worst frame median %.2f ms (max %.2f ms, %s) against the anchor's %.2f ms over "
                "%zu interleaved rounds; ratio of the worst frames min %.2f / median %.2f / max %.2f; mean frame %.2f ms "
                "against %.2f ms (%d of %d frames painted the list, the anchor %d of %d)\n",
                name, median(r.worst.ours) * 1e3, r.oursAll.worst * 1e3, goal, median(r.worst.anchor) * 1e3,
                r.worst.ours.size(), ratio.min, ratio.median, ratio.max, r.oursAll.total / std::max(1, r.oursAll.frames) * 1e3,
                r.anchorAll.total / std::max(1, r.anchorAll.frames) * 1e3, r.oursAll.painted, r.oursAll.frames,
                r.anchorAll.painted, r.anchorAll.frames);
}
