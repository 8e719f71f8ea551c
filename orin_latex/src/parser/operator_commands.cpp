// Handlers of operators, forced atom classes and stacked or side scripts: \mathop
// \operatorname \mathord ... \mathinner, misplaced \limits, \sideset \prescript \substack
// \stackrel \overset \underset \smashoperator \cramped and \skew.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// The only child of a one-child row, else the node itself.
const NodePtr& looked(const NodePtr& node)
{
    // Returns a reference to the argument or to a child held by it, so the caller must keep the
    // node alive while it uses the result.
    if (const RowNode* row = node->as<RowNode>(); row && row->nodes().size() == 1)
        return row->nodes().first();
    return node;
}

NodePtr mathop(LatexParser& p, const Token& t)
{
    const NodePtr argument = p._mathArgument(t);
    const NodePtr& inner = looked(argument);
    // An argument that is already an operator is rebuilt instead of nested: its body and symbol
    // flag stay, while limits are switched on and the mode goes back to auto_. A mode set on the
    // inner operator is therefore not kept.
    if (const OpNode* op = inner->as<OpNode>()) {
        return makeNode<OpNode>(through(t, argument), op->body(), op->symbol(), true, LimitsMode::auto_,
                                QStringLiteral("\\mathop"));
    }
    // The symbol flag is set only when the argument comes down to one symbol, as in \mathop{+};
    // for \mathop{ab} it is false. The body keeps the whole argument, row included.
    return makeNode<OpNode>(through(t, argument), argument, inner->as<SymbolNode>() != nullptr, true,
                            LimitsMode::auto_, QStringLiteral("\\mathop"));
}

NodePtr operatorname(LatexParser& p, const Token& t)
{
    // Limits come from either the command name or a star, so \operatorname* and
    // \operatornamewithlimits build nodes that differ only in the recorded name and span.
    bool limits = t.text == u"\\operatornamewithlimits"_lit;
    if (p.expander().peekRaw().isCharacter(u"*") && !p.aborted()) {
        p.expander().popRaw();
        limits = true;
    }
    const NodePtr body = p._mathArgument(t);
    return makeNode<OpNode>(through(t, body), body, false, limits, LimitsMode::auto_, t.text);
}

NodePtr mathClass(LatexParser& p, const Token& t)
{
    // These keys must match the names registered for this handler in addOperatorCommands. A name
    // missing here would get a default-constructed AtomType from value() without any report.
    static const QHash<QString, AtomType> classes = {
        {QStringLiteral("\\mathord"), AtomType::ord},     {QStringLiteral("\\mathbin"), AtomType::bin},
        {QStringLiteral("\\mathrel"), AtomType::rel},     {QStringLiteral("\\mathopen"), AtomType::open},
        {QStringLiteral("\\mathclose"), AtomType::close}, {QStringLiteral("\\mathpunct"), AtomType::punct},
        {QStringLiteral("\\mathinner"), AtomType::inner},
    };
    const NodePtr body = p._mathArgument(t);
    return makeNode<ClassNode>(through(t, body), classes.value(t.text), body);
}

// Looks at no operator: whenever the command is dispatched to this handler, the result is an error
// node.
NodePtr misplacedLimits(LatexParser& p, const Token& t)
{
    return p._errorNode(DiagnosticCode::limitsWithoutOperator, t.text + QStringLiteral(" must follow a large operator"),
                        t);
}

// Takes the sub and sup from scripts that have no base, such as {_a^b}, also when they sit alone
// in a row. For other content both are null.
std::pair<NodePtr, NodePtr> scriptsOf(const NodePtr& node)
{
    if (const ScriptsNode* s = looked(node)->as<ScriptsNode>(); s && !s->base())
        return {s->sub(), s->sup()};
    return {nullptr, nullptr};
}

NodePtr sideset(LatexParser& p, const Token& t)
{
    const NodePtr pre = p._mathArgument(t);
    const NodePtr post = p._mathArgument(t);
    NodePtr op = p._mathArgument(t);
    // For \sideset{_1^2}{_3^4}\sum the first group gives presub 1 and presup 2, the second sub 3
    // and sup 4.
    const auto [presub, presup] = scriptsOf(pre);
    const auto [sub, sup] = scriptsOf(post);
    const SourceSpan span = through(t, op);
    // Limits mode is forced only when the third argument is itself an operator node; an operator
    // inside a row is left as it is.
    if (const OpNode* o = op->as<OpNode>())
        op = o->withLimits(LimitsMode::limits, o->span());
    return makeNode<ScriptsNode>(span, op, sub, sup, presub, presup);
}

// Turns an empty group into null, so that \prescript{}{6}{C} has no upper script instead of an
// empty one.
NodePtr noneIfEmpty(const NodePtr& node)
{
    if (const RowNode* row = node->as<RowNode>(); row && row->nodes().isEmpty())
        return nullptr;
    return node;
}

NodePtr prescript(LatexParser& p, const Token& t)
{
    // Each call consumes input, so these reads must stay in source order. The upper script comes
    // first in the source but last in ScriptsNode: \prescript{14}{6}{C} has presup 14 and presub
    // 6.
    const NodePtr presup = noneIfEmpty(p._mathArgument(t));
    const NodePtr presub = noneIfEmpty(p._mathArgument(t));
    const NodePtr base = p._mathArgument(t);
    return makeNode<ScriptsNode>(through(t, base), base, nullptr, nullptr, presub, presup);
}

// Wraps one cell as a one-row array with the kind and script style of the braced form, so
// \substack a and \substack{a} give the same kind of node.
NodePtr oneRowSubstack(const Token& t, const NodePtr& cell)
{
    ArrayFields f;
    f.env = QStringLiteral("\\substack");
    f.arrayKind = ArrayKind::substack;
    f.rows.append(ArrayRow{NodeList{cell}});
    f.style = MathStyle::script;
    return makeNode<ArrayNode>(through(t, cell), std::move(f));
}

NodePtr substack(LatexParser& p, const Token& t)
{
    p._skipSpaces();
    const Token next = p._peek();
    // The end of input is tested before the other cases, so it is reported as incomplete and not
    // as a missing argument. The node has zero width and sits where the input ends.
    if (next.isEof()) {
        p._incomplete(QStringLiteral("the argument of \\substack"), next.span);
        return makeNode<IncompleteNode>(SourceSpan(next.span.start, next.span.start));
    }
    // Only a brace that is not marked noexpand opens the row list. It is popped here because the
    // array is then read up to the closing brace.
    if (next.isCharacter(u"{") && !next.noexpand) {
        p._pop();
        LatexParser::ArrayCall call;
        call.style = MathStyle::script;
        call.untilBrace = true;
        return p._arrayNode(t, QStringLiteral("\\substack"), ArrayKind::substack, call);
    }
    if (LatexParser::_stopsArgument(next))
        return p._errorNode(DiagnosticCode::missingArgument, QStringLiteral("\\substack needs {\u2026}"), t);
    return oneRowSubstack(t, p._mathArgument(t));
}

NodePtr stacked(LatexParser& p, const Token& t)
{
    const NodePtr first = p._mathArgument(t);
    const NodePtr base = p._mathArgument(t);
    const SourceSpan span = through(t, base);
    if (t.text == u"\\underset"_lit)
        return makeNode<OverUnderNode>(span, base, nullptr, first);
    return makeNode<OverUnderNode>(span, base, first, nullptr,
                                   t.text == u"\\stackrel"_lit ? std::optional(AtomType::rel) : std::nullopt);
}

// Marks the limits of operators as smashed, through scripts and rows, without recursion.
NodePtr smashed(const NodePtr& root, const QString& sides)
{
    // A row being rebuilt: next is the index of the child to visit and done holds the finished
    // children. Keeping these on a vector means deeply nested rows do not use up the call stack.
    struct Frame {
        const RowNode* row;
        qsizetype next = 0;
        NodeList done;
    };
    // Rebuilds an operator, or scripts whose base is an operator, with all scripts carried over.
    // Other nodes are returned as they are, so the new tree shares them with the old one.
    auto leaf = [&sides](const NodePtr& node) -> NodePtr {
        if (const OpNode* op = node->as<OpNode>())
            return op->withSmashedLimits(sides);
        if (const ScriptsNode* s = node->as<ScriptsNode>()) {
            if (const OpNode* op = s->base() ? s->base()->as<OpNode>() : nullptr) {
                return makeNode<ScriptsNode>(s->span(), op->withSmashedLimits(sides), s->sub(), s->sup(), s->presub(),
                                             s->presup());
            }
        }
        return node;
    };
    if (!root->as<RowNode>())
        return leaf(root);
    std::vector<Frame> stack{{root->as<RowNode>()}};
    NodePtr result;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.row->nodes().size()) {
            const NodePtr& child = f.row->nodes()[f.next++];
            // push_back may move the frames and leave f dangling, so f.next is advanced beforehand
            // and f is not touched again in this pass. child stays valid because it refers to the
            // row's own list.
            if (const RowNode* inner = child->as<RowNode>())
                stack.push_back({inner});
            else
                f.done.append(leaf(child));
            continue;
        }
        // The row must be built before the pop, since f lives in the popped frame. The result then
        // goes to the parent's done list, or becomes the final result when no parent is left.
        NodePtr built = makeNode<RowNode>(f.row->span(), std::move(f.done), f.row->braced(), f.row->incomplete());
        stack.pop_back();
        if (stack.empty())
            result = std::move(built);
        else
            stack.back().done.append(std::move(built));
    }
    return result;
}

NodePtr smashoperator(LatexParser& p, const Token& t)
{
    QString sides = support::esTrim(p._rawStringArg(true));
    if (sides.isEmpty())
        sides = QStringLiteral("lr");
    const NodePtr result = smashed(p._mathArgument(t), sides);
    // The outer row is made again from its span and nodes alone, so its braced and incomplete
    // flags are not carried over. Inner rows keep theirs.
    if (const RowNode* row = result->as<RowNode>())
        return makeNode<RowNode>(row->span(), row->nodes());
    return result;
}

NodePtr cramped(LatexParser& p, const Token& t)
{
    const QString styleText = support::esTrim(p._rawStringArg(true));
    std::optional<MathStyle> style;
    if (styleText == u"\\displaystyle"_lit)
        style = MathStyle::display;
    else if (styleText == u"\\textstyle"_lit)
        style = MathStyle::text;
    else if (styleText == u"\\scriptstyle"_lit)
        style = MathStyle::script;
    else if (styleText == u"\\scriptscriptstyle"_lit)
        style = MathStyle::scriptScript;
    const NodePtr body = p._mathArgument(t);
    // Without a recognised style the node stores text as a filler and sets the last flag, which
    // marks the style as not given. \cramped[\scriptstyle]{x} stores script with that flag false.
    return makeNode<StyleNode>(through(t, body), style.value_or(MathStyle::text), asRow(body), true, !style);
}

NodePtr skew(LatexParser& p, const Token& t)
{
    const std::optional<double> amount = p._factor(support::esTrim(p._rawStringArg()), t);
    const QString accent = support::esTrim(p._rawStringArg());
    const AccentInfo* info = accents().find(accent);
    const NodePtr base = p._mathArgument(t);
    // Tested only after all three arguments are read, so an unknown accent still yields the base
    // and leaves nothing behind in the input. An amount that could not be read counts as 0.
    if (!info)
        return base;
    return makeNode<AccentNode>(through(t, base), base, info->text, info->stretchy, info->under, accent,
                                amount.value_or(0));
}

}  // namespace

// Several handlers serve more than one name and tell them apart by the token text, so a name added
// to one of these loops also needs its case in the handler.
void addOperatorCommands(HandlerMap& h)
{
    h.insert(QStringLiteral("\\mathop"), mathop);
    h.insert(QStringLiteral("\\operatorname"), operatorname);
    h.insert(QStringLiteral("\\operatornamewithlimits"), operatorname);
    for (const char* n : {"\\mathord", "\\mathbin", "\\mathrel", "\\mathopen", "\\mathclose", "\\mathpunct",
                          "\\mathinner"})
        h.insert(QString::fromLatin1(n), mathClass);
    for (const char* n : {"\\limits", "\\nolimits", "\\displaylimits"})
        h.insert(QString::fromLatin1(n), misplacedLimits);
    h.insert(QStringLiteral("\\sideset"), sideset);
    h.insert(QStringLiteral("\\prescript"), prescript);
    h.insert(QStringLiteral("\\substack"), substack);
    for (const char* n : {"\\stackrel", "\\overset", "\\underset"})
        h.insert(QString::fromLatin1(n), stacked);
    h.insert(QStringLiteral("\\smashoperator"), smashoperator);
    h.insert(QStringLiteral("\\cramped"), cramped);
    h.insert(QStringLiteral("\\skew"), skew);
}

}  // namespace orin
