// The cut screen and its project folder going (moved, renamed or deleted while it is open):
// every write asks the store first, the screen shows the lost notice in place of the
// editor and keeps its edits, and once the folder's new place is chosen it works there.
// A change of the store by anyone (another copy of the program too) is followed: a set or
// video deleted elsewhere leaves the screen with the gone notice in place of the editor.
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/action.h"
#include "app/ui/common/file_watch.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_screen.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace data;
using namespace promo;

namespace ui {

bool CutScreen::showsLost() const { return _lostNotice && !_lostNotice->isHidden(); }

void CutScreen::watchStore()
{
    connect(&ProjectStore::of(_projectPath), &ProjectStore::lost, this, &CutScreen::showLost);
    connect(&ProjectStore::of(_projectPath), &ProjectStore::changed, this, &CutScreen::onStoreChanged);
    connect(&LostProjects::instance(), &LostProjects::found, this, &CutScreen::onFound, Qt::UniqueConnection);
}

bool CutScreen::inPlace()
{
    return setInPlace(_projectPath, _video.setId, [this] { showLost(); },
                      [this](const QString& why) { ui::snack(this, why); });
}

void CutScreen::showLost()
{
    if (_closed || !_history || showsLost())
        return;
    stop();
    if (_preview) {
        disconnect(_preview.get(), nullptr, this, nullptr);
        std::exchange(_preview, nullptr)->dispose();
    }
    delete std::exchange(_watch, nullptr);
    _activeJob.reset(); // the render queue ends it with the project's other jobs
    if (!_lostNotice) {
        _lostNotice = new ProjectLostNotice(_projectPath, ProjectLostNotice::Closing::screen, this);
        static_cast<QVBoxLayout*>(layout())->addWidget(_lostNotice, 1);
        connect(_lostNotice, &ProjectLostNotice::closeRequested, this,
                [this] { ui::runAction(this, leave(), QStringLiteral("leave the cut screen")); });
    }
    _editorBox->hide();
    _lostNotice->sync(_history->dirty());
    _lostNotice->show();
    sync();
}

void CutScreen::onFound(const QString& oldPath, const QString& newPath)
{
    if (_closed || !_history || ProjectStore::normalise(_projectPath) != oldPath)
        return;
    disconnect(&ProjectStore::of(_projectPath), nullptr, this, nullptr);
    _projectPath = newPath;
    watchStore();
    ProjectStore& store = ProjectStore::of(_projectPath);
    _set = store.setById(_video.setId);
    const std::optional<models::SetVideo> fresh = _set ? store.video(_video.setId, _video.vid) : std::nullopt;
    if (!fresh || fresh->recipe.isEmpty()) {
        ui::snack(this, ProjectStore::setGoneText()); // the edits stay on the screen
        return;
    }
    _video = *fresh;
    _lostNotice->hide();
    _editorBox->show();
    startPreview();
    _preview->update(_history->recipe());
    watchRecipe();
    ui::runAction(this, loadVersions(), QStringLiteral("list the versions"));
    sync();
    if (_history->dirty())
        ui::snack(this, l10n::tr(QStringLiteral("Проект открыт с нового места; несохранённые правки на месте — сохраните их там"),
                                 QStringLiteral("The project is open at its new place; the unsaved changes are here — save them there")));
}

bool CutScreen::showsGone() const { return _goneNotice && !_goneNotice->isHidden(); }

void CutScreen::onStoreChanged()
{
    if (_closed || !_history || showsLost() || showsGone())
        return;
    ProjectStore& store = ProjectStore::of(_projectPath);
    if (store.folderLost())
        return; // the lost notice comes
    std::optional<models::VideoSet> set;
    std::optional<models::SetVideo> fresh;
    try {
        set = store.setById(_video.setId);
        fresh = set ? store.video(_video.setId, _video.vid) : std::nullopt;
    } catch (const std::exception&) {
        return; // unreadable now: the screen stays as it was, the next change tries again
    }
    if (!set || !fresh)
        return showGone(!set ? Gone::set : Gone::video);
    _set = set;
    if (fresh->title != _video.title) {
        _video.title = fresh->title;
        sync();
    }
}

void CutScreen::showGone(Gone what)
{
    _gone = what;
    stop();
    if (_preview) {
        disconnect(_preview.get(), nullptr, this, nullptr);
        std::exchange(_preview, nullptr)->dispose();
    }
    delete std::exchange(_watch, nullptr);
    if (!_goneNotice) {
        _goneNotice = new EmptyState(this);
        _goneNotice->setObjectName(QStringLiteral("cutGone"));
        static_cast<QVBoxLayout*>(layout())->addWidget(_goneNotice, 1);
        connect(_goneNotice->actionButton(), &QPushButton::clicked, this, [this] {
            _dropped = true; // nothing of the set is written again
            closePage();
        });
    }
    _editorBox->hide();
    _goneNotice->show();
    sync();
}

void CutScreen::syncGone()
{
    const QString why = _gone == Gone::set ? ProjectStore::setGoneText()
                                           : l10n::tr(QStringLiteral("Ролик удалили — например, в другом окне Clipforge"),
                                                      QStringLiteral("The video was deleted — in another Clipforge window, say"));
    _goneNotice->sync(QStringLiteral("delete"), why,
                      l10n::tr(QStringLiteral("Для него здесь больше ничего не создаётся и не пишется. Закройте этот экран."),
                               QStringLiteral("Nothing is made or written for it here any more. Close this screen.")),
                      l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
}

QString CutScreen::lostLeaveText() const
{
    return l10n::tr(QStringLiteral("Папку проекта переместили или удалили: правки сохранятся, когда вы укажете её новое место."),
                    QStringLiteral("The project folder was moved or deleted: the changes are saved once you choose its new place."));
}

} // namespace ui
