#include "orin_latex/fuzz/font_fuzz_target.h"

#include "orin_latex/src/diagnostics/work_meter.h"
#include "orin_latex/src/font/math_font.h"
#include "testing/base/small_stack.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace orin::fuzz {

namespace {

constexpr int kGlyphs = 2000;
constexpr int64_t kCommands = 1'000'000;
// The reads the queries may make: a share of the font's size (the sound fonts read under one
// value a byte), and a fixed part for what the queries' own bounds let a small font cost.
constexpr int64_t kWorkPerByte = 16;
constexpr int64_t kFixedWork = 20'000'000;

struct Run {
    int failures = 0;
    // Commands of the outlines asked for so far (see kCommands).
    int64_t commands = 0;

    // Runs one query; a FontFormatException is the reader's answer to bad bytes and is counted,
    // anything else is a fault.
    template <typename F>
    void ask(F&& query)
    {
        try {
            query();
        } catch (const FontFormatException&) {
            ++failures;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "font fuzz: unexpected %s\n", e.what());
            std::abort();
        }
    }
};

void askFont(Run& run, const OpenTypeFont& font)
{
    run.ask([&] { (void)font.unitsPerEm(); });
    run.ask([&] { (void)font.xHeight(); });
    run.ask([&] {
        for (uint32_t c : {0x20u, 0x41u, 0x78u, 0x222Bu, 0xFFFFu, 0x1D44Eu, 0x10FFFFu}) (void)font.glyphForCodePoint(c);
    });
    int count = 0;
    run.ask([&] { count = std::min(font.glyphCount(), kGlyphs); });
    // Each outline is bounded by the reader; so that one input stays within the fuzzer's
    // time limit under the sanitizers, outlines (and metrics, which draw them) stop once the
    // outlines asked for hold kCommands commands in all.
    for (int g = 0; g < count; ++g) {
        if (run.commands < kCommands)
            run.ask([&] {
                const GlyphPath& path = font.outline(g);
                (void)path.bounds();
                run.commands += path.commands().size();
            });
        run.ask([&] { (void)font.advance(g); });
    }
    run.ask([&] {
        if (const GsubTable* gsub = font.gsub()) (void)gsub->feature(QStringLiteral("ssty"));
    });
}

void askMath(Run& run, const MathFont& math)
{
    for (const char* name : MathConstants::names()) run.ask([&] { (void)math.constant(QString::fromLatin1(name)); });
    run.ask([&] { (void)math.xHeight(); });
    run.ask([&] { (void)math.minConnectorOverlap(); });
    int count = 0;
    run.ask([&] { count = std::min(math.font().glyphCount(), kGlyphs); });
    for (int g = 0; g < count; ++g) {
        if (run.commands < kCommands)
            run.ask([&] {
                (void)math.metrics(g);
                run.commands += math.outline(g).commands().size();
            });
        run.ask([&] {
            (void)math.verticalStretch(g);
            (void)math.horizontalStretch(g);
        });
        run.ask([&] {
            for (int corner = 0; corner < 4; ++corner) (void)math.kernAt(g, MathKernCorner(corner), 0.3);
        });
        run.ask([&] { (void)(math.scriptVariant(g, 1) + math.scriptVariant(g, 2)); });
    }
}

// User coordinates from the input's last bytes, one per axis across its range.
UserCoordinates coordinatesOf(const OpenTypeFont& font, const uint8_t* data, size_t size)
{
    UserCoordinates user;
    const FontVariationAxes* axes = font.axes();
    if (!axes) return user;
    for (qsizetype i = 0; i < axes->axes().size(); ++i) {
        const FontAxis& a = axes->axes()[i];
        const double t = size > size_t(i) ? data[size - 1 - i] / 255.0 : 0.5;
        user.insert(a.tag, a.minimum + t * (a.maximum - a.minimum));
    }
    return user;
}

// Every query asked of one input; the number of FontFormatExceptions they raised.
int exerciseOnce(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Run run;
    std::unique_ptr<MathFont> math;
    std::unique_ptr<OpenTypeFont> plain;
    try {
        math = MathFont::fromBytes(bytes);
    } catch (const FontFormatException&) {
        run.ask([&] { plain = OpenTypeFont::parse(bytes); });
    }
    if (!math && !plain) return run.failures + 1;
    const OpenTypeFont& font = math ? math->font() : *plain;
    askFont(run, font);
    if (math) askMath(run, *math);
    run.ask([&] {
        const UserCoordinates user = coordinatesOf(font, data, size);
        // The root itself (a static font, or the default location) has been asked already.
        if (math) {
            const MathFont& instance = math->instance(user);
            if (&instance == math.get()) return;
            askFont(run, instance.font());
            askMath(run, instance);
        } else if (const OpenTypeFont& instance = font.instance(user); &instance != &font) {
            askFont(run, instance);
        }
    });
    return run.failures;
}

}  // namespace

int exerciseFont(const uint8_t* data, size_t size)
{
    // On a thread with a small stack, so that a recursion the input drives crashes at once.
    int failures = 0;
    int64_t work = 0;
    const bool ended = testing_support::runOnThread([&] {
        failures = exerciseOnce(data, size);
        work = WorkMeter::total();
    });
    if (!ended) {
        std::fprintf(stderr, "font fuzz: the small stack's thread did not end\n");
        std::abort();
    }
    if (work > kFixedWork + kWorkPerByte * int64_t(size)) {
        std::fprintf(stderr, "font fuzz: %lld reads for a font of %zu bytes\n", static_cast<long long>(work), size);
        std::abort();
    }
    return failures;
}

}  // namespace orin::fuzz
