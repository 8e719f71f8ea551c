/*
 * Exercises the macro layer below the parser: a table that resolves names through groups and
 * layers, and an expander that pulls tokens from a lexer, replaces macros by their bodies and
 * returns what is left. Table cases compare definition pointers, so they tell which definition a
 * lookup found and not just that its body looks alike. Expander cases go through a fixture that
 * joins lexer, table and expander over one input; popping until the end gives the tokens whose
 * text, spans and marks are compared. Ordinary errors arrive through a callback, while the
 * expansion and token limits arrive as exceptions.
 */
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/macros/macro_table.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

MacroMapPtr mapOf(std::initializer_list<std::pair<QString, MacroPtr>> entries) {
    auto map = std::make_shared<MacroMap>();
    for (const auto& [name, def] : entries) map->insert(name, def);
    return map;
}

// Without options the argument count follows from the body: "(#1)" takes one argument and "B"
// takes none.
MacroPtr body(const QString& source, TokenMacroOptions options = {}) { return TokenMacro::parse(source, options); }

// Joins the text alone, so spans and noexpand marks need checks of their own.
QString joined(const TokenList& tokens) {
    QString s;
    for (const Token& t : tokens) s += t.text;
    return s;
}

// An expander over `input` with user definitions; collects diagnostics.
struct Fixture {
    explicit Fixture(const QString& input, std::initializer_list<std::pair<QString, MacroPtr>> defs = {})
        : lexer(input), table(builtinMacros()),
          expander(lexer, table, {}, [this](const Diagnostic& d) { diagnostics.append(d); }) {
        // Added after the expander is built, which works because the expander looks names up in
        // this same table.
        for (const auto& [name, def] : defs) table.set(name, def);
    }
    // Everything left, expanded.
    TokenList drain() {
        TokenList out;
        for (Token t = expander.pop(); !t.isEof(); t = expander.pop()) out.append(t);
        return out;
    }
    // Members are initialised in the order of declaration, and the expander is constructed from
    // the lexer and the table, so both must stay above it.
    Lexer lexer;
    MacroTable table;
    MacroExpander expander;
    QList<Diagnostic> diagnostics;
};

}  // namespace

TEST(MacroTable, LocalAndGlobalDefinitionsFollowGroups) {
    const MacroPtr builtin = body("B");
    MacroTable table(mapOf({{"\\b", builtin}}));
    const MacroPtr one = body("1"), two = body("2");

    table.set("\\x", one);  // outermost: never undone
    table.beginGroup();
    table.set("\\x", two);
    // A second local definition in the same group must not replace the saved value: closing the
    // group has to bring back the "1" from before it, not the "2".
    table.set("\\x", body("3"));
    table.set("\\b", two);
    EXPECT_EQ(table["\\b"], two);
    table.endGroup();
    EXPECT_EQ(table["\\x"], one);
    EXPECT_EQ(table["\\b"], builtin);

    table.beginGroup();
    table.set("\\g", body("0"));
    table.beginGroup();
    // A global definition made two groups deep has to outlive both, so the local "0" of the outer
    // group must not be undone over it when that group closes.
    table.set("\\g", two, /*global=*/true);
    table.set("\\h", one, /*global=*/true);
    table.endGroup();
    table.endGroup();
    EXPECT_EQ(table["\\g"], two);
    EXPECT_EQ(table["\\h"], one);

    table.endGroup();  // no open group: nothing happens
    EXPECT_EQ(table["\\x"], one);
}

TEST(MacroTable, MaskingBuiltinAndState) {
    const MacroPtr builtin = body("B");
    MacroTable table(mapOf({{"\\b", builtin}}));
    table.beginGroup();
    // A null definition masks the built-in until the group closes; the name then counts as
    // undefined in each of the three queries.
    table.set("\\b", nullptr);
    EXPECT_EQ(table["\\b"], nullptr);
    EXPECT_FALSE(table.hasOwn("\\b"));
    EXPECT_FALSE(table.hasUserDefinition("\\b"));
    // State values follow groups as definitions do. This key had no value before the group, so
    // closing it removes the key instead of leaving a zero.
    table.setState("vcount0", 5);
    EXPECT_EQ(*table.stateAs<int>("vcount0"), 5);
    table.endGroup();
    EXPECT_EQ(table["\\b"], builtin);
    EXPECT_TRUE(table.hasOwn("\\b"));
    EXPECT_EQ(table.definedNames(), QStringList{"\\b"});
    EXPECT_EQ(table.state("vcount0"), nullptr);
    EXPECT_FALSE(table.hasState());

    table.setState("k", 1);
    table.beginGroup();
    table.setState("k", 2);
    table.setState("k", 3);
    table.endGroup();
    EXPECT_EQ(*table.stateAs<int>("k"), 1);
}

TEST(MacroTable, LayersAndMergeCache) {
    const MacroPtr fallback = body("F"), ext = body("E");
    MacroTable table(builtinMacros());
    // \e is in both layers, and the extension wins over the fallback. hasOwn() counts extensions
    // but not fallbacks, which is how the two can be told apart.
    table.setFallbacks(fixedMacros(mapOf({{"\\f", fallback}, {"\\e", fallback}})));
    table.setExtensions(fixedMacros(mapOf({{"\\e", ext}})));
    EXPECT_EQ(table["\\f"], fallback);
    EXPECT_FALSE(table.hasOwn("\\f"));
    EXPECT_EQ(table["\\e"], ext);
    EXPECT_TRUE(table.hasOwn("\\e"));

    // Seventeen distinct layer combinations: lookups stay right through the cache reset.
    for (int i = 0; i < 17; ++i) {
        // A new definition in each round, so an answer taken from another table's merged layers
        // would show up as a different pointer.
        const MacroPtr def = body(QString::number(i));
        MacroTable t(builtinMacros());
        t.setExtensions(fixedMacros(mapOf({{"\\n", def}})));
        EXPECT_EQ(t["\\n"], def);
        EXPECT_EQ(t["\\missing"], nullptr);
    }
    // An unregistered layer is searched directly.
    MacroTable plain(builtinMacros());
    plain.setFallbacks(mapOf({{"\\f", fallback}}));
    EXPECT_EQ(plain["\\f"], fallback);
}

TEST(MacroTable, TablesOfSharedLayersAgreeAndKeepTheirOwnDefinitions) {
    // A name the lexer read: its text is shared, as the lookup cache keys on.
    const QString name = Lexer("\\sharedLayerName").next().text;
    const QMap<QString, QString> sources{{"\\sharedLayerName", "U"}};
    MacroTable first(builtinMacros());
    first.defineAll(sources);
    const MacroPtr shared = first[name];
    ASSERT_NE(shared, nullptr);

    MacroTable second(builtinMacros());
    second.defineAll(sources);
    // Equal sources give the very same definition object in both tables, so a definition set on
    // one table must stay out of the other.
    EXPECT_EQ(second[name], shared);
    const MacroPtr own = body("O");
    second.set(name, own);
    EXPECT_EQ(second[name], own);
    EXPECT_EQ(first[name], shared);

    MacroTable bare(builtinMacros());
    // The name has just been looked up with success through other tables on the same built-ins;
    // that result must not carry over to a table without the layer.
    EXPECT_EQ(bare[name], nullptr);
    MacroTable other(builtinMacros());
    other.defineAll({{"\\sharedLayerName", "V"}});
    ASSERT_NE(other[name], nullptr);
    EXPECT_NE(other[name], shared);
    EXPECT_EQ(first[name], shared);
}

TEST(TokenMacro, HighestParameter) {
    EXPECT_EQ(TokenMacro::highestParameter("#1 and #3"), 3);
    // The digit 0 is no parameter number. In the next line a digit after a doubled hash still
    // counts.
    EXPECT_EQ(TokenMacro::highestParameter("# a #0"), 0);
    EXPECT_EQ(TokenMacro::highestParameter("##1"), 1);
}

TEST(MacroExpander, UndelimitedArguments) {
    {
        Fixture f("\\m x", {{"\\m", body("(#1)")}});
        const TokenList out = f.drain();
        ASSERT_EQ(joined(out), "(x)");
        // Tokens from the body take the span of the whole call, argument included, while the
        // argument's x keeps its own place [3, 4).
        EXPECT_EQ(out[0].span, SourceSpan(0, 4));
        EXPECT_EQ(out[1].span, SourceSpan(3, 4));
        EXPECT_EQ(out[2].span, SourceSpan(0, 4));
    }
    EXPECT_EQ(joined(Fixture("\\m{a b}", {{"\\m", body("(#1)")}}).drain()), "(a b)");
    {
        // A closing brace can't be an argument: the parameter becomes empty and the brace stays in
        // the input.
        Fixture f("\\m}", {{"\\m", body("(#1)")}});
        EXPECT_EQ(joined(f.drain()), "()}");
    }
    {
        Fixture f("\\m", {{"\\m", body("(#1)")}});
        // Output stops where the missing argument would be used, so the closing parenthesis of the
        // body is not produced.
        EXPECT_EQ(joined(f.drain()), "(");
        EXPECT_TRUE(f.expander.endReached);
    }
    {
        Fixture f("\\m{a b", {{"\\m", body("(#1)#1")}});
        EXPECT_EQ(joined(f.drain()), "(a b");  // ends at the first use of the cut-off argument
    }
}

TEST(MacroExpander, PeekedTokenExpandsOnceDefined) {
    // The peeked token is kept between peeks; a definition made meanwhile still applies.
    Fixture f("\\m x");
    EXPECT_EQ(f.expander.peek().text, "\\m");
    EXPECT_EQ(f.expander.peek().text, "\\m");
    f.table.set("\\m", body("y"));
    EXPECT_EQ(f.expander.peek().text, "y");
    // A pushed token goes ahead of the one already peeked, which is kept: z comes first, then y,
    // then the x still in the input.
    f.expander.push(Token::character("z"));
    EXPECT_EQ(f.expander.peek().text, "z");
    EXPECT_EQ(joined(f.drain()), "zyx");
}

TEST(MacroExpander, OptionalArgument) {
    TokenMacroOptions opt;
    // The count includes the optional argument, so \m{x} fills #1 from the default and #2 from the
    // braces.
    opt.numArgs = 2;
    opt.optionalDefault = TokenList{Token::character("d")};
    const MacroPtr m = body("#1/#2", opt);
    EXPECT_EQ(joined(Fixture("\\m{x}", {{"\\m", m}}).drain()), "d/x");
    EXPECT_EQ(joined(Fixture("\\m  [a]{x}", {{"\\m", m}}).drain()), "a/x");
    // A bracket inside braces does not end the optional argument, and the inner braces are kept.
    EXPECT_EQ(joined(Fixture("\\m[a{]}b]{x}", {{"\\m", m}}).drain()), "a{]}b/x");
}

TEST(MacroExpander, DelimitedArguments) {
    TokenMacroOptions buildrel;
    buildrel.numArgs = 2;
    // One entry more than there are arguments: the first is the text required before #1, and each
    // later one ends the argument of its number. An empty entry means an undelimited argument, so
    // #1 runs up to \over and #2 is the single b.
    buildrel.delimiters = QList<TokenList>{{}, {Token::controlWord("\\over")}, {}};
    EXPECT_EQ(joined(Fixture("\\buildrel a\\over b", {{"\\buildrel", body("[#1|#2]", buildrel)}}).drain()),
              "[a|b]");

    TokenMacroOptions stop;
    stop.numArgs = 1;
    stop.delimiters = QList<TokenList>{{}, {Token::character(".")}};
    // The dot inside the braces is hidden from the search. One brace pair around the whole
    // argument is stripped, but {a}{b} in the next case keeps its braces because they form two
    // groups.
    EXPECT_EQ(joined(Fixture("\\m{a.b}.", {{"\\m", body("<#1>", stop)}}).drain()), "<a.b>");
    EXPECT_EQ(joined(Fixture("\\m{a}{b}.", {{"\\m", body("<#1>", stop)}}).drain()), "<{a}{b}>");

    TokenMacroOptions leading;
    leading.numArgs = 0;
    leading.delimiters = QList<TokenList>{{Token::character(".")}};
    // The call lacks the required dot, so the body is not inserted, an error is reported at \m,
    // and the x stays in the input.
    Fixture f("\\m x", {{"\\m", body("y", leading)}});
    EXPECT_EQ(joined(f.drain()), "x");
    ASSERT_EQ(f.diagnostics.size(), 1);
    EXPECT_EQ(f.diagnostics[0].toString(), "error macroDelimiterMismatch at [0, 2): Use of \\m doesn't match its "
                                           "definition");
}

TEST(MacroExpander, SubstitutionOfHashes) {
    const QList<TokenList> args{{Token::character("a")}};
    const SourceSpan span(1, 2);
    EXPECT_EQ(joined(MacroExpander::substitute(Lexer("##").tokenize(), args, span)), "#");
    EXPECT_EQ(joined(MacroExpander::substitute(Lexer("x#").tokenize(), args, span)), "x#");
    EXPECT_EQ(joined(MacroExpander::substitute(Lexer("#0").tokenize(), args, span)), "#0");
    // #2 has no argument in a list of one and gives nothing, while #0 and a hash at the end are
    // kept as they are.
    EXPECT_EQ(joined(MacroExpander::substitute(Lexer("#1#2").tokenize(), args, span)), "a");
}

TEST(MacroExpander, ExpansionLimit) {
    Fixture f("x \\loop", {{"\\loop", body("\\loop")}});
    EXPECT_EQ(f.expander.pop().text, "x");
    EXPECT_EQ(f.expander.pop().text, " ");
    try {
        f.expander.pop();
        FAIL() << "no limit";
    } catch (const LimitExceeded& e) {
        EXPECT_EQ(e.code, DiagnosticCode::maxExpand);
        EXPECT_EQ(e.message, "Too many macro expansions (limit 1000); the input may contain an infinite loop");
        EXPECT_EQ(e.span, SourceSpan(2, 7));
        // The count is raised before it is compared, so the refused expansion is the 1001st.
        EXPECT_EQ(f.expander.expansions(), 1001);
    }
}

TEST(MacroExpander, TokenLimit) {
    const MacroPtr thousand = body(QString(u'a').repeated(1000));
    const QString call = QStringLiteral("\\t").repeated(500);
    // 500 calls of 1000 tokens make exactly 500000, which is still allowed. The extra call below
    // goes over and is reported at its own place, after 500 calls of two characters: [1000, 1002).
    Fixture ok(call, {{"\\t", thousand}});
    EXPECT_EQ(ok.drain().size(), 500000);
    EXPECT_EQ(ok.expander.produced(), 500000);

    Fixture over(call + QStringLiteral("\\t"), {{"\\t", thousand}});
    try {
        over.drain();
        FAIL() << "no limit";
    } catch (const LimitExceeded& e) {
        EXPECT_EQ(e.code, DiagnosticCode::maxTokens);
        EXPECT_EQ(e.message,
                  "Macro expansion produced more than 500000 tokens; the input may contain a runaway definition");
        EXPECT_EQ(e.span, SourceSpan(1000, 1002));
    }
}

TEST(MacroExpander, NoexpandLetAndTilde) {
    Fixture f("~\\let\\undefined", {{"~", body("T")}, {"\\let", std::make_shared<LetMacro>(Token::controlWord("\\relax"))}});
    EXPECT_EQ(f.expander.pop().text, "T");
    const Token let = f.expander.pop();
    EXPECT_EQ(let.text, "\\relax");
    // The mark keeps the replacement from being expanded again, and its span is that of the \let
    // it stands for.
    EXPECT_TRUE(let.noexpand);
    EXPECT_EQ(let.span, SourceSpan(1, 5));
    EXPECT_EQ(f.expander.pop().text, "\\undefined");

    // A pushed-back token marked noexpand is returned as it is, still marked.
    f.expander.push(Token::character("~").asNoexpand());
    const Token tilde = f.expander.pop();
    EXPECT_EQ(tilde.text, "~");
    EXPECT_TRUE(tilde.noexpand);
    f.expander.pushAll({Token::character("~"), Token::character("b")});
    EXPECT_EQ(joined(f.drain()), "Tb");
}

TEST(MacroExpander, ExpandTokensStopsAtTheList) {
    Fixture f("rest", {{"\\m", body("(#1)")}, {"\\n", body("\\m")}});
    // \n gives \m, which takes its argument from the list, here the marked ~. The mark survives
    // the substitution, so ~ is not expanded.
    const TokenList out = f.expander.expandTokens({Token::controlWord("\\n"), Token::character("~").asNoexpand()});
    EXPECT_EQ(joined(out), "(~)");
    EXPECT_TRUE(out[1].noexpand);
    EXPECT_FALSE(f.expander.endReached);
    EXPECT_EQ(joined(f.drain()), "rest");
}

TEST(MacroExpander, ExpandTokensIncompleteArgument) {
    Fixture f("rest", {{"\\m", body("(#1)")}});
    // At the end of the list \m must not reach into the input for its argument, so "rest" stays
    // whole. Unlike running out of input, this leaves endReached unset.
    EXPECT_EQ(joined(f.expander.expandTokens({Token::controlWord("\\m")})), "(");
    EXPECT_FALSE(f.expander.endReached);
    EXPECT_EQ(joined(f.drain()), "rest");
}

TEST(MacroExpander, ReadMacroName) {
    {
        Fixture f("{\\alpha}x");
        EXPECT_EQ(f.expander.readMacroName()->text, "\\alpha");
        EXPECT_EQ(f.expander.popRaw().text, "x");
    }
    {
        Fixture f("{x}y");
        // A braced group is consumed even when it holds no control sequence, whereas a bare x in
        // the next case is left in the input.
        EXPECT_FALSE(f.expander.readMacroName());
        EXPECT_EQ(f.expander.popRaw().text, "y");
    }
    {
        Fixture f("x");
        EXPECT_FALSE(f.expander.readMacroName());
        EXPECT_EQ(f.expander.popRaw().text, "x");
    }
}
