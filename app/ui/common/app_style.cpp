#include "app/ui/common/app_style.h"

#include "app/ui/common/accessible_names.h"
#include "app/ui/common/field_arrows.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/plain_tooltips.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEvent>
#include <QPainter>
#include <QPolygonF>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

using namespace core;

namespace ui {

namespace {

// Fusion with the program's tooltip delay and room for the focus ring (keyboard.h).
class ClipforgeStyle final : public QProxyStyle {
public:
    explicit ClipforgeStyle(int tooltipDelay)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), _delay(tooltipDelay)
    {
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return _delay;
        if (hint == SH_FocusFrame_AboveWidget)
            return 1; // the focus ring's parent is the window or a viewport, not the control's parent
        if (hint == SH_FocusFrame_Mask)
            return 0; // no mask: at an edge the ring is drawn over the control's own edge
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return focusRingMargin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    // Check boxes in the theme's colours (Fusion draws their frame in a shade of the window
    // colour, which vanishes on the dark theme): an outlined square in the secondary text
    // colour, filled with the accent and a white tick when checked.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorRadioButton)
            return drawRadio(option, painter);
        if (element != PE_IndicatorCheckBox)
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const Theme& theme = currentTheme();
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & (State_On | State_NoChange);
        const qreal fade = enabled ? 1.0 : 0.38;
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(theme.cs.primary, fade));
            painter->drawRoundedRect(box.adjusted(-0.75, -0.75, 0.75, 0.75), 2, 2);
            QPen tick(withOpacity(theme.cs.onPrimary, fade), 1.8);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter->setPen(tick);
            painter->setBrush(Qt::NoBrush);
            const qreal w = box.width(), h = box.height();
            if (option->state & State_NoChange)
                painter->drawLine(QPointF(box.left() + w * 0.25, box.center().y()),
                                  QPointF(box.right() - w * 0.25, box.center().y()));
            else
                painter->drawPolyline(QPolygonF{{box.left() + w * 0.2, box.top() + h * 0.52},
                                                {box.left() + w * 0.42, box.top() + h * 0.74},
                                                {box.left() + w * 0.8, box.top() + h * 0.3}});
        } else {
            painter->setPen(QPen(withOpacity(theme.cs.onSurface, 0.6 * fade), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box, 2, 2);
        }
        painter->restore();
    }
    // Radio buttons to match: a ring in the secondary text colour, in the accent with an
    // accent dot when selected.
    static void drawRadio(const QStyleOption* option, QPainter* painter)
    {
        const Theme& theme = currentTheme();
        const bool on = option->state & State_On;
        const qreal fade = option->state & State_Enabled ? 1.0 : 0.38;
        const qreal side = qMin(option->rect.width(), option->rect.height()) - 3;
        QRectF ring(0, 0, side, side);
        ring.moveCenter(QRectF(option->rect).center());
        const QColor color = on ? theme.cs.primary : withOpacity(theme.cs.onSurface, 0.6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(withOpacity(color, fade), 1.6));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(ring);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(color, fade));
            const qreal d = side * 0.5;
            painter->drawEllipse(QRectF(ring.center().x() - d / 2, ring.center().y() - d / 2, d, d));
        }
        painter->restore();
    }
    // A push button that shows an icon and a text keeps the kit's gap between them
    // (ui::fitIconRoom). A screen may set the icon or the text after the polish, so the
    // room is fitted again when the button shows (before its layout's first pass) and
    // before each painting. The fields with arrows get them after their own painting.
    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->installEventFilter(this);
            ui::fitIconRoom(button);
        } else if (hasFieldArrows(widget)) {
            widget->installEventFilter(this);
        }
    }
    void unpolish(QWidget* widget) override
    {
        if (qobject_cast<QPushButton*>(widget) || hasFieldArrows(widget))
            widget->removeEventFilter(this);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Paint)
            if (auto* button = qobject_cast<QPushButton*>(watched))
                ui::fitIconRoom(button);
        if (event->type() == QEvent::Paint && drawsFieldArrows(watched)) {
            // The field paints itself here, so that its arrows go over that painting.
            auto* field = static_cast<QWidget*>(watched);
            static_cast<QObject*>(field)->event(event);
            paintFieldArrows(field);
            return true;
        }
        return QProxyStyle::eventFilter(watched, event);
    }
    // The date picker's month arrows: the kit's chevrons on the accent bar, not the
    // platform's coloured arrows.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (qobject_cast<const QCalendarWidget*>(widget) && (icon == SP_ArrowLeft || icon == SP_ArrowRight))
            return ui::materialIcon(icon == SP_ArrowLeft ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                                    22, currentTheme().cs.onPrimary);
        return QProxyStyle::standardIcon(icon, option, widget);
    }

private:
    // A field drawn through the application's style sheet, which leaves its arrows out
    // (without a style sheet Fusion draws its own).
    bool drawsFieldArrows(QObject* watched) const
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && hasFieldArrows(widget) && widget->style() != this && !qApp->styleSheet().isEmpty();
    }

    int _delay;
};

} // namespace

void applyTheme(const Theme& theme)
{
    setCurrentTheme(theme);
    if (!qApp)
        return;
    if (!dynamic_cast<ClipforgeStyle*>(QApplication::style())) {
        QApplication::setStyle(new ClipforgeStyle(theme.tooltipDelayMs));
        ui::installKeyboardAids();
        ui::installAccessibleNames();
        ui::installPlainToolTips();
    }
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}

} // namespace ui

void ui::announceLanguageChange()
{
    if (!qApp)
        return;
    // QApplication hands the event on to every window, which hands it to its children.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(qApp, &change);
}
