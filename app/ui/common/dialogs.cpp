#include "app/ui/common/dialogs.h"
#include "app/ui/common/pickers.h"

#include "app/l10n/tr.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace ui {

namespace {

struct DialogParts {
    QDialog* dialog;
    QVBoxLayout* layout;
};

DialogParts makeDialog(QWidget* context, const QString& name, const QString& title, int minWidth)
{
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(minWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* heading = new ui::PlainLabel(title, dialog);
    heading->setProperty("role", "title");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    return {dialog, layout};
}

// Cancel and the filled confirming button, wired to reject and accept; the one Enter
// presses is the default.
void addButtons(const DialogParts& d, const QString& ok, bool danger, EnterPresses enter = EnterPresses::confirm)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")), d.dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("role", enter == EnterPresses::cancel ? "tonal" : "text");
    auto* confirmButton = new QPushButton(ok.isEmpty() ? QStringLiteral("OK") : ok, d.dialog);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    confirmButton->setProperty("role", danger ? "danger" : "filled");
    (enter == EnterPresses::cancel ? cancel : confirmButton)->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirmButton);
    d.layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, d.dialog, &QDialog::reject);
    QObject::connect(confirmButton, &QPushButton::clicked, d.dialog, &QDialog::accept);
}

} // namespace

// Opens the dialog and waits for it to end; true when it was accepted. `onAccept` runs
// while the dialog still exists. The answer travels through a relay that outlives the
// dialog, so that a dialog destroyed with its window still ends the wait (as a refusal);
// the relay goes later, as the wait may end inside its own signal.
QCoro::Task<bool> runDialog(QDialog* dialog, std::function<void()> onAccept)
{
    auto* relay = new QObject;
    QObject::connect(dialog, &QDialog::finished, relay, [relay, onAccept](int result) {
        const bool yes = result == QDialog::Accepted;
        if (yes && onAccept)
            onAccept();
        relay->setObjectName(yes ? QStringLiteral("yes") : QStringLiteral("no"));
    });
    QObject::connect(dialog, &QObject::destroyed, relay, [relay] {
        if (relay->objectName().isEmpty())
            relay->setObjectName(QStringLiteral("no"));
    });
    // Closed, it goes: a hidden dialog would stay among the windows a screen reader sees.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await qCoro(relay, &QObject::objectNameChanged);
    const bool yes = relay->objectName() == u"yes";
    relay->deleteLater();
    co_return yes;
}

QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString ok, bool danger, EnterPresses enter)
{
    const DialogParts d = makeDialog(context, QStringLiteral("confirmDialog"), title, 380);
    auto* body = new ui::PlainLabel(text, d.dialog);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d.layout->addWidget(body);
    addButtons(d, ok, danger, enter);
    co_return co_await runDialog(d.dialog);
}

QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString hint, QString ok)
{
    const DialogParts d = makeDialog(context, QStringLiteral("askTextDialog"), title, 460);
    auto* field = new QPlainTextEdit(d.dialog);
    field->setObjectName(QStringLiteral("askTextField"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(title); // what the field is for; the hint is only an example
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    const int frame = 2 * (field->frameWidth() + int(field->document()->documentMargin()));
    field->setMinimumHeight(4 * line + frame);
    field->setMaximumHeight(10 * line + frame);
    field->setMinimumWidth(412);
    d.layout->addWidget(field);
    addButtons(d, ok, false);
    field->setFocus();
    QString answer;
    const bool accepted = co_await runDialog(d.dialog, [&answer, field] { answer = field->toPlainText(); });
    if (!accepted)
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<void> copyText(QWidget* context, QString text)
{
    QPointer<QWidget> guard(context);
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // Let the clipboard's owner take the text over before telling the user.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    if (guard)
        snack(guard, l10n::tr(QStringLiteral("Скопировано"), QStringLiteral("Copied")));
}

// The pickers live here beside the dialogs they are made of.
namespace {

QCoro::Task<std::optional<QTime>> timeDialog(QWidget* context, QTime initial)
{
    const DialogParts d = makeDialog(context, QStringLiteral("timeDialog"),
                                     l10n::tr(QStringLiteral("Время"), QStringLiteral("Time")), 260);
    auto* edit = new QTimeEdit(initial.isValid() ? initial : QTime(18, 0), d.dialog);
    edit->setObjectName(QStringLiteral("timeEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    d.layout->addWidget(edit);
    addButtons(d, {}, false);
    edit->setFocus();
    QTime answer;
    const bool accepted = co_await runDialog(d.dialog, [&answer, edit] { answer = edit->time(); });
    if (!accepted)
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<std::optional<QDate>> dateDialog(QWidget* context, QDate initial, QDate first, QDate last)
{
    const DialogParts d = makeDialog(context, QStringLiteral("dateDialog"),
                                     l10n::tr(QStringLiteral("Дата"), QStringLiteral("Date")), 320);
    auto* calendar = new QCalendarWidget(d.dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setFirstDayOfWeek(Qt::Monday); // as the publishing calendar's weeks
    if (first.isValid())
        calendar->setMinimumDate(first);
    if (last.isValid())
        calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    d.layout->addWidget(calendar);
    addButtons(d, {}, false);
    QDate answer;
    const bool accepted = co_await runDialog(d.dialog, [&answer, calendar] { answer = calendar->selectedDate(); });
    if (!accepted)
        co_return std::nullopt;
    co_return answer;
}

// The folder picker's texts that the toolkit's own translation leaves out or takes from
// the system's locale: the type of a folder, and the dates, in the program's language.
class FolderTexts final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == typeColumn && files->isDir(source))
            return l10n::tr(QStringLiteral("Папка"), QStringLiteral("Folder"));
        if (index.column() == dateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int typeColumn = 2; // the columns of QFileSystemModel
    static constexpr int dateColumn = 3;
};

QCoro::Task<std::optional<QString>> folderDialog(QWidget* context, QString title, QString start)
{
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setProxyModel(new FolderTexts(dialog)); // read only by the toolkit's own dialog
    QString answer;
    const bool accepted = co_await runDialog(dialog, [&answer, dialog] {
        if (!dialog->selectedFiles().isEmpty())
            answer = dialog->selectedFiles().first();
    });
    if (!accepted || answer.isEmpty())
        co_return std::nullopt;
    co_return answer;
}

} // namespace

Pickers Pickers::standard()
{
    return {&timeDialog, &dateDialog, &folderDialog};
}

Pickers& pickers()
{
    static Pickers current = Pickers::standard();
    return current;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial)
{
    const auto picker = pickers().time; // a copy: a test may replace it meanwhile
    QCoro::Task<std::optional<QTime>> asking = picker(context, initial);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last)
{
    const auto picker = pickers().date;
    QCoro::Task<std::optional<QDate>> asking = picker(context, initial, first, last);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> pickFolder(QWidget* context, QString title, QString start)
{
    if (start.isEmpty())
        start = QDir::homePath(); // not the process's working folder
    const auto picker = pickers().folder;
    QCoro::Task<std::optional<QString>> asking = picker(context, title, start);
    co_return co_await std::move(asking);
}

} // namespace ui
