/*
 * Defines the immutable tree nodes for inline formulas: constructors move their arguments into
 * private fields, const accessors hand them out, and a change means building a new node. Children
 * are held through NodePtr or RowPtr, which can be copied, so one subtree may belong to several
 * parents. Code that knows the class reads the typed accessors, while generic walkers use kind(),
 * props() and slots(). Accessors that return references are valid only while the node lives. A new
 * child field has to be added to the constructor, to the release() call in the destructor and to
 * slots(), as the existing ones are.
 */
#pragma once
// Node classes of inline material: rows, atoms, text, spaces, rules, fractions, scripts,
// radicals, operators, delimiters, accents and decorations, boxes, style switches and errors.
#include "orin_latex/src/ast/math_node.h"
#include "orin_latex/src/diagnostics/diagnostic_code.h"

#include <QtCore/QSet>

// Kind boilerplate shared by every node class.
#define ORIN_NODE_KIND(value, text)                                      \
    static constexpr NodeKind staticKind = NodeKind::value;            \
    NodeKind nodeKind() const override { return staticKind; }          \
    QString kind() const override { return QStringLiteral(text); }

namespace orin {

using OptText = std::optional<QString>;

// An ordered and possibly empty sequence of nodes. Fields typed RowPtr elsewhere, such as a
// radical's index or a style's body, must be given a row even when they hold a single node.
class RowNode final : public MathNode {
public:
    // The macro has to stand under public:, because its members take the access in force at that
    // point. staticKind is the same tag that nodeKind() returns, available without an instance.
    // The text need not match the enum name: symbol gives "sym" and extArrow gives "xarrow".
    ORIN_NODE_KIND(row, "row")
    RowNode(SourceSpan span, NodeList nodes, bool braced = false, bool incomplete = false)
        : MathNode(span), _nodes(std::move(nodes)), _braced(braced), _incomplete(incomplete) {}
    // The destructor body runs before the members are destroyed, so release() still finds the
    // children in place. The other nodes with children rely on the same order.
    ~RowNode() override { release(_nodes); }
    const NodeList& nodes() const { return _nodes; }
    bool braced() const { return _braced; }
    bool incomplete() const { return _incomplete; }
    PropMap props() const override;
    // Qt defines slots as a keyword macro unless QT_NO_KEYWORDS is set. A source file that pulls
    // in the QObject headers with keywords enabled cannot parse this declaration.
    SlotList slots() const override;

private:
    NodeList _nodes;
    bool _braced;
    bool _incomplete;
};

// A leaf for one atom: its text together with the AtomType that classifies it. The atom is stored
// as passed and is not derived from the text, so whoever builds the node must choose the right
// one.
class SymbolNode final : public MathNode {
public:
    ORIN_NODE_KIND(symbol, "sym")
    SymbolNode(SourceSpan span, QString text, AtomType atom, OptText cmd = std::nullopt, bool variant = false)
        : MathNode(span), _text(std::move(text)), _atom(atom), _cmd(std::move(cmd)), _variant(variant) {}
    const QString& text() const { return _text; }
    AtomType atom() const { return _atom; }
    const OptText& cmd() const { return _cmd; }
    bool variant() const { return _variant; }
    PropMap props() const override;

private:
    QString _text;
    AtomType _atom;
    // The optional tells whether a cmd was given, not the emptiness of the string: an unset value
    // and a set but empty one are different states.
    OptText _cmd;
    bool _variant;
};

// A leaf with a string and no AtomType. Code that needs an atom class for it cannot read one from
// the node and has to decide for itself.
class TextNode final : public MathNode {
public:
    ORIN_NODE_KIND(text, "text")
    TextNode(SourceSpan span, QString text) : MathNode(span), _text(std::move(text)) {}
    const QString& text() const { return _text; }
    PropMap props() const override;

private:
    QString _text;
};

// In LaTeX the starred verb form shows spaces as visible marks. The text is stored unchanged in
// both forms, so a consumer has to look at starred() to tell them apart.
class VerbNode final : public MathNode {
public:
    ORIN_NODE_KIND(verb, "verb")
    VerbNode(SourceSpan span, QString text, bool starred = false)
        : MathNode(span), _text(std::move(text)), _starred(starred) {}
    const QString& text() const { return _text; }
    bool starred() const { return _starred; }
    PropMap props() const override;

private:
    QString _text;
    bool _starred;
};

// Describes an image without loading it: src is kept as text and no file is opened here. The three
// sizes are independent, and the constructor does not reconcile height with totalheight, so a
// consumer has to settle which one counts when both are set.
class GraphicsNode final : public MathNode {
public:
    ORIN_NODE_KIND(graphics, "graphics")
    GraphicsNode(SourceSpan span, QString src, std::optional<Dimension> width = std::nullopt,
                 std::optional<Dimension> height = std::nullopt, std::optional<Dimension> totalheight = std::nullopt,
                 OptText alt = std::nullopt)
        : MathNode(span), _src(std::move(src)), _width(width), _height(height), _totalheight(totalheight),
          _alt(std::move(alt)) {}
    const QString& src() const { return _src; }
    const std::optional<Dimension>& width() const { return _width; }
    const std::optional<Dimension>& height() const { return _height; }
    const std::optional<Dimension>& totalheight() const { return _totalheight; }
    const OptText& alt() const { return _alt; }
    PropMap props() const override;

private:
    QString _src;
    // An unset size means that none was given, which is not the same as a given size of zero.
    std::optional<Dimension> _width, _height, _totalheight;
    OptText _alt;
};

// Carries the code as well as the raw text, so a consumer can present the problem from the tree
// alone, without searching the diagnostics list for a matching span.
class ErrorNode final : public MathNode {
public:
    ORIN_NODE_KIND(error, "error")
    ErrorNode(SourceSpan span, DiagnosticCode code, QString raw = QString())
        : MathNode(span), _code(code), _raw(std::move(raw)) {}
    DiagnosticCode code() const { return _code; }
    const QString& raw() const { return _raw; }
    PropMap props() const override;

private:
    DiagnosticCode _code;
    QString _raw;
};

// A leaf with just the partial text and no DiagnosticCode. It differs from the incomplete flag of
// RowNode and LeftRightNode, which marks a node that still has its children.
class IncompleteNode final : public MathNode {
public:
    ORIN_NODE_KIND(incomplete, "incomplete")
    IncompleteNode(SourceSpan span, QString partial = QString()) : MathNode(span), _partial(std::move(partial)) {}
    const QString& partial() const { return _partial; }
    PropMap props() const override;

private:
    QString _partial;
};

// The width must be passed but may be nullopt, and the constructor does not tie it to the kind.
// Test the optional before using it, for SpaceKind::fixed too.
class SpaceNode final : public MathNode {
public:
    ORIN_NODE_KIND(space, "space")
    SpaceNode(SourceSpan span, std::optional<Dimension> width, SpaceKind spaceKind = SpaceKind::fixed,
              OptText cmd = std::nullopt)
        : MathNode(span), _width(width), _spaceKind(spaceKind), _cmd(std::move(cmd)) {}
    const std::optional<Dimension>& width() const { return _width; }
    SpaceKind spaceKind() const { return _spaceKind; }
    const OptText& cmd() const { return _cmd; }
    PropMap props() const override;

private:
    std::optional<Dimension> _width;
    SpaceKind _spaceKind;
    OptText _cmd;
};

// Width and height are required, while an unset shift records that none was given, as distinct
// from a shift of zero.
class RuleNode final : public MathNode {
public:
    ORIN_NODE_KIND(rule, "rule")
    RuleNode(SourceSpan span, Dimension width, Dimension height, std::optional<Dimension> shift = std::nullopt)
        : MathNode(span), _width(width), _height(height), _shift(shift) {}
    const Dimension& width() const { return _width; }
    const Dimension& height() const { return _height; }
    const std::optional<Dimension>& shift() const { return _shift; }
    PropMap props() const override;

private:
    Dimension _width, _height;
    std::optional<Dimension> _shift;
};

// One class can describe the whole TeX fraction family. The defaults give a plain fraction with a
// bar; a binomial is the same node with hasBar false, left "(" and right ")".
class FracNode final : public MathNode {
public:
    ORIN_NODE_KIND(frac, "frac")
    FracNode(SourceSpan span, NodePtr numerator, NodePtr denominator, bool hasBar = true,
             std::optional<Dimension> bar = std::nullopt, OptText left = std::nullopt, OptText right = std::nullopt,
             std::optional<MathStyle> style = std::nullopt, bool continued = false, OptText align = std::nullopt)
        : MathNode(span), _numerator(std::move(numerator)), _denominator(std::move(denominator)), _hasBar(hasBar),
          _bar(bar), _left(std::move(left)), _right(std::move(right)), _style(style), _continued(continued),
          _align(std::move(align)) {}
    ~FracNode() override { release(_numerator, _denominator); }
    const NodePtr& numerator() const { return _numerator; }
    const NodePtr& denominator() const { return _denominator; }
    // Check this before bar(): the constructor accepts a bar dimension together with hasBar false.
    // With hasBar true and bar unset, the node leaves the thickness open.
    bool hasBar() const { return _hasBar; }
    const std::optional<Dimension>& bar() const { return _bar; }
    const OptText& left() const { return _left; }
    const OptText& right() const { return _right; }
    const std::optional<MathStyle>& style() const { return _style; }
    bool continued() const { return _continued; }
    const OptText& align() const { return _align; }
    PropMap props() const override;
    SlotList slots() const override;

private:
    NodePtr _numerator, _denominator;
    bool _hasBar;
    std::optional<Dimension> _bar;
    OptText _left, _right;
    // Unset means that the fraction itself asks for no style, so a consumer must not read it as
    // some default MathStyle.
    std::optional<MathStyle> _style;
    bool _continued;
    OptText _align;
};

// Keeps the scripts of one base together, so a layout sees sub and sup at the same time instead of
// meeting nested nodes. A null pointer means that the script is absent: x_1^2 fits as base x, sub
// 1, sup 2, with presub and presup null.
class ScriptsNode final : public MathNode {
public:
    ORIN_NODE_KIND(scripts, "scripts")
    ScriptsNode(SourceSpan span, NodePtr base, NodePtr sub = nullptr, NodePtr sup = nullptr,
                NodePtr presub = nullptr, NodePtr presup = nullptr)
        : MathNode(span), _base(std::move(base)), _sub(std::move(sub)), _sup(std::move(sup)),
          _presub(std::move(presub)), _presup(std::move(presup)) {}
    ~ScriptsNode() override { release(_base, _sub, _sup, _presub, _presup); }
    const NodePtr& base() const { return _base; }
    const NodePtr& sub() const { return _sub; }
    const NodePtr& sup() const { return _sup; }
    const NodePtr& presub() const { return _presub; }
    const NodePtr& presup() const { return _presup; }
    SlotList slots() const override;

private:
    NodePtr _base, _sub, _sup, _presub, _presup;
};

// A null index stands for a plain square root. An index that is an empty row is still non-null, so
// test the pointer rather than the row's size.
class SqrtNode final : public MathNode {
public:
    ORIN_NODE_KIND(sqrt, "sqrt")
    SqrtNode(SourceSpan span, NodePtr body, RowPtr index = nullptr)
        : MathNode(span), _body(std::move(body)), _index(std::move(index)) {}
    ~SqrtNode() override { release(_body, _index); }
    const NodePtr& body() const { return _body; }
    const RowPtr& index() const { return _index; }
    SlotList slots() const override;

private:
    NodePtr _body;
    RowPtr _index;
};

// An operator with its limits settings. defaultLimits and limits are separate fields so that
// choosing a mode later leaves the operator's own default readable: withLimits() replaces the
// second and copies the first.
class OpNode final : public MathNode {
public:
    ORIN_NODE_KIND(op, "op")
    OpNode(SourceSpan span, NodePtr body, bool symbol, bool defaultLimits, LimitsMode limits = LimitsMode::auto_,
           OptText cmd = std::nullopt, OptText smash = std::nullopt)
        : MathNode(span), _body(std::move(body)), _symbol(symbol), _defaultLimits(defaultLimits), _limits(limits),
          _cmd(std::move(cmd)), _smash(std::move(smash)) {}
    ~OpNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    bool symbol() const { return _symbol; }
    bool defaultLimits() const { return _defaultLimits; }
    LimitsMode limits() const { return _limits; }
    const OptText& cmd() const { return _cmd; }
    const OptText& smash() const { return _smash; }
    // Both methods are const and return a new node, so a caller that drops the result changes
    // nothing. The new node has to be put into the tree in place of the old one.
    std::shared_ptr<const OpNode> withLimits(LimitsMode limits, SourceSpan span) const;
    std::shared_ptr<const OpNode> withSmashedLimits(const QString& sides) const;
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    bool _symbol;
    bool _defaultLimits;
    LimitsMode _limits;
    OptText _cmd;
    OptText _smash;
};

// A row between two delimiters. Here left and right are plain strings, not OptText as in FracNode,
// so a missing delimiter has to be expressed by the string itself. The incomplete flag is set by
// the creator and does not follow from the strings.
class LeftRightNode final : public MathNode {
public:
    ORIN_NODE_KIND(leftRight, "leftright")
    LeftRightNode(SourceSpan span, QString left, QString right, RowPtr body, bool incomplete = false)
        : MathNode(span), _left(std::move(left)), _right(std::move(right)), _body(std::move(body)),
          _incomplete(incomplete) {}
    ~LeftRightNode() override { release(_body); }
    const QString& left() const { return _left; }
    const QString& right() const { return _right; }
    const RowPtr& body() const { return _body; }
    bool incomplete() const { return _incomplete; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    QString _left, _right;
    RowPtr _body;
    bool _incomplete;
};

// A delimiter standing among the children of a row. In TeX its size follows the enclosing left and
// right pair, but the node has no link to that pair, so a walker has to remember the LeftRightNode
// it is inside.
class MiddleNode final : public MathNode {
public:
    ORIN_NODE_KIND(middle, "middle")
    MiddleNode(SourceSpan span, QString delim) : MathNode(span), _delim(std::move(delim)) {}
    const QString& delim() const { return _delim; }
    PropMap props() const override;

private:
    QString _delim;
};

// A delimiter whose size is chosen explicitly rather than fitted to a body. Size and atom are
// independent: TeX's bigl and bigr differ in atom class and not in size.
class DelimSizeNode final : public MathNode {
public:
    ORIN_NODE_KIND(delimSize, "delimsize")
    DelimSizeNode(SourceSpan span, QString delim, int size, AtomType atom)
        : MathNode(span), _delim(std::move(delim)), _size(size), _atom(atom) {}
    const QString& delim() const { return _delim; }
    int size() const { return _size; }
    AtomType atom() const { return _atom; }
    PropMap props() const override;

private:
    QString _delim;
    int _size;
    AtomType _atom;
};

// An accent text attached to a base, above it or, with under set, below it. In the constructor
// stretchy and under are neighbouring bools, so swapped arguments still compile.
class AccentNode final : public MathNode {
public:
    ORIN_NODE_KIND(accent, "accent")
    AccentNode(SourceSpan span, NodePtr base, QString accent, bool stretchy = false, bool under = false,
               OptText cmd = std::nullopt, double skew = 0)
        : MathNode(span), _base(std::move(base)), _accent(std::move(accent)), _stretchy(stretchy), _under(under),
          _cmd(std::move(cmd)), _skew(skew) {}
    ~AccentNode() override { release(_base); }
    const NodePtr& base() const { return _base; }
    const QString& accent() const { return _accent; }
    bool stretchy() const { return _stretchy; }
    bool under() const { return _under; }
    const OptText& cmd() const { return _cmd; }
    double skew() const { return _skew; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _base}}; }

private:
    NodePtr _base;
    QString _accent;
    bool _stretchy, _under;
    OptText _cmd;
    // A bare number with no unit attached; zero, the default, counts as no skew.
    double _skew;
};

// Kind "overline" when `over`, else "underline".
class LineNode final : public MathNode {
public:
    // Written out by hand because ORIN_NODE_KIND yields one fixed text, while kind() here depends
    // on _over. The NodeKind is line in both cases, so a switch on it still has to ask over().
    static constexpr NodeKind staticKind = NodeKind::line;
    NodeKind nodeKind() const override { return staticKind; }
    // This class adds no props(), so a generic walker learns the side of the line from this text.
    QString kind() const override { return _over ? QStringLiteral("overline") : QStringLiteral("underline"); }
    LineNode(SourceSpan span, NodePtr body, bool over) : MathNode(span), _body(std::move(body)), _over(over) {}
    ~LineNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    bool over() const { return _over; }
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    bool _over;
};

// A stretch of body with a brace on one side; over picks the side and brace says which brace.
// There is no field for a label on the brace, so a label has to come from an enclosing node.
class BraceNode final : public MathNode {
public:
    ORIN_NODE_KIND(brace, "brace")
    BraceNode(SourceSpan span, NodePtr body, QString brace, bool over)
        : MathNode(span), _body(std::move(body)), _brace(std::move(brace)), _over(over) {}
    ~BraceNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    const QString& brace() const { return _brace; }
    bool over() const { return _over; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    QString _brace;
    bool _over;
};

// The constructor takes base, over, under, whereas slots() lists over, base, under from top to
// bottom. The three pointers have the same type, so the compiler cannot catch a mix-up. None has a
// default: a one-sided stack must pass nullptr explicitly for the other side.
class OverUnderNode final : public MathNode {
public:
    ORIN_NODE_KIND(overUnder, "overunder")
    OverUnderNode(SourceSpan span, NodePtr base, NodePtr over, NodePtr under,
                  std::optional<AtomType> atom = std::nullopt)
        : MathNode(span), _base(std::move(base)), _over(std::move(over)), _under(std::move(under)), _atom(atom) {}
    ~OverUnderNode() override { release(_base, _over, _under); }
    const NodePtr& base() const { return _base; }
    const NodePtr& over() const { return _over; }
    const NodePtr& under() const { return _under; }
    const std::optional<AtomType>& atom() const { return _atom; }
    PropMap props() const override;
    SlotList slots() const override;

private:
    NodePtr _base, _over, _under;
    // Unset means that no atom class was forced on the stack; a consumer then has to find one by
    // other means.
    std::optional<AtomType> _atom;
};

// An arrow named by cmd, with labels and no base. As with amsmath's xrightarrow, the lower label
// is the optional one. The constructor takes above first, although the bracketed lower label comes
// first in the source.
class ExtArrowNode final : public MathNode {
public:
    ORIN_NODE_KIND(extArrow, "xarrow")
    ExtArrowNode(SourceSpan span, QString cmd, NodePtr above = nullptr, RowPtr below = nullptr)
        : MathNode(span), _cmd(std::move(cmd)), _above(std::move(above)), _below(std::move(below)) {}
    ~ExtArrowNode() override { release(_above, _below); }
    const QString& cmd() const { return _cmd; }
    const NodePtr& above() const { return _above; }
    const RowPtr& below() const { return _below; }
    PropMap props() const override;
    SlotList slots() const override;

private:
    QString _cmd;
    NodePtr _above;
    RowPtr _below;
};

// Draws attention to a body through any number of notations at once. They form a set, so a
// repeated notation counts once and the order in which they were given is lost. Pad and rule have
// no defaults, so a caller must pass nullopt when there is none.
class EncloseNode final : public MathNode {
public:
    ORIN_NODE_KIND(enclose, "enclose")
    EncloseNode(SourceSpan span, NodePtr body, std::optional<Dimension> pad, std::optional<Dimension> rule,
                QSet<QString> notations, std::optional<LatexColor> bg = std::nullopt,
                std::optional<LatexColor> border = std::nullopt, NodePtr to = nullptr, OptText cmd = std::nullopt)
        : MathNode(span), _body(std::move(body)), _pad(pad), _rule(rule), _notations(std::move(notations)), _bg(bg),
          _border(border), _to(std::move(to)), _cmd(std::move(cmd)) {}
    ~EncloseNode() override { release(_body, _to); }
    const NodePtr& body() const { return _body; }
    const std::optional<Dimension>& pad() const { return _pad; }
    const std::optional<Dimension>& rule() const { return _rule; }
    const QSet<QString>& notations() const { return _notations; }
    const std::optional<LatexColor>& bg() const { return _bg; }
    const std::optional<LatexColor>& border() const { return _border; }
    const NodePtr& to() const { return _to; }
    const OptText& cmd() const { return _cmd; }
    PropMap props() const override;
    SlotList slots() const override;

private:
    NodePtr _body;
    std::optional<Dimension> _pad, _rule;
    QSet<QString> _notations;
    // Unset means that no colour was chosen, which a consumer must keep apart from any actual
    // colour.
    std::optional<LatexColor> _bg, _border;
    // A second child beside the body, null unless passed, so test it before following it.
    NodePtr _to;
    OptText _cmd;
};

// The two flags are independent and both true by default. Mind the positions: the second flag
// means height here but depth in SmashNode, and the first means width here but height there.
class PhantomNode final : public MathNode {
public:
    ORIN_NODE_KIND(phantom, "phantom")
    PhantomNode(SourceSpan span, NodePtr body, bool width = true, bool height = true)
        : MathNode(span), _body(std::move(body)), _width(width), _height(height) {}
    ~PhantomNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    bool width() const { return _width; }
    bool height() const { return _height; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    bool _width, _height;
};

// Height and depth can be chosen separately; there is no width flag. OpNode records its own
// smashing as text in smash() and does not wrap itself in this node.
class SmashNode final : public MathNode {
public:
    ORIN_NODE_KIND(smash, "smash")
    SmashNode(SourceSpan span, NodePtr body, bool height = true, bool depth = true)
        : MathNode(span), _body(std::move(body)), _height(height), _depth(depth) {}
    ~SmashNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    bool height() const { return _height; }
    bool depth() const { return _depth; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    bool _height, _depth;
};

// The side is a plain string stored as given, so the code that builds the node and the code that
// lays it out must agree on its spelling; the compiler cannot help.
class LapNode final : public MathNode {
public:
    ORIN_NODE_KIND(lap, "lap")
    LapNode(SourceSpan span, NodePtr body, QString side) : MathNode(span), _body(std::move(body)), _side(std::move(side)) {}
    ~LapNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    const QString& side() const { return _side; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    QString _side;
};

// Takes the command before the body, the reverse of LapNode, whose string comes last.
class ReflectNode final : public MathNode {
public:
    ORIN_NODE_KIND(reflect, "reflect")
    ReflectNode(SourceSpan span, QString command, NodePtr body)
        : MathNode(span), _command(std::move(command)), _body(std::move(body)) {}
    ~ReflectNode() override { release(_body); }
    const QString& command() const { return _command; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    QString _command;
    NodePtr _body;
};

// The shift is a Dimension, but the factors are bare numbers that need something to multiply, so
// they cannot be folded into it here. A shift of 2pt with a height factor of 0.5 stays two
// separate values.
class RaiseNode final : public MathNode {
public:
    ORIN_NODE_KIND(raise, "raise")
    RaiseNode(SourceSpan span, NodePtr body, Dimension shift, double heightFactor = 0, double depthFactor = 0,
              double widthFactor = 0)
        : MathNode(span), _body(std::move(body)), _shift(shift), _heightFactor(heightFactor),
          _depthFactor(depthFactor), _widthFactor(widthFactor) {}
    ~RaiseNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    const Dimension& shift() const { return _shift; }
    double heightFactor() const { return _heightFactor; }
    double depthFactor() const { return _depthFactor; }
    double widthFactor() const { return _widthFactor; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
    Dimension _shift;
    double _heightFactor, _depthFactor, _widthFactor;
};

// Stores no distance. TeX's vcenter centres its body on the math axis, and the amount depends on
// the body's measured height and depth, which are known at layout.
class VCenterNode final : public MathNode {
public:
    ORIN_NODE_KIND(vCenter, "vcenter")
    VCenterNode(SourceSpan span, NodePtr body) : MathNode(span), _body(std::move(body)) {}
    ~VCenterNode() override { release(_body); }
    const NodePtr& body() const { return _body; }
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    NodePtr _body;
};

// Sets a math style, crampedness or both for its row. With keepStyle true the style argument is
// still required and style() still returns it, but it does not apply, so check keepStyle() first.
// Passing true for both flags asks for cramping without a change of style.
class StyleNode final : public MathNode {
public:
    ORIN_NODE_KIND(style, "style")
    StyleNode(SourceSpan span, MathStyle style, RowPtr body, bool cramped = false, bool keepStyle = false)
        : MathNode(span), _style(style), _body(std::move(body)), _cramped(cramped), _keepStyle(keepStyle) {}
    ~StyleNode() override { release(_body); }
    MathStyle style() const { return _style; }
    const RowPtr& body() const { return _body; }
    bool cramped() const { return _cramped; }
    bool keepStyle() const { return _keepStyle; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    MathStyle _style;
    RowPtr _body;
    bool _cramped, _keepStyle;
};

// The size is an int passed through unchecked. DelimSizeNode has an int size too, but nothing here
// puts the two on one scale.
class SizeNode final : public MathNode {
public:
    ORIN_NODE_KIND(size, "size")
    SizeNode(SourceSpan span, int size, RowPtr body) : MathNode(span), _size(size), _body(std::move(body)) {}
    ~SizeNode() override { release(_body); }
    int size() const { return _size; }
    const RowPtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    int _size;
    RowPtr _body;
};

// Symbols inside the body store no font of their own, so a walker has to carry this one down the
// subtree, and a nested FontNode brings in another.
class FontNode final : public MathNode {
public:
    ORIN_NODE_KIND(font, "font")
    FontNode(SourceSpan span, QString font, NodePtr body) : MathNode(span), _font(std::move(font)), _body(std::move(body)) {}
    ~FontNode() override { release(_body); }
    const QString& font() const { return _font; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    QString _font;
    NodePtr _body;
};

// The colour is required here, unlike the optional ones of EncloseNode, and it belongs to the
// subtree: a walker must hand it down and restore the previous one after the body.
class ColorNode final : public MathNode {
public:
    ORIN_NODE_KIND(color, "color")
    ColorNode(SourceSpan span, LatexColor color, NodePtr body) : MathNode(span), _color(color), _body(std::move(body)) {}
    ~ColorNode() override { release(_body); }
    const LatexColor& color() const { return _color; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    LatexColor _color;
    NodePtr _body;
};

// A container, where TextNode is a single string: its row can mix text with other nodes, such as
// math nested in a text argument.
class TextGroupNode final : public MathNode {
public:
    ORIN_NODE_KIND(textGroup, "textgroup")
    TextGroupNode(SourceSpan span, RowPtr body, OptText cmd = std::nullopt)
        : MathNode(span), _body(std::move(body)), _cmd(std::move(cmd)) {}
    ~TextGroupNode() override { release(_body); }
    const RowPtr& body() const { return _body; }
    const OptText& cmd() const { return _cmd; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    RowPtr _body;
    OptText _cmd;
};

// Gives its body an atom class from outside, as TeX's mathrel does. The body is not altered: a
// SymbolNode inside still reports its own atom(), so spacing code must use the class of this outer
// node.
class ClassNode final : public MathNode {
public:
    // The enum value cannot be called class, a C++ keyword, so the tag and the text differ.
    ORIN_NODE_KIND(atomClass, "class")
    ClassNode(SourceSpan span, AtomType atom, NodePtr body) : MathNode(span), _atom(atom), _body(std::move(body)) {}
    ~ClassNode() override { release(_body); }
    AtomType atom() const { return _atom; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    AtomType _atom;
    NodePtr _body;
};

}  // namespace orin
