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
// A host that lays out on demand has parts that are not laid out yet (`Box::hasPendingLayout`):
// all selected, the area selects each part as it joins, and a copy waits for the host's
// pending layout and then puts the whole text on the clipboard (the text a copy takes once
// all is laid out); a new selection before then drops that copy.
#include "boxes/selection.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>

class QTimer;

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
    // Puts the selected text on the clipboard (all selected while the host lays out: once it
    // is laid out); false when nothing was selected.
    bool copy();
    // Whether a copy waits for the host's pending layout.
    bool copyPending() const { return _copyWhenLaidOut != nullptr; }

    void add(Selectable* selectable) override;
    void remove(Selectable* selectable) override;
    bool joinsWhenReached() const override { return true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dispatchToAll(const SelectionEvent& event);
    // Sends `event` to the selectable holding the end edge and walks on as it answers.
    void extend(const SelectionEvent& event);
    bool pressTakenByBox(QPointF position) const;
    // A selection other than all of it from now on: a copy waiting for the layout is dropped.
    void selectionChanged();
    // While all is selected: joins (and so selects) what the host laid out since.
    void joinLaidOut();

    BoxHost* _host;
    // The registered selectables, each with the count of those added before it.
    QHash<Selectable*, quint64> _selectables;
    quint64 _added = 0;
    Selectable* _endHolder = nullptr;
    bool _allSelected = false;
    std::unique_ptr<QTimer> _copyWhenLaidOut;
    bool _dragging = false;
    qint64 _lastDoubleClick = -1;
    QPointF _lastDoubleClickAt;
};

} // namespace boxes
