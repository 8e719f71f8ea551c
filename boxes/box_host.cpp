#include "boxes/box_host.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

namespace boxes {

BoxHost::BoxHost(BoxPtr root, LayoutContext context, QWidget* parent) : QWidget(parent), _context(std::move(context))
{
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setRoot(std::move(root));
}

BoxHost::~BoxHost()
{
    if (_root)
        _root->setListener({});
}

void BoxHost::setRoot(BoxPtr root)
{
    if (_root)
        _root->setListener({});
    _root = std::move(root);
    if (_root) {
        _root->setListener([this](bool layout) {
            if (layout)
                updateGeometry();
            update();
        });
    }
    updateGeometry();
    update();
}

void BoxHost::setLayoutContext(const LayoutContext& context)
{
    if (context == _context)
        return;
    _context = context;
    updateGeometry();
    update();
}

void BoxHost::layoutRoot()
{
    if (!_root)
        return;
    LayoutContext c = _context;
    c.viewWidth = width();
    _root->layout(BoxConstraints::maxWidthOnly(width()), c);
}

// Both lay the root out for real: many boxes answer no dry layout, and the next paint
// at that width finds the layout done.
QSize BoxHost::sizeHint() const
{
    const int w = std::max(1, width());
    return QSize(w, heightForWidth(w));
}

int BoxHost::heightForWidth(int w) const
{
    if (!_root)
        return 0;
    LayoutContext c = _context;
    c.viewWidth = w;
    _root->layout(BoxConstraints::maxWidthOnly(w), c);
    return int(std::ceil(_root->size().height()));
}

void BoxHost::paintEvent(QPaintEvent*)
{
    if (!_root)
        return;
    layoutRoot();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _root->paint(painter, QPointF(0, 0));
}

void BoxHost::resizeEvent(QResizeEvent*) { update(); }

void BoxHost::updateCursor(QPointF position)
{
    const auto shape = _root ? _root->cursor(position) : std::nullopt;
    if (shape)
        setCursor(*shape);
    else
        unsetCursor();
}

void BoxHost::mouseMoveEvent(QMouseEvent* event)
{
    if (!_root)
        return;
    layoutRoot();
    const QPointF p = event->position();
    if (_root->hitTest(p))
        _root->hover(p);
    else
        _root->hoverExit();
    updateCursor(p);
}

void BoxHost::mousePressEvent(QMouseEvent* event)
{
    if (_root && event->button() == Qt::LeftButton && _root->press(event->position()))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void BoxHost::wheelEvent(QWheelEvent* event)
{
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 4 : QPointF(event->pixelDelta());
    if (_root && _root->wheel(event->position(), delta))
        event->accept();
    else
        QWidget::wheelEvent(event);
}

void BoxHost::leaveEvent(QEvent* event)
{
    if (_root)
        _root->hoverExit();
    unsetCursor();
    QWidget::leaveEvent(event);
}

bool BoxHost::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && _root) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = _root->toolTip(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

QImage renderToImage(Box& box, double width, const LayoutContext& context, const QColor& background, double pixelRatio)
{
    LayoutContext c = context;
    c.viewWidth = width;
    box.layout(BoxConstraints::maxWidthOnly(width), c);
    const QSize size(int(std::ceil(width * pixelRatio)), std::max(1, int(std::ceil(box.size().height() * pixelRatio))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    box.paint(painter, QPointF(0, 0));
    return image;
}

} // namespace boxes
