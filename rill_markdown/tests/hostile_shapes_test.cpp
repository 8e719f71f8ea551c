// Hostile shapes × library, on a 256 KiB stack: the markdown parser, the markdown view (in a
// selection area, laid out, painted and selected whole), the highlighter and the JSON reader
// each end every shape with a bounded result or their diagnostic, never a crash. Nesting
// goes from 100 to 100,000 levels. Cost ratios are the benchmarks' and the fuzz targets'.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/inline_parser.h"
#include "rill_markdown/brindle/stream_splitter.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"

#include "boxes/selection_area.h"
#include "orin_highlight/orin_highlight.h"
#include "support/json.h"
#include "testing/base/fuzz_properties.h"
#include "testing/base/hostile_json.h"
#include "testing/base/small_stack.h"

#include <QImage>
#include <QSet>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace rill;
using testing_support::runOnSmallStackHere;
using testing_support::runOnSmallThread;

namespace {

// One family of inputs. The text is generated from a count when a test needs it, and each shape
// names its own counts because some texts grow linearly with the count and others with its square.
struct Shape {
    const char* name;
    std::function<QString(int)> text; // the shape at a nesting depth (or count)
    QList<int> sizes;
};

// Both sides are repeated as they stand, so a closer of several characters must be passed already
// mirrored: "*_", "x", "_*" and 2 give "*_*_x_*_*".
QString around(const QString& open, const QString& inner, const QString& close, int n)
{
    return open.repeated(n) + inner + close.repeated(n);
}

// One line per level, each opening the level below: "> [!NOTE]", "> > [!NOTE]", ….
QString perLine(const QString& marker, const QString& line, int n)
{
    QString text;
    for (int i = 1; i <= n; ++i)
        text += marker.repeated(i) + line + u'\n';
    // The last line puts plain text at the deepest level. Marker "> ", line "q" and n = 2 give ">
    // q", "> > q" and "> > x".
    return text + marker.repeated(n) + u'x';
}

const QList<int> kDeep{100, 1000, 10000, 100000};
// With a two-character marker, 1,000 levels already make about a million characters; the 100,000
// of kDeep would make ten billion.
const QList<int> kPerLine{100, 1000}; // a line per level: n² bytes

// Shared by the parser test and the view test, so a shape added here runs through both at each of
// its sizes.
QList<Shape> markdownShapes()
{
    return {
        {"quotes '> '", [](int n) { return QStringLiteral("> ").repeated(n) + u'x'; }, kDeep},
        {"quotes '>'", [](int n) { return QString(n, u'>') + u'x'; }, kDeep},
        {"alerts", [](int n) { return perLine(QStringLiteral("> "), QStringLiteral("[!NOTE]"), n); }, kPerLine},
        {"quotes per line", [](int n) { return perLine(QStringLiteral("> "), QStringLiteral("q"), n); }, kPerLine},
        {"lists", [](int n) { return perLine(QStringLiteral("  "), QStringLiteral("- item"), n); }, kPerLine},
        {"numbered lists", [](int n) { return perLine(QStringLiteral("   "), QStringLiteral("1. item"), n); }, kPerLine},
        {"quoted lists", [](int n) { return perLine(QStringLiteral("> "), QStringLiteral("- item"), n); }, kPerLine},
        {"footnotes", [](int n) { return QStringLiteral("[^a]: ").repeated(n) + QStringLiteral("x\n\nsee [^a]"); }, kDeep},
        {"emphasis *", [](int n) { return around(QStringLiteral("*"), QStringLiteral("x"), QStringLiteral("*"), n); }, kDeep},
        {"emphasis * _", [](int n) { return around(QStringLiteral("*_"), QStringLiteral("x"), QStringLiteral("_*"), n); }, kDeep},
        {"bold **", [](int n) { return around(QStringLiteral("** "), QStringLiteral("x"), QStringLiteral(" **"), n); }, kDeep},
        {"strike", [](int n) { return around(QStringLiteral("~~a "), QStringLiteral("x"), QStringLiteral(" a~~"), n); }, kDeep},
        {"underline", [](int n) { return around(QStringLiteral("<u>"), QStringLiteral("x"), QStringLiteral("</u>"), n); }, kDeep},
        {"links", [](int n) { return around(QStringLiteral("["), QStringLiteral("x"), QStringLiteral("](u)"), n); }, kDeep},
        {"images in links", [](int n) { return around(QStringLiteral("[!["), QStringLiteral("x"), QStringLiteral("](i)](u)"), n); }, kDeep},
        {"reference links", [](int n) {
             // The definition follows a blank line because it cannot interrupt a paragraph;
             // without it the brackets would have nothing to refer to and would stay text.
             return around(QStringLiteral("["), QStringLiteral("x"), QStringLiteral("][r]"), n) + QStringLiteral("\n\n[r]: /u");
         }, kDeep},
        {"headings of emphasis", [](int n) { return QStringLiteral("# ") + around(QStringLiteral("*"), QStringLiteral("x"), QStringLiteral("*"), n); }, kDeep},
        {"table in quotes", [](int n) {
             // The full quote prefix stands before the header, the delimiter row and the body row,
             // which keeps all three in the same innermost quote; otherwise they would not form
             // one table.
             const QString q = QStringLiteral("> ").repeated(n);
             return q + QStringLiteral("| a | b |\n") + q + QStringLiteral("|---|---|\n") + q + QStringLiteral("| *c* | [d](u) |");
         }, {100, 1000, 10000}},
        {"formulas in links", [](int n) { return around(QStringLiteral("["), QStringLiteral("\\(x^2\\)"), QStringLiteral("](u)"), n); }, {100, 1000, 10000}},
        {"links in quotes", [](int n) { return QStringLiteral("> ").repeated(n) + around(QStringLiteral("["), QStringLiteral("x"), QStringLiteral("](u)"), n); }, {100, 1000, 10000}},
        {"emphasis in lists", [](int n) {
             // The list part grows with the square of its depth, so it stops at 100 levels while
             // the emphasis goes on to n. The emphasis continues the last line and so belongs to
             // the innermost item.
             return perLine(QStringLiteral("  "), QStringLiteral("- item"), std::min(n, 100)) + u' ' + around(QStringLiteral("*_"), QStringLiteral("x"), QStringLiteral("_*"), n);
         }, {100, 1000}},
        {"code in quotes", [](int n) { return QStringLiteral("> ").repeated(n) + QStringLiteral("```js\n{\n```"); }, {100, 1000, 10000}},
        {"list blank continuation", [](int) { return QStringLiteral("- \n ```\n\n s"); }, {1}},
        // Shapes of one block whose cost once grew faster than their bytes.
        {"square table", [](int n) {
             // The header has n cells and each of the n body rows has one, which a table fills up
             // with empty cells. At n = 10,000 about 110,000 characters describe a grid of 100
             // million cells.
             return QStringLiteral("| c").repeated(n) + QStringLiteral("|\n") + QStringLiteral("|-").repeated(n) +
                    QStringLiteral("|\n") + QStringLiteral("| a |\n").repeated(n);
         }, {100, 1000, 10000}},
        {"distinct formulas", [](int n) {
             // The running number makes each formula a different text, so a result kept for one
             // cannot serve for the next.
             QString text;
             for (int i = 0; i < n; ++i)
                 text += QStringLiteral("\\(x_{%1}\\) ").arg(i);
             return text;
         }, {100, 1000, 10000}},
        {"looping formulas", [](int n) {
             // The macro calls itself with its argument doubled: \a{1} becomes \a{11}, then
             // \a{1111}. The expansion has no end of its own, so whatever expands it has to stop
             // it.
             QString text;
             for (int i = 0; i < n; ++i)
                 text += QStringLiteral("\\(\\def\\a#1{\\a{#1#1}}\\a{%1}\\) ").arg(i);
             return text;
         }, {10, 100, 1000}},
        {"escaped TeX", [](int n) {
             // Here n counts hundreds of characters, not repetitions: pieces are added until the
             // text holds at least n * 100 characters, 300,000 at the largest size.
             QString text;
             for (int i = 0; text.size() < n * 100; ++i)
                 text += QStringLiteral("\\\\{\\\\}%1").arg(i);
             return text;
         }, {100, 1000, 3000}},
    };
}

// The deepest chain of nested nodes of a document, walked without recursion. A node is
// visited once: nested alerts share their parse, so the tree is a graph whose paths double
// with each level.
int treeDepth(const MdNodes& top)
{
    int deepest = 0;
    // Marks nodes by address, so a node reached by several paths counts at the depth where it is
    // first met.
    QSet<const MdNode*> seen;
    // Each entry is a list still to be walked, with the depth of the nodes in it. Top-level nodes
    // have depth 1, so an empty document gives 0. The entries point into the document, which must
    // outlive the walk.
    std::vector<std::pair<const MdNodes*, int>> open{{&top, 1}};
    while (!open.empty()) {
        // Copied, not bound by reference, because the entry is popped at once and later pushes may
        // move the vector's storage.
        const auto [nodes, depth] = open.back();
        open.pop_back();
        for (const MdNodePtr& node : *nodes) {
            if (seen.contains(node.get()))
                continue;
            seen.insert(node.get());
            deepest = std::max(deepest, depth);
            // A structured binding cannot be captured by a lambda before C++20, so the depth is
            // copied into d.
            forEachChildList(*node, [&, d = depth](const MdNodes& children) { open.push_back({&children, d + 1}); });
        }
    }
    return deepest;
}

TEST(HostileShapes, TheMarkdownParserEndsEveryShapeWithinItsDepth)
{
    for (const Shape& shape : markdownShapes()) {
        for (int n : shape.sizes) {
            const QString text = shape.text(n);
            int depth = 0;
            const std::optional<QString> failure = runOnSmallThread([&] {
                // Definitions are collected from the whole text before it is split, so a link in
                // one segment finds its definition in another, as the reference links need.
                const MarkdownDefinitions definitions = MarkdownDefinitions::collect(text);
                // The parsed document is a temporary that lasts until the end of this expression,
                // long enough for treeDepth to follow its pointers. The walk shares the small
                // stack with the parser, so a recursive one could overflow there itself.
                for (const QString& segment : splitStreamSegments(text))
                    depth = std::max(depth, treeDepth(parseDocument(segment, definitions).blocks));
            });
            // An empty result means that the work ended normally. The message is evaluated just
            // when the expectation fails, so the optional is not dereferenced while empty.
            EXPECT_FALSE(failure) << shape.name << " at " << n << ": " << failure->toStdString();
            // Block levels, the inline levels of their text, a link's label and its items.
            EXPECT_LE(depth, 3 * kMaxBlockDepth + kMaxInlineDepth + 4) << shape.name << " at " << n;
        }
    }
}

TEST(HostileShapes, TheMarkdownViewLaysOutPaintsAndSelectsEveryShape)
{
    for (const Shape& shape : markdownShapes()) {
        for (int n : shape.sizes) {
            const QString text = shape.text(n);
            // The results are carried out of the lambda in plain values, because the widgets exist
            // on the small stack's side and the expectations run after it has ended.
            QString selected;
            int height = 0;
            // Widgets live on the interface thread: it runs them on a small stack of its own.
            const std::optional<QString> failure = runOnSmallStackHere([&] {
                auto* view = new RillMarkdown(text);
                boxes::SelectionArea area(view);
                area.resize(600, view->heightForWidth(600));
                view->view().finishBuilds(); // a long segment is built on a worker
                // Finished builds can change the height needed at this width, so it is asked for
                // again; the height read next would otherwise be that of the unfinished view.
                area.resize(600, view->heightForWidth(600));
                height = view->height();
                QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&image);
                view->render(&painter);
                painter.end();
                area.selectAll();
                selected = area.selectedText();
                // The new source keeps the old text as its prefix, the way a streamed document
                // grows, so the deep content also goes through an update and another layout.
                view->setSource(text + QStringLiteral("\n\nmore")); // grown by extension
                area.resize(600, view->heightForWidth(600));
            });
            EXPECT_FALSE(failure) << shape.name << " at " << n << ": " << failure->toStdString();
            EXPECT_GT(height, 0) << shape.name << " at " << n;
            EXPECT_FALSE(selected.isEmpty()) << shape.name << " at " << n;
        }
    }
}

// Pairs a language with the constructs that nest or repeat in it. The name must be one that the
// registry knows, since the test stops at the first failed lookup.
QList<std::pair<const char*, QList<Shape>>> codeShapes()
{
    return {
        {"javascript", {
             {"braces", [](int n) { return around(QStringLiteral("{"), QStringLiteral("x"), QStringLiteral("}"), n); }, kDeep},
             {"template literals", [](int n) { return around(QStringLiteral("`${"), QStringLiteral("x"), QStringLiteral("}`"), n); }, kDeep},
             {"blank lines", [](int n) { return QStringLiteral(" \n").repeated(n) + QStringLiteral("x"); }, kDeep},
         }},
        {"html", {{"tags", [](int n) { return around(QStringLiteral("<div><script>"), QStringLiteral("x"), QStringLiteral("</script></div>"), n); }, kDeep}}},
        {"python", {{"parentheses", [](int n) { return around(QStringLiteral("("), QStringLiteral("x"), QStringLiteral(")"), n); }, kDeep}}},
        {"json", {{"arrays", [](int n) { return around(QStringLiteral("["), QStringLiteral("1"), QStringLiteral("]"), n); }, kDeep}}},
        {"markdown", {{"fences", [](int n) { return QStringLiteral("> ```js\n").repeated(n); }, {100, 1000, 10000}}}},
        {"ini", {{"quoted values split by CR", [](int n) { return QStringLiteral("a=\"b\r").repeated(n); }, kDeep}}},
        {"c", {{"comments and strings", [](int n) { return QStringLiteral("/*\"*/\"/*'").repeated(n); }, kDeep}}},
    };
}

TEST(HostileShapes, TheHighlighterCoversEveryShape)
{
    // Declared outside the loops because each highlighter is given a pointer to it; it must
    // outlive every run on the small thread.
    const orin::highlight::LanguageRegistry languages;
    for (const auto& [language, shapes] : codeShapes()) {
        // The lookup runs on the test's own stack; the small one is kept for the highlighting.
        const orin::highlight::GrammarPtr grammar = languages.lookup(QString::fromUtf8(language));
        ASSERT_TRUE(grammar) << language;
        for (const Shape& shape : shapes) {
            for (int n : shape.sizes) {
                const QString text = shape.text(n);
                // Stays -1 if the run does not finish, which no text size can equal.
                int end = -1;
                const std::optional<QString> failure = runOnSmallThread([&] {
                    const auto result = orin::highlight::Highlighter(&languages).highlight(text, *grammar);
                    // With no tokens there is no last one to ask, so the end counts as 0. None of
                    // the texts is empty, so that fails the comparison below.
                    end = result.count() ? result.end(result.count() - 1) : 0;
                });
                EXPECT_FALSE(failure) << language << " " << shape.name << " at " << n << ": " << failure->toStdString();
                EXPECT_EQ(end, text.size()) << language << " " << shape.name << " at " << n; // tokens cover the text
            }
        }
    }
}

TEST(HostileShapes, TheJsonReaderEndsEveryShapeWithAValueOrItsDiagnostic)
{
    struct JsonShape {
        const char* name;
        std::function<QByteArray(int)> text;
        bool nested; // deeper than the reader's limit from 1,000 levels on
    };
    // Brackets inside a string open no level, so that shape must parse even at 100,000. The
    // colliding keys stop at 2,000, so the two largest sizes repeat the same text.
    const QList<JsonShape> shapes = {
        {"arrays", [](int n) { return testing_support::deepJson(n); }, true},
        {"objects", [](int n) { return QByteArray("{\"a\":").repeated(n) + "1" + QByteArray(n, '}'); }, true},
        {"arrays in strings", [](int n) { return '"' + QByteArray(n, '[') + '"'; }, false},
        {"wide objects", [](int n) { return testing_support::wideJson(n); }, false},
        {"colliding keys", [](int n) { return testing_support::collidingJson(std::min(n, 2000)); }, false},
        {"escapes", [](int n) { return '"' + QByteArray("\\u00e9\\n").repeated(n) + '"'; }, false},
    };
    for (const JsonShape& shape : shapes) {
        // The sizes serve as nesting depths for the first two shapes and as counts for the rest.
        for (int n : kDeep) {
            const QByteArray text = shape.text(n);
            bool parsed = false;
            QString error;
            const std::optional<QString> failure = runOnSmallThread([&] {
                const std::optional<support::Json> value = support::parseJson(text, &error);
                parsed = value.has_value();
                if (value)
                    (void)value->dump(); // printing a value recurses no deeper than the limit
            });
            EXPECT_FALSE(failure) << shape.name << " at " << n << ": " << failure->toStdString();
            // The limit itself is still allowed: a nested shape of exactly kJsonMaxDepth levels
            // must parse, and one level more must not.
            const bool tooDeep = shape.nested && n > support::kJsonMaxDepth;
            EXPECT_EQ(parsed, !tooDeep) << shape.name << " at " << n << ": " << error.toStdString();
            if (tooDeep) {
                // A refusal has to name the depth, so that a text rejected for some other reason
                // does not pass as a depth check.
                EXPECT_TRUE(error.contains(u"nested deeper")) << shape.name << " at " << n << ": " << error.toStdString();
            }
        }
    }
}

} // namespace

TEST(HostileShapes, TheMarkdownParserNestsOnlyAsDeepAsTheStackLets)
{
    // On a stack too small for the depth limits, the parser stops nesting where the stack
    // runs low (the rest stays text) instead of overflowing it.
    const QString text = QStringLiteral("> ").repeated(kMaxBlockDepth) +
                         around(QStringLiteral("["), QStringLiteral("x"), QStringLiteral("](u)"), kMaxInlineDepth);
    // Runs the same parse on a thread with the given stack size in bytes and returns the depth
    // reached. The depth stays 0 if the thread does not end properly, which the expectation inside
    // reports.
    auto depthOn = [&](unsigned stack) {
        int depth = 0;
        const bool ended = testing_support::runOnThread(
            [&] { depth = treeDepth(parseDocument(text, MarkdownDefinitions::collect(text)).blocks); }, stack);
        EXPECT_TRUE(ended) << stack;
        return depth;
    };
    // 8 MiB serves as the reference: there the quotes and the links inside them both reach their
    // limits, so the depth is at least the sum of the two.
    const int full = depthOn(8u << 20);
    const int small = depthOn(testing_support::kSmallStack / 2); // 128 KiB in the plain build
    EXPECT_GE(full, kMaxBlockDepth + kMaxInlineDepth);
    // How deep the small stack lets the parser go depends on the frame sizes of the build, so no
    // exact depth is expected: something must have been parsed, and no deeper than with the large
    // stack.
    EXPECT_GT(small, 0);
    EXPECT_LE(small, full);
}

TEST(HostileShapes, TheMarkdownViewHoldsWhatItsInputsBytesCost)
{
    // Shapes whose cost once grew faster than their bytes: here-documents of distinct
    // delimiters in code blocks (each compiled state kept for good) and nested arrow labels
    // in a formula (the rest of the label chunked again at every level).
    QString heredocs = QStringLiteral("```bash\n");
    // The number gives each here-document its own delimiter, from E0 to E1999, so the state needed
    // to find its end cannot be shared with another.
    for (int i = 0; i < 2000; ++i)
        heredocs += QStringLiteral("cat <<E%1\nline\nE%1\n").arg(i);
    heredocs += QStringLiteral("```\n");
    // 20,000 openers and as many closers around one x make about 80,000 characters, for which the
    // bound below allows some 41 million bytes plus the fixed 16 MiB.
    const QString labels = QStringLiteral("$$\\ce{A") + QStringLiteral("->[").repeated(20000) + u'x' +
                           QString(20000, u']') + QStringLiteral("B}$$\n");
    for (const auto& [name, text] : {std::pair{"here-documents", heredocs}, std::pair{"arrow labels", labels}}) {
        // Building, layout and the highlighters' work all happen inside the measured call, so what
        // the workers allocate counts towards the peak. The second resize lays out the highlighted
        // code, which the first may have shown plain.
        const std::optional<int64_t> peak = testing_support::peakBytesOf([&] {
            auto* view = new RillMarkdown(text);
            boxes::SelectionArea area(view);
            area.resize(600, view->heightForWidth(600));
            finishCodeHighlights();
            area.resize(600, view->heightForWidth(600));
        });
        // Skipping returns from the whole test, so the second text is not tried either.
        if (!peak)
            GTEST_SKIP() << "the platform does not tell the bytes held";
        // About 330 bytes a unit for the code, 60 for the formula; the grammar's own states.
        EXPECT_LE(*peak, 512 * text.size() + (16 << 20)) << name;
    }
}
