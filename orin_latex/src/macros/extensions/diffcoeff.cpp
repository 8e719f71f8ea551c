// The diffcoeff commands: derivatives in fraction, slash and compact form, differentials
// and Jacobians, written as TeX text from the call's key map.
#include "orin_latex/src/macros/extensions/diffcoeff.h"

#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/macro_commands.h"

#include "support/ascii.h"
#include "support/es_text.h"
#include "support/regex.h"

namespace orin::diffcoeff {
namespace {


// Steps back over trailing ASCII letters and succeeds only if it passed at least one and a
// backslash stands before them: "\partial" is true, "x", "\," and the empty string are false.
bool endsWithControlWord(const QString& a)
{
    qsizetype i = a.size();
    while (i > 0 && support::isAsciiLetter(a[i - 1]))
        --i;
    return i < a.size() && i > 0 && a[i - 1] == u'\\';
}

// a then b, with a blank where a control word would run into a letter.
QString cat(const QString& a, const QString& b)
{
    // The blank keeps TeX from reading a longer command name: "\partial" and "f" give "\partial
    // f", while "\partial" and "{f}" are joined as they are.
    return endsWithControlWord(a) && !b.isEmpty() && support::isAsciiLetter(b[0]) ? a + u' ' + b : a + b;
}

// One token or one braced group.
bool single(const QString& text)
{
    // Three forms count as one token: a control word, a backslash with one other character, or one
    // character that is neither a backslash nor a brace.
    static const support::Regex oneToken(QStringLiteral("^(\\\\[a-zA-Z]+|\\\\.|[^\\\\{}])$"));
    const QString t = support::esTrim(text);
    if (oneToken.test(t))
        return true;
    if (!t.startsWith(u'{') || !t.endsWith(u'}'))
        return false;
    int depth = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        depth += t[i] == u'{' ? 1 : t[i] == u'}' ? -1 : 0;
        // The first return to depth 0 decides: "{ab}" closes at its last character and passes,
        // "{a}{b}" closes at index 2 and fails although it begins and ends with braces.
        if (depth == 0)
            return i + 1 == t.size();
    }
    return false;
}

// Without a dot the result is nullopt, and the token that was looked at stays in the input for the
// star and argument reading that follows. With a dot, the opening one is popped here before
// readUntil looks for the closing one.
std::optional<QString> readVariant(MacroExpander& x)
{
    x.skipRawSpaces();
    if (!x.peekRaw().isCharacter(u"."))
        return std::nullopt;
    x.popRaw();
    return argumentText(readUntil(x, u'.', u'.'));
}

// Writes the digits from the last to the first. C++ remainders take the sign of the dividend, so
// each digit is negated by itself and v never is, which also works for the smallest value: -12
// yields 2, then 1, then the sign.
QString decimal(__int128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    const bool negative = v < 0;
    QString digits;
    for (; v != 0; v /= 10) {
        const int d = int(v % 10);
        digits.prepend(QChar(u'0' + (d < 0 ? -d : d)));
    }
    return negative ? u'-' + digits : digits;
}

// The sum of the orders when all are integers, else those not "1" joined with "+".
QString totalOrder(const QStringList& orders, bool* integers)
{
    // The sum is 128 bits wide, so adding up 64-bit orders does not overflow for a list of any
    // practical length.
    __int128 sum = 0;
    *integers = true;
    for (const QString& o : orders) {
        bool ok = false;
        // A failed conversion yields 0 and clears the flag for good, so the sum is used only when
        // every order was an integer. Orders "2" and "1" give "3"; "m", "1" and "n" give "m+n".
        const qint64 v = o.toLongLong(&ok);
        *integers = *integers && ok;
        sum += v;
    }
    if (*integers)
        return decimal(sum);
    QStringList symbolic;
    for (const QString& o : orders) {
        if (o != u"1")
            symbolic << o;
    }
    return symbolic.join(u'+');
}

// Holds the finished key map and the family of one call, neither of which changes afterwards.
// derivative() reads the arguments, then compact() or fraction() lays out the text, and
// derivative() adds the braces or the delimiters for a point.
class Builder {
public:
    Builder(KeyMap keys, QString base) : _k(std::move(keys)), _base(std::move(base)) {}

    // A missing key reads as an empty string, so callers that must tell "absent" from "set to
    // nothing" ask has() first.
    QString value(const char* key) const { return _k.value(QLatin1String(key)); }
    bool has(const char* key) const { return _k.contains(QLatin1String(key)); }
    // For keys that hold spacing: the text passes through skip(), so "0 mu" vanishes and "1 mu"
    // becomes "\mskip1mu". Delimiters and symbols are read with value() instead.
    QString sk(const char* key) const
    {
        const auto it = _k.constFind(QLatin1String(key));
        return it == _k.constEnd() ? QString() : skip(*it);
    }

    // The pieces of the call; `end` becomes the offset where its reading ended.
    OutPieces derivative(MacroExpander& x, bool star, int64_t& end) const
    {
        // derivativeCommand has already tried for one star. The star read here swaps the two
        // mandatory arguments, so that the variables come first and the differentiand second.
        const bool swap = readStar(x);
        // In this mode the differentiand stands after the operator part instead of in the
        // numerator, and the "*" keys may apply. Families whose name starts with "c" are in it
        // without a star.
        const bool modeS = star || _base.startsWith(u'c');
        const QString op = value("op-symbol");
        const std::optional<MacroArgument> orderArgument = x.readOptionalArgument();
        // An argument in angle brackets is consumed so that it isn't taken for the first mandatory
        // argument; its content does not enter the result.
        if (nextIs(x, u"<")) {
            x.popRaw();
            readUntil(x, u'<', u'>');
        }
        const MacroArgument first = x.readArgument();
        end = first.end;
        // With the first argument incomplete nothing more is read: the pieces are the opening of a
        // fraction, the operator and what there was of the argument, whatever the style key says.
        if (first.incomplete)
            return {QStringLiteral("\\frac{") + op, first};
        const MacroArgument second = x.readArgument();
        const MacroArgument& differentiand = swap ? second : first;
        const MacroArgument& vars = swap ? first : second;
        end = vars.end;
        std::optional<MacroArgument> point;
        if (!vars.incomplete)
            point = x.readOptionalArgument();
        if (point)
            end = point->end;

        // Blank items are dropped before orders are assigned, so "x,,y" has two variables and the
        // second order belongs to y.
        QStringList variables;
        for (const QString& v : splitCommas(sourceText(vars.tokens))) {
            if (!support::esTrim(v).isEmpty())
                variables << support::esTrim(v);
        }
        const QStringList items = orderArgument ? splitCommas(sourceText(orderArgument->tokens)) : QStringList();
        QStringList orders;
        // The loop runs over the variables, so surplus orders are ignored and missing ones become
        // "1": orders "2" for variables "x,y" give "2" and "1", in total 3. A lone blank order for
        // a lone variable stays blank.
        for (qsizetype i = 0; i < variables.size(); ++i) {
            const QString item = i < items.size() ? support::esTrim(items[i]) : QString();
            orders << (!item.isEmpty()                             ? item
                       : variables.size() == 1 && items.size() == 1 ? item
                                                                   : QStringLiteral("1"));
        }
        bool integers = true;
        const QString total = totalOrder(orders, &integers);

        const QString f = sourceText(differentiand.tokens);
        // A one-token or braced differentiand sits directly at the operator in the numerator; a
        // longer one such as "f(x)" gets the gap, as does any differentiand set after the
        // operator. "*derivand-sep" is in none of the built-in key tables, so it counts only when
        // a definition supplies it.
        const bool separated = modeS || !single(f);
        const QString d = (separated ? (modeS && has("*derivand-sep") ? sk("*derivand-sep") : sk("derivand-sep")) : QString()) + f;
        const QString g = _base.startsWith(u'c') ? compact(op, variables, orders, total, integers, d)
                                                 : fraction(op, variables, orders, total, modeS, d);
        if (!point)
            return {u'{' + g + u'}'};
        OutPieces out;
        // The "*outer" delimiters go with the inner ones. A starred call of family "s" has
        // "*inner-wrap" set to "true" and gets "\bigl[" and "\bigr]" around its point form; family
        // "f" has "false" and keeps "\left(" and "\right)".
        const bool inner = modeS && value("*inner-wrap") == u"true";
        const QString e = sk("elbowroom");
        out << u'{' + value(inner ? "*outer-Ldelim" : "outer-Ldelim") + e + g + e + value(inner ? "*outer-Rdelim" : "outer-Rdelim");
        // An empty point still gets the delimiters but no subscript. A filled one is passed on as
        // the argument itself, not as text.
        if (!argumentText(*point).isEmpty())
            out << QStringLiteral("_{") + sk(inner ? "*sub-nudge" : "sub-nudge") << *point << QStringLiteral("}");
        out << QStringLiteral("}");
        return out;
    }

private:
    QString compact(const QString& op, const QStringList& variables, const QStringList& orders, const QString& total,
                    bool integers, const QString& d) const
    {
        const QString on = sk("op-order-nudge"), vs = sk("var-sup-nudge"), mts = sk("multi-term-sep");
        const QString style = value("style");
        QStringList terms;
        // Style "cc" gathers all variables under one operator. With "\partial", x of order 2 and y
        // of order 1, the built-in keys give "\partial_{{}x^{2}y}^{\mskip1mu3}", followed by the
        // differentiand.
        if (style == u"cc") {
            for (qsizetype i = 0; i < variables.size(); ++i) {
                // replace() edits the string in place, so each variable needs a new copy of the
                // pattern with its "#1".
                QString ord = value("difcc-var-ord");
                terms << variables[i] + (orders[i] == u"1" ? QString() : ord.replace(QStringLiteral("#1"), vs + orders[i]));
            }
            const QString exponent = total == u"1" ? QString() : QStringLiteral("^{") + on + total + u'}';
            return cat(op + QStringLiteral("_{") + sk("op-sub-nudge") + QStringLiteral("{}") + terms.join(mts) + u'}' + exponent, d);
        }
        // With symbolic orders, every superscript gets a \vphantom of all orders other than "1",
        // so that they are equally tall and the subscripts line up. For orders "n" and "1", the
        // second term has a superscript with only the phantom in it.
        QString hv;
        if (!integers) {
            for (const QString& o : orders) {
                if (o != u"1")
                    hv += o;
            }
        }
        for (qsizetype i = 0; i < variables.size(); ++i) {
            const QString& o = orders[i];
            // These two styles print the order even when it is "1", and put it before the
            // subscript.
            if (style == u"d^" || style == u"dl") {
                terms << op + QStringLiteral("^{") + on + o + QStringLiteral("}_{") + variables[i] + u'}';
                continue;
            }
            QString term = op + QStringLiteral("_{") + sk("op-sub-nudge") + QStringLiteral("{}") + variables[i] + u'}';
            if (o != u"1" || !hv.isEmpty())
                term += QStringLiteral("^{") + on + (hv.isEmpty() ? QString() : QStringLiteral("\\vphantom{") + hv + u'}') +
                        (o == u"1" ? QString() : o) + u'}';
            terms << term;
        }
        return cat(terms.join(mts), d);
    }

    // Sets one variable of the denominator. Only a variable longer than one token or group, with
    // an order other than "1", needs wrapping: "x_1" with order 2 and the default keys becomes
    // "\mathrm{d}\mleft(x_1\mright)^{\mskip-1mu2}".
    QString item(const QString& op, const QString& v, const QString& o) const
    {
        if (o == u"1")
            return op + u' ' + v;
        if (single(v))
            return op + u' ' + v + QStringLiteral("^{") + sk("var-sup-nudge") + o + u'}';
        const QString lw = sk("lvwrap-sup-nudge"), wrap = value("long-var-wrap");
        if (wrap == u"dv")
            return op + QStringLiteral("{}") + v + QStringLiteral("^{") + lw + o + u'}';
        if (wrap == u"(dv)")
            return u'(' + op + u' ' + v + QStringLiteral(")^{") + lw + o + u'}';
        return op + value("lvwrap-Ldelim") + v + value("lvwrap-Rdelim") + QStringLiteral("^{") + lw + o + u'}';
    }

    QString fraction(const QString& op, const QStringList& variables, const QStringList& orders, const QString& total,
                     bool modeS, const QString& d) const
    {
        // Lets numerator and denominator differ: variant "n" has "\nabla" above and "\mathrm{d}"
        // below. Families other than "f" and "s" ignore the key.
        const QString denominatorOp = (_base == u"f" || _base == u"s") && has("op-symbol-alt") ? value("op-symbol-alt") : op;
        const QString mts = sk("multi-term-sep"), tsa = sk("term-sep-adjust");
        QString n = op + (total == u"1" ? QString() : QStringLiteral("^{") + sk("op-order-nudge") + total + u'}');
        QString h;
        for (qsizetype i = 0; i < variables.size(); ++i) {
            h += item(denominatorOp, variables[i], orders[i]);
            // The order before the gap decides its width. With the defaults, the gap is 2 mu after
            // order 1, and -1 + 2 - 1 = 0 mu after a superscript. Adjusting both sides also keeps
            // a separator with a visible bar in its middle symmetric.
            if (i + 1 < variables.size())
                h += orders[i] == u"1" ? mts : tsa + mts + tsa;
        }
        // Outside the starred mode the differentiand belongs to the numerator. Otherwise
        // "*op-set-left" can give the operator zero width over a phantom as wide as the
        // denominator, which puts it at the left edge.
        if (!modeS)
            n = cat(n, d);
        else if (value("*op-set-left") == u"true")
            n = QStringLiteral("\\mathrlap{") + sk("*italic-nudge") + n + QStringLiteral("}\\hphantom{") + h + u'}';
        const QString after = modeS ? d : QString();
        const QString style = value("style");
        if (style == u"frac" || style == u"tfrac" || style == u"dfrac")
            return u'\\' + style + u'{' + n + QStringLiteral("}{") + h + u'}' + after;
        // One value serves both sides of the slash, as it is both first and last; "-2 mu, -1 mu"
        // gives -2 mu before it and -1 mu after it.
        const QStringList seps = splitCommas(modeS && has("*slash-sep") ? value("*slash-sep") : value("slash-sep"));
        const QString a = skip(seps.first()), b = skip(seps.last()), slash = value("slash-tok");
        // The \frac styles have returned by now, so the inner delimiters only ever enclose a slash
        // form.
        const bool inner = modeS && value("*inner-wrap") == u"true";
        QString part;
        // In "auto", \middle is legal only between \left and \right, hence the invisible "\left."
        // and "\right." around it. A style not named here, such as "/", ends in the plain slash.
        if (style == u"sfrac")
            part = QStringLiteral("{}^{") + n + u'}' + a + slash + b + QStringLiteral("{}_{") + h + u'}';
        else if (style == u"auto")
            part = QStringLiteral("\\left.") + n + QStringLiteral("\\vphantom{") + h + u'}' + a + QStringLiteral("\\middle") + slash + b + h +
                   QStringLiteral("\\right.");
        else if (style == u"big" || style == u"Big" || style == u"bigg" || style == u"Bigg")
            part = n + a + u'\\' + style + slash + b + h;
        else
            part = n + a + slash + b + h;
        return cat((inner ? value("*inner-Ldelim") : QString()) + part + (inner ? value("*inner-Rdelim") : QString()), after);
    }

    KeyMap _k;
    QString _base;
};

}  // namespace

// The base is captured by value because the macro outlives this call. Keys are looked up at each
// use, so definitions in force at that point count. The variant must be read before the star, as
// in "\diff.D.*".
MacroPtr derivativeCommand(const QString& base)
{
    return functionMacro([base](MacroExpander& x, const Token& t) {
        const std::optional<QString> variant = readVariant(x);
        const Builder b(keysFor(x, variant, base), base);
        const bool star = readStar(x);
        int64_t end = t.span.end;
        const OutPieces pieces = b.derivative(x, star, end);
        return outTokens(t, end, pieces);
    });
}

const MacroPtr& differentialCommand()
{
    static const MacroPtr command = functionMacro([](MacroExpander& x, const Token& t) {
        const std::optional<QString> variant = readVariant(x);
        const KeyMap keys = keysFor(x, variant, QStringLiteral("l"));
        const QString op = keys.value(QStringLiteral("op-symbol")), style = keys.value(QStringLiteral("style"));
        const std::optional<MacroArgument> order = x.readOptionalArgument();
        const MacroArgument vars = x.readArgument();
        const QString q = order ? argumentText(*order) : QString();
        // An order of "1" is treated like no order, here and in the spacing below.
        const bool shown = order && q != u"1";
        auto sk = [&keys](const char* key) { return skip(keys.value(QLatin1String(key))); };
        QStringList terms;
        for (const QString& item : splitCommas(sourceText(vars.tokens))) {
            const QString v = support::esTrim(item);
            if (v.isEmpty())
                continue;
            // Style "d^" puts the order on the operator, "\mathrm{d}^{3} x"; otherwise it goes on
            // the variable, "\mathrm{d} x^{\mskip1mu3}".
            if (style == u"d^")
                terms << op + (shown ? QStringLiteral("^{") + sk("op-order-nudge") + q + u'}' : QString()) + u' ' + v;
            else
                terms << op + u' ' + v + (shown ? QStringLiteral("^{") + sk("var-sup-nudge") + q + u'}' : QString());
        }
        // The gap shrinks on both sides only when superscripts are shown, since they already take
        // up room between the terms.
        const QString adjust = shown ? sk("term-sep-adjust") : QString();
        const QString e = sk("elbowroom");
        return outTokens(t, vars.end,
                         {u'{' + keys.value(QStringLiteral("outer-Ldelim")) + e + terms.join(adjust + sk("multi-term-sep") + adjust) + e +
                          keys.value(QStringLiteral("outer-Rdelim")) + u'}'});
    });
    return command;
}

const MacroPtr& jacobianCommand()
{
    static const MacroPtr command = functionMacro([](MacroExpander& x, const Token& t) {
        const KeyMap keys = keysFor(x, readVariant(x), QStringLiteral("j"));
        const QString p = keys.value(QStringLiteral("op-symbol")), style = keys.value(QStringLiteral("style"));
        const MacroArgument a = x.readArgument();
        // After an incomplete first argument nothing more is read; an empty, incomplete second one
        // with the same end stands in, so both layouts below work unchanged.
        const MacroArgument b = a.incomplete ? MacroArgument{{}, a.end, true} : x.readArgument();
        // Both slash styles share one layout. The arguments go in as pieces of their own, between
        // the text parts.
        if (style == u"/" || style == u"sfrac")
            return outTokens(t, b.end, {u'{' + p + u'(', a, QStringLiteral(")/") + p + u'(', b, QStringLiteral(")}")});
        return outTokens(t, b.end, {QStringLiteral("\\frac{") + p + u'(', a, QStringLiteral(")}{") + p + u'(', b, QStringLiteral(")}")});
    });
    return command;
}

}  // namespace orin::diffcoeff
