// Cases-like and gathered-like environments defined by a formula (\newcases, \newgathered):
// defining one installs a \begin that knows the formula's environments, reads such an
// environment's body up to its \end, splits it into rows and writes an array between
// \left and \right, or a gathered environment, in its place.
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/extensions/package_commands.h"

#include "orin_latex/src/macros/macro_commands.h"

#include "support/es_text.h"
#include "support/regex.h"

namespace orin::package_commands {
namespace {

// There is one separator fewer than there are rows, and the output functions rely on this when
// they write separators[i - 1] before row i.
struct Rows {
    QList<TokenList> rows;
    QList<TokenList> separators;  // separators[i] comes after rows[i]
};

using EnvironmentHandler =
    std::function<OutPieces(const Token& begin, const Rows& rows, const MacroArgument* position)>;

// The handler gets a null position when readsPosition is false or when no bracket followed the
// name.
struct UserEnvironment {
    EnvironmentHandler handler;
    bool readsPosition = false;
};
using EnvironmentTable = QHash<QString, UserEnvironment>;

// The \begin of a formula that defined environments: its own ones, and the \begin that was
// in force before, which gets every other environment.
class UserBegin : public FunctionMacro {
public:
    // The function given to the base class captures this, so the object has to stay where it was
    // built for as long as the macro is in use. The members are set after the base, which is
    // harmless because the function is not called during construction.
    UserBegin(EnvironmentTable environments, MacroPtr previous)
        : FunctionMacro([this](MacroExpander& x, const Token& t) { return expand(x, t); }),
          environments(std::move(environments)), previous(std::move(previous))
    {
    }

    // Never changed after construction: a further definition builds a new object from a copy, so
    // anyone still holding this one keeps the environments it had.
    const EnvironmentTable environments;
    const MacroPtr previous;

private:
    TokenList expand(MacroExpander& x, const Token& t) const;
};

// Keeps the raw tokens beside the trimmed name, so that a name belonging to another handler can be
// pushed back or copied into a body unchanged. The name is complete once its closing brace has
// been read.
struct EnvironmentName {
    TokenList tokens;
    QString name;
    bool complete() const { return !tokens.isEmpty() && tokens.last().isCharacter(u"}"); }
};

// "{name}" after blanks; stops early at the end of input; no tokens when no "{" follows.
EnvironmentName environmentName(MacroExpander& x)
{
    EnvironmentName n;
    if (!nextIs(x, u"{"))
        return n;
    n.tokens.append(x.popRaw());
    // Peeking before each pop leaves the end of input unread, so an unfinished name simply lacks
    // its closing brace.
    for (Token t = x.peekRaw(); !t.isEof(); t = x.peekRaw()) {
        n.tokens.append(x.popRaw());
        if (t.isCharacter(u"}"))
            break;
        n.name += t.text;
    }
    n.name = support::esTrim(n.name);
    return n;
}

bool isControl(const Token& t, QStringView text) { return t.isControl() && t.text == text; }

// An empty list counts as blank too, which lets callers use one test for missing and for
// space-only text.
bool blank(const TokenList& tokens)
{
    return std::all_of(tokens.cbegin(), tokens.cend(), [](const Token& t) { return t.isSpace(); });
}

// Rows at \\ and \cr outside braces and inner environments; a separator keeps a directly
// following * and a bracketed spacing.
Rows splitRows(const TokenList& body)
{
    // Starts with one empty row, so there is always a last row to append to, even for an empty
    // body.
    Rows r{{TokenList{}}, {}};
    int braces = 0, environments = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const Token& t = body[i];
        if (t.isCharacter(u"{"))
            ++braces;
        else if (t.isCharacter(u"}"))
            --braces;
        else if (isControl(t, u"\\begin"))
            ++environments;
        else if (isControl(t, u"\\end"))
            --environments;
        // An inner \end has already lowered its count at this point, but it is not a separator and
        // so still lands in the row. The separators inside an inner environment are kept in the
        // row for that environment.
        if (braces != 0 || environments != 0 || !(isControl(t, u"\\\\") || isControl(t, u"\\cr"))) {
            r.rows.last().append(t);
            continue;
        }
        TokenList separator{t};
        if (i + 1 < body.size() && body[i + 1].text == u"*")
            separator.append(body[++i]);
        // In "a \\[2pt] b" the separator is \\[2pt] and the rows are "a " and " b". A space before
        // the bracket keeps it out of the separator, and without a closing bracket the rest of the
        // body goes into it.
        if (i + 1 < body.size() && body[i + 1].text == u"[") {
            while (++i < body.size()) {
                separator.append(body[i]);
                if (body[i].text == u"]")
                    break;
            }
        }
        r.separators.append(separator);
        r.rows.append(TokenList{});
    }
    // A separator after the last row leaves a blank row behind; it goes together with its
    // separator, so the two lists stay in step. A single blank row is kept.
    if (r.rows.size() >= 2 && blank(r.rows.last())) {
        r.rows.removeLast();
        r.separators.removeLast();
    }
    return r;
}

// The command is marked noexpand so that it is not handed to the \begin installed here, and all
// the tokens carry the span of the original \begin.
TokenList envToken(const QString& command, const Token& at, const QString& name)
{
    TokenList out{Token::controlWord(command, at.span).asNoexpand()};
    for (const Token& t : lexedText(u'{' + name + u'}'))
        out.append(t.withSpan(at.span));
    return out;
}

// Searches from the back, so the \end written by the handler is met before one that stands at the
// start of a row. It is dropped with everything after it, such as \right and its delimiter, and
// the output stays open like the unfinished source.
OutPieces cutAtClosing(OutPieces pieces)
{
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        const TokenList* tokens = std::get_if<TokenList>(&pieces[i]);
        if (tokens && !tokens->isEmpty() && tokens->first().text == u"\\end")
            return pieces.mid(0, i);
    }
    return pieces;
}

TokenList UserBegin::expand(MacroExpander& x, const Token& t) const
{
    const EnvironmentName name = environmentName(x);
    const auto env = environments.constFind(name.name);
    if (env == environments.cend() || !name.complete()) {
        // The earlier \begin reads the name itself, so the tokens go back first. With no such
        // macro in force, \begin is returned unexpanded together with its name.
        if (const auto* before = dynamic_cast<const FunctionMacro*>(previous.get())) {
            x.pushAll(name.tokens);
            return before->function(x, t);
        }
        return TokenList{t.asNoexpand()} + name.tokens;
    }
    std::optional<MacroArgument> position;
    if (env->readsPosition)
        position = x.readOptionalArgument();
    TokenList body;
    int64_t end = t.span.end;
    bool incomplete = true;
    // Counts inner environments of the same name. For name a, the body of \begin{a} x \begin{a} y
    // \end{a} z \end{a} raises it to 1, the first \end brings it back to 0, and the second finds 0
    // and ends the body.
    int nesting = 0;
    for (Token u = x.popRaw(); !u.isEof(); u = x.popRaw()) {
        end = u.span.end;
        if (!isControl(u, u"\\begin") && !isControl(u, u"\\end")) {
            body.append(u);
            continue;
        }
        // Names are read for other environments as well, since an \end can be matched only by its
        // name. Whatever does not close this environment is copied into the body.
        const EnvironmentName inner = environmentName(x);
        if (!inner.tokens.isEmpty())
            end = inner.tokens.last().span.end;
        if (inner.complete() && inner.name == name.name) {
            if (u.text == u"\\begin") {
                ++nesting;
            } else if (nesting-- == 0) {
                incomplete = false;
                break;
            }
        }
        body.append(u);
        body += inner.tokens;
    }
    // The input ended without the matching \end, so the replaced range is stretched to the end of
    // the input.
    if (incomplete)
        end = std::max(end, x.peekRaw().span.end);
    OutPieces pieces = env->handler(t, splitRows(body), position ? &*position : nullptr);
    return outTokens(t, end, incomplete ? cutAtClosing(std::move(pieces)) : pieces);
}

void defineEnvironment(MacroExpander& x, const QString& name, UserEnvironment environment)
{
    const MacroPtr current = x.table()[QStringLiteral("\\begin")];
    EnvironmentTable environments;
    MacroPtr previous = current;
    // Takes over the environments and the original \begin from an earlier definition instead of
    // wrapping it, so the chain stays one step deep however many environments are defined.
    // Defining a name again replaces its entry.
    if (const auto* user = dynamic_cast<const UserBegin*>(current.get())) {
        environments = user->environments;
        previous = user->previous;
    }
    environments.insert(name, std::move(environment));
    x.table().set(QStringLiteral("\\begin"), std::make_shared<const UserBegin>(std::move(environments), previous));
}

const support::Regex& fill()
{
    // The lookahead demands the end of the command name: \hfil, \hfill and \hss match, \hfilneg
    // does not.
    static const support::Regex pattern(QStringLiteral("\\\\h(?:fil+|ss)(?![A-Za-z])"));
    return pattern;
}

// How a cases column writes a cell, from its preamble ("$\m@th{##}$\hfil").
struct CasesColumn {
    enum class Wrap { plain, text, math };
    QString align = QStringLiteral("l");
    Wrap wrap = Wrap::plain;
    QString prefix, suffix;

    // Cells are trimmed before being wrapped in text or math, and a plain cell is passed through
    // as it stands. The prefix and suffix are ignored for plain cells.
    OutPieces cell(const TokenList& tokens) const
    {
        switch (wrap) {
        case Wrap::text:
            return {QStringLiteral("\\text{") + prefix, trimmed(tokens), suffix + u'}'};
        case Wrap::math:
            return {u'{' + prefix + u' ', trimmed(tokens), u' ' + suffix + u'}'};
        case Wrap::plain:
            break;
        }
        return {tokens};
    }
};

CasesColumn casesColumn(QString preamble)
{
    // For "$\m@th{##}$\hfil" the text becomes "${##}$\hfil" and splits into "${" and "}$\hfil".
    // The fill after the marker gives left alignment, and without fill and dollar signs the parts
    // are "{" and "}" with math wrapping.
    preamble.remove(QStringLiteral("\\m@th"));
    const QString marker = preamble.contains(QStringLiteral("##")) ? QStringLiteral("##") : QStringLiteral("#");
    const qsizetype at = preamble.indexOf(marker);
    CasesColumn c;
    c.prefix = at < 0 ? preamble : preamble.left(at);
    c.suffix = at < 0 ? QString() : preamble.mid(at + marker.size());
    const bool before = fill().test(c.prefix), after = fill().test(c.suffix);
    // Fill pushes the cell away from its side: before the marker it aligns right, on both sides it
    // centres, and otherwise the column is left-aligned.
    c.align = before && after ? QStringLiteral("c") : before ? QStringLiteral("r") : QStringLiteral("l");
    c.prefix = support::esTrim(fill().replaceAll(c.prefix, QString()));
    c.suffix = support::esTrim(fill().replaceAll(c.suffix, QString()));
    // Without a marker there is no place to put a cell's content, so the column keeps its plain
    // wrapping.
    if (at < 0)
        return c;
    if (c.prefix.startsWith(u'$') && c.suffix.endsWith(u'$')) {
        c.prefix.remove(0, 1);
        c.suffix.chop(1);
        c.wrap = CasesColumn::Wrap::math;
    } else {
        c.wrap = CasesColumn::Wrap::text;
    }
    return c;
}

struct CasesSettings {
    QString separator;
    CasesColumn left, right;
    QString open, close;
};

OutPieces casesOutput(const CasesSettings& s, const Token& begin, const Rows& r)
{
    // \left must be followed by a delimiter, so an empty one is written as a dot, which draws
    // nothing; \right is treated the same way below.
    OutPieces out{QStringLiteral("\\left") + (s.open.isEmpty() ? QStringLiteral(".") : s.open)};
    out << envToken(QStringLiteral("\\begin"), begin, QStringLiteral("array"));
    // The separator becomes the material between the two columns, and the empty @{} at each end
    // removes the array's outer padding.
    out << QStringLiteral("{@{}") + s.left.align + QStringLiteral("@{\\text{") + s.separator + QStringLiteral("}}") +
               s.right.align + QStringLiteral("@{}}");
    for (qsizetype i = 0; i < r.rows.size(); ++i) {
        if (i > 0)
            out << r.separators[i - 1];
        const TokenList& row = r.rows[i];
        // Looks for the first & outside braces: "{a&b} & c" splits before " c". Later ones stay in
        // the right cell, and a row without one fills just the left column.
        int depth = 0;
        qsizetype amp = -1;
        for (qsizetype j = 0; j < row.size() && amp < 0; ++j) {
            if (row[j].isCharacter(u"{"))
                ++depth;
            else if (row[j].isCharacter(u"}"))
                --depth;
            else if (depth == 0 && row[j].isCharacter(u"&"))
                amp = j;
        }
        out += s.left.cell(amp < 0 ? row : row.mid(0, amp));
        if (amp >= 0)
            out << TokenList{row[amp]} << s.right.cell(row.mid(amp + 1));
    }
    out << envToken(QStringLiteral("\\end"), begin, QStringLiteral("array"));
    out << QStringLiteral("\\right") + (s.close.isEmpty() ? QStringLiteral(".") : s.close);
    return out;
}

struct GatheredSettings {
    QString kind;
    TokenList before, after, afterEnvironment;
};

OutPieces gatheredOutput(const GatheredSettings& s, const Token& begin, const Rows& r, const MacroArgument* position)
{
    OutPieces out{envToken(QStringLiteral("\\begin"), begin, s.kind)};
    // The position is passed on for lgathered and rgathered, but dropped when the kind is
    // gathered.
    if (position && s.kind != u"gathered")
        out << QStringLiteral("[") << *position << QStringLiteral("]");
    for (qsizetype i = 0; i < r.rows.size(); ++i) {
        if (i > 0)
            out << r.separators[i - 1];
        // Text for the sides of a row is repeated on each row, and skipped when blank so that no
        // empty \text is written.
        if (!blank(s.before))
            out << QStringLiteral("\\text{") << s.before << QStringLiteral("}");
        out << r.rows[i];
        if (!blank(s.after))
            out << QStringLiteral("\\text{") << s.after << QStringLiteral("}");
    }
    out << envToken(QStringLiteral("\\end"), begin, s.kind) << s.afterEnvironment;
    return out;
}

// The tokens without \hfil, \hfill and \hss, and whether any was dropped.
std::pair<TokenList, bool> withoutFil(const TokenList& tokens)
{
    TokenList kept;
    for (const Token& t : tokens) {
        if (!(isControl(t, u"\\hfil") || isControl(t, u"\\hfill") || isControl(t, u"\\hss")))
            kept.append(t);
    }
    // A smaller count shows that fill was present; defineGathered chooses the alignment from that.
    return {kept, kept.size() != tokens.size()};
}

}  // namespace

TokenList defineCases(MacroExpander& x, const Token&)
{
    // All six arguments are read before any check, so a definition that is rejected still leaves
    // the input: name, separator, left and right column preambles, opening and closing delimiter.
    MacroArgument args[6];
    for (MacroArgument& a : args)
        a = x.readArgument();
    const QString name = argumentText(args[0]);
    if (name.isEmpty() || args[5].incomplete)
        return {};
    const CasesSettings settings{sourceText(args[1].tokens), casesColumn(sourceText(args[2].tokens)),
                                 casesColumn(sourceText(args[3].tokens)), argumentText(args[4]), argumentText(args[5])};
    // The settings are captured by value, because the handler runs long after this call has
    // returned.
    defineEnvironment(x, name,
                      UserEnvironment{[settings](const Token& begin, const Rows& rows, const MacroArgument*) {
                                          return casesOutput(settings, begin, rows);
                                      },
                                      false});
    return {};
}

TokenList defineGathered(MacroExpander& x, const Token&)
{
    const QString name = argumentText(x.readArgument());
    const auto [before, beforeFil] = withoutFil(x.readArgument().tokens);
    const auto [after, afterFil] = withoutFil(x.readArgument().tokens);
    const MacroArgument afterEnvironment = x.readArgument();
    if (name.isEmpty() || afterEnvironment.incomplete)
        return {};
    // Fill before the rows pushes them to the right and fill on both sides centres them. Without
    // fill before them they are left-aligned, whatever stands after them.
    const QString kind = !beforeFil ? QStringLiteral("lgathered")
                         : afterFil ? QStringLiteral("gathered")
                                    : QStringLiteral("rgathered");
    const GatheredSettings settings{kind, before, after, afterEnvironment.tokens};
    defineEnvironment(x, name,
                      UserEnvironment{[settings](const Token& begin, const Rows& rows, const MacroArgument* position) {
                                          return gatheredOutput(settings, begin, rows, position);
                                      },
                                      true});
    return {};
}

}  // namespace orin::package_commands
