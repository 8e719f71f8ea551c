/*
 * Tests the rule macros by expanding each one and checking the rules it yields: some checks
 * compare the pattern text exactly, others run the pattern on a sample through `found`. `asRegion`
 * and `asToken` give typed access to an expanded rule. The expansion belongs to its macro, so a
 * test that keeps references into it also keeps the macro in a local variable.
 */
#include "orin_highlight/src/grammar/blocks.h"
#include "support/regex.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

namespace {

const RegionRule& asRegion(const RulePtr& r)
{
    EXPECT_EQ(r->kind, RuleKind::region);
    // `static_cast` checks nothing at run time; the kind compared above is what ties the rule to
    // its class.
    return static_cast<const RegionRule&>(*r);
}

const TokenRule& asToken(const RulePtr& r)
{
    EXPECT_EQ(r->kind, RuleKind::token);
    return static_cast<const TokenRule&>(*r);
}

// The text matched by `pattern` searching from `from`, or "<none>".
QString found(const QString& pattern, const QString& text, qsizetype from = 0)
{
    support::RegexOptions o;
    // Lets `^` and `$` match at line bounds inside the text, without which `#.*$` could not end
    // before the line feed in "a # x\nb".
    o.multiline = true;
    const support::RegexMatch m = support::Regex(pattern, o).match(text, from);
    return m.hasMatch() ? m.captured(0) : QStringLiteral("<none>");
}

} // namespace

TEST(Blocks, LineCommentAfterSpace)
{
    const LineComment c({"#", "comment", true});
    const QString p = asToken(c.expand()[0]).pattern;
    EXPECT_EQ(p, "(?<=^|\\s)#.*$");
    EXPECT_EQ(found(p, "# x"), "# x");
    EXPECT_EQ(found(p, "a # x\nb"), "# x");
    EXPECT_EQ(found(p, "a#b"), "<none>");
    EXPECT_EQ(&c.expand(), &c.expand()); // expanded once, kept in the macro
}

TEST(Blocks, NestedBlockCommentHoldsItsInnerRegion)
{
    const BlockComment c({"/*", "*/", true, "comment", {}});
    ASSERT_EQ(c.expand().size(), 1u);
    const RegionRule& outer = asRegion(c.expand()[0]);
    EXPECT_EQ(outer.begin, "/\\*");
    EXPECT_EQ(outer.end, "\\*/");
    EXPECT_EQ(outer.scope, "comment");
    ASSERT_EQ(outer.rules->size(), 1u);
    const RegionRule& inner = asRegion(outer.rules->at(0));
    EXPECT_FALSE(inner.scope);
    ASSERT_EQ(inner.rules->size(), 1u);
    // The inner region lists itself, so one rule serves any depth of nesting. Comparing addresses
    // shows that it is a true cycle and not a copy.
    EXPECT_EQ(inner.rules->at(0).get(), &inner);

    const BlockComment flat({"/*", "*/", false, "comment", {}});
    EXPECT_TRUE(asRegion(flat.expand()[0]).rules->empty());
}

TEST(Blocks, QuotedStringEnds)
{
    const QuotedString plain({"\"", std::nullopt, "\\", false, false, false, {}, "string"});
    const RegionRule& s = asRegion(plain.expand()[0]);
    EXPECT_EQ(s.begin, "\"");
    // The `$` alternative ends an unclosed string at the end of its line.
    EXPECT_EQ(s.end, "\"|$");
    EXPECT_EQ(asToken(s.rules->at(0)).pattern, "\\\\[\\s\\S]");
    EXPECT_EQ(asToken(s.rules->at(0)).scope, "string.escape");

    const QuotedString sql({"'", std::nullopt, std::nullopt, true, true, false, {}, "string"});
    const RegionRule& d = asRegion(sql.expand()[0]);
    // A quote followed by another does not end the string; the `''` rule below takes such a pair
    // as content. Without a `$` alternative the string may run over several lines.
    EXPECT_EQ(d.end, "'(?!')");
    EXPECT_EQ(asToken(d.rules->at(0)).pattern, "''");

    const QuotedString triple({"\"\"\"", "[rb]?", std::nullopt, false, true, true, {}, "string"});
    const RegionRule& t = asRegion(triple.expand()[0]);
    EXPECT_EQ(t.begin, "[rb]?\"\"\"");
    EXPECT_EQ(found(t.end, "x\"\"\"\""), "\"\"\""); // the last three of four quotes
    // Any three of the four quotes read the same, so only the position tells which were matched:
    // the quotes stand at 1 to 4, and the match has to begin at 2.
    EXPECT_EQ(support::Regex(t.end).match("x\"\"\"\"").start(), 2);
}

TEST(Blocks, InterpolationBracesNest)
{
    const Interpolation i({"#{", "}", {token("x", "variable")}});
    const RegionRule& r = asRegion(i.expand()[0]);
    EXPECT_EQ(r.begin, "#\\{");
    EXPECT_EQ(r.scope, "interpolation");
    ASSERT_EQ(r.rules->size(), 2u);
    const RegionRule& braces = asRegion(r.rules->at(0));
    EXPECT_EQ(braces.begin, "\\{");
    // Sharing the list puts the braces rule inside itself, so inner braces pair up at any depth
    // and do not close the interpolation early.
    EXPECT_EQ(braces.rules.get(), r.rules.get()); // the same list, not a copy
}

TEST(Blocks, NumbersPattern)
{
    const Numbers n({true, false, false, "_", ""});
    const QString p = asToken(n.expand()[0]).pattern;
    EXPECT_EQ(found(p, "1_000"), "1_000");
    EXPECT_EQ(found(p, "1_000_ "), "<none>"); // a trailing separator spoils the number
    EXPECT_EQ(found(p, "x2 3"), "3");
    EXPECT_EQ(found(p, "0xFF"), "0xFF");
    EXPECT_EQ(found(p, "1.5e-3"), "1.5e-3");
    // A digit right after `$`, `_` or the dot of `a.5` starts no number, so the search passes over
    // 1, 5 and 7.
    EXPECT_EQ(found(p, "$1 a.5 _7 8"), "8");
}

TEST(Blocks, SmallMacros)
{
    // Inside a character class `-`, `^` and `]` can have a special meaning and get a backslash;
    // `+` has none there and stays bare.
    EXPECT_EQ(asToken(Operators({"+-^]"}).expand()[0]).pattern, "[+\\-\\^\\]]+");
    EXPECT_EQ(asToken(Annotation({}).expand()[0]).pattern, "@[A-Za-z_][\\w.]*");
    const QString pre = asToken(Preprocessor({"#"}).expand()[0]).pattern;
    // The backslash carries the directive over the line feed, so the match takes in the second
    // line and stops before `int`.
    EXPECT_EQ(found(pre, "  # define A \\\n  1\nint"), "  # define A \\\n  1");
    EXPECT_EQ(lit("a.b*(c)"), "a\\.b\\*\\(c\\)");
}

TEST(Blocks, PrivateMacros)
{
    const detail::Sigils sigils;
    // The checks below pick rules by index, so they depend on the order of the expansion as well
    // as on its size.
    ASSERT_EQ(sigils.expand().size(), 40u);
    const RegionRule& first = asRegion(sigils.expand()[0]);
    EXPECT_EQ(first.begin, "~r\"\"\"");
    EXPECT_EQ(first.scope, "regexp");
    const RegionRule& slash = asRegion(sigils.expand()[6]);
    EXPECT_EQ(found(slash.begin, "~r/ab/i"), "~r/");
    // The end match takes the letters after the closing slash along, so they belong to the region.
    EXPECT_EQ(found(slash.end, "ab/i x"), "/i");
    EXPECT_EQ(asRegion(sigils.expand()[39]).scope, "string");

    const detail::QuoteLike qw({"qw|q", "string", false, ""});
    ASSERT_EQ(qw.expand().size(), 9u);
    const RegionRule& paren = asRegion(qw.expand()[0]);
    EXPECT_EQ(found(paren.begin, "qw(a (b) c)"), "qw(");
    // A `$` right before the word rules the match out.
    EXPECT_EQ(found(paren.begin, "$qw("), "<none>");
    const RegionRule& nest = asRegion(paren.rules->back());
    EXPECT_EQ(nest.begin, "\\(");
    // The nested parentheses use the list they stand in, so in "qw(a (b) c)" the one after `b`
    // closes only the inner pair.
    EXPECT_EQ(nest.rules.get(), paren.rules.get());

    const detail::PercentLiteral r({"r", "regexp", true, "[imxo]*"});
    ASSERT_EQ(r.expand().size(), 7u);
    EXPECT_EQ(found(asRegion(r.expand()[0]).begin, "x = %r(a)"), "%r(");
}
