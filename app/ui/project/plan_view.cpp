#include "app/ui/project/plan_view.h"

#include "app/core/local_times.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/action.h"
#include "app/data/project_store.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/common/pager.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/project_settings.h"
#include "app/ui/publishing/known_stores_watch.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace core;
using namespace models;

namespace ui {

PlanView::PlanView(QString projectDir, QString setId, QWidget* parent, ChannelEditor channelEditor)
    : QWidget(parent), _channelEditor(std::move(channelEditor)), _state(std::move(projectDir), std::move(setId))
{
    // Without an editor from the caller, the project settings dialog serves as the place to add
    // channels.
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
        // The pager moves first because the cards ask firstChannel(), which reads the pager, when
        // they are synced.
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
    // Set before the event filter is installed, since eventFilter() reads _scroll.
    _scroll = scroll;
    scroll->setObjectName(QStringLiteral("planList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->installEventFilter(this);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PlanView::buildShown);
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
    // The list always ends with the pager and this stretch; syncCards() counts on these two being
    // last when it inserts cards.
    _list->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // A zero-interval single shot gathers a burst of store signals into one follow(): each start()
    // restarts the timer, which fires once control is back in the event loop.
    _follow = new QTimer(this);
    _follow->setSingleShot(true);
    _follow->setInterval(0);
    connect(_follow, &QTimer::timeout, this, &PlanView::follow);
    connect(&data::ProjectStore::of(_state.projectDir), &data::ProjectStore::changed, _follow, qOverload<>(&QTimer::start));
    // Other sets' placements, of this project or another known one, at most once a second.
    _others = new ui::KnownStoresWatch(std::chrono::seconds(1), this);
    connect(_others, &ui::KnownStoresWatch::changed, this, [this] {
        bool changed = false;
        ui::runAction(this, [&] { changed = _state.followOthers(); }, QStringLiteral("read the other sets' plans"));
        if (changed)
            syncCards();
    });
    // Last, because sync() touches the widgets and pagers made above and gives the buttons their
    // texts.
    read();
}

PlanView::~PlanView() = default;

void PlanView::read()
{
    ui::runAction(this, [this] { _state.init(); }, QStringLiteral("read the plan"));
    sync();
}

void PlanView::follow()
{
    // When the state reports a change the whole view is refreshed. Otherwise, only a plan without
    // unsaved edits has its Save button checked again.
    bool again = false;
    ui::runAction(this, [&] { again = _state.follow(); }, QStringLiteral("follow the plan"));
    if (again)
        sync();
    else if (!_state.dirty)
        _save->setEnabled(_state.canSave()); // a set whose last placement went elsewhere may be saved
}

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
    // Rows are checked before channels, so a set with neither shows the "no videos" page. The
    // toolbar, pagers and cards below are refreshed only when both lists have entries.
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
    // Starts false, so Save is enabled only after the state has answered yes.
    bool canSave = false;
    ui::runAction(this, [&] { canSave = _state.canSave(); }, QStringLiteral("read the placements"));
    _save->setEnabled(canSave);
    syncCards();
}

// The pager is the one holder of the page position; the view keeps no copy that could drift from
// it.
int PlanView::firstRow() const
{
    return _rowPager->first();
}

int PlanView::firstChannel() const
{
    return _channelPager->first();
}

// Fits the number of cards to the current page and binds card i to row first + i, reusing the
// widgets between pages. If a page held 25 rows, 60 rows with first at 50 would leave min(25, 10)
// = 10 cards, and the surplus would be deleted.
void PlanView::syncCards()
{
    const core::LocalTimes::Span span; // one zone look-up for every card's chips
    // The pagers get the current totals before firstRow() is read, because the count below needs a
    // page start that lies within the rows.
    _rowPager->sync(_rowPager->first(), int(_state.rows.size()));
    _channelPager->sync(_channelPager->first(), int(_state.channels.size()));
    const int first = firstRow();
    const int shown = int(std::min<qsizetype>(rowsPerPage, _state.rows.size() - first));
    while (_cards.size() > shown)
        delete _cards.takeLast();
    while (_cards.size() < shown) {
        auto* card = new project_detail::PlanRowCard(this, _list->parentWidget());
        // The pager and the stretch are the last two items, so count() - 2 is the pager's index: 0
        // in a list without cards, 1 after the first card. New cards thus keep their order.
        _list->insertWidget(_list->count() - 2, card); // above the pager
        _cards << card;
    }
    for (int i = 0; i < shown; ++i) {
        // Comes before build(), which reads the row through the index set here.
        _cards[i]->sync(first + i);
        if (!rowHeight(_state.rows[first + i].video.kind == VideoKind::short_))
            _cards[i]->build(); // the first of its kind gives the others their height
    }
    buildShown();
}

void PlanView::noteRowHeight(bool isShort, int height)
{
    if (_rowHeights[isShort] == height)
        return;
    _rowHeights[isShort] = height;
    for (project_detail::PlanRowCard* card : std::as_const(_cards))
        if (!card->isBuilt())
            card->updateGeometry();
}

bool PlanView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == _scroll->viewport())
        buildShown();
    return QWidget::eventFilter(watched, event);
}

// The cards that meet the list's view are made. Each card is laid out at its size hint (a
// card's least height is its hinted one), so their places follow from the hints alone,
// before the list is laid out again.
void PlanView::buildShown()
{
    // Positions are in list coordinates. With a top margin of 10, spacing of 8 and cards 84 high,
    // cards start at 10, 102, 194, 286 and so on. Scrolled to 300 in a view 400 high, the card at
    // 194 ends at 278 and is skipped, the one at 286 ends at 370 and is built, as are those up to
    // 654; the card at 746 is past the bottom edge at 700 and ends the loop.
    const int top = _scroll->verticalScrollBar()->value();
    const int bottom = top + _scroll->viewport()->height();
    int y = _list->contentsMargins().top();
    bool built = false;
    for (project_detail::PlanRowCard* card : std::as_const(_cards)) {
        if (y >= bottom)
            break;
        if (!card->isBuilt() && y + card->sizeHint().height() > top)
            built = card->build() || built;
        // The hint is asked for again because building may have changed this card's height.
        y += card->sizeHint().height() + _list->spacing();
    }
    if (built)
        _list->activate(); // the cards below take their places before the next paint
}

QCoro::Task<void> PlanView::pickLaunch()
{
    // The view may be destroyed while the picker is open; the pointer then turns null and nothing
    // of the view is touched.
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
    // Blocks a second click from starting another save meanwhile. The endings that leave the view
    // alive go through sync() or read(), which set the button again from canSave().
    _save->setEnabled(false); // until this save ends
    publish::PlacementsResult result = co_await _state.save(ui::noticeStoreWait(this));
    // A loop, because the store may change once more while the user is deciding, and the repeated
    // save can report that too.
    while (self && result.changedOutside) {
        const ui::OutsideChoice choice = co_await ui::askStoredChange(this, ui::planChangedOutside());
        if (!self)
            co_return;
        // Cancelling stores nothing and keeps the edits in _state, so the user can go on or save
        // again.
        if (choice == ui::OutsideChoice::cancel) {
            sync();
            co_return;
        }
        if (choice != ui::OutsideChoice::keepMine) {
            read(); // the plan as the store holds it; the edits go
            co_return;
        }
        // Passing true marks the retry after the user chose to keep their own version.
        result = co_await _state.save(ui::noticeStoreWait(this), true);
    }
    // Covers the first save and the retries alike, since the loop also ends when the view is gone.
    if (!self)
        co_return;
    // A save that was not stored shows its message and skips read(), so the edits stay on screen.
    if (!result.stored) {
        ui::snack(this, result.message);
        sync();
        co_return;
    }
    ui::snack(this, l10n::tr(QStringLiteral("План сохранён: %1 размещений"),
                             QStringLiteral("Plan saved: %1 placements"))
                        .arg(result.placements));
    read(); // what the store holds now, the kept moments and placements included
}

QCoro::Task<void> PlanView::addChannel()
{
    QPointer<PlanView> self(this);
    co_await _channelEditor(this, _state.projectDir);
    if (!self)
        co_return;
    // The editor returns no result, so the plan is read again whether or not a channel was added.
    read();
}

} // namespace ui
