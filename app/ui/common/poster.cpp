#include "app/ui/common/poster.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/services/net/outside_fetch.h"
#include "app/services/net/transport_error.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/ui_log.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

using namespace core;

namespace ui {

qint64 StampedFileImage::stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return 0;
    const qint64 ms = info.lastModified().toMSecsSinceEpoch();
    return ms ^ info.size();
}

StampedFileImage StampedFileImage::of(const QString& path)
{
    return {path, stampOf(path)};
}

size_t qHash(const StampedFileImage& image, size_t seed)
{
    return ::qHash(image.path, seed) ^ ::qHash(image.stamp, seed);
}

PosterSource posterImage(const QString& poster)
{
    PosterSource source;
    if (poster.startsWith(u"http"))
        source.url = poster;
    else if (!poster.isEmpty())
        source.file = StampedFileImage::of(poster);
    return source;
}

QString posterOfSet(const QString& poster, const QString& setDir)
{
    // A stored poster is a full path; anything else (an address) names nothing of the set.
    if (setDir.isEmpty() || !QDir::isAbsolutePath(poster) || core::pathInside(setDir, poster).isEmpty())
        return {};
    return poster;
}

PosterCache& PosterCache::instance()
{
    static PosterCache* cache = new PosterCache;
    return *cache;
}

PosterCache::PosterCache() : PosterCache(Options{}) {}

PosterCache::PosterCache(Options options) : _options(options)
{
    _images.setMaxCost(96 * 1024 * 1024);
}

PosterCache::Key PosterCache::keyOf(const PosterSource& source)
{
    if (source.file)
        return {source.file->path, source.file->stamp};
    return {source.url, -1};
}

QImage PosterCache::cached(const PosterSource& source) const
{
    if (const QImage* image = _images.object(keyOf(source)))
        return *image;
    return {};
}

namespace {

// The picture at `width` pixels wide (at its own width when smaller and `shrinkOnly`);
// null when it cannot be read or does not say a size within PosterCache::maxPixels.
QImage decodePicture(QImageReader& reader, int width, bool shrinkOnly, const QString& what)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > PosterCache::maxPixels) {
        qCDebug(lcUi).noquote() << "poster" << what << "not decoded: its size is" << size;
        return {};
    }
    if (shrinkOnly)
        width = qMin(width, size.width());
    if (width > 0)
        reader.setScaledSize(QSize(width, qMax(1, qRound(double(size.height()) * width / size.width()))));
    QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(lcUi).noquote() << "poster" << what << "cannot be read:" << reader.errorString();
        return {};
    }
    if (width > 0 && image.width() != width)
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage PosterCache::decodeFile(const QString& path, int width)
{
    // A poster path comes from a project: only an image of a set is read, never a file a
    // stored path or a link leads to elsewhere, and it is read as the door opened it.
    const std::unique_ptr<QFile> file = promo::openSetFile(promo::setDirOf(path), path, promo::SetFileKind::image);
    if (!file)
        return {};
    QImageReader reader(file.get());
    return decodePicture(reader, width, false, path);
}

QImage PosterCache::decodeBytes(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodePicture(reader, width, true, QStringLiteral("of %1 bytes").arg(bytes.size()));
}

QCoro::Task<QImage> PosterCache::load(PosterSource source)
{
    const Key key = keyOf(source);
    if (const QImage* image = _images.object(key))
        co_return *image;
    if (const auto pending = _loading.constFind(key); pending != _loading.constEnd()) {
        QFuture<QImage> loading = *pending; // named first: held while this request waits
        co_return co_await loading;
    }
    if (source.file && source.file->stamp == 0)
        co_return QImage();
    QPromise<QImage> promise;
    promise.start();
    _loading.insert(key, promise.future());
    QThreadPool* pool = _options.pool ? _options.pool : QThreadPool::globalInstance();
    QImage image;
    if (source.file) {
        if (_held)
            co_await qCoro(this, &PosterCache::released);
        // Decoded at 240 px (libjpeg scales while decoding) on the thread pool, so many
        // posters decode side by side and the interface thread only waits.
        // Named first: GCC 12 destroys a lambda temporary of a co_await expression twice.
        QFuture<QImage> decoding = QtConcurrent::run(pool, &PosterCache::decodeFile, source.file->path, int(fileWidth));
        image = co_await decoding;
    } else if (source.isNetwork()) {
        const QByteArray body = co_await fetch(source.url);
        if (!body.isEmpty()) {
            QFuture<QImage> decoding = QtConcurrent::run(pool, &PosterCache::decodeBytes, body, int(fileWidth));
            image = co_await decoding;
        }
    }
    _loading.remove(key);
    if (!image.isNull())
        _images.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    promise.addResult(image);
    promise.finish();
    co_return image;
}

// The answer's body as the program fetches an address from outside (outside_fetch.h: https
// to a public address only, its cap and deadlines); empty when the request failed, was
// refused or did not answer 200.
QCoro::Task<QByteArray> PosterCache::fetch(QString url)
{
    net::OutsideFetchOptions options;
    options.waits = net::ExchangeWaits::all(_options.networkLimit);
    options.whole = 2 * _options.networkLimit;
    options.testOrigins = _options.testOrigins;
    try {
        const net::RawAnswer answer = co_await net::fetchOutside(QUrl(url), options);
        if (answer.status == 200)
            co_return answer.body;
        qCDebug(lcUi).noquote() << "poster" << url << "failed: HTTP" << answer.status;
    } catch (const net::TransportError& e) {
        qCDebug(lcUi).noquote() << "poster" << url << "failed:" << e.message();
    } catch (const std::exception& e) {
        qCDebug(lcUi).noquote() << "poster" << url << "failed:" << e.what();
    }
    co_return QByteArray();
}

void PosterCache::release()
{
    if (!std::exchange(_held, false))
        return;
    Q_EMIT released();
}

void PosterCache::clear()
{
    _images.clear();
}

PosterBox::PosterBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("posterBox"));
    sync({}, false, 160);
}

void PosterBox::sync(const QString& poster, bool vertical, int width)
{
    const int height = vertical ? qRound(width * 16.0 / 9.0) : qRound(width * 9.0 / 16.0);
    setFixedSize(width, height);
    const PosterSource source = posterImage(poster);
    if (source == _source && (_loading || !_image.isNull() || poster.isEmpty()))
        return;
    _source = source;
    ++_generation;
    if (poster.isEmpty()) {
        _image = {};
        _loading = false;
        update();
        return;
    }
    if (const QImage hit = PosterCache::instance().cached(source); !hit.isNull()) {
        _image = hit;
        _loading = false;
        update();
        return;
    }
    // The old picture stays until the new one is there.
    _loading = true;
    fetch(source);
}

QCoro::Task<void> PosterBox::fetch(PosterSource source)
{
    QPointer<PosterBox> self(this);
    const int generation = _generation;
    QCoro::Task<QImage> loading = PosterCache::instance().load(std::move(source));
    const QImage image = co_await std::move(loading);
    if (!self || generation != _generation)
        co_return;
    _image = image;
    _loading = false;
    update();
}

void paintPoster(QPainter& p, const QRect& box, const QImage& image)
{
    const ThemeX t = ThemeX::current();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), 8, 8);
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillRect(box, withOpacity(t.cs.onSurface, 0.06));
    if (!image.isNull()) {
        // Cover: scale to fill, crop the overflow around the centre.
        const QSizeF size = box.size();
        const QSizeF img = image.size();
        const qreal scale = qMax(size.width() / img.width(), size.height() / img.height());
        const QSizeF shown = img * scale;
        const QRectF target(box.x() + (size.width() - shown.width()) / 2, box.y() + (size.height() - shown.height()) / 2,
                            shown.width(), shown.height());
        p.drawImage(target, image);
    } else {
        const int glyph = qBound(18, qMin(box.width(), box.height()) / 3, 48);
        p.setFont(iconFont(glyph));
        p.setPen(t.faint);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("theaters"));
    }
    p.restore();
}

void PosterBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPoster(p, rect(), _image);
}

} // namespace ui
