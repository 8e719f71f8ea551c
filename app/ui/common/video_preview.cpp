/*
 * Shows a video's poster in a rounded black box of 16:9 or 9:16, with a round button at its centre
 * that opens the file. The box is worked out from the width and the greatest height, and the size
 * hints, the button's place and the painting all use that one calculation. The poster comes from
 * the shared cache at once or is loaded by a coroutine, which repaints when it ends; until then
 * the box is plain black.
 */
#include "app/ui/common/video_preview.h"

#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/open_video.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace ui {

namespace {

constexpr double cornerRadius = 10;
constexpr int discSize = 72;
constexpr int glyphSize = 44;

} // namespace

VideoPreview::VideoPreview(Inputs inputs, QWidget* parent) : QWidget(parent), _in(std::move(inputs))
{
    setObjectName(QStringLiteral("videoPreview"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _open = new QToolButton(this);
    _open->setObjectName(QStringLiteral("videoPreviewOpen"));
    _open->setFixedSize(discSize, discSize);
    _open->setIcon(materialIcon(QStringLiteral("open_in_new"), glyphSize, QColor(Qt::white)));
    _open->setIconSize(QSize(glyphSize, glyphSize));
    _open->setCursor(Qt::PointingHandCursor);
    _open->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,138); border: none; border-radius: %1px; }"
                                        "QToolButton:hover { background: rgba(0,0,0,170); }")
                             .arg(discSize / 2));
    _open->setEnabled(!_in.path.isEmpty() || !_in.url.isEmpty());
    connect(_open, &QToolButton::clicked, this, [this] {
        // Only a path opens; a url-only preview has nothing local to hand over.
        if (!_in.path.isEmpty())
            openVideoFile(this, _in.setDir, _in.path);
    });
    retranslate();
    if (!_in.poster.isEmpty()) {
        const PosterSource source = posterImage(posterOfSet(_in.poster, _in.setDir));
        _image = PosterCache::instance().cached(source);
        if (_image.isNull()) {
            // Set before the call: the coroutine runs at once up to its first suspension and may
            // already clear the flag.
            _loading = true;
            fetch(source);
        }
    }
}

// The height leads and the width follows, unless the width is too small: upright with a height of
// 480 gives 270 × 480, but in 200 px it becomes 200 × 355.6. A width of 0 or less sets no limit.
QSizeF VideoPreview::boxFor(bool vertical, double maxHeight, double availableWidth)
{
    const double ratio = vertical ? 9.0 / 16.0 : 16.0 / 9.0;
    double height = maxHeight;
    double width = height * ratio;
    if (availableWidth > 0 && width > availableWidth) {
        width = availableWidth;
        height = width / ratio;
    }
    return {width, height};
}

QSize VideoPreview::sizeHint() const
{
    return boxFor(_in.vertical, _in.maxHeight, 0).toSize();
}

// Rounded up so that the box's last part of a pixel is not cut off: 355.6 becomes 356.
int VideoPreview::heightForWidth(int width) const
{
    return qCeil(boxFor(_in.vertical, _in.maxHeight, width).height());
}

// Starts at the left edge; width beyond the box stays empty on its right.
QRectF VideoPreview::box() const
{
    return QRectF(QPointF(0, 0), boxFor(_in.vertical, _in.maxHeight, width()));
}

void VideoPreview::retranslate()
{
    _open->setToolTip(l10n::tr(QStringLiteral("Открыть в плеере"), QStringLiteral("Open in player")));
}

// Takes the source by value, as a reference could dangle once the coroutine is suspended.
QCoro::Task<void> VideoPreview::fetch(PosterSource source)
{
    QPointer<VideoPreview> self(this);
    QCoro::Task<QImage> loading = PosterCache::instance().load(std::move(source));
    const QImage image = co_await std::move(loading);
    // The widget may be deleted during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    _image = image;
    _loading = false;
    update();
}

void VideoPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRectF b = box();
    _open->move(qRound(b.center().x() - discSize / 2.0), qRound(b.center().y() - discSize / 2.0));
    // Asks for a new layout only while the height does not fit the width, so that resizing
    // settles.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

void VideoPreview::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        retranslate();
    QWidget::changeEvent(event);
}

void VideoPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF b = box();
    QPainterPath clip;
    clip.addRoundedRect(b, cornerRadius, cornerRadius);
    // Set before the fill and the picture, so the corners round both.
    p.setClipPath(clip);
    p.fillRect(b, Qt::black);
    if (!_image.isNull()) {
        // Fitted whole and centred: black shows beside or above a poster of another shape.
        QSizeF s = _image.size();
        // A 240 × 160 poster in a 270 × 480 box becomes 270 × 180, with its top at 150.
        s.scale(b.size(), Qt::KeepAspectRatio);
        const QRectF target(b.center() - QPointF(s.width() / 2, s.height() / 2), s);
        p.drawImage(target, _image);
    }
}

} // namespace ui
