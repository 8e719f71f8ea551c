/*
 * Builds a centred column of an icon, a title, an explanation and two buttons, and fills in the
 * words through sync(). The widget does nothing to the project itself: a click on either button
 * only emits the matching signal, and whoever holds the notice acts on it. It connects to no
 * settings signal, so a change of language reaches its texts through a call to sync().
 */
#include "app/ui/desktop/project_lost_notice.h"

#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ProjectLostNotice::ProjectLostNotice(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("projectLost"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // One part of stretch here against two at the bottom keeps the content a little above the
    // middle.
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::materialIcon(QStringLiteral("folder_off"), 48).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("projectLostTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    ui::setTextSize(_title, 16, QFont::DemiBold);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("projectLostText"));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setProperty("role", "muted");
    _close = new QPushButton(this);
    _close->setObjectName(QStringLiteral("closeLostProject"));
    _relocate = new QPushButton(this);
    _relocate->setObjectName(QStringLiteral("relocateLostProject"));
    _relocate->setProperty("role", "filled");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_close);
    buttons->addWidget(_relocate);
    buttons->addStretch(1);
    column->addWidget(icon);
    column->addWidget(_title);
    column->addWidget(_text);
    column->addLayout(buttons);
    column->addStretch(2);
    // The clicked signal's checked argument is dropped, as the notice's signals take none.
    connect(_close, &QPushButton::clicked, this, &ProjectLostNotice::closeRequested);
    connect(_relocate, &QPushButton::clicked, this, &ProjectLostNotice::relocateRequested);
    // The labels and buttons have no text until this call, and it uses all four, so it must come
    // after they are created.
    sync();
}

void ProjectLostNotice::sync()
{
    // The title is the store's own wording for a lost folder, so both places say the same.
    _title->setText(data::ProjectStore::folderLostText());
    _text->setText(l10n::tr(QStringLiteral("Пока папки нет на прежнем месте, здесь ничего не создаётся и не пишется. "
                                           "Закройте проект или укажите, куда перенесли папку."),
                            QStringLiteral("While the folder is not where it was, nothing is made or written here. "
                                           "Close the project or choose where the folder went.")));
    _close->setText(l10n::tr(QStringLiteral("Закрыть проект"), QStringLiteral("Close the project")));
    _relocate->setText(l10n::tr(QStringLiteral("Указать новое место"), QStringLiteral("Choose its new place")));
}

} // namespace ui
