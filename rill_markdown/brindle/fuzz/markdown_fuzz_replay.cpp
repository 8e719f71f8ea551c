// Replays the markdown fuzzer's seeds and saved regressions under the ordinary build.
//   markdown_fuzz_replay FILE_OR_DIR...
#include "rill_markdown/brindle/fuzz/markdown_fuzz_target.h"
#include "testing/base/fuzz_properties.h"

int main(int argc, char** argv) { return testing_support::replayInputs(argc, argv, rill::fuzz::exerciseMarkdown); }
