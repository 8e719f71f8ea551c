// Checks over the built-in grammars as data: no pattern has a shape that makes matching
// super-linear, and the grammars whose rules were re-anchored for linear time still give
// the tokens they gave before on small real snippets.
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

using namespace orin::highlight;

namespace {

// Every pattern a grammar holds, its macros expanded and shared lists visited once.
class PatternWalk {
public:
    // Collects from the top-level rules first and then from the repository. The visited sets and
    // the list stay filled afterwards, so a new PatternWalk is used for each grammar.
    QStringList of(const Grammar& g)
    {
        walk(g.rules.get());
        for (const auto& [name, rules] : g.repository)
            walk(rules.get());
        return _patterns;
    }

private:
    void walk(const Rules* rules)
    {
        // Also covers an absent list. Inserting before the descent ends the recursion when a list
        // is reachable from itself.
        if (!rules || !_lists.insert(rules).second)
            return;
        for (const RulePtr& rule : *rules)
            walk(*rule);
    }
    void walk(const Rule& rule)
    {
        // A rule may be shared by several lists, so it is remembered by address apart from the
        // lists.
        if (!_rules.insert(&rule).second)
            return;
        switch (rule.kind) {
        case RuleKind::token: _patterns << static_cast<const TokenRule&>(rule).pattern; break;
        // The name is not followed: of() walks the repository lists itself, so their patterns are
        // collected even if nothing includes them.
        case RuleKind::include: break;
        case RuleKind::keyword: {
            const auto& k = static_cast<const KeywordRule&>(rule);
            _patterns << k.word;
            for (const RulePtr& r : k.rules)
                walk(*r);
            break;
        }
        case RuleKind::region: {
            // `begin` and `end` are patterns of their own and are collected apart from those of
            // the inner rules.
            const auto& r = static_cast<const RegionRule&>(rule);
            _patterns << r.begin << r.end;
            walk(r.rules.get());
            break;
        }
        // The expansion is itself a rule list and goes through the same visited check, so its
        // patterns are read like hand-written ones.
        case RuleKind::block: walk(&static_cast<const BlockRule&>(rule).expand()); break;
        }
    }
    std::set<const Rules*> _lists;
    std::set<const Rule*> _rules;
    QStringList _patterns;
};

// "scope|text" per segment, scopes joined by ">" ("-" for none), line by line.
QStringList segmentsOf(const HighlightResult& r)
{
    // Line breaks belong to no segment, so "[package]" on one line is followed directly by
    // "property|name" from the next.
    QStringList out;
    for (int line = 0; line < r.lineCount(); ++line)
        r.forEachSegment(line, [&](int start, int end, int scopeId) {
            const QStringList stack = r.scopeTable().stack(scopeId);
            out << (stack.isEmpty() ? QStringLiteral("-") : stack.join(u'>')) + u'|' + r.text().mid(start, end - start);
        });
    return out;
}

// `segments` runs through all lines of the text in order, with no mark where a line ends.
struct Snippet {
    const char* language;
    const char* text;
    std::vector<const char*> segments;
};

} // namespace

// A lazy body followed by a look-ahead, unanchored, fails at every start after reading to
// the line's end; such a body is written as a greedy one ending where the look-ahead may hold.
TEST(GrammarLint, NoUnanchoredLazyBodyBeforeALookAhead)
{
    // Finds a quantifier made lazy by "?" and directly followed by a look-around, as in ".*?(?=x)"
    // or "a+?(?!b)"; look-behinds match as well. A pattern that begins with "^" is excused below,
    // because it can only start at a line's beginning and so does not repeat the reading from
    // every character.
    static const QRegularExpression lazyThenLookahead(QStringLiteral(R"([*+}]\?\(\?<?[=!])"));
    const LanguageRegistry registry;
    // Reads the registry's own list, so a grammar added there is checked without a change here.
    for (const GrammarPtr& g : registry.grammars())
        for (const QString& pattern : PatternWalk().of(*g))
            EXPECT_FALSE(!pattern.startsWith(u'^') && pattern.contains(lazyThenLookahead))
                << g->name.toStdString() << ": " << pattern.toStdString();
}

TEST(GrammarTokens, ReanchoredGrammarsKeepTheirTokens)
{
    // The texts pick places where a rule could easily take too much or too little. In php a line
    // comment stops before "?>" but runs to the end of the line when no closing tag follows; in
    // yaml a key after "- " is still a property; in css ":hover" is a keyword while the ":" of a
    // declaration stays unscoped.
    static const Snippet kSnippets[] = {
    {"yaml", "kind: Secret\nmetadata:\n  name: \"my-secret\"\n  list:\n    - one\n    - three: true\n  key: c2VjcmV0 # note\n",
     {"property|kind", "punctuation|:", "-| Secret", "property|metadata", "punctuation|:", "-|  ", "property|name", "punctuation|:", "-| ", "string|\"my-secret\"", "-|  ", "property|list", "punctuation|:", "-|    ", "punctuation|-", "-| one", "-|    ", "punctuation|-", "-| ", "property|three", "punctuation|:", "-| ", "literal|true", "-|  ", "property|key", "punctuation|:", "-| c2VjcmV0 ", "comment|# note"}},
    {"toml", "[package]\nname = \"demo\"\na.b.c = 1_000\n[[bin]]\n",
     {"type|[package]", "property|name", "-| ", "operator|=", "-| ", "string|\"demo\"", "property|a", "punctuation|.", "property|b", "punctuation|.", "property|c", "-| ", "operator|=", "-| ", "number|1_000", "type|[[bin]]"}},
    {"ini", "; comment\n[section one]\nkey = value\nname: ${HOME}/x\n spaced key = 1\n",
     {"comment|; comment", "type|[section one]", "property|key", "-| ", "operator|=", "-| value", "property|name", "operator|:", "-| ", "variable|${HOME}", "-|/x", "property| spaced key", "-| ", "operator|=", "-| ", "number|1"}},
    {"css", ".card > a:hover, div[x] {\n  color: #ff0000;\n  width: calc(100% - 2em);\n}\n",
     {"attribute|.card", "-| ", "operator|>", "-| ", "tag|a", "keyword|:hover", "punctuation|,", "-| ", "tag|div", "attribute|[x]", "-| ", "punctuation|{", "-|  ", "property|color", "-|: ", "number|#ff0000", "punctuation|;", "-|  ", "property|width", "-|: ", "function|calc", "punctuation|(", "number|100%", "-| - ", "number|2em", "punctuation|);", "punctuation|}"}},
    {"php", "<?php // one ?>\n<?php # two ?>\n<?php $x = 1; // three\n",
     {"meta|<?php", "-| ", "comment|// one ", "meta|?>", "meta|<?php", "-| ", "comment|# two ", "meta|?>", "meta|<?php", "-| ", "variable|$x", "-| ", "operator|=", "-| ", "number|1", "punctuation|;", "-| ", "comment|// three"}},
    };
    const LanguageRegistry registry;
    for (const Snippet& s : kSnippets) {
        const GrammarPtr g = registry.lookup(QString::fromLatin1(s.language));
        // A missing language ends the test at once, since the grammar is dereferenced below; a
        // difference in tokens still lets the other snippets run.
        ASSERT_TRUE(g) << s.language;
        QStringList expected;
        for (const char* segment : s.segments)
            expected << QString::fromUtf8(segment);
        // The whole list is compared, unscoped text included, so a token that moves by one
        // character fails as well.
        EXPECT_EQ(segmentsOf(Highlighter(&registry).highlight(QString::fromUtf8(s.text), *g)), expected) << s.language;
    }
}
