#pragma once
// `SelectionArea`: a widget around a `BoxHost` in which the user selects text across the
// host's selectable boxes and copies it.
//
// The area is the host's `SelectionRegistrar` and drives the selectables with events: a
// drag moves the start and end edges, a double click selects a word, a triple click a
// paragraph, Ctrl+A selects all, Shift+arrows extend by a character or a line, Escape
// clears, Ctrl+C copies through the clipboard. Selectables are ordered as laid out, by
// their place in the host's tree (reading order: top to bottom, a row's cells left to
// right); one the host's walk never reached takes no part. They join the area when it
// first reaches them after a layout (`joinsWhenReached`), so a large text laid out but not
// selected holds no selection state. A copy is the selected parts in
// that order, joined as the tree's boxes say (`Box::selectedText`): nothing but the text
// between them within a paragraph, tabs between a row's cells, a line feed between
// blocks; it does not depend on the width. An empty selection leaves the clipboard alone. A press on a box that shows a pointing hand (a link, a button) goes
// to that box instead.
//
// Select all visits no part: the area says it selects all (`SelectionRegistrar::selectsAll`)
// and every part paints and copies itself whole as it is asked to; only a selection that goes
// on from all of it (Shift with an arrow or a click) has each placed part select itself.
// A copy builds its text a part at a time (`SelectedTextWalk`): a short one is on the
// clipboard at once, a long one once its slices between events are done; all selected, it
// first waits for the host's pending layout (`Box::hasPendingLayout`, a host that lays out
// on demand), so the text is what a copy takes once all is laid out. A new selection or copy
// before then drops the copy that waits.
//
// Positions are the host's (its root's coordinates: `BoxHost::toContent` of the widget's). A
// drag past the top or bottom of a host that scrolls itself scrolls it on, as far per step as
// the pointer is past the edge, the selection following. Keys the area does not take scroll a
// host that scrolls itself (`BoxHost::scrollByKey`) or go on to the parent.
#include "boxes/selected_text_walk.h"
#include "boxes/selection.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace boxes {

class BoxHost;

class SelectionArea final : public QWidget, public SelectionRegistrar {
public:
    // Takes `host` as its only child.
    explicit SelectionArea(BoxHost* host, QWidget* parent = nullptr);
    ~SelectionArea() override;

    BoxHost* host() const { return _host; }
    // The registered selectables the host placed, in selection order.
    QList<Selectable*> ordered() const;
    // The selected text as a copy takes it; empty without a selection.
    QString selectedText() const;
    // The events a user gives; positions in the host's coordinates.
    void selectAll();
    void clearSelection();
    void selectWord(QPointF position);
    void selectParagraph(QPointF position);
    void startDrag(QPointF position, bool extend = false);
    void dragTo(QPointF position);
    // Moves the end edge a character (forward or back) or a line (down or up).
    void extendByCharacter(bool forward);
    void extendByLine(bool down);
    // Puts the selected text on the clipboard, at once or once its slices are done; false
    // when nothing was selected (known at once only for a short text).
    bool copy();
    // Whether a copy is being built (or waits for the host's pending layout).
    bool copyPending() const { return _copy != nullptr; }

    void add(Selectable* selectable) override;
    void remove(Selectable* selectable) override;
    bool joinsWhenReached() const override { return true; }
    bool selectsAll() const override;

    static constexpr int kCopySliceMilliseconds = 8;
    static constexpr int kAutoScrollMilliseconds = 30;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dispatchToAll(const SelectionEvent& event);
    // Sends `event` to the selectable holding the end edge and walks on as it answers.
    void extend(const SelectionEvent& event);
    bool pressTakenByBox(QPointF position) const;
    // A selection other than all of it from now on (`fromAll`: one that goes on from all of
    // it, `leaveAll`); a copy being built is dropped.
    void selectionChanged(bool fromAll);
    // Ends the state of all selected; `keepAsEdges`: each placed part selects all of itself.
    void leaveAll(bool keepAsEdges);
    // Builds the copy on until its slice ends; true (and the text on the clipboard) once done.
    bool copySlice();
    void dropCopy();
    // How far a drag scrolls the host per step (past its edge); 0: no scroll.
    double autoScrollBy() const;
    void autoScrollStep();

    BoxHost* _host;
    // The registered selectables, each with the count of those added before it.
    QHash<Selectable*, quint64> _selectables;
    quint64 _added = 0;
    Selectable* _endHolder = nullptr;
    bool _allSelected = false;
    bool _cleared = true; // no part holds edges of its own: the last event to all was a clear
    // A copy being built: its walk, the tree it walks and the timer of its slices.
    struct PendingCopy {
        static constexpr int kRestarts = 3;
        std::optional<SelectedTextWalk> walk;
        quint64 generation = 0;
        int restarts = 0;
        std::unique_ptr<QTimer> slices;
    };
    std::unique_ptr<PendingCopy> _copy;
    bool _copiedSome = false;
    bool _dragging = false;
    QPointF _dragAt; // the pointer of the drag, in the host's widget coordinates
    QTimer _autoScroll;
    qint64 _lastDoubleClick = -1;
    QPointF _lastDoubleClickAt;
};

} // namespace boxes
