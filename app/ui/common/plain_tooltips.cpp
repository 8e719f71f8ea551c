/*
 * Installs one application-wide event filter that shows tooltips which look like markup as the
 * characters they hold. The filter finds the text with tipAt(), escapes it and shows it itself;
 * empty tips and plain ones go on to the usual handling.
 */
#include "app/ui/common/plain_tooltips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTabBar>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace ui {

namespace {

// The tooltip the widget would show at the event's point: a tab bar's is its tab's, an
// item view's that of the item its model gives.
QString tipAt(QWidget* widget, const QHelpEvent* help)
{
    // A view's tooltip events arrive at its viewport, so the view is the parent and the position
    // already suits indexAt().
    if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()); view && view->viewport() == widget) {
        const QModelIndex index = view->indexAt(help->pos());
        if (index.isValid())
            return index.data(Qt::ToolTipRole).toString();
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        const int tab = tabs->tabAt(help->pos());
        if (tab >= 0 && !tabs->tabToolTip(tab).isEmpty())
            return tabs->tabToolTip(tab);
    }
    return widget->toolTip();
}

class PlainToolTips final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<const QHelpEvent*>(event);
        const QString tip = tipAt(widget, help);
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            return false;
        // The conversion escapes the markup and gives rich text that still wraps; returning true
        // keeps the raw tip from being shown after it.
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), widget, {},
                           widget->toolTipDuration());
        return true;
    }
};

} // namespace

void installPlainToolTips()
{
    // A second call adds no second filter. Before the application object exists nothing is stored,
    // so a later call can still install it.
    static PlainToolTips* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new PlainToolTips(qApp);
    qApp->installEventFilter(filter);
}

} // namespace ui
