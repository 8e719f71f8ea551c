#pragma once
// The main window's content once the setup is done.
#include <QWidget>

class QLabel;

class DesktopShell : public QWidget {
    Q_OBJECT
public:
    explicit DesktopShell(QWidget* parent = nullptr);
    void sync();

private:
    QLabel* _title;
    QLabel* _hint;
};
