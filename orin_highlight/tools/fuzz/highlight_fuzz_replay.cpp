// Replays the highlighter fuzzer's seeds and saved regressions under the ordinary build.
//   highlight_fuzz_replay FILE_OR_DIR...
#include "orin_highlight/tools/fuzz/highlight_fuzz_target.h"
#include "testing/base/fuzz_properties.h"

int main(int argc, char** argv)
{
    return testing_support::replayInputs(argc, argv, orin::highlight::fuzz::exerciseHighlight);
}
