/*
 * Turns the end of a set's job into what the user notices. onSetFinished picks the steps by
 * status: a done set gets its badge, its notice and perhaps an upload, in that order, while a
 * failed one gets the notice alone. It reaches stores, badges and cloud through the
 * SetFinishedHooks callbacks and tests each before the call, so a caller may leave some empty.
 */
#include "app/ui/shell/set_finished_listener.h"

#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/core/detached.h"
#include "app/services/ready_badges.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/l10n/tr.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/shell/clipforge_app.h"

#include <QDebug>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace ui {

QString setFinishedNotice(SetStatus status, const QString& setId, const QString& title, bool ru)
{
    if (status == SetStatus::done) {
        const QString name = title.isEmpty() ? setId : title;
        return (ru ? QStringLiteral("Набор готов: ") : QStringLiteral("Set ready: ")) + name;
    }
    if (status == SetStatus::failed)
        return ru ? QStringLiteral("Набор ") + setId + QStringLiteral(" не получился — подробности в журнале")
                  : QStringLiteral("Set ") + setId + QStringLiteral(" failed — see the log");
    return {};
}

SetFinishedHooks defaultSetFinishedHooks()
{
    SetFinishedHooks hooks;
    hooks.titleOf = [](const QString& project, const QString& setId) {
        try {
            if (const auto set = ProjectStore::of(project).setById(setId))
                return set->title;
        } catch (const std::exception& e) {
            qWarning().noquote() << "set-finished notice: cannot read set" << setId << e.what();
        }
        // Reached for an unknown set and after a read error alike; the empty title makes
        // setFinishedNotice show the id, so the notice still appears.
        return QString();
    };
    hooks.markReady = [](const QString& project) { ReadyBadges::instance().mark(project); };
    hooks.cloudSignedIn = [] { return yandex::YandexAccount::instance().signedIn(); };
    hooks.uploadSet = [](const QString& project, const QString& setId) {
        // The ids are parameters, not captures: parameters are copied into the coroutine's frame,
        // while captures would die with this temporary lambda at the first suspension.
        startDetached([](QString p, QString s) -> QCoro::Task<void> {
            co_await yandex::CloudSync::instance().syncProject(p, s);
        }(project, setId),
                      QStringLiteral("backing up a finished set"));
    };
    return hooks;
}

void onSetFinished(const QString& project, const QString& setId, SetStatus status,
                   const SetFinishedHooks& hooks)
{
    if (status != SetStatus::done && status != SetStatus::failed)
        return;
    if (status == SetStatus::done && hooks.markReady)
        hooks.markReady(project);
    if (ClipforgeApp* window = ClipforgeApp::instance()) {
        const QString title = status == SetStatus::done && hooks.titleOf ? hooks.titleOf(project, setId)
                                                                          : QString();
        const bool ru = l10n::uiRu();
        ui::queueNotice(window, setFinishedNotice(status, setId, title, ru), setFinishedNoticeMs);
    }
    // Evaluation stops at the first false, so with automatic upload off the account is not asked.
    // The upload needs no window, unlike the notice.
    if (status == SetStatus::done && AppSettings::instance().autoUpload() && hooks.cloudSignedIn &&
        hooks.cloudSignedIn() && hooks.uploadSet)
        hooks.uploadSet(project, setId);
}

} // namespace ui
