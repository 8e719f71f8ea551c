#pragma once
// How many rows of a long list in a scroll area are built, so that a list of thousands
// opens and redraws at the cost of what is seen. The list builds the first `rows()` of its
// rows and keeps the room of the rest (a widget of their estimated height, so the scroll
// bar tells the whole length); the budget grows by a batch each time that room comes
// within a screen below the view, and at once up to a row the list must show.
#include <QObject>
#include <functional>

class QScrollArea;
class QWidget;

namespace ui {

class RowBudget : public QObject {
    Q_OBJECT
public:
    // `firstRoom` names the room of the first unbuilt rows (null or hidden when every row
    // is built); `grown` runs after the budget grew by itself, to build up to it. The
    // budget belongs to `scroll`.
    RowBudget(QScrollArea* scroll, int batch, std::function<QWidget*()> firstRoom, std::function<void()> grown);

    int rows() const { return _rows; }
    // Grows the budget in whole batches until it holds `count` rows; true when it grew.
    // The caller builds the rows itself (`grown` does not run).
    bool reach(int count);
    // A batch more, then `grown`, when the view shows and the first room lies within a
    // screen below it; looks again once the new rows are laid out.
    void buildIfNear();

    // Gives `room` the height of `unbuilt` rows of `rowHeight` pixels; hidden when none.
    static void keepRoom(QWidget* room, int unbuilt, int rowHeight);

private:
    QScrollArea* _scroll;
    int _batch;
    int _rows;
    std::function<QWidget*()> _firstRoom;
    std::function<void()> _grown;
};

} // namespace ui
