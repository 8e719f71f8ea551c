/*
 * Shows the posting queue as captioned sections of tiles under a header, either in a short popup
 * form or as a whole page. The queue's signal, a 15-second tick and a watch on the project stores
 * lead to reload, which takes a snapshot of the queue into _state and lets sync turn it into one
 * block of list rows per section. A hidden view only marks the snapshot stale and catches up when
 * shown. Presses come back from the list as a job's key and a tile part; activate sends them on,
 * and the job is looked up again in the snapshot. Dialogs run as detached coroutines that hold the
 * view weakly, since it may be gone before they end.
 */
#include "app/ui/publishing/publish_queue_view.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/local_times.h"
#include "app/core/platform/system_open.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/services/calendar_data.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/redact_secrets.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/flow_layout.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/known_stores_watch.h"
#include "app/ui/publishing/placement_dialog.h"
#include "app/ui/publishing/publish_actions.h"
#include "app/ui/publishing/publish_queue_list.h"
#include "app/ui/publishing/publish_queue_model.h"
#include "app/ui/publishing/publish_queue_texts.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

Q_LOGGING_CATEGORY(lcQueueView, "clipforge.ui.queue")

using publish::PublishJob;
using namespace queue_texts;

namespace queue_view_parts {

// The most tiles per section in the popup, indexed by Section, so the entries must follow the
// enum's order; a negative number means no limit. Only the queued, attention and next entries are
// read: the now section is passed -1 directly, and the last two sections are given no jobs in the
// popup.
constexpr int compactLimits[ui::PublishQueueView::sectionCount] = {-1, 4, 3, 3, -1, -1};

QLabel* mutedText(QWidget* parent, qreal px)
{
    auto* l = new ui::PlainLabel(parent);
    l->setProperty("role", "muted");
    l->setWordWrap(true);
    ui::setTextSize(l, px);
    return l;
}

// published shares the return after the switch with sectionCount, which is a count and not a
// section, so every value yields a text.
QString sectionName(ui::PublishQueueView::Section section)
{
    switch (section) {
    case ui::PublishQueueView::now:
        return l10n::tr(QStringLiteral("Сейчас"), QStringLiteral("Now"));
    case ui::PublishQueueView::queued:
        return l10n::tr(QStringLiteral("В очереди"), QStringLiteral("Queued"));
    case ui::PublishQueueView::attention:
        return l10n::tr(QStringLiteral("Нужно внимание"), QStringLiteral("Needs attention"));
    case ui::PublishQueueView::next:
        return l10n::tr(QStringLiteral("Дальше по расписанию"), QStringLiteral("Next on the schedule"));
    case ui::PublishQueueView::uploaded:
        return l10n::tr(QStringLiteral("Загружены, выйдут сами"), QStringLiteral("Uploaded, will go out by themselves"));
    case ui::PublishQueueView::published:
    case ui::PublishQueueView::sectionCount:
        break;
    }
    return l10n::tr(QStringLiteral("Вышли за неделю"), QStringLiteral("Out this week"));
}

// A tonal filled button in the colours of the current theme.
void makeTonal(QPushButton* button)
{
    // The colours are written into the style sheet as they are now, so a theme change shows only
    // after this runs again; retranslate does that.
    const QColor primary = ThemeX::current().cs.primary;
    // HexArgb keeps the alpha in the colour's name; the default format would drop it and paint a
    // solid background.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; padding: 6px 14px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(withOpacity(primary, 0.14).name(QColor::HexArgb), primary.name(),
                                   withOpacity(primary, 0.22).name(QColor::HexArgb)));
}

// The selector names the object because QLabel is a QFrame too: a plain QFrame rule would also
// draw the border around the icon and the text inside the chip.
QString chipStyleSheet()
{
    return QStringLiteral("QFrame#queueChip { border: 1px solid %1; border-radius: 8px; }")
        .arg(withOpacity(ThemeX::current().cs.onSurface, 0.12).name(QColor::HexArgb));
}

// Copies the job into an entry that no longer depends on the queue's snapshot, which can be
// replaced while a dialog shows the entry. Reading the project's store may throw, and openDetails
// catches that; a job without a set gives a null set.
CalendarEntry entryOf(const PublishJob& job)
{
    CalendarEntry entry;
    entry.projectDir = job.projectDir;
    entry.meta = std::make_shared<const ProjectMeta>(ProjectStore::of(job.projectDir).meta());
    entry.placement = job.placement;
    entry.video = std::make_shared<const SetVideo>(job.video);
    entry.set = job.set ? std::make_shared<const VideoSet>(*job.set) : nullptr;
    entry.channel = std::make_shared<const Channel>(job.channel);
    return entry;
}

// The parameters are taken by value because the coroutine outlives the call that starts it. The
// view is checked after the wait, as it can be destroyed while the dialog is open; if it still
// exists, it reloads to show what the dialog changed.
QCoro::Task<void> showDetails(QPointer<ui::PublishQueueView> self, QPointer<QWidget> root, CalendarEntry entry,
                              ui::ShowProject open, ui::PlacementDialogOptions options)
{
    co_await showPlacementDialog(root.data(), std::move(entry), std::move(open), std::move(options));
    if (self)
        self->reload();
}

// Takes the job's directory and id as copies, not the job, which belongs to a snapshot that may be
// replaced while the question is open. The queue is a plain pointer, so it must outlive the
// question. Enter cancels, so that a stray key press removes nothing.
QCoro::Task<void> confirmRemoval(QPointer<ui::PublishQueueView> self, QPointer<QWidget> root,
                                 publish::PublishQueue* queue, QString projectDir, QString placementId, QString text)
{
    const bool yes = co_await ui::confirm(root.data(),
                                          l10n::tr(QStringLiteral("Убрать из очереди?"), QStringLiteral("Remove from the queue?")),
                                          text, l10n::tr(QStringLiteral("Убрать"), QStringLiteral("Remove")), false,
                                          ui::EnterPresses::cancel);
    if (!yes)
        co_return;
    ui::publish_actions::remove(root.data(), *queue, projectDir, placementId);
    if (self)
        self->reload();
}

} // namespace queue_view_parts

using namespace queue_view_parts;

namespace ui {

// _queue and _connections are chosen from _options, not from the moved-from parameter, so the
// class must declare _options before them. An option left null falls back to the shared instance.
PublishQueueView::PublishQueueView(bool compact, ShowProject onOpenProject, std::function<void()> onOpenPage,
                                   std::function<void()> onClose, PublishQueueViewOptions options, QWidget* parent)
    : QWidget(parent), _compact(compact), _onOpenProject(std::move(onOpenProject)), _onOpenPage(std::move(onOpenPage)),
      _onClose(std::move(onClose)), _options(std::move(options)),
      _queue(_options.queue ? *_options.queue : publish::PublishQueue::instance()),
      _connections(_options.connections ? *_options.connections : publish::PublishConnections::instance())
{
    setObjectName(compact ? QStringLiteral("publishQueueViewCompact") : QStringLiteral("publishQueueView"));
    build();
    connect(&_queue, &publish::PublishQueue::changed, this, &PublishQueueView::queueChanged);
    // The weak pointer matters for a timer supplied through the options, which may still call the
    // function after the view is gone.
    const auto tick = [self = QPointer<PublishQueueView>(this)] {
        if (self)
            self->reload();
    };
    // A caller can supply its own timer, for example to drive the ticks by hand; otherwise a
    // QTimer owned by the view runs. The ticks keep texts that depend on the clock current even
    // when the queue reports nothing.
    if (_options.startTimer) {
        _options.startTimer(this, std::chrono::seconds(15), tick);
    } else {
        auto* timer = new QTimer(this);
        timer->setInterval(std::chrono::seconds(15));
        connect(timer, &QTimer::timeout, this, tick);
        timer->start();
    }
    // A write to a known project's store, by this window or another, is read at most once
    // a second.
    connect(new KnownStoresWatch(std::chrono::seconds(1), this), &KnownStoresWatch::changed, this,
            &PublishQueueView::reload);
    // read is called directly because reload would only mark the view stale: it is not visible
    // yet. It must come before retranslate, which ends in sync and fills the list from the
    // snapshot.
    read();
    retranslate();
}

// The header (title, status line, paused box, chips and the page's empty line) above the
// list: on the page in the list's first row, so that it scrolls with the sections; in the
// popup above the list, the summary and the page button below it.
void PublishQueueView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("queueHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    _title = new ui::PlainLabel(header);
    ui::setTextSize(_title, 15, QFont::DemiBold);
    _resume = new QPushButton(header);
    _resume->setObjectName(QStringLiteral("resumeButton"));
    _resume->setIcon(ui::materialIcon(QStringLiteral("play_arrow"), 18));
    _pause = new QPushButton(header);
    _pause->setObjectName(QStringLiteral("pauseButton"));
    _pause->setIcon(ui::materialIcon(QStringLiteral("pause"), 18));
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_resume);
    titleRow->addWidget(_pause);
    column->addLayout(titleRow);
    connect(_pause, &QPushButton::clicked, this, [this] { publish_actions::pause(this, _queue); });
    connect(_resume, &QPushButton::clicked, this, [this] { _queue.resume(); });

    _status = mutedText(header, 12.5);
    _status->setObjectName(QStringLiteral("queueStatus"));
    column->addSpacing(4);
    column->addWidget(_status);

    _lost = new ui::PlainLabel(header);
    _lost->setObjectName(QStringLiteral("queueLostPosts"));
    _lost->setWordWrap(true);
    // Lets the user copy from the lines, which can carry a post's address.
    _lost->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setTextSize(_lost, 12.5);
    _lost->hide();
    column->addSpacing(4);
    column->addWidget(_lost);

    _pausedBox = new QFrame(header);
    _pausedBox->setObjectName(QStringLiteral("pausedBox"));
    // The alpha is out of 255, so 31 tints the box at about 12 percent and the theme's background
    // shows through.
    _pausedBox->setStyleSheet(QStringLiteral("QFrame#pausedBox { background: rgba(224, 168, 0, 31); border-radius: 8px; }"));
    auto* pausedLayout = new QVBoxLayout(_pausedBox);
    pausedLayout->setContentsMargins(12, 8, 12, 8);
    _pausedText = new ui::PlainLabel(_pausedBox);
    _pausedText->setWordWrap(true);
    ui::setTextSize(_pausedText, 12.5);
    pausedLayout->addWidget(_pausedText);
    column->addSpacing(8);
    column->addWidget(_pausedBox);

    _chips = new QWidget(header);
    _chips->setObjectName(QStringLiteral("queueChips"));
    // The layout installs itself on _chips; syncChips gets it back through _chips->layout().
    new ui::FlowLayout(_chips, 6, 6);
    column->addSpacing(8);
    column->addWidget(_chips);

    _empty = mutedText(header, 13);
    _empty->setObjectName(QStringLiteral("queueEmpty"));
    _empty->setContentsMargins(0, 8 + 24, 0, 0); // where the page had it below the sections
    column->addWidget(_empty);

    _summary = mutedText(this, 12);
    _summary->setObjectName(QStringLiteral("queueSummary"));
    _pageButton = new QPushButton(this);
    _pageButton->setObjectName(QStringLiteral("wholeQueueButton"));
    _pageButton->setIcon(ui::materialIcon(QStringLiteral("list"), 18));
    connect(_pageButton, &QPushButton::clicked, this, [this] {
        if (_onOpenPage)
            _onOpenPage();
    });

    // Only the page hands its header to the list; the popup passes null and places the header in
    // its own layout below.
    _list = new QueueListView(_compact, _compact ? nullptr : header, this);
    connect(_list, &QueueListView::activated, this, &PublishQueueView::activate);
    // Tab goes from the header's buttons through the tiles (the list's own stops) to the
    // page button.
    setTabOrder(_resume, _pause);
    // Each call puts its second widget right after its first, so the calls have to run in the
    // order of the chain.
    setTabOrder(_pause, _list);
    setTabOrder(_list, _pageButton);
    if (_compact) {
        auto* above = new QVBoxLayout;
        above->setContentsMargins(16, 14, 16, 0);
        above->addWidget(header);
        outer->addLayout(above);
        outer->addWidget(_list);
        auto* below = new QVBoxLayout;
        below->setContentsMargins(16, 0, 16, 14);
        below->setSpacing(0);
        below->addSpacing(8 - focusRingMargin); // the list keeps the ring's room below its last tile
        below->addWidget(_summary);
        below->addSpacing(10);
        below->addWidget(_pageButton, 0, Qt::AlignRight);
        outer->addLayout(below);
    } else {
        _summary->hide();
        _pageButton->hide();
        outer->addWidget(_list);
        // Block 0 belongs to the header and the last block to the footer, which is why a section's
        // block is its number plus one throughout this class. In the popup block 0 stays empty.
        _list->rows()->setBlock(0, {QueueListRow{QueueListRow::Kind::header, QStringLiteral("header"), {}, {}}});
    }
    _list->rows()->setBlock(QueueListModel::blockCount - 1,
                            {QueueListRow{QueueListRow::Kind::footer, QStringLiteral("footer"), {}, {}}});
}

// Sets the texts and also the styles that hold theme colours, so it serves both the first fill and
// later changes of look. It needs a snapshot, since it ends in sync.
void PublishQueueView::retranslate()
{
    _title->setText(l10n::tr(QStringLiteral("Выкладка в каналы"), QStringLiteral("Posting to channels")));
    _resume->setText(l10n::tr(QStringLiteral("Продолжить"), QStringLiteral("Resume")));
    _pause->setText(l10n::tr(QStringLiteral("Пауза"), QStringLiteral("Pause")));
    _pause->setToolTip(l10n::tr(QStringLiteral("Остановить выкладку: текущая загрузка прервётся, повторы и проверки встанут, "
                                               "пока не нажмёте «Продолжить»."),
                                QStringLiteral("Stop posting: the current upload stops, retries and checks wait until you "
                                               "press “Resume”.")));
    _pausedText->setText(l10n::tr(QStringLiteral("Очередь на паузе: Clipforge сам ничего не выкладывает, не повторяет и не "
                                                 "проверяет. Уйдёт только то, что вы отправите кнопкой."),
                                  QStringLiteral("The queue is paused: Clipforge posts, retries and checks nothing by itself. "
                                                 "Only what you send with a button goes out.")));
    _empty->setText(l10n::tr(QStringLiteral("В подключённых каналах пока нечего выкладывать — запланируйте ролики в календаре."),
                             QStringLiteral("Nothing to post to the connected channels yet — plan videos in the calendar.")));
    _pageButton->setText(l10n::tr(QStringLiteral("Вся очередь выкладки"), QStringLiteral("Whole posting queue")));
    makeTonal(_resume);
    makeTonal(_pageButton);
    const QString chipStyle = chipStyleSheet();
    // syncChips leaves the chips alone while their texts are unchanged, so a new theme has to
    // reach the existing ones here.
    for (QFrame* chip : _chips->findChildren<QFrame*>(QStringLiteral("queueChip")))
        chip->setStyleSheet(chipStyle);
    // The captions and status texts in the list's rows are translated strings as well, so the rows
    // are built again.
    sync();
}

// Takes a new snapshot but draws nothing; callers follow it with sync or retranslate. The version
// is kept beside the overview so that queueChanged can tell whether the snapshot still matches the
// queue. Pointers obtained from jobOf are invalid afterwards.
void PublishQueueView::read()
{
    _state.version = _queue.version();
    _state.overview = _queue.overview();
    _state.stale = false;
    _list->restampPosters();
}

// While the view is hidden, any number of calls cost one flag, and the next showEvent does a
// single read for all of them.
void PublishQueueView::reload()
{
    if (!isVisible()) {
        _state.stale = true;
        return;
    }
    read();
    sync();
}

// A different version means the jobs themselves changed and everything is read again. With the
// same version the snapshot still holds, so only the now section is rebuilt, which keeps frequent
// progress reports cheap.
void PublishQueueView::queueChanged()
{
    if (_queue.version() != _state.version) {
        reload();
        return;
    }
    if (!isVisible())
        return;
    syncNow();
}

// Catches up with the reloads skipped while hidden. read clears the flag, so showing the view
// again without a change in between does no work.
void PublishQueueView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_state.stale) {
        read();
        sync();
    }
}

void PublishQueueView::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        retranslate();
    QWidget::changeEvent(event);
}

// Rebuilds the header and every section from the snapshot in _state. The paused flag, the lost
// posts, the upload's progress and the automatic posting settings are not part of that snapshot
// and are asked for on each call.
void PublishQueueView::sync()
{
    const LocalTimes::Span span; // one zone look-up for every row's time
    const publish::PublishOverview& o = _state.overview;
    const bool paused = _queue.paused();
    _pause->setVisible(!paused);
    _resume->setVisible(paused);
    _status->setText(queue_texts::statusLine(o.current.has_value(), int(o.queued.size())));
    _pausedBox->setVisible(paused);
    syncLost();
    syncChips();
    syncNow();
    // One date for all sections, so that rows built around midnight do not disagree about which
    // day is today.
    const QDate day = today();
    // The index counts from 0 and the text from 1: the first waiting job is shown as number 1.
    syncSection(queued, o.queued, _compact ? compactLimits[queued] : -1, [&](const PublishJob& job, int index) {
        QueueTileLook look = baseLook(job);
        look.status = queuedText(index + 1, job.placement.at, day);
        look.remove = true;
        return look;
    });
    syncSection(attention, o.attention, _compact ? compactLimits[attention] : -1, [&](const PublishJob& job, int) {
        QueueTileLook look = baseLook(job);
        const Placement& p = job.placement;
        // The platform's error text can echo credentials, so it passes through redacted before it
        // reaches the screen.
        look.status = attentionText(redacted(job, p.error), queue_texts::failureHeading(job), p.at, day);
        look.tone = QueueTileLook::Tone::red;
        // A job with a retry already planned gets no button. Otherwise an empty error offers
        // "Post" and a recorded one "Retry", the same test by which tileAction decides whether the
        // press is a retry.
        if (!p.retryAt)
            look.action = p.error.isEmpty() ? l10n::tr(QStringLiteral("Выложить"), QStringLiteral("Post"))
                                            : l10n::tr(QStringLiteral("Повторить"), QStringLiteral("Retry"));
        look.remove = true;
        return look;
    });
    const bool autoPublish = AppSettings::instance().autoPublish();
    syncSection(next, o.next, _compact ? compactLimits[next] : -1, [&](const PublishJob& job, int) {
        QueueTileLook look = baseLook(job);
        // This may be null for a platform that has no entry, hence the check before selfSchedules
        // is read.
        const publish::PublishPlatform* row = publish::publishPlatform(job.channel.platform);
        PlanFacts facts;
        facts.paused = paused;
        facts.autoPublish = autoPublish;
        facts.postsByItself = _queue.autoFor(job.channel);
        facts.platformSchedules = row && row->selfSchedules;
        facts.platformName = platformOf(job.channel.platform).name();
        facts.held = job.held;
        look.status = nextText(job.placement.at, day, facts);
        // The popup leaves this button out; there a planned job can still be opened or removed.
        if (!_compact)
            look.action = l10n::tr(QStringLiteral("Сейчас"), QStringLiteral("Now"));
        look.remove = true;
        return look;
    });
    // Shared by the two sections of finished jobs. The link icon appears only when the stored
    // address is a web address, so a tile without one offers nothing to open.
    const auto linkLook = [&](const PublishJob& job, const QString& status) {
        QueueTileLook look = baseLook(job);
        look.status = status;
        look.link = platform::isWebAddress(job.placement.url);
        return look;
    };
    // Passing an empty list in the popup still sets the section's block, to no rows. Both branches
    // of the choices below are const lists, so neither list is copied.
    const QList<PublishJob> none;
    syncSection(uploaded, _compact ? none : o.uploaded, -1,
                [&](const PublishJob& job, int) { return linkLook(job, uploadedText(job, day)); });
    syncSection(published, _compact ? none : o.published, -1,
                [&](const PublishJob& job, int) { return linkLook(job, outText(job, day)); });

    // Taken from the overview and not from the rows, because the popup shows no finished tiles and
    // has the summary line stand in for them.
    const bool hasDone = !o.uploaded.isEmpty() || !o.published.isEmpty();
    _summary->setVisible(_compact && hasDone);
    if (_compact && hasDone)
        _summary->setText(summaryText(o));
    // The empty line needs all the lists to be empty, finished jobs included: a page with only
    // published posts shows those instead.
    const bool nothing = o.active() == 0 && o.attention.isEmpty() && o.next.isEmpty() && !hasDone;
    _empty->setVisible(!_compact && nothing);
    _pageButton->setVisible(_compact);
}

// Puts the record problem first and then one line per lost post, all in a single label that is
// hidden when there is nothing to tell.
void PublishQueueView::syncLost()
{
    QStringList lines;
    if (const std::optional<QString> problem = _queue.recordProblem()) // posting waits for it
        lines << *problem;
    for (const publish::PublishQueue::LostPost& post : _queue.lostPosts())
        lines << publish::post_words::deletedWhilePosted(post.video, post.channel, post.url, post.out);
    _lost->setText(lines.join(QLatin1Char('\n')));
    _lost->setVisible(!lines.isEmpty());
}

void PublishQueueView::syncChips()
{
    QStringList texts;
    // A label "News" with a count of 3 becomes the chip "News: 3".
    for (const auto& [label, count] : _state.overview.destinations())
        texts << label + QStringLiteral(": ") + QString::number(count);
    _chips->setVisible(!texts.isEmpty());
    // Most refreshes leave the counts as they were, and rebuilding would then only cause flicker
    // and work. The visibility is set before this return, so an empty list also hides the row on
    // the first call.
    if (texts == _chipTexts)
        return;
    _chipTexts = texts;
    QLayout* flow = _chips->layout();
    // takeAt hands over the layout item but not the widget in it, so the two are released
    // separately.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            // The chip stays a child of _chips until the event loop deletes it. Without its name,
            // the search in retranslate no longer finds it, and hiding it keeps it from being
            // painted over the new chips.
            chip->setObjectName(QString());
            chip->deleteLater();
        }
        delete item;
    }
    const QString chipStyle = chipStyleSheet();
    for (const QString& text : texts) {
        auto* chip = new QFrame(_chips);
        chip->setObjectName(QStringLiteral("queueChip"));
        chip->setStyleSheet(chipStyle);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 3, 10, 3);
        row->setSpacing(4);
        QLabel* icon = ui::iconLabel(QStringLiteral("send"), 12, chip);
        icon->setProperty("role", "muted");
        auto* label = new ui::PlainLabel(text, chip); // a channel's name as it is stored
        ui::setTextSize(label, 12);
        row->addWidget(icon);
        row->addWidget(label);
        flow->addWidget(chip);
    }
}

// Called by sync and, for progress alone, by queueChanged. The section holds at most one job; with
// none, the empty list clears its block.
void PublishQueueView::syncNow()
{
    const std::optional<PublishJob>& current = _state.overview.current;
    QList<PublishJob> jobs;
    if (current)
        jobs << *current;
    syncSection(now, jobs, -1, [&](const PublishJob& job, int) {
        QueueTileLook look = baseLook(job);
        const std::optional<double> progress = _queue.progressOf(job.projectDir, job.placement.id);
        look.status = nowText(progress, _queue.speed());
        look.tone = QueueTileLook::Tone::primary;
        look.bar = true;
        // Without a known progress, or at 0, the bar spins instead of showing a share.
        look.barValue = progress;
        look.remove = true;
        return look;
    });
}

// The section's caption, a tile for each of its first `limit` jobs (all without a limit)
// and the line for the rest, as the section's block of the list; a job listed twice shows
// once.
void PublishQueueView::syncSection(Section section, const QList<PublishJob>& jobs, int limit,
                                   const std::function<QueueTileLook(const PublishJob&, int)>& lookOf)
{
    // Without jobs the rows stay empty, and setting them below removes the whole section, caption
    // included.
    QList<QueueListRow> rows;
    if (!jobs.isEmpty()) {
        // With 7 jobs and a limit of 4, the caption ends in "· 7", four jobs are considered for
        // tiles and the last line says "and 3 more". The two extra rows reserved are the caption
        // and that line.
        const int shown = limit < 0 ? int(jobs.size()) : std::min(limit, int(jobs.size()));
        rows.reserve(shown + 2);
        rows << QueueListRow{QueueListRow::Kind::caption, QStringLiteral("caption"),
                             sectionName(section) + QStringLiteral(" · ") + QString::number(jobs.size()), {}};
        // The keys become the ids by which rows and jobs are found, so one must not repeat within
        // a block. The set covers this section only and does not catch a job that is also listed
        // in another.
        QSet<QString> keys;
        keys.reserve(shown);
        for (int i = 0; i < shown; ++i) {
            QString key = jobs[i].key();
            if (keys.contains(key))
                continue;
            keys.insert(key);
            // lookOf gets the job's place in the list, not its row, so a skipped duplicate still
            // uses up a number. The key is moved only after it was copied into the set.
            rows << QueueListRow{QueueListRow::Kind::tile, std::move(key), {}, lookOf(jobs[i], i)};
        }
        // Counts the jobs past the limit; duplicates skipped above are not added to it.
        if (const int left = int(jobs.size()) - shown; left > 0)
            rows << QueueListRow{QueueListRow::Kind::more, QStringLiteral("more"),
                                 l10n::tr(QStringLiteral("и ещё %1"), QStringLiteral("and %1 more")).arg(left), {}};
    }
    // The shift by one leaves block 0 to the header.
    _list->rows()->setBlock(int(section) + 1, std::move(rows));
}

// Fills what all sections share and leaves the tone muted, with no status, bar or controls, for
// the caller to set. A job without a set has no poster path, and a video without a title shows its
// vid.
QueueTileLook PublishQueueView::baseLook(const PublishJob& job)
{
    QueueTileLook look;
    look.poster = job.set ? ui::posterOfSet(job.video.poster, job.set->dir) : QString();
    look.vertical = job.video.kind == VideoKind::short_;
    look.title = job.video.title.isEmpty() ? job.video.vid : job.video.title;
    look.subtitle = job.channel.label() + QStringLiteral(" · ") + projectName(job.projectDir);
    return look;
}

// Looks a directory up in the store once and answers from _state.names afterwards, since every
// tile asks on every sync. If the store throws, the folder's name set beforehand stays, and it is
// cached too, so the warning is not logged again on each refresh.
QString PublishQueueView::projectName(const QString& dir)
{
    const auto it = _state.names.constFind(dir);
    if (it != _state.names.constEnd())
        return *it;
    QString name = QFileInfo(dir).fileName();
    try {
        name = ProjectStore::of(dir).meta().name;
    } catch (const std::exception& e) {
        qCWarning(lcQueueView) << "the name of" << dir << "could not be read:" << e.what();
    }
    _state.names.insert(dir, name);
    return name;
}

// Passes the secret values stored for the job's channel to redactSecrets along with the text. An
// empty text returns first, which spares the look-up of the secrets.
QString PublishQueueView::redacted(const PublishJob& job, const QString& text) const
{
    if (text.isEmpty())
        return text;
    return publish::redactSecrets(text, _connections.secret(publish::PublishConnections::keyOf(job.channel)).values());
}

// Converts to local time before taking the date: 23:30 UTC is already the next day at UTC+3. The
// clock can be replaced through the options.
QDate PublishQueueView::today() const
{
    return (_options.now ? _options.now() : QDateTime::currentDateTime()).toLocalTime().date();
}

// Searches the snapshot, not the live queue, and returns null for a job that has left it. The
// pointer leads into _state.overview and is valid only until the next read, so callers copy what
// they need before anything that may reload.
const PublishJob* PublishQueueView::jobOf(const QString& key) const
{
    const publish::PublishOverview& o = _state.overview;
    if (o.current && o.current->key() == key)
        return &*o.current;
    for (const QList<PublishJob>* list : {&o.queued, &o.attention, &o.next, &o.uploaded, &o.published})
        for (const PublishJob& job : *list)
            if (job.key() == key)
                return &job;
    return nullptr;
}

// Climbs out of popups, nested ones too, to the window they were opened from. A dialog whose
// parent is the popup itself would go away with it; a popup without a parent is returned as it is.
QWidget* PublishQueueView::rootWindow() const
{
    QWidget* w = window();
    while (w && w->windowType() == Qt::Popup && w->parentWidget())
        w = w->parentWidget()->window();
    return w;
}

// Serves the "Post", "Retry" and "Now" buttons alike. The directory and id are copied because the
// posting runs on after this returns, when the snapshot may have been replaced.
void PublishQueueView::tileAction(const QString& key)
{
    const PublishJob* job = jobOf(key);
    if (!job)
        return;
    const QString dir = job->projectDir;
    const QString id = job->placement.id;
    const bool retry = !job->placement.error.isEmpty();
    // The queue's notification refreshes the view (and may delete the tile).
    startDetached(publish_actions::postNow(QPointer<QWidget>(rootWindow()), &_queue, dir, id, retry), QStringLiteral("queue tile action"));
}

void PublishQueueView::openDetails(const QString& key)
{
    const PublishJob* job = jobOf(key);
    if (!job)
        return;
    CalendarEntry entry;
    // A project whose store cannot be read is logged and ends the press here, before _onClose, so
    // the popup stays open.
    try {
        entry = entryOf(*job);
    } catch (const std::exception& e) {
        qCWarning(lcQueueView) << "the placement" << key << "could not be opened:" << e.what();
        return;
    }
    QPointer<QWidget> root(rootWindow());
    // The entry and the root window are taken first, while the popup still stands. Members are
    // read after this call, so the callback must leave the view alive until the function returns.
    if (_onClose)
        _onClose();
    PlacementDialogOptions options;
    options.queue = &_queue;
    options.now = _options.now;
    startDetached(showDetails(QPointer<PublishQueueView>(this), root, std::move(entry), _onOpenProject,
                              std::move(options)),
                  QStringLiteral("queue placement dialog"));
}

void PublishQueueView::removeJob(const QString& key)
{
    const PublishJob* job = jobOf(key);
    if (!job)
        return;
    // A refused removal ends here, before the popup is closed or any question is asked.
    if (publish_actions::refused(rootWindow(), _queue, job->projectDir, job->placement.id))
        return;
    // Whether the job is being uploaded right now changes the wording of the question. The text is
    // built before the popup closes, while the job pointer is still valid.
    const bool running = _queue.posting(job->projectDir, job->placement.id);
    const QString text = removeText(*job, running);
    const QString dir = job->projectDir;
    const QString id = job->placement.id;
    QPointer<QWidget> root(rootWindow());
    if (_onClose)
        _onClose();
    startDetached(confirmRemoval(QPointer<PublishQueueView>(this), root, &_queue, dir, id, text),
                  QStringLiteral("queue removal"));
}

void PublishQueueView::openLink(const QString& key)
{
    if (const PublishJob* job = jobOf(key))
        platform::openWebAddress(job->placement.url);
}

// The single entry for presses in the list. It passes the key on rather than a job, so each
// handler looks the job up in the current snapshot and does nothing if it is gone.
void PublishQueueView::activate(const QString& key, TilePart part)
{
    switch (part) {
    case TilePart::body:
        openDetails(key);
        break;
    case TilePart::action:
        tileAction(key);
        break;
    case TilePart::link:
        openLink(key);
        break;
    case TilePart::remove:
        removeJob(key);
        break;
    case TilePart::none:
        break;
    }
}

// The ids of the section's tiles in the order shown; the caption and the "more" line have ids too
// but are left out.
QStringList PublishQueueView::keys(Section section) const
{
    const QueueListModel& m = *_list->rows();
    QStringList out;
    const int start = m.blockStart(int(section) + 1);
    for (int i = start; i < start + m.blockSize(int(section) + 1); ++i)
        if (m.row(i).isTile())
            out << m.row(i).id;
    return out;
}

// Gives the look the list holds at present. A job cut off by the popup's limit has no row and
// yields nothing, although jobOf would find it.
std::optional<QueueTileLook> PublishQueueView::look(const QString& key) const
{
    const int row = _list->rows()->rowOf(key);
    if (row < 0)
        return std::nullopt;
    return _list->rows()->row(row).look;
}

// syncSection puts the caption first in every block that has rows. The row keeps the text in its
// ordinary case, so it is raised here.
QString PublishQueueView::caption(Section section) const
{
    const QueueListModel& m = *_list->rows();
    const int block = int(section) + 1;
    if (m.blockSize(block) == 0)
        return {};
    return m.row(m.blockStart(block)).text.toUpper();
}

// The line for the rest is the last row when there is one; otherwise the last row is a tile and
// the answer is empty.
QString PublishQueueView::moreText(Section section) const
{
    const QueueListModel& m = *_list->rows();
    const int block = int(section) + 1;
    if (m.blockSize(block) == 0)
        return {};
    const QueueListRow& last = m.row(m.blockStart(block) + m.blockSize(block) - 1);
    return last.kind == QueueListRow::Kind::more ? last.text : QString();
}

bool PublishQueueView::sectionShown(Section section) const
{
    return _list->rows()->blockSize(int(section) + 1) > 0;
}

} // namespace ui
