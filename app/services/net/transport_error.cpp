#include "app/services/net/transport_error.h"

namespace net {

TransportError::TransportError(Kind kind, QString message, bool afterSend)
    : _kind(kind), _message(std::move(message)), _afterSend(afterSend), _what(_message.toStdString())
{
}

UploadGone::UploadGone(int status)
    : _status(status), _what("upload session gone (HTTP " + std::to_string(status) + ")")
{
}

} // namespace net
