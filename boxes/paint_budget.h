#pragma once
// `PaintBudget`: what one paint of a host may spend on work that can wait for the next paint
// (recording the picture of a long formula), so that a screen of costly boxes paints part by
// part, a frame each, instead of in one long frame. A box takes from the innermost budget
// before such work; when it is spent, the box leaves the work, paints without it and asks
// for another paint. Outside every budget (an image rendered whole) nothing is left.
//
//   const boxes::PaintBudget budget(boxes::PaintBudget::kFrame);  // in a paint event
//   if (!boxes::PaintBudget::take(items)) { markNeedsPaint(); return; }
#include <QtGlobal>

namespace boxes {

class PaintBudget {
public:
    // About 20 ms of recording: items of formulas.
    static constexpr qint64 kFrame = 150'000;

    explicit PaintBudget(qint64 units);
    ~PaintBudget();
    PaintBudget(const PaintBudget&) = delete;
    PaintBudget& operator=(const PaintBudget&) = delete;

    // Takes `units` from the innermost budget: true while it was not spent before (the work
    // that spends it is done), true outside every budget, false once it is spent.
    static bool take(qint64 units);

private:
    qint64 _left;
    PaintBudget* _outer;
};

} // namespace boxes
