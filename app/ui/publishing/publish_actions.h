#pragma once
// The buttons of a placement on the posting screens (the queue page and its popup, the
// placement window, the video page) as one workflow over the publish queue: a refusal of
// the queue (an outcome that waits for the store) shows as a snack with its sentence, and a
// placement whose earlier post may be out (Placement::sent) is posted again only after the
// user confirmed a question that names what may be out. Nothing here throws.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace publish {
class PublishQueue;
}

namespace ui::publish_actions {

// Retry (`retry`: the placement shows an error) or "Publish now"; true when it was queued.
QCoro::Task<bool> postNow(QPointer<QWidget> anchor, publish::PublishQueue* queue, QString projectDir,
                          QString placementId, bool retry);
// Before a Remove is asked: the refusal as a snack; true when refused.
bool refused(QWidget* anchor, const publish::PublishQueue& queue, const QString& projectDir, const QString& placementId);
// The Remove itself; a refusal that came meanwhile as a snack.
void remove(QWidget* anchor, publish::PublishQueue& queue, const QString& projectDir, const QString& placementId);
// Pause; says so when an outcome is still being saved (a pause does not stop that).
void pause(QWidget* anchor, publish::PublishQueue& queue);

} // namespace ui::publish_actions
