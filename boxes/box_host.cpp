#include "boxes/box_host.h"

#include "boxes/box_host_accessible.h"
#include "boxes/paint_budget.h"
#include "boxes/selection.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace boxes {

// Depth first, as deep as layout went: only the path to the box is kept, not a place for
// each of a large table's cells.
void placeSelectablesIn(Box& box, QPointF origin, QList<int>& order)
{
    if (auto* selectable = dynamic_cast<Selectable*>(&box)) {
        selectable->setHostOrigin(origin);
        selectable->setHostOrder(order);
        selectable->join();
    }
    box.placeSelectableParts(origin, order);
    int index = 0;
    box.visitChildren([&](Box& child, QPointF offset) {
        order << box.childSelectionOrder(index++);
        placeSelectablesIn(child, origin + offset, order);
        order.removeLast();
    });
}

namespace {

void placeSelectables(Box& root)
{
    QList<int> order{0};
    placeSelectablesIn(root, QPointF(0, 0), order);
}

} // namespace

BoxHost::BoxHost(BoxPtr root, LayoutContext context, QWidget* parent)
    : QWidget(parent), _context(std::move(context)), _accessible(std::make_unique<detail::HostAccessibleNodes>(this)),
      _slices(std::make_unique<QTimer>()), _sliceRepaint(std::make_unique<QTimer>()), _bar(new QScrollBar(Qt::Vertical, this))
{
    _bar->hide();
    _bar->setCursor(Qt::ArrowCursor);
    connect(_bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (_settingBar)
            return;
        _seekingEnd = 0;
        setScrollTop(value >= _bar->maximum() ? maxScrollTop() : value * barScale());
    });
    _slices->setSingleShot(true);
    _slices->setInterval(0);
    _sliceRepaint->setSingleShot(true);
    _sliceRepaint->setInterval(kSliceRepaintMilliseconds);
    connect(_sliceRepaint.get(), &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(_slices.get(), &QTimer::timeout, this, &BoxHost::layoutSlice);
    detail::installBoxHostAccessibleFactory();
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setRoot(std::move(root));
}

BoxHost::~BoxHost()
{
    _accessible.reset();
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
                layoutChanged();
            if (_inSlice)
                _sliceChanged = true;
            else
                update();
        });
    }
    layoutChanged();
    update();
}

void BoxHost::layoutChanged()
{
    ++_generation;
    if (_accessible)
        _accessible->invalidate();
    updateGeometry();
}

void BoxHost::setLayoutContext(const LayoutContext& context)
{
    if (context == _context)
        return;
    const LayoutContext previous = std::exchange(_context, context);
    layoutContextChanged(previous);
    // New colours repaint what is laid out as it is.
    if (!previous.sameLayout(_context))
        layoutChanged();
    update();
}

void BoxHost::setSelectionRegistrar(SelectionRegistrar* registrar)
{
    if (registrar == _registrar)
        return;
    _registrar = registrar;
    layoutChanged();
    update();
}

LayoutContext BoxHost::effectiveContext(int width) const
{
    LayoutContext c = _context;
    c.viewWidth = contentWidth(width);
    if (_registrar)
        c.selectionRegistrar = _registrar;
    return c;
}

void BoxHost::layoutRoot()
{
    layoutAt(width());
    // What the layout changed above the part shown (a slice, or the last few laid out at
    // once) moves that part down: the offset (or the scroll area) follows it.
    if (const double shift = _root ? _root->takeShownShift() : 0)
        keepShown(shift);
    _top = clampedTop(_top);
    syncBar();
}

double BoxHost::clampedTop(double top) const
{
    // Within a rounding of the end (shifts added up) is at the end.
    const double end = maxScrollTop();
    return top > end - 1e-3 ? end : std::max(0.0, top);
}

int BoxHost::contentWidth(int width) const
{
    return std::max(0, width - (_barShown ? _bar->sizeHint().width() : 0));
}

void BoxHost::setScrollsItself(bool scrolls)
{
    if (scrolls == _scrollsItself)
        return;
    _scrollsItself = scrolls;
    _top = 0;
    if (syncScrolling())
        update();
}

double BoxHost::maxScrollTop() const
{
    return _scrollsItself && _root ? std::max(0.0, _root->size().height() - height()) : 0.0;
}

double BoxHost::barScale() const
{
    const double range = maxScrollTop();
    return range > kBarRange ? range / kBarRange : 1.0;
}

bool BoxHost::syncScrolling()
{
    // Shown while the root does not fit (narrower is taller: once shown, it stays so).
    const bool shown = _scrollsItself && height() > 0 && maxScrollTop() > 0.5;
    if (shown == _barShown)
        return false;
    _barShown = shown;
    _bar->setVisible(shown);
    layoutChanged();
    syncBar();
    return true;
}

void BoxHost::syncBar()
{
    if (!_barShown)
        return;
    const double scale = barScale();
    _settingBar = true;
    _bar->setRange(0, int(std::ceil(maxScrollTop() / scale)));
    _bar->setPageStep(std::max(1, int(height() / scale)));
    _bar->setSingleStep(std::max(1, int(kLineStep / scale)));
    _bar->setValue(int(std::lround(_top / scale)));
    _settingBar = false;
}

void BoxHost::setScrollTop(double top)
{
    top = clampedTop(top);
    if (top == _top)
        return;
    _top = top;
    syncBar();
    update();
}

void BoxHost::scrollToEnd()
{
    layoutRoot();
    setScrollTop(maxScrollTop());
    _seekingEnd = _scrollsItself ? kSeekRounds : 0;
    update();
}

bool BoxHost::scrollByKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    if ((event.key() == Qt::Key_Home || event.key() == Qt::Key_End) && (plain || mods == Qt::ControlModifier)) {
        _seekingEnd = 0;
        if (event.key() == Qt::Key_Home)
            setScrollTop(0);
        else
            scrollToEnd();
        return false;
    }
    double by = 0;
    switch (event.key()) {
    case Qt::Key_Up: by = -kLineStep; break;
    case Qt::Key_Down: by = kLineStep; break;
    case Qt::Key_PageUp: by = -height(); break;
    case Qt::Key_PageDown: by = height(); break;
    default: return false;
    }
    if (!plain || maxScrollTop() <= 0 || !shownWhole())
        return false;
    const double before = _top;
    _seekingEnd = 0;
    setScrollTop(_top + by);
    return _top != before;
}

void BoxHost::layoutAt(int width) const
{
    if (!_root)
        return;
    const LayoutContext c = effectiveContext(width);
    const BoxConstraints constraints = BoxConstraints::maxWidthOnly(contentWidth(width));
    // New colours move nothing.
    const bool stale =
        _root->needsLayout() || !(_root->constraints() == constraints) || !_root->context().sameLayout(c);
    _root->layout(constraints, c);
    if (stale)
        selectablesMoved();
    schedulePending();
}

void BoxHost::schedulePending() const
{
    if (_root && _root->hasPendingLayout() && !_slices->isActive())
        _slices->start();
}

void BoxHost::layoutSlice()
{
    if (!_root)
        return;
    _inSlice = true;
    layoutRoot();
    _root->layoutPending(QDeadlineTimer(kSliceMilliseconds));
    // The root takes the heights the slice gave now: after the last slice its size is the
    // settled one, whatever event comes next.
    layoutRoot();
    _inSlice = false;
    // A slice lays out what the screen does not show (what shows is laid out as it paints, and
    // a shift above it moves the offset, which paints at once), or the rest of a screen of
    // costly parts: painted every `kSliceRepaintMilliseconds` at most, and after the last.
    if (std::exchange(_sliceChanged, false)) {
        if (!_root->hasPendingLayout())
            update();
        else if (!_sliceRepaint->isActive())
            _sliceRepaint->start();
    }
    schedulePending();
}

void BoxHost::keepShown(double shift)
{
    if (_scrollsItself) {
        setScrollTop(_top + shift);
        return;
    }
    QAbstractScrollArea* area = scrollArea();
    if (!area)
        return;
    const bool queued = _shift != 0;
    _shift += shift;
    if (queued)
        return;
    // After the layout requests the new height posted: the scroll bar has its new range.
    QTimer::singleShot(0, this, [this, bar = QPointer<QScrollBar>(area->verticalScrollBar())] {
        const int by = int(std::lround(_shift));
        _shift = 0;
        if (bar && by)
            bar->setValue(bar->value() + by);
    });
}

QAbstractScrollArea* BoxHost::scrollArea() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
    }
    return nullptr;
}

bool BoxHost::shownWhole() const
{
    const QAbstractScrollArea* area = scrollArea();
    if (!area || !area->viewport()->isAncestorOf(this))
        return true;
    return area->viewport()->rect().contains(QRect(mapTo(area->viewport(), QPoint()), size()));
}

void BoxHost::selectablesMoved() const
{
    SelectionRegistrar* registrar = _registrar ? _registrar : _context.selectionRegistrar;
    if (!registrar)
        return;
    _unplaced = true;
    if (!registrar->joinsWhenReached())
        placeSelectables();
}

void BoxHost::placeSelectables() const
{
    if (!_unplaced || !_root)
        return;
    _unplaced = false;
    boxes::placeSelectables(*_root);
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
    // A layout asks at widths the host does not take yet: a root that lays out on demand
    // answers them, once laid out, from what it knows, and is laid out again once the host
    // has the width.
    // A root taller than a widget can be asks for the tallest: the host scrolls the rest.
    const auto toHeight = [](double h) { return int(std::min<double>(std::ceil(h), QWIDGETSIZE_MAX)); };
    if (w != width() && _root->constraints().hasBoundedWidth()) {
        if (const std::optional<double> estimate = _root->estimatedHeight(contentWidth(w)))
            return toHeight(*estimate);
    }
    layoutAt(w);
    return toHeight(_root->size().height());
}

void BoxHost::paintEvent(QPaintEvent* event)
{
    if (!_root)
        return;
    layoutRoot();
    if (syncScrolling()) // the bar came or went: laid out at the width left
        layoutRoot();
    // What shows is laid out now, in the root's layout, before it paints.
    const QRectF shown = QRectF(event->rect()).united(visibleRegion().boundingRect());
    const auto showAndLayOut = [&] {
        _root->showRegion(shown.translated(0, _top));
        layoutRoot();
    };
    showAndLayOut();
    if (syncScrolling())
        showAndLayOut();
    // What shows at the end is laid out now: its height may differ from the estimate.
    if (_seekingEnd > 0 && _top != maxScrollTop()) {
        --_seekingEnd;
        setScrollTop(maxScrollTop());
        showAndLayOut();
    } else {
        _seekingEnd = 0;
    }
    QPainter painter(this);
    painter.setClipRect(QRect(event->rect()).intersected(QRect(0, 0, contentWidth(width()), height())));
    painter.setRenderHint(QPainter::Antialiasing);
    const PaintScope scope(_context);
    const PaintBudget budget(PaintBudget::kFrame);
    _root->paint(painter, QPointF(0, -_top));
}

void BoxHost::resizeEvent(QResizeEvent*)
{
    const int barWidth = _bar->sizeHint().width();
    _bar->setGeometry(width() - barWidth, 0, barWidth, height());
    if (_accessible)
        _accessible->invalidate();
    // A new height may let the root fit, or not (laid out at the width left at the next paint).
    if (_root && _root->constraints().hasBoundedWidth())
        syncScrolling();
    update();
}

void BoxHost::updateCursor(QPointF position)
{
    auto shape = _root ? _root->cursor(position) : std::nullopt;
    if (!shape)
        shape = _defaultCursor;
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
    const QPointF p = toContent(event->position());
    if (_root->hitTest(p))
        _root->hover(p);
    else
        _root->hoverExit();
    updateCursor(p);
}

void BoxHost::mousePressEvent(QMouseEvent* event)
{
    if (_root && event->button() == Qt::LeftButton && _root->press(toContent(event->position())))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void BoxHost::wheelEvent(QWheelEvent* event)
{
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 4 : QPointF(event->pixelDelta());
    if (_root && _root->wheel(toContent(event->position()), delta)) {
        // A scroll moves boxes without a new layout.
        selectablesMoved();
        event->accept();
        return;
    }
    const double before = _top;
    if (maxScrollTop() > 0 && shownWhole()) {
        const double by = event->pixelDelta().isNull()
                              ? -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kLineStep
                              : -double(event->pixelDelta().y());
        _seekingEnd = 0;
        setScrollTop(_top + by);
    }
    if (_top != before)
        event->accept();
    else
        QWidget::wheelEvent(event); // at an end, or fitting: for what lies beneath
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
        const QString tip = _root->toolTip(toContent(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void layOutWhole(Box& box, const BoxConstraints& constraints, const LayoutContext& context)
{
    box.layout(constraints, context);
    for (int pass = 0; pass < 8 && box.hasPendingLayout(); ++pass) {
        box.layoutPending(QDeadlineTimer(QDeadlineTimer::Forever));
        box.layout(constraints, context);
    }
}

QImage renderToImage(Box& box, double width, const LayoutContext& context, const QColor& background, double pixelRatio)
{
    LayoutContext c = context;
    c.viewWidth = width;
    const BoxConstraints constraints = BoxConstraints::maxWidthOnly(width);
    layOutWhole(box, constraints, c); // the image shows all of it
    const QSize size(int(std::ceil(width * pixelRatio)), std::max(1, int(std::ceil(box.size().height() * pixelRatio))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const PaintScope scope(c);
    box.paint(painter, QPointF(0, 0));
    return image;
}

} // namespace boxes
