#pragma once
// The top bar's pieces of the desktop shell: the calendar home tab, the project tabs
// (reordered by dragging) and the agents queue badge.
#include <QColor>
#include <QPoint>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class QHBoxLayout;
namespace ui {

class ElidedLabel;

class Spinner;

} // namespace ui

namespace shell_detail {

// The calendar home tab: icon and "Calendar"; a 3 px primary line on top while chosen.
class HomeTab : public QWidget {
    Q_OBJECT
public:
    explicit HomeTab(QWidget* parent = nullptr);
    void sync(bool chosen);
    bool chosen() const { return _chosen; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* _text;
    bool _chosen = false;
};

// What one project tab shows.
struct TabData {
    QString path;
    QString name;
    QColor color;
    bool selected = false;
    bool running = false; // a set of the project runs: spinner, never the badge
    bool ready = false;   // sets finished unseen
    bool operator==(const TabData&) const = default;
};

// One project tab, 110 to 220 px wide: spinner or ready badge, the name, and a 28 px slot
// holding the close button on the selected tab.
class ProjectTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int minWidth = 110;
    static constexpr int maxWidth = 220;
    static constexpr int closeSlot = 28;

    explicit ProjectTab(QWidget* parent = nullptr);
    void sync(const TabData& data);
    const TabData& data() const { return _data; }

    bool showsSpinner() const;
    bool showsBadge() const;
    QToolButton* closeButton() const { return _close; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();
    void closeRequested();
    void propertiesRequested();
    // Dragging: the pointer moved while pressed, and the release after it.
    void dragMoved(int dx);
    void dropped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TabData _data;
    ui::Spinner* _spinner;
    QLabel* _badge;
    ui::ElidedLabel* _name;
    QWidget* _slot;
    QToolButton* _close;
    QTimer* _longPress;
    std::optional<QPoint> _pressAt;
    bool _dragging = false;
};

// The project tabs in order with the add button after the last; a dragged tab follows the
// pointer and its drop asks for the move (from, to) with `to` its index after the move.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QToolButton* addButton, QWidget* parent = nullptr);
    // Remakes tabs only when their number changes; each tab is synced in place.
    void sync(const QList<TabData>& tabs);
    const QList<ProjectTab*>& tabs() const { return _tabs; }

Q_SIGNALS:
    void tapped(int index);
    void closeRequested(const QString& path);
    void propertiesRequested(const QString& path);
    void reorderRequested(int from, int to);

private:
    void follow(ProjectTab* tab, int dx);
    void drop(ProjectTab* tab);
    void orderTabChain();

    QHBoxLayout* _row;
    QList<ProjectTab*> _tabs;
    QToolButton* _add;
    int _dragStartX = 0;
};

// The agents queue badge: nothing with an empty queue; else a pill with the count (R, or
// "R · +W") behind a robot, or an amber pause mark that resumes the paused queue (on a
// click, Enter, Space or a screen reader's press).
class QueueBadge : public QWidget {
    Q_OBJECT
public:
    explicit QueueBadge(QWidget* parent = nullptr);
    void sync();
    QString count() const;
    bool pausedMark() const { return _paused; }

    // "R" or "R · +W"; empty when nothing runs or waits.
    static QString countText(int running, int waiting);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void resume();

    QLabel* _icon;
    QLabel* _count;
    QColor _color;
    bool _paused = false;
};

} // namespace shell_detail

namespace shell_detail {

// The top bar's ground: the surface colour with a thin line along its bottom edge.
class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 44;
    explicit TopBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An entry of the add button's menu: a colour dot, the project's name and its folder
// below; a tap triggers `action`.
class ProjectMenuItem : public QWidget {
    Q_OBJECT
public:
    ProjectMenuItem(const QColor& color, const QString& name, const QString& folder, QAction* action,
                    QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QAction* _action;
    bool _hover = false;
};

} // namespace shell_detail
