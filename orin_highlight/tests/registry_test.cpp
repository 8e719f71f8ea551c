/*
 * Pins how grammars are found and how styles combine. Lookup by name or alias, by extension and by
 * file name are separate routes: "pyw" misses in the first and finds python in the second. The
 * list's size and its first and last names are fixed here, so a new built-in grammar changes these
 * numbers.
 */
#include "orin_highlight/languages/languages.h"
#include "orin_highlight/src/registry.h"
#include "orin_highlight/src/theme/orin_theme.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

TEST(LanguageRegistry, LooksUpNamesAndAliasesOnly)
{
    const LanguageRegistry registry;
    ASSERT_EQ(registry.grammars().size(), 57u);
    EXPECT_EQ(registry.grammars().front()->name, "bash");
    EXPECT_EQ(registry.grammars().back()->name, "zig");
    const struct {
        const char* key;
        const char* name; // nullptr: none
    } rows[] = {{"PY3", "python"}, {"py3", "python"}, {"py3 ", nullptr}, {"", nullptr},   {"pyw", nullptr},
                {"mli", nullptr},  {"hpp", "cpp"},    {"cxx", "cpp"},    {"react", "jsx"}, {"ts", "typescript"},
                {"tsx", "tsx"},    {"h", "c"},        {"shellscript", nullptr}};
    for (const auto& r : rows) {
        const GrammarPtr g = registry.lookup(QString::fromLatin1(r.key));
        // A miss gives a null QString, as does a nullptr row, so the two compare equal.
        EXPECT_EQ(g ? g->name : QString(), r.name ? QString::fromLatin1(r.name) : QString()) << r.key;
    }
    EXPECT_EQ(registry.byExtension("PYW")->name, "python");
    EXPECT_EQ(registry.byFileName("makefile")->name, "makefile");
}

TEST(LanguageRegistry, AddingAgainAddsAliases)
{
    LanguageRegistry registry;
    registry.add(languages::bash(), {"shellscript"});
    EXPECT_EQ(registry.lookup("ShellScript"), languages::bash());
    // Adding a grammar already listed appends a second entry for the same object: 57 becomes 58,
    // and back equals front.
    ASSERT_EQ(registry.grammars().size(), 58u);
    EXPECT_EQ(registry.grammars().back(), registry.grammars().front());
}

TEST(Theme, MergeAndEquality)
{
    const Style comment = lightTheme().styles.at("comment");
    EXPECT_EQ(Style{}.merge(comment), comment);
    EXPECT_EQ(comment.merge(Style{}), comment);
    EXPECT_EQ(comment.merge(std::nullopt), comment);
    const Style linkOnHeading = lightTheme().styles.at("heading").merge(lightTheme().styles.at("link"));
    EXPECT_EQ(linkOnHeading, (Style{0xFF0B61B8, std::nullopt, true, std::nullopt, true}));
    const Style keywordInString = lightTheme().styles.at("string").merge(lightTheme().styles.at("keyword"));
    EXPECT_EQ(keywordInString.color, 0xFFB0226Eu);
    EXPECT_FALSE(keywordInString.italic);
    // An explicit false is a set value, distinct from an unset one, so equality and the hash below
    // must both tell them apart.
    EXPECT_NE((Style{.bold = false}), Style{});
    EXPECT_EQ(qHash(Style{.bold = true}), qHash(Style{.bold = true}));
    EXPECT_NE(qHash(Style{.bold = false}), qHash(Style{}));
    EXPECT_EQ(lightTheme().styles.size(), 29u);
    EXPECT_EQ(darkTheme().styles.at("deletion").background, 0xFF3D1F20);
    EXPECT_FALSE(lightTheme().styles.contains("literal.symbol"));
}
