#pragma once
// Strict UTF-8 decoding: bytes that are not valid UTF-8 give no text at all.
#include <QByteArray>
#include <QString>
#include <optional>

namespace support {

// The text, or nothing (and `error` "invalid UTF-8 data") when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes, QString* error = nullptr);

} // namespace support
