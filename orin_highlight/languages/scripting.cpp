// Scripting and functional languages: python, ruby, perl, lua, r, julia, elixir, erlang,
// haskell, ocaml, fsharp and clojure.
#include "orin_highlight/languages/common.h"
#include "orin_highlight/languages/languages.h"

namespace orin::highlight::languages {
namespace {

// One rule object serves the strings of both ruby() and elixir(). That works because "$self" is a
// name to be looked up in the grammar in use; a pointer to one grammar's rules would colour the
// other language's code wrongly.
RulePtr hashInterpolation()
{
    static const RulePtr r = interpolation({QStringLiteral("#{"), QStringLiteral("}"), {include(QStringLiteral("$self"))}});
    return r;
}

} // namespace

// String prefixes and quote forms multiply: four prefix groups times four quote forms make 16
// string rules, which the strings lambda below generates.
const GrammarPtr& python()
{
    static const GrammarPtr g = [] {
        // The "(?!\{)" stops a doubled brace from opening a field, so "{{" in a formatted string
        // is left to the escape token. Inside a field the whole grammar applies again through
        // "$self".
        const RulePtr formatField =
            region({.begin = QStringLiteral(R"(\{(?!\{))"), .end = QStringLiteral(R"(\})"),
                    .scope = QStringLiteral("interpolation"), .rules = list({include(QStringLiteral("$self"))})});
        // Raw strings keep a backslash and the unit after it, unscoped.
        const RulePtr rawPair = token(QStringLiteral(R"(\\[\s\S])"));
        // Builds the rules for one prefix pattern, one for each quote form. formatted adds brace
        // handling, and raw swaps the scoped escape for rawPair. The locals are captured by
        // reference, which holds because the lambda is not used after this initialiser ends.
        const auto strings = [&](const QString& prefix, bool formatted, bool raw) {
            Rules out;
            // Triple quotes come first: the first two characters of an opening triple also form a
            // complete empty string for the single-quote forms.
            for (const char* q : {"\"\"\"", "'''", "\"", "'"}) {
                const QString quote = QString::fromLatin1(q);
                Rules inner;
                // A raw string still does not end at a quote with a backslash before it. rawPair
                // takes the two characters together, so in r"a\"b" the middle quote is used up and
                // the string runs to the last one.
                if (raw)
                    inner.push_back(rawPair);
                // The escape token stands before formatField, so "{{" and "}}" are read as pairs,
                // and a lone "{" opens a field.
                if (formatted)
                    inner.insert(inner.end(),
                                 {token(QStringLiteral(R"(\{\{|\}\})"), QStringLiteral("string.escape")), formatField});
                // A raw string passes no escape, which would give the backslash pair a scope. The
                // length of the quote decides multiline: three characters may cross lines, one may
                // not.
                out.push_back(quotedString({.quote = quote, .prefix = prefix,
                                            .escape = raw ? std::nullopt : std::optional(QStringLiteral(R"(\)")),
                                            .multiline = quote.size() == 3, .rules = inner,
                                            .scope = QStringLiteral("string")}));
            }
            return out;
        };
        // A triple-quoted text counts as documentation when just blanks stand between it and the
        // start of the line or a colon. In x = """a""" the "=" comes before it, so the ordinary
        // string rules take it. The blanks lie outside group 1 and get no scope, and the lazy "*?"
        // stops at the first closing triple.
        Rules rules{token(QStringLiteral("^#!.*$"), QStringLiteral("meta")), hashComment(),
                    token(QStringLiteral(R"((?<=^|:)[ \t]*("""[\s\S]*?"""))"), std::nullopt,
                          {{1, QStringLiteral("comment.doc")}})};
        // Each prefix pattern must be followed directly by the quote, so the plain "[rR]" branch
        // cannot take the start of rf"x". The last group makes its prefix optional and so also
        // covers strings without one.
        for (const Rules& r : {strings(QStringLiteral("(?:[rR][fF]|[fF][rR])"), true, true),
                               strings(QStringLiteral("(?:[rR][bB]|[bB][rR]|[rR])"), false, true),
                               strings(QStringLiteral("[fF]"), true, false),
                               strings(QStringLiteral("[bBuU]?"), false, false)})
            rules.insert(rules.end(), r.begin(), r.end());
        // The names after "def" and "class" are matched ahead of programWords(), whose function
        // rule would also fit "Foo" in "class Foo(Base)". The lookbehinds accept exactly one
        // whitespace character after the word. A decorator must open its line, which leaves the
        // "@" in "a @ b" to the operators.
        rules.insert(rules.end(),
                     {numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_"),
                               .suffix = QStringLiteral("[jJ]?")}),
                      token(QStringLiteral(R"(^[ \t]*@[A-Za-z_][\w.]*)"), QStringLiteral("meta")),
                      token(QStringLiteral(R"((?<=\bdef\s)[A-Za-z_]\w*)"), QStringLiteral("function")),
                      token(QStringLiteral(R"((?<=\bclass\s)[A-Za-z_]\w*)"), QStringLiteral("type")),
                      programWords({.keyword = "and as assert async await break case class continue def del elif "
                                               "else except finally for from global if import in is lambda match "
                                               "nonlocal not or pass raise return try while with yield",
                                    .literal = "True False None NotImplemented Ellipsis",
                                    .builtin = "int float str bool bytes list dict set tuple object type complex "
                                               "frozenset bytearray range",
                                    .self = "self cls",
                                    .function = "print len open isinstance super"}),
                      token(QStringLiteral(R"(->|:=|\*\*=?|//=?|[+\-*/%=<>!&|^~@]=?)"), QStringLiteral("operator")),
                      punctuation()});
        return grammar({QStringLiteral("python"), words("py py3 gyp"), words("py pyw pyi"), {}}, std::move(rules));
    }();
    return g;
}

const GrammarPtr& ruby()
{
    static const GrammarPtr g = [] {
        // Group 1 is the optional quote, which "\1" requires again after the word, and group 2 is
        // the word the end looks for. "<<~'SQL'" gives "'" and "SQL", and the heredoc ends at a
        // line with SQL alone, indented or not. The word must start with a capital or an
        // underscore, so the shift in "a <<b" opens nothing.
        RegionFields heredoc{QStringLiteral(R"(<<[~-]?(['"]?)([A-Z_]\w*)\1)"), QStringLiteral(R"(^[ \t]*\2$)")};
        heredoc.beginScope = QStringLiteral("meta");
        heredoc.endScope = QStringLiteral("meta");
        heredoc.endRefersToBegin = true;
        // The body gets its scope from this inner rule rather than from the region, which keeps
        // "string" off the two marker lines. The pattern fits the closing line as well, so the end
        // pattern has to be tried before it.
        heredoc.rules = list({token(QStringLiteral(R"([^\n]+)"), QStringLiteral("string"))});
        // A slash opens a regexp just after the line's start, whitespace or one of the listed
        // marks, and with no blank or "=" next. So "x = /ab/i" is a regexp, while "a / b" and
        // "a/b" are divisions. The hash-key branch of the symbol token refuses a second colon,
        // which leaves the "::" of "Foo::Bar" to the operators. Words may end in "?" or "!", so
        // "defined?" can stand in the keyword list and "empty?" stays in one piece.
        return grammar(
            {QStringLiteral("ruby"), words("rb jruby podfile gemfile"), words("rb rake gemspec podspec ru rbw thor"),
             words("Gemfile Rakefile Podfile Fastfile Brewfile Appfile Matchfile Pluginfile Vagrantfile Guardfile "
                   "Dangerfile Berksfile Capfile")},
            {token(QStringLiteral("^#!.*$"), QStringLiteral("meta")),
             region({QStringLiteral(R"(^=begin\b)"), QStringLiteral(R"(^=end\b.*$)"), QStringLiteral("comment.doc")}),
             hashComment(), region(heredoc),
             quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .rules = {hashInterpolation()}, .scope = QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .scope = QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("`"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .rules = {hashInterpolation()}, .scope = QStringLiteral("string")}),
             std::make_shared<detail::PercentLiteral>(detail::PercentLiteralFields{
                 QStringLiteral("[qwis]"), QStringLiteral("string"), false, QString()}),
             std::make_shared<detail::PercentLiteral>(detail::PercentLiteralFields{
                 QStringLiteral("[QWIx]?"), QStringLiteral("string"), true, QString()}),
             std::make_shared<detail::PercentLiteral>(detail::PercentLiteralFields{
                 QStringLiteral("r"), QStringLiteral("regexp"), true, QStringLiteral("[imxo]*")}),
             token(QStringLiteral(R"((?<=^|[\s(,=\[{;|&!])/(?![\s=])(?:\\.|[^/\\\n])*/[imxo]*)"), QStringLiteral("regexp")),
             token(QStringLiteral(R"(:(?:[A-Za-z_]\w*[?!=]?|"[^"\n]*")|(?<![\w:])[A-Za-z_]\w*:(?!:))"),
                   QStringLiteral("literal.symbol")),
             token(QStringLiteral(R"(@@?[A-Za-z_]\w*|\$[A-Za-z_]\w*|\$[!@&`'+~=/\\,;.<>_*$?:"])"), QStringLiteral("variable")),
             numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_"), .suffix = QStringLiteral("r?i?")}),
             token(QStringLiteral(R"((?<=\bdef\s)(?:self\.)?[A-Za-z_]\w*[?!=]?)"), QStringLiteral("function")),
             programWords({.keyword = "BEGIN END alias and begin break case class def defined? do else elsif end "
                                      "ensure for if in module next not or redo rescue retry return super then undef "
                                      "unless until when while yield require require_relative include extend "
                                      "attr_reader attr_writer attr_accessor private protected public raise",
                           .literal = "true false nil",
                           .self = "self",
                           .function = "puts print p lambda proc loop",
                           .word = QStringLiteral(R"([A-Za-z_]\w*[?!]?)")}),
             token(QStringLiteral(R"(=>|->|&\.|::|\.\.\.?|[+\-*/%=<>!&|^~?:]+)"), QStringLiteral("operator")),
             punctuation()});
    }();
    return g;
}

const GrammarPtr& perl()
{
    static const GrammarPtr g = [] {
        // Shared by the main rule list and the "interpolated" entry of the repository, so a
        // variable looks the same in code and in a double-quoted string. The first branch takes
        // names with their package, such as "$Foo::bar"; the others take punctuation variables
        // such as "$!" and the last-index form "$#list".
        const RulePtr variable = token(QStringLiteral(R"([$@%&]\{?\^?[A-Za-z_][\w:]*\}?|\$[0-9!@&`'+/\\,;.<>_$]|\$#\w+)"),
                                       QStringLiteral("variable"));
        // "qw" stands before "q" because a regex alternation takes the first branch that fits, and
        // "q" is a prefix of "qw". The third field is false for these two, which Perl does not
        // interpolate, and true for the operators below.
        const RulePtr qw = std::make_shared<detail::QuoteLike>(
            detail::QuoteLikeFields{QStringLiteral("qw|q"), QStringLiteral("string"), false, QString()});
        const RulePtr qq = std::make_shared<detail::QuoteLike>(
            detail::QuoteLikeFields{QStringLiteral("qq|qx"), QStringLiteral("string"), true, QString()});
        // The last field lists the modifier letters that may follow the closing delimiter, as "i"
        // does in "qr/ab/i". The string forms above leave it empty.
        const RulePtr qr = std::make_shared<detail::QuoteLike>(detail::QuoteLikeFields{
            QStringLiteral("qr|m"), QStringLiteral("regexp"), true, QStringLiteral("[msixpodualngc]*")});
        // The quotes around the word are optional but must pair up through "\1", so the word
        // itself is group 2, which the end pattern repeats. <<"END"; gives group 1 a double quote
        // and group 2 END, and the match takes the semicolon too.
        RegionFields heredoc{QStringLiteral(R"(<<~?(['"]?)([A-Z_]\w*)\1;?)"), QStringLiteral(R"(^[ \t]*\2$)")};
        heredoc.beginScope = QStringLiteral("meta");
        heredoc.endScope = QStringLiteral("meta");
        heredoc.endRefersToBegin = true;
        heredoc.rules = list({token(QStringLiteral(R"([^\n]+)"), QStringLiteral("string"))});
        // The lookbehind before "#" keeps "$#list" from turning into a comment. In the
        // substitution token group 1 holds the delimiter and the pattern requires it twice more:
        // "s/a/b/g" reads "/", "a", "/", "b", "/" and the flag "g". Each half takes backslash
        // pairs or characters other than the delimiter, so "\/" does not end it. The name given to
        // include() in the double-quoted string must equal the repository key at the end,
        // "interpolated".
        return grammar(
            {QStringLiteral("perl"), words("pl pm"), words("pl pm t psgi"), {}},
            {token(QStringLiteral("^#!.*$"), QStringLiteral("meta")),
             region({QStringLiteral(R"(^=[A-Za-z]\w*)"), QStringLiteral(R"(^=cut\b.*$)"), QStringLiteral("comment.doc")}),
             token(QStringLiteral(R"((?<![$@%\\])#.*$)"), QStringLiteral("comment")), region(heredoc),
             quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .rules = {include(QStringLiteral("interpolated"))}, .scope = QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .scope = QStringLiteral("string")}),
             qw, qq, qr,
             token(QStringLiteral(R"((?<![\w$@%&>-])(?:s|tr|y)([/|!#,])(?:\\.|(?!\1).)*\1(?:\\.|(?!\1).)*\1[msixpodualngcer]*)"),
                   QStringLiteral("regexp")),
             token(QStringLiteral(R"((?<=^|[\s(,=~!])/(?![\s=])(?:\\.|[^/\\\n])*/[msixpodualngc]*)"), QStringLiteral("regexp")),
             variable, numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_")}),
             token(QStringLiteral(R"((?<=\bsub\s)[A-Za-z_]\w*)"), QStringLiteral("function")),
             programWords({.keyword = "my our local sub if elsif else unless while until for foreach do last next "
                                      "redo return package use no require BEGIN END and or not eq ne lt gt le ge cmp "
                                      "x",
                           .literal = "undef __PACKAGE__ __FILE__ __LINE__",
                           .function = "print printf say die warn open close chomp push pop shift unshift keys "
                                       "values exists delete defined ref bless join split map grep sort scalar",
                           .capitalisedTypes = false}),
             token(QStringLiteral(R"(=~|!~|->|=>|::|\.\.|[+\-*/%=<>!&|^~?:.]+)"), QStringLiteral("operator")), punctuation()},
            {{QStringLiteral("interpolated"), list({variable})}});
    }();
    return g;
}

// Long brackets close at their own level. "--[==[" puts "==" in group 1 and endRefersToBegin
// carries it into the end pattern, so the comment runs to "]==]" and a "]]" inside is text. With
// "--[[" the group is empty and the end is "]]". Long strings work the same way without the
// dashes.
const GrammarPtr& lua()
{
    // The long comment stands before the line comment because both begin with "--"; the other
    // order would let the line comment claim the opener and leave the lines below as code. The
    // function-name token allows dots and colons, so "Account:deposit" after "function" is one
    // name.
    static const GrammarPtr g = grammar(
        {QStringLiteral("lua"), words("luau"), words("lua luau rockspec"), {}},
        {token(QStringLiteral("^#!.*$"), QStringLiteral("meta")),
         region({.begin = QStringLiteral(R"(--\[(=*)\[)"), .end = QStringLiteral(R"(\]\1\])"),
                 .scope = QStringLiteral("comment"), .endRefersToBegin = true}),
         lineComment({QStringLiteral("--"), QStringLiteral("comment")}),
         region({.begin = QStringLiteral(R"(\[(=*)\[)"), .end = QStringLiteral(R"(\]\1\])"),
                 .scope = QStringLiteral("string"), .endRefersToBegin = true}),
         dqString(), sqString(), numbers({.hex = true}),
         token(QStringLiteral(R"((?<=\bfunction\s)[A-Za-z_][\w.:]*)"), QStringLiteral("function")),
         programWords({.keyword = "and break do else elseif end for function goto if in local not or repeat return "
                                  "then until while",
                       .literal = "true false nil",
                       .self = "self",
                       .function = "print pairs ipairs require type tostring tonumber setmetatable getmetatable "
                                   "error assert pcall select",
                       .capitalisedTypes = false}),
         token(QStringLiteral(R"(\.\.\.?|[+\-*/%^#=<>~:]+)"), QStringLiteral("operator")), punctuation()});
    return g;
}

// The "#'" token comes before hashComment(), which fits the same text; without that order
// documentation lines would be ordinary comments.
const GrammarPtr& r()
{
    // A dot is part of a word here, so "data.frame" is one word and can stand in the function
    // list. Among the operators "->>" precedes "->", since the shorter form would fit first and
    // leave a stray ">". The "%...%" branch takes a named operator such as "%in%" whole.
    static const GrammarPtr g = grammar(
        {QStringLiteral("r"), words("rscript splus"), words("r rprofile"), words(".Rprofile")},
        {token(QStringLiteral("#'.*$"), QStringLiteral("comment.doc")), hashComment(),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"(`[^`\n]+`)"), QStringLiteral("variable")),
         numbers({.hex = true, .suffix = QStringLiteral("[Li]?")}),
         programWords({.keyword = "if else repeat while function for in next break return switch",
                       .literal = "TRUE FALSE NULL NA NaN Inf NA_integer_ NA_real_ NA_character_ T F",
                       .function = "library require c list data.frame print cat paste paste0 length",
                       .word = QStringLiteral(R"([A-Za-z.][\w.]*)"),
                       .capitalisedTypes = false}),
         token(QStringLiteral(R"(<<-|->>|<-|->|%[^%\n]*%|\|>|[+\-*/^=<>!&|~?:$@]+)"), QStringLiteral("operator")),
         punctuation()});
    return g;
}

const GrammarPtr& julia()
{
    static const GrammarPtr g = [] {
        // Both string rules below share these two rules: a bare "$name" is a variable, and
        // "$(...)" reads its contents with the whole grammar. The patterns cannot clash, as one
        // needs a letter or underscore after the "$" and the other a bracket.
        const Rules inner{token(QStringLiteral(R"(\$[A-Za-z_]\w*)"), QStringLiteral("variable")),
                          interpolation({QStringLiteral("$("), QStringLiteral(")"), {include(QStringLiteral("$self"))}})};
        // The block comment goes before hashComment(), since "#=" also starts with "#". The
        // character token wants a closing quote after one character or one backslash pair, so the
        // transpose mark in "A'*B" opens no literal. The symbol lookbehind refuses a word
        // character or closing bracket before the colon, so the range "i:n" holds no symbol. The
        // optional "!" keeps "push!" in one word.
        return grammar(
            {QStringLiteral("julia"), words("jl"), words("jl"), {}},
            {blockComment({QStringLiteral("#="), QStringLiteral("=#"), true, QStringLiteral("comment")}), hashComment(),
             quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .rules = inner, .scope = QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .rules = inner, .scope = QStringLiteral("string")}),
             token(QStringLiteral(R"('(?:\\.|[^'\\\n])')"), QStringLiteral("string")),
             token(QStringLiteral(R"((?<![\w)\]}']):[A-Za-z_]\w*)"), QStringLiteral("literal.symbol")),
             numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_"),
                      .suffix = QStringLiteral("(?:im|f0)?")}),
             token(QStringLiteral(R"(@[A-Za-z_]\w*)"), QStringLiteral("meta")),
             programWords({.keyword = "abstract baremodule begin break catch const continue do else elseif end "
                                      "export finally for function global if import let local macro module mutable "
                                      "primitive quote return struct try type using where while in isa",
                           .literal = "true false nothing missing NaN Inf",
                           .builtin = "Int Int8 Int16 Int32 Int64 UInt8 Float32 Float64 Bool Char String Any "
                                      "Vector Matrix Array Dict Nothing",
                           .word = QStringLiteral(R"([A-Za-z_]\w*!?)")}),
             token(QStringLiteral(R"(->|=>|::|\.\.\.|[+\-*/\\%^=<>!&|~?:.]+)"), QStringLiteral("operator")), punctuation()});
    }();
    return g;
}

// The triple-quoted string precedes the single-quote-mark one, which could read the first two
// marks as an empty string. The lookbehind for function names lists each defining word with its
// one whitespace character, so "run" is matched in "defp run" but not after two blanks.
const GrammarPtr& elixir()
{
    // A symbol has two spellings: ":ok", with no word character or colon before it, and the key
    // form "name:", which needs whitespace after the colon. Neither fits "x::integer", so "::" is
    // left to the operators. A "?" before a character makes a character code, scoped as a number,
    // as in "?a". In "valid?(x)" the word pattern takes the "?" with the word, so the bracket is
    // not read as such a code.
    static const GrammarPtr g = grammar(
        {QStringLiteral("elixir"), words("ex exs"), words("ex exs heex"), words("mix.lock")},
        {hashComment(), std::make_shared<detail::Sigils>(),
         quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .rules = {hashInterpolation()}, .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .rules = {hashInterpolation()}, .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"((?<![\w:]):(?:[A-Za-z_]\w*[?!]?|"[^"\n]*")|\b[a-z_]\w*[?!]?:(?=\s))"),
               QStringLiteral("literal.symbol")),
         token(QStringLiteral(R"(@[a-z_]\w*)"), QStringLiteral("meta")),
         token(QStringLiteral(R"(\?(?:\\.|[^\s\\]))"), QStringLiteral("number")),
         numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_")}),
         token(QStringLiteral(R"((?<=\bdef\s|\bdefp\s|\bdefmacro\s|\bdefmacrop\s)[a-z_]\w*[?!]?)"), QStringLiteral("function")),
         programWords({.keyword = "after alias and case catch cond def defp defmacro defmacrop defmodule "
                                  "defprotocol defimpl defstruct defexception defdelegate defguard do else end fn "
                                  "for if import in not or quote raise receive require rescue try unless unquote "
                                  "use when with",
                       .literal = "true false nil",
                       .self = "__MODULE__ __ENV__ __DIR__ __CALLER__",
                       .word = QStringLiteral(R"([A-Za-z_]\w*[?!]?)")}),
         token(QStringLiteral(R"(\|>|<>|->|<-|=>|::|\+\+|--|\.\.|[+\-*/=<>!&|^~\\]+)"), QStringLiteral("operator")),
         punctuation()});
    return g;
}

// Words that start with a capital or an underscore are variables, so programWords() gets a word
// pattern that starts in lower case and no type rule for capitalised words. The macro token takes
// the "?" and the name together; in "?MODULE" the name alone would look like a variable.
const GrammarPtr& erlang()
{
    // Two or three percent signs open a documentation comment, so that token stands before the
    // single "%". A based number such as "16#FF" goes before numbers(), which could stop after
    // "16". The character token takes whatever follows "$", so the quote in "$"" belongs to it and
    // opens no string. Inside strings the format token covers "~p" and, with width and precision,
    // "~.2f".
    static const GrammarPtr g = grammar(
        {QStringLiteral("erlang"), words("erl"), words("erl hrl escript"), words("rebar.config")},
        {token(QStringLiteral("%%%?.*$"), QStringLiteral("comment.doc")),
         lineComment({QStringLiteral("%"), QStringLiteral("comment")}),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .rules = {token(QStringLiteral("~[-0-9.*]*[a-zA-Z~#+]"), QStringLiteral("string.escape"))},
                       .scope = QStringLiteral("string")}),
         // A quoted atom never starts at an escaped quote, so a line of unclosed atoms is read
         // once, not again from every quote in it (atoms may be long: no bound on the length).
         token(QStringLiteral(R"((?<!\\)'(?:\\.|[^'\\\n])*')"), QStringLiteral("literal.symbol")),
         token(QStringLiteral(R"(\$(?:\\.|.))"), QStringLiteral("number")),
         token(QStringLiteral(R"((?<![\w.])\d+#[0-9A-Za-z]+)"), QStringLiteral("number")), numbers({}),
         token(QStringLiteral(R"(^-[a-z_]\w*)"), QStringLiteral("meta")),
         token(QStringLiteral(R"(\?[A-Za-z_]\w*)"), QStringLiteral("meta")),
         token(QStringLiteral(R"((?<![\w@])[A-Z_][\w@]*)"), QStringLiteral("variable")),
         programWords({.keyword = "after and andalso band begin bnot bor bsl bsr bxor case catch cond div end fun "
                                  "if let not of or orelse receive rem try when xor maybe else",
                       .literal = "true false undefined ok error",
                       .word = QStringLiteral(R"([a-z][\w@]*)"),
                       .capitalisedTypes = false}),
         token(QStringLiteral(R"(->|<-|=>|:=|\|\||::|[+\-*/=<>!|#:]+)"), QStringLiteral("operator")), punctuation()});
    return g;
}

const GrammarPtr& haskell()
{
    // The word pattern includes the prime, so "foldl'" is one word and its quote is not free to
    // start a character literal. A literal holds one plain character, or a backslash and one or
    // more characters that are not quotes, which covers long escapes such as '\DEL'.
    static const GrammarPtr g = grammar(
        {QStringLiteral("haskell"), words("hs"), words("hs lhs"), {}},
        {region({QStringLiteral(R"(\{-#)"), QStringLiteral(R"(#-\})"), QStringLiteral("meta")}),
         blockComment({QStringLiteral("{-"), QStringLiteral("-}"), true, QStringLiteral("comment")}),
         token(QStringLiteral(R"(--(?![!#$%&*+./<=>?@\\^|~:]).*$)"), QStringLiteral("comment")),
         dqString(), token(QStringLiteral(R"('(?:\\[^']+|[^'\\\n])')"), QStringLiteral("string")),
         numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_")}),
         programWords({.keyword = "case class data default deriving do else family forall foreign if import in "
                                  "infix infixl infixr instance let module newtype of qualified then type where as "
                                  "hiding mdo rec proc",
                       .literal = "True False Nothing Just Left Right LT EQ GT",
                       .builtin = "Int Integer Float Double Char String Bool Maybe Either IO",
                       .word = QStringLiteral(R"([A-Za-z_][\w']*)")}),
         token(QStringLiteral(R"([!#$%&*+./<=>?@\\^|~:-]+)"), QStringLiteral("operator")), punctuation()});
    return g;
}

// The "(**" comment stands before "(*", which fits the same opener. A quoted string carries its
// tag: "{sql|" puts "sql" in group 1 and ends at "|sql}", so a "|}" inside it is text. With the
// bare "{|" the group is empty and "|}" is the end.
const GrammarPtr& ocaml()
{
    // A character literal needs its closing quote right after one character or one listed escape,
    // such as '\n', '\065' or '\x41'. The type variable in "'a list" has no such quote and so is
    // not read as a string. Words may contain primes, which keeps "x'" whole. An attribute runs
    // from "[@" or "[@@" to the first "]" on the same line.
    static const GrammarPtr g = grammar(
        {QStringLiteral("ocaml"), words("ml"), words("ml mli"), {}},
        {blockComment({QStringLiteral("(**"), QStringLiteral("*)"), true, QStringLiteral("comment.doc")}),
         blockComment({QStringLiteral("(*"), QStringLiteral("*)"), true, QStringLiteral("comment")}),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         region({.begin = QStringLiteral(R"(\{([a-z_]*)\|)"), .end = QStringLiteral(R"(\|\1\})"),
                 .scope = QStringLiteral("string"), .endRefersToBegin = true}),
         token(QStringLiteral(R"('(?:\\(?:[\\'"ntbr ]|\d{3}|x[0-9a-fA-F]{2})|[^'\\\n])')"), QStringLiteral("string")),
         numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_"), .suffix = QStringLiteral("[lLn]?")}),
         token(QStringLiteral(R"(\[@@?[^\]\n]*\])"), QStringLiteral("meta")),
         programWords({.keyword = "and as assert begin class constraint do done downto else end exception external "
                                  "for fun function functor if in include inherit initializer lazy let match method "
                                  "module mutable new nonrec object of open or private rec sig struct then to try "
                                  "type val virtual when while with",
                       .literal = "true false None Some Ok Error",
                       .builtin = "int float bool char string unit list array option ref exn",
                       .word = QStringLiteral(R"([A-Za-z_][\w']*)")}),
         token(QStringLiteral(R"(->|<-|:=|::|;;|[+\-*/=<>@^|&!~?:%.$]+)"), QStringLiteral("operator")), punctuation()});
    return g;
}

// The "///" rule comes before slashComment(), whose "//" fits the same place. String forms differ
// in how a quote is written inside: the "@" form doubles it, the plain and "$" forms use a
// backslash, and the triple-quoted form has no escape at all.
const GrammarPtr& fsharp()
{
    // A string prefix is a regular expression, which is why the dollar is written "\$"; a bare one
    // would mean the end of a line. The "$" form reads the contents of "{...}" with the whole
    // grammar through "$self". The character token needs a closing quote, so the type parameter
    // "'a" is left alone, and "[<Literal>]" is taken as one attribute.
    static const GrammarPtr g = grammar(
        {QStringLiteral("fsharp"), words("fs f#"), words("fs fsi fsx"), {}},
        {lineComment({QStringLiteral("///"), QStringLiteral("comment.doc")}),
         blockComment({QStringLiteral("(*"), QStringLiteral("*)"), true, QStringLiteral("comment")}), slashComment(),
         token(QStringLiteral(R"(^[ \t]*#(?:if|else|endif|light|load|r|nowarn|define|undef)\b.*$)"), QStringLiteral("meta")),
         quotedString({.quote = QStringLiteral("\"\"\""), .multiline = true, .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("@"), .doubled = true,
                       .multiline = true, .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral(R"(\$)"), .escape = QStringLiteral(R"(\)"),
                       .rules = {interpolation({QStringLiteral("{"), QStringLiteral("}"), {include(QStringLiteral("$self"))}})},
                       .scope = QStringLiteral("string")}),
         dqString(), token(QStringLiteral(R"('(?:\\.|[^'\\\n])')"), QStringLiteral("string")),
         token(QStringLiteral(R"(\[<[^>\n]*>\])"), QStringLiteral("meta")),
         numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_"),
                  .suffix = QStringLiteral("(?:[yslLnuUmMfF]|uy|us|ul|UL|LF)?")}),
         programWords({.keyword = "abstract and as assert base begin class default delegate do done downcast downto "
                                  "elif else end exception extern false finally fixed for fun function global if in "
                                  "inherit inline interface internal lazy let match member module mutable namespace "
                                  "new not null of open or override private public rec return select static struct "
                                  "then to true try type upcast use val void when while with yield",
                       .literal = "true false null None Some Ok Error",
                       .builtin = "int float bool char string unit list array option seq decimal byte int64 obj",
                       .self = "this",
                       .word = QStringLiteral(R"([A-Za-z_][\w']*)")}),
         token(QStringLiteral(R"(->|<-|:=|::|\|>|<\||>>|<<|[+\-*/=<>@^|&!~?:%.$]+)"), QStringLiteral("operator")),
         punctuation()});
    return g;
}

// The "#_" mark alone gets the comment scope; the form after it is coloured as usual. A regexp
// starts one character before its quote, so the plain string rule ahead of it in the list cannot
// claim it at the "#".
const GrammarPtr& clojure()
{
    // The first word after "(" decides what a list is. The keyword token comes before the function
    // token, which fits any head word: "(if x" gives a keyword and "(map f" a function. The
    // lookahead for whitespace or ")" makes "when" fail on "when-not", so the longer branch gets
    // its turn. The literal token refuses symbol characters on both sides, which keeps "nil?" out.
    // Character names stand before the single-character branch, or "\newline" would end after
    // "\n", and "\"" takes the quote so that no string opens there.
    static const GrammarPtr g = grammar(
        {QStringLiteral("clojure"), words("clj cljs cljc edn"), words("clj cljs cljc edn"), {}},
        {lineComment({QStringLiteral(";"), QStringLiteral("comment")}),
         token(QStringLiteral("#_"), QStringLiteral("comment")),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("#"), .escape = QStringLiteral(R"(\)"),
                       .multiline = true, .scope = QStringLiteral("regexp")}),
         token(QStringLiteral(R"(\\(?:newline|space|tab|return|backspace|formfeed|u[0-9a-fA-F]{4}|.))"), QStringLiteral("string")),
         token(QStringLiteral(R"(::?[\w.*+!?<>=/-]+)"), QStringLiteral("literal.symbol")),
         token(QStringLiteral(R"((?<![\w.])[+-]?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?[MN]?(?:/\d+)?(?![\w.]))"), QStringLiteral("number")),
         token(QStringLiteral(R"(\^[\w.:-]+|#\?@?)"), QStringLiteral("meta")),
         token(QStringLiteral(R"((?<=\()(?:def[\w-]*|fn|let|loop|recur|if|when|when-not|cond|case|do|ns|require|)"
                              "import|try|catch|finally|throw|quote|var|new|set!|binding|doseq|dotimes|for|and|or|"
                              R"(not)(?=[\s)]))"),
               QStringLiteral("keyword")),
         token(QStringLiteral(R"((?<![\w*+!?<>=/-])(?:true|false|nil)(?![\w*+!?<>=/-]))"), QStringLiteral("literal")),
         token(QStringLiteral(R"((?<=\()[\w.*+!?<>=/-]+)"), QStringLiteral("function")),
         token(QStringLiteral("['`~@^]|#(?=[({])"), QStringLiteral("operator")),
         token(QStringLiteral(R"([()\[\]{}])"), QStringLiteral("punctuation"))});
    return g;
}

} // namespace orin::highlight::languages
