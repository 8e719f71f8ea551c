/*
 * Builds the window's content as a column: a bar with the title and the update button, a divider,
 * and a muted hint in the free space. The hint's text is set in sync(), which runs once at the end
 * of construction and again whenever AppSettings reports a change, so a new interface language
 * reaches it.
 */
#include "app/ui/desktop/desktop_shell.h"

#include "app/core/app_settings.h"
#include "app/l10n/tr.h"
#include "app/ui/common/action.h"
#include "app/ui/desktop/update_dialogs.h"
#include "app/ui/desktop/update_widgets.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

DesktopShell::DesktopShell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    auto* bar = new QWidget(this);
    bar->setProperty("role", "appBar");
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    _title = new QLabel(QStringLiteral("Clipforge"), bar);
    _title->setProperty("role", "title");
    barLayout->addWidget(_title);
    barLayout->addWidget(new ui::UpdateTopButton(bar));
    barLayout->addStretch(1);
    layout->addWidget(bar);
    auto* divider = new QFrame(this);
    divider->setProperty("role", "divider");
    layout->addWidget(divider);
    // With the stretch of 2 below, the hint sits about a third of the way down the free space.
    layout->addStretch(1);
    _hint = new QLabel(this);
    _hint->setProperty("role", "muted");
    _hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(_hint);
    layout->addStretch(2);
    connect(&AppSettings::instance(), &AppSettings::changed, this, &DesktopShell::sync);
    // The hint was created without text, so it needs this call.
    sync();
    // The notes of a new version, once, after the first frame.
    QTimer::singleShot(0, this, [this] { ui::runAction(this, ui::maybeShowWhatsNew(this), QStringLiteral("what's new")); });
}

void DesktopShell::sync()
{
    _hint->setText(::tr(QStringLiteral("Здесь появятся ваши проекты."),
                        QStringLiteral("Your projects will appear here.")));
}
