#include "app/ui/project/plan_view.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace models;

namespace {

QToolButton* iconButton(const QString& icon, const QString& objectName, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(ui::materialIcon(icon, 16));
    return b;
}

// A row left out of the plan, dimmed to half as a group opacity of one half shows it, at
// the cost of its own paint: the row is drawn in place, then the colour of the list behind
// it laid over it at the other half (an opacity effect draws it into a picture of its own
// at every paint, then that at half). The same pixels while what lies behind the row is
// one colour, as the list's background is.
class DimEffect final : public QGraphicsEffect {
public:
    explicit DimEffect(QWidget* widget) : QGraphicsEffect(widget), _widget(widget) {}

protected:
    void draw(QPainter* painter) override
    {
        // Drawn through the painter, whose state the toolkit keeps for what follows (the
        // effect's own source drawing leaves it without one); the part in view only.
        _widget->render(painter, QPoint(), _widget->visibleRegion(), QWidget::DrawChildren);
        QColor over = behind();
        over.setAlpha(128);
        painter->fillRect(_widget->rect(), over);
    }

private:
    // The colour of the first widget under the row that fills its background.
    QColor behind() const
    {
        for (const QWidget* w = _widget->parentWidget(); w; w = w->parentWidget())
            if (w->autoFillBackground() || w->isWindow())
                return w->palette().color(w->backgroundRole());
        return _widget->palette().color(QPalette::Window);
    }

    QWidget* _widget;
};

} // namespace

namespace project_detail {

PlanRowCard::PlanRowCard(ui::PlanView* view, QWidget* parent) : QFrame(parent), _view(view)
{
    setProperty("role", "card");
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::TabFocus); // while it stands in: the Tab reaches its controls through it
}

bool PlanRowCard::build()
{
    if (_check)
        return false;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 10, 12, 10);
    outer->setSpacing(10);
    _check = new QCheckBox(this);
    connect(_check, &QCheckBox::toggled, this, [this](bool on) {
        if (row().enabled == on)
            return; // showing the row
        row().enabled = on;
        changed();
    });
    outer->addWidget(_check, 0, Qt::AlignTop);
    _poster = new ui::PosterBox(this);
    outer->addWidget(_poster, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    _title = new ui::PlainLabel(this);
    ui::setTextSize(_title, 13, QFont::Medium);
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(_title);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    _day = new ui::PlainLabel(this);
    ui::setTextSize(_day, 12);
    _minus = iconButton(QStringLiteral("remove"), QStringLiteral("planMinus"), this);
    _plus = iconButton(QStringLiteral("add"), QStringLiteral("planPlus"), this);
    connect(_minus, &QToolButton::clicked, this, [this] {
        if (row().day >= 1)
            --row().day;
        row().moved = true;
        changed();
    });
    connect(_plus, &QToolButton::clicked, this, [this] {
        ++row().day;
        row().moved = true;
        changed();
    });
    _date = new ui::PlainLabel(this);
    _date->setProperty("role", "muted");
    ui::setTextSize(_date, 12);
    _time = new QPushButton(this);
    _time->setObjectName(QStringLiteral("planTime"));
    _time->setProperty("role", "text");
    _time->setCursor(Qt::PointingHandCursor);
    connect(_time, &QPushButton::clicked, this, [this] { ui::runAction(this, pickTime(), QStringLiteral("row time")); });
    _undo = iconButton(QStringLiteral("undo"), QStringLiteral("planUndoTime"), this);
    connect(_undo, &QToolButton::clicked, this, [this] {
        row().time.reset();
        row().moved = true;
        changed();
    });
    _suggest = new ui::PlainLabel(this);
    _suggest->setProperty("role", "faint");
    ui::setTextSize(_suggest, 11);
    for (QWidget* w : std::initializer_list<QWidget*>{_day, _minus, _plus, _date, _time, _undo, _suggest})
        controls->addWidget(w);
    controls->addStretch(1);
    column->addLayout(controls);

    _chipRow = new QWidget(this);
    auto* chips = new QHBoxLayout(_chipRow);
    chips->setContentsMargins(0, 2, 0, 0);
    chips->setSpacing(6);
    chips->addStretch(1);
    column->addWidget(_chipRow);
    outer->addLayout(column, 1);
    setGraphicsEffect(new DimEffect(this));
    setAccessibleName({});
    sync(_index); // its controls join the Tab chain after the card, which then leaves it
    setFocusPolicy(Qt::NoFocus);
    // Shown at once when the card is (a widget made under a shown one waits for the next
    // pass of the event loop), and laid out before the next paint.
    if (isVisible())
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                w->show();
    layout()->activate();
    updateGeometry();
    if (!_view->rowHeight(isShort()))
        _view->noteRowHeight(isShort(), sizeHint().height()); // until it is laid out
    return true;
}

void PlanRowCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (!_check)
        return;
    elideTitle();
    _view->noteRowHeight(isShort(), height()); // a card is laid out at its hinted height
}

QSize PlanRowCard::sizeHint() const
{
    return _check ? QFrame::sizeHint() : QSize(0, _view->rowHeight(isShort()));
}

QSize PlanRowCard::minimumSizeHint() const
{
    return _check ? QFrame::minimumSizeHint() : sizeHint();
}

// The Tab (or a program) gives a stand-in the focus: it is made, and its first control takes
// the focus, its last when the Tab came back from below.
void PlanRowCard::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    if (!build())
        return;
    QWidget* to = _check;
    if (event->reason() == Qt::BacktabFocusReason)
        to = _chips.isEmpty() ? static_cast<QWidget*>(_time) : _chips.last();
    to->setFocus(event->reason());
}

bool PlanRowCard::isShort() const
{
    const QList<PlanRow>& rows = _view->state().rows;
    return _index < rows.size() && rows[_index].video.kind == VideoKind::short_;
}

// The controls in the Tab chain where the card stands, in their order (a widget made later
// joins the chain at the window's end): after the card while it takes the Tab (as it is
// made), after its check box since.
void PlanRowCard::orderTabs()
{
    if (focusPolicy() != Qt::NoFocus)
        QWidget::setTabOrder(this, _check);
    QWidget* before = _check;
    for (QWidget* w : std::initializer_list<QWidget*>{_minus, _plus, _time, _undo}) {
        QWidget::setTabOrder(before, w);
        before = w;
    }
    for (QWidget* chip : std::as_const(_chips)) {
        QWidget::setTabOrder(before, chip);
        before = chip;
    }
}

// One line, cut with an ellipsis at the width the row gives the title.
void PlanRowCard::elideTitle()
{
    const int width = _title->width() > 0 ? _title->width() : 400;
    _title->setText(_title->fontMetrics().elidedText(_fullTitle, Qt::ElideRight, width));
}

PlanRow& PlanRowCard::row()
{
    return _view->state().rows[_index];
}

void PlanRowCard::changed()
{
    _view->state().dirty = true;
    _view->sync();
}

QCoro::Task<void> PlanRowCard::pickTime()
{
    QPointer<PlanRowCard> self(this);
    const PlanRow& r = row();
    const HourMinute start = r.time ? *r.time : parseHm(r.video.time).value_or(HourMinute{18, 0});
    const std::optional<QTime> picked = co_await ui::pickTime(this, QTime(start.hour, start.minute));
    if (!self || !picked)
        co_return;
    row().time = HourMinute{picked->hour(), picked->minute()};
    row().moved = true;
    changed();
}

void PlanRowCard::sync(int index)
{
    _index = index;
    setObjectName(QStringLiteral("planRow%1").arg(index));
    PlanViewState& state = _view->state();
    const PlanRow& r = row();
    const bool isShort = r.video.kind == VideoKind::short_;
    const QString title = !r.video.title.isEmpty() ? r.video.title
                          : isShort ? l10n::tr(QStringLiteral("Шортс "), QStringLiteral("Short ")) + QString::number(r.video.ord)
                                    : l10n::tr(QStringLiteral("Большой ролик"), QStringLiteral("Main video"));
    const QString include = l10n::tr(QStringLiteral("Включить в план: "), QStringLiteral("Include in the plan: ")) + title;
    if (!_check) {
        setAccessibleName(include); // what its check box will be named
        updateGeometry();           // its kind's height
        return;
    }
    _check->setChecked(r.enabled);
    _poster->sync(ui::posterOfSet(r.video.poster, data::ProjectStore::of(state.projectDir).setDir(r.video.setId)), isShort,
                  isShort ? 44 : 96);
    _fullTitle = title;
    _title->setToolTip(title);
    elideTitle();
    _check->setAccessibleName(include);
    _day->setText(l10n::tr(QStringLiteral("День "), QStringLiteral("Day ")) + QString::number(r.day));
    _minus->setToolTip(l10n::tr(QStringLiteral("На день раньше"), QStringLiteral("A day earlier")));
    _plus->setToolTip(l10n::tr(QStringLiteral("На день позже"), QStringLiteral("A day later")));
    _minus->setEnabled(r.day >= 1);
    const QDate date = state.rowDate(r);
    // Placements moved apart in the calendar: the first day and how many more there are.
    const QString more = r.otherDays > 0 && !r.moved ? QStringLiteral(" +%1").arg(r.otherDays) : QString();
    _date->setText(dayMonthText(QDateTime(date, QTime(0, 0))) + u' ' +
                   weekdayOf(l10n::tr(QStringLiteral("Пн,Вт,Ср,Чт,Пт,Сб,Вс"), QStringLiteral("Mon,Tue,Wed,Thu,Fri,Sat,Sun")), date) +
                   more);
    const QString channelTime = l10n::tr(QStringLiteral("Время канала"), QStringLiteral("Channel time"));
    _time->setText(r.time ? twoDigits(r.time->hour) + u':' + twoDigits(r.time->minute) : channelTime);
    _time->setIcon(ui::materialIcon(QStringLiteral("schedule"), 16));
    _undo->setVisible(bool(r.time));
    _undo->setToolTip(channelTime);
    _suggest->setVisible(!r.video.time.isEmpty());
    _suggest->setText(l10n::tr(QStringLiteral("агент предлагает: день "), QStringLiteral("agent suggests: day ")) +
                      QString::number(r.video.day) + QStringLiteral(", ") + r.video.time);

    auto* chipLayout = static_cast<QHBoxLayout*>(_chipRow->layout());
    const int firstChannel = _view->firstChannel();
    const int chips = int(std::min<qsizetype>(ui::PlanView::chipsPerPage, state.channels.size() - firstChannel));
    while (_chips.size() > chips)
        delete _chips.takeLast();
    const bool madeChips = _chips.size() < chips;
    while (_chips.size() < chips) {
        auto* chip = new ui::FilterChip({}, _chipRow);
        const int at = int(_chips.size());
        ui::setTextSize(chip, 12);
        connect(chip, &ui::FilterChip::switched, this, [this, at](bool on) {
            const QString id = _view->state().channels[_view->firstChannel() + at].id;
            if (on)
                row().channelIds.insert(id);
            else
                row().channelIds.remove(id);
            changed();
        });
        chipLayout->insertWidget(chipLayout->count() - 1, chip);
        _chips << chip;
    }
    if (madeChips)
        orderTabs();
    for (int i = 0; i < _chips.size(); ++i) {
        const PlanChip c = state.chip(r, state.channels[firstChannel + i]);
        ui::FilterChip* chip = _chips[i];
        chip->setObjectName(QStringLiteral("planChip%1").arg(firstChannel + i));
        chip->sync(c.label, c.selected);
        chip->setToolTip(c.tooltip);
        chip->setProperty("warn", c.warn);
        if (c.warn) {
            chip->setIcon(ui::materialIcon(QStringLiteral("warning"), 16, ui::amber));
            chip->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid %1; }").arg(ui::amber.name()));
        } else {
            chip->setIcon(c.selected ? ui::materialIcon(QStringLiteral("check"), 16, ThemeX::current().cs.primary) : QIcon());
            chip->setStyleSheet({});
        }
    }
    graphicsEffect()->setEnabled(!r.enabled); // dimmed while left out of the plan
}

} // namespace project_detail
