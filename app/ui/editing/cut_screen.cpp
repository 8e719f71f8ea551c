/*
 * Runs the editor for one video's recipe, from reading the file to saving it. The recipe lives in
 * a RecipeHistory; edit() marks a step, applies a change and ends in changed(), which refreshes
 * the widgets through sync() at once and starts a timer that later encodes the recipe for the
 * preview. seek() moves the playhead, and during play the preview's own answers drive it on
 * through onPreview(). Without a readable recipe `_history` stays null and an error page replaces
 * the editor, so most methods test it first. Questions to the user are coroutines, which check
 * after a wait that the screen still exists.
 */
#include "app/ui/editing/cut_screen.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/failure_reason.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_preview.h"
#include "app/ui/editing/cut_timeline.h"
#include "support/write_atomic.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorosignal.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace ui {

namespace {

QString cutT(const char* ru, const char* en)
{
    return l10n::tr(QString::fromUtf8(ru), QString::fromUtf8(en));
}

QFrame* cutDivider(Qt::Orientation o, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("cutDivider"));
    line->setProperty("role", "divider");
    line->setFrameShape(o == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Deletes a relay through the event loop. A coroutine waiting on the relay may resume from inside
// the relay's own signal, where an immediate delete would destroy the sender during its emission.
struct CutRelayDeleter {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// Waits until `dialog` finishes (its result) or goes (0).
QCoro::Task<int> cutDialogResult(QDialog* dialog)
{
    // The relay merges two endings into one signal to wait for: both write the result into its
    // object name. done(3) makes the name "3" and the task returns 3.
    const std::unique_ptr<QObject, CutRelayDeleter> relay(new QObject);
    QObject* r = relay.get();
    QObject::connect(dialog, &QDialog::finished, r, [r](int result) { r->setObjectName(QString::number(result)); });
    QObject::connect(dialog, &QObject::destroyed, r, [r] {
        // A dialog that deletes itself on closing is destroyed after it has finished, and then the
        // real result must not be overwritten with 0.
        if (r->objectName().isEmpty())
            r->setObjectName(QStringLiteral("0"));
    });
    dialog->open();
    co_await qCoro(r, &QObject::objectNameChanged);
    co_return r->objectName().toInt();
}

} // namespace

// The task lasts as long as the screen: it ends when the screen object is destroyed, whichever way
// it was closed.
QCoro::Task<void> CutScreen::open(QWidget* context, QString projectPath, SetVideo video)
{
    auto* screen = new CutScreen(std::move(projectPath), std::move(video));
    const std::unique_ptr<QObject, CutRelayDeleter> relay(new QObject);
    QObject::connect(screen, &QObject::destroyed, relay.get(),
                     [r = relay.get()] { r->setObjectName(QStringLiteral("closed")); });
    if (ui::PageStack* stack = ui::PageStack::of(context)) {
        stack->push(screen);
    } else {
        // With no page stack the screen is a window of its own. Closing must delete it, because
        // the wait below ends on destruction and not on hiding.
        screen->setAttribute(Qt::WA_DeleteOnClose);
        screen->resize(1280, 800);
        screen->show();
    }
    screen->setFocus();
    co_await qCoro(relay.get(), &QObject::objectNameChanged);
}

// The order matters: openRecipe() decides whether there is a history, that decides between the
// editor and the error page, and retranslate() comes last because it fills the widgets of either
// branch.
CutScreen::CutScreen(QString projectPath, SetVideo video, QWidget* parent)
    : QWidget(parent), _projectPath(std::move(projectPath)), _video(std::move(video))
{
    setObjectName(QStringLiteral("cutScreen"));
    // The keys of the screen (play, the playhead, undo) work wherever no control takes them;
    // from Tab they are the timeline's, so the screen itself is no Tab stop.
    setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new ui::PageBar(this);
    column->addWidget(_bar);
    // The back arrow asks before unsaved changes go.
    disconnect(_bar->backButton(), &QToolButton::clicked, _bar, nullptr);
    connect(_bar->backButton(), &QToolButton::clicked, this,
            [this] { ui::runAction(this, leave(), QStringLiteral("leave the cut screen")); });
    _debounce.setSingleShot(true);
    _debounce.setInterval(previewDelayMs);
    // The recipe is encoded here, once for the preview and the dirty state, not at every key.
    connect(&_debounce, &QTimer::timeout, this, [this] {
        if (!_history)
            return;
        QByteArray encoded = _history->recipe().encode();
        // The history gets the bytes before they are moved into the preview; the other way round
        // it would settle on an empty array.
        _history->settle(encoded);
        _save->setEnabled(_history->likelyDirty() && !showsLost() && !showsGone());
        if (_preview)
            _preview->update(std::move(encoded));
    });
    openRecipe();
    watchStore();
    if (_history)
        buildEditor();
    else {
        _errorPage = new ui::EmptyState(this);
        column->addWidget(_errorPage, 1);
    }
    retranslate();
}

// Tears down from the outside in: edits are held first, while the history is intact, then the
// sources of late calls are cut off.
CutScreen::~CutScreen()
{
    // Edits the lost folder could not take are held for its new place.
    if (showsLost() && _history && _history->dirty() && !_dropped)
        LostProjects::instance().holdEdit(ProjectStore::normalise(_projectPath),
                                          HeldEdit{_video.recipe, _history->recipe().fileText()});
    // Set before the rest, so that handlers reached during the teardown return at once.
    _closed = true;
    _debounce.stop();
    disconnect(&RenderQueue::instance(), nullptr, this, nullptr);
    if (_preview) {
        // Disconnected before dispose(), so a last change of the preview cannot call onPreview()
        // on a half-destroyed screen.
        disconnect(_preview.get(), nullptr, this, nullptr);
        _preview->dispose();
    }
    // The text editors are children of this widget or of a card; both go with it.
}

// Loads the recipe and sets the starting state. Each early return leaves `_history` null, which is
// how the constructor learns that it must show the error page.
void CutScreen::openRecipe()
{
    ProjectStore& store = ProjectStore::of(_projectPath);
    _set = store.setById(_video.setId);
    // The store's record replaces the one passed in, which may have aged since the caller took it;
    // a video the store no longer has cannot be edited.
    if (const std::optional<SetVideo> fresh = store.video(_video.setId, _video.vid))
        _video = *fresh;
    else
        return;
    // Only a recipe file of the set is read, edited and handed to the tools.
    if (!_set || setFileOf(_set->dir, _video.recipe, SetFileKind::any).isEmpty())
        return;
    std::optional<Recipe> recipe = readRecipe(&_onDisk);
    if (!recipe)
        return;
    _history = std::make_unique<RecipeHistory>(std::move(*recipe));
    const Recipe& r = _history->recipe();
    // The playhead starts where a text can be seen: 0.4 s into the first timed one, but not past
    // its end. A text from 2.0 to 5.0 gives 2.4, one from 2.0 to 2.3 gives 2.3. Without timed
    // texts it is half the duration, at most 1 s.
    std::optional<double> first;
    for (const RecipeText& t : r.texts())
        if (t.timed()) {
            first = std::min(t.start() + 0.4, t.end());
            break;
        }
    _playhead = first ? *first : std::min(r.duration() / 2, 1.0);
    // Needs `_playhead` and `_set` in place: the new preview is sought to the one and built with
    // the folder of the other.
    makePreview();
    _activeJob = VideoEdit::activeJob(_video);
    connect(&RenderQueue::instance(), &RenderQueue::changed, this, &CutScreen::onQueue);
    // The preview's process and the listing of the versions (a process too) start once the
    // screen has shown its first frame: starting them does not hold that frame back.
    _startAfterFrame = true;
    // Tells that the preview is made but not started; startAfterFrame() or startPreview(),
    // whichever comes first, clears it.
    _previewWaits = true;
    watchRecipe();
}

// Replaces the preview without starting it. `_set` must not be null here.
void CutScreen::makePreview()
{
    if (_preview) {
        disconnect(_preview.get(), nullptr, this, nullptr);
        // The member is emptied before dispose() runs, so code reached from there finds no preview
        // instead of a dying one.
        std::exchange(_preview, nullptr)->dispose();
    }
    _preview = std::make_unique<RecipePreview>(_projectPath, _video.recipe, _set->dir);
    connect(_preview.get(), &RecipePreview::changed, this, &CutScreen::onPreview);
    _preview->seek(_playhead); // asked for once the process is ready
}

void CutScreen::startPreview()
{
    makePreview();
    // Cleared so that a startAfterFrame() still in the queue does not start this new preview a
    // second time.
    _previewWaits = false;
    ui::runAction(this, _preview->start(), QStringLiteral("start the preview"));
}

void CutScreen::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The exchange lets only the first paint through, and the queued call runs after this paint
    // event has returned to the event loop.
    if (std::exchange(_startAfterFrame, false))
        QMetaObject::invokeMethod(this, &CutScreen::startAfterFrame, Qt::QueuedConnection);
}

void CutScreen::startAfterFrame()
{
    if (_closed)
        return;
    if (_preview && std::exchange(_previewWaits, false))
        ui::runAction(this, _preview->start(), QStringLiteral("start the preview"));
    ui::runAction(this, loadVersions(), QStringLiteral("list the versions"));
}

// Builds the bar's actions and everything below the bar, then connects them. Called once, with
// `_history` set; sync() takes `_pane` as the sign that the editor exists.
void CutScreen::buildEditor()
{
    const auto actionButton = [this](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setIconSize(QSize(20, 20));
        b->setFocusPolicy(Qt::TabFocus); // a click leaves the keyboard to the screen
        _bar->addTrailing(b);
        return b;
    };
    _undo = actionButton("undo");
    _redo = actionButton("redo");
    _versionsButton = actionButton("versions");
    _versionsButton->setPopupMode(QToolButton::InstantPopup);
    _versionsButton->setMenu(new QMenu(_versionsButton));
    // Entries as tall as a list row, so each is easy to hit.
    _versionsButton->menu()->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    _save = new QPushButton(this);
    _save->setObjectName(QStringLiteral("save"));
    _save->setFocusPolicy(Qt::TabFocus);
    _bar->addTrailing(_save);
    _render = new QPushButton(this);
    _render->setObjectName(QStringLiteral("render"));
    _render->setProperty("role", "filled");
    _render->setFocusPolicy(Qt::TabFocus);
    _bar->addTrailing(_render);
    connect(_undo, &QToolButton::clicked, this, &CutScreen::undo);
    connect(_redo, &QToolButton::clicked, this, &CutScreen::redo);
    connect(_save, &QPushButton::clicked, this, &CutScreen::save);
    connect(_render, &QPushButton::clicked, this,
            [this] { ui::runAction(this, render(), QStringLiteral("render the video")); });

    // The cast relies on the constructor, which gave the screen a QVBoxLayout.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Everything below the bar, hidden as one while the project folder is lost.
    _editorBox = new QWidget(this);
    auto* column = new QVBoxLayout(_editorBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(_editorBox, 1);
    _strip = new QWidget(_editorBox);
    _strip->setObjectName(QStringLiteral("renderStrip"));
    _strip->setFixedHeight(26);
    auto* strip = new QHBoxLayout(_strip);
    strip->setContentsMargins(16, 0, 16, 0);
    _stripLabel = new ui::PlainLabel(_strip);
    _stripLabel->setProperty("role", "muted");
    ui::setTextSize(_stripLabel, 12);
    _stripBar = new QProgressBar(_strip);
    _stripBar->setTextVisible(false);
    _stripBar->setFixedHeight(4);
    strip->addWidget(_stripLabel);
    strip->addWidget(_stripBar, 1);
    column->addWidget(_strip);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    _pane = new editing_detail::CutPreview(_editorBox);
    _inspector = new editing_detail::CutInspector(*this, _editorBox);
    body->addWidget(_pane, 1);
    body->addWidget(cutDivider(Qt::Vertical, _editorBox));
    body->addWidget(_inspector);
    column->addLayout(body, 1);
    column->addWidget(cutDivider(Qt::Horizontal, _editorBox));
    _timeline = new editing_detail::Timeline(_editorBox);
    column->addWidget(_timeline);
    _timeline->setTypeName(&editing_detail::transitionName);
    // From the start, so that tall lanes never make the screen's minimum height grow.
    _timeline->setHeightLimit(int(height() * timelineShare));

    connect(_pane, &editing_detail::CutPreview::playPressed, this, &CutScreen::togglePlay);
    // The double keeps the division from being a whole-number one, which would make a step of 1 /
    // 30 equal to 0 and the buttons dead.
    connect(_pane, &editing_detail::CutPreview::stepPressed, this, [this](int frames) { seek(_playhead + frames / double(fps())); });
    connect(_pane, &editing_detail::CutPreview::cutPressed, this, &CutScreen::addCut);
    connect(_pane, &editing_detail::CutPreview::zoomInPressed, this, &CutScreen::zoomIn);
    connect(_pane, &editing_detail::CutPreview::zoomOutPressed, this, &CutScreen::zoomOut);
    connect(_timeline, &editing_detail::Timeline::seekRequested, this, [this](double t) {
        // Play has to end first, or the next answer of the preview would pull the playhead back to
        // where the stopwatch says it is.
        stop();
        setFocus();
        seek(t);
    });
    connect(_timeline, &editing_detail::Timeline::selectRequested, this, &CutScreen::select);
    connect(_timeline, &editing_detail::Timeline::editRequested, this,
            [this](const QString& key, const editing_detail::Timeline::RecipeChange& change, std::optional<double> t) {
                // The edit goes first because seek() clamps to the recipe's duration, which the
                // change may have altered.
                edit(key, change);
                if (t)
                    seek(*t);
            });
}

void CutScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive before the timeline is built, and with the error page there is none.
    if (_timeline)
        _timeline->setHeightLimit(int(height() * timelineShare));
}

void CutScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
}

// Sets the texts that depend on the language alone. Icons, title and the texts that depend on
// state follow in sync(), which is why a palette change comes through here too.
void CutScreen::retranslate()
{
    if (!_history) {
        _bar->setTitle(cutT("Монтаж", "Edit video"));
        setAccessibleName(_bar->title());
        _errorPage->sync(QStringLiteral("movie_creation"),
                         cutT("Рецепт не читается: ", "The recipe cannot be read: ") + _video.recipe,
                         cutT("Агент не оставил к этому ролику рецепт — поправить его можно через «Доработать». "
                              "Сжать и перевести в другой формат — «Экспорт».",
                              "The agent left no recipe for this video — use “Revise” to change it. To compress or "
                              "convert it, use “Export”."));
        return;
    }
    _undo->setToolTip(cutT("Отменить", "Undo"));
    _redo->setToolTip(cutT("Повторить", "Redo"));
    _versionsButton->setToolTip(cutT("Версии", "Versions"));
    _save->setText(cutT("Сохранить", "Save"));
    ui::setSaveShortcut(_save);
    _render->setText(cutT("Пересобрать", "Render"));
    if (showsLost())
        _lostNotice->sync(_history->dirty());
    sync();
}

int CutScreen::fps() const
{
    // Without a recipe the answer is 30, so the result can still serve as a divisor.
    return _history ? _history->recipe().fps() : 30;
}

QPlainTextEdit* CutScreen::textEditor(const QString& id)
{
    return textEditor(CutSelection{id, QStringLiteral("text")});
}

// Makes the editor of a text at its first request and returns the same one afterwards, found by
// the item's key. It starts hidden, as a child of the screen.
QPlainTextEdit* CutScreen::textEditor(const CutSelection& item)
{
    const QString key = item.key();
    TextSlot& slot = _texts[key];
    if (!slot.editor) {
        slot.item = item;
        slot.editor = new QPlainTextEdit(this);
        QPlainTextEdit* editor = slot.editor;
        editor->setObjectName(key);
        editor->hide();
        editor->setTabChangesFocus(true); // Tab leaves the field, Enter still breaks the line
        ui::setTextSize(editor, 13.5);
        ui::fitToLines(editor, 1, 4);
        if (_history) {
            if (const std::optional<RecipeText> t = _history->recipe().text(item.ref())) {
                _syncingTexts = true;
                editor->setPlainText(t->text());
                _syncingTexts = false;
            }
        }
        // Everything is captured by value, since the connection outlives this call and its
        // arguments.
        connect(editor, &QPlainTextEdit::textChanged, this, [this, key, item, ref = item.ref(), editor] {
            if (_syncingTexts)
                return;
            const QString text = editor->toPlainText();
            // While this is set, sync() takes a short route: it tells the inspector and the
            // timeline which text changed instead of refreshing them whole at every key.
            _typing = item; // only this text's words change
            edit(key, [ref, text](Recipe& r) {
                // The text is looked up anew for each change; if the recipe no longer has it,
                // nothing is written.
                if (auto t = r.text(ref))
                    t->setText(text);
            });
            // edit() has already run sync() by now. Left set, the mark would keep later syncs on
            // the short route and new selections or cuts would not appear.
            _typing.reset();
        });
    }
    return slot.editor;
}

// The editors that exist (those of the built text cards) follow the recipe.
void CutScreen::syncTexts()
{
    if (!_history)
        return;
    // setPlainText() emits textChanged; without this guard, following an undo would come back as a
    // new edit.
    _syncingTexts = true;
    const Recipe& r = _history->recipe();
    for (auto& [key, slot] : _texts) {
        if (!slot.editor)
            continue;
        const std::optional<RecipeText> t = r.text(slot.item.ref());
        const QString text = t ? t->text() : QString();
        // Equal text is left alone because setPlainText() throws away the cursor position and the
        // editor's own undo steps. A text missing from the recipe empties its editor.
        if (slot.editor->toPlainText() != text)
            slot.editor->setPlainText(text);
    }
    _syncingTexts = false;
}

// The one place that brings the widgets in line with the state; it changes no recipe and may be
// called at any time.
void CutScreen::sync()
{
    // (a preview that fails at once notifies while the constructor has not built the editor)
    if (!_history || _closed || !_pane)
        return;
    const QString title = _video.title.isEmpty() ? _video.vid : _video.title;
    _bar->setTitle(cutT("Монтаж: ", "Edit: ") + title);
    setAccessibleName(_bar->title()); // what holds the focus after a click in the screen
    if (showsGone())
        syncGone();
    // While a notice stands in for the editor, its title is the reason of every disabled action.
    const QString why = showsGone() ? _goneNotice->title() : showsLost() ? ProjectStore::folderLostText() : QString();
    for (QWidget* action : std::initializer_list<QWidget*>{_undo, _redo, _versionsButton, _save, _render})
        action->setAccessibleDescription(why);
    // While the folder is lost or the set is gone every action is off, and the return leaves the
    // editor below as it was.
    if (!why.isEmpty()) {
        for (QWidget* action : std::initializer_list<QWidget*>{_undo, _redo, _versionsButton, _save, _render})
            action->setEnabled(false);
        return;
    }
    Recipe& recipe = _history->recipe();
    const ThemeX x = ThemeX::current();
    ui::setMaterialIcon(_undo, QStringLiteral("undo"), 20, x.cs.onSurface);
    ui::setMaterialIcon(_redo, QStringLiteral("redo"), 20, x.cs.onSurface);
    ui::setMaterialIcon(_versionsButton, QStringLiteral("history"), 20, x.cs.onSurface);
    ui::setMaterialIcon(_render, QStringLiteral("movie"), 18, x.cs.onPrimary);
    _undo->setEnabled(_history->canUndo());
    _redo->setEnabled(_history->canRedo());
    _versionsButton->setEnabled(!_activeJob);
    _save->setEnabled(_history->likelyDirty());
    // The check for problems is kept per revision, so moving the playhead or a step of the render
    // does not repeat it.
    if (_problemsRevision != _history->revision()) { // every text is read for them
        _problemsRevision = _history->revision();
        _hasProblems = !recipe.problems().isEmpty();
    }
    _render->setEnabled(!_activeJob && !_hasProblems);
    if (!_typing) // a keystroke changes no version and no language
        syncVersionsMenu();

    _strip->setVisible(bool(_activeJob));
    if (_activeJob) {
        const bool queued = _activeJob->status == RenderStatus::queued;
        const double done = queued ? 0 : VideoEdit::progressOf(*_activeJob);
        _stripLabel->setText(queued ? cutT("Ждёт очереди рендера", "Waiting in the render queue")
                                    : cutT("Пересборка… ", "Rendering… ") + QString::number(std::lround(done * 100)) + u'%');
        // A range of 0 to 0 makes the bar show a busy animation until there is progress to report.
        // At 0.256 the bar stands at 256 of 1000 and the label says 26%.
        _stripBar->setRange(0, done > 0 ? 1000 : 0);
        _stripBar->setValue(int(std::lround(done * 1000)));
    }

    editing_detail::CutPreviewState s;
    if (_preview) {
        s.frame = _preview->frame();
        s.error = _preview->error();
        s.ready = _preview->ready();
        s.working = _preview->busy() || _preview->hasPending();
    }
    s.playing = _playing;
    s.size = recipe.size();
    // The playhead is on the recipe's own time; outTime() turns it into time in the finished
    // video, so both halves of the clock use the same scale.
    s.clock = editing_detail::clockText(recipe.outTime(_playhead)) + QStringLiteral(" / ") + editing_detail::clockText(recipe.length());
    // The same 0.6 s limit as in addCut(), so the button is off when that method would refuse.
    s.canCut = recipe.duration() > 0.6;
    s.zoom = _zoom;
    _pane->sync(s);
    if (_typing) {
        _inspector->textChanged(*_typing);
        _timeline->textChanged(*_typing);
    } else {
        _inspector->sync(recipe, _selection, _history->generation());
        _timeline->sync(&recipe, _playhead, _selection, _zoom, _history->revision());
    }
}

QString CutScreen::stripText() const
{
    // isHidden() asks about the strip itself, while isVisible() would also be false whenever a
    // parent is not shown.
    return _strip && !_strip->isHidden() ? _stripLabel->text() : QString();
}

void CutScreen::seek(double t)
{
    if (!_history)
        return;
    // The inner maximum keeps the upper bound from falling below the lower one, for which
    // std::clamp is undefined.
    _playhead = std::clamp(t, 0.0, std::max(0.0, _history->recipe().duration()));
    if (_preview)
        _preview->seek(_playhead);
    sync();
}

// The path of a change to the recipe. mark() must see the state before the change and touched()
// the one after it; a change made past this method would leave the preview and the Save button
// behind.
void CutScreen::edit(const std::optional<QString>& key, const std::function<void(Recipe&)>& change)
{
    if (!_history)
        return;
    _history->mark(key);
    change(_history->recipe());
    _history->touched();
    changed();
}

void CutScreen::markStep()
{
    if (_history)
        _history->mark();
}

void CutScreen::changed()
{
    sync();
    // Starting a running timer sets it back, so a burst of edits is encoded once, after the last
    // of them.
    _debounce.start();
}

void CutScreen::select(const std::optional<CutSelection>& selection)
{
    _selection = selection;
    sync();
    // reveal() follows sync() because the inspector must know the new selection before it can
    // bring it into view.
    if (selection && _inspector)
        _inspector->reveal(selection->key());
}

// Like select(), but the inspector is not asked to reveal the item, so what the user is looking at
// stays put.
void CutScreen::selectInPlace(const CutSelection& selection)
{
    _selection = selection;
    sync();
}

void CutScreen::addCut()
{
    if (!_history || _history->recipe().duration() <= 0.6)
        return;
    const double d = _history->recipe().duration();
    // The start keeps 0.2 s before the end so the piece never becomes empty: in a 10 s recipe a
    // playhead at 9.95 cuts 9.8 to 10, and one at 3 cuts 3 to 4.
    const double from = std::clamp(_playhead, 0.0, std::max(0.0, d - 0.2));
    const double to = std::min(d, from + 1);
    int index = -1;
    // edit() runs the function before it returns, so capturing the local `index` by reference is
    // fine.
    edit(std::nullopt, [&index, from, to](Recipe& r) {
        const RecipeCut cut = r.addCut(from, to);
        const std::vector<RecipeCut> cuts = r.cuts();
        // The new cut is found by the identity of its object, so nothing depends on where in the
        // list it was put.
        for (int i = 0; i < int(cuts.size()); ++i)
            if (&cuts[i].object() == &cut.object())
                index = i;
    });
    if (index >= 0)
        select(CutSelection{QString::number(index), QStringLiteral("cut")});
}

void CutScreen::undo()
{
    if (!_history || !_history->canUndo())
        return;
    _history->undo();
    // sync() does not write into the text editors, so after a step through the history they are
    // brought along here; redo() does the same.
    syncTexts();
    changed();
}

void CutScreen::redo()
{
    if (!_history || !_history->canRedo())
        return;
    _history->redo();
    syncTexts();
    changed();
}

// Writes the recipe and returns true only when it is on disk. If the file was changed outside,
// nothing is written: the settling starts on its own and the caller gets false.
bool CutScreen::save()
{
    if (!_history || !inPlace())
        return false;
    if (changedOutside()) {
        // The screen is passed as an argument and not captured, because the lambda is a temporary:
        // its captures would be gone after the first suspension, while arguments live in the
        // coroutine.
        ui::runAction(this, [](CutScreen* screen) -> QCoro::Task<void> { co_await screen->settleOutside(); }(this),
                      QStringLiteral("settle an outside change of the recipe"));
        return false;
    }
    QString error;
    const QByteArray text = _history->recipe().fileText();
    if (!support::writeAtomic(_video.recipe, text, &error, recipeFile().root)) {
        // A failed write leaves the history unsaved, so the edits stay and Save can be pressed
        // again.
        ui::snack(this, data::failureReason(error));
        return false;
    }
    // The stamp is taken from the very bytes written, so the screen's own save does not look like
    // a change from outside.
    _onDisk = support::FileStamp::ofBytes(text);
    _history->saved();
    sync();
    return true;
}

void CutScreen::zoomIn()
{
    // Each press multiplies by 1.5 up to 12: 1, 1.5, 2.25 and so on, with the seventh press
    // reaching the limit.
    _zoom = std::min(12.0, _zoom * 1.5);
    sync();
}

void CutScreen::zoomOut()
{
    _zoom = std::max(1.0, _zoom / 1.5);
    sync();
}

// Starts or stops play. Starting notes the position in the finished video and the moment, from
// which onPreview() works out where play should be.
void CutScreen::togglePlay()
{
    if (!_history)
        return;
    if (_playing) {
        stop();
        return;
    }
    const Recipe& r = _history->recipe();
    double out = r.outTime(_playhead);
    // Within 0.05 s of the end there is nothing left to watch, so play begins again from the
    // start.
    if (out >= r.length() - 0.05)
        out = 0;
    _playStart = out;
    _stopwatch.start();
    _playing = true;
    // A frame the preview shows or is making already is not asked for again: play goes on
    // from its answer, or asks for the frame after the one shown.
    const double at = r.compTime(out);
    // A request on its way to this very position will call onPreview() when it is answered, and
    // that carries play on by itself.
    const bool waiting = _preview && (_preview->busy() || _preview->hasPending());
    if (waiting && std::abs(_preview->lastSought() - at) < 1e-6) {
        _playhead = at;
        sync();
        return;
    }
    const bool shown =
        _preview && !waiting && _preview->frame() && std::abs(_preview->frameTime() - at) < 1e-6;
    // When the frame is on screen already, play asks for the one after it: at 30 fps and 2.0 s
    // that is 2.033. The minimum keeps it inside the video.
    seek(shown ? r.compTime(std::min(out + 1.0 / fps(), r.length())) : at);
}

void CutScreen::stop()
{
    if (!_playing)
        return;
    _playing = false;
    _stopwatch.invalidate();
    sync();
}

// Handles each change of the preview and, during play, asks for the next frame once the previous
// one is answered.
void CutScreen::onPreview()
{
    if (_closed || !_preview || !_history)
        return;
    // An error ends play only when there is no frame at all; with one on screen play continues.
    if (_playing && !_preview->error().isEmpty() && !_preview->frame()) {
        stop();
    } else if (_playing && !_preview->busy() && !_preview->hasPending()) {
        const Recipe& r = _history->recipe();
        // The position comes from the clock and not from a count of frames, so a slow preview
        // skips frames instead of slowing play. Started at 2.0, an answer after 700 ms leads to
        // 2.7.
        const double a = _playStart + _stopwatch.elapsed() / 1000.0;
        if (a >= r.length()) {
            stop();
        } else {
            _playhead = r.compTime(a);
            _preview->seek(_playhead);
        }
    }
    sync();
}

void CutScreen::keyPressEvent(QKeyEvent* event)
{
    if (!_history) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Other modifiers are masked out, because arrow keys may carry the keypad one and the
    // comparisons below are exact.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const double frame = 1.0 / fps();
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlay();
        break;
    case Qt::Key_Left:
        // Shift moves by a whole second, otherwise by one frame, 0.04 s at 25 fps. seek() keeps
        // the result within the recipe.
        seek(_playhead - (mods == Qt::ShiftModifier ? 1 : frame));
        break;
    case Qt::Key_Right:
        seek(_playhead + (mods == Qt::ShiftModifier ? 1 : frame));
        break;
    case Qt::Key_Z:
        if (mods == Qt::ControlModifier)
            undo();
        else if (mods == (Qt::ControlModifier | Qt::ShiftModifier))
            redo();
        else
            QWidget::keyPressEvent(event);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

QCoro::Task<void> CutScreen::leave()
{
    // The screen can be destroyed while the question is open, so it is reached through a guarded
    // pointer afterwards.
    QPointer<CutScreen> self(this);
    const bool go = co_await askToLeave();
    if (go && self && !self->_closed)
        closePage();
}

QList<CutScreen*> CutScreen::openScreens()
{
    QList<CutScreen*> screens;
    // findChildren() does not return the widget it is called on, so a screen that is a window
    // itself is tested separately from those inside other windows.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* own = qobject_cast<CutScreen*>(top))
            screens << own;
        screens << top->findChildren<CutScreen*>();
    }
    return screens;
}

// Returns true when the screen may go: nothing to save, changes dropped, or changes saved.
// Cancelling, a failed save or a destroyed screen give false.
QCoro::Task<bool> CutScreen::askToLeave()
{
    if (!_history || !_history->dirty() || showsGone()) // a deleted set takes no save
        co_return true;
    QPointer<CutScreen> self(this);
    const bool lost = showsLost();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("leaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(cutT("Сохранить правки?", "Save the changes?"));
    dialog->setMinimumWidth(420); // the title bar shows the whole title
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* heading = new ui::PlainLabel(dialog->windowTitle(), dialog);
    heading->setProperty("role", "title");
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* text = new ui::PlainLabel(lost ? lostLeaveText() : cutT("Правки рецепта ещё не сохранены.", "The recipe changes are not saved yet."),
                                    dialog);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(cutT("Отмена", "Cancel"), dialog);
    cancel->setProperty("role", "text");
    auto* drop = new QPushButton(cutT("Не сохранять", "Don't save"), dialog);
    drop->setObjectName(QStringLiteral("drop"));
    // With the folder lost the changes are saved once its new place is chosen.
    auto* keep = new QPushButton(lost ? ui::chooseNewPlaceText() : cutT("Сохранить", "Save"), dialog);
    keep->setObjectName(QStringLiteral("save"));
    keep->setProperty("role", "filled");
    keep->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(drop);
    buttons->addWidget(keep);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // 2 means drop and 3 means save. Cancel, Escape and a dialog that disappears all give 0, which
    // stays.
    connect(drop, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
    connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->done(3); });
    const int answer = co_await cutDialogResult(dialog);
    // Must come before the members are touched, since the wait may have outlived the screen.
    if (!self || self->_closed)
        co_return false;
    // Tells the destructor not to hold these edits for the folder's new place.
    if (answer == 2)
        _dropped = true;
    if (answer != 3)
        co_return answer == 2;
    if (lost) {
        const bool found = co_await ui::chooseNewPlace(this, _projectPath);
        // A new place may be chosen and the project still count as lost; then there is nowhere to
        // save and the screen stays open.
        if (!found || !self || self->_closed || showsLost())
            co_return false;
    }
    const bool saved = co_await saveSettled();
    co_return saved && self && !self->_closed;
}

// In a stack the page leaves only when it is on top; under another page nothing happens, as pop()
// would take the wrong one. As a window of its own it closes, which also deletes it through the
// attribute set in open().
void CutScreen::closePage()
{
    ui::PageStack* stack = ui::PageStack::of(this);
    if (stack && stack->top() == this) {
        stack->pop();
        return;
    }
    if (!stack && isWindow())
        QWidget::close();
}

} // namespace ui
