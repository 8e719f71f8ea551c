// Times the engine's layout of each corpus formula (parse and layout less parse alone)
// against HarfBuzz shaping once, as one run, the code points that layout draws, and each
// hostile chain at 20,000 steps against itself at 10,000.
//
// corpus: parse, prepareFormula and layoutAt per formula over the expansion corpus and the
// display formulas of latex_layout_corpus.txt, with the shaper the math view lays out with
// (the one ParagraphTextShaper of the view's text fonts, shared by every formula as in the
// view; fonts decoded and its measures warm before timing); parse alone over the same lines
// is the anchor of the same run. Two HarfBuzz floors, each shaping one plain run per formula
// in Latin Modern Math: the source floor shapes the formula's source (what parsing reads),
// the glyph floor the code points of the glyphs and the characters of the text runs its
// layout draws, collected by a dry run before timing (a size variant, assembly part or
// script alternate counts as the code point it was made for): a layout cannot cost less
// than shaping what it draws once. The cold first formula of the process is reported apart.
// At the end, when the corpus benchmarks ran, the four sides (parse and layout, parse alone
// and the two floors) run in turn over the corpus, round after round in thread CPU time, and
// the run prints the medians and the spread (min, median, max) of the per-round ratios:
// layout alone (parse plus layout less parse alone) against the glyph floor and parse alone
// against the source floor.
//
// hostile: parse plus layout of long chains, deep nestings and huge arrays, each with its
// peak resident memory (and its growth over the resident size before the case). At the end,
// when they ran, every chain's 20,000 and 10,000 cases run in turn for seven rounds in thread
// CPU time, each side from a settled heap, and the run prints their median times and the
// median of the per-round ratios. Targets:
// each case under 1 s and 512 MB, a chain's doubling at most 2.5 times, layout alone at most
// 5 times the glyph floor.
//
// `--pass layout|parse|sourcefloor|glyphfloor [PASSES [FORMULAS]]` instead runs untimed passes
// (1 by default) of one side over the corpus, or over the file FORMULAS (one display formula a
// line), each formula in `passLayout` (parse, layout and the release of both), `passParse`
// (parse and its release), `passSourceFloor` or `passGlyphFloor`, for counting instructions;
// layout less parse is the layout's share:
//   valgrind --tool=callgrind --toggle-collect='*passLayout*' latex_layout_bench --pass layout
#include "bench/bench_memory.h"
#include "bench/bench_rounds.h"
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex_view/src/math_cache.h"
#include "testing/base/source_paths.h"

#include <benchmark/benchmark.h>
#include <hb.h>
#include <malloc.h>

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Formula {
    QString text;
    bool display = false;
};

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The formulas of a file, one a line.
std::vector<Formula> formulasOf(const QString& path, bool display)
{
    std::vector<Formula> formulas;
    for (const QString& line : linesOf(path))
        formulas.push_back({line, display});
    return formulas;
}

// The expansion corpus in text style, then the display formulas.
std::vector<Formula> corpus()
{
    const QString dir = testing_support::sourceDir() + QStringLiteral("/bench/");
    std::vector<Formula> formulas = formulasOf(dir + QStringLiteral("latex_expand_corpus.txt"), false);
    const std::vector<Formula> display = formulasOf(dir + QStringLiteral("latex_layout_corpus.txt"), true);
    formulas.insert(formulas.end(), display.begin(), display.end());
    return formulas;
}

// The user macros the expansion corpus relies on (as latex_parse_bench gives them).
orin::ParseOptions corpusOptions()
{
    orin::ParseOptions options;
    options.macros.insert(QStringLiteral("\\R"), QStringLiteral("\\mathbb{R}"));
    options.macros.insert(QStringLiteral("\\N"), QStringLiteral("\\mathbb{N}"));
    options.macros.insert(QStringLiteral("\\C"), QStringLiteral("\\mathbb{C}"));
    options.macros.insert(QStringLiteral("\\abs"), QStringLiteral("\\left|#1\\right|"));
    options.macros.insert(QStringLiteral("\\norm"), QStringLiteral("\\left\\|#1\\right\\|"));
    options.macros.insert(QStringLiteral("\\pd"), QStringLiteral("\\frac{\\partial #1}{\\partial #2}"));
    return options;
}

std::shared_ptr<const orin::MathLayout> layOut(const Formula& formula, const orin::ParseOptions& options,
                                              const std::shared_ptr<orin::TextShaper>& shaper)
{
    orin::LayoutOptions layoutOptions;
    layoutOptions.displayMode = formula.display;
    return orin::prepareFormula(orin::parseLatex(formula.text, options), layoutOptions, shaper).layoutAt();
}

// The shaper the math view lays formulas out with: the one of its default text fonts.
std::shared_ptr<orin::TextShaper> viewShaper() { return orin::MathCache::shaperFor(orin::MathTextFonts()); }

benchmark::Counter perFormula(const benchmark::State& state, size_t formulas)
{
    return benchmark::Counter(double(formulas) * double(state.iterations()),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// Set when the corpus benchmarks ran: the interleaved comparison follows them.
bool corpusRan = false;

// Registered first, so it meets the layout's caches (glyph metrics, tables) unfilled.
void BM_corpus_ColdFirstFormula(benchmark::State& state)
{
    const std::vector<Formula> formulas = corpus();
    const orin::ParseOptions options = corpusOptions();
    const auto shaper = viewShaper();
    for (auto _ : state)
        benchmark::DoNotOptimize(layOut(formulas.front(), options, shaper));
}
BENCHMARK(BM_corpus_ColdFirstFormula)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_corpus_ParseAndLayout(benchmark::State& state)
{
    const std::vector<Formula> formulas = corpus();
    const orin::ParseOptions options = corpusOptions();
    const auto shaper = viewShaper();
    for (auto _ : state) {
        for (const Formula& formula : formulas)
            benchmark::DoNotOptimize(layOut(formula, options, shaper));
    }
    state.counters["us/formula"] = perFormula(state, formulas.size());
    corpusRan = true;
}
BENCHMARK(BM_corpus_ParseAndLayout)->Unit(benchmark::kMillisecond);

// The anchor: parsing alone over the same lines.
void BM_corpus_ParseAlone(benchmark::State& state)
{
    const std::vector<Formula> formulas = corpus();
    const orin::ParseOptions options = corpusOptions();
    for (auto _ : state) {
        for (const Formula& formula : formulas)
            benchmark::DoNotOptimize(orin::parseLatex(formula.text, options).root());
    }
    state.counters["us/formula"] = perFormula(state, formulas.size());
}
BENCHMARK(BM_corpus_ParseAlone)->Unit(benchmark::kMillisecond);

// Latin Modern Math in HarfBuzz with one buffer, made before timing.
class HarfBuzzRun {
public:
    HarfBuzzRun()
        : _bytes(orin::latinModernMathBytes()),
          _blob(hb_blob_create(_bytes.constData(), unsigned(_bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                               nullptr)),
          _face(hb_face_create(_blob, 0)), _font(hb_font_create(_face)), _buffer(hb_buffer_create())
    {
    }
    ~HarfBuzzRun()
    {
        hb_buffer_destroy(_buffer);
        hb_font_destroy(_font);
        hb_face_destroy(_face);
        hb_blob_destroy(_blob);
    }
    HarfBuzzRun(const HarfBuzzRun&) = delete;
    HarfBuzzRun& operator=(const HarfBuzzRun&) = delete;

    // Shapes the text as one run; returns the number of glyphs.
    unsigned shape(const QString& text)
    {
        hb_buffer_clear_contents(_buffer);
        hb_buffer_add_utf16(_buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()), 0,
                            int(text.size()));
        return shaped();
    }
    unsigned shape(const std::vector<uint32_t>& points)
    {
        hb_buffer_clear_contents(_buffer);
        hb_buffer_add_utf32(_buffer, points.data(), int(points.size()), 0, int(points.size()));
        return shaped();
    }

private:
    unsigned shaped()
    {
        hb_buffer_guess_segment_properties(_buffer);
        hb_shape(_font, _buffer, nullptr, 0);
        return hb_buffer_get_length(_buffer);
    }

    QByteArray _bytes;
    hb_blob_t* _blob;
    hb_face_t* _face;
    hb_font_t* _font;
    hb_buffer_t* _buffer;
};

// The code point each glyph of a math font stands for: its character map reversed, then
// the size variants, assembly parts and script alternates of those glyphs.
std::unordered_map<int, uint32_t> codePointsOfGlyphs(const orin::MathFont& font)
{
    std::unordered_map<int, uint32_t> points;
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (const int g = font.glyph(cp))
            points.emplace(g, cp);
    }
    std::vector<std::pair<int, uint32_t>> made;
    for (const auto& [glyph, cp] : points) {
        for (const std::optional<orin::StretchInfo>& stretch : {font.verticalStretch(glyph), font.horizontalStretch(glyph)}) {
            if (!stretch)
                continue;
            for (const auto& variant : stretch->variants)
                made.emplace_back(variant.first, cp);
            for (const orin::StretchPart& part : stretch->parts)
                made.emplace_back(part.glyph, cp);
        }
        for (const int level : {1, 2})
            made.emplace_back(font.scriptVariant(glyph, level), cp);
    }
    for (const auto& [glyph, cp] : made)
        points.emplace(glyph, cp);  // a glyph of its own code point keeps it
    return points;
}

// The dry run: for each formula, the code points of the glyphs and text runs its layout draws,
// in order (a glyph standing for no code point is left out; `glyphItems` counts the glyphs
// and the text runs' code points).
std::vector<std::vector<uint32_t>> drawnCodePoints(const std::vector<Formula>& formulas, size_t& glyphItems)
{
    const orin::ParseOptions options = corpusOptions();
    const auto shaper = viewShaper();
    std::unordered_map<const orin::MathFont*, std::unordered_map<int, uint32_t>> fonts;
    std::vector<std::vector<uint32_t>> runs;
    for (const Formula& formula : formulas) {
        std::vector<uint32_t> run;
        const std::shared_ptr<const orin::MathLayout> layout = layOut(formula, options, shaper);
        for (const orin::DisplayItem& item : *layout->items()) {
            if (const auto* t = item.as<orin::TextItem>()) {
                for (const uint32_t point : t->text.toUcs4()) {
                    run.push_back(point);
                    ++glyphItems;
                }
                continue;
            }
            const auto* g = item.as<orin::GlyphItem>();
            if (!g || !g->font)
                continue;
            ++glyphItems;
            auto found = fonts.find(g->font);
            if (found == fonts.end())
                found = fonts.emplace(g->font, codePointsOfGlyphs(*g->font)).first;
            if (const auto point = found->second.find(g->glyph); point != found->second.end())
                run.push_back(point->second);
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// The source floor: each formula's source shaped once as one plain run.
void BM_corpus_HarfBuzzSourceFloor(benchmark::State& state)
{
    const std::vector<Formula> formulas = corpus();
    HarfBuzzRun harfBuzz;
    unsigned glyphs = 0;
    for (auto _ : state) {
        for (const Formula& formula : formulas)
            glyphs += harfBuzz.shape(formula.text);
    }
    benchmark::DoNotOptimize(glyphs);
    state.counters["us/formula"] = perFormula(state, formulas.size());
}
BENCHMARK(BM_corpus_HarfBuzzSourceFloor)->Unit(benchmark::kMillisecond);

// The glyph floor: the code points each formula's layout draws shaped once as one plain run.
void BM_corpus_HarfBuzzGlyphFloor(benchmark::State& state)
{
    const std::vector<Formula> formulas = corpus();
    size_t glyphItems = 0;
    const std::vector<std::vector<uint32_t>> runs = drawnCodePoints(formulas, glyphItems);
    HarfBuzzRun harfBuzz;
    unsigned glyphs = 0;
    for (auto _ : state) {
        for (const std::vector<uint32_t>& run : runs)
            glyphs += harfBuzz.shape(run);
    }
    benchmark::DoNotOptimize(glyphs);
    state.counters["us/formula"] = perFormula(state, runs.size());
}
BENCHMARK(BM_corpus_HarfBuzzGlyphFloor)->Unit(benchmark::kMillisecond);

QString repeated(const QString& piece, int count)
{
    QString text;
    text.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

QString nested(const QString& open, const QString& inner, const QString& close, int depth)
{
    return repeated(open, depth) + inner + repeated(close, depth);
}

struct HostileCase {
    std::string name;
    std::function<QString()> formula;
};

// The chains, each at 10,000 and 20,000 steps.
std::vector<HostileCase> chains()
{
    std::vector<HostileCase> cases;
    for (const int n : {10000, 20000}) {
        const std::string size = std::to_string(n);
        cases.push_back({"chain/DoubleScripts/" + size, [n] { return "x" + repeated(QStringLiteral("^1"), n); }});
        cases.push_back({"chain/CombiningMarks/" + size, [n] { return "x" + QString(n, QChar(0x301)); }});
        cases.push_back(
            {"chain/OoalignCells/" + size, [n] { return "\\ooalign{" + repeated(QStringLiteral("a\\cr "), n) + "}"; }});
        cases.push_back({"chain/UndefinedNames/" + size, [n] {
                             // Each a name of its own, so no fix found for one serves the next.
                             QString formula;
                             for (int i = 0; i < n; ++i) {
                                 formula += QStringLiteral("\\zq");
                                 for (const QChar digit : QString::number(i))
                                     formula += QChar(u'a' + (digit.unicode() - u'0'));
                                 formula += u' ';
                             }
                             return formula;
                         }});
        cases.push_back({"chain/UnaryInfC/" + size, [n] {
                             return "\\begin{prooftree}\\AxiomC{A}" + repeated(QStringLiteral("\\UnaryInfC{B}"), n) +
                                    "\\end{prooftree}";
                         }});
    }
    return cases;
}

// Every construct as deep as the parser's default limits let it nest without an error.
std::vector<HostileCase> nestings()
{
    return {
        {"nested/Braces", [] { return nested("{", "x", "}", 128); }},
        {"nested/LeftRight", [] { return nested("\\left(", "x", "\\right)", 128); }},
        {"nested/Frac", [] { return nested("\\frac{", "x", "}{y}", 64); }},
        {"nested/Matrix", [] { return nested("\\begin{matrix}", "x", "\\end{matrix}", 128); }},
        {"nested/TextMath", [] { return nested("\\text{$", "x", "$}", 42); }},
        {"nested/FontSwitch", [] { return nested("{\\bf ", "x", "}", 64); }},
        {"nested/Sqrt", [] { return nested("\\sqrt{", "x", "}", 64); }},
        {"nested/Superscript", [] { return nested("x^{", "x", "}", 128); }},
        {"nested/Overbrace", [] { return nested("\\overbrace{", "x", "}", 64); }},
        {"nested/ExtArrow", [] { return nested("\\xrightarrow{", "x", "}", 64); }},
        {"nested/Boxed", [] { return nested("\\boxed{", "x", "}", 64); }},
        {"nested/Itemize", [] { return nested("\\begin{itemize}\\item ", "x", "\\end{itemize}", 128); }},
    };
}

std::vector<HostileCase> arrays()
{
    return {
        {"array/Pmatrix200x200",
         [] {
             const QString row = repeated(QStringLiteral("x&"), 199) + "x\\\\";
             return "\\begin{pmatrix}" + repeated(row, 200) + "\\end{pmatrix}";
         }},
        {"array/HlineRows20000",
         [] { return "\\begin{array}{c}" + repeated(QStringLiteral("\\hline a\\\\"), 20000) + "\\end{array}"; }},
        {"array/Parbox5000Words", [] { return "\\parbox{1em}{" + repeated(QStringLiteral("word "), 5000) + "}"; }},
        {"array/Dotfill30000",
         [] {
             return "\\begin{array}{p{1600em}}" + repeated(QStringLiteral("\\dotfill\\\\"), 30000) + "\\end{array}";
         }},
        {"array/BentCrossingArrows2000",
         [] {
             return "\\begin{tikzcd}A " + repeated(QStringLiteral("\\arrow[r, bend left, crossing over] "), 2000) +
                    "& B\\end{tikzcd}";
         }},
    };
}

// A loop at the end of a 1 MB input, where the expansion limit is ten million.
std::vector<HostileCase> loops()
{
    return {{"loop/DefAtTheEndOf1MB", [] { return u'%' + QString(1 << 20, u'x') + "\n\\def\\a{\\a}\\a"; }}};
}

// Set when the hostile benchmarks ran: the chains' doublings follow them.
bool hostileRan = false;

void runHostile(benchmark::State& state, const HostileCase& c)
{
    const QString formula = c.formula();
    const auto shaper = viewShaper();
    long long peak = 0;
    long long growth = 0;
    bool errorLayout = false;
    double items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const long long before = statusKiB("VmRSS");
        state.ResumeTiming();
        const std::shared_ptr<const orin::MathLayout> layout = layOut(Formula{formula}, {}, shaper);
        state.PauseTiming();
        peak = std::max(peak, statusKiB("VmHWM"));
        growth = std::max(growth, statusKiB("VmHWM") - before);
        items = double(layout->items()->size());
        const auto* text = layout->items()->size() == 1 ? layout->items()->front().as<orin::TextItem>() : nullptr;
        errorLayout = text && layout->items()->front().color == orin::LatexColor(0xFFCC0000u);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = double(peak) / 1024;
    state.counters["growth_MB"] = double(growth) / 1024;
    state.counters["items"] = items;
    state.counters["error_layout"] = errorLayout ? 1 : 0;
    hostileRan = true;
}

void registerHostile()
{
    std::vector<HostileCase> cases = chains();
    for (std::vector<HostileCase> more : {nestings(), arrays(), loops()})
        cases.insert(cases.end(), more.begin(), more.end());
    for (const HostileCase& c : cases) {
        benchmark::RegisterBenchmark(("BM_hostile/" + c.name).c_str(),
                                     [c](benchmark::State& state) { runHostile(state, c); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
}

// The sides of a pass, each formula in a call of its own (so that a profile finds them apart
// from the warm-up's calls of the same work).
[[gnu::noinline]] void passLayout(const Formula& formula, const orin::ParseOptions& options,
                                  const std::shared_ptr<orin::TextShaper>& shaper)
{
    benchmark::DoNotOptimize(layOut(formula, options, shaper));
}

[[gnu::noinline]] void passParse(const Formula& formula, const orin::ParseOptions& options)
{
    benchmark::DoNotOptimize(orin::parseLatex(formula.text, options).root());
}

[[gnu::noinline]] void passSourceFloor(HarfBuzzRun& harfBuzz, const Formula& formula)
{
    benchmark::DoNotOptimize(harfBuzz.shape(formula.text));
}

[[gnu::noinline]] void passGlyphFloor(HarfBuzzRun& harfBuzz, const std::vector<uint32_t>& run)
{
    benchmark::DoNotOptimize(harfBuzz.shape(run));
}

enum class Side { layout, parse, sourceFloor, glyphFloor };
constexpr int kSides = 4;

// The corpus and what each side needs, made before anything is timed.
struct CorpusSides {
    std::vector<Formula> formulas;
    orin::ParseOptions options = corpusOptions();
    std::shared_ptr<orin::TextShaper> shaper = viewShaper();
    size_t glyphItems = 0;
    std::vector<std::vector<uint32_t>> runs = drawnCodePoints(formulas, glyphItems);
    HarfBuzzRun harfBuzz;

    // A pass of every side, outside the pass functions (fonts and shared tables loaded before
    // anything is timed or counted).
    explicit CorpusSides(std::vector<Formula> lines = corpus()) : formulas(std::move(lines))
    {
        for (size_t i = 0; i < formulas.size(); ++i) {
            benchmark::DoNotOptimize(layOut(formulas[i], options, shaper));
            benchmark::DoNotOptimize(orin::parseLatex(formulas[i].text, options).root());
            benchmark::DoNotOptimize(harfBuzz.shape(formulas[i].text) + harfBuzz.shape(runs[i]));
        }
    }

    // One pass of `side` over the corpus.
    void pass(Side side)
    {
        for (size_t i = 0; i < formulas.size(); ++i) {
            switch (side) {
            case Side::layout: passLayout(formulas[i], options, shaper); break;
            case Side::parse: passParse(formulas[i], options); break;
            case Side::sourceFloor: passSourceFloor(harfBuzz, formulas[i]); break;
            case Side::glyphFloor: passGlyphFloor(harfBuzz, runs[i]); break;
            }
        }
    }
};

// The four sides in turn, `rounds` rounds of `passes` passes each, the side that goes first
// moving on by one every round; prints the medians of the per-round figures.
void compareCorpus(int rounds, int passes)
{
    CorpusSides c;
    std::vector<double> micros[kSides];  // per formula, each round
    std::vector<double> layoutRatios, parseRatios;
    for (int round = 0; round < rounds; ++round) {
        double seconds[kSides];
        for (int i = 0; i < kSides; ++i) {
            const int side = (round + i) % kSides;
            seconds[side] = threadTime([&] {
                for (int pass = 0; pass < passes; ++pass)
                    c.pass(Side(side));
            });
        }
        for (int side = 0; side < kSides; ++side)
            micros[side].push_back(seconds[side] * 1e6 / (double(passes) * double(c.formulas.size())));
        layoutRatios.push_back((seconds[int(Side::layout)] - seconds[int(Side::parse)]) / seconds[int(Side::glyphFloor)]);
        parseRatios.push_back(seconds[int(Side::parse)] / seconds[int(Side::sourceFloor)]);
    }
    double units = 0, points = 0;
    for (const Formula& formula : c.formulas)
        units += double(formula.text.size());
    for (const std::vector<uint32_t>& run : c.runs)
        points += double(run.size());
    const double n = double(c.formulas.size());
    const double layout = median(micros[int(Side::layout)]), parse = median(micros[int(Side::parse)]);
    std::printf("corpus: %d interleaved rounds of %d passes, thread CPU time, medians; the view's shaper\n", rounds,
                passes);
    std::printf("corpus: parse+layout %.2f us/formula, parse alone %.2f us/formula (anchor), layout alone %.2f "
                "us/formula\n",
                layout, parse, layout - parse);
    std::printf("corpus: HarfBuzz source floor %.2f us/formula (%.1f code units), glyph floor %.2f us/formula "
                "(%.1f code points for %.1f glyphs drawn)\n",
                median(micros[int(Side::sourceFloor)]), units / n, median(micros[int(Side::glyphFloor)]), points / n,
                double(c.glyphItems) / n);
    printSpread("corpus: layout alone / glyph floor", layoutRatios, 5);
    printSpread("corpus: parse alone / source floor", parseRatios);
}

// Passes of one side (layout, parse, sourcefloor or glyphfloor) over the corpus or the
// formulas of a file; false for another name or an unreadable or empty file.
bool passesOf(const std::string& name, int passes, const char* formulasFile)
{
    const char* names[kSides] = {"layout", "parse", "sourcefloor", "glyphfloor"};
    const auto found = std::find(std::begin(names), std::end(names), name);
    if (found == std::end(names)) {
        std::fprintf(stderr, "latex layout: unknown side %s\n", name.c_str());
        return false;
    }
    std::vector<Formula> formulas = formulasFile ? formulasOf(QString::fromLocal8Bit(formulasFile), true) : corpus();
    if (formulas.empty()) {
        std::fprintf(stderr, "latex layout: no formulas in %s\n", formulasFile ? formulasFile : "the corpus");
        return false;
    }
    CorpusSides c(std::move(formulas));
    for (int pass = 0; pass < passes; ++pass)
        c.pass(Side(found - std::begin(names)));
    std::printf("latex layout: %d %s passes over %zu formulas\n", passes, name.c_str(), c.formulas.size());
    return true;
}

// The thread CPU seconds of laying out `formula`, from a settled heap: what earlier layouts
// freed is given back first, untimed, so that no side pays for the heap work another
// side's release left behind (the side going first would), and the layout is released
// untimed after.
double settledLayout(const Formula& formula, const std::shared_ptr<orin::TextShaper>& shaper)
{
    malloc_trim(0);
    std::shared_ptr<const orin::MathLayout> kept;
    const double seconds = threadTime([&] { kept = layOut(formula, {}, shaper); });
    kept.reset();
    return seconds;
}

// Every chain at 20,000 steps against itself at 10,000, in turn for `rounds` rounds in
// thread CPU time, each side from a settled heap (settledLayout): the medians and the
// median ratio.
void compareChains(int rounds)
{
    const std::vector<HostileCase> cases = chains();
    const size_t half = cases.size() / 2;  // the 10,000 cases, then the 20,000 ones in the same order
    const auto shaper = viewShaper();
    for (size_t i = 0; i < half; ++i) {
        const Formula shorter{cases[i].formula()}, longer{cases[i + half].formula()};
        Rounds r;
        for (int round = 0; round < rounds; ++round)
            addTimedRound(r, round, [&] { return settledLayout(longer, shaper); },
                          [&] { return settledLayout(shorter, shaper); });
        const std::string& name = cases[i].name;
        const RatioRange ratio = r.ratioRange();
        std::printf("%s: 20000 %.1f ms, 10000 %.1f ms, ratio min %.2f, median %.2f, max %.2f (target <= 2.5)\n",
                    name.substr(0, name.rfind('/')).c_str(), median(r.ours) * 1e3, median(r.anchor) * 1e3, ratio.min,
                    ratio.median, ratio.max);
    }
}

void printFigures()
{
    if (corpusRan)
        compareCorpus(15, 4);
    if (hostileRan)
        compareChains(7);
}

}  // namespace

int main(int argc, char** argv)
{
    // The view's shaper measures text with the platform's paragraph layout.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The fonts are decoded before anything is timed.
    orin::MathFont::latinModern();
    orin::MathFont::stixTwo();
    if (argc >= 3 && std::string(argv[1]) == "--pass") {
        return passesOf(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1, argc >= 5 ? argv[4] : nullptr) ? 0 : 2;
    }
    registerHostile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    return 0;
}
