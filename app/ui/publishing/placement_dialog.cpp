/*
 * Edits one placement of the calendar: time, channel, status, link and note, with a button that
 * publishes at once. _base is the row as last read and _edited the user's version; the link and
 * the note stay in their fields until edited() gathers them. Controls change _edited and call
 * sync(), which redraws from it. Changes from the queue or the store pass through
 * takeQueueChanges() and showFresh(), which merge them with the edits, and save() merges again
 * before it writes. The coroutines hold a QPointer, since the dialog may be gone when they resume.
 */
#include "app/ui/publishing/placement_dialog.h"

#include "app/core/detached.h"
#include "app/core/local_times.h"
#include "app/core/platform/system_open.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/models/record_merge.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/queue/placements.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/redact_secrets.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/open_video.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/channel_connect_screen.h"
#include "app/ui/publishing/publish_actions.h"
#include "app/ui/publishing/publish_queue_texts.h"
#include "app/ui/common/dialog_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace placement_dialog_parts {

// The colour is a palette role, not a fixed value, so these labels follow a change of theme unless
// a style sheet is set over them.
QLabel* muted(QWidget* parent)
{
    auto* label = new ui::PlainLabel(parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Drops seconds and milliseconds: 14:35:20 becomes 14:35:00. Both pickers go through here, so a
// picked time stands on a whole minute.
QDateTime atMinute(const QDate& date, const QTime& time)
{
    return core::LocalTimes::wall(date, QTime(time.hour(), time.minute()));
}

} // namespace placement_dialog_parts

using namespace placement_dialog_parts;

namespace ui {

namespace {

// Lists the fields this dialog lets the user change, and is shared by showFresh() and save() so
// that both agree on what a conflict is. A field that becomes editable has to be added here as
// well. Example: the row was read at 10:00 with no note, the user moves it to 11:00, and a note is
// stored meanwhile; the merge is 11:00 with that note.
models::FieldMerge<Placement> mergeEdits(const Placement& base, const Placement& edited, const Placement& fresh)
{
    return models::mergeFields(base, edited, fresh, &Placement::at, &Placement::channelId, &Placement::status,
                               &Placement::url, &Placement::note);
}

} // namespace

// Gives the merged placement alone: whether the two sides collided on a field is not told to the
// caller.
Placement mergePlacementEdits(const Placement& base, const Placement& edited, const Placement& fresh)
{
    return mergeEdits(base, edited, fresh).merged;
}

// _base is read through the queue, so an outcome that still waits to be stored is already in it,
// and _edited starts as its copy. _openedScheduled keeps the status of the opening, because _base
// moves on with later merges. The widgets are built and given their texts before the two signals
// are connected.
PlacementDialog::PlacementDialog(CalendarEntry entry, ShowProject onOpenProject, PlacementDialogOptions options,
                                 QWidget* parent)
    : QDialog(parent), _entry(std::move(entry)), _onOpenProject(std::move(onOpenProject)),
      _options(std::move(options)),
      _queue(_options.queue ? *_options.queue : publish::PublishQueue::instance()), _base(_queue.shown(_entry.projectDir, _entry.placement)),
      _edited(_base), _openedScheduled(_base.status == PlacementStatus::scheduled)
{
    setObjectName(QStringLiteral("placementDialog"));
    setModal(true);
    // Has to come before build(), which makes one box row per channel. The rows are matched with
    // _channels by index later, so the list must not be reloaded without rebuilding the box.
    ui::runAction(
        this, [this] { _channels = ProjectStore::of(_entry.projectDir).channels(); },
        QStringLiteral("placement dialog channels"));
    build();
    retranslate();
    // Both sources lead to the same handler: the queue tells of posting, the store of rows written
    // by anyone.
    connect(&_queue, &publish::PublishQueue::changed, this, &PlacementDialog::takeQueueChanges);
    connect(&ProjectStore::of(_entry.projectDir), &ProjectStore::changed, this, &PlacementDialog::takeQueueChanges);
}

// Only the body scrolls; the header and the footer stay in place. The header comes first because
// buildWhenAndWhere() borrows its bold font.
void PlacementDialog::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->addLayout(buildHeader());

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    buildWhenAndWhere(body, column);
    buildStatus(body, column);
    buildPublishing(body, column);
    buildLinkAndNote(body, column);
    buildTexts(body, column);
    column->addStretch();
    outer->addWidget(buildFooter());

    // Needs _footer, so it has to stay after buildFooter().
    ui::SnackHost::install(this).keepAbove(_footer);
    ui::fitDialogToWindow(this, QSize(680, 760));
}

QHBoxLayout* PlacementDialog::buildHeader()
{
    auto* head = new QHBoxLayout;
    auto* dot = new ui::PlainLabel(this);
    // An entry without project data is drawn with colour 0.
    const QColor colour = ui::projectColor(_entry.meta ? _entry.meta->color : 0);
    dot->setFixedSize(12, 12);
    // A radius of 6 on a 12 by 12 label makes the square a round dot.
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;").arg(colour.name()));
    _header = new ui::PlainLabel(this);
    QFont bold = _header->font();
    bold.setWeight(QFont::DemiBold);
    _header->setFont(bold);
    _openProject = new QPushButton(this);
    auto* close = _close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setText(QStringLiteral("×"));
    head->addWidget(dot);
    head->addWidget(_header, 1);
    head->addWidget(_openProject);
    head->addWidget(close);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(_openProject, &QPushButton::clicked, this, [this] {
        // The folder and the callback are copied before reject(), so that opening the project does
        // not depend on the dialog still existing. Edits are not saved on this way out.
        const QString dir = _entry.projectDir;
        ShowProject open = _onOpenProject;
        reject();
        if (open)
            open(dir);
    });
    return head;
}

void PlacementDialog::buildWhenAndWhere(QWidget* body, QVBoxLayout* column)
{
    auto* top = new QHBoxLayout;
    _poster = new ui::PosterBox(body);
    const bool isShort = _entry.isShort();
    _poster->sync(_entry.video && _entry.set ? ui::posterOfSet(_entry.video->poster, _entry.set->dir) : QString(), isShort,
                  isShort ? 90 : 200);
    top->addWidget(_poster, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    _title = new ui::PlainLabel(_entry.title(), body);
    _title->setFont(_header->font());
    _title->setWordWrap(true);
    side->addWidget(_title);
    auto* times = new QHBoxLayout;
    _date = new QPushButton(body);
    _time = new QPushButton(body);
    _minusHour = new QPushButton(body);
    _plusHour = new QPushButton(body);
    _plusDay = new QPushButton(body);
    for (QPushButton* b : {_date, _time, _minusHour, _plusHour, _plusDay})
        times->addWidget(b);
    times->addStretch();
    side->addStretch();
    top->addLayout(side, 1);
    column->addLayout(top);
    column->addLayout(times);
    _channelCaption = muted(body);
    _channel = new QComboBox(body);
    _channelCaption->setBuddy(_channel);
    column->addWidget(_channelCaption);
    column->addWidget(_channel);
    connect(_date, &QPushButton::clicked, this,
            [this] { startDetached(pickDate(), QStringLiteral("placement date")); });
    connect(_time, &QPushButton::clicked, this,
            [this] { startDetached(pickTime(), QStringLiteral("placement time")); });
    connect(_minusHour, &QPushButton::clicked, this, [this] { moveHours(-1); });
    connect(_plusHour, &QPushButton::clicked, this, [this] { moveHours(1); });
    connect(_plusDay, &QPushButton::clicked, this, &PlacementDialog::moveDay);
    // Rows are added without a name but with the channel's id as data: retranslate() writes the
    // names by index, and sync() finds the row by id.
    for (const Channel& c : _channels)
        _channel->addItem(QString(), c.id);
    // activated comes only from a choice by the user. With currentIndexChanged, the
    // setCurrentIndex() in sync() would come back here as a choice.
    connect(_channel, &QComboBox::activated, this,
            [this](int index) { chooseChannel(_channel->itemData(index).toString()); });
}

void PlacementDialog::buildStatus(QWidget* body, QVBoxLayout* column)
{
    _status = new ui::SegmentedButton(body);
    column->addWidget(_status);
    connect(_status, &ui::SegmentedButton::selected, this, [this](int index) {
        // The order must match the labels and the segment numbers in sync(): 0 planned, 1
        // published, 2 skipped. A scheduled placement has no segment of its own and is shown on 0.
        static constexpr PlacementStatus order[] = {PlacementStatus::planned, PlacementStatus::published,
                                                    PlacementStatus::skipped};
        // The clamp keeps the lookup inside the table: an index of -1 would give planned, 5 would
        // give skipped.
        chooseStatus(order[std::clamp(index, 0, 2)]);
    });
}

// Built for every placement, whatever its channel; syncPublishing() decides whether the box and
// each part of it is seen, because the channel can change while the dialog is open.
void PlacementDialog::buildPublishing(QWidget* body, QVBoxLayout* column)
{
    _publishBox = new QWidget(body);
    auto* publishColumn = new QVBoxLayout(_publishBox);
    publishColumn->setContentsMargins(0, 8, 0, 8);
    _publishTitle = new ui::SectionTitle(QString(), nullptr, _publishBox);
    _publishText = muted(_publishBox);
    _progress = new QProgressBar(_publishBox);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(6);
    _error = new ui::PlainLabel(_publishBox);
    _error->setWordWrap(true);
    // Lets the user copy the text of a failure.
    _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QHBoxLayout;
    _publish = new QPushButton(_publishBox);
    _publish->setObjectName(QStringLiteral("publishButton"));
    _publish->setProperty("role", "filled");
    _connection = new QPushButton(_publishBox);
    buttons->addWidget(_publish);
    buttons->addWidget(_connection);
    buttons->addStretch();
    // The element type is spelled out because the four pointers have different classes, from which
    // no common type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{_publishTitle, _publishText, _progress, _error})
        publishColumn->addWidget(w);
    publishColumn->addLayout(buttons);
    column->addWidget(_publishBox);
    connect(_publish, &QPushButton::clicked, this, &PlacementDialog::publishNow);
    connect(_connection, &QPushButton::clicked, this, [this] {
        const Channel* c = selectedChannel();
        if (!c)
            return;
        // Copied because selectedChannel() points into _channels, while the coroutine below
        // outlives this click.
        const Channel channel = *c;
        QPointer<PlacementDialog> self(this);
        // The lambda captures nothing and takes its data as parameters: a coroutine copies
        // parameters into its own frame, whereas captures live in the lambda object, which is gone
        // once the first wait returns control here.
        startDetached(
            [](QPointer<PlacementDialog> self, Channel channel) -> QCoro::Task<void> {
                co_await showChannelConnect(self, channel);
                // The connection may have been made or removed on that page, and the status text
                // and buttons depend on it.
                if (self)
                    self->sync();
            }(self, channel),
            QStringLiteral("placement channel connection"));
    });
}

void PlacementDialog::buildLinkAndNote(QWidget* body, QVBoxLayout* column)
{
    _linkCaption = muted(body);
    // The stored link goes in through the constructor, before textChanged is connected.
    _link = new QLineEdit(_edited.url, body);
    _link->installEventFilter(this);
    _linkCaption->setBuddy(_link);
    _openLink = new QToolButton(body);
    _openLink->setAutoRaise(true);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(_link, 1);
    linkRow->addWidget(_openLink);
    column->addWidget(_linkCaption);
    column->addLayout(linkRow);
    // Must stay after the field has its first text: sync() also touches the text blocks and the
    // footer buttons, which do not exist yet at this point of build().
    connect(_link, &QLineEdit::textChanged, this, &PlacementDialog::sync);
    // Opens what stands in the field now, saved or not.
    connect(_openLink, &QToolButton::clicked, this, [this] { platform::openWebAddress(_link->text().trimmed()); });
    _noteCaption = muted(body);
    // Nothing listens to this field; its text is picked up by edited() when a merge or a save
    // needs it.
    _note = new QLineEdit(_edited.note, body);
    _noteCaption->setBuddy(_note);
    column->addWidget(_noteCaption);
    column->addWidget(_note);
}

void PlacementDialog::buildTexts(QWidget* body, QVBoxLayout* column)
{
    _textsBox = new QWidget(body);
    auto* texts = new QVBoxLayout(_textsBox);
    texts->setContentsMargins(0, 8, 0, 0);
    _textsTitle = new ui::SectionTitle(QString(), nullptr, _textsBox);
    texts->addWidget(_textsTitle);
    // A reference to the pointer, so that the loop fills _blocks itself. syncTexts() gives the
    // blocks their roles by position: title, description, hashtags, pinned comment.
    for (ui::CopyBlock*& block : _blocks) {
        block = new ui::CopyBlock(_textsBox);
        texts->addWidget(block);
    }
    auto* files = new QHBoxLayout;
    _openPlayer = new QPushButton(_textsBox);
    _showFolder = new QPushButton(_textsBox);
    _studio = new QPushButton(_textsBox);
    files->addWidget(_openPlayer);
    files->addWidget(_showFolder);
    files->addWidget(_studio);
    files->addStretch();
    texts->addLayout(files);
    column->addWidget(_textsBox);
    connect(_openPlayer, &QPushButton::clicked, this, [this] {
        if (_entry.video)
            ui::openVideoFile(this, _entry.set ? _entry.set->dir : QString(), _entry.video->file);
    });
    connect(_showFolder, &QPushButton::clicked, this, [this] {
        // Only a file of the set is shown, never a place a stored path leads to elsewhere.
        const QString file = _entry.video && _entry.set
                                 ? promo::setFileOf(_entry.set->dir, _entry.video->file, promo::SetFileKind::any)
                                 : QString();
        if (!file.isEmpty())
            startDetached(platform::revealInSystem(file), QStringLiteral("placement reveal"));
    });
    connect(_studio, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the button follows a channel that is chosen but not saved
        // yet.
        const Channel* c = selectedChannel();
        if (c)
            platform::openWebAddress(platformOf(c->platform).studioUrl);
    });
}

// The buttons are created as children of the dialog, and the footer's layout then moves them under
// _footer.
QWidget* PlacementDialog::buildFooter()
{
    _footer = new QWidget(this);
    auto* footer = new QHBoxLayout(_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    _delete = new QPushButton(this);
    _delete->setObjectName(QStringLiteral("deleteButton"));
    _cancel = new QPushButton(this);
    _cancel->setProperty("role", "text");
    _save = new QPushButton(this);
    _save->setObjectName(QStringLiteral("saveButton"));
    _save->setProperty("role", "filled");
    // Enter in the link or note field presses Save, except while Writing has it disabled.
    _save->setDefault(true);
    footer->addWidget(_delete);
    footer->addStretch();
    footer->addWidget(_cancel);
    footer->addWidget(_save);
    connect(_delete, &QPushButton::clicked, this, [this] { startDetached(remove(), QStringLiteral("placement delete")); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] { startDetached(save(), QStringLiteral("placement save")); });
    return _footer;
}

// Writes the texts that depend on the language alone; it runs at the end of construction and at
// each change of language. The closing sync() does the texts that also depend on the placement's
// state.
void PlacementDialog::retranslate()
{
    const QString kind = _entry.isShort() ? l10n::tr(QStringLiteral("Шортс"), QStringLiteral("Short"))
                                          : l10n::tr(QStringLiteral("Видео"), QStringLiteral("Video"));
    _header->setText((_entry.meta ? _entry.meta->name : QString()) + QStringLiteral(" · ") + kind);
    setWindowTitle(_header->text());
    _close->setAccessibleName(l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
    _openProject->setText(l10n::tr(QStringLiteral("Открыть проект"), QStringLiteral("Open project")));
    const QString h = l10n::tr(QStringLiteral("ч"), QStringLiteral("h"));
    _minusHour->setText(QStringLiteral("−1 ") + h);
    _plusHour->setText(QStringLiteral("+1 ") + h);
    _plusDay->setText(QStringLiteral("+1 ") + l10n::tr(QStringLiteral("д"), QStringLiteral("d")));
    _channelCaption->setText(l10n::tr(QStringLiteral("Канал"), QStringLiteral("Channel")));
    _linkCaption->setText(l10n::tr(QStringLiteral("Ссылка на опубликованный ролик"), QStringLiteral("Link to the published video")));
    _openLink->setToolTip(l10n::tr(QStringLiteral("Открыть ссылку"), QStringLiteral("Open the link")));
    _noteCaption->setText(l10n::tr(QStringLiteral("Заметка"), QStringLiteral("Note")));
    _publishTitle->setText(l10n::tr(QStringLiteral("Выкладка"), QStringLiteral("Publishing")));
    _openPlayer->setText(l10n::tr(QStringLiteral("Открыть в плеере"), QStringLiteral("Open in player")));
    _showFolder->setText(l10n::tr(QStringLiteral("Показать в папке"), QStringLiteral("Show in folder")));
    _delete->setText(l10n::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")));
    _cancel->setText(l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")));
    _save->setText(l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save")));
    // Row i belongs to _channels[i], because buildWhenAndWhere() added the rows in that order.
    for (int i = 0; i < _channel->count(); ++i) {
        const Channel& c = _channels[i];
        _channel->setItemText(i, platformOf(c.platform).name() + QStringLiteral(" · ") + c.name);
    }
    sync();
}

// Icons and style sheets are made with the colours of the moment and do not follow a new palette
// by themselves, hence the sync(). A change of language needs no separate one, since retranslate()
// ends with it.
void PlacementDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        sync();
}

// A press of a mouse button in the link field copies the link. The event is passed on afterwards,
// so the cursor and the selection work as usual, and an empty field leaves the clipboard as it
// was.
bool PlacementDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _link && event->type() == QEvent::MouseButtonPress) {
        const QString text = _link->text().trimmed();
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
            ui::SnackHost::install(this).replace(l10n::tr(QStringLiteral("Ссылка скопирована"), QStringLiteral("Link copied")),
                                                 2000);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Redraws the dialog from _edited and the stored row. It runs on each keystroke in the link, so it
// does not write into the link or note field: doing so would move the cursor and, for the link,
// call sync() again from within itself.
void PlacementDialog::sync()
{
    const ThemeX theme = ThemeX::current();
    const QColor text = palette().color(QPalette::ButtonText);
    _date->setText(dayMonthYearText(_edited.at));
    _date->setIcon(ui::materialIcon(QStringLiteral("calendar_month"), 16, text));
    _time->setText(timeOfDayText(_edited.at));
    _time->setIcon(ui::materialIcon(QStringLiteral("schedule"), 16, text));

    // A channel that is not in the list gives -1, which leaves the box without a selection instead
    // of showing a wrong channel.
    const int index = _channel->findData(_edited.channelId);
    _channel->setCurrentIndex(index);
    _channel->setEnabled(!channelFixed());

    // Anything but published and skipped falls to the first segment, so a scheduled placement
    // reads as "Planned" here; syncPublishing() words the difference.
    const int segment = _edited.status == PlacementStatus::published ? 1 : _edited.status == PlacementStatus::skipped ? 2 : 0;
    _status->sync({l10n::tr(QStringLiteral("Запланирован"), QStringLiteral("Planned")),
                   l10n::tr(QStringLiteral("Опубликован"), QStringLiteral("Published")),
                   l10n::tr(QStringLiteral("Пропущен"), QStringLiteral("Skipped"))},
                  segment);

    // Follows the typing: the button appears once the trimmed text is a web address and goes when
    // it stops being one.
    _openLink->setVisible(platform::isWebAddress(_link->text().trimmed()));
    _openLink->setIcon(ui::materialIcon(QStringLiteral("open_in_new"), 18, text));
    _delete->setIcon(ui::materialIcon(QStringLiteral("delete"), 18, ui::red));
    // Each keystroke in the link syncs: a sheet set again would polish its widget again.
    ui::setStyleSheetOnce(_delete, QStringLiteral("color:%1;").arg(ui::red.name()));
    ui::setStyleSheetOnce(_error, QStringLiteral("color:%1;").arg(ui::red.name()));
    ui::setStyleSheetOnce(_publishText, QStringLiteral("color:%1;").arg(theme.muted.name()));
    syncPublishing();
    syncTexts();
}

// Describes where the posting stands. The state comes from the stored row, while the connection
// and the platform's name come from the channel selected in the dialog, saved or not. The error
// heading is the exception and names the entry's own channel.
void PlacementDialog::syncPublishing()
{
    const Channel* c = selectedChannel();
    const publish::PublishPlatform* row = c ? publish::publishPlatform(c->platform) : nullptr;
    _publishBox->setVisible(c && row && row->canPost);
    // isVisibleTo() asks whether the box would show together with the dialog. isVisible() is false
    // for everything until the dialog is on screen, and the first sync() runs in the constructor.
    // Past this line `c` and `row` are not null.
    if (!_publishBox->isVisibleTo(this))
        return;
    // The stored row and not the edits: choosing "Published" without saving must not make the text
    // say that the video is out. The edits stand in only when the row cannot be read.
    const Placement p = fromDb().value_or(_edited);
    const bool connected = _queue.connected(*c);
    const std::optional<double> progress = _queue.progressOf(_entry.projectDir, _edited.id);
    const bool saving = _queue.saving(_entry.projectDir, _edited.id);
    // Counts the posting itself. A placement whose outcome is being saved is taken out, so neither
    // the progress bar nor the queue text shows for it.
    const bool busy = _queue.busyWith(_entry.projectDir, _edited.id) && !saving;
    const QString name = platformOf(c->platform).name();
    // The first match wins, so the order is part of the rule. Saving an outcome comes before the
    // question of the connection, since the post is already decided by then. A missing connection
    // hides all the rest, and running work comes before the stored status. Only a row that is none
    // of these gets a sentence about what will happen at its time: held back, posted on schedule,
    // or by button only.
    QString status;
    if (saving && p.status != PlacementStatus::planned)
        status = queue_texts::savingText();
    else if (!connected)
        status = l10n::tr(QStringLiteral("Канал не подключён к выкладке — ролик выкладывается вручную."),
                          QStringLiteral("The channel is not connected — the video is posted by hand."));
    else if (busy && !progress)
        status = l10n::tr(QStringLiteral("В очереди на выкладку…"), QStringLiteral("Queued for posting…"));
    else if (busy) {
        // The progress is a fraction of one: 0.427 is shown as 43%.
        const QString n = QString::number(std::lround(*progress * 100));
        status = l10n::tr(QStringLiteral("Выкладываю %1%"), QStringLiteral("Posting %1%")).arg(n);
    } else if (p.status == PlacementStatus::scheduled)
        status = !p.pubNote.isEmpty()
                     ? p.pubNote
                     : l10n::tr(QStringLiteral("Загружен на %1 и выйдет там сам %2 в %3."),
                                QStringLiteral("Uploaded to %1, it goes out there by itself on %2 at %3."))
                           .arg(name, dayMonthText(p.at), timeOfDayText(p.at));
    else if (p.status == PlacementStatus::published)
        status = l10n::tr(QStringLiteral("Вышел."), QStringLiteral("Published.")) +
                 (p.pubNote.isEmpty() ? QString() : QStringLiteral(" ") + p.pubNote);
    else if (_queue.holds(_entry.projectDir, p))
        status = l10n::tr(QStringLiteral("Эта публикация пришла с папкой проекта: Clipforge не выложит её сам, пока вы не "
                                         "разрешите её на странице проекта. «Опубликовать сейчас» выложит её."),
                          QStringLiteral("This post came with the project's folder: Clipforge does not post it by itself "
                                         "until you allow it on the project's page. “Publish now” posts it."));
    else if (_queue.autoFor(*c))
        status = row->selfSchedules
                     ? l10n::tr(QStringLiteral("Ролик загрузится на %1 заранее и выйдет там в назначенное время."),
                                QStringLiteral("The video will be uploaded to %1 in advance and go out there at the set time."))
                           .arg(name)
                     : l10n::tr(QStringLiteral("В назначенное время ролик выложит Clipforge — он должен быть открыт."),
                                QStringLiteral("At the set time Clipforge posts the video — it must be open."));
    else
        status = l10n::tr(QStringLiteral("Выкладка по расписанию в этом канале выключена — только по кнопке."),
                          QStringLiteral("Scheduled posting is off for this channel — by button only."));
    _publishText->setText(status);
    _progress->setVisible(connected && busy);
    // A thousand steps move the bar more finely than whole percents: 0.427 sets it to 427. Queued
    // work and a progress of exactly 0 take the range 0 to 0, which Qt draws as a bar without a
    // known end.
    if (progress && *progress > 0) {
        _progress->setRange(0, 1000);
        _progress->setValue(int(std::lround(*progress * 1000)));
    } else {
        _progress->setRange(0, 0);
    }
    // A failure of the previous attempt is hidden while a new one runs.
    _error->setVisible(!p.error.isEmpty() && !busy);
    // The error is the stored row's: headed by the platform of the channel it names.
    const QString failedOn = _entry.channel ? platformOf(_entry.channel->platform).name() : name;
    _error->setText(publish::redactSecrets(
        publish::post_words::errorText(p.error, publish::post_words::failureHeading(p.status, failedOn)), {}));
    const QColor onFilled = Qt::white;
    // Offered only while the stored row is planned: a scheduled or published one is already on the
    // platform or marked so, and posting again would double it.
    _publish->setVisible(connected && p.status == PlacementStatus::planned && !busy);
    _publish->setText(p.error.isEmpty() ? l10n::tr(QStringLiteral("Опубликовать сейчас"), QStringLiteral("Publish now"))
                                        : l10n::tr(QStringLiteral("Повторить"), QStringLiteral("Retry")));
    _publish->setIcon(ui::materialIcon(QStringLiteral("send"), 18, onFilled));
    const QColor text = palette().color(QPalette::ButtonText);
    _connection->setText(connected ? l10n::tr(QStringLiteral("Подключение"), QStringLiteral("Connection"))
                                   : l10n::tr(QStringLiteral("Подключить канал"), QStringLiteral("Connect the channel")));
    _connection->setIcon(ui::materialIcon(connected ? QStringLiteral("settings") : QStringLiteral("cloud_upload"), 18, text));
}

// The texts follow the channel selected in the dialog, so another choice in the box shows the
// description for that platform before anything is saved. An entry without a video hides the whole
// box.
void PlacementDialog::syncTexts()
{
    _textsBox->setVisible(bool(_entry.video));
    if (!_entry.video)
        return;
    const SetVideo& v = *_entry.video;
    const Channel* c = selectedChannel();
    const QString key = c ? c->platform : QString();
    const QString name = platformOf(key).name();
    _textsTitle->setText(l10n::tr(QStringLiteral("Тексты для %1"), QStringLiteral("Texts for %1")).arg(name));
    _blocks[0]->sync(l10n::tr(QStringLiteral("Заголовок"), QStringLiteral("Title")), v.title, 6);
    _blocks[1]->sync(l10n::tr(QStringLiteral("Описание"), QStringLiteral("Description")), v.textFor(key), 12);
    _blocks[2]->sync(l10n::tr(QStringLiteral("Хештеги"), QStringLiteral("Hashtags")), v.hashtags(), 6);
    _blocks[3]->sync(l10n::tr(QStringLiteral("Закреплённый комментарий"), QStringLiteral("Pinned comment")), v.pinned, 6);
    // The disk is asked on each sync, so both file buttons go at the next one after the file has
    // been removed.
    const bool file = !v.file.isEmpty() && QFileInfo::exists(v.file);
    _openPlayer->setVisible(file);
    _showFolder->setVisible(file);
    const QString studio = key.isEmpty() ? QString() : platformOf(key).studioUrl;
    // A channel whose platform has no web address for its studio, or no channel at all, gets no
    // button.
    _studio->setVisible(platform::isWebAddress(studio));
    _studio->setText(l10n::tr(QStringLiteral("Открыть %1"), QStringLiteral("Open %1")).arg(name));
}

// The user's version as it would be written. Between merges _edited may lag behind the two text
// fields, so whatever compares or stores the edits has to start here. Trimming keeps a stray space
// after the link from counting as a change.
Placement PlacementDialog::edited() const
{
    Placement p = _edited;
    p.url = _link->text().trimmed();
    p.note = _note->text().trimmed();
    return p;
}

// Reads the row anew and lays a waiting outcome of the queue over it. An empty result means either
// that the row is gone or that reading failed, which is logged; callers cannot tell the two apart.
// syncPublishing() then falls back to the edits, save() to _base, and publishNow() does nothing.
std::optional<Placement> PlacementDialog::fromDb() const
{
    std::optional<Placement> out;
    try {
        for (const Placement& p : ProjectStore::of(_entry.projectDir).placements())
            if (p.id == _base.id)
                out = _queue.shown(_entry.projectDir, p); // an outcome that waits, as it will be
    } catch (const std::exception& e) {
        qWarning("placement dialog: %s", e.what());
    }
    return out;
}

// The channel of the user's version, not of the stored row. The pointer leads into _channels and
// may be null when the list lacks the id, so it must not be kept beyond a change of the list.
const Channel* PlacementDialog::selectedChannel() const
{
    for (const Channel& c : _channels)
        if (c.id == _edited.channelId)
            return &c;
    return nullptr;
}

// A post that exists on a platform belongs to the channel it was sent to, so the row may not be
// pointed at another. _base decides and not _edited: choosing "Published" by hand locks the box
// only once that status has come back from the store.
bool PlacementDialog::channelFixed() const
{
    return !_base.remoteId.isEmpty() || _base.status == PlacementStatus::scheduled ||
           _base.status == PlacementStatus::published;
}

// The clock can be replaced through the options; the range of the date picker and the time of
// publication both use it.
QDateTime PlacementDialog::now() const
{
    return _options.now ? _options.now() : QDateTime::currentDateTime();
}

void PlacementDialog::setAt(const QDateTime& at)
{
    _edited.at = at;
    sync();
}

// Adds real hours. In the night when local clocks jump from 02:00 to 03:00, one hour after 01:30
// is 03:30.
void PlacementDialog::moveHours(int hours)
{
    setAt(_edited.at.addSecs(qint64(hours) * 3600));
}

// Moves by calendar day and keeps the time on the clock: 10:00 stays 10:00 even when the day
// between has 23 or 25 hours, which adding 24 hours would not do.
void PlacementDialog::moveDay()
{
    setAt(core::LocalTimes::wall(_edited.at.date().addDays(1), _edited.at.time()));
}

QCoro::Task<void> PlacementDialog::pickDate()
{
    QPointer<PlacementDialog> self(this);
    const QDate today = now().date();
    // Days from a year back to two years ahead can be picked, counted from today and not from the
    // placement's own date.
    const std::optional<QDate> day = co_await ui::pickDate(this, _edited.at.date(), today.addDays(-365), today.addDays(730));
    // The time of day is read after the wait, so a change that a merge brought in while the picker
    // was open is kept.
    if (self && day)
        setAt(atMinute(*day, _edited.at.time()));
}

QCoro::Task<void> PlacementDialog::pickTime()
{
    QPointer<PlacementDialog> self(this);
    // Gives the picker hours and minutes only; the result is joined with the date as it stands
    // after the wait.
    const std::optional<QTime> time = co_await ui::pickTime(this, QTime(_edited.at.time().hour(), _edited.at.time().minute()));
    if (self && time)
        setAt(atMinute(_edited.at.date(), *time));
}

void PlacementDialog::chooseChannel(const QString& channelId)
{
    if (!channelFixed())
        _edited.channelId = channelId;
    // Runs for a refused choice too: it puts the box back on the channel that was kept.
    sync();
}

void PlacementDialog::chooseStatus(PlacementStatus status)
{
    // A placement already uploaded as a scheduled post stays so when set back to planned:
    // "planned" would upload it again.
    if (status == PlacementStatus::planned && (_openedScheduled || _base.status == PlacementStatus::scheduled))
        status = PlacementStatus::scheduled;
    _edited.status = status;
    sync();
}

void PlacementDialog::publishNow()
{
    // Read anew, since the row may have been deleted or have failed since the last redraw. A
    // stored error makes this attempt a retry, in line with the button's wording.
    const std::optional<Placement> p = fromDb();
    if (!p)
        return;
    startDetached(publishAndSync(QPointer<PlacementDialog>(this), !p->error.isEmpty()),
                  QStringLiteral("placement publish now"));
}

QCoro::Task<void> PlacementDialog::publishAndSync(QPointer<PlacementDialog> self, bool retry)
{
    // `self` is used freely here because the dialog is alive when the coroutine starts; after the
    // wait it has to be tested first.
    co_await publish_actions::postNow(QPointer<QWidget>(self.data()), &self->_queue, self->_entry.projectDir,
                                      self->_edited.id, retry);
    if (self)
        self->sync();
}

// Called for each change of the queue or the store, also for those of other placements. If the row
// cannot be read, a visible dialog redraws only the publishing part and keeps the edits. A hidden
// dialog does nothing, and save() reads the row again in any case.
void PlacementDialog::takeQueueChanges()
{
    const std::optional<Placement> fresh = fromDb();
    if (!fresh || !isVisible()) {
        if (isVisible())
            syncPublishing();
        return;
    }
    showFresh(*fresh, false);
}

// Takes a newly read row into the dialog. With `overEdits` the user has chosen the stored version
// and the edits are dropped; otherwise they are merged. Example: the row was read as planned for
// 10:00, the user moved it to 12:00, and the queue reports it published; the dialog then shows it
// published, at 12:00.
void PlacementDialog::showFresh(const Placement& fresh, bool overEdits)
{
    const Placement shown = edited();
    const models::FieldMerge<Placement> merge = mergeEdits(_base, shown, fresh);
    const Placement now = overEdits ? fresh : merge.merged;
    // A field the user has changed keeps its text. An untouched one is set only when the text
    // really differs, because setText() moves the cursor to the end and, for the link, starts
    // another sync().
    if ((overEdits || shown.url == _base.url) && _link->text() != now.url)
        _link->setText(now.url);
    if ((overEdits || shown.note == _base.note) && _note->text() != now.note)
        _note->setText(now.note);
    _edited = now;
    // With the new value as the base, the next merge would take the field for a plain edit and
    // write over the outside change without asking.
    _base = overEdits ? fresh : merge.read; // an edited field keeps what it was read as
    sync();
}

// Merges the edits with the row as it stands, asks when both sides changed the same field, and
// writes. The store may still report a change that came in between, and then the round starts over
// from a new read. The dialog closes only after a write that was stored; cancelling, taking the
// stored version or a refusal leaves it open.
QCoro::Task<void> PlacementDialog::save()
{
    QPointer<PlacementDialog> self(this);
    // Held apart from the dialog, because the message of a successful save is shown on the window
    // beneath.
    QPointer<QWidget> window = parentWidget();
    // Lives until the coroutine ends, question included, so a second save or a deletion cannot be
    // started meanwhile; each co_return below gives the buttons back.
    const Writing writing(this);
    publish::PlacementsResult result;
    // Asked again when the placement changed once more while the question was open.
    for (int tries = 0; tries < 3; ++tries) {
        const std::optional<Placement> fresh = fromDb();
        // Without a readable row the merge runs against _base itself, so nothing can collide and
        // the edits pass as they are.
        const models::FieldMerge<Placement> merge = mergeEdits(_base, edited(), fresh.value_or(_base));
        bool answered = false; // "keep mine": written over whatever stands there
        if (fresh && merge.conflict) {
            const ui::OutsideChoice choice = co_await ui::askStoredChange(this, ui::placementChangedOutside());
            if (!self || choice == ui::OutsideChoice::cancel)
                co_return;
            if (choice != ui::OutsideChoice::keepMine) {
                // The user chose the stored version: the dialog stays open with it, and nothing is
                // written.
                showFresh(*fresh, true);
                co_return;
            }
            answered = true;
        }
        // After the question the row is read again: what came meanwhile stays where the
        // user changed nothing.
        const std::optional<Placement> latest = answered ? fromDb() : fresh;
        Placement out = latest ? mergeEdits(_base, edited(), *latest).merged : edited();
        // The time of publication goes with the status. A placement marked published by hand at
        // 15:00 gets 15:00, one that already has a time keeps it, and any other status clears it.
        if (out.status == PlacementStatus::published)
            out.publishedAt = out.publishedAt.value_or(now());
        else
            out.publishedAt.reset();
        // The row this save is based on, which lets the write notice a change made since. After
        // "keep mine" there is none: the user has agreed to write over what is there.
        const std::optional<Placement> seen = answered ? std::nullopt : fresh; // not a temporary inside co_await (GCC 12)
        result = co_await publish::Placements(&_queue, ui::noticeStoreWait(this)).save(_entry.projectDir, out, seen);
        if (!self)
            co_return;
        // Only an outside change is worth another round; success and other refusals leave the loop
        // with their result.
        if (!result.changedOutside)
            break;
    }
    // The third round also met a change; the user is told so and can press Save again.
    if (result.changedOutside)
        result.message = ui::placementChangedOutside();
    if (!result.stored) {
        // Refused or not written: the dialog stays with the user's edits.
        ui::snack(self, result.message);
        co_return;
    }
    // The dialog is about to close, so a message that comes with a stored result goes to its
    // parent window; without a parent it is left out.
    if (!result.message.isEmpty() && window)
        ui::snack(window, result.message);
    accept();
}

// Deletes the stored row by the id it was read with; unsaved edits play no part. A refusal is
// looked up before the question, so the user is not asked to confirm something that cannot be
// done.
QCoro::Task<void> PlacementDialog::remove()
{
    QPointer<PlacementDialog> self(this);
    const QString dir = _entry.projectDir;
    const QString id = _base.id;
    if (const std::optional<QString> refusal = publish::Placements(&_queue).deleteRefusal(dir, id)) {
        ui::snack(this, *refusal);
        co_return;
    }
    // Enter presses Cancel here, so a hasty key press does not delete.
    const bool agreed = co_await ui::confirm(
        this, l10n::tr(QStringLiteral("Удалить размещение?"), QStringLiteral("Delete the placement?")),
        l10n::tr(QStringLiteral("Размещение уберётся из календаря. Ролик останется."),
                 QStringLiteral("The placement leaves the calendar. The video stays.")),
        l10n::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")), true, ui::EnterPresses::cancel);
    if (!self || !agreed)
        co_return;
    // Starts only after the answer, so that declining leaves the buttons untouched; from here on
    // neither Save nor Delete can start a second write.
    const Writing writing(this);
    const publish::PlacementsResult result =
        co_await publish::Placements(&_queue, ui::noticeStoreWait(this)).deletePlacement(dir, id);
    if (!self)
        co_return;
    // The row is still there, so the dialog stays open with the reason.
    if (!result.stored) {
        ui::snack(this, result.message);
        co_return;
    }
    accept();
}

// Disables Save and Delete for as long as the object lives. Being a local of a coroutine, it
// covers the waits as well, and its destructor runs on every way out, exceptions included.
PlacementDialog::Writing::Writing(PlacementDialog* dialog) : _dialog(dialog)
{
    _dialog->_save->setEnabled(false);
    _dialog->_delete->setEnabled(false);
}

PlacementDialog::Writing::~Writing()
{
    // The coroutine's frame can outlive the dialog, and then there are no buttons left to enable.
    if (!_dialog)
        return;
    _dialog->_save->setEnabled(true);
    _dialog->_delete->setEnabled(true);
}

// Runs with default options: the program's own publishing queue and the system clock.
QCoro::Task<bool> showPlacementDialog(QWidget* context, CalendarEntry entry, ShowProject onOpenProject)
{
    PlacementDialogOptions options;
    co_return co_await showPlacementDialog(context, std::move(entry), std::move(onOpenProject), std::move(options));
}

QCoro::Task<bool> showPlacementDialog(QWidget* context, CalendarEntry entry, ShowProject onOpenProject,
                                      PlacementDialogOptions options)
{
    // The parent is the whole window of `context`, so the dialog stands over that window and not
    // over a single widget in it. A null `context` gives a dialog without a parent, and then
    // save() has no window for its closing message.
    auto* dialog = new PlacementDialog(std::move(entry), std::move(onOpenProject), std::move(options),
                                       context ? context->window() : nullptr);
    co_return co_await ui::runDialog(dialog);
}

} // namespace ui
