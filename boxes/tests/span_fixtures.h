#pragma once
// Styles and span trees for the paragraph tests.
#include "boxes/spans.h"

#include <optional>

namespace boxes::testing {

inline TextStyle sized(double size)
{
    TextStyle s;
    s.fontSize = size;
    return s;
}

// A style-less span holding `children`, with an optional style of its own.
inline InlineSpanPtr spans(InlineSpans children, std::optional<TextStyle> style = std::nullopt)
{
    return std::make_shared<const TextSpan>(std::nullopt, std::move(style), std::move(children));
}

} // namespace boxes::testing
