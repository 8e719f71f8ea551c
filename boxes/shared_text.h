#pragma once
// Texts made of the texts of spans, which are mostly slices of a document's string: a first
// piece is shared as it is; once more is appended, the text takes characters of its own, just
// its own. Qt's copy of a slice to append to keeps room for all that stands before the slice
// in the string it shares: a paragraph late in a plan of megabytes would take megabytes, most
// of them never touched but a page or two resident each.
#include <QString>
#include <QStringView>

namespace boxes {

// Appends `piece` to `out`, sharing it when `out` is empty.
void appendSharing(QString& out, const QString& piece);
// Appends `piece` to `out` (a copy of it).
void appendOwning(QString& out, QStringView piece);
void appendOwning(QString& out, QChar c);

} // namespace boxes
