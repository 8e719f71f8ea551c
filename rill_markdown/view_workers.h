#pragma once
// `ViewWorkers`: the worker threads of every markdown view (long segments built, long code
// highlighted, large trees freed). The pool is made at the first task and belongs to the
// application object: when the `QCoreApplication` is destroyed, tasks not started yet are
// dropped, running ones are told to stop (`stopping`) and waited for, so no task outlives
// the statics it uses (the formula and entity tables, the highlighter's grammars), which
// are destroyed after the application object. Without an application object, or once it
// is being destroyed, `start` refuses.
//
// Any thread; the tasks run on the pool's threads.
#include <functional>

namespace rill::detail {

class ViewWorkers {
public:
    // Runs `task` on a worker; false (it is dropped at once) when there is no application
    // object or it is going.
    static bool start(std::function<void()> task);
    // Runs `task` on a worker, or here when `start` refuses (freeing what it holds).
    static void startOrRun(std::function<void()> task);
    // Whether the application is going: a long task ends at its next step.
    static bool stopping();
    // Blocks until every task started has ended (a tool or a test that paints once).
    static void waitForDone();
};

} // namespace rill::detail
