/*
 * Tells assistive technology what the program's widgets are and lets it act on them. The setters
 * store roles, row actions and drawn items on the widget itself, then drop the accessibility
 * interface Qt has cached for it. When Qt next needs one, actionsFactory reads what was stored and
 * picks the wrapper class. Wrappers whose contents are drawn make child interfaces by index
 * through ItemCache, and those look up their data on each call. Actions pass through actFor, which
 * queues them and checks the widget again before they run. None of this takes effect until
 * installAccessibleActions has registered the factory.
 */
#include "app/ui/common/accessible_actions.h"

#include "app/ui/common/keyboard.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QHash>
#include <QKeySequence>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

namespace ui {

namespace {

// The first two name dynamic properties: actionsFactory reads the role, ControlAccessible the
// selected flag. The other two name Given children and must differ, since a widget may own one of
// each and give() replaces by name.
const char* const roleProperty = "cfAccessibleRole";
const char* const selectedProperty = "cfAccessibleSelected";
const char* const rowActionsName = "cfRowActions";
const char* const drawnItemsName = "cfDrawnItems";

using ActionsOf = std::function<QList<RowAction>(const QModelIndex&)>;

// What a widget was given for assistive technology (its rows' actions, the items it
// draws): a child object of the widget, found by its name.
template<typename T>
class Given final : public QObject {
public:
    static void give(QObject* owner, const char* name, T value)
    {
        // The old value goes first, as two children of one name would leave find() returning the
        // earlier one. On the first call find() gives null and the delete does nothing.
        delete find(owner, name);
        new Given(owner, name, std::move(value));
    }
    static const Given* find(const QObject* owner, const char* name)
    {
        // Only direct children are searched, so what was given to a widget nested inside `owner`
        // is not taken for the owner's. The cast is a dynamic_cast because a class template can't
        // carry Q_OBJECT, which qobject_cast would need.
        return dynamic_cast<const Given*>(
            owner->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly));
    }

    // Pointers to this are handed out by rowActionsOf and drawnItemsOf; they hold until the next
    // give() of the same name or the owner's end, so they are fetched for each use and not kept.
    const T value;

private:
    Given(QObject* owner, const char* name, T value) : QObject(owner), value(std::move(value))
    {
        setObjectName(QString::fromLatin1(name));
    }
};

// Null means that no actions were ever given, which is how actionsFactory tells a list to wrap
// from one it leaves to Qt.
const ActionsOf* rowActionsOf(const QObject* view)
{
    const auto* given = Given<ActionsOf>::find(view, rowActionsName);
    return given ? &given->value : nullptr;
}

const DrawnItems* drawnItemsOf(const QObject* w)
{
    const auto* given = Given<DrawnItems>::find(w, drawnItemsName);
    return given ? &given->value : nullptr;
}

// Runs `act` for `w` on the next turn of the event loop, so that the screen reader's call
// returns before what the action opens (a menu or a dialog may wait in a loop of its own),
// unless a modal dialog blocks `w` when asked or when run, or `w` is disabled or gone then.
void actFor(QWidget* w, std::function<void()> act)
{
    // Checked here so that a blocked widget queues nothing, and again in the queued call because a
    // dialog may open in between.
    if (behindModal(w))
        return;
    QMetaObject::invokeMethod(
        w,
        [w = QPointer<QWidget>(w), act = std::move(act)] {
            // `act` may hold a bare pointer to `w`, as the presses of ControlAccessible and
            // ButtonAccessible do, so the QPointer must be tested before `act` runs.
            if (w && w->isEnabled() && !behindModal(w))
                act();
        },
        Qt::QueuedConnection);
}

// What QAccessibleWidget offers besides (the focus), run as actFor runs the others.
void otherAction(QWidget* w, const QString& name)
{
    // Any other name is ignored. The queued call tests `w` before this lambda uses it.
    if (name == QAccessibleActionInterface::setFocusAction())
        actFor(w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

// The plain text of a label with `&` marks: without the marks, `&&` as one `&`.
QString withoutMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps over the mark and copies what follows it: "&Save" gives "Save", "A && B" gives "A
        // & B". An `&` at the very end marks nothing and is kept, so "R&" stays "R&".
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Alt and the marked letter of a label ("&Save": Alt+S), empty without one.
QString mnemonicKey(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // The letter is upper-cased because Qt::Key values for Latin letters are the codes of the
        // capitals: "&save" and "&Save" both give Alt+S.
        if (text[i + 1] != u'&')
            return QKeySequence(QKeyCombination(Qt::ALT, Qt::Key(text[i + 1].toUpper().unicode())))
                .toString(QKeySequence::NativeText);
        // Skips the second `&` of a pair. Without it "A &&B" would be read as marking B and give
        // Alt+B.
        ++i;
    }
    return {};
}

// An item a widget draws (a list's row, a tab): a leaf whose parent is the widget, with
// the actions the subclass gives it.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(QWidget* owner, int index) : _owner(owner), _index(index) {}

    int index() const { return _index; }

    // An item has no QObject of its own; the way back to the widget is parent(), which
    // ItemCache::indexOf relies on.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _owner ? _owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(_owner.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    // The cast matters: with two base classes the action part lies at another address than the
    // object's start, and the caller takes the returned pointer as that part.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QStringList actionNames() const override
    {
        QStringList names;
        for (const RowAction& a : actions())
            names << a.name;
        return names;
    }
    QString localizedActionName(const QString& name) const override
    {
        // Only the press action has a translation in Qt; the other names come from the RowAction
        // and are shown as they are.
        return name == pressAction() ? QAccessibleActionInterface::localizedActionName(name) : name;
    }
    void doAction(const QString& name) override
    {
        // The list is built anew, so an action that no longer applies is not found and nothing
        // happens. Of two actions with one name the first runs. Each subclass returns an empty
        // list once its widget is gone, so actFor is never reached with a null owner.
        for (const RowAction& a : actions())
            if (a.name == name) {
                actFor(_owner, a.run);
                return;
            }
    }

protected:
    // What the item does now, the first being what a click does.
    virtual QList<RowAction> actions() const = 0;

    // Turns null when the widget is destroyed; the subclasses' isValid() and actions() test it
    // before they touch the widget.
    QPointer<QWidget> _owner;
    const int _index;
};

// The interfaces of a widget's items by index: made when first asked for, registered with
// Qt's cache (the bridge knows them by their ids), deleted together.
class ItemCache {
public:
    ItemCache() = default;
    // A copy would hold the same ids and both destructors would delete the same interfaces.
    ItemCache(const ItemCache&) = delete;
    ItemCache& operator=(const ItemCache&) = delete;
    ~ItemCache() { forget(); }

    template<typename Make>
    QAccessibleInterface* get(int index, Make make) const
    {
        // An index asked for twice gets the same object, so the id the bridge has learnt stays
        // good until forget(). The caller checks the range first; nothing here does.
        const auto it = _ids.constFind(index);
        if (it != _ids.constEnd())
            return QAccessible::accessibleInterface(*it);
        QAccessibleInterface* made = make();
        // Registering hands the object over to Qt's cache. Only its id is kept here, and forget()
        // deletes the object through that id.
        _ids.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    void forget() const
    {
        for (const QAccessible::Id id : std::as_const(_ids))
            QAccessible::deleteAccessibleInterface(id);
        _ids.clear();
    }
    // The index of `child` when it is an item of `parent`, else -1.
    static int indexOf(const QAccessibleInterface* child, const QAccessibleInterface* parent)
    {
        // The parent is compared as well as the type, since an item of another list or tab bar
        // would otherwise answer with an index that means nothing here.
        const auto* item = dynamic_cast<const ItemAccessible*>(child);
        return item && item->parent() == parent ? item->index() : -1;
    }

private:
    // Mutable because the wrappers fill it from child(), which Qt declares const.
    mutable QHash<int, QAccessible::Id> _ids;
};

// One thing a widget draws itself (a chip): a push button doing what a click on it does.
class DrawnAccessible final : public ItemAccessible {
public:
    DrawnAccessible(QWidget* owner, int index) : ItemAccessible(owner, index) {}

    // The count is read at each call, so an item past the end of a list that has shrunk turns
    // invalid by itself; with 3 items left, index 3 fails and index 2 holds.
    bool isValid() const override { return items() && _index < items()->count(); }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? items()->name(_index) : QString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = items()->rect(_index);
        // The item's rectangle is in the widget's coordinates, while accessibility rectangles are
        // in screen coordinates; only the corner needs mapping, the size stays.
        return QRect(_owner->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !_owner->isVisible();
        // The visible region leaves out what a parent clips or a sibling covers, so an item
        // scrolled out of sight counts as offscreen while the widget itself is visible.
        s.offscreen = !_owner->visibleRegion().intersects(items()->rect(_index));
        s.disabled = !_owner->isEnabled();
        return s;
    }

private:
    const DrawnItems* items() const { return _owner ? drawnItemsOf(_owner) : nullptr; }
    QList<RowAction> actions() const override
    {
        return isValid() && _owner->isEnabled() ? items()->actionsOf(_index) : QList<RowAction>();
    }
};

// One row of a list with row actions.
class RowAccessible final : public ItemAccessible {
public:
    RowAccessible(QListView* view, int row) : ItemAccessible(view, row) {}

    bool isValid() const override
    {
        const QListView* v = view();
        // Rows are counted under the view's root index, which need not be the model's top level;
        // modelIndex() builds its index from the same root.
        return v && v->model() && _index < v->model()->rowCount(v->rootIndex());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        // May be an invalid index when the row or the model is gone; data() on it yields an empty
        // variant, so the texts come out empty without a separate check.
        const QModelIndex i = modelIndex();
        switch (t) {
        case QAccessible::Name: {
            const QString name = i.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? i.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return i.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = view()->visualRect(modelIndex());
        // visualRect() is relative to the viewport, not to the view, whose frame would shift the
        // result.
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const QModelIndex i = modelIndex();
        const QRect r = view()->visualRect(i);
        s.invisible = !view()->isVisible();
        s.offscreen = !view()->viewport()->visibleRegion().intersects(r);
        s.disabled = !(i.flags() & Qt::ItemIsEnabled) || !view()->isEnabled();
        s.focusable = view()->focusPolicy() != Qt::NoFocus;
        s.focused = view()->hasFocus() && view()->currentIndex() == i;
        // A model can mark rows as chosen through its own role, apart from the view's selection. A
        // valid value, even false, makes the row selectable; either a true value or the view's
        // selection makes it selected.
        const QVariant chosen = i.data(accessibleSelectedRole);
        s.selectable = chosen.isValid() || (i.flags() & Qt::ItemIsSelectable);
        s.selected = chosen.toBool() || (view()->selectionModel() && view()->selectionModel()->isSelected(i));
        return s;
    }




private:
    QModelIndex modelIndex() const
    {
        return view() && view()->model() ? view()->model()->index(_index, view()->modelColumn(), view()->rootIndex()) : QModelIndex();
    }

    QList<RowAction> actions() const override
    {
        const ActionsOf* of = view() ? rowActionsOf(view()) : nullptr;
        // The row's flags count as well as the view: a disabled row offers no actions even in an
        // enabled list. The same test guards doAction, which searches this list.
        if (!of || !isValid() || !view()->isEnabled() || !(modelIndex().flags() & Qt::ItemIsEnabled))
            return {};
        return (*of)(modelIndex());
    }

    QListView* view() const { return static_cast<QListView*>(_owner.data()); }
};

// A list with row actions: its rows are its children. A row's interface lives until the
// rows come, go or move, as Qt's own lists keep theirs.
class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // The connections have the view as their context but capture this object. renewAccessible can
    // delete it while the view lives on, and a later model signal would then call into freed
    // memory.
    ~ListAccessible() override { unwatch(); }

    int childCount() const override
    {
        const QListView* v = view();
        return v->model() ? v->model()->rowCount(v->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Must come before the lookup, so that after a change of model no row made for the earlier
        // one is returned.
        watch();
        return _rows.get(index, [&] { return new RowAccessible(view(), index); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return ItemCache::indexOf(child, this);
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QListView* v = view();
        const QModelIndex at = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
        // Passes through child(), so the row is the same object that navigation by index yields; a
        // point below the last row gives null.
        return at.isValid() ? child(at.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QListView* v = view();
        return v->hasFocus() && v->currentIndex().isValid() ? child(v->currentIndex().row()) : nullptr;
    }

    void doAction(const QString& name) override
    {
        otherAction(widget(), name);
    }

private:
    QListView* view() const { return static_cast<QListView*>(widget()); }

    // The rows' interfaces follow the view's model (which it may be given after this was
    // made): rows that come, go or move forget them.
    void watch() const
    {
        QAbstractItemModel* model = view()->model();
        // The usual case: child() is called often, and the signals are connected again only when
        // the view has another model.
        if (model == _watched)
            return;
        unwatch();
        _rows.forget();
        _watched = model;
        if (!model)
            return;
        const auto forget = [this] { _rows.forget(); };
        QListView* v = view();
        // Every one of these can put different data behind a row number, and a row interface knows
        // only its number. Sorting, for instance, arrives as layoutChanged with the row count
        // unchanged.
        _watch << QObject::connect(model, &QAbstractItemModel::rowsInserted, v, forget)
               << QObject::connect(model, &QAbstractItemModel::rowsRemoved, v, forget)
               << QObject::connect(model, &QAbstractItemModel::rowsMoved, v, forget)
               << QObject::connect(model, &QAbstractItemModel::layoutChanged, v, forget)
               << QObject::connect(model, &QAbstractItemModel::modelReset, v, forget);
    }
    void unwatch() const
    {
        for (const QMetaObject::Connection& c : std::as_const(_watch))
            QObject::disconnect(c);
        _watch.clear();
    }

    ItemCache _rows;
    mutable QPointer<QAbstractItemModel> _watched;
    mutable QList<QMetaObject::Connection> _watch;
};

// One tab of a tab bar: pressed, it becomes the current tab, as a click makes it.
class TabAccessible final : public ItemAccessible {
public:
    TabAccessible(QTabBar* bar, int index) : ItemAccessible(bar, index) {}

    bool isValid() const override { return bar() && _index < bar()->count(); }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString name = bar()->accessibleTabName(_index);
            // A tab's accessible name goes before its label, whose `&` marks are taken out so that
            // they are not read aloud.
            return name.isEmpty() ? withoutMnemonic(bar()->tabText(_index)) : name;
        }
        return t == QAccessible::Description ? bar()->tabToolTip(_index) : QString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = bar()->tabRect(_index);
        return QRect(bar()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !bar()->isVisible() || !bar()->isTabVisible(_index);
        s.offscreen = !bar()->visibleRegion().intersects(bar()->tabRect(_index));
        s.disabled = !bar()->isEnabled() || !bar()->isTabEnabled(_index);
        s.selectable = true;
        s.selected = bar()->currentIndex() == _index;
        s.focusable = bar()->focusPolicy() != Qt::NoFocus;
        // The bar holds the keyboard focus, not the tab, so focus is reported on the current tab.
        s.focused = s.selected && bar()->hasFocus();
        return s;
    }

private:
    QList<RowAction> actions() const override
    {
        // Uses state(), which also covers a disabled single tab in an enabled bar.
        if (!isValid() || state().disabled)
            return {};
        // The action runs on a later turn of the event loop, when tabs may have been closed or
        // disabled, so index and state are checked again. With tab 2 pressed and only 2 tabs left
        // by then, nothing happens.
        return {{pressAction(), [bar = QPointer<QTabBar>(bar()), tab = _index] {
                     if (bar && tab < bar->count() && bar->isTabEnabled(tab))
                         bar->setCurrentIndex(tab);
                 }}};
    }

    QTabBar* bar() const { return static_cast<QTabBar*>(_owner.data()); }
};

// A tab bar: its tabs are its children, each interface kept while the bar has as many tabs.
class TabBarAccessible final : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

    int childCount() const override { return bar()->count(); }

    // Without a name of its own, the bar is named by its current tab (the stop Tab reads).
    QString text(QAccessible::Text t) const override
    {
        QString str = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && str.isEmpty())
            if (QAccessibleInterface* current = child(bar()->currentIndex()))
                str = current->text(t);
        return str;
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Only the count is compared: going from 3 tabs to 2 drops all the interfaces. A move
        // keeps the count, and the kept ones then read the tab now at their index.
        if (_madeAt != childCount()) { // tabs came or went: each index may be another tab
            _tabs.forget();
            _madeAt = childCount();
        }
        return _tabs.get(index, [&] { return new TabAccessible(bar(), index); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return ItemCache::indexOf(child, this);
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        return child(bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y))));
    }

    QAccessibleInterface* focusChild() const override
    {
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

    void doAction(const QString& name) override { otherAction(widget(), name); }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    ItemCache _tabs;
    mutable int _madeAt = -1; // the number of tabs the interfaces were made at
};

// A widget the program draws itself: of the role it was given (a button when it is only
// pressable); a page tab selectable, selected while its property says so; a pressable one
// presses on its first action.
class ControlAccessible final : public QAccessibleWidget {
public:
    // The role is fixed at construction, which is why setAccessibleRole has to renew the interface
    // after storing a new one.
    ControlAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::PageTab) {
            s.selectable = true;
            s.selected = widget()->property(selectedProperty).toBool();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // The press goes before the inherited actions, because the first action stands for a
        // click.
        if (isPressable(widget()) && widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        QWidget* w = widget();
        if (name == pressAction())
            actFor(w, [w] { runPress(w); });
        else
            otherAction(w, name);
    }

    // The things it draws, when it has any, are its children.
    int childCount() const override
    {
        // Drawn items replace the widget's real children here and in child(), indexOfChild() and
        // childAt(). The four must choose by the same test, or a child found by one would be
        // unknown to another.
        const DrawnItems* items = drawnItemsOf(widget());
        return items ? items->count() : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        if (!drawnItemsOf(widget()))
            return QAccessibleWidget::child(index);
        if (index < 0 || index >= childCount())
            return nullptr;
        return _drawn.get(index, [&] { return new DrawnAccessible(widget(), index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return drawnItemsOf(widget()) ? ItemCache::indexOf(child, this) : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const DrawnItems* items = drawnItemsOf(widget());
        if (!items)
            return QAccessibleWidget::childAt(x, y);
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        // Where rectangles overlap, the item with the lowest index wins.
        for (int i = 0; i < items->count(); ++i)
            if (items->rect(i).contains(at))
                return child(i);
        return nullptr;
    }

private:
    ItemCache _drawn;
};

// A button: pressed, toggled or its menu opened as a click or its arrow would.
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        const QAbstractButton* b = button();
        // A menu is looked for before checkability, so a checkable button with a menu is reported
        // as a menu button. actionNames() and doAction() follow this role, so a change here also
        // changes what can be done.
        if (const auto* pb = qobject_cast<const QPushButton*>(b); pb && pb->menu())
            return QAccessible::ButtonMenu;
        // A tool button in this mode has a separate arrow, so it offers both a press and a menu;
        // in the other modes the menu is its one action.
        if (const auto* tb = qobject_cast<const QToolButton*>(b); tb && tb->menu())
            return tb->popupMode() == QToolButton::MenuButtonPopup ? QAccessible::ButtonDropDown : QAccessible::ButtonMenu;
        if (b->isCheckable()) {
            // A button group overrides autoExclusive: a checkable button in a non-exclusive group
            // is a check box even with autoExclusive set.
            const bool exclusive = b->group() ? b->group()->exclusive() : b->autoExclusive();
            return exclusive ? QAccessible::RadioButton : QAccessible::CheckBox;
        }
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        QString str;
        if (t == QAccessible::Name) {
            str = widget()->accessibleName();
            if (str.isEmpty())
                str = withoutMnemonic(button()->text());
        } else if (t == QAccessible::Accelerator) {
            const auto* pb = qobject_cast<const QPushButton*>(button());
            // The default button is announced with Enter, even when its label has a marked letter.
            str = pb && pb->isDefault() ? QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText)
                                        : mnemonicKey(button()->text());
        }
        // Whatever was not found above, and every other kind of text, comes from Qt's own widget
        // interface.
        return str.isEmpty() ? QAccessibleWidget::text(t) : str;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton* b = button();
        s.checkable = b->isCheckable();
        s.checked = b->isChecked();
        s.pressed = b->isDown();
        if (const auto* pb = qobject_cast<const QPushButton*>(b)) {
            s.defaultButton = pb->isDefault();
            s.hasPopup = pb->menu() != nullptr;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            switch (role()) {
            case QAccessible::ButtonMenu:
                names << showMenuAction();
                break;
            case QAccessible::ButtonDropDown:
                names << pressAction() << showMenuAction();
                break;
            default:
                // A checkable button offers toggle in place of press, though doAction() accepts
                // either name and clicks for both.
                names << (button()->isCheckable() ? toggleAction() : pressAction());
                break;
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        QAbstractButton* b = button();
        if (name == showMenuAction()) {
            // Looked up again when run, since a push button may have lost its menu while the call
            // was queued.
            actFor(b, [b] {
                if (auto* pb = qobject_cast<QPushButton*>(b); pb && pb->menu())
                    pb->showMenu();
                else if (auto* tb = qobject_cast<QToolButton*>(b))
                    tb->showMenu();
            });
        } else if (name == pressAction() && role() == QAccessible::ButtonMenu) {
            // On a pure menu button a press means opening the menu, so the request is sent round
            // through the branch above.
            doAction(showMenuAction());
        } else if (name == pressAction() || name == toggleAction()) {
            actFor(b, [b] { b->click(); });
        } else {
            otherAction(b, name);
        }
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Qt calls this with the class names up the object's inheritance until a factory answers. The name
// is ignored, as the first call already decides by the object itself; null leaves the widget to
// Qt's other factories.
QAccessibleInterface* actionsFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    const QVariant role = w->property(roleProperty);
    // An explicit role wins over all the tests below, even for a button, a list or a tab bar,
    // which then lose their special wrappers.
    if (role.isValid())
        return new ControlAccessible(w, QAccessible::Role(role.toInt()));
    if (isPressable(w) || drawnItemsOf(w))
        return new ControlAccessible(w, QAccessible::Button);
    if (auto* view = qobject_cast<QListView*>(w); view && rowActionsOf(view))
        return new ListAccessible(view);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return new ButtonAccessible(b);
    if (auto* bar = qobject_cast<QTabBar*>(w))
        return new TabBarAccessible(bar);
    return nullptr;
}

} // namespace

// Can be called again to replace the actions. `actionsOf` must hold a callable function, since the
// rows check only that one was given, and it must outlast no more than the view, which owns it.
void setRowActions(QListView* view, std::function<QList<RowAction>(const QModelIndex&)> actionsOf)
{
    Given<ActionsOf>::give(view, rowActionsName, std::move(actionsOf));
    renewAccessible(view);
}

// Call it after the new data is stored, since the factory reads that data when the next interface
// is made. Deleting a wrapper also deletes the item interfaces in its ItemCache. The query makes
// an interface if there was none.
void renewAccessible(QWidget* w)
{
    // Qt makes an interface at each accessibility event of a widget (its name set, say),
    // whether a screen reader listens or not, and keeps it while the widget lives.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setDrawnItems(QWidget* w, DrawnItems items)
{
    Given<DrawnItems>::give(w, drawnItemsName, std::move(items));
    renewAccessible(w);
}

void setAccessibleRole(QWidget* w, QAccessible::Role role)
{
    w->setProperty(roleProperty, int(role));
    renewAccessible(w);
}

void setAccessibleSelected(QWidget* w, bool selected)
{
    // An unset property reads as false, so a first call with false announces nothing, and repeated
    // calls don't make the screen reader speak again.
    if (w->property(selectedProperty).toBool() == selected)
        return;
    // Set before the event is sent: the event says only that the selected state changed, and its
    // new value is read back through ControlAccessible::state().
    w->setProperty(selectedProperty, selected);
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(w, changed);
    QAccessible::updateAccessibility(&event);
}

bool behindModal(const QWidget* w)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !w)
        return false;
    // parentWidget() also crosses from a window to its parent, so a widget in a dialog opened from
    // the modal one is not counted as blocked.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == modal)
            return false;
    if (modal->windowModality() != Qt::WindowModal)
        return true;
    // A window-modal dialog blocks the windows it stands over.
    for (const QWidget* p = modal->parentWidget(); p; p = p->parentWidget())
        if (p->window() == w->window())
            return true;
    return false;
}

void installAccessibleActions()
{
    // Qt asks the factory installed last first, so this one goes before those already there. An
    // interface made earlier stays cached until its widget is renewed.
    QAccessible::installFactory(actionsFactory);
}

} // namespace ui
