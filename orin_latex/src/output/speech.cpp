// toSpeech: a walk over the syntax tree with an explicit stack of things still to say.
// Each node is turned into its sequence of words, child nodes and proof steps, which is
// pushed back in reverse; so scripts on scripts, long proof chains and other trees deeper
// than the nesting limit never deepen the C++ stack.
#include "orin_latex/src/output/speech.h"

#include "orin_latex/src/output/character_names.h"
#include "orin_latex/src/parser/parse_result.h"

#include "support/es_text.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <algorithm>
#include <vector>

namespace orin {
namespace {

// Spoken words keyed by the exact symbol text. nameOf looks here before the character-name table,
// so an entry overrides the Unicode name: U+2192 reads "goes to". The map is built on the first
// call and shared by later ones.
const QHash<QString, QString>& symbolWords()
{
    static const QHash<QString, QString> words = [] {
        const std::pair<const char16_t*, const char*> rows[] = {
            {u"+", "plus"}, {u"\u2212", "minus"}, {u"\u00B1", "plus or minus"}, {u"\u2213", "minus or plus"},
            {u"\u00D7", "times"}, {u"\u22C5", "times"}, {u"\u2217", "times"}, {u"\u00F7", "divided by"},
            {u"/", "over"}, {u"=", "equals"}, {u"\u2260", "is not equal to"}, {u"<", "is less than"},
            {u">", "is greater than"}, {u"\u2264", "is less than or equal to"},
            {u"\u2265", "is greater than or equal to"}, {u"\u2248", "is approximately equal to"},
            {u"\u2261", "is equivalent to"}, {u"\u223C", "is similar to"}, {u"\u2245", "is congruent to"},
            {u"\u221D", "is proportional to"}, {u"\u2208", "is an element of"}, {u"\u2209", "is not an element of"},
            {u"\u2282", "is a subset of"}, {u"\u2286", "is a subset of or equal to"}, {u"\u2283", "is a superset of"},
            {u"\u2223", "divides"}, {u"\u2225", "is parallel to"}, {u"\u22A5", "is perpendicular to"},
            {u"\u222A", "union"}, {u"\u2229", "intersection"}, {u"\u2216", "set minus"}, {u"\u2200", "for all"},
            {u"\u2203", "there exists"}, {u"\u2205", "the empty set"}, {u"\u00AC", "not"}, {u"\u2227", "and"},
            {u"\u2228", "or"}, {u"\u2218", "composed with"}, {u"\u2192", "goes to"}, {u"\u2190", "left arrow"},
            {u"\u21D2", "implies"}, {u"\u27F9", "implies"}, {u"\u21D4", "if and only if"},
            {u"\u27FA", "if and only if"}, {u"\u21A6", "maps to"}, {u"\u221E", "infinity"}, {u"\u2202", "partial"},
            {u"\u2207", "nabla"}, {u"\u2026", "dot dot dot"}, {u"\u22EF", "dot dot dot"}, {u"\u2032", "prime"},
            {u"\u00B0", "degrees"}, {u"!", "factorial"}, {u",", "comma"}, {u";", "semicolon"}, {u":", "colon"},
            {u"\u211D", "the real numbers"}, {u"\u2115", "the natural numbers"}, {u"\u2124", "the integers"},
            {u"\u211A", "the rational numbers"}, {u"\u2102", "the complex numbers"},
            {u"\u03B1", "alpha"}, {u"\u03B2", "beta"}, {u"\u03B3", "gamma"}, {u"\u03B4", "delta"},
            {u"\u03F5", "epsilon"}, {u"\u03B5", "epsilon"}, {u"\u03B6", "zeta"}, {u"\u03B7", "eta"},
            {u"\u03B8", "theta"}, {u"\u03D1", "theta"}, {u"\u03B9", "iota"}, {u"\u03BA", "kappa"},
            {u"\u03BB", "lambda"}, {u"\u03BC", "mu"}, {u"\u03BD", "nu"}, {u"\u03BE", "xi"}, {u"\u03C0", "pi"},
            {u"\u03C1", "rho"}, {u"\u03C3", "sigma"}, {u"\u03C4", "tau"}, {u"\u03C5", "upsilon"},
            {u"\u03D5", "phi"}, {u"\u03C6", "phi"}, {u"\u03C7", "chi"}, {u"\u03C8", "psi"}, {u"\u03C9", "omega"},
            {u"\u0393", "capital gamma"}, {u"\u0394", "capital delta"}, {u"\u0398", "capital theta"},
            {u"\u039B", "capital lambda"}, {u"\u039E", "capital xi"}, {u"\u03A0", "capital pi"},
            {u"\u03A3", "capital sigma"}, {u"\u03A6", "capital phi"}, {u"\u03A8", "capital psi"},
            {u"\u03A9", "capital omega"},
        };
        // The words are read as Latin-1, so a new word must stay within that set. If a key is
        // listed twice, insert keeps the later word.
        QHash<QString, QString> map;
        for (const auto& [text, word] : rows)
            map.insert(QString::fromUtf16(text), QString::fromLatin1(word));
        return map;
    }();
    return words;
}

// The words of a symbol text: its word, else its character name, else the text itself.
QString nameOf(const QString& text)
{
    if (const auto it = symbolWords().constFind(text); it != symbolWords().constEnd())
        return *it;
    // The lookup gives null for empty text, for more than two code points and for characters
    // without a row. Such text is spoken as written, so "abc" stays "abc".
    if (const char* name = characterName(text))
        return QString::fromLatin1(name);
    return text;
}

// A symbol's text, or a row's symbols' texts concatenated; empty for anything else.
QString plainText(const MathNode* node)
{
    QString text;
    // The explicit stack avoids recursion into nested rows. Children are pushed last to first so
    // that they pop in reading order: a row of 1 and 2 gives "12". A null node is skipped, so
    // callers may pass a missing index or operator body.
    std::vector<const MathNode*> stack{node};
    while (!stack.empty()) {
        const MathNode* n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        if (const SymbolNode* s = n->as<SymbolNode>())
            text += s->text();
        else if (const RowNode* row = n->as<RowNode>())
            for (auto it = row->nodes().crbegin(); it != row->nodes().crend(); ++it)
                stack.push_back(it->get());
    }
    return text;
}

// Material short enough to need no closing word.
bool isSimple(const MathNode* node)
{
    // Rows with one node are unwrapped by looping, so deeply nested groups cost no C++ stack. A
    // null node, passed in or found while unwrapping, counts as not simple.
    while (node) {
        if (node->as<TextNode>() || node->as<SymbolNode>())
            return true;
        const RowNode* row = node->as<RowNode>();
        if (!row)
            return false;
        const NodeList& nodes = row->nodes();
        if (nodes.isEmpty())
            return true;
        // Up to three ordinary symbols pass, so 2ab needs no closing word, while a+b does because
        // the plus is not an ordinary atom. A row holding just a plus fails this test but is still
        // accepted, since the loop unwraps it to a lone symbol.
        const bool fewOrdinals = nodes.size() <= 3 && std::all_of(nodes.cbegin(), nodes.cend(), [](const NodePtr& n) {
                                     const SymbolNode* s = n->as<SymbolNode>();
                                     return s && s->atom() == AtomType::ord;
                                 });
        if (fewOrdinals)
            return true;
        if (nodes.size() != 1)
            return false;
        node = nodes.first().get();
    }
    return false;
}

// The texts of the TextNodes of a subtree, depth first, trimmed.
QString textsOf(const MathNode& node)
{
    QString text;
    walkNodes(node, [&](const MathNode& n, int) {
        if (const TextNode* t = n.as<TextNode>())
            text += t->text();
        return true;
    });
    // Trimming waits until the pieces are joined, so spaces between them survive. arrayRule
    // compares the result with its known bullets.
    return support::esTrim(text);
}

// Tries the listed types in order and stops at the first match. The "true" after the assignment
// makes a match count even when its body is null. So there are three results: the body, null for a
// wrapper without one, and the node itself when no type matches.
template <typename... Bodies>
const MathNode* bodyOf(const MathNode& n)
{
    const MathNode* body = nullptr;
    const bool found = ((n.as<Bodies>() ? (body = n.as<Bodies>()->body().get(), true) : false) || ...);
    return found ? body : &n;
}

// One thing left to say: words, a node to speak, or a proof step to apply the step rule to.
struct Item {
    // The rules fill one of the three fields. speak tests the node first, then the step, then the
    // words, and an item with none of them says nothing.
    QString words;
    // Both pointers are borrowed from the tree, which must stay alive and unchanged until speak
    // returns.
    const MathNode* node = nullptr;
    const ProofStep* step = nullptr;
};

// Where the spoken text is cut: a diagram speaks a cell for every arrow at it, so arrows
// made by macros could otherwise repeat one large cell without bound.
constexpr qsizetype kMaxSpokenLength = 1000000;

// Holds the words said so far and the rules that break a node into items. A rule handles one level
// and leaves children as items that speak expands later, so it must settle its closing words in
// advance by inspecting the subtree, mostly with isSimple. The output list is not reset, so one
// object serves one speak call.
class Speaker {
public:
    QString speak(const RowNode& root)
    {
        // The back of this vector is what gets said next.
        std::vector<Item> rest;
        push(nodes(root.nodes()), rest);
        qsizetype length = 0;
        // The limit is checked between items, so the last word may run past it; the final cut
        // takes care of that.
        while (!rest.empty() && length < kMaxSpokenLength) {
            // The item is moved out first because pop_back destroys it and push may reallocate the
            // vector.
            const Item item = std::move(rest.back());
            rest.pop_back();
            if (item.node)
                push(expand(*item.node), rest);
            else if (item.step)
                push(stepRule(*item.step), rest);
            else if (!item.words.isEmpty()) {
                // The extra 1 stands for the space added by the join. "x", "plus" and "1" count as
                // 2 + 5 + 2 = 9, one more than the 8 characters of "x plus 1".
                length += item.words.size() + 1;
                _out.append(item.words);
            }
        }
        // The cut follows the collapsing of spaces, so the limit holds for the returned text.
        return support::esCollapseSpaces(_out.join(u' ')).left(kMaxSpokenLength);
    }

private:
    using Seq = std::vector<Item>;

    // Pushes a sequence backwards so that its first item pops first. For "a over b" the stack ends
    // in b, over, a; whatever a expands to is then spoken in full before "over" is reached.
    static void push(Seq seq, std::vector<Item>& rest)
    {
        for (auto it = seq.rbegin(); it != seq.rend(); ++it)
            rest.push_back(std::move(*it));
    }
    static Item say(const QString& words) { return Item{words}; }
    static Item say(const char* words) { return Item{QString::fromLatin1(words)}; }
    // Skips null, so a rule can pass an optional child untested. A rule that announces the child
    // with a word such as "sub" or "labelled" has to test it first, or the word would be left
    // hanging.
    static void node(Seq& seq, const MathNode* n)
    {
        if (n)
            seq.push_back(Item{QString(), n});
    }
    // A row's nodes; a set builder's bar in it reads "such that" (setBuilderBars).
    static Seq nodes(const NodeList& list)
    {
        const std::vector<qsizetype> bars = setBuilderBars(list);
        Seq seq;
        // One cursor is enough because the bar positions come in ascending order. Out of order, an
        // earlier bar would be passed over and read "divides".
        auto bar = bars.cbegin();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (bar != bars.cend() && *bar == i) {
                seq.push_back(say("such that"));
                ++bar;
            } else {
                node(seq, list[i].get());
            }
        }
        return seq;
    }
    static std::vector<qsizetype> setBuilderBars(const NodeList& list);

    static Seq expand(const MathNode& n);
    static void powerRule(Seq& seq, const MathNode& sup);
    static Seq operatorRule(const OpNode& op, const MathNode* sub, const MathNode* sup);
    static Seq fractionRule(const FracNode& frac);
    static Seq rootRule(const SqrtNode& root);
    static Seq accentRule(const AccentNode& accent);
    static Seq braceRule(const BraceNode& brace);
    static Seq cdArrowRule(const CdArrowNode& arrow);
    static bool isStrike(const EncloseNode& e);
    static Seq arrayRule(const ArrayNode& array);
    static Seq diagramRule(const DiagramNode& diagram);
    static Seq proofTreeRule(const ProofTreeNode& tree);
    static Seq stepRule(const ProofStep& step);
    static void formulaOf(Seq& seq, const ProofStep& step);

    QStringList _out;
};

// The text of a symbol, also when it carries scripts (a closing brace with a superscript).
QString symbolText(const MathNode& n)
{
    const MathNode* base = &n;
    // Looks through one level of scripts, so the brace in }^2 still closes its pair. A missing
    // base or one that is not a symbol gives an empty string, which matches none of the tests in
    // setBuilderBars.
    if (const ScriptsNode* s = n.as<ScriptsNode>())
        base = s->base().get();
    const SymbolNode* symbol = base ? base->as<SymbolNode>() : nullptr;
    return symbol ? symbol->text() : QString();
}

// The bars of the row that read "such that": in each pair of brace symbols { and } of the
// row (pairs nest), the first \mid bar at the pair's own level, unless a colon comes before
// it there. So {x ∣ x > 0} is the set of x such that x > 0, while in {n : 3 ∣ n} the colon
// separates and the bar divides. Positions in the list, ascending.
std::vector<qsizetype> Speaker::setBuilderBars(const NodeList& list)
{
    // What is known about one open brace: whether a colon was met at its level, and the position
    // of its first eligible bar, or -1.
    struct Pair {
        bool colon = false;
        qsizetype bar = -1;
    };
    std::vector<Pair> open;
    std::vector<qsizetype> bars;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString text = symbolText(*list[i]);
        if (text == u"{") {
            open.push_back({});
        } else if (text == u"}" && !open.empty()) {
            // The bar is recorded when the pair closes, so a brace left open, as in unfinished
            // input, leaves its bar reading "divides".
            if (open.back().bar >= 0)
                bars.push_back(open.back().bar);
            open.pop_back();
        } else if (!open.empty() && text == u":") {
            // A colon that follows the chosen bar has no effect, because the bar's position is
            // already stored.
            open.back().colon = true;
        } else if (!open.empty() && text == u"\u2223" && !open.back().colon && open.back().bar < 0
                   && list[i]->as<SymbolNode>()) {
            // The symbol test in the condition keeps out a bar that carries scripts. nodes() puts
            // "such that" in place of the whole list element, so those scripts would be lost.
            open.back().bar = i;
        }
    }
    // Inner pairs close before outer ones, so positions can arrive out of order. In {a ∣ {b ∣ c}}
    // the inner bar at 5 is recorded before the outer one at 2, and nodes() needs 2, 5.
    std::sort(bars.begin(), bars.end());
    return bars;
}

// Returns one level of speech for a node, chosen by its kind. Kinds without a case of their own
// leave the switch and are tried as struck-out material, then as wrappers that read as their body.
// An empty sequence means the node is silent.
Speaker::Seq Speaker::expand(const MathNode& n)
{
    Seq seq;
    switch (n.nodeKind()) {
    case NodeKind::row:
        return nodes(n.as<RowNode>()->nodes());
    case NodeKind::symbol:
        return {say(nameOf(n.as<SymbolNode>()->text()))};
    case NodeKind::text:
        return {say(support::esTrim(n.as<TextNode>()->text()))};
    case NodeKind::scripts: {
        const ScriptsNode& s = *n.as<ScriptsNode>();
        // Scripts on an operator may be limits rather than a subscript and a power, so the
        // operator rule receives them together with the operator.
        if (const OpNode* op = s.base() ? s.base()->as<OpNode>() : nullptr)
            return operatorRule(*op, s.sub().get(), s.sup().get());
        if (const BraceNode* brace = s.base() ? s.base()->as<BraceNode>() : nullptr) {
            // The label sits on the brace's own side: the superscript of an overbrace, the
            // subscript of an underbrace. Without a label there, the brace is read below like an
            // ordinary base with scripts.
            const NodePtr& label = brace->over() ? s.sup() : s.sub();
            if (label) {
                seq = braceRule(*brace);
                seq.push_back(say("with label"));
                node(seq, label.get());
                return seq;
            }
        }
        node(seq, s.base().get());
        // The subscript is said before the power, so x_1^2 gives x, "sub", 1, "squared".
        if (s.sub()) {
            seq.push_back(say("sub"));
            node(seq, s.sub().get());
        }
        if (s.sup())
            powerRule(seq, *s.sup());
        return seq;
    }
    case NodeKind::op:
        return operatorRule(*n.as<OpNode>(), nullptr, nullptr);
    case NodeKind::frac:
        return fractionRule(*n.as<FracNode>());
    case NodeKind::sqrt:
        return rootRule(*n.as<SqrtNode>());
    case NodeKind::accent:
        return accentRule(*n.as<AccentNode>());
    case NodeKind::delimSize: {
        // Round and square brackets share the same words. Other sized delimiters, such as bars and
        // braces, are silent.
        const QString& d = n.as<DelimSizeNode>()->delim();
        if (d == u"(" || d == u"[")
            return {say("open paren")};
        if (d == u")" || d == u"]")
            return {say("close paren")};
        return {};
    }
    case NodeKind::middle:
        return {say(nameOf(n.as<MiddleNode>()->delim()))};
    case NodeKind::leftRight: {
        const LeftRightNode& lr = *n.as<LeftRightNode>();
        // The left delimiter alone decides both phrases, so they come in pairs even when the two
        // sides differ, as in [0, 1).
        const bool paren = lr.left() == u"(" || lr.left() == u"[";
        if (paren)
            seq.push_back(say("open paren"));
        // Bars can be picked out when the body is a row, and just among its direct children. A
        // middle bar inside a nested group goes through the middle case and is read by its name.
        const RowNode* body = lr.body() ? lr.body()->as<RowNode>() : nullptr;
        if (body && lr.left() == u"{") {
            // A set builder: its middle bar reads "such that".
            for (const NodePtr& item : body->nodes()) {
                const MiddleNode* middle = item->as<MiddleNode>();
                if (middle && (middle->delim() == u"|" || middle->delim() == u"\u2223"))
                    seq.push_back(say("such that"));
                else
                    node(seq, item.get());
            }
        } else {
            node(seq, lr.body().get());
        }
        if (paren)
            seq.push_back(say("close paren"));
        return seq;
    }
    case NodeKind::overUnder: {
        const OverUnderNode& o = *n.as<OverUnderNode>();
        node(seq, o.base().get());
        node(seq, o.over().get());
        node(seq, o.under().get());
        return seq;
    }
    case NodeKind::extArrow: {
        const ExtArrowNode& a = *n.as<ExtArrowNode>();
        seq.push_back(say(nameOf(QStringLiteral("\u2192"))));
        node(seq, a.above().get());
        node(seq, a.below().get());
        return seq;
    }
    case NodeKind::cdArrow:
        return cdArrowRule(*n.as<CdArrowNode>());
    case NodeKind::line: {
        const LineNode& line = *n.as<LineNode>();
        // A short overlined body is read postfix, as in "x bar". A longer one is enclosed by
        // "overline" and "end overline". An underline comes first in both cases and drops its
        // closing words when the body is short.
        const bool simple = isSimple(line.body().get());
        if (line.over() && simple) {
            node(seq, line.body().get());
            seq.push_back(say("bar"));
            return seq;
        }
        seq.push_back(say(line.over() ? "overline" : "underline"));
        node(seq, line.body().get());
        if (!simple)
            seq.push_back(say(line.over() ? "end overline" : "end underline"));
        return seq;
    }
    case NodeKind::brace:
        return braceRule(*n.as<BraceNode>());
    case NodeKind::array:
        return arrayRule(*n.as<ArrayNode>());
    case NodeKind::ref:
        return {say(n.as<RefNode>()->name())};
    case NodeKind::graphics:
        // Without alternative text the item has empty words, which speak skips.
        return {say(n.as<GraphicsNode>()->alt().value_or(QString()))};
    case NodeKind::verb:
        return {say(n.as<VerbNode>()->text())};
    case NodeKind::mathChoice:
        // The node holds alternatives for the same material, so one of them is spoken, the display
        // version.
        node(seq, n.as<MathChoiceNode>()->display().get());
        return seq;
    case NodeKind::diagram:
        return diagramRule(*n.as<DiagramNode>());
    case NodeKind::proofTree:
        return proofTreeRule(*n.as<ProofTreeNode>());
    // These kinds produce no speech. Returning here also keeps them from the wrapper handling
    // below the switch, so the body of a phantom, which is not visible, is not read out.
    case NodeKind::space: case NodeKind::breakPenalty: case NodeKind::lineBreak: case NodeKind::cellColor:
    case NodeKind::phantom: case NodeKind::rule: case NodeKind::error: case NodeKind::incomplete:
        return {};
    default:
        break;
    }
    // This test must precede bodyOf, whose list also contains EncloseNode; otherwise struck-out
    // material would be read as if it were not cancelled.
    if (const EncloseNode* e = n.as<EncloseNode>(); e && isStrike(*e)) {
        seq.push_back(say("cancelled"));
        node(seq, e->body().get());
        if (!isSimple(e->body().get()))
            seq.push_back(say("end cancel"));
        return seq;
    }
    const MathNode* body = bodyOf<HtmlNode, MultiColumnNode, TagNode, TextGroupNode, VCenterNode, RaiseNode, LapNode,
                                  SmashNode, EncloseNode, BraceNode, LineNode, LinkNode, MultiRowNode, ClassNode,
                                  ColorNode, FontNode, SizeNode, StyleNode, ReflectNode>(n);
    // Getting n back means that no wrapper matched. Pushing it would expand the same node again
    // without adding words, so the length limit in speak would not end the loop.
    if (body != &n)
        node(seq, body);
    return seq;
}

// Appends the spoken superscript. Comparing plain text lets a grouped {2} read "squared" like a
// bare 2. For x^{n+1} the result is "to the power of", n, plus, 1, "end exponent"; the closing
// words tell a listener where the exponent stops.
void Speaker::powerRule(Seq& seq, const MathNode& sup)
{
    const QString text = plainText(&sup);
    if (text == u"2") {
        seq.push_back(say("squared"));
    } else if (text == u"3") {
        seq.push_back(say("cubed"));
    } else {
        seq.push_back(say("to the power of"));
        node(seq, &sup);
        if (!isSimple(&sup))
            seq.push_back(say("end exponent"));
    }
}

// Reads an operator together with its scripts, either of which may be null. Large operators are
// tried first, then \lim with a subscript, and the rest are read by name with an ordinary
// subscript and power.
Speaker::Seq Speaker::operatorRule(const OpNode& op, const MathNode* sub, const MathNode* sup)
{
    Seq seq;
    const SymbolNode* symbol = op.body() ? op.body()->as<SymbolNode>() : nullptr;
    const QString bodyText = symbol ? symbol->text() : QString();
    // The single, double, triple and contour signs share one word. They also skip the "of" that
    // sums and products end with, so the integrand follows directly.
    const bool integral = bodyText == u"\u222B" || bodyText == u"\u222C" || bodyText == u"\u222D" || bodyText == u"\u222E";
    const char* word = bodyText == u"\u2211" ? "the sum" : bodyText == u"\u220F" ? "the product" : integral ? "the integral" : nullptr;
    if (word) {
        seq.push_back(say(word));
        // The limits are tested separately, so a sum with just a subscript reads "the sum from ...
        // of".
        if (sub) {
            seq.push_back(say("from"));
            node(seq, sub);
        }
        if (sup) {
            seq.push_back(say("to"));
            node(seq, sup);
        }
        if (!integral)
            seq.push_back(say("of"));
        return seq;
    }
    // A \lim without a subscript goes on to the general form and is read by its name.
    if (op.cmd() == u"\\lim" && sub) {
        seq.push_back(say("the limit as"));
        node(seq, sub);
        seq.push_back(say("of"));
        return seq;
    }
    // The name comes from the body's symbols or, if they give no text, from the command with its
    // backslash removed. nameOf is applied just to a single-symbol body, since a name spelled from
    // several letters is already a word.
    QString name = plainText(op.body().get());
    if (name.isEmpty())
        name = op.cmd().value_or(QString()).remove(u'\\');
    else if (symbol)
        name = nameOf(name);
    seq.push_back(say(name));
    if (sub) {
        seq.push_back(say("sub"));
        node(seq, sub);
    }
    // Sharing the power rule makes \sin^2 read "sin squared".
    if (sup)
        powerRule(seq, *sup);
    return seq;
}

Speaker::Seq Speaker::fractionRule(const FracNode& frac)
{
    Seq seq;
    const MathNode* num = frac.numerator().get();
    const MathNode* den = frac.denominator().get();
    // No bar and an opening parenthesis mark a binomial coefficient, so \binom{n}{k} reads "n
    // choose k". This comes first because short parts would otherwise be read with "over".
    if (!frac.hasBar() && frac.left() == u"(") {
        node(seq, num);
        seq.push_back(say("choose"));
        node(seq, den);
    } else if (isSimple(num) && isSimple(den)) {
        node(seq, num);
        seq.push_back(say("over"));
        node(seq, den);
    } else {
        // One part that is not simple is enough for the long form. Said as "a plus b over 2", the
        // fraction (a+b)/2 could not be told from a + b/2.
        seq.push_back(say("the fraction with numerator"));
        node(seq, num);
        seq.push_back(say("and denominator"));
        node(seq, den);
        seq.push_back(say("end fraction"));
    }
    return seq;
}

Speaker::Seq Speaker::rootRule(const SqrtNode& root)
{
    Seq seq;
    // A root without an index is a square root. An index of 3 has its own phrase, and another one
    // is spoken between "the root of index" and "of".
    if (!root.index()) {
        seq.push_back(say("the square root of"));
    } else if (plainText(root.index().get()) == u"3") {
        seq.push_back(say("the cube root of"));
    } else {
        seq.push_back(say("the root of index"));
        node(seq, root.index().get());
        seq.push_back(say("of"));
    }
    node(seq, root.body().get());
    // Closing words mark the end of a longer radicand, so that in \sqrt{x+1} + y the y is not
    // heard as part of the root.
    if (!isSimple(root.body().get()))
        seq.push_back(say("end root"));
    return seq;
}

Speaker::Seq Speaker::accentRule(const AccentNode& accent)
{
    Seq seq;
    // The base precedes the accent word, as in "x hat". An accent that matches none of the tests
    // adds nothing, and the base is read alone.
    node(seq, accent.base().get());
    const QString& a = accent.accent();
    if (a == u"^")
        seq.push_back(say("hat"));
    else if (a == u"\u02C9")
        seq.push_back(say("bar"));
    else if (a == u"\u20D7" || a == u"\u2192")
        seq.push_back(say("vector"));
    else if (a == u"\u02D9")
        seq.push_back(say("dot"));
    else if (a == u"~")
        seq.push_back(say("tilde"));
    return seq;
}

Speaker::Seq Speaker::braceRule(const BraceNode& brace)
{
    // The label is not handled here: it is a script on the brace, so expand adds "with label"
    // after this sequence.
    Seq seq{say(brace.over() ? "brace over" : "brace under")};
    node(seq, brace.body().get());
    return seq;
}

// A commutative-diagram arrow by its direction, then its labels.
Speaker::Seq Speaker::cdArrowRule(const CdArrowNode& arrow)
{
    // Directions map to symbols rather than words so that nameOf supplies the wording: "right"
    // reads "goes to", and "up", which has no entry in symbolWords, falls to the character names.
    static const QHash<QString, QString> arrows = {
        {QStringLiteral("right"), QStringLiteral("\u2192")}, {QStringLiteral("left"), QStringLiteral("\u2190")},
        {QStringLiteral("up"), QStringLiteral("\u2191")},    {QStringLiteral("down"), QStringLiteral("\u2193")},
        {QStringLiteral("equals"), QStringLiteral("=")},     {QStringLiteral("vequals"), QStringLiteral("\u2016")},
    };
    const auto it = arrows.constFind(arrow.dir());
    // An unlisted direction makes the arrow silent, along with its labels.
    if (it == arrows.constEnd())
        return {};
    Seq seq{say(nameOf(*it))};
    for (const NodePtr& label : {arrow.a(), arrow.b()}) {
        if (label) {
            seq.push_back(say("labelled"));
            node(seq, label.get());
        }
    }
    return seq;
}

// One of the three strike notations is enough. Other enclosures are read as their body alone,
// through bodyOf in expand.
bool Speaker::isStrike(const EncloseNode& e)
{
    const QSet<QString>& n = e.notations();
    return n.contains(QStringLiteral("updiagonalstrike")) || n.contains(QStringLiteral("downdiagonalstrike")) ||
           n.contains(QStringLiteral("horizontalstrike"));
}

// Chooses the framing words from the array kind and environment name. The order of tests matters:
// lists and tables are recognised by name before the matrix branch, which would otherwise announce
// one of array kind as a matrix.
Speaker::Seq Speaker::arrayRule(const ArrayNode& array)
{
    Seq seq;
    const QString& env = array.env();
    auto allCells = [&]() {
        for (const ArrayRow& row : array.rows())
            for (const NodePtr& cell : row.cells)
                node(seq, cell.get());
    };
    auto numberedRows = [&]() {
        for (qsizetype i = 0; i < array.rows().size(); ++i) {
            // Rows are counted from 1 in speech.
            seq.push_back(say(QStringLiteral("row ") + QString::number(i + 1)));
            for (const NodePtr& cell : array.rows()[i].cells)
                node(seq, cell.get());
        }
    };
    if (array.arrayKind() == ArrayKind::cases) {
        seq.push_back(say("cases"));
        allCells();
    } else if (env == u"itemize" || env == u"enumerate" || env == u"description") {
        static const QStringList bullets = {QStringLiteral("\u2022"), QStringLiteral("\u2013"),
                                            QStringLiteral("\u2217"), QStringLiteral("\u00B7")};
        seq.push_back(say("list"));
        for (const ArrayRow& row : array.rows()) {
            // With two or more cells the first is the item's marker. A known bullet is replaced by
            // "item", while another marker, such as a number or a described term, is spoken
            // itself. A row with a single cell has no marker, so reading starts at 0.
            qsizetype first = 0;
            if (row.cells.size() > 1) {
                first = 1;
                if (bullets.contains(textsOf(*row.cells.first())))
                    seq.push_back(say("item"));
                else
                    node(seq, row.cells.first().get());
            }
            for (qsizetype i = first; i < row.cells.size(); ++i)
                node(seq, row.cells[i].get());
        }
        seq.push_back(say("end list"));
    } else if (env == u"tabular" || env == u"table" || env == u"table*") {
        seq.push_back(say("table"));
        numberedRows();
        seq.push_back(say("end table"));
    } else if (array.arrayKind() == ArrayKind::matrix || array.arrayKind() == ArrayKind::array) {
        // Rows can differ in length, so the widest one sets the count: two rows of 2 and 3 cells
        // read "2 by 3 matrix".
        qsizetype columns = 0;
        for (const ArrayRow& row : array.rows())
            columns = std::max(columns, row.cells.size());
        seq.push_back(say(QStringLiteral("%1 by %2 matrix").arg(array.rows().size()).arg(columns)));
        numberedRows();
        seq.push_back(say("end matrix"));
    } else {
        // Remaining kinds are read cell by cell in row order, without framing words or row
        // numbers.
        allCells();
    }
    return seq;
}

Speaker::Seq Speaker::diagramRule(const DiagramNode& diagram)
{
    Seq seq;
    const QList<NodeList>& rows = diagram.rows();
    qsizetype objects = 0;
    for (const NodeList& row : rows) {
        for (const NodePtr& cell : row) {
            const RowNode* r = cell->as<RowNode>();
            // A cell that is a row of nothing but spaces is not an object. all_of is true for an
            // empty row, so an empty cell is left out of the count too.
            const bool blank = r && std::all_of(r->nodes().cbegin(), r->nodes().cend(),
                                                [](const NodePtr& c) { return bool(c->as<SpaceNode>()); });
            if (!blank)
                ++objects;
        }
    }
    // Arrows are filtered before the opening words are built, so the announced number matches the
    // arrows read below. Those not drawn and those that start and end in the same cell are
    // dropped.
    QList<const DiagramArrow*> arrows;
    for (const DiagramArrow& a : diagram.arrows()) {
        if (a.draw && (a.fromRow != a.toRow || a.fromColumn != a.toColumn))
            arrows.append(&a);
    }
    seq.push_back(say(QStringLiteral("commutative diagram with %1 %2 and %3 %4")
                          .arg(objects)
                          .arg(objects == 1 ? u"object" : u"objects")
                          .arg(arrows.size())
                          .arg(arrows.size() == 1 ? u"arrow" : u"arrows")));
    // The bounds are checked against the row itself, as rows may differ in length. For a position
    // outside the grid nothing is said after "from" or "to".
    auto cell = [&](int row, int column) {
        if (row >= 0 && row < rows.size() && column >= 0 && column < rows[row].size())
            node(seq, rows[row][column].get());
    };
    for (const DiagramArrow* a : arrows) {
        seq.push_back(say("from"));
        cell(a->fromRow, a->fromColumn);
        seq.push_back(say("to"));
        cell(a->toRow, a->toColumn);
        for (const DiagramLabel& label : a->labels) {
            seq.push_back(say("labelled"));
            node(seq, label.node.get());
        }
    }
    seq.push_back(say("end diagram"));
    return seq;
}

// Speaks a step's own formula, the part before and then the conclusion; a null part is skipped.
// Premises and labels are left to stepRule.
void Speaker::formulaOf(Seq& seq, const ProofStep& step)
{
    node(seq, step.before.get());
    node(seq, step.conclusion.get());
}

Speaker::Seq Speaker::proofTreeRule(const ProofTreeNode& tree)
{
    Seq seq{say("proof tree")};
    for (const ProofStep& root : tree.steps()) {
        // stepRule says nothing for a step without premises, so a root that is a bare axiom has to
        // be spoken here. A root with premises gets its formula after "infer".
        if (root.premises.isEmpty())
            formulaOf(seq, root);
        seq.push_back(Item{QString(), nullptr, &root});
    }
    seq.push_back(say("end proof tree"));
    return seq;
}

// Derivations of the premises come first, so a result is heard before it is used. If C follows
// from A and B, and A from D, the speech is "from D infer A from A and B infer C".
Speaker::Seq Speaker::stepRule(const ProofStep& step)
{
    Seq seq;
    for (const ProofStep& premise : step.premises)
        seq.push_back(Item{QString(), nullptr, &premise});
    // An axiom adds nothing itself; its formula is spoken in the "from" part of the step that uses
    // it.
    if (step.premises.isEmpty())
        return seq;
    seq.push_back(say("from"));
    for (qsizetype i = 0; i < step.premises.size(); ++i) {
        if (i > 0)
            seq.push_back(say("and"));
        formulaOf(seq, step.premises[i]);
    }
    seq.push_back(say("infer"));
    formulaOf(seq, step);
    // The right label is preferred and the left one is the fallback, so a step with both names one
    // rule. With neither, "by" is left out.
    if (const auto& label = step.rightLabel ? step.rightLabel : step.leftLabel) {
        seq.push_back(say("by"));
        node(seq, label.get());
    }
    return seq;
}

}  // namespace

// The root is dereferenced untested, so the result must hold one. A new Speaker per call starts
// with an empty word list.
QString toSpeech(const ParseResult& result)
{
    return Speaker().speak(*result.root());
}

}  // namespace orin
