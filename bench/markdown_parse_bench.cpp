// Markdown parsing: `collect` + `parseDocument` against the line floor (the bytes decoded,
// split into lines, a QString per line and one scan of it) on the same bytes, in one process:
// - real markdown: the files that scripts/markdown-corpus.sh collects from the documentation
//   already on the machine (in build/markdown-corpus, or the folder CF_MD_CORPUS names; the
//   row is skipped with a message when it is missing), parsed file by file, in interleaved
//   rounds of thread CPU time;
// - a generated 1 MB plan-like corpus, and the inputs full of unmatched delimiters that
//   must stay linear, each beside the floor on the same bytes.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"

#include "bench/bench_rounds.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// A publishing plan as the agents write it, repeated to about `bytes`.
QString planCorpus(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "## Video %1: *Rust* for **beginners**\n\n"
        "The plan for this set puts ~~three~~ four videos on the channel, see [the brief][brief] "
        "and the notes[^n%1] [1]. Upload at `18:00` local time; tags are `rust`, `tutorial`.\n\n"
        "| Day | Platform | Title |\n|:---|:---:|---:|\n"
        "| Mon | YouTube | Rust *basics* |\n| Wed | VK | Ownership \\| borrowing |\n\n"
        "- [x] cut the intro\n- [ ] check the **audio** levels\n  - second level with a [link](https://example.com/a_b)\n"
        "1. record\n2. edit &amp; render\n\n"
        "> [!NOTE]\n> Thumbnails go through the *designer* first.\n\n"
        "```python\nfor clip in clips:\n    render(clip)\n```\n\n"
        "The formula \\(a^2 + b^2\\) and <u>underlined</u> words, snake_case_names and www.example.com.\n\n"
        "[^n%1]: Footnote for video %1.\n\n");
    QString out = QStringLiteral("[brief]: https://example.com/brief \"Brief\"\n[1]: https://example.com/src\n\n");
    for (int i = 1; out.size() < bytes; ++i)
        out += section.arg(i);
    return out;
}

void parseOurs(const QString& text)
{
    const auto definitions = rill::MarkdownDefinitions::collect(text);
    benchmark::DoNotOptimize(rill::parseDocument(text, definitions));
}

void parse(benchmark::State& state, const QString& text)
{
    for (auto _ : state)
        parseOurs(text);
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

// The floor every markdown reader stands on: the bytes decoded, split into lines, each line
// kept as a node with its own QString and scanned once for the characters that can open a
// block or a span. A parser cannot do less work than this on the same bytes.
struct LineNode {
    QString text;
    int marks = 0;
};

bool isMarkChar(char16_t c)
{
    switch (c) {
    case u'#': case u'*': case u'_': case u'`': case u'[': case u']': case u'(': case u')': case u'!':
    case u'<': case u'>': case u'|': case u'-': case u'~': case u'\\': case u'$': case u'&':
        return true;
    default:
        return false;
    }
}

void lineFloor(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<LineNode> lines;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(u'\n', from);
        if (to < 0)
            to = text.size();
        LineNode node{text.mid(from, to - from), 0};
        for (const QChar c : node.text)
            node.marks += isMarkChar(c.unicode());
        lines.push_back(std::move(node));
        from = to + 1;
    }
    benchmark::DoNotOptimize(lines.data());
}

void BM_PlanBrindle(benchmark::State& state) { parse(state, planCorpus(1 << 20)); }

void BM_PlanLineFloor(benchmark::State& state)
{
    const QByteArray bytes = planCorpus(1 << 20).toUtf8();
    for (auto _ : state)
        lineFloor(bytes);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

QString unmatchedBackticks()
{
    QString text;
    for (int k = 1; k <= 140; ++k) // runs of every length, none closed
        text += QString(k, u'`') + QStringLiteral(" a ");
    return text.repeated(5);
}

void BM_UnmatchedStars(benchmark::State& state) { parse(state, QStringLiteral("*a ").repeated(10000)); }
void BM_UnmatchedBrackets(benchmark::State& state) { parse(state, QStringLiteral("[a ").repeated(10000)); }
void BM_UnmatchedBackticks(benchmark::State& state) { parse(state, unmatchedBackticks()); }
void BM_UnmatchedUnderlineTags(benchmark::State& state) { parse(state, QStringLiteral("<u>").repeated(10000)); }

// The corpus's files in the order of its list; empty when it is missing.
struct Corpus {
    QStringList texts;
    QList<QByteArray> bytes;
    QByteArray list;
    qsizetype total = 0;
};

Corpus readCorpus()
{
    const QString dir = qEnvironmentVariableIsSet("CF_MD_CORPUS")
                            ? qEnvironmentVariable("CF_MD_CORPUS")
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/markdown-corpus");
    Corpus corpus;
    QFile list(QDir(dir).filePath(QStringLiteral("list.txt")));
    if (!list.open(QIODevice::ReadOnly))
        return corpus;
    corpus.list = list.readAll();
    const int count = int(corpus.list.count('\n'));
    for (int i = 1; i <= count; ++i) {
        QFile file(QDir(dir).filePath(QStringLiteral("%1.md").arg(i, 4, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        corpus.bytes << file.readAll();
        corpus.texts << QString::fromUtf8(corpus.bytes.last());
        corpus.total += corpus.bytes.last().size();
    }
    return corpus;
}

void compareOnCorpus()
{
    const Corpus corpus = readCorpus();
    if (corpus.texts.isEmpty()) {
        std::printf("real markdown: no corpus (run scripts/markdown-corpus.sh, or name its folder in CF_MD_CORPUS); "
                    "row skipped\n");
        return;
    }
    const auto ours = [&] {
        for (const QString& text : corpus.texts)
            parseOurs(text);
    };
    const Rounds floor = interleave(9, ours, [&] {
        for (const QByteArray& bytes : corpus.bytes)
            lineFloor(bytes);
    });
    std::printf("real markdown: %lld files, %lld bytes, list checksum %s\n", qlonglong(corpus.texts.size()),
                qlonglong(corpus.total),
                QCryptographicHash::hash(corpus.list, QCryptographicHash::Sha1).toHex().left(12).constData());
    printRounds("real markdown", "collect + parseDocument of each file, building the full document model, against the "
                "line floor (decode, split into lines, a QString per line, one scan for markdown's marks) on the same bytes",
                floor, 0);
}

// The unmatched-delimiter inputs beside the line floor on the same bytes.
void compareNoise()
{
    const std::pair<const char*, QString> inputs[] = {{"stars", QStringLiteral("*a ").repeated(10000)},
                                                      {"brackets", QStringLiteral("[a ").repeated(10000)},
                                                      {"backticks", unmatchedBackticks()},
                                                      {"underline tags", QStringLiteral("<u>").repeated(10000)}};
    for (const auto& [name, text] : inputs) {
        const QByteArray bytes = text.toUtf8();
        const RatioRange r = interleave(9, [&] { parseOurs(text); }, [&] { lineFloor(bytes); }).ratioRange();
        std::printf("unmatched %s (%lld bytes): ratio to the line floor min %.2f / median %.2f / max %.2f\n",
                    name, qlonglong(bytes.size()), r.min, r.median, r.max);
    }
}

} // namespace

BENCHMARK(BM_PlanBrindle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanLineFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedBackticks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedUnderlineTags)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareOnCorpus();
    compareNoise();
    return 0;
}
