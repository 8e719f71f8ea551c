/*
 * Edits a project's record and its channels in one dialog. The record's fields wait for Save,
 * while adding, editing, importing or deleting a channel goes to the store at once. `_state.meta`
 * is the record as last read: mine() lays the widgets' values over it, and comparing the two tells
 * the user's edits from untouched fields. A store change arrives through follow(), which refreshes
 * the untouched fields only; a save that meets a foreign change of the same field asks whose value
 * stays. Colour and languages live in `_state` and reach the widgets through sync(), channel cards
 * are rebuilt by syncChannels(). The dialog's coroutines check a QPointer after a wait, as the
 * dialog may be gone by then.
 */
#include "app/ui/project/project_properties.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/busy_retry.h"
#include "app/data/failure_reason.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/models/record_merge.h"
#include "app/models/video_lang.h"
#include "app/services/calendar_data.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/placements.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/accessible_actions.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/pager.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/channel_connect_screen.h"
#include "app/ui/common/dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace ui {

namespace {

// A tinted card that runs `onTap` when clicked anywhere but on its buttons.
class TapCard final : public QFrame {
public:
    TapCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The tint depends on underMouse(), which is why entering and leaving both ask for a repaint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(ThemeX::current().cs.onSurface, underMouse() ? 0.08 : 0.04));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // A button on the card accepts its own mouse events, so its click does not arrive here, while
    // a label lets the event through to the card. The position test drops a press that is dragged
    // off the card before release.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The icon is drawn in the theme's primary colour of this moment; a button made before a theme
// switch keeps its colour until it is made again.
QPushButton* smallTextButton(const QString& icon, const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(ui::materialIcon(icon, 16, ThemeX::current().cs.primary), text, parent);
    b->setObjectName(name);
    b->setProperty("role", "text");
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The dialog's save as an action (its result is shown by the dialog itself).
QCoro::Task<void> saving(ProjectPropertiesDialog* dialog)
{
    co_await dialog->save();
}

// For times 18:00 and 12:30 this gives "18:00 / 12:30", the second line of a row in the channel
// choice.
QString timesOf(const Channel& c)
{
    return c.videoTime + QStringLiteral(" / ") + c.shortTime;
}

// The simple choice of a channel: picking one closes the list with it.
QCoro::Task<std::optional<Channel>> chooseChannel(QWidget* context, QList<Channel> candidates)
{
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    QVBoxLayout* column = ui::dialogColumn(
        dialog, QStringLiteral("channelChoiceDialog"),
        l10n::tr(QStringLiteral("Канал из другого проекта"), QStringLiteral("Channel from another project")), 420);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("channelChoices"));
    list->setIconSize(QSize(20, 20));
    list->setFrameShape(QFrame::NoFrame);
    list->setSpacing(2);
    const QIcon tv = ui::materialIcon(QStringLiteral("tv"), 20, ui::IconTone::muted);
    for (const Channel& c : candidates)
        list->addItem(new QListWidgetItem(tv, c.label() + u'\n' + timesOf(c)));
    column->addWidget(list);
    // Stays -1 when the dialog closes without a choice. The lambda may hold it by reference
    // because it lives in the coroutine's frame for as long as the dialog is awaited.
    int picked = -1;
    auto pick = [dialog, list, &picked](QListWidgetItem* item) {
        picked = list->row(item);
        dialog->accept();
    };
    QObject::connect(list, &QListWidget::itemClicked, dialog, pick);
    // A click can also count as an activation, depending on the platform; both signals then name
    // the same row, so the result is the same.
    QObject::connect(list, &QListWidget::itemActivated, dialog, pick);
    // A screen reader's press on a row picks it, as a click does.
    ui::setRowActions(list, [list, pick](const QModelIndex& index) {
        // The row number is kept instead of the item, and the item is looked up when the action
        // runs, so a row that no longer exists does nothing.
        return QList<ui::RowAction>{{QAccessibleActionInterface::pressAction(), [list, pick, row = index.row()] {
                                         if (QListWidgetItem* item = list->item(row))
                                             pick(item);
                                     }}};
    });
    const bool chosen = co_await ui::runDialog(dialog);
    if (!chosen || picked < 0 || picked >= candidates.size())
        co_return std::nullopt;
    co_return candidates[picked];
}

} // namespace

// The services may be handed in; a null one is replaced by the application's shared instance. The
// dialog keeps references to them and to the store, so they have to outlive it. Widgets are made
// without words first, then retranslate() fills them in.
ProjectPropertiesDialog::ProjectPropertiesDialog(const QString& projectDir, ProjectDialogServices services,
                                                 QWidget* parent)
    : QDialog(parent),
      _projectDir(projectDir),
      _store(ProjectStore::of(projectDir)),
      _connections(services.connections ? *services.connections : publish::PublishConnections::instance()),
      _queue(services.queue ? *services.queue : publish::PublishQueue::instance())
{
    _state.meta = _store.meta();
    _state.color = _state.meta.color;
    // A project without languages shows the default ones, but `_state.meta.langs` stays empty.
    // mine() therefore reports them as an edit, and Save stores them even if no chip was touched.
    _state.langs = _state.meta.langs.isEmpty() ? AppSettings::instance().defaultLangs() : _state.meta.langs;
    _state.langs.removeDuplicates();
    _state.channels = _store.channels();

    QVBoxLayout* outer = ui::dialogColumn(this, QStringLiteral("projectPropertiesDialog"), {}, 0, true);
    ui::SnackHost::install(this);
    ui::fitDialogToWindow(this, QSize(720, 820));

    auto* body = _body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    auto* nameColumn = new QVBoxLayout;
    auto* nameEnColumn = new QVBoxLayout;
    _name = new QLineEdit(_state.meta.name, body);
    _name->setObjectName(QStringLiteral("projectName"));
    _nameEn = new QLineEdit(_state.meta.nameEn, body);
    _nameEn->setObjectName(QStringLiteral("projectNameEn"));
    _nameCaption = ui::addCaptioned(nameColumn, {}, _name);
    _nameEnCaption = ui::addCaptioned(nameEnColumn, {}, _nameEn);
    names->addLayout(nameColumn, 1);
    names->addLayout(nameEnColumn, 1);
    column->addLayout(names);

    _colors = new ColorPickerRow(_state.color, body);
    connect(_colors, &ColorPickerRow::changed, this, [this](int index) {
        _state.color = index;
        sync();
    });
    column->addWidget(_colors);

    _summary = new QPlainTextEdit(_state.meta.summary, body);
    _summary->setObjectName(QStringLiteral("projectSummary"));
    // Tab moves on to the next field instead of typing a tab character, so the keyboard can leave
    // the multi-line box.
    _summary->setTabChangesFocus(true);
    ui::fitToLines(_summary, 3, 8);
    _summaryCaption = ui::addCaptioned(column, {}, _summary);

    _links = new QPlainTextEdit(_state.meta.links, body);
    _links->setObjectName(QStringLiteral("projectLinks"));
    _links->setTabChangesFocus(true);
    _links->setPlaceholderText(QStringLiteral("https://…"));
    ui::fitToLines(_links, 2, 5);
    _linksCaption = ui::addCaptioned(column, {}, _links);

    column->addWidget(_langsTitle = new ui::SectionTitle({}, nullptr, body));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Chips are made in the order of videoLangs(), and sync() pairs them with the languages by
    // index, so neither order may change alone.
    for (const VideoLang& lang : videoLangs()) {
        auto* chip = new ui::FilterChip(lang.nativeName, body);
        chip->setObjectName(QStringLiteral("lang_") + lang.code);
        // The code is captured by value, as the signal fires long after this loop has ended.
        connect(chip, &ui::FilterChip::switched, this, [this, code = lang.code](bool on) { toggleLang(code, on); });
        _langChips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto* channelButtons = new QWidget(body);
    auto* buttonRow = new QHBoxLayout(channelButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(4);
    _import = smallTextButton(QStringLiteral("download"), {}, QStringLiteral("importChannel"), channelButtons);
    _add = smallTextButton(QStringLiteral("add"), {}, QStringLiteral("addChannel"), channelButtons);
    buttonRow->addWidget(_import);
    buttonRow->addWidget(_add);
    connect(_import, &QPushButton::clicked, this,
            [this] { ui::runAction(this, importChannel(), QStringLiteral("project: take over a channel")); });
    connect(_add, &QPushButton::clicked, this,
            [this] { ui::runAction(this, editChannel(std::nullopt), QStringLiteral("project: add a channel")); });
    column->addWidget(_channelsTitle = new ui::SectionTitle({}, channelButtons, body));
    _noChannels = ui::noteLabel({}, body);
    _noChannels->setObjectName(QStringLiteral("noChannels"));
    column->addWidget(_noChannels);
    _cards = new QVBoxLayout;
    _cards->setSpacing(8);
    column->addLayout(_cards);
    _channelPages = new ui::Pager(QStringLiteral("Каналы"), QStringLiteral("Channels"), channelsPerPage, body);
    _channelPages->setObjectName(QStringLiteral("channelPages"));
    // The pager gets its new position first, because syncChannels() reads the page to show from
    // it.
    connect(_channelPages, &ui::Pager::moved, this, [this](int first) {
        _channelPages->sync(first, int(_state.channels.size()));
        syncChannels();
    });
    column->addWidget(_channelPages, 0, Qt::AlignHCenter);

    column->addWidget(_foldersTitle = new ui::SectionTitle({}, nullptr, body));
    // folderRow() fills the `FolderRow` handed to it with its caption, field and button, which
    // retranslate() needs for their words.
    column->addWidget(folderRow(projectDir, QStringLiteral("projectFolder"), _projectFolder));
    column->addWidget(folderRow(_store.setsDir(), QStringLiteral("videosFolder"), _videosFolder));
    column->addWidget(_dataNote = ui::noteLabel({}, body));
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("projectPropertiesBody"));
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    _save = ui::addActions(this, outer, {});
    ui::SnackHost::install(this).keepAbove(_save); // a notice (a full disk, say) leaves Save in sight
    connect(_save, &QPushButton::clicked, this, [this] { ui::runAction(this, saving(this), QStringLiteral("project: save")); });
    // Needs the captions, chips, buttons and pager above to exist, so it comes after them. It also
    // makes the first channel cards through syncChannels().
    retranslate();
    // Connected once everything is built, since follow() writes to the fields and rebuilds the
    // cards.
    connect(&_store, &ProjectStore::changed, this, [this] { ui::runAction(this, [this] { follow(); }, QStringLiteral("project: follow the store")); });
}

// Besides setting the static texts it runs sync() and syncChannels(), so a language switch
// rebuilds the cards of the page shown. What the user typed stays, because the fields' contents
// are not touched.
void ProjectPropertiesDialog::retranslate()
{
    ui::retitleDialog(this, l10n::tr(QStringLiteral("Свойства проекта"), QStringLiteral("Project properties")));
    _nameCaption->setText(l10n::tr(QStringLiteral("Название"), QStringLiteral("Name")));
    _nameEnCaption->setText(l10n::tr(QStringLiteral("Название по-английски"), QStringLiteral("English name")));
    _summaryCaption->setText(l10n::tr(QStringLiteral("О продукте"), QStringLiteral("About the product")));
    _summary->setPlaceholderText(
        l10n::tr(QStringLiteral("Что это, для кого и чем хорош — агент возьмёт это в описания роликов"),
                 QStringLiteral("What it is, who it is for and why it is good — the agent uses it in video descriptions")));
    _linksCaption->setText(l10n::tr(QStringLiteral("Ссылки на продукт"), QStringLiteral("Product links")));
    _langsTitle->setText(l10n::tr(QStringLiteral("Языки роликов"), QStringLiteral("Video languages")));
    _channelsTitle->setText(l10n::tr(QStringLiteral("Каналы"), QStringLiteral("Channels")));
    _import->setText(l10n::tr(QStringLiteral("Из других проектов"), QStringLiteral("From other projects")));
    _add->setText(l10n::tr(QStringLiteral("Добавить канал"), QStringLiteral("Add channel")));
    _noChannels->setText(l10n::tr(QStringLiteral("Каналов нет. Добавьте YouTube, VK Видео, Telegram и другие — по ним "
                                                 "строится календарь."),
                                  QStringLiteral("No channels. Add YouTube, VK Video, Telegram and others — the "
                                                 "calendar is built from them.")));
    _foldersTitle->setText(l10n::tr(QStringLiteral("Папки"), QStringLiteral("Folders")));
    // Both folder rows share these texts; only the caption differs. The caption also becomes the
    // field's accessible name.
    const auto folderTexts = [](FolderRow& row, const QString& caption) {
        row.caption->setText(caption);
        row.field->setAccessibleName(caption); // the caption lies a level up, out of a buddy's reach
        row.show->setText(l10n::tr(QStringLiteral("Показать в папке"), QStringLiteral("Show in folder")));
    };
    folderTexts(_projectFolder, l10n::tr(QStringLiteral("Папка проекта"), QStringLiteral("Project folder")));
    folderTexts(_videosFolder, l10n::tr(QStringLiteral("Папка с роликами"), QStringLiteral("Videos folder")));
    _dataNote->setText(ui::dataFolderNote());
    _save->setText(l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save")));
    sync();
    syncChannels(); // the cards' times and publishing states are worded too
}

void ProjectPropertiesDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// The last language cannot be switched off: with only one left, the request changes nothing and
// sync() puts the chip back on. Switching on a language already in the list adds no duplicate. A
// new one goes to the end, so the list keeps the order of choice and not that of the chips.
void ProjectPropertiesDialog::toggleLang(const QString& code, bool on)
{
    if (on && !_state.langs.contains(code))
        _state.langs << code;
    else if (!on && _state.langs.size() > 1)
        _state.langs.removeAll(code);
    sync();
}

namespace {

// The fields the dialog edits.
models::FieldMerge<ProjectMeta> mergeMeta(const ProjectMeta& read, const ProjectMeta& mine, const ProjectMeta& stored)
{
    return models::mergeFields(read, mine, stored, &ProjectMeta::name, &ProjectMeta::nameEn, &ProjectMeta::color,
                               &ProjectMeta::summary, &ProjectMeta::links, &ProjectMeta::langs);
}

// The field's text, or the one read when it differs from it only in white space around it.
QString typed(const QString& text, const QString& read)
{
    const QString t = text.trimmed();
    return t == read.trimmed() ? read : t;
}

} // namespace

// Starts from the record as read, so fields the dialog does not show pass through unchanged. What
// it returns is compared field by field with `_state.meta`: equal means untouched.
ProjectMeta ProjectPropertiesDialog::mine() const
{
    const ProjectMeta& read = _state.meta;
    ProjectMeta meta = read;
    const QString name = typed(_name->text(), read.name);
    // An emptied name is not taken over: the project keeps the name that was read. The other texts
    // may be emptied.
    if (!name.isEmpty())
        meta.name = name;
    meta.nameEn = typed(_nameEn->text(), read.nameEn);
    meta.color = _state.color;
    meta.summary = typed(_summary->toPlainText(), read.summary);
    meta.links = typed(_links->toPlainText(), read.links);
    meta.langs = _state.langs;
    return meta;
}

// Runs on each change notice of the store, this dialog's own writes included. Cards are rebuilt
// only when the channel list differs, so an unrelated change does not replace the card under the
// pointer or in focus.
void ProjectPropertiesDialog::follow()
{
    // With the folder gone there is nothing valid to read, so the dialog goes on showing what it
    // last had.
    if (_store.folderLost())
        return;
    showStored(_store.meta());
    if (const QList<Channel> channels = _store.channels(); channels != _state.channels) {
        _state.channels = channels;
        syncChannels();
    }
}

// Takes over the stored record without losing edits: a field still equal to what was read follows
// the store, an edited one keeps the user's value. If the name was read as "A", the user typed "B"
// and the store now says "C", the field stays "B"; an untouched summary changes to the stored one.
void ProjectPropertiesDialog::showStored(const ProjectMeta& stored)
{
    // Worked out before any field is written, because mine() reads the widgets and would otherwise
    // mix old and new values.
    const ProjectMeta shown = mine();
    const ProjectMeta& read = _state.meta;
    // The text is set only when the store's value changed and the field does not show it yet:
    // setting it moves the cursor and clears the undo history, which would disturb someone who is
    // typing.
    const auto line = [](QLineEdit* field, const QString& was, const QString& now) {
        if (was != now && field->text() != now)
            field->setText(now);
    };
    const auto text = [](QPlainTextEdit* field, const QString& was, const QString& now) {
        if (was != now && field->toPlainText() != now)
            field->setPlainText(now);
    };
    if (shown.name == read.name)
        line(_name, read.name, stored.name);
    if (shown.nameEn == read.nameEn)
        line(_nameEn, read.nameEn, stored.nameEn);
    if (shown.summary == read.summary)
        text(_summary, read.summary, stored.summary);
    if (shown.links == read.links)
        text(_links, read.links, stored.links);
    if (shown.color == read.color)
        _state.color = stored.color;
    // An empty stored list is not shown, as at least one language stays chosen in the dialog.
    if (shown.langs == read.langs && !stored.langs.isEmpty())
        _state.langs = stored.langs;
    // `read` refers to `_state.meta`, so this assignment has to follow all the comparisons above.
    // The merge's `read` becomes the base for telling later edits apart.
    _state.meta = mergeMeta(read, shown, stored).read;
    sync();
}

// The opposite choice to showStored(): each field whose stored value differs from the one read is
// overwritten, even if the user edited it. Field and base are set together, so that it counts as
// untouched afterwards. Edits of fields the store did not change remain and are still unsaved.
void ProjectPropertiesDialog::takeStored(const ProjectMeta& now)
{
    ProjectMeta& read = _state.meta;
    if (now.name != read.name)
        _name->setText(read.name = now.name);
    if (now.nameEn != read.nameEn)
        _nameEn->setText(read.nameEn = now.nameEn);
    if (now.summary != read.summary)
        _summary->setPlainText(read.summary = now.summary);
    if (now.links != read.links)
        _links->setPlainText(read.links = now.links);
    if (now.color != read.color)
        _state.color = read.color = now.color;
    if (now.langs != read.langs) {
        read.langs = now.langs;
        if (!now.langs.isEmpty())
            _state.langs = now.langs;
    }
    sync();
}

// Returns true only after the record was written and the dialog accepted; a store error or an
// answer other than "keep mine" leaves it open and returns false. Each turn of the loop reads the
// fields and the base afresh, so a further change made while the question was open is noticed as
// well.
QCoro::Task<bool> ProjectPropertiesDialog::save()
{
    QPointer<ProjectPropertiesDialog> self(this);
    for (;;) {
        const ProjectMeta edited = mine();
        const ProjectMeta read = _state.meta;
        std::optional<ProjectMeta> theirs;
        const bool written = ui::runAction(
            this,
            [&] {
                const data::NoBusyWait hurry; // a database another program holds refuses at once, said as such
                _store.updateMeta([&](const ProjectMeta& stored) -> std::optional<ProjectMeta> {
                    // The merge runs on the record as stored at the moment of writing, not on an
                    // earlier copy. A field changed on one side only is combined without asking,
                    // for example a new name here and a new colour in another window. When both
                    // sides changed the same field, the stored record is kept in `theirs` for the
                    // question.
                    const models::FieldMerge<ProjectMeta> merge = mergeMeta(read, edited, stored);
                    if (merge.conflict) {
                        theirs = stored;
                        return std::nullopt;
                    }
                    return merge.merged;
                });
            },
            QStringLiteral("project: save"));
        // runAction() reports the failure itself, so the dialog only stays open with its edits.
        if (!written)
            co_return false;
        if (!theirs) {
            accept();
            co_return true;
        }
        const ui::OutsideChoice choice = co_await ui::askStoredChange(this, ui::propertiesChangedOutside());
        if (!self)
            co_return false;
        if (choice == ui::OutsideChoice::keepMine) {
            showStored(*theirs); // the fields the user did not change take the new values
            // With the stored record as the base, the user's differing fields count as plain edits
            // in the next turn and no longer conflict, unless the store changes once more in
            // between.
            _state.meta = *theirs; // and the changed ones are written over them
            continue;
        }
        if (choice != ui::OutsideChoice::cancel)
            takeStored(*theirs); // the fields another window changed show its values; other edits stay
        co_return false;
    }
}

// Without a channel this adds one, with a channel it edits that one. The steps are ordered: the
// channel dialog, a merge with the stored channel, the write, then the move of held posts and
// connection, and at last the new cards. A cancelled dialog ends it before anything is written.
QCoro::Task<void> ProjectPropertiesDialog::editChannel(std::optional<Channel> channel)
{
    QPointer<ProjectPropertiesDialog> self(this);
    const std::optional<Channel> edited = co_await showChannelDialog(this, channel);
    if (!edited || !self)
        co_return;
    Channel written = *edited;
    if (channel) {
        // Only the fields changed in the channel dialog go over the stored channel; one that
        // another window changed too is asked about.
        const auto storedOne = [this, id = channel->id] {
            std::optional<Channel> stored;
            ui::runAction(this, [&] {
                for (const Channel& c : _store.channels())
                    if (c.id == id)
                        stored = c;
            }, QStringLiteral("project: read the channel"));
            return stored;
        };
        // The base is the channel as it was when its card was made, so the merge tells what the
        // user changed from what another window changed.
        const auto merged = [&](const Channel& stored) {
            return models::mergeFields(*channel, *edited, stored, &Channel::platform, &Channel::name, &Channel::url,
                                       &Channel::videoTime, &Channel::shortTime);
        };
        std::optional<Channel> stored = storedOne();
        if (stored && merged(*stored).conflict) {
            const ui::OutsideChoice choice = co_await ui::askStoredChange(this, ui::channelChangedOutside());
            if (!self)
                co_return;
            // Any other answer drops the edit and shows the channel as the store has it.
            if (choice != ui::OutsideChoice::keepMine) {
                readChannels();
                co_return;
            }
            stored = storedOne(); // as it stands after the question
        }
        if (stored) {
            // Must come before `channel` is replaced in the next step, as merged() still needs the
            // old `channel` as its base.
            written = merged(*stored).merged; // the user's fields over the stored ones
            channel = stored; // what the store held: its connection and allowed posts move from there
        }
    }
    // Stored first, so that a store error leaves the channel and its connection together.
    data::ProjectStore& store = _store;
    // Holds the store and a copy of the channel instead of the dialog, which may be closed while
    // the write is awaited.
    const std::function<void()> save = [&store, written] { store.saveChannel(written); };
    co_await ui::writeToStore(this, save);
    if (!self)
        co_return;
    // A new channel has no held posts or connection yet, so only an edited one has something to
    // move.
    if (channel) {
        if (publish::HeldPosts* held = _queue.heldPosts()) // its allowed posts go on where it now posts
            held->channelChangedHere(_store.path(), *channel, written);
        // Connections are filed under a key worked out from the channel, so an edit can change the
        // key, and the connection has to be renamed from the old key to the new one.
        const auto moved
            = _connections.rename(publish::PublishConnections::keyOf(*channel), publish::PublishConnections::keyOf(written));
        // The channel is already stored at this point; a failed move is logged and shown but does
        // not take the edit back.
        if (!moved.ok) {
            qCWarning(lcUi) << "project: the channel's connection did not move:" << moved.error;
            ui::snack(this, data::failureReason(moved.error));
        }
    }
    readChannels();
}

// A channel is left out when the project has its id, or another channel with the same connection
// key. The second test catches a channel that was entered separately in both projects and so has a
// different id.
QList<Channel> ProjectPropertiesDialog::importable(const QList<Channel>& known, const QList<Channel>& here)
{
    QSet<QString> ids;
    QSet<QString> keys;
    for (const Channel& c : here) {
        ids.insert(c.id);
        keys.insert(publish::PublishConnections::keyOf(c));
    }
    QList<Channel> out;
    for (const Channel& c : known) {
        if (!ids.contains(c.id) && !keys.contains(publish::PublishConnections::keyOf(c)))
            out << c;
    }
    return out;
}

// The picked channel is saved with the id it has in the other project, which is why importable()
// can recognise it by id the next time.
QCoro::Task<void> ProjectPropertiesDialog::importChannel()
{
    QPointer<ProjectPropertiesDialog> self(this);
    const QList<Channel> candidates = importable(allKnownChannels(), _state.channels);
    if (candidates.isEmpty()) {
        ui::snack(this, l10n::tr(QStringLiteral("В других проектах новых каналов нет"),
                                 QStringLiteral("Other projects have no new channels")));
        co_return;
    }
    const std::optional<Channel> picked = co_await chooseChannel(this, candidates);
    if (!picked || !self)
        co_return;
    data::ProjectStore& store = _store;
    const std::function<void()> save = [&store, channel = *picked] { store.saveChannel(channel); };
    co_await ui::writeToStore(this, save);
    if (self)
        readChannels();
}

// Takes the channel by value, since the card that holds the original may be rebuilt while the
// question is open. Enter presses Cancel here, so a hasty key does not delete.
QCoro::Task<void> ProjectPropertiesDialog::deleteChannel(Channel channel)
{
    QPointer<ProjectPropertiesDialog> self(this);
    const bool yes = co_await ui::confirm(
        this, l10n::tr(QStringLiteral("Удалить канал?"), QStringLiteral("Delete the channel?")),
        l10n::tr(QStringLiteral("Канал уберётся из проекта вместе с запланированными в него размещениями."),
                 QStringLiteral("The channel leaves the project together with placements planned in it.")),
        {}, true, ui::EnterPresses::cancel);
    if (!yes || !self)
        co_return;
    // Read before the wait, so the call does not depend on the dialog's state.
    const QString dir = _store.path();
    const publish::PlacementsResult result =
        co_await publish::Placements(&_queue, ui::noticeStoreWait(this)).deleteChannel(dir, channel.id);
    if (!self)
        co_return;
    if (!result.message.isEmpty())
        ui::snack(this, result.message); // a post of the channel is in flight: the channel stays
    // Also runs when the deletion was refused, so the cards show what the store really holds.
    readChannels();
}

// Hands on the dialog's own queue and connections, so that the connection screen changes the same
// state the cards read. The cards are made again afterwards because a new connection alters their
// icon and subtitle although the channel itself stays the same.
QCoro::Task<void> ProjectPropertiesDialog::openPublishing(Channel channel)
{
    QPointer<ProjectPropertiesDialog> self(this);
    ChannelConnectOptions options;
    options.queue = &_queue;
    options.connections = &_connections;
    co_await showChannelConnect(this, channel, options);
    if (self)
        readChannels();
}

// Rebuilds the cards even if the list is unchanged, unlike follow(), because the publishing state
// they show is not part of the channel.
void ProjectPropertiesDialog::readChannels()
{
    _state.channels = _store.channels();
    syncChannels();
}

// Brings the colour row and the language chips in line with `_state`; a chip that switched itself
// on a refused click is put back here.
void ProjectPropertiesDialog::sync()
{
    _colors->sync(_state.color);
    const QList<VideoLang>& langs = videoLangs();
    for (int i = 0; i < _langChips.size(); ++i)
        _langChips[i]->sync(langs[i].nativeName, _state.langs.contains(langs[i].code));
}

void ProjectPropertiesDialog::syncChannels()
{
    // The old cards may be running the click that led here: they go later.
    while (QLayoutItem* item = _cards->takeAt(0)) {
        // Deleting a layout item does not delete its widget. The card is hidden at once, as it
        // stays a child of the body until the event loop deletes it.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _noChannels->setVisible(_state.channels.isEmpty());
    // The pager learns the new count before its first position is read, as channels may have been
    // added or removed since the last call.
    _channelPages->sync(_channelPages->first(), int(_state.channels.size()));
    const int first = _channelPages->first();
    // Shown with the dialog when it opens; in an open one now, not when the layout gets to
    // them, each as wide as the column already, so that its labels are measured once.
    const bool shown = _body->isVisible();
    const int width = _cards->geometry().width();
    // mid() stops at the end of the list, so a last page that is not full simply gets fewer cards.
    for (const Channel& channel : _state.channels.mid(first, channelsPerPage)) {
        QWidget* card = channelCard(channel);
        _cards->addWidget(card);
        if (shown) {
            card->resize(width, card->height());
            card->show();
        }
    }
}

// Makes one card for a channel. Its handlers hold copies of the channel, so they go on working
// after `_state.channels` is replaced, and editChannel() gets the values the card showed as the
// base for its merge.
QWidget* ProjectPropertiesDialog::channelCard(const Channel& channel)
{
    auto* card = new TapCard(
        [this, channel] { ui::runAction(this, editChannel(channel), QStringLiteral("project: edit a channel")); },
        _body);
    card->setObjectName(QStringLiteral("channel_") + channel.id);
    card->setAccessibleName(channel.label());
    // Offers the same edit without a mouse, since TapCard itself reacts to mouse clicks only.
    ui::setPressable(card, [this, channel] {
        ui::runAction(this, editChannel(channel), QStringLiteral("project: edit a channel"));
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    QLabel* icon = ui::iconLabel(QStringLiteral("tv"), 22, card);
    icon->setProperty("role", "muted");
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ui::PlainLabel(channel.label(), card);
    title->setObjectName(QStringLiteral("channelTitle"));
    ui::setTextSize(title, 13.5, QFont::Medium);
    // With times 18:00 and 12:30 this reads "Videos at 18:00 · shorts at 12:30 · " followed by the
    // publishing state.
    QLabel* subtitle = ui::noteLabel(l10n::tr(QStringLiteral("Видео в "), QStringLiteral("Videos at ")) + channel.videoTime
                                         + l10n::tr(QStringLiteral(" · шортсы в "), QStringLiteral(" · shorts at "))
                                         + channel.shortTime + QStringLiteral(" · ") + publishStateOf(channel, _queue),
                                     card);
    subtitle->setObjectName(QStringLiteral("channelSubtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    QPushButton* publishing = smallTextButton(
        _queue.connected(channel) ? QStringLiteral("cloud_done") : QStringLiteral("cloud_upload"),
        l10n::tr(QStringLiteral("Выкладка"), QStringLiteral("Publishing")), QStringLiteral("publishing"), card);
    connect(publishing, &QPushButton::clicked, this, [this, channel] {
        ui::runAction(this, openPublishing(channel), QStringLiteral("project: channel connection"));
    });
    row->addWidget(publishing);
    auto* remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("deleteChannel"));
    remove->setIcon(ui::materialIcon(QStringLiteral("delete_outline"), 18, ui::IconTone::muted));
    remove->setToolTip(l10n::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QToolButton::clicked, this, [this, channel] {
        ui::runAction(this, deleteChannel(channel), QStringLiteral("project: delete a channel"));
    });
    row->addWidget(remove);
    return card;
}

// Builds a caption above a path field with a button beside it, and hands the parts back through
// `parts`, because their words are set later by retranslate(). The button's object name is the
// field's with "Show" added: "projectFolder" gives "projectFolderShow".
QWidget* ProjectPropertiesDialog::folderRow(const QString& path, const QString& name, FolderRow& parts)
{
    auto* box = new QWidget(_body);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* line = new QWidget(box);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLineEdit* field = ui::pathField(path, name, line);
    row->addWidget(field, 1);
    QPushButton* show = smallTextButton(QStringLiteral("open_in_new"), {}, name + QStringLiteral("Show"), line);
    // An empty path has no folder to open, so its button stays off.
    show->setEnabled(!path.isEmpty());
    connect(show, &QPushButton::clicked, this,
            [this, path] { ui::runAction(this, openInSystem(path), QStringLiteral("project: show the folder")); });
    row->addWidget(show);
    parts = {ui::addCaptioned(column, {}, line), field, show};
    return box;
}

// Completes when the dialog closes, whether it was saved or not; the caller reads the store to
// learn what changed. `projectDir` is taken by value, as a coroutine must not rely on a caller's
// string.
QCoro::Task<void> showProjectSettings(QWidget* context, QString projectDir, ProjectDialogServices services)
{
    auto* dialog = new ProjectPropertiesDialog(projectDir, services, context ? context->window() : nullptr);
    co_await ui::runDialog(dialog);
}

} // namespace ui
