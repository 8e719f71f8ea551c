/*
 * Maps a set status to a text and a colour and draws them as a small chip. StatusChip::sync()
 * brings the parts together: it keeps its arguments, shows either the ring or the dot, and colours
 * that mark and the label alike. A change event can replay the kept arguments through sync(),
 * which looks the text and colour up again. The ring is driven by its own timer, started and
 * stopped by its show and hide events.
 */
#include "app/ui/common/status_chip.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

using namespace core;
using namespace models;

namespace ui {

QString statusLabel(SetStatus status)
{
    switch (status) {
    case SetStatus::queued: return l10n::tr(QStringLiteral("В очереди"), QStringLiteral("Queued"));
    case SetStatus::running: return l10n::tr(QStringLiteral("Делается"), QStringLiteral("In progress"));
    case SetStatus::done: return l10n::tr(QStringLiteral("Готово"), QStringLiteral("Done"));
    case SetStatus::failed: return l10n::tr(QStringLiteral("Ошибка"), QStringLiteral("Error"));
    case SetStatus::stopped: return l10n::tr(QStringLiteral("Остановлен"), QStringLiteral("Stopped"));
    case SetStatus::interrupted: return l10n::tr(QStringLiteral("Прерван"), QStringLiteral("Interrupted"));
    case SetStatus::limit: return l10n::tr(QStringLiteral("Лимит агента"), QStringLiteral("Agent limit"));
    }
    // A value that none of the cases names gets an empty label.
    return {};
}

QColor statusColor(SetStatus status)
{
    // Read anew at each call, so a colour kept by a caller goes stale when the theme changes until
    // it asks again.
    const ThemeX t = ThemeX::current();
    switch (status) {
    case SetStatus::queued: return t.muted;
    case SetStatus::running: return t.cs.primary;
    case SetStatus::done: return green;
    case SetStatus::failed: return red;
    case SetStatus::stopped:
    case SetStatus::interrupted:
    case SetStatus::limit: return amber;
    }
    return t.muted;
}

Spinner::Spinner(int size, qreal stroke, QWidget* parent) : QWidget(parent), _size(size), _stroke(stroke)
{
    setFixedSize(size, size);
    _color = ThemeX::current().cs.primary;
    _timer = new QTimer(this);
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms: 45 steps, about 720 ms, make a full turn.
        _angle = (_angle + 8) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color)
{
    _color = color;
    update();
}

bool Spinner::isSpinning() const
{
    return _timer->isActive();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The pen is centred on the arc's outline, so half its width would fall outside the widget. A
    // stroke of 1.6 gives an inset of 1.3, leaving a box of 8.4 in a ring of 11.
    const qreal inset = _stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // drawArc() counts in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // the ring clockwise; the span of 270 degrees leaves a quarter open.
    p.drawArc(box, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*)
{
    _timer->start();
}

void Spinner::hideEvent(QHideEvent*)
{
    _timer->stop();
}

ColorDot::ColorDot(QColor color, int diameter, QWidget* parent) : QWidget(parent), _color(color)
{
    setFixedSize(diameter, diameter);
}

void ColorDot::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

void ColorDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QRectF(rect()));
}

StatusChip::StatusChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _ring = new Spinner(11, 1.6, this);
    _dot = new ColorDot({}, 8, this);
    _label = new ui::PlainLabel(this);
    setTextSize(_label, 12, QFont::Medium);
    row->addWidget(_ring, 0, Qt::AlignVCenter);
    row->addWidget(_dot, 0, Qt::AlignVCenter);
    row->addWidget(_label, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Needs the ring, the dot and the label to exist; it leaves just one of the two marks shown
    // from the start.
    sync(SetStatus::queued);
}

void StatusChip::changeEvent(QEvent* event)
{
    // _given is passed, not the text on the label: when it is empty, sync() fetches the status
    // label again in the current language.
    if (_look.changed(event))
        sync(_status, _given);
    QWidget::changeEvent(event);
}

void StatusChip::sync(SetStatus status, const QString& label)
{
    _status = status;
    _given = label;
    const QColor color = statusColor(status);
    const bool running = status == SetStatus::running;
    setShown(_ring, running);
    _ring->setColor(color);
    setShown(_dot, !running);
    _dot->setColor(color);
    _label->setText(label.isEmpty() ? statusLabel(status) : label);
    // HexArgb keeps the alpha, which a translucent colour such as the muted one needs: red at
    // alpha 128 becomes #80ff0000.
    setStyleSheetOnce(_label, QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

QString StatusChip::text() const
{
    return _label->text();
}

bool StatusChip::spinning() const
{
    // isHidden() looks at the ring's own flag, not its ancestors', so the answer holds even while
    // the chip's window is not on screen; Spinner::isSpinning() depends on the timer instead.
    return !_ring->isHidden();
}

} // namespace ui
