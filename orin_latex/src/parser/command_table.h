#pragma once
// The parser-level commands: names the parser itself turns into nodes, each with its
// handler and the modes it belongs in. A handler gets the parser and the command token
// (already removed), reads its own arguments and returns a node or null; dispatch runs it
// one nesting level deeper. The command families add their rows as they are built.
#include "orin_latex/src/ast/math_node.h"
#include "orin_latex/src/lexer/token.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QSet>

#include <functional>

namespace orin {

class LatexParser;

struct CommandSpec {
    std::function<NodePtr(LatexParser& parser, const Token& token)> handler;
    bool inMath = true;
    bool inText = false;
};

// Built once on first use, in table order.
const OrderedTable<CommandSpec>& commandTable();

// The environment names \begin knows (filled by the environment table as it is built).
const QSet<QString>& environmentNames();

}  // namespace orin
