/*
 * Hands out shared image sources for web addresses and fills them from a small cache or from a
 * transfer. The load method answers at once: with a failed source for an address it can't load, a
 * loaded one from the cache, one still waiting under the same address, or a new one whose first
 * request calls fetch. A transfer, made by the supplied function or by the network manager, ends
 * in finished, which updates the count, the waiting table and the cache and then tells the source.
 * These tables and the shared pointer have no locks, so calls belong on one thread.
 */
#include "rill_markdown/custom_views/image_loader.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace rill {

namespace {

// Keeps no cookie and offers none.
class KeepNothingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

ImageLoader* sharedLoader = nullptr;

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

ImageLoader::ImageLoader(ImageLoaderOptions options)
    : _options(options),
      _manager(options.manager ? options.manager : new QNetworkAccessManager(this)),
      _cache({.maxBytes = options.cacheBytes, .maxEntries = options.cacheEntries})
{
    // The manager takes ownership of the jar. A manager passed in through the options gets this
    // jar and the redirect policy below as well, so they apply to its other users too.
    _manager->setCookieJar(new KeepNothingCookieJar(_manager));
    // Under this policy a redirect waits until the reply's redirectAllowed signal is emitted;
    // fetch does that after its own check.
    _manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

ImageLoader::~ImageLoader()
{
    // Clears the pointer only if it still names this loader, so destroying an old loader doesn't
    // unset one set after it.
    if (sharedLoader == this)
        sharedLoader = nullptr;
}

ImageLoader& ImageLoader::instance()
{
    if (sharedLoader)
        return *sharedLoader;
    static ImageLoader* fallback = new ImageLoader(); // lives for the whole run
    return *fallback;
}

void ImageLoader::setShared(ImageLoader* loader)
{
    sharedLoader = loader;
}

bool ImageLoader::isLoadable(const QUrl& url)
{
    return url.isValid() && isWebScheme(url);
}

// Moving from http to https passes, as does staying on one scheme; https to http fails, and so
// does a target that isn't loadable itself.
bool ImageLoader::redirectAllowed(const QUrl& from, const QUrl& to)
{
    if (!isLoadable(to))
        return false;
    return !(from.scheme().compare(u"https", Qt::CaseInsensitive) == 0
             && to.scheme().compare(u"http", Qt::CaseInsensitive) == 0);
}

std::shared_ptr<ImageSource> ImageLoader::load(const QString& address)
{
    // Strict parsing rejects a malformed address, such as one with a raw space, instead of
    // repairing it.
    const QUrl url(address, QUrl::StrictMode);
    if (!isLoadable(url))
        return ImageSource::failed();
    // The key is the address as written, so two spellings of one URL have separate entries and
    // separate transfers.
    if (const QImage* kept = _cache.find(address))
        return ImageSource::loaded(*kept);
    // An entry may outlive its source, since it holds only a weak pointer. If the lock fails, the
    // code falls through and the insert below replaces the stale entry.
    if (auto found = _pending.constFind(address); found != _pending.constEnd()) {
        if (std::shared_ptr<ImageSource> shared = found->lock())
            return shared;
    }
    // The transfer keeps the source it fills; the source holds only a weak way back.
    auto made = std::make_shared<std::weak_ptr<ImageSource>>();
    // The callback is built before the source exists, so it captures an empty holder that is
    // filled just after. A strong pointer there would make the source own itself through its own
    // callback.
    auto source = ImageSource::onRequest([self = QPointer<ImageLoader>(this), address, made] {
        const std::shared_ptr<ImageSource> s = made->lock();
        if (!s)
            return;
        if (self)
            self->fetch(address, s);
        else
            s->finish({});
    });
    *made = source;
    _pending.insert(address, source);
    return source;
}

void ImageLoader::finished(const QString& address, const std::shared_ptr<ImageSource>& source, const QImage& image)
{
    // The bookkeeping comes before finish, which emits changed: a listener that calls load again
    // then finds the cached image, or starts afresh after a failure, and doesn't get this ended
    // entry.
    --_transfers;
    _pending.remove(address);
    if (!image.isNull())
        _cache.add(address, image, image.sizeInBytes());
    source->finish(image);
}

void ImageLoader::fetch(const QString& address, const std::shared_ptr<ImageSource>& source)
{
    const QUrl url(address, QUrl::StrictMode);
    ++_transfers;
    if (_options.fetch) {
        // The callback owns the source, so a transfer under way completes and can fill the cache
        // even after the boxes that wanted it are gone.
        _options.fetch(url, _options, [self = QPointer<ImageLoader>(this), address, source](std::optional<QByteArray> body) {
            if (!self)
                return source->finish({});
            QImage image;
            if (body)
                image = decodeImageBytes(*body, self->_options.maxSide, self->_options.maxDecodedBytes);
            self->finished(address, source, image);
        });
        return;
    }
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(_options.maxRedirects);
    request.setTransferTimeout(_options.transferTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = _manager->get(request);
    // With the reply as context the timer dies with it, so abort is never called on a deleted
    // reply.
    QTimer::singleShot(_options.wholeTimeoutMs, reply, [reply] { reply->abort(); });
    const qint64 maxBody = _options.maxBodyBytes;
    // Checks the announced length and the bytes held, because a server may announce no length or
    // too small a one.
    auto tooLong = [reply, maxBody] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return (length.isValid() && length.toLongLong() > maxBody) || reply->bytesAvailable() > maxBody;
    };
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (redirectAllowed(reply->url(), to))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    // Headers come before the body, so an announced length over the cap ends the transfer early.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLong] {
        if (tooLong())
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, tooLong, maxBody, weak = std::weak_ptr<ImageSource>(source)](qint64 received, qint64 total) {
                if (received > maxBody || tooLong()) {
                    reply->abort();
                    return;
                }
                if (auto s = weak.lock())
                    s->setProgress(received, total);
            });
    // Progress from the bytes held so far, as they arrive.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLong, weak = std::weak_ptr<ImageSource>(source)] {
        if (tooLong()) {
            reply->abort();
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (auto s = weak.lock())
            s->setProgress(reply->bytesAvailable(), length.isValid() ? length.toLongLong() : -1);
    });
    // An aborted reply also emits finished, with an error set, so the refusals and deadlines above
    // end here with a null image.
    connect(reply, &QNetworkReply::finished, this, [this, reply, address, source] {
        reply->deleteLater();
        QImage image;
        // Integer division keeps the 2xx answers: 204 / 100 is 2, 304 / 100 is 3. The size is
        // tested again before the body is read into memory.
        if (reply->error() == QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2
            && reply->bytesAvailable() <= _options.maxBodyBytes)
            image = decodeImageBytes(reply->readAll(), _options.maxSide, _options.maxDecodedBytes);
        finished(address, source, image);
    });
}

} // namespace rill
