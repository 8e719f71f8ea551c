#pragma once
// What a screen benchmark measures against: the rows shown in a plain list view, and the
// work that follows a change before the user sees it.
#include <QCoreApplication>
#include <QListView>
#include <QStringListModel>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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
        _view.doItemsLayout(); // laid out now, not at the next timer (showNow sends no timers)
        showNow(&_view);
    }
    QListView& view() { return _view; }

private:
    QStringListModel _model;
    QListView _view;
};

// Every row of `sql` on the SQLite file at `path`, read with the C API alone (no part of
// the program): texts decoded into QStrings, numbers read as numbers, each row's texts
// joined into one line. Empty when the file cannot be opened or the query fails.
inline QStringList plainRead(const QString& path, const char* sql)
{
    QStringList lines;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return lines;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QString line;
            for (int c = 0, n = sqlite3_column_count(statement); c < n; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    line += QString::fromUtf8(text, sqlite3_column_bytes(statement, c)) + QLatin1Char(' ');
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
                }
            }
            lines << line;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return lines;
}
