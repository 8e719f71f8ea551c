#include "app/ui/project/plan_view.h"

#include "app/core/local_times.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/pager.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/project_settings.h"

#include <QCheckBox>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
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

namespace ui {

PlanView::PlanView(QString projectDir, QString setId, QWidget* parent, ChannelEditor channelEditor)
    : QWidget(parent), _channelEditor(std::move(channelEditor)), _state(std::move(projectDir), std::move(setId))
{
    if (!_channelEditor)
        _channelEditor = [](QWidget* context, QString projectDir) -> QCoro::Task<void> {
            co_await showProjectSettings(context, projectDir);
        };
    setObjectName(QStringLiteral("planView"));
    _stack = new QStackedLayout(this);
    _noVideos = new ui::EmptyState(this);
    _noVideos->setObjectName(QStringLiteral("planNoVideos"));
    _noChannels = new ui::EmptyState(this);
    _noChannels->setObjectName(QStringLiteral("planNoChannels"));
    connect(_noChannels->actionButton(), &QPushButton::clicked, this,
            [this] { ui::runAction(this, addChannel(), QStringLiteral("add channel")); });
    _main = new QWidget(this);
    _stack->addWidget(_noVideos);
    _stack->addWidget(_noChannels);
    _stack->addWidget(_main);

    auto* column = new QVBoxLayout(_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(16, 10, 16, 10);
    tools->setSpacing(8);
    _launch = new QPushButton(_main);
    _launch->setObjectName(QStringLiteral("planLaunch"));
    _launch->setCursor(Qt::PointingHandCursor);
    connect(_launch, &QPushButton::clicked, this, [this] { ui::runAction(this, pickLaunch(), QStringLiteral("launch date")); });
    _spread = new QPushButton(_main);
    _spread->setObjectName(QStringLiteral("planSpread"));
    _spread->setProperty("role", "text");
    _spread->setCursor(Qt::PointingHandCursor);
    connect(_spread, &QPushButton::clicked, this, &PlanView::spread);
    _save = new QPushButton(_main);
    _save->setObjectName(QStringLiteral("planSave"));
    _save->setProperty("role", "filled");
    _save->setCursor(Qt::PointingHandCursor);
    connect(_save, &QPushButton::clicked, this, [this] { ui::runAction(this, save(), QStringLiteral("save the plan")); });
    _channelPager = new ui::Pager(QStringLiteral("Каналы"), QStringLiteral("Channels"), chipsPerPage, _main);
    _channelPager->setObjectName(QStringLiteral("planChannelPages"));
    connect(_channelPager, &ui::Pager::moved, this, [this](int first) {
        _channelPager->sync(first, int(_state.channels.size()));
        syncCards();
    });
    tools->addWidget(_launch);
    tools->addWidget(_spread);
    tools->addWidget(_channelPager);
    tools->addStretch(1);
    tools->addWidget(_save);
    column->addLayout(tools);
    auto* divider = new QFrame(_main);
    divider->setProperty("role", "divider");
    divider->setFixedHeight(1);
    column->addWidget(divider);
    auto* scroll = new QScrollArea(_main);
    scroll->setObjectName(QStringLiteral("planList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    _list = new QVBoxLayout(list);
    _list->setContentsMargins(16, 10, 16, 16);
    _list->setSpacing(8);
    _rowPager = new ui::Pager(QStringLiteral("Ролики"), QStringLiteral("Videos"), rowsPerPage, list);
    _rowPager->setObjectName(QStringLiteral("planRowPages"));
    connect(_rowPager, &ui::Pager::moved, this, [this, scroll](int first) {
        _rowPager->sync(first, int(_state.rows.size()));
        syncCards();
        scroll->ensureVisible(0, 0); // the new page from its top
    });
    _list->addWidget(_rowPager, 0, Qt::AlignHCenter);
    _list->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    ui::runAction(this, [this] { _state.init(); }, QStringLiteral("read the plan"));
    sync();
}

PlanView::~PlanView() = default;

void PlanView::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        sync();
    QWidget::changeEvent(event);
}

void PlanView::sync()
{
    _noVideos->sync(QStringLiteral("event_note"), l10n::tr(QStringLiteral("Пока планировать нечего — роликов нет"),
                                                           QStringLiteral("Nothing to plan yet — no videos")));
    _noChannels->sync(QStringLiteral("tv"), l10n::tr(QStringLiteral("У проекта нет каналов"), QStringLiteral("The project has no channels")),
                      l10n::tr(QStringLiteral("Добавьте каналы — YouTube, VK Видео, Telegram… — и время выхода видео и шортсов в каждом."),
                               QStringLiteral("Add channels — YouTube, VK Video, Telegram… — and the time videos and shorts go out in each.")),
                      l10n::tr(QStringLiteral("Добавить канал"), QStringLiteral("Add channel")));
    if (_state.rows.isEmpty()) {
        _stack->setCurrentWidget(_noVideos);
        return;
    }
    if (_state.channels.isEmpty()) {
        _stack->setCurrentWidget(_noChannels);
        return;
    }
    _stack->setCurrentWidget(_main);
    _launch->setText(l10n::tr(QStringLiteral("Старт: "), QStringLiteral("Launch: ")) +
                     dayMonthYearText(QDateTime(_state.launch, QTime(0, 0))));
    _launch->setIcon(ui::materialIcon(QStringLiteral("calendar_month"), 16));
    _spread->setText(l10n::tr(QStringLiteral("Шортсы по одному в день"), QStringLiteral("One short per day")));
    _spread->setIcon(ui::materialIcon(QStringLiteral("auto_fix_high"), 16));
    _save->setText(l10n::tr(QStringLiteral("Сохранить план"), QStringLiteral("Save plan")));
    _save->setIcon(ui::materialIcon(QStringLiteral("check"), 16, currentTheme().cs.onPrimary));
    bool canSave = false;
    ui::runAction(this, [&] { canSave = _state.canSave(); }, QStringLiteral("read the placements"));
    _save->setEnabled(canSave);
    syncCards();
}

int PlanView::firstRow() const
{
    return _rowPager->first();
}

int PlanView::firstChannel() const
{
    return _channelPager->first();
}

void PlanView::syncCards()
{
    const core::LocalTimes::Span span; // one zone look-up for every card's chips
    _rowPager->sync(_rowPager->first(), int(_state.rows.size()));
    _channelPager->sync(_channelPager->first(), int(_state.channels.size()));
    const int first = firstRow();
    const int shown = int(std::min<qsizetype>(rowsPerPage, _state.rows.size() - first));
    while (_cards.size() > shown)
        delete _cards.takeLast();
    while (_cards.size() < shown) {
        auto* card = new project_detail::PlanRowCard(this, _list->parentWidget());
        _list->insertWidget(_list->count() - 2, card); // above the pager
        _cards << card;
    }
    for (int i = 0; i < shown; ++i)
        _cards[i]->sync(first + i);
}

QCoro::Task<void> PlanView::pickLaunch()
{
    QPointer<PlanView> self(this);
    const QDate today = QDate::currentDate();
    const std::optional<QDate> picked = co_await ui::pickDate(this, _state.launch, today.addDays(-365), today.addDays(730));
    if (!self || !picked)
        co_return;
    _state.setLaunch(*picked);
    sync();
}

void PlanView::spread()
{
    _state.spread();
    sync();
}

QCoro::Task<void> PlanView::save()
{
    QPointer<PlanView> self(this);
    _save->setEnabled(false); // until this save ends
    const publish::PlacementsResult result = co_await _state.save(ui::noticeStoreWait(this));
    if (!self)
        co_return;
    if (!result.stored) {
        ui::snack(this, result.message);
        sync();
        co_return;
    }
    ui::snack(this, l10n::tr(QStringLiteral("План сохранён: %1 размещений"),
                             QStringLiteral("Plan saved: %1 placements"))
                        .arg(result.placements));
    sync();
}

QCoro::Task<void> PlanView::addChannel()
{
    QPointer<PlanView> self(this);
    co_await _channelEditor(this, _state.projectDir);
    if (!self)
        co_return;
    ui::runAction(this, [this] { _state.init(); }, QStringLiteral("read the plan"));
    sync();
}

} // namespace ui

namespace project_detail {

PlanRowCard::PlanRowCard(ui::PlanView* view, QWidget* parent) : QFrame(parent), _view(view)
{
    setProperty("role", "card");
    setAttribute(Qt::WA_StyledBackground);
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
}

void PlanRowCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    elideTitle();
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
    _check->setChecked(r.enabled);
    _poster->sync(ui::posterOfSet(r.video.poster, data::ProjectStore::of(state.projectDir).setDir(r.video.setId)), isShort,
                  isShort ? 44 : 96);
    const QString title = !r.video.title.isEmpty() ? r.video.title
                          : isShort ? l10n::tr(QStringLiteral("Шортс "), QStringLiteral("Short ")) + QString::number(r.video.ord)
                                    : l10n::tr(QStringLiteral("Большой ролик"), QStringLiteral("Main video"));
    _fullTitle = title;
    _title->setToolTip(title);
    elideTitle();
    _check->setAccessibleName(l10n::tr(QStringLiteral("Включить в план: "), QStringLiteral("Include in the plan: ")) + title);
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
