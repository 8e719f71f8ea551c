#pragma once
// Line splitting (a line ends at LF, CR LF or CR) of strictly decoded UTF-8.
#include "support/utf8_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace agents {

// The longest output line (or telemetry record) kept, in bytes: far above any real event
// of an agent program, so only a runaway line is cut.
inline constexpr qsizetype kMaxLineBytes = 8 << 20;
// The longest line a run keeps in memory (the error tail, the last lines of plain output):
// such lines are messages, a few of them stay in a run's outcome, and the run log cuts its
// lines at the same length.
inline constexpr qsizetype kMaxKeptLineBytes = 16 << 10;
// The longest error-output line kept.
inline constexpr qsizetype kMaxErrorLineBytes = kMaxKeptLineBytes;

// The lines of a text; a final line terminator ends the last line and adds none.
QStringList splitLines(const QString& text);

// Cuts a byte stream into lines as it arrives. After the first invalid UTF-8 sequence
// it reports failed() and takes nothing more. A line longer than `maxLineBytes` is cut
// there (on a character boundary) and given with "…" appended; the rest of it, up to its
// line end, is checked and dropped as it comes, never held.
class Utf8LineSplitter {
public:
    explicit Utf8LineSplitter(qsizetype maxLineBytes = kMaxLineBytes) : _max(maxLineBytes) {}

    // The lines completed by this block.
    QStringList add(const QByteArray& block);
    // The last unterminated line, at the end of the stream.
    QStringList finish();
    bool failed() const { return _failed; }
    // Bytes of the unterminated line held now.
    qsizetype heldBytes() const { return _line.size(); }

private:
    // Ends the line in `_line` followed by `more`; false once the stream failed.
    bool endLine(QByteArrayView more, QStringList& lines);
    // Cuts `_line` when it is over the limit: its head becomes a line, the rest is dropped.
    bool cutLong(QStringList& lines);
    bool take(const QByteArray& bytes, QStringList& lines);
    bool drop(QByteArrayView bytes);

    qsizetype _max;
    QByteArray _line; // bytes of the unterminated line
    support::Utf8StreamDecoder _dropped; // checks the dropped rest of a cut line
    bool _dropping = false;
    bool _afterCr = false;
    bool _failed = false;
};

} // namespace agents
