/*
 * Turns node fields into two generic views: props() gives named scalar values and slots() gives
 * the child nodes with their labels. A node's props leave out its children, so a walker needs both
 * calls to see the whole node. Several fields at their neutral value, such as LimitsMode::auto_ or
 * a zero skew, go in as std::nullopt, while plain flags go in as they are. The two OpNode methods
 * do something else: they build a changed copy and leave the original untouched.
 */
#include "orin_latex/src/ast/inline_nodes.h"

#include <algorithm>

namespace orin {

namespace {

// Both arguments are evaluated before the call, so name(...) runs even when its text is then
// dropped. A value that must not be read while absent, such as an empty optional, needs a ternary
// at the call site instead.
std::optional<QString> nameIf(bool present, const QString& n)
{
    return present ? std::optional<QString>(n) : std::nullopt;
}

}  // namespace

PropMap RowNode::props() const
{
    PropMap p;
    p.add(propKey("braced"), _braced);
    p.add(propKey("incomplete"), _incomplete);
    return p;
}

// Row children are told apart by position, so their label is a null QString and slot i is node i.
// An empty row gives an empty list.
SlotList RowNode::slots() const
{
    SlotList s;
    s.reserve(_nodes.size());
    for (const auto& n : _nodes)
        s.push_back({QString(), n});
    return s;
}

PropMap SymbolNode::props() const
{
    PropMap p;
    p.add(propKey("text"), _text);
    p.add(propKey("atom"), name(_atom));
    p.add(propKey("cmd"), _cmd);
    p.add(propKey("variant"), _variant);
    return p;
}

PropMap TextNode::props() const
{
    PropMap p;
    p.add(propKey("text"), _text);
    return p;
}

PropMap VerbNode::props() const
{
    PropMap p;
    p.add(propKey("text"), _text);
    p.add(propKey("starred"), _starred);
    return p;
}

PropMap GraphicsNode::props() const
{
    PropMap p;
    p.add(propKey("src"), _src);
    p.add(propKey("width"), _width);
    p.add(propKey("height"), _height);
    p.add(propKey("totalheight"), _totalheight);
    p.add(propKey("alt"), _alt);
    return p;
}

PropMap ErrorNode::props() const
{
    PropMap p;
    p.add(propKey("code"), name(_code));
    p.add(propKey("raw"), _raw);
    return p;
}

PropMap IncompleteNode::props() const
{
    PropMap p;
    // A node built without partial text and one given an empty string look the same here.
    p.add(propKey("partial"), nameIf(!_partial.isEmpty(), _partial));
    return p;
}

PropMap SpaceNode::props() const
{
    PropMap p;
    p.add(propKey("width"), _width);
    p.add(propKey("kind"), nameIf(_spaceKind != SpaceKind::fixed, name(_spaceKind)));
    p.add(propKey("cmd"), _cmd);
    return p;
}

PropMap RuleNode::props() const
{
    PropMap p;
    p.add(propKey("width"), _width);
    p.add(propKey("height"), _height);
    p.add(propKey("shift"), _shift);
    return p;
}

PropMap FracNode::props() const
{
    PropMap p;
    // The flag is inverted: a fraction with hasBar true passes nobar false. The bar entry below is
    // a different thing, the optional bar dimension.
    p.add(propKey("nobar"), !_hasBar);
    p.add(propKey("bar"), _bar);
    p.add(propKey("left"), _left);
    p.add(propKey("right"), _right);
    // The ternary reads *_style only when it is set; nameIf() would dereference it while its
    // arguments are evaluated.
    p.add(propKey("style"), _style ? std::optional<QString>(name(*_style)) : std::nullopt);
    p.add(propKey("continued"), _continued);
    p.add(propKey("align"), _align);
    return p;
}

SlotList FracNode::slots() const { return {{propKey("num"), _numerator}, {propKey("den"), _denominator}}; }

// Follows the left-to-right placement around the base, not the constructor order, which starts
// with the base. The list has five entries even when scripts are absent: a node with just a base
// and a sup gives null presub, presup and sub.
SlotList ScriptsNode::slots() const
{
    return {{propKey("presub"), _presub}, {propKey("presup"), _presup}, {propKey("base"), _base}, {propKey("sub"), _sub},
            {propKey("sup"), _sup}};
}

SlotList SqrtNode::slots() const { return {{propKey("index"), _index}, {propKey("body"), _body}}; }

// The caller supplies the span, so it can be widened to cover a limits command after the operator.
// The body pointer is copied, which leaves the old and the new node sharing one subtree.
std::shared_ptr<const OpNode> OpNode::withLimits(LimitsMode limits, SourceSpan span) const
{
    return makeNode<OpNode>(span, _body, _symbol, _defaultLimits, limits, _cmd, _smash);
}

// Keeps the span and the limits mode, unlike withLimits(). A second call replaces the earlier
// sides instead of adding to them.
std::shared_ptr<const OpNode> OpNode::withSmashedLimits(const QString& sides) const
{
    return makeNode<OpNode>(span(), _body, _symbol, _defaultLimits, _limits, _cmd, sides);
}

PropMap OpNode::props() const
{
    PropMap p;
    p.add(propKey("symbol"), _symbol);
    p.add(propKey("defaultLimits"), _defaultLimits);
    p.add(propKey("limits"), nameIf(_limits != LimitsMode::auto_, name(_limits)));
    p.add(propKey("cmd"), _cmd);
    p.add(propKey("smashSides"), _smash);
    return p;
}

PropMap LeftRightNode::props() const
{
    PropMap p;
    p.add(propKey("left"), _left);
    p.add(propKey("right"), _right);
    p.add(propKey("incomplete"), _incomplete);
    return p;
}

PropMap MiddleNode::props() const
{
    PropMap p;
    p.add(propKey("delim"), _delim);
    return p;
}

PropMap DelimSizeNode::props() const
{
    PropMap p;
    p.add(propKey("delim"), _delim);
    p.add(propKey("size"), _size);
    p.add(propKey("atom"), name(_atom));
    return p;
}

PropMap AccentNode::props() const
{
    PropMap p;
    p.add(propKey("accent"), _accent);
    p.add(propKey("stretchy"), _stretchy);
    p.add(propKey("under"), _under);
    p.add(propKey("cmd"), _cmd);
    p.add(propKey("skew"), _skew != 0 ? std::optional<double>(_skew) : std::nullopt);
    return p;
}

PropMap BraceNode::props() const
{
    PropMap p;
    p.add(propKey("brace"), _brace);
    p.add(propKey("over"), _over);
    return p;
}

PropMap OverUnderNode::props() const
{
    PropMap p;
    p.add(propKey("atom"), _atom ? std::optional<QString>(name(*_atom)) : std::nullopt);
    return p;
}

SlotList OverUnderNode::slots() const { return {{propKey("over"), _over}, {propKey("base"), _base}, {propKey("under"), _under}}; }

PropMap ExtArrowNode::props() const
{
    PropMap p;
    p.add(propKey("cmd"), _cmd);
    return p;
}

SlotList ExtArrowNode::slots() const { return {{propKey("above"), _above}, {propKey("below"), _below}}; }

PropMap EncloseNode::props() const
{
    // QSet iteration order can differ between runs, so the names are copied into a list and sorted
    // to give a stable string: the set {top, box} becomes "box,top".
    QStringList names(_notations.begin(), _notations.end());
    // Ascending code-unit order.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    PropMap p;
    p.add(propKey("notation"), names.join(QLatin1Char(',')));
    p.add(propKey("bg"), _bg);
    p.add(propKey("border"), _border);
    p.add(propKey("cmd"), _cmd);
    p.add(propKey("pad"), _pad);
    p.add(propKey("rule"), _rule);
    return p;
}

SlotList EncloseNode::slots() const { return {{QString(), _body}, {propKey("to"), _to}}; }

PropMap PhantomNode::props() const
{
    PropMap p;
    p.add(propKey("width"), _width);
    p.add(propKey("height"), _height);
    return p;
}

PropMap SmashNode::props() const
{
    PropMap p;
    p.add(propKey("height"), _height);
    p.add(propKey("depth"), _depth);
    return p;
}

PropMap LapNode::props() const
{
    PropMap p;
    p.add(propKey("side"), _side);
    return p;
}

PropMap ReflectNode::props() const
{
    PropMap p;
    p.add(propKey("command"), _command);
    return p;
}

PropMap RaiseNode::props() const
{
    // A factor of exactly zero becomes nullopt; 0.5 or -1 is kept.
    auto factor = [](double v) { return v != 0 ? std::optional<double>(v) : std::nullopt; };
    PropMap p;
    p.add(propKey("shift"), _shift);
    p.add(propKey("height"), factor(_heightFactor));
    p.add(propKey("depth"), factor(_depthFactor));
    p.add(propKey("width"), factor(_widthFactor));
    return p;
}

PropMap StyleNode::props() const
{
    PropMap p;
    // With keepStyle set, the stored style does not apply, so nullopt replaces it; cramped is
    // still reported.
    p.add(propKey("style"), nameIf(!_keepStyle, name(_style)));
    p.add(propKey("cramped"), _cramped);
    return p;
}

PropMap SizeNode::props() const
{
    PropMap p;
    p.add(propKey("size"), _size);
    return p;
}

PropMap FontNode::props() const
{
    PropMap p;
    p.add(propKey("font"), _font);
    return p;
}

PropMap ColorNode::props() const
{
    PropMap p;
    p.add(propKey("color"), _color);
    return p;
}

PropMap TextGroupNode::props() const
{
    PropMap p;
    p.add(propKey("cmd"), _cmd);
    return p;
}

PropMap ClassNode::props() const
{
    PropMap p;
    p.add(propKey("atom"), name(_atom));
    return p;
}

}  // namespace orin
