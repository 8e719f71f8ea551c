#include "rill_markdown/streaming/math_stream.h"

#include "rill_markdown/brindle/scanner.h"
#include "support/regex.h"

#include <QSet>
#include <vector>

namespace rill {

namespace {

std::optional<FormulaCompletion> openFormula(const QString& text, qsizetype opener, const QString& open,
                                             const QString& close)
{
    const QString body = _withoutPartialTail(text.mid(opener + 2));
    if (body.trimmed().isEmpty())
        return std::nullopt;
    return FormulaCompletion{open + body + u' ' + close, opener};
}

// Past the code span whose backtick run starts at `i`; nothing when no run closes it.
std::optional<qsizetype> pastCodeSpan(const QString& text, qsizetype i)
{
    const std::optional<CodeSpanEnd> end = codeSpanAt(text, i);
    if (!end)
        return std::nullopt;
    qsizetype run = i;
    while (run < text.size() && text[run] == u'`')
        ++run;
    return std::max(run, end->position + end->runLength);
}

// The openers "\\[" and "\\(" that stand inside a bracket or parenthesis pair closed after
// them by a plain "]" or ")" (their own bracket or one opened before them; brackets and code
// spans counted as the completion skips them): such an opener is an escaped bracket of the
// text ("\\[[`ab12`](…)]", "string\\[]", "U+005B (\\[)"), as a text read whole shows it,
// never a formula being typed, whose closer would be "\\]" or "\\)". Linear: one pass, up to
// the first unclosed code span, then one sum over the pairs.
QSet<qsizetype> escapedBrackets(const QString& text)
{
    std::vector<qsizetype> brackets, parens, openers;
    std::vector<int> cover(size_t(text.size()) + 1, 0); // pairs opened minus pairs closed, by offset
    const auto close = [&cover](std::vector<qsizetype>& open, qsizetype at) {
        if (open.empty())
            return;
        ++cover[size_t(open.back())];
        --cover[size_t(at)];
        open.pop_back();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'`') {
            // The completion stops at an unclosed code span, and so does this pass.
            const std::optional<qsizetype> past = pastCodeSpan(text, i);
            if (!past)
                break;
            i = *past;
        } else if (c == u'\\' && i + 1 < text.size()) {
            if (text[i + 1] == u'[' || text[i + 1] == u'(') {
                (text[i + 1] == u'[' ? brackets : parens).push_back(i);
                openers.push_back(i);
            }
            i += 2;
        } else {
            if (c == u'[')
                brackets.push_back(i);
            else if (c == u'(')
                parens.push_back(i);
            else if (c == u']')
                close(brackets, i);
            else if (c == u')')
                close(parens, i);
            ++i;
        }
    }
    QSet<qsizetype> out;
    int open = 0;
    qsizetype at = 0;
    for (qsizetype opener : openers) {
        for (; at <= opener; ++at)
            open += cover[size_t(at)];
        if (open > 0)
            out.insert(opener);
    }
    return out;
}

} // namespace

QString _withoutPartialTail(const QString& text)
{
    static const support::Regex environment(QStringLiteral("\\\\(?:begin|end)\\{[^}]*$"));
    static const support::Regex command(QStringLiteral("\\\\[a-zA-Z]*$"));
    QString out = text;
    if (const support::RegexMatch m = environment.match(out); m.hasMatch())
        out.remove(m.start(), m.length());
    if (const support::RegexMatch m = command.match(out); m.hasMatch())
        out.remove(m.start(), m.length());
    return out;
}

std::optional<FormulaCompletion> completeOpenMath(const QString& text)
{
    std::optional<QSet<qsizetype>> escaped; // made when the first opener without a closer is met
    // Where each closer was last found; -1 once none follows (so none follows a later opener).
    qsizetype closers[2] = {0, 0};
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'`') {
            const std::optional<qsizetype> past = pastCodeSpan(text, i);
            if (!past)
                return std::nullopt;
            i = *past;
            continue;
        }
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'(' || next == u'[') {
                const QString open = QString(u'\\') + next;
                const QString close = next == u'(' ? QStringLiteral("\\)") : QStringLiteral("\\]");
                qsizetype& closer = closers[next == u'(' ? 0 : 1];
                if (closer >= 0 && closer < i + 2)
                    closer = text.indexOf(close, i + 2);
                if (closer >= 0) {
                    i = closer + 2;
                    continue;
                }
                if (!escaped)
                    escaped = escapedBrackets(text);
                if (!escaped->contains(i))
                    return openFormula(text, i, open, close);
                i += 2;
                continue;
            }
            i += 2;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

} // namespace rill
