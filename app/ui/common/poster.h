#pragma once
// Poster pictures: the image source of a poster text, one program-wide cache keyed by
// the source's identity, and the poster box that shows one.
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QPainter;
class QThreadPool;

namespace ui {

// A picture file with the stamp it had when the source was made: the modification time
// in whole milliseconds since the epoch XOR the size; 0 when the file cannot be examined.
// Equal sources name the same file in the same state.
struct StampedFileImage {
    QString path;
    qint64 stamp = 0;

    static StampedFileImage of(const QString& path);
    static qint64 stampOf(const QString& path);
    bool operator==(const StampedFileImage&) const = default;
};

size_t qHash(const StampedFileImage& image, size_t seed = 0);

// Where a poster's picture comes from: a stamped file or a network address (text starting
// with "http").
struct PosterSource {
    std::optional<StampedFileImage> file;
    QString url;

    bool isNetwork() const { return !url.isEmpty(); }
    bool operator==(const PosterSource&) const = default;
};

PosterSource posterImage(const QString& poster);

// The poster stored with a video of the set whose folder is `setDir`, as a card may show
// it: a path inside that set's folder; empty for a path elsewhere (a cloned database may
// name a picture of another project's set), which is then never read, and for an address,
// which is never fetched: the set's import puts a picture of the set in its place.
QString posterOfSet(const QString& poster, const QString& setDir);

// Decoded posters shared by every screen; a failed load gives a null image. Every picture
// is decoded on the thread pool at the cards' width (QImageReader's scaled size): a file
// at fileWidth, a picture from an address at its own width up to fileWidth. A picture
// that does not say its size, says one above maxPixels or cannot be decoded is a missing
// poster (null), so a poster never costs more memory than a bounded picture. Requests
// for a picture that is being loaded wait for that load instead of making their own.
class PosterCache : public QObject {
    Q_OBJECT
public:
    static constexpr int fileWidth = 240;
    static constexpr qint64 maxPixels = 4096 * 4096;

    struct Options {
        // Each stage of a network poster's request (net::fetchOutside, which also caps the
        // answer at 16 MiB); twice that for all of it.
        std::chrono::milliseconds networkLimit = std::chrono::seconds(30);
        QThreadPool* pool = nullptr; // decodes the pictures; the global pool when null
        QList<QUrl> testOrigins;     // tests only: net::OutsideFetchOptions::testOrigins
    };

    static PosterCache& instance();
    PosterCache();
    explicit PosterCache(Options options);

    // The picture from memory, or null when it has not been loaded.
    QImage cached(const PosterSource& source) const;
    // The picture, loaded on the first request (files decoded on the thread pool, network
    // posters through the program's HTTP stack).
    QCoro::Task<QImage> load(PosterSource source);

    // A file decoded at `width` pixels wide (the height keeps the proportions); null unless
    // it is an image of a set (promo::setFileOf, the set found by the path's shape).
    static QImage decodeFile(const QString& path, int width = fileWidth);
    // A picture's bytes decoded at its own width, at most `width` pixels.
    static QImage decodeBytes(const QByteArray& bytes, int width = fileWidth);
    void clear();

    // While held, files wait to be decoded until release(): start-up holds them until the
    // window's first frame, which shows the boxes' backdrops anyway, so that the decoding
    // threads do not compete with the interface thread for it.
    void hold() { _held = true; }
    void release();

Q_SIGNALS:
    void released();

private:
    struct Key {
        QString path;
        qint64 stamp;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) { return ::qHash(k.path, seed) ^ ::qHash(k.stamp, seed); }
    static Key keyOf(const PosterSource& source);
    // The body at the address; empty when the request failed.
    QCoro::Task<QByteArray> fetch(QString url);

    Options _options;
    QCache<Key, QImage> _images;
    QHash<Key, QFuture<QImage>> _loading; // the loads under way
    bool _held = false;
};

// The poster box's look in `box`: rounded, a faint backdrop, `image` scaled to cover it,
// the film strip when `image` is null.
void paintPoster(QPainter& p, const QRect& box, const QImage& image);

// A box of a width at 16:9 (9:16 when vertical), rounded, with a faint backdrop, the
// poster scaled to cover it, and a film strip when there is no picture.
class PosterBox : public QWidget {
    Q_OBJECT
public:
    explicit PosterBox(QWidget* parent = nullptr);
    void sync(const QString& poster, bool vertical, int width);

    // Whether a picture shows (false: the film strip).
    bool showsPicture() const { return !_image.isNull(); }
    // True while a requested picture is still loading.
    bool loading() const { return _loading; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> fetch(PosterSource source);

    PosterSource _source;
    QImage _image;
    bool _loading = false;
    int _generation = 0;
};

} // namespace ui
