#include "app/ui/common/accessible_names.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEvent>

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

} // namespace

void installAccessibleNames()
{
    static AccessibleNames* names = nullptr;
    if (names || !qApp)
        return;
    names = new AccessibleNames(qApp);
    qApp->installEventFilter(names);
}

QString accessibleNameOf(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace ui
