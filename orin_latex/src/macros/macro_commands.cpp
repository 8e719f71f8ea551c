/*
 * Holds the helpers that macro handlers share and puts together the table of built-in TeX macros.
 * The helpers turn text into tokens with a given source position, read names and report problems
 * through the expander. The table is collected in two steps: handlers and short TeX definitions
 * are gathered by name, then copied out in a fixed order. It is built on first use and shared from
 * then on.
 */
#include "orin_latex/src/macros/macro_commands.h"

#include "orin_latex/src/lexer/lexer.h"
#include "orin_latex/src/macros/tex_quantities.h"

#include "support/es_text.h"

namespace orin {

// The text did not come from the formula, so its own positions mean nothing there; each token
// takes the given span instead.
TokenList lexAt(const QString& text, SourceSpan span) {
    TokenList tokens = tokenize(text);
    for (Token& t : tokens) t = t.withSpan(span);
    return tokens;
}

TokenList stringTokens(const QString& text, SourceSpan span) {
    // These characters would otherwise act as TeX markup. Marked noexpand, they are meant as
    // ordinary characters of the string.
    static const QString markup = QStringLiteral("{}$&#^_~%\\");
    TokenList tokens;
    // Goes by code point and not by UTF-16 unit, so a character outside the basic plane stays one
    // token instead of two halves.
    for (const support::CodePoint& c : support::codePoints(text)) {
        if (c.value == U' ') {
            tokens.append(Token(TokenKind::space, QStringLiteral(" "), span));
            continue;
        }
        QString piece;
        support::appendCodePoint(piece, c.value);
        Token t = Token::character(piece, span);
        // The range test has to come first: U+10024 cut to 16 bits is 0x0024, the dollar sign, and
        // would wrongly match.
        if (c.value < 0x80 && markup.contains(QChar(char16_t(c.value)))) t = t.asNoexpand();
        tokens.append(t);
    }
    return tokens;
}

QString romanNumeral(int64_t n) {
    // Runs from large to small with the subtractive pairs in place, so taking the largest fitting
    // value each time is enough: 1994 gives m, cm, xc and iv, that is "mcmxciv".
    static const std::pair<int, const char*> digits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
    };
    QString out;
    if (n < 1) return out;
    // The cap stops a huge number from building an enormous run of m; anything above 100000 is
    // written like 100000.
    n = std::min<int64_t>(n, 100000);
    for (const auto& [value, text] : digits) {
        while (n >= value) {
            out += QLatin1String(text);
            n -= value;
        }
    }
    return out;
}

bool isDefinedName(MacroExpander& expander, const QString& name) {
    // A name may be known as a macro, as something else the expander defines, or as a register, so
    // all three are asked.
    return expander.table()[name] != nullptr || expander.isDefined(name) ||
           registerOf(expander.table(), name).has_value();
}

// Builds the name between \csname and \endcsname, expanding macros on the way: if \foo gives b,
// then "a\foo" yields "\ab". Returns nothing when the input ends first.
std::optional<QString> csnameText(MacroExpander& expander) {
    QString text = QStringLiteral("\\");
    for (;;) {
        const Token t = expander.peekRaw();
        if (t.isEof()) return std::nullopt;
        if (t.isControl() && t.text == u"\\endcsname"_lit) {
            expander.popRaw();
            return text;
        }
        if (expander.isExpandable(t)) {
            expander.expandOnce();
            continue;
        }
        expander.popRaw();
        // A control word touching the end of the source may be only partly typed, for instance the
        // start of \endcsname, so it is treated as unfinished input and not reported as an error.
        if (t.kind == TokenKind::controlWord && t.span.end >= expander.lexer().source().size()) return std::nullopt;
        if (t.isControl()) {
            reportError(expander, DiagnosticCode::missingEndcsname, QStringLiteral("Missing \\endcsname inserted"),
                        t.span);
            // The command that cannot be part of a name goes back to be read after it, and the
            // name collected so far is used.
            expander.push(t);
            return text;
        }
        text += t.isSpace() ? QStringLiteral(" ") : t.text;
    }
}

QString joinedText(const TokenList& tokens) {
    QString text;
    for (const Token& t : tokens) text += t.isSpace() ? QStringLiteral(" ") : t.text;
    return support::esTrim(text);
}

void reportError(MacroExpander& expander, DiagnosticCode code, const QString& message, SourceSpan span) {
    expander.report(Diagnostic(code, message, span, Severity::error));
}

void reportWarning(MacroExpander& expander, DiagnosticCode code, const QString& message, SourceSpan span) {
    expander.report(Diagnostic(code, message, span, Severity::warning));
}

// The macro is held as a shared constant, so one definition can stand under several names.
MacroPtr functionMacro(FunctionMacro::Function function) {
    return std::make_shared<const FunctionMacro>(std::move(function));
}

const MacroEntries& texMacros() {
    static const MacroEntries table = [] {
        MacroHandlers h;
        addConditionals(h);
        addPrimitiveCommands(h);
        addCounterCommands(h);
        auto text = [&h](const char16_t* name, const char16_t* source, TokenMacroOptions options = {}) {
            h.insert(QString::fromUtf16(name), TokenMacro::parse(QString::fromUtf16(source), std::move(options)));
        };
        // These prefixes expand to nothing, so the definition after them is handled as if they
        // were absent.
        for (const char16_t* n : {u"\\long", u"\\outer", u"\\protected"}) text(n, u"");
        text(u"\\stretch", u"0pt plus #1fill");
        text(u"\\@plus", u"plus");
        text(u"\\@minus", u"minus");
        text(u"\\theequation", u"\\arabic{equation}");
        text(u"\\thepage", u"\\arabic{page}");
        text(u"\\thepart", u"\\Roman{part}");
        text(u"\\thechapter", u"\\arabic{chapter}");
        text(u"\\thesection", u"\\arabic{section}");
        // Refers to \thesection instead of the counter, so redefining \thesection changes the
        // subsection number as well; the levels below follow the same pattern.
        text(u"\\thesubsection", u"\\thesection.\\arabic{subsection}");
        text(u"\\thesubsubsection", u"\\thesubsection.\\arabic{subsubsection}");
        text(u"\\theparagraph", u"\\thesubsubsection.\\arabic{paragraph}");
        text(u"\\thesubparagraph", u"\\theparagraph.\\arabic{subparagraph}");
        text(u"\\thefigure", u"\\arabic{figure}");
        text(u"\\thetable", u"\\arabic{table}");
        text(u"\\thefootnote", u"\\arabic{footnote}");
        text(u"\\thempfootnote", u"\\alph{mpfootnote}");
        // The four list levels use different forms, so a count of 3 reads 3, c, iii and C from the
        // outermost level inward.
        text(u"\\theenumi", u"\\arabic{enumi}");
        text(u"\\theenumii", u"\\alph{enumii}");
        text(u"\\theenumiii", u"\\roman{enumiii}");
        text(u"\\theenumiv", u"\\Alph{enumiv}");
        // The delimiter lists say that nothing precedes the argument and \repeat ends it, so #1 is
        // everything up to \repeat.
        text(u"\\loop", u"\\def\\body{#1}\\iterate",
             {1, std::nullopt, QList<TokenList>{{}, {Token::controlWord(QStringLiteral("\\repeat"))}}});
        // The loop body opens a conditional that it does not close; the \else and \fi here
        // complete it. \next runs after the \fi, so each round starts with the conditional closed
        // and they do not pile up.
        text(u"\\iterate", u"\\body \\let\\next\\iterate \\else\\let\\next\\relax\\fi \\next");
        text(u"\\mathpalette",
             u"\\mathchoice{#1\\displaystyle{#2}}{#1\\textstyle{#2}}{#1\\scriptstyle{#2}}{#1\\scriptscriptstyle{#2}}");

        MacroEntries t;
        // Sets the order of the table. A macro has to be both defined above and named here to get
        // in, and a name without a definition is passed over.
        for (const char16_t* n :
             {u"\\fi", u"\\else", u"\\or", u"\\ifcase", u"\\iftrue", u"\\iffalse", u"\\ifnum", u"\\ifdim", u"\\ifodd",
              u"\\ifmmode", u"\\ifhmode", u"\\ifvmode", u"\\ifinner", u"\\ifvoid", u"\\ifx", u"\\if", u"\\ifcat",
              u"\\ifdefined", u"\\ifcsname", u"\\unless", u"\\newif", u"\\csname", u"\\endcsname", u"\\string",
              u"\\detokenize", u"\\unexpanded", u"\\number", u"\\romannumeral", u"\\the", u"\\showthe",
              u"\\uppercase", u"\\lowercase", u"\\MakeUppercase", u"\\MakeLowercase", u"\\long", u"\\outer",
              u"\\protected", u"\\afterassignment", u"\\aftergroup", u"\\ignorespaces", u"\\catcode", u"\\mathcode",
              u"\\lccode", u"\\uccode", u"\\sfcode", u"\\delcode", u"\\newcount", u"\\newdimen", u"\\newskip",
              u"\\newmuskip", u"\\newtoks", u"\\newlength", u"\\countdef", u"\\dimendef", u"\\skipdef",
              u"\\muskipdef", u"\\toksdef", u"\\chardef", u"\\mathchardef", u"\\advance", u"\\multiply", u"\\divide",
              u"\\setlength", u"\\addtolength", u"\\settowidth", u"\\settoheight", u"\\settodepth",
              u"\\settototalheight", u"\\stretch", u"\\@plus", u"\\@minus", u"\\newcounter", u"\\setcounter",
              u"\\addtocounter", u"\\stepcounter", u"\\refstepcounter", u"\\value", u"\\arabic", u"\\roman",
              u"\\Roman", u"\\alph", u"\\Alph", u"\\fnsymbol", u"\\numberwithin", u"\\theequation", u"\\thepage",
              u"\\thepart", u"\\thechapter", u"\\thesection", u"\\thesubsection", u"\\thesubsubsection",
              u"\\theparagraph", u"\\thesubparagraph", u"\\thefigure", u"\\thetable", u"\\thefootnote",
              u"\\thempfootnote", u"\\theenumi", u"\\theenumii", u"\\theenumiii", u"\\theenumiv", u"\\loop",
              u"\\iterate", u"\\repeat", u"\\mathpalette"}) {
            const QString name = QString::fromUtf16(n);
            if (const MacroPtr definition = h.value(name)) t.put(name, definition);
        }
        return t;
    }();
    return table;
}


}  // namespace orin
