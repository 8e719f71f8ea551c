// libFuzzer entry of the font reader (scripts/fuzz-fonts.sh builds it with clang).
#include "orin_latex/fuzz/font_fuzz_target.h"

#include <QtCore/QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's notes on damaged tables would flood the fuzzer's output.
    QLoggingCategory::setFilterRules(QStringLiteral("orin.font.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orin::fuzz::exerciseFont(data, size);
    return 0;
}
