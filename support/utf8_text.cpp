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

namespace {

// Bytes of the UTF-8 form of the character starting at `i`; `units` its UTF-16 length.
qsizetype utf8CharBytes(QStringView text, qsizetype i, qsizetype& units)
{
    const char16_t c = text[i].unicode();
    units = 1;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        units = 2;
        return 4;
    }
    return QChar::isSurrogate(c) ? 1 : 3; // Qt writes a lone surrogate as "?"
}

} // namespace

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units)
        bytes += utf8CharBytes(text, i, units);
    return bytes;
}

QString cutToUtf8Bytes(const QString& text, qsizetype maxBytes)
{
    // Every UTF-16 unit takes at most three bytes: a text this short fits unread.
    if (text.size() * 3 <= maxBytes)
        return text;
    qsizetype bytes = 0;
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const qsizetype next = bytes + utf8CharBytes(text, i, units);
        if (next > maxBytes)
            return text.left(i) + QStringLiteral("…");
        bytes = next;
    }
    return text;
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
