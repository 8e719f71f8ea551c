// Data, configuration and other languages: latex, nasm, sql, diff, ini, toml, yaml, hcl,
// generic and plaintext; and the list of all built-in grammars.
#include "orin_highlight/languages/common.h"
#include "orin_highlight/languages/languages.h"

namespace orin::highlight::languages {

// Several openers overlap here, so the order of the rules matters. The comment environment stands
// before the general begin/end token, which also fits "\begin{comment}", and the "$$" region
// stands before the "$" one, whose opener fits the first half of "$$". Inside both kinds of maths,
// "\\." takes "\$" as a pair, so the escaped dollar is not left over as an end mark.
const GrammarPtr& latex()
{
    // The begin/end token has no scope of its own and colours by group: in "\begin{itemize}" group
    // 1 "\begin" is a keyword and group 3 "itemize" a type, while the braces in groups 2 and 4 get
    // nothing. A length is taken with its unit or not at all: "12pt" matches whole, but "12px"
    // fails, as the lookahead refuses a letter after the digits.
    static const GrammarPtr g = grammar(
        {QStringLiteral("latex"), words("tex"), words("tex sty cls ltx bib"), {}},
        {lineComment({QStringLiteral("%"), QStringLiteral("comment")}),
         region({QStringLiteral(R"(\\begin\{comment\})"), QStringLiteral(R"(\\end\{comment\})"), QStringLiteral("comment")}),
         token(QStringLiteral(R"((\\(?:begin|end))(\{)([^}\n]*)(\}))"), std::nullopt,
               {{1, QStringLiteral("keyword")}, {3, QStringLiteral("type")}}),
         token(QStringLiteral(R"(\\(?:[A-Za-z@]+\*?|.))"), QStringLiteral("keyword")),
         region({.begin = QStringLiteral(R"(\$\$)"), .end = QStringLiteral(R"(\$\$)"), .scope = QStringLiteral("string"),
                 .rules = list({token(QStringLiteral(R"(\\[A-Za-z]+|\\.)"), QStringLiteral("function"))})}),
         region({.begin = QStringLiteral(R"(\$)"), .end = QStringLiteral(R"(\$)"), .scope = QStringLiteral("string"),
                 .rules = list({token(QStringLiteral(R"(\\[A-Za-z]+|\\.)"), QStringLiteral("function"))})}),
         token(QStringLiteral(R"(@[A-Za-z]+(?=\s*[{(]))"), QStringLiteral("keyword")),
         token(QStringLiteral(R"((?<![\w.])\d+(?:\.\d+)?(?:pt|em|ex|cm|mm|in|bp|pc|sp|mu)?(?![\w.]))"), QStringLiteral("number")),
         token(QStringLiteral(R"([{}\[\]])"), QStringLiteral("punctuation")),
         token(QStringLiteral("[&~^_#]"), QStringLiteral("operator"))});
    return g;
}

// The word lists are all lower case, so "MOV" relies on the final argument, which sets
// caseInsensitive. Single-quoted strings have no escape, so a backslash before the closing quote
// does not keep them open; double-quoted and backquoted ones do have it.
const GrammarPtr& nasm()
{
    // The number branches run from hexadecimal through binary and octal to decimal, because the
    // base may be told by the last letter. "10b" fails the hexadecimal branches for want of an "h"
    // and is taken as binary, while "10bh" is hexadecimal in full. The closing lookahead refuses
    // part of a word, so "12z" is no number. The word pattern allows dots, which makes ".data" one
    // word.
    static const GrammarPtr g = grammar(
        {QStringLiteral("nasm"), words("asm x86asm assembly"), words("asm nasm s"), {}},
        {lineComment({QStringLiteral(";"), QStringLiteral("comment")}),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("'"), .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("`"), .escape = QStringLiteral(R"(\)"), .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"(^[ \t]*%[A-Za-z]+\b.*$)"), QStringLiteral("meta")),
         token(QStringLiteral(R"(^[ \t]*\.?[A-Za-z_$?][\w$?.@]*:)"), QStringLiteral("function")),
         token(QStringLiteral(R"((?<![\w$.])(?:0[xXhH][0-9a-fA-F_]+|\$[0-9][0-9a-fA-F_]*|[0-9][0-9a-fA-F_]*[hH]|)"
                              R"(0[bByY][01_]+|[01_]+[bByY]|0[oOqQ][0-7_]+|[0-7_]+[oOqQ]|\d[\d_]*(?:\.\d+)?(?:e[+-]?\d+)?)(?![\w$]))"),
               QStringLiteral("number")),
         programWords({.keyword = "section segment global extern bits default org align times db dw dd dq dt do dy "
                                  "resb resw resd resq equ incbin byte word dword qword tword ptr rel abs",
                       .builtin = "rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15 eax ebx ecx edx esi "
                                  "edi ebp esp ax bx cx dx si di bp sp al ah bl bh cl ch dl dh cs ds es fs gs ss rip "
                                  "xmm0 xmm1 xmm2 xmm3 xmm4 xmm5 xmm6 xmm7 ymm0 ymm1",
                       .function = "mov movzx movsx lea push pop call ret jmp je jne jz jnz jg jge jl jle ja jae jb "
                                   "jbe cmp test add sub mul imul div idiv inc dec and or xor not neg shl shr sal sar "
                                   "rol ror nop int syscall leave enter loop cld std rep movsb stosb xchg cmove cmovne",
                       .word = QStringLiteral(R"([A-Za-z_.][\w.]*)"),
                       .capitalisedTypes = false}),
         token(QStringLiteral(R"([+\-*/%<>=!&|^~]+)"), QStringLiteral("operator")),
         token(QStringLiteral(R"([\[\](),:])"), QStringLiteral("punctuation"))},
        {}, true);
    return g;
}

// A dollar-quoted string ends at the tag that opened it: with endRefersToBegin the "\1" in the end
// pattern stands for the begin's group 1, so "$body$" runs to the next "$body$" and a "$$" inside
// is text. Ordinary strings set no escape and use doubled instead, so "'it''s'" is one string and
// a backslash is a plain character.
const GrammarPtr& sql()
{
    // Quoted names, in double quotes, backquotes or square brackets, share the variable scope with
    // parameters such as "@id", ":id", "$1" and "?". A parameter needs a letter straight after its
    // colon, so the first colon of "x::int" cannot start one and the operator pattern can take
    // "::" whole. The last argument turns on caseInsensitive for the lower-case word lists.
    static const GrammarPtr g = grammar(
        {QStringLiteral("sql"), words("postgresql postgres mysql sqlite plsql tsql"), words("sql"), {}},
        {lineComment({QStringLiteral("--"), QStringLiteral("comment")}), hashComment(), cBlockComment(),
         quotedString({.quote = QStringLiteral("'"), .prefix = QStringLiteral("[ENXB]?"), .doubled = true,
                       .multiline = true, .scope = QStringLiteral("string")}),
         region({.begin = QStringLiteral(R"(\$([A-Za-z_]\w*)?\$)"), .end = QStringLiteral(R"(\$\1\$)"),
                 .scope = QStringLiteral("string"), .endRefersToBegin = true}),
         token(QStringLiteral(R"("(?:""|[^"\n])*"|`[^`\n]*`|\[[^\[\]\n]*\])"), QStringLiteral("variable")),
         token(QStringLiteral(R"([@:$?][A-Za-z_]\w*|\?\d*|\$\d+)"), QStringLiteral("variable")),
         numbers({.hex = true}),
         programWords({.keyword = "add all alter and any as asc begin between by cascade case check column commit "
                                  "constraint create cross database default delete desc distinct drop else end "
                                  "exists explain foreign from full function group having if in index inner insert "
                                  "intersect into is join key left like limit not null offset on or order outer "
                                  "over partition primary procedure references replace return returns right "
                                  "rollback select set table then to transaction trigger truncate union unique "
                                  "update using values view when where window with recursive",
                       .literal = "true false null unknown",
                       .builtin = "bigint binary bit blob boolean char date datetime decimal double float int "
                                  "integer interval json jsonb numeric real serial smallint text time timestamp "
                                  "uuid varchar",
                       .function = "count sum avg min max coalesce nullif cast now lower upper length substring "
                                   "round abs",
                       .capitalisedTypes = false}),
         token(QStringLiteral(R"(::|\|\||[+\-*/%=<>!~^&|]+)"), QStringLiteral("operator")), punctuation()},
        {}, true);
    return g;
}

// Each pattern is anchored at the start of a line and runs to its end, so a line gets one scope or
// none; a context line that starts with a blank fits none of them. The "+++" and "---" headers
// must come before the addition and deletion patterns, which fit their first character too.
const GrammarPtr& diff()
{
    // A header needs a blank after its three marks. That leaves "+++i;", which is the added line
    // "++i;", to the addition pattern. The fourth token also takes the commands of a plain diff,
    // such as "12,14c15": a line or range, one of a, c or d, then another line or range.
    static const GrammarPtr g = grammar(
        {QStringLiteral("diff"), words("patch"), words("diff patch"), {}},
        {token(QStringLiteral(R"(^(?:diff|index|Index:|similarity|rename|new file|deleted file|old mode|new mode)\b.*$)"),
               QStringLiteral("meta")),
         token(QStringLiteral(R"(^(?:\+\+\+|---)(?=[ \t]).*$)"), QStringLiteral("meta")),
         token(QStringLiteral("^@@.*@@.*$"), QStringLiteral("meta")),
         token(QStringLiteral(R"(^\*{3,}.*$|^\d+(?:,\d+)?[acd]\d+(?:,\d+)?$)"), QStringLiteral("meta")),
         token(QStringLiteral("^[+>].*$"), QStringLiteral("addition")),
         token(QStringLiteral("^[-<].*$"), QStringLiteral("deletion")),
         token(QStringLiteral("^!.*$"), QStringLiteral("keyword")),
         token(QStringLiteral(R"(^\\ .*$)"), QStringLiteral("comment"))});
    return g;
}

// A comment mark counts at the start of a line, after blanks at most, so the ";" in "a=b;c" starts
// no comment. A key may hold blanks but not end in one: in "max size = 10" the match stops after
// "size", and the lookahead steps over the blank to find the "=".
const GrammarPtr& ini()
{
    // The lookbehinds for literals and numbers see the "=" or ":" alone or with one blank after
    // it, so "a=10" and "a = 10" both give a number and digits further into a value do not. The
    // lookahead refuses a dot or word character next, which leaves a version such as "1.2.3"
    // without a number scope.
    static const GrammarPtr g = grammar(
        {QStringLiteral("ini"), words("properties conf cfg editorconfig gitconfig"),
         words("ini cfg conf properties editorconfig"), words(".editorconfig .gitconfig gradle.properties")},
        {token(QStringLiteral(R"(^[ \t]*[;#!].*$)"), QStringLiteral("comment")),
         token(QStringLiteral(R"(^[ \t]*\[[^\]\r\n]*\])"), QStringLiteral("type")),
         // A key stays on its line, which a lone CR ends too.
         token(QStringLiteral(R"(^[ \t]*[^\s=:;#\[](?:[^=:\r\n]*[^=:\r\n \t])?(?=[ \t]*[=:]))"), QStringLiteral("property")),
         dqString(), sqString(),
         token(QStringLiteral(R"((?<=[=:]|[=:][ \t])(?:true|false|yes|no|on|off)\b)"), QStringLiteral("literal")),
         token(QStringLiteral(R"((?<=[=:]|[=:][ \t])-?\d+(?:\.\d+)?(?![\w.]))"), QStringLiteral("number")),
         token(QStringLiteral(R"(\$\{[^{}\n]*\}|%\([^()\n]*\)s)"), QStringLiteral("variable")),
         token(QStringLiteral("[=:]"), QStringLiteral("operator"))});
    return g;
}

// Each part of a dotted key is matched by itself. In "a.b = 1" the "a" fits because the lookahead
// passes over ".b" to the "=", and then "b" fits in turn. The bound of 16 limits how far each part
// looks ahead, so in a key with 17 or more parts after the first, the first gets no property
// scope.
const GrammarPtr& toml()
{
    // Triple quotes come before single ones, because the first two characters of an opening triple
    // would pass for an empty string. Both single-quoted forms have no escape, so a backslash may
    // be their last character. The date token comes before numbers(), which could take the year of
    // "1979-05-27T07:32:00Z" alone; its time and zone are optional.
    static const GrammarPtr g = grammar(
        {QStringLiteral("toml"), {}, words("toml"), words("Cargo.lock Pipfile poetry.lock")},
        {hashComment(), token(QStringLiteral(R"(^[ \t]*\[\[?[^\]\r\n]*\]\]?)"), QStringLiteral("type")),
         token(QStringLiteral(R"((?<![A-Za-z0-9_-])[A-Za-z0-9_-]+(?=[ \t]*(?:\.[ \t]*[A-Za-z0-9_"'-]+[ \t]*){0,16}=))"),
               QStringLiteral("property")),
         quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .longestClose = true, .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("'''"), .multiline = true, .longestClose = true,
                       .scope = QStringLiteral("string")}),
         dqString(), quotedString({.quote = QStringLiteral("'"), .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"(\d{4}-\d{2}-\d{2}(?:[Tt ]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:[Zz]|[+-]\d{2}:\d{2})?)?)"),
               QStringLiteral("number")),
         token(QStringLiteral(R"((?<![\w.])[+-]?(?:inf|nan)(?![\w.]))"), QStringLiteral("number")),
         numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_")}),
         token(QStringLiteral(R"(\b(?:true|false)\b)"), QStringLiteral("literal")),
         token(QStringLiteral("="), QStringLiteral("operator")), punctuation()});
    return g;
}

const GrammarPtr& yaml()
{
    // Literals and numbers must fill the rest of their value: the lookahead allows blanks and then
    // the line's end, "#", "," or a closing bracket. So "on" is a literal in "a: on" but not in
    // "a: on time", and "2024-01-05" gives no number, since a "-" follows the first digits and the
    // later ones have a "-" before them. The dash of "- item", which holds no key, is left to the
    // last token.
    static const GrammarPtr g = grammar(
        {QStringLiteral("yaml"), words("yml"), words("yaml yml"), {}},
        {token(QStringLiteral(R"((?<=^|\s)#.*$)"), QStringLiteral("comment")),
         token(QStringLiteral(R"(^(?:---|\.\.\.)(?=\s|$))"), QStringLiteral("meta")),
         token(QStringLiteral("^%.*$"), QStringLiteral("meta")),
         // Keys where a key can begin: after the indentation and a sequence dash, or after the
         // "{" or "," of a flow mapping. Each body ends at the first ":" or "#" or at the line's
         // end (a lone CR ends a line too), so no line is read again from every later
         // position. Indentation stays plain text.
         token(QStringLiteral(R"(^(?:[ \t]*(-)(?=[ \t]))?[ \t]*([^\s#:\-?\[\]{},](?:[^#:\r\n]*[^#:\r\n \t])?|"[^"\r\n]*")(?=[ \t]*:(?:\s|$)))"),
               std::nullopt, {{1, QStringLiteral("punctuation")}, {2, QStringLiteral("property")}}),
         token(QStringLiteral(R"((?<=[{,\[]|[{,\[][ \t])(?:[^\s#:\-?\[\]{},](?:[^#:\r\n{},\[\]]*[^#:\r\n{},\[\] \t])?|"[^"\r\n]*")(?=[ \t]*:(?:\s|$)))"),
               QStringLiteral("property")),
         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         quotedString({.quote = QStringLiteral("'"), .doubled = true, .multiline = true, .scope = QStringLiteral("string")}),
         token(QStringLiteral(R"([&*][^\s,\[\]{}]+)"), QStringLiteral("variable")),
         token(QStringLiteral(R"(!!?[\w/-]*)"), QStringLiteral("type")),
         token(QStringLiteral(R"((?<=[:\-,\[][ \t]|^)(?:true|false|yes|no|on|off|null|~)(?=[ \t]*(?:$|#|,|\]|\})))"),
               QStringLiteral("literal")),
         token(QStringLiteral(R"((?<![\w.-])[-+]?(?:0x[0-9a-fA-F]+|0o[0-7]+|\d[\d_]*(?:\.\d*)?(?:[eE][-+]?\d+)?|\.inf|\.nan)(?=[ \t]*(?:$|#|,|\]|\})))"),
               QStringLiteral("number")),
         token(QStringLiteral(R"([|>][-+]?\d*(?=[ \t]*(?:$|#)))"), QStringLiteral("operator")),
         // A sequence dash without its indentation, a mapping or complex-key mark, flow brackets.
         token(QStringLiteral(R"(^[ \t]*(-)(?=\s)|([:?](?=\s)|[\[\]{},]))"), std::nullopt,
               {{1, QStringLiteral("punctuation")}, {2, QStringLiteral("punctuation")}})});
    return g;
}

const GrammarPtr& hcl()
{
    static const GrammarPtr g = [] {
        // "<<EOT" must end its line to open a heredoc, and the end is a line with the same word
        // alone, indented or not. The end pattern has no group of its own, so its "\1" has a
        // meaning just because endRefersToBegin is set below.
        RegionFields heredoc{QStringLiteral(R"(<<-?([A-Za-z_]\w*)$)"), QStringLiteral(R"(^[ \t]*\1$)")};
        heredoc.scope = QStringLiteral("string");
        heredoc.beginScope = QStringLiteral("meta");
        heredoc.endScope = QStringLiteral("meta");
        heredoc.endRefersToBegin = true;
        // "$self" is a name, not a pointer, because the grammar that the rule refers to does not
        // exist yet when this line runs.
        heredoc.rules = list({interpolation({QStringLiteral("${"), QStringLiteral("}"), {include(QStringLiteral("$self"))}})});
        // Two tokens tell arguments from block heads before the keyword rule sees the word. "count
        // = 1" gives a property, while the "(?!=)" keeps "count == 1" out. A word that opens a
        // line and is followed by blanks and a quote, a word or "{" becomes a keyword, as
        // "resource" does in "resource "a" "b" {". The "-" in the word pattern keeps "my-name" in
        // one piece.
        return grammar(
            {QStringLiteral("hcl"), words("terraform tf opentofu"), words("tf tfvars hcl"), {}},
            {hashComment(), slashComment(), cBlockComment(), region(heredoc),
             quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"),
                           .rules = {interpolation({QStringLiteral("${"), QStringLiteral("}"), {include(QStringLiteral("$self"))}}),
                                     interpolation({QStringLiteral("%{"), QStringLiteral("}"), {include(QStringLiteral("$self"))}})},
                           .scope = QStringLiteral("string")}),
             numbers({}),
             token(QStringLiteral(R"([A-Za-z_][\w-]*(?=\s*=(?!=)))"), QStringLiteral("property")),
             token(QStringLiteral(R"(^[ \t]*[A-Za-z_][\w-]*(?=[ \t]+(?:"|[A-Za-z_{])))"), QStringLiteral("keyword")),
             programWords({.keyword = "for in if else endif endfor",
                           .literal = "true false null",
                           .builtin = "string number bool list map set object tuple any",
                           .self = "var local module data each count self path terraform",
                           .word = QStringLiteral(R"([A-Za-z_][\w-]*)"),
                           .capitalisedTypes = false}),
             token(QStringLiteral(R"(=>|\.\.\.|[+\-*/%=<>!&|?:]+)"), QStringLiteral("operator")), punctuation()});
    }();
    return g;
}

// Accepts the comment, string and keyword forms of many language families at once. It has no
// alias, extension or file name, so its name alone identifies it.
const GrammarPtr& generic()
{
    // Three rules begin with "#", going from narrow to wide: the "#!" line, then preprocessor
    // lines, then the line comment that fits what is left. In the same way triple quotes precede
    // dqString(), which could read the first two of them as an empty string.
    static const GrammarPtr g = grammar(
        {QStringLiteral("generic"), {}, {}, {}},
        {token(QStringLiteral("^#!.*$"), QStringLiteral("meta")), preprocessor({QStringLiteral("#")}), cDocComment(),
         cBlockComment(), slashComment(), lineComment({QStringLiteral("#"), QStringLiteral("comment"), true}),
         quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         dqString(), sqString(),
         quotedString({.quote = QStringLiteral("`"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         annotation(), cNumbers(),
         programWords({.keyword = "if else elif elsif for foreach while do loop break continue return switch case "
                                  "default match when try catch except finally throw raise function func fn def sub "
                                  "proc lambda class struct enum interface trait impl module namespace package "
                                  "import export from use using include require let var val const static public "
                                  "private protected async await yield new delete in of is as and or not then end "
                                  "begin type",
                       .literal = "true false null nil none None True False undefined",
                       .self = "this self"}),
         cOperators(), punctuation()});
    return g;
}

const GrammarPtr& plaintext()
{
    // With an empty rule list no text gets a scope.
    static const GrammarPtr g = grammar({QStringLiteral("plaintext"), words("text txt plain"), words("txt"), {}}, {});
    return g;
}

// The vector holds copies of the accessors' shared pointers, so a grammar found here is the same
// object that its accessor returns.
const std::vector<GrammarPtr>& builtIn()
{
    // This initialiser calls every accessor, so the first call builds all the grammars that do not
    // exist yet. C++ runs it once, even when several threads arrive together. The order is written
    // by hand, and a new entry has to be put at its place.
    static const std::vector<GrammarPtr> all{
        bash(),   batch(),      c(),         clojure(),  cmake(),      cpp(),      csharp(),     css(),
        dart(),   diff(),       dockerfile(), elixir(),  erlang(),     fsharp(),   generic(),    go(),
        graphql(), groovy(),    haskell(),   hcl(),      html(),       ini(),      java(),       javascript(),
        json(),   jsx(),        julia(),     kotlin(),   latex(),      less(),     lua(),        makefile(),
        markdown(), nasm(),     nginx(),     objectivec(), ocaml(),    perl(),     php(),        plaintext(),
        powershell(), protobuf(), python(),  r(),        ruby(),       rust(),     scala(),      scss(),
        solidity(), sql(),      swift(),     toml(),     tsx(),        typescript(), xml(),      yaml(),
        zig()};
    return all;
}

} // namespace orin::highlight::languages
