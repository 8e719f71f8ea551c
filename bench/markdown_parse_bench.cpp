// Markdown parsing: `collect` + `parseDocument` against md4c's `md_parse` (GitHub dialect)
// on the same bytes, in one process:
// - real markdown: the files that scripts/markdown-corpus.sh collects from the pinned
//   documentation packages (in build/markdown-corpus, or the folder CF_MD_CORPUS names; the row is
//   skipped with a message when it is missing), parsed file by file, against md4c with
//   empty callbacks (goal: at most 1.2×) and md4c building a minimal tree (a heap node per
//   block and span with its type, each text copied into a QString), in interleaved rounds
//   of thread CPU time;
// - a generated 1 MB plan-like corpus, and the inputs full of unmatched delimiters that
//   must stay linear, each beside md4c on the same bytes.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"

#include "bench/bench_rounds.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <md4c.h>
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

int enterOrLeave(MD_BLOCKTYPE, void*, void*) { return 0; }
int span(MD_SPANTYPE, void*, void*) { return 0; }
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void md4cEmpty(const QByteArray& bytes)
{
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enterOrLeave;
    parser.leave_block = enterOrLeave;
    parser.enter_span = span;
    parser.leave_span = span;
    parser.text = text;
    benchmark::DoNotOptimize(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, nullptr));
}

// md4c building the least tree a renderer needs: a node per block and span with its type,
// and each text as a QString.
struct TreeNode {
    int type = 0;
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;
    QString text;
};

TreeNode* open(TreeNode* at, int type)
{
    at->children.push_back(std::make_unique<TreeNode>());
    TreeNode* node = at->children.back().get();
    node->type = type;
    node->parent = at;
    return node;
}

int enterBlock(MD_BLOCKTYPE type, void*, void* user)
{
    auto*& at = *static_cast<TreeNode**>(user);
    at = open(at, int(type));
    return 0;
}
int enterSpan(MD_SPANTYPE type, void*, void* user)
{
    auto*& at = *static_cast<TreeNode**>(user);
    at = open(at, 100 + int(type));
    return 0;
}
int leaveBlock(MD_BLOCKTYPE, void*, void* user)
{
    auto*& at = *static_cast<TreeNode**>(user);
    at = at->parent;
    return 0;
}
int leaveSpan(MD_SPANTYPE, void*, void* user)
{
    auto*& at = *static_cast<TreeNode**>(user);
    at = at->parent;
    return 0;
}
int treeText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user)
{
    TreeNode* node = open(*static_cast<TreeNode**>(user), 200 + int(type));
    node->text = QString::fromUtf8(text, qsizetype(size));
    return 0;
}

void md4cTree(const QByteArray& bytes)
{
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = treeText;
    TreeNode root;
    TreeNode* at = &root;
    benchmark::DoNotOptimize(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, &at));
}

void BM_PlanBrindle(benchmark::State& state) { parse(state, planCorpus(1 << 20)); }

void BM_PlanMd4c(benchmark::State& state)
{
    const QByteArray bytes = planCorpus(1 << 20).toUtf8();
    for (auto _ : state)
        md4cEmpty(bytes);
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
    const Rounds empty = interleave(9, ours, [&] {
        for (const QByteArray& bytes : corpus.bytes)
            md4cEmpty(bytes);
    });
    const Rounds tree = interleave(9, ours, [&] {
        for (const QByteArray& bytes : corpus.bytes)
            md4cTree(bytes);
    });
    std::printf("real markdown: %lld files, %lld bytes, list checksum %s\n", qlonglong(corpus.texts.size()),
                qlonglong(corpus.total),
                QCryptographicHash::hash(corpus.list, QCryptographicHash::Sha1).toHex().left(12).constData());
    printRounds("real markdown", "collect + parseDocument of each file, building the full document model, against md4c "
                "(GitHub dialect) with empty callbacks on the same bytes",
                empty, 1.2);
    printRounds("real markdown, tree", "the same against md4c building a minimal tree (a node per block and span, each "
                "text copied into a QString)",
                tree, 0);
}

// The unmatched-delimiter inputs beside md4c on the same bytes.
void compareNoise()
{
    const std::pair<const char*, QString> inputs[] = {{"stars", QStringLiteral("*a ").repeated(10000)},
                                                      {"brackets", QStringLiteral("[a ").repeated(10000)},
                                                      {"backticks", unmatchedBackticks()},
                                                      {"underline tags", QStringLiteral("<u>").repeated(10000)}};
    for (const auto& [name, text] : inputs) {
        const QByteArray bytes = text.toUtf8();
        const RatioRange r = interleave(9, [&] { parseOurs(text); }, [&] { md4cEmpty(bytes); }).ratioRange();
        std::printf("unmatched %s (%lld bytes): ratio to md4c with empty callbacks min %.2f / median %.2f / max %.2f\n",
                    name, qlonglong(bytes.size()), r.min, r.median, r.max);
    }
}

} // namespace

BENCHMARK(BM_PlanBrindle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanMd4c)->Unit(benchmark::kMillisecond);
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
