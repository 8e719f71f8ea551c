// The physics rows for derivatives and differentials, Dirac brackets and matrices.
#include "orin_latex/src/macros/extensions/physics.h"

#include "orin_latex/src/macros/macro_commands.h"

#include "support/number_text.h"

namespace orin::physics {
namespace {

using Rows = QHash<QString, MacroPtr>;


OutPieces power(const MacroArgument* order)
{
    return optionalGroup(order, QStringLiteral("^{"), QStringLiteral("}"));
}

QString fraction(const PackageArgs& a) { return a.flag(0) ? QStringLiteral("\\flatfrac{") : QStringLiteral("\\frac{"); }

// \dv and \fdv: "s o m g d()".
MacroPtr derivative(const QString& d)
{
    // The lambda copies d because it runs whenever the command is used, long after this call has
    // returned. The argument indexes below follow the letters of the specification: star 0, order
    // 1, first group 2, second group 3, parentheses 4.
    return xparseCommand(QStringLiteral("s o m g d()"), [d](MacroExpander&, const PackageArgs& a) {
        const OutPieces p = power(a.optional(1));
        const MacroArgument* paren = a.optional(4);
        // With a second group the first is the function and the second the variable: \dv[2]{f}{x}
        // gives \frac{\mathrm{d}^{2}f}{\mathrm{d}x^{2}}. A parenthesis that follows is then no
        // argument of the derivative, so it goes back unchanged.
        if (const MacroArgument* x = a.optional(3))
            return OutPieces{fraction(a) + d} + p + OutPieces{a[2], QStringLiteral("}{") + d, *x} + p +
                   OutPieces{QStringLiteral("}")} + putBack(paren, QStringLiteral("("), QStringLiteral(")"));
        // With a single group that group is the variable, and the numerator holds only the symbol.
        // A parenthesis is then the operand, set in growing brackets after the fraction:
        // \dv{x}(f).
        OutPieces out = OutPieces{fraction(a) + d} + p + OutPieces{QStringLiteral("}{") + d, a[2]} + p +
                        OutPieces{QStringLiteral("}")};
        return paren ? out + argParens({*paren}) : out;
    });
}

// \pdv: "s o m g g d()".
OutPieces partial(MacroExpander&, const PackageArgs& a)
{
    const OutPieces p = power(a.optional(1));
    const MacroArgument* x = a.optional(3);
    const MacroArgument* y = a.optional(4);
    const MacroArgument* paren = a.optional(5);
    const OutPieces parenBack = putBack(paren, QStringLiteral("("), QStringLiteral(")"));
    // Both groups present means a mixed derivative. Its numerator has a fixed ^2, so an optional
    // order has no effect in this branch.
    if (x && y)
        return OutPieces{fraction(a) + QStringLiteral("\\partial ^2"), a[2], QStringLiteral("}{\\partial "), *x,
                         QStringLiteral("\\partial "), *y, QStringLiteral("}")} +
               parenBack;
    // As in derivative(), the role of the first group depends on the second: \pdv{f}{x}
    // differentiates f by x, while \pdv{x} further down has x as the variable.
    if (x)
        return OutPieces{fraction(a) + QStringLiteral("\\partial ")} + p +
               OutPieces{a[2], QStringLiteral("}{\\partial "), *x} + p + OutPieces{QStringLiteral("}")} + parenBack;
    OutPieces out = OutPieces{fraction(a) + QStringLiteral("\\partial ")} + p +
                    OutPieces{QStringLiteral("}{\\partial "), a[2]} + p + OutPieces{QStringLiteral("}")};
    return paren ? out + argParens({*paren}) : out;
}

// \dd and \var: "o g d()".
MacroPtr differential(const QString& d)
{
    return xparseCommand(QStringLiteral("o g d()"), [d](MacroExpander&, const PackageArgs& a) {
        const OutPieces symbol = OutPieces{d} + power(a.optional(0));
        const MacroArgument* paren = a.optional(2);
        // The braced form wins over the parenthesised one: in \dd{x}(y) the differential covers x
        // only, and (y) is put back behind it. \mathinner gives the differential the spacing of an
        // inner formula.
        if (const MacroArgument* x = a.optional(1))
            return OutPieces{QStringLiteral("\\mathinner{")} + symbol + OutPieces{*x, QStringLiteral("}")} +
                   putBack(paren, QStringLiteral("("), QStringLiteral(")"));
        if (paren)
            return OutPieces{QStringLiteral("\\mathinner{")} + symbol + argParens({*paren}) + OutPieces{QStringLiteral("}")};
        // A bare \dd is an ordinary group, so unlike the two forms above it gets no inner-formula
        // spacing.
        return OutPieces{QStringLiteral("{")} + symbol + OutPieces{QStringLiteral("}")};
    });
}

// The bracket of the Dirac rows: parts separated by \middle delimiters.
OutPieces bk(bool smashed, const QString& open, const QList<MacroArgument>& parts, const QStringList& middles,
             const QString& close)
{
    // middles[i] stands between parts[i] and parts[i + 1], so callers must pass at least one
    // delimiter fewer than there are parts. A single part needs an empty list.
    OutPieces out;
    // Smashed parts have no height, so the delimiters keep their normal size. The \vphantom before
    // them reserves the real height of the parts, without which tall content could run into
    // neighbouring lines.
    if (smashed) {
        out << QStringLiteral("\\vphantom{");
        for (const MacroArgument& part : parts)
            out << part;
        out << QStringLiteral("}");
    }
    out << QStringLiteral("\\left") + open;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out << QStringLiteral("\\middle") + middles[i - 1];
        out << (smashed ? QStringLiteral("\\smash{") : QStringLiteral("{")) << parts[i] << QStringLiteral("}");
    }
    return out << QStringLiteral("\\right") + close;
}

// ⟨s|A|s⟩ or ⟨n|A|m⟩ growing with the states only.
OutPieces operatorBetween(const MacroArgument& left, const MacroArgument& op, const MacroArgument& right)
{
    // The operator appears twice: in the leading \vphantom, which keeps room for it in the line,
    // and smashed between the bars, where it cannot stretch the delimiters.
    return {QStringLiteral("\\vphantom{"), op, QStringLiteral("}\\left\\langle{"), left,
            QStringLiteral("}\\middle\\vert\\smash{"), op, QStringLiteral("}\\middle\\vert{"), right,
            QStringLiteral("}\\right\\rangle")};
}

// These strings are set up during static initialization, so notationRows() must not be called from
// a static initializer in another source file, where they might still be empty.
const QString kLangle = QStringLiteral("\\langle");
const QString kRangle = QStringLiteral("\\rangle");
const QString kVert = QStringLiteral("\\vert");

OutPieces bra(MacroExpander&, const PackageArgs& a)
{
    // The specification reads past the bra itself: flag 2 tells whether \ket follows, flag 3
    // whether a star comes next, and argument 4 is the group after that. Whatever turns out not to
    // belong to the bra has to be written out again.
    const MacroArgument* state = a.optional(4);
    // \bra{a}\ket{b} merges into one bracket ⟨a|b⟩ with a shared middle bar. If no group follows
    // \ket, the second half stays empty.
    if (a.flag(2)) {
        // A star after \ket counts only when a state follows it; otherwise it is ordinary text and
        // is restored below.
        const bool smashed = a.flag(0) || (state && a.flag(3));
        OutPieces out = bk(smashed, kLangle, {a[1], state ? *state : MacroArgument{}}, {kVert}, kRangle);
        if (!state && a.flag(3))
            out << QStringLiteral("*");
        return out;
    }
    // Without \ket the star and the group are text after the bra, so \bra{a}*{b} keeps "*{b}"
    // behind the closing bar.
    OutPieces out = bk(a.flag(0), kLangle, {a[1]}, {}, QStringLiteral("\\rvert"));
    if (a.flag(3))
        out << QStringLiteral("*");
    return out + optionalGroup(state, QStringLiteral("{"), QStringLiteral("}"));
}

MacroPtr twoStates(const QString& open, const QString& middle, const QString& close)
{
    return xparseCommand(QStringLiteral("s m g"), [=](MacroExpander&, const PackageArgs& a) {
        // A missing second state repeats the first, so \ip{a} gives ⟨a|a⟩.
        const MacroArgument* second = a.optional(2);
        return bk(a.flag(0), open, {a[1], second ? *second : a[1]}, {middle}, close);
    });
}

OutPieces expval(MacroExpander&, const PackageArgs& a)
{
    const MacroArgument* state = a.optional(3);
    // Without a state this is a plain average ⟨A⟩, and only the first star matters.
    if (!state)
        return bk(a.flag(0), kLangle, {a[2]}, {}, kRangle);
    // Stars choose what sets the bracket size when a state is given: none lets only the states
    // count, one smashes everything to a fixed size, and two let the operator count as well.
    // matrixElement() follows the same scheme.
    if (a.flag(0))
        return bk(!a.flag(1), kLangle, {*state, a[2], *state}, {kVert, kVert}, kRangle);
    return operatorBetween(*state, a[2], *state);
}

OutPieces matrixElement(MacroExpander&, const PackageArgs& a)
{
    if (a.flag(0))
        return bk(!a.flag(1), kLangle, {a[2], a[3], a[4]}, {kVert, kVert}, kRangle);
    return operatorBetween(a[2], a[3], a[4]);
}

MacroPtr matrixQuantity(bool small)
{
    const QString env = small ? QStringLiteral("smallmatrix") : QStringLiteral("matrix");
    const QString prefix = small ? QStringLiteral("\\s") : QStringLiteral("\\");
    // The first argument present, in the order group, brackets, parentheses, bars, becomes the
    // matrix. Those read after it are put back as text, so \mqty[a](b) is a bracketed matrix
    // followed by "(b)".
    return xparseCommand(QStringLiteral("s g o d() d||"), [=](MacroExpander&, const PackageArgs& a) {
        OutPieces out{QStringLiteral("\\mathord{")};
        const MacroArgument* brackets = a.optional(2);
        const MacroArgument* parens = a.optional(3);
        const MacroArgument* bars = a.optional(4);
        // Writes a call to another row of this table, such as \bmqty{...} or with the small prefix
        // \sbmqty{...}, and leaves the environment to that macro. The names passed in must
        // therefore exist in matrixRows() in both forms.
        auto wrapper = [&](const char* name, const MacroArgument& body) {
            out << prefix + QLatin1String(name) + u'{' << body << QStringLiteral("}");
        };
        if (const MacroArgument* g = a.optional(1)) {
            out << QStringLiteral("\\begin{") + env + u'}' << *g << QStringLiteral("\\end{") + env + u'}';
            out += putBack(brackets, QStringLiteral("["), QStringLiteral("]"));
            out += putBack(parens, QStringLiteral("("), QStringLiteral(")"));
            out += putBack(bars, QStringLiteral("|"), QStringLiteral("|"));
        } else if (brackets) {
            wrapper("bmqty", *brackets);
            out += putBack(parens, QStringLiteral("("), QStringLiteral(")"));
            out += putBack(bars, QStringLiteral("|"), QStringLiteral("|"));
        } else if (parens) {
            // The star is used only here, where it swaps round parentheses for \lgroup and
            // \rgroup.
            wrapper(a.flag(0) ? "Pmqty" : "pmqty", *parens);
            out += putBack(bars, QStringLiteral("|"), QStringLiteral("|"));
        } else if (bars) {
            wrapper("vmqty", *bars);
        } else {
            out << QStringLiteral("()");
        }
        return out << QStringLiteral("}");
    });
}

// A matrix dimension: an integer (decimal, or hexadecimal after 0x) clamped to 1..256; 1
// for anything else.
int dimension(const MacroArgument& argument)
{
    const QString text = argumentText(argument);
    std::optional<int64_t> n;
    if (text.startsWith(QStringLiteral("0x"))) {
        bool ok = false;
        const qlonglong v = text.mid(2).toLongLong(&ok, 16);
        if (ok)
            n = v;
    } else {
        n = support::parseInt64(text);
    }
    // The clamp also bounds the generators that do not call chargeCells(): an identity or zero
    // matrix has at most 256 * 256 = 65,536 cells. A size of 0 becomes 1.
    return int(std::clamp<int64_t>(n.value_or(1), 1, 256));
}

// Stops a generated body that would pass the expander's token budget before it is built.
void chargeCells(MacroExpander& x, const Token& at, int64_t cells, int64_t tokensPerCell)
{
    // The extra token per cell stands for the "&" or "\\" that follows it. A body that fits the
    // budget is not charged here.
    const int64_t estimate = cells * (tokensPerCell + 1);
    if (x.produced() + estimate > x.maxTokens)
        x.chargeTokens(estimate, at);
}

// Calls cell with row and column counted from 1 and returns bare rows such as "1&0\\0&1". The
// environment around them comes from the user, as in \mqty{\imat{2}}.
QString grid(int rows, int columns, const std::function<QString(int, int)>& cell)
{
    QStringList lines;
    for (int i = 1; i <= rows; ++i) {
        QStringList cells;
        for (int j = 1; j <= columns; ++j)
            cells << cell(i, j);
        lines << cells.join(u'&');
    }
    return lines.join(QStringLiteral("\\\\"));
}

TokenList bodyTokens(const Token& command, const QString& body, int64_t end)
{
    return outTokens(command, end, {body});
}

MacroPtr diagonal(bool anti)
{
    return functionMacro([anti](MacroExpander& x, const Token& t) {
        const std::optional<MacroArgument> fillerArg = x.readOptionalArgument();
        // When the optional filler was never closed, nothing more is read. The list is then empty,
        // is marked incomplete and ends where the filler ended.
        const MacroArgument list = fillerArg && fillerArg->incomplete ? MacroArgument{{}, fillerArg->end, true}
                                                                      : x.readArgument();
        const QString filler = fillerArg ? sourceText(fillerArg->tokens) : QString();
        const QStringList entries = splitCommas(sourceText(list.tokens));
        const int64_t n = entries.size();
        // A single entry is returned as it is, without the \mqty wrapper or any filler.
        if (n == 1)
            return bodyTokens(t, entries.first(), list.end);
        int64_t widest = lexedText(filler).size();
        // The 3 covers the \mqty command and its two braces. Taking the widest cell for every
        // position makes the estimate err on the high side, and the check must come before grid()
        // builds the n * n cells.
        for (const QString& e : entries)
            widest = std::max<int64_t>(widest, tokenize(e).size() + 3);
        chargeCells(x, t, n * n, widest);
        const QString body = grid(int(n), int(n), [&](int i, int j) {
            // For n = 3 the antidiagonal cells are (1,3), (2,2) and (3,1). Entries are picked by
            // row in both cases, so the list reads from top to bottom.
            const bool onDiagonal = anti ? i + j == n + 1 : i == j;
            // Wrapping each entry in \mqty lets it be a block of its own: in \dmat{1,2&3\\4&5} the
            // second entry becomes a nested 2 by 2 matrix.
            return onDiagonal ? QStringLiteral("\\mqty{") + entries[i - 1] + u'}' : filler;
        });
        return bodyTokens(t, body, list.end);
    });
}

Rows matrixRows()
{
    Rows r;
    r[QStringLiteral("\\matrixquantity")] = r[QStringLiteral("\\mqty")] = matrixQuantity(false);
    r[QStringLiteral("\\smallmatrixquantity")] = r[QStringLiteral("\\smqty")] = matrixQuantity(true);
    // Several bodies expand to other commands. \pqty, \bqty and \vqty are not among the rows built
    // here, so the full table has to supply them.
    const std::pair<const char*, const char*> wrappers[] = {
        {"pmqty", "\\begin{pmatrix}#1\\end{pmatrix}"},
        {"Pmqty", "\\left\\lgroup\\begin{matrix}#1\\end{matrix}\\right\\rgroup"},
        {"bmqty", "\\begin{bmatrix}#1\\end{bmatrix}"},
        {"vmqty", "\\begin{vmatrix}#1\\end{vmatrix}"},
        {"matrixdeterminant", "\\vmqty{#1}"},
        {"mdet", "\\vmqty{#1}"},
        {"spmqty", "\\pqty{\\begin{smallmatrix}#1\\end{smallmatrix}}"},
        {"sPmqty", "\\left\\lgroup\\begin{smallmatrix}#1\\end{smallmatrix}\\right\\rgroup"},
        {"sbmqty", "\\bqty{\\begin{smallmatrix}#1\\end{smallmatrix}}"},
        {"svmqty", "\\vqty{\\begin{smallmatrix}#1\\end{smallmatrix}}"},
        {"smallmatrixdeterminant", "\\svmqty{#1}"},
        {"smdet", "\\svmqty{#1}"},
    };
    for (const auto& [name, body] : wrappers)
        r[QStringLiteral("\\") + QLatin1String(name)] = textMacro(QLatin1String(body), 1);

    r[QStringLiteral("\\identitymatrix")] = r[QStringLiteral("\\imat")] =
        xparseCommand(QStringLiteral("m"), [](MacroExpander&, const PackageArgs& a) {
            const int n = dimension(a[0]);
            return OutPieces{grid(n, n, [](int i, int j) { return i == j ? QStringLiteral("1") : QStringLiteral("0"); })};
        });
    r[QStringLiteral("\\xmatrix")] = r[QStringLiteral("\\xmat")] =
        xparseCommand(QStringLiteral("s m m m"), [](MacroExpander& x, const PackageArgs& a) {
            const QString entry = sourceText(a[1].tokens);
            const int rows = dimension(a[2]), columns = dimension(a[3]);
            chargeCells(x, a.command(), int64_t(rows) * columns, lexedText(entry).size() + 6);
            return OutPieces{grid(rows, columns, [&](int i, int j) {
                // The star adds indices: \xmat*{a}{2}{3} starts with a_{11}&a_{12}. A dimension of
                // 1 leaves out its index, so one row of three reads a_{1}, a_{2}, a_{3}.
                if (!a.flag(0))
                    return entry;
                return entry + QStringLiteral("_{") + (rows < 2 ? QString() : QString::number(i)) +
                       (columns < 2 ? QString() : QString::number(j)) + u'}';
            })};
        });
    r[QStringLiteral("\\zeromatrix")] = r[QStringLiteral("\\zmat")] =
        xparseCommand(QStringLiteral("m g"), [](MacroExpander&, const PackageArgs& a) {
            const int rows = dimension(a[0]);
            const MacroArgument* columns = a.optional(1);
            return OutPieces{grid(rows, columns ? dimension(*columns) : rows, [](int, int) { return QStringLiteral("0"); })};
        });
    // The array index is the matrix number, with the identity at 0. \pmat accepts a number or an
    // axis letter, so \pmat{2} and \pmat{y} agree, and any other name yields nothing.
    const QString pauli[] = {QStringLiteral("1&0\\\\0&1"), QStringLiteral("0&1\\\\1&0"), QStringLiteral("0&-i\\\\i&0"),
                             QStringLiteral("1&0\\\\0&-1")};
    r[QStringLiteral("\\paulixmatrix")] = textMacro(pauli[1]);
    r[QStringLiteral("\\pauliymatrix")] = textMacro(pauli[2]);
    r[QStringLiteral("\\paulizmatrix")] = textMacro(pauli[3]);
    r[QStringLiteral("\\paulimatrix")] = r[QStringLiteral("\\pmat")] =
        xparseCommand(QStringLiteral("m"), [pauli](MacroExpander&, const PackageArgs& a) {
            const QString which = argumentText(a[0]);
            const QStringList names[] = {{"0"}, {"1", "x"}, {"2", "y"}, {"3", "z"}};
            for (int i = 0; i < 4; ++i) {
                if (names[i].contains(which))
                    return OutPieces{pauli[i]};
            }
            return OutPieces{};
        });
    r[QStringLiteral("\\diagonalmatrix")] = r[QStringLiteral("\\dmat")] = diagonal(false);
    r[QStringLiteral("\\antidiagonalmatrix")] = r[QStringLiteral("\\admat")] = diagonal(true);
    return r;
}

}  // namespace

QHash<QString, MacroPtr> notationRows()
{
    Rows r;
    r[QStringLiteral("\\diffd")] = textMacro(QStringLiteral("\\mathrm{d}"));
    r[QStringLiteral("\\differential")] = r[QStringLiteral("\\dd")] = differential(QStringLiteral("\\mathrm{d}"));
    r[QStringLiteral("\\variation")] = r[QStringLiteral("\\var")] = differential(QStringLiteral("\\delta"));
    r[QStringLiteral("\\derivative")] = r[QStringLiteral("\\dv")] = derivative(QStringLiteral("\\mathrm{d}"));
    r[QStringLiteral("\\functionalderivative")] = r[QStringLiteral("\\fderivative")] = r[QStringLiteral("\\fdv")] =
        derivative(QStringLiteral("\\delta"));
    r[QStringLiteral("\\partialderivative")] = r[QStringLiteral("\\pderivative")] = r[QStringLiteral("\\pdv")] =
        xparseCommand(QStringLiteral("s o m g g d()"), partial);
    // \left. and \right. are invisible delimiters, needed so that \middle/ can stretch the slash
    // to the height of both arguments.
    r[QStringLiteral("\\flatfrac")] = textMacro(QStringLiteral("\\left.#1\\middle/#2\\right."), 2);
    r[QStringLiteral("\\ket")] = xparseCommand(QStringLiteral("s m"), [](MacroExpander&, const PackageArgs& a) {
        return bk(a.flag(0), QStringLiteral("\\lvert"), {a[1]}, {}, kRangle);
    });
    r[QStringLiteral("\\bra")] = xparseCommand(QStringLiteral("s m t\\ket s g"), bra);
    r[QStringLiteral("\\innerproduct")] = r[QStringLiteral("\\braket")] = r[QStringLiteral("\\ip")] =
        twoStates(kLangle, kVert, kRangle);
    // bk() puts one \middle before this string, so the result is \middle\rangle\!\middle\langle:
    // two growing delimiters pulled together by a negative space.
    r[QStringLiteral("\\outerproduct")] = r[QStringLiteral("\\dyad")] = r[QStringLiteral("\\op")] =
        r[QStringLiteral("\\ketbra")] =
            twoStates(QStringLiteral("\\lvert"), QStringLiteral("\\rangle\\!\\middle\\langle"), QStringLiteral("\\rvert"));
    r[QStringLiteral("\\expectationvalue")] = r[QStringLiteral("\\expval")] = r[QStringLiteral("\\ev")] =
        xparseCommand(QStringLiteral("s s m g"), expval);
    // Expands to \expval{A}{0}, which is then processed by expval() and gives ⟨0|A|0⟩.
    r[QStringLiteral("\\vev")] = xparseCommand(QStringLiteral("m"), [](MacroExpander&, const PackageArgs& a) {
        return OutPieces{QStringLiteral("\\expval{"), a[0], QStringLiteral("}{0}")};
    });
    r[QStringLiteral("\\matrixelement")] = r[QStringLiteral("\\matrixel")] = r[QStringLiteral("\\mel")] =
        xparseCommand(QStringLiteral("s s m m m"), matrixElement);
    r.insert(matrixRows());
    return r;
}

}  // namespace orin::physics
