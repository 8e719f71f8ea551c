#include "app/services/agents/shell_output.h"

#include "support/es_text.h"

#include <algorithm>

namespace agents {

void ShellOutput::add(const QByteArray& block)
{
    if (!valid())
        return;
    const std::optional<QString> text = _decoder.add(block, &_error);
    if (!text)
        return;
    const QStringView view(*text);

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
    if (!_bodyCut && rest.size() > bodyRoom) {
        const QStringView over = rest.sliced(bodyRoom);
        _bodyCut = std::any_of(over.begin(), over.end(), [](QChar c) { return !support::isEsSpace(c.unicode()); });
    }
}

void ShellOutput::finish()
{
    if (valid() && !_decoder.atBoundary())
        _error = QStringLiteral("invalid UTF-8 data");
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
