// libFuzzer entry of the JSON reader (scripts/fuzz.sh json builds it with clang).
#include "support/fuzz/json_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    support::fuzz::exerciseJson(data, size);
    return 0;
}
