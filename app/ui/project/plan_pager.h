#pragma once
// The pages of a long part of the plan (its videos, its channels): "Videos 26–50 of 5000"
// between a button to the page before and one to the page after. It shows only while the
// part has more than one page; the plan builds the widgets of the page shown alone.
#include <QWidget>

class QLabel;
class QToolButton;

namespace detail {

class PlanPager : public QWidget {
    Q_OBJECT
public:
    // `what`: the part's name before the range, in Russian and English ("Ролики", "Videos").
    PlanPager(QString whatRu, QString whatEn, int perPage, QWidget* parent = nullptr);

    // Shows the page that begins at `first` of `total`; the first of the page is held to
    // the range.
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

} // namespace detail
