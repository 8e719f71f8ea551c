#pragma once
// What a project's screen shows once its folder was moved or deleted while it was open:
// the notice, and the two ways on: close the project's tab or choose the folder's new place.
#include <QFrame>

class QLabel;
class QPushButton;

namespace ui {

class ProjectLostNotice : public QFrame {
    Q_OBJECT
public:
    explicit ProjectLostNotice(QWidget* parent = nullptr);
    void sync();

    QLabel* text() const { return _text; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* relocateButton() const { return _relocate; }

Q_SIGNALS:
    void closeRequested();
    void relocateRequested();

private:
    QLabel* _title;
    QLabel* _text;
    QPushButton* _close;
    QPushButton* _relocate;
};

} // namespace ui
