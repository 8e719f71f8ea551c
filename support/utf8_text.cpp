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

} // namespace support
