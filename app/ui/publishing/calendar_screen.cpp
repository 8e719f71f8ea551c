/*
 * Shows the publishing calendar of the known projects as a grid of channels by days or as a list,
 * or a welcome page when no project is known. Changes arrive from the controls, the projects
 * controller, the publish queue and the stores watch. Those that need fresh data go through
 * reload(), which loads the state and lays the queue's view over it. It ends in sync(), which
 * draws the header, the project chips and the body from that state. Bodies are kept where
 * possible: the list is reused for good, and the grid is built again, dated again or just
 * refilled, depending on what changed. Entry numbers passed between methods are positions in
 * _visible, so they hold only until the next syncBody().
 */
#include "app/ui/publishing/calendar_screen.h"

#include "app/core/detached.h"
#include "app/core/local_times.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/action.h"
#include "app/ui/common/flow_layout.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pager.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/wrapped_label.h"
#include "app/ui/publishing/calendar_list.h"
#include "app/ui/publishing/known_stores_watch.h"
#include "app/ui/publishing/calendar_widgets.h"
#include "app/ui/publishing/placement_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace services;

using namespace calendar;

namespace calendar_screen_parts {

// The head, the rows and the cell width calculation all use this width; the day names stand over
// their cells only while head and rows keep the same label width and gap.
constexpr int labelWidth = 190;
constexpr int labelGap = 12;

// Auto-raise draws the button's frame only under the pointer; the icon comes later from sync(),
// which knows the colours.
QToolButton* iconButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    return b;
}

// The theme's muted colour for a label's text, through its palette: a style sheet of its own
// makes each label a style of its own, worked out again for each. Opaque, as a style
// sheet's colour name gives it.
void setMuted(QLabel* l, const QColor& muted)
{
    // rgb() drops the alpha, so a half-transparent muted colour becomes its full-strength one.
    const QColor opaque(muted.rgb());
    // An inherited colour that happens to be equal doesn't count, since it would follow the
    // parent's palette; only a colour already set on the label itself lets the call end early. The
    // early return spares a palette change and its repaint on each sync().
    if (l->palette().color(QPalette::WindowText) == opaque && l->palette().isBrushSet(QPalette::Active, QPalette::WindowText))
        return;
    QPalette colours = l->palette();
    colours.setColor(QPalette::WindowText, opaque);
    l->setPalette(colours);
}

QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    // The colour is the theme's at this moment. Labels that outlive a theme change get setMuted()
    // again in sync().
    auto* l = new ui::PlainLabel(text, parent);
    setMuted(l, ThemeX::current().muted);
    return l;
}

// A muted time of day after its icon, as a label of the icon and a label of the time beside
// it in a row's box look: one label, its indent keeping the icon's room and the box's
// spacing, and the icon drawn in that room. A grid's rows hold two each.
class TimeLabel final : public ui::PlainLabel {
public:
    static constexpr int iconSize = 14;

    // The icon is rendered once, in the muted colour of the moment. A theme change reaches it
    // through a new label: the muted colour is part of the grid's shape in syncGrid(), so the grid
    // is built again.
    TimeLabel(const QString& icon, const QString& time, int spacing, QWidget* parent)
        : PlainLabel(time, parent), _icon(ui::materialIcon(icon, iconSize, ThemeX::current().muted).pixmap(iconSize, iconSize))
    {
        setMuted(this, ThemeX::current().muted);
        setIndent(iconSize + spacing);
        setMinimumHeight(iconSize); // the line is as tall as the icon at least
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before the base class paints, as a widget can have
            // only one active painter at a time.
            QPainter p(this);
            QPixmap icon = _icon;
            if (!isEnabled()) {
                // A disabled label draws its text greyed by the style, so the icon is passed
                // through the style too and matches it.
                QStyleOption option;
                option.initFrom(this);
                icon = style()->generatedIconPixmap(QIcon::Disabled, icon, &option);
            }
            style()->drawItemPixmap(&p, QRect(0, 0, iconSize, height()), Qt::AlignLeft | Qt::AlignVCenter, icon);
        }
        PlainLabel::paintEvent(event);
    }

private:
    QPixmap _icon;
};

} // namespace calendar_screen_parts

using namespace calendar_screen_parts;

namespace ui {

// Delegates with default options: the shared queue and the system clock.
CalendarScreen::CalendarScreen(ShowProject showProject, OpenFolder openFolder, QWidget* parent)
    : CalendarScreen(std::move(showProject), std::move(openFolder), CalendarScreenOptions{}, parent)
{
}

CalendarScreen::CalendarScreen(ShowProject showProject, OpenFolder openFolder, CalendarScreenOptions options,
                               QWidget* parent)
    : QWidget(parent), _showProject(std::move(showProject)), _openFolder(std::move(openFolder)),
      _options(std::move(options))
{
    setObjectName(QStringLiteral("calendarScreen"));
    // The shown days start on a Monday, both here and in today(); fillRow() counts its day columns
    // from this date.
    _state.start = mondayOf(todayDate());
    _reloadTimer = new QTimer(this);
    // Single shot: queueChanged() starts it, and it stays idle after its one reload until the next
    // change.
    _reloadTimer->setSingleShot(true);
    _reloadTimer->setInterval(1000);
    connect(_reloadTimer, &QTimer::timeout, this, &CalendarScreen::reload);
    build();
    // A change of the known projects reloads at once, unlike the queue's changes, which are
    // gathered for a second.
    connect(&ProjectsController::instance(), &ProjectsController::changed, this, &CalendarScreen::reload);
    // reload() picks its queue in the same way; the two must agree, or the screen would listen to
    // one queue and show the state of another.
    publish::PublishQueue& queue = _options.queue ? *_options.queue : publish::PublishQueue::instance();
    connect(&queue, &publish::PublishQueue::changed, this, &CalendarScreen::queueChanged);
    // What another window or this one writes to a known project's store comes in as the
    // queue's changes do.
    connect(new ui::KnownStoresWatch(std::chrono::milliseconds(0), this), &ui::KnownStoresWatch::changed, this,
            &CalendarScreen::queueChanged);
    // Comes after build(), since it writes to the widgets made there. It ends in sync(), which
    // puts up the first page and body.
    retranslate();
}

// Runs once, from the constructor. It only makes and connects widgets; texts come from
// retranslate() and sync(), icons and selection from sync().
void CalendarScreen::build()
{
    _pages = new QStackedLayout(this);
    _empty = new ui::EmptyState(this);
    connect(_empty->actionButton(), &QPushButton::clicked, this, [this] {
        // The callback is optional; without one the button does nothing.
        if (_openFolder)
            _openFolder();
    });
    _main = new QWidget(this);
    _pages->addWidget(_empty);
    _pages->addWidget(_main);
    auto* column = new QVBoxLayout(_main);

    auto* header = new QHBoxLayout;
    _title = new ui::PlainLabel(_main);
    QFont big = _title->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setWeight(QFont::DemiBold);
    _title->setFont(big);
    _previous = iconButton(_main);
    _today = new QPushButton(_main);
    _next = iconButton(_main);
    _range = mutedLabel(QString(), _main);
    _range->setObjectName(QStringLiteral("calendarRange"));
    _planned = new ui::FilterChip(QString(), _main);
    _planned->setObjectName(QStringLiteral("calendarPlanned"));
    _mode = new ui::SegmentedButton(_main);
    _refresh = iconButton(_main);
    // The list's type is spelled out because the pointers are of different classes and no common
    // type could be deduced from them.
    for (QWidget* w : std::initializer_list<QWidget*>{_title, _previous, _today, _next, _range})
        header->addWidget(w);
    header->addStretch();
    header->addWidget(_planned);
    header->addWidget(_mode);
    header->addWidget(_refresh);
    column->addLayout(header);
    connect(_previous, &QToolButton::clicked, this, [this] { shift(-1); });
    connect(_next, &QToolButton::clicked, this, [this] { shift(1); });
    connect(_today, &QPushButton::clicked, this, &CalendarScreen::today);
    connect(_refresh, &QToolButton::clicked, this, &CalendarScreen::reload);
    connect(_planned, &ui::FilterChip::switched, this, &CalendarScreen::setPlannedOnly);
    // Segment 1 is two weeks, 2 the list, anything else the week. sync() maps the mode back to the
    // segment, so the two mappings and the order of the labels there must change together.
    connect(_mode, &ui::SegmentedButton::selected, this, [this](int index) {
        setMode(index == 1 ? CalendarMode::twoWeeks : index == 2 ? CalendarMode::list : CalendarMode::week);
    });

    // The project chips wrap onto further rows; the legend stays at the right of the first.
    auto* projects = new QHBoxLayout;
    auto* chips = new QWidget(_main);
    chips->setObjectName(QStringLiteral("projectChips"));
    // projectChip() takes its chips' parent from this layout, so the layout has to sit on the
    // chips widget before the first chip is made.
    _chipRow = new ui::FlowLayout(chips, 6, 6);
    _projectsLabel = mutedLabel(QString(), chips);
    _all = new ui::FilterChip(QString(), chips);
    _chipRow->addWidget(_projectsLabel);
    _chipRow->addWidget(_all);
    projects->addWidget(chips, 1, Qt::AlignTop);
    _legendVideoIcon = new ui::PlainLabel(_main);
    _legendVideo = mutedLabel(QString(), _main);
    _legendShortIcon = new ui::PlainLabel(_main);
    _legendShort = mutedLabel(QString(), _main);
    for (QWidget* w : std::initializer_list<QWidget*>{_legendVideoIcon, _legendVideo, _legendShortIcon, _legendShort})
        projects->addWidget(w, 0, Qt::AlignTop);
    column->addLayout(projects);
    connect(_all, &ui::FilterChip::switched, this, &CalendarScreen::showAllProjects); // "All" stays selected

    auto* divider = new QFrame(_main);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    // Holds one body at a time, swapped by showBody(). The stretch gives it all the height the
    // header and the chips leave.
    _bodyHost = new QWidget(_main);
    auto* bodyColumn = new QVBoxLayout(_bodyHost);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_bodyHost, 1);
}

// Sets the texts that depend on the language alone; sync() then writes those that also depend on
// the state, and builds the grid again, as the language is part of its shape.
void CalendarScreen::retranslate()
{
    _title->setText(l10n::tr(QStringLiteral("Календарь размещений"), QStringLiteral("Publishing calendar")));
    _today->setText(l10n::tr(QStringLiteral("Сегодня"), QStringLiteral("Today")));
    _refresh->setToolTip(l10n::tr(QStringLiteral("Обновить"), QStringLiteral("Refresh")));
    _projectsLabel->setText(l10n::tr(QStringLiteral("Проекты"), QStringLiteral("Projects")) + QStringLiteral(":"));
    _legendVideo->setText(l10n::tr(QStringLiteral("Видео"), QStringLiteral("Video")));
    _legendShort->setText(l10n::tr(QStringLiteral("Шортс"), QStringLiteral("Short")));
    sync();
}

// Theme changes need no reload: sync() sees the new colours, draws the icons again and, through
// the grid's shape, builds a new grid.
void CalendarScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        sync();
        if (_list)
            _list->viewport()->update(); // the cards take the theme's colours when painted
    }
}

// Makes up for a reload that came while the screen was hidden. Qt marks a widget visible before it
// sends the show event, so reload() doesn't put itself off a second time.
void CalendarScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_stale)
        reload();
}

// Only the grid depends on the width, through its cells. syncBody() records the width it built
// for, so a change of height alone, or a resize event with the same width, does no work.
void CalendarScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_state.data && _state.mode != CalendarMode::list && width() != _builtWidth)
        syncBody();
}

// The clock can be replaced through the options. The date is taken after the conversion to local
// time: 23:30 UTC is already the next day in a zone two hours ahead.
QDate CalendarScreen::todayDate() const
{
    return (_options.now ? _options.now() : QDateTime::currentDateTime()).toLocalTime().date();
}

bool CalendarScreen::reloadPending() const
{
    return _reloadTimer->isActive();
}

// A running timer is left alone rather than started again. Changes at 0.0, 0.4 and 0.9 seconds
// give one reload at 1.0; restarting would let a steady stream of changes put the reload off for
// as long as it lasted.
void CalendarScreen::queueChanged()
{
    if (!_reloadTimer->isActive())
        _reloadTimer->start();
}

// While hidden, loads nothing: it marks the data stale for showEvent() and syncs the controls with
// the data already held, so a new mode or start date still takes effect.
void CalendarScreen::reload()
{
    if (!isVisible()) {
        _stale = true;
        sync();
        return;
    }
    _stale = false;
    const LocalTimes::Span span; // one zone look-up for the load and the grid
    // With no known project the load is skipped, and sync() shows the welcome page.
    if (!ProjectsController::instance().known().isEmpty())
        _state.load();
    // An outcome that waits for the project's store shows as it will be written; a held
    // post as held.
    const publish::PublishQueue& queue = _options.queue ? *_options.queue : publish::PublishQueue::instance();
    if (_state.data) {
        // With an empty ledger no outcome waits to be written, so the placements stay as loaded.
        const bool waiting = !queue.ledger().empty();
        ChannelKeys keys; // the connection of each channel as loaded, worked out once
        // The placement is replaced first and the hold is asked for second, so that the hold is
        // judged by the placement the user will see. An entry without a channel asks with an empty
        // key.
        for (CalendarEntry& entry : _state.data->entries) {
            if (waiting)
                entry.placement = queue.shown(entry.projectDir, entry.placement);
            entry.held = queue.holdsFor(entry.projectDir, entry.placement, entry.channel ? keys.of(entry) : QString());
        }
    }
    sync();
}

void CalendarScreen::shift(int weeks)
{
    _state.shift(weeks);
    reload();
}

void CalendarScreen::today()
{
    _state.start = mondayOf(todayDate());
    reload();
}

void CalendarScreen::setMode(CalendarMode mode)
{
    _state.mode = mode;
    reload();
}

// Needs no load: the flag is applied to the entries already held, when syncBody() asks for the
// visible indexes again.
void CalendarScreen::setPlannedOnly(bool on)
{
    _state.plannedOnly = on;
    sync();
}

// No project set at all means all of them; sync() lights the "All" chip by the same test.
void CalendarScreen::showAllProjects()
{
    _state.projects.reset();
    reload();
}

void CalendarScreen::toggleProject(const QString& dir, bool selected)
{
    _state.toggleProject(dir, selected);
    reload();
}

// Brings every control and the body in line with _state without loading anything, so it can be
// called at any time after build(). With no known project it stops at the welcome page and leaves
// the calendar behind it as it was.
void CalendarScreen::sync()
{
    if (ProjectsController::instance().known().isEmpty()) {
        _pages->setCurrentWidget(_empty);
        _empty->sync(
            QStringLiteral("video_call"), l10n::tr(QStringLiteral("Добро пожаловать в Clipforge"), QStringLiteral("Welcome to Clipforge")),
            l10n::tr(QStringLiteral("Откройте папку для контента — пустую или ту, где лежит продукт; папку проекта с материалами "
                                    "можно указать отдельно. Опишите, что нужно, — агент сделает ролик, шортсы и описания, а "
                                    "здесь появится общий календарь размещений по всем проектам."),
                     QStringLiteral("Open a content folder — an empty one or the one with your product; the project folder with "
                                    "materials can be set separately. Describe what you need — the agent will make a video, "
                                    "shorts and descriptions, and a shared publishing calendar across all projects will appear "
                                    "here.")),
            l10n::tr(QStringLiteral("Открыть папку проекта"), QStringLiteral("Open project folder")));
        _empty->actionButton()->setIcon(ui::materialIcon(QStringLiteral("folder_open"), 18, Qt::white));
        return;
    }
    _pages->setCurrentWidget(_main);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor muted = ThemeX::current().muted;
    // The icons are drawn again only for other colours: a reload repaints nothing it keeps.
    if (text != _iconText || muted != _iconMuted) {
        // Remembered so that the next sync() with the same colours skips the rendering. Both
        // colours are compared, as the buttons use the text colour and the legend the muted one.
        _iconText = text;
        _iconMuted = muted;
        _previous->setIcon(ui::materialIcon(QStringLiteral("chevron_left"), 20, text));
        _next->setIcon(ui::materialIcon(QStringLiteral("chevron_right"), 20, text));
        _refresh->setIcon(ui::materialIcon(QStringLiteral("refresh"), 20, text));
        _legendVideoIcon->setPixmap(ui::materialIcon(QStringLiteral("movie"), 16, muted).pixmap(16, 16));
        _legendShortIcon->setPixmap(ui::materialIcon(QStringLiteral("smartphone"), 16, muted).pixmap(16, 16));
    }
    _previous->setToolTip(l10n::tr(QStringLiteral("Раньше"), QStringLiteral("Earlier")));
    _next->setToolTip(l10n::tr(QStringLiteral("Позже"), QStringLiteral("Later")));
    for (QLabel* l : {_range, _projectsLabel, _legendVideo, _legendShort})
        setMuted(l, muted);
    _range->setText(rangeText(_state.start, _state.mode));
    _planned->sync(l10n::tr(QStringLiteral("Только запланированные"), QStringLiteral("Planned only")), _state.plannedOnly);
    // The reverse of the mapping in build(): week 0, two weeks 1, list 2.
    const int mode = _state.mode == CalendarMode::twoWeeks ? 1 : _state.mode == CalendarMode::list ? 2 : 0;
    _mode->sync({l10n::tr(QStringLiteral("Неделя"), QStringLiteral("Week")), l10n::tr(QStringLiteral("2 недели"), QStringLiteral("2 weeks")),
                 l10n::tr(QStringLiteral("Список"), QStringLiteral("List"))},
                mode);
    _all->sync(l10n::tr(QStringLiteral("Все"), QStringLiteral("All")), !_state.projects);
    syncProjects();
    syncBody();
}

// Chips are made anew only when a project's folder, name or colour changed, or when the set or
// order of projects did; otherwise the same chips stay and just their selection is brought up to
// date.
void CalendarScreen::syncProjects()
{
    // The chips of the projects in the last load, in the order of the known projects.
    QStringList dirs;
    // Before the first load there is no data, so the list stays empty and no chips are made.
    if (_state.data)
        for (const QString& dir : ProjectsController::instance().known())
            if (_state.data->metas.contains(dir))
                dirs << dir;
    QStringList shown;
    for (const QString& dir : std::as_const(dirs)) {
        const models::ProjectMeta meta = _state.data->metas.value(dir);
        // One string for everything a chip is drawn from, such as "/work/a", "Demo" and "3" joined
        // by line breaks. A new property that shows on the chip belongs in it too, or the chip
        // would keep its old look.
        shown << dir + QLatin1Char('\n') + meta.name + QLatin1Char('\n') + QString::number(meta.color);
    }
    // The selection isn't part of the comparison, so a click on a chip doesn't replace it.
    if (shown != _projectChipLooks) {
        for (ui::FilterChip* chip : std::as_const(_projectChips)) {
            _chipRow->removeWidget(chip);
            chip->hide();
            chip->deleteLater(); // it may be the chip whose click got here
        }
        _projectChips.clear();
        _projectChipLooks = shown;
        for (const QString& dir : std::as_const(dirs))
            _projectChips << projectChip(dir, _state.data->metas.value(dir));
    }
    // Runs for new and kept chips alike: new ones are made unselected. The text passed is the
    // chip's own, already elided one. With "All" chosen there is no set, and every chip shows
    // unselected.
    for (ui::FilterChip* chip : std::as_const(_projectChips)) {
        const QString dir = chip->property("projectDir").toString();
        chip->sync(chip->text(), _state.projects && _state.projects->contains(dir));
    }
}

ui::FilterChip* CalendarScreen::projectChip(const QString& dir, const models::ProjectMeta& meta)
{
    auto* chip = new ui::FilterChip(QString(), _chipRow->parentWidget());
    chip->setObjectName(QStringLiteral("projectChip"));
    chip->setProperty("projectDir", dir);
    // A very long name is elided; the whole one is the tooltip.
    const QString shown = chip->fontMetrics().elidedText(meta.name, Qt::ElideRight, 280);
    chip->sync(shown, false);
    chip->setToolTip(shown == meta.name ? QString() : meta.name);
    // The painter lives in a block of its own so that it has finished with the pixmap before the
    // icon is made from it.
    QPixmap dot(10, 10);
    dot.fill(Qt::transparent);
    {
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(ui::projectColor(meta.color));
        p.setPen(Qt::NoPen);
        p.drawEllipse(0, 0, 10, 10);
    }
    chip->setIcon(QIcon(dot));
    // The folder is captured by value, as the argument it comes from ends with the loop in
    // syncProjects().
    connect(chip, &ui::FilterChip::switched, this, [this, dir](bool on) { toggleProject(dir, on); });
    _chipRow->addWidget(chip);
    chip->show(); // now, not on the next turn of the event loop, which would paint it again
    return chip;
}

QWidget* CalendarScreen::emptyBody(const QString& icon, const QString& title, const QString& text)
{
    auto* empty = new ui::EmptyState(_bodyHost);
    empty->setObjectName(QStringLiteral("calendarEmpty"));
    empty->sync(icon, title, text);
    return empty;
}

// Renews the entries, the visible indexes and the built width together, then picks the body. The
// first two must change as a pair, since the indexes point into the entries.
void CalendarScreen::syncBody()
{
    // The list is shared, not copied element by element. When reload() writes to the loaded
    // entries they detach from this one, so what is on screen keeps its values until the next
    // syncBody().
    _entries = _state.data ? _state.data->entries : QList<CalendarEntry>();
    _visible = _state.visibleIndexes();
    _builtWidth = width();
    QWidget* next = nullptr;
    if (!_state.data) {
        // A placeholder until the first load, which waits for the screen to be shown.
        auto* wait = new ui::PlainLabel(QStringLiteral("…"), _bodyHost);
        wait->setAlignment(Qt::AlignCenter);
        next = wait;
    } else {
        next = _state.mode == CalendarMode::list ? syncList() : syncGrid();
    }
    showBody(next);
}

// Takes the body made or kept by syncBody(). The same widget again means it was updated in place,
// and nothing moves.
void CalendarScreen::showBody(QWidget* next)
{
    if (next == _body)
        return;
    if (_body) {
        _bodyHost->layout()->removeWidget(_body);
        _body->hide();
        // True only when the grid gives way to another kind of body. When a new grid replaces the
        // old one, _grid already points to the new one, and _gridRows holds its rows, which must
        // not be cleared here.
        if (_body == _grid) {
            _grid = nullptr;
            _gridRows.clear();
        }
        // The list is only hidden, because syncList() uses it again; grids, placeholders and empty
        // bodies are made anew each time they are needed.
        if (_body != _list)
            _body->deleteLater(); // a drop or a click inside it may have got here
    }
    _body = next;
    _bodyHost->layout()->addWidget(_body);
    _body->show();
}

// A drop names its entry by key, not by position, because the entries may have been loaded again
// between the start of the drag and the drop. An entry no longer visible gives -1.
int CalendarScreen::visibleIndexOf(const QString& key) const
{
    for (int i = 0; i < _visible.size(); ++i)
        if (entryKey(visibleEntry(i)) == key)
            return i;
    return -1;
}

// Sorts the visible entries into rows, then does the least work that shows them: a new grid if its
// frame changed, new dates if only the days or the width did, and in each case new contents for
// the cells.
QWidget* CalendarScreen::syncGrid()
{
    // The channels' rows a page at a time.
    const QList<CalendarRow> all = _state.visibleRows();
    const int total = int(all.size());
    // Keeps the first row on an existing page when channels go away. If a page held 20 rows, 45
    // rows would give a last page starting at 44 / 20 * 20 = 40, so an old start of 60 falls back
    // to 40.
    _firstGridRow = total <= gridRowsPerPage ? 0 : std::clamp(_firstGridRow, 0, (total - 1) / gridRowsPerPage * gridRowsPerPage);
    const QList<CalendarRow> rows = all.mid(_firstGridRow, gridRowsPerPage);
    // Each row's entries by channel key; what no row takes goes to the row "No channel".
    QHash<QString, QList<int>> byKey;
    ChannelKeys keys;
    for (int i = 0; i < _visible.size(); ++i)
        byKey[keys.of(visibleEntry(i))] << i;
    QList<QList<int>> rowEntries;
    // take() removes what it returns, so only entries without a row on this page remain. The lists
    // in rowEntries stand in the same order as the rows.
    for (const CalendarRow& row : rows)
        rowEntries << byKey.take(row.key);
    // Without this, entries whose channel is on another page would turn up under "No channel".
    for (const CalendarRow& row : all)
        byKey.remove(row.key); // on another page
    QList<int> rest;
    for (const QList<int>& left : std::as_const(byKey))
        rest << left;
    // The hash gives its lists in no fixed order; sorting the positions restores the order of
    // _visible.
    std::sort(rest.begin(), rest.end());
    if (rows.isEmpty() && rest.isEmpty())
        return emptyBody(QStringLiteral("tv"), l10n::tr(QStringLiteral("Каналов пока нет"), QStringLiteral("No channels yet")),
                         l10n::tr(QStringLiteral("Добавьте каналы в свойствах проекта и запланируйте ролики во вкладке «План» набора."),
                                  QStringLiteral("Add channels in the project properties and plan videos in the set's \"Plan\" tab.")));
    const int n = _state.days();
    const int minimum = _state.mode == CalendarMode::week ? 120 : 92;
    // The body has no width before its first layout, so the screen's own width stands in for it.
    const int available = std::max(0, (_bodyHost->width() > 0 ? _bodyHost->width() : width()) - 20);
    // A body 1200 wide with 7 days gives (1180 - 190 - 24) / 7 = 138. One 800 wide gives 80, which
    // is raised to the week's 120; the content is then 1054 wide and the grid scrolls sideways.
    const int w = std::clamp((available - labelWidth - 24) / n, minimum, 400);

    // What the grid's frame shows apart from the days and the chips: while it stays, other
    // days only date its cells again, and the same days only give the cells their entries.
    QStringList shape{l10n::uiRu() ? QStringLiteral("ru") : QStringLiteral("en"),
                      palette().color(QPalette::WindowText).name(), ThemeX::current().muted.name()};
    // Everything a row shows or captures: the id is here because the cells' drop handlers hold a
    // copy of it. The page number isn't needed, as another page brings other row keys.
    for (const CalendarRow& row : rows)
        shape << row.key + QLatin1Char('|') + channelLabel(row.channel) + QLatin1Char('|') + row.channel.videoTime +
                     QLatin1Char('|') + row.channel.shortTime + QLatin1Char('|') + row.channel.id;
    shape << (rest.isEmpty() ? QString() : QStringLiteral("_")) << QString::number(total);
    const QString gridShape = shape.join(QLatin1Char('\n'));
    // Today's date is included so that the highlight moves on the first sync after midnight, even
    // when the shown days stay the same.
    const QString gridDays = QStringList{QString::number(n), _state.start.toString(Qt::ISODate), QString::number(w),
                                         todayDate().toString(Qt::ISODate)}
                                 .join(QLatin1Char('\n'));
    if (!_grid || _body != _grid || gridShape != _gridShape) {
        // The old rows go first, since buildGrid() fills the map again by way of buildRow() and
        // addCell().
        _gridRows.clear();
        _grid = buildGrid(rows, !rest.isEmpty(), w, total);
        _gridShape = gridShape;
        _gridDays = gridDays;
    } else if (gridDays != _gridDays) {
        redateGrid(w);
        _gridDays = gridDays;
    }
    // Runs on every pass, also for a kept grid, so each cell drops the chips of entries that moved
    // or went away.
    for (qsizetype r = 0; r < rows.size(); ++r)
        fillRow(_gridRows.value(rows.at(r).key).cells, rowEntries.at(r));
    if (!rest.isEmpty())
        fillRow(_gridRows.value(QStringLiteral("_")).cells, rest);
    return _grid;
}

// Nests two scroll areas: the outer one moves head and rows sideways together, the inner one moves
// the rows up and down beneath a head that stays in place. Each has the other direction's bar
// switched off.
QWidget* CalendarScreen::buildGrid(const QList<CalendarRow>& rows, bool noChannelRow, int w, int total)
{
    const int n = _state.days();
    auto* outer = new QScrollArea(_bodyHost);
    outer->setObjectName(QStringLiteral("calendarGrid"));
    outer->setFrameShape(QFrame::NoFrame);
    outer->setWidgetResizable(true);
    outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each box takes its place before its children are made in it: a widget moved under
    // another parent has its style worked out again with all its children.
    auto* content = new QWidget;
    // Must be the same sum that syncGrid() takes off the width: the days, the label column and 24
    // to spare.
    content->setMinimumWidth(n * w + labelWidth + 24);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->setWidget(content);

    // The content, the head and the rows' area are kept as members for redateGrid(), which changes
    // the dates without building the frame again.
    _gridContent = content;
    _gridHead = buildHead(content, w);
    column->addWidget(_gridHead);

    auto* inner = _gridRowsArea = new QScrollArea(content);
    inner->setFrameShape(QFrame::NoFrame);
    inner->setWidgetResizable(true);
    inner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsBox = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rowsBox);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    inner->setWidget(rowsBox);
    const QDate today = todayDate();
    for (const CalendarRow& row : rows) {
        const QString times = row.channel.videoTime + QStringLiteral("|") + row.channel.shortTime;
        rowsColumn->addWidget(buildRow(rowsBox, row.key, channelLabel(row.channel), times, row.channel.id, w, today));
    }
    if (noChannelRow)
        rowsColumn->addWidget(buildRow(rowsBox, QStringLiteral("_"),
                                       l10n::tr(QStringLiteral("Без канала"), QStringLiteral("No channel")), QString(),
                                       QString(), w, today));
    auto* pager = new ui::Pager(QStringLiteral("Каналы"), QStringLiteral("Channels"), gridRowsPerPage, rowsBox);
    pager->setObjectName(QStringLiteral("calendarRowPages"));
    pager->sync(_firstGridRow, total);
    // Turning a page loads nothing. It does build a new grid, and with it a new pager, while this
    // one is still sending its signal; that works because showBody() deletes the old grid later.
    connect(pager, &ui::Pager::moved, this, [this](int first) {
        _firstGridRow = first;
        syncBody();
    });
    rowsColumn->addWidget(pager, 0, Qt::AlignHCenter);
    rowsColumn->addStretch();
    column->addWidget(inner, 1);
    return outer;
}

QWidget* CalendarScreen::buildHead(QWidget* parent, int w)
{
    const int n = _state.days();
    const QDate today = todayDate();
    const QColor text = palette().color(QPalette::WindowText);
    auto* head = new QWidget(parent);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 4, 0, 4);
    headRow->setSpacing(0);
    // The room of the label column and its gap in each row, so that the first day name stands over
    // the first cell.
    headRow->addSpacing(labelWidth + labelGap);
    for (int i = 0; i < n; ++i) {
        const QDate d = _state.day(i);
        auto* cell = new ui::PlainLabel(weekdayName(d) + QStringLiteral(" ") + dayMonthText(QDateTime(d, QTime(0, 0))), head);
        cell->setObjectName(d == today ? QStringLiteral("calendarToday") : QStringLiteral("calendarDay"));
        cell->setFixedWidth(w);
        cell->setAlignment(Qt::AlignCenter);
        QFont f = cell->font();
        f.setWeight(d == today ? QFont::Bold : QFont::Medium);
        cell->setFont(f);
        // Days 6 and 7 are Saturday and Sunday.
        const QColor colour = d.dayOfWeek() >= 6 ? withOpacity(ui::red, 0.8) : text;
        // The name with alpha is used because the plain colour name would lose the weekend's 0.8
        // opacity.
        QString style = QStringLiteral("color:%1;padding:4px;").arg(colour.name(QColor::HexArgb));
        if (d == today)
            style += QStringLiteral("background:%1;border-radius:6px;")
                         .arg(withOpacity(QColor::fromRgba(0xFFFF5A5F), 0.1).name(QColor::HexArgb));
        cell->setStyleSheet(style);
        headRow->addWidget(cell);
    }
    headRow->addStretch();
    return head;
}

// Makes the label column, then registers the row and adds its cells. The times come as the video
// time and the short time joined by a bar; an empty string, as for "No channel", leaves the line
// out.
QWidget* CalendarScreen::buildRow(QWidget* parent, const QString& key, const QString& label, const QString& times,
                                  const QString& channelId, int width, const QDate& today)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("calendarRow"));
    row->setProperty("rowKey", key);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* labels = new QWidget(row);
    labels->setFixedWidth(labelWidth);
    auto* labelColumn = new QVBoxLayout(labels);
    labelColumn->setContentsMargins(4, 6, 4, 6);
    auto* name = new ui::WrappedLabel(label, labels);
    QFont semi = name->font();
    semi.setWeight(QFont::DemiBold);
    name->setFont(semi);
    labelColumn->addWidget(name);
    if (!times.isEmpty()) {
        const QStringList parts = times.split(QLatin1Char('|'));
        auto* timesLine = new QHBoxLayout;
        labelColumn->addLayout(timesLine);
        // The box's gap between two labels, which stood between an icon and its time.
        const int spacing = timesLine->spacing() >= 0
                                ? timesLine->spacing()
                                : labels->style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal);
        timesLine->addWidget(new TimeLabel(QStringLiteral("movie"), parts.value(0), spacing, labels));
        timesLine->addWidget(new TimeLabel(QStringLiteral("smartphone"), parts.value(1), spacing, labels));
        timesLine->addStretch();
    }
    labelColumn->addStretch();
    line->addWidget(labels);
    line->addSpacing(labelGap);
    // Stays last in the row: addCell() inserts before it, which keeps the cells packed to the left
    // under their day names.
    line->addStretch();
    // Has to come before the cells, as addCell() finds its row through this map.
    _gridRows.insert(key, GridRow{line, channelId, {}});
    for (int i = 0; i < _state.days(); ++i)
        addCell(key, i, width, today);
    return row;
}

// Used for new rows and for rows that gain days in redateGrid(). The key must already be in the
// map: a missing one would be added with no line to put the cell in.
CalendarCell* CalendarScreen::addCell(const QString& key, int index, int width, const QDate& today)
{
    GridRow& row = _gridRows[key];
    const QDate d = _state.day(index);
    auto* cell = new CalendarCell(d, d == today, row.line->parentWidget());
    cell->setFixedWidth(width);
    cell->setMinimumHeight(56);
    connect(cell, &CalendarCell::opened, this, &CalendarScreen::openEntry);
    // The key and the channel id are captured by value, so the handler doesn't depend on the map's
    // entry. The day comes with the signal, since setDay() can give the cell another date later.
    connect(cell, &CalendarCell::dropped, this, [this, key, channelId = row.channelId](const QString& entry, QDate day) {
        const int at = visibleIndexOf(entry);
        if (at >= 0)
            dropEntry(at, day, key, channelId);
    });
    row.line->insertWidget(row.line->count() - 1, cell); // before the stretch
    row.cells << cell;
    return cell;
}

// Gives a kept grid other days, another day count or another cell width. Going from 14 days to 7
// takes the last 7 cells off each row; going back adds them again. The entries are filled in
// afterwards by syncGrid().
void CalendarScreen::redateGrid(int width)
{
    const int n = _state.days();
    _gridContent->setMinimumWidth(n * width + labelWidth + 24);
    QWidget* head = buildHead(_gridContent, width);
    // replaceWidget() hands back the old layout item, which the caller owns; the old head widget
    // itself isn't deleted with it and is removed below.
    delete _gridContent->layout()->replaceWidget(_gridHead, head);
    _gridHead->hide();
    _gridHead->deleteLater();
    _gridHead = head;
    head->show();
    const QDate today = todayDate();
    for (auto it = _gridRows.begin(); it != _gridRows.end(); ++it) {
        GridRow& row = *it;
        while (row.cells.size() > n) { // the click or drop that led here may be one of theirs: they go later
            CalendarCell* gone = row.cells.takeLast();
            row.line->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        for (int i = 0; i < int(row.cells.size()); ++i) {
            const QDate d = _state.day(i);
            row.cells[i]->setDay(d, d == today);
            row.cells[i]->setFixedWidth(width);
        }
        // A child added to a parent already on screen stays hidden until shown, unlike the cells
        // of a new grid, which appear with it. The key exists already, so the map doesn't change
        // while it is being walked.
        for (int i = int(row.cells.size()); i < n; ++i)
            addCell(it.key(), i, width, today)->show();
    }
    // Other days start at the top, as a grid built for them would.
    _gridRowsArea->verticalScrollBar()->setValue(0);
    if (auto* outer = qobject_cast<QScrollArea*>(_grid))
        outer->horizontalScrollBar()->setValue(0);
}

// Spreads a row's entries over its cells by local date. Cells without entries are set too, which
// clears what they showed before.
void CalendarScreen::fillRow(const QList<CalendarCell*>& cells, const QList<int>& entries)
{
    QList<QList<int>> byDay(cells.size());
    for (int index : entries) {
        // With a start on Monday the 3rd, a placement on Wednesday the 5th gives 2, the third
        // cell. Entries before the start or after the last cell are left out by the range check
        // below.
        const qint64 day = _state.start.daysTo(LocalTimes::local(visibleEntry(index).placement.at).date());
        if (day >= 0 && day < byDay.size())
            byDay[day] << index;
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QList<int>& inCell = byDay[i];
        QList<const CalendarEntry*> cellEntries;
        cellEntries.reserve(inCell.size());
        for (int index : inCell)
            cellEntries << &visibleEntry(index);
        // One mark for each entry of the cell, in the same order; entries are compared only with
        // others in the same cell.
        const QList<bool> marks = tooCloseMarks(cellEntries);
        QList<CalendarChipItem> items;
        items.reserve(inCell.size());
        for (qsizetype k = 0; k < inCell.size(); ++k)
            items << CalendarChipItem{inCell[k], cellEntries[k], marks[k]};
        cells[i]->setChips(_entries, std::move(items));
    }
}

// Returns the one list view, made on first use and filled again each time, or an empty body when
// nothing is visible.
QWidget* CalendarScreen::syncList()
{
    if (_visible.isEmpty())
        return emptyBody(QStringLiteral("event_busy"),
                         l10n::tr(QStringLiteral("В эти дни ничего не запланировано"), QStringLiteral("Nothing is planned for these days")));
    if (!_list) {
        _list = new CalendarListView(_bodyHost);
        // Hidden until showBody() has put it in the layout, so it doesn't appear at a stray place
        // first.
        _list->hide();
        connect(_list, &CalendarListView::opened, this, &CalendarScreen::openEntry);
    }
    QList<const CalendarEntry*> shown;
    shown.reserve(_visible.size());
    for (int i = 0; i < _visible.size(); ++i)
        shown << &visibleEntry(i);
    _list->rows()->setRows(calendarListRows(shown));
    // Other days start at the top; the same days keep their place.
    if (_listStart != _state.start || _body != _list) {
        _listStart = _state.start;
        _list->scrollToTop();
    }
    return _list;
}

// Opens the placement dialog without waiting for it. The position is checked and the entry copied
// at once, as a reload while the dialog is open can renumber or replace the entries.
void CalendarScreen::openEntry(int index)
{
    if (index < 0 || index >= _visible.size())
        return;
    QPointer<CalendarScreen> self(this);
    PlacementDialogOptions options;
    options.queue = _options.queue;
    options.now = _options.now;
    CalendarEntry entry = visibleEntry(index);
    // The coroutine takes everything as parameters and captures nothing: parameters are kept in
    // its frame, while captures would go with the temporary lambda as soon as this statement ends.
    startDetached(
        [](QPointer<CalendarScreen> self, CalendarEntry entry, ShowProject open,
           PlacementDialogOptions options) -> QCoro::Task<void> {
            const bool changed = co_await showPlacementDialog(self, std::move(entry), std::move(open), std::move(options));
            // The screen may have been destroyed while the dialog was open; the guarded pointer is
            // then null and the reload is skipped.
            if (changed && self)
                self->reload();
        }(self, std::move(entry), _showProject, std::move(options)),
        QStringLiteral("calendar placement dialog"));
}

// Starts the move to the day and row of the drop. The reload waits for the next turn of the event
// loop, when the cell's drop handler that led here has returned.
void CalendarScreen::dropEntry(int index, const QDate& day, const QString& rowKey, const QString& rowChannelId)
{
    if (index < 0 || index >= _visible.size())
        return;
    DropTarget target{day, rowKey, rowChannelId};
    ui::runAction(this, moveEntry(this, visibleEntry(index), std::move(target), _options.queue),
                  QStringLiteral("calendar move"));
    // The move is saved before its platform's reschedule is awaited.
    QTimer::singleShot(0, this, &CalendarScreen::reload);
}

} // namespace ui
