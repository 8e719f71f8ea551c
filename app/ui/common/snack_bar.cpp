/*
 * Shows one notice at a time over a host widget and holds later ones in a queue. The free
 * functions look up the nearest host and hand it the text. showNow() builds a new bar for each
 * notice and starts the one shared timer; its timeout and the close button both lead to
 * hideCurrent(), which drops the bar and takes the next message. Event filters on the host and on
 * the floor widget run place() again when their geometry changes.
 */
#include "app/ui/common/snack_bar.h"

#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace ui {

SnackHost& SnackHost::install(QWidget* widget)
{
    // Direct children only: a host installed on a nested widget must not be taken for this
    // widget's own.
    if (auto* existing = widget->findChild<SnackHost*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SnackHost(widget);
}

SnackHost* SnackHost::of(const QWidget* context)
{
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* host = w->findChild<SnackHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    return nullptr;
}

SnackHost::SnackHost(QWidget* host) : QObject(host), _host(host)
{
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackHost::hideCurrent);
    _host->installEventFilter(this);
}

QString SnackHost::currentText() const
{
    // _label is a plain pointer, while _bar clears itself when the bar is destroyed, so the label
    // is read only while _bar stands.
    return _label && _bar ? _label->text() : QString();
}

void SnackHost::replace(const QString& text, int ms)
{
    // The queue is left alone: messages waiting there follow when this notice is hidden.
    dropBar();
    showNow(text, ms);
}

void SnackHost::enqueue(const QString& text, int ms)
{
    if (_bar)
        _queue.enqueue({text, ms});
    else
        showNow(text, ms);
}

void SnackHost::hideCurrent()
{
    dropBar();
    // The next notice follows once this one is gone.
    if (!_queue.isEmpty())
        QTimer::singleShot(0, this, [this] {
            // Another notice may have been shown before this runs; the queue then waits for that
            // one's hideCurrent().
            if (!_bar && !_queue.isEmpty()) {
                const Message m = _queue.dequeue();
                showNow(m.text, m.ms);
            }
        });
}

void SnackHost::keepAbove(QWidget* floor)
{
    if (_floor)
        _floor->removeEventFilter(this);
    _floor = floor;
    if (floor)
        floor->installEventFilter(this);
    place();
}

void SnackHost::dropBar()
{
    _timer->stop();
    if (_bar) {
        _bar->hide();
        // The call can come from the close button inside this bar, so deleting the bar at once
        // would destroy the sender during its own signal.
        _bar->deleteLater();
    }
    _bar = nullptr;
    _label = nullptr;
}

void SnackHost::showNow(const QString& text, int ms)
{
    auto* bar = new QFrame(_host);
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(8);
    _label = new ui::PlainLabel(text, bar);
    _label->setWordWrap(true);
    layout->addWidget(_label, 1);
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("snackClose"));
    close->setIcon(materialIcon(QStringLiteral("close"), 16));
    close->setToolTip(l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &SnackHost::hideCurrent);
    layout->addWidget(close);
    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    bar->setGraphicsEffect(shadow);
    // Set before place(), which returns at once without a bar.
    _bar = bar;
    place();
    bar->show();
    bar->raise();
    _timer->start(qMax(0, ms));
}

void SnackHost::place()
{
    if (!_bar)
        return;
    const int margin = 16;
    const int width = qMin(560, _host->width() - 2 * margin);
    // The width is fixed first so that adjustSize() finds the height of the text wrapped to it. A
    // host 800 wide gives a bar of 560 at x = 120; one 400 wide gives 368 at x = 16.
    _bar->setFixedWidth(qMax(120, width));
    _bar->adjustSize();
    int bottom = _host->height() - margin;
    // With a host 600 high and the floor's top at 500, the bar ends at min(584, 492) = 492.
    if (_floor && _floor->isVisibleTo(_host))
        bottom = qMin(bottom, _floor->mapTo(_host, QPoint(0, 0)).y() - margin / 2);
    _bar->move((_host->width() - _bar->width()) / 2, bottom - _bar->height());
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event)
{
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    if ((watched == _host && event->type() == QEvent::Resize) || (watched == _floor && moved))
        place();
    return QObject::eventFilter(watched, event);
}

void snack(const QWidget* context, const QString& text)
{
    if (SnackHost* host = SnackHost::of(context))
        host->replace(text, snackMs);
}

void queueNotice(const QWidget* context, const QString& text, int ms)
{
    if (SnackHost* host = SnackHost::of(context))
        host->enqueue(text, ms);
}

} // namespace ui
