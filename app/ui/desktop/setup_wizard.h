#pragma once
// The first-run setup wizard. Its last step stores `wizard_done` and calls onDone.
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

class SetupWizard : public QWidget {
    Q_OBJECT
public:
    explicit SetupWizard(std::function<void()> onDone, QWidget* parent = nullptr);

    // Completes the wizard: stores wizard_done = true, then calls onDone.
    void finish();
    void sync();

private:
    std::function<void()> _onDone;
    QLabel* _title;
    QLabel* _text;
    QLabel* _langLabel;
    QComboBox* _lang;
    QLabel* _themeLabel;
    QComboBox* _theme;
    QPushButton* _done;
};
