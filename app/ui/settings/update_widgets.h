#pragma once
// The two places that follow the update checker and the self-update: the top bar's update
// button and the Updates block of the settings. Both redraw on every change of either.
#include "app/ui/settings/update_dialogs.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

class SectionTitle;
class Spinner;

// A determinate ring of progress from 0 to 1.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int size, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return _value; }
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    double _value = 0;
};

// "Downloading the update… 42%" and the like: the progress in whole percent.
QString downloadProgressText(double progress);
int wholePercent(double progress);

// Progress while downloading or unpacking; a green "New version …" or "Update" button
// while a version is offered; nothing otherwise.
class UpdateTopButton : public QWidget {
    Q_OBJECT
public:
    explicit UpdateTopButton(QWidget* parent = nullptr, UpdateServices services = {});
    void sync();

    QPushButton* button() const { return _button; }
    // The tooltip of the progress mark while it shows, else "".
    QString progressTip() const;
    bool showsProgress() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    UpdateServices _services;
    ProgressRing* _ring;
    Spinner* _spinner;
    QPushButton* _button;
};

// "Updates": the check button, the offer, the download's progress and the last failure.
class UpdateSettingsBlock : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettingsBlock(QWidget* parent = nullptr, UpdateServices services = {});
    void sync();

    QPushButton* checkButton() const { return _check; }
    QPushButton* offerButton() const { return _offer; }
    QLabel* latestLine() const { return _latest; }
    QLabel* progressLine() const { return _progressLine; }
    QProgressBar* progressBar() const { return _bar; }
    QLabel* failureLine() const { return _failure; }

private:
    UpdateServices _services;
    SectionTitle* _title;
    QPushButton* _check;
    Spinner* _checkSpinner;
    QPushButton* _offer;
    QLabel* _latest;
    QLabel* _progressLine;
    QProgressBar* _bar;
    QLabel* _failure;
};

} // namespace ui
