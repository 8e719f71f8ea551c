// Every built-in grammar on texts shaped to make matching super-linear (one long line, or
// many short ones): the
// scanner's work count stays within a fixed multiple of the text's length. Counts, not
// times, so the check is exact on any machine.
#include "orin_highlight/src/engine/compiler.h"
#include "orin_highlight/src/engine/scanner.h"
#include "orin_highlight/src/grammar/blocks.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "support/regex.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

namespace {

// Work per code unit that no grammar may exceed on any shape. Ordinary files need 5 to
// 30; a quadratic rule needs thousands at this length.
constexpr int64_t kStepsPerUnit = 200;
constexpr int kLength = 100 * 1024;

struct Shape {
    const char* name;
    QString unit;
};

QString repeated(const QString& unit, int length)
{
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    return text;
}

QString base64Line(int length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString text;
    text.reserve(length + 16);
    text += QStringLiteral("data: ");
    uint32_t x = 12345;
    while (text.size() < length) {
        x = x * 1103515245u + 12345u;
        text += QLatin1Char(kAlphabet[(x >> 16) % 64]);
    }
    return text;
}

std::vector<Shape> shapes()
{
    return {{"letters", QStringLiteral("a")},
            {"quotes", QStringLiteral("\"")},
            {"dashes", QStringLiteral("-")},
            {"brackets", QStringLiteral("[")},
            {"dots", QStringLiteral(".")},
            {"interpolations", QStringLiteral("${")},
            {"key-like", QStringLiteral("a b ")},
            {"dotted", QStringLiteral("a.")},
            {"colons", QStringLiteral("a:")},
            {"apostrophes", QStringLiteral("'")},
            {"escaped apostrophes", QStringLiteral("'\\")},
            {"unclosed character literals", QStringLiteral("'a\\")},
            {"spaces", QStringLiteral(" ")},
            {"angles", QStringLiteral("<")},
            {"braces", QStringLiteral("{")},
            {"hashes", QStringLiteral("#")},
            {"stars", QStringLiteral("*")},
            {"dollars", QStringLiteral("$(")},
            {"short lines of quotes", QStringLiteral("\"a\n")},
            {"short lines of brackets", QStringLiteral("[a\n")},
            {"short lines of interpolations", QStringLiteral("${a\n")},
            {"short lines of stars", QStringLiteral("**a\n")},
            {"comments-in-script", QStringLiteral("<script> // c </script>")},
            {"comments-in-style", QStringLiteral("<style> /* c */ a{} </style>")},
            {"base64", QString()}};
}

int64_t stepsOf(const QString& text, const Grammar& grammar, const LanguageRegistry& registry)
{
    ScopeTable scopes;
    TokenBuffer tokens(text.size());
    Scanner scanner(text, &registry, tokens, scopes);
    scanner.scan(CompiledGrammar::of(grammar).root());
    return scanner.steps();
}

} // namespace

TEST(HostileInput, EveryGrammarStaysLinearOnHostileShapes)
{
    const LanguageRegistry registry;
    for (const Shape& shape : shapes()) {
        const QString text = shape.unit.isEmpty() ? base64Line(kLength) : repeated(shape.unit, kLength);
        for (const GrammarPtr& g : registry.grammars()) {
            int64_t steps = 0;
            try {
                steps = stepsOf(text, *g, registry);
            } catch (const std::exception& e) {
                ADD_FAILURE() << g->name.toStdString() << " on " << shape.name << ": " << e.what();
                continue;
            }
            EXPECT_LE(steps, kStepsPerUnit * text.size())
                << g->name.toStdString() << " on " << shape.name << ": " << steps / text.size() << " steps per unit";
        }
    }
}

// The count itself grows with the work: a rule that fails after reading to the line's end
// from every position costs the square of the line's length.
TEST(HostileInput, TheCountSeesAQuadraticRule)
{
    auto g = std::make_shared<Grammar>();
    g->name = QStringLiteral("t");
    g->rules = list({token(QStringLiteral(R"(a[^\n]*b)"), QStringLiteral("x"))});
    const LanguageRegistry registry;
    const int64_t small = stepsOf(repeated(QStringLiteral("a"), 1000), *g, registry);
    const int64_t large = stepsOf(repeated(QStringLiteral("a"), 4000), *g, registry);
    EXPECT_GT(large, 12 * small);
}

// A fence of any length opens and closes its block: the closing run is matched as a count,
// not written out into the end pattern.
TEST(HostileInput, LongFencesCloseTheirBlock)
{
    const LanguageRegistry registry;
    const GrammarPtr markdown = registry.lookup(QStringLiteral("markdown"));
    for (int length : {3, 40, 40000, 70000}) {
        const QString fence(length, u'`');
        const QString text = fence + QStringLiteral("\ncode\n") + fence + QStringLiteral("\nafter\n");
        const HighlightResult r = Highlighter(&registry).highlight(text, *markdown);
        const int code = int(text.indexOf(u"code")), after = int(text.indexOf(u"after"));
        QString codeScope, afterScope;
        for (int i = 0; i < r.count(); ++i) {
            if (r.start(i) <= code && code < r.end(i))
                codeScope = r.scopeTable().stack(r.scopeId(i)).join(u'>');
            if (r.start(i) <= after && after < r.end(i))
                afterScope = r.scopeTable().stack(r.scopeId(i)).join(u'>');
        }
        EXPECT_EQ(codeScope, u"code") << length;
        EXPECT_EQ(afterScope, u"") << length;
    }
}

// The search memos of rules run by the platform engine hold their match, and a match holds
// the text: after the highlight nothing in the grammar keeps the text.
TEST(HostileInput, TheGrammarKeepsNoText)
{
    const LanguageRegistry registry;
    QString text = QStringLiteral("x **strong** y"); // markdown's strong rule runs on the platform engine
    text.detach();
    {
        const HighlightResult r = Highlighter(&registry).highlight(text, *registry.lookup(QStringLiteral("markdown")));
        EXPECT_EQ(r.count(), 3);
    }
    EXPECT_TRUE(text.isDetached());
}

// The work per byte does not grow with the nesting of regions: a body inside 300 openers
// costs what it costs inside 150, and twice the body twice as much.
TEST(HostileInput, NestingKeepsTheWorkPerByte)
{
    const LanguageRegistry registry;
    const QString body = QStringLiteral("a + b; ").repeated(8000);
    for (const QString& opener : {QStringLiteral("${"), QStringLiteral("$\"{")}) {
        for (const GrammarPtr& g : registry.grammars()) {
            const auto steps = [&](int depth, int copies) {
                return double(stepsOf(opener.repeated(depth) + body.repeated(copies), *g, registry));
            };
            const double shallow = steps(150, 1), deep = steps(300, 1), longer = steps(300, 2);
            const std::string name = g->name.toStdString() + " in " + opener.toStdString();
            EXPECT_LE(deep, 1.1 * shallow) << name;
            EXPECT_LE(longer, 2.1 * deep) << name;
        }
    }
}

// Many short lines, lines ended by a lone CR or only white space, and a line of "/" in
// classes that never close a literal: the work of the platform engine's searches (every
// pattern item passed, backtracking included) counts beside the scanner's, so a rule that
// reads on across lines from every line start, or to the line's end from every "/", shows.
TEST(HostileInput, EveryGrammarStaysLinearOnLinesWithTheEnginesWork)
{
    constexpr int kLines = 16 * 1024;
    constexpr int64_t kWorkPerUnit = 400;
    const std::vector<Shape> lines = {{"white space lines", QStringLiteral(" \n")},
                                      {"tab lines", QStringLiteral("\t\n")},
                                      {"CRLF space lines", QStringLiteral(" \r\n")},
                                      {"quotes split by CR", QStringLiteral("\"\r")},
                                      {"quoted values split by CR", QStringLiteral("a=\"b\r")},
                                      {"keys split by CR", QStringLiteral("a b\r")},
                                      {"brackets split by CR", QStringLiteral("[a\r")},
                                      {"apostrophes split by CR", QStringLiteral("'a\r")},
                                      {"operators then blank lines", QStringLiteral("=\n \n")},
                                      {"comments split by CR", QStringLiteral("/*\r")},
                                      {"slashes in unclosed classes", QStringLiteral("/[")},
                                      {"slashes in closed classes", QStringLiteral("[/]")}};
    const LanguageRegistry registry;
    for (const Shape& shape : lines) {
        const QString text = shape.unit.repeated(kLines);
        for (const GrammarPtr& g : registry.grammars()) {
            int64_t work = 0;
            try {
                const support::RegexWorkCounter engine;
                work = stepsOf(text, *g, registry);
                work += engine.count();
            } catch (const std::exception& e) {
                ADD_FAILURE() << g->name.toStdString() << " on " << shape.name << ": " << e.what();
                continue;
            }
            EXPECT_LE(work, kWorkPerUnit * text.size())
                << g->name.toStdString() << " on " << shape.name << ": " << work / text.size() << " per unit";
        }
    }
}

// A run of "1." longer than the engine's match limit lets a number pattern read leaves its
// line plain; the lines around it are highlighted as they are alone.
TEST(HostileInput, ALinePastTheMatchLimitLeavesTheBlockHighlighted)
{
    const LanguageRegistry registry;
    const GrammarPtr nginx = registry.lookup(QStringLiteral("nginx"));
    ASSERT_TRUE(nginx);
    const QString before = QStringLiteral("server {\n    listen 80;\n    root ");
    const QString after = QStringLiteral(";\n    location / { return 200; }\n}\n");
    const QString text = before + QStringLiteral("1.").repeated(140000) + after;
    const QString alone = before + QStringLiteral("x") + after;
    const auto scopesAt = [&registry, &nginx](const QString& t, qsizetype from, qsizetype count) {
        ScopeTable scopes;
        TokenBuffer tokens(t.size());
        Scanner(t, &registry, tokens, scopes).scan(CompiledGrammar::of(*nginx).root());
        QStringList out;
        qsizetype start = 0;
        for (int i = 0; i < tokens.count(); ++i) {
            for (; start < tokens.ends()[size_t(i)]; ++start) {
                if (start >= from && start < from + count)
                    out << scopes.stack(tokens.scopeIds()[size_t(i)]).join(u'>');
            }
        }
        return out;
    };
    // The first lines and the last ones, as in the text without the run.
    EXPECT_EQ(scopesAt(text, 0, before.size()), scopesAt(alone, 0, before.size()));
    const qsizetype tail = text.indexOf(QStringLiteral("location"));
    EXPECT_EQ(scopesAt(text, tail, 30), scopesAt(alone, alone.indexOf(QStringLiteral("location")), 30));
    EXPECT_FALSE(scopesAt(text, tail, 8).front().isEmpty()); // "location" is a keyword
}
