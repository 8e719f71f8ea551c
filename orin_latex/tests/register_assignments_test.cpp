/*
 * Checks assignments to TeX registers and the arithmetic commands on them, along with scanning a
 * separate token list. A fixture registers the commands in a macro table, then steps through the
 * input: the expander runs the commands as it fetches tokens, register tokens are assigned, and
 * what remains is returned as text. Tests then read the registers back from the table and compare
 * the collected diagnostics. Table and expander are shared by all steps of one fixture, so groups,
 * global settings and a pending \afterassignment token carry over from one step to the next.
 */
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/register_assignments.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

// A parse-like setup where \advance, \multiply, \divide, \global and \afterassignment are commands.
struct Assign {
    // The callback writes to `diagnostics`, which is constructed after the expander, so no report
    // may arrive during member initialization.
    explicit Assign(const QString& input)
        : lexer(input), table(builtinMacros()),
          expander(lexer, table, {}, [this](const Diagnostic& d) { diagnostics << name(d.code) + ": " + d.message; }) {
        // One function serves all three commands; it receives the command token and so can tell
        // them apart.
        for (const char* name : {"\\advance", "\\multiply", "\\divide"})
            table.set(name, std::make_shared<FunctionMacro>(
                                [](MacroExpander& e, const Token& t) { return registerArithmetic(e, t); }));
        table.set("\\afterassignment", std::make_shared<FunctionMacro>(afterAssignmentPrimitive));
        // Takes the next token unexpanded, since expanding \advance here would run it as a local
        // change. A token that is not a register command goes back to the input and \global has no
        // effect.
        table.set("\\global", std::make_shared<FunctionMacro>([](MacroExpander& e, const Token&) {
                      const Token next = e.popRaw();
                      if (isRegisterCommand(e.table(), next.text)) return globalRegisterCommand(e, next);
                      e.push(next);
                      return TokenList{};
                  }));
    }
    // Reads everything; a register token in the stream is assigned as the parser would.
    QString run() {
        // Collects the text that no assignment consumed, so callers can check what was left and in
        // which order.
        QString rest;
        for (;;) {
            const Token t = expander.peek();
            if (t.isEof()) break;
            // A new scanner for each token, so an `incomplete` state from one read cannot leak
            // into the next.
            TexScanner probe(expander);
            if (t.isControl() && isRegisterCommand(table, t.text)) {
                // When no register can be read, control falls through and the token is treated as
                // ordinary text.
                if (std::optional<RegisterRef> ref = probe.readRegister(t)) {
                    assignRegister(expander, *ref);
                    // Goes back to peek, because the assignment may have pushed an
                    // \afterassignment token that must be seen next.
                    continue;
                }
            }
            rest += expander.pop().text;
        }
        return rest;
    }
    TexValue reg(const char* command, int n) { return registerValue(table, numberedRegister(command, n)); }
    int64_t count(int n) { return std::get<int64_t>(reg("\\count", n)); }

    Lexer lexer;
    MacroTable table;
    MacroExpander expander;
    QStringList diagnostics;
};

}  // namespace

TEST(RegisterArithmetic, IntegersAndLengths) {
    struct Case {
        QString in;
        int64_t count0;
    };
    // \divide truncates toward zero, so 7 by 2 gives 3 and -7 by 2 gives -3, unlike \numexpr,
    // which rounds. The word `by` is optional, as the second \advance shows.
    const Case cases[] = {
        {"\\advance\\count0 by 5 \\advance\\count0 -2", 3},
        {"\\count0=7 \\divide\\count0 by 2", 3},
        {"\\count0=-7 \\divide\\count0 by 2", -3},
        {"\\count0=7 \\multiply\\count0 by 3", 21},
    };
    for (const Case& c : cases) {
        Assign a(c.in);
        a.run();
        EXPECT_EQ(a.count(0), c.count0) << c.in.toStdString();
        EXPECT_TRUE(a.diagnostics.isEmpty()) << c.in.toStdString();
    }
    // Dividing glue divides width, stretch and shrink: 2pt plus 4pt minus 6pt becomes 1pt plus 2pt
    // minus 3pt.
    Assign d("\\advance\\dimen0 2pt \\dimen1=1.5pt \\multiply\\dimen1 by 3 "
             "\\skip0=2pt plus 4pt minus 6pt \\divide\\skip0 by 2");
    d.run();
    EXPECT_EQ(std::get<TexLength>(d.reg("\\dimen", 0)).toTex(), "2.0pt");
    EXPECT_EQ(std::get<TexLength>(d.reg("\\dimen", 1)).toTex(), "4.5pt");
    EXPECT_EQ(std::get<TexGlue>(d.reg("\\skip", 0)).toTex(), "1.0pt plus 2.0pt minus 3.0pt");
}

TEST(RegisterArithmetic, OverflowAndErrors) {
    // Failed arithmetic leaves the register as it was, here 4. The trailing `x` keeps the input
    // from ending at the operand, where errors can be withheld.
    Assign zero("\\count0=4 \\divide\\count0 by 0 x");
    zero.run();
    EXPECT_EQ(zero.count(0), 4);
    EXPECT_EQ(zero.diagnostics, QStringList{"arithmeticOverflow: Arithmetic overflow"});

    // 1 + 2147483647 is one past the largest integer, so the sum is dropped and the register stays
    // 1.
    Assign big("\\count0=1 \\advance\\count0 by 2147483647 x");
    big.run();
    EXPECT_EQ(big.count(0), 1);
    EXPECT_EQ(big.diagnostics.size(), 1);

    // The first \advance fits; the second would reach 32000pt and is dropped.
    Assign dim("\\advance\\dimen0 by 16000pt \\advance\\dimen0 by 16000pt x");
    dim.run();
    EXPECT_EQ(std::get<TexLength>(dim.reg("\\dimen", 0)).toTex(), "16000.0pt");
    EXPECT_EQ(dim.diagnostics.size(), 1);

    // An integer beyond TeX's range is refused; a dimension of 16384pt or more is stored as
    // \maxdimen with its sign.
    Assign store("\\count0=5 \\count0=\\numexpr 2147483647*2\\relax \\dimen0=1pt \\dimen0=99999pt "
                 "\\skip0=-16384pt plus 1pt \\dimen1=16383.99998pt x");
    store.run();
    // Ends at 0, not at the earlier 5: the overflowing \numexpr evaluates to 0, and that 0 is
    // assigned.
    EXPECT_EQ(store.count(0), 0);
    EXPECT_EQ(std::get<TexLength>(store.reg("\\dimen", 0)).toTex(), "16383.99998pt");
    EXPECT_EQ(std::get<TexGlue>(store.reg("\\skip", 0)).toTex(), "-16383.99998pt plus 1.0pt");
    EXPECT_EQ(std::get<TexLength>(store.reg("\\dimen", 1)).toTex(), "16383.99998pt");
    // One report each for \count0, \dimen0 and the width of \skip0; \dimen1 is within range and
    // adds none.
    EXPECT_EQ(store.diagnostics,
              QStringList({"arithmeticOverflow: Arithmetic overflow",
                           "dimensionTooLarge: Dimension too large (the largest is \\maxdimen, 16383.99999pt)",
                           "dimensionTooLarge: Dimension too large (the largest is \\maxdimen, 16383.99999pt)"}));

    const QString tooLarge = "dimensionTooLarge: Dimension too large (the largest is \\maxdimen, 16383.99999pt)";
    const QString overflow = "arithmeticOverflow: Arithmetic overflow";
    struct Case {
        QString in;
        QString dimen0;
        QStringList diagnostics;
    };
    // The limit is 16384pt, not \maxdimen: 16383.99999pt is kept as written, while 16384pt becomes
    // 16383.99998pt. Assignment clamps, but \advance and \multiply refuse: 10000pt + 10000pt
    // leaves 10000pt and reports an arithmetic overflow. A value already clamped by \dimexpr, such
    // as -8192pt*3, is reported only once.
    const Case limits[] = {
        {"\\dimen0=16383.99999pt x", "16383.99999pt", {}},
        {"\\dimen0=16384pt x", "16383.99998pt", {tooLarge}},
        {"\\dimen0=-16384pt x", "-16383.99998pt", {tooLarge}},
        {"\\dimen0=-16383.99999pt x", "-16383.99999pt", {}},
        {"\\dimen0=\\dimexpr 99999pt\\relax x", "16383.99998pt", {tooLarge}},
        {"\\dimen0=\\dimexpr -8192pt*3\\relax x", "-16383.99998pt", {tooLarge}},
        {"\\dimen0=10000pt \\advance\\dimen0 by 10000pt x", "10000.0pt", {overflow}},
        {"\\dimen0=10000pt \\advance\\dimen0 by -10000pt x", "0.0pt", {}},
        {"\\dimen0=10000pt \\multiply\\dimen0 by 2 x", "10000.0pt", {overflow}},
        {"\\dimen0=16383pt \\divide\\dimen0 by 2 x", "8191.5pt", {}},
    };
    for (const Case& c : limits) {
        Assign a(c.in);
        a.run();
        EXPECT_EQ(std::get<TexLength>(a.reg("\\dimen", 0)).toTex(), c.dimen0) << c.in.toStdString();
        EXPECT_EQ(a.diagnostics, c.diagnostics) << c.in.toStdString();
    }

    // A complete command name that is no register is an error, whereas the inputs below stop
    // before the register is fully named and stay silent.
    Assign foo("\\advance\\foo by 1");
    foo.run();
    EXPECT_EQ(foo.diagnostics, QStringList{"invalidRegister: You can't use \\foo after \\advance"});

    for (const QString in : {"\\advance", "\\advance\\cou"}) {
        Assign partial(in);
        partial.run();
        EXPECT_TRUE(partial.diagnostics.isEmpty()) << in.toStdString();
    }
}

TEST(RegisterArithmetic, GroupsAndGlobal) {
    Assign a("x");
    a.table.beginGroup();
    // Pushed tokens are read before the fixture's own `x`. They are executed by run(), so the
    // group has to be open before that call.
    a.expander.pushAll(tokenize("\\advance\\count0 by 1 \\global\\advance\\count1 by 1 \\global\\dimen0=3pt"));
    a.run();
    EXPECT_EQ(a.count(0), 1);
    // Closing the group undoes the plain \advance on \count0; the two changes marked \global
    // remain.
    a.table.endGroup();
    EXPECT_EQ(a.count(0), 0);
    EXPECT_EQ(a.count(1), 1);
    EXPECT_EQ(std::get<TexLength>(a.reg("\\dimen", 0)).toTex(), "3.0pt");
}

TEST(RegisterAssignment, TokenRegistersAndHook) {
    // The outer braces delimit the list and are not stored, which leaves three tokens: `a`, a
    // space and `b`. Assigning \toks0 to \toks1 passes on its contents, and without braces a
    // single token is taken.
    Assign t("\\toks0={a b}\\toks1=\\toks0 \\toks2=x");
    t.run();
    EXPECT_EQ(tokensText(std::get<TokenList>(t.reg("\\toks", 0))), "a b");
    EXPECT_EQ(std::get<TokenList>(t.reg("\\toks", 0)).size(), 3);
    EXPECT_EQ(tokensText(std::get<TokenList>(t.reg("\\toks", 1))), "a b");
    EXPECT_EQ(tokensText(std::get<TokenList>(t.reg("\\toks", 2))), "x");

    // The space after `1pt` belongs to the dimension. Once the assignment is done, \x is put back
    // ahead of `y`, and the second assignment finds no pending token.
    Assign hook("\\afterassignment\\x\\dimen0=1pt y\\dimen1=2pt z");
    EXPECT_EQ(hook.run(), "\\xyz");  // fires once, right after the first assignment

    Assign constant("\\afterassignment\\x 5");
    EXPECT_TRUE(constant.expander.expandOnce());  // runs \afterassignment
    // A \chardef constant is not assignable, so this call must not release the pending \x; the
    // next token is still `5`.
    assignRegister(constant.expander, RegisterRef{RegisterKind::chardef, "constA", TexValue(int64_t(65))});
    EXPECT_EQ(constant.expander.pop().text, "5");
}

TEST(ScanTokens, LeftoversAndEmpty) {
    // The fixture's own input stands for text that follows the list and must survive the scans
    // below.
    Assign a("end");
    const SourceSpan span(0, 1);
    // The scan stops after `3pt`. Its value is still returned, but the leftover `x` makes the
    // whole list an invalid value.
    const auto length = scanTokens(a.expander, tokenize("3pt x"), span, [](TexScanner& s) { return s.scanDimen(); });
    EXPECT_EQ(length->toTex(), "3.0pt");
    EXPECT_EQ(a.diagnostics, QStringList{"invalidSize: Invalid value '3pt x'"});

    a.diagnostics.clear();
    // Spaces around the number do not count as leftovers.
    EXPECT_EQ(scanTokens(a.expander, tokenize(" 5 "), span, [](TexScanner& s) { return s.scanInt(); }), 5);
    EXPECT_TRUE(a.diagnostics.isEmpty());

    // An empty list is reported at once, although its end would be withheld as incomplete in
    // ordinary input.
    EXPECT_FALSE(scanTokens(a.expander, {}, span, [](TexScanner& s) { return s.scanInt(); }));
    EXPECT_EQ(a.diagnostics, QStringList{"missingNumber: Missing number, treated as zero"});
    EXPECT_EQ(a.expander.popRaw().text, "e");  // the input after the list is untouched
    // A space is written after a control word, so that text following it cannot merge into its
    // name.
    EXPECT_EQ(tokensText(tokenize("\\textwidth*2")), "\\textwidth *2");
}
