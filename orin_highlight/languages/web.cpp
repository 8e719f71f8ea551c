// Web languages: javascript and its typed and JSX forms, json, html, xml, css and its
// preprocessors, markdown, php and graphql.
#include "orin_highlight/languages/common.h"
#include "orin_highlight/languages/languages.h"

namespace orin::highlight::languages {
namespace {

const char* const kJsKeywords = "async await break case catch class const continue debugger default delete do "
                                "else export extends finally for from function get if import in instanceof let new "
                                "of return set static super switch throw try typeof var void while with yield";
// Joined straight onto kJsKeywords, so the leading space matters: without it the last and first
// words would fuse into "yieldabstract" and neither would be found.
const char* const kTsKeywords = " abstract as asserts declare enum implements infer interface is keyof module "
                                "namespace override private protected public readonly satisfies type unique";

// One rule object serves all four script grammars. "$self" is looked up when a grammar compiles
// its states, so code inside "${...}" follows the rules of whichever grammar holds the string,
// nested template strings included.
RulePtr templateString()
{
    static const RulePtr r = quotedString(
        {.quote = QStringLiteral("`"), .escape = QStringLiteral(R"(\)"), .multiline = true,
         .rules = {interpolation({QStringLiteral("${"), QStringLiteral("}"), {include(QStringLiteral("$self"))}})},
         .scope = QStringLiteral("string")});
    return r;
}

// A regular-expression literal where an operand may start. The space before it stays on its
// line (a literal after a line break starts at the line's start): space run on across
// lines made a search through many blank lines cost their square. It opens only where
// another "/" follows on its line and then runs to its closing "/" or to the line's end, an
// unclosed class too, as a region the scanner reads once: a literal matched whole could
// fail at the line's end, so each "/" in a class of it ("[/][/]…", "/[/[…") read the rest
// of the line again.
RulePtr regexLiteral()
{
    static const RulePtr r = [] {
        // A lookahead, so the line break is not consumed: an unclosed class ends at it first, and
        // the literal around the class can then end at the same spot.
        const QString lineEnd = QStringLiteral(R"((?=[\r\n\u2028\u2029]))");
        const QString escape = QStringLiteral(R"(\\.?)");
        // A class is its own region so that a "/" in it can't close the literal: in /[/]x/ the
        // second slash belongs to the class and the third ends the literal.
        RegionFields set{QStringLiteral(R"(\[)"), QStringLiteral(R"(\])") + u'|' + lineEnd, QStringLiteral("regexp")};
        set.rules = list({token(escape)});
        RegionFields literal{QStringLiteral(R"((?<=^|[=(,:;!&|?{}\[+\-*%~^<>])[^\S\r\n\u2028\u2029]*(/)(?![*/])(?=[^/\r\n\u2028\u2029]*/))"),
                             QStringLiteral("/[dgimsuyv]*|") + lineEnd};
        literal.beginCaptures = {{1, QStringLiteral("regexp")}};
        literal.endScope = QStringLiteral("regexp");
        literal.rules = list({token(escape, QStringLiteral("regexp")), region(set), token(QStringLiteral(R"([^/\\\[\r\n\u2028\u2029]+)"), QStringLiteral("regexp"))});
        return region(literal);
    }();
    return r;
}

// JSX elements: an opening or closing tag with attributes and {expressions}.
Rules jsxTags()
{
    RegionFields expression{QStringLiteral(R"(\{)"), QStringLiteral(R"(\})"), QStringLiteral("interpolation")};
    expression.rules = list({include(QStringLiteral("$self"))});
    // The characters around "<" and the name separate a tag from a comparison or type argument:
    // "return <div>" opens one, "a<b" and "f<T>(x)" do not. The region covers just the tag; text
    // between tags falls to the script rules.
    RegionFields tag{QStringLiteral(R"((?<=^|[\s(=>,?:&|{}\[])(<)([A-Za-z][\w.:-]*)(?=[\s/>]))"), QStringLiteral("/?>")};
    tag.beginCaptures = {{1, QStringLiteral("punctuation")}, {2, QStringLiteral("tag")}};
    tag.endScope = QStringLiteral("punctuation");
    tag.rules = list({token(QStringLiteral(R"([A-Za-z_:][\w:.-]*)"), QStringLiteral("attribute")),
                      token(QStringLiteral("="), QStringLiteral("operator")), dqString(), sqString(),
                      region(expression)});
    // The name is optional so that "</>", which ends a fragment, matches too.
    return {token(QStringLiteral(R"((</)([A-Za-z][\w.:-]*)?(>))"), std::nullopt,
                  {{1, QStringLiteral("punctuation")}, {2, QStringLiteral("tag")}, {3, QStringLiteral("punctuation")}}),
            region(tag)};
}

GrammarPtr scriptGrammar(Names names, bool typed, bool withJsx)
{
    // Where two rules match at the same place, the earlier one wins. Comments and JSX tags
    // therefore go in before the operator rule, which would otherwise take "//" or the "<" of
    // "<div".
    Rules rules{token(QStringLiteral("^#!.*$"), QStringLiteral("meta")), cDocComment(), cBlockComment(),
                slashComment()};
    if (withJsx) {
        const Rules tags = jsxTags();
        rules.insert(rules.end(), tags.begin(), tags.end());
    }
    rules.insert(rules.end(), {templateString(), dqString(), sqString(), regexLiteral(),
                               numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_"),
                                        .suffix = QStringLiteral("n?")})});
    if (typed)
        rules.push_back(annotation());
    rules.push_back(token(QStringLiteral(R"(#[A-Za-z_]\w*)"), QStringLiteral("property")));
    // The word pattern counts "$" as part of a name, so "$for" is looked up whole and not taken
    // for the keyword "for".
    rules.push_back(programWords(
        {.keyword = typed ? QString::fromLatin1(kJsKeywords) + QString::fromLatin1(kTsKeywords)
                          : QString::fromLatin1(kJsKeywords),
         .literal = QStringLiteral("true false null undefined NaN Infinity"),
         .builtin = typed ? QStringLiteral("any bigint boolean never number object string symbol unknown void")
                          : QString(),
         .self = QStringLiteral("this"),
         .word = QStringLiteral(R"([A-Za-z_$][\w$]*)")}));
    rules.push_back(token(QStringLiteral(R"(=>|[+\-*/%=<>!&|^~?:]+)"), QStringLiteral("operator")));
    rules.push_back(punctuation());
    return grammar(std::move(names), std::move(rules));
}

RulePtr htmlComment()
{
    static const RulePtr r = region({QStringLiteral("<!--"), QStringLiteral("-->"), QStringLiteral("comment")});
    return r;
}

// The closing ";" is required, which leaves a bare "&" plain, as in "a & b" or "?x=1&y=2".
RulePtr entity()
{
    static const RulePtr r = token(QStringLiteral(R"(&(?:[A-Za-z][A-Za-z0-9]*|#\d+|#[xX][0-9a-fA-F]+);)"),
                                   QStringLiteral("string.escape"));
    return r;
}

// A start or end tag with its attributes.
RulePtr markupTag()
{
    static const RulePtr r = [] {
        // A name must follow "<" or "</" at once, so "a < b" opens no tag. A ">" inside a quoted
        // value, as in title="a > b", does not end the tag.
        RegionFields tag{QStringLiteral(R"((</?)([A-Za-z][\w:.-]*))"), QStringLiteral("/?>")};
        tag.beginCaptures = {{1, QStringLiteral("punctuation")}, {2, QStringLiteral("tag")}};
        tag.endScope = QStringLiteral("punctuation");
        tag.rules = list({token(QStringLiteral(R"([^\s"'>/=]+)"), QStringLiteral("attribute")),
                          token(QStringLiteral("="), QStringLiteral("operator")),
                          quotedString({.quote = QStringLiteral("\""), .multiline = true, .rules = {entity()},
                                        .scope = QStringLiteral("string")}),
                          quotedString({.quote = QStringLiteral("'"), .multiline = true, .rules = {entity()},
                                        .scope = QStringLiteral("string")})});
        return region(tag);
    }();
    return r;
}

// An element whose content is another language (script, style).
RulePtr embeddingElement(const QString& name, GrammarPtr embedded)
{
    // Both patterns number their groups alike (bracket, name, bracket), which is why the end can
    // reuse the begin's captures. The name goes into the expression as it is, so it must be a
    // plain word: a group in it would shift capture 3.
    RegionFields f{QStringLiteral("(<)(") + name + QStringLiteral(R"()\b[^>]*(>))"),
                   QStringLiteral("(</)(") + name + QStringLiteral(R"()\s*(>))")};
    f.beginCaptures = {{1, QStringLiteral("punctuation")}, {2, QStringLiteral("tag")}, {3, QStringLiteral("punctuation")}};
    f.endCaptures = f.beginCaptures;
    f.embed = std::move(embedded);
    return region(f);
}

// Style sheet rules: selectors at the top, declarations inside braces (which nest).
std::pair<Rules, std::map<QString, RulesPtr>> styleRules(bool preprocessor, const QString& variable)
{
    Rules common{cBlockComment(),
                 token(QStringLiteral("@(?:media|import|charset|font-face|keyframes|supports|page|namespace|layer|"
                                      "container|include|mixin|extend|if|else|each|for|while|function|return|use|"
                                      R"(forward|plugin)(?![\w-]))"),
                       QStringLiteral("keyword"))};
    // Plain css skips these, so "//" there does not start a comment. Inside "#{...}", "$self"
    // means the grammar's top rules, not the declarations.
    if (preprocessor) {
        common.push_back(slashComment());
        common.push_back(interpolation({QStringLiteral("#{"), QStringLiteral("}"), {include(QStringLiteral("$self"))}}));
        // This must sit between the known at-rules and the general one below. In less, "@import"
        // is already a keyword by the rule above, while "@width" becomes a variable here before
        // "@[A-Za-z-]+" can claim it.
        common.push_back(token(variable + QStringLiteral(R"([A-Za-z_-][\w-]*)"), QStringLiteral("variable")));
    }
    common.insert(common.end(), {dqString(), sqString(), token(QStringLiteral("@[A-Za-z-]+"), QStringLiteral("keyword")),
                                 // From the start of a word only, so a word is read once; digits and "_" before the name stay plain.
                                 token(QStringLiteral(R"((?<![\w-])[0-9_]*([A-Za-z-][\w-]*)(?=\())"), std::nullopt,
                                       {{1, QStringLiteral("function")}})});
    const Rules selectors{token(QStringLiteral(R"([.#][A-Za-z_-][\w-]*)"), QStringLiteral("attribute")),
                          token(QStringLiteral(R"(::?[A-Za-z-][\w-]*)"), QStringLiteral("keyword")),
                          token(QStringLiteral(R"(\[[^\[\]\n]*\])"), QStringLiteral("attribute"))};
    Rules top = common;
    top.insert(top.end(), selectors.begin(), selectors.end());
    top.insert(top.end(), {token(QStringLiteral(R"((?<![\w-])(?:[A-Za-z][\w-]*|\*))"), QStringLiteral("tag")),
                           include(QStringLiteral("block")), token(QStringLiteral("[>+~*/=&]"), QStringLiteral("operator")),
                           punctuation()});
    Rules declarations = common;
    // A property is a name before ":", unless a selector seems to follow: "color: red;" gives a
    // property, but in "a:hover {" the word after the colon runs into "{", so "a" falls through to
    // the tag rule. Hex colours precede the selectors appended below, so "#fff" is a number and
    // "#nav" an attribute. The tag rule looks at most 200 characters ahead, which bounds the cost
    // of each word on a long line.
    declarations.insert(
        declarations.end(),
        {token(QStringLiteral(R"((?<![\w-])-?-?[A-Za-z][\w-]*(?=\s*:(?!:|[\w-]*\s*[{,]|[\w-]*\()))"),
               QStringLiteral("property")),
         token(QStringLiteral(R"(#[0-9a-fA-F]{3,8}(?![\w-]))"), QStringLiteral("number")),
         token(QStringLiteral(R"((?<![\w#.-])-?(?:\d+(?:\.\d+)?|\.\d+)(?:%|[A-Za-z]+)?)"), QStringLiteral("number")),
         token(QStringLiteral("![Ii][Mm][Pp][Oo][Rr][Tt][Aa][Nn][Tt]"), QStringLiteral("keyword")),
         // A nested rule's selector: words on a line that opens a block.
         token(QStringLiteral(R"((?<![\w-])(?:[A-Za-z][\w-]*|\*)(?=[^;{}\n]{0,200}\{))"), QStringLiteral("tag"))});
    declarations.insert(declarations.end(), selectors.begin(), selectors.end());
    declarations.insert(declarations.end(), {include(QStringLiteral("block")),
                                             token(QStringLiteral("[>+~*/=&]"), QStringLiteral("operator")), punctuation()});
    // Each "{" opens a fresh region, so "}" closes the innermost one. "block" and "declarations"
    // may include each other because flattening a rule list does not descend into a region; its
    // rules wait until its own state is compiled.
    RegionFields block{QStringLiteral(R"(\{)"), QStringLiteral(R"(\})")};
    block.beginScope = QStringLiteral("punctuation");
    block.endScope = QStringLiteral("punctuation");
    block.rules = list({include(QStringLiteral("declarations"))});
    return {top, {{QStringLiteral("block"), list({region(block)})}, {QStringLiteral("declarations"), list(declarations)}}};
}

GrammarPtr styleGrammar(Names names, const QString& variable)
{
    // An empty variable prefix means plain css; any other also turns on the preprocessor rules.
    auto [rules, repository] = styleRules(!variable.isEmpty(), variable);
    return grammar(std::move(names), std::move(rules), std::move(repository), true);
}

} // namespace

const GrammarPtr& javascript()
{
    // Built on the first call and kept, as in each language function below. If several threads
    // arrive at once, C++ has one build it while the others wait.
    static const GrammarPtr g = scriptGrammar({QStringLiteral("javascript"), words("js mjs cjs"), words("js mjs cjs"), {}},
                                              false, false);
    return g;
}

const GrammarPtr& jsx()
{
    // The two flags are typed and withJsx, in that order: untyped code with tags.
    static const GrammarPtr g = scriptGrammar({QStringLiteral("jsx"), words("react"), words("jsx"), {}}, false, true);
    return g;
}

const GrammarPtr& typescript()
{
    static const GrammarPtr g = scriptGrammar({QStringLiteral("typescript"), words("ts mts cts"), words("ts mts cts"), {}},
                                              true, false);
    return g;
}

const GrammarPtr& tsx()
{
    static const GrammarPtr g = scriptGrammar({QStringLiteral("tsx"), {}, words("tsx"), {}}, true, true);
    return g;
}

const GrammarPtr& json()
{
    // A key is a string with ":" after it. Its rule precedes the general string because both start
    // at the same quote: in {"a": "b"}, "a" is a property and "b" a string.
    static const GrammarPtr g = grammar(
        {QStringLiteral("json"), words("jsonc"), words("json jsonc"), {}},
        {cBlockComment(), slashComment(),
         token(QStringLiteral(R"("(?:\\.|[^"\\\n])*"(?=\s*:))"), QStringLiteral("property")), dqString(),
         token(QStringLiteral(R"(-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?)"), QStringLiteral("number")),
         token(QStringLiteral(R"(\b(?:true|false|null)\b)"), QStringLiteral("literal")), punctuation(),
         token(QStringLiteral(":"), QStringLiteral("punctuation"))});
    return g;
}

const GrammarPtr& html()
{
    // script and style come before markupTag(), which also matches "<script" and would leave the
    // content to be read as markup. javascript() and css() run while html's static is being built,
    // so neither may lead back to html(): re-entering that initialisation is undefined.
    static const GrammarPtr g = grammar(
        {QStringLiteral("html"), words("htm xhtml vue svelte"), words("html htm xhtml vue svelte"), {}},
        {htmlComment(), token(QStringLiteral("<![A-Za-z][^>]*>"), QStringLiteral("meta")),
         embeddingElement(QStringLiteral("script"), javascript()), embeddingElement(QStringLiteral("style"), css()),
         markupTag(), entity()},
        {}, true);
    return g;
}

const GrammarPtr& xml()
{
    static const GrammarPtr g = grammar(
        {QStringLiteral("xml"), words("svg plist xsd xsl rss atom"), words("xml svg plist xsd xsl xslt rss"), {}},
        {htmlComment(), region({QStringLiteral(R"(<!\[CDATA\[)"), QStringLiteral(R"(\]\]>)"), QStringLiteral("string")}),
         token(QStringLiteral(R"(<\?[\s\S]*?\?>)"), QStringLiteral("meta")),
         token(QStringLiteral("<![A-Za-z][^>]*>"), QStringLiteral("meta")), markupTag(), entity()});
    return g;
}

const GrammarPtr& css()
{
    static const GrammarPtr g = styleGrammar({QStringLiteral("css"), {}, words("css"), {}}, QString());
    return g;
}

const GrammarPtr& less()
{
    static const GrammarPtr g = styleGrammar({QStringLiteral("less"), {}, words("less"), {}}, QStringLiteral("@"));
    return g;
}

const GrammarPtr& scss()
{
    // Escaped because the prefix is pasted into an expression, where a bare "$" would be an
    // anchor.
    static const GrammarPtr g = styleGrammar({QStringLiteral("scss"), words("sass"), words("scss"), {}}, QStringLiteral(R"(\$)"));
    return g;
}

const GrammarPtr& markdown()
{
    static const GrammarPtr g = [] {
        // Used for fenced lines when there is no embedded grammar. A state tries its end pattern
        // first, so the closing fence is not taken as code.
        const RulesPtr code = list({token(QStringLiteral(R"([^\n]+)"), QStringLiteral("code"))});
        const auto fence = [&](const QString& mark) {
            // Group 1 is the fence and group 2 the first word after it, which selects the embedded
            // language: "```cpp title" gives "cpp". The end repeats group 1 and allows more marks,
            // so a block opened by four backticks is closed by a line of four or five, but not
            // three.
            RegionFields f{QStringLiteral(R"(^[ \t]{0,3}()") + mark + QStringLiteral(R"({3,})[ \t]*([^`\s]*)[^\n]*$)"),
                           QStringLiteral(R"(^[ \t]{0,3}\1)") + mark + QStringLiteral(R"(*[ \t]*$)")};
            f.beginCaptures = {{1, QStringLiteral("punctuation")}};
            f.endScope = QStringLiteral("punctuation");
            f.rules = code;
            f.embedGroup = 2;
            f.endRefersToBegin = true;
            return region(f);
        };
        // Order decides between rules that start alike: the thematic break precedes the list
        // marker, or "- - -" would open with a bullet, and strong precedes emphasis. An underlined
        // heading takes its text line and just looks ahead at the "===" below. A code span closes
        // on a run of the same length, so in "``a`b``" the single backtick is content. An "_"
        // after a word character opens nothing, so snake_case_name stays plain.
        return grammar(
            {QStringLiteral("markdown"), words("md mkdown mkd"), words("md markdown mkd"), {}},
            {fence(QStringLiteral("`")), fence(QStringLiteral("~")), htmlComment(),
             token(QStringLiteral(R"(^[ \t]{0,3}#{1,6}(?:[ \t].*)?$)"), QStringLiteral("heading")),
             token(QStringLiteral(R"(^.+\n(?==+[ \t]*$|-+[ \t]*$))"), QStringLiteral("heading")),
             token(QStringLiteral(R"(^[ \t]{0,3}(?:-[ \t]*-[ \t]*-[- \t]*|\*[ \t]*\*[ \t]*\*[* \t]*|_[ \t]*_[ \t]*_[_ \t]*)$)"),
                   QStringLiteral("punctuation")),
             token(QStringLiteral(R"(^[ \t]{0,3}>.*$)"), QStringLiteral("quote")),
             token(QStringLiteral(R"(^[ \t]*(?:[-*+]|\d{1,9}[.)])(?=[ \t]))"), QStringLiteral("punctuation")),
             token(QStringLiteral(R"(\\[!-/:-@\[-`{-~])"), QStringLiteral("string.escape")),
             // Code spans and strong text end within 1000 and 500 characters: a start whose
             // closer never comes reads that far, not to the end of the text.
             token(QStringLiteral(R"((`+)[^`][\s\S]{0,1000}?\1(?!`)|`+)"), QStringLiteral("code")),
             token(QStringLiteral(R"(!?\[[^\[\]\n]*\]\([^()\n]*\)|!?\[[^\[\]\n]*\]\[[^\[\]\n]*\])"), QStringLiteral("link")),
             token(QStringLiteral(R"(<(?:https?|mailto):[^>\s]+>)"), QStringLiteral("link")),
             token(QStringLiteral(R"((\*\*|__)(?=\S)[\s\S]{0,500}?\S\1)"), QStringLiteral("strong")),
             token(QStringLiteral(R"(\*(?=[^\s*])[^*\n]*[^\s*]\*|\*[^\s*]\*|(?<![\w])_(?=\S)[^_\n]*[^\s_]_(?!\w))"),
                   QStringLiteral("emphasis")),
             token(QStringLiteral(R"(~~(?=\S)[^~\n]*~~)"), QStringLiteral("deletion")), markupTag()});
    }();
    return g;
}

const GrammarPtr& php()
{
    static const GrammarPtr g = [] {
        const RulePtr variable = token(QStringLiteral(R"(\$[A-Za-z_]\w*)"), QStringLiteral("variable"));
        // Must be listed before variable, which matches "$this" too; "\b" leaves "$thisOne" to
        // variable.
        const RulePtr self = token(QStringLiteral(R"(\$this\b)"), QStringLiteral("variable.language"));
        // The escape comes first, so the dollar in "\$x" starts no variable. "code" is included by
        // name because the code list below itself contains these rules; the name is resolved when
        // a state is compiled.
        const Rules interpolated{
            token(QStringLiteral(R"(\\[nrtvef$"\\0-7xu])"), QStringLiteral("string.escape")),
            interpolation({QStringLiteral("{$"), QStringLiteral("}"), {include(QStringLiteral("code"))}}), self, variable};
        // The raw string needs the delimiter x because the pattern contains a parenthesis followed
        // by a quote. The end repeats the label: "<<<EOT" closes at a line starting with "EOT",
        // indented or not, but not at "EOTX".
        RegionFields heredoc{QStringLiteral(R"x(<<<[ \t]*"?([A-Za-z_]\w*)"?$)x"), QStringLiteral(R"(^[ \t]*\1\b)")};
        heredoc.scope = QStringLiteral("string");
        heredoc.beginScope = QStringLiteral("meta");
        heredoc.endScope = QStringLiteral("meta");
        heredoc.endRefersToBegin = true;
        heredoc.rules = list(interpolated);
        // The single quotes are required here and the heredoc pattern can't match them, so the two
        // never compete. Without inner rules, "$x" stays plain string text.
        RegionFields nowdoc{QStringLiteral(R"(<<<[ \t]*'([A-Za-z_]\w*)'$)"), QStringLiteral(R"(^[ \t]*\1\b)")};
        nowdoc.scope = QStringLiteral("string");
        nowdoc.beginScope = QStringLiteral("meta");
        nowdoc.endScope = QStringLiteral("meta");
        nowdoc.endRefersToBegin = true;
        // The enclosing region tries its end pattern before these rules, which matters because the
        // operator run below could take "?>" as well. A "?>" inside a quoted string belongs to the
        // string and does not close the code.
        const RulesPtr code = list(
            {cDocComment(), cBlockComment(),
             // Both one-line comments end at the line's end or before "?>", which closes the code.
             token(QStringLiteral(R"(//(?:[^?\n\r\u2028\u2029]|\?(?!>))*)"), QStringLiteral("comment")),
             token(QStringLiteral(R"(#(?!\[)(?:[^?\n\r\u2028\u2029]|\?(?!>))*)"), QStringLiteral("comment")),
             token(QStringLiteral(R"(#\[[^\]\n]*\])"), QStringLiteral("meta")), region(heredoc), region(nowdoc),
             quotedString({.quote = QStringLiteral("\""), .multiline = true, .rules = interpolated,
                           .scope = QStringLiteral("string")}),
             quotedString({.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                           .scope = QStringLiteral("string")}),
             self, variable, numbers({.hex = true, .bin = true, .oct = true, .separator = QStringLiteral("_")}),
             programWords({.keyword = "abstract and array as break callable case catch class clone const continue "
                                      "declare default do echo else elseif empty enddeclare endfor endforeach endif "
                                      "endswitch endwhile enum extends final finally fn for foreach function global "
                                      "goto if implements include include_once instanceof insteadof interface isset "
                                      "list match namespace new or print private protected public readonly require "
                                      "require_once return static switch throw trait try unset use var while xor yield",
                           .literal = "true false null TRUE FALSE NULL",
                           .builtin = "int float bool string void mixed object iterable never self parent"}),
             token(QStringLiteral(R"(->|=>|::|[+\-*/%=<>!&|^~?:.@]+)"), QStringLiteral("operator")), punctuation()});
        RegionFields block{QStringLiteral(R"(<\?(?:php\b|=)?)"), QStringLiteral(R"(\?>)")};
        block.beginScope = QStringLiteral("meta");
        block.endScope = QStringLiteral("meta");
        block.rules = code;
        // Begin and end are both empty matches, so the region wraps text without consuming it. It
        // opens where a character is left that doesn't start "<?" and closes just before the next
        // "<?", which the block rule then takes: "<b><?php f() ?></b>" splits into markup, code
        // and markup.
        RegionFields markup{QStringLiteral(R"((?!<\?)(?=[\s\S]))"), QStringLiteral(R"((?=<\?))")};
        markup.embed = html();
        // The repository key must stay "code", the name the string interpolation includes;
        // otherwise compiling that state throws GrammarException.
        return grammar({QStringLiteral("php"), words("php8 phtml"), words("php phtml php8 php7"), {}},
                       {region(block), region(markup)}, {{QStringLiteral("code"), code}});
    }();
    return g;
}

const GrammarPtr& graphql()
{
    // The triple quote precedes the ordinary string, which could read its first two quotes as an
    // empty string. Names before ":" precede the keywords, so the field in "type: String" is a
    // property.
    static const GrammarPtr g = grammar(
        {QStringLiteral("graphql"), words("gql"), words("graphql gql graphqls"), {}},
        {hashComment(),
         quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                       .scope = QStringLiteral("string")}),
         dqString(), numbers({}), token(QStringLiteral(R"(\$[A-Za-z_]\w*)"), QStringLiteral("variable")),
         token(QStringLiteral(R"(@[A-Za-z_]\w*)"), QStringLiteral("meta")),
         token(QStringLiteral(R"([A-Za-z_]\w*(?=\s*:))"), QStringLiteral("property")),
         programWords({.keyword = "query mutation subscription fragment on type interface union enum input scalar "
                                  "schema extend directive implements repeatable",
                       .literal = "true false null",
                       .builtin = "Int Float String Boolean ID"}),
         token(QStringLiteral(R"([!=|&]|\.\.\.)"), QStringLiteral("operator")), punctuation()});
    return g;
}

} // namespace orin::highlight::languages
