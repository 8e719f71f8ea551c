/*
 * Turns a recipe, a playhead time, a selection and a zoom into a scrolling strip, and turns
 * pointer gestures on that strip into requests. sync() stores the model and relayout() builds the
 * geometry from it; painting, hit testing and drag arithmetic then read that same geometry. The
 * recipe is held as a pointer to const, so a drag is sent out as a function for the receiver to
 * run, and its result shows here after the next sync(). A press passes through startGesture(),
 * which records the target and its original times, and movement passes through updateGesture(),
 * which measures from those times. Slots connected to the signals may call sync() straight away,
 * so values needed from the layout are read before emitting.
 */
#include "app/ui/editing/cut_timeline.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/editing/cut_timeline_painter.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

using namespace core;
using namespace promo;

namespace editing_detail {

namespace tld {

constexpr double kMinLength = 0.1; // the shortest a resized text or cut becomes
// Added to the lanes' height so that the horizontal scroll bar does not cover the lowest lane: 86
// pixels of lanes make a box of 100.
constexpr int kScrollBarRoom = 14;

// v within [lo, hi]; none when the limits cross (the edge cannot move).
std::optional<double> within(double v, double lo, double hi)
{
    // Crossed limits are answered here because std::clamp is undefined for them. A text that ends
    // at 0.05 has no room for a start edge: the upper limit is 0.05 - 0.1, below 0.
    if (lo > hi)
        return std::nullopt;
    return std::clamp(v, lo, hi);
}

// Checked after clamping, since a NaN passes through std::clamp unchanged and would otherwise be
// written into the recipe.
bool finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace tld

// The painted strip; it hands painting and the pointer to the timeline.
class TimelineCanvas : public QWidget {
public:
    explicit TimelineCanvas(Timeline* timeline) : QWidget(timeline), _timeline(timeline)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        _timeline->paintCanvas(p, event->rect());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            _timeline->pointerDown(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A move event names no single button in button(), so the buttons held down are tested
        // instead.
        if (event->buttons() & Qt::LeftButton)
            _timeline->pointerMove(event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            _timeline->pointerUp();
    }

private:
    Timeline* _timeline;
};

Timeline::Timeline(QWidget* parent) : QScrollArea(parent), _canvas(new TimelineCanvas(this))
{
    setFrameShape(QFrame::NoFrame);
    // relayout() sizes the canvas itself; a resizable widget would be stretched to the viewport
    // and the zoom would be lost.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // shown by relayout() when the lanes need it
    viewport()->setAutoFillBackground(false);
    setWidget(_canvas);
    setFixedHeight(86 + tld::kScrollBarRoom);
    retranslate();
}

Timeline::~Timeline() = default;

QWidget* Timeline::canvas() const { return _canvas; }

void Timeline::retranslate()
{
    setAccessibleName(l10n::tr(QStringLiteral("Таймлайн"), QStringLiteral("Timeline")));
    setAccessibleDescription(l10n::tr(QStringLiteral("Пробел — воспроизвести или остановить, стрелки — кадр назад или вперёд, с Shift — секунда"),
                                      QStringLiteral("Space plays or pauses, the arrows move a frame back or forward, with Shift a second")));
    _canvas->update(); // transition names may follow the language
}

void Timeline::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        _canvas->update();
}

void Timeline::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // An ignored key event travels on to the parent widget, while the base class would use the
        // arrows to scroll.
        event->ignore(); // to the screen
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void Timeline::sync(const Recipe* recipe, double time, std::optional<ui::CutSelection> selection, double zoom,
                    std::optional<quint64> revision)
{
    // A comparison with NaN is false, so NaN takes the same branch as a zoom below 1.
    zoom = zoom > 1 ? zoom : 1; // also when it is not a number
    // Without a revision nothing proves that the recipe is unchanged, so this is false and the
    // lanes are packed again.
    const bool same = _lay && recipe == _recipe && revision && revision == _revision && zoom == _zoom;
    if (same) {
        if (selection != _selection) {
            _selection = std::move(selection);
            _time = time;
            _canvas->update();
        } else if (time != _time) {
            // The old place is marked before _time changes, the new one after; leaving out the
            // first would leave the old line on the strip.
            _canvas->update(playheadArea(_time));
            _time = time;
            _canvas->update(playheadArea(_time));
        }
        return;
    }
    // A change of zoom alone keeps _lay, and relayout() then reuses its packed lanes at the new
    // width.
    if (recipe != _recipe || !revision || revision != _revision)
        _lay.reset(); // the lanes are packed again
    _recipe = recipe;
    _revision = revision;
    _time = time;
    _selection = std::move(selection);
    _zoom = zoom;
    relayout();
}

// Needs a layout. For a line at x 100.3 the area starts at 93 and covers pixels 93 to 107, which
// holds the marker from 94.3 to 106.3.
QRect Timeline::playheadArea(double time) const
{
    // The line 1.6 pixels wide and the marker 12 wide at its top, a pixel more for the edges.
    const double x = _lay->x(time);
    return QRect(int(std::floor(x - 7)), 0, 15, _canvas->height());
}

void Timeline::textChanged(const ui::CutSelection& item)
{
    if (!_lay || !_recipe)
        return;
    const std::optional<RecipeText> text = _recipe->text(item.ref());
    if (!text)
        return;
    for (const LaidText& laid : _lay->laidTexts()) {
        // Laid texts are matched by the address of their object, the same key the lanes are stored
        // under. A text without times is not among them, so nothing is repainted for it.
        if (laid.object == &text->object()) {
            _canvas->update(TimelinePainter::textArea(_lay->laidRect(laid)));
            return;
        }
    }
}

void Timeline::setTypeName(TypeName typeName)
{
    _typeName = std::move(typeName);
    _canvas->update();
}

void Timeline::setHeightLimit(int pixels)
{
    if (pixels == _heightLimit)
        return;
    _heightLimit = pixels;
    relayout();
}

void Timeline::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

// A new layout over the canvas width max(A, zoom × A); the scroll bar keeps its place.
void Timeline::relayout()
{
    if (!_recipe) {
        _lay.reset();
        _canvas->setFixedSize(viewport()->width(), 86);
        _canvas->update();
        return;
    }
    // The box is as tall as the lanes, up to the limit; beyond it they scroll vertically, and
    // the canvas is as wide as the room left beside that scroll bar. The lanes' height does
    // not depend on the width, so the layout is built again only when the bar comes or goes.
    const int limit = std::max(_heightLimit, 86 + tld::kScrollBarRoom);
    for (int pass = 0; pass < 2; ++pass) {
        // Measured from the whole box, not the viewport, because the viewport still reflects the
        // scroll bar policy set by the previous layout.
        const double visible = width() - (_lanesScroll ? verticalScrollBar()->sizeHint().width() : 0);
        // With a box 800 wide, a scroll bar of 14 and zoom 2, the canvas is (800 - 14) × 2 = 1572
        // pixels. The cap is the largest size Qt gives a widget.
        const int canvasWidth = int(std::min(std::round(std::max(visible, 0.0) * _zoom), double(QWIDGETSIZE_MAX)));
        if (_lay)
            _lay = Lay(*_lay, canvasWidth); // the same recipe: its lanes stay
        else
            _lay.emplace(*_recipe, canvasWidth);
        const int height = int(std::ceil(_lay->height()));
        const bool scroll = height + tld::kScrollBarRoom > limit;
        // The first pass may find that the bar comes or goes, which changes the width, so a second
        // pass lays out again. The second pass is always applied, so the loop cannot flip back and
        // forth.
        if (scroll != _lanesScroll && pass == 0) {
            _lanesScroll = scroll;
            continue;
        }
        setVerticalScrollBarPolicy(_lanesScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        _canvas->setFixedSize(canvasWidth, height);
        // Lanes 290 high need 304 with the bar's room; under a limit of 300 the box stays at 300
        // and the lanes scroll.
        setFixedHeight(std::min(height + tld::kScrollBarRoom, limit));
        break;
    }
    _canvas->update();
}

void Timeline::paintCanvas(QPainter& p, QRectF exposed) const
{
    if (!_lay)
        return;
    // The painter and its colours are made afresh for each paint, so a theme change needs no more
    // than a repaint.
    const TimelinePainter painter(*_lay, _time, _selection, TimelineColors::of(ThemeX::current()), _typeName,
                                  _canvas->font());
    painter.paint(p, QSizeF(_canvas->width(), _lay->height()), exposed);
}

// ---- pointer

void Timeline::pointerDown(QPointF p)
{
    _press = p;
    _dragging = false;
    startGesture(p); // a tap seeks or selects at once
}

void Timeline::pointerMove(QPointF p)
{
    if (!_press)
        return;
    if (!_dragging) {
        // Only a horizontal movement starts a drag; the pointer going up or down stays a tap.
        if (std::abs(p.x() - _press->x()) < QApplication::startDragDistance())
            return;
        _dragging = true;
        _lastX = _press->x();
        // The gesture starts again from the press point, not from where the pointer is now. The
        // tap may have caused a sync, so the target and its times are read from the present
        // layout, under a new gesture number.
        startGesture(*_press);
    }
    // On the first step _lastX is the press position, so the distance spent on reaching the drag
    // threshold counts too: a press at 100 and a move to 112 gives 12.
    const double dx = p.x() - _lastX;
    _lastX = p.x();
    updateGesture(p, dx);
}

void Timeline::pointerUp()
{
    _press.reset();
    _dragging = false;
    _target.reset();
}

// Signals may sync (and so replace the layout): all that is read from it comes first.
void Timeline::startGesture(QPointF p)
{
    if (!_lay)
        return;
    const TimelineHit hit = _lay->hit(p);
    _dragged = 0;
    ++_gestures;
    _target = hit;
    // Holds the item's start and end as they were when the gesture began. It stays empty for audio
    // tracks, the ruler and empty space.
    _bounds.reset();
    if (hit.part == TimelinePart::ruler || hit.part == TimelinePart::none) {
        const double t = _lay->tAt(p.x());
        Q_EMIT seekRequested(t);
        if (hit.part == TimelinePart::none)
            Q_EMIT selectRequested(std::nullopt);
        return;
    }
    const RecipeItemRef ref = hit.item().ref();
    if (hit.kind == u"text") {
        if (const auto text = _recipe->text(ref))
            _bounds = {text->start(), text->end()};
    } else if (hit.kind == u"tr") {
        if (const auto tr = _recipe->transition(ref))
            _bounds = {tr->at(), tr->at() + tr->dur()};
    } else if (hit.kind == u"cut") {
        const std::vector<RecipeCut> cuts = _recipe->cuts();
        // A cut has no id of its own; the hit carries its position in the list as a decimal
        // number.
        const size_t i = hit.id.toUInt();
        if (i < cuts.size())
            _bounds = {cuts[i].from(), cuts[i].to()};
    }
    Q_EMIT selectRequested(hit.item());
}

void Timeline::updateGesture(QPointF p, double dx)
{
    if (!_target || !_lay)
        return;
    if (_target->part == TimelinePart::ruler || _target->part == TimelinePart::none) {
        const double t = _lay->tAt(p.x());
        Q_EMIT seekRequested(t);
        return;
    }
    // The total distance is kept, not the last step, and is applied to the original times. Steps
    // smaller than a frame therefore add up instead of being rounded away: 30 pixels at 60 pixels
    // a second is 0.5 s.
    _dragged += dx;
    // The scale is 0 when the strip is too narrow to show time, and a distance cannot be turned
    // into seconds.
    if (_lay->pps() <= 0)
        return;
    const std::optional<Edit> edit = dragEdit(_dragged / _lay->pps());
    if (!edit)
        return;
    const QString key = QStringLiteral("drag:%1").arg(_gestures);
    // Read before the signal, whose receiver may replace the layout.
    const double t = clampTime(edit->t);
    Q_EMIT editRequested(key, edit->change, t);
}

std::optional<Timeline::Edit> Timeline::dragEdit(double dt) const
{
    if (_target->kind == u"text")
        return textEdit(dt);
    if (_target->kind == u"tr")
        return transitionEdit(dt);
    if (_target->kind == u"cut")
        return cutEdit(dt);
    return std::nullopt; // audio tracks are only selected
}

std::optional<Timeline::Edit> Timeline::textEdit(double dt) const
{
    const RecipeItemRef id = _target->item().ref();
    const std::optional<RecipeText> text = _recipe->text(id);
    if (!text)
        return std::nullopt;
    const auto [a, b] = _bounds.value_or(std::pair(0.0, 0.0));
    const double duration = _lay->duration();
    if (_target->part == TimelinePart::start) {
        // The other edge stays put. For a text from 2 to 5, a drag of 4 s asks for 6 and gets 4.9,
        // the shortest length before the end.
        const std::optional<double> start = tld::within(snap(a + dt), 0, b - tld::kMinLength);
        if (!start || !tld::finite({*start}))
            return std::nullopt;
        // The change captures the reference and plain numbers, and looks the text up in the recipe
        // it is given. If the text is gone by then, nothing happens.
        return Edit{[id, v = *start](Recipe& r) {
                        if (auto t = r.text(id))
                            t->setStart(v);
                    },
                    text->start() + 0.05};
    }
    if (_target->part == TimelinePart::end) {
        const std::optional<double> end = tld::within(snap(b + dt), a + tld::kMinLength, duration);
        if (!end || !tld::finite({*end}))
            return std::nullopt;
        return Edit{[id, v = *end](Recipe& r) {
                        if (auto t = r.text(id))
                            t->setEnd(v);
                    },
                    text->end() - 0.05};
    }
    const double length = b - a;
    // Only the start is snapped; the end follows at the original length. A 3 s text in a 10 s
    // video can start at 7 at the latest. The inner max keeps the limits in order when the text is
    // longer than the video.
    const double s = std::clamp(snap(a + dt), 0.0, std::max(duration - length, 0.0));
    if (!tld::finite({s, s + length}))
        return std::nullopt;
    return Edit{[id, s, length](Recipe& r) {
                    if (auto t = r.text(id)) {
                        t->setStart(s);
                        t->setEnd(s + length);
                    }
                },
                text->start() + 0.4};
}

std::optional<Timeline::Edit> Timeline::transitionEdit(double dt) const
{
    const RecipeItemRef id = _target->item().ref();
    const std::optional<RecipeTransition> tr = _recipe->transition(id);
    if (!tr)
        return std::nullopt;
    const double a = _bounds ? _bounds->first : 0;
    // A transition is moved whole and keeps its duration: one of 1 s in a 10 s video starts at 9
    // at the latest.
    const double at = std::clamp(snap(a + dt), 0.0, std::max(_lay->duration() - tr->dur(), 0.0));
    if (!tld::finite({at}))
        return std::nullopt;
    return Edit{[id, at](Recipe& r) {
                    if (auto t = r.transition(id))
                        t->setAt(at);
                },
                tr->at() + tr->dur() / 2};
}

std::optional<Timeline::Edit> Timeline::cutEdit(double dt) const
{
    const size_t index = _target->id.toUInt();
    const std::vector<RecipeCut> cuts = _recipe->cuts();
    if (index >= cuts.size())
        return std::nullopt;
    const RecipeCut& cut = cuts[index];
    const auto [a, b] = _bounds.value_or(std::pair(0.0, 0.0));
    const double duration = _lay->duration();
    // Cuts are looked up by position when the change runs.
    const auto withCut = [index](std::function<void(RecipeCut&)> write) {
        return [index, write = std::move(write)](Recipe& r) {
            std::vector<RecipeCut> list = r.cuts();
            if (index < list.size())
                write(list[index]);
        };
    };
    if (_target->part == TimelinePart::start) {
        const std::optional<double> from = tld::within(snap(a + dt), 0, b - tld::kMinLength);
        if (!from || !tld::finite({*from}))
            return std::nullopt;
        return Edit{withCut([v = *from](RecipeCut& c) { c.setFrom(v); }), cut.from()};
    }
    if (_target->part == TimelinePart::end) {
        const std::optional<double> to = tld::within(snap(b + dt), a + tld::kMinLength, duration);
        if (!to || !tld::finite({*to}))
            return std::nullopt;
        return Edit{withCut([v = *to](RecipeCut& c) { c.setTo(v); }), cut.to()};
    }
    const double length = b - a;
    // As with texts, the start is snapped and the original length kept, so moving a cut does not
    // alter how much it spans.
    const double s = std::clamp(snap(a + dt), 0.0, std::max(duration - length, 0.0));
    if (!tld::finite({s, s + length}))
        return std::nullopt;
    return Edit{withCut([s, length](RecipeCut& c) {
                    c.setFrom(s);
                    c.setTo(s + length);
                }),
                cut.from()};
}

// The playhead within 6 pixels, else the nearest whole frame.
double Timeline::snap(double t) const
{
    // Compared in pixels, so the pull of the playhead covers less time as the zoom grows: 6 pixels
    // are 0.1 s at 60 pixels a second. The playhead's time is returned exactly, even between two
    // frames.
    if (std::abs(_lay->x(t) - _lay->x(_time)) < Lay::edgeGrab)
        return _time;
    const int fps = _recipe->fps();
    // At 30 frames a second 1.24 becomes 37 / 30, about 1.233. A rate of 0 gives NaN here, which
    // the finite() checks in the edit methods turn into no edit.
    return std::round(t * fps) / fps;
}

double Timeline::clampTime(double t) const { return std::clamp(t, 0.0, _lay->duration()); }

} // namespace editing_detail
