/*
 * Asks what to do when stored data changed under an editor, and prepares the answer for files.
 * askOutsideChange() builds the dialog and returns a choice; askStoredChange() reuses it with its
 * own explanation. settleOutsideChange() reads the file, asks, reads it again, and where the
 * answer calls for it sets one side aside through keepAsVersion(). It does not write the edited
 * file: the editor acts on the returned action.
 */
#include "app/ui/common/outside_change_dialog.h"

#include "app/l10n/tr.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/dialog_parts.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace ui {

QString recipeChangedOutside()
{
    return l10n::tr(QStringLiteral("Рецепт изменили вне этого экрана"),
                    QStringLiteral("The recipe was changed outside this screen"));
}

QString planChangedOutside()
{
    return l10n::tr(QStringLiteral("План изменили вне этого экрана"),
                    QStringLiteral("The plan was changed outside this screen"));
}

QString textsChangedOutside()
{
    return l10n::tr(QStringLiteral("Тексты изменили вне этого экрана"),
                    QStringLiteral("The texts were changed outside this screen"));
}

QString propertiesChangedOutside()
{
    return l10n::tr(QStringLiteral("Свойства проекта изменили в другом окне"),
                    QStringLiteral("The project's properties were changed in another window"));
}

QString channelChangedOutside()
{
    return l10n::tr(QStringLiteral("Канал изменили в другом окне"), QStringLiteral("The channel was changed in another window"));
}

QString placementChangedOutside()
{
    return l10n::tr(QStringLiteral("Размещение изменили в другом окне"),
                    QStringLiteral("The placement was changed in another window"));
}

QCoro::Task<OutsideChoice> askStoredChange(QWidget* context, QString title)
{
    // Dirty is false and readable true, so the checkbox stays hidden, loading stays enabled and
    // loadTheirsKeepMine cannot come back.
    OutsideChange change{std::move(title), false, true,
                         l10n::tr(QStringLiteral("То же самое сохранили после того, как этот экран это прочёл: другое окно "
                                                 "Clipforge, очередь выкладки или другая программа. «Оставить мой» запишет "
                                                 "ваше поверх, «Загрузить новый» покажет сохранённое."),
                                  QStringLiteral("The same was saved after this screen read it: by another Clipforge window, "
                                                 "the posting queue or another program. \"Keep mine\" writes yours over it, "
                                                 "\"Load the new one\" shows what was saved."))};
    co_return co_await askOutsideChange(context, std::move(change));
}

QCoro::Task<OutsideChoice> askOutsideChange(QWidget* context, OutsideChange change)
{
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    QVBoxLayout* column = dialogColumn(dialog, QStringLiteral("outsideChangeDialog"), change.title, 520);
    QString text = !change.note.isEmpty() ? change.note : l10n::tr(QStringLiteral("Файл записали после того, как этот экран его прочёл: агент, другая "
                                           "программа или другое окно Clipforge. Сохранение его бы стёрло."),
                            QStringLiteral("The file was written after this screen read it: by the agent, another "
                                           "program or another Clipforge window. Saving would wipe that out."));
    if (!change.readable && change.note.isEmpty())
        text += u' ' + l10n::tr(QStringLiteral("Новый файл удалён или не читается."),
                                QStringLiteral("The new file is deleted or cannot be read."));
    column->addWidget(noteLabel(text, dialog));
    auto* keepEdits = new QCheckBox(l10n::tr(QStringLiteral("Сохранить мои правки как версию"),
                                             QStringLiteral("Keep my edits as a version")),
                                    dialog);
    keepEdits->setObjectName(QStringLiteral("keepMyEdits"));
    keepEdits->setChecked(true);
    // Edits are set aside only in exchange for a file that loads. The checkbox stays checked even
    // while hidden, so the click handler below has to test this flag as well.
    const bool asksAboutEdits = change.dirty && change.readable;
    keepEdits->setVisible(asksAboutEdits);
    column->addWidget(keepEdits);

    QPushButton* load = addActions(dialog, column, l10n::tr(QStringLiteral("Загрузить новый"), QStringLiteral("Load the new one")));
    load->setObjectName(QStringLiteral("loadTheirs"));
    load->setEnabled(change.readable);
    auto* keep = new QPushButton(l10n::tr(QStringLiteral("Оставить мой"), QStringLiteral("Keep mine")), dialog);
    keep->setObjectName(QStringLiteral("keepMine"));
    keep->setToolTip(l10n::tr(QStringLiteral("Новый файл сохранится как версия, затем запишется ваш"),
                              QStringLiteral("The new file is kept as a version, then yours is written")));
    // The column's last item is expected to be the row addActions() put the load button in; "Keep
    // mine" goes right before that button.
    if (auto* row = qobject_cast<QHBoxLayout*>(column->itemAt(column->count() - 1)->layout()))
        row->insertWidget(row->indexOf(load), keep);
    // Tab as drawn: the checkbox, then Cancel, "Keep mine" and "Load the new one".
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    QWidget::setTabOrder(keepEdits, cancel);
    QWidget::setTabOrder(cancel, keep);
    QWidget::setTabOrder(keep, load);
    // With loading disabled, Enter has to land on the button that still works.
    if (!change.readable) {
        load->setDefault(false);
        keep->setDefault(true);
    }

    // Both handlers copy this pointer, so the value stays valid whichever of the dialog and this
    // coroutine goes first.
    auto choice = std::make_shared<OutsideChoice>(OutsideChoice::cancel);
    QObject::connect(load, &QPushButton::clicked, dialog, [=] {
        *choice = asksAboutEdits && keepEdits->isChecked() ? OutsideChoice::loadTheirsKeepMine
                                                                   : OutsideChoice::loadTheirs;
        dialog->accept();
    });
    QObject::connect(keep, &QPushButton::clicked, dialog, [=] {
        *choice = OutsideChoice::keepMine;
        dialog->accept();
    });
    const bool answered = co_await runDialog(dialog);
    // The stored choice counts only when runDialog() reports an answer; otherwise the result is
    // cancel.
    co_return answered ? *choice : OutsideChoice::cancel;
}

// An empty result means failure, already shown to the user, and settleOutsideChange() stops on it
// before anything is replaced. On success the path is made relative: /p/old/a.json with base /p
// gives old/a.json. With neither shownFrom nor root set, the path is returned as keepVersion()
// gave it.
QString keepAsVersion(QWidget* context, const EditedFile& file, const QByteArray& bytes)
{
    QString error;
    const QString kept = support::keepVersion(file.path, bytes, file.root, &error);
    if (kept.isEmpty()) {
        ui::snack(context, l10n::tr(QStringLiteral("Версия не сохранена: "), QStringLiteral("The version was not kept: ")) +
                               error);
        return {};
    }
    const QString base = file.shownFrom.isEmpty() ? file.root : file.shownFrom;
    return base.isEmpty() ? kept : QDir(base).relativeFilePath(kept);
}

// The result starts as Action::stop, and the action changes only once any version that has to be
// kept is kept, so a return on cancel or failure tells the editor to do nothing.
QCoro::Task<OutsideSettled> settleOutsideChange(QWidget* context, QString title, EditedFile file, QByteArray mine,
                                                bool dirty)
{
    // The screen can be closed while the dialog waits. A null context looks the same after the
    // wait and also ends in stop.
    QPointer<QWidget> self(context);
    QByteArray theirs;
    // This first read just decides whether loading is offered, so its stamp is not asked for.
    const bool readable = support::readStamped(file.path, file.cap, &theirs, nullptr, file.root) && file.loads(theirs);
    OutsideChange change{title, dirty, readable};
    const OutsideChoice choice = co_await askOutsideChange(context, std::move(change));
    OutsideSettled settled;
    if (!self || choice == OutsideChoice::cancel)
        co_return settled;
    // The answer holds for the file as it is now: it may have changed again meanwhile.
    const bool regular = support::readStamped(file.path, file.cap, &theirs, &settled.seen, file.root);
    if (choice == OutsideChoice::keepMine) {
        // Their bytes are kept before the editor is told to write; if that fails, the action stays
        // at stop.
        if (regular && (settled.kept = keepAsVersion(context, file, theirs)).isEmpty())
            co_return settled;
        settled.action = OutsideSettled::Action::writeMine;
        co_return settled;
    }
    // Loading was offered on the strength of the first read; the file may have been deleted or
    // broken since.
    if (!regular || !file.loads(theirs)) {
        ui::snack(context, l10n::tr(QStringLiteral("Новый файл не читается"), QStringLiteral("The new file cannot be read")));
        co_return settled;
    }
    // A plain loadTheirs skips the right-hand side, so the edits are dropped and kept stays empty.
    if (choice == OutsideChoice::loadTheirsKeepMine && (settled.kept = keepAsVersion(context, file, mine)).isEmpty())
        co_return settled;
    settled.action = OutsideSettled::Action::takeTheirs;
    settled.theirs = std::move(theirs);
    co_return settled;
}

} // namespace ui

