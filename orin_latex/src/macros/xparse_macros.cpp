// Document commands and environments in the manner of xparse and \newenvironment: the
// definition commands, the value tests and the replacements of \begin and \end that turn
// a user environment into a \begingroup ... \endgroup group.
#include "orin_latex/src/macros/macro_commands.h"

#include "support/es_text.h"
#include "support/number_text.h"

namespace orin {
namespace {

// What a definition does about a name that is taken or missing: mustBeNew and mustExist only warn
// and define anyway, ifMissing silently keeps the old meaning, and always asks nothing.
enum class Define { mustBeNew, mustExist, ifMissing, always };

// One entry of an argument specification. open and close are the delimiters of r, R, d and D; t
// keeps its mark in open. defaults holds one list for O, R and D and one list per mark for E.
// Delimiters are unset when the specification ended too early.
struct Arg {
    QString type;
    std::optional<Token> open, close;
    QList<TokenList> defaults;
};

// A parsed specification. embellishments maps the index of an e or E entry in args to its marks,
// since such an entry fills one parameter per mark. For "m e{^_} o" count() is 1 + 2 + 1 = 4, and
// readArgs returns that many lists.
struct Spec {
    QList<Arg> args;
    QHash<int, TokenList> embellishments;
    int count() const
    {
        int n = 0;
        for (int i = 0; i < args.size(); ++i)
            n += embellishments.contains(i) ? int(embellishments.value(i).size()) : 1;
        return n;
    }
};

// spec is set for environments whose code is kept here. \newenvironment stores an empty entry
// instead and keeps its code in the macros \name and \endname; beginEnvironment tells the two
// apart by spec.
struct Environment {
    std::optional<Spec> spec;
    TokenList begin, end;
};
using EnvironmentPtr = std::shared_ptr<const Environment>;

TokenList noValue(SourceSpan span) { return lexAt(QStringLiteral("-NoValue-"), span); }
Token boolean(bool value, SourceSpan span)
{
    return Token::controlWord(value ? QStringLiteral("\\BooleanTrue") : QStringLiteral("\\BooleanFalse"), span);
}

// Splits tokens into units the way TeX reads arguments: spaces between units are dropped, a lone
// token is a unit, and a braced group is one unit without its outer braces. "O{a{b}} m" gives O,
// a{b} and m.
QList<TokenList> groups(const TokenList& tokens)
{
    QList<TokenList> out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.isSpace())
            continue;
        if (!t.isCharacter(u"{")) {
            out.append({t});
            continue;
        }
        TokenList inner;
        int depth = 1;
        for (++i; i < tokens.size(); ++i) {
            if (tokens[i].isCharacter(u"{"))
                ++depth;
            else if (tokens[i].isCharacter(u"}") && --depth == 0)
                break;
            inner.append(tokens[i]);
        }
        out.append(inner);
    }
    return out;
}

std::optional<Spec> parseSpec(MacroExpander& x, const TokenList& tokens, SourceSpan span)
{
    const QList<TokenList> g = groups(tokens);
    auto fail = [&](const QString& message) {
        reportError(x, DiagnosticCode::invalidArgumentSpec, message, span);
        return std::nullopt;
    };
    Spec spec;
    qsizetype i = 0;
    auto next = [&]() -> TokenList { return i < g.size() ? g[i++] : TokenList(); };
    auto firstOf = [](const TokenList& group) { return group.isEmpty() ? std::optional<Token>() : group.first(); };
    while (i < g.size()) {
        const TokenList group = g[i++];
        if (group.size() != 1)
            return fail(QStringLiteral("Invalid argument specification"));
        const QString type = group.first().text;
        // The prefixes + and ! are accepted without effect, while > and = also have an argument
        // that must be skipped, or it would be taken for the next type.
        if (type == u"+"_lit || type == u"!"_lit)
            continue;
        if (type == u">"_lit || type == u"="_lit) {
            next();
            continue;
        }
        Arg arg{type, std::nullopt, std::nullopt, {}};
        if (type == u"m"_lit || type == u"o"_lit || type == u"s"_lit || type == u"v"_lit || type == u"l"_lit || type == u"b"_lit) {
        } else if (type == u"O"_lit) {
            arg.defaults = {next()};
        } else if (type == u"t"_lit) {
            arg.open = firstOf(next());
        } else if (type == u"r"_lit || type == u"d"_lit || type == u"R"_lit || type == u"D"_lit) {
            arg.open = firstOf(next());
            arg.close = firstOf(next());
            if (type == u"R"_lit || type == u"D"_lit)
                arg.defaults = {next()};
        } else if (type == u"e"_lit || type == u"E"_lit) {
            TokenList marks;
            for (const Token& t : next()) {
                if (!t.isSpace())
                    marks.append(t);
            }
            spec.embellishments.insert(int(spec.args.size()), marks);
            if (type == u"E"_lit)
                arg.defaults = groups(next());
        } else {
            return fail(QStringLiteral("Unknown argument type '") + type + u'\'');
        }
        spec.args.append(arg);
    }
    // The limit applies to parameters and not to entries, as only #1 to #9 exist: eight m and one
    // e{^_} are nine entries but make 8 + 2 = 10 parameters and are refused.
    if (spec.count() >= 10)
        return fail(QStringLiteral("More than 9 arguments"));
    return spec;
}

// Requires arg.open and arg.close to be set and the opening token to be next in the input;
// readArgs checks both. If the input ends before the closing delimiter, what was read so far is
// the argument.
TokenList delimitedArg(MacroExpander& x, const Arg& arg)
{
    x.popRaw();
    const QString open = arg.open->text;
    const QString close = arg.close->text;
    TokenList out;
    int braces = 0;
    int nesting = 0;
    for (;;) {
        const Token t = x.peekRaw();
        if (t.isEof())
            return out;
        x.popRaw();
        if (t.isCharacter(u"{"))
            ++braces;
        else if (t.isCharacter(u"}"))
            --braces;
        // Delimiters inside braces are ordinary content, so "[{]}]" gives {]}. Nesting is counted
        // only when the delimiters differ: "(a(b)c)" gives a(b)c, but in |a| the second bar cannot
        // be told from a new opening and must end the argument.
        if (braces == 0 && open != close && t.text == open) {
            ++nesting;
        } else if (braces == 0 && t.text == close) {
            if (nesting == 0)
                return out;
            --nesting;
        }
        out.append(t);
    }
}

// Reads up to a closing delimiter and returns single characters. An opening { ends at its matching
// }, counted through nesting; another delimiter ends at its next occurrence, so |a{b| gives a{b.
TokenList verbatimArg(MacroExpander& x, const Token& command)
{
    x.skipRawSpaces();
    const Token delimiter = x.peekRaw();
    if (delimiter.isEof())
        return {};
    x.popRaw();
    const QString closing = delimiter.isCharacter(u"{") ? QStringLiteral("}") : delimiter.text;
    QString text;
    int nesting = 0;
    for (;;) {
        const Token t = x.peekRaw();
        if (t.isEof())
            break;
        x.popRaw();
        if (closing == u"}"_lit && t.isCharacter(u"{"))
            ++nesting;
        if (t.kind != TokenKind::controlWord && t.text == closing) {
            if (nesting == 0)
                break;
            --nesting;
        }
        // The text is rebuilt from tokens, so a space is put after each control word; without it
        // \a and then b would run together as \ab.
        text += t.isSpace() ? QStringLiteral(" ") : t.text;
        if (t.kind == TokenKind::controlWord)
            text += u' ';
    }
    // Splitting by code point and not by UTF-16 unit keeps a character outside the basic plane
    // whole. All tokens take the span of the command, as single positions are lost in the joined
    // text.
    TokenList out;
    for (const support::CodePoint& c : support::codePoints(text)) {
        QString piece;
        support::appendCodePoint(piece, c.value);
        out.append(c.value == U' ' ? Token(TokenKind::space, piece, command.span)
                                   : Token::character(piece, command.span).asNoexpand());
    }
    return out;
}

// Reads the arguments of one use in the order of the specification. The list at index k becomes
// #k+1, so an absent argument still gets a list; otherwise the parameters after it would shift.
QList<TokenList> readArgs(MacroExpander& x, const Spec& spec, const Token& command)
{
    QList<TokenList> out;
    for (int index = 0; index < spec.args.size(); ++index) {
        const Arg& arg = spec.args[index];
        const QString& type = arg.type;
        if (type == u"m"_lit || type == u"l"_lit) {
            out.append(x.readArgument().tokens);
        } else if (type == u"b"_lit) {
            // An empty list holds the place of this parameter, so that those after it keep their
            // numbers.
            out.append(TokenList());
        } else if (type == u"o"_lit || type == u"O"_lit) {
            const std::optional<MacroArgument> optional = x.readOptionalArgument();
            out.append(optional ? optional->tokens : type == u"o"_lit ? noValue(command.span) : arg.defaults.value(0));
        } else if (type == u"s"_lit || type == u"t"_lit) {
            x.skipRawSpaces();
            const Token next = x.peekRaw();
            // s is handled as t with * as its mark. A t without a mark matches nothing and gives
            // \BooleanFalse.
            const std::optional<QString> wanted =
                type == u"s"_lit ? std::optional(QStringLiteral("*")) : arg.open ? std::optional(arg.open->text) : std::nullopt;
            const bool found = wanted && !next.isEof() && next.text == *wanted;
            if (found)
                x.popRaw();
            out.append({boolean(found, command.span)});
        } else if (type == u"r"_lit || type == u"R"_lit || type == u"d"_lit || type == u"D"_lit) {
            x.skipRawSpaces();
            const Token next = x.peekRaw();
            // Without the opening delimiter the next token stays in the input. r and R report
            // that, d and D do not; R and D then give their default, r and d -NoValue-.
            if (!arg.open || !arg.close || next.isEof() || next.text != arg.open->text) {
                if (type == u"r"_lit || type == u"R"_lit) {
                    reportError(x, DiagnosticCode::missingArgument,
                                QStringLiteral("Failed to find required argument starting with '") +
                                    (arg.open ? arg.open->text : QString()) + QStringLiteral("' for ") + command.text,
                                command.span);
                }
                out.append(type == u"R"_lit || type == u"D"_lit ? arg.defaults.value(0) : noValue(command.span));
            } else {
                out.append(delimitedArg(x, arg));
            }
        } else if (type == u"e"_lit || type == u"E"_lit) {
            const TokenList marks = spec.embellishments.value(index);
            // One slot per mark, filled in whatever order the marks are written: with e{^_},
            // "_b^a" gives a for ^ and b for _, in that order. A token that is no mark ends the
            // search, and so does a repeated mark, which stays unread.
            QList<std::optional<TokenList>> slots(marks.size());
            for (;;) {
                x.skipRawSpaces();
                const Token next = x.peekRaw();
                if (next.isEof())
                    break;
                qsizetype found = -1;
                for (qsizetype m = 0; m < marks.size() && found < 0; ++m) {
                    if (marks[m].text == next.text)
                        found = m;
                }
                if (found < 0 || slots[found])
                    break;
                x.popRaw();
                slots[found] = x.readArgument().tokens;
            }
            for (qsizetype m = 0; m < slots.size(); ++m) {
                if (slots[m])
                    out.append(*slots[m]);
                else if (type == u"E"_lit && m < arg.defaults.size())
                    out.append(arg.defaults[m]);
                else
                    out.append(noValue(command.span));
            }
        } else if (type == u"v"_lit) {
            out.append(verbatimArg(x, command));
        }
    }
    return out;
}

// False only for ifMissing with a taken name. The callers have read all their arguments by then,
// so a refusal leaves no part of the definition in the input.
bool mayDefine(MacroExpander& x, const Token& command, const QString& name, bool exists, Define mode,
               const QString& what)
{
    if (mode == Define::mustBeNew && exists) {
        reportWarning(x, DiagnosticCode::redefinition,
                      command.text + QStringLiteral(": ") + what + u' ' + name + QStringLiteral(" already defined"),
                      command.span);
    } else if (mode == Define::mustExist && !exists) {
        reportWarning(x, DiagnosticCode::redefinition,
                      command.text + QStringLiteral(": ") + what + u' ' + name + QStringLiteral(" is not defined"),
                      command.span);
    } else if (mode == Define::ifMissing && exists) {
        return false;
    }
    return true;
}

EnvironmentPtr environmentOf(const MacroTable& table, const QString& name)
{
    if (!table.hasState())
        return nullptr;
    const EnvironmentPtr* env = table.stateAs<EnvironmentPtr>(QStringLiteral("env:") + name);
    return env ? *env : nullptr;
}

// A name also counts as taken when it is a command or when a "{name}" entry is defined. The
// command matters because \newenvironment sets \name, which would replace it.
bool environmentExists(MacroExpander& x, const QString& name)
{
    return environmentOf(x.table(), name) || x.isDefined(u'\\' + name) || x.isDefined(u'{' + name + u'}');
}

QString envName(MacroExpander& x) { return joinedText(x.readArgument().tokens); }

// Rebuilds command and argument for the parser. The command is marked noexpand, as otherwise the
// expander would come back to the same macro. An unfinished argument gets no closing brace.
TokenList passOn(const Token& command, const MacroArgument& argument)
{
    TokenList out{command.asNoexpand(), Token::character(QStringLiteral("{"), command.span)};
    out += argument.tokens;
    if (!argument.incomplete)
        out.append(Token::character(QStringLiteral("}"), command.span));
    return out;
}

TokenList beginEnvironment(MacroExpander& x, const Token& t, const MacroPtr& previous);

// The \begin of a formula that defined environments here; every other environment goes to
// the \begin that was in force before (the one of user cases environments, say).
class DocumentBegin : public FunctionMacro {
public:
    // The function captures this, so the object must not be copied: a copy would still read the
    // first object's member. The base is built before that member, which works because the lambda
    // reads it only when called.
    explicit DocumentBegin(MacroPtr previous)
        : FunctionMacro([this](MacroExpander& x, const Token& t) { return beginEnvironment(x, t, this->previous); }),
          previous(std::move(previous))
    {
    }

    const MacroPtr previous;
};

const MacroPtr& endMacro();

// Wrapping \begin only when it is not yet a DocumentBegin keeps a second definition from adding
// another layer; a \begin redefined in between is wrapped anew. endMacro() returns one shared
// object, so comparing pointers shows whether \end is already in place.
void defineEnvironment(MacroExpander& x, const QString& name, const EnvironmentPtr& env)
{
    x.table().setState(QStringLiteral("env:") + name, env);
    const MacroPtr current = x.table()[QStringLiteral("\\begin")];
    if (!dynamic_cast<const DocumentBegin*>(current.get()))
        x.table().set(QStringLiteral("\\begin"), std::make_shared<const DocumentBegin>(current));
    if (x.table()[QStringLiteral("\\end")] != endMacro())
        x.table().set(QStringLiteral("\\end"), endMacro());
}

TokenList beginEnvironment(MacroExpander& x, const Token& t, const MacroPtr& previous)
{
    const MacroArgument argument = x.readArgument();
    const QString name = joinedText(argument.tokens);
    const EnvironmentPtr env = environmentOf(x.table(), name);
    if (!env || argument.incomplete) {
        const auto* before = dynamic_cast<const FunctionMacro*>(previous.get());
        if (!before)
            return passOn(t, argument);
        // The earlier function reads its own argument, so {name} is pushed back without the
        // leading \begin. The closing brace gets the last position of the original argument: if
        // that ends at 12, the brace spans 11 to 12, unless the command itself ends later.
        TokenList given = passOn(t, argument).mid(1);
        if (!argument.incomplete)
            given.last() = given.last().withSpan(SourceSpan(std::max(t.span.end, argument.end - 1), argument.end));
        x.pushAll(given);
        return before->function(x, t);
    }
    const SourceSpan span(t.span.start, std::max(t.span.end, argument.end));
    const Token group = Token::controlWord(QStringLiteral("\\begingroup"), span);
    if (!env->spec)
        return {group, Token::controlWord(u'\\' + name, span)};
    const QList<TokenList> args = readArgs(x, *env->spec, t);
    // The end code is filled in now, while the arguments are at hand, and stored by \def until
    // \end. \def takes # as a parameter mark, so each # that remains is doubled: x#y is written
    // x##y and comes back as x#y.
    TokenList endCode;
    for (const Token& c : MacroExpander::substitute(env->end, args, span)) {
        endCode.append(c);
        if (c.isCharacter(u"#"))
            endCode.append(c);
    }
    // The result is \begingroup \def\endname{end code} followed by the begin code. As \def comes
    // after \begingroup it is local: an inner environment of the same name has its own \endname,
    // and the outer one is back after the inner \endgroup.
    TokenList out{group};
    out += lexAt(QStringLiteral("\\def"), span);
    out.append(Token::controlWord(QStringLiteral("\\end") + name, span));
    out.append(Token::character(QStringLiteral("{"), span));
    out += endCode;
    out.append(Token::character(QStringLiteral("}"), span));
    out += MacroExpander::substitute(env->begin, args, span);
    return out;
}

TokenList endEnvironment(MacroExpander& x, const Token& t)
{
    const MacroArgument argument = x.readArgument();
    if (argument.incomplete)
        return {};
    const QString name = joinedText(argument.tokens);
    if (!environmentOf(x.table(), name))
        return passOn(t, argument);
    const SourceSpan span(t.span.start, std::max(t.span.end, argument.end));
    // \endname must run before \endgroup, since beginEnvironment may have defined it only inside
    // the group.
    return {Token::controlWord(QStringLiteral("\\end") + name, span), Token::controlWord(QStringLiteral("\\endgroup"), span)};
}

const MacroPtr& endMacro()
{
    static const MacroPtr m = functionMacro(endEnvironment);
    return m;
}

TokenList newDocumentCommand(MacroExpander& x, const Token& t, Define mode)
{
    const std::optional<Token> name = x.readMacroName();
    // Looked at before the other arguments are read, as afterwards it would say nothing about the
    // name. A missing name is reported only when more input followed.
    const bool ended = x.peekRaw().isEof();
    const MacroArgument specArg = x.readArgument();
    const MacroArgument body = x.readArgument();
    if (!name) {
        if (!ended) {
            reportError(x, DiagnosticCode::invalidDefinition,
                        t.text + QStringLiteral("'s first argument must be a macro name"), t.span);
        }
        return {};
    }
    if (specArg.incomplete || body.incomplete)
        return {};
    const std::optional<Spec> spec = parseSpec(x, specArg.tokens, t.span);
    if (!spec || !mayDefine(x, t, name->text, x.isDefined(name->text), mode, QStringLiteral("command")))
        return {};
    const Spec s = *spec;
    const TokenList code = body.tokens;
    x.table().set(name->text, functionMacro([s, code](MacroExpander& x, const Token& use) {
        return MacroExpander::substitute(code, readArgs(x, s, use), use.span);
    }));
    return {};
}

TokenList newDocumentEnvironment(MacroExpander& x, const Token& t, Define mode)
{
    const QString name = envName(x);
    const MacroArgument specArg = x.readArgument();
    const MacroArgument begin = x.readArgument();
    const MacroArgument end = x.readArgument();
    if (name.isEmpty() || end.incomplete)
        return {};
    const std::optional<Spec> spec = parseSpec(x, specArg.tokens, t.span);
    if (!spec || !mayDefine(x, t, name, environmentExists(x, name), mode, QStringLiteral("environment")))
        return {};
    defineEnvironment(x, name, std::make_shared<const Environment>(Environment{spec, begin.tokens, end.tokens}));
    return {};
}

TokenList newenvironment(MacroExpander& x, const Token& t, Define mode)
{
    if (x.peekRaw().isCharacter(u"*"))
        x.popRaw();
    const QString name = envName(x);
    int count = 0;
    if (const std::optional<MacroArgument> n = x.readOptionalArgument()) {
        const std::optional<int64_t> value = support::parseInt64(joinedText(n->tokens));
        if (value && *value >= 0 && *value <= 9)
            count = int(*value);
        else if (!n->incomplete)
            reportError(x, DiagnosticCode::invalidDefinition, QStringLiteral("Invalid number of arguments"), t.span);
    }
    const std::optional<MacroArgument> optionalDefault = x.readOptionalArgument();
    const MacroArgument begin = x.readArgument();
    const MacroArgument end = x.readArgument();
    if (name.isEmpty() || end.incomplete)
        return {};
    if (!mayDefine(x, t, name, environmentExists(x, name), mode, QStringLiteral("environment")))
        return {};
    // The default makes the first parameter optional, which needs at least one: with [2][a], \name
    // has two parameters and the first is a when left out, while a default with count 0 is
    // dropped.
    std::optional<TokenList> firstDefault;
    if (optionalDefault && count > 0)
        firstDefault = optionalDefault->tokens;
    // The existence check must come before these lines, as they create the very \name it looks
    // for. The end code has no parameters, and the empty Environment makes beginEnvironment take
    // the \begingroup\name path.
    x.table().set(u'\\' + name, std::make_shared<const TokenMacro>(begin.tokens, count, firstDefault));
    x.table().set(QStringLiteral("\\end") + name, std::make_shared<const TokenMacro>(end.tokens, 0));
    defineEnvironment(x, name, std::make_shared<const Environment>());
    return {};
}

// Compares the joined text, so it does not matter into how many tokens the marker was split or
// whether spaces surround it. An empty argument counts as a value.
bool isNoValue(const TokenList& tokens)
{
    QString text;
    for (const Token& t : tokens) {
        if (!t.isSpace())
            text += t.text;
    }
    return text == u"-NoValue-"_lit;
}

bool isTrue(const TokenList& tokens)
{
    for (const Token& t : tokens) {
        if (!t.isSpace())
            return t.isControl() && t.text == u"\\BooleanTrue"_lit;
    }
    return false;
}

// The branches named by the suffix are read, T before F, before one is chosen, so the unused one
// leaves the input too. In \IfValueT{-NoValue-}{a} test and negate are both true, so the absent F
// branch is chosen and nothing comes out.
MacroPtr valueTest(bool (*test)(const TokenList&), bool negate, const QString& suffix)
{
    return functionMacro([test, negate, suffix](MacroExpander& x, const Token&) {
        const TokenList value = x.readArgument().tokens;
        const TokenList yes = suffix.contains(u'T') ? x.readArgument().tokens : TokenList();
        const TokenList no = suffix.contains(u'F') ? x.readArgument().tokens : TokenList();
        return test(value) != negate ? yes : no;
    });
}

}  // namespace

const MacroEntries& xparseMacros()
{
    static const MacroEntries table = [] {
        MacroEntries t;
        const std::pair<const char*, Define> prefixes[] = {
            {"New", Define::mustBeNew}, {"Renew", Define::mustExist}, {"Provide", Define::ifMissing},
            {"Declare", Define::always}};
        for (const auto& [prefix, mode] : prefixes) {
            // A lambda cannot capture a structured binding before C++20, hence the plain copy.
            const Define m = mode;
            const QString p = u'\\' + QLatin1String(prefix);
            auto command = functionMacro([m](MacroExpander& x, const Token& c) { return newDocumentCommand(x, c, m); });
            t.put(p + QStringLiteral("DocumentCommand"), command);
            t.put(p + QStringLiteral("ExpandableDocumentCommand"), command);
        }
        for (const auto& [prefix, mode] : prefixes) {
            const Define m = mode;
            t.put(u'\\' + QLatin1String(prefix) + QStringLiteral("DocumentEnvironment"),
                  functionMacro([m](MacroExpander& x, const Token& c) { return newDocumentEnvironment(x, c, m); }));
        }
        const std::pair<const char*, Define> plain[] = {
            {"\\newenvironment", Define::mustBeNew}, {"\\renewenvironment", Define::mustExist},
            {"\\provideenvironment", Define::ifMissing}};
        for (const auto& [name, mode] : plain) {
            const Define m = mode;
            t.put(QLatin1String(name), functionMacro([m](MacroExpander& x, const Token& c) { return newenvironment(x, c, m); }));
        }
        const std::tuple<const char*, bool (*)(const TokenList&), bool> tests[] = {
            {"\\IfValue", isNoValue, true}, {"\\IfNoValue", isNoValue, false}, {"\\IfBoolean", isTrue, false}};
        for (const auto& [name, test, negate] : tests) {
            for (const char* suffix : {"TF", "T", "F"})
                t.put(QLatin1String(name) + QLatin1String(suffix), valueTest(test, negate, QLatin1String(suffix)));
        }
        // isTrue tells these two apart by name and not by expansion, so both can have the same
        // definition.
        t.put(QStringLiteral("\\BooleanTrue"), TokenMacro::parse(QString()));
        t.put(QStringLiteral("\\BooleanFalse"), TokenMacro::parse(QString()));
        return t;
    }();
    return table;
}

}  // namespace orin
