#pragma once
// A GET whose answer is written to a file as it arrives, never held in memory, with the
// policies of http_exchange.h (a download carries no credential, so redirects to other
// origins are followed by default, without the caller's headers).
//
// Only a 200 answer's body is written. A download with an expected size stops once more
// than that has arrived: it is partial, and the file holds what came up to that piece.
// Failures throw TransportError by kind (a file that cannot be opened or written is of
// kind io); every other status is the result.
#include "app/services/net/http_exchange.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace net {

struct DownloadOptions {
    // Until the answer's head, between pieces of its body (none: no limit), and the whole
    // download.
    ExchangeWaits waits{std::chrono::seconds(30), std::chrono::seconds(30), ExchangeWaits::none, std::chrono::hours(1)};
    qint64 expectedSize = -1; // more than this stops the download as partial; -1: any size
    Redirects redirects = Redirects::anyOrigin;
    // After each piece written: the piece, the bytes written so far and the answer's
    // declared length (-1 when none). It may throw to end the download.
    std::function<void(const QByteArray& piece, qint64 written, qint64 declared)> progress;
    CallStop* stop = nullptr;
};

struct DownloadResult {
    int status = 0;
    qint64 written = 0;   // bytes of the body in the file
    bool partial = false; // stopped past the expected size
};

// Downloads `address` into the file `path` (created or truncated).
QCoro::Task<DownloadResult> download(QUrl address, QString path, DownloadOptions options = {});

} // namespace net
