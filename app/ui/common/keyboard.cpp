#include "app/ui/common/keyboard.h"

#include "app/core/theme.h"
#include "app/ui/common/accessible_actions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <utility>

using namespace core;

namespace ui {

namespace {

const char* const defaultButtonProperty = "cfDefaultButton";
const char* const keyboardFocusProperty = "cfKeyboardFocus";
const char* const ownFocusRingProperty = "cfOwnFocusRing";

const char* const presserName = "cfPresser";

// What a pressable widget runs on Enter or Space; a child of the widget, found by its name.
class Presser final : public QObject {
public:
    Presser(QWidget* w, std::function<void()> press) : QObject(w), _press(std::move(press))
    {
        setObjectName(QString::fromLatin1(presserName));
    }
    static Presser* of(const QWidget* w)
    {
        return static_cast<Presser*>(w->findChild<QObject*>(QString::fromLatin1(presserName), Qt::FindDirectChildrenOnly));
    }
    void press() const { _press(); }

private:
    std::function<void()> _press;
};

// The frame follows its control's geometry and stays above it (QFocusFrame), in the window
// or the scroll area's viewport, so a tight parent does not clip it (app_style.cpp sets the
// style hints); at the edge of the window or a viewport it keeps inside. It paints a
// rounded ring at the outer edge of its margin, a gap away from the control: round for
// buttons, softly rounded for segments, fields and lists. The ring is in the text colour,
// which stands out from the primary fill of a selected segment or a filled button as well
// as from the background.
class FocusRing final : public QFocusFrame {
public:
    explicit FocusRing(QWidget* parent) : QFocusFrame(parent) { setObjectName(QStringLiteral("focusRing")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QWidget* target = widget();
        if (!target)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(currentTheme().cs.onSurface, focusRingWidth));
        p.setBrush(Qt::NoBrush);
        // Where the parent (a viewport, the window) has no room around the control, the
        // ring moves onto the control's edge rather than out of sight.
        QRectF area = rect();
        if (const QWidget* parent = parentWidget())
            area = area.intersected(QRectF(QPointF(-pos()), QSizeF(parent->size())));
        const qreal inset = focusRingWidth / 2.0;
        const QRectF ring = area.adjusted(inset, inset, -inset, -inset);
        const qreal half = ring.height() / 2;
        const bool segment = target->property("role").toString() == u"segment"; // square inner edges
        const qreal radius = segment ? 6.0 : qobject_cast<const QAbstractButton*>(target) ? qMin(half, 20.0) : qMin(half, 12.0);
        p.drawRoundedRect(ring, radius, radius);
    }
};

class KeyboardAids final : public QObject {
public:
    explicit KeyboardAids(QObject* parent) : QObject(parent) {}

    QWidget* target() const
    {
        if (_own)
            return _own;
        return _ring ? _ring->widget() : nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType()) {
                // A control hidden with the focus (a page that closed) hands it on as Tab would.
                _handedOn = !static_cast<QWidget*>(watched)->isVisible();
                if (_own == watched)
                    _own = nullptr;
                else if (target() == watched)
                    _ring->setWidget(nullptr);
            }
            break;
        case QEvent::MouseButtonPress:
            // A click hides the ring, also on a control that had the focus already or that a
            // click gives none.
            if (watched->isWidgetType()) {
                static_cast<QWidget*>(watched)->window()->setProperty(keyboardFocusProperty, false);
                _own = nullptr;
                if (_ring)
                    _ring->setWidget(nullptr);
            }
            break;
        case QEvent::KeyPress:
            _handedOn = false;
            if (watched->isWidgetType())
                return press(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)) ||
                       enter(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
            break;
        case QEvent::Polish:
            if (watched->metaObject() == &QScrollArea::staticMetaObject) // a frame: Tab goes to its controls
                static_cast<QWidget*>(watched)->setFocusPolicy(Qt::NoFocus);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(watched))
                plain->setTabChangesFocus(true);
            else if (auto* rich = qobject_cast<QTextEdit*>(watched))
                rich->setTabChangesFocus(true);
            break;
        case QEvent::Show:
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                startOnDefault(dialog);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void focusIn(QWidget* w, Qt::FocusReason reason)
    {
        // A focus handed on from a hidden control leaves the window as it was: a ring only
        // while the keyboard is in use.
        const bool tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        const bool handedOn = std::exchange(_handedOn, false) && tab;
        if (reason == Qt::MouseFocusReason)
            w->window()->setProperty(keyboardFocusProperty, false);
        else if (!handedOn && (tab || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason))
            w->window()->setProperty(keyboardFocusProperty, true);
        // The frame is a child of the control's parent: a window itself has no ring.
        _own = nullptr;
        const bool ringed = keyboardFocusSeen(w->window()) && !w->isWindow() && takesTab(w);
        if (!ringed || w->property(ownFocusRingProperty).toBool()) {
            if (_ring)
                _ring->setWidget(nullptr);
            if (ringed)
                _own = w;
            return;
        }
        if (!_ring)
            _ring = new FocusRing(w);
        _ring->setWidget(w);
    }

    // Whether Tab stops at `w`. A button of an exclusive group (a segment, a radio) is one
    // stop for the group: the toolkit gives it the Tab stop only after it took the focus.
    static bool takesTab(const QWidget* w)
    {
        if (w->focusPolicy() & Qt::TabFocus)
            return true;
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        return button && button->isCheckable() && (button->group() || button->autoExclusive()) &&
               w->focusPolicy() != Qt::NoFocus;
    }

    // Whether the focus last moved from the keyboard in `window`. A window that has not seen
    // it yet goes by the window it was opened over, so the first focus of the main window
    // shows no ring and a dialog opened from the keyboard shows one.
    static bool keyboardFocusSeen(const QWidget* window)
    {
        for (; window; window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
            const QVariant seen = window->property(keyboardFocusProperty);
            if (seen.isValid())
                return seen.toBool();
        }
        return false;
    }

    // Enter, Return or Space on a focused pressable widget runs what it does.
    static bool press(QWidget* w, QKeyEvent* key)
    {
        const bool pressKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        if (!pressKey || key->modifiers() & ~Qt::KeypadModifier || w != QApplication::focusWidget())
            return false;
        const Presser* presser = Presser::of(w);
        if (!presser)
            return false;
        if (!key->isAutoRepeat())
            presser->press();
        return true;
    }

    // A dialog that no field took the focus of, whose first Tab stop is a button (Cancel,
    // a "−"), gives the focus to its default button instead.
    static void startOnDefault(QDialog* dialog)
    {
        QWidget* focus = dialog->focusWidget();
        if (focus && focus != dialog)
            return;
        QWidget* first = dialog->nextInFocusChain();
        while (first != dialog && !(first->isVisibleTo(dialog) && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus)))
            first = first->nextInFocusChain();
        if (!qobject_cast<QAbstractButton*>(first))
            return;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->isDefault() && button->isVisibleTo(dialog) && button->isEnabled()) {
                button->setFocus(Qt::OtherFocusReason);
                return;
            }
    }

    // Enter on a focused button presses it (a dialog's own buttons do so themselves);
    // elsewhere it presses the default button of the nearest scope that has one.
    static bool enter(QWidget* w, QKeyEvent* key)
    {
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier ||
            key->isAutoRepeat() || w != QApplication::focusWidget())
            return false;
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button && !button->isCheckable()) {
            auto* push = qobject_cast<QPushButton*>(button);
            if (!button->isEnabled() || (push && (push->autoDefault() || push->isDefault())))
                return false; // a dialog's push button clicks on its own
            button->click();
            return true;
        }
        if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
            return false;
        for (QWidget* scope = w; scope; scope = scope->isWindow() ? nullptr : scope->parentWidget()) {
            auto* target = qobject_cast<QAbstractButton*>(scope->property(defaultButtonProperty).value<QObject*>());
            if (!target)
                continue;
            if (!target->isVisible() || !target->isEnabled())
                return false;
            target->click();
            return true;
        }
        return false; // a dialog presses its default button itself
    }

    QPointer<FocusRing> _ring; // it goes with the parent it was made in
    QPointer<QWidget> _own;    // a control that draws its ring itself
    bool _handedOn = false;    // the focus left a control that was hidden with it
};

KeyboardAids* aids = nullptr;

} // namespace

void installKeyboardAids()
{
    if (aids || !qApp)
        return;
    aids = new KeyboardAids(qApp);
    qApp->installEventFilter(aids);
}

void setDefaultButton(QWidget* scope, QAbstractButton* button)
{
    scope->setProperty(defaultButtonProperty, QVariant::fromValue(static_cast<QObject*>(button)));
    QObject::connect(button, &QObject::destroyed, scope, [scope] { scope->setProperty(defaultButtonProperty, {}); });
}

void setPressable(QWidget* w, std::function<void()> press)
{
    delete Presser::of(w);
    new Presser(w, std::move(press));
    w->setFocusPolicy(Qt::StrongFocus);
    renewAccessible(w); // a screen reader presses it too
}

bool isPressable(const QWidget* w)
{
    return Presser::of(w) != nullptr;
}

bool runPress(QWidget* w)
{
    const Presser* presser = Presser::of(w);
    if (presser)
        presser->press();
    return presser != nullptr;
}

void setSaveShortcut(QAbstractButton* save, bool on)
{
    const QKeySequence key = on ? QKeySequence(QKeySequence::Save) : QKeySequence();
    save->setShortcut(key);
    save->setToolTip(on ? save->text() + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')' : QString());
}

QWidget* focusRingTarget()
{
    return aids ? aids->target() : nullptr;
}

void drawOwnFocusRing(QWidget* w)
{
    w->setProperty(ownFocusRingProperty, true);
}

} // namespace ui
