#include "app/ui/common/field_arrows.h"

#include "app/core/theme.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QStyleOption>

namespace ui {

namespace {

constexpr int arrowWidth = 10;
constexpr int arrowHeight = 5;

// The fields' own option makers are protected; a derived class's names reach them.
struct ComboOptions : QComboBox {
    using QComboBox::initStyleOption;
};
struct SpinOptions : QAbstractSpinBox {
    using QAbstractSpinBox::initStyleOption;
};

// A triangle centred in `room` (the style sheet's place for it, rounded as the sheet
// rounds), on whole logical pixels so that its straight edges stay sharp.
void drawArrow(QPainter& painter, const QRect& room, bool down, bool faint)
{
    if (room.isEmpty())
        return;
    const qreal x = room.left() + (room.width() - arrowWidth + 1) / 2;
    const qreal y = room.top() + (room.height() - arrowHeight + 1) / 2;
    const qreal right = x + arrowWidth, bottom = y + arrowHeight, middle = x + arrowWidth / 2.0;
    painter.setBrush(core::withOpacity(core::currentTheme().cs.onSurface, faint ? 0.3 : 0.7));
    painter.drawPolygon(down ? QPolygonF{{x, y}, {right, y}, {middle, bottom}}
                             : QPolygonF{{x, bottom}, {right, bottom}, {middle, y}});
}

} // namespace

bool hasFieldArrows(const QWidget* widget)
{
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

void paintFieldArrows(QWidget* field)
{
    const QStyle* style = field->style();
    QPainter painter(field);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
        QStyleOptionComboBox option;
        (combo->*(&ComboOptions::initStyleOption))(&option);
        const QRect room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, field);
        drawArrow(painter, room, true, !(option.state & QStyle::State_Enabled));
        return;
    }
    auto* spin = qobject_cast<QAbstractSpinBox*>(field);
    if (!spin || spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
        return;
    QStyleOptionSpinBox option;
    (spin->*(&SpinOptions::initStyleOption))(&option);
    const bool enabled = option.state & QStyle::State_Enabled;
    // A button's place holds its margin from the field's edge; the arrow sits in the rest.
    const auto arrow = [&](QStyle::SubControl button, QAbstractSpinBox::StepEnabledFlag step) {
        const bool down = button == QStyle::SC_SpinBoxDown;
        const QRect room = style->subControlRect(QStyle::CC_SpinBox, &option, button, field)
                               .adjusted(0, down ? 0 : core::stepButtonMargin, 0, down ? -core::stepButtonMargin : 0);
        drawArrow(painter, room, down, !enabled || !(option.stepEnabled & step));
    };
    arrow(QStyle::SC_SpinBoxUp, QAbstractSpinBox::StepUpEnabled);
    arrow(QStyle::SC_SpinBoxDown, QAbstractSpinBox::StepDownEnabled);
}

} // namespace ui
