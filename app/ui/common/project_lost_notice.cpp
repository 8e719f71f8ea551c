/*
 * Shows that a project's folder is gone and leads the user to its new place. The notice fills an
 * EmptyState with text and two buttons: one asks the owner to close by a signal, the other runs
 * chooseNewPlace, which asks for a folder, relocates the project and reports in a snack bar. Each
 * notice also listens to LostProjects, so a move started elsewhere updates its path too.
 * setInPlace is the check that tells a lost folder from a missing set.
 */
#include "app/ui/common/project_lost_notice.h"

#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/project_relocation.h"
#include "app/ui/common/action.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ProjectLostNotice::ProjectLostNotice(QString projectPath, Closing closing, QWidget* parent)
    : QWidget(parent), _projectPath(std::move(projectPath)), _closing(closing)
{
    setObjectName(QStringLiteral("projectLost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state = new EmptyState(this);
    layout->addWidget(_state);
    // The empty state's own action button serves as the relocate button; its label is set through
    // _state->sync.
    _relocate = _state->actionButton();
    // Closing sits under the main way on, in the empty state's own column.
    QWidget* column = _relocate->parentWidget();
    _close = new QPushButton(column);
    _close->setObjectName(QStringLiteral("closeLostProject"));
    _close->setProperty("role", "text");
    if (auto* own = qobject_cast<QVBoxLayout*>(column->layout()))
        own->addWidget(_close, 0, Qt::AlignHCenter);
    connect(_close, &QPushButton::clicked, this, &ProjectLostNotice::closeRequested);
    connect(_relocate, &QPushButton::clicked, this, [this] {
        // The lambda captures nothing and takes the notice and path as parameters: a coroutine
        // keeps its parameters while suspended, but captures would go with the temporary lambda.
        // The QPointer turns null if the notice is destroyed before the coroutine uses it.
        ui::runAction(this, [](QPointer<ProjectLostNotice> self, QString path) -> QCoro::Task<void> {
            co_await chooseNewPlace(self, path);
        }(this, _projectPath), QStringLiteral("choose the project's new place"));
    });
    connect(&data::LostProjects::instance(), &data::LostProjects::found, this,
            [this](const QString& oldPath, const QString& newPath) {
                // The signal reaches the notices of every project, so each compares its own path,
                // normalised, with the old one and takes the new path only on a match.
                if (data::ProjectStore::normalise(_projectPath) == oldPath)
                    _projectPath = newPath;
            });
    // Comes last because sync writes to both _state and _close.
    sync();
}

// Builds the whole text anew on each call, so a call without `unsaved` drops the sentence about
// unsaved changes.
void ProjectLostNotice::sync(bool unsaved)
{
    QString text = l10n::tr(QStringLiteral("Пока папки нет на прежнем месте, здесь ничего не создаётся и не пишется. "),
                            QStringLiteral("While the folder is not where it was, nothing is made or written here. "));
    if (unsaved)
        text += l10n::tr(QStringLiteral("Несохранённые правки этого экрана не пропадут: они перейдут на новое место. "),
                         QStringLiteral("The unsaved changes of this screen are not lost: they go to the new place. "));
    text += _closing == Closing::project
                ? l10n::tr(QStringLiteral("Укажите, куда перенесли папку, или закройте проект."),
                           QStringLiteral("Choose where the folder went, or close the project."))
                : l10n::tr(QStringLiteral("Укажите, куда перенесли папку, или закройте этот экран."),
                           QStringLiteral("Choose where the folder went, or close this screen."));
    _state->sync(QStringLiteral("folder_off"), data::ProjectStore::folderLostText(), text, chooseNewPlaceText());
    _close->setText(_closing == Closing::project ? l10n::tr(QStringLiteral("Закрыть проект"), QStringLiteral("Close the project"))
                                                 : l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
}

QString ProjectLostNotice::title() const { return _state->title(); }

QString ProjectLostNotice::text() const { return _state->text(); }

bool setInPlace(const QString& projectPath, const QString& setId, const std::function<void()>& lost,
                const std::function<void(const QString&)>& gone)
{
    data::ProjectStore& store = data::ProjectStore::of(projectPath);
    try {
        // Reports a failure by throwing. Only DbError is handled here; another exception goes on
        // to the caller, and neither callback runs.
        store.requireSet(setId);
        return true;
    } catch (const data::DbError& e) {
        // The folder is asked about first, since a lost folder makes the set unavailable too.
        // Exactly one of the two callbacks runs before false is returned.
        if (store.folderLost())
            lost();
        else
            gone(e.message());
    }
    return false;
}

QString chooseNewPlaceText()
{
    return l10n::tr(QStringLiteral("Указать новое место"), QStringLiteral("Choose its new place"));
}

QCoro::Task<bool> chooseNewPlace(QWidget* context, QString projectPath)
{
    // The screen that asked may go with the project's tab: the notice goes to its window.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    // The picker opens at the parent of the old folder: for /work/films/alpha it starts in
    // /work/films.
    const std::optional<QString> chosen =
        co_await ui::pickers().folder(context, chooseNewPlaceText(), QFileInfo(projectPath).absolutePath());
    // Cancelling changes nothing and shows no message.
    if (!chosen)
        co_return false;
    const services::Relocation moved = services::relocateProject(projectPath, *chosen);
    QString said;
    // One message at most, the most serious first: the error, then changes that could not be kept,
    // then those kept as versions. A move with nothing to tell stays silent.
    if (!moved.ok)
        said = moved.error;
    else if (!moved.notKept.isEmpty())
        said = l10n::tr(QStringLiteral("Не удалось сохранить правки на новом месте: "),
                        QStringLiteral("The changes could not be kept in the new place: ")) + moved.notKept.join(QStringLiteral("; "));
    else if (!moved.kept.isEmpty())
        said = l10n::tr(QStringLiteral("Несохранённые правки сохранены версиями на новом месте: "),
                        QStringLiteral("The unsaved changes are kept as versions in the new place: ")) +
               QDir::toNativeSeparators(moved.kept.join(QStringLiteral(", ")));
    if (!said.isEmpty() && window)
        ui::snack(window, said);
    // Changes that could not be kept do not make this false: it tells only whether the project was
    // taken to the new place.
    co_return moved.ok;
}

} // namespace ui
