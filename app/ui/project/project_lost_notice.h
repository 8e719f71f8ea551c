#pragma once
// What a project's screen shows once its folder was moved or deleted while it was open:
// the notice, and the two ways on: choose the folder's new place or close the project.
#include <QWidget>

class QPushButton;

namespace ui {

class EmptyState;

class ProjectLostNotice : public QWidget {
    Q_OBJECT
public:
    explicit ProjectLostNotice(QWidget* parent = nullptr);
    void sync();

    QString title() const;
    QPushButton* closeButton() const { return _close; }
    QPushButton* relocateButton() const { return _relocate; }

Q_SIGNALS:
    void closeRequested();
    void relocateRequested();

private:
    EmptyState* _state;
    QPushButton* _relocate;
    QPushButton* _close;
};

} // namespace ui
