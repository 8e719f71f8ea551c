/*
 * Streams the body of an HTTP answer into a file. download() opens the file before any request is
 * made, then passes a sink to exchange(); the sink writes, counts and reports the pieces. The head
 * has to reach the sink first, because the status it stores decides whether pieces are kept. A
 * body that is too long leaves the sink as a private exception, which download() turns into a
 * partial result.
 */
#include "app/services/net/download.h"

#include "app/services/net/transport_error.h"
#include "support/system_reason.h"

#include <QFile>
#include <QNetworkRequest>

namespace net {

namespace {

// More arrived than the download expects.
struct PastExpected {};

class FileSink final : public AnswerSink {
public:
    FileSink(QFile& file, const DownloadOptions& options) : _file(file), _options(options) {}

    void head(int status, qint64 declaredLength) override
    {
        _status = status;
        _declared = declaredLength;
    }

    void take(const QByteArray& piece) override
    {
        if (_status != 200)
            return; // the body of a redirect or an error page
        if (_file.write(piece) != piece.size())
            throw TransportError(TransportError::Kind::io, support::systemReasonIn(_file.errorString()));
        _written += piece.size();
        if (_options.progress)
            _options.progress(piece, _written, _declared);
        // The test follows the write: with 10 expected and two pieces of 8, 16 bytes are written
        // when it throws. Exactly 10 passes.
        if (_options.expectedSize >= 0 && _written > _options.expectedSize)
            throw PastExpected{};
    }

    qint64 written() const { return _written; }

private:
    QFile& _file;
    const DownloadOptions& _options;
    int _status = 0;
    qint64 _declared = -1;
    qint64 _written = 0;
};

} // namespace

QCoro::Task<DownloadResult> download(QUrl address, QString path, DownloadOptions options)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TransportError(TransportError::Kind::io, support::systemReasonIn(file.errorString()));
    FileSink sink(file, options);
    ExchangeRequest how;
    how.waits = options.waits;
    how.redirects = options.redirects;
    how.stop = options.stop;
    DownloadResult result;
    try {
        const RawAnswer answer = co_await exchange(QNetworkRequest(address), how, sink);
        result.status = answer.status;
    } catch (const PastExpected&) {
        // The throw skipped the assignment above, but the sink throws this under status 200 alone.
        result.status = 200;
        result.partial = true;
    }
    result.written = sink.written();
    // QFile buffers writes, so a full disk may show up only here.
    if (!file.flush())
        throw TransportError(TransportError::Kind::io, support::systemReasonIn(file.errorString()));
    co_return result;
}

} // namespace net
