/*
 * Puts a placement into the posting queue, takes it out, or pauses the queue for a button on a
 * screen, and shows the queue's refusals as snacks. Posting is a coroutine: the refusal is checked
 * first, the user is asked when an earlier post may be out, and only then is the queue called.
 * Nothing is kept here between calls.
 */
#include "app/ui/publishing/publish_actions.h"

#include "app/l10n/tr.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/publishing/publish_queue_texts.h"

namespace ui::publish_actions {

namespace {

QString notQueued()
{
    return l10n::tr(QStringLiteral("Не удалось поставить в очередь сейчас — попробуйте ещё раз."),
                    QStringLiteral("Could not queue it now — try again."));
}

} // namespace

QCoro::Task<bool> postNow(QPointer<QWidget> anchor, publish::PublishQueue* queue, QString projectDir,
                          QString placementId, bool retry)
{
    // refused has shown the reason by then, so this false needs no further message.
    if (refused(anchor.data(), *queue, projectDir, placementId))
        co_return false;
    std::optional<publish::PublishJob> job = queue->jobOf(projectDir, placementId);
    if (!job)
        co_return false;
    // Decides whether the question is asked, and then tells the queue that the user agreed to a
    // second post.
    bool again = !job->placement.sent.isEmpty();
    bool queued = false;
    // Two rounds at most: if the queue turns down an unasked post and the job read afresh has a
    // sent mark, the second round asks and tries again.
    for (int round = 0; round < 2 && !queued; ++round) {
        if (again) {
            const bool yes = co_await ui::confirm(anchor.data(),
                                                  l10n::tr(QStringLiteral("Опубликовать снова?"), QStringLiteral("Post again?")),
                                                  queue_texts::repostText(*job), queue_texts::repostButton(), true,
                                                  ui::EnterPresses::cancel);
            // The anchor can be destroyed while the question is open; the QPointer is then null
            // and nothing is queued.
            if (!yes || !anchor)
                co_return false;
        }
        queued = retry ? queue->retry(projectDir, placementId, again) : queue->publishNow(projectDir, placementId, again);
        if (queued || again)
            break;
        // This machine had sent it already (the store went back): the row says so now, and
        // asks as such a row does.
        job = queue->jobOf(projectDir, placementId);
        if (!job || job->placement.sent.isEmpty() || !anchor)
            break;
        again = true;
    }
    if (!queued && anchor) {
        // Without a refusal only a retry gets the fallback sentence; a failed "Publish now" stays
        // silent here and just returns false.
        const std::optional<QString> why = queue->refusal(projectDir, placementId);
        if (why || retry)
            ui::snack(anchor.data(), why.value_or(notQueued()));
    }
    co_return queued;
}

bool refused(QWidget* anchor, const publish::PublishQueue& queue, const QString& projectDir, const QString& placementId)
{
    const std::optional<QString> why = queue.refusal(projectDir, placementId);
    if (why && anchor)
        ui::snack(anchor, *why);
    return why.has_value();
}

void remove(QWidget* anchor, publish::PublishQueue& queue, const QString& projectDir, const QString& placementId)
{
    if (const std::optional<QString> why = queue.remove(projectDir, placementId); why && anchor)
        ui::snack(anchor, *why);
}

void pause(QWidget* anchor, publish::PublishQueue& queue)
{
    queue.pause();
    // One snack is enough however many such jobs wait, hence the return after the first.
    for (const publish::PublishJob& job : queue.ledger().waitingJobs())
        if (job.life && job.life->posted()) {
            if (anchor)
                ui::snack(anchor, l10n::tr(QStringLiteral("Очередь на паузе. Вышедший пост ещё сохраняется в проект — "
                                                          "пауза этого не останавливает."),
                                           QStringLiteral("The queue is paused. A post that is out is still being saved "
                                                          "to the project — a pause does not stop that.")));
            return;
        }
}

} // namespace ui::publish_actions
