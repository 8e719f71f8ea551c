// Replays the font fuzzer's inputs under the normal build: the seeds (which must raise
// nothing), the saved regressions, and mutants of both math fonts with bytes overwritten in
// their table directory, their table headers and anywhere inside their tables, made from a
// fixed seed.
//   font_fuzz_replay SEED_OR_DIR... [--regressions DIR] [--mutants N]
#include "orin_latex/fuzz/font_fuzz_target.h"
#include "testing/base/fuzz_inputs.h"
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/font_reader.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>

#include <cstdio>
#include <random>

namespace {

using testing_support::filesOf;
using testing_support::readFile;

int run(const QByteArray& bytes)
{
    return orin::fuzz::exerciseFont(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

// Byte ranges worth damaging: the table directory and the first 64 bytes of each table
// (headers), and each table whole (bodies).
std::pair<Ranges, Ranges> damageRanges(const QByteArray& font)
{
    const orin::FontReader r(font);
    const int tables = r.u16(4);
    Ranges headers{{0, 12 + 16 * tables}}, bodies;
    for (int i = 0; i < tables; ++i) {
        const qsizetype offset = r.u32(12 + 16 * i + 8);
        const qsizetype length = r.u32(12 + 16 * i + 12);
        headers.append({offset, std::min<qsizetype>(offset + 64, font.size())});
        bodies.append({offset, std::min<qsizetype>(offset + length, font.size())});
    }
    return {headers, bodies};
}

}  // namespace

int main(int argc, char** argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orin.font.debug=false"));
    QStringList seeds;
    QString regressions;
    int mutants = 500;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QStringLiteral("--regressions") && i + 1 < argc) regressions = QString::fromLocal8Bit(argv[++i]);
        else if (a == QStringLiteral("--mutants") && i + 1 < argc) mutants = QString::fromLocal8Bit(argv[++i]).toInt();
        else seeds += filesOf(a);
    }
    int bad = 0;
    for (const QString& seed : std::as_const(seeds)) {
        if (const int failures = run(readFile(seed))) {
            std::fprintf(stderr, "seed %s raised %d FontFormatExceptions\n", qPrintable(seed), failures);
            ++bad;
        }
    }
    if (!regressions.isEmpty())
        for (const QString& file : filesOf(regressions)) run(readFile(file));
    std::mt19937 random(20261215);
    for (const QByteArray& font : {orin::latinModernMathBytes(), orin::stixTwoMathBytes()}) {
        const auto [headers, bodies] = damageRanges(font);
        for (int m = 0; m < mutants; ++m) {
            QByteArray mutant = font;
            // Every other mutant is damaged inside its tables.
            const Ranges& ranges = m % 2 ? bodies : headers;
            const int changes = 1 + int(random() % 8);
            for (int k = 0; k < changes; ++k) {
                const auto [from, to] = ranges[random() % ranges.size()];
                if (to > from) mutant[from + qsizetype(random() % (to - from))] = char(random() % 256);
            }
            run(mutant);
        }
    }
    std::printf("%lld seeds, %d mutants of each math font: %s\n", static_cast<long long>(seeds.size()), mutants,
                bad ? "seeds raised exceptions" : "ok");
    return bad ? 1 : 0;
}
