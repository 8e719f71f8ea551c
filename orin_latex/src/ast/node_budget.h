#pragma once
// The one node budget of a parse. While a budget is open on a thread, every node made there
// (makeNode) counts against it, and so does every record that holds no node of its own (a
// diagram arrow, an arrow label); the parser stops reading once the budget is spent.
//
//   NodeBudget budget(options.maxNodes);     // open for the parser's lifetime
//   ...
//   if (budget.spent()) throw budget.error();
#include "orin_latex/src/diagnostics/diagnostic.h"
#include "orin_latex/src/source/source_span.h"

#include <cstdint>
#include <optional>

namespace orin {

class NodeBudget {
public:
    // Opens the budget on this thread; it closes (the enclosing one, if any, counting
    // again) when it is destroyed. Budgets close in the reverse order of their opening.
    explicit NodeBudget(int64_t limit);
    ~NodeBudget();
    NodeBudget(const NodeBudget&) = delete;
    NodeBudget& operator=(const NodeBudget&) = delete;

    // Counts one node or record at `span` against the budget open on this thread, if any.
    static void charge(const SourceSpan& span);
    // charge, then throws the budget's error when it is spent: for readers that go on
    // without returning to the parser (the arrow commands inside the macro expander).
    static void spend(const SourceSpan& span);

    int64_t made() const { return _made; }
    int64_t limit() const { return _limit; }
    // More than the limit made.
    bool spent() const { return _made > _limit; }
    // The limit made: one more would spend it.
    bool full() const { return _made >= _limit; }
    // LimitExceeded "maxNodes" at `span`, or at the first node past the limit when none is given.
    LimitExceeded error(std::optional<SourceSpan> span = std::nullopt) const;

private:
    NodeBudget* _enclosing;
    int64_t _limit;
    int64_t _made = 0;
    SourceSpan _firstOver;
};

}  // namespace orin
