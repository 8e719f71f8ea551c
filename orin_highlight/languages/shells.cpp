// Shells and build files: bash, batch, powershell, dockerfile, makefile, cmake, nginx.
#include "orin_highlight/languages/common.h"
#include "orin_highlight/languages/languages.h"

namespace orin::highlight::languages {

// The static local is built by the lambda on the first call, and C++ guarantees that one thread
// does so while others wait. Later calls return a reference to the same grammar, so the pattern
// setup is paid for once.
const GrammarPtr& bash()
{
    static const GrammarPtr g = [] {
        // Zero-width guard for tokens that count only at the start of a word. The separator before
        // them is tested but not consumed, so it can still be scoped as an operator. In "a#b" the
        // hash follows a letter, so the comment rule that uses this prefix does not match.
        const QString lead = QStringLiteral(R"((?<=^|[\s;|&(]))");
        // For "cat <<'EOF' > out" the groups are 1 "<<", 2 the quote, 3 "EOF" and 4 " > out".
        // Group 2 is matched again after the name, so the quotes must agree. The lookbehind stops
        // the last two characters of "<<<" from opening a heredoc when a quoted word follows.
        RegionFields quotedHeredoc{QStringLiteral(R"((?<!<)(<<-?)[ \t]*(['"])([A-Za-z_][\w-]*)\2([^\n]*))"),
                                   QStringLiteral(R"(^\t*\3$)")};
        quotedHeredoc.endScope = QStringLiteral("meta");
        quotedHeredoc.beginCaptures = {{1, QStringLiteral("operator")}, {3, QStringLiteral("meta")}};
        // The end pattern has no groups of its own, so its \3 can only mean the delimiter captured
        // by the begin match. Adding a group before the delimiter means renumbering both the end
        // pattern and beginCaptures.
        quotedHeredoc.endRefersToBegin = true;
        // A quoted delimiter turns off expansion in the shell, so the body is plain string text
        // with no variables included.
        quotedHeredoc.rules = list({token(QStringLiteral(R"([^\n]+)"), QStringLiteral("string"))});
        // There is no quote group here, which makes the delimiter group 2 rather than 3.
        RegionFields heredoc{QStringLiteral(R"((?<!<)(<<-?)[ \t]*\\?([A-Za-z_][\w-]*)([^\n]*))"),
                             QStringLiteral(R"(^\t*\2$)")};
        heredoc.endScope = QStringLiteral("meta");
        heredoc.beginCaptures = {{1, QStringLiteral("operator")}, {2, QStringLiteral("meta")}};
        heredoc.endRefersToBegin = true;
        // Plain text stops before a dollar sign, backtick or backslash, so that escapes and
        // expansions can start in the middle of a line. Widening this class would swallow them as
        // string.
        heredoc.rules = list({token(QStringLiteral(R"([^$`\\\n]+)"), QStringLiteral("string")),
                              token(QStringLiteral(R"(\\[$`\\\n])"), QStringLiteral("string.escape")),
                              include(QStringLiteral("variables"))});
        RegionFields dollarQuote{QStringLiteral(R"(\$')"), QStringLiteral("'"), QStringLiteral("string")};
        // Takes a backslash and the next character as a pair, so the quote in $'it\'s' is not left
        // over to read as the closing one.
        dollarQuote.rules = list({token(QStringLiteral(R"(\\.)"), QStringLiteral("string.escape"))});
        // Has no inner rules because a backslash is literal between single quotes: 'a\' is already
        // complete.
        RegionFields single{QStringLiteral("'"), QStringLiteral("'"), QStringLiteral("string")};
        RegionFields doubleQuoted{QStringLiteral("\""), QStringLiteral("\""), QStringLiteral("string")};
        // Only the characters that a backslash really escapes inside double quotes are listed. In
        // "\$HOME" the dollar is consumed with its backslash and starts no variable, while "\d"
        // stays ordinary string text.
        doubleQuoted.rules = list({token(QStringLiteral(R"(\\[\\"$`\n])"), QStringLiteral("string.escape")),
                                   include(QStringLiteral("variables"))});
        RegionFields backtick{QStringLiteral("`"), QStringLiteral("`"), QStringLiteral("interpolation")};
        // Including the whole grammar lets the commands inside be highlighted like top-level ones.
        backtick.rules = list({include(QStringLiteral("$self"))});
        // Its opening "$((" also matches the "$(" of the substitution region below, so this region
        // is listed ahead of that one under "variables". Keep the more specific one first.
        RegionFields arithmetic{QStringLiteral(R"(\$\(\()"), QStringLiteral(R"(\)\))"), QStringLiteral("interpolation")};
        arithmetic.rules = list({include(QStringLiteral("$self"))});
        RegionFields substitution{QStringLiteral(R"(\$\()"), QStringLiteral(R"(\))"), QStringLiteral("interpolation")};
        // Nested brackets are consumed as regions of their own, so their closing bracket does not
        // end the substitution. In "$( (cd a; ls) )" the first ")" belongs to the inner pair and
        // the second closes the outer one. The parens region includes itself, so this holds at
        // greater depth.
        substitution.rules = list({include(QStringLiteral("parens")), include(QStringLiteral("$self"))});
        RegionFields braced{QStringLiteral(R"(\$\{)"), QStringLiteral(R"(\})"), QStringLiteral("variable")};
        RegionFields parens{QStringLiteral(R"(\()"), QStringLiteral(R"(\))")};
        parens.rules = list({include(QStringLiteral("parens")), include(QStringLiteral("$self"))});

        KeywordFields w;
        // The lookbehind rejects words that are part of a path, option or variable, so "test" in
        // "/usr/bin/test" is not taken for the builtin. Hyphens belong to the word, so "for-each"
        // is looked up whole and does not count as "for".
        w.word = QStringLiteral(R"((?<![\w$/.-])[A-Za-z_][\w-]*)");
        w.keywords = {
            {QStringLiteral("keyword"), words("case coproc do done elif else esac fi for function if in select then "
                                              "time until while")},
            {QStringLiteral("function"),
             words("alias bg break builtin cd command continue declare echo eval exec exit export fg getopts hash "
                   "jobs kill let local printf pwd read readonly return set shift source test trap type typeset "
                   "ulimit umask unalias unset wait")},
            {QStringLiteral("literal"), words("true false")},
        };
        // Recognises a definition such as "deploy ()" by looking ahead for the empty brackets,
        // which are left unconsumed.
        w.rules = {token(QStringLiteral(R"([A-Za-z_][\w-]*(?=[ \t]*\([ \t]*\)))"), QStringLiteral("function"))};

        // The last argument defines the lists that the include() calls here and above refer to by
        // name, so a renamed list must be changed in both places. The assignment rule accepts
        // "X=1" and "X+=1" but not "X==1", because its lookahead refuses a second equals sign.
        return grammar({QStringLiteral("bash"), words("sh shell zsh console"), words("sh bash zsh"), {}},
                       {token(QStringLiteral("^#!.*$"), QStringLiteral("meta")),
                        token(lead + QStringLiteral("#.*$"), QStringLiteral("comment")),
                        include(QStringLiteral("heredocs")), token(QStringLiteral(R"(\\[\s\S])")),
                        include(QStringLiteral("strings")), include(QStringLiteral("variables")),
                        token(lead + QStringLiteral(R"([A-Za-z_]\w*(?=\+?=(?!=)))"), QStringLiteral("variable")),
                        token(lead + QStringLiteral(R"(--?[A-Za-z][\w-]*)"), QStringLiteral("attribute")),
                        token(QStringLiteral(R"((?<![\w.-])\d+(?![\w.]))"), QStringLiteral("number")),
                        keywords(std::move(w)),
                        token(QStringLiteral(R"(&&|\|\||;;|[|&;]|[<>]{1,2}&?)"), QStringLiteral("operator"))},
                       {{QStringLiteral("heredocs"), list({region(quotedHeredoc), region(heredoc)})},
                        {QStringLiteral("strings"),
                         list({region(dollarQuote), region(single), region(doubleQuoted), region(backtick)})},
                        {QStringLiteral("variables"),
                         list({region(arithmetic), region(substitution), region(braced),
                               token(QStringLiteral(R"(\$(?:[A-Za-z_]\w*|[0-9@*#?$!-]))"), QStringLiteral("variable"))})},
                        {QStringLiteral("parens"), list({region(parens)})}});
    }();
    return g;
}

// A label needs a letter or underscore after its colon, so "::" can only be a comment. Variables
// cover four spellings: "%%i", "%~1", "%PATH%" and "!x!". A switch needs whitespace before its
// slash, which keeps "a/b" from being marked.
const GrammarPtr& batch()
{
    static const GrammarPtr g = grammar(
        {QStringLiteral("batch"), words("bat cmd dos"), words("bat cmd"), {}},
        {token(QStringLiteral(R"(^[ \t]*(?:@?rem\b|::).*$)"), QStringLiteral("comment")),
         token(QStringLiteral(R"(^[ \t]*:[A-Za-z_]\w*)"), QStringLiteral("function")),
         quotedString({.quote = QStringLiteral("\""), .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"(%%~?[A-Za-z]|%~?\d|%[A-Za-z_][\w]*%|![A-Za-z_][\w]*!)"), QStringLiteral("variable")),
         token(QStringLiteral(R"((?<=\s)/[A-Za-z?]+)"), QStringLiteral("attribute")),
         numbers({}),
         programWords({.keyword = "if else for in do goto call exit setlocal endlocal not exist defined errorlevel "
                                  "equ neq lss leq gtr geq shift",
                       .function = "echo set cd pushd popd copy del move mkdir rmdir type start pause cls title "
                                   "choice find findstr xcopy",
                       .capitalisedTypes = false}),
         token(QStringLiteral("[@&|<>()=]+"), QStringLiteral("operator"))},
        {}, true);
    return g;
}

const GrammarPtr& powershell()
{
    static const GrammarPtr g = [] {
        // Shared by the top-level rules and the double-quoted string. Colons are part of the name
        // so that "$env:PATH" is one token.
        const RulePtr variable = token(QStringLiteral(R"(\$(?:\{[^{}]*\}|[A-Za-z_][\w:]*|[$?^_]))"), QStringLiteral("variable"));
        const RulePtr subExpression =
            interpolation({QStringLiteral("$("), QStringLiteral(")"), {include(QStringLiteral("$self"))}});
        // The operator list comes before the general "-Name" attribute rule because both match
        // "-eq" after a space. Its closing \b keeps "-in" from matching the start of
        // "-InputObject". The word pattern takes an optional hyphenated part, so "foreach-object"
        // is not looked up as the keyword "foreach". A here-string closes only on a quote and at
        // sign at the start of a line, so quotes inside it are harmless.
        return grammar(
            {QStringLiteral("powershell"), words("ps1 pwsh ps posh"), words("ps1 psm1 psd1"), {}},
            {region({QStringLiteral("<#"), QStringLiteral("#>"), QStringLiteral("comment.doc")}), hashComment(),
             region({QStringLiteral("@\""), QStringLiteral("^\"@"), QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral("`"), .multiline = true,
                           .rules = {variable, subExpression}, .scope = QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("'"), .doubled = true, .multiline = true, .scope = QStringLiteral("string")}),
             variable, token(QStringLiteral(R"(\[[A-Za-z_][\w.]*(?:\[\])?\])"), QStringLiteral("type")),
             token(QStringLiteral(R"((?<![\w-])-(?:eq|ne|gt|ge|lt|le|like|notlike|match|notmatch|contains|in|notin|and|or|not|is|isnot|as|replace|split|join|f)\b)"),
                   QStringLiteral("operator")),
             token(QStringLiteral(R"((?<=\s)-[A-Za-z][\w]*)"), QStringLiteral("attribute")), numbers({.hex = true}),
             token(QStringLiteral(R"((?<![\w-])[A-Za-z]+-[A-Za-z][\w]*)"), QStringLiteral("function")),
             programWords({.keyword = "begin break catch class continue data do dynamicparam else elseif end enum "
                                      "exit filter finally for foreach function if in param process return switch "
                                      "throw trap try until using while",
                           .literal = "true false null",
                           .word = QStringLiteral(R"([A-Za-z_][\w]*(?:-[A-Za-z][\w]*)?)")}),
             token(QStringLiteral("[+*/%=<>!&|]+|-(?![A-Za-z])"), QStringLiteral("operator")), punctuation()},
            {}, true);
    }();
    return g;
}

const GrammarPtr& dockerfile()
{
    // Comments and instructions are anchored to the line start after optional blanks, so the hash
    // in "RUN echo #x" opens no comment. "AS" is separate because it appears mid-line, as in "FROM
    // node AS build".
    static const GrammarPtr g = grammar(
        {QStringLiteral("dockerfile"), words("docker containerfile"), words("dockerfile"),
         words("Dockerfile Containerfile")},
        {token(QStringLiteral(R"(^[ \t]*#.*$)"), QStringLiteral("comment")),
         token(QStringLiteral(R"(^[ \t]*(?:FROM|RUN|CMD|LABEL|MAINTAINER|EXPOSE|ENV|ADD|COPY|ENTRYPOINT|VOLUME|USER|)"
                              R"(WORKDIR|ARG|ONBUILD|STOPSIGNAL|HEALTHCHECK|SHELL)\b)"),
               QStringLiteral("keyword")),
         token(QStringLiteral(R"((?<=\s)AS\b)"), QStringLiteral("keyword")), dqString(), sqString(),
         token(QStringLiteral(R"(\$\{[^{}]*\}|\$[A-Za-z_]\w*)"), QStringLiteral("variable")),
         token(QStringLiteral(R"((?<=\s)--[A-Za-z][\w-]*)"), QStringLiteral("attribute")), numbers({}),
         token(QStringLiteral(R"(&&|\|\||[|;\\=])"), QStringLiteral("operator"))},
        {}, true);
    return g;
}

const GrammarPtr& makefile()
{
    // Lookaheads tell variables from targets. "CC := gcc" fits the variable rule, and the target
    // rule refuses it because its colon is followed by an equals sign; "all: main.o" fits only the
    // target rule. A target cannot start with whitespace, so tab-indented recipe lines are left
    // out. Both interpolations include the whole grammar, so in "$(sort $(SRC))" the inner bracket
    // closes only the inner reference.
    static const GrammarPtr g = grammar(
        {QStringLiteral("makefile"), words("make mk mak"), words("mk mak"), words("Makefile GNUmakefile makefile")},
        {hashComment(),
         token(QStringLiteral("^(?:ifeq|ifneq|ifdef|ifndef|else|endif|include|-include|sinclude|define|endef|export|"
                              R"(unexport|override|vpath)\b)"),
               QStringLiteral("keyword")),
         token(QStringLiteral(R"(^[A-Za-z_][\w.-]*(?=\s*(?:[:+?!]?=)))"), QStringLiteral("variable")),
         token(QStringLiteral(R"(^[^\s:#=][^:#=\r\n]*(?=:(?!=)))"), QStringLiteral("function")),
         interpolation({QStringLiteral("$("), QStringLiteral(")"), {include(QStringLiteral("$self"))}}),
         interpolation({QStringLiteral("${"), QStringLiteral("}"), {include(QStringLiteral("$self"))}}),
         token(QStringLiteral(R"(\$[@<^?*%+|]|\$\$)"), QStringLiteral("variable")), dqString(), sqString(),
         token(QStringLiteral(R"(:=|::=|\?=|\+=|!=|=|:|\|)"), QStringLiteral("operator"))});
    return g;
}

const GrammarPtr& cmake()
{
    // Bracket comments and strings capture their equals signs and require the same number to
    // close: "[==[ a ]=] b ]==]" runs to the final "]==]". The bracket comment precedes the hash
    // comment because both start with "#". Literals precede the upper-case attribute rule, which
    // would also match "TRUE". Variable patterns exclude inner braces, so in "${a_${b}}" only
    // "${b}" matches.
    static const GrammarPtr g = grammar(
        {QStringLiteral("cmake"), words("cmakelists"), words("cmake"), words("CMakeLists.txt")},
        {region({.begin = QStringLiteral(R"(#\[(=*)\[)"), .end = QStringLiteral(R"(\]\1\])"),
                 .scope = QStringLiteral("comment"), .endRefersToBegin = true}),
         hashComment(),
         region({.begin = QStringLiteral(R"(\[(=*)\[)"), .end = QStringLiteral(R"(\]\1\])"),
                 .scope = QStringLiteral("string"), .endRefersToBegin = true}),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .rules = {token(QStringLiteral(R"(\$\{[^{}]*\})"), QStringLiteral("variable"))},
                       .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"(\$(?:ENV|CACHE)?\{[^{}]*\})"), QStringLiteral("variable")),
         token(QStringLiteral(R"(\b[A-Za-z_]\w*(?=\s*\())"), QStringLiteral("function")),
         token(QStringLiteral(R"(\b(?:ON|OFF|TRUE|FALSE|YES|NO|AND|OR|NOT|NOTFOUND)\b)"), QStringLiteral("literal")),
         token(QStringLiteral(R"(\b[A-Z][A-Z0-9_]+\b)"), QStringLiteral("attribute")), numbers({}), punctuation()});
    return g;
}

const GrammarPtr& nginx()
{
    static const GrammarPtr g = grammar(
        {QStringLiteral("nginx"), words("nginxconf"), {}, words("nginx.conf")},
        {hashComment(), dqString(), sqString(),
         token(QStringLiteral(R"(\$[A-Za-z_]\w*|\$\{[A-Za-z_]\w*\})"), QStringLiteral("variable")),
         token(QStringLiteral(R"((?<=^|[\s{;])[A-Za-z_][\w]*(?=\s))"), QStringLiteral("keyword")),
         token(QStringLiteral(R"((?<![\w.])\d+(?:\.\d+)*[kKmMgGsshdwy]?(?![\w.]))"), QStringLiteral("number")),
         token(QStringLiteral(R"(\b(?:on|off)\b)"), QStringLiteral("literal")), token(QStringLiteral("[{};]"), QStringLiteral("punctuation"))});
    return g;
}

} // namespace orin::highlight::languages
