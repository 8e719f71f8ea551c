#include "boxes/shared_text.h"

namespace boxes {

namespace {

// Gives `text` characters of its own when it shares a slice that something stands before.
void ownSlice(QString& text)
{
    if (!text.isDetached() && text.data_ptr().freeSpaceAtBegin() > 0)
        text = QStringView(text).toString();
}

} // namespace

void appendSharing(QString& out, const QString& piece)
{
    if (out.isEmpty()) {
        out = piece;
        return;
    }
    if (!piece.isEmpty())
        appendOwning(out, piece);
}

void appendOwning(QString& out, QStringView piece)
{
    ownSlice(out);
    out += piece;
}

void appendOwning(QString& out, QChar c)
{
    ownSlice(out);
    out += c;
}

} // namespace boxes
