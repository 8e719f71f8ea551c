#include "app/ui/common/dialogs.h"

#include "app/l10n/tr.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString ok, bool danger)
{
    QPointer<QDialog> dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(380);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto* heading = new QLabel(title, dialog);
    heading->setProperty("role", "title");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* body = new QLabel(text, dialog);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("role", "text");
    auto* confirmButton = new QPushButton(ok.isEmpty() ? QStringLiteral("OK") : ok, dialog);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    confirmButton->setProperty("role", danger ? "danger" : "filled");
    confirmButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirmButton);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirmButton, &QPushButton::clicked, dialog, &QDialog::accept);

    // The answer travels through a relay that outlives the dialog, so that a dialog
    // destroyed with its window still ends the wait (as a refusal).
    QObject relay;
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay](int result) {
        relay.setObjectName(result == QDialog::Accepted ? QStringLiteral("yes") : QStringLiteral("no"));
    });
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] {
        if (relay.objectName().isEmpty())
            relay.setObjectName(QStringLiteral("no"));
    });
    dialog->open();
    co_await qCoro(&relay, &QObject::objectNameChanged);
    co_return relay.objectName() == u"yes";
}
