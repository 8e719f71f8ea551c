#pragma once
// The text selection across boxes: a selection area (such as the markdown view's) drives
// every selectable box below it with `SelectionEvent`s and reads back their geometry and
// selected text.
//
// How the parts meet:
// - The area owns a `SelectionRegistrar` and places it in `LayoutContext::selectionRegistrar`.
// - A box that can be selected derives from `Selectable` too and, in `performLayout`, calls
//   `setRegistrar(context.selectionRegistrar)`; a null registrar makes it unselectable. It
//   leaves the registrar in its destructor (`setRegistrar(nullptr)`; the base destructor does
//   it too, as a last resort), so a destroyed box gets no further events.
// - Positions in events are the host's (`BoxHost` coordinates: its root's, which are the
//   widget's until the host scrolls itself, `BoxHost::toContent`). After each layout the
//   host walks the laid-out tree (`Box::visitChildren`) and hands each selectable its origin
//   (`setHostOrigin`); `toLocal` turns an event's position into the box's own coordinates.
//   The origin does not come from painting, since a view may paint only its exposed part.
//   The same walk gives each selectable its place in the tree (`hostOrder`): a selection
//   area orders its selectables by it, which is the reading order of the laid-out boxes.
// - A registrar that joins selectables when reached (`joinsWhenReached`, a selection area)
//   is not added to at layout: the host's walk runs when the registrar first needs the
//   selectables after a layout (`BoxHost::placeSelectables`) and joins each one it places
//   (`join`); a paragraph makes its stretches only then. Until a selection reaches them, the
//   parts of a long text hold no selection state.
// - The box answers each event with a `SelectionResult`, keeps its `SelectionGeometry` with
//   `setGeometry` (listeners are told only on a change) and copies with `getSelectedContent`.
//
// Interface thread only; nothing here throws.
#include "boxes/shared_text.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace boxes {

class Selectable;

enum class SelectionEventType {
    selectAll,           // select everything
    clear,               // drop the selection
    selectWord,          // select the word at `position`
    selectParagraph,     // select the paragraph at `position`
    moveEdge,            // move `edge` to `position` (a drag)
    extendByStep,        // move `edge` one `granularity` step, `forward` or back (keyboard)
    extendInDirection,   // move `edge` as far as `direction` goes (keyboard)
};
enum class SelectionEdge { start, end };
enum class TextGranularity { character, word, paragraph, line, document };
enum class SelectionExtendDirection { forward, backward, nextLine, previousLine };

// One selection event; the fields its type does not use keep their defaults.
struct SelectionEvent {
    SelectionEventType type = SelectionEventType::clear;
    QPointF position;                 // host coordinates: word, paragraph and edge events
    SelectionEdge edge = SelectionEdge::end;
    bool forward = true;              // step events
    TextGranularity granularity = TextGranularity::character;
    SelectionExtendDirection direction = SelectionExtendDirection::forward;

    static SelectionEvent selectAll() { return {SelectionEventType::selectAll}; }
    static SelectionEvent clear() { return {SelectionEventType::clear}; }
    static SelectionEvent selectWord(QPointF position) { return {SelectionEventType::selectWord, position}; }
    static SelectionEvent selectParagraph(QPointF position) { return {SelectionEventType::selectParagraph, position}; }
    static SelectionEvent moveEdge(SelectionEdge edge, QPointF position)
    {
        return {SelectionEventType::moveEdge, position, edge};
    }
    static SelectionEvent extendByStep(SelectionEdge edge, bool forward, TextGranularity granularity)
    {
        return {SelectionEventType::extendByStep, {}, edge, forward, granularity};
    }
    static SelectionEvent extendInDirection(SelectionEdge edge, SelectionExtendDirection direction)
    {
        return {SelectionEventType::extendInDirection, {}, edge, true, TextGranularity::character, direction};
    }
    bool operator==(const SelectionEvent&) const = default;
};

// Where the selection goes on after an event: it continues after this object (next),
// before it (previous), ends inside it (end), or the event says nothing about it (none).
enum class SelectionResult { next, previous, end, none };

enum class SelectionStatus { none, collapsed, uncollapsed };
enum class SelectionHandleType { left, right };

// One end of the selection, in the object's own coordinates.
struct SelectionPoint {
    QPointF localPosition;
    double lineHeight = 0;
    SelectionHandleType handleType = SelectionHandleType::left;
    bool operator==(const SelectionPoint&) const = default;
};

struct SelectionGeometry {
    SelectionStatus status = SelectionStatus::none;
    bool hasContent = true;        // false when the object has nothing to select
    QList<QRectF> selectionRects;  // the highlight, own coordinates
    std::optional<SelectionPoint> startSelectionPoint, endSelectionPoint;
    bool operator==(const SelectionGeometry&) const = default;
};

// What a selection area implements. Selectables add and remove themselves through
// `Selectable::setRegistrar`; a registrar that goes before its selectables calls
// `setRegistrar(nullptr)` on each first.
class SelectionRegistrar {
public:
    virtual ~SelectionRegistrar() = default;
    virtual void add(Selectable* selectable) = 0;
    virtual void remove(Selectable* selectable) = 0;
    // False: `setRegistrar` adds at once. True: a selectable is added when its host's walk
    // reaches it (`Selectable::join`), which the registrar asks for before it uses them.
    virtual bool joinsWhenReached() const { return false; }
    // True while everything is selected: each selectable of this registrar paints and
    // copies itself whole whatever its own edges (`Selectable::selectedWhole`), so selecting
    // all visits none of them.
    virtual bool selectsAll() const { return false; }
};

// What a selectable box implements beside `Box`.
class Selectable {
public:
    Selectable() = default;
    Selectable(const Selectable&) = delete;
    Selectable& operator=(const Selectable&) = delete;
    virtual ~Selectable();

    // Brought up to date first where it is computed when asked for (a paragraph's stretch).
    const SelectionGeometry& value() const;
    // Told after every change of `value()`; the id removes it again.
    int addGeometryListener(std::function<void()> listener);
    void removeGeometryListener(int id);

    virtual SelectionResult dispatchSelectionEvent(const SelectionEvent& event) = 0;
    // The text a copy takes, or none when nothing is selected.
    virtual std::optional<QString> getSelectedContent() const = 0;
    // The object's rectangles, own coordinates.
    virtual QList<QRectF> boundingBoxes() const = 0;

    // This object's origin in the host's coordinates, as of the host's last layout.
    QPointF hostOrigin() const { return _hostOrigin; }
    void setHostOrigin(QPointF origin) { _hostOrigin = origin; }
    // A host position (an event's) in own coordinates.
    QPointF toLocal(QPointF hostPosition) const { return hostPosition - _hostOrigin; }
    // The path of child positions from the root to this object, as of the last layout;
    // compared lexicographically it orders selectables as laid out. Empty until placed.
    const QList<int>& hostOrder() const { return _hostOrder; }
    void setHostOrder(QList<int> order) { _hostOrder = std::move(order); }

    // The registrar it belongs to, as of its last layout; it has been added to it once joined.
    SelectionRegistrar* registrar() const { return _registrar; }
    bool joined() const { return _joined; }
    // Leaves the registrar it was in (when another) and belongs to `registrar` (none: stays
    // out), which it joins at once unless the registrar joins selectables when reached.
    void setRegistrar(SelectionRegistrar* registrar);
    // Joins the registrar it belongs to, when not yet joined (the host's walk calls it).
    void join();
    // Whether its registrar selects all (`SelectionRegistrar::selectsAll`): it shows and
    // copies all of itself, whatever its edges say.
    bool selectedWhole() const { return _registrar && _registrar->selectsAll(); }

protected:
    // Stores `geometry`; when it differs from the stored one, tells every listener, from a
    // copy of the list, so a listener may remove itself or others while being told.
    void setGeometry(const SelectionGeometry& geometry);
    // Told after it joined its registrar.
    virtual void joinedRegistrar() {}
    // Brings a geometry that is computed when asked for up to date (`setGeometry`).
    virtual void updateStaleGeometry() const {}
    // The geometry as last stored, not brought up to date.
    const SelectionGeometry& storedGeometry() const;

private:
    // What only an object that is selected or listened to holds: none for nearly every one.
    struct Watched {
        SelectionGeometry geometry;
        QList<std::pair<int, std::function<void()>>> listeners;
        int nextListenerId = 0;
    };
    Watched& watched();
    std::unique_ptr<Watched> _watched;
    QPointF _hostOrigin;
    QList<int> _hostOrder;
    SelectionRegistrar* _registrar = nullptr;
    bool _joined = false;
};

// Adds `part` to the text a copy takes, after `separator` when the text holds a part already.
inline void appendSelectedPart(std::optional<QString>& text, QStringView separator, const std::optional<QString>& part)
{
    if (!part)
        return;
    if (!text) {
        text = *part;
    } else {
        appendOwning(*text, separator);
        appendOwning(*text, *part);
    }
}

} // namespace boxes
