#include "support/utf8_text.h"

#include <QStringDecoder>

namespace support {

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes, QString* error)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("invalid UTF-8 data");
        return std::nullopt;
    }
    return text;
}

qsizetype utf8CompleteLength(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // The lead byte of the last sequence lies at most three bytes back.
    for (qsizetype back = 1; back <= 4 && back <= n; ++back) {
        const auto byte = uchar(bytes[n - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte
        const int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? n - back : n;
    }
    return n; // no lead byte in reach: invalid in any case, which the decoder reports
}

std::optional<QString> Utf8StreamDecoder::add(QByteArrayView block, QString* error)
{
    QByteArray bytes = _carry;
    bytes.append(block);
    const qsizetype whole = utf8CompleteLength(bytes);
    _carry = bytes.mid(whole);
    bytes.truncate(whole);
    return decodeUtf8Strict(bytes, error);
}

} // namespace support
