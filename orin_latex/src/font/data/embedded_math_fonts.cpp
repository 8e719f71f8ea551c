/*
 * Wraps the linked-in font bytes as QByteArrays held in function-local statics, so the first call
 * builds the array and later calls share it. A counter per font records each build.
 */
#include "orin_latex/src/font/data/embedded_math_fonts.h"

#include <array>

// Each data file defines <name> and <name>_end around the font's bytes.
extern "C" const char cf_latin_modern_math[];
extern "C" const char cf_latin_modern_math_end[];
extern "C" const char cf_stix_two_math[];
extern "C" const char cf_stix_two_math_end[];

namespace orin {

namespace {

std::array<int, 2> decodes{};

QByteArray bytesOf(EmbeddedMathFont font, const char* start, const char* end)
{
    ++decodes[int(font)];
    // The array only points at the linked data, which lasts as long as the program, so nothing has
    // to be freed.
    return QByteArray::fromRawData(start, end - start);
}

}  // namespace

QByteArray latinModernMathBytes()
{
    static const QByteArray bytes =
        bytesOf(EmbeddedMathFont::latinModern, cf_latin_modern_math, cf_latin_modern_math_end);
    return bytes;
}

QByteArray stixTwoMathBytes()
{
    static const QByteArray bytes = bytesOf(EmbeddedMathFont::stixTwo, cf_stix_two_math, cf_stix_two_math_end);
    return bytes;
}

int embeddedFontDecodes(EmbeddedMathFont font)
{
    return decodes[int(font)];
}

}  // namespace orin
