/*
 * Keeps the texts of one video in step between the editors, its .md file in the project's texts
 * folder and its row in the store. The editors hold the working copy: collect() lays them over
 * _state.v, and both the read-only view and a save use that result. _mdSeen is the stamp that
 * tells this view's own writes from outside ones; save() and onMdTouched() compare it with the
 * file before they act. _state.changed decides whether texts arriving from outside are loaded or
 * have to wait, and _filling keeps fills made by code from setting it. When a save finds another
 * version of the file, settleMd() takes over and comes back through save() or reloadMd(),
 * depending on the answer.
 */
#include "app/ui/editing/video_texts.h"

#include "app/core/platform/system_open.h"
#include "app/data/md_texts.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/video_texts_save.h"
#include "app/models/platform_info.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/file_watch.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/outside_change_dialog.h"
#include "support/link_guard.h"
#include "app/ui/common/project_lost_notice.h"
#include "support/utf8_text.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace data;
using namespace models;

namespace editing_detail {

namespace {

// Serves as both the title field's length limit and the second number of its counter, so the two
// agree. QString counts UTF-16 units, so an emoji outside the basic plane takes two of the
// hundred.
constexpr int titleMax = 100;

// Made without text: retranslate() or addPostEditor() sets it, so that a language change can set
// it again.
QLabel* fieldLabel(QWidget* parent)
{
    auto* label = new ui::PlainLabel(parent);
    label->setProperty("role", "muted");
    ui::setTextSize(label, 11.5);
    return label;
}

QPlainTextEdit* textArea(const QString& name, int minLines, int maxLines, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    // Tab moves on to the next field instead of putting a tab character into the text.
    field->setTabChangesFocus(true);
    ui::fitToLines(field, minLines, maxLines);
    return field;
}

QString removePostText()
{
    return l10n::tr(QStringLiteral("Убрать пост"), QStringLiteral("Remove the post"));
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

// What the texts file holds now, read only from the project folder: never through a linked
// texts folder leading out of it.
support::FileStamp mdStamp(const QString& projectDir, const QString& path)
{
    return support::FileStamp::of(path, ProjectStore::of(projectDir).path());
}

} // namespace

// Example: "#cats, , ##dogs, #" gives "cats" and "#dogs". The blank piece is dropped before the
// "#" test, and the lone "#" after it. Duplicates are kept, in the order typed.
QStringList parseTags(const QString& text)
{
    QStringList tags;
    for (const QString& piece : text.split(u',')) {
        QString tag = trimmed(piece);
        if (tag.isEmpty())
            continue;
        if (tag.startsWith(u'#'))
            tag.remove(0, 1);
        // A second test is needed because a piece that was just "#" becomes empty here.
        if (!tag.isEmpty())
            tags << tag;
    }
    return tags;
}

// _state.v has to be set before the first mdPath(), which builds the path from the record's set
// and video ids, and build() has to run before anything fills the editors.
VideoTexts::VideoTexts(QString projectDir, SetVideo video, PushIndex pushIndex, QWidget* parent)
    : QWidget(parent), _projectDir(std::move(projectDir)), _pushIndex(std::move(pushIndex))
{
    setObjectName(QStringLiteral("videoTexts"));
    _state.v = std::move(video);
    // The file as it stands now is the baseline; what is written to it later by others counts as
    // an outside change.
    _mdSeen = mdStamp(_projectDir, mdPath());
    auto* watch = new ui::FileWatch(this);
    watch->watch(mdPath());
    connect(watch, &ui::FileWatch::touched, this, &VideoTexts::onMdTouched);
    build();
    // This fills the fixed fields; the post editors vary with the record and are made one by one
    // after it.
    fillEditors(_state.v);
    for (const auto& [platform, text] : _state.v.posts)
        addPostEditor(platform, text);
    // Gives the widgets from build() their words and ends in sync(), which shows the read-only
    // view for the first time.
    retranslate();
    connect(&ProjectStore::of(_projectDir), &ProjectStore::changed, this,
            [this] { ui::runAction(this, [this] { followRow(); }, QStringLiteral("follow the video's row")); });
}

// The store's signal does not say which video changed, so the row is read again and compared. A
// lost folder, a missing row or an equal row ends the matter. Otherwise the whole row is taken
// over, unless its texts differ while edits or an open question about the file stand in the way;
// then the texts held here stay.
void VideoTexts::followRow()
{
    ProjectStore& store = ProjectStore::of(_projectDir);
    if (store.folderLost())
        return;
    const std::optional<SetVideo> stored = store.video(_state.v.setId, _state.v.vid);
    if (!stored || *stored == _state.v)
        return;
    const bool newTexts = !services::sameTexts(*stored, _state.v);
    if (newTexts && (_state.changed || _askingMd)) {
        // The edits stay; the save that writes them asks first, since every write of
        // texts writes the file too (settleMd).
        _state.v = services::withTextsOf(*stored, _state.v);
        return;
    }
    // Reached when the texts are the same or nothing is edited, so taking the whole row loses no
    // edit: unsaved edits live in the editors, not in _state.v.
    _state.v = *stored;
    // The editors are refilled just for differing texts; otherwise a change of some other field
    // would wipe what is being typed.
    if (newTexts)
        showTexts(_state.v, true);
    sync();
}

void VideoTexts::showTexts(const SetVideo& v, bool dropOthers)
{
    fillEditors(v);
    // Runs from the end because removeAt() shifts the later entries down. With dropOthers false
    // the loop ends before its first step.
    for (int i = int(_posts.size()) - 1; dropOthers && i >= 0; --i)
        if (!v.posts.contains(_posts[i].platform)) {
            // The row owns its label, field and remove button, so deleting it deletes them and
            // takes it out of the layout; the list entry with those pointers must go right after.
            delete _posts[i].row;
            _posts.removeAt(i);
        }
    for (const auto& [platform, text] : v.posts) {
        // An existing editor is refilled in place, so its position among the rows stays.
        if (QPlainTextEdit* field = postField(platform)) {
            _filling = true;
            field->setPlainText(text);
            _filling = false;
        } else {
            addPostEditor(platform, text);
        }
    }
}

QString VideoTexts::textsDir() const
{
    return ProjectStore::of(_projectDir).textsDir();
}

QString VideoTexts::mdPath() const
{
    return MdTexts::fileFor(textsDir(), _state.v.setId, _state.v.vid);
}

// Creates the widgets once, mostly without visible words: retranslate() and sync() supply those.
// Signals of the fields are connected at the end.
void VideoTexts::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _open = new QToolButton(actions);
    _open->setObjectName(QStringLiteral("textsOpenMd"));
    _open->setIcon(ui::materialIcon(QStringLiteral("description"), 20));
    _open->setAutoRaise(true);
    _reload = new QToolButton(actions);
    _reload->setObjectName(QStringLiteral("textsReloadMd"));
    _reload->setIcon(ui::materialIcon(QStringLiteral("refresh"), 20));
    _reload->setAutoRaise(true);
    _editSave = new QPushButton(actions);
    _editSave->setObjectName(QStringLiteral("textsEditSave"));
    row->addWidget(_open);
    row->addWidget(_reload);
    row->addWidget(_editSave);
    _header = new ui::SectionTitle({}, actions, this);
    column->addWidget(_header);
    connect(_open, &QToolButton::clicked, this, [this] { ui::runAction(this, openMd(), QStringLiteral("open the texts file")); });
    connect(_reload, &QToolButton::clicked, this, [this] { ui::runAction(this, [this] { reloadMd(); }, QStringLiteral("reload the texts")); });
    // One button plays both parts; the mode at the moment of the click decides, and sync() keeps
    // its look in line with that mode.
    connect(_editSave, &QPushButton::clicked, this, [this] {
        if (_state.editing)
            save();
        else
            edit();
    });

    _readView = new QWidget(this);
    auto* read = new QVBoxLayout(_readView);
    read->setContentsMargins(0, 0, 0, 0);
    read->setSpacing(8);
    // sync() fills these blocks by index, so this order and the indices there must change
    // together.
    const char* names[] = {"copyTitle", "copyDescription", "copyTags", "copyHashtags", "copyPinned", "copyHook"};
    for (const char* name : names) {
        auto* block = new ui::CopyBlock(_readView);
        block->setObjectName(QString::fromLatin1(name));
        read->addWidget(block);
        _blocks << block;
    }
    // Starts empty; sync() adds and removes the blocks in it to match the number of posts.
    _postBlocks = new QVBoxLayout;
    _postBlocks->setSpacing(8);
    read->addLayout(_postBlocks);
    _noTexts = new ui::PlainLabel(_readView);
    _noTexts->setObjectName(QStringLiteral("textsEmpty"));
    _noTexts->setProperty("role", "muted");
    ui::setTextSize(_noTexts, 12.5);
    read->addWidget(_noTexts);
    column->addWidget(_readView);

    _editView = new QWidget(this);
    auto* edit = new QVBoxLayout(_editView);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(12);
    // Each call appends a label to _fieldLabels, and retranslate() names them by position, so the
    // order of the calls below has to match its list.
    auto labelled = [&](QWidget* field, QLabel* under = nullptr) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        QLabel* label = fieldLabel(_editView);
        label->setBuddy(field); // the field's accessible name
        _fieldLabels << label;
        box->addWidget(label);
        box->addWidget(field);
        if (under)
            box->addWidget(under);
        edit->addLayout(box);
    };
    _title = new QLineEdit(_editView);
    _title->setObjectName(QStringLiteral("textsTitle"));
    _title->setMaxLength(titleMax);
    _titleCount = fieldLabel(_editView);
    _titleCount->setAlignment(Qt::AlignRight);
    labelled(_title, _titleCount);
    _desc = textArea(QStringLiteral("textsDescription"), 5, 20, _editView);
    labelled(_desc);
    _tags = new QLineEdit(_editView);
    _tags->setObjectName(QStringLiteral("textsTags"));
    _tagsHint = fieldLabel(_editView);
    labelled(_tags, _tagsHint);
    _pinned = textArea(QStringLiteral("textsPinned"), 1, 4, _editView);
    labelled(_pinned);
    _hook = new QLineEdit(_editView);
    _hook->setObjectName(QStringLiteral("textsHook"));
    labelled(_hook);
    _postRows = new QVBoxLayout;
    _postRows->setSpacing(12);
    edit->addLayout(_postRows);
    _add = new QPushButton(_editView);
    _add->setObjectName(QStringLiteral("textsAddPost"));
    _add->setProperty("role", "text");
    _add->setIcon(ui::materialIcon(QStringLiteral("add"), 18));
    edit->addWidget(_add, 0, Qt::AlignLeft);
    column->addWidget(_editView);
    connect(_add, &QPushButton::clicked, this, [this] { ui::runAction(this, addPost(), QStringLiteral("add a post text")); });

    for (QLineEdit* e : {_title, _tags, _hook})
        connect(e, &QLineEdit::textChanged, this, &VideoTexts::markChanged);
    for (QPlainTextEdit* e : {_desc, _pinned})
        connect(e, &QPlainTextEdit::textChanged, this, &VideoTexts::markChanged);
    // Kept apart from markChanged(), which ignores fills made by code: the counter has to follow
    // those as well.
    connect(_title, &QLineEdit::textChanged, this,
            [this] { _titleCount->setText(QStringLiteral("%1/%2").arg(_title->text().size()).arg(titleMax)); });
}

// The fields emit textChanged while they are being set, so _filling around the calls is enough to
// keep a fill from counting as an edit. Tags are joined with ", ", which parseTags() splits again.
// Posts are left to the caller.
void VideoTexts::fillEditors(const SetVideo& v)
{
    _filling = true;
    _title->setText(v.title);
    _desc->setPlainText(v.description);
    _tags->setText(v.tags.join(QStringLiteral(", ")));
    _pinned->setPlainText(v.pinned);
    _hook->setText(v.hook);
    _filling = false;
}

// Does not look for an existing editor of the platform. Callers make sure there is none: the
// constructor starts with an empty list, and showTexts() and addPost() ask postField() first. A
// second one would be out of reach for postField() and removePost(), which stop at the first
// match.
void VideoTexts::addPostEditor(const QString& platform, const QString& text)
{
    auto* row = new QWidget(_editView);
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto* head = new QHBoxLayout;
    QLabel* label = fieldLabel(row);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("textsRemovePost_") + platform);
    remove->setIcon(ui::materialIcon(QStringLiteral("close"), 16));
    remove->setAutoRaise(true);
    head->addWidget(label, 1);
    head->addWidget(remove);
    box->addLayout(head);
    QPlainTextEdit* field = textArea(QStringLiteral("textsPost_") + platform, 2, 10, row);
    label->setBuddy(field);
    _filling = true;
    field->setPlainText(text);
    _filling = false;
    box->addWidget(field);
    _postRows->addWidget(row);
    _posts << PostEditor{platform, row, label, field, remove};
    connect(field, &QPlainTextEdit::textChanged, this, &VideoTexts::markChanged);
    connect(remove, &QToolButton::clicked, this, [this, platform] { removePost(platform); });
    label->setText(l10n::tr(QStringLiteral("Пост для "), QStringLiteral("Post for ")) + platformOf(platform).name());
    remove->setToolTip(removePostText());
}

// Null means that the platform has no editor, which callers also use as the test for whether one
// may be added.
QPlainTextEdit* VideoTexts::postField(const QString& platform) const
{
    for (const PostEditor& p : _posts)
        if (p.platform == platform)
            return p.field;
    return nullptr;
}

// After the first edit the flag is already set, so later keystrokes return early and do not run
// sync() again.
void VideoTexts::markChanged()
{
    if (_filling || _state.changed)
        return;
    _state.changed = true;
    sync();
}

// Starts from a copy of _state.v, so ids and other fields that are not texts pass through
// unchanged.
SetVideo VideoTexts::collect() const
{
    SetVideo c = _state.v;
    c.title = trimmed(_title->text());
    c.description = trimmed(_desc->toPlainText());
    c.pinned = trimmed(_pinned->toPlainText());
    c.hook = trimmed(_hook->text());
    c.tags = parseTags(_tags->text());
    // Built from nothing instead of changing the copied posts; otherwise a removed or emptied post
    // would come back from _state.v.
    TextMap posts;
    for (const PostEditor& p : _posts)
        if (const QString text = trimmed(p.field->toPlainText()); !text.isEmpty())
            posts.set(p.platform, text);
    c.posts = posts;
    c.edited = true;
    return c;
}

// The editors already hold the texts, so entering the mode is a matter of switching views.
void VideoTexts::edit()
{
    _state.editing = true;
    sync();
}

// Returns nothing on success and the error text otherwise. The checks run before _state.v is
// touched: first whether the set can still be written, then whether the file is still the one last
// seen. Then come the write, the stamp and the state flags.
std::optional<QString> VideoTexts::save(bool quiet, bool notify)
{
    QString refused;
    // Runs when the project's folder is gone: the edits are put aside in memory before the refusal
    // is reported.
    const auto lost = [this, &refused] {
        holdForNewPlace();
        refused = ProjectStore::folderLostText();
    };
    if (!ui::setInPlace(_projectDir, _state.v.setId, lost, [&refused](const QString& why) { refused = why; })) {
        const QString text = l10n::tr(QStringLiteral("Тексты не сохранены: "), QStringLiteral("The texts were not saved: ")) + refused;
        if (!quiet)
            ui::snack(this, text);
        return text;
    }
    // Has to come before the write, which would replace the other version. settleMd() may have to
    // wait for an answer, so this call reports the texts as not saved; if the user keeps their
    // own, settleMd() calls save() again.
    if (mdStamp(_projectDir, mdPath()) != _mdSeen) {
        ui::runAction(this, settleMd(), QStringLiteral("settle an outside change of the texts"));
        return ui::textsChangedOutside();
    }
    // Set before the store is written, so that a followRow() set off by that write compares the
    // row with the texts just collected.
    _state.v = collect();
    const services::TextsSaved saved = services::saveVideoTexts(_projectDir, _state.v, notify);
    // Checked apart from the failure, since the file can be written and a later step still fail.
    // Without the new stamp the next try would take this view's own file for an outside change.
    // The stamp comes from the bytes meant for the file, not from the disk, so a foreign write
    // just afterwards still shows as a difference.
    if (saved.fileWritten)
        _mdSeen = support::FileStamp::ofBytes(MdTexts::render(_state.v).toUtf8());
    // _state.changed and the editing mode are left as they were, so the edits still count as
    // unsaved and can be saved again.
    if (saved.failure) {
        const QString text = l10n::tr(QStringLiteral("Тексты не сохранены: "), QStringLiteral("The texts were not saved: ")) + *saved.failure;
        if (!quiet)
            ui::snack(this, text);
        sync();
        return text;
    }
    _state.changed = false;
    if (_pushIndex)
        _pushIndex(_projectDir);
    // A quiet save leaves the mode alone.
    if (!quiet) {
        _state.editing = false;
        ui::snack(this, l10n::tr(QStringLiteral("Сохранено"), QStringLiteral("Saved")));
    }
    sync();
    return std::nullopt;
}

// Without edits there is nothing to hold. The texts are rendered as the complete .md content,
// under the path the file had in the lost folder.
void VideoTexts::holdForNewPlace()
{
    if (_state.changed)
        LostProjects::instance().holdEdit(ProjectStore::normalise(_projectDir),
                                          HeldEdit{mdPath(), MdTexts::render(collect()).toUtf8()});
}

// The stamp test filters out the signals caused by this view's own saves. With unsaved edits
// nothing happens here; the difference stays and the next save() finds it.
void VideoTexts::onMdTouched()
{
    // A watcher's signal: what the reload throws (a store another program holds) must not
    // leave through the event loop.
    if (!_askingMd && !_state.changed && mdStamp(_projectDir, mdPath()) != _mdSeen)
        ui::runAction(this, [this] { reloadMd(); }, QStringLiteral("reload the texts"));
}

QCoro::Task<void> VideoTexts::settleMd()
{
    // One question at a time: another save while it is open ends here.
    if (_askingMd)
        co_return;
    // A file that cannot be read goes on to the question even when nothing is edited, because
    // reloadMd() would do nothing with it.
    if (!_state.changed && MdTexts::read(textsDir(), _state.v)) {
        reloadMd(); // nothing edited: the new texts are loaded
        co_return;
    }
    // The pane can be destroyed while the question is open, so no member may be touched after the
    // wait until this pointer has been tested.
    QPointer<VideoTexts> self(this);
    // Set before the wait: it holds back onMdTouched() and keeps followRow() from replacing the
    // texts the question is about.
    _askingMd = true;
    const ui::EditedFile file{mdPath(), ProjectStore::of(_projectDir).path(),
                              [](const QByteArray& bytes) { return support::decodeUtf8Strict(bytes).has_value(); },
                              64 << 20, ProjectStore::of(_projectDir).dataDir()};
    const ui::OutsideSettled settled = co_await ui::settleOutsideChange(
        this, ui::textsChangedOutside(), file, MdTexts::render(collect()).toUtf8(), true);
    if (!self)
        co_return;
    // Cleared before save() or reloadMd() runs. If the file has changed yet again, save() calls
    // settleMd() once more, and with the flag still set that call would return without asking.
    _askingMd = false;
    if (settled.action == ui::OutsideSettled::Action::writeMine) {
        // Accepts exactly the version the user decided about, so the check in save() passes for
        // it; a still newer version differs and is asked about again.
        _mdSeen = settled.seen;
        save();
    } else if (settled.action == ui::OutsideSettled::Action::takeTheirs) {
        reloadMd();
    }
    if (!settled.kept.isEmpty())
        ui::snack(this, l10n::tr(QStringLiteral("Другая версия — в "), QStringLiteral("The other version is kept in ")) +
                            settled.kept);
}

void VideoTexts::reloadMd()
{
    // Taken before the read: if the file changes between the two, the old stamp no longer matches
    // and the change is noticed. The other order would mark unread content as seen.
    const support::FileStamp seen = mdStamp(_projectDir, mdPath());
    std::optional<SetVideo> read = MdTexts::read(textsDir(), _state.v);
    // _mdSeen keeps its old value too, so a later save() still notices that the file differs.
    if (!read)
        return;
    _mdSeen = seen;
    read->edited = true;
    _state.v = *read;
    showTexts(_state.v, false); // a post field the file lacks stays
    services::keepVideoTexts(_projectDir, _state.v);
    sync();
    ui::snack(this, l10n::tr(QStringLiteral("Тексты перечитаны из файла"), QStringLiteral("Texts reloaded from the file")));
}

// Failures are thrown, and the click handler runs this through ui::runAction. A new file gets the
// texts of _state.v, so edits not yet saved are not in it.
QCoro::Task<void> VideoTexts::openMd()
{
    const QString dir = textsDir();
    const QString path = MdTexts::fileFor(dir, _state.v.setId, _state.v.vid);
    QString error;
    // exists() follows links and is false for one whose target is missing. The link test keeps
    // such a path from being written through; the check further down then deals with it.
    if (!QFileInfo::exists(path) && !support::isLink(path)) {
        if (!MdTexts::write(dir, _state.v, &error))
            throw std::runtime_error(error.toStdString());
        // Marks the new file as seen, so the watch does not report it as an outside change.
        _mdSeen = mdStamp(_projectDir, path);
    }
    // Only the project's own file is handed to the system, never one a link leads to.
    if (!support::regularInside(ProjectStore::of(_projectDir).path(), path, &error))
        throw std::runtime_error(error.toStdString());
    co_await platform::openInSystem(path);
}

// Keeps the order of platforms(). A platform whose editor is open but still empty is not offered
// either.
QStringList VideoTexts::postCandidates() const
{
    QStringList keys;
    for (const PlatformInfo& p : platforms())
        if (p.hasText() && !postField(p.id))
            keys << p.id;
    return keys;
}

QCoro::Task<void> VideoTexts::addPost()
{
    // The widget can go away while the dialog is open; this is tested after the wait.
    QPointer<VideoTexts> self(this);
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("addPostDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(4);
    auto* title = new ui::PlainLabel(l10n::tr(QStringLiteral("Текст поста для площадки"), QStringLiteral("Post text for a platform")), dialog);
    ui::setTextSize(title, 17, QFont::DemiBold);
    column->addWidget(title);
    // Shared with the buttons' handlers, because the dialog deletes itself on closing and the
    // choice has to outlive it. It stays empty when the dialog is closed without a choice.
    auto chosen = std::make_shared<QString>();
    for (const QString& key : postCandidates()) {
        auto* choice = new QPushButton(platformOf(key).name(), dialog);
        choice->setObjectName(QStringLiteral("addPost_") + key);
        choice->setProperty("role", "text");
        connect(choice, &QPushButton::clicked, dialog, [dialog, chosen, key] {
            *chosen = key;
            dialog->accept();
        });
        column->addWidget(choice);
    }
    co_await ui::runDialog(dialog);
    // The last test covers an editor that appeared during the wait, for example when followRow()
    // loaded a post for the same platform.
    if (!self || chosen->isEmpty() || postField(*chosen))
        co_return;
    addPostEditor(*chosen, {});
    // Set by hand, since addPostEditor() does not report an edit. The empty post is left out by
    // collect() until it has some text.
    _state.changed = true;
    sync();
}

// Does nothing for a platform without an editor. The post leaves the file and the row with the
// next save, because collect() reads what is left in _posts.
void VideoTexts::removePost(const QString& platform)
{
    for (int i = 0; i < _posts.size(); ++i)
        if (_posts[i].platform == platform) {
            delete _posts[i].row;
            _posts.removeAt(i);
            _state.changed = true;
            sync();
            return;
        }
}

void VideoTexts::retranslate()
{
    _header->setText(l10n::tr(QStringLiteral("Тексты"), QStringLiteral("Texts")));
    _open->setToolTip(l10n::tr(QStringLiteral("Открыть .md"), QStringLiteral("Open .md")));
    _reload->setToolTip(l10n::tr(QStringLiteral("Перечитать .md"), QStringLiteral("Reload .md")));
    // Same order as the labelled() calls in build(); the loop below pairs them by index.
    const QStringList labels{l10n::tr(QStringLiteral("Заголовок"), QStringLiteral("Title")),
                             l10n::tr(QStringLiteral("Описание"), QStringLiteral("Description")),
                             l10n::tr(QStringLiteral("Теги"), QStringLiteral("Tags")),
                             l10n::tr(QStringLiteral("Закреплённый комментарий"), QStringLiteral("Pinned comment")),
                             l10n::tr(QStringLiteral("Крючок (первые 2 секунды)"), QStringLiteral("Hook (first 2 seconds)"))};
    for (int i = 0; i < _fieldLabels.size(); ++i)
        _fieldLabels[i]->setText(labels.value(i));
    _tagsHint->setText(l10n::tr(QStringLiteral("Через запятую, без #"), QStringLiteral("Comma separated, without #")));
    // Also needed at the start: setting an empty title on an empty field emits no textChanged, so
    // the counter would have no text until the first keystroke.
    _titleCount->setText(QStringLiteral("%1/%2").arg(_title->text().size()).arg(titleMax));
    _add->setText(l10n::tr(QStringLiteral("Текст поста для площадки"), QStringLiteral("Post text for a platform")));
    _noTexts->setText(l10n::tr(QStringLiteral("Текстов пока нет"), QStringLiteral("No texts yet")));
    const QString postFor = l10n::tr(QStringLiteral("Пост для "), QStringLiteral("Post for "));
    for (const PostEditor& p : _posts) {
        p.label->setText(postFor + platformOf(p.platform).name());
        p.remove->setToolTip(removePostText());
    }
    // The read-only blocks and the Edit/Save button get their words there.
    sync();
}

void VideoTexts::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        retranslate();
    QWidget::changeEvent(event);
}

// Brings the widgets in line with _state and can be called at any time after build(). It does not
// write to the editors, so no edit is lost by it.
void VideoTexts::sync()
{
    _editSave->setText(_state.editing ? l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save"))
                                  : l10n::tr(QStringLiteral("Править"), QStringLiteral("Edit")));
    ui::setSaveShortcut(_editSave, _state.editing);
    _editSave->setIcon(ui::materialIcon(_state.editing ? QStringLiteral("check") : QStringLiteral("edit"), 18));
    // An invalid QVariant removes the dynamic property, which returns the button to its plain
    // style.
    _editSave->setProperty("role", _state.editing ? "filled" : QVariant());
    // Qt does not apply style sheet rules that depend on a property again when it changes;
    // unpolish and polish make it do so.
    _editSave->style()->unpolish(_editSave);
    _editSave->style()->polish(_editSave);
    _readView->setVisible(!_state.editing);
    _editView->setVisible(_state.editing);
    // The copy blocks are hidden while editing and may be out of date; the sync() that leaves the
    // mode fills them again.
    if (_state.editing)
        return;

    const SetVideo c = collect();
    _blocks[0]->sync(l10n::tr(QStringLiteral("Заголовок"), QStringLiteral("Title")), c.title, 6,
                     l10n::tr(QStringLiteral("Скопировать заголовок"), QStringLiteral("Copy the title")));
    _blocks[1]->sync(l10n::tr(QStringLiteral("Описание"), QStringLiteral("Description")), c.description, 30,
                     l10n::tr(QStringLiteral("Скопировать описание"), QStringLiteral("Copy the description")));
    _blocks[2]->sync(l10n::tr(QStringLiteral("Теги"), QStringLiteral("Tags")), c.tags.join(QStringLiteral(", ")), 6,
                     l10n::tr(QStringLiteral("Скопировать теги"), QStringLiteral("Copy the tags")));
    _blocks[3]->sync(l10n::tr(QStringLiteral("Хештеги"), QStringLiteral("Hashtags")), c.hashtags(), 6,
                     l10n::tr(QStringLiteral("Скопировать хештеги"), QStringLiteral("Copy the hashtags")));
    _blocks[4]->sync(l10n::tr(QStringLiteral("Закреплённый комментарий"), QStringLiteral("Pinned comment")), c.pinned, 6,
                     l10n::tr(QStringLiteral("Скопировать закреплённый комментарий"), QStringLiteral("Copy the pinned comment")));
    _blocks[5]->sync(l10n::tr(QStringLiteral("Крючок (первые 2 секунды)"), QStringLiteral("Hook (first 2 seconds)")), c.hook, 6,
                     l10n::tr(QStringLiteral("Скопировать крючок"), QStringLiteral("Copy the hook")));
    // Blocks are reused by position. With three blocks and one post, the last two are deleted here
    // and the first is given its new content below; with more posts than blocks, the next loop
    // adds the difference.
    while (_postCopies.size() > c.posts.size())
        delete _postCopies.takeLast();
    while (_postCopies.size() < c.posts.size()) {
        auto* block = new ui::CopyBlock(_readView);
        _postBlocks->addWidget(block);
        _postCopies << block;
    }
    const QString postFor = l10n::tr(QStringLiteral("Пост для "), QStringLiteral("Post for "));
    const QString copyPostFor = l10n::tr(QStringLiteral("Скопировать пост для "), QStringLiteral("Copy the post for "));
    int i = 0;
    for (const auto& [platform, text] : c.posts) {
        const QString name = platformOf(platform).name();
        // Set on each pass, because the block at this position may have shown another platform
        // before.
        _postCopies[i]->setObjectName(QStringLiteral("copyPost_") + platform);
        _postCopies[i++]->sync(postFor + name, text, 20, copyPostFor + name);
    }
    _noTexts->setVisible(c.title.isEmpty() && c.description.isEmpty());
}

} // namespace editing_detail
