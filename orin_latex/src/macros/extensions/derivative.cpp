/*
 * Rewrites derivative and differential commands such as \odv, \pdv and \odif into fractions and
 * differentials made of plain LaTeX tokens. A handler reads the marks, keys and arguments in the
 * order they are typed, looks up its settings, and has DvBuilder or differentials assemble pieces,
 * which outTokens turns into tokens. Variables, orders and flags are parallel lists matched by
 * position. Where an argument breaks off, the output group is left open as well. \pdv and \fdv
 * first check whether the call has the physics form and, if so, pass it on whole.
 */
#include "orin_latex/src/macros/extensions/derivative.h"

#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/extensions/physics.h"
#include "orin_latex/src/macros/macro_commands.h"

#include "support/es_text.h"

namespace orin::derivative {
namespace {

bool hasContent(const std::optional<MacroArgument>& a)
{
    // A script of nothing but spaces counts as absent, so it brings no evaluation delimiters.
    return a && std::any_of(a->tokens.cbegin(), a->tokens.cend(), [](const Token& t) { return !t.isSpace(); });
}

// "^{", the separator with a space when it is set, the pieces, "}".
OutPieces superscript(const QString& separator, const OutPieces& pieces)
{
    // The space ends a control word at the end of the separator; without it a following order n
    // could be read as part of the name.
    return OutPieces{QStringLiteral("^{") + (separator.isEmpty() ? separator : separator + u' ')} + pieces +
           OutPieces{QStringLiteral("}")};
}

QString orderAt(const QStringList& orders, qsizetype i) { return i < orders.size() ? orders[i] : QStringLiteral("1"); }

struct DvCall {
    DvSettings s;
    std::optional<MacroArgument> sup, sub;
    // Whether each mark was typed. Its effect is decided against the matching switch setting,
    // which turns the meaning round when set.
    bool bang, slash, star;
    MacroArgument fun, vars;
};

// Turns a DvCall into pieces. It keeps references to the call and its settings, so both must
// outlive it; dvCommand uses it within a single expression.
class DvBuilder {
public:
    explicit DvBuilder(const DvCall& c) : _c(c), _s(c.s), _variables(splitVariables(c.vars))
    {
        _hasFun = !c.fun.tokens.isEmpty() || c.fun.incomplete;
    }

    OutPieces build() const
    {
        // Comparing a mark with its switch by != acts as an exclusive or. The bang form ends early
        // with bare differentials; the other forms make a fraction, with the function in the
        // numerator or, when funAfter holds, behind it.
        const bool funAfter = _c.star != _s.switchStar;
        const qsizetype n = _variables.size();
        if (_c.bang != _s.switchBang) {
            const QString style = _c.slash == _s.switchSlash ? _s.styleVarCompact : _s.styleVarSlashCompact;
            const Differentials d{_s.delims.value(QStringLiteral("var_compact")), varFlags(_s.var, n), _s.infNum,
                                  _s.order, _s.scale(QStringLiteral("var_compact")), &_s.separators, style};
            return evaluation(QStringLiteral("eval_compact"), differentials(d, _variables) + insertFun(QStringLiteral("inf_fun")));
        }
        const bool slashForm = _c.slash != _s.switchSlash;
        const QString style = slashForm ? _s.styleVarSlash : _s.styleVar;
        QString total = _s.mixedOrder;
        // The denominator must come first: it takes total by reference and, if that is still 1,
        // fills in the overall order the numerator needs.
        const OutPieces denominator = style == u"multiple" ? multipleDenominator(total) : singleDenominator(total);
        OutPieces numerator{_s.infNum + u' '};
        if (total != u"1")
            numerator += superscript(_s.separators.value(QStringLiteral("inf_ord")), {total});
        if (!funAfter)
            numerator += insertFun(total == u"1" ? QStringLiteral("inf_fun") : QStringLiteral("ord_fun"));
        OutPieces fraction = OutPieces{(slashForm ? _s.fracSlash : _s.frac) + u'{'} + numerator + OutPieces{QStringLiteral("}{")} +
                             denominator + OutPieces{QStringLiteral("}")};
        if (_s.fracDelims) {
            const QString target = slashForm ? QStringLiteral("frac_slash") : QStringLiteral("frac");
            fraction = withDelims(_s.delims.value(target), _s.scale(target), fraction);
        }
        if (funAfter)
            fraction += insertFun(QStringLiteral("frac_fun"));
        return evaluation(slashForm ? QStringLiteral("eval_slash") : QStringLiteral("eval"), fraction);
    }

private:
    OutPieces insertFun(const QString& position) const
    {
        if (!_hasFun)
            return {};
        OutPieces out{_s.sep(position)};
        if (_s.fun)
            return out + withDelims(_s.delims.value(QStringLiteral("fun")), _s.scale(QStringLiteral("fun")), {_c.fun});
        return out << _c.fun;
    }

    OutPieces evaluation(const QString& target, const OutPieces& pieces) const
    {
        const bool sub = hasContent(_c.sub), sup = hasContent(_c.sup);
        if (!sub && !sup)
            return pieces;
        OutPieces out = withDelims(_s.delims.value(target), _s.scale(target), pieces);
        if (sub)
            out << QStringLiteral("_{") + _s.sep(QStringLiteral("eval_sb")) << *_c.sub << QStringLiteral("}");
        if (sup)
            out << QStringLiteral("^{") + _s.sep(QStringLiteral("eval_sp")) << *_c.sup << QStringLiteral("}");
        return out;
    }

    OutPieces wrappedVariable(qsizetype i) const
    {
        return withDelims(_s.delims.value(QStringLiteral("var")), _s.scale(QStringLiteral("var")), {_variables[i]});
    }

    // One differential per variable, each with its own order. For x, y with the single order 2 the
    // list is padded to 2, 1, and mixedOrder works out the total from it unless the settings
    // already gave one other than 1.
    OutPieces multipleDenominator(QString& total) const
    {
        const qsizetype n = _variables.size();
        const QList<bool> flags = varFlags(_s.var, n);
        QStringList orders;
        for (qsizetype i = 0; i < n; ++i)
            orders << orderAt(_s.order, i);
        if (total == u"1")
            total = mixedOrder(orders, _s);
        OutPieces out;
        for (qsizetype i = 0; i < n; ++i) {
            const bool last = i + 1 == n;
            out << _s.infDen + u' ' + _s.sep(QStringLiteral("inf_var"));
            out += flags[i] ? wrappedVariable(i) : variable(_variables[i]);
            // What follows a variable depends on whether it carries a superscript: ord_inf after
            // an order, var_inf after a bare variable, nothing after the last.
            if (orders[i] != u"1") {
                out += superscript(_s.separators.value(QStringLiteral("var_ord")), {orders[i]});
                if (!last)
                    out << _s.sep(QStringLiteral("ord_inf"));
            } else if (!last) {
                out << _s.sep(QStringLiteral("var_inf"));
            }
        }
        return out;
    }

    // One symbol for all variables, with the orders joined into one superscript. Orders 2 and 3
    // become 2, the ord_ord separator and 3, and this text also serves as the total if that is
    // still 1.
    OutPieces singleDenominator(QString& total) const
    {
        const QString joinedOrders = _s.order.join(_s.sep(QStringLiteral("ord_ord")));
        OutPieces vars;
        for (qsizetype i = 0; i < _variables.size(); ++i) {
            if (i > 0)
                vars << _s.sep(QStringLiteral("var_var"));
            vars << _variables[i];
        }
        OutPieces out{_s.infDen + u' ' + _s.sep(QStringLiteral("inf_var"))};
        // The variables are wrapped as one unit, so the first flag decides for all of them.
        // value(0) gives false on an empty list.
        if (varFlags(_s.var, _variables.size()).value(0))
            out += withDelims(_s.delims.value(QStringLiteral("var")), _s.scale(QStringLiteral("var")), vars);
        else if (_variables.size() == 1)
            out += variable(_variables[0]);
        else
            out += vars;
        if (joinedOrders != u"1")
            out += superscript(_s.separators.value(QStringLiteral("var_ord")), {joinedOrders});
        if (total == u"1")
            total = joinedOrders;
        return out;
    }

    const DvCall& _c;
    const DvSettings& _s;
    QList<MacroArgument> _variables;
    bool _hasFun = false;
};

const FunctionMacro* functionOf(const MacroPtr& macro) { return dynamic_cast<const FunctionMacro*>(macro.get()); }

// Whether the input after the function argument is the physics command's form: one braced
// argument only, or (for \pdv) three. A second argument read to find out is given back whole.
bool physicsForm(RawReader& r, bool three)
{
    // A call without a second brace is physics style unless / or ! follows, since those marks
    // belong to the form read here.
    const bool brace = r.nextIs(u"{");
    if (!brace)
        return !r.nextIs(u"/") && !r.nextIs(u"!");
    if (!three)
        return false;
    // Finding a third group means reading the second. If none follows, \pdv{f}{x} has its {x} put
    // back; on success the caller puts back the whole call.
    const qsizetype mark = r.consumed();
    r.argument();
    if (r.nextIs(u"{"))
        return true;
    r.unreadFrom(mark);
    return false;
}

MacroPtr dvCommand(const QString& name, MacroPtr physics = nullptr, bool physicsThree = false)
{
    return functionMacro([name, physics, physicsThree](MacroExpander& x, const Token& t) {
        RawReader r(x);
        DvCall c{};
        c.star = r.character(u"*");
        const std::optional<MacroArgument> keys = r.optional();
        c.fun = r.argument();
        if (physics && !c.fun.incomplete && physicsForm(r, physicsThree)) {
            // Gives back the star and keys as well, so the physics handler reads the call from its
            // start.
            r.unread();
            return functionOf(physics)->function(x, t);
        }
        c.slash = r.character(u"/");
        c.bang = r.character(u"!");
        // After a function argument that broke off there is nothing more to read, so the variables
        // become an empty, incomplete argument ending at the same place.
        c.vars = c.fun.incomplete ? MacroArgument{{}, c.fun.end, true} : r.argument();
        int64_t end = c.vars.end;
        bool cut = c.fun.incomplete || c.vars.incomplete;
        QList<SourceSpan> open = openBraces(c.fun.incomplete ? c.fun : c.vars);
        // Accepts _ and ^ in either order, each once. The test of c.sub or c.sup comes before
        // r.character, so a second _ is not taken and stays in the input.
        for (int i = 0; i < 2 && !cut; ++i) {
            std::optional<MacroArgument>* script = !c.sub && r.character(u"_")   ? &c.sub
                                                   : !c.sup && r.character(u"^") ? &c.sup
                                                                                 : nullptr;
            if (!script)
                break;
            *script = r.argument();
            end = (*script)->end;
            cut = (*script)->incomplete;
            open = openBraces(**script);
        }
        if (keys && keys->incomplete)
            return outTokens(t, keys->end, {QStringLiteral("{")});
        c.s = dvSettings(name, keys ? &*keys : nullptr);
        // The braces make the result a single group. The closing one is left out when an argument
        // broke off, and placeOpenBraces then receives the braces still open in that argument.
        OutPieces pieces = OutPieces{QStringLiteral("{")} + DvBuilder(c).build();
        if (!cut)
            pieces << QStringLiteral("}");
        TokenList out = outTokens(t, end, pieces);
        if (cut)
            placeOpenBraces(out, open);
        return out;
    });
}

MacroPtr difCommand(const QString& name)
{
    return functionMacro([name](MacroExpander& x, const Token& t) {
        RawReader r(x);
        const bool star = r.character(u"*");
        const std::optional<MacroArgument> keys = r.optional();
        const MacroArgument argument = r.argument();
        if (keys && keys->incomplete)
            return outTokens(t, keys->end, {QStringLiteral("{")});
        const DifSettings s = difSettings(name, keys ? &*keys : nullptr);
        const bool starred = star != s.switchStar;
        const QList<MacroArgument> variables = splitVariables(argument);
        const QString target = starred ? QStringLiteral("var_star") : QStringLiteral("var");
        const Differentials d{s.delims.value(target), varFlags(s.var, variables.size()), s.inf, s.order, s.scale(target),
                              &s.separators, starred ? s.styleVarStar : s.styleVar};
        OutPieces pieces = OutPieces{QStringLiteral("{") + s.sep(QStringLiteral("begin"))} + differentials(d, variables);
        pieces << s.sep(QStringLiteral("end"));
        if (!argument.incomplete)
            pieces << QStringLiteral("}");
        TokenList out = outTokens(t, argument.end, pieces);
        if (argument.incomplete)
            placeOpenBraces(out, openBraces(argument));
        return out;
    });
}

// The optional scale picks the form: auto, the default, gives \left.{a}\middle/{b}\right., none
// gives {a}/{b}, and big gives \bigl.{a}\big/{b}\bigr. for arguments a and b.
OutPieces slashfrac(MacroExpander&, const PackageArgs& a)
{
    const MacroArgument* scaleArgument = a.optional(0);
    const QString scale = scaleArgument ? argumentText(*scaleArgument) : QStringLiteral("auto");
    if (scale == u"auto")
        return {QStringLiteral("\\left.{"), a[1], QStringLiteral("}\\middle/{"), a[2], QStringLiteral("}\\right.")};
    if (scale == u"none")
        return {QStringLiteral("{"), a[1], QStringLiteral("}/{"), a[2], QStringLiteral("}")};
    const QString word = u'\\' + scale;
    return {word + QStringLiteral("l.{"), a[1], QStringLiteral("}") + word + QStringLiteral("/{"), a[2],
            QStringLiteral("}") + word + QStringLiteral("r.")};
}

}  // namespace

// Splits at commas outside braces, trims each item and drops blank ones: x,{y,z},,w gives x, {y,z}
// and w.
QList<MacroArgument> splitVariables(const MacroArgument& argument)
{
    QList<MacroArgument> items;
    TokenList current;
    int depth = 0;
    auto close = [&] {
        const TokenList item = trimmed(current);
        if (!item.isEmpty())
            items.append(MacroArgument{item, argument.end, false});
        current.clear();
    };
    for (const Token& t : argument.tokens) {
        if (t.isCharacter(u"{"))
            ++depth;
        else if (t.isCharacter(u"}"))
            --depth;
        if (t.isCharacter(u",") && depth == 0)
            close();
        else
            current.append(t);
    }
    close();
    // DvBuilder indexes the first variable without looking for an empty list, so there must be at
    // least one item, if only an empty one.
    if (items.isEmpty())
        items.append(MacroArgument{{}, argument.end, false});
    if (argument.incomplete)
        items.last().incomplete = true;
    return items;
}

QList<bool> varFlags(const QStringList& list, qsizetype n)
{
    QList<bool> flags;
    // Positions in the list are counted from 1: a list holding 2 gives false, true, false for
    // three variables. all wins over none.
    for (qsizetype i = 1; i <= n; ++i)
        flags << (list.contains(u"all") || (!list.contains(u"none") && list.contains(QString::number(i))));
    return flags;
}

// Wraps a variable that ends in a superscript, because an order added after it would make a double
// superscript. A braced group counts as its opening brace alone.
OutPieces variable(const MacroArgument& v)
{
    QStringList texts;
    int depth = 0;
    for (const Token& t : v.tokens) {
        if (t.isSpace())
            continue;
        if (t.isCharacter(u"{")) {
            if (depth == 0)
                texts << t.text;
            ++depth;
        } else if (t.isCharacter(u"}")) {
            --depth;
        } else if (depth == 0) {
            texts << t.text;
        }
    }
    const qsizetype n = texts.size();
    // x^2 gives x, ^, 2 with ^ second from the end; x^2_i gives five texts with ^ fourth from the
    // end, ahead of the subscript.
    if ((n >= 2 && texts[n - 2] == u"^") || (n >= 4 && texts[n - 4] == u"^"))
        return {QStringLiteral("{"), v, QStringLiteral("}")};
    return {v};
}

OutPieces withDelims(const DelimPair& pair, const QString& scale, const OutPieces& pieces)
{
    const auto& [l, r] = pair;
    // Without a sizing command a full stop would be printed, so here it is turned into no
    // delimiter; \left and \big accept it as the empty one.
    if (scale == u"none")
        return OutPieces{(l == u"." ? QString() : l) + u'{'} + pieces + OutPieces{u'}' + (r == u"." ? QString() : r)};
    if (scale == u"big" || scale == u"Big" || scale == u"bigg" || scale == u"Bigg")
        return OutPieces{u'\\' + scale + u'l' + l + u'{'} + pieces + OutPieces{QStringLiteral("}\\") + scale + u'r' + r};
    return OutPieces{QStringLiteral("\\left") + l + u'{'} + pieces + OutPieces{QStringLiteral("}\\right") + r};
}

// Three styles: single writes one symbol with the variables as a shared subscript, multiple
// repeats the symbol with the variable beside it, and any other value repeats it with the variable
// as subscript.
OutPieces differentials(const Differentials& d, const QList<MacroArgument>& variables)
{
    auto sep = [&d](const char* position) { return separator(*d.separators, QLatin1String(position)); };
    auto var = [&](qsizetype i) {
        return d.flags.value(i) ? withDelims(d.pair, d.scale, {variables[i]}) : variable(variables[i]);
    };
    const qsizetype n = variables.size();
    OutPieces out;
    if (d.style == u"single") {
        // Surplus orders are cut off and each trailing 1 is dropped: 2, 1, 1 becomes 2, but 1, 2
        // keeps its 1 so that positions still match the variables.
        QStringList orders = d.orders.mid(0, n);
        while (!orders.isEmpty() && orders.last() == u"1")
            orders.removeLast();
        out << d.symbol + QStringLiteral(" _{") + sep("inf_var");
        for (qsizetype i = 0; i < n; ++i) {
            if (i > 0)
                out << sep("var_var");
            out += var(i);
        }
        out << QStringLiteral("}");
        if (!orders.isEmpty())
            out << QStringLiteral("^{") + sep("inf_ord") + orders.join(sep("ord_ord")) + u'}';
        return out;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const QString order = orderAt(d.orders, i);
        out << d.symbol + u' ';
        if (order != u"1")
            out << QStringLiteral("^{") + sep("inf_ord") + order + u'}';
        if (d.style == u"multiple") {
            out << (order != u"1" ? sep("ord_var") : sep("inf_var"));
            out += var(i);
        } else {
            out << QStringLiteral("_{") + sep("inf_var");
            out += var(i);
            out << QStringLiteral("}");
        }
        if (i + 1 < n)
            out << sep("var_inf");
    }
    return out;
}

const OrderedTable<MacroPtr>& derivativeMacros()
{
    // Built once, on first use. Building it calls physicsMacros, which therefore must not call
    // back into this function.
    static const OrderedTable<MacroPtr> table = [] {
        const OrderedTable<MacroPtr>& physicsRows = physics::physicsMacros();
        auto physicsRow = [&physicsRows](const char16_t* name) {
            const MacroPtr* row = physicsRows.find(name);
            // A physics row that is missing or not a FunctionMacro gives null, and dvCommand then
            // skips the physics check.
            return row && functionOf(*row) ? *row : nullptr;
        };
        OrderedTable<MacroPtr> m;
        m.put(QStringLiteral("\\odv"), dvCommand(QStringLiteral("odv")));
        m.put(QStringLiteral("\\pdv"), dvCommand(QStringLiteral("pdv"), physicsRow(u"\\pdv"), true));
        m.put(QStringLiteral("\\mdv"), dvCommand(QStringLiteral("mdv")));
        m.put(QStringLiteral("\\fdv"), dvCommand(QStringLiteral("fdv"), physicsRow(u"\\fdv")));
        m.put(QStringLiteral("\\adv"), dvCommand(QStringLiteral("adv")));
        m.put(QStringLiteral("\\jdv"), dvCommand(QStringLiteral("jdv")));
        for (const char* name : {"odif", "pdif", "mdif", "fdif", "adif"})
            m.put(u'\\' + QLatin1String(name), difCommand(QLatin1String(name)));
        m.put(QStringLiteral("\\slashfrac"), xparseCommand(QStringLiteral("o m m"), slashfrac));
        return m;
    }();
    return table;
}

}  // namespace orin::derivative
