#pragma once
// Modal dialog functions shared by the screens.
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

// A modal question with Cancel and a filled confirming button `ok` ("OK" when empty),
// red when `danger`. True only when the confirming button was pressed.
QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString ok = {},
                          bool danger = false);
