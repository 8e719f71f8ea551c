#pragma once
// The pickers a screen asks for a time, a date or a folder. Each is reached through one
// replaceable function of pickers(), so tests answer them without a dialog; the defaults
// open the kit's small time and date dialogs and the platform's folder dialog.
// Every picker gives nothing when the user cancels.
#include <QDate>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ui {

struct Pickers {
    // A time of day (hours and minutes), starting at `initial`.
    std::function<QCoro::Task<std::optional<QTime>>(QWidget* context, QTime initial)> time;
    // A day between `first` and `last` (either invalid: no bound), starting at `initial`.
    std::function<QCoro::Task<std::optional<QDate>>(QWidget* context, QDate initial, QDate first, QDate last)> date;
    // A folder, starting in `start`.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString title, QString start)> folder;

    // The dialogs the program shows.
    static Pickers standard();
};

// The pickers in use; tests replace members and put standard() back.
Pickers& pickers();

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial);
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first = {}, QDate last = {});
// Starts in `start`, or in the home folder when it is empty.
QCoro::Task<std::optional<QString>> pickFolder(QWidget* context, QString title, QString start = {});

} // namespace ui
