/*
 * Turns siunitx commands into TeX while macros are being expanded. A formatting command reads its
 * arguments raw, works out its settings and returns the finished TeX as one brace group; a
 * declaration returns no tokens and leaves its effect in the current options. Two builders, one
 * for each kind, wrap a small body function, and the command table at the end pairs names with
 * such bodies. Both kinds go through currentOptions, which is how \sisetup reaches the formatting
 * commands read after it. \qty first looks ahead to choose between a siunitx and a physics
 * quantity.
 */
#include "orin_latex/src/macros/extensions/siunitx/siunitx.h"

#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/extensions/siunitx/si_complex.h"
#include "orin_latex/src/macros/extensions/siunitx/si_format.h"
#include "orin_latex/src/macros/extensions/siunitx/si_quantities.h"
#include "orin_latex/src/macros/extensions/siunitx/si_units.h"
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "support/ascii.h"
#include "support/es_text.h"
#include "support/regex.h"

#include <functional>

namespace orin::siunitx {

namespace {

using Body = std::function<QString(const SiOptions&, const QStringList&, const std::optional<QString>&)>;
using Declare = std::function<SiOptions(const SiOptions&, const QStringList&, const std::optional<QString>&)>;


// Drops a control word cut off by the end of the input.
QString withoutCutWord(const QString& text)
{
    // Walks back over the trailing letters and cuts if a backslash stands before them: "\kilo\met"
    // becomes "\kilo", while "5 km" stays whole because a space precedes the letters. A lone
    // backslash at the end is dropped too.
    qsizetype i = text.size();
    while (i > 0 && support::isAsciiLetter(text[i - 1]))
        --i;
    return i > 0 && text[i - 1] == u'\\' ? text.left(i - 1) : text;
}

TokenList replacement(const QString& text, const Token& command, int64_t end)
{
    return outTokens(command, end, {text});
}

// A formatting command: [options] then `count` arguments (\SI: a pre-unit before the second).
MacroPtr formatting(int count, Body body, bool preUnit = false)
{
    return functionMacro([count, body = std::move(body), preUnit](MacroExpander& x, const Token& command) {
        int64_t end = command.span.end;
        const auto options = x.readOptionalArgument();
        // If the input ends inside the options there is nothing to format yet, so the result is
        // just an opening brace and the group stays open, as it does for a cut argument below.
        if (options) {
            end = options->end;
            if (options->incomplete)
                return replacement(QStringLiteral("{"), command, end);
        }
        QStringList args;
        std::optional<QString> pre;
        bool cut = false;
        QList<SourceSpan> open;
        for (int i = 0; i < count && !cut; ++i) {
            // In \SI{20}[\$]{\per\kilo\gram} the pre-unit follows the number, so it is looked for
            // once the first argument has been read.
            if (preUnit && i == 1) {
                if (const auto p = x.readOptionalArgument()) {
                    end = p->end;
                    if (p->incomplete)
                        return replacement(QStringLiteral("{"), command, end);
                    pre = sourceText(p->tokens);
                }
            }
            const MacroArgument a = x.readArgument();
            end = a.end;
            cut = a.incomplete;
            // Half a command name could be taken for a different command, so it is removed from
            // the argument in which the input ended.
            args << (cut ? withoutCutWord(sourceText(a.tokens)) : sourceText(a.tokens));
            if (cut)
                open = openBraces(a);
        }
        // The bodies index their arguments without checking the size, so the ones not reached
        // after a cut are filled in as empty strings.
        while (args.size() < count)
            args << QString();
        // The result of apply is not stored, so bracketed options hold for this one command and
        // later commands see the earlier settings.
        const SiOptions settings = currentOptions(x).apply(options ? sourceText(options->tokens) : QString());
        // The braces make the output a single group, so that a following superscript applies to
        // the whole of it. After a cut the closing brace is left out, because the source has not
        // closed the argument either.
        TokenList out = replacement("{" + body(settings, args, pre) + (cut ? "" : "}"), command, end);
        placeOpenBraces(out, open, true);
        return out;
    });
}

// A declaration: its arguments trimmed; nothing happens when the input ends inside them.
MacroPtr declaration(int count, Declare body, bool option = false)
{
    return functionMacro([count, body = std::move(body), option](MacroExpander& x, const Token&) {
        std::optional<QString> options;
        if (option) {
            const auto o = x.readOptionalArgument();
            if (o && o->incomplete)
                return TokenList();
            if (o)
                options = sourceText(o->tokens);
        }
        QStringList args;
        for (int i = 0; i < count; ++i) {
            const MacroArgument a = x.readArgument();
            if (a.incomplete)
                return TokenList();
            args << support::esTrim(sourceText(a.tokens));
        }
        // Reached once the arguments are complete, so a half-typed declaration changes no
        // settings. The body returns a whole new set of options, which replaces the current one.
        setCurrentOptions(x, body(currentOptions(x), args, options));
        return TokenList();
    });
}

// Openings that point to the physics \qty, such as \qty(x), \qty|x| or \qty\big(x). A square
// bracket is not among them, since it may also hold siunitx options.
bool isPhysicsStart(const Token& t)
{
    return t.isCharacter(u"(") || t.isCharacter(u"|") ||
           (t.isControl() && (t.text == u"\\big" || t.text == u"\\Big" || t.text == u"\\bigg" || t.text == u"\\Bigg"));
}

// Whether the bracket after \qty holds siunitx options; reads ahead and puts everything back.
bool bracketIsOptions(MacroExpander& x)
{
    // The opening bracket is taken before counting starts, so the first unbalanced ] outside
    // braces is its partner. Inner pairs are counted: in [a[1]b] the first ] lowers the count from
    // 1 to 0 and the second one ends the search.
    TokenList read{x.popRaw()};
    int braces = 0, brackets = 0;
    for (;;) {
        const Token t = x.popRaw();
        // With no closing bracket the text counts as options, and the siunitx command then reads
        // the same unfinished bracket itself.
        if (t.isEof()) {
            x.pushAll(read);
            return true;
        }
        if (t.isCharacter(u"{"))
            ++braces;
        else if (t.isCharacter(u"}"))
            --braces;
        else if (braces == 0 && t.isCharacter(u"["))
            ++brackets;
        else if (braces == 0 && t.isCharacter(u"]") && brackets-- == 0) {
            // Leaves out the opening bracket; the closing one is added to the pushed-back tokens
            // after the text has been taken.
            const QString text = sourceText(read.mid(1));
            read << t;
            x.skipRawSpaces();
            const bool group = x.peekRaw().isCharacter(u"{");
            x.pushAll(read);
            // Accepts keys without values if each has a hyphen between parts of two or more
            // letters. "round-mode, group-digits" matches, but "abc" and "x-y" do not and so stay
            // physics content, unless the text is blank or has an equals sign. In each case a
            // brace group must follow the bracket.
            static const support::Regex keysAlone(
                QStringLiteral("^\\s*[a-z]{2,}(-[a-z]{2,})+\\s*(,\\s*[a-z]{2,}(-[a-z]{2,})+\\s*)*$"));
            return group && (text.contains(u'=') || support::esTrim(text).isEmpty() || keysAlone.test(text));
        }
        read << t;
    }
}

MacroPtr quantityCommand(const MacroPtr& physicsQuantity)
{
    const MacroPtr si = formatting(2, [](const SiOptions& o, const QStringList& a, const auto&) {
        return quantityToTex(a[0], a[1], o);
    });
    // Null when no physics \qty was passed in or it is not a function macro; \qty then goes to the
    // siunitx command whatever follows it.
    const auto physics = std::dynamic_pointer_cast<const FunctionMacro>(physicsQuantity);
    const auto quantity = std::static_pointer_cast<const FunctionMacro>(si);
    return functionMacro([quantity, physics](MacroExpander& x, const Token& command) {
        x.skipRawSpaces();
        const Token next = x.peekRaw();
        // The costly look-ahead runs only for a bracket, and bracketIsOptions relies on that
        // because it takes the first token to be the opening one.
        const bool physical = physics && (isPhysicsStart(next) || (next.isCharacter(u"[") && !bracketIsOptions(x)));
        return (physical ? physics : quantity)->function(x, command);
    });
}

}  // namespace

OrderedTable<MacroPtr> siunitxMacros(const MacroPtr& physicsQuantity)
{
    using Args = QStringList;
    using Pre = std::optional<QString>;
    // Macros that go by several names are built once and shared, so \num and \tablenum cannot
    // drift apart.
    const MacroPtr num = formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return numToTex(a[0], o); });
    const MacroPtr unit = formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return siUnit(a[0], o); });
    const MacroPtr range = formatting(3, [](const SiOptions& o, const Args& a, const Pre&) {
        return rangeToTex(a[0], a[1], o, a[2]);
    });
    const MacroPtr list = formatting(2, [](const SiOptions& o, const Args& a, const Pre&) { return listToTex(a[0], o, a[1]); });
    // The third argument is read so that it does not stay behind in the formula, but its value is
    // not passed on.
    const MacroPtr prefix = declaration(3, [](const SiOptions& o, const Args& a, const Pre&) {
        return o.declarePrefix(a[0], a[1]);
    });

    OrderedTable<MacroPtr> table;
    table.put("\\num", num);
    table.put("\\tablenum", num);
    table.put("\\si", unit);
    table.put("\\unit", unit);
    table.put("\\SI", formatting(
                          2,
                          [](const SiOptions& o, const Args& a, const Pre& pre) {
                              // A missing or blank pre-unit adds nothing; otherwise it is
                              // formatted as a unit with the same settings and put before the
                              // quantity.
                              const QString before = pre && !support::esTrim(*pre).isEmpty() ? siUnit(*pre, o) : QString();
                              return before + quantityToTex(a[0], a[1], o);
                          },
                          true));
    table.put("\\qty", quantityCommand(physicsQuantity));
    table.put("\\ang", formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return angleToTex(a[0], o); }));
    table.put("\\duration",
              formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return durationToTex(a[0], o); }));
    table.put("\\numrange",
              formatting(2, [](const SiOptions& o, const Args& a, const Pre&) { return rangeToTex(a[0], a[1], o); }));
    table.put("\\SIrange", range);
    table.put("\\qtyrange", range);
    table.put("\\numlist", formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return listToTex(a[0], o); }));
    table.put("\\SIlist", list);
    table.put("\\qtylist", list);
    table.put("\\numproduct",
              formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return productToTex(a[0], o); }));
    table.put("\\qtyproduct",
              formatting(2, [](const SiOptions& o, const Args& a, const Pre&) { return productToTex(a[0], o, a[1]); }));
    table.put("\\complexnum",
              formatting(1, [](const SiOptions& o, const Args& a, const Pre&) { return complexToTex(a[0], o); }));
    table.put("\\complexqty", formatting(2, [](const SiOptions& o, const Args& a, const Pre&) {
                  return complexQuantityToTex(a[0], a[1], o);
              }));
    table.put("\\sisetup", declaration(1, [](const SiOptions& o, const Args& a, const Pre&) { return o.apply(a[0]); }));
    table.put("\\DeclareSIUnit", declaration(
                                     2,
                                     [](const SiOptions& o, const Args& a, const Pre& options) {
                                         return o.declareUnit(a[0], a[1], options);
                                     },
                                     true));
    table.put("\\DeclareSIPrefix", prefix);
    table.put("\\DeclareBinaryPrefix", prefix);
    table.put("\\DeclareSIQualifier", declaration(2, [](const SiOptions& o, const Args& a, const Pre&) {
                  return o.declareQualifier(a[0], a[1]);
              }));
    // The first name is the form written before a unit, the second the form written after it, and
    // the third argument is the power. The two commands below pass nullopt for the form they lack.
    table.put("\\DeclareSIPower", declaration(3, [](const SiOptions& o, const Args& a, const Pre&) {
                  return o.declarePower(a[0], a[1], a[2]);
              }));
    table.put("\\DeclareSIPrePower", declaration(2, [](const SiOptions& o, const Args& a, const Pre&) {
                  return o.declarePower(a[0], std::nullopt, a[1]);
              }));
    table.put("\\DeclareSIPostPower", declaration(2, [](const SiOptions& o, const Args& a, const Pre&) {
                  return o.declarePower(std::nullopt, a[0], a[1]);
              }));
    return table;
}

}  // namespace orin::siunitx
