// Font queries beside FreeType, both sides building the same path model: FreeType loads each
// glyph unhinted in font units (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) and FT_Outline_Decompose
// turns it into the command list (moves, lines, quadratics, cubics, a close per contour) that
// our font reader builds.
//
// - Queries: parse Latin Modern Math and answer 10,000 code-point queries (glyph, advance,
//   ink bounds: ours from the path, FreeType's FT_Outline_Get_BBox), cold (fresh font, the
//   parse included) and warm (the same queries again on that font: ours answers from its
//   caches, FreeType from a cache of the same results (glyph, advance, bounds and outline)
//   that its cold round filled). Targets: cold within 2x of FreeType, warm within 2x.
// - All glyphs: every glyph's outline decoded once on a fresh font: the shipped JetBrains
//   Mono for TrueType outlines (target 1.5x FreeType) and Latin Modern Math for CFF (1.2x).
//
// The sides run in interleaved rounds (the one going first alternating), each timed by the
// thread's CPU time; the ratios of the rounds are printed as min / median / max.
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/opentype_font.h"
#include "bench/bench_rounds.h"
#include "testing/base/source_paths.h"

#include <QtCore/QFile>
#include <QtCore/QHash>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;

std::vector<uint32_t> queries()
{
    std::vector<uint32_t> out;
    const uint32_t ranges[][2] = {{0x20, 0x7E}, {0x391, 0x3C9}, {0x2190, 0x22FF}, {0x1D400, 0x1D7FF}};
    while (out.size() < 10000)
        for (const auto& r : ranges)
            for (uint32_t c = r[0]; c <= r[1] && out.size() < 10000; ++c) out.push_back(c);
    return out;
}

QList<orin::PathCommand>& list(void* user) { return *static_cast<QList<orin::PathCommand>*>(user); }

// A FreeType outline as our command list.
QList<orin::PathCommand> decompose(FT_Outline& outline)
{
    QList<orin::PathCommand> commands;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto& out = list(user);
        if (!out.isEmpty()) out.append(orin::ClosePath{});
        out.append(orin::MoveTo{double(to->x), double(to->y)});
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        list(user).append(orin::LineTo{double(to->x), double(to->y)});
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
        list(user).append(orin::QuadTo{double(c->x), double(c->y), double(to->x), double(to->y)});
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        list(user).append(
            orin::CubicTo{double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x), double(to->y)});
        return 0;
    };
    FT_Outline_Decompose(&outline, &funcs, &commands);
    if (!commands.isEmpty()) commands.append(orin::ClosePath{});
    return commands;
}

// A FreeType face over the bytes, for the life of the object.
class Face {
public:
    explicit Face(const QByteArray& bytes)
    {
        FT_Init_FreeType(&_library);
        FT_New_Memory_Face(_library, reinterpret_cast<const FT_Byte*>(bytes.constData()), bytes.size(), 0, &_face);
    }
    ~Face()
    {
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    FT_Face face() const { return _face; }
    // The glyph's outline as a command list; the slot keeps the glyph for its metrics.
    QList<orin::PathCommand> load(FT_UInt glyph) const
    {
        FT_Load_Glyph(_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        return decompose(_face->glyph->outline);
    }

private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

void askOurs(const orin::OpenTypeFont& font, const std::vector<uint32_t>& cps, double& sink)
{
    for (uint32_t c : cps) {
        const int g = font.glyphForCodePoint(c);
        sink += font.advance(g) + font.outline(g).bounds().yMax;
    }
}

// What a query gives, as FreeType's side keeps it for the warm rounds.
struct Answer {
    double advance = 0;
    double yMax = 0;
    QList<orin::PathCommand> commands;
};
using AnswerCache = QHash<FT_UInt, Answer>;

// Without a cache FreeType loads every glyph; with one it loads each glyph once, the way
// our font keeps what it decoded.
void askFreeType(const Face& face, const std::vector<uint32_t>& cps, double& sink, AnswerCache& cache)
{
    for (uint32_t c : cps) {
        const FT_UInt g = FT_Get_Char_Index(face.face(), c);
        auto hit = cache.constFind(g);
        if (hit == cache.constEnd()) {
            Answer a;
            a.commands = face.load(g);
            FT_BBox box;
            FT_Outline_Get_BBox(&face.face()->glyph->outline, &box);
            a.advance = double(face.face()->glyph->metrics.horiAdvance);
            a.yMax = double(box.yMax);
            hit = cache.insert(g, std::move(a));
        }
        sink += hit->advance + hit->yMax + double(hit->commands.size());
    }
}

void printRow(const char* row, const Rounds& r, double target)
{
    const RatioRange ratio = r.ratioRange();
    std::printf("%-34s orin %8.2f ms  freetype %8.2f ms  ratio min %.2f / median %.2f / max %.2f (target <= %.2g)\n",
                row, median(r.ours) * 1e3, median(r.anchor) * 1e3, ratio.min, ratio.median, ratio.max, target);
}

void compareQueries(const QByteArray& bytes, double& sink)
{
    const std::vector<uint32_t> cps = queries();
    Rounds cold, warm;
    for (int round = 0; round < kRounds; ++round) {
        std::unique_ptr<orin::OpenTypeFont> font;
        std::unique_ptr<Face> face;
        AnswerCache answers;
        addRound(
            cold, round,
            [&] {
                font = orin::OpenTypeFont::parse(bytes);
                askOurs(*font, cps, sink);
            },
            [&] {
                face = std::make_unique<Face>(bytes);
                answers.clear();
                askFreeType(*face, cps, sink, answers);
            });
        addRound(warm, round, [&] { askOurs(*font, cps, sink); }, [&] { askFreeType(*face, cps, sink, answers); });
    }
    printRow("cold (parse + 10,000 queries)", cold, 2);
    printRow("warm (the same queries again)", warm, 2);
}

void compareAllGlyphs(const char* name, const QByteArray& bytes, double target, double& sink)
{
    if (bytes.isEmpty()) {
        std::printf("all glyphs %s: font not found\n", name);
        return;
    }
    // Each side's number of commands over all glyphs (the same work: about equal counts).
    double oursCommands = 0, freetypeCommands = 0;
    const auto ours = [&] {
        const auto font = orin::OpenTypeFont::parse(bytes);
        const int count = font->glyphCount();
        oursCommands = 0;
        // The decoders themselves: the font's outline cache is no part of decoding.
        if (const orin::GlyfOutlines* glyf = font->glyf(); glyf && !font->cff())
            for (int g = 0; g < count; ++g) oursCommands += double(glyf->outline(g).commands().size());
        else
            for (int g = 0; g < count; ++g) oursCommands += double(font->cff()->outline(g).commands().size());
    };
    const auto freetype = [&] {
        const Face face(bytes);
        freetypeCommands = 0;
        for (FT_Long g = 0; g < face.face()->num_glyphs; ++g) freetypeCommands += double(face.load(FT_UInt(g)).size());
    };
    char row[96];
    std::snprintf(row, sizeof row, "all glyphs %s", name);
    printRow(row, interleave(kRounds, ours, freetype), target);
    std::printf("%-34s commands: orin %.0f, freetype %.0f\n", "", oursCommands, freetypeCommands);
    sink += oursCommands + freetypeCommands;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int main()
{
    const QByteArray latinModern = orin::latinModernMathBytes();
    double sink = 0;
    std::printf("font queries and outlines against FreeType decomposing into the same command list; thread CPU "
                "time, %d interleaved rounds\n", kRounds);
    compareQueries(latinModern, sink);
    compareAllGlyphs("TrueType (JetBrains Mono)",
                     fileBytes(testing_support::sourceDir() + QStringLiteral("/assets/fonts/JetBrainsMono-Regular.ttf")), 1.5,
                     sink);
    compareAllGlyphs("CFF (Latin Modern Math)", latinModern, 1.2, sink);
    return sink == 0.5 ? 1 : 0;
}
