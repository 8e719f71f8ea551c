#pragma once
// Strict UTF-8 decoding: bytes that are not valid UTF-8 give no text at all.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace support {

// The text, or nothing (and `error` "invalid UTF-8 data") when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes, QString* error = nullptr);

// The length of the longest start of `bytes` that does not end inside a multi-byte
// sequence (whose remaining bytes may still come).
qsizetype utf8CompleteLength(QByteArrayView bytes);

// The number of bytes of the text's UTF-8 form as QString::toUtf8 writes it (a lone
// surrogate becomes "?").
qsizetype utf8Length(QStringView text);

// The text whole when its UTF-8 form is at most `maxBytes` long; else its longest start
// within `maxBytes` (never splitting a character) followed by "…". Reads at most that start.
QString cutToUtf8Bytes(const QString& text, qsizetype maxBytes);

// Strict decoding of a stream that arrives in blocks cut anywhere: it keeps at most the
// three bytes of a sequence split between blocks.
class Utf8StreamDecoder {
public:
    // The text the block completes, or nothing (and `error` as above) once the stream
    // is not valid UTF-8.
    std::optional<QString> add(QByteArrayView block, QString* error = nullptr);
    // True when the stream so far ends on a whole character.
    bool atBoundary() const { return _carry.isEmpty(); }
    void reset() { _carry.clear(); }

private:
    QByteArray _carry;
};

} // namespace support
