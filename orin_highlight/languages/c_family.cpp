// C-like languages: one shape (comments, strings, numbers, one keyword rule, operators).
#include "orin_highlight/languages/common.h"
#include "orin_highlight/languages/languages.h"

namespace orin::highlight::languages {
namespace {

// The C keywords; objectivec() appends its own to them. Adjacent literals join with nothing
// between them, so each piece but the last must end in a space: without it "inline" and "register"
// would become the single word "inlineregister". The same holds for the other word lists here.
const char* const kCKeywords = "auto break case const continue default do else enum extern for goto if inline "
                               "register restrict return sizeof static struct switch typedef union volatile while "
                               "_Alignas _Alignof _Atomic _Generic _Noreturn _Static_assert _Thread_local";
// Besides the language's own types this holds names from the standard headers, such as size_t and
// FILE, so they are coloured alike. Only c() uses it; objectivec() has a list of its own.
const char* const kCTypes = "char double float int long short signed unsigned void bool _Bool size_t ptrdiff_t "
                            "int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t FILE";

// At most ten units ('\U0001F600', Zig's '\u{10FFFF}'), so a line of unclosed literals is not
// read again to its end from every quote in it.
RulePtr charLiteral()
{
    // An escape pair counts as one unit, so '\n' is one and '\U0001F600' is nine: \U and eight
    // digits. The class leaves out the backslash, so a backslash is consumed only together with
    // the character after it, and '\'' is read to its last quote. An empty pair of quotes does not
    // match.
    static const RulePtr r = token(QStringLiteral(R"('(?:\\.|[^'\\\n]){1,10}')"), QStringLiteral("string"));
    return r;
}

// "..." with ${...} or \(...) style interpolation.
RulePtr interpolatedString(const QString& open, const QString& close, bool multiline = false)
{
    // The delimiters are plain text, not patterns: Swift passes a backslash and a parenthesis,
    // Groovy a dollar and a brace. Between them $self is included, so code inside the string is
    // coloured as code. In Swift the opening starts with the same backslash as the escape.
    return quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .multiline = multiline,
                         .rules = {interpolation({open, close, {include(QStringLiteral("$self"))}})},
                         .scope = QStringLiteral("string")});
}

// ${expression} and $name inside a string.
Rules dollarInterpolations()
{
    // The two rules cannot match the same text: the second needs a letter or underscore right
    // after the dollar, so it passes over "${". In "costs $5, $name" only $name is a variable, and
    // in "$user.id" the match ends before the dot. The rules are built once and copied out to each
    // caller.
    static const Rules rules{
        interpolation({QStringLiteral("${"), QStringLiteral("}"), {include(QStringLiteral("$self"))}}),
        token(QStringLiteral(R"(\$[A-Za-z_]\w*)"), QStringLiteral("variable"))};
    return rules;
}

} // namespace

// Like the other grammars here, this one is a function-local static: built at the first call,
// which the language makes safe from several threads, then shared. The reference stays good until
// static objects are destroyed.
const GrammarPtr& c()
{
    // The names are given by position: the name, two word lists, then a list that is empty in
    // every grammar but groovy(), where it holds a whole file name. Note that h stands here and
    // not in cpp(), so a header ending in .h is listed as C.
    static const GrammarPtr g = cLike({.names = {QStringLiteral("c"), words("h"), words("c h"), {}},
                                       .words = {.keyword = kCKeywords, .literal = "NULL true false",
                                                 .builtin = kCTypes},
                                       .strings = {dqString(), charLiteral()},
                                       .preprocessor = true});
    return g;
}

// C++ adds raw strings, literal prefixes and digit separators to the C shape, and brings its own
// complete keyword list instead of extending kCKeywords. Some common library names, such as vector
// and unique_ptr, are listed with the built-in types.
const GrammarPtr& cpp()
{
    // The raw string's opening captures its delimiter, at most 16 characters, and the end pattern
    // repeats it through \1: R"x(a)"b)x" runs on past )" and closes at )x". The prefix group is
    // non-capturing so that the delimiter stays group 1. The quote as digit separator keeps
    // 1'000'000 one number; otherwise the '000' inside it would fit charLiteral(). Up to three
    // suffix letters cover 10ull.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("cpp"), words("c++ cxx hpp cc hh"), words("cpp cc cxx hpp hh hxx ipp ixx"), {}},
         .words = {.keyword = "alignas alignof and asm auto break case catch class co_await co_return co_yield "
                              "concept const consteval constexpr constinit const_cast continue decltype default "
                              "delete do dynamic_cast else enum explicit export extern final for friend goto if "
                              "inline mutable namespace new noexcept not operator or override private protected "
                              "public register reinterpret_cast requires return sizeof static static_assert "
                              "static_cast struct switch template thread_local throw try typedef typeid typename "
                              "union using virtual volatile while",
                   .literal = "true false nullptr NULL",
                   .builtin = "bool char char8_t char16_t char32_t double float int long short signed unsigned "
                              "void wchar_t size_t string vector map unique_ptr shared_ptr",
                   .self = "this"},
         .strings = {region({.begin = QStringLiteral(R"((?:u8|[uUL])?R"([^()\\\s]{0,16})\()"),
                             .end = QStringLiteral(R"(\)\1")"), .scope = QStringLiteral("string"),
                             .endRefersToBegin = true}),
                     quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("(?:u8|[uUL])?"),
                                   .escape = QStringLiteral(R"(\)"), .scope = QStringLiteral("string")}),
                     charLiteral()},
         .preprocessor = true,
         .numberSeparator = QStringLiteral("'"),
         .numberSuffix = QStringLiteral("[uUlLfFzZ]{0,3}")});
    return g;
}

// C# has three double-quoted forms with different rules inside, told apart by the character in
// front: @ for verbatim, $ for interpolated, nothing for plain. The two prefixes are required by
// their rules, so the plain form needs dqString().
const GrammarPtr& csharp()
{
    // The verbatim form has no escape character: in @"C:\dir\" the last backslash is text and the
    // quote after it closes the string, while a doubled quote stays inside. The prefix is a
    // pattern, so the dollar is escaped; bare, it would mean the end of the line. Two suffix
    // letters allow 10UL, one allows 1.5m.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("csharp"), words("cs c#"), words("cs csx"), {}},
         .words = {.keyword = "abstract as async await base break case catch checked class const continue default "
                              "delegate do else enum event explicit extern finally fixed for foreach get goto if "
                              "implicit in init interface internal is lock namespace new operator out override "
                              "params partial private protected public readonly record ref required return sealed "
                              "set sizeof stackalloc static struct switch throw try typeof unchecked unsafe using "
                              "var virtual volatile when where while yield",
                   .literal = "true false null",
                   .builtin = "bool byte char decimal double dynamic float int long object sbyte short string uint "
                              "ulong ushort void nint nuint",
                   .self = "this"},
         .strings = {quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("@"), .doubled = true,
                                   .multiline = true, .scope = QStringLiteral("string")}),
                     quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral(R"(\$)"),
                                   .escape = QStringLiteral(R"(\)"),
                                   .rules = {interpolation({QStringLiteral("{"), QStringLiteral("}"),
                                                            {include(QStringLiteral("$self"))}})},
                                   .scope = QStringLiteral("string")}),
                     dqString(), charLiteral()},
         .slashDoc = true,
         .preprocessor = true,
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("[uUlLfFdDmM]{0,2}")});
    return g;
}

// Java needs both a multi-line text block and a one-line string, which start with the same
// character, and turns on annotations for names such as @Override.
const GrammarPtr& java()
{
    // The triple quote stands before dqString(): tried first, the plain rule would take the first
    // two quotes as an empty string and the third as the start of another. At most one suffix
    // letter is accepted, as in 10L or 1.5f.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("java"), words("jsp"), words("java"), {}},
         .words = {.keyword = "abstract assert break case catch class const continue default do else enum extends "
                              "final finally for goto if implements import instanceof interface native new package "
                              "permits private protected public record return sealed static strictfp super switch "
                              "synchronized throw throws transient try var volatile while yield",
                   .literal = "true false null",
                   .builtin = "boolean byte char double float int long short void String",
                   .self = "this"},
         .strings = {quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                                   .scope = QStringLiteral("string")}),
                     dqString(), charLiteral()},
         .annotations = true,
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("[lLfFdD]?")});
    return g;
}

// Objective-C is C with directives that begin with @, and with strings that may. The two uses of @
// do not collide, since a directive needs a word after it and a string needs a quote.
const GrammarPtr& objectivec()
{
    // The appended keywords begin with a space, which parts "in" from the last C keyword,
    // _Thread_local. The \b after the directives makes them whole words, so @endpoint is not
    // coloured as @end. The optional @ of the string prefix puts @"text" and "text" under one
    // rule, with the @ inside the string.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("objectivec"), words("objc objective-c obj-c objectivecpp objc++"), words("m mm"), {}},
         .words = {.keyword = QString::fromLatin1(kCKeywords) + QStringLiteral(" in out inout bycopy byref oneway"),
                   .literal = "YES NO nil Nil NULL true false",
                   .builtin = "BOOL id SEL IMP Class instancetype char double float int long short signed unsigned void",
                   .self = "self super"},
         .before = {token(QStringLiteral("@(?:interface|implementation|protocol|end|property|synthesize|dynamic|"
                                         "class|selector|encode|autoreleasepool|try|catch|finally|throw|"
                                         R"(optional|required|import|public|private|protected)\b)"),
                          QStringLiteral("keyword"))},
         .strings = {quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("@?"),
                                   .escape = QStringLiteral(R"(\)"), .scope = QStringLiteral("string")}),
                     charLiteral()},
         .preprocessor = true});
    return g;
}

// Go's predeclared functions, such as append and len, go into a list of their own, apart from the
// predeclared types.
const GrammarPtr& go()
{
    // The backtick string sets no escape, so a backslash in it is ordinary text and `\d+\` ends at
    // the second backtick; it may span lines. Runes use charLiteral(), as '\x41' is three units.
    // The suffix covers imaginary numbers such as 3i.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("go"), words("golang"), words("go"), {}},
         .words = {.keyword = "break case chan const continue default defer else fallthrough for func go goto if "
                              "import interface map package range return select struct switch type var",
                   .literal = "true false nil iota",
                   .builtin = "bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune "
                              "string uint uint8 uint16 uint32 uint64 uintptr any",
                   .function = "append cap close complex copy delete imag len make new panic print println real recover"},
         .strings = {quotedString({.quote = QStringLiteral("`"), .multiline = true, .scope = QStringLiteral("string")}),
                     dqString(), charLiteral()},
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("i?")});
    return g;
}

// In Rust a single quote opens either a character or a lifetime, and a raw string closes by the
// number of hashes it opened with. Those two facts shape the string rules here.
const GrammarPtr& rust()
{
    // Characters get a strict rule of exactly one character or escape, because charLiteral() would
    // read 'a, ' in <'a, 'b> as a literal of three units. The lifetime rule refuses a name
    // followed by a quote, so 'a' stays a character. In r#"say "hi""# group 1 holds one hash, so
    // only the quote before a hash closes it. The macro rule needs a bracket after the exclamation
    // mark: println!( matches, a!=b does not, and neither does macro_rules! name, which is left to
    // the keyword list.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("rust"), words("rs"), words("rs"), {}},
         .words = {.keyword = "as async await break const continue crate dyn else enum extern fn for if impl in let "
                              "loop match mod move mut pub ref return static struct super trait type unsafe use "
                              "where while macro_rules",
                   .literal = "true false None Some Ok Err",
                   .builtin = "bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String Vec "
                              "Option Result Box",
                   .self = "self Self"},
         .before = {token(QStringLiteral(R"(#!?\[[^\]\n]*\])"), QStringLiteral("meta"))},
         .strings = {region({.begin = QStringLiteral("b?r(#*)\""), .end = QStringLiteral(R"("\1)"),
                             .scope = QStringLiteral("string"), .endRefersToBegin = true}),
                     quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("b?"),
                                   .escape = QStringLiteral(R"(\)"), .multiline = true, .scope = QStringLiteral("string")}),
                     token(QStringLiteral(R"(b?'(?:\\(?:x[0-9a-fA-F]{2}|u\{[0-9a-fA-F]{1,6}\}|.)|[^'\\\n])')"),
                           QStringLiteral("string")),
                     token(QStringLiteral(R"('[A-Za-z_]\w*(?!'))"), QStringLiteral("meta"))},
         .after = {token(QStringLiteral(R"([A-Za-z_]\w*!(?=\s*[(\[{]))"), QStringLiteral("function"))},
         .slashDoc = true,
         .nestedComments = true,
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("(?:[iu](?:8|16|32|64|128|size)|f32|f64)?")});
    return g;
}

// Swift has no single-quoted literals, so charLiteral() is absent, and its numbers take no type
// suffix, so none is set.
const GrammarPtr& swift()
{
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("swift"), {}, words("swift"), {}},
         .words = {.keyword = "actor any as associatedtype async await break case catch class continue default "
                              "defer deinit do else enum extension fallthrough fileprivate final for func guard if "
                              "import in init inout internal is lazy let mutating nonisolated open operator "
                              "override private protocol public repeat rethrows return some static struct "
                              "subscript switch throw throws try typealias var weak where while",
                   .literal = "true false nil",
                   .builtin = "Any Bool Character Double Float Int Int8 Int16 Int32 Int64 String UInt Void",
                   .self = "self Self super"},
         .strings = {quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                                   .rules = {interpolation({QStringLiteral(R"(\()"), QStringLiteral(")"),
                                                            {include(QStringLiteral("$self"))}})},
                                   .scope = QStringLiteral("string")}),
                     interpolatedString(QStringLiteral(R"(\()"), QStringLiteral(")"))},
         .slashDoc = true,
         .annotations = true,
         .nestedComments = true,
         .numberSeparator = QStringLiteral("_")});
    return g;
}

// Kotlin's two string forms share the dollar rules, so both "$name" and "${a + b}" are coloured
// inside either; they differ in escapes and in line breaks.
const GrammarPtr& kotlin()
{
    // The triple-quoted form sets no escape, since a backslash in a Kotlin raw string is plain
    // text: """C:\dir\""" closes at its last three quotes. Adding an escape there would make the
    // backslash swallow the first of them. Two suffix letters allow 10uL.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("kotlin"), words("kt kts"), words("kt kts"), {}},
         .words = {.keyword = "abstract annotation as break by catch class companion const constructor continue "
                              "crossinline data do else enum expect external final finally for fun get if import "
                              "in infix init inline inner interface internal is lateinit noinline object open "
                              "operator out override package private protected public reified return sealed set "
                              "super suspend tailrec throw try typealias val var vararg when where while",
                   .literal = "true false null",
                   .builtin = "Any Boolean Byte Char Double Float Int Long Nothing Short String Unit",
                   .self = "this it"},
         .strings = {quotedString({.quote = QStringLiteral("\"\"\""), .multiline = true,
                                   .rules = dollarInterpolations(),
                                   .scope = QStringLiteral("string")}),
                     quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"),
                                   .rules = dollarInterpolations(),
                                   .scope = QStringLiteral("string")}),
                     charLiteral()},
         .annotations = true,
         .nestedComments = true,
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("[uUlLfF]{0,2}")});
    return g;
}

// Scala interpolates only in strings that carry a prefix, so the prefixed and the plain one-line
// string are separate rules.
const GrammarPtr& scala()
{
    // The prefix [sfr] is required: s"hi $name" gets the dollar rules, while "hi $name" falls to
    // dqString(). Making it optional would colour $name in plain strings too. Before triple quotes
    // any one lower-case letter or none is accepted, so raw"..." is not covered by that pattern
    // but s"""...""" is.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("scala"), words("sc"), words("scala sc sbt"), {}},
         .words = {.keyword = "abstract case catch class def do else enum export extends final finally for forSome "
                              "given if implicit import lazy match new object override package private protected "
                              "return sealed then throw trait try type using val var while with yield",
                   .literal = "true false null",
                   .builtin = "Any AnyRef AnyVal Boolean Byte Char Double Float Int Long Nothing Short String Unit",
                   .self = "this super"},
         .strings = {quotedString({.quote = QStringLiteral("\"\"\""), .prefix = QStringLiteral("[a-z]?"),
                                   .multiline = true, .scope = QStringLiteral("string")}),
                     quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("[sfr]"),
                                   .escape = QStringLiteral(R"(\)"),
                                   .rules = dollarInterpolations(),
                                   .scope = QStringLiteral("string")}),
                     dqString(), charLiteral()},
         .annotations = true,
         .nestedComments = true,
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("[lLfFdD]?")});
    return g;
}

// Dart writes strings with either quote, so each form comes twice and charLiteral() is left out: a
// single-quoted text may have any length.
const GrammarPtr& dart()
{
    // The lambda gives the shared rules a name while the grammar is built; it runs once, as the
    // static's initialiser.
    static const GrammarPtr g = [] {
        // One set of rules serves the four string forms that interpolate; the two raw forms go
        // without.
        const Rules inner = dollarInterpolations();
        // Triple quotes come first, for either quote character, as the one-line rules also match
        // at their first quote. The raw forms set neither escape nor rules, so r'\d+ $name' is
        // string text throughout.
        return cLike(
            {.names = {QStringLiteral("dart"), {}, words("dart"), {}},
             .words = {.keyword = "abstract as assert async await base break case catch class const continue "
                                  "covariant default deferred do dynamic else enum export extends extension external "
                                  "factory final finally for get hide if implements import in interface is late "
                                  "library mixin new on operator part required rethrow return sealed set show "
                                  "static super switch sync throw try typedef var when while with yield",
                       .literal = "true false null",
                       .builtin = "bool double int num String void Object Never List Map Set Future Stream",
                       .self = "this"},
             .strings = {quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"),
                                       .multiline = true, .rules = inner, .scope = QStringLiteral("string")}),
                         quotedString({.quote = QStringLiteral("'''"), .escape = QStringLiteral(R"(\)"),
                                       .multiline = true, .rules = inner, .scope = QStringLiteral("string")}),
                         quotedString({.quote = QStringLiteral("\""), .prefix = QStringLiteral("r"),
                                       .scope = QStringLiteral("string")}),
                         quotedString({.quote = QStringLiteral("'"), .prefix = QStringLiteral("r"),
                                       .scope = QStringLiteral("string")}),
                         quotedString({.quote = QStringLiteral("\""), .escape = QStringLiteral(R"(\)"), .rules = inner,
                                       .scope = QStringLiteral("string")}),
                         quotedString({.quote = QStringLiteral("'"), .escape = QStringLiteral(R"(\)"), .rules = inner,
                                       .scope = QStringLiteral("string")})},
             .slashDoc = true,
             .annotations = true,
             .numberSeparator = QStringLiteral("_")});
    }();
    return g;
}

// Zig marks built-in functions with @, so such names are coloured as functions and annotations
// stay off.
const GrammarPtr& zig()
{
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("zig"), {}, words("zig zon"), {}},
         .words = {.keyword = "addrspace align allowzero and anyframe anytype asm async await break callconv catch "
                              "comptime const continue defer else enum errdefer error export extern fn for if "
                              "inline linksection noalias noinline nosuspend opaque or orelse packed pub resume "
                              "return struct suspend switch test threadlocal try union unreachable usingnamespace "
                              "var volatile while",
                   .literal = "true false null undefined",
                   .builtin = "bool f16 f32 f64 f128 i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize void "
                              "noreturn type anyerror comptime_int comptime_float"},
         .before = {token(QStringLiteral(R"(\\\\.*$)"), QStringLiteral("string"))},
         .strings = {dqString(), charLiteral()},
         .after = {token(QStringLiteral(R"(@[A-Za-z_]\w*)"), QStringLiteral("function"))},
         .slashDoc = true,
         .numberSeparator = QStringLiteral("_")});
    return g;
}

// Solidity leaves the string rules unset and takes the default cLike gives that field. Global
// objects such as msg and tx are listed beside this.
const GrammarPtr& solidity()
{
    // Units such as ether and days are listed as literals, since they follow a number as a word of
    // their own: in 1 ether the space keeps them from being a numeric suffix. Sized types are
    // whole words, so another width needs its own entry.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("solidity"), words("sol"), words("sol"), {}},
         .words = {.keyword = "abstract anonymous as assembly break catch constant constructor continue contract "
                              "delete do else emit enum error event external fallback for function if immutable "
                              "import indexed interface internal is library mapping memory modifier new override "
                              "payable pragma private public pure receive return returns revert storage struct "
                              "try type unchecked using view virtual while calldata",
                   .literal = "true false wei gwei ether seconds minutes hours days weeks",
                   .builtin = "address bool bytes bytes32 int int256 string uint uint8 uint256",
                   .self = "this msg block tx"},
         .slashDoc = true,
         .numberSeparator = QStringLiteral("_")});
    return g;
}

// Groovy serves Gradle scripts too, and is the one grammar here that names a whole file,
// Jenkinsfile, which has no extension to go by.
const GrammarPtr& groovy()
{
    // The double-quoted forms interpolate ${...} and the single-quoted ones do not, as in the
    // language itself. Each triple form precedes the one-line form of the same quote, which would
    // otherwise match its first two quotes as an empty string. The caret ties the #! rule to a
    // line's start. One suffix letter is accepted, such as G in 10G.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("groovy"), words("gradle"), words("groovy gradle gvy gy gsh"), words("Jenkinsfile")},
         .words = {.keyword = "abstract as assert break case catch class const continue def default do else enum "
                              "extends final finally for goto if implements import in instanceof interface native "
                              "new package private protected public return static super switch synchronized "
                              "throw throws trait transient try var void volatile while",
                   .literal = "true false null",
                   .builtin = "boolean byte char double float int long short String",
                   .self = "this it"},
         .before = {token(QStringLiteral("^#!.*$"), QStringLiteral("meta"))},
         .strings = {quotedString({.quote = QStringLiteral("\"\"\""), .escape = QStringLiteral(R"(\)"), .multiline = true,
                                   .rules = {interpolation({QStringLiteral("${"), QStringLiteral("}"),
                                                            {include(QStringLiteral("$self"))}})},
                                   .scope = QStringLiteral("string")}),
                     quotedString({.quote = QStringLiteral("'''"), .escape = QStringLiteral(R"(\)"), .multiline = true,
                                   .scope = QStringLiteral("string")}),
                     interpolatedString(QStringLiteral("${"), QStringLiteral("}")), sqString()},
         .annotations = true,
         .numberSeparator = QStringLiteral("_"),
         .numberSuffix = QStringLiteral("[gGlLiIdDfF]?")});
    return g;
}

// Protocol Buffers needs only names and words; every other option keeps its default.
const GrammarPtr& protobuf()
{
    // The words "to" and "max" are keywords for ranges such as reserved 5 to max. The built-in
    // list holds the scalar types; message and enum types are named by each schema and cannot be
    // listed.
    static const GrammarPtr g = cLike(
        {.names = {QStringLiteral("protobuf"), words("proto"), words("proto"), {}},
         .words = {.keyword = "syntax edition package import public weak option message enum service rpc returns "
                              "stream oneof map reserved extensions extend to max optional required repeated",
                   .literal = "true false",
                   .builtin = "double float int32 int64 uint32 uint64 sint32 sint64 fixed32 fixed64 sfixed32 "
                              "sfixed64 bool string bytes"}});
    return g;
}

} // namespace orin::highlight::languages
