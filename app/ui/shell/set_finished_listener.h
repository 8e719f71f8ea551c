#pragma once
// What happens when the set queue reports that a set's job ended: the ready badge, the
// notice on the main window and the automatic cloud backup.
#include "app/models/set_status.h"

#include <QString>
#include <functional>

namespace ui {

// The notice for a finished set, or the empty text when the status gets none.
// `title` may be empty (the id is shown then).
QString setFinishedNotice(models::SetStatus status, const QString& setId, const QString& title, bool ru);

// The parts the listener reaches; the defaults are the program's own services.
struct SetFinishedHooks {
    std::function<QString(const QString& project, const QString& setId)> titleOf;
    std::function<void(const QString& project)> markReady;
    std::function<bool()> cloudSignedIn;
    std::function<void(const QString& project, const QString& setId)> uploadSet;
};

SetFinishedHooks defaultSetFinishedHooks();

static constexpr int setFinishedNoticeMs = 6000;

// The listener the set queue calls after every job.
void onSetFinished(const QString& project, const QString& setId, models::SetStatus status,
                   const SetFinishedHooks& hooks = defaultSetFinishedHooks());

} // namespace ui
