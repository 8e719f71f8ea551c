#pragma once
// The inline parser: one paragraph's (heading's, cell's, item line's) text to inline nodes.
//
// A single left-to-right pass with a text buffer. Emphasis, strike-through, underline and
// link labels recurse on their inner text, at most `kMaxInlineDepth` levels deep and while
// the thread's stack has room (support::stackLow); a deeper construct stays as written
// text. Never fails.
#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/brindle/node_arena.h"

namespace rill {

class MarkdownDefinitions;

inline constexpr int kMaxInlineDepth = 64;

// No two MdText nodes are adjacent and none is empty; MdBlockLatex may occur.
MdNodes parseInline(const QString& text, const MarkdownDefinitions& definitions, int depth = 0);
// The same, making the nodes with `make` (the nodes of one document share its arena).
MdNodes parseInline(QString text, const MarkdownDefinitions& definitions, int depth, const NodeMaker& make);

} // namespace rill
