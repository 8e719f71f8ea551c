#pragma once
// `WorkBudget`: the work (WorkMeter units) that the parses on this thread may do in all
// while it lives: the formulas of one block of a document share it, so a block of many
// formulas that each run to their own limits costs what the budget allows, not the sum of
// their limits. A parse that finds the budget spent ends as at one of its limits: an error
// "maxWork" and the rest of its input unread. The innermost of nested budgets holds; with
// none, each parse has only its own limits.
//
//   const WorkBudget budget(WorkBudget::forText(block.size()));
//   for (const QString& formula : formulas)
//       parseLatex(formula, options);   // each may end with "maxWork" once the block spent it
#include "orin_latex/src/diagnostics/work_meter.h"

#include <cstdint>
#include <limits>

namespace orin {

class WorkBudget {
public:
    // What a text of `characters` code units gets: a fixed part, about two parses that run
    // to their token limit, and a share per unit far above what ordinary formulas take.
    static constexpr int64_t kFloor = 1'000'000;
    static constexpr int64_t kPerCharacter = 64;
    static int64_t forText(int64_t characters) { return kFloor + kPerCharacter * characters; }

    explicit WorkBudget(int64_t units) : _outer(_limit) { _limit = WorkMeter::total() + units; }
    ~WorkBudget() { _limit = _outer; }
    WorkBudget(const WorkBudget&) = delete;
    WorkBudget& operator=(const WorkBudget&) = delete;

    // Whether the work done on this thread passed the innermost budget.
    static bool spent() { return WorkMeter::total() > _limit; }

private:
    int64_t _outer;
    static inline thread_local int64_t _limit = std::numeric_limits<int64_t>::max();
};

}  // namespace orin
