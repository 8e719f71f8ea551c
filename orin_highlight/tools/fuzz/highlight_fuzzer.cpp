// libFuzzer entry of the highlighter (scripts/fuzz.sh highlight builds it with clang).
#include "orin_highlight/tools/fuzz/highlight_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orin::highlight::fuzz::exerciseHighlight(data, size);
    return 0;
}
