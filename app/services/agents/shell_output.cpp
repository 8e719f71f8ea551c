/*
 * Turns raw output blocks into two bounded texts. Each block goes through the carry, which holds
 * back an unfinished character, and then through keep, which extends both copies. finish empties
 * the carry, so it belongs after the last add.
 */
#include "app/services/agents/shell_output.h"

#include "support/es_text.h"

#include <algorithm>
#include <utility>

namespace agents {

void ShellOutput::add(const QByteArray& block)
{
    _carry += block;
    const qsizetype whole = support::utf8CompleteLength(_carry);
    const QString text = QString::fromUtf8(QByteArrayView(_carry).first(whole)); // each invalid sequence: U+FFFD
    _carry.remove(0, whole);
    keep(text);
}

void ShellOutput::finish()
{
    if (!_carry.isEmpty())
        keep(QString::fromUtf8(std::exchange(_carry, QByteArray())));
}

void ShellOutput::keep(QStringView view)
{
    // As no more than the room is appended, it does not fall below zero. With a limit of 5 and 3
    // kept, a view of 4 adds 2 and sets the flag.
    const qsizetype room = _limit - _printed.size();
    _printed += view.first(std::min(room, view.size()));
    _printedCut = _printedCut || view.size() > room;

    qsizetype from = 0;
    if (_body.isEmpty()) {
        while (from < view.size() && support::isEsSpace(view[from].unicode()))
            ++from;
    }
    const QStringView rest = view.sliced(from);
    const qsizetype bodyRoom = _limit - _body.size();
    _body += rest.first(std::min(bodyRoom, rest.size()));
    // White space past the limit is no cut, since trimming would drop it anyway.
    if (!_bodyCut && rest.size() > bodyRoom) {
        const QStringView over = rest.sliced(bodyRoom);
        _bodyCut = std::any_of(over.begin(), over.end(), [](QChar c) { return !support::isEsSpace(c.unicode()); });
    }
}

QString ShellOutput::printed() const
{
    return _printedCut ? _printed + kTruncatedMark : _printed;
}

QString ShellOutput::trimmed() const
{
    return _bodyCut ? _body + kTruncatedMark : support::esTrimEnd(_body);
}

} // namespace agents
