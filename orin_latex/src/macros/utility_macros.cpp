// Utility macros that rewrite package commands into ones the parser knows: paired
// delimiters, operator names, bra-ket sets, boxes of a width, font selection, column types,
// \openup and \providecolor. None reports a diagnostic of its own.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/register_assignments.h"
#include "orin_latex/src/macros/tex_scanner.h"

#include "support/number_text.h"

#include <cmath>

namespace orin {
namespace {

Token brace(const char16_t* c, SourceSpan span) { return Token::character(QString::fromUtf16(c), span); }

// Wraps tokens in a group, so that the command before them takes them as one argument.
TokenList braced(const TokenList& inner, SourceSpan span) {
    return TokenList{brace(u"{", span)} + inner + TokenList{brace(u"}", span)};
}

// Parameter count from an optional [n], clamped to TeX's limit of nine parameters: "12" gives 9
// and "-1" gives 0. A missing argument, or one that is no integer, gives none, which the callers
// take as 0.
std::optional<int> countOf(const std::optional<MacroArgument>& argument) {
    if (!argument) return std::nullopt;
    const std::optional<int64_t> n = support::parseInt64(joinedText(argument->tokens));
    if (!n) return std::nullopt;
    return int(std::clamp<int64_t>(*n, 0, 9));
}

// The delimited middle: \left..\right when starred, sized \bigl..\bigr with a size, else
// \mathopen{L}{C}\mathclose{R}.
TokenList delimited(const TokenList& left, const TokenList& content, const TokenList& right, bool starred,
                    const QString& size, SourceSpan span) {
    if (starred) return lexAt(QStringLiteral("\\left"), span) + left + content + lexAt(QStringLiteral("\\right"), span) + right;
    // The size text is a prefix that gets the side letter appended: "\big" gives \bigl before the
    // left delimiter and \bigr before the right one.
    if (!size.isEmpty())
        return lexAt(size + u'l', span) + left + braced(content, span) + lexAt(size + u'r', span) + right;
    return lexAt(QStringLiteral("\\mathopen"), span) + braced(left, span) + braced(content, span) +
           lexAt(QStringLiteral("\\mathclose"), span) + braced(right, span);
}

// Reads "*" or an optional size; returns whether starred and the size text.
std::pair<bool, QString> starOrSize(MacroExpander& x) {
    x.skipRawSpaces();
    if (x.peekRaw().isCharacter(u"*")) {
        x.popRaw();
        return {true, QString()};
    }
    const std::optional<MacroArgument> size = x.readOptionalArgument();
    return {false, size ? joinedText(size->tokens) : QString()};
}

TokenList declarePairedDelimiter(MacroExpander& x, const Token&) {
    const std::optional<Token> name = x.readMacroName();
    // Both delimiters are read before the name is checked, so a definition without a valid name
    // still takes its arguments out of the input.
    const TokenList left = x.readArgument().tokens;
    const TokenList right = x.readArgument().tokens;
    if (!name) return {};
    // The handler holds copies of the delimiters, because it runs at each use of the new command,
    // after this function has returned. Its x and t belong to that use, so the added sizing
    // commands carry the span of the use.
    x.table().set(name->text, functionMacro([left, right](MacroExpander& x, const Token& t) {
        const auto [starred, size] = starOrSize(x);
        const TokenList content = x.readArgument().tokens;
        return delimited(left, content, right, starred, size, t.span);
    }));
    return {};
}

struct PairedX {
    std::optional<int> count;
    TokenList before, left, right, after, body;
};

// Fills in a body in one pass: # and a following number from 1 to the argument count become that
// argument, and \delimsize becomes the size tokens. Inserted tokens go straight to the output and
// are not scanned again, so a # inside an argument stays as it is. With arguments a and b and size
// \big, "#1\delimsize|#2" becomes "a\big|b".
TokenList substituteBody(const TokenList& body, const QList<TokenList>& arguments, const TokenList& size) {
    TokenList out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const Token& t = body[i];
        if (t.isCharacter(u"#") && i + 1 < body.size()) {
            // With two arguments #3 fails the range test, and so does #0; then # is copied and the
            // token after it is handled on its own in the next round.
            const std::optional<int64_t> k = support::parseInt64(body[i + 1].text);
            if (k && *k >= 1 && *k <= arguments.size()) {
                out += arguments[*k - 1];
                ++i;
                continue;
            }
        }
        if (t.kind == TokenKind::controlWord && t.text == u"\\delimsize"_lit)
            out += size;
        else
            out.append(t);
    }
    return out;
}

// The reads follow the argument order of the command: name, [count], before (with pp), left,
// right, after (with pp), body. Another order would put groups into the wrong fields.
TokenList declarePairedDelimiterX(MacroExpander& x, bool pp) {
    const std::optional<Token> name = x.readMacroName();
    PairedX d;
    d.count = countOf(x.readOptionalArgument());
    if (pp) d.before = x.readArgument().tokens;
    d.left = x.readArgument().tokens;
    d.right = x.readArgument().tokens;
    if (pp) d.after = x.readArgument().tokens;
    d.body = x.readArgument().tokens;
    if (!name) return {};
    x.table().set(name->text, functionMacro([d](MacroExpander& x, const Token& t) {
        const auto [starred, size] = starOrSize(x);
        QList<TokenList> arguments;
        for (int i = 0; i < d.count.value_or(0); ++i) arguments.append(x.readArgument().tokens);
        // The middle delimiter gets the size without a side letter. A star gives \middle, which
        // needs the \left and \right that delimited() then puts around the content; \big gives
        // \big itself, while the fences get \bigl and \bigr.
        const TokenList sizeTokens = starred          ? lexAt(QStringLiteral("\\middle"), t.span)
                                     : !size.isEmpty() ? lexAt(size, t.span)
                                                       : TokenList();
        const TokenList content = substituteBody(d.body, arguments, sizeTokens);
        return d.before + delimited(d.left, content, d.right, starred, size, t.span) + d.after;
    }));
    return {};
}

TokenList declareMathOperator(MacroExpander& x, const Token& t) {
    // The star must be taken off before the name is read. It selects \operatorname*, which sets
    // limits above and below in display style: \DeclareMathOperator*{\argmax}{arg\,max} makes
    // \argmax expand to \operatorname*{arg\,max}.
    const bool starred = x.peekRaw().isCharacter(u"*");
    if (starred) x.popRaw();
    const std::optional<Token> name = x.readMacroName();
    const TokenList text = x.readArgument().tokens;
    if (!name) return {};
    const TokenList body =
        lexAt(starred ? QStringLiteral("\\operatorname*") : QStringLiteral("\\operatorname"), t.span) + braced(text, t.span);
    x.table().set(name->text, std::make_shared<const TokenMacro>(body, 0));
    return {};
}

// Replaces bars of the argument by the middle text and puts open and close around it. With
// everyBar, a|b|c has both bars replaced; without it only the first one, and the second stays a
// plain bar.
TokenList braketSet(MacroExpander& x, const Token& t, const QString& open, const QString& middle,
                    const QString& close, bool everyBar) {
    const MacroArgument a = x.readArgument();
    const SourceSpan span(t.span.start, std::max(t.span.end, a.end));
    TokenList out = lexAt(open, span);
    int depth = 0;
    bool replaced = false;
    for (const Token& token : a.tokens) {
        // Only bars outside inner braces count: in \Set{x|{|y|}} the first is replaced and the two
        // around y are copied.
        if (token.isCharacter(u"{")) ++depth;
        else if (token.isCharacter(u"}")) --depth;
        if (depth == 0 && token.isCharacter(u"|") && (everyBar || !replaced)) {
            out += lexAt(middle, token.span);
            replaced = true;
        } else {
            out.append(token);
        }
    }
    if (a.incomplete) return out;
    return out + lexAt(close, span);
}

TokenList makebox(MacroExpander& x, const Token& t, bool framed) {
    const std::optional<MacroArgument> width = x.readOptionalArgument();
    std::optional<MacroArgument> position;
    if (width) position = x.readOptionalArgument();
    const MacroArgument content = x.readArgument();
    if ((width && width->incomplete) || (position && position->incomplete)) return {};
    const TokenList box = lexAt(framed ? QStringLiteral("\\fbox") : QStringLiteral("\\mbox"), t.span);
    if (content.incomplete) return box + TokenList{brace(u"{", t.span)} + content.tokens;
    // These lengths stand for the natural size of the content, which is not known during
    // expansion. A width that uses one of them, or an empty one, leaves the box at its natural
    // width.
    auto relative = [](const Token& w) {
        return w.isControl() && (w.text == u"\\width"_lit || w.text == u"\\height"_lit || w.text == u"\\depth"_lit ||
                                 w.text == u"\\totalheight"_lit);
    };
    if (!width || width->tokens.isEmpty() || std::any_of(width->tokens.cbegin(), width->tokens.cend(), relative))
        return box + braced(content.tokens, t.span);
    const TokenList& w = width->tokens;
    const QString align = position ? joinedText(position->tokens) : QStringLiteral("c");
    const TokenList hspace = lexAt(QStringLiteral("\\hspace"), t.span);
    // Each layout sets the content with no width of its own and lets \hspace supply the whole
    // width: after it for l, before it for r, half on each side otherwise. A centred width of 4em
    // gives 2em, content, 2em; position letters other than l and r are centred as well.
    TokenList inner;
    if (align == u"l"_lit) {
        inner = lexAt(QStringLiteral("\\rlap"), t.span) + braced(content.tokens, t.span) + hspace + braced(w, t.span);
    } else if (align == u"r"_lit) {
        inner = hspace + braced(w, t.span) + lexAt(QStringLiteral("\\llap"), t.span) + braced(content.tokens, t.span);
    } else {
        // \dimexpr lets the factor 0.5 apply to a width written as an expression, and \relax ends
        // that expression.
        const TokenList half =
            braced(lexAt(QStringLiteral("0.5\\dimexpr"), t.span) + w + lexAt(QStringLiteral("\\relax"), t.span), t.span);
        inner = hspace + half + lexAt(QStringLiteral("\\clap"), t.span) + braced(content.tokens, t.span) + hspace + half;
    }
    return box + braced(inner, t.span);
}

TokenList parbox(MacroExpander& x, const Token& t) {
    const std::optional<MacroArgument> position = x.readOptionalArgument();
    if (position) {
        // A position may be followed by a height and an inner position; they are read so that they
        // are not taken for the width, and dropped.
        x.readOptionalArgument();
        x.readOptionalArgument();
    }
    const MacroArgument width = x.readArgument();
    const MacroArgument content = x.readArgument();
    if (width.incomplete) return {};
    TokenList out = lexAt(QStringLiteral("\\begin{minipage}"), t.span);
    if (position) out += TokenList{brace(u"[", t.span)} + position->tokens + TokenList{brace(u"]", t.span)};
    return out + braced(width.tokens, t.span) + content.tokens + lexAt(QStringLiteral("\\end{minipage}"), t.span);
}

enum class FontAttribute { family, series, shape };

TokenList fontAttribute(MacroExpander& x, const Token& t, FontAttribute attribute) {
    static const QHash<QString, QString> families = {
        {"cmr", "\\rmfamily"},  {"lmr", "\\rmfamily"},  {"ptm", "\\rmfamily"}, {"txr", "\\rmfamily"},
        {"pxr", "\\rmfamily"},  {"cmss", "\\sffamily"}, {"lmss", "\\sffamily"}, {"phv", "\\sffamily"},
        {"cmtt", "\\ttfamily"}, {"lmtt", "\\ttfamily"}, {"pcr", "\\ttfamily"},
    };
    static const QHash<QString, QString> series = {
        {"b", "\\bfseries"}, {"bx", "\\bfseries"}, {"sb", "\\bfseries"}, {"eb", "\\bfseries"},
        {"ub", "\\bfseries"}, {"m", "\\mdseries"},  {"n", "\\mdseries"},
    };
    static const QHash<QString, QString> shapes = {
        {"it", "\\itshape"}, {"sl", "\\slshape"}, {"sc", "\\scshape"}, {"n", "\\upshape"}, {"up", "\\upshape"},
    };
    const QString name = joinedText(x.readArgument().tokens);
    if (x.endReached) return {};
    const QHash<QString, QString>& table = attribute == FontAttribute::family   ? families
                                           : attribute == FontAttribute::series ? series
                                                                                : shapes;
    const auto it = table.constFind(name);
    return it == table.constEnd() ? TokenList() : lexAt(*it, t.span);
}

TokenList fontsize(MacroExpander& x, const Token& t) {
    static const std::pair<const char*, double> sizes[] = {
        {"\\tiny", 5},   {"\\scriptsize", 7}, {"\\footnotesize", 8}, {"\\small", 9},  {"\\normalsize", 10},
        {"\\large", 12}, {"\\Large", 14.4},   {"\\LARGE", 17.28},    {"\\huge", 20.74}, {"\\Huge", 24.88},
    };
    const MacroArgument size = x.readArgument();
    x.readArgument();
    if (x.endReached) return {};
    bool ok = false;
    double points = joinedText(size.tokens).toDouble(&ok);
    if (!ok || !std::isfinite(points)) {
        const std::optional<TexGlue> glue =
            scanTokens(x, size.tokens, t.span, [](TexScanner& s) { return s.scanGlue(); });
        points = glue ? glue->width.pointValue() : 10;
    }
    // Picks the nearest size with a strict comparison, starting from \normalsize, so ties keep the
    // earlier choice: 11 is 1 away from both 10 and 12 and stays \normalsize, 13 gives \large (1
    // against 1.4), and 6 gives \tiny rather than \scriptsize.
    const char* best = "\\normalsize";
    double distance = std::fabs(10 - points);
    for (const auto& [command, value] : sizes) {
        if (std::fabs(value - points) < distance) {
            best = command;
            distance = std::fabs(value - points);
        }
    }
    return lexAt(QLatin1String(best), t.span);
}

TokenList newcolumntype(MacroExpander& x, const Token&) {
    const QString name = joinedText(x.readArgument().tokens);
    const std::optional<MacroArgument> count = x.readOptionalArgument();
    const MacroArgument body = x.readArgument();
    if (name.isEmpty() || body.incomplete) return {};
    // Kept as table state under a prefixed key, apart from the macros, so that a column letter
    // cannot collide with a command name.
    const MacroPtr type = std::make_shared<const TokenMacro>(body.tokens, countOf(count).value_or(0));
    x.table().setState(QStringLiteral("coltype:") + name, type);
    return {};
}

// Scans a dimension straight from the input and adds it to \jot, so repeated calls add up: 2pt and
// then 3pt raise it by 5pt. Without a readable dimension, or without a \jot register, nothing is
// set.
TokenList openup(MacroExpander& x, const Token&) {
    TexScanner scanner(x);
    const std::optional<TexLength> amount = scanner.scanDimen();
    if (!amount) return {};
    const std::optional<RegisterRef> jot = registerOf(x.table(), QStringLiteral("\\jot"));
    if (jot) setRegister(x.table(), *jot, asLength(registerValue(x.table(), *jot)) + *amount);
    return {};
}

}  // namespace

void addUtilityMacros(MacroHandlers& h) {
    auto add = [&h](const char16_t* name, FunctionMacro::Function f) {
        h.insert(QString::fromUtf16(name), functionMacro(std::move(f)));
    };
    add(u"\\DeclarePairedDelimiter", declarePairedDelimiter);
    add(u"\\DeclarePairedDelimiterX", [](MacroExpander& x, const Token&) { return declarePairedDelimiterX(x, false); });
    add(u"\\DeclarePairedDelimiterXPP", [](MacroExpander& x, const Token&) { return declarePairedDelimiterX(x, true); });
    add(u"\\DeclareMathOperator", declareMathOperator);
    add(u"\\Braket", [](MacroExpander& x, const Token& t) {
        return braketSet(x, t, "\\left\\langle ", "\\,\\middle\\vert\\,", "\\right\\rangle ", true);
    });
    add(u"\\set", [](MacroExpander& x, const Token& t) { return braketSet(x, t, "\\{\\,", "\\mid ", "\\,\\}", false); });
    add(u"\\Set", [](MacroExpander& x, const Token& t) {
        return braketSet(x, t, "\\left\\{\\:", "\\;\\middle\\vert\\;", "\\:\\right\\}", false);
    });
    add(u"\\makebox", [](MacroExpander& x, const Token& t) { return makebox(x, t, false); });
    add(u"\\framebox", [](MacroExpander& x, const Token& t) { return makebox(x, t, true); });
    add(u"\\parbox", parbox);
    add(u"\\fontfamily", [](MacroExpander& x, const Token& t) { return fontAttribute(x, t, FontAttribute::family); });
    add(u"\\fontseries", [](MacroExpander& x, const Token& t) { return fontAttribute(x, t, FontAttribute::series); });
    add(u"\\fontshape", [](MacroExpander& x, const Token& t) { return fontAttribute(x, t, FontAttribute::shape); });
    add(u"\\usefont", [](MacroExpander& x, const Token& t) {
        x.readArgument();
        TokenList out = fontAttribute(x, t, FontAttribute::family);
        out += fontAttribute(x, t, FontAttribute::series);
        return out + fontAttribute(x, t, FontAttribute::shape);
    });
    add(u"\\fontsize", fontsize);
    add(u"\\mathversion", [](MacroExpander& x, const Token& t) {
        const QString version = joinedText(x.readArgument().tokens);
        if (x.endReached) return TokenList();
        return lexAt(version == u"bold"_lit ? QStringLiteral("\\boldmath") : QStringLiteral("\\unboldmath"), t.span);
    });
    add(u"\\newcolumntype", newcolumntype);
    add(u"\\openup", openup);
    add(u"\\providecolor", [](MacroExpander& x, const Token&) {
        for (int i = 0; i < 3; ++i) x.readArgument();
        return TokenList();
    });
}

}  // namespace orin
