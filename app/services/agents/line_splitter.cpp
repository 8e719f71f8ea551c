#include "app/services/agents/line_splitter.h"

#include "support/utf8_text.h"

namespace agents {

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

bool Utf8LineSplitter::take(const QByteArray& bytes, QStringList& lines)
{
    auto text = support::decodeUtf8Strict(bytes);
    if (!text) {
        _failed = true;
        return false;
    }
    lines << *text;
    return true;
}

QStringList Utf8LineSplitter::add(const QByteArray& block)
{
    QStringList lines;
    if (_failed)
        return lines;
    qsizetype start = 0;
    const qsizetype n = block.size();
    if (_afterCr && n > 0) {
        _afterCr = false;
        if (block[0] == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < n; ++i) {
        const char c = block[i];
        if (c != '\n' && c != '\r')
            continue;
        _line.append(block.constData() + start, i - start);
        if (!take(_line, lines))
            return lines;
        _line.clear();
        if (c == '\r') {
            if (i + 1 == n)
                _afterCr = true;
            else if (block[i + 1] == '\n')
                ++i;
        }
        start = i + 1;
    }
    _line.append(block.constData() + start, n - start);
    return lines;
}

QStringList Utf8LineSplitter::finish()
{
    QStringList lines;
    if (!_failed && !_line.isEmpty())
        take(_line, lines);
    _line.clear();
    return lines;
}

} // namespace agents
