#pragma once
// What a package command expands to: the head of a formula expanded through a parse's
// macro table, the rest raw, and the diagnostics reported on the way.
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace orin::package_expansion {

struct Expanded {
    TokenList tokens;
    QStringList diagnostics;
    QString text() const { return sourceText(tokens); }
};

inline Expanded expand(const QString& input, const ParseOptions& options = {})
{
    LatexParser parser(input, options);
    MacroExpander& x = parser.expander();
    expandPackageHead(x);
    Expanded e;
    for (Token t = x.popRaw(); !t.isEof(); t = x.popRaw())
        e.tokens.append(t);
    for (const Diagnostic& d : parser.diagnostics)
        e.diagnostics << d.toString();
    return e;
}

// Kind and text of each token, for comparing with the tokens of an expected TeX text.
inline QStringList shapes(const TokenList& tokens)
{
    QStringList l;
    for (const Token& t : tokens)
        l << tokenKindName(t.kind) + u':' + t.text;
    return l;
}

struct ExpansionCase {
    const char* name;
    QString input;
    QString expected;  // TeX whose tokens the expansion equals
};

inline void expectExpansions(const QList<ExpansionCase>& cases, const ParseOptions& options = {})
{
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expanded e = expand(c.input, options);
        EXPECT_EQ(shapes(e.tokens), shapes(tokenize(c.expected))) << e.text().toStdString();
        EXPECT_EQ(e.diagnostics, QStringList());
    }
}

}  // namespace orin::package_expansion
