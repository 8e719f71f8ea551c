#include "orin_latex/fuzz/parse_fuzz_target.h"

#include "orin_latex/orin_latex.h"

#include <QtCore/QHash>

#include <cstdio>
#include <cstdlib>

namespace orin::fuzz {
namespace {

[[noreturn]] void broken(const QString& what)
{
    std::fprintf(stderr, "broken property: %s\n", qPrintable(what));
    std::abort();
}

void checkSpan(const SourceSpan& span, int64_t length, const QString& owner)
{
    if (span.start < 0 || span.start > span.end || span.end > length)
        broken(QStringLiteral("%1 span [%2, %3) outside the text of length %4")
                   .arg(owner)
                   .arg(span.start)
                   .arg(span.end)
                   .arg(length));
}

void checkTree(const ParseResult& result)
{
    const int64_t length = result.source().text().size();
    for (const Diagnostic& d : result.diagnostics())
        checkSpan(d.span, length, QStringLiteral("diagnostic ") + d.code);
    QHash<QString, const MathNode*> owners;
    auto visit = [&](const MathNode& node, int) {
        checkSpan(node.span(), length, node.kind());
        if (const DiagramNode* diagram = node.as<DiagramNode>())
            for (const DiagramArrow& arrow : diagram->arrows())
                checkSpan(arrow.span, length, QStringLiteral("diagram arrow"));
        const QString id = result.idOf(node);
        const MathNode*& owner = owners[id];
        if (owner && owner != &node)
            broken(QStringLiteral("two nodes share the id ") + id);
        owner = &node;
        return true;
    };
    walkNodes(*result.root(), visit);
    if (result.tag())
        walkNodes(*result.tag(), visit);
}

}  // namespace

void exerciseParse(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static constexpr Strict kStrict[] = {Strict::warn, Strict::ignore, Strict::error};
    ParseOptions options;
    options.strict = kStrict[data[0] % 3];
    options.partialInput = (data[0] / 3) % 2 == 0;
    const QString formula = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const ParseResult result = parseLatex(formula, options);
    checkTree(result);
    result.root()->dump();
    toSpeech(result);
}

}  // namespace orin::fuzz
