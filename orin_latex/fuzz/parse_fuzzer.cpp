// libFuzzer entry of the parser (scripts/fuzz.sh builds it with clang).
#include "orin_latex/fuzz/parse_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orin::fuzz::exerciseParse(data, size);
    return 0;
}
