// Replays the parser fuzzer's inputs under the normal build: every seed and saved regression
// is parsed, checked, dumped, spoken and laid out as the fuzzer does.
//   parse_fuzz_replay FILE_OR_DIR...
#include "orin_latex/fuzz/parse_fuzz_target.h"
#include "testing/base/fuzz_inputs.h"

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files += testing_support::filesOf(QString::fromLocal8Bit(argv[i]));
    for (const QString& file : std::as_const(files)) {
        const QByteArray bytes = testing_support::readFile(file);
        orin::fuzz::exerciseParse(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs replayed: ok\n", static_cast<long long>(files.size()));
    return files.isEmpty() ? 1 : 0;
}
