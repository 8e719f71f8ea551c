#pragma once
// Line splitting (a line ends at LF, CR LF or CR) of strictly decoded UTF-8.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace agents {

// The lines of a text; a final line terminator ends the last line and adds none.
QStringList splitLines(const QString& text);

// Cuts a byte stream into lines as it arrives. After the first invalid UTF-8 sequence
// it reports failed() and takes nothing more.
class Utf8LineSplitter {
public:
    // The lines completed by this block.
    QStringList add(const QByteArray& block);
    // The last unterminated line, at the end of the stream.
    QStringList finish();
    bool failed() const { return _failed; }

private:
    bool take(const QByteArray& bytes, QStringList& lines);

    QByteArray _line; // bytes of the unterminated line
    bool _afterCr = false;
    bool _failed = false;
};

} // namespace agents
