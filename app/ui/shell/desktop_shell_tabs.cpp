/*
 * Shows the tabs, the queue badge and the menu entries of the top bar and turns clicks, drags and
 * key presses on them into signals or calls. State comes in through sync(): TabStrip hands one
 * TabData to each ProjectTab, while QueueBadge reads SetQueue itself. Actions go the other way,
 * with a tab's bare signals leaving the strip as an index or a folder path. The strip's list of
 * tabs and its layout must keep the same order, as layout positions are taken from list positions.
 * Texts and the badge's colour are set only in sync(), so a change of language, theme or queue
 * needs another call.
 */
#include "app/ui/shell/desktop_shell_tabs.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/elided_label.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>

using namespace core;
using namespace promo;

namespace shell_detail {

namespace {

constexpr int kTopLine = 3;
// A left press held this long without a sideways drag asks for the tab's properties; released
// sooner, it is a tap.
constexpr int kLongPressMs = 600;
constexpr int kDragStart = 3; // px the pointer moves on a pressed tab before it drags

// An invalid `line` draws no line, which is how the home tab looks when it is not chosen. Project
// tabs pass their own colour in either state, so selection changes only their background.
void paintTab(QWidget* w, bool selected, const QColor& line)
{
    QPainter p(w);
    if (selected)
        p.fillRect(w->rect(), currentTheme().windowBackground);
    if (line.isValid())
        p.fillRect(QRect(0, 0, w->width(), kTopLine), line);
}

} // namespace

HomeTab::HomeTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeTab"));
    ui::setAccessibleRole(this, QAccessible::PageTab);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* row = new QHBoxLayout(this);
    // The top margin equals the painted line's height, so the icon and text never lie over it.
    row->setContentsMargins(14, kTopLine, 14, 0);
    row->setSpacing(6);
    row->addWidget(ui::iconLabel(QStringLiteral("calendar_month"), 18, this));
    _text = new ui::PlainLabel(this);
    ui::setTextSize(_text, 13);
    row->addWidget(_text);
    ui::setPressable(this, [this] { Q_EMIT tapped(); });
    // The text and the accessible name are set only in sync(), so without this call the tab would
    // start out blank.
    sync(false);
}

void HomeTab::sync(bool chosen)
{
    _chosen = chosen;
    _text->setText(l10n::tr(QStringLiteral("Календарь"), QStringLiteral("Calendar")));
    setAccessibleName(_text->text());
    ui::setAccessibleSelected(this, chosen);
    update();
}

void HomeTab::paintEvent(QPaintEvent*)
{
    paintTab(this, _chosen, _chosen ? currentTheme().cs.primary : QColor());
}

void HomeTab::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the tab and released outside it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

ProjectTab::ProjectTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("projectTab"));
    ui::setAccessibleRole(this, QAccessible::PageTab);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setMinimumWidth(minWidth);
    setMaximumWidth(maxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, kTopLine, 0, 0);
    row->setSpacing(6);
    _spinner = new ui::Spinner(11, 1.6, this);
    _spinner->setObjectName(QStringLiteral("tabSpinner"));
    _badge = ui::iconLabel(QStringLiteral("check_circle"), 14, this);
    _badge->setObjectName(QStringLiteral("readyBadge"));
    _badge->setStyleSheet(QStringLiteral("color: %1;").arg(ui::green.name()));
    _name = new ui::ElidedLabel(this);
    _name->setObjectName(QStringLiteral("tabName"));
    _slot = new QWidget(this);
    // The slot keeps its 28 px even while the close button is hidden, so the name does not change
    // width when the tab is selected or left.
    _slot->setFixedWidth(closeSlot);
    auto* slotRow = new QHBoxLayout(_slot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    _close = new QToolButton(_slot);
    _close->setObjectName(QStringLiteral("tabClose"));
    _close->setAutoRaise(true);
    _close->setIcon(ui::materialIcon(QStringLiteral("close"), 15));
    slotRow->addWidget(_close, 0, Qt::AlignCenter);
    row->addWidget(_spinner);
    row->addWidget(_badge);
    row->addWidget(_name, 1);
    row->addWidget(_slot);
    connect(_close, &QToolButton::clicked, this, &ProjectTab::closeRequested);
    ui::setPressable(this, [this] { Q_EMIT tapped(); });
    _longPress = new QTimer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, [this] {
        // Forgetting the press makes the release that follows return early, so a long press does
        // not also count as a tap.
        _pressAt.reset();
        Q_EMIT propertiesRequested();
    });
}

void ProjectTab::sync(const TabData& data)
{
    _data = data;
    // This must come before the accessible name is set below, which reads the badge's tooltip back
    // to say in words what the icon shows.
    _badge->setToolTip(l10n::tr(QStringLiteral("Ролики готовы"), QStringLiteral("Videos are ready")));
    _close->setToolTip(l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
    _spinner->setColor(data.color);
    _spinner->setVisible(data.running);
    // A running set wins over finished ones: with both flags on, only the spinner shows.
    _badge->setVisible(!data.running && data.ready);
    ui::setTextSize(_name, 13, data.selected ? QFont::DemiBold : QFont::Normal);
    _name->setText(data.name);
    setAccessibleName(!data.running && data.ready ? data.name + QStringLiteral(", ") + _badge->toolTip() : data.name);
    ui::setAccessibleSelected(this, data.selected);
    _close->setVisible(data.selected);
    setToolTip(data.path);
    // The size hint depends on the name and its weight, so the strip's layout has to ask for it
    // again.
    updateGeometry();
    update();
}

bool ProjectTab::showsSpinner() const
{
    // Visibility is asked relative to the tab, so the answer holds even while the window or the
    // strip is not on screen.
    return _spinner->isVisibleTo(this);
}

bool ProjectTab::showsBadge() const
{
    return _badge->isVisibleTo(this);
}

QSize ProjectTab::sizeHint() const
{
    const QSize inner = layout()->sizeHint(); // the name at its full width
    // A layout 80 px wide gives 110, one of 300 gives 220, and anything between keeps its own
    // width.
    return {std::clamp(inner.width(), minWidth, maxWidth), inner.height()};
}

void ProjectTab::paintEvent(QPaintEvent*)
{
    paintTab(this, _data.selected, _data.color);
}

void ProjectTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _pressAt = event->position().toPoint();
    _dragging = false;
    _longPress->start();
}

void ProjectTab::mouseMoveEvent(QMouseEvent* event)
{
    // No press is on record after a long press has fired, so moving on with the button still down
    // starts no drag.
    if (!_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance is in the tab's own coordinates. As the strip moves the tab under the pointer,
    // each later dx is only the step since the last move, not the whole way from the press.
    const int dx = event->position().toPoint().x() - _pressAt->x();
    // The threshold counts only until the drag begins: 2 px is ignored, 3 px starts it, and after
    // that even a 1 px step is passed on. Only sideways movement counts, so an upward slip leaves
    // the long press running.
    if (!_dragging && std::abs(dx) < kDragStart)
        return;
    _longPress->stop();
    _dragging = true;
    Q_EMIT dragMoved(dx);
}

void ProjectTab::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressAt)
        return;
    _longPress->stop();
    _pressAt.reset();
    // The flag is cleared before the signal goes out, and a release ends either as a drop or as a
    // tap, never both.
    if (std::exchange(_dragging, false))
        Q_EMIT dropped();
    else if (rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void ProjectTab::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    Q_EMIT propertiesRequested();
}

TabStrip::TabStrip(QToolButton* addButton, QWidget* parent) : QWidget(parent), _add(addButton)
{
    setObjectName(QStringLiteral("tabStrip"));
    ui::setAccessibleRole(this, QAccessible::PageTabList);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _add->setParent(this);
    _row->addWidget(_add, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the tabs and the add button together at the
    // left.
    _row->addStretch(1);
}

void TabStrip::sync(const QList<TabData>& tabs)
{
    // Tabs are dropped from the end whichever project was closed, since the loop below gives the
    // remaining ones their new data. With A, B, C and B closed, the third widget goes and the
    // second becomes C.
    while (_tabs.size() > tabs.size())
        delete _tabs.takeLast();
    while (_tabs.size() < tabs.size()) {
        auto* tab = new ProjectTab(this);
        // Tabs fill the row from position 0, so the count of tabs is the place just before the add
        // button.
        _row->insertWidget(int(_tabs.size()), tab);
        _tabs << tab;
        // The index and the path are looked up when the signal comes, not stored here, because a
        // drop moves the tab and a sync may give it another project.
        connect(tab, &ProjectTab::tapped, this, [this, tab] { Q_EMIT tapped(int(_tabs.indexOf(tab))); });
        connect(tab, &ProjectTab::closeRequested, this, [this, tab] { Q_EMIT closeRequested(tab->data().path); });
        connect(tab, &ProjectTab::propertiesRequested, this,
                [this, tab] { Q_EMIT propertiesRequested(tab->data().path); });
        connect(tab, &ProjectTab::dragMoved, this, [this, tab](int dx) { follow(tab, dx); });
        connect(tab, &ProjectTab::dropped, this, [this, tab] { drop(tab); });
    }
    for (qsizetype i = 0; i < tabs.size(); ++i)
        _tabs[i]->sync(tabs[i]);
    orderTabChain();
}

// Tab goes from the stop before the strip (the calendar tab) through the tabs as they
// stand, each followed by its close button, to "+": new tabs join the window's chain at its
// end, and a moved tab keeps its old place there.
void TabStrip::orderTabChain()
{
    const auto ours = [this](const QWidget* w) {
        for (const ProjectTab* tab : _tabs)
            if (w == tab || tab->isAncestorOf(w))
                return true;
        return false;
    };
    // Walks back from the add button to the nearest focusable widget outside the tabs, which
    // becomes the anchor for the new order. The focus chain is a ring, so the walk ends at the add
    // button at the latest.
    QWidget* previous = _add->previousInFocusChain();
    while (previous != _add && (ours(previous) || previous->focusPolicy() == Qt::NoFocus))
        previous = previous->previousInFocusChain();
    // Nothing else in the window takes focus, so there is no anchor and the chain stays as it is.
    if (previous == _add)
        return;
    for (ProjectTab* tab : _tabs) {
        setTabOrder(previous, tab);
        setTabOrder(tab, tab->closeButton());
        previous = tab->closeButton();
    }
    setTabOrder(previous, _add);
}

// The dragged tab is lifted out of the row's layout and follows the pointer.
void TabStrip::follow(ProjectTab* tab, int dx)
{
    if (tab->property("dragged").toBool() == false) {
        tab->setProperty("dragged", true);
        _dragStartX = tab->x();
    }
    // Adding the step brings the pressed point back under the pointer: pressed at 40 and now at
    // 50, a tab at x 200 moves to 210. The inner max keeps the upper bound from going below 0 when
    // the strip is narrower than the tab, as std::clamp needs ordered bounds.
    const int x = std::clamp(tab->x() + dx, 0, std::max(0, width() - tab->width()));
    tab->move(x, tab->y());
    tab->raise();
}

void TabStrip::drop(ProjectTab* tab)
{
    tab->setProperty("dragged", false);
    const int from = int(_tabs.indexOf(tab));
    const int centre = tab->geometry().center().x();
    int to = 0;
    // The new index is the number of other tabs whose centre lies left of the dragged one's. With
    // tabs of 110 px at 0, 110 and 220, the first one dropped at x 130 has its centre at 184, past
    // 164 but not 274, so it gets index 1.
    for (ProjectTab* other : _tabs)
        if (other != tab && other->geometry().center().x() < centre)
            ++to;
    // Makes the layout place its widgets again, so a tab dropped back at its old index also
    // returns to its place.
    _row->invalidate();
    if (from >= 0 && to != from) {
        _tabs.move(from, to);
        // The tab is taken out before it is put in, so `to` means the same position in the row as
        // in the list after its move.
        _row->removeWidget(tab);
        _row->insertWidget(to, tab);
        orderTabChain();
        // The strip is already in the new order here; the receiver has to reorder its own data to
        // match, or the next sync() puts the old order back.
        Q_EMIT reorderRequested(from, to);
    }
}

QueueBadge::QueueBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("queueBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::setPressable(this, [this] { resume(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 10, 3);
    row->setSpacing(4);
    _icon = ui::iconLabel(QString(), 16, this);
    _count = new ui::PlainLabel(this);
    _count->setObjectName(QStringLiteral("queueCount"));
    ui::setTextSize(_count, 12, QFont::DemiBold);
    row->addWidget(_icon);
    row->addWidget(_count);
    sync();
}

QString QueueBadge::countText(int running, int waiting)
{
    if (running == 0 && waiting == 0)
        return {};
    if (waiting == 0)
        return QString::number(running);
    // With none running and two waiting this gives "0 · +2"; the running count is never left out.
    return QString::number(running) + QStringLiteral(" · +") + QString::number(waiting);
}

void QueueBadge::sync()
{
    const SetQueue& q = SetQueue::instance();
    const int running = int(q.running().size());
    const int waiting = int(q.waiting().size());
    const QString text = countText(running, waiting);
    // An empty queue hides the badge even while it is paused.
    setVisible(!text.isEmpty());
    _paused = q.paused();
    _color = _paused ? ui::amber : currentTheme().cs.primary;
    _icon->setText(_paused ? QStringLiteral("pause_circle") : QStringLiteral("smart_toy"));
    const QString css = QStringLiteral("color: %1;").arg(_color.name());
    ui::setStyleSheetOnce(_icon, css);
    ui::setStyleSheetOnce(_count, css);
    _count->setText(text);
    setCursor(_paused ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(_paused ? Qt::StrongFocus : Qt::NoFocus); // a control only while it resumes
    const QString r = QString::number(running), m = QString::number(q.maxAgents()), w = QString::number(waiting);
    setToolTip(l10n::tr(QStringLiteral("Агентов работает: ") + r + QStringLiteral(" из ") + m + QStringLiteral(", ждут: ") + w,
                        QStringLiteral("Agents working: ") + r + QStringLiteral(" of ") + m + QStringLiteral(", waiting: ") + w));
    setAccessibleName(_paused ? l10n::tr(QStringLiteral("Очередь агентов на паузе — продолжить"),
                                         QStringLiteral("The agents' queue is paused — resume it"))
                              : toolTip());
    update();
}

QString QueueBadge::count() const
{
    // Tests the badge's own hidden flag, so the count can be read even when the window is not
    // shown.
    return isHidden() ? QString() : _count->text();
}

void QueueBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(_color, 0.15));
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
}

void QueueBadge::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        resume();
}

void QueueBadge::resume()
{
    // Clicks and key presses both end here, and on a queue that is not paused they do nothing. The
    // test uses the state of the last sync(), not the queue's present one.
    if (_paused)
        SetQueue::instance().resumeQueue();
}

} // namespace shell_detail

namespace shell_detail {

TopBar::TopBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(barHeight);
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ColorScheme& cs = currentTheme().cs;
    p.fillRect(rect(), cs.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), withOpacity(cs.onSurface, 0.08));
}

ProjectMenuItem::ProjectMenuItem(const QColor& color, const QString& name, const QString& folder, QAction* action,
                                 QWidget* parent)
    : QWidget(parent), _action(action)
{
    setObjectName(QStringLiteral("projectMenuItem"));
    setFixedHeight(48);
    setMinimumWidth(280);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(12);
    row->addWidget(new ui::ColorDot(color, 10, this));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* title = new ui::ElidedLabel(this);
    ui::setTextSize(title, 13, QFont::DemiBold);
    title->setText(name);
    auto* path = new ui::ElidedLabel(this, 1, ui::ElidedLabel::Tone::muted);
    ui::setTextSize(path, 11.5);
    path->setText(folder);
    path->setMaximumWidth(420);
    column->addWidget(title);
    column->addWidget(path);
    row->addLayout(column, 1);
}

void ProjectMenuItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The menu closes first; the action may open dialogs.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("QMenu")) {
            // The item must outlive this call, because _action is read from it right after;
            // entries may not be deleted the moment the menu hides.
            w->close();
            break;
        }
    _action->trigger();
}

void ProjectMenuItem::enterEvent(QEnterEvent*)
{
    _hover = true;
    update();
}

void ProjectMenuItem::leaveEvent(QEvent*)
{
    _hover = false;
    update();
}

void ProjectMenuItem::paintEvent(QPaintEvent*)
{
    if (!_hover)
        return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(currentTheme().cs.onSurface, 0.06));
}

} // namespace shell_detail
