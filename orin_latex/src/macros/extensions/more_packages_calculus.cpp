// The commath commands (sized delimiters, evaluation bar, derivatives and the choice
// between commath and physics for \abs, \norm and \eval) and the interval commands.
#include "orin_latex/src/macros/extensions/derivative_keys.h"
#include "orin_latex/src/macros/extensions/package_commands.h"
#include "orin_latex/src/macros/extensions/physics.h"

#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/macro_table.h"

#include "support/es_text.h"

namespace orin::package_commands {
namespace {

// The size word of an optional size argument: none for 0, "" for automatic (-1, absent or
// unreadable), \big .. \Bigg for 1 to 4.
std::optional<QString> sizeWord(const MacroArgument* argument)
{
    // The starting -1 survives a missing argument, text that is no number and a number outside -1
    // to 4. So [7] and [x] both size automatically, while [0] alone asks for plain delimiters.
    int size = -1;
    if (argument) {
        bool ok = false;
        const int n = support::esTrim(argumentText(*argument)).toInt(&ok);
        if (ok && n >= -1 && n <= 4)
            size = n;
    }
    if (size == 0)
        return std::nullopt;
    return size > 0 ? commathSize(QString::number(size)) : QString();
}

// The bar takes its height from the size word alone, as nothing here stretches with \left. Without
// a size \eval{x} becomes \mathinner{{x}\Biggr\rvert}, [2] gives \Bigr\rvert, and [0] leaves a
// bare \rvert.
OutPieces evalBar(MacroExpander&, const PackageArgs& a)
{
    std::optional<QString> word = sizeWord(a.optional(0));
    if (word && word->isEmpty())
        word = QStringLiteral("\\Bigg");
    return {QStringLiteral("\\mathinner{{"), a[1], QStringLiteral("}") + (word ? *word + u'r' : QString()) + QStringLiteral("\\rvert}")};
}

// Whether the "[" ahead closes with "]" before a "|" at brace depth 0; the input is left as it was.
bool bracketCloses(MacroExpander& x)
{
    // The caller has just seen "[" with nextIs, so this first pop takes that bracket and the scan
    // starts behind it.
    TokenList seen{x.popRaw()};
    int depth = 0;
    std::optional<bool> closes;
    while (!closes) {
        const Token t = x.popRaw();
        // The end token is not added to what is pushed back, and the undecided result then counts
        // as not closed.
        if (t.isEof())
            break;
        seen.append(t);
        if (t.isCharacter(u"{"))
            ++depth;
        else if (t.isCharacter(u"}"))
            --depth;
        else if (depth == 0 && t.isCharacter(u"|"))
            closes = false;
        else if (depth == 0 && t.isCharacter(u"]"))
            closes = true;
    }
    x.pushAll(seen);
    return closes.value_or(false);
}

MacroPtr commathOrPhysics(const char16_t* name, MacroPtr commath)
{
    // The physics definition is looked up once, when the wrapper is built, not at each expansion.
    // A null result makes the commath form the answer for every input.
    const MacroPtr* physicsRow = physics::physicsMacros().find(name);
    const MacroPtr physics = physicsRow ? *physicsRow : nullptr;
    return functionMacro([commath, physics](MacroExpander& x, const Token& t) {
        // nextIs drops the spaces after the command even when the physics form is then chosen. In
        // \abs[2]{x} the bracket closes and commath runs; in \abs[a|b] the bar comes first, so
        // physics reads the bracket itself.
        const bool useCommath = nextIs(x, u"[") && bracketCloses(x);
        const MacroPtr& chosen = useCommath || !physics ? commath : physics;
        // The cast is unchecked, so both candidates must be function macros. The chosen one reads
        // its arguments from the same stream, which bracketCloses has refilled.
        return static_cast<const FunctionMacro&>(*chosen).function(x, t);
    });
}

// The defaults draw a closed interval with square brackets and put a reversed bracket at an open
// end.
struct IntervalOptions {
    QString leftOpen = QStringLiteral("]"), leftClosed = QStringLiteral("["), rightOpen = QStringLiteral("["),
            rightClosed = QStringLiteral("]"), separator = QStringLiteral(",");
    bool openLeft = false, openRight = false;
    std::optional<QString> scale;  // "auto" for automatic sizing
    QString colour;

    // Settings are applied one after another, so a later key overwrites an earlier one. The two
    // open flags can only be switched on: no key closes an end again. A fence, separator or colour
    // key without a value empties its text.
    void apply(const derivative::KeyValue& kv)
    {
        const QString value = kv.value.value_or(QString());
        QString* text = kv.key == u"left open fence"     ? &leftOpen
                        : kv.key == u"left closed fence" ? &leftClosed
                        : kv.key == u"right open fence"  ? &rightOpen
                        : kv.key == u"right closed fence" ? &rightClosed
                        : kv.key == u"separator symbol"  ? &separator
                        : kv.key == u"colorize"          ? &colour
                                                         : nullptr;
        if (text)
            *text = value;
        else if (kv.key == u"open left" || kv.key == u"open")
            openLeft = true;
        // This is a separate test because the key "open" must pass both this one and the one above
        // to open the two ends.
        if (kv.key == u"open right" || kv.key == u"open")
            openRight = true;
        if (kv.key == u"scaled")
            scale = kv.value ? value : QStringLiteral("auto");
        // This changes the shape of open ends without opening any, and a later fence key can still
        // replace either parenthesis.
        if (kv.key == u"soft open fences") {
            leftOpen = QStringLiteral("(");
            rightOpen = QStringLiteral(")");
        }
    }
};

// An ordinary control word consists of letters, so the space keeps this table entry apart from
// typed commands.
const QString intervalConfigName = QStringLiteral("\\interval config");

QString storedIntervalConfig(MacroExpander& x)
{
    const auto* stored = dynamic_cast<const TokenMacro*>(x.table()[intervalConfigName].get());
    return stored ? sourceText(stored->body()) : QString();
}

bool hasIntervalConfig(MacroExpander& x)
{
    return dynamic_cast<const TokenMacro*>(x.table()[intervalConfigName].get()) != nullptr;
}

}  // namespace

// The size decides between three shapes. \del{x} gives \mathinner{\left({x}\right)}, \del[2]{x}
// gives \mathinner{\Bigl({x}\Bigr)}, and \del[0]{x} gives \mathinner{({x})}, a shape that also
// ignores `bang`.
MacroPtr commathSized(const QString& left, const QString& right, bool bang)
{
    return xparseCommand(QStringLiteral("o m"), [left, right, bang](MacroExpander&, const PackageArgs& a) -> OutPieces {
        const std::optional<QString> word = sizeWord(a.optional(0));
        if (!word)
            return {QStringLiteral("\\mathinner{") + left + u'{', a[1], u'}' + right + u'}'};
        const QString open = word->isEmpty() ? QStringLiteral("\\left") : *word + u'l';
        const QString close = word->isEmpty() ? QStringLiteral("\\right") : *word + u'r';
        return {QStringLiteral("\\mathinner{") + (bang ? QStringLiteral("\\!") : QString()) + open + left + u'{', a[1],
                u'}' + close + right + u'}'};
    });
}

// The order appears twice, behind the upper differential and behind the variable: \od[2]{f}{x}
// becomes \frac{\mathrm{d}^{2}f}{\mathrm{d}x^{2}}. An empty [] still counts as an order and writes
// ^{}, since presence is tested and not content.
MacroPtr commathDerivative(const QString& differential, const QString& style)
{
    return xparseCommand(QStringLiteral("o m m"), [differential, style](MacroExpander&, const PackageArgs& a) {
        const MacroArgument* order = a.optional(0);
        const OutPieces exponent = order ? OutPieces{QStringLiteral("^{"), *order, QStringLiteral("}")} : OutPieces{};
        OutPieces out;
        // A style such as \displaystyle acts until its group ends, so these braces confine it to
        // the fraction.
        if (!style.isEmpty())
            out << u'{' + style;
        out << QStringLiteral("\\frac{") + differential;
        out += exponent;
        out << a[1] << QStringLiteral("}{") + differential << a[2];
        out += exponent;
        out << QStringLiteral("}");
        if (!style.isEmpty())
            out << QStringLiteral("}");
        return out;
    });
}

// The arguments are function, total order, then variable and order twice. \md{f}{3}{x}{2}{y}{1}
// becomes \frac{\partial^{3} f}{\partial x^{2}\partial y^{1}}. The total is written as given, not
// summed from the other two. The items are mandatory, so an empty group is what marks a missing
// order.
MacroPtr commathMixed(const QString& fraction, bool inner)
{
    return xparseCommand(QStringLiteral("m m m m m m"), [fraction, inner](MacroExpander&, const PackageArgs& a) {
        auto exponent = [&a](int i) {
            return a[i].tokens.isEmpty() ? OutPieces{} : OutPieces{QStringLiteral("^{"), a[i], QStringLiteral("}")};
        };
        // "\\partial f" without an order, "\\partial^{n} f" with one.
        const bool ordered = !a[1].tokens.isEmpty();
        OutPieces out{(inner ? QStringLiteral("\\mathinner{") : QString()) + fraction + QStringLiteral("{\\partial") +
                      (ordered ? QString() : QStringLiteral(" "))};
        out += exponent(1);
        if (ordered)
            out << QStringLiteral(" ");
        out << a[0] << QStringLiteral("}{\\partial ") << a[2];
        out += exponent(3);
        out << QStringLiteral("\\partial ") << a[4];
        out += exponent(5);
        out << QStringLiteral("}") + (inner ? QStringLiteral("}") : QString());
        return out;
    });
}

const OrderedTable<MacroPtr>& overPhysicsFallbacks()
{
    static const OrderedTable<MacroPtr> table = [] {
        OrderedTable<MacroPtr> m;
        m.put(QStringLiteral("\\abs"), commathOrPhysics(u"\\abs", commathSized(QStringLiteral("\\lvert"), QStringLiteral("\\rvert"), true)));
        m.put(QStringLiteral("\\norm"), commathOrPhysics(u"\\norm", commathSized(QStringLiteral("\\lVert"), QStringLiteral("\\rVert"), true)));
        static const MacroPtr eval = xparseCommand(QStringLiteral("o m"), evalBar);
        m.put(QStringLiteral("\\eval"), commathOrPhysics(u"\\eval", eval));
        return m;
    }();
    return table;
}

MacroPtr interval(const QString& preset)
{
    return functionMacro([preset](MacroExpander& x, const Token& t) {
        const std::optional<MacroArgument> options = x.readOptionalArgument();
        // A "[" that never closes yields one unclosed brace spanning the command and the text
        // read, and the endpoints are not looked for.
        if (options && options->incomplete)
            return outTokens(t, options->end, {QStringLiteral("{")});
        const MacroArgument lower = x.readArgument();
        // Once the lower end is cut off nothing more is read; the empty upper end merely carries
        // the end position, and outTokens stops before reaching it.
        const MacroArgument upper = lower.incomplete ? MacroArgument{{}, lower.end, true} : x.readArgument();
        QStringList texts;
        // The order sets the priority: stored settings, then the preset, then the bracket options,
        // with the last one winning. After \intervalconfig{soft open fences}, \ointerval{a}{b}
        // becomes \mathopen{(}a,b\mathclose{)}.
        if (hasIntervalConfig(x))
            texts << storedIntervalConfig(x);
        texts << preset;
        if (options)
            texts << sourceText(options->tokens);
        IntervalOptions o;
        // Presets end in a comma or are empty, so the joined text can hold empty items, which
        // keyvals has to tolerate.
        for (const derivative::KeyValue& kv : derivative::keyvals(texts.join(u',')))
            o.apply(kv);
        const QString left = o.openLeft ? o.leftOpen : o.leftClosed;
        const QString right = o.openRight ? o.rightOpen : o.rightClosed;
        const bool automatic = o.scale == u"auto";
        // Any other value of "scaled" is written before both fences as it stands: scaled=\big
        // gives \mathopen{\big[} and \mathclose{\big]}.
        const QString size = automatic ? QString() : o.scale.value_or(QString());
        OutPieces out;
        if (!o.colour.isEmpty())
            out << u'{' + o.colour + u' ';
        // \left and \right must stand in one group, so the automatic form wraps the whole interval
        // in \mathclose and puts an empty \mathopen in front to keep opening spacing on the left.
        out << (automatic ? QStringLiteral("\\mathopen{}\\mathclose{\\left") + left + u' '
                          : QStringLiteral("\\mathopen{") + size + left + u'}');
        out << lower << o.separator << upper;
        out << (automatic ? QStringLiteral("\\right") + right + u'}' : QStringLiteral("\\mathclose{") + size + right + u'}');
        if (!o.colour.isEmpty())
            out << QStringLiteral("}");
        return outTokens(t, upper.end, out);
    });
}

TokenList intervalConfig(MacroExpander& x, const Token&)
{
    const MacroArgument options = x.readArgument();
    // New settings are appended to the stored text, not put in its place, so earlier ones stay in
    // force unless a later key overrides them. The first call stores a text with a leading comma.
    const QString text = storedIntervalConfig(x) + u',' + sourceText(options.tokens);
    x.table().set(intervalConfigName, std::make_shared<const TokenMacro>(lexedText(text), 0));
    return {};
}

}  // namespace orin::package_commands
