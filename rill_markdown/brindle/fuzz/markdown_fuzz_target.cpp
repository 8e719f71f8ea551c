#include "rill_markdown/brindle/fuzz/markdown_fuzz_target.h"

#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/incremental.h"
#include "rill_markdown/brindle/inline_parser.h"
#include "rill_markdown/brindle/scanner.h"
#include "rill_markdown/brindle/stream_splitter.h"
#include "testing/base/fuzz_properties.h"

namespace rill::fuzz {
namespace {

constexpr const char* kTarget = "markdown";
// Ordinary documents take 10 to 40; a quadratic step takes thousands at the fuzzer's
// lengths.
constexpr int64_t kWorkPerUnit = 400;
constexpr int64_t kSlack = 2000;
// The bytes a parse may hold at its peak per code unit (lines, nodes, their texts) and
// beyond them.
constexpr int64_t kBytesPerUnit = 1024;
constexpr int64_t kMemorySlack = 32 << 20;

// The parser's work on the whole of `text`.
int64_t parseAll(const QString& text)
{
    const qint64 before = markdownParseWork();
    const MarkdownDefinitions definitions = MarkdownDefinitions::collect(text);
    for (const QString& segment : splitStreamSegments(text))
        (void)parseDocument(segment, definitions);
    return markdownParseWork() - before;
}

} // namespace

void exerciseMarkdown(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    testing_support::onSmallStack(kTarget, [&] {
        testing_support::checkCost(kTarget, text.size(), [&](int copies) { return parseAll(text.repeated(copies)); },
                                   kWorkPerUnit, kSlack, std::max(kMaxBlockDepth, kMaxInlineDepth));
        testing_support::checkPeakMemory(kTarget, text.size(), [&](int copies) { (void)parseAll(text.repeated(copies)); },
                                         kBytesPerUnit, kMemorySlack);
    });

    MarkdownSegmentCache grown;
    grown.update(text.left(text.size() / 2));
    if (*grown.update(text) != splitStreamSegments(text))
        testing_support::brokenProperty(kTarget, QStringLiteral("the segments of the grown text differ from a fresh split"));
}

} // namespace rill::fuzz
