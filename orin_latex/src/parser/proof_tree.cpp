// LatexParser: bussproofs proof trees, a stack machine over axioms and inferences written
// in post-order, with pending labels, rules and line styles for the next inference.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// The value is the number of premises the command takes from the stack, 0 for axioms. The final C
// in a name also matters: _proofTreeNode uses it to choose between a text argument and a centred
// formula, so a new entry has to follow that spelling.
const QHash<QString, int>& inferences()
{
    static const QHash<QString, int> table = {
        {"\\AxiomC", 0},   {"\\AXC", 0},         {"\\UnaryInfC", 1},     {"\\UIC", 1},   {"\\BinaryInfC", 2},
        {"\\BIC", 2},      {"\\TrinaryInfC", 3}, {"\\TIC", 3},           {"\\QuaternaryInfC", 4},
        {"\\QuinaryInfC", 5}, {"\\Axiom", 0},    {"\\AX", 0},            {"\\UnaryInf", 1}, {"\\UI", 1},
        {"\\BinaryInf", 2}, {"\\BI", 2},         {"\\TrinaryInf", 3},    {"\\TI", 3},    {"\\QuaternaryInf", 4},
        {"\\QuinaryInf", 5},
    };
    return table;
}

// A name listed here without a branch in _proofTreeNode, such as \DisplayProof, is accepted and
// has no effect.
const QStringList& otherCommands()
{
    static const QStringList names = {
        "\\LeftLabel", "\\LL", "\\RightLabel", "\\RL", "\\singleLine", "\\doubleLine", "\\noLine", "\\solidLine",
        "\\dashedLine", "\\dottedLine", "\\alwaysSingleLine", "\\alwaysDoubleLine", "\\alwaysNoLine",
        "\\alwaysSolidLine", "\\alwaysDashedLine", "\\alwaysDottedLine", "\\rootAtTop", "\\alwaysRootAtTop",
        "\\rootAtBottom", "\\alwaysRootAtBottom", "\\DisplayProof", "\\DP", "\\EnableBpAbbreviations",
        "\\centerAlignProof", "\\normalAlignProof", "\\bottomAlignProof", "\\kernHyps", "\\insertBetweenHyps",
    };
    return names;
}

// Only strictly longer names count. \Bin matches because of \BinaryInfC, while a complete name
// matches only if another one extends it, as \AxiomC extends \Axiom.
bool startsBussproofsName(const QString& typed)
{
    auto longer = [&](const QString& name) { return name.size() > typed.size() && name.startsWith(typed); };
    const QStringList keys = inferences().keys();
    return std::any_of(keys.cbegin(), keys.cend(), longer) ||
           std::any_of(otherCommands().cbegin(), otherCommands().cend(), longer);
}

// left, right, rule and line wait for the next inference that takes premises and are cleared by
// it. The two defaults last until another always command changes them. Steps on the stack are
// subtrees that no inference has used yet.
struct TreeState {
    QList<ProofStep> stack;
    std::shared_ptr<const TextGroupNode> left, right;
    std::optional<ProofRule> rule;
    std::optional<DiagramLine> line;
    ProofRule defaultRule = ProofRule::single;
    DiagramLine defaultLine = DiagramLine::solid;
    bool rootAtTop = false;
};

std::shared_ptr<const TextGroupNode> textLabel(LatexParser& p, const Token& t)
{
    const NodePtr argument = p._argumentIn(Mode::text, t);
    return makeNode<TextGroupNode>(argument->span(), asRow(argument));
}

}  // namespace

// Returns the part before \fCenter and the rest. The first is null when there is no \fCenter, or
// when no $ follows and the whole argument is read as math. The split works by making \fCenter
// expand to a marker character that ends the row.
std::pair<RowPtr, NodePtr> LatexParser::_centredFormula(const Token& token)
{
    _x->skipRawSpaces();
    if (_aborted || !_x->peekRaw().isCharacter(u"$"))
        return {nullptr, _mathArgument(token)};
    _pop();
    // Fetched before \fCenter is redefined below, otherwise the lookup would find the marker
    // macro. Only a definition by the user is kept.
    const MacroPtr kept = macros.hasUserDefinition(QStringLiteral("\\fCenter")) ? macros[QStringLiteral("\\fCenter")] : nullptr;
    struct EndGroup {
        MacroTable& table;
        ~EndGroup() { table.endGroup(); }
    };
    macros.beginGroup();
    EndGroup endGroup{macros};
    // The alias lets the new \fCenter call the user's one. Calling it by its own name would expand
    // the marker macro again without end.
    if (kept)
        macros.set(QStringLiteral("\\bp@fCenter"), kept);
    const bool hasKept = bool(kept);
    macros.set(QStringLiteral("\\fCenter"), std::make_shared<const FunctionMacro>([hasKept](MacroExpander&, const Token& t) {
        // The user's content goes out ahead of the marker, so it lands in the first row, before
        // the split.
        TokenList out;
        if (hasKept)
            out.append(Token::controlWord(QStringLiteral("\\bp@fCenter"), t.span));
        out.append(Token::character(QString(QChar(0xE000)), t.span));
        return out;
    }));
    Stops stops;
    stops.mathShift = QStringLiteral("$");
    stops.until = QString(QChar(0xE000));
    // A row that ended for another reason leaves its stop token unread for the caller and reports
    // the missing $.
    auto closeDollar = [&](const Token& stop) {
        if (stop.isCharacter(u"$"))
            _pop();
        else
            _incomplete(QStringLiteral("$"), stop.span);
    };
    auto [first, stop] = _parseRow(stops);
    // With $A \fCenter B$ the first row stops at the marker holding A, the marker is popped, and
    // the second row reads B up to the dollar.
    if (stop.isCharacter(QString(QChar(0xE000)))) {
        _pop();
        auto [second, end] = _parseRow(stops);
        closeDollar(end);
        return {first, second};
    }
    closeDollar(stop);
    return {nullptr, first};
}

// Works like a stack machine: axioms push a step, inferences replace their premises by one step
// that contains them, and other commands only change the pending state. Whatever remains on the
// stack at the end goes into the node, whether that is one tree, several or none.
NodePtr LatexParser::_proofTreeNode(const Token& token)
{
    const Mode saved = mode;
    struct Restore {
        LatexParser& parser;
        Mode mode;
        ~Restore()
        {
            // Runs on an exception too, so the surrounding formula gets back its mode and loses
            // the macros defined inside the tree.
            parser.macros.endGroup();
            parser._setMode(mode);
        }
    } restore{*this, saved};
    _setMode(Mode::math);
    macros.beginGroup();
    TreeState s;
    bool incomplete = false;
    // Used as the end of the node when no \end is reached.
    int64_t end = textLength();
    for (;;) {
        _skipSpaces();
        // A copy, because t and the name n that refers into it are still read after the token is
        // popped.
        const Token t = _peek();
        if (t.isEof()) {
            _incomplete(QStringLiteral("\\end{prooftree}"), t.span);
            incomplete = true;
            break;
        }
        const QString& n = t.text;
        if (t.isControl() && n == u"\\end"_lit) {
            const Token endToken = _pop();
            const QString found = support::esTrim(_rawStringArg());
            // The next raw token starts where the tree ends, after the closing brace of the name.
            // After an abort the end of the text is used instead.
            end = _aborted ? textLength() : _x->peekRaw().span.start;
            // A name cut off by the end of input marks the tree incomplete; it is not reported as
            // a mismatch. A wrong but complete name still ends the tree, with an error.
            if (_rawTruncated)
                incomplete = true;
            else if (found != u"prooftree"_lit)
                _error(DiagnosticCode::mismatchedEnvironment,
                       QStringLiteral("\\begin{prooftree} ended by \\end{") + found + u'}', endToken.span);
            break;
        }
        if (t.isControl() && inferences().contains(n)) {
            _pop();
            const int m = inferences().value(n);
            ProofStep step;
            step.command = n;
            if (n.endsWith(u'C')) {
                const NodePtr argument = _argumentIn(Mode::text, t);
                step.conclusion = makeNode<TextGroupNode>(argument->span(), asRow(argument));
            } else {
                auto [before, formula] = _centredFormula(t);
                step.before = before;
                step.conclusion = formula;
            }
            // Too few premises give a warning, and the step is built with what there is.
            // \BinaryInfC with one step on the stack takes that one and reports that it needs 2
            // and has only 1.
            const int available = std::min<int>(m, int(s.stack.size()));
            if (available < m) {
                _report(Diagnostic(DiagnosticCode::proofStackUnderflow,
                                   n + QStringLiteral(" needs %1 premises; ").arg(m) +
                                       (available > 0 ? QStringLiteral("only %1").arg(available) : QStringLiteral("none are")) +
                                       QStringLiteral(" available"),
                                   t.span, Severity::warning));
            }
            // Takes the topmost steps in the order they were written. For a stack of A, B, C and m
            // = 2, mid(1) gives B, C, the stack shrinks to A, and the new step is pushed behind
            // it. The copy has to precede the resize.
            step.premises = s.stack.mid(s.stack.size() - available);
            s.stack.resize(s.stack.size() - available);
            // Axioms skip this, so a label or line style written before an axiom waits for the
            // next real inference. A pending style overrides the default once, because exchange
            // empties it.
            if (m > 0) {
                step.leftLabel = std::exchange(s.left, nullptr);
                step.rightLabel = std::exchange(s.right, nullptr);
                step.rule = std::exchange(s.rule, std::nullopt).value_or(s.defaultRule);
                step.line = std::exchange(s.line, std::nullopt).value_or(s.defaultLine);
            }
            s.stack.append(std::move(step));
            continue;
        }
        if (t.isControl() && otherCommands().contains(n)) {
            _pop();
            if (n == u"\\LeftLabel"_lit || n == u"\\LL"_lit) s.left = textLabel(*this, t);
            else if (n == u"\\RightLabel"_lit || n == u"\\RL"_lit) s.right = textLabel(*this, t);
            else if (n == u"\\singleLine"_lit) s.rule = ProofRule::single;
            else if (n == u"\\doubleLine"_lit) s.rule = ProofRule::double_;
            else if (n == u"\\noLine"_lit) s.rule = ProofRule::none;
            else if (n == u"\\solidLine"_lit) s.line = DiagramLine::solid;
            else if (n == u"\\dashedLine"_lit) s.line = DiagramLine::dashed;
            else if (n == u"\\dottedLine"_lit) s.line = DiagramLine::dotted;
            else if (n == u"\\alwaysSingleLine"_lit) s.defaultRule = ProofRule::single;
            else if (n == u"\\alwaysDoubleLine"_lit) s.defaultRule = ProofRule::double_;
            else if (n == u"\\alwaysNoLine"_lit) s.defaultRule = ProofRule::none;
            else if (n == u"\\alwaysSolidLine"_lit) s.defaultLine = DiagramLine::solid;
            else if (n == u"\\alwaysDashedLine"_lit) s.defaultLine = DiagramLine::dashed;
            else if (n == u"\\alwaysDottedLine"_lit) s.defaultLine = DiagramLine::dotted;
            else if (n == u"\\rootAtTop"_lit || n == u"\\alwaysRootAtTop"_lit) s.rootAtTop = true;
            else if (n == u"\\rootAtBottom"_lit || n == u"\\alwaysRootAtBottom"_lit) s.rootAtTop = false;
            else if (n == u"\\kernHyps"_lit || n == u"\\insertBetweenHyps"_lit) _rawStringArg();
            continue;
        }
        // Row ends, blank lines and alignment marks between commands are dropped without a
        // message. An & marked noexpand goes on to the general case.
        if ((t.isControl() && (n == u"\\\\"_lit || n == u"\\cr"_lit || n == u"\\par"_lit)) || (t.isCharacter(u"&") && !t.noexpand)) {
            _pop();
            continue;
        }
        // A name still being typed at the end of input, such as \Bin, marks the tree incomplete
        // without a warning.
        if (t.kind == TokenKind::controlWord && _typedAtEnd(t) && startsBussproofsName(n)) {
            _pop();
            incomplete = true;
            break;
        }
        const NodePtr node = _parseAtom();
        const Token next = _peek();
        // When nothing was built and the same token is still in front, it is popped; without this
        // the loop would never advance.
        if (!node && next.kind == t.kind && next.text == t.text && !next.isEof())
            _pop();
        // The atom is parsed only to consume it and is not added to the tree. An error node gets
        // no second message.
        if (node && !node->as<ErrorNode>()) {
            _report(Diagnostic(DiagnosticCode::unexpectedInProof,
                               QStringLiteral("Only bussproofs commands belong in a prooftree"), node->span(),
                               Severity::warning));
        }
    }
    // The end is never placed before the end of the opening token.
    return makeNode<ProofTreeNode>(SourceSpan(token.span.start, std::max(token.span.end, end)), s.stack, s.rootAtTop,
                                   incomplete);
}

}  // namespace orin
