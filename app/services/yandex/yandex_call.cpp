#include "app/services/yandex/yandex_call.h"

#include "app/services/publish/publish_errors.h"

#include <stdexcept>

namespace yandex {

QCoro::Task<net::HttpReply> yandexCall(QString service, QString verb, QUrl url, net::HttpCallOptions options)
{
    std::optional<net::HttpReply> reply;
    try {
        reply = co_await net::httpCall(std::move(verb), std::move(url), std::move(options));
    } catch (const net::TransportError& e) {
        throw std::runtime_error((service + QStringLiteral(": ") + e.message()).toStdString());
    }
    co_return std::move(*reply);
}

} // namespace yandex
