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

// Cuts a byte stream into lines as it arrives. A line that is not valid UTF-8 is given with
// each undecodable sequence replaced by U+FFFD, and reading goes on; replacedLines() counts
// such lines, so that the run can say so. A line longer than `maxLineBytes` is cut there
// (on a character boundary) and given with "…" appended; the rest of it, up to its line
// end, is dropped as it comes, never held.
class Utf8LineSplitter {
public:
    explicit Utf8LineSplitter(qsizetype maxLineBytes = kMaxLineBytes) : _max(maxLineBytes) {}

    // The lines completed by this block.
    QStringList add(const QByteArray& block);
    // The last unterminated line, at the end of the stream.
    QStringList finish();
    // Lines given with U+FFFD in place of bytes that were not UTF-8.
    int replacedLines() const { return _replaced; }
    // Bytes of the unterminated line held now.
    qsizetype heldBytes() const { return _line.size(); }

private:
    // Ends the line in `_line` followed by `more`.
    void endLine(QByteArrayView more, QStringList& lines);
    // Cuts `_line` when it is over the limit: its head becomes a line, the rest is dropped.
    void cutLong(QStringList& lines);
    // `bytes` decoded, U+FFFD for what is not UTF-8 (counted).
    QString decode(QByteArrayView bytes);

    qsizetype _max;
    QByteArray _line; // bytes of the unterminated line
    bool _dropping = false;
    bool _afterCr = false;
    int _replaced = 0;
};

} // namespace agents
