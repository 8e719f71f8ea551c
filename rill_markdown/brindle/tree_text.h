#pragma once
// A text form of a document tree, one node per line, for `mdtree` and the tests.
//
// Each line holds the kind in snake case, then the fields as name=value, texts as JSON
// strings; children follow indented by two spaces. A quote's alert view follows its
// children as `alert type=…`. A shared subtree of over 1000 lines that was printed
// already is shown as `repeat line=N`, N being the line it was first printed at. A tree
// deeper than the thread's stack allows prints an `error "…"` line where the stack guard
// stops it, and nothing below that depth.
#include <QString>

namespace rill {

struct MdDocument;
class MarkdownDefinitions;

// With `autolinks`, each text node is printed as its autolink pieces.
QString treeText(const MdDocument& document, bool autolinks = false);
// One line per link definition, then one per footnote label.
QString definitionsText(const MarkdownDefinitions& definitions);
QString jsonString(const QString& text);

} // namespace rill
