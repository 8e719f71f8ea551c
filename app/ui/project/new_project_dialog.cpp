/*
 * Builds a modal form for naming a project, picking its colour and optionally asking about
 * .gitignore, then hands the answer to a waiting coroutine. The constructor lays out widgets with
 * empty captions, and retranslate() fills in the texts, both at the start and again on a language
 * change. showNewProjectDialog() is the way in: it makes the dialog, waits for it to finish, and
 * returns either what result() read from the widgets or nullopt.
 */
#include "app/ui/project/new_project_dialog.h"

#include "app/l10n/tr.h"
#include "app/services/gitignore.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/dialog_parts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace services;

namespace ui {

namespace {

// The last path component; the path itself when it has none (a root).
QString baseNameOf(const QString& folder)
{
    // cleanPath() drops a trailing slash, after which fileName() would be empty: "/work/clips/"
    // becomes "/work/clips" and gives "clips". For "/" the name is still empty, so the folder
    // itself is returned.
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    return name.isEmpty() ? folder : name;
}

} // namespace

NewProjectDialog::NewProjectDialog(const QString& folder, QWidget* parent)
    : QDialog(parent),
      _baseName(baseNameOf(folder)),
      _asksGit(inGitRepo(folder) && !dataDirIgnored(folder)),
      _color(QTime::currentTime().msec() % ui::projectColorCount)
{
    QVBoxLayout* column = ui::dialogColumn(this, QStringLiteral("newProjectDialog"), {}, 480);

    _name = new QLineEdit(_baseName, this);
    _name->setObjectName(QStringLiteral("projectName"));
    _nameCaption = ui::addCaptioned(column, {}, _name);

    auto* colors = new ColorPickerRow(_color, this);
    // The dialog keeps the choice in _color, which result() reads, and passes the index back so
    // that the row shows it.
    connect(colors, &ColorPickerRow::changed, this, [this, colors](int index) {
        _color = index;
        colors->sync(index);
    });
    column->addWidget(colors);

    _folderCaption = ui::addCaptioned(column, {}, ui::pathField(folder, QStringLiteral("projectFolder"), this));
    column->addWidget(_dataNote = ui::noteLabel({}, this, 4));

    if (_asksGit) {
        _gitignore = new QCheckBox(this);
        _gitignore->setObjectName(QStringLiteral("addToGitignore"));
        _gitignore->setChecked(true);
        _gitignoreWhy = ui::noteLabel({}, this);
        _gitignoreWhy->setContentsMargins(26, 0, 0, 0);
        auto* question = new QVBoxLayout;
        question->setSpacing(2);
        question->addWidget(_gitignore);
        question->addWidget(_gitignoreWhy);
        column->addLayout(question);
    }

    _create = ui::addActions(this, column, {});
    connect(_create, &QPushButton::clicked, this, &QDialog::accept);
    // Must come after all the widgets are made, since retranslate() uses the captions and _create
    // without a null check. selectAll() then lets the first keystroke replace the suggested name.
    retranslate();
    _name->selectAll();
    _name->setFocus();
}

void NewProjectDialog::retranslate()
{
    ui::retitleDialog(this, l10n::tr(QStringLiteral("Новый проект"), QStringLiteral("New project")));
    _nameCaption->setText(l10n::tr(QStringLiteral("Название"), QStringLiteral("Name")));
    _folderCaption->setText(l10n::tr(QStringLiteral("Папка проекта"), QStringLiteral("Project folder")));
    _dataNote->setText(ui::dataFolderNote());
    // Null when the git question was not asked.
    if (_gitignore) {
        _gitignore->setText(l10n::tr(QStringLiteral("Добавить .clipforgenorvik в .gitignore"),
                                     QStringLiteral("Add .clipforgenorvik to .gitignore")));
        _gitignoreWhy->setText(
            l10n::tr(QStringLiteral("Папка в git: ролики и рабочие файлы агента весят сотни мегабайт, в репозиторий им "
                                    "не нужно."),
                     QStringLiteral("The folder is in git: videos and the agent's working files weigh hundreds of "
                                    "megabytes and do not belong in the repository.")));
    }
    _create->setText(l10n::tr(QStringLiteral("Создать"), QStringLiteral("Create")));
}

void NewProjectDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

NewProjectResult NewProjectDialog::result() const
{
    // "  Demo " gives "Demo", while "   " trims to nothing and falls back to _baseName, so a blank
    // field still yields a name.
    const QString typed = _name->text().trimmed();
    return {typed.isEmpty() ? _baseName : typed, _color, _gitignore && _gitignore->isChecked()};
}

QCoro::Task<std::optional<NewProjectResult>> showNewProjectDialog(QWidget* context, QString folder)
{
    auto* dialog = new NewProjectDialog(folder, context ? context->window() : nullptr);
    // Lives in the coroutine frame, so the callback's reference to it stays valid while the dialog
    // is awaited.
    NewProjectResult answer;
    const bool created = co_await ui::runDialog(dialog, [&answer, dialog] { answer = dialog->result(); });
    if (!created)
        co_return std::nullopt;
    co_return answer;
}

} // namespace ui
