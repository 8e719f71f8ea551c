/*
 * Builds both exceptions with their what() text stored up front; a failure marked answered always
 * counts as after the send too.
 */
#include "app/services/net/transport_error.h"

namespace net {

TransportError::TransportError(Kind kind, QString message, bool afterSend, bool answered)
    : _kind(kind), _message(std::move(message)), _afterSend(afterSend || answered), _answered(answered),
      _what(_message.toStdString())
{
}

UploadGone::UploadGone(int status)
    : _status(status), _what("upload session gone (HTTP " + std::to_string(status) + ")")
{
}

} // namespace net
