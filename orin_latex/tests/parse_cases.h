#pragma once
// Case tables for parser tests: a formula, what its dump holds and its diagnostics.
#include "orin_latex/orin_latex.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace orin::parse_cases {

struct Parsed {
    QString dump;
    QStringList diagnostics;
};

inline Parsed parse(const QString& formula, const ParseOptions& options = {})
{
    const ParseResult r = parseLatex(formula, options);
    Parsed p{r.root()->dump(), {}};
    for (const Diagnostic& d : r.diagnostics())
        p.diagnostics << d.toString();
    return p;
}

// The dump of a text node holding `t`.
inline QString textDump(const QString& t) { return "(text text=\"" + t + "\")"; }

inline ParseOptions withStrict(Strict strict)
{
    ParseOptions o;
    o.strict = strict;
    return o;
}

inline ParseOptions noPartial()
{
    ParseOptions o;
    o.partialInput = false;
    return o;
}

inline QString sym(const char* text, const char* atom = "ord")
{
    return QStringLiteral("(sym text=\"%1\" atom=\"%2\")").arg(QString::fromUtf8(text), QString::fromUtf8(atom));
}

// The symbols of each character of `chars`, as the dump shows a row of ordinary symbols.
inline QString ords(const char* chars)
{
    QStringList parts;
    for (const char* c = chars; *c; ++c)
        parts << sym(QByteArray(1, *c).constData());
    return parts.join(u' ');
}

// One formula, what its dump holds and the diagnostics it prints (all of them, in order).
struct Case {
    const char* name;
    QString formula;
    QStringList dumpHolds;
    QStringList diagnostics;
    ParseOptions options = {};
};

inline void check(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.formula, c.options);
        for (const QString& part : c.dumpHolds)
            EXPECT_TRUE(p.dump.contains(part)) << p.dump.toStdString() << "\n  lacks " << part.toStdString();
        EXPECT_EQ(p.diagnostics, c.diagnostics);
    }
}

}  // namespace orin::parse_cases
