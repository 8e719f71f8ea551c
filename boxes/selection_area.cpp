#include "boxes/selection_area.h"

#include "boxes/box_host.h"
#include "boxes/selected_text_walk.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace boxes {

SelectionArea::SelectionArea(BoxHost* host, QWidget* parent) : QWidget(parent), _host(host)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host);
    setFocusPolicy(Qt::ClickFocus);
    host->setFocusProxy(this);
    host->setDefaultCursor(Qt::IBeamCursor);
    host->installEventFilter(this);
    host->setSelectionRegistrar(this);
    _autoScroll.setInterval(kAutoScrollMilliseconds);
    connect(&_autoScroll, &QTimer::timeout, this, &SelectionArea::autoScrollStep);
}

SelectionArea::~SelectionArea()
{
    if (_host) {
        _host->removeEventFilter(this);
        _host->setSelectionRegistrar(nullptr);
        _host->setDefaultCursor(std::nullopt);
    }
    const QList<Selectable*> left = _selectables.keys();
    for (Selectable* s : left)
        s->setRegistrar(nullptr);
}

void SelectionArea::add(Selectable* selectable)
{
    if (_selectables.contains(selectable))
        return;
    _selectables.insert(selectable, _added++);
}

void SelectionArea::remove(Selectable* selectable)
{
    _selectables.remove(selectable);
    if (_endHolder == selectable)
        _endHolder = nullptr;
}

namespace {

// Selection order: by place in the tree, equal places by the order of joining.
bool before(const std::pair<Selectable*, quint64>& a, const std::pair<Selectable*, quint64>& b)
{
    const QList<int>& x = a.first->hostOrder();
    const QList<int>& y = b.first->hostOrder();
    if (x != y)
        return std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend());
    return a.second < b.second;
}

} // namespace

QList<Selectable*> SelectionArea::ordered() const
{
    // The host's walk joins what the last layout laid out. A selectable it never reached
    // (inside a box that does not list it as a child) has no place and takes no part.
    // Equal places keep the order the selectables joined in.
    _host->placeSelectables();
    QList<std::pair<Selectable*, quint64>> placed;
    for (auto it = _selectables.cbegin(); it != _selectables.cend(); ++it) {
        if (!it.key()->hostOrder().isEmpty())
            placed.append({it.key(), it.value()});
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return before(a, b); });
    QList<Selectable*> out;
    out.reserve(placed.size());
    for (const auto& entry : placed)
        out << entry.first;
    return out;
}

void SelectionArea::dispatchToAll(const SelectionEvent& event)
{
    _endHolder = nullptr;
    Selectable* lastBefore = nullptr;
    for (Selectable* s : ordered()) {
        const SelectionResult r = s->dispatchSelectionEvent(event);
        if (r == SelectionResult::end && !_endHolder)
            _endHolder = s;
        else if (r == SelectionResult::next)
            lastBefore = s;
    }
    if (!_endHolder)
        _endHolder = lastBefore;
    _cleared = event.type == SelectionEventType::clear;
    _host->update();
}

void SelectionArea::selectAll()
{
    // Nothing is visited: every part reads the state where it paints and copies.
    dropCopy();
    _allSelected = true;
    _host->update();
}

bool SelectionArea::selectsAll() const { return _allSelected; }

void SelectionArea::leaveAll(bool keepAsEdges)
{
    if (!_allSelected)
        return;
    _allSelected = false;
    if (!keepAsEdges) {
        _host->update();
        return;
    }
    // The selection goes on from all of it: every placed part selects all of itself now, and
    // the end goes to the first in order that ends there, else to the last that passes it on.
    _host->placeSelectables();
    const SelectionEvent event = SelectionEvent::selectAll();
    std::optional<std::pair<Selectable*, quint64>> ends, passes;
    const QHash<Selectable*, quint64> all = _selectables; // shared, kept as it is if one joins now
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key()->hostOrder().isEmpty())
            continue;
        const std::pair<Selectable*, quint64> entry{it.key(), it.value()};
        const SelectionResult r = it.key()->dispatchSelectionEvent(event);
        if (r == SelectionResult::end && (!ends || before(entry, *ends)))
            ends = entry;
        else if (r == SelectionResult::next && (!passes || before(*passes, entry)))
            passes = entry;
    }
    _endHolder = ends ? ends->first : passes ? passes->first : nullptr;
    _cleared = false;
    _host->update();
}

void SelectionArea::selectionChanged(bool fromAll)
{
    leaveAll(fromAll);
    dropCopy();
}

void SelectionArea::clearSelection()
{
    const bool wasAll = _allSelected;
    selectionChanged(false);
    // All was selected over a cleared selection: no part holds edges of its own.
    if (!(wasAll && _cleared))
        dispatchToAll(SelectionEvent::clear());
    _endHolder = nullptr;
}

void SelectionArea::selectWord(QPointF position)
{
    selectionChanged(false);
    dispatchToAll(SelectionEvent::selectWord(position));
}

void SelectionArea::selectParagraph(QPointF position)
{
    selectionChanged(false);
    dispatchToAll(SelectionEvent::selectParagraph(position));
}

void SelectionArea::startDrag(QPointF position, bool extend)
{
    selectionChanged(extend);
    if (!extend) {
        dispatchToAll(SelectionEvent::clear());
        dispatchToAll(SelectionEvent::moveEdge(SelectionEdge::start, position));
    }
    dispatchToAll(SelectionEvent::moveEdge(SelectionEdge::end, position));
}

void SelectionArea::dragTo(QPointF position) { dispatchToAll(SelectionEvent::moveEdge(SelectionEdge::end, position)); }

void SelectionArea::extend(const SelectionEvent& event)
{
    selectionChanged(true);
    const QList<Selectable*> order = ordered();
    qsizetype at = order.indexOf(_endHolder);
    if (at < 0)
        return;
    const SelectionResult r = order[at]->dispatchSelectionEvent(event);
    if (r == SelectionResult::next || r == SelectionResult::previous) {
        // Across the boundary: the end edge goes into the neighbour, at its near end for a
        // character step and below or above the caret for a line.
        const bool forward = r == SelectionResult::next;
        const qsizetype to = at + (forward ? 1 : -1);
        if (to < 0 || to >= order.size())
            return;
        Selectable* neighbour = order[to];
        const QList<QRectF> boxes = neighbour->boundingBoxes();
        if (boxes.isEmpty())
            return;
        const QRectF edge = forward ? boxes.front() : boxes.back();
        const QPointF nearEnd = neighbour->hostOrigin() + QPointF(forward ? edge.left() : edge.right(), edge.center().y());
        QPointF target = nearEnd;
        const auto caret = order[at]->value().endSelectionPoint;
        if (event.type == SelectionEventType::extendInDirection && caret)
            target.setX(order[at]->hostOrigin().x() + caret->localPosition.x());
        // The selection comes from beyond the near end, unless the neighbour holds its start.
        if (!neighbour->value().startSelectionPoint)
            neighbour->dispatchSelectionEvent(SelectionEvent::moveEdge(SelectionEdge::start, nearEnd));
        neighbour->dispatchSelectionEvent(SelectionEvent::moveEdge(SelectionEdge::end, target));
        _endHolder = neighbour;
    }
    _host->update();
}

void SelectionArea::extendByCharacter(bool forward)
{
    extend(SelectionEvent::extendByStep(SelectionEdge::end, forward, TextGranularity::character));
}

void SelectionArea::extendByLine(bool down)
{
    extend(SelectionEvent::extendInDirection(SelectionEdge::end, down ? SelectionExtendDirection::nextLine
                                                                      : SelectionExtendDirection::previousLine));
}

QString SelectionArea::selectedText() const
{
    // Walked from the root, so the separators come from the structure, not from where the
    // parts stand on the screen.
    SelectedTextWalk walk(_host->root(), *this);
    walk.step(QDeadlineTimer(QDeadlineTimer::Forever));
    return walk.text();
}

bool SelectionArea::copy()
{
    dropCopy();
    const BoxPtr& root = _host->root();
    if (!root)
        return false;
    _copy = std::make_unique<PendingCopy>();
    _copy->walk.emplace(root, *this);
    _copy->generation = _host->treeGeneration();
    if (copySlice()) // a short text: on the clipboard now
        return _copiedSome;
    _copy->slices = std::make_unique<QTimer>();
    connect(_copy->slices.get(), &QTimer::timeout, this, [this] {
        if (_copy)
            copySlice();
    });
    _copy->slices->start(0);
    return true;
}

bool SelectionArea::copySlice()
{
    const BoxPtr& root = _host->root();
    // All of it waits for the host to lay out the rest (in its own slices).
    const bool waits = !root || (_allSelected && root->hasPendingLayout());
    if (_copy->slices)
        _copy->slices->setInterval(waits ? 20 : 0);
    if (waits)
        return false;
    if (_copy->generation != _host->treeGeneration()) { // the boxes walked may be gone: again
        _copy->walk.emplace(root, *this);
        _copy->generation = _host->treeGeneration();
        ++_copy->restarts;
    }
    // After a few new starts (a plan that keeps changing) the rest is taken at once.
    const bool atOnce = _copy->restarts >= PendingCopy::kRestarts;
    if (!_copy->walk->step(atOnce ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(kCopySliceMilliseconds)))
        return false;
    const QString text = _copy->walk->text();
    dropCopy();
    _copiedSome = !text.isEmpty();
    if (_copiedSome)
        QGuiApplication::clipboard()->setText(text);
    return true;
}

void SelectionArea::dropCopy()
{
    if (!_copy)
        return;
    if (QTimer* slices = _copy->slices.release()) { // it may be the sender of the call running now
        slices->stop();
        slices->disconnect(this);
        slices->deleteLater();
    }
    _copy.reset();
}

bool SelectionArea::pressTakenByBox(QPointF position) const
{
    const BoxPtr& root = _host->root();
    const auto shape = root ? root->cursor(position) : std::nullopt;
    return shape && *shape == Qt::PointingHandCursor;
}

bool SelectionArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _host)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPointF at = _host->toContent(e->position());
        if (e->button() != Qt::LeftButton || pressTakenByBox(at))
            break;
        setFocus(Qt::MouseFocusReason);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const bool triple = _lastDoubleClick >= 0 && now - _lastDoubleClick <= QGuiApplication::styleHints()->mouseDoubleClickInterval()
                            && (at - _lastDoubleClickAt).manhattanLength() < 6;
        _lastDoubleClick = -1;
        if (triple) {
            selectParagraph(at);
        } else {
            startDrag(at, e->modifiers() & Qt::ShiftModifier);
            _dragging = true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (_dragging && (e->buttons() & Qt::LeftButton)) {
            _dragAt = e->position();
            dragTo(_host->toContent(e->position()));
            // Past the top or bottom of a host that scrolls itself: it scrolls on meanwhile.
            if (autoScrollBy() != 0 && !_autoScroll.isActive())
                _autoScroll.start();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _dragging = false;
        _autoScroll.stop();
        break;
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPointF at = _host->toContent(e->position());
        if (e->button() != Qt::LeftButton || pressTakenByBox(at))
            break;
        _dragging = false;
        _autoScroll.stop();
        selectWord(at);
        _lastDoubleClick = QDateTime::currentMSecsSinceEpoch();
        _lastDoubleClickAt = at;
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionArea::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event->key() == Qt::Key_Escape) {
        clearSelection();
    } else if (event->modifiers() & Qt::ShiftModifier
               && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        extendByCharacter(event->key() == Qt::Key_Right);
    } else if (event->modifiers() & Qt::ShiftModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        extendByLine(event->key() == Qt::Key_Down);
    } else if (_host->scrollByKey(*event)) {
        // A host that scrolls itself took it; one that fits, or at its end, passes it on.
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

double SelectionArea::autoScrollBy() const
{
    if (!_dragging || !_host->scrolls())
        return 0;
    // As far past the edge as the pointer is, a screen at most per step.
    const double y = _dragAt.y(), h = _host->height();
    const double past = y < 0 ? y : y > h ? y - h : 0;
    return std::clamp(past, -h, h);
}

void SelectionArea::autoScrollStep()
{
    const double by = autoScrollBy();
    const double before = _host->scrollTop();
    if (by != 0)
        _host->setScrollTop(before + by);
    if (by == 0 || _host->scrollTop() == before) {
        _autoScroll.stop();
        return;
    }
    dragTo(_host->toContent(_dragAt));
}

} // namespace boxes
