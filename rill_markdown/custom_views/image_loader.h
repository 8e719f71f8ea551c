#pragma once
// `ImageLoader`: the program's one loader of web images. Only http and https addresses are
// loaded: no cookies, no credentials, at most 5 redirects (only to http or https, never from
// https to http), a deadline between pieces and one for the whole transfer, and a cap on
// the body and on the decoded size.
// Decoded images are kept (32 entries, 32 MiB, least recently used first out); a failure is
// not kept; requests for one address share one transfer. Anything else fails at once,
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

    // The image at `address` as written: cached, in flight, a new transfer, or failed.
    std::shared_ptr<ImageSource> load(const QString& address);
    int pendingCount() const { return int(_pending.size()); }
    int cachedCount() const { return int(_cache.size()); }

    static bool isLoadable(const QUrl& url);
    static bool redirectAllowed(const QUrl& from, const QUrl& to);

private:
    ImageLoaderOptions _options;
    QNetworkAccessManager* _manager;
    QHash<QString, std::shared_ptr<ImageSource>> _pending;
    support::LruByteCache<QString, QImage> _cache;
};

} // namespace rill
