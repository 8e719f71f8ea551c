// Throughput of turning a recorded Claude stream-json run into progress lines, against
// `jq -c .` over the same file.
#include "app/services/agents/line_splitter.h"
#include "app/services/agents/stream_parser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace agents;

namespace {

// The ll suffix makes the product 64-bit. It comes to 104,857,600 bytes, and the file ends
// slightly above that, as the last round is written whole.
constexpr qint64 targetBytes = 100ll * 1024 * 1024;

// A recorded-looking run: init, then rounds of text, tool calls and tool results, then a result.
const QString& streamFile()
{
    // Both statics are set up on the first call, so the two benchmarks read the same file and it
    // is written outside the timed loops. The folder is removed when the program ends.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("stream.jsonl"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        out.write(R"({"type":"system","subtype":"init","session_id":"b1","model":"claude-bench","tools":["Read","Bash"]})" "\n");
        const QByteArray filler(600, 'x');
        qint64 written = 0;
        for (int i = 0; written < targetBytes; ++i) {
            const QByteArray n = QByteArray::number(i);
            QByteArray round;
            // Inside the raw strings \n stays a JSON escape; the plain "\n" after them ends the
            // line. The number ties a call to its result: in round 7 both carry "t7".
            round += R"({"type":"assistant","message":{"id":"m)" + n + R"(","content":[{"type":"text","text":"Step )" + n
                     + R"( — looking at the recorder\nthen the clip\n)" + filler + R"("},{"type":"tool_use","id":"t)" + n
                     + R"(","name":"Bash","input":{"command":"node framegrab.mjs record --out /work/p/.clipforgenorvik/sets/s1/video/)"
                     + n + R"(.mp4","description":"record"}},{"type":"tool_use","name":"Read","input":{"file_path":"/work/p/src/)"
                     + n + R"(.ts"}}]}})" "\n";
            // Rounds 0, 10, 20 and so on report a failed command, so the parser meets both
            // outcomes.
            round += R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t)" + n
                     + R"(","is_error":)" + (i % 10 == 0 ? "true" : "false") + R"(,"content":"exit 0\n)" + filler + R"("}]}})" "\n";
            out.write(round);
            written += round.size();
        }
        out.write(R"({"type":"result","subtype":"success","is_error":false,"result":"done","session_id":"b1","total_cost_usd":3.25})" "\n");
        return file;
    }();
    return path;
}

void BM_ClaudeStreamToProgressLines(benchmark::State& state)
{
    const QString path = streamFile();
    qint64 bytes = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the stream file");
            return;
        }
        // Parser and splitter start afresh in each iteration, so nothing carries over from the run
        // before.
        ClaudeStreamParser parser(QStringLiteral("/work/p"));
        Utf8LineSplitter splitter;
        for (;;) {
            // A block can end in the middle of a line or of the multi-byte dash in the text, so
            // lines must come from the splitter and not from the block.
            const QByteArray block = in.read(64 * 1024);
            if (block.isEmpty())
                break;
            bytes += block.size();
            for (const QString& line : splitter.add(block))
                lines += parser.feed(line).size();
        }
        for (const QString& line : splitter.finish())
            lines += parser.feed(line).size();
        benchmark::DoNotOptimize(parser.text);
    }
    state.SetBytesProcessed(bytes);
    state.counters["progress_lines"] = double(lines) / double(state.iterations());
}

void BM_JqCompact(benchmark::State& state)
{
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (jq.isEmpty()) {
        state.SkipWithError("jq is not installed");
        return;
    }
    const QString path = streamFile();
    qint64 bytes = 0;
    for (auto _ : state) {
        QProcess process;
        // Sends jq's output to the null device, so reading it through a pipe isn't part of the
        // measured time.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(jq, {QStringLiteral("-c"), QStringLiteral("."), path});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("jq failed");
            return;
        }
        // Counts input bytes, as the parser's benchmark does, so the two rates can be compared.
        bytes += QFileInfo(path).size();
    }
    state.SetBytesProcessed(bytes);
}

} // namespace

// Real time is used in both, because jq works in a child process whose CPU time would not show up
// in this one's.
BENCHMARK(BM_ClaudeStreamToProgressLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_JqCompact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
