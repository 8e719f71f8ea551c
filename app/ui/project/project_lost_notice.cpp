/*
 * Shows a ready-made empty state with a second button below its own and passes both clicks on as
 * signals; it changes no project itself, so the owner has to act on closeRequested() and
 * relocateRequested(). The constructor builds the widgets without words and leaves the texts to
 * sync().
 */
#include "app/ui/project/project_lost_notice.h"

#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/ui/common/widgets.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ProjectLostNotice::ProjectLostNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("projectLost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state = new EmptyState(this);
    layout->addWidget(_state);
    // The empty state's own action button serves as the relocate button, so its text is set
    // through the state's sync() and not here.
    _relocate = _state->actionButton();
    // Closing sits under the main way on, in the empty state's own column.
    QWidget* column = _relocate->parentWidget();
    _close = new QPushButton(column);
    _close->setObjectName(QStringLiteral("closeLostProject"));
    _close->setProperty("role", "text");
    if (auto* own = qobject_cast<QVBoxLayout*>(column->layout()))
        own->addWidget(_close, 0, Qt::AlignHCenter);
    connect(_close, &QPushButton::clicked, this, &ProjectLostNotice::closeRequested);
    connect(_relocate, &QPushButton::clicked, this, &ProjectLostNotice::relocateRequested);
    // Comes last because it writes to both the state and the close button.
    sync();
}

// Only sets texts on existing widgets, so it can be called again to reword the notice after a
// language switch.
void ProjectLostNotice::sync()
{
    _state->sync(QStringLiteral("folder_off"), data::ProjectStore::folderLostText(),
                 l10n::tr(QStringLiteral("Пока папки нет на прежнем месте, здесь ничего не создаётся и не пишется. "
                                         "Укажите, куда перенесли папку, или закройте проект."),
                          QStringLiteral("While the folder is not where it was, nothing is made or written here. "
                                         "Choose where the folder went, or close the project.")),
                 l10n::tr(QStringLiteral("Указать новое место"), QStringLiteral("Choose its new place")));
    _close->setText(l10n::tr(QStringLiteral("Закрыть проект"), QStringLiteral("Close the project")));
}

QString ProjectLostNotice::title() const { return _state->title(); }

} // namespace ui
