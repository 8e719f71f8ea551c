#pragma once
// mdshot's stand-in renderer until the document renderer exists: paragraphs and headings
// become spans (text, emphasis, strike, underline, inline code, links); every other node
// is shown as its plain text; fenced code goes through the code field and addresses
// in text become links.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/brindle/ast.h"

namespace rill::mdshot {

BoxPtr renderStandIn(const MdDocument& document, const LayoutContext& context);

} // namespace rill::mdshot
