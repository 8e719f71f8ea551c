#pragma once
// The work the engine has done on this thread, in units that each stage counts where its
// work is done: a token read or produced, a macro expanded, a node made, a layout step, a
// value read from a font. The fuzz targets hold it to the input's size: for an input twice
// as long, not much more than twice the work.
//
//   const int64_t before = WorkMeter::total();
//   parseLatex(text);
//   const int64_t work = WorkMeter::total() - before;
#include <cstdint>

namespace orin {

class WorkMeter {
public:
    static void add(int64_t units) { _total += units; }
    static int64_t total() { return _total; }

private:
    static inline thread_local int64_t _total = 0;
};

}  // namespace orin
