#pragma once
// The spans of a text node's text with its addresses as link spans (labels not parsed).
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"

namespace rill {

InlineSpans autolinkSpans(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config);

} // namespace rill
