#pragma once
// The parser-level commands: names the parser itself turns into nodes, each with its
// handler and the modes it belongs in. A handler gets the parser and the command token
// (already removed), reads its own arguments and returns a node or null; dispatch runs it
// one nesting level deeper. Handlers report only through the parser's diagnostic
// operations and throw nothing but LimitExceeded.
#include "orin_latex/src/ast/math_node.h"
#include "orin_latex/src/lexer/token.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>

namespace orin {

class LatexParser;

using CommandHandler = std::function<NodePtr(LatexParser& parser, const Token& token)>;

struct CommandSpec {
    CommandHandler handler;
    bool inMath = true;
    bool inText = false;
};

// Built once on first use, in the table's order. Names whose family is not built yet are
// left out.
const OrderedTable<CommandSpec>& commandTable();

// Every name of the table in its order, with whether it also belongs in text mode.
struct CommandName {
    QString name;
    bool inText = false;
};
const QList<CommandName>& commandOrder();

// The span from the command token to the end of the node.
inline SourceSpan through(const Token& token, const NodePtr& node) { return token.span.cover(node->span()); }

// The node itself when it is a row, else a row holding it with its span.
RowPtr asRow(const NodePtr& node);

// Text with ' and ` replaced by the placeholders that the ligature pass leaves alone.
QString protectQuotes(QString text);

// The handlers of each command family, by name.
using HandlerMap = QHash<QString, CommandHandler>;
void addFractionCommands(HandlerMap& handlers);
void addDelimiterCommands(HandlerMap& handlers);
// Rows of the negation table of \not.
qsizetype negationCount();
void addOperatorCommands(HandlerMap& handlers);
void addOverprintCommands(HandlerMap& handlers);
void addSpacingCommands(HandlerMap& handlers);
void addBoxCommands(HandlerMap& handlers);
void addAppearanceCommands(HandlerMap& handlers);
void addEncloseCommands(HandlerMap& handlers);
void addLinkCommands(HandlerMap& handlers);
void addEnvironmentCommands(HandlerMap& handlers);
void addNumberingCommands(HandlerMap& handlers);

// The words of the math alphabet commands (\mathrm ... \symliteral) in table order.
const QStringList& mathAlphabets();

// The environment names \begin knows.
const QSet<QString>& environmentNames();

}  // namespace orin
