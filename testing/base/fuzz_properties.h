#pragma once
// The two properties the fuzz targets of the markdown parser, the highlighter and the JSON
// reader hold besides running clean under the sanitizers:
//   cost   the work of an input, as a count its library keeps (never a time), is at most
//          `perUnit` per code unit of it, and the input grown costs at most 2.2 × per
//          doubling (with a small allowance for fixed costs; checkCost)
//   stack  the work runs on a thread of 256 KiB of stack (testing/base/small_stack.h)
//   memory the bytes the work of the input grown to kGrowthSettled units holds at its peak,
//          beyond what was held before, are at most `perUnit` per code unit of it, with an
//          allowance for fixed costs (checkPeakMemory)
// The bytes held are read from the sanitizer's allocator where the process runs on it and
// from the heap's figures where not (heapBytesHeld, peakBytesOf), for the tests too.
// A broken property is printed and aborts, which libFuzzer reports as a finding. The replay
// runs every seed and regression through the same target in the ordinary build.
#include "testing/base/fuzz_inputs.h"
#include "testing/base/small_stack.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The sanitizer runtime's allocator interface, declared here because GCC ships no header for
// it; weak, so each is null in a process without the runtime.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
}

namespace testing_support {

[[noreturn]] inline void brokenProperty(const char* target, const QString& what)
{
    std::fprintf(stderr, "%s: broken property: %s\n", target, qPrintable(what));
    std::abort();
}

// The growth: the work each doubling of the grown input adds, which for a cost linear in
// the input is the same at every doubling (a fixed set-up cost drops out) and for a cost
// n^a grows 2^a × per doubling; at most 2.2 × is asked, as of the input grown. It is
// measured from `kGrowthBase` code units on. What a short input opens and never closes
// (quotes, spans, template strings) piles up as it is grown, one level a copy or more, and
// once the library's cap on the depth is reached the rest is read in another state at
// another work per unit: a bend between two straight lines, which makes the doublings
// around it look steep. So a steep doubling is measured again at twice the size, until the
// cap has been passed (`depthCap` copies) and at least `kGrowthSettled` units; a cost
// that grows faster than the input stays steep all the way (at most `kGrowthCeiling`).
inline constexpr qsizetype kGrowthBase = 4096;
inline constexpr qsizetype kGrowthSettled = 65536;
inline constexpr qsizetype kGrowthCeiling = qsizetype(1) << 20;

// Aborts unless the work is at most `perUnit` per code unit at every size measured and
// the growth (above) holds. `workOf(copies)` is the work of the input grown to `copies`
// copies of itself (1: the input); `units` the code units of one copy. The allowance:
// `slack` steps at each size (an empty input still costs its set-up).
inline void checkCost(const char* target, qsizetype units, const std::function<int64_t(int)>& workOf,
                      int64_t perUnit, int64_t slack, int depthCap = 1)
{
    units = std::max<qsizetype>(units, 1);
    const auto measured = [&](int copies) {
        const int64_t work = workOf(copies);
        if (work > perUnit * int64_t(copies) * units + slack)
            brokenProperty(target, QStringLiteral("the work of %1 for %2 copies of %3 units: over %4 per unit")
                                       .arg(work).arg(copies).arg(units).arg(perUnit));
        return work;
    };
    measured(1);
    const qsizetype limit = std::min(std::max(kGrowthSettled, 4 * qsizetype(depthCap) * units), kGrowthCeiling);
    const int first = int((kGrowthBase + units - 1) / units);
    int copies = first;
    int64_t once = measured(copies), twice = measured(2 * copies), fourTimes = measured(4 * copies);
    while (double(fourTimes - twice) > 2.2 * double(twice - once) + double(slack)) {
        if (8 * qsizetype(copies) * units > limit)
            brokenProperty(target, QStringLiteral("the work a doubling adds grew from %1 to %2 at %3 units, and more "
                                                  "than 2.2 × at every doubling from %4 units")
                                       .arg(twice - once).arg(fourTimes - twice).arg(4 * copies * units)
                                       .arg(first * units));
        copies *= 2;
        once = twice;
        twice = fourTimes;
        fourTimes = measured(4 * copies);
    }
}

namespace detail {

// Whether the process runs on the sanitizer's allocator, which tells every allocation and
// release (the heap's own figures then say nothing: its quarantine keeps released memory
// resident).
inline bool onSanitizerAllocator()
{
    return __sanitizer_get_current_allocated_bytes && __sanitizer_get_allocated_size &&
           __sanitizer_install_malloc_and_free_hooks;
}

// Under the sanitizer the bytes held and their peak are counted exactly by its hooks.
inline std::atomic<int64_t> heldBytes{0};
inline std::atomic<int64_t> peakHeldBytes{0};
inline void onAllocate(const volatile void*, size_t size)
{
    const int64_t held = heldBytes += int64_t(size);
    int64_t peak = peakHeldBytes.load();
    while (held > peak && !peakHeldBytes.compare_exchange_weak(peak, held)) {
    }
}
inline void onRelease(const volatile void* p) { heldBytes -= int64_t(__sanitizer_get_allocated_size(p)); }

// Otherwise the process's resident bytes: the allocator gives back what it holds free
// (else the work would reuse it unseen), and their peak (VmHWM) is set back to the current
// count (VmRSS) before the work, as Linux does on "5" written to clear_refs.
inline std::optional<int64_t> statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return std::nullopt;
}

} // namespace detail

// The bytes the program's allocations hold now: the sanitizer allocator's count where the
// process runs on it, else the heap's (glibc: in use from its arenas and mapped alone);
// none where the platform cannot tell. Differences of two readings are what work kept.
inline std::optional<int64_t> heapBytesHeld()
{
    if (detail::onSanitizerAllocator())
        return int64_t(__sanitizer_get_current_allocated_bytes());
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#else
    return std::nullopt;
#endif
}

// The bytes `work` held at its peak beyond those held when it began; none where the
// platform cannot tell.
inline std::optional<int64_t> peakBytesOf(const std::function<void()>& work)
{
    if (detail::onSanitizerAllocator()) {
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(detail::onAllocate, detail::onRelease) != 0;
        if (!installed)
            return std::nullopt;
        const int64_t before = detail::heldBytes.load();
        detail::peakHeldBytes = before;
        work();
        return detail::peakHeldBytes.load() - before;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return std::nullopt;
    clear.close();
    const std::optional<int64_t> before = detail::statusBytes("VmRSS:");
    work();
    const std::optional<int64_t> peak = detail::statusBytes("VmHWM:");
    if (!before || !peak)
        return std::nullopt;
    return std::max<int64_t>(0, *peak - *before);
}

// Aborts when the work of the input grown to kGrowthSettled code units (`run(copies)`, as
// checkCost's `workOf`) holds more than `perUnit` bytes per unit at its peak, beyond `slack`.
inline void checkPeakMemory(const char* target, qsizetype units, const std::function<void(int)>& run,
                            int64_t perUnit, int64_t slack)
{
    units = std::max<qsizetype>(units, 1);
    const int copies = int(std::max<qsizetype>(1, kGrowthSettled / units));
    const std::optional<int64_t> peak = peakBytesOf([&] { run(copies); });
    if (peak && *peak > perUnit * copies * units + slack)
        brokenProperty(target, QStringLiteral("%1 copies of %2 units held %3 bytes at the peak: over %4 a unit")
                                   .arg(copies).arg(units).arg(*peak).arg(perUnit));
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
        files += filesOf(QString::fromLocal8Bit(argv[i]));
    for (const QString& file : std::as_const(files)) {
        const QByteArray bytes = readFile(file);
        exercise(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs replayed: ok\n", static_cast<long long>(files.size()));
    return files.isEmpty() ? 1 : 0;
}

} // namespace testing_support
