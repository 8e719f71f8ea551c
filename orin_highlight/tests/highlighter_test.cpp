/*
 * Drives the highlighter from grammar to result on small grammars built in place. The rules of a
 * grammar are compiled into states with one combined expression each, the scanner runs these over
 * the text, and the result holds tokens with scope ids that a scope table turns back into stacks
 * of names. The tests follow that path: compile faults and back-references, then regions, embedded
 * languages and keywords, then token storage, lines and interned scopes. The last one checks that
 * a pattern which exhausts the regex engine costs only its own line.
 */
#include "orin_highlight/src/engine/compiler.h"
#include "orin_highlight/src/engine/regex_util.h"
#include "orin_highlight/src/grammar/blocks.h"
#include "orin_highlight/src/highlighter.h"
#include "support/regex.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

namespace {

// The fixed name "t" is what the expected error messages contain.
std::shared_ptr<Grammar> grammarOf(Rules rules, std::map<QString, RulesPtr> repository = {}, bool ci = false)
{
    auto g = std::make_shared<Grammar>();
    g->name = "t";
    g->rules = list(std::move(rules));
    g->repository = std::move(repository);
    g->caseInsensitive = ci;
    return g;
}

// "start end scopes" per token, scopes joined by ">" ("-" for none).
QStringList tokensOf(const HighlightResult& r)
{
    // Offsets are for the whole text, and unscoped stretches are listed too, so the output shows
    // whether neighbouring tokens were merged.
    QStringList out;
    for (int i = 0; i < r.count(); ++i) {
        const QStringList stack = r.scopeTable().stack(r.scopeId(i));
        out << QStringLiteral("%1 %2 %3").arg(r.start(i)).arg(r.end(i)).arg(stack.isEmpty() ? "-" : stack.join(u'>'));
    }
    return out;
}

QStringList highlightTokens(const QString& text, const Grammar& g, const LanguageResolver* registry = nullptr)
{
    return tokensOf(Highlighter(registry).highlight(text, g));
}

QString errorOf(const Grammar& g)
{
    // The text hardly matters: a grammar's faults surface when it is first used for highlighting.
    // An empty string means that nothing was thrown.
    try {
        Highlighter().highlight("x", g);
    } catch (const GrammarException& e) {
        return e.toString();
    }
    return {};
}

class MapResolver : public LanguageResolver {
public:
    std::map<QString, GrammarPtr> grammars;
    GrammarPtr resolve(const QString& name) const override
    {
        // The requested name is lowered first, so the keys of `grammars` have to be lower case. An
        // unknown name gives null.
        const auto it = grammars.find(name.toLower());
        return it == grammars.end() ? nullptr : it->second;
    }
};

} // namespace

TEST(Compiler, ReportsGrammarFaults)
{
    const auto cycle = grammarOf({include("a")}, {{"a", list({include("b")})}, {"b", list({include("a")})}});
    EXPECT_EQ(errorOf(*cycle), "GrammarException(t): include cycle through \"a\"");
    EXPECT_EQ(errorOf(*cycle), "GrammarException(t): include cycle through \"a\""); // raises again

    EXPECT_EQ(errorOf(*grammarOf({include("x")})), "GrammarException(t): unknown include \"x\"");
    // Only the beginning is compared, as the rest of the message is the regex engine's own
    // wording.
    EXPECT_TRUE(errorOf(*grammarOf({token("(")})).startsWith("GrammarException(t): invalid pattern /(/: "));

    // Including one list twice is not a cycle. Both uses are expanded, which gives two
    // alternatives from one token.
    const auto twice = grammarOf({include("a"), include("a")}, {{"a", list({token("x", "k")})}});
    EXPECT_EQ(errorOf(*twice), "");
    EXPECT_EQ(CompiledGrammar::of(*twice).root().alternatives.size(), 2u);
}

TEST(Compiler, CombinedExpressionShiftsBackReferences)
{
    // Each alternative is wrapped in a group of its own. The first takes numbers 1 to 3, so the
    // second wrapper is 4 and "(c)" is 5, and its "\\1" has to become "\\5". On "abcc" the matches
    // "ab" and "cc" both have no scope and merge into one token.
    const auto g = grammarOf({token("(a)(b)"), token("(c)\\1")});
    const CompiledState& root = CompiledGrammar::of(*g).root();
    ASSERT_EQ(root.alternatives.size(), 2u);
    EXPECT_EQ(root.alternatives[1]->groupIndex, 4);
    EXPECT_EQ(root.regex->pattern(), "((a)(b))|((c)\\5)");
    EXPECT_EQ(highlightTokens("abcc", *g), QStringList{"0 4 -"});

    // In a character class "\\1" is not a back-reference, and after an escaped backslash the "1"
    // is a plain digit, so both stay as they are. "\\12" is read as one number, 12 + 3 = 15.
    EXPECT_EQ(shiftBackrefs("[\\1]", 3), "[\\1]");
    EXPECT_EQ(shiftBackrefs("\\12", 3), "\\15");
    EXPECT_EQ(shiftBackrefs("\\\\1", 3), "\\\\1");
    // The captured text is inserted as literal text: unescaped, "a.b*" would also accept "aab". An
    // unset group inserts nothing.
    const QString end = substituteBeginRefs("x\\1", [](int) { return std::optional<QString>("a.b*"); });
    EXPECT_TRUE(support::Regex(end).test("xa.b*"));
    EXPECT_FALSE(support::Regex(end).test("xaab"));
    EXPECT_EQ(substituteBeginRefs("x\\1y", [](int) { return std::optional<QString>(); }), "xy");
}

TEST(Scanner, EmptyAndUnmatchedTexts)
{
    const auto g = grammarOf({token("x*", "k")});
    const HighlightResult empty = Highlighter().highlight("", *g);
    EXPECT_EQ(empty.count(), 0);
    // An empty text has no tokens but still one line, from 0 to 0.
    ASSERT_EQ(empty.lineCount(), 1);
    EXPECT_EQ(empty.lineStart(0), 0);
    EXPECT_EQ(empty.lineEnd(0), 0);
    // A token rule that matches the empty string does not stall the scan.
    EXPECT_EQ(highlightTokens("abxxc", *g), (QStringList{"0 2 -", "2 4 k", "4 5 -"}));
    EXPECT_EQ(highlightTokens("abc", *grammarOf({token("z", "k")})), QStringList{"0 3 -"});
    EXPECT_EQ(highlightTokens("abc", *grammarOf({})), QStringList{"0 3 -"});
}

TEST(Scanner, Guards)
{
    // Neither `begin` nor `end` is set, so the region could open and close without consuming
    // anything. The scan must still advance and leave the text unscoped.
    RegionFields empty;
    empty.scope = "r";
    const auto zero = grammarOf({region(empty)});
    EXPECT_EQ(highlightTokens("ab", *zero), QStringList{"0 2 -"});

    RegionFields paren;
    paren.begin = "\\(";
    paren.end = "\\)";
    paren.scope = "p";
    paren.rules = list({include("$self")});
    const auto nested = grammarOf({region(paren)});
    // Nesting stops at 512 levels. The first 511 parentheses give one token each, and the last
    // token keeps the deepest scope and covers the remaining 89 up to offset 600.
    const HighlightResult r = Highlighter().highlight(QString(600, u'('), *nested);
    ASSERT_EQ(r.count(), 512);
    EXPECT_EQ(r.scopeTable().stack(r.scopeId(r.count() - 1)).size(), 512);
    EXPECT_EQ(r.end(r.count() - 1), 600);
}

TEST(Scanner, RegionsAndCaptures)
{
    const auto str = grammarOf({quotedString({"\"", std::nullopt, "\\", false, true, false, {}, "string"})});
    // The quote opens at 2 and the escaped one at 4 to 6 does not close it. With no closing quote
    // the string runs on over the newline to the end of the text.
    EXPECT_EQ(highlightTokens("a \"b\\\"c\nd", *str), (QStringList{"0 2 -", "2 4 string", "4 6 string>string.escape",
                                                                 "6 9 string"}));

    RegionFields f;
    f.begin = "<";
    f.end = ">";
    f.scope = "Y";
    f.beginScope = "B";
    f.endScope = "E";
    // The scopes of the delimiters lie inside the region's scope and do not replace it.
    EXPECT_EQ(highlightTokens("<x>", *grammarOf({region(f)})), (QStringList{"0 1 Y>B", "1 2 Y", "2 3 Y>E"}));

    // Captures are placed by searching for their text: the earlier "a" is coloured.
    EXPECT_EQ(highlightTokens("a-a", *grammarOf({token("a-(a)", "t", {{1, "c"}})})),
              (QStringList{"0 1 t>c", "1 3 t"}));
}

TEST(Scanner, EmbeddedLanguages)
{
    const auto lang = grammarOf({token("x", "kw")});
    MapResolver registry;
    registry.grammars["lang"] = lang;
    RegionFields fence;
    // Group 1 names the language. The begin match "```LaNg\n" takes 8 characters, so the embedded
    // grammar starts at "x"; the newline before the closing fence is back in "code" alone.
    fence.begin = "^```(\\w*)\\n";
    fence.end = "^```";
    fence.scope = "code";
    fence.embedGroup = 1;
    const auto md = grammarOf({region(fence)});
    EXPECT_EQ(highlightTokens("```LaNg\nx\n```", *md, &registry),
              (QStringList{"0 8 code", "8 9 code>kw", "9 13 code"}));
    // A language that the resolver does not know leaves the body in the region's own scope.
    EXPECT_EQ(highlightTokens("```other\nx\n```", *md, &registry), (QStringList{"0 14 code"}));

    RegionFields quote;
    quote.begin = "\"";
    quote.end = "\"";
    quote.scope = "string";
    // Both inner rules would read past the closing tag if they could: the string is never closed,
    // and "k\\S*" accepts "</s>". The end of the outer region has to win, so the string is cut at
    // 6 and the keyword at 5.
    const auto inner = grammarOf({region(quote), token("k\\S*", "kw")});
    RegionFields script;
    script.begin = "<s>";
    script.end = "</s>";
    script.scope = "embed";
    script.embed = inner;
    const auto outer = grammarOf({region(script)});
    EXPECT_EQ(highlightTokens("<s>\"ab</s>z", *outer),
              (QStringList{"0 3 embed", "3 6 embed>string", "6 10 embed", "10 11 -"}));
    EXPECT_EQ(highlightTokens("<s>k1</s>z</s>", *outer), (QStringList{"0 3 embed", "3 5 embed>kw", "5 9 embed",
                                                                     "9 14 -"}));
}

TEST(Scanner, Keywords)
{
    KeywordFields k;
    k.keywords = {{"keyword", {"if", "\u00e9a", "glbvs"}}, {"type", {"yacxa"}}};
    k.word = "\\w+";
    const auto ci = grammarOf({keywords(k)}, {}, true);
    EXPECT_EQ(highlightTokens("IF If", *ci), (QStringList{"0 2 keyword", "2 3 -", "3 5 keyword"}));
    // The word pattern lists the accented letters because "\\w" covers only ASCII. Ignoring case
    // folds only ASCII letters in keywords, so a capital accented letter does not find its
    // lower-case entry, while a capital "A" does.
    EXPECT_EQ(highlightTokens("\u00c9a", *grammarOf({keywords({k.keywords, "[\\w\u00c0-\u00ff]+", {}})}, {}, true)),
              QStringList{"0 2 -"});
    EXPECT_EQ(highlightTokens("\u00e9A", *grammarOf({keywords({k.keywords, "[\\w\u00c0-\u00ff]+", {}})}, {}, true)),
              QStringList{"0 2 keyword"});

    ASSERT_EQ(fnv1a(u"glbvs", false), fnv1a(u"yacxa", false)); // a colliding pair
    const auto cs = grammarOf({keywords(k)});
    // Two words with one hash must still get their own scopes, so the lookup has to compare the
    // text as well.
    EXPECT_EQ(highlightTokens("glbvs yacxa", *cs), (QStringList{"0 5 keyword", "5 6 -", "6 11 type"}));

    KeywordFields other = k;
    // A word that is no keyword is tried against these rules: "Foo" becomes a type, and "bar"
    // matches neither and stays unscoped.
    other.rules = {token("[A-Z]\\w*", "type")};
    EXPECT_EQ(highlightTokens("if Foo bar", *grammarOf({keywords(other)})),
              (QStringList{"0 2 keyword", "2 3 -", "3 6 type", "6 10 -"}));
}

TEST(Result, TokenBufferAndLines)
{
    EXPECT_EQ(TokenBuffer(200).capacity(), 33);
    TokenBuffer b(60);
    EXPECT_EQ(b.capacity(), 16);
    std::vector<int> capacities;
    // Alternating scopes prevent merging, so 100 calls store 100 tokens and the capacity doubles
    // three times, from 16 to 128.
    for (int i = 1; i <= 100; ++i) {
        b.emit(i, i % 2);
        if (capacities.empty() || capacities.back() != b.capacity())
            capacities.push_back(b.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 64, 128}));
    b.emit(100, 1); // not beyond the last end: ignored
    b.emit(101, 0); // same scope as the last token: merged
    EXPECT_EQ(b.count(), 100);
    EXPECT_EQ(b.ends()[99], 101);

    const auto g = grammarOf({token("x+", "k")});
    const HighlightResult crlf = Highlighter().highlight("a\r\nb", *g);
    ASSERT_EQ(crlf.lineCount(), 2);
    EXPECT_EQ(std::pair(crlf.lineStart(0), crlf.lineEnd(0)), std::pair(0, 1));
    EXPECT_EQ(std::pair(crlf.lineStart(1), crlf.lineEnd(1)), std::pair(3, 4));
    // A lone "\r" does not start a new line, yet one at the very end is left out of the line, so
    // the end is 3 and not 4.
    const HighlightResult cr = Highlighter().highlight("a\rb\r", *g);
    EXPECT_EQ(cr.lineEnd(0), 3);

    // Segments are cut at line ends, and the newlines at 3 and 6 appear in none of them.
    const HighlightResult r = Highlighter().highlight("axx\nxx\nxb", *g);
    std::vector<std::tuple<int, int, int>> segments;
    for (int line = 0; line < r.lineCount(); ++line)
        r.forEachSegment(line, [&](int s, int e, int) { segments.emplace_back(line, s, e); });
    EXPECT_EQ(segments, (std::vector<std::tuple<int, int, int>>{
                            {0, 0, 1}, {0, 1, 3}, {1, 4, 6}, {2, 7, 8}, {2, 8, 9}}));
}

TEST(ScopeTable, InternsStacks)
{
    // Id 0 is the empty stack. An id stands for a parent together with a name, so "string" pushed
    // on the root and on "meta" gives two ids, and pushing the same pair again returns the first
    // one.
    ScopeTable t;
    const int s = t.push(0, "string");
    EXPECT_EQ(t.push(0, "string"), s);
    const int m = t.push(0, "meta");
    const int ms = t.push(m, "string");
    EXPECT_NE(ms, s);
    EXPECT_EQ(t.parentOf(ms), m);
    EXPECT_EQ(t.parentOf(s), 0);
    EXPECT_EQ(t.stack(ms), (QStringList{"meta", "string"}));
}

TEST(Limits, APatternPastTheMatchLimitLeavesItsLineAloneUnstyled)
{
    // The first line backtracks past the engine's limit; the lines around it are highlighted.
    const auto g = grammarOf({token("(a+)+$", "x"), token("ok", "k")});
    const QString text = QStringLiteral("ok\n") + QString(40, u'a') + QStringLiteral("b\nok");
    const Highlighter h;
    // The second run uses the same highlighter and grammar, so hitting the limit must leave
    // nothing behind that changes a later result.
    for (int run = 0; run < 2; ++run) {
        const HighlightResult r = h.highlight(text, *g);
        std::vector<std::tuple<int, int, bool>> styled; // line, start, scoped
        for (int line = 0; line < r.lineCount(); ++line)
            r.forEachSegment(line, [&](int s, int, int scope) { styled.emplace_back(line, s, scope != 0); });
        EXPECT_EQ(styled, (std::vector<std::tuple<int, int, bool>>{{0, 0, true}, {1, 3, false}, {2, 45, true}}));
    }
}
