/*
 * Links each thread's live budgets into a stack, so they must be destroyed in reverse order of
 * creation.
 */
#include "boxes/paint_budget.h"

namespace boxes {

namespace {
thread_local PaintBudget* innermost = nullptr;
} // namespace

PaintBudget::PaintBudget(qint64 units) : _left(units), _outer(innermost) { innermost = this; }

PaintBudget::~PaintBudget() { innermost = _outer; }

bool PaintBudget::take(qint64 units)
{
    if (!innermost)
        return true;
    if (innermost->_left <= 0)
        return false;
    // May pass below 0: with 5 left, taking 8 succeeds and leaves -3, and the next take fails.
    innermost->_left -= units;
    return true;
}

} // namespace boxes
