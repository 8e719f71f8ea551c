#pragma once
// A highlight result as styled text spans: one span per token segment of each line, a
// line-feed span between lines. Spans of scope id 0 carry no style.
#include "orin_highlight/src/result.h"
#include "orin_highlight_view/src/code_styles.h"

#include <QList>

namespace orin::highlight {

struct CodeSpan {
    QString text;
    CodeTextStyle style;
    bool operator==(const CodeSpan&) const = default;
};

QList<CodeSpan> documentSpans(const HighlightResult& result, CodeStyles& styles);

} // namespace orin::highlight
