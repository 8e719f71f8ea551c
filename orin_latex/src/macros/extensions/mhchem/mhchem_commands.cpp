// The mhchem commands: \ce and its kin read their arguments as text, convert it with plain
// string rules and hand back the tokens of the TeX written; \pu writes quantities.
#include "orin_latex/src/macros/extensions/mhchem/mhchem.h"

#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/macro_commands.h"

#include "support/es_text.h"
#include "support/regex.h"

#include <QtCore/QSet>

namespace orin {
namespace {

using Converter = std::function<QString(const QStringList& texts)>;

// Reads an optional argument (when `options`) and `count` arguments as text; a cut-off
// argument leaves the written group open, at the braces left open in the argument.
MacroPtr converter(int count, Converter convert, bool group, bool options)
{
    return functionMacro([=](MacroExpander& x, const Token& t) {
        std::optional<MacroArgument> optional;
        if (options)
            optional = x.readOptionalArgument();
        if (optional && optional->incomplete)
            return outTokens(t, optional->end, {QStringLiteral("{")});
        int64_t end = optional ? optional->end : t.span.end;
        bool incomplete = false;
        QList<SourceSpan> open;
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            if (incomplete) {
                texts << QString();
                continue;
            }
            const MacroArgument a = x.readArgument();
            QString text = sourceText(a.tokens);
            end = a.end;
            if (a.incomplete) {
                static const support::Regex partialWord(QStringLiteral("\\\\[A-Za-z]*$"));
                text = partialWord.replaceFirst(text, QString());
                incomplete = true;
                open = openBraces(a);
            }
            texts << text;
        }
        QString result = convert(texts);
        if (!group && result.endsWith(u'}')) {
            if (incomplete)
                result.chop(1);
        } else {
            result = u'{' + result + (incomplete ? QString() : QStringLiteral("}"));
        }
        TokenList out = outTokens(t, end, {result});
        placeOpenBraces(out, open, true);
        return out;
    });
}

// The pieces of a \ce argument at its top-level & and \\ (with a following [spacing]).
QString cee(const QString& text)
{
    QString out;
    // The first "]" at or after a position (-1: none), looked up once for all later "\\[".
    qsizetype nextClose = -2;
    auto spacingAt = [&](qsizetype at) -> QStringView {
        if (at >= text.size() || text[at] != u'[')
            return {};
        if (nextClose != -1 && nextClose <= at)
            nextClose = text.indexOf(u']', at + 1);
        return nextClose < 0 ? QStringView() : QStringView(text).mid(at, nextClose + 1 - at);
    };
    int depth = 0;
    bool inMath = false;
    qsizetype from = 0;
    auto piece = [&](qsizetype to, const QString& separator) {
        out += u'{' + ceToTex(text.mid(from, to - from)) + u'}' + separator;
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        const bool top = depth == 0 && !inMath;
        if (c == u'\\' && i + 1 < text.size()) {
            if (top && text[i + 1] == u'\\') {
                const QString separator = QStringLiteral("\\\\") + spacingAt(i + 2).toString();
                piece(i, separator);
                from = i += separator.size();
            } else {
                i += 2;
            }
            continue;
        }
        if (c == u'$') {
            inMath = !inMath;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (depth > 0)
                --depth;
        } else if (top && c == u'&') {
            piece(i, QStringLiteral("&"));
            from = i + 1;
        }
        ++i;
    }
    piece(text.size(), QString());
    return out;
}

// The split pairs tried at each position of the formula: at most this many distinct keys of
// at most this length, so a split costs a fixed amount per code unit of the formula.
constexpr qsizetype kMaxSplitPairs = 64;
constexpr qsizetype kMaxSplitKey = 32;

QString cesplit(const QString& rules, const QString& formula)
{
    static const support::Regex escaped(QStringLiteral("\\\\([^A-Za-z])"));
    const QStringList groups = braceGroups(rules);
    QList<std::pair<QString, QString>> pairs;
    QSet<QString> keys;  // the first pair of a key is the one that splits
    for (qsizetype i = 0; i + 1 < groups.size() && pairs.size() < kMaxSplitPairs; i += 2) {
        QString key = escaped.replaceAll(support::esTrim(groups[i]), QStringLiteral("$1"));
        if (!key.isEmpty() && key.size() <= kMaxSplitKey && !keys.contains(key)) {
            keys.insert(key);
            pairs.append({std::move(key), groups[i + 1]});
        }
    }
    QString out, collected;
    for (qsizetype i = 0; i < formula.size();) {
        const auto match = std::find_if(pairs.cbegin(), pairs.cend(), [&](const auto& p) {
            return !p.first.isEmpty() && QStringView(formula).mid(i).startsWith(p.first);
        });
        if (match == pairs.cend()) {
            collected += formula[i++];
            continue;
        }
        out += u'{' + ceToTex(collected) + u'}' + match->second;
        collected.clear();
        i += match->first.size();
    }
    return out + u'{' + ceToTex(collected) + u'}';
}

}  // namespace

const OrderedTable<MacroPtr>& mhchemMacros()
{
    static const OrderedTable<MacroPtr> table = [] {
        OrderedTable<MacroPtr> m;
        const Converter ce = [](const QStringList& t) { return cee(t[0]); };
        const MacroPtr ceCommand = converter(1, ce, false, false);
        m.put(QStringLiteral("\\ce"), ceCommand);
        m.put(QStringLiteral("\\pu"), converter(1, [](const QStringList& t) { return puToTex(t[0]); }, true, false));
        m.put(QStringLiteral("\\cee"), ceCommand);
        m.put(QStringLiteral("\\cf"), converter(1, ce, false, true));
        m.put(QStringLiteral("\\cesplit"),
              converter(2, [](const QStringList& t) { return cesplit(t[0], t[1]); }, false, false));
        m.put(QStringLiteral("\\mhchemoptions"), ignoreCommand(QStringLiteral("m")));
        m.put(QStringLiteral("\\longrightleftharpoons"), textMacro(QStringLiteral("\\mathrel{\\xrightleftharpoons{}}")));
        m.put(QStringLiteral("\\longRightleftharpoons"), textMacro(QStringLiteral("\\mathrel{\\xrightequilibrium{}}")));
        m.put(QStringLiteral("\\longLeftrightharpoons"), textMacro(QStringLiteral("\\mathrel{\\xleftequilibrium{}}")));
        m.put(QStringLiteral("\\longleftrightarrows"), textMacro(QStringLiteral("\\mathrel{\\xrightleftarrows{}}")));
        m.put(QStringLiteral("\\xRightleftharpoons"), textMacro(QStringLiteral("\\xrightequilibrium")));
        m.put(QStringLiteral("\\xLeftrightharpoons"), textMacro(QStringLiteral("\\xleftequilibrium")));
        m.put(QStringLiteral("\\tripledash"), textMacro(ceToTex(QStringLiteral("\\bond{~}"))));
        return m;
    }();
    return table;
}

}  // namespace orin
