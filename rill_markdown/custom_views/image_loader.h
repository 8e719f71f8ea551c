#pragma once
// `ImageLoader`: the program's one loader of web images. Only http and https addresses are
// loaded: no cookies, no credentials, at most 5 redirects (only to http or https, never from
// https to http), a deadline between pieces and one for the whole transfer, and a cap on
// the body and on the decoded size.
// Decoded images are kept (32 entries, 32 MiB, least recently used first out); a failure is
// not kept; requests for one address share one transfer, which starts when the source is
// first requested (`ImageSource::request`: its box is painted). Anything else fails at once,
// without a request. A program with a transport of its own gives `fetch`, which then makes
// every transfer under the same limits (and any rules of its own on where it may go).
#include "rill_markdown/custom_views/image_view.h"
#include "support/lru_byte_cache.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace rill {

struct ImageLoaderOptions;
// Fetches the body at `url` within `limits` (maxRedirects, the two deadlines, maxBodyBytes)
// and calls `done` once, on the loader's thread: with the body of a 2xx answer, or none.
using ImageFetch = std::function<void(const QUrl& url, const ImageLoaderOptions& limits,
                                      std::function<void(std::optional<QByteArray>)> done)>;

struct ImageLoaderOptions {
    QNetworkAccessManager* manager = nullptr; // none: the loader makes its own
    ImageFetch fetch;                         // none: the loader's own transfer on `manager`
    int maxRedirects = 5;
    int transferTimeoutMs = 15000; // of silence
    int wholeTimeoutMs = 120000;   // however steadily the bytes come
    qint64 maxBodyBytes = 16ll * 1024 * 1024;
    int maxSide = 8192;
    qint64 maxDecodedBytes = 64'000'000;
    int cacheEntries = 32;
    qint64 cacheBytes = 32ll * 1024 * 1024;
};

class ImageLoader final : public QObject {
    Q_OBJECT
public:
    explicit ImageLoader(ImageLoaderOptions options = {});
    ~ImageLoader() override;

    // The loader `imageSpan` uses: the one set last, else a process-wide default.
    static ImageLoader& instance();
    static void setShared(ImageLoader* loader); // none: back to the default

    // The image at `address` as written: cached, in flight or waiting for its request, a
    // transfer started at its first request, or failed.
    std::shared_ptr<ImageSource> load(const QString& address);
    // Transfers started and not finished.
    int pendingCount() const { return _transfers; }
    int cachedCount() const { return int(_cache.size()); }

    static bool isLoadable(const QUrl& url);
    static bool redirectAllowed(const QUrl& from, const QUrl& to);

private:
    // Starts the transfer of `address`, which `source` shows.
    void fetch(const QString& address, const std::shared_ptr<ImageSource>& source);
    // The end of the transfer of `address`: `image`, or null on a failure.
    void finished(const QString& address, const std::shared_ptr<ImageSource>& source, const QImage& image);

    ImageLoaderOptions _options;
    QNetworkAccessManager* _manager;
    // The sources of addresses not loaded yet, while something holds them.
    QHash<QString, std::weak_ptr<ImageSource>> _pending;
    int _transfers = 0;
    support::LruByteCache<QString, QImage> _cache;
};

} // namespace rill
