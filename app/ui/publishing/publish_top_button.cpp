/*
 * Draws the state of the posting queue as a small button and opens the compact queue view in a
 * popup under it. Data moves in two steps: refresh copies the costly counts into _state, then sync
 * combines them with live values from the queue and sets the child widgets, so a refresh comes
 * before its sync. Until attach has taken the queue, both return at once and the button has no
 * size. The popup deletes itself on closing and is held by a QPointer, so an empty pointer means
 * there is none to close.
 */
#include "app/ui/publishing/publish_top_button.h"

#include "app/core/theme.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/first_frame_wait.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/known_stores_watch.h"
#include "app/ui/publishing/publish_queue_screen.h"
#include "app/ui/publishing/publish_queue_texts.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace core;
using namespace services;

namespace publishing_detail {

// A 20 px ring: the progress when above 0, else a spinner; a small send glyph inside.
class QueueRing : public QWidget {
public:
    explicit QueueRing(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(20, 20);
        _spinner = new ui::Spinner(20, 2.2, this);
    }

    // Keeps the value and the spinner's visibility in step, which paintEvent relies on. No value
    // and 0.0 both spin; 0.25 hides the spinner and draws a quarter ring.
    void setProgress(std::optional<double> value)
    {
        _value = value;
        _spinner->setVisible(!(value && *value > 0));
        _spinner->setColor(ThemeX::current().cs.primary);
        update();
    }
    // Asks whether the spinner would show if the ring did, so the answer stays right while the
    // ring itself is hidden.
    bool spinning() const { return _spinner->isVisibleTo(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = ThemeX::current().cs.primary;
        // A hidden spinner means setProgress got a value above 0, so _value may be dereferenced
        // below. Before the first setProgress the spinner is not hidden and this branch is
        // skipped.
        if (!spinning()) {
            const qreal stroke = 2.2;
            // Half the pen lies outside the outline it follows, so the circle is inset by half the
            // stroke plus half a pixel: 1.6 px a side, a diameter of 16.8 in the 20 px widget.
            const QRectF r = QRectF(rect()).adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
            p.setPen(QPen(withOpacity(primary, 0.2), stroke));
            p.drawEllipse(r);
            p.setPen(QPen(primary, stroke, Qt::SolidLine, Qt::RoundCap));
            // Angles are in sixteenths of a degree: the arc starts at 90 * 16, twelve o'clock, and
            // a negative span runs clockwise. 0.25 gives -1440, a quarter turn; values above 1 are
            // held at a full circle.
            p.drawArc(r, 90 * 16, -int(std::lround(std::clamp(*_value, 0.0, 1.0) * 360 * 16)));
        }
        p.setPen(primary);
        p.setFont(ui::iconFont(10));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("send"));
    }

private:
    std::optional<double> _value;
    ui::Spinner* _spinner;
};

} // namespace publishing_detail

namespace top_button_parts {

// The popup frame under the button. A press on the button that opened it closes it
// without opening it again.
class QueuePopup : public QFrame {
public:
    QueuePopup(QWidget* button) : QFrame(button, Qt::Popup), _button(button)
    {
        setObjectName(QStringLiteral("queuePopup"));
        // Closing also destroys the popup with its view, which clears the button's QPointers to
        // them.
        setAttribute(Qt::WA_DeleteOnClose);
        restyle();
    }

    // Called before show, so the popup opens at its final place and size. The event filter then
    // refits it whenever the view's layout changes.
    void place(QWidget* view)
    {
        _view = view;
        view->installEventFilter(this);
        fit();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!rect().contains(event->position().toPoint())) {
            const QRect buttonRect(_button->mapToGlobal(QPoint(0, 0)), _button->size());
            // Qt replays the press that closes a popup to the widget below it. Over the button
            // that would open the popup again, so replay is turned off there; anywhere else it
            // stays on and the press reaches what was clicked.
            setAttribute(Qt::WA_NoMouseReplay, buttonRect.contains(event->globalPosition().toPoint()));
            close();
            return;
        }
        QFrame::mousePressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the request before the view has handled it, so measuring now would give
        // the old height. The fit waits for the next turn of the event loop, and is dropped if the
        // popup is gone by then.
        if (watched == _view && event->type() == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { fit(); });
        return QFrame::eventFilter(watched, event);
    }
    void changeEvent(QEvent* event) override
    {
        if (_look.changed(event))
            restyle();
        QFrame::changeEvent(event);
    }

private:
    void restyle()
    {
        const ThemeX x = ThemeX::current();
        setStyleSheet(QStringLiteral("QFrame#queuePopup { background: %1; border: 1px solid %2; }")
                          .arg(x.cs.surface.name(), withOpacity(x.cs.onSurface, 0.16).name(QColor::HexArgb)));
    }

    // 460 px wide, as tall as the view is at that width (its wrapped texts included) up to
    // the room below the button, which only then scrolls; under the button, its right edge
    // at the button's.
    void fit()
    {
        if (!_view)
            return;
        const QPoint below = _button->mapToGlobal(QPoint(_button->width(), _button->height() + 4));
        const QScreen* screen = _button->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        constexpr int viewWidth = 460;
        constexpr int border = 1; // of the style sheet
        const int width = viewWidth + 2 * border;
        // Example on a screen starting at 0: a button ending at 1900 puts the 462 px popup at
        // 1438, one ending at 300 would give -162 and is moved to 0. The inner max keeps the upper
        // bound from falling below the lower one on a narrow screen, which std::clamp does not
        // allow.
        const int x = std::clamp(below.x() - width, area.left(), std::max(area.left(), area.right() - width));
        // With the area's bottom at 1079 and the popup's top at 44 the room is 1027: a view 500
        // high gives a popup of 502, one of 1400 is cut to 1027 and scrolls. Near the bottom edge
        // the room is still taken as 200.
        const int room = std::max(200, area.bottom() - below.y() - 8);
        const int natural = _view->hasHeightForWidth() ? _view->heightForWidth(viewWidth) : _view->sizeHint().height();
        const int height = std::min(natural + 2 * border, room);
        setGeometry(x, below.y(), width, height);
    }

    QWidget* _button;
    QWidget* _view = nullptr;
    ui::LookStamp _look;
};

} // namespace top_button_parts

using namespace top_button_parts;

namespace ui {

PublishTopButton::PublishTopButton(ShowProject showProject, QWidget* parent)
    : PublishTopButton(std::move(showProject), PublishQueueViewOptions{}, parent)
{
}

PublishTopButton::PublishTopButton(ShowProject showProject, PublishQueueViewOptions options, QWidget* parent)
    : QWidget(parent), _showProject(std::move(showProject)), _options(std::move(options))
{
    setObjectName(QStringLiteral("publishTopButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    build();
    // Until this callback runs _queue is null, which is why refresh, sync and idleIconColor test
    // it.
    ui::FirstFrameWait::instance().run(this, [this] { attach(); });
}

void PublishTopButton::attach()
{
    _queue = _options.queue ? _options.queue : &publish::PublishQueue::instance();
    connect(_queue, &publish::PublishQueue::changed, this, &PublishTopButton::queueChanged);
    connect(&ProjectsController::instance(), &ProjectsController::changed, this, [this] { refresh(true); });
    // What needs attention follows a write to a known project's store, of this window or
    // another, at most once a second.
    connect(new KnownStoresWatch(std::chrono::seconds(1), this), &KnownStoresWatch::changed, this, [this] {
        if (isVisible())
            refresh(true);
    });
    // The callback may be held by a timer from the options, so it checks that the button still
    // exists. Unlike the store watch it also refreshes while the button is hidden.
    const auto tick = [self = QPointer<PublishTopButton>(this)] {
        if (self)
            self->refresh(true);
    };
    if (_options.startTimer) {
        _options.startTimer(this, std::chrono::seconds(30), tick);
    } else {
        auto* timer = new QTimer(this);
        timer->setInterval(std::chrono::seconds(30));
        connect(timer, &QTimer::timeout, this, tick);
        timer->start();
    }
    // Forced, so the first counts are read and shown without waiting for a change.
    refresh(true);
}

PublishTopButton::~PublishTopButton()
{
    // Takes the popup down while this object's members still exist; as a mere child it would go
    // only after them. Deleting null does nothing, so no open popup is needed.
    delete _popup.data();
}

void PublishTopButton::build()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);

    // The busy row and the idle box share the layout, and sync shows at most one of them.
    _busyRow = new QWidget(this);
    auto* busy = new QHBoxLayout(_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(4);
    _ring = new publishing_detail::QueueRing(_busyRow);
    _percent = new ui::PlainLabel(_busyRow);
    _percent->setObjectName(QStringLiteral("queuePercent"));
    ui::setTextSize(_percent, 11);
    _plus = new ui::PlainLabel(_busyRow);
    _plus->setObjectName(QStringLiteral("queuePlus"));
    _plus->setProperty("role", "muted");
    ui::setTextSize(_plus, 11);
    busy->addWidget(_ring);
    busy->addWidget(_percent);
    busy->addWidget(_plus);
    layout->addWidget(_busyRow);

    _idle = new QWidget(this);
    _idle->setFixedSize(28, 26);
    _idleIcon = ui::iconLabel(QStringLiteral("send"), 19, _idle);
    _idleIcon->setGeometry(2, 4, 20, 20);
    _idleIcon->setAlignment(Qt::AlignCenter);
    _badge = new ui::PlainLabel(_idle);
    _badge->setObjectName(QStringLiteral("queueBadge"));
    _badge->setAlignment(Qt::AlignCenter);
    ui::setTextSize(_badge, 9, QFont::DemiBold);
    _badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 7px; padding: 0 3px; }")
                              .arg(ui::red.name()));
    layout->addWidget(_idle);
}

// Needs the queue to be taken already; sync checks that before calling.
bool PublishTopButton::busy() const
{
    return _queue->current() || !_queue->queued().isEmpty();
}

void PublishTopButton::refresh(bool force)
{
    if (!_queue)
        return;
    // A progress notification leaves the counter as it was, so it ends here without reading the
    // projects.
    if (!force && _queue->version() == _state.version)
        return;
    _state.version = _queue->version();
    _state.anyConnected = _queue->anyConnected();
    // Without a connected channel the count is 0 and the overview is not read at all.
    _state.attention = _state.anyConnected ? int(_queue->overview().attention.size()) : 0;
    // Only a forced refresh shows its result; queueChanged and showEvent call sync themselves, as
    // they must redraw even when the counts stayed the same.
    if (force)
        sync();
}

void PublishTopButton::queueChanged()
{
    // Nothing is lost by skipping: _state keeps the old version, so the refresh in showEvent
    // notices the difference.
    if (!isVisible())
        return;
    refresh();
    sync();
}

void PublishTopButton::sync()
{
    if (!_queue)
        return;
    const bool isBusy = busy();
    const bool shown = _state.anyConnected || isBusy;
    // sizeHint switches between nothing and the real size on _shown, so the flag is set first and
    // the parent layout is told only when it flips.
    if (shown != _shown) {
        _shown = shown;
        updateGeometry();
    }
    _busyRow->setVisible(shown && isBusy);
    _idle->setVisible(shown && !isBusy);
    const std::optional<publish::PublishJob>& current = _queue->current();
    const std::optional<double> progress =
        current ? _queue->progressOf(current->projectDir, current->placement.id) : std::nullopt;
    const int queued = int(_queue->queued().size());
    const ThemeX x = ThemeX::current();
    _ring->setProgress(progress);
    // The same test as in the ring, so the percent is hidden exactly while the ring spins. With
    // progress 0.5 and three jobs queued the button shows half a ring, the percent and "+3".
    const bool percent = progress && *progress > 0;
    _percent->setVisible(percent);
    if (percent)
        _percent->setText(QString::number(queue_texts::wholePercent(*progress)) + u'%');
    ui::setStyleSheetOnce(_percent, QStringLiteral("color: %1;").arg(x.cs.primary.name()));
    _plus->setVisible(queued > 0);
    _plus->setText(QStringLiteral("+") + QString::number(queued));

    const bool paused = _queue->paused();
    _idleIconName = paused ? QStringLiteral("pause_circle_filled") : QStringLiteral("send");
    _idleIcon->setText(_idleIconName);
    ui::setStyleSheetOnce(_idleIcon, QStringLiteral("color: %1;").arg(idleIconColor().name(QColor::HexArgb)));
    _badge->setVisible(_state.attention > 0);
    _badge->setText(QString::number(_state.attention));
    // A hidden badge is measured when it is next shown (a sync shows it): its font is not
    // loaded for nothing.
    if (_state.attention > 0) {
        _badge->adjustSize();
        // At least 14 px wide and always 14 high, so the 7 px corner radius makes a single digit a
        // circle. The right edge stays on the 28 px box: a width of 14 puts it at x 14, a width of
        // 18 at x 10.
        _badge->resize(std::max(14, _badge->width()), 14);
        _badge->move(_idle->width() - _badge->width(), 0);
    }
    setToolTip(shown ? queue_texts::buttonTip(isBusy, progress, queued, paused) : QString());
    update();
}

QColor PublishTopButton::idleIconColor() const
{
    return _queue && _queue->paused() ? ui::amber : ThemeX::current().muted;
}

bool PublishTopButton::busyLook() const
{
    return _busyRow->isVisibleTo(this);
}

bool PublishTopButton::spinning() const
{
    return _ring->spinning();
}

// An empty hint with the fixed size policy collapses the button without hiding it. It still counts
// as visible, so queueChanged goes on working and can bring it back.
QSize PublishTopButton::sizeHint() const
{
    if (!_shown)
        return {0, 0};
    return layout()->sizeHint().expandedTo(QSize(32, 32));
}

void PublishTopButton::togglePopup()
{
    if (_popup) {
        _popup->close();
        return;
    }
    auto* popup = new QueuePopup(this);
    // The view's callbacks hold guarded pointers, since the popup can be deleted before the button
    // and the button can go while a callback is still held.
    QPointer<PublishTopButton> self(this);
    QPointer<QFrame> guard(popup);
    const auto close = [guard] {
        if (guard)
            guard->close();
    };
    const auto page = [self] {
        if (self)
            self->openPage();
    };
    auto* scroll = new QScrollArea(popup);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* view = new PublishQueueView(true, _showProject, page, close, _options, scroll);
    scroll->setWidget(view);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0); // inside the frame's 1 px border
    layout->addWidget(scroll);
    _popup = popup;
    _popupView = view;
    popup->place(view);
    popup->show();
}

void PublishTopButton::openPage()
{
    // The popup closes first, so it does not stay over the new page. Without a page stack around
    // the button that is all that happens.
    if (_popup)
        _popup->close();
    if (ui::PageStack* stack = ui::PageStack::of(this))
        stack->push(new PublishQueueScreen(_showProject, _options));
}

void PublishTopButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up with changes skipped while hidden; the sync follows in any case, because progress
    // may have moved without the counter.
    refresh();
    sync();
}

void PublishTopButton::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        sync();
    QWidget::changeEvent(event);
}

void PublishTopButton::mousePressEvent(QMouseEvent* event)
{
    // While the popup is open, a press on the button goes to QueuePopup::mousePressEvent instead,
    // so a press that arrives here normally opens it.
    if (event->button() == Qt::LeftButton && _shown && rect().contains(event->position().toPoint()))
        togglePopup();
    QWidget::mousePressEvent(event);
}

void PublishTopButton::paintEvent(QPaintEvent*)
{
    // Paints just the hover background; the ring, texts and icons are child widgets drawn above
    // it.
    if (!_shown || !_hover)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(ThemeX::current().cs.onSurface, 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 4, -1, -4), 8, 8);
}

void PublishTopButton::enterEvent(QEnterEvent* event)
{
    _hover = true;
    update();
    QWidget::enterEvent(event);
}

void PublishTopButton::leaveEvent(QEvent* event)
{
    _hover = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace ui
