#include "app/ui/common/row_budget.h"

#include <QScrollArea>
#include <QScrollBar>

namespace ui {

RowBudget::RowBudget(QScrollArea* scroll, int batch, std::function<QWidget*()> firstRoom, std::function<void()> grown)
    : QObject(scroll), _scroll(scroll), _batch(batch), _rows(batch), _firstRoom(std::move(firstRoom)),
      _grown(std::move(grown))
{
    QScrollBar* bar = _scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &RowBudget::buildIfNear);
    connect(bar, &QScrollBar::rangeChanged, this, &RowBudget::buildIfNear);
}

bool RowBudget::reach(int count)
{
    if (count <= _rows)
        return false;
    _rows = (count + _batch - 1) / _batch * _batch;
    return true;
}

void RowBudget::buildIfNear()
{
    if (!_scroll->isVisible())
        return;
    const QWidget* room = _firstRoom();
    if (!room || room->isHidden() || !_scroll->widget()->isAncestorOf(room))
        return;
    const int top = room->mapTo(_scroll->widget(), QPoint(0, 0)).y() - _scroll->verticalScrollBar()->value();
    if (top >= _scroll->viewport()->height() * 2)
        return;
    _rows += _batch;
    _grown();
    // The room may still be near once the new rows are laid out (their room was about
    // theirs, so the scroll bar did not change): look again after the layout.
    QMetaObject::invokeMethod(this, &RowBudget::buildIfNear, Qt::QueuedConnection);
}

void RowBudget::keepRoom(QWidget* room, int unbuilt, int rowHeight)
{
    room->setFixedHeight(std::max(0, unbuilt) * rowHeight);
    room->setVisible(unbuilt > 0);
}

} // namespace ui
