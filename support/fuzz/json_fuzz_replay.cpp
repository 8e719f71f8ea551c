// Replays the JSON fuzzer's seeds and saved regressions under the ordinary build.
//   json_fuzz_replay FILE_OR_DIR...
#include "support/fuzz/json_fuzz_target.h"
#include "testing/base/fuzz_properties.h"

int main(int argc, char** argv) { return testing_support::replayInputs(argc, argv, support::fuzz::exerciseJson); }
