#pragma once
// The cut screen's timeline: a horizontally scrolling strip that shows a video's edit
// recipe against time (ruler, markers, transitions, text lanes, audio tracks, cuts and
// the playhead) and edits it with the pointer.
//
// Model in: call sync(recipe, time, selection, zoom, revision) whenever any of them changed
// (after every edit, undo, redo, seek and selection change). The timeline keeps no recipe
// of its own, only the pointer given, which must stay valid until the next sync(); undo
// replaces the recipe object, so sync right after it. With a revision (a count of the
// recipe's changes, RecipeHistory::revision) the lanes are packed again only when the
// recipe or its revision changed, and a sync that moves only the playhead repaints only
// its old and new place.
//
// Signals out:
//  - seekRequested(t): move the playhead to t (already within [0, duration]);
//  - selectRequested(selection): make it the selection; none clears it;
//  - editRequested(key, change, t): one step of a drag. Record an undo step for `key`
//    unless the previous edit was recorded under the same key (every update of one
//    gesture carries one key, so a gesture is one undo step), run `change` on the current
//    recipe, sync(), and then, when `t` is given, seek to it.
// A press seeks (on the ruler or empty space, and clears the selection on empty space) or
// selects (on an item) at once; dragging scrubs, or moves and resizes texts, transitions
// and cuts, snapped to the playhead within 6 pixels, else to whole frames. It is the
// screen's Tab stop for playing and moving the playhead: Space and the arrow keys go on to
// the screen (they do not scroll the strip), and assistive technology reads what they do.
#include "app/ui/editing/cut_timeline_layout.h"

#include <QScrollArea>
#include <functional>
#include <optional>
#include <utility>

namespace promo {
class Recipe;
} // namespace promo

namespace editing_detail {

class TimelineCanvas;

class Timeline : public QScrollArea {
    Q_OBJECT
public:
    using RecipeChange = std::function<void(promo::Recipe&)>;
    using TypeName = std::function<QString(const QString& type)>;

    explicit Timeline(QWidget* parent = nullptr);
    ~Timeline() override;

    // The model; `recipe` may be null (nothing is shown). `zoom` below 1 counts as 1. No
    // `revision`: the recipe may have changed in any way.
    void sync(const promo::Recipe* recipe, double time, std::optional<ui::CutSelection> selection, double zoom,
              std::optional<quint64> revision = std::nullopt);
    // After a change of the words of one text item only (its times and everything else as
    // at the last sync): repaints that text's box, without laying the lanes out again.
    void textChanged(const ui::CutSelection& item);
    // The display name of a transition type (the type itself until set).
    void setTypeName(TypeName typeName);
    // The tallest the timeline's box becomes; taller lanes scroll vertically inside it.
    void setHeightLimit(int pixels);

    // The painted strip and its current geometry (none before a recipe is given).
    QWidget* canvas() const;
    const Lay* lay() const { return _lay ? &*_lay : nullptr; }

Q_SIGNALS:
    void seekRequested(double t);
    void selectRequested(std::optional<ui::CutSelection> selection);
    void editRequested(const QString& key, const editing_detail::Timeline::RecipeChange& change, std::optional<double> t);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Space and the arrows go on to the screen, which plays and moves the playhead.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TimelineCanvas;

    void retranslate();
    void relayout();
    // The pixels the playhead at `time` covers.
    QRect playheadArea(double time) const;
    void paintCanvas(QPainter& p, QRectF exposed) const;

    void pointerDown(QPointF p);
    void pointerMove(QPointF p);
    void pointerUp();

    void startGesture(QPointF p);
    void updateGesture(QPointF p, double dx);
    // The change and seek time of a drag by `dt` seconds, or none when it changes nothing.
    struct Edit {
        RecipeChange change;
        double t = 0;
    };
    std::optional<Edit> dragEdit(double dt) const;
    std::optional<Edit> textEdit(double dt) const;
    std::optional<Edit> transitionEdit(double dt) const;
    std::optional<Edit> cutEdit(double dt) const;
    double snap(double t) const;
    double clampTime(double t) const;

    TimelineCanvas* _canvas;
    const promo::Recipe* _recipe = nullptr;
    std::optional<quint64> _revision; // of the recipe the lanes were packed for
    double _time = 0;
    std::optional<ui::CutSelection> _selection;
    double _zoom = 1;
    TypeName _typeName;
    std::optional<Lay> _lay;
    int _heightLimit = QWIDGETSIZE_MAX;
    bool _lanesScroll = false; // the vertical scroll bar is shown

    // The gesture in progress.
    std::optional<TimelineHit> _target;
    double _dragged = 0;
    std::optional<std::pair<double, double>> _bounds;
    int _gestures = 0;

    // The pointer between press and release.
    std::optional<QPointF> _press;
    bool _dragging = false;
    double _lastX = 0;
};

} // namespace editing_detail
