/*
 * Flattens a highlight result, line by line, into one list of styled spans.
 */
#include "orin_highlight_view/src/spans.h"

namespace orin::highlight {

QList<CodeSpan> documentSpans(const HighlightResult& result, CodeStyles& styles)
{
    QList<CodeSpan> spans;
    const QString& text = result.text();
    for (int line = 0; line < result.lineCount(); ++line) {
        // The separator precedes every line but the first, so three empty lines give two spans and
        // no trailing line feed.
        if (line > 0)
            spans.push_back({QStringLiteral("\n"), {}});
        result.forEachSegment(line, [&](int start, int end, int scopeId) {
            spans.push_back({text.mid(start, end - start),
                             scopeId == 0 ? CodeTextStyle{} : styles.of(result.scopeTable(), scopeId)});
        });
    }
    return spans;
}

} // namespace orin::highlight
