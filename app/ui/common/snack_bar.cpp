#include "app/ui/common/snack_bar.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

SnackMessenger& SnackMessenger::of(QWidget* host)
{
    QWidget* window = host->window();
    if (auto* existing = window->findChild<SnackMessenger*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SnackMessenger(window);
}

SnackMessenger::SnackMessenger(QWidget* host) : QObject(host), _host(host)
{
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackMessenger::hideCurrent);
    _host->installEventFilter(this);
}

void SnackMessenger::show(const QString& text, int ms)
{
    _queue.enqueue({text, ms});
    if (!_bar)
        showNext();
}

QString SnackMessenger::currentText() const
{
    return _label && _bar ? _label->text() : QString();
}

void SnackMessenger::hideCurrent()
{
    _timer->stop();
    if (_bar) {
        _bar->hide();
        _bar->deleteLater();
        _bar = nullptr;
        _label = nullptr;
    }
    // The next message follows once this one is gone.
    if (!_queue.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!_bar)
                showNext();
        });
}

void SnackMessenger::showNext()
{
    if (_queue.isEmpty())
        return;
    const Message m = _queue.dequeue();
    auto* bar = new QFrame(_host);
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(8);
    _label = new QLabel(m.text, bar);
    _label->setWordWrap(true);
    layout->addWidget(_label, 1);
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("snackClose"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &SnackMessenger::hideCurrent);
    layout->addWidget(close);
    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    bar->setGraphicsEffect(shadow);
    _bar = bar;
    place();
    bar->show();
    bar->raise();
    _timer->start(qMax(0, m.ms));
}

void SnackMessenger::place()
{
    if (!_bar)
        return;
    const int margin = 16;
    const int width = qMin(560, _host->width() - 2 * margin);
    _bar->setFixedWidth(qMax(120, width));
    _bar->adjustSize();
    _bar->move((_host->width() - _bar->width()) / 2, _host->height() - _bar->height() - margin);
}

bool SnackMessenger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void snack(QWidget* context, const QString& text, int ms)
{
    if (context)
        SnackMessenger::of(context).show(text, ms);
}
