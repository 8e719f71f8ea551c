#pragma once
// The one error type of the font reader: every structural failure of a font's bytes is
// thrown as a FontFormatException from the query that first touches the bad data.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

namespace orin {

class FontFormatException : public std::exception {
public:
    explicit FontFormatException(QString message)
        : _message(std::move(message)), _text(("FontFormatException: " + _message).toUtf8()) {}

    const QString& message() const { return _message; }
    // "FontFormatException: " followed by the message.
    QString toString() const { return QString::fromUtf8(_text); }
    const char* what() const noexcept override { return _text.constData(); }

private:
    QString _message;
    QByteArray _text;
};

}  // namespace orin
