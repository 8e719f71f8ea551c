#pragma once
// The two properties the fuzz targets of the markdown parser, the highlighter and the JSON
// reader hold besides running clean under the sanitizers:
//   cost   the work of an input, as a count its library keeps (never a time), is at most
//          `perUnit` per code unit of it, and the input grown from twice to four times
//          costs at most 2.2 × per doubling (with a small allowance for fixed costs)
//   stack  the work runs on a thread of 256 KiB of stack (testing/small_stack.h)
// A broken property is printed and aborts, which libFuzzer reports as a finding. The replay
// runs every seed and regression through the same target in the ordinary build.
#include "orin_latex/fuzz/replay_inputs.h"
#include "testing/small_stack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testing_support {

[[noreturn]] inline void brokenProperty(const char* target, const QString& what)
{
    std::fprintf(stderr, "%s: broken property: %s\n", target, qPrintable(what));
    std::abort();
}

// Work of one input at each of its sizes: the input, twice and four times grown.
struct GrowthWork {
    qsizetype units = 0; // code units of the input once
    int64_t once = 0, twice = 0, fourTimes = 0;
};

// Aborts unless the work is bounded per unit and grows at most 2.2 × per doubling. The
// allowance: `slack` steps at each size (an empty input still costs its set-up).
inline void checkCost(const char* target, const GrowthWork& w, int64_t perUnit, int64_t slack)
{
    const auto bound = [&](int64_t work, qsizetype units, const char* size) {
        if (work > perUnit * int64_t(units) + slack)
            brokenProperty(target, QStringLiteral("%1 work of %2 for %3 units (%4): over %5 per unit")
                                       .arg(QLatin1String(size)).arg(work).arg(units).arg(work / std::max<qsizetype>(units, 1))
                                       .arg(perUnit));
    };
    bound(w.once, w.units, "the input's");
    bound(w.twice, 2 * w.units, "twice the input's");
    bound(w.fourTimes, 4 * w.units, "four times the input's");
    if (double(w.fourTimes) > 2.2 * double(w.twice) + double(slack))
        brokenProperty(target, QStringLiteral("the work grew from %1 to %2 when the input doubled from %3 units")
                                   .arg(w.twice).arg(w.fourTimes).arg(2 * w.units));
}

// Runs `work` on a 256 KiB stack; a failure there (an exception) breaks the property.
inline void onSmallStack(const char* target, const std::function<void()>& work)
{
    if (const std::optional<QString> failure = runOnSmallThread(work))
        brokenProperty(target, QStringLiteral("threw on a small stack: ") + *failure);
}

// The replay of a fuzz target: each file named, and each file of each folder named.
inline int replayInputs(int argc, char** argv, void (*exercise)(const uint8_t*, size_t))
{
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files += orin::fuzz::filesOf(QString::fromLocal8Bit(argv[i]));
    for (const QString& file : std::as_const(files)) {
        const QByteArray bytes = orin::fuzz::readFile(file);
        exercise(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs replayed: ok\n", static_cast<long long>(files.size()));
    return files.isEmpty() ? 1 : 0;
}

} // namespace testing_support
