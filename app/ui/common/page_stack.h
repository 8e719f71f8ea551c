#pragma once
// Full pages over the main window's content: the first page is the content itself (the
// setup wizard or the desktop shell); pages pushed later cover it one over another, and
// only the top one is shown. A popped page is hidden at once and deleted once the event
// that popped it is done (its own back arrow may be what called).
//
// PageBar is the title row of a pushed page: a back arrow that pops the page, the title
// and room for trailing widgets.
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace ui {

class PageStack : public QWidget {
    Q_OBJECT
public:
    // `first` stays at the bottom for the stack's life (the stack takes it over).
    explicit PageStack(QWidget* first, QWidget* parent = nullptr);
    // A stack whose first page comes with setFirst: a page built as the stack's child from
    // the start is not moved, and styled again, when the stack takes it.
    PageStack();
    // The first page, once, before anything is pushed.
    void setFirst(QWidget* first);

    // The nearest stack among `context` and its ancestors; for a widget of a dialog, whose
    // parent is the window it stands over, the stack inside that window; null when none.
    static PageStack* of(const QWidget* context);

    // Shows `page` over the others; the stack owns it from now on.
    void push(QWidget* page);
    // Takes the top page off; the first page is never taken.
    void pop();
    // Closes every page above the first one.
    void popToFirst();

    QWidget* first() const { return _first; }
    QWidget* top() const;
    // The number of pages, the first included.
    int depth() const;

Q_SIGNALS:
    // After a push or a pop.
    void changed();

private:
    void retire(QWidget* page);

    QStackedLayout* _layout;
    QWidget* _first;
};

class PageBar : public QWidget {
    Q_OBJECT
public:
    explicit PageBar(QWidget* parent = nullptr);
    // The title; the arrow is redrawn in the current theme.
    void setTitle(const QString& title);
    QString title() const;
    QToolButton* backButton() const { return _back; }
    // Adds `widget` at the right end.
    void addTrailing(QWidget* widget);

private:
    QToolButton* _back;
    QLabel* _title;
    QHBoxLayout* _row;
};

} // namespace ui
