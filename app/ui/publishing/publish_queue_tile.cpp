#include "app/ui/publishing/publish_queue_tile.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/elided_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;

namespace queue_tile_parts {

QToolButton* tileIcon(const QString& name, const QString& icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(ui::materialIcon(icon, 18, ui::IconTone::muted));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace queue_tile_parts

using namespace queue_tile_parts;

namespace ui {

QueueTile::QueueTile(int statusLines, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("queueTile"));
    setCursor(Qt::PointingHandCursor);
    ui::setPressable(this, [this] { Q_EMIT opened(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(0);

    auto* posterColumn = new QWidget(this);
    posterColumn->setFixedWidth(64);
    auto* posterLayout = new QHBoxLayout(posterColumn);
    posterLayout->setContentsMargins(0, 0, 0, 0);
    _poster = new ui::PosterBox(posterColumn);
    posterLayout->addWidget(_poster, 0, Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(posterColumn, 0, Qt::AlignTop);
    row->addSpacing(10);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    _title = new ElidedLabel(this, 1);
    ui::setTextSize(_title, 13, QFont::DemiBold);
    _subtitle = new ElidedLabel(this, 1, ElidedLabel::Tone::muted);
    ui::setTextSize(_subtitle, 12);
    _status = new ElidedLabel(this, statusLines);
    _status->setObjectName(QStringLiteral("tileStatus"));
    ui::setTextSize(_status, 12);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("tileBar"));
    _bar->setTextVisible(false);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    column->addWidget(_status);
    column->addSpacing(6);
    column->addWidget(_bar);
    row->addLayout(column, 1);

    _action = new QPushButton(this);
    _action->setObjectName(QStringLiteral("tileAction"));
    _action->setProperty("role", "text");
    _action->setCursor(Qt::PointingHandCursor);
    _link = tileIcon(QStringLiteral("tileLink"), QStringLiteral("open_in_new"), this);
    _remove = tileIcon(QStringLiteral("tileRemove"), QStringLiteral("remove_circle_outline"), this);
    row->addSpacing(8);
    for (QWidget* w : std::initializer_list<QWidget*>{_action, _link, _remove})
        row->addWidget(w, 0, Qt::AlignVCenter);
    connect(_action, &QPushButton::clicked, this, &QueueTile::actionPressed);
    connect(_link, &QToolButton::clicked, this, &QueueTile::linkPressed);
    connect(_remove, &QToolButton::clicked, this, &QueueTile::removePressed);
    retranslate();
}

void QueueTile::retranslate()
{
    _link->setToolTip(l10n::tr(QStringLiteral("Открыть на площадке"), QStringLiteral("Open on the platform")));
    _remove->setToolTip(
        l10n::tr(QStringLiteral("Убрать из очереди насовсем"), QStringLiteral("Remove from the queue for good")));
}

QColor QueueTile::toneColor() const
{
    switch (_look.tone) {
    case QueueTileLook::Tone::primary:
        return ThemeX::current().cs.primary;
    case QueueTileLook::Tone::red:
        return ui::red;
    case QueueTileLook::Tone::muted:
        break;
    }
    return ThemeX::current().muted;
}

void QueueTile::sync(const QueueTileLook& look)
{
    if (_synced && look == _look)
        return;
    const bool posterChanged = !_synced || look.poster != _look.poster || look.vertical != _look.vertical;
    _look = look;
    _synced = true;
    if (posterChanged)
        _poster->sync(look.poster, look.vertical, look.vertical ? 27 : 64);
    _title->setText(look.title);
    _subtitle->setText(look.subtitle);
    _status->setText(look.status);
    setAccessibleName(look.title + QStringLiteral(", ") + look.subtitle + QStringLiteral(", ") + look.status);
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText, toneColor());
    _status->setPalette(palette);
    _status->update();
    _bar->setVisible(look.bar);
    const double value = look.barValue.value_or(0);
    if (value > 0) {
        _bar->setRange(0, 1000);
        _bar->setValue(int(value * 1000));
    } else {
        _bar->setRange(0, 0); // busy
    }
    _action->setVisible(!look.action.isEmpty());
    _action->setText(look.action);
    _link->setVisible(look.link);
    _remove->setVisible(look.remove);
}

void QueueTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT opened();
    QFrame::mouseReleaseEvent(event);
}

void QueueTile::changeEvent(QEvent* event)
{
    if (_stamp.changed(event)) {
        retranslate();
        QPalette palette = _status->palette();
        palette.setColor(QPalette::WindowText, toneColor());
        _status->setPalette(palette);
    }
    QFrame::changeEvent(event);
}

} // namespace ui
