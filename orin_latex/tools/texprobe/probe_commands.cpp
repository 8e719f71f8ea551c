/*
 * Implements the text-in, text-out commands of texprobe and the table that names them. A caller
 * looks a command up with findCommand, checks its flags with acceptsFlags and then calls run; the
 * order matters, because the parsing commands read their extension list without checking it again.
 * Each command builds its own lexer, expander or parser for the one text it gets, so nothing
 * carries over between runs. Exceeded limits in the scanning and expanding commands are caught and
 * printed as diagnostics beside whatever was read before them.
 */
#include "orin_latex/tools/texprobe/probe_commands.h"

#include "orin_latex/tools/texprobe/layout_probe.h"

#include "orin_latex/orin_latex.h"
#include "orin_latex/src/layout/hyphenation.h"
#include "orin_latex/src/layout/linebreak.h"
#include "orin_latex/src/lexer/lexer.h"
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/tex_scanner.h"
#include "orin_latex/src/parser/latex_parser.h"
#include "orin_latex/src/source/nfc.h"
#include "orin_latex/src/source/source_text.h"

#include "support/es_text.h"

#include <QtCore/QRegularExpression>

namespace orin::probe {
namespace {

// Writes the steps as "[(produced, source), ...]"; an empty map prints as "[]", which sets it
// apart from a missing line.
QString stepsText(const OffsetSteps& steps) {
    QStringList parts;
    for (const OffsetStep& s : steps) parts << QStringLiteral("(%1, %2)").arg(s.produced).arg(s.source);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString source(const QString& text) {
    const SourceText s(text);
    // One arg call with three strings fills all the markers in a single pass, so a "%2" inside the
    // formula is printed as it stands. Chained calls would replace it with a map.
    return QStringLiteral("text: %1\nlineEndMap: %2\nnfcMap: %3\n")
        .arg(s.text(), stepsText(s.lineEndMap()), stepsText(s.nfcMap()));
}

QString nfc(const QString& text) {
    QStringList cps;
    // The width of 4 is a minimum, filled with zeros: "e" followed by U+0301 composes to one code
    // point and prints "U+00E9", while a code point above U+FFFF prints five or six digits.
    for (const support::CodePoint& c : support::codePoints(toNfc(text).text))
        cps << QStringLiteral("U+%1").arg(uint(c.value), 4, 16, QLatin1Char('0')).toUpper();
    return cps.join(u' ') + QLatin1Char('\n');
}

// Tokens of the normalised text, as the parser's lexer reads a formula.
QString lex(const QString& text) {
    // The spans printed below count in the normalised text, not in the text as typed; the source
    // command shows the steps between the two.
    Lexer lexer(SourceText(text).text(), /*paragraphs=*/true);
    QString out;
    for (const Token& t : lexer.tokenize()) {
        out += QStringLiteral("%1 %2 [%3,%4)%5\n")
                   .arg(tokenKindName(t.kind), t.text)
                   .arg(t.span.start)
                   .arg(t.span.end)
                   .arg(t.incomplete ? QStringLiteral(" incomplete") : QString());
    }
    return out;
}

// The line-break opportunities, separated by single spaces.
QString linebreaks(const QString& text) {
    QStringList parts;
    for (const LineBreakOpportunity& o : lineBreaks(text)) parts << o.toString();
    return parts.join(u' ') + QLatin1Char('\n');
}

// Each blank-separated word with "-" at its hyphenation points.
QString hyphenate(const QString& text) {
    QStringList words;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QString out = word;
        const QList<int> points = hyphenationPoints(word);
        // Goes from the last point to the first, since each insertion shifts what follows it. With
        // points 2 and 6, "hyphenation" becomes "hyphen-ation" and then "hy-phen-ation"; going
        // forwards, the second hyphen would land one place too early. An empty list leaves the
        // word unchanged.
        for (qsizetype i = points.size(); i-- > 0;) out.insert(points[i], u'-');
        words << out;
    }
    return words.join(u' ') + QLatin1Char('\n');
}

enum class Quantity { integer, dimen, glue, muglue };

// Reads one quantity from TEXT; prints its value, the diagnostics and the unread rest.
QString scan(const QString& text, Quantity quantity) {
    Lexer lexer(SourceText(text).text(), true);
    MacroTable table(builtinMacros());
    // The expander's callback holds this list by reference, so the list has to be declared before
    // the expander and outlive it.
    QStringList diagnostics;
    MacroExpander expander(lexer, table, {}, [&](const Diagnostic& d) { diagnostics << d.toString(); });
    TexScanner scanner(expander);
    QString value;
    // The value is assigned after a reading has succeeded. A quantity that cannot be read and a
    // limit exceeded on the way therefore both leave it empty and print "value: none"; the limit
    // also adds a diagnostic.
    try {
        switch (quantity) {
        case Quantity::integer:
            if (auto v = scanner.scanInt()) value = QString::number(*v);
            break;
        case Quantity::dimen:
            if (auto v = scanner.scanDimen()) value = v->toTex() + QStringLiteral(" = ") + v->toDimension().toString();
            break;
        case Quantity::glue:
        case Quantity::muglue:
            if (auto v = scanner.scanGlue(quantity == Quantity::muglue)) value = v->toTex(quantity == Quantity::muglue);
            break;
        }
    } catch (const LimitExceeded& e) {
        diagnostics << Diagnostic(e.code, e.message, e.span, Severity::error).toString();
    }
    QString rest;
    // Drains the same expander the scanner read from, so the rest starts where the scanner
    // stopped. This has to come after the scan, and before the diagnostics are printed, so that
    // those reported while draining are included.
    for (Token t = expander.popRaw(); !t.isEof(); t = expander.popRaw()) rest += t.text;
    QString out = QStringLiteral("value: %1\n").arg(value.isEmpty() ? QStringLiteral("none") : value);
    if (scanner.incomplete) out += QStringLiteral("incomplete\n");
    for (const QString& d : diagnostics) out += QStringLiteral("diagnostic: ") + d + QLatin1Char('\n');
    out += QStringLiteral("rest: ") + rest + QLatin1Char('\n');
    return out;
}

// The extensions of "--extensions=mhchem,physics" (empty for "--extensions="), or none
// when a name is unknown.
std::optional<QSet<LatexExtension>> extensionsOf(const QString& list) {
    // An empty set is a valid answer that turns the extensions off, while none means a bad name,
    // so callers must not treat the two alike. Empty items are skipped and repeated names merge,
    // but blanks are not trimmed: "mhchem, physics" fails on " physics".
    QSet<LatexExtension> set;
    for (const QString& item : list.split(u',', Qt::SkipEmptyParts)) {
        bool known = false;
        // A new extension has to be added here to be accepted on the command line, and to the help
        // of the expand command to be listed there.
        for (LatexExtension e : {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics}) {
            if (item == name(e)) {
                set.insert(e);
                known = true;
            }
        }
        if (!known) return std::nullopt;
    }
    return set;
}

// Shared by the command table, acceptsFlags and optionsOf, which must agree on it. The closing "="
// marks a flag that takes a value.
const QString kExtensionsFlag = QStringLiteral("--extensions=");

// Expects flags that acceptsFlags has passed: the list is dereferenced unchecked, and an unknown
// name would make that undefined behaviour. Without the flag the defaults of ParseOptions stay;
// when it is repeated, the last one replaces the earlier ones.
ParseOptions optionsOf(const QStringList& flags) {
    ParseOptions options;
    for (const QString& flag : flags) {
        if (flag.startsWith(kExtensionsFlag)) options.extensions = *extensionsOf(flag.mid(kExtensionsFlag.size()));
    }
    return options;
}

// The head expanded while it is a macro (built-in primitives such as \char are left as
// written), then the rest as source text and the diagnostics.
QString expand(const QString& text, const QStringList& flags) {
    LatexParser parser(text, optionsOf(flags));
    MacroExpander& x = parser.expander();
    TokenList rest;
    // Tokens gathered before a limit is hit stay in the list, so the output shows how far the
    // reading came, followed by the limit as the last diagnostic.
    try {
        expandPackageHead(x);
        for (Token t = x.popRaw(); !t.isEof(); t = x.popRaw()) rest.append(t);
    } catch (const LimitExceeded& e) {
        parser.diagnostics.append(Diagnostic(e.code, e.message, e.span, Severity::error));
    }
    QString out = sourceText(rest) + QLatin1Char('\n');
    for (const Diagnostic& d : parser.diagnostics) out += QStringLiteral("diagnostic: ") + d.toString() + QLatin1Char('\n');
    return out;
}

// The root dump, each diagnostic on its own line, then the formula's tag; with --speech
// only the spoken line.
QString parse(const QString& text, const QStringList& flags) {
    ParseOptions options = optionsOf(flags);
    // Flags are applied in order, so of several --strict values the last one holds.
    for (const QString& flag : flags) {
        if (flag == u"--no-partial") options.partialInput = false;
        if (flag == u"--strict=ignore") options.strict = Strict::ignore;
        if (flag == u"--strict=warn") options.strict = Strict::warn;
        if (flag == u"--strict=error") options.strict = Strict::error;
    }
    const ParseResult result = parseLatex(text, options);
    if (flags.contains(u"--speech")) return toSpeech(result) + QLatin1Char('\n');
    QString out = result.root()->dump() + QLatin1Char('\n');
    for (const Diagnostic& d : result.diagnostics()) out += d.toString() + QLatin1Char('\n');
    out += QStringLiteral("tag: ") + (result.tag() ? result.tag()->dump() : QStringLiteral("none")) + QLatin1Char('\n');
    return out;
}

}  // namespace

// An exact match passes first, which covers plain flags and the bare "--extensions=". Otherwise
// the flag is cut after its first "=": "--strict=warn" gives the prefix "--strict=", which the
// command must list, and the value "warn", which must be one of the choices in flagHelp. So
// flagHelp is enforced as well as printed, and its choices serve every value flag of a command
// except the extensions. A command without flags refuses any.
bool acceptsFlags(const Command& command, const QStringList& flags) {
    for (const QString& flag : flags) {
        if (command.flags.contains(flag)) continue;
        const qsizetype eq = flag.indexOf(u'=');
        if (eq < 0 || !command.flags.contains(flag.left(eq + 1))) return false;
        if (flag.left(eq + 1) == kExtensionsFlag) {
            if (!extensionsOf(flag.mid(eq + 1))) return false;
        } else if (!command.flagHelp.split(u'|').contains(flag.mid(eq + 1))) {
            return false;
        }
    }
    return true;
}

const QList<Command>& commands() {
    // Built on the first call and constant from then on, which keeps the pointers from findCommand
    // valid. The lambdas drop the flags for functions that take text alone; their entries list
    // none, so acceptsFlags has already refused any that were given.
    static const QList<Command> table = {
        {QStringLiteral("parse"),
         QStringLiteral("[--strict=ignore|warn|error] [--no-partial] [--speech] [--extensions=LIST]: the tree, the "
                        "diagnostics and the tag, or only the spoken line"),
         parse,
         {QStringLiteral("--strict="), QStringLiteral("--no-partial"), QStringLiteral("--speech"), kExtensionsFlag},
         QStringLiteral("ignore|warn|error")},
        {QStringLiteral("expand"),
         QStringLiteral("[--extensions=LIST]: the head expanded (mhchem,siunitx,physics; default mhchem,siunitx), "
                        "the rest as TeX, the diagnostics"),
         expand, {kExtensionsFlag}},
        {QStringLiteral("layout"), layoutProbeHelp(), layoutProbe,
         {QStringLiteral("--display"), QStringLiteral("--font=")}, QStringLiteral("lm|stix")},
        {QStringLiteral("source"), QStringLiteral("normalised text and its offset steps"),
         [](const QString& t, const QStringList&) { return source(t); }},
        {QStringLiteral("nfc"), QStringLiteral("NFC of TEXT as U+XXXX code points"),
         [](const QString& t, const QStringList&) { return nfc(t); }},
        {QStringLiteral("lex"), QStringLiteral("tokens of the normalised text: kind text [start,end)"),
         [](const QString& t, const QStringList&) { return lex(t); }},
        {QStringLiteral("linebreaks"), QStringLiteral("the Unicode line-break opportunities: offset, \"!\" when mandatory"),
         [](const QString& t, const QStringList&) { return linebreaks(t); }},
        {QStringLiteral("hyphenate"), QStringLiteral("each blank-separated word with \"-\" at its hyphenation points"),
         [](const QString& t, const QStringList&) { return hyphenate(t); }},
        {QStringLiteral("scan-int"), QStringLiteral("reads a TeX integer"),
         [](const QString& t, const QStringList&) { return scan(t, Quantity::integer); }},
        {QStringLiteral("scan-dimen"), QStringLiteral("reads a TeX dimension"),
         [](const QString& t, const QStringList&) { return scan(t, Quantity::dimen); }},
        {QStringLiteral("scan-glue"), QStringLiteral("reads TeX glue"),
         [](const QString& t, const QStringList&) { return scan(t, Quantity::glue); }},
        {QStringLiteral("scan-muglue"), QStringLiteral("reads TeX math glue"),
         [](const QString& t, const QStringList&) { return scan(t, Quantity::muglue); }},
    };
    return table;
}

// Compares names exactly, case included, and returns null for an unknown one.
const Command* findCommand(const QString& name) {
    for (const Command& c : commands()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace orin::probe
