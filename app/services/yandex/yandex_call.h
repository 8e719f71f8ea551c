#pragma once
// One call of the Yandex clients (Disk, sign-in, account) through the publishing
// transport, so deadlines, the redirect rule and the answer cap are the transport's.
// A transport failure (no connection, no answer in time, a broken or oversized answer)
// throws std::runtime_error "<service>: <message>"; an answer is given whatever its status.
#include "app/services/net/http_transport.h"

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace yandex {

QCoro::Task<net::HttpReply> yandexCall(QString service, QString verb, QUrl url,
                                           net::HttpCallOptions options);

} // namespace yandex
