// libFuzzer entry of the markdown parser (scripts/fuzz.sh markdown builds it with clang).
#include "rill_markdown/brindle/fuzz/markdown_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rill::fuzz::exerciseMarkdown(data, size);
    return 0;
}
