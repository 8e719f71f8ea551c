#include "app/services/yandex/yandex_call.h"

#include "app/services/publish/publish_errors.h"

#include <stdexcept>

namespace yandex {

QCoro::Task<publish::HttpReply> yandexCall(QString service, QString verb, QUrl url, publish::HttpCallOptions options)
{
    std::optional<publish::HttpReply> reply;
    try {
        reply = co_await publish::httpCall(std::move(verb), std::move(url), std::move(options));
    } catch (const publish::TransportError& e) {
        throw std::runtime_error((service + QStringLiteral(": ") + e.message()).toStdString());
    }
    co_return std::move(*reply);
}

} // namespace yandex
