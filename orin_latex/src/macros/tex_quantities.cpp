/*
 * Does the arithmetic, printing and register lookup for integers, lengths, glue and token lists. A
 * length is a sum of point, font-relative, mu and box parts, which add and scale separately and
 * are folded into points when one number is wanted. Registers resolve in two steps: registerOf
 * turns a command name into a RegisterRef, and registerValue finds the value stored under that
 * ref's name. Bindings and values share the macro table's state, kept apart by the key prefixes
 * 'b' and 'v'. The as… functions convert between kinds at 65536 scaled points to the point.
 */
#include "orin_latex/src/macros/tex_quantities.h"

#include <cmath>
#include <limits>

namespace orin {
namespace {

double round5(double v) { return std::round(v * 100000) / 100000; }

// Infinite units are spelled "fi" plus one l per order, so an amount of 1 with order 2 gives
// "1.0fill"; mu or pt applies to finite amounts.
QString orderText(double amount, int order, bool mu) {
    QString s = texNumber(amount);
    if (order > 0) return s + QStringLiteral("fi") + QString(QLatin1Char('l')).repeated(order);
    return s + (mu ? QStringLiteral("mu") : QStringLiteral("pt"));
}

// TeX's rule for summing stretch or shrink: equal orders add, otherwise the higher order wins
// outright. 3pt plus 1fil gives 1fil, and 1fil plus 3pt stays 1fil.
void addPart(double& value, int& order, double otherValue, int otherOrder) {
    if (order == otherOrder) {
        value += otherValue;
    } else if (otherOrder > order) {
        value = otherValue;
        order = otherOrder;
    }
}

}  // namespace

int64_t roundToInt64(double value) {
    // NaN and values past the bound must be handled before llround, which has no defined result
    // for them; infinities are caught by the two bound tests.
    if (std::isnan(value)) return 0;
    if (value >= double(kIntegerBound)) return kIntegerBound;
    if (value <= -double(kIntegerBound)) return -kIntegerBound;
    return int64_t(std::llround(value));
}

// Keeps the length as written in `dimension` beside its component, so toDimension can return 2cm
// as 2cm. em, ex and mu stay symbolic because their size depends on the font; the other units
// become points at once.
TexLength TexLength::of(LengthUnit unit, double value) {
    TexLength l;
    l.dimension = Dimension(value, unit);
    switch (unit) {
    case LengthUnit::em: l.em = value; break;
    case LengthUnit::ex: l.ex = value; break;
    case LengthUnit::mu: l.mu = value; break;
    default: l.pt = value * unitPoints(unit); break;
    }
    return l;
}

TexLength TexLength::operator+(const TexLength& o) const {
    // Returning the other operand whole preserves its `dimension`. A real sum has no single
    // written unit, so r leaves `dimension` empty and toDimension works from the parts.
    if (o.isZero()) return *this;
    if (isZero()) return o;
    TexLength r;
    r.pt = pt + o.pt;
    r.em = em + o.em;
    r.ex = ex + o.ex;
    r.mu = mu + o.mu;
    r.boxHeight = boxHeight + o.boxHeight;
    r.boxDepth = boxDepth + o.boxDepth;
    r.boxWidth = boxWidth + o.boxWidth;
    return r;
}

// The written form is scaled along with the parts so the two stay in step: 2cm scaled by 3 is
// still written in cm, as 6cm.
TexLength TexLength::scale(double f) const {
    TexLength r;
    if (dimension) r.dimension = Dimension(dimension->value * f, dimension->unit);
    r.pt = pt * f;
    r.em = em * f;
    r.ex = ex * f;
    r.mu = mu * f;
    r.boxHeight = boxHeight * f;
    r.boxDepth = boxDepth * f;
    r.boxWidth = boxWidth * f;
    return r;
}

// Gives one number with one unit. The written form wins; failing that, a lone non-zero part keeps
// its own unit, and a mixture becomes em at 10pt each: 5pt + 1em is 15 points, hence 1.5em. Box
// parts are not consulted, so a length made of them alone gives 0pt.
Dimension TexLength::toDimension() const {
    if (dimension) return *dimension;
    const std::pair<double, LengthUnit> parts[] = {
        {pt, LengthUnit::pt}, {em, LengthUnit::em}, {ex, LengthUnit::ex}, {mu, LengthUnit::mu}};
    int nonZero = 0;
    std::pair<double, LengthUnit> only{0, LengthUnit::pt};
    for (const auto& p : parts) {
        if (p.first != 0) {  // NaN counts as non-zero
            ++nonZero;
            only = p;
        }
    }
    if (nonZero == 0) return Dimension(0, LengthUnit::pt);
    if (nonZero == 1) return Dimension(round5(only.first), only.second);
    return Dimension(round5(pointValue() / 10), LengthUnit::em);
}

// Font-relative parts are printed at pointValue's fixed rates, so 2em comes out as "20.0pt".
QString TexLength::toTex() const { return texNumber(pointValue()) + QStringLiteral("pt"); }

QString texNumber(double value) {
    QString s = QString::number(value, 'f', 5);
    // Trailing zeros go but one digit stays after the point, as TeX prints: 0.40000 becomes 0.4
    // and 5.00000 becomes 5.0. Text without a point, such as "inf", is left alone.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0')) s.chop(1);
        if (s.endsWith(u'.')) s += u'0';
    }
    // A tiny negative value rounds to "-0.00000" and is trimmed to "-0.0"; the sign is dropped so
    // that it prints as plain zero.
    if (s == u"-0.0"_lit) return QStringLiteral("0.0");
    return s;
}

TexGlue TexGlue::operator+(const TexGlue& o) const {
    TexGlue r = *this;
    r.width = width + o.width;
    // Stretch and shrink are settled independently, so the result may have infinite stretch and
    // finite shrink.
    addPart(r.stretch, r.stretchOrder, o.stretch, o.stretchOrder);
    addPart(r.shrink, r.shrinkOrder, o.shrink, o.shrinkOrder);
    return r;
}

// The orders are untouched; a negative factor flips the sign of width, stretch and shrink
// together.
TexGlue TexGlue::scale(double f) const {
    TexGlue r = *this;
    r.width = width.scale(f);
    r.stretch = stretch * f;
    r.shrink = shrink * f;
    return r;
}

// In mu mode the mu part of the width alone is printed; zero stretch or shrink is left out.
QString TexGlue::toTex(bool mu) const {
    QString s = mu ? texNumber(width.mu) + QStringLiteral("mu") : width.toTex();
    if (stretch != 0) s += QStringLiteral(" plus ") + orderText(stretch, stretchOrder, mu);
    if (shrink != 0) s += QStringLiteral(" minus ") + orderText(shrink, shrinkOrder, mu);
    return s;
}

// `dimension` is left out because operator== ignores it too, and equal lengths must hash alike.
size_t qHash(const TexLength& l, size_t seed) {
    return qHashMulti(seed, l.pt, l.em, l.ex, l.mu, l.boxHeight, l.boxDepth, l.boxWidth);
}

size_t qHash(const TexGlue& g, size_t seed) {
    return qHashMulti(seed, qHash(g.width), g.stretch, g.stretchOrder, g.shrink, g.shrinkOrder);
}

QString toString(RegisterKind kind) {
    // Indexed by the enumerator's value, so the order must match RegisterKind.
    static const char* const names[] = {"count", "dimen", "skip", "muskip", "toks", "chardef", "mathchardef"};
    return QStringLiteral("RegisterKind.") + QLatin1String(names[int(kind)]);
}

// Built once, on first use, and never changed afterwards; assignments go to the macro table
// instead. Keys carry the backslash while the ref's name does not: "\parindent" maps to the name
// "parindent".
const QHash<QString, RegisterRef>& builtinRegisters() {
    static const QHash<QString, RegisterRef> table = [] {
        QHash<QString, RegisterRef> t;
        auto add = [&t](const char* command, RegisterKind kind, TexValue initial) {
            const QString name = QLatin1String(command);
            t.insert(QLatin1Char('\\') + name, RegisterRef{kind, name, std::move(initial)});
        };
        const std::pair<const char*, double> dimens[] = {
            {"arraycolsep", 5}, {"tabcolsep", 6}, {"arrayrulewidth", 0.4}, {"doublerulesep", 2}, {"jot", 3},
            {"fboxsep", 3}, {"fboxrule", 0.4}, {"textwidth", 345}, {"linewidth", 345}, {"columnwidth", 345},
            {"hsize", 345}, {"textheight", 550}, {"vsize", 550}, {"parindent", 15}, {"nulldelimiterspace", 1.2},
            {"scriptspace", 0.5}, {"mathsurround", 0}, {"delimitershortfall", 5}, {"maxdimen", 16383.99998},
            {"z@", 0}, {"p@", 1}, {"unitlength", 1}, {"paperwidth", 614.295}, {"paperheight", 794.96999}};
        for (const auto& [name, pt] : dimens) add(name, RegisterKind::dimen, TexLength::points(pt));
        struct G {
            const char* name;
            double width, stretch;
            int stretchOrder;
            double shrink;
        };
        const G glues[] = {{"parskip", 0, 1, 0, 0},         {"baselineskip", 12, 0, 0, 0},
                           {"lineskip", 1, 0, 0, 0},        {"smallskipamount", 3, 1, 0, 1},
                           {"medskipamount", 6, 2, 0, 2},   {"bigskipamount", 12, 4, 0, 4},
                           {"fill", 0, 1, 2, 0},            {"z@skip", 0, 0, 0, 0}};
        for (const G& g : glues)
            add(g.name, RegisterKind::skip, TexGlue{TexLength::points(g.width), g.stretch, g.stretchOrder, g.shrink, 0});
        // These widths go into the mu part rather than pt, so medmuskip is 4mu plus 2mu minus 4mu.
        const G muglues[] = {{"thinmuskip", 3, 0, 0, 0}, {"medmuskip", 4, 2, 0, 4}, {"thickmuskip", 5, 5, 0, 0}};
        for (const G& g : muglues) {
            TexLength w;
            w.mu = g.width;
            add(g.name, RegisterKind::muskip, TexGlue{w, g.stretch, 0, g.shrink, 0});
        }
        const std::pair<const char*, int64_t> counts[] = {
            {"fam", -1}, {"@ne", 1}, {"tw@", 2}, {"thr@@", 3}, {"sixt@@n", 16}, {"@m", 1000}, {"@M", 10000},
            {"@MM", 20000}, {"m@ne", -1}, {"tolerance", 200}, {"pretolerance", 100}, {"binoppenalty", 700},
            {"relpenalty", 500}, {"year", 2026}, {"month", 1}, {"day", 1}};
        for (const auto& [name, v] : counts) add(name, RegisterKind::count, v);
        const char* const counters[] = {"equation", "part", "chapter", "section", "subsection", "subsubsection",
                                        "paragraph", "subparagraph", "page", "figure", "table", "footnote",
                                        "mpfootnote", "enumi", "enumii", "enumiii", "enumiv"};
        for (const char* c : counters) {
            // LaTeX keeps the counter foo in a register named c@foo. The page counter starts at 1,
            // the others at 0.
            const QString name = QStringLiteral("c@") + QLatin1String(c);
            t.insert(QLatin1Char('\\') + name,
                     RegisterRef{RegisterKind::count, name, TexValue(int64_t(qstrcmp(c, "page") == 0 ? 1 : 0))});
        }
        return t;
    }();
    return table;
}

// A binding in the macro table is tried first, so it hides a built-in of the same name. The
// binding key includes the command's backslash, whereas value keys use the ref's bare name. Empty
// means the command names no register.
std::optional<RegisterRef> registerOf(const MacroTable& table, const QString& commandName) {
    if (table.hasState()) {
        if (const RegisterRef* bound = table.stateAs<RegisterRef>(QLatin1Char('b') + commandName)) return *bound;
    }
    auto it = builtinRegisters().constFind(commandName);
    if (it != builtinRegisters().constEnd()) return it.value();
    return std::nullopt;
}

// Looks for a stored value, then the ref's own initial value, then the zero of its kind, so
// reading a register never set is not an error.
TexValue registerValue(const MacroTable& table, const RegisterRef& ref) {
    if (table.hasState()) {
        if (const TexValue* v = table.stateAs<TexValue>(QLatin1Char('v') + ref.name)) return *v;
    }
    if (ref.initial) return *ref.initial;
    switch (ref.kind) {
    case RegisterKind::dimen: return TexLength();
    case RegisterKind::skip:
    case RegisterKind::muskip: return TexGlue();
    case RegisterKind::toks: return TokenList();
    // Covers count, chardef and mathchardef; the cast selects the integer alternative of TexValue.
    default: return int64_t(0);
    }
}

void setRegister(MacroTable& table, const RegisterRef& ref, TexValue value, bool global) {
    table.setState(QLatin1Char('v') + ref.name, std::move(value), global);
    // The flag is set globally even when the value itself is assigned locally.
    if (ref.name == u"c@equation"_lit) table.setState(QStringLiteral("eqUser"), true, true);
}

// Asks whether a value is stored, not whether it differs: assigning the initial value again also
// counts as a change.
bool registerChanged(const MacroTable& table, const RegisterRef& ref) {
    return table.hasState() && table.state(QLatin1Char('v') + ref.name) != nullptr;
}

// Both writes are global, whatever group the command is bound in. registerOf finds the ref under
// the 'b' key.
void bindRegister(MacroTable& table, const QString& commandName, const RegisterRef& ref) {
    table.setState(QLatin1Char('b') + commandName, ref, true);
    table.set(commandName, nullptr, true);
}

bool isNumberedRegisterCommand(const QString& commandName) {
    return commandName == u"\\count"_lit || commandName == u"\\dimen"_lit || commandName == u"\\skip"_lit ||
           commandName == u"\\muskip"_lit || commandName == u"\\toks"_lit;
}

// Joins name and number, so \count with 12 is the register "count12". Names other than the four
// tested fall through to toks, so callers should check isNumberedRegisterCommand first. Without an
// initial value, an unset register reads as its kind's zero.
RegisterRef numberedRegister(const QString& commandName, int64_t number) {
    RegisterKind kind = RegisterKind::toks;
    if (commandName == u"\\count"_lit) kind = RegisterKind::count;
    else if (commandName == u"\\dimen"_lit) kind = RegisterKind::dimen;
    else if (commandName == u"\\skip"_lit) kind = RegisterKind::skip;
    else if (commandName == u"\\muskip"_lit) kind = RegisterKind::muskip;
    const QString base = commandName.startsWith(u'\\') ? commandName.mid(1) : commandName;
    return RegisterRef{kind, base + QString::number(number), std::nullopt};
}

// Lengths count in scaled points, so 1pt gives 65536. Glue gives up its stretch and shrink, and a
// token list counts as 0.
int64_t asInt(const TexValue& value) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) return *i;
    if (const TexLength* l = std::get_if<TexLength>(&value)) return roundToInt64(l->pointValue() * 65536);
    if (const TexGlue* g = std::get_if<TexGlue>(&value)) return roundToInt64(g->width.pointValue() * 65536);
    return 0;
}

// The inverse scale of asInt: the integer 65536 becomes 1pt. Lengths pass through with their font
// and box parts intact.
TexLength asLength(const TexValue& value) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) return TexLength::points(double(*i) / 65536);
    if (const TexLength* l = std::get_if<TexLength>(&value)) return *l;
    if (const TexGlue* g = std::get_if<TexGlue>(&value)) return g->width;
    return TexLength();
}

// A length or integer becomes rigid glue, with no stretch or shrink.
TexGlue asGlue(const TexValue& value) {
    if (const TexGlue* g = std::get_if<TexGlue>(&value)) return *g;
    if (const TexLength* l = std::get_if<TexLength>(&value)) return TexGlue{*l};
    if (const int64_t* i = std::get_if<int64_t>(&value)) return TexGlue{TexLength::points(double(*i) / 65536)};
    return TexGlue();
}

}  // namespace orin
