// Font queries beside FreeType: parse Latin Modern Math and answer 10,000 code-point queries
// (glyph, advance, ink bounds), cold (fresh font) and warm (same queries again). FreeType runs
// unhinted with FT_Outline_Get_BBox. Targets: cold within 2x of FreeType, warm 5x faster.
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/opentype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <chrono>
#include <utility>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint32_t> queries()
{
    std::vector<uint32_t> out;
    const uint32_t ranges[][2] = {{0x20, 0x7E}, {0x391, 0x3C9}, {0x2190, 0x22FF}, {0x1D400, 0x1D7FF}};
    while (out.size() < 10000)
        for (const auto& r : ranges)
            for (uint32_t c = r[0]; c <= r[1] && out.size() < 10000; ++c) out.push_back(c);
    return out;
}

// Milliseconds of the parse plus the first round (cold) and of the second round (warm).
std::pair<double, double> ours(const QByteArray& bytes, const std::vector<uint32_t>& cps, double& sink)
{
    auto start = Clock::now();
    double cold = 0;
    const auto font = orin::OpenTypeFont::parse(bytes);
    for (int r = 0; r < 2; ++r) {
        if (r == 1) {
            cold = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            start = Clock::now();
        }
        for (uint32_t c : cps) {
            const int g = font->glyphForCodePoint(c);
            sink += font->advance(g) + font->outline(g).bounds().yMax;
        }
    }
    return {cold, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

std::pair<double, double> freetype(const QByteArray& bytes, const std::vector<uint32_t>& cps, double& sink)
{
    auto start = Clock::now();
    double cold = 0;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.constData()), bytes.size(), 0, &face);
    for (int r = 0; r < 2; ++r) {
        if (r == 1) {
            cold = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            start = Clock::now();
        }
        for (uint32_t c : cps) {
            const FT_UInt g = FT_Get_Char_Index(face, c);
            FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
            FT_BBox box;
            FT_Outline_Get_BBox(&face->glyph->outline, &box);
            sink += face->glyph->metrics.horiAdvance + box.yMax;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return {cold, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

}  // namespace

int main()
{
    const QByteArray bytes = orin::latinModernMathBytes();
    const std::vector<uint32_t> cps = queries();
    double sink = 0;
    const auto [oursCold, oursWarm] = ours(bytes, cps, sink);
    const auto [ftCold, ftWarm] = freetype(bytes, cps, sink);
    std::printf("cold  orin %.2f ms  freetype %.2f ms  ratio %.2f (target <= 2)\n", oursCold, ftCold, oursCold / ftCold);
    std::printf("warm  orin %.2f ms  freetype %.2f ms  ratio %.2f (target <= 0.2)\n", oursWarm, ftWarm,
                oursWarm / ftWarm);
    return sink == 0.5 ? 1 : 0;
}
