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

bool Utf8LineSplitter::drop(QByteArrayView bytes)
{
    if (!_dropped.add(bytes)) {
        _failed = true;
        return false;
    }
    return true;
}

bool Utf8LineSplitter::cutLong(QStringList& lines)
{
    if (_line.size() <= _max)
        return true;
    const qsizetype head = support::utf8CompleteLength(QByteArrayView(_line).first(_max));
    qCInfo(lcLines) << "an output line over" << _max << "bytes was cut";
    auto text = support::decodeUtf8Strict(_line.first(head));
    if (!text) {
        _failed = true;
        return false;
    }
    lines << *text + QStringLiteral("…");
    _dropping = true;
    _dropped.reset();
    const bool ok = drop(QByteArrayView(_line).sliced(head));
    _line.clear();
    _line.squeeze();
    return ok;
}

bool Utf8LineSplitter::endLine(QByteArrayView more, QStringList& lines)
{
    if (_dropping) {
        _dropping = false;
        if (!drop(more) || !_dropped.atBoundary()) {
            _failed = true;
            return false;
        }
        return true;
    }
    _line.append(more);
    if (_line.size() > _max) {
        if (!cutLong(lines))
            return false;
        _dropping = false;
        if (!_dropped.atBoundary()) {
            _failed = true;
            return false;
        }
        return true;
    }
    const bool ok = take(_line, lines);
    _line.clear();
    return ok;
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
        if (!endLine(QByteArrayView(block).sliced(start, i - start), lines))
            return lines;
        if (c == '\r') {
            if (i + 1 == n)
                _afterCr = true;
            else if (block[i + 1] == '\n')
                ++i;
        }
        start = i + 1;
    }
    const QByteArrayView rest = QByteArrayView(block).sliced(start);
    if (_dropping)
        drop(rest);
    else {
        _line.append(rest);
        cutLong(lines);
    }
    return lines;
}

QStringList Utf8LineSplitter::finish()
{
    QStringList lines;
    if (_dropping) {
        if (!_dropped.atBoundary())
            _failed = true;
        _dropping = false;
    } else if (!_failed && !_line.isEmpty()) {
        take(_line, lines);
    }
    _line.clear();
    return lines;
}

} // namespace agents
