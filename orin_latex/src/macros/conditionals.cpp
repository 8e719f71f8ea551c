// TeX conditionals: the tests, \ifcase, \unless, \newif, \else \or \fi and the plain loop's
// \repeat. A skipped branch is consumed raw; conditionals nest by the meaning of their
// control sequences in the current table, so a \let alias of \fi closes a level and a user
// macro named like a conditional opens none.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/tex_scanner.h"

#include <cmath>

namespace orin {
namespace {

using Test = std::function<bool(MacroExpander&, const Token&)>;

// Tells which token ended a skip. For fi, elseBranch and orBranch that token has already been
// consumed; eof means the input ran out before a match.
enum class End { fi, elseBranch, orBranch, eof };

// The definitions are known by address: skip compares what the table returns with these pointers,
// so the same objects must be the ones handed out to the macro table.
struct Registry {
    MacroPtr fi, elseMacro, orMacro, ifcase, iftrue, iffalse;
    QHash<const MacroDefinition*, Test> tests;  // every conditional but \ifcase
    MacroHandlers named;
};

// Declared early because skip and unless look things up in it, while its construction needs the
// addresses of the handlers defined in between. Building it calls none of them, so there is no
// recursion.
const Registry& registry();

// Reads tokens without expanding them until the matching end at depth 0. With stopAtElse and the
// input "\ifx ab c\else d\fi \else e", the inner \ifx raises depth to 1, its \else is passed over,
// its \fi brings depth back to 0, and the second \else ends the skip.
End skip(MacroExpander& x, bool stopAtElse, bool stopAtOr) {
    const Registry& r = registry();
    int depth = 0;
    for (;;) {
        const Token t = x.peekRaw();
        if (t.isEof()) {
            x.endReached = true;
            return End::eof;
        }
        x.popRaw();
        // A token marked noexpand has lost its meaning for this one use, so it neither opens nor
        // closes a level.
        if (!t.isControl() || t.noexpand) continue;
        const MacroPtr definition = x.table()[t.text];
        const MacroDefinition* d = definition.get();
        if (!d) continue;
        if (r.tests.contains(d) || d == r.ifcase.get()) {
            ++depth;
        } else if (d == r.fi.get()) {
            if (depth == 0) return End::fi;
            --depth;
        } else if (depth == 0) {
            // Without the stop flags an \else or \or at depth 0 is passed over like ordinary text,
            // and only \fi or the end of input stops the skip.
            if (stopAtElse && d == r.elseMacro.get()) return End::elseBranch;
            if (stopAtOr && d == r.orMacro.get()) return End::orBranch;
        }
    }
}

// openConditionals counts the branches now being expanded whose \fi is still to come. A true test
// opens one at once; a false test opens one only if an \else is found, since otherwise skip has
// already consumed the \fi.
void branch(MacroExpander& x, bool result) {
    if (result || skip(x, true, false) == End::elseBranch) ++x.openConditionals;
}

// Runs when a branch that was taken reaches its own \else or \or, which means that the rest of the
// conditional must be dropped.
TokenList endBranch(MacroExpander& x, const Token& t) {
    if (x.openConditionals == 0) {
        reportWarning(x, DiagnosticCode::extraElse, QStringLiteral("Extra ") + t.text, t.span);
        return {};
    }
    // skip swallows the closing \fi, so the fi handler does not run for it and the level has to be
    // closed here.
    --x.openConditionals;
    skip(x, false, false);
    return {};
}

// Closes a branch that was being expanded. The \fi of a skipped branch does not come here, because
// skip consumes it.
TokenList fi(MacroExpander& x, const Token& t) {
    if (x.openConditionals == 0)
        reportWarning(x, DiagnosticCode::extraFi, QStringLiteral("Extra ") + t.text, t.span);
    else
        --x.openConditionals;
    return {};
}

// Skips one case for each step of k. With k = 2 and "a\or b\or c\else d\fi", two skips stop at the
// two \or and c is expanded; with k = 5 the third skip stops at \else and d is expanded.
TokenList ifcase(MacroExpander& x, const Token&) {
    TexScanner scanner(x);
    int64_t k = scanner.scanInt().value_or(0);
    // A negative number can match no case. As -1 it is never counted down to 0, so the loop ends
    // only at \else, \fi or the end of input.
    if (k < 0) k = -1;
    while (k != 0) {
        const End end = skip(x, true, true);
        if (k > 0) --k;
        if (end == End::orBranch) continue;
        if (end == End::elseBranch) break;
        // The \fi was consumed or the input ended, so no branch is left open.
        return {};
    }
    ++x.openConditionals;
    return {};
}

// Reads the relation between two operands. When it is missing, the token found there stays in the
// input to start the second operand, and "=" is assumed; at the end of input this happens without
// an error.
QString relation(MacroExpander& x, const Token& conditional) {
    x.skipSpaces();
    const Token t = x.peek();
    if (t.isCharacter(u"<") || t.isCharacter(u"=") || t.isCharacter(u">")) {
        x.pop();
        return t.text;
    }
    if (!t.isEof()) {
        reportError(x, DiagnosticCode::missingRelation, QStringLiteral("Missing = inserted for ") + conditional.text,
                    t.span);
    }
    return QStringLiteral("=");
}

// The operands and the relation are read in separate statements because each read consumes input
// and must happen in this order. A missing number counts as 0.
bool ifnum(MacroExpander& x, const Token& t) {
    TexScanner scanner(x);
    const int64_t a = scanner.scanInt().value_or(0);
    const QString rel = relation(x, t);
    const int64_t b = scanner.scanInt().value_or(0);
    return rel == u"<"_lit ? a < b : rel == u">"_lit ? a > b : a == b;
}

bool ifdim(MacroExpander& x, const Token& t) {
    // One scaled point, TeX's smallest unit, in points. Lengths are held as doubles, so rounding
    // must not decide the result: 1pt and 1.00001pt differ by less than this and count as equal.
    constexpr double eps = 1.0 / 65536;
    TexScanner scanner(x);
    const double a = scanner.scanDimen().value_or(TexLength()).pointValue();
    const QString rel = relation(x, t);
    const double b = scanner.scanDimen().value_or(TexLength()).pointValue();
    // A length without a point value makes the test false for each relation, "=" included.
    if (std::isnan(a) || std::isnan(b)) return false;
    return rel == u"<"_lit ? a < b - eps : rel == u">"_lit ? a > b + eps : std::fabs(a - b) < eps;
}

// What a token means for \ifx.
struct Meaning {
    // The kind decides which fields carry the meaning: tokenKind and text for a character, text
    // alone for a name, object for a definition.
    enum Kind { undefined, character, noexpand, registerName, command, definition } kind = undefined;
    TokenKind tokenKind = TokenKind::eof;
    QString text;
    // Not owned. It stays valid only as long as the table keeps the definition, so a Meaning is
    // for immediate comparison and not for storing.
    const MacroDefinition* object = nullptr;
};

// An alias made by \let to a name with no macro definition means what that name meant then:
// the parser's command, or nothing. A \let of an alias shares its definition, so chains end here.
Meaning aliasMeaning(MacroExpander& x, const Token& target) {
    if (target.noexpand) return {Meaning::noexpand, TokenKind::eof, target.text, nullptr};
    if (x.isDefined(target.text)) return {Meaning::command, TokenKind::eof, target.text, nullptr};
    return {};
}

// The order of the lookups matters: a macro definition hides a register of the same name, and a
// register hides a parser command. "~" is a character token but can be defined like a macro, so it
// goes through the table too.
Meaning meaning(MacroExpander& x, const Token& t) {
    if (!t.isControl() && !t.isCharacter(u"~")) return {Meaning::character, t.kind, t.text, nullptr};
    if (t.noexpand) return {Meaning::noexpand, TokenKind::eof, t.text, nullptr};
    const MacroPtr d = x.table()[t.text];
    if (!d) {
        // The register's own name is compared, not the name that led to it, so two names bound to
        // one register name are equal.
        if (const std::optional<RegisterRef> ref = registerOf(x.table(), t.text))
            return {Meaning::registerName, TokenKind::eof, ref->name, nullptr};
        if (x.isDefined(t.text)) return {Meaning::command, TokenKind::eof, t.text, nullptr};
        return {};
    }
    // A macro that stands for a single character by \let compares as that character: after
    // \let\a=b, \ifx\a b holds.
    if (const auto* macro = dynamic_cast<const TokenMacro*>(d.get()); macro && macro->letChar())
        return {Meaning::character, macro->letChar()->kind, macro->letChar()->text, nullptr};
    if (const auto* let = dynamic_cast<const LetMacro*>(d.get())) return aliasMeaning(x, let->token);
    return {Meaning::definition, TokenKind::eof, QString(), d.get()};
}

// Compares tokens by kind and text and ignores their source spans, so two macros written in
// different places with the same body are equal.
bool sameBody(const TokenMacro& a, const TokenMacro& b) {
    if (a.numArgs() != b.numArgs() || a.optionalDefault().has_value() != b.optionalDefault().has_value()) return false;
    const TokenList& x = a.body();
    const TokenList& y = b.body();
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x[i].kind != y[i].kind || x[i].text != y[i].text) return false;
    }
    return true;
}

// Two undefined names are equal, as their remaining fields keep the same defaults. Definitions
// that are not token macros are equal only when they are the same object.
bool sameMeaning(const Meaning& a, const Meaning& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != Meaning::definition) return a.tokenKind == b.tokenKind && a.text == b.text;
    if (a.object == b.object) return true;
    const auto* x = dynamic_cast<const TokenMacro*>(a.object);
    const auto* y = dynamic_cast<const TokenMacro*>(b.object);
    return x && y && sameBody(*x, *y);
}

// Gives the usual TeX category codes by a fixed rule. Control sequences get 16, above the real
// codes 0 to 15, so they match each other and no character.
int category(const Token& t) {
    if (t.isControl()) return 16;
    if (t.isSpace()) return 10;
    if (t.noexpand) return 12;
    static const QHash<QString, int> special = {
        {QStringLiteral("{"), 1}, {QStringLiteral("}"), 2}, {QStringLiteral("$"), 3}, {QStringLiteral("&"), 4},
        {QStringLiteral("#"), 6}, {QStringLiteral("^"), 7}, {QStringLiteral("_"), 8}, {QStringLiteral("~"), 13},
    };
    if (const auto it = special.constFind(t.text); it != special.constEnd()) return *it;
    if (t.text.size() != 1) return 12;
    // Only ASCII letters are category 11; an accented letter gets 12.
    const char16_t c = t.text[0].unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ? 11 : 12;
}

// Both tokens are taken raw, so macros are compared by their definitions and not by what they
// expand to.
bool ifx(MacroExpander& x, const Token&) {
    const Token a = x.popRaw();
    const Token b = x.popRaw();
    return sameMeaning(meaning(x, a), meaning(x, b));
}

// Categories play no part here, and two control sequences that remain count as equal whatever
// their names.
bool ifChar(MacroExpander& x, const Token&) {
    const Token a = x.pop();
    const Token b = x.pop();
    if (a.isControl() || b.isControl()) return a.isControl() && b.isControl();
    return a.text == b.text;
}

// "a" and "b" match as 11 and 11; "a" and "1" do not, being 11 and 12.
bool ifcat(MacroExpander& x, const Token&) {
    const Token a = x.pop();
    const Token b = x.pop();
    return category(a) == category(b);
}

bool ifdefined(MacroExpander& x, const Token&) {
    const Token t = x.popRaw();
    if (t.isEof()) return false;
    if (!t.isControl() && !t.isCharacter(u"~")) return true;
    return isDefinedName(x, t.text);
}

bool ifcsname(MacroExpander& x, const Token&) {
    const std::optional<QString> name = csnameText(x);
    return name && isDefinedName(x, *name);
}

// Takes the conditional raw and calls its bare test, so that the result can be negated before a
// branch is chosen. Letting the conditional run itself would already have skipped text.
TokenList unless(MacroExpander& x, const Token&) {
    const Token t = x.popRaw();
    if (t.isControl()) {
        const MacroPtr d = x.table()[t.text];
        const auto test = registry().tests.constFind(d.get());
        if (d && test != registry().tests.constEnd()) {
            branch(x, !(*test)(x, t));
            return {};
        }
    }
    if (t.isEof()) return {};
    reportError(x, DiagnosticCode::invalidUnless, QStringLiteral("\\unless must be followed by a conditional"),
                t.span);
    // Put back so that the token is still processed in the normal way after the error.
    x.push(t);
    return {};
}

// For \newif\iffoo, rest is "foo": \iffoo starts as \iffalse, \footrue expands to
// \let\iffoo\iftrue and \foofalse to \let\iffoo\iffalse.
TokenList newif(MacroExpander& x, const Token& command) {
    const Token t = x.popRaw();
    if (t.isEof()) return {};
    if (!t.isControl() || !t.text.startsWith(u"\\if")) {
        reportError(x, DiagnosticCode::invalidDefinition, QStringLiteral("\\newif needs a name starting with \\if"),
                    t.span);
        return {};
    }
    const QString rest = t.text.mid(3);
    // Sharing the \iffalse object, and not wrapping it in a macro, is what lets skip count the new
    // name as a conditional.
    x.table().set(t.text, registry().iffalse, true);
    for (const char* value : {"true", "false"}) {
        const QString body = QStringLiteral("\\let") + t.text + QStringLiteral("\\if") + QLatin1String(value);
        x.table().set(u'\\' + rest + QLatin1String(value),
                      std::make_shared<const TokenMacro>(lexAt(body, command.span), 0), true);
    }
    return {};
}

const Registry& registry() {
    static const Registry r = [] {
        Registry g;
        auto conditional = [&g](const char16_t* name, Test test) {
            const MacroPtr m = functionMacro([test](MacroExpander& x, const Token& t) {
                branch(x, test(x, t));
                return TokenList();
            });
            g.tests.insert(m.get(), test);
            g.named.insert(QString::fromUtf16(name), m);
            return m;
        };
        g.iftrue = conditional(u"\\iftrue", [](MacroExpander&, const Token&) { return true; });
        g.iffalse = conditional(u"\\iffalse", [](MacroExpander&, const Token&) { return false; });
        conditional(u"\\ifnum", ifnum);
        conditional(u"\\ifdim", ifdim);
        conditional(u"\\ifodd", [](MacroExpander& x, const Token&) {
            TexScanner scanner(x);
            // The lowest bit also works for negative numbers: -3 & 1 is 1.
            return (scanner.scanInt().value_or(0) & 1) != 0;
        });
        conditional(u"\\ifmmode", [](MacroExpander& x, const Token&) { return x.mode == Mode::math; });
        conditional(u"\\ifhmode", [](MacroExpander& x, const Token&) { return x.mode == Mode::text; });
        conditional(u"\\ifvmode", [](MacroExpander&, const Token&) { return false; });
        conditional(u"\\ifinner", [](MacroExpander&, const Token&) { return false; });
        // The box number is read only to remove it from the input; the answer is true for each
        // box.
        conditional(u"\\ifvoid", [](MacroExpander& x, const Token&) {
            TexScanner scanner(x);
            scanner.scanInt();
            return true;
        });
        conditional(u"\\ifx", ifx);
        conditional(u"\\if", ifChar);
        conditional(u"\\ifcat", ifcat);
        conditional(u"\\ifdefined", ifdefined);
        conditional(u"\\ifcsname", ifcsname);
        g.fi = functionMacro(fi);
        g.elseMacro = functionMacro(endBranch);
        // A second object from the same function, so that skip can tell \or from \else by address.
        g.orMacro = functionMacro(endBranch);
        g.ifcase = functionMacro(ifcase);
        g.named.insert(QStringLiteral("\\fi"), g.fi);
        // In a plain loop \repeat stands where the \fi of the loop's test would be, so it shares
        // that object and closes a level in skipped text too.
        g.named.insert(QStringLiteral("\\repeat"), g.fi);
        g.named.insert(QStringLiteral("\\else"), g.elseMacro);
        g.named.insert(QStringLiteral("\\or"), g.orMacro);
        g.named.insert(QStringLiteral("\\ifcase"), g.ifcase);
        g.named.insert(QStringLiteral("\\unless"), functionMacro(unless));
        g.named.insert(QStringLiteral("\\newif"), functionMacro(newif));
        return g;
    }();
    return r;
}

}  // namespace

void addConditionals(MacroHandlers& handlers) { handlers.insert(registry().named); }

}  // namespace orin
