// Font queries beside FreeType: parse Latin Modern Math and answer 10,000 code-point queries
// (glyph, advance, ink bounds), cold (fresh font) and warm (same queries again). FreeType runs
// unhinted with FT_Outline_Get_BBox. Targets: cold within 2x of FreeType, warm 5x faster.
//
// Then every glyph's outline decoded once, on a fresh font each round, against FT_Load_Glyph
// (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) over all glyphs: DejaVu Math TeX Gyre for TrueType
// outlines (target 1.5x FreeType) and Latin Modern Math for CFF (target 1.2x).
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/opentype_font.h"
#include "bench/bench_median.h"

#include <QtCore/QFile>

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

constexpr int kRounds = 15;

// Median milliseconds of decoding every glyph's outline on a fresh font.
double oursAllGlyphs(const QByteArray& bytes, double& sink)
{
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        const auto font = orin::OpenTypeFont::parse(bytes);
        const int count = font->glyphCount();
        // The decoders themselves: the font's outline cache is no part of decoding.
        if (const orin::GlyfOutlines* glyf = font->glyf(); glyf && !font->cff())
            for (int g = 0; g < count; ++g) sink += glyf->outline(g).commands().size();
        else
            for (int g = 0; g < count; ++g) sink += font->cff()->outline(g).commands().size();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

double freetypeAllGlyphs(const QByteArray& bytes, double& sink)
{
    std::vector<double> times;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        FT_Face face;
        FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.constData()), bytes.size(), 0, &face);
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
            sink += face->glyph->outline.n_points;
        }
        FT_Done_Face(face);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    FT_Done_FreeType(lib);
    return median(times);
}

void allGlyphs(const char* name, const QByteArray& bytes, double target, double& sink)
{
    if (bytes.isEmpty()) {
        std::printf("%s: font not found\n", name);
        return;
    }
    const double orin = oursAllGlyphs(bytes, sink);
    const double ft = freetypeAllGlyphs(bytes, sink);
    std::printf("all glyphs %s  orin %.2f ms  freetype %.2f ms  ratio %.2f (target <= %.1f)\n", name, orin, ft,
                orin / ft, target);
}

QByteArray fileBytes(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    allGlyphs("TrueType (DejaVu Math TeX Gyre)", fileBytes("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf"),
              1.5, sink);
    allGlyphs("CFF (Latin Modern Math)", bytes, 1.2, sink);
    return sink == 0.5 ? 1 : 0;
}
