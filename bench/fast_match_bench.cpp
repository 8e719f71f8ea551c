// Anchored tries at every position of a 1 MB source text: the highlighter's fast
// matcher against support::Regex::matchAt, for patterns typical of grammars.
// Goal: the fast matcher at least 4x faster.
#include "orin_highlight/src/engine/fast_match.h"
#include "support/regex.h"

#include <benchmark/benchmark.h>

namespace {

// The benchmark argument is an index into this array. Both registrations take their range from its
// size, so a pattern added here is measured on both sides.
const char* const kPatterns[] = {
    "\\b(?:if|then|else|elif|fi|for|while|do|done|case|esac|function|return)\\b",
    "#.*$",
    "\"",
    "(?<![\\w$.])(?:[0-9]+(?:\\.[0-9]+)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?(?![\\w$])",
    "[A-Za-z_]\\w*",
    "\\$\\{?[A-Za-z_]\\w*\\}?",
    "[+\\-*/%=<>!&|^~?:]+",
    "(?<=^|\\s)--?[A-Za-z][\\w-]*",
};

const QString& sourceText()
{
    static const QString text = [] {
        const QString chunk = QStringLiteral(
            "#!/bin/sh\n# build the thing, then copy it\nfor f in \"$@\"; do\n  if [ -f \"$f\" ]; then\n"
            "    echo \"copying ${f} to $DEST\" >&2\n    cp -v -- \"$f\" \"$DEST/\" || exit 1\n  fi\ndone\n"
            "count=$((count + 1)); ratio=0.75e3\nfunction greet() { printf '%s\\n' \"hello, $1\"; return 0; }\n");
        QString t;
        // Whole chunks are appended, so the text ends slightly above 1,048,576 characters and
        // never in the middle of a line.
        while (t.size() < 1024 * 1024)
            t += chunk;
        return t;
    }();
    return text;
}

void fast(benchmark::State& state)
{
    const QString& text = sourceText();
    // Compiled outside the timed loop, so only matching is measured; a pattern that does not
    // compile is reported as skipped.
    auto fp = orin::highlight::FastPattern::compile(QString::fromLatin1(kPatterns[state.range(0)]), false, false);
    if (!fp) {
        state.SkipWithError("pattern did not compile");
        return;
    }
    orin::highlight::FastRun run;
    for (auto _ : state) {
        long long found = 0;
        // A match does not move the position past its end, so matches overlap: the identifier
        // pattern on "for" counts three, at f, o and r.
        for (int p = 0; p < text.size(); ++p)
            found += fp->matchAt(text, p, run) >= 0;
        benchmark::DoNotOptimize(found);
    }
    // QString holds UTF-16, two bytes per character, so one iteration counts as about 2 MB.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void regex(benchmark::State& state)
{
    const QString& text = sourceText();
    support::RegexOptions o;
    // Lets ^ and $ match at line breaks, which the comment pattern needs to end at each line of
    // the text.
    o.multiline = true;
    const support::Regex re(QString::fromLatin1(kPatterns[state.range(0)]), o);
    for (auto _ : state) {
        long long found = 0;
        for (qsizetype p = 0; p < text.size(); ++p)
            found += re.matchAt(text, p).hasMatch();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

} // namespace

// Arguments 0 to 7, one row per pattern; rows of fast and regex with the same argument belong
// together.
BENCHMARK(fast)->DenseRange(0, int(std::size(kPatterns)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(regex)->DenseRange(0, int(std::size(kPatterns)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
