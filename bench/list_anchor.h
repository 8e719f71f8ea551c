#pragma once
// What a screen benchmark measures against: the rows shown in a plain list view, and the
// work that follows a change before the user sees it.
#include <QCoreApplication>
#include <QListView>
#include <QStringListModel>
#include <QWidget>
#include <benchmark/benchmark.h>

// The deletion of what a change replaced, then the layout and the paint of what changed
// (the window's posted update request, painted at once as the event loop would). An item
// view lays its rows out on a zero timer, not on a posted event: the event loop's pass runs
// it here, so that a list's layout and paint fall in the round that changed it (and not,
// after the timing, into whichever side's round posts next).
inline void showNow(QWidget* widget)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(); // the layout requests, then the window's update request: its paint
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // the item views' delayed layouts
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(widget->isVisible());
}

// A list view of uniform text rows, shown at `size`.
class ListAnchor {
public:
    explicit ListAnchor(QSize size)
    {
        _view.setUniformItemSizes(true);
        _view.setModel(&_model);
        _view.resize(size);
        _view.show();
    }
    void show(const QStringList& rows)
    {
        _model.setStringList(rows);
        showNow(&_view);
    }

private:
    QStringListModel _model;
    QListView _view;
};
