#include "rill_markdown/streaming/math_stream.h"

#include "rill_markdown/brindle/scanner.h"
#include "support/regex.h"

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

// The end of the backtick run starting at `i`.
qsizetype runEnd(const QString& text, qsizetype i)
{
    while (i < text.size() && text[i] == u'`')
        ++i;
    return i;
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
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'`') {
            const std::optional<CodeSpanEnd> end = codeSpanAt(text, i);
            if (!end)
                return std::nullopt;
            i = std::max(runEnd(text, i), end->position + end->runLength);
            continue;
        }
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'(' || next == u'[') {
                const QString open = QString(u'\\') + next;
                const QString close = next == u'(' ? QStringLiteral("\\)") : QStringLiteral("\\]");
                const qsizetype closer = text.indexOf(close, i + 2);
                if (closer < 0)
                    return openFormula(text, i, open, close);
                i = closer + 2;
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
