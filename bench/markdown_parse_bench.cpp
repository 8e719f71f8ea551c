// Markdown parsing: `collect` + `parseDocument` on a generated 1 MB plan-like corpus,
// against md4c's `md_parse` with empty callbacks on the same bytes (goal: within 2x),
// and the inputs full of unmatched delimiters that must stay linear.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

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

void parse(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        const auto definitions = rill::MarkdownDefinitions::collect(text);
        benchmark::DoNotOptimize(rill::parseDocument(text, definitions));
    }
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

void BM_PlanBrindle(benchmark::State& state) { parse(state, planCorpus(1 << 20)); }

int enterOrLeave(MD_BLOCKTYPE, void*, void*) { return 0; }
int span(MD_SPANTYPE, void*, void*) { return 0; }
int text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void BM_PlanMd4c(benchmark::State& state)
{
    const QByteArray bytes = planCorpus(1 << 20).toUtf8();
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enterOrLeave;
    parser.leave_block = enterOrLeave;
    parser.enter_span = span;
    parser.leave_span = span;
    parser.text = text;
    for (auto _ : state)
        benchmark::DoNotOptimize(md_parse(bytes.constData(), MD_SIZE(bytes.size()), &parser, nullptr));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_UnmatchedStars(benchmark::State& state) { parse(state, QStringLiteral("*a ").repeated(10000)); }
void BM_UnmatchedBrackets(benchmark::State& state) { parse(state, QStringLiteral("[a ").repeated(10000)); }
void BM_UnmatchedBackticks(benchmark::State& state)
{
    QString text;
    for (int k = 1; k <= 140; ++k) // runs of every length, none closed
        text += QString(k, u'`') + QStringLiteral(" a ");
    parse(state, text.repeated(5));
}
void BM_UnmatchedUnderlineTags(benchmark::State& state) { parse(state, QStringLiteral("<u>").repeated(10000)); }

} // namespace

BENCHMARK(BM_PlanBrindle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanMd4c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedBackticks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmatchedUnderlineTags)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
