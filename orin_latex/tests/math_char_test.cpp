/*
 * Feeds TeX character codes, given as numbers, through the macro expander and compares the tokens
 * that come out as text. A helper builds a lexer, the built-in table with the math-character
 * macros added, and an expander whose diagnostics it collects, then drains the tokens up to the
 * end of input. One table of cases covers codes that give a character or command silently, the
 * other covers codes that are refused with a warning.
 */
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/macros/math_char.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

struct CharResult {
    QString tokens;  // texts joined by blanks; a noexpand token is marked with a trailing !
    QStringList warnings;
};

CharResult expandChars(const QString& input) {
    Lexer lexer(input);
    MacroTable table(builtinMacros());
    table.setExtensions(mathCharMacros());
    CharResult r;
    // The handler holds r by reference and is called while the loop below pops, so r has to be
    // declared before the expander.
    MacroExpander expander(lexer, table, {}, [&](const Diagnostic& d) {
        r.warnings << name(d.code) + ' ' + d.message;
    });
    QStringList texts;
    for (Token t = expander.pop(); !t.isEof(); t = expander.pop()) texts << t.text + (t.noexpand ? "!" : "");
    r.tokens = texts.join(' ');
    return r;
}

}  // namespace

TEST(MathChar, Codes) {
    struct Case {
        QString in, tokens;
    };
    // The hex digits of \mathchar read as class, family and two-digit position: "7041 is class 7,
    // family 0, position 41 and gives an upright A. "1350 and "0350 differ in class alone, and
    // both give \sum.
    const Case cases[] = {
        {"\\mathchar\"0141", "A"},
        {"\\mathchar\"7041", "\\mathrm { A }"},
        {"\\mathchar\"0100", QStringLiteral("\\mathit { \u0393 }")},
        {"\\mathchar\"0241", "\\mathcal { A }"},
        {"\\mathchar\"313D", "\\mathrel { / }"},
        {"\\mathchar\"1350", "\\sum"},
        {"\\mathchar\"0350", "\\sum"},
        {"\\mathchar\"0266", "\\mathord { {! }"},  // { is an opening atom of its own
        {"\\mathchar\"0024", "$!"},
        {"\\delimiter\"4266308", "{!"},
        {"\\delimiter\"426830A", QStringLiteral("\u27E8!")},
        {"\\delimiter\"4028300", "(!"},
        {"\\delimiter0", "."},
        {"\\mathaccent\"705E", "\\hat"},
        {"\\mathaccent\"017E", "\\vec"},
        {"\\radical\"270370", "\\sqrt"},
        {"\\radical0", "\\sqrt"},
        {"\\radical", ""},
    };
    for (const Case& c : cases) {
        const CharResult r = expandChars(c.in);
        EXPECT_EQ(r.tokens, c.tokens) << c.in.toStdString();
        EXPECT_TRUE(r.warnings.isEmpty()) << c.in.toStdString();
    }
}

TEST(MathChar, UnsupportedCodesWarn) {
    struct Case {
        QString in, tokens, warning;
    };
    // The warning quotes the number without leading zeros and with the sign ahead of the digits,
    // so "0020 is reported as "20. A refused \delimiter still leaves the null delimiter ".", where
    // the other commands here leave nothing.
    const Case cases[] = {
        {"\\mathchar\"0020", "", "\\mathchar\"20"},
        {"\\mathchar\"0436", "", "\\mathchar\"436"},
        {"\\mathchar\"0080", "", "\\mathchar\"80"},
        {"\\mathchar\"7FFF", "", "\\mathchar\"7FFF"},
        {"\\mathchar-\"10", "", "\\mathchar\"-10"},
        {"\\delimiter\"4162301", ".", "\\delimiter\"4162301"},
        {"\\mathaccent\"7060", "", "\\mathaccent\"7060"},
    };
    for (const Case& c : cases) {
        const CharResult r = expandChars(c.in);
        EXPECT_EQ(r.tokens, c.tokens) << c.in.toStdString();
        EXPECT_EQ(r.warnings,
                  QStringList{"unsupportedMathChar " + c.warning + " is not a character this renderer knows"})
            << c.in.toStdString();
    }
}
