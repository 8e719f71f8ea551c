#pragma once
// `ImageViewBox`: an image of the plan, stretched to its box. While its source loads it
// shows the loading placeholder, after a failure the error placeholder. One side given, the
// other keeps the image's ratio; none, the image's own size within the width it is given.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/decorations.h"

#include <QImage>
#include <QObject>
#include <functional>

namespace rill {

// Where an image stands: loading (with progress), loaded or failed. Told to its boxes. A
// source can wait for its first `request` to start loading (a web image: its box asks when
// it is first painted, so an image far down a long document costs nothing until it shows).
class ImageSource final : public QObject {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };
    static std::shared_ptr<ImageSource> loaded(QImage image);
    static std::shared_ptr<ImageSource> failed();
    static std::shared_ptr<ImageSource> loading();
    // Loading, started by the first `request`, which calls `start` once.
    static std::shared_ptr<ImageSource> onRequest(std::function<void()> start);
    void request();
    bool requested() const { return !_start; }

    State state() const { return _state; }
    const QImage& image() const { return _image; }
    // Loaded bytes over the announced total, or 1 without a total.
    double progress() const;
    void setProgress(qint64 received, qint64 total);
    void finish(QImage image); // a null image fails

Q_SIGNALS:
    void changed();

private:
    State _state = State::loading;
    QImage _image;
    qint64 _received = 0, _total = -1;
    std::function<void()> _start;
};

// Decodes `bytes` when the header gives at most `maxSide` a side and `maxPixels` pixels;
// else, or on a fault, a null image.
QImage decodeImageBytes(const QByteArray& bytes, int maxSide = 8192, qint64 maxBytes = 64'000'000);

class ImageViewBox final : public Box {
public:
    ImageViewBox(std::shared_ptr<ImageSource> source, std::optional<double> width, std::optional<double> height);
    ~ImageViewBox() override;
    const std::shared_ptr<ImageSource>& source() const { return _source; }
    // What shows now: the image (none), or the kind of placeholder.
    std::optional<ImagePlaceholderBox::Kind> placeholder() const;
    double progress() const { return _source->progress(); }
    // The size asked for in the markdown; a missing side follows the image.
    std::optional<double> width() const { return _width; }
    std::optional<double> height() const { return _height; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double, const LayoutContext& context) const override;
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    QSizeF natural(double maxWidth) const;
    std::shared_ptr<ImageSource> _source;
    std::optional<double> _width, _height;
    std::shared_ptr<ImagePlaceholderBox> _placeholder;
    QMetaObject::Connection _connection;
};

} // namespace rill
