/*
 * Keeps the open budgets of a thread as a stack linked through the enclosing pointers. The
 * constructor makes its budget the innermost and the destructor restores the one before, and a
 * charge counts against the innermost alone, so nodes made under a nested budget leave the outer
 * count unchanged.
 */
#include "orin_latex/src/ast/node_budget.h"

#include "orin_latex/src/diagnostics/work_meter.h"

namespace orin {

namespace {

constinit thread_local NodeBudget* tOpen = nullptr;

}  // namespace

NodeBudget::NodeBudget(int64_t limit) : _enclosing(tOpen), _limit(limit) { tOpen = this; }

NodeBudget::~NodeBudget() { tOpen = _enclosing; }

void NodeBudget::charge(const SourceSpan& span)
{
    // The work meter is fed even when no budget is open.
    WorkMeter::add(1);
    NodeBudget* budget = tOpen;
    if (!budget)
        return;
    // Equality holds once per budget, so later charges keep the first span: with a limit of 3, the
    // fourth charge records it.
    if (++budget->_made == budget->_limit + 1)
        budget->_firstOver = span;
}

void NodeBudget::spend(const SourceSpan& span)
{
    charge(span);
    if (const NodeBudget* budget = tOpen; budget && budget->spent())
        throw budget->error();
}

LimitExceeded NodeBudget::error(std::optional<SourceSpan> span) const
{
    return LimitExceeded(DiagnosticCode::maxNodes, QStringLiteral("Formula has more than %1 nodes").arg(_limit),
                         span.value_or(_firstOver));
}

}  // namespace orin
