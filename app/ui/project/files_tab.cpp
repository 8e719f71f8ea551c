/*
 * Shows the files of one video set in a scrolling column: its wishes, the publishing plan, the
 * icon, the screenshots and the folder paths. The plan takes most of the code. loadPlan() reads
 * it, at once or on a worker, into `_plan` with its stamp in `_planSeen`, and syncPlan() then
 * shows it as markdown or in an editor. A file watch leads back to loadPlan() when the file
 * changes outside. On Save, togglePlan() compares the file with `_planSeen` and either writes or
 * lets settlePlan() ask first, so the text and the stamp have to be updated together.
 */
#include "app/ui/project/files_tab.h"

#include "app/core/detached.h"
#include "app/core/utils.h"
#include "app/data/failure_reason.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/ui/common/action.h"
#include "app/ui/common/file_watch.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/project/screenshot_list.h"
#include "app/core/theme.h"
#include "boxes/selection_area.h"
#include "rill_markdown/prepared_markdown.h"
#include "rill_markdown/rill_markdown.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <algorithm>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace project_detail {

namespace {

constexpr int iconSize = 96;
constexpr int iconRadius = 16;
constexpr int sectionGap = 18; // below a section: the room a copy block leaves below its text
constexpr qint64 planCap = 16 << 20; // a plan is a page of markdown
constexpr qint64 planReadAtOnce = 1 << 20; // a larger plan is read and decoded on a worker
// Name of the dynamic property that holds the picture's path on a clickable label. eventFilter()
// opens that path, and loadIcon() uses it to see whether its result is still wanted.
const char* const openPath = "openPath";

// The editor's font. The style hint makes Qt prefer another monospaced family if the system's
// fixed font is not available.
QFont planFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(12.5 * 0.75);
    return font;
}

// The program theme as the markdown view's boxes see it; the roles the program has no
// colour for keep the Material 3 baseline of the same brightness. Only colours follow the
// theme (the text's is a role of the scheme): a switch repaints the plan as it is laid out.
boxes::LayoutContext planContext(const Theme& theme)
{
    const bool dark = theme.brightness == Brightness::dark;
    boxes::ColorScheme colors = boxes::ColorScheme::baseline(dark ? boxes::Brightness::dark : boxes::Brightness::light);
    const ColorScheme& cs = theme.cs;
    colors.primary = cs.primary;
    colors.onSurface = cs.onSurface;
    colors.onSurfaceVariant = cs.onSurfaceVariant;
    colors.outline = cs.outline;
    colors.outlineVariant = cs.outlineVariant;
    colors.surface = cs.surface;
    colors.onInverseSurface = cs.onInverseSurface;
    boxes::LayoutContext context;
    context.colors = colors;
    context.defaultTextStyle.fontSize = 13;
    context.defaultTextStyle.color = boxes::ThemeColor::of(boxes::ColorRole::onSurface);
    context.selectionColor = withOpacity(cs.primary, 0.3);
    return context;
}

// The outcome of one read. `text` and `seen` belong to the same bytes, and loadPlan() takes them
// over together.
struct PlanRead {
    QString text;
    support::FileStamp seen;
    bool overCap = false; // a regular file of more than planCap bytes, left unread
    bool torn = false;    // the file changed while it was read (being written)
    std::shared_ptr<const rill::PreparedMarkdown> prepared; // read on a worker: `text` cut for the view
};

// Reads the plan with its stamp and notes whether the file moved underneath. If no bytes come
// back, the text is empty, which syncPlan() treats as a blank plan.
PlanRead readPlanFile(const QString& path, const QString& root)
{
    const auto state = [&path] {
        const QFileInfo info(path);
        return std::pair(info.size(), info.lastModified());
    };
    const auto before = state();
    QByteArray bytes;
    PlanRead read;
    support::readStamped(path, planCap, &bytes, &read.seen, root, &read.overCap);
    // Size and modification time are taken before and after the read. A file of 4 KB that has
    // grown to 6 KB by the end differs, so the bytes may mix two versions.
    read.torn = state() != before;
    read.text = QString::fromUtf8(bytes);
    return read;
}

// On a worker: the plan read and cut into the view's segments, from those of the text the
// view shows (`shown`), so a plan that grew is cut again only from its last segment.
PlanRead readAndPreparePlan(const QString& path, const QString& root, const rill::MarkdownSegmentCache& shown)
{
    // Works from its arguments alone and touches no widget, as it runs off the GUI thread. For an
    // unread or torn file `prepared` stays null, and the view cuts the text itself if that text is
    // used after all.
    PlanRead read = readPlanFile(path, root);
    if (!read.overCap && !read.torn)
        read.prepared = std::make_shared<const rill::PreparedMarkdown>(rill::prepareMarkdown(read.text, shown));
    return read;
}

QPixmap rounded(const QImage& image, int size, int radius)
{
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    if (image.isNull())
        return out;
    // Scaled until the shorter side fills the square, then centred so that the overhang is clipped
    // evenly. An image of 200x100 for size 96 becomes 192x96 and is drawn at x = (96 - 192) / 2 =
    // -48, y = 0.
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.setClipPath(clip);
    p.drawImage(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled);
    return out;
}

// Shows the icon file in `label` once the poster cache has it.
QCoro::Task<void> loadIcon(QPointer<QLabel> label, QString path)
{
    // The label and path are taken by value because this coroutine outlives the call that started
    // it. While the image loads, the label may be deleted or syncIcon() may give it another path;
    // either way the late result is dropped.
    const QImage image = co_await ui::PosterCache::instance().load(ui::posterImage(path));
    if (label && label->property(openPath).toString() == path)
        label->setPixmap(rounded(image, iconSize, iconRadius));
}

// Any letter case matches, and the dot is part of the test: "Icon.PNG" passes, "icon2.png" and
// "icons.png" do not.
bool isIconName(const QString& path)
{
    return QFileInfo(path).fileName().toLower().startsWith(QStringLiteral("icon.")) && isImageFile(path);
}

} // namespace

FilesTab::FilesTab(ProjectStore& store, VideoSet set, QWidget* parent)
    : QWidget(parent), _store(store), _set(std::move(set))
{
    setObjectName(QStringLiteral("filesTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    _scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    scroll->viewport()->installEventFilter(this); // its height bounds the plan's
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(0);

    _briefTitle = new ui::SectionTitle({}, nullptr, content);
    _wishes = new ui::CopyBlock(content);
    _wishes->setObjectName(QStringLiteral("filesWishes"));
    column->addWidget(_briefTitle);
    column->addWidget(_wishes);

    _planButton = new QPushButton(content);
    _planButton->setObjectName(QStringLiteral("filesPlanButton"));
    _planButton->setProperty("role", "text");
    _planButton->setCursor(Qt::PointingHandCursor);
    connect(_planButton, &QPushButton::clicked, this, &FilesTab::togglePlan);
    _planTitle = new ui::SectionTitle({}, _planButton, content);
    column->addWidget(_planTitle);
    _planHolder = new QVBoxLayout;
    _planHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_planHolder);
    _noPlan = new QLabel(content);
    _noPlan->setObjectName(QStringLiteral("filesNoPlan"));
    _noPlan->setProperty("role", "muted");
    ui::setTextSize(_noPlan, 12.5);
    column->addWidget(_noPlan);
    _overCap = new QLabel(content);
    _overCap->setObjectName(QStringLiteral("filesPlanOverCap"));
    _overCap->setProperty("role", "muted");
    _overCap->setWordWrap(true);
    _overCap->setTextFormat(Qt::PlainText);
    ui::setTextSize(_overCap, 12.5);
    _overCap->hide();
    // Inserted right under the title, above the plan itself, since the note also appears together
    // with a plan that is still shown.
    column->insertWidget(column->indexOf(_planTitle) + 1, _overCap);
    column->addSpacing(sectionGap);

    _iconTitle = new ui::SectionTitle({}, nullptr, content);
    _iconBox = new QWidget(content);
    auto* iconRow = new QVBoxLayout(_iconBox);
    iconRow->setContentsMargins(0, 0, 0, sectionGap);
    _icon = new QLabel(_iconBox);
    _icon->setObjectName(QStringLiteral("filesIcon"));
    _icon->setFixedSize(iconSize, iconSize);
    _icon->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so releases of the mouse are caught in eventFilter().
    _icon->installEventFilter(this);
    iconRow->addWidget(_icon, 0, Qt::AlignLeft);
    column->addWidget(_iconTitle);
    column->addWidget(_iconBox);

    _shotsTitle = new ui::SectionTitle({}, nullptr, content);
    _shotsArea = new QWidget(content);
    auto* shots = new QVBoxLayout(_shotsArea);
    shots->setContentsMargins(0, 0, 0, sectionGap);
    _shots = new ui::ScreenshotList(_shotsArea);
    shots->addWidget(_shots);
    connect(_shots, &ui::ScreenshotList::opened, this, &FilesTab::openSetImage);
    column->addWidget(_shotsTitle);
    column->addWidget(_shotsArea);

    _foldersTitle = new ui::SectionTitle({}, nullptr, content);
    _setFolder = new ui::CopyBlock(content);
    _setFolder->setObjectName(QStringLiteral("filesSetFolder"));
    _textsFolder = new ui::CopyBlock(content);
    _textsFolder->setObjectName(QStringLiteral("filesTextsFolder"));
    column->addWidget(_foldersTitle);
    column->addWidget(_setFolder);
    column->addWidget(_textsFolder);
    column->addStretch(1);

    // A QCoro task starts running when it is called, so loadPlan() reaches syncPlan() from here.
    // The plan's widgets must therefore be made above this line.
    ui::runAction(this, loadPlan(), QStringLiteral("read the plan"));
    auto* watch = new ui::FileWatch(this);
    watch->watch(planPath());
    connect(watch, &ui::FileWatch::touched, this, &FilesTab::onPlanTouched);
    sync(_set);
}

QString FilesTab::textsDir() const
{
    return QDir(_store.textsDir()).filePath(_set.id);
}

QString FilesTab::planPath() const
{
    return QDir(textsDir()).filePath(QStringLiteral("plan.md"));
}

// Reads the file anew on the calling thread; it does not return `_plan` or the text in the editor.
QString FilesTab::readPlan() const
{
    return readPlanFile(planPath(), _store.path()).text;
}

QStringList FilesTab::iconCandidates() const
{
    // A set without a folder has no icons; an empty path is not searched.
    return _set.dir.isEmpty() ? QStringList() : filesIn(_set.dir, _set.dir, isIconName);
}

QStringList FilesTab::screenshots() const
{
    return _set.dir.isEmpty() ? QStringList()
                              : filesIn(_set.dir, QDir(_set.dir).filePath(QStringLiteral("screenshots")), isImageFile);
}

void FilesTab::sync(const VideoSet& set)
{
    // The constructor and changeEvent() pass `_set` itself, which makes this a plain
    // self-assignment.
    _set = set;
    _briefTitle->setText(l10n::tr(QStringLiteral("Заявка"), QStringLiteral("Brief")));
    _wishes->sync(l10n::tr(QStringLiteral("Пожелания"), QStringLiteral("Wishes")),
                  _set.wishes.isEmpty() ? QStringLiteral("—") : _set.wishes);
    _planTitle->setText(l10n::tr(QStringLiteral("План публикаций"), QStringLiteral("Publishing plan")));
    syncPlan();
    syncIcon(iconCandidates());
    syncScreenshots(screenshots());
    _foldersTitle->setText(l10n::tr(QStringLiteral("Папки"), QStringLiteral("Folders")));
    _setFolder->sync(l10n::tr(QStringLiteral("Папка набора"), QStringLiteral("Set folder")), _set.dir);
    _textsFolder->sync(l10n::tr(QStringLiteral("Тексты (.md)"), QStringLiteral("Texts (.md)")), textsDir());
}

// Brings the plan's widgets in line with `_editing`, `_plan`, `_readingPlan` and `_planOverCap`,
// so callers change those first and then call this. Afterwards the editor exists exactly while
// `_editing` is set, which writePlan() and the destructor rely on.
void FilesTab::syncPlan()
{
    _planButton->setText(_editing ? l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save"))
                                  : l10n::tr(QStringLiteral("Править"), QStringLiteral("Edit")));
    // The save shortcut belongs to the button just while it reads Save, as the same button also
    // starts editing.
    ui::setSaveShortcut(_planButton, _editing);
    _planButton->setIcon(ui::materialIcon(_editing ? QStringLiteral("check") : QStringLiteral("edit"), 16));
    _noPlan->setText(l10n::tr(QStringLiteral("Плана пока нет"), QStringLiteral("No plan yet")));
    const bool blank = QStringView(_plan).trimmed().isEmpty(); // a long plan is not copied
    // The editor is filled when it is made and not on later calls, so a sync during editing, for
    // example on a language change, leaves the typed text alone.
    if (_editing && !_editor) {
        _editor = new QPlainTextEdit(_planHolder->parentWidget());
        _editor->setObjectName(QStringLiteral("filesPlanEditor"));
        _editor->setAccessibleName(l10n::tr(QStringLiteral("План публикаций"), QStringLiteral("Publishing plan")));
        _editor->setFont(planFont());
        _editor->setPlainText(_plan);
        ui::fitToLines(_editor, 10, 40);
        _planHolder->addWidget(_editor);
    }
    if (!_editing && _editor) {
        delete _editor;
        _editor = nullptr;
    }
    // The markdown view is made anew each time the editor closes. A plan changed outside is
    // handed to the view shown, which builds again only what changed and keeps the reader's
    // place, selection and focus; one that went blank (a file being written again) keeps the
    // view, hidden.
    const bool showView = !_editing && !blank;
    // The markdown widget goes with the selection area around it, so both pointers are cleared
    // together.
    if (_planView && _editing) {
        delete _planView;
        _planView = nullptr;
        _planMarkdown = nullptr;
    }
    // A plan its worker prepared is taken as it was cut there.
    const std::shared_ptr<const rill::PreparedMarkdown> prepared =
        _preparedPlan && _preparedPlan->source.constData() == _plan.constData() ? std::exchange(_preparedPlan, nullptr) : nullptr;
    // `prepared` is set if `_plan` still uses the very character buffer that was cut on the
    // worker. Comparing buffer addresses avoids going through a long text; after a save or a taken
    // outside version the addresses differ and the view cuts `_plan` itself. The prepared plan is
    // used up by the exchange.
    if (_planMarkdown) {
        if (prepared)
            _planMarkdown->setSource(*prepared);
        else
            _planMarkdown->setSource(_plan);
        _planView->setVisible(showView);
    }
    if (showView && !_planView) {
        _planMarkdown = prepared ? new rill::RillMarkdown(*prepared, planContext(currentTheme()), 13, Qt::LeftToRight)
                                 : new rill::RillMarkdown(_plan, planContext(currentTheme()), 13, Qt::LeftToRight);
        _planMarkdown->setObjectName(QStringLiteral("filesPlanMarkdown"));
        _planMarkdown->setScrollsItself(true);
        _planView = new boxes::SelectionArea(_planMarkdown, _planHolder->parentWidget());
        _planView->setObjectName(QStringLiteral("filesPlanView"));
        // The view scrolls its own content, so its height has to be limited before it is laid out
        // in the column.
        boundPlanHeight();
        syncPlanLook();
        _planHolder->addWidget(_planView);
    }
    // "No plan yet" would be untrue while a read is under way or when the file is there but too
    // large, so both cases hide it.
    _noPlan->setVisible(!_editing && blank && !_readingPlan && !_planOverCap);
    // Blank means no earlier version is there to show; otherwise the note explains why the text
    // below may be out of date.
    _overCap->setText(blank ? l10n::tr(QStringLiteral("План больше 16 МБ и не показан."),
                                       QStringLiteral("The plan is over 16 MB and is not shown."))
                            : l10n::tr(QStringLiteral("План стал больше 16 МБ: показан таким, каким был прочитан последний раз."),
                                       QStringLiteral("The plan grew over 16 MB: it is shown as it was last read.")));
    _overCap->setVisible(!_editing && _planOverCap);
    // Editing cannot start during a worker's read, whose result is about to replace the text.
    _planButton->setEnabled(!_readingPlan);
}

void FilesTab::syncPlanLook()
{
    if (_planMarkdown)
        _planMarkdown->setLayoutContext(planContext(currentTheme()));
}

void FilesTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new language needs all the texts set again, while a palette or style change just recolours
    // the plan.
    if (event->type() == QEvent::LanguageChange)
        sync(_set);
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        syncPlanLook();
}

// Edit opens the editor; Save writes and closes it. On Save the file is compared with the version
// last read, so a change made elsewhere is not overwritten unasked.
void FilesTab::togglePlan()
{
    if (_editing && support::FileStamp::of(planPath(), _store.path()) != _planSeen) {
        ui::runAction(this, settlePlan(), QStringLiteral("settle an outside change of the plan"));
        return;
    }
    // If writing fails, writePlan() leaves `_editing` set, and the syncPlan() below keeps the
    // editor with the user's text.
    if (_editing)
        writePlan();
    else
        _editing = true;
    syncPlan();
}

void FilesTab::writePlan()
{
    const QString text = _editor->toPlainText();
    // planInPlace() has already told the user why, so there is nothing to add here.
    if (!planInPlace(text))
        return;
    QString error;
    if (!support::writeAtomic(planPath(), text, &error, _store.path())) {
        qCWarning(ui::lcUi) << "files tab: cannot write" << planPath() << error;
        ui::snack(this, l10n::tr(QStringLiteral("Не удалось сохранить план: "), QStringLiteral("Could not save the plan: ")) +
                            data::failureReason(error));
        return;
    }
    // The stamp is taken from the bytes just written. When the watch then reports this very save,
    // onPlanTouched() finds the stamp equal and does not reload a plan of up to planReadAtOnce
    // bytes.
    _plan = text;
    _planSeen = support::FileStamp::ofBytes(text.toUtf8());
    _editing = false;
    ui::snack(this, l10n::tr(QStringLiteral("Сохранено"), QStringLiteral("Saved")));
}

// The store is asked before the plan is written: a deleted set's texts folder is not made
// again, and the plan of a project whose folder went is held for its new place.
bool FilesTab::planInPlace(const QString& text)
{
    // Shared by both ways of failing, so that they read the same apart from the reason.
    const auto refuse = [this](const QString& why) {
        ui::snack(this, l10n::tr(QStringLiteral("Не удалось сохранить план: "), QStringLiteral("Could not save the plan: ")) + why);
    };
    return ui::setInPlace(_store.path(), _set.id, [&] {
        // The text is put aside before the message is shown, with the project's path and the
        // plan's own path to identify it.
        holdPlan(text);
        refuse(ProjectStore::folderLostText());
    }, refuse);
}

void FilesTab::holdPlan(const QString& text)
{
    // Text equal to `_plan` holds no edit worth keeping, and with the folder still in place there
    // is nothing to hold for.
    if (_store.folderLost() && text != _plan)
        data::LostProjects::instance().holdEdit(_store.path(), data::HeldEdit{planPath(), text.toUtf8()});
}

FilesTab::~FilesTab()
{
    // The editor is still alive here: Qt deletes child widgets after this body has run. Closing
    // the tab keeps unsaved text just for a project whose folder is lost.
    if (_editing)
        holdPlan(_editor->toPlainText());
}

// Reads the plan and takes it over unless a newer read, a half-written file, the size cap or
// unsaved edits speak against it. The branches that end a current read call syncPlan(), which also
// enables the button again.
QCoro::Task<void> FilesTab::loadPlan()
{
    // Numbers the reads so that the last one started wins. If read 3 is on a worker when a touch
    // starts read 4, read 3 finds the counter at 4 and drops its result.
    const int read = ++_planReads;
    const QString path = planPath();
    // The text the editor was filled with, kept to tell after the read whether the user has typed
    // meanwhile.
    const QString before = _plan;
    PlanRead plan;
    // A missing file has size 0 and takes the direct way, which does not suspend.
    if (QFileInfo(path).size() <= planReadAtOnce) { // a stat: what stands there is checked as it is read
        plan = readPlanFile(path, _store.path());
    } else {
        QPointer<FilesTab> self(this);
        _readingPlan = true;
        syncPlan();
        // The segments are taken from the view here, on the GUI thread, and passed to the worker
        // as a value.
        const rill::MarkdownSegmentCache shown = _planMarkdown ? _planMarkdown->segmentCache() : rill::MarkdownSegmentCache();
        plan = co_await QtConcurrent::run(readAndPreparePlan, path, _store.path(), shown);
        // `self` is tested first, because `_planReads` belongs to the tab and cannot be read once
        // it is gone.
        if (!self || read != _planReads)
            co_return;
    }
    _readingPlan = false; // this read is the last one started
    // `_planSeen` is left at the old version, so the next touch still counts as a change. With
    // nothing shown before, even a torn text is taken.
    if (plan.torn && !before.isEmpty()) { // half written: the watch tells the end of the writes
        syncPlan();
        co_return;
    }
    _planOverCap = plan.overCap;
    if (plan.overCap) { // what was shown stays, and Save asks before it writes over the file
        syncPlan();
        co_return;
    }
    // If the editor's text differs from `before`, the new version is dropped and `_planSeen` stays
    // old. Save then finds the file changed and asks, instead of losing either text.
    if (!(_editing && _editor && _editor->toPlainText() != before)) {
        _plan = std::move(plan.text);
        // Moving the text above keeps its buffer, which is how syncPlan() recognises the prepared
        // plan as belonging to it.
        _preparedPlan = std::move(plan.prepared);
        _planSeen = plan.seen;
        if (_editor)
            _editor->setPlainText(_plan);
    }
    syncPlan();
}

void FilesTab::onPlanTouched()
{
    // A large plan is not read twice here (its stamp hashes it all): its read is on a worker.
    if (_askingPlan)
        return;
    // A touch that left the content as last read, such as the one from this tab's own save, needs
    // no reload.
    if (QFileInfo(planPath()).size() <= planReadAtOnce && support::FileStamp::of(planPath(), _store.path()) == _planSeen)
        return;
    if (_editing && _editor->toPlainText() != _plan)
        return; // unsaved edits: Save asks
    ui::runAction(this, loadPlan(), QStringLiteral("read the plan"));
}

QCoro::Task<void> FilesTab::settlePlan()
{
    if (_askingPlan || !_editor)
        co_return;
    // Taken before the question opens, so the comparison and the question deal with one and the
    // same text.
    const QString mine = _editor->toPlainText();
    if (mine == _plan) {
        onPlanTouched(); // nothing edited: the new plan is loaded
        co_return;
    }
    QPointer<FilesTab> self(this);
    // While the question is open, onPlanTouched() ignores the watch and a second Save returns at
    // the top of this method.
    _askingPlan = true;
    const ui::EditedFile file{planPath(), _store.path(), [](const QByteArray&) { return true; }, planCap,
                              _store.dataDir()};
    const ui::OutsideSettled settled =
        co_await ui::settleOutsideChange(this, ui::planChangedOutside(), file, mine.toUtf8(), true);
    if (!self)
        co_return;
    _askingPlan = false;
    if (settled.action == ui::OutsideSettled::Action::writeMine) {
        // The stamp of the version the user agreed to overwrite. togglePlan() then finds no
        // difference and writes; if the file has changed yet again, it asks once more.
        _planSeen = settled.seen;
        togglePlan();
    } else if (settled.action == ui::OutsideSettled::Action::takeTheirs) {
        // `_editing` is not touched, so the user goes on editing, now from the other version.
        _plan = QString::fromUtf8(settled.theirs);
        _planSeen = settled.seen;
        if (_editor)
            _editor->setPlainText(_plan);
        syncPlan();
    }
    if (!settled.kept.isEmpty())
        ui::snack(this, l10n::tr(QStringLiteral("Другая версия — в "), QStringLiteral("The other version is kept in ")) +
                            settled.kept);
}

void FilesTab::syncIcon(const QStringList& icons)
{
    _iconTitle->setText(l10n::tr(QStringLiteral("Иконка"), QStringLiteral("Icon")));
    _iconTitle->setVisible(!icons.isEmpty());
    _icon->setVisible(!icons.isEmpty());
    _iconBox->setVisible(!icons.isEmpty());
    // The first candidate is shown; with no icons value(0) gives an empty path, which clears the
    // label below.
    const QString path = icons.value(0);
    // sync() comes here often, and an unchanged path skips the reload and the flicker of an
    // emptied label.
    if (path == _iconPath)
        return;
    _iconPath = path;
    // Has to be set before the load starts, because loadIcon() compares it with its own path when
    // the image arrives.
    _icon->setProperty(openPath, path);
    _icon->setPixmap({});
    if (path.isEmpty())
        return;
    // An image already in the cache is drawn at once; otherwise the label stays empty until
    // loadIcon() fills it.
    const QImage hit = ui::PosterCache::instance().cached(ui::posterImage(path));
    if (!hit.isNull())
        _icon->setPixmap(rounded(hit, iconSize, iconRadius));
    else
        startDetached(loadIcon(_icon, path), QStringLiteral("files tab icon"));
}

void FilesTab::syncScreenshots(const QStringList& shots)
{
    _shotsTitle->setText(l10n::tr(QStringLiteral("Скриншоты (%1)"), QStringLiteral("Screenshots (%1)"))
                             .arg(shots.size()));
    _shotsTitle->setVisible(!shots.isEmpty());
    _shotsArea->setVisible(!shots.isEmpty());
    _shots->setShots(shots);
}

void FilesTab::keyPressEvent(QKeyEvent* event)
{
    // Home and End (with Ctrl too) go to the plan's ends; the scroll area takes none of them.
    const bool home = event->key() == Qt::Key_Home, end = event->key() == Qt::Key_End;
    // The keypad flag is dropped so that Home and End on the numeric pad count as the plain keys.
    // Other modifiers, such as Shift, go to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!(home || end) || (mods != Qt::NoModifier && mods != Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (home)
        scrollToPlanTop();
    else
        scrollToPlanEnd(8);
    event->accept();
}

bool FilesTab::shownPlan() const
{
    // Asked relative to the tab, so the answer does not depend on whether the tab itself is on
    // screen.
    return _planView && _planView->isVisibleTo(this);
}

void FilesTab::scrollToPlanTop()
{
    QScrollBar* bar = _scroll->verticalScrollBar();
    // The view's y within the scrolled content is the bar value that puts its top at the
    // viewport's top. Without a shown plan the column goes to its start. The plan's own scroll
    // position is reset separately below.
    bar->setValue(shownPlan() ? _planView->mapTo(_scroll->widget(), QPoint()).y() : bar->minimum());
    if (shownPlan())
        _planMarkdown->setScrollTop(0);
}

void FilesTab::boundPlanHeight()
{
    // Holds the plan to the height of the viewport, so it can be seen whole while it scrolls
    // inside. The floor of 1 covers a viewport that has no height yet.
    if (_planView)
        _planView->setMaximumHeight(std::max(1, _scroll->viewport()->height()));
}

// Moves to the end of the plan in steps, as its height may change once the end is painted.
// `rounds` limits the steps.
void FilesTab::scrollToPlanEnd(int rounds)
{
    QScrollBar* bar = _scroll->verticalScrollBar();
    if (!shownPlan()) {
        bar->setValue(bar->maximum());
        return;
    }
    _planMarkdown->scrollToEnd(); // within the plan, which scrolls itself
    // The bar value that puts the plan's lower edge at the bottom of the viewport: an edge at 1500
    // in a viewport of 600 gives 900.
    const int target = _planView->mapTo(_scroll->widget(), QPoint(0, _planView->height())).y() - _scroll->viewport()->height();
    // The bar clamps what it is given, so a target of -50 leaves it at 0 and equality is never
    // reached; the count then ends the repeats.
    if (bar->value() == target || rounds == 0)
        return;
    bar->setValue(target);
    // The plan's end is laid out when it is painted, which may change its height (an
    // estimate before): once it is, the end is sought again.
    QTimer::singleShot(0, this, [this, rounds] { scrollToPlanEnd(rounds - 1); });
}

bool FilesTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        boundPlanHeight();
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The filter also sees releases on the viewport, which carries no path; openSetImage()
        // ignores the empty string that results.
        openSetImage(watched->property(openPath).toString());
    }
    // Neither case consumes the event, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FilesTab::openSetImage(const QString& path)
{
    // Opened only while it is still a picture of the set: a link put in its place since the
    // listing is not followed.
    const QString checked = path.isEmpty() ? QString() : promo::setFileOf(_set.dir, path, promo::SetFileKind::image);
    if (!checked.isEmpty())
        startDetached(openInSystem(checked), QStringLiteral("open ") + checked);
}

} // namespace project_detail
