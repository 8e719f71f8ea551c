#include "app/ui/common/accessible_names.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

namespace {

const char* const givenProperty = "cfNameFromTooltip"; // the name this filter gave

class AccessibleNames final : public QObject {
public:
    explicit AccessibleNames(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange || event->type() == QEvent::Polish)
            if (auto* button = qobject_cast<QAbstractButton*>(watched))
                name(button);
        return false;
    }

private:
    static void name(QAbstractButton* button)
    {
        const QString given = button->property(givenProperty).toString();
        if (!button->accessibleName().isEmpty() && button->accessibleName() != given)
            return; // the screen's own
        const QString tip = button->text().isEmpty() ? button->toolTip() : QString();
        button->setAccessibleName(tip);
        button->setProperty(givenProperty, tip);
    }
};

// An icon label as assistive technology sees it: a picture with the name it means.
class IconAccessible final : public QAccessibleWidget {
public:
    explicit IconAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QString given = widget()->accessibleName();
        return given.isEmpty() ? widget()->toolTip() : given;
    }
};

QAccessibleInterface* iconFactory(const QString& className, QObject* object)
{
    if (className != u"ui::IconLabel" || !object->isWidgetType())
        return nullptr;
    return new IconAccessible(static_cast<QWidget*>(object));
}

// The viewport of a text field reads as the field (its name and description): a screen
// reader that lands on it (the focus of a click in the text) says what the field is for.
class ViewportAccessible final : public QAccessibleWidget {
public:
    explicit ViewportAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name && t != QAccessible::Description)
            return QAccessibleWidget::text(t);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(widget()->parentWidget());
        return field ? field->text(t) : QString();
    }
};

QAccessibleInterface* viewportFactory(const QString& className, QObject* object)
{
    if (className != u"QWidget" || object->objectName() != u"qt_scrollarea_viewport")
        return nullptr;
    QObject* field = object->parent();
    if (!qobject_cast<QPlainTextEdit*>(field) && !qobject_cast<QTextEdit*>(field))
        return nullptr;
    return new ViewportAccessible(static_cast<QWidget*>(object));
}

} // namespace

void installAccessibleNames()
{
    static AccessibleNames* names = nullptr;
    if (names || !qApp)
        return;
    names = new AccessibleNames(qApp);
    qApp->installEventFilter(names);
    QAccessible::installFactory(iconFactory);
    QAccessible::installFactory(viewportFactory);
    installAccessibleActions(); // asked first: over Qt's own buttons and lists
}

QString accessibleNameOf(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace ui
