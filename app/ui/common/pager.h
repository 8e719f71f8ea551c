#pragma once
// The pages of a long list whose rows are widgets (a plan's videos, a project's channels):
// "Videos 26–50 of 5000" between a button to the page before and one to the page after.
// It shows only while the list has more than one page; the screen builds the widgets of
// the page shown alone.
#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

class Pager : public QWidget {
    Q_OBJECT
public:
    // `what`: the list's name before the range, in Russian and English ("Ролики", "Videos").
    Pager(QString whatRu, QString whatEn, int perPage, QWidget* parent = nullptr);

    // Shows the page that begins at `first` of `total` rows; the first of the page is held
    // to the range.
    void sync(int first, int total);
    int first() const { return _first; }
    int perPage() const { return _perPage; }

    QToolButton* previous() const { return _previous; }
    QToolButton* next() const { return _next; }
    QLabel* label() const { return _label; }

Q_SIGNALS:
    // The user asked for the page that begins at `first`.
    void moved(int first);

private:
    QString _whatRu, _whatEn;
    int _perPage;
    int _first = 0;
    int _total = 0;
    QToolButton* _previous;
    QLabel* _label;
    QToolButton* _next;
};

} // namespace ui
