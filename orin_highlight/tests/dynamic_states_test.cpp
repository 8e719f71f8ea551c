// States compiled for the delimiters a text names (here-documents, raw strings, long
// brackets) live in the scan's bounded cache: many distinct delimiters keep it within its
// limits, and a delimiter met again after its state was dropped highlights as before.
#include "orin_highlight/src/engine/compiler.h"
#include "orin_highlight/src/engine/scanner.h"
#include "orin_highlight/src/registry.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

namespace {

const LanguageRegistry& registry()
{
    static const LanguageRegistry languages;
    return languages;
}

// Per code unit, the scope stack it is highlighted in, as text.
QStringList scopesOf(const QString& text, const Grammar& grammar, int* states = nullptr, qint64* bytes = nullptr)
{
    ScopeTable scopes;
    TokenBuffer tokens(text.size());
    Scanner scanner(text, &registry(), tokens, scopes);
    scanner.scan(CompiledGrammar::of(grammar).root());
    QStringList out;
    int start = 0;
    for (int i = 0; i < tokens.count(); ++i) {
        const QString stack = scopes.stack(tokens.scopeIds()[size_t(i)]).join(u'>');
        for (; start < tokens.ends()[size_t(i)]; ++start)
            out << stack;
    }
    if (states)
        *states = scanner.dynamicStates();
    if (bytes)
        *bytes = scanner.dynamicBytes();
    return out;
}

} // namespace

TEST(DynamicStates, ManyDistinctDelimitersStayWithinTheScansCache)
{
    struct Case {
        const char* language;
        QString (*piece)(int i);
        const char* prefix = ""; // once before the pieces
    };
    const Case cases[] = {
        {"bash", [](int i) { return QStringLiteral("cat <<E%1\nline $x\nE%1\n").arg(i); }},
        {"bash", [](int i) { return QStringLiteral("cat <<'Q%1'\nline\nQ%1\n").arg(i); }},
        {"cpp", [](int i) { return QStringLiteral("auto s = R\"d%1(text)\" )d%1\";\n").arg(i); }},
        {"rust", [](int i) { return QStringLiteral("let s = r%1\"text\"%1;\n").arg(QString(i % 400 + 1, u'#')); }},
        {"lua", [](int i) { return QStringLiteral("s = [%1[text]]%1]\n").arg(QString(i % 400, u'=')); }},
        {"ruby", [](int i) { return QStringLiteral("s = <<~E%1\n  text\n  E%1\n").arg(i); }},
        {"php", [](int i) { return QStringLiteral("$s = <<<E%1\ntext\nE%1;\n").arg(i); }, "<?php\n"},
    };
    for (const Case& c : cases) {
        const GrammarPtr grammar = registry().lookup(QString::fromUtf8(c.language));
        ASSERT_TRUE(grammar) << c.language;
        // Every piece twice, far apart: the second meets its delimiter's state dropped.
        const QString prefix = QString::fromUtf8(c.prefix);
        QString text = prefix;
        QStringList alone;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 700; ++i) {
                const QString piece = c.piece(i);
                text += piece;
                if (round == 0)
                    alone += scopesOf(prefix + piece, *grammar).mid(prefix.size());
            }
        int states = 0;
        qint64 bytes = 0;
        const QStringList whole = scopesOf(text, *grammar, &states, &bytes).mid(prefix.size());
        EXPECT_LE(states, Scanner::kDynamicStates) << c.language;
        EXPECT_LE(bytes, Scanner::kDynamicBytes) << c.language;
        EXPECT_GT(states, 0) << c.language << ": no delimiter state compiled";
        EXPECT_TRUE(whole == alone + alone) << c.language << ": highlighted otherwise than each piece alone";
    }
}
