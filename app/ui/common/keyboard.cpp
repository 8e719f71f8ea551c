#include "app/ui/common/keyboard.h"

#include "app/core/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

using namespace core;

namespace ui {

namespace {

const char* const defaultButtonProperty = "cfDefaultButton";
const char* const keyboardFocusProperty = "cfKeyboardFocus";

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

    QWidget* target() const { return _ring ? _ring->widget() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType() && target() == watched)
                _ring->setWidget(nullptr);
            break;
        case QEvent::KeyPress:
            if (watched->isWidgetType())
                return enter(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void focusIn(QWidget* w, Qt::FocusReason reason)
    {
        if (reason == Qt::MouseFocusReason)
            w->window()->setProperty(keyboardFocusProperty, false);
        else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason ||
                 reason == Qt::OtherFocusReason)
            w->window()->setProperty(keyboardFocusProperty, true);
        // The frame is a child of the control's parent: a window itself has no ring.
        if (!keyboardFocusSeen(w->window()) || w->isWindow() || !takesTab(w)) {
            if (_ring)
                _ring->setWidget(nullptr);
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

QWidget* focusRingTarget()
{
    return aids ? aids->target() : nullptr;
}

} // namespace ui
