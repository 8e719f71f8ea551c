/*
 * Cuts a stream of text at CR and LF. add() stores the unfinished piece in _open and _cut between
 * calls, and endPiece() gives it out and resets both.
 */
#include "app/services/promo/render/output_lines.h"

#include <algorithm>

namespace promo {

QList<OutputPiece> OutputLines::add(QStringView text)
{
    QList<OutputPiece> out;
    qsizetype from = 0;
    // Runs one past the end to store the tail as well. With _keep 4, "abcdef\n" gives "abcd", cut.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i < text.size() && (text[i] == u'\n' || text[i] == u'\r');
        if (!end && i < text.size())
            continue;
        const QStringView part = text.mid(from, i - from);
        const qsizetype room = std::max<qsizetype>(0, _keep - _open.size());
        _open += part.left(room);
        if (!_cut)
            for (const QChar c : part.mid(std::min(room, part.size())))
                if (!c.isSpace()) {
                    _cut = true;
                    break;
                }
        if (end)
            endPiece(out);
        from = i + 1;
    }
    return out;
}

QList<OutputPiece> OutputLines::finish()
{
    QList<OutputPiece> out;
    endPiece(out);
    return out;
}

void OutputLines::endPiece(QList<OutputPiece>& out)
{
    // On a cut piece, white space at the end stood before more text and stays.
    if (!_cut)
        while (!_open.isEmpty() && _open.back().isSpace())
            _open.chop(1);
    if (!_open.isEmpty())
        out.append(OutputPiece{_open, _cut});
    _open.clear();
    _cut = false;
}

} // namespace promo
