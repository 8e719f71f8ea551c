// Register allocation and assignment (\newcount ... \newlength, \countdef ... \mathchardef,
// \advance \multiply \divide, \setlength and its kin, the code tables), LaTeX counters
// (\newcounter ... \numberwithin) and \the \showthe. Counter commands write globally,
// length commands locally.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/register_assignments.h"
#include "orin_latex/src/macros/tex_scanner.h"

#include <QtCore/QSet>

#include <deque>

namespace orin {
namespace {

// Bounds the walk in resetWithin: a counter 17 steps away is still zeroed, but its own reset list
// is not followed.
constexpr int kResetDepth = 17;

// Holds direct dependants only; deeper ones are found by walking from list to list. A list stored
// in the macro table replaces the entry here.
const QHash<QString, QStringList>& counterResets() {
    static const QHash<QString, QStringList> resets = {
        {QStringLiteral("section"), {QStringLiteral("subsection")}},
        {QStringLiteral("subsection"), {QStringLiteral("subsubsection")}},
        {QStringLiteral("subsubsection"), {QStringLiteral("paragraph")}},
        {QStringLiteral("paragraph"), {QStringLiteral("subparagraph")}},
        {QStringLiteral("enumi"), {QStringLiteral("enumii")}},
        {QStringLiteral("enumii"), {QStringLiteral("enumiii")}},
        {QStringLiteral("enumiii"), {QStringLiteral("enumiv")}},
    };
    return resets;
}

QString counterNameArg(MacroExpander& x) { return joinedText(x.readArgument().tokens); }

// Counter "foo" is whatever register is bound to \c@foo. An empty result is how the commands below
// recognise an undefined counter.
std::optional<RegisterRef> counterRef(MacroExpander& x, const QString& c) {
    return registerOf(x.table(), QStringLiteral("\\c@") + c);
}

void noCounter(MacroExpander& x, const Token& t, const QString& c) {
    reportError(x, DiagnosticCode::undefinedCounter, QStringLiteral("No counter '") + c + QStringLiteral("' defined"),
                t.span);
}

// A stored list hides the built-in one completely, so whoever stores a list must carry the
// built-in names over, as addReset does. A counter with neither has an empty list.
QStringList resetList(const MacroTable& table, const QString& c) {
    if (table.hasState()) {
        if (const QStringList* list = table.stateAs<QStringList>(QStringLiteral("cl:") + c)) return *list;
    }
    return counterResets().value(c);
}

// Starts from the list now in force. Adding equation to section on a fresh table stores
// "subsection, equation", so the built-in reset is kept, and a repeated call adds no duplicate.
void addReset(MacroTable& table, const QString& within, const QString& counter) {
    QStringList list = resetList(table, within);
    if (!list.contains(counter)) list.append(counter);
    table.setState(QStringLiteral("cl:") + within, list, true);
}

// Zeroes every bound counter reachable from `counter` through reset lists of bound
// counters in 1 to 17 steps (the counter itself too when a cycle leads back to it). A walk
// by distance with a visited set: the set is the same as that of every path up to that
// length, without walking each path.
void resetWithin(MacroTable& table, const QString& counter) {
    QSet<QString> reached;
    // Working through the queue in order of distance means that each counter is first met by its
    // shortest path, so visiting it once is enough. From section, subsection is at distance 1 and
    // subparagraph at 4.
    std::deque<std::pair<QString, int>> queue{{counter, 0}};
    while (!queue.empty()) {
        // Copied and not referenced, because pop_front destroys the element while c and distance
        // are still in use.
        const auto [c, distance] = queue.front();
        queue.pop_front();
        if (distance >= kResetDepth) continue;
        for (const QString& d : resetList(table, c)) {
            if (reached.contains(d)) continue;
            const std::optional<RegisterRef> ref = registerOf(table, QStringLiteral("\\c@") + d);
            // An unbound counter is not followed either, so counters that depend on it alone keep
            // their values.
            if (!ref) continue;
            reached.insert(d);
            setRegister(table, *ref, int64_t(0), true);
            queue.emplace_back(d, distance + 1);
        }
    }
}

// The body is stored as tokens and expanded at each use, so the printed form follows the counter's
// current value. The tokens take the span of the defining command.
void defineThe(MacroExpander& x, const QString& counter, const QString& body, SourceSpan span) {
    x.table().set(QStringLiteral("\\the") + counter, std::make_shared<const TokenMacro>(lexAt(body, span), 0), true);
}

// Both arguments are read before the name is checked, so an empty name still removes the optional
// argument from the input. An existing counter only causes a warning; its binding and its printed
// form are then written again.
TokenList newcounter(MacroExpander& x, const Token& t) {
    const QString c = counterNameArg(x);
    const std::optional<MacroArgument> within = x.readOptionalArgument();
    if (c.isEmpty()) return {};
    if (counterRef(x, c)) {
        reportWarning(x, DiagnosticCode::redefinition, QStringLiteral("Counter '") + c + QStringLiteral("' already defined"),
                      t.span);
    }
    // The control sequence bound has a backslash, \c@foo, while the register behind it is named
    // c@foo.
    bindRegister(x.table(), QStringLiteral("\\c@") + c, RegisterRef{RegisterKind::count, QStringLiteral("c@") + c, {}});
    defineThe(x, c, QStringLiteral("\\arabic{") + c + u'}', t.span);
    if (within) addReset(x.table(), joinedText(within->tokens), c);
    return {};
}

// Only this counter changes: \setcounter and \addtocounter leave its dependants alone, unlike
// \stepcounter.
TokenList changeCounter(MacroExpander& x, const Token& t, bool add) {
    const QString c = counterNameArg(x);
    const MacroArgument value = x.readArgument();
    // An argument cut off by the end of input must not lead to a half-read assignment.
    if (x.endReached) return {};
    const std::optional<RegisterRef> ref = counterRef(x, c);
    if (!ref) {
        if (!c.isEmpty()) noCounter(x, t, c);
        return {};
    }
    // The number is scanned from the argument's own tokens, so scanning cannot run on into the
    // text after it. An argument without a number counts as 0.
    int64_t n = scanTokens(x, value.tokens, t.span, [](TexScanner& s) { return s.scanInt(); }).value_or(0);
    // With the counter at 4, \addtocounter with -1 gives -1 + 4 = 3.
    if (add) n += asInt(registerValue(x.table(), *ref));
    setRegister(x.table(), *ref, n, true);
    return {};
}

// Adds one and then zeroes the dependants: with section 2 and subsection 5, stepping section
// leaves 3 and 0.
TokenList stepcounter(MacroExpander& x, const Token& t) {
    const QString c = counterNameArg(x);
    if (x.endReached) return {};
    const std::optional<RegisterRef> ref = counterRef(x, c);
    if (!ref) {
        if (!c.isEmpty()) noCounter(x, t, c);
        return {};
    }
    setRegister(x.table(), *ref, asInt(registerValue(x.table(), *ref)) + 1, true);
    // Comes after the increase, so a counter that its own reset lists lead back to ends at 0 and
    // not at 1.
    resetWithin(x.table(), c);
    return {};
}

// Returns the register's control word and not digits, so that a number scan reads the register
// itself. An undefined counter gives "0", which lets the surrounding number still be read after
// the error.
TokenList value(MacroExpander& x, const Token& t) {
    const QString c = counterNameArg(x);
    if (x.endReached) return {};
    if (!counterRef(x, c)) {
        noCounter(x, t, c);
        return stringTokens(QStringLiteral("0"), t.span);
    }
    return {Token::controlWord(QStringLiteral("\\c@") + c, t.span)};
}

// The style is the command's name without its backslash, so \Roman asks formatCounter for "Roman".
TokenList printCounter(MacroExpander& x, const Token& t) {
    const QString c = counterNameArg(x);
    if (x.endReached) return {};
    const std::optional<RegisterRef> ref = counterRef(x, c);
    if (!ref) {
        noCounter(x, t, c);
        return {};
    }
    return formatCounter(asInt(registerValue(x.table(), *ref)), t.text.mid(1), t.span, x.mode == Mode::math);
}

// For equation within section, \theequation becomes \thesection.\arabic{equation}. An optional
// argument such as \roman takes the place of \arabic.
TokenList numberwithin(MacroExpander& x, const Token& t) {
    const std::optional<MacroArgument> format = x.readOptionalArgument();
    const QString c = counterNameArg(x);
    const QString within = counterNameArg(x);
    if (x.endReached) return {};
    addReset(x.table(), within, c);
    const QString style = format ? joinedText(format->tokens) : QStringLiteral("\\arabic");
    defineThe(x, c, QStringLiteral("\\the") + within + u'.' + style + u'{' + c + u'}', t.span);
    // Leaves a mark in the table that the numbering of equations was set by the document.
    if (c == u"equation"_lit) x.table().setState(QStringLiteral("eqUser"), true, true);
    return {};
}

// The register is named after the control sequence itself, so no register number is handed out.
// \newlength warns about a name already bound to a register, but binds it again all the same.
TokenList newRegister(MacroExpander& x, const Token& t, RegisterKind kind) {
    const std::optional<Token> name = x.readMacroName();
    if (!name) return {};
    if (t.text == u"\\newlength"_lit && registerOf(x.table(), name->text)) {
        reportWarning(x, DiagnosticCode::redefinition, name->text + QStringLiteral(" is already defined"), name->span);
    }
    bindRegister(x.table(), name->text, RegisterRef{kind, name->text, {}});
    return {};
}

// The name is taken raw, since a name that already has a definition would otherwise be expanded
// and not redefined. The "=" is optional.
TokenList registerDef(MacroExpander& x, const Token& t) {
    const Token name = x.popRaw();
    if (!name.isControl()) return {};
    x.skipSpaces();
    if (x.peek().isCharacter(u"=")) x.pop();
    TexScanner scanner(x);
    const int64_t n = scanner.scanInt().value_or(0);
    RegisterRef ref;
    if (t.text == u"\\chardef"_lit || t.text == u"\\mathchardef"_lit) {
        // A constant has no register to look up: the number travels inside the reference.
        ref = RegisterRef{t.text == u"\\chardef"_lit ? RegisterKind::chardef : RegisterKind::mathchardef,
                          QStringLiteral("const") + name.text, TexValue(n)};
    } else {
        ref = numberedRegister(t.text.chopped(3), n);  // "\countdef" -> "\count"
    }
    bindRegister(x.table(), name.text, ref);
    // Must follow the binding, because a token saved by \afterassignment may use the new name.
    afterAssignment(x);
    return {};
}

// Reads the value in the syntax of the register's kind; kinds without a case of their own are read
// as integers. An empty result lets the caller tell a missing value from zero.
std::optional<TexValue> scanKind(TexScanner& s, RegisterKind kind) {
    switch (kind) {
    case RegisterKind::skip:
        if (auto g = s.scanGlue()) return TexValue(*g);
        return std::nullopt;
    case RegisterKind::muskip:
        if (auto g = s.scanGlue(true)) return TexValue(*g);
        return std::nullopt;
    case RegisterKind::dimen:
        if (auto l = s.scanDimen()) return TexValue(*l);
        return std::nullopt;
    default:
        if (auto n = s.scanInt()) return TexValue(*n);
        return std::nullopt;
    }
}

// Serves \setlength and \addtolength. The kind of the target register decides how the argument is
// read, so a glue register accepts stretch and shrink where a dimen takes a plain length.
TokenList setLength(MacroExpander& x, const Token& t, bool add) {
    const std::optional<Token> name = x.readMacroName();
    const MacroArgument argument = x.readArgument();
    if (!name || x.endReached) return {};
    const std::optional<RegisterRef> ref = registerOf(x.table(), name->text);
    if (!ref) {
        reportError(x, DiagnosticCode::undefinedLength,
                    name->text + QStringLiteral(" is not a length; define it with \\newlength"), name->span);
        return {};
    }
    // Spans the command and its argument, so a message about the value points at the whole
    // assignment.
    const SourceSpan span(t.span.start, std::max(t.span.end, argument.end));
    std::optional<TexValue> v =
        scanTokens(x, argument.tokens, span, [&ref](TexScanner& s) { return scanKind(s, ref->kind); });
    // Without a readable value the register keeps its old one and no assignment counts as done.
    if (!v) return {};
    if (add) v = TexScanner::_add(registerValue(x.table(), *ref), *v, 1);
    setRegister(x.table(), *ref, *v);
    afterAssignment(x);
    return {};
}

// Estimates the size from the tokens, as nothing is typeset at this stage. An unknown length name
// is passed over without an error.
TokenList setToSize(MacroExpander& x, const Token& t) {
    const std::optional<Token> name = x.readMacroName();
    const MacroArgument material = x.readArgument();
    if (!name || x.endReached) return {};
    const std::optional<RegisterRef> ref = registerOf(x.table(), name->text);
    if (!ref) return {};
    // The value for \settototalheight: the height 0.7 plus the depth 0.2 used below.
    double em = 0.9;
    if (t.text == u"\\settowidth"_lit) {
        int count = 0;
        for (const Token& m : material.tokens) {
            // Braces, scripts and dollar signs take up no width, and control words are not counted
            // either. "$x^2$" has two counted characters, which gives 2 * 0.5 = 1em.
            if (m.isSpace() || (m.kind == TokenKind::character && m.text != u"{"_lit && m.text != u"}"_lit &&
                                m.text != u"^"_lit && m.text != u"_"_lit && m.text != u"$"_lit))
                ++count;
        }
        em = count * 0.5;
    } else if (t.text == u"\\settoheight"_lit) {
        em = 0.7;
    } else if (t.text == u"\\settodepth"_lit) {
        em = 0.2;
    }
    const TexLength length = TexLength::of(LengthUnit::em, em);
    // The value must have the type that fits the register's kind; registers made by \newlength
    // hold glue.
    setRegister(x.table(), *ref, ref->kind == RegisterKind::skip ? TexValue(TexGlue{length}) : TexValue(length));
    return {};
}

// Reads the character number and the assigned value and drops both. This keeps them out of the
// output, and no code table changes.
TokenList codeTable(MacroExpander& x, const Token&) {
    TexScanner scanner(x);
    scanner.scanInt();
    scanner.value(RegisterRef{RegisterKind::count, QString(), {}});
    return {};
}

// Tries the token as a register first and then as another internal quantity.
TokenList the(MacroExpander& x, const Token& t) {
    if (scanCutOff(x)) return {};
    const Token next = x.peek();
    TexScanner scanner(x);
    std::optional<RegisterKind> kind;
    std::optional<TexValue> v;
    if (const std::optional<RegisterRef> ref = scanner.readRegister(next)) {
        // The kind comes from the register because the value alone is not enough: skip and muskip
        // both hold glue but print with different units.
        kind = ref->kind;
        v = registerValue(x.table(), *ref);
    } else if ((v = scanner._internal(next))) {
        // An internal quantity has no register, so its kind follows from the type it holds. A
        // token list also lands on skip here, but it is returned before the kind is used.
        kind = std::holds_alternative<int64_t>(*v)     ? RegisterKind::count
               : std::holds_alternative<TexLength>(*v) ? RegisterKind::dimen
                                                       : RegisterKind::skip;
    }
    if (!v) {
        const QString what = next.isEof() ? QStringLiteral("the end") : next.text;
        reportError(x, DiagnosticCode::invalidThe, QStringLiteral("You can't use ") + what + QStringLiteral(" after \\the"),
                    next.span);
        return {};
    }
    // Returned as tokens and not as text, so control sequences in the list keep their meaning.
    if (std::holds_alternative<TokenList>(*v)) return std::get<TokenList>(*v);
    QString text;
    switch (*kind) {
    case RegisterKind::dimen: text = asLength(*v).toTex(); break;
    case RegisterKind::skip: text = asGlue(*v).toTex(); break;
    case RegisterKind::muskip: text = asGlue(*v).toTex(true); break;
    default: text = QString::number(asInt(*v)); break;
    }
    return stringTokens(text, t.span);
}

}  // namespace

// The style comes without a backslash, and any name not handled here, "arabic" included, prints
// decimal digits.
TokenList formatCounter(int64_t n, const QString& style, SourceSpan span, bool inMath) {
    // In the order of the numbers 1 to 9, each as a plain character for text and as a command for
    // math. Number 7 gives "**" or \ast\ast.
    static const std::pair<const char16_t*, const char16_t*> symbols[] = {
        {u"*", u"\\ast"},          {u"\u2020", u"\\dagger"},          {u"\u2021", u"\\ddagger"},
        {u"\u00A7", u"\\S"},       {u"\u00B6", u"\\P"},               {u"\u2016", u"\\|"},
        {u"**", u"\\ast\\ast"},    {u"\u2020\u2020", u"\\dagger\\dagger"}, {u"\u2021\u2021", u"\\ddagger\\ddagger"},
    };
    if (style == u"roman"_lit || style == u"Roman"_lit) {
        const QString digits = romanNumeral(n);
        return stringTokens(style == u"Roman"_lit ? digits.toUpper() : digits, span);
    }
    if (style == u"alph"_lit || style == u"Alph"_lit) {
        // There is no letter outside 1 to 26, so 0 or 27 prints nothing.
        if (n < 1 || n > 26) return {};
        // The offsets sit just before "A" and "a" in ASCII: 3 gives 64 + 3 = "C" or 96 + 3 = "c".
        const QChar letter(char16_t((style == u"Alph"_lit ? 64 : 96) + n));
        return stringTokens(QString(letter), span);
    }
    if (style == u"fnsymbol"_lit) {
        if (n < 1 || n > 9) return {};
        const auto& [symbol, command] = symbols[n - 1];
        // The math form is source text and has to be lexed into control sequences; the text form
        // is inserted as characters.
        return inMath ? lexAt(QString::fromUtf16(command), span) : stringTokens(QString::fromUtf16(symbol), span);
    }
    return stringTokens(QString::number(n), span);
}

void addCounterCommands(MacroHandlers& h) {
    auto add = [&h](const char16_t* name, FunctionMacro::Function f) {
        h.insert(QString::fromUtf16(name), functionMacro(std::move(f)));
    };
    add(u"\\newcounter", newcounter);
    add(u"\\setcounter", [](MacroExpander& x, const Token& t) { return changeCounter(x, t, false); });
    add(u"\\addtocounter", [](MacroExpander& x, const Token& t) { return changeCounter(x, t, true); });
    add(u"\\stepcounter", stepcounter);
    add(u"\\refstepcounter", stepcounter);
    add(u"\\value", value);
    for (const char16_t* n : {u"\\arabic", u"\\roman", u"\\Roman", u"\\alph", u"\\Alph", u"\\fnsymbol"})
        add(n, printCounter);
    add(u"\\numberwithin", numberwithin);
    const std::pair<const char16_t*, RegisterKind> allocations[] = {
        {u"\\newcount", RegisterKind::count},   {u"\\newdimen", RegisterKind::dimen},
        {u"\\newskip", RegisterKind::skip},     {u"\\newmuskip", RegisterKind::muskip},
        {u"\\newtoks", RegisterKind::toks},     {u"\\newlength", RegisterKind::skip},
    };
    for (const auto& [name, kind] : allocations) {
        // A copy, because a structured binding cannot be captured by a lambda before C++20.
        const RegisterKind k = kind;
        add(name, [k](MacroExpander& x, const Token& t) { return newRegister(x, t, k); });
    }
    for (const char16_t* n :
         {u"\\countdef", u"\\dimendef", u"\\skipdef", u"\\muskipdef", u"\\toksdef", u"\\chardef", u"\\mathchardef"})
        add(n, registerDef);
    for (const char16_t* n : {u"\\advance", u"\\multiply", u"\\divide"})
        add(n, [](MacroExpander& x, const Token& t) { return registerArithmetic(x, t, false); });
    add(u"\\setlength", [](MacroExpander& x, const Token& t) { return setLength(x, t, false); });
    add(u"\\addtolength", [](MacroExpander& x, const Token& t) { return setLength(x, t, true); });
    for (const char16_t* n : {u"\\settowidth", u"\\settoheight", u"\\settodepth", u"\\settototalheight"})
        add(n, setToSize);
    for (const char16_t* n : {u"\\catcode", u"\\mathcode", u"\\lccode", u"\\uccode", u"\\sfcode", u"\\delcode"})
        add(n, codeTable);
    add(u"\\the", the);
    // Runs \the for its effects, which are reading the operand and reporting a wrong one, and
    // discards the text so that nothing is printed.
    add(u"\\showthe", [](MacroExpander& x, const Token& t) {
        the(x, t);
        return TokenList();
    });
}

}  // namespace orin
