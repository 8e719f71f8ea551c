/*
 * Checks how extension macros are selected and cached, how colours defined in a macro table are
 * read back, and how argument specifications drive package commands. The argument tests build a
 * lexer, a macro table and an expander over both, register a \cmd, and then pull tokens so that
 * its handler runs. What the handler read and what it put out are compared together with the input
 * left over. The last test works on a cache shared by the whole process, so it first brings that
 * cache to a known state.
 */
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/extensions/mhchem/mhchem.h"
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/macro_table.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

using namespace orin;

TEST(ExtensionRegistry, MapsAreCachedPerKey)
{
    // A QSet has no fixed order, so the key has to impose one for equal sets to share a cache
    // entry.
    const QSet<LatexExtension> defaults{LatexExtension::mhchem, LatexExtension::siunitx};
    EXPECT_EQ(extensionKey(defaults, PhysicsOptions{}), QStringLiteral("mhchem,siunitx;true,false,false"));
    // The three physics flags follow the semicolon in the key, so maps built with different
    // options are kept apart. They are written even when physics is not in the set, as the empty
    // set below shows.
    EXPECT_EQ(extensionKey({LatexExtension::physics}, PhysicsOptions{false, true, true}),
              QStringLiteral("physics;false,true,true"));
    EXPECT_EQ(extensionKey({}, PhysicsOptions{}), QStringLiteral(";true,false,false"));

    // The map is held by pointer, so the comparison below is one of identity: a rebuilt map with
    // equal contents would fail it.
    const MacroMapPtr first = extensionMacros(defaults, PhysicsOptions{});
    EXPECT_EQ(first, extensionMacros(defaults, PhysicsOptions{}));  // the identical map
    EXPECT_TRUE(first->contains(QStringLiteral("\\ce")));
    EXPECT_FALSE(extensionMacros({LatexExtension::siunitx}, PhysicsOptions{})->contains(QStringLiteral("\\ce")));
    EXPECT_TRUE(extensionMacros({}, PhysicsOptions{})->isEmpty());
}

TEST(ExtensionRegistry, AllCommandsListEveryExtensionInOrder)
{
    const QStringList& names = allExtensionCommands();
    // Makes sure the list can hold the whole mhchem block before its first and last entries are
    // read.
    ASSERT_GE(names.size(), mhchemMacros().size());
    EXPECT_EQ(names.first(), QStringLiteral("\\ce"));
    // Cutting the list at the size of the mhchem map and looking at the last name shows that the
    // block is contiguous and comes first.
    EXPECT_EQ(names.mid(0, mhchemMacros().size()).last(), QStringLiteral("\\tripledash"));
}

TEST(ExtensionRegistry, DefinedColourIsReadFromTheTableWithGrouping)
{
    // A colour called c is stored as the macro \color@c, whose body is hex digits, so it follows
    // the table's groups like other macros.
    MacroTable table(builtinMacros());
    EXPECT_EQ(definedColor(table, QStringLiteral("c")), std::nullopt);
    table.beginGroup();
    // Eight digits are red, green, blue and alpha: ff 00 00 80 reads as (255, 0, 0, 0x80).
    table.set(QStringLiteral("\\color@c"), TokenMacro::parse(QStringLiteral("ff000080")));
    // A function macro has no token body to read digits from, so it counts as no colour, as does
    // the non-hex zz.
    table.set(QStringLiteral("\\color@f"), std::make_shared<FunctionMacro>([](MacroExpander&, const Token&) {
                  return TokenList{};
              }));
    table.set(QStringLiteral("\\color@bad"), TokenMacro::parse(QStringLiteral("zz")));
    // The spaces around the name are trimmed before the lookup.
    EXPECT_EQ(definedColor(table, QStringLiteral("  c ")), LatexColor::fromRgb(255, 0, 0, 0x80));
    EXPECT_EQ(definedColor(table, QStringLiteral("f")), std::nullopt);
    EXPECT_EQ(definedColor(table, QStringLiteral("bad")), std::nullopt);
    // Closing the group drops the definitions made in it, so c is unknown again.
    table.endGroup();
    EXPECT_EQ(definedColor(table, QStringLiteral("c")), std::nullopt);
}

namespace {

// A \cmd over `spec` whose handler records what it read; the input follows it.
struct SpecRun {
    // The expander is built over the lexer and the table, so the members must stay declared in
    // this order. The handler captures this, so the object has to stay in place while \cmd can
    // still run.
    SpecRun(const QString& spec, const QString& input)
        : lexer(QStringLiteral("\\cmd") + input), table(builtinMacros()), x(lexer, table)
    {
        table.set(QStringLiteral("\\cmd"), xparseCommand(spec, [this](MacroExpander& ex, const PackageArgs& a) {
                      OutPieces out{QStringLiteral("<")};
                      for (int i = 0; i < a.size(); ++i) {
                          // optional(i) is null for an item that was absent and also for a flag
                          // item; flag(i) then tells a star or token that was found from the rest.
                          if (const MacroArgument* arg = a.optional(i)) {
                              out << *arg;
                              values << sourceText(arg->tokens) + (arg->incomplete ? QStringLiteral("|cut") : QString());
                          } else {
                              values << (a.flag(i) ? QStringLiteral("true") : QStringLiteral("false/none"));
                          }
                      }
                      // Looked at when the handler runs and not when it is registered, so a test
                      // can set usesStar after construction.
                      if (usesStar)
                          values << (readStar(ex) ? QStringLiteral("star") : QStringLiteral("no star"));
                      return out << QStringLiteral(">");
                  }));
    }
    // Values read, then the output and the unread rest.
    QStringList run()
    {
        // Peeking expands \cmd, which runs the handler and puts its output in front of the input.
        // The loop below then pops raw, so that output such as \Big is recorded as it stands.
        const Token head = x.peek();
        QString rest;
        for (Token t = x.popRaw(); !t.isEof(); t = x.popRaw())
            rest += t.text;
        values << rest;
        Q_UNUSED(head);
        return values;
    }
    Lexer lexer;
    MacroTable table;
    MacroExpander x;
    QStringList values;
    bool usesStar = false;
};

}  // namespace

// Each case lists one value per item of the specification, then the output joined with the unread
// input.
TEST(ArgSpec, ReadsItemsRawAndStopsAfterCutOffInput)
{
    struct Case {
        const char* spec;
        const char* input;
        QStringList expected;  // one value per item, then output and rest
    };
    // Delimiters nest and braces hide them: d() reads (a(b)c) as a(b)c and ({)}) as {)}. Equal
    // delimiters cannot nest, so d|| on |a|b| takes a and leaves b|. Spaces before an optional
    // item are skipped even if it is absent. Once an argument is cut off, later mandatory ones are
    // empty and cut as well, and the output ends there, which is why "<a" lacks its ">".
    const Case cases[] = {
        {"s m", " *{x}", {"true", "x", "<x>"}},
        {"d()", "(a(b)c)", {"a(b)c", "<a(b)c>"}},
        {"d()", "({)})", {"{)}", "<{)}>"}},
        {"d||", "|a|b|", {"a", "<a>b|"}},
        {"O{} m", "{x}", {"", "x", "<x>"}},
        {"O{0}", "", {"0", "<0>"}},
        {"o", " x", {"false/none", "<>x"}},
        {"g o", "{a}[b]", {"a", "b", "<ab>"}},
        {"g", " x", {"false/none", "<>x"}},
        {"t\\big m", " \\big x", {"true", "x", "<x>"}},
        {"t\\big m", "\\Big x", {"false/none", "\\Big", "<\\Big>x"}},
        {"m m", "{a", {"a|cut", "|cut", "<a"}},
        {"s m", "", {"false/none", "|cut", "<"}},
        {"o m m", "[a", {"a|cut", "|cut", "|cut", "<a"}},
        {"d() o", "(a", {"a|cut", "false/none", "<a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " on " + c.input);
        EXPECT_EQ(SpecRun(QString::fromUtf8(c.spec), QString::fromUtf8(c.input)).run(), c.expected);
    }
}

// Unlike the s item, which accepts " *", readStar looks at the very next token, so a space before
// the star leaves both unread.
TEST(ArgSpec, StarReaderSkipsNoSpaces)
{
    SpecRun spaced(QStringLiteral("m"), QStringLiteral("{a} *"));
    spaced.usesStar = true;
    EXPECT_EQ(spaced.run(), (QStringList{"a", "no star", "<a> *"}));
    SpecRun direct(QStringLiteral("m"), QStringLiteral("{a}*"));
    direct.usesStar = true;
    EXPECT_EQ(direct.run(), (QStringList{"a", "star", "<a>"}));
}

// Errors on produced tokens can then point at the whole call.
TEST(ArgSpec, OutputSpanCoversTheCommandAndItsArguments)
{
    Lexer lexer(QStringLiteral("ab\\cmd{x}[y] z"));
    MacroTable table(builtinMacros());
    MacroExpander x(lexer, table);
    table.set(QStringLiteral("\\cmd"), xparseCommand(QStringLiteral("m o"), [](MacroExpander&, const PackageArgs& a) {
                  return OutPieces{QStringLiteral("\\alpha"), a[0]};
              }));
    // Steps over a and b, so that the command starts at offset 2 and not at 0.
    x.popRaw();
    x.popRaw();
    const Token alpha = x.peek();
    EXPECT_EQ(alpha.text, QStringLiteral("\\alpha"));
    // \cmd is [2, 6), {x} ends at 9 and [y] at 12. The second argument counts although the handler
    // does not put it out.
    EXPECT_EQ(alpha.span, SourceSpan(2, 12));
    x.popRaw();
    EXPECT_EQ(x.popRaw().span, SourceSpan(7, 8));  // the argument keeps its own span
}

TEST(ArgSpec, TextAndCommaHelpers)
{
    // The lexer swallows the space after a control word, so sourceText must put one back before a
    // letter, or \alpha b would turn into \alphab. Before + and after \, none is needed.
    EXPECT_EQ(sourceText(tokenize(QStringLiteral("\\alpha b"))), QStringLiteral("\\alpha b"));
    EXPECT_EQ(sourceText(tokenize(QStringLiteral("\\alpha+"))), QStringLiteral("\\alpha+"));
    EXPECT_EQ(sourceText(tokenize(QStringLiteral("\\,x"))), QStringLiteral("\\,x"));
    EXPECT_EQ(sourceText(tokenize(QStringLiteral("a {b}"))), QStringLiteral("a {b}"));

    // Items are trimmed, and a comma inside braces does not split. An empty text still gives one
    // empty item, and a trailing comma gives an empty last one.
    EXPECT_EQ(splitCommas(QStringLiteral("a, {b,c} ,d")), (QStringList{"a", "{b,c}", "d"}));
    EXPECT_EQ(splitCommas(QString()), QStringList{QString()});
    EXPECT_EQ(splitCommas(QStringLiteral("a,")), (QStringList{"a", ""}));
}

TEST(ArgSpec, LexedTextsAreCachedUpTo2048)
{
    // Fillers until the cache empties, then until it is full: it holds fillers alone, so the
    // text after them is new, whatever an earlier test or round left.
    int i = 0;
    // The counter gives a text not used before in this test, so that a call can add an entry.
    const auto fill = [&] { lexedText(QStringLiteral("\\fill%1").arg(i++)); };
    do
        fill();
    while (lexedCacheSize() != 1);
    while (lexedCacheSize() < 2048)
        fill();
    // One text more than the 2048 kept empties the whole cache before it is stored, so the size
    // falls to 1.
    const TokenList tokens = lexedText(QStringLiteral("\\one x"));
    EXPECT_EQ(lexedCacheSize(), 1);
    // The two tokens are \one and x, as the space after a control word makes none.
    EXPECT_EQ(tokens.size(), 2);
    lexedText(QString(1001, u'x'));
    EXPECT_EQ(lexedCacheSize(), 1);  // long texts are not kept
}
