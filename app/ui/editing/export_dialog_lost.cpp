// The export dialog and its project folder going (moved, renamed or deleted while it is
// open): Export asks the store first, the lost notice shows in place of the dialog's body,
// and once the folder's new place is chosen the dialog exports there. A change of the store
// (here or by another program) is followed: a set deleted elsewhere leaves Export disabled
// with the reason.
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/editing/export_dialog.h"

#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace data;

namespace editing_detail {

bool ExportDialog::showsLost() const { return _lostNotice && !_lostNotice->isHidden(); }

void ExportDialog::watchStore()
{
    connect(&ProjectStore::of(_projectPath), &ProjectStore::lost, this, &ExportDialog::showLost);
    connect(&ProjectStore::of(_projectPath), &ProjectStore::changed, this, &ExportDialog::onStoreChanged);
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
    // What a finished export made stays at the old place: the dialog starts afresh at the new.
    _state.run.reset();
    _state.done = false;
    for (QWidget* part : std::initializer_list<QWidget*>{_scroll, _show, _close, _export})
        part->hide();
    _lostNotice->sync();
    _lostNotice->show();
    _lostNotice->relocateButton()->setFocus();
    // As tall as the notice: the body's height comes back with the body (fitHeight).
    _fittedHeight = -1;
    layout()->activate();
    adjustSize();
}

void ExportDialog::onFound(const QString& oldPath, const QString& newPath)
{
    if (ProjectStore::normalise(_projectPath) != oldPath)
        return;
    disconnect(&ProjectStore::of(_projectPath), nullptr, this, nullptr);
    _projectPath = newPath;
    watchStore();
    ProjectStore& store = ProjectStore::of(_projectPath);
    _setDir = store.setDir(_video.setId);
    const std::optional<models::SetVideo> fresh = store.video(_video.setId, _video.vid);
    if (fresh)
        _video = *fresh;
    _state.setGone = !store.setById(_video.setId);
    if (_lostNotice)
        _lostNotice->hide();
    for (QWidget* part : std::initializer_list<QWidget*>{_scroll, _close})
        part->show();
    _state.error.reset();
    sync(); // shows "Show in folder" when it applies
}

void ExportDialog::onStoreChanged()
{
    ProjectStore& store = ProjectStore::of(_projectPath);
    if (store.folderLost() || showsLost())
        return;
    try {
        const std::optional<models::SetVideo> fresh = store.video(_video.setId, _video.vid);
        if (fresh)
            _video = *fresh;
        _state.setGone = !store.setById(_video.setId);
    } catch (const std::exception&) {
        return; // the store said why where it failed; the dialog stays as it was
    }
    sync();
}

QString ExportDialog::whyNotExport(bool cannot, double length, const QString& source) const
{
    if (_state.setGone)
        return ProjectStore::setGoneText();
    if (cannot)
        return tooBigText();
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return l10n::tr(QStringLiteral("Файла ролика нет в папке набора: сначала соберите ролик"),
                        QStringLiteral("The video's file is not in the set's folder: render the video first"));
    if (length <= 0)
        return l10n::tr(QStringLiteral("Отрезок пуст: конец должен быть позже начала"),
                        QStringLiteral("The part is empty: its end must come after its start"));
    return {};
}

} // namespace editing_detail
