/*
 * Holds the state of one image and lays out and paints the box that shows it. A source starts as
 * loading and is moved on by setProgress and finish, which emit changed; each box listening then
 * asks for a new layout. Layout picks a size and either builds a placeholder or drops it, and
 * paint draws what that layout chose. Painting also makes the first request, which is what sets a
 * waiting source going.
 */
#include "rill_markdown/custom_views/image_view.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace rill {

std::shared_ptr<ImageSource> ImageSource::loaded(QImage image)
{
    auto s = std::make_shared<ImageSource>();
    s->finish(std::move(image));
    return s;
}

std::shared_ptr<ImageSource> ImageSource::failed()
{
    return loaded(QImage());
}

std::shared_ptr<ImageSource> ImageSource::loading()
{
    return std::make_shared<ImageSource>();
}

std::shared_ptr<ImageSource> ImageSource::onRequest(std::function<void()> start)
{
    auto s = std::make_shared<ImageSource>();
    s->_start = std::move(start);
    return s;
}

// Empties the stored callback before running it, so later calls, or one made from inside the
// callback, do nothing.
void ImageSource::request()
{
    if (const std::function<void()> start = std::exchange(_start, {}))
        start();
}

double ImageSource::progress() const
{
    // With 300 of 1200 bytes this gives 0.25. The clamp covers a total announced smaller than what
    // arrives.
    return _total > 0 ? std::clamp(double(_received) / double(_total), 0.0, 1.0) : 1.0;
}

void ImageSource::setProgress(qint64 received, qint64 total)
{
    // Late progress must not disturb a source that has already loaded or failed.
    if (_state != State::loading)
        return;
    _received = received;
    _total = total;
    Q_EMIT changed();
}

void ImageSource::finish(QImage image)
{
    _image = std::move(image);
    _state = _image.isNull() ? State::failed : State::loaded;
    Q_EMIT changed();
}

QImage decodeImageBytes(const QByteArray& bytes, int maxSide, qint64 maxBytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, so an oversized image is refused before its pixels are
    // decoded. Four bytes are counted per pixel: 4000 by 4000 makes exactly 64,000,000 and passes
    // the default cap, 4001 by 4000 doesn't. An image whose size can't be told beforehand is
    // refused too. The 64-bit cast keeps the product from overflowing an int.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide
        || qint64(size.width()) * size.height() * 4 > maxBytes)
        return {};
    return reader.read();
}

ImageViewBox::ImageViewBox(std::shared_ptr<ImageSource> source, std::optional<double> width, std::optional<double> height)
    : _source(std::move(source)), _width(width), _height(height)
{
    // The connection has no receiver object to end it, and the shared source can outlive the box,
    // so the destructor must disconnect it or the lambda would use a dead box.
    _connection = QObject::connect(_source.get(), &ImageSource::changed, [this] { markNeedsLayout(); });
}

ImageViewBox::~ImageViewBox()
{
    QObject::disconnect(_connection);
}

std::optional<ImagePlaceholderBox::Kind> ImageViewBox::placeholder() const
{
    switch (_source->state()) {
    case ImageSource::State::loaded: return std::nullopt;
    case ImageSource::State::loading: return ImagePlaceholderBox::Kind::loading;
    case ImageSource::State::failed: return ImagePlaceholderBox::Kind::error;
    }
    return std::nullopt;
}

QSizeF ImageViewBox::natural(double maxWidth) const
{
    const QImage& image = _source->image();
    if (image.isNull()) {
        // Without an image the box is 80 by 80, narrower if the width allowed is less. A lone
        // given width is used for both sides, so 120 gives 120 by 120.
        const double w = _width.value_or(std::min(80.0, maxWidth));
        return {w, _height.value_or(_width ? w : 80.0)};
    }
    // A 400 by 200 image has ratio 2: a given width of 100 makes it 100 by 50, a given height of
    // 50 the same.
    const double ratio = double(image.width()) / std::max(1, image.height());
    if (_width && _height)
        return {*_width, *_height};
    if (_width)
        return {*_width, *_width / ratio};
    if (_height)
        return {*_height * ratio, *_height};
    // Pixels become logical units: 400 by 200 at a device ratio of 2 is 200 by 100, and a maximum
    // width of 150 shrinks that to 150 by 75.
    double w = image.width() / std::max(1.0, image.devicePixelRatio());
    double h = w / ratio;
    if (w > maxWidth) {
        w = maxWidth;
        h = w / ratio;
    }
    return {w, h};
}

QSizeF ImageViewBox::dryLayout(const BoxConstraints& c, const LayoutContext&) const
{
    return c.constrain(natural(c.maxWidth));
}

double ImageViewBox::minIntrinsicWidth(double, const LayoutContext&) const { return natural(kUnbounded).width(); }
double ImageViewBox::maxIntrinsicWidth(double, const LayoutContext&) const { return natural(kUnbounded).width(); }

QSizeF ImageViewBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    const QSizeF shown = dryLayout(c, context);
    const std::optional<ImagePlaceholderBox::Kind> kind = placeholder();
    if (kind) {
        // Built anew at each layout with the progress of that moment; tight constraints give it
        // exactly the size the image box reports.
        _placeholder = std::make_shared<ImagePlaceholderBox>(*kind, _source->progress());
        adopt(_placeholder.get());
        _placeholder->layout(BoxConstraints::tight(shown), context);
    } else {
        _placeholder.reset();
    }
    return shown;
}

void ImageViewBox::paint(QPainter& painter, QPointF offset) const
{
    _source->request(); // shown: a source waiting to load starts now
    if (_placeholder) {
        _placeholder->paint(painter, offset);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(offset, size()), _source->image());
    painter.restore();
}

} // namespace rill
