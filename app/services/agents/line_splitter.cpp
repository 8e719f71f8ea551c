/*
 * Cuts text or a stream of byte blocks into lines. The stream splitter holds raw bytes and decodes
 * a line only when it is complete or cut, so a character split between two blocks is not damaged.
 * Blocks go to `add` in order, and `finish` gives what is left.
 */
#include "app/services/agents/line_splitter.h"

#include <QLoggingCategory>

namespace agents {

Q_LOGGING_CATEGORY(lcLines, "clipforge.agents.lines")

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

QString Utf8LineSplitter::decode(QByteArrayView bytes)
{
    if (std::optional<QString> text = support::decodeUtf8Strict(bytes.toByteArray()))
        return *text;
    ++_replaced;
    return QString::fromUtf8(bytes); // each invalid sequence becomes U+FFFD
}

void Utf8LineSplitter::cutLong(QStringList& lines)
{
    if (_line.size() <= _max)
        return;
    // If the limit falls inside a character, its first bytes are left out, or they would be
    // decoded as U+FFFD and counted as replaced.
    const qsizetype head = support::utf8CompleteLength(QByteArrayView(_line).first(_max));
    qCInfo(lcLines) << "an output line over" << _max << "bytes was cut";
    lines << decode(QByteArrayView(_line).first(head)) + QStringLiteral("…");
    _dropping = true;
    _line.clear();
    _line.squeeze();
}

void Utf8LineSplitter::endLine(QByteArrayView more, QStringList& lines)
{
    // The head of this line was already given when it was cut, so its end only stops the dropping.
    if (_dropping) {
        _dropping = false;
        return;
    }
    _line.append(more);
    if (_line.size() > _max) {
        cutLong(lines);
        // The line's end is already here, so leaving the flag set would swallow the next line.
        _dropping = false;
        return;
    }
    lines << decode(_line);
    _line.clear();
}

QStringList Utf8LineSplitter::add(const QByteArray& block)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = block.size();
    // A CR that ended the last block already ended its line: "a\r" then "\nb\n" gives "a" and "b",
    // with no empty line between.
    if (_afterCr && n > 0) {
        _afterCr = false;
        if (block[0] == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < n; ++i) {
        const char c = block[i];
        if (c != '\n' && c != '\r')
            continue;
        endLine(QByteArrayView(block).sliced(start, i - start), lines);
        if (c == '\r') {
            if (i + 1 == n)
                _afterCr = true;
            else if (block[i + 1] == '\n')
                ++i;
        }
        start = i + 1;
    }
    if (!_dropping) {
        _line.append(QByteArrayView(block).sliced(start));
        cutLong(lines);
    }
    return lines;
}

QStringList Utf8LineSplitter::finish()
{
    QStringList lines;
    if (!_dropping && !_line.isEmpty())
        lines << decode(_line);
    _dropping = false;
    _line.clear();
    return lines;
}

} // namespace agents
