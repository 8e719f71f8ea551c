/*
 * Draws a row of colour circles to pick a project's colour from, and words a channel's publishing
 * state as a short text. The row never changes its own selection on a click: it puts the old one
 * back and emits changed, and the new colour shows once the owner calls sync. The state text comes
 * from the platform's table row and the publish queue, and is independent of the picker.
 */
#include "app/ui/project/project_settings.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/palette.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

using namespace core;
using namespace models;

namespace ui {

namespace {

// The names of the project colours, in index order (their circles' tooltips).
const char* const colorNames[][2] = {
    {"Красный", "Red"},       {"Оранжевый", "Orange"}, {"Жёлтый", "Yellow"},   {"Салатовый", "Light green"},
    {"Зелёный", "Green"},     {"Бирюзовый", "Teal"},   {"Голубой", "Cyan"},    {"Синий", "Blue"},
    {"Индиго", "Indigo"},     {"Фиолетовый", "Purple"}, {"Розовый", "Pink"}};
// sync() reads a name for every circle by its index, so a colour added without a name must not
// compile.
static_assert(std::size(colorNames) == ui::projectColorCount);

// One filled circle with a ring while selected.
class ColorCircle final : public QAbstractButton {
public:
    ColorCircle(QColor color, QWidget* parent) : QAbstractButton(parent), _color(color)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        if (isChecked()) {
            // In the 24 px widget the fill shrinks to 16 px; the 2 px ring reaches in to 2 px from
            // the edge, which leaves a 2 px gap.
            p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ThemeX::current().cs.onSurface, 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        } else {
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor _color;
};

} // namespace

ColorPickerRow::ColorPickerRow(int selected, QWidget* parent) : QWidget(parent), _selected(selected)
{
    setObjectName(QStringLiteral("colorPicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (int i = 0; i < ui::projectColorCount; ++i) {
        auto* circle = new ColorCircle(ui::projectColors[i], this);
        circle->setObjectName(QStringLiteral("color_%1").arg(i));
        connect(circle, &QAbstractButton::toggled, this, [this, i](bool on) {
            // True when the toggle only brings the circle in line with _selected, as setChecked()
            // in sync() does; this ends the recursion. With 2 selected, a click on 5 gives false
            // == true and goes on.
            if ((i == _selected) == on)
                return; // showing the selection
            // Clicking the selected circle unchecks it; this checks it again, and nothing is
            // emitted.
            sync(_selected); // the owner decides what is selected
            if (on)
                Q_EMIT changed(i);
        });
        row->addWidget(circle);
        _circles << circle;
    }
    row->addStretch(1);
    sync(selected);
}

void ColorPickerRow::sync(int selected)
{
    // Set before the loop, since the toggled handlers compare with it. An index outside the row
    // leaves every circle unchecked.
    _selected = selected;
    for (int i = 0; i < _circles.size(); ++i) {
        _circles[i]->setChecked(i == selected);
        _circles[i]->setToolTip(l10n::tr(QString::fromUtf8(colorNames[i][0]), QString::fromUtf8(colorNames[i][1])));
    }
}

QAbstractButton* ColorPickerRow::circle(int index) const
{
    // Null for an index out of range.
    return _circles.value(index);
}

QString publishStateOf(const Channel& channel, publish::PublishQueue& queue)
{
    // The platform is checked first, so the queue is asked only about channels that can be posted
    // to.
    const publish::PublishPlatform* row = publish::publishPlatform(channel.platform);
    if (!row || !row->canPost)
        return l10n::tr(QStringLiteral("выкладка вручную"), QStringLiteral("posted by hand"));
    if (!queue.connected(channel))
        return l10n::tr(QStringLiteral("не подключён"), QStringLiteral("not connected"));
    if (queue.autoFor(channel))
        return l10n::tr(QStringLiteral("подключён · по расписанию"), QStringLiteral("connected · on schedule"));
    return l10n::tr(QStringLiteral("подключён · только по кнопке"), QStringLiteral("connected · by button only"));
}

QString publishStateOf(const Channel& channel)
{
    return publishStateOf(channel, publish::PublishQueue::instance());
}

} // namespace ui
