// The cut screen's renders and versions: starting a render, following it to its end, and
// bringing back an earlier version of the video.
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/cut_preview.h"
#include "app/ui/editing/cut_timeline.h"
#include "app/ui/common/outside_change_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace ui {

// The time is converted before formatting, so the day can shift too: 22:30 UTC reads as 01:30 of
// the next day at UTC+3.
QString CutScreen::versionStamp(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QStringList CutScreen::failureLines(const QStringList& output)
{
    QStringList lines;
    // Blank lines are dropped before the cut, so they take none of the 14 places. With 20 lines
    // left, mid(6) keeps the last 14; with 5 the start is held at 0 and all 5 stay.
    for (const QString& line : output)
        if (!line.trimmed().isEmpty())
            lines << line;
    return lines.mid(std::max<qsizetype>(0, lines.size() - 14));
}

// Rebuilds the menu from `_versions` each time; with no versions it holds a single disabled entry.
void CutScreen::syncVersionsMenu()
{
    QMenu* menu = _versionsButton->menu();
    menu->clear();
    if (_versions.isEmpty()) {
        menu->addAction(l10n::tr("Прежних версий пока нет", "No earlier versions yet"))->setEnabled(false);
        return;
    }
    const QStringList units = l10n::uiRu() ? byteUnitsRu() : byteUnitsEn();
    for (const RecipeVersion& v : _versions) {
        QAction* a = menu->addAction(versionStamp(v.at) + QStringLiteral(" · ") + formatBytes(v.size, units));
        // The version is captured by value because loadVersions() replaces the list, which would
        // leave a reference dangling.
        connect(a, &QAction::triggered, this,
                [this, v] { ui::runAction(this, restore(v), QStringLiteral("bring back a version")); });
    }
}

QCoro::Task<void> CutScreen::loadVersions()
{
    if (!_set)
        co_return;
    QPointer<CutScreen> self(this);
    QList<RecipeVersion> list = co_await VideoEdit::versions(_projectPath, _set->dir, _video);
    // The page may have closed or the screen been destroyed during the listing; the old list is
    // then left alone.
    if (!self || self->_closed)
        co_return;
    _versions = std::move(list);
    sync();
}

QCoro::Task<void> CutScreen::render()
{
    // An active job blocks a second render until onQueue() has let go of it.
    if (!_history || !_set || _activeJob)
        co_return;
    stop();
    // Rendering the file on disk after a failed save would drop the edits the screen shows.
    if (!save())
        co_return;
    QPointer<CutScreen> self(this);
    ProjectStore& store = ProjectStore::of(_projectPath);
    // A copy, so edits made while the job is being set up don't alter what is passed to the
    // render.
    const Recipe recipe = _history->recipe();
    RenderJobPtr job = co_await VideoEdit::rebuild(store, _projectPath, *_set, _video, recipe);
    if (!self || self->_closed)
        co_return;
    if (!job) {
        ui::snack(this, l10n::tr("Нужен Node.js — поставьте его в «Компонентах»",
                             "Node.js is needed — install it in Components"));
        co_return;
    }
    _activeJob = job;
    sync();
    onQueue(); // the job may have ended already
}

// Follows the active job: while it runs each call only refreshes the screen, and the first call
// after its end hands it to finishRender().
void CutScreen::onQueue()
{
    if (!_activeJob || _closed)
        return;
    if (_activeJob->isActive()) {
        sync();
        return;
    }
    // The member is emptied before the follow-up starts, so another queue change can't finish the
    // same job twice, and a new render can start meanwhile.
    RenderJobPtr job = std::exchange(_activeJob, nullptr);
    ui::runAction(this, finishRender(job), QStringLiteral("finish the render"));
}

// A finished render reloads the video's record and then the versions; any other end shows the tail
// of the job's log in a dialog. The job is held by value, as `_activeJob` no longer keeps it.
QCoro::Task<void> CutScreen::finishRender(RenderJobPtr job)
{
    QPointer<CutScreen> self(this);
    if (job->status == RenderStatus::done) {
        // The record is read from the store only after the job's follow-up has updated it; read
        // earlier, it could still be the old one.
        co_await VideoEdit::settled(job);
        if (!self || self->_closed)
            co_return;
        // If the store no longer has the video, the record already held stays.
        if (const std::optional<SetVideo> fresh = ProjectStore::of(_projectPath).video(_video.setId, _video.vid))
            _video = *fresh;
        co_await loadVersions();
        if (!self || self->_closed)
            co_return;
        ui::snack(this, l10n::tr("Ролик пересобран", "The video is rendered"));
    } else {
        auto* dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("renderFailed"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(l10n::tr("Пересборка не удалась: ", "Render failed: ") + RenderQueue::shownError(job->error));
        auto* column = new QVBoxLayout(dialog);
        auto* heading = new ui::PlainLabel(dialog->windowTitle(), dialog);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        heading->setWordWrap(true);
        ui::setTextSize(heading, 16, QFont::DemiBold);
        auto* lines = new QPlainTextEdit(failureLines(job->logTail).join(u'\n'), dialog);
        lines->setObjectName(QStringLiteral("failureLines"));
        lines->setReadOnly(true);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        lines->setFont(mono);
        lines->setFixedWidth(560);
        auto* close = new QPushButton(l10n::tr("Закрыть", "Close"), dialog);
        connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
        column->addWidget(heading);
        column->addWidget(lines);
        column->addWidget(close, 0, Qt::AlignRight);
        co_await ui::runDialog(dialog);
        if (!self || self->_closed)
            co_return;
    }
    sync();
}

// Asks first, sets aside a recipe changed outside, restores the files, then loads the restored
// recipe into the editor and refreshes the record and the versions. After every wait the screen is
// checked again, since it may be gone.
QCoro::Task<void> CutScreen::restore(RecipeVersion version)
{
    if (!_history || !_set)
        co_return;
    QPointer<CutScreen> self(this);
    const QString stamp = versionStamp(version.at);
    const bool yes = co_await ui::confirm(
        this, l10n::tr("Вернуть версию от ", "Bring back the version from ") + stamp + u'?',
        l10n::tr("Нынешний ролик не пропадёт — он сам станет версией.",
             "The current video is not lost — it becomes a version itself."),
        l10n::tr("Вернуть", "Bring back"));
    if (!yes || !self || self->_closed)
        co_return;
    // The restore writes the recipe: a change made outside is kept as a version first.
    QByteArray outside;
    // An empty result from keepAsVersion() means nothing was kept, so the restore stops before it
    // would overwrite the outside recipe.
    if (changedOutside() && support::readStamped(_video.recipe, recipeCap, &outside, nullptr, recipeFile().root) &&
        ui::keepAsVersion(this, recipeFile(), outside).isEmpty())
        co_return;
    const std::optional<QString> error = co_await VideoEdit::restore(_projectPath, _set->dir, _video, version.name);
    if (!self || self->_closed)
        co_return;
    if (error) {
        ui::snack(this, *error);
        co_return;
    }
    support::FileStamp seen;
    // The restore rewrote the file, so its new stamp is taken along with the recipe; otherwise the
    // next save would treat the restore as an outside change. Undo and redo start empty from here.
    if (std::optional<Recipe> back = readRecipe(&seen))
        takeRecipe(std::move(*back), seen);
    ProjectStore& store = ProjectStore::of(_projectPath);
    const Recipe current = _history->recipe();
    SetVideo after = co_await VideoEdit::afterRebuild(store, *_set, _video, current);
    if (!self || self->_closed)
        co_return;
    // The new record goes in before loadVersions(), which lists the versions by `_video`. The list
    // itself has changed, as the replaced video is now one of them.
    _video = std::move(after);
    co_await loadVersions();
    if (!self || self->_closed)
        co_return;
    sync();
    ui::snack(this, l10n::tr("Версия возвращена", "The version is back"));
}

} // namespace ui
