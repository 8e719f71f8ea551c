#include "orin_latex/src/ast/inline_nodes.h"

#include <algorithm>

namespace orin {

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

std::optional<QString> nameIf(bool present, const QString& n)
{
    return present ? std::optional<QString>(n) : std::nullopt;
}

}  // namespace

PropMap RowNode::props() const
{
    PropMap p;
    p.add(key("braced"), _braced);
    p.add(key("incomplete"), _incomplete);
    return p;
}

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
    p.add(key("text"), _text);
    p.add(key("atom"), name(_atom));
    p.add(key("cmd"), _cmd);
    p.add(key("variant"), _variant);
    return p;
}

PropMap TextNode::props() const
{
    PropMap p;
    p.add(key("text"), _text);
    return p;
}

PropMap VerbNode::props() const
{
    PropMap p;
    p.add(key("text"), _text);
    p.add(key("starred"), _starred);
    return p;
}

PropMap GraphicsNode::props() const
{
    PropMap p;
    p.add(key("src"), _src);
    p.add(key("width"), _width);
    p.add(key("height"), _height);
    p.add(key("totalheight"), _totalheight);
    p.add(key("alt"), _alt);
    return p;
}

PropMap ErrorNode::props() const
{
    PropMap p;
    p.add(key("code"), _code);
    p.add(key("raw"), _raw);
    return p;
}

PropMap IncompleteNode::props() const
{
    PropMap p;
    p.add(key("partial"), nameIf(!_partial.isEmpty(), _partial));
    return p;
}

PropMap SpaceNode::props() const
{
    PropMap p;
    p.add(key("width"), _width);
    p.add(key("kind"), nameIf(_spaceKind != SpaceKind::fixed, name(_spaceKind)));
    p.add(key("cmd"), _cmd);
    return p;
}

PropMap RuleNode::props() const
{
    PropMap p;
    p.add(key("width"), _width);
    p.add(key("height"), _height);
    p.add(key("shift"), _shift);
    return p;
}

PropMap FracNode::props() const
{
    PropMap p;
    p.add(key("nobar"), !_hasBar);
    p.add(key("bar"), _bar);
    p.add(key("left"), _left);
    p.add(key("right"), _right);
    p.add(key("style"), _style ? std::optional<QString>(name(*_style)) : std::nullopt);
    p.add(key("continued"), _continued);
    p.add(key("align"), _align);
    return p;
}

SlotList FracNode::slots() const { return {{key("num"), _numerator}, {key("den"), _denominator}}; }

SlotList ScriptsNode::slots() const
{
    return {{key("presub"), _presub}, {key("presup"), _presup}, {key("base"), _base}, {key("sub"), _sub},
            {key("sup"), _sup}};
}

SlotList SqrtNode::slots() const { return {{key("index"), _index}, {key("body"), _body}}; }

std::shared_ptr<const OpNode> OpNode::withLimits(LimitsMode limits, SourceSpan span) const
{
    return makeNode<OpNode>(span, _body, _symbol, _defaultLimits, limits, _cmd, _smash);
}

std::shared_ptr<const OpNode> OpNode::withSmashedLimits(const QString& sides) const
{
    return makeNode<OpNode>(span(), _body, _symbol, _defaultLimits, _limits, _cmd, sides);
}

PropMap OpNode::props() const
{
    PropMap p;
    p.add(key("symbol"), _symbol);
    p.add(key("defaultLimits"), _defaultLimits);
    p.add(key("limits"), nameIf(_limits != LimitsMode::auto_, name(_limits)));
    p.add(key("cmd"), _cmd);
    return p;
}

PropMap LeftRightNode::props() const
{
    PropMap p;
    p.add(key("left"), _left);
    p.add(key("right"), _right);
    p.add(key("incomplete"), _incomplete);
    return p;
}

PropMap MiddleNode::props() const
{
    PropMap p;
    p.add(key("delim"), _delim);
    return p;
}

PropMap DelimSizeNode::props() const
{
    PropMap p;
    p.add(key("delim"), _delim);
    p.add(key("size"), _size);
    p.add(key("atom"), name(_atom));
    return p;
}

PropMap AccentNode::props() const
{
    PropMap p;
    p.add(key("accent"), _accent);
    p.add(key("stretchy"), _stretchy);
    p.add(key("under"), _under);
    p.add(key("cmd"), _cmd);
    p.add(key("skew"), _skew != 0 ? std::optional<double>(_skew) : std::nullopt);
    return p;
}

PropMap BraceNode::props() const
{
    PropMap p;
    p.add(key("brace"), _brace);
    p.add(key("over"), _over);
    return p;
}

PropMap OverUnderNode::props() const
{
    PropMap p;
    p.add(key("atom"), _atom ? std::optional<QString>(name(*_atom)) : std::nullopt);
    return p;
}

SlotList OverUnderNode::slots() const { return {{key("over"), _over}, {key("base"), _base}, {key("under"), _under}}; }

PropMap ExtArrowNode::props() const
{
    PropMap p;
    p.add(key("cmd"), _cmd);
    return p;
}

SlotList ExtArrowNode::slots() const { return {{key("above"), _above}, {key("below"), _below}}; }

PropMap EncloseNode::props() const
{
    QStringList names(_notations.begin(), _notations.end());
    // Ascending code-unit order.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    PropMap p;
    p.add(key("notation"), names.join(QLatin1Char(',')));
    p.add(key("bg"), _bg);
    p.add(key("border"), _border);
    p.add(key("cmd"), _cmd);
    p.add(key("pad"), _pad);
    p.add(key("rule"), _rule);
    return p;
}

SlotList EncloseNode::slots() const { return {{QString(), _body}, {key("to"), _to}}; }

PropMap PhantomNode::props() const
{
    PropMap p;
    p.add(key("width"), _width);
    p.add(key("height"), _height);
    return p;
}

PropMap SmashNode::props() const
{
    PropMap p;
    p.add(key("height"), _height);
    p.add(key("depth"), _depth);
    return p;
}

PropMap LapNode::props() const
{
    PropMap p;
    p.add(key("side"), _side);
    return p;
}

PropMap ReflectNode::props() const
{
    PropMap p;
    p.add(key("command"), _command);
    return p;
}

PropMap RaiseNode::props() const
{
    auto factor = [](double v) { return v != 0 ? std::optional<double>(v) : std::nullopt; };
    PropMap p;
    p.add(key("shift"), _shift);
    p.add(key("height"), factor(_heightFactor));
    p.add(key("depth"), factor(_depthFactor));
    p.add(key("width"), factor(_widthFactor));
    return p;
}

PropMap StyleNode::props() const
{
    PropMap p;
    p.add(key("style"), nameIf(!_keepStyle, name(_style)));
    p.add(key("cramped"), _cramped);
    return p;
}

PropMap SizeNode::props() const
{
    PropMap p;
    p.add(key("size"), _size);
    return p;
}

PropMap FontNode::props() const
{
    PropMap p;
    p.add(key("font"), _font);
    return p;
}

PropMap ColorNode::props() const
{
    PropMap p;
    p.add(key("color"), _color);
    return p;
}

PropMap TextGroupNode::props() const
{
    PropMap p;
    p.add(key("cmd"), _cmd);
    return p;
}

PropMap ClassNode::props() const
{
    PropMap p;
    p.add(key("atom"), name(_atom));
    return p;
}

}  // namespace orin
