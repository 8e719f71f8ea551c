// The export dialog and its project folder going (moved, renamed or deleted while it is
// open): Export asks the store first, the lost notice shows in place of the dialog's body,
// and once the folder's new place is chosen the dialog exports there.
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/editing/export_dialog.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace data;

namespace detail {

bool ExportDialog::showsLost() const { return _lostNotice && !_lostNotice->isHidden(); }

void ExportDialog::watchStore()
{
    connect(&ProjectStore::of(_projectPath), &ProjectStore::lost, this, &ExportDialog::showLost);
    connect(&LostProjects::instance(), &LostProjects::found, this, &ExportDialog::onFound, Qt::UniqueConnection);
}

bool ExportDialog::inPlace()
{
    return ui::setInPlace(_projectPath, _video.setId, [this] { showLost(); }, [this](const QString& why) {
        _state.error = why;
        sync();
    });
}

void ExportDialog::showLost()
{
    if (busy() || showsLost())
        return; // a running export ends with the project's other jobs and shows it then
    if (!_lostNotice) {
        _lostNotice = new ui::ProjectLostNotice(_projectPath, ui::ProjectLostNotice::Closing::screen, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, _lostNotice, 1);
        connect(_lostNotice, &ui::ProjectLostNotice::closeRequested, this, &QDialog::reject);
    }
    _state.done = false;
    for (QWidget* part : std::initializer_list<QWidget*>{_scroll, _show, _close, _export})
        part->hide();
    _lostNotice->sync();
    _lostNotice->show();
    _lostNotice->relocateButton()->setFocus();
}

void ExportDialog::onFound(const QString& oldPath, const QString& newPath)
{
    if (ProjectStore::normalise(_projectPath) != oldPath)
        return;
    disconnect(&ProjectStore::of(_projectPath), &ProjectStore::lost, this, &ExportDialog::showLost);
    _projectPath = newPath;
    watchStore();
    ProjectStore& store = ProjectStore::of(_projectPath);
    _setDir = store.setDir(_video.setId);
    if (const std::optional<models::SetVideo> fresh = store.video(_video.setId, _video.vid))
        _video = *fresh;
    if (_lostNotice)
        _lostNotice->hide();
    for (QWidget* part : std::initializer_list<QWidget*>{_scroll, _close})
        part->show();
    _state.error.reset();
    sync(); // shows "Show in folder" when it applies
}

} // namespace detail
