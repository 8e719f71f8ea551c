/*
 * Builds the queue's strings from values passed in, picking the Russian or English wording at the
 * moment of the call. A returned string does not follow a later language switch, so callers have
 * to ask again. Small texts feed larger ones: the day and time wording goes into the due, plan,
 * missed and published lines, and the plan text into the line of a next placement. The overloads
 * that take a job first check whether its live post is already out, and otherwise hand its
 * placement to the plain overloads. The two questions, before removing and before posting again,
 * choose their wording by how far the post has got.
 */
#include "app/ui/publishing/publish_queue_texts.h"

#include "app/core/local_times.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/services/publish/post_words.h"

#include <QStringList>
#include <cmath>

using namespace core;
using namespace models;

namespace queue_texts {

namespace {

QString quoted(const QString& name)
{
    return l10n::tr(QStringLiteral("«") + name + QStringLiteral("»"), QStringLiteral("“") + name + QStringLiteral("”"));
}

// A video without a title is named by its vid, so the questions do not show empty quotes.
QString nameOf(const publish::PublishJob& job)
{
    return job.video.title.isEmpty() ? job.video.vid : job.video.title;
}

} // namespace

int wholePercent(double fraction)
{
    // The tiny addend makes up for binary rounding: 0.29 * 100 comes out just under 29 and would
    // floor to 28. It is too small to lift a real fraction, so 0.999 still gives 99, and 100
    // appears only when the upload is complete.
    return int(std::floor(fraction * 100 + 1e-9));
}

QString when(const QDateTime& at, const QDate& today)
{
    // Converted to local time before the date is taken, since near midnight the local date can
    // differ from the stored one. With today at 5 March, a time of 6 March 00:10 local gives 1 and
    // reads as tomorrow, even if it is only minutes away. Past days count negative.
    const QDateTime local = core::LocalTimes::local(at);
    const qint64 days = today.daysTo(local.date());
    QString day;
    if (days == 0)
        day = l10n::tr(QStringLiteral("сегодня"), QStringLiteral("today"));
    else if (days == 1)
        day = l10n::tr(QStringLiteral("завтра"), QStringLiteral("tomorrow"));
    else if (days == -1)
        day = l10n::tr(QStringLiteral("вчера"), QStringLiteral("yesterday"));
    else
        day = dayMonthText(local);
    return day + u' ' + timeOfDayText(local);
}

QString timeLeft(std::chrono::seconds left)
{
    // The cast drops the seconds: 119 s gives 1 minute, while 59 s gives 0 and takes the "<1 min"
    // text, as does a negative rest. There is no hour form, so two hours read as ~120 min.
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(left).count();
    if (minutes < 1)
        return l10n::tr(QStringLiteral("ещё <1 мин"), QStringLiteral("<1 min left"));
    return l10n::tr(QStringLiteral("ещё ~%1 мин"), QStringLiteral("~%1 min left")).arg(minutes);
}

QString statusLine(bool current, int queued)
{
    if (!current && queued == 0)
        return l10n::tr(QStringLiteral("Сейчас ничего не выкладывается."), QStringLiteral("Nothing is being posted right now."));
    QStringList pieces;
    if (current)
        pieces << l10n::tr(QStringLiteral("грузится 1"), QStringLiteral("uploading 1"));
    if (queued > 0)
        pieces << l10n::tr(QStringLiteral("в очереди %1"), QStringLiteral("%1 queued")).arg(queued);
    QString line = pieces.join(QStringLiteral(", "));
    // Capitalised after joining because either piece can come first. For counts from zero up, the
    // early return above guarantees at least one piece, so the line has a first character. A
    // leading digit stays as it is.
    line[0] = line[0].toUpper();
    return line;
}

QString nowText(std::optional<double> progress, const std::optional<publish::PublishSpeed>& speed)
{
    QStringList pieces;
    const double value = progress.value_or(0);
    // No progress and a progress of 0 both read as starting, while any positive value shows a
    // number: 0.004 gives 0%. The parentheses are needed because << binds tighter than the
    // conditional operator.
    pieces << (value > 0 ? QString::number(wholePercent(value)) + u'%'
                         : l10n::tr(QStringLiteral("начинаю…"), QStringLiteral("starting…")));
    if (speed && speed->bytesPerSecond > 0)
        pieces << formatBytes(qint64(std::llround(speed->bytesPerSecond)), l10n::uiRu() ? byteUnitsRu() : byteUnitsEn()) +
                      u'/' + l10n::tr(QStringLiteral("с"), QStringLiteral("s"));
    // Tested apart from the rate above: when the rate is zero the speed is left out, but the time
    // left is still shown.
    if (speed)
        pieces << timeLeft(speed->left);
    return l10n::tr(QStringLiteral("Грузится"), QStringLiteral("Uploading")) + QStringLiteral(": ") +
           pieces.join(QStringLiteral(" · "));
}

QString queuedText(int position, const QDateTime& at, const QDate& today)
{
    return l10n::tr(QStringLiteral("№"), QStringLiteral("#")) + QString::number(position) + u' ' +
           l10n::tr(QStringLiteral("в очереди"), QStringLiteral("in line")) + QStringLiteral(" · ") +
           l10n::tr(QStringLiteral("срок"), QStringLiteral("due")) + u' ' + when(at, today);
}

QString failureHeading(const publish::PublishJob& job)
{
    return publish::post_words::failureHeading(job.placement.status, platformOf(job.channel.platform).name());
}

QString attentionText(const QString& error, const QString& heading, const QDateTime& at, const QDate& today)
{
    // A recorded error wins over the missed time; the date arguments are used only when there is
    // no error.
    if (!error.isEmpty())
        return publish::post_words::errorText(error, heading);
    return l10n::tr(QStringLiteral("Срок %1 прошёл, пока Clipforge был закрыт."),
                    QStringLiteral("The time %1 passed while Clipforge was closed."))
        .arg(when(at, today));
}

QString planText(const PlanFacts& facts)
{
    // The order of the checks is the priority: a held post says so even when the queue is also
    // paused, and a pause hides how the post would go out.
    if (facts.held)
        return heldText();
    if (facts.paused)
        return l10n::tr(QStringLiteral("очередь на паузе"), QStringLiteral("the queue is paused"));
    // Both flags have to be set for an automatic plan; with either one off the text falls through
    // to posting by button. Whether the platform schedules by itself matters only inside this
    // branch.
    if (facts.autoPublish && facts.postsByItself) {
        if (facts.platformSchedules)
            return l10n::tr(QStringLiteral("загрузится на %1 за неделю до выхода и выйдет там сам"),
                            QStringLiteral("uploads to %1 a week before and goes out there by itself"))
                .arg(facts.platformName);
        return l10n::tr(QStringLiteral("выложит Clipforge — он должен быть открыт"),
                        QStringLiteral("Clipforge posts it — keep it open"));
    }
    return l10n::tr(QStringLiteral("по кнопке — выкладка по расписанию выключена"),
                    QStringLiteral("by button — scheduled posting is off"));
}

QString nextText(const QDateTime& at, const QDate& today, const PlanFacts& facts)
{
    return when(at, today) + QStringLiteral(" · ") + planText(facts);
}

QString uploadedText(const Placement& p, const QDate& today)
{
    // Here the note replaces the time altogether, whereas for a post that is out it is appended
    // after the time.
    if (!p.pubNote.isEmpty())
        return p.pubNote;
    return l10n::tr(QStringLiteral("выйдет"), QStringLiteral("goes out")) + u' ' + when(p.at, today);
}

QString outText(const Placement& p, const QDate& today)
{
    // Without a recorded publication time the planned time stands in for it.
    QString text = l10n::tr(QStringLiteral("вышел"), QStringLiteral("out")) + u' ' + when(p.publishedAt.value_or(p.at), today);
    if (!p.pubNote.isEmpty())
        text += QStringLiteral(" · ") + p.pubNote;
    return text;
}

QString savingText()
{
    return l10n::tr(QStringLiteral("Опубликован — итог сохраняется…"), QStringLiteral("Posted — the result is being saved…"));
}

QString uploadedText(const publish::PublishJob& job, const QDate& today)
{
    // A live post that is already out takes precedence over whatever the placement still says,
    // because its outcome has not been stored yet.
    return job.life && job.life->posted() ? savingText() : uploadedText(job.placement, today);
}

QString outText(const publish::PublishJob& job, const QDate& today)
{
    return job.life && job.life->posted() ? savingText() : outText(job.placement, today);
}

QString summaryText(const publish::PublishOverview& o)
{
    QString text = l10n::tr(QStringLiteral("Загружены и ждут выхода: %1 · вышли за неделю: %2"),
                            QStringLiteral("Uploaded and waiting: %1 · out this week: %2"))
                       .arg(o.uploaded.size())
                       .arg(o.published.size());
    qsizetype saving = 0;
    for (const QList<publish::PublishJob>* list : {&o.uploaded, &o.published})
        for (const publish::PublishJob& job : *list)
            saving += job.life && job.life->posted();
    if (saving > 0)
        text += QStringLiteral(" · ") + l10n::tr(QStringLiteral("итог сохраняется: %1"),
                                                 QStringLiteral("result being saved: %1"))
                                            .arg(saving);
    return text;
}

QString mayBeOutText(const Placement& p)
{
    // Both conditions are needed: a placement with any other status gives an empty text even if
    // something was sent.
    if (p.status != PlacementStatus::planned || p.sent.isEmpty())
        return {};
    return l10n::tr(QStringLiteral("возможно, уже вышел — проверьте канал"), QStringLiteral("may be out — check the channel"));
}

QString heldText()
{
    return l10n::tr(QStringLiteral("ждёт разрешения — пришёл с папкой проекта, сам не выйдет"),
                    QStringLiteral("held — came with the project's folder, not posted until you allow it"));
}

QString repostText(const publish::PublishJob& job)
{
    const Placement& p = job.placement;
    // The row may know where the post is (this computer sent it, and the platform answered).
    const bool linked = !publish::post_words::sentHereLink(p.error).isEmpty();
    // All three values go into one arg() call, which fills the markers in a single pass. A title
    // that itself contains "%2" therefore stays as written; chained calls would replace it.
    QString text = linked ? l10n::tr(QStringLiteral("%1 уже вышел в %2: этот компьютер отправил %3, и площадка ответила "
                                                    "ссылкой на пост."),
                                     QStringLiteral("%1 is already out on %2: this computer sent %3, and the platform "
                                                    "answered with the post's link."))
                                .arg(quoted(nameOf(job)), job.channel.label(), publish::post_words::stepText(p.sent))
                          : l10n::tr(QStringLiteral("%1, возможно, уже вышел в %2: Clipforge отправил %3, а итог неизвестен."),
                                     QStringLiteral("%1 may already be out on %2: Clipforge sent %3, and the outcome is "
                                                    "unknown."))
                                .arg(quoted(nameOf(job)), job.channel.label(), publish::post_words::stepText(p.sent));
    // The error is put into its own sentence before being appended, so percent signs in the text
    // built so far are not scanned again.
    if (!p.error.isEmpty())
        text += u' ' + l10n::tr(QStringLiteral("В строке: %1"), QStringLiteral("The row says: %1"))
                           .arg(publish::post_words::errorText(p.error, failureHeading(job)));
    return text + QStringLiteral("\n\n") +
           l10n::tr(QStringLiteral("Проверьте канал: если пост там есть, новая публикация его повторит."),
                    QStringLiteral("Check the channel first: if the post is there, posting again puts it out twice."));
}

QString repostButton()
{
    return l10n::tr(QStringLiteral("Опубликовать снова"), QStringLiteral("Post again"));
}

QString removeText(const publish::PublishJob& job, bool uploadingNow)
{
    const QString name = quoted(nameOf(job));
    // Tested before the placement's status, because a post that may be out must not be described
    // as simply skipped. Once its stage is recorded this no longer applies, and the cases below
    // decide.
    if (job.life && job.life->mayBeOut() && job.life->stage != publish::PostStage::recorded)
        return l10n::tr(QStringLiteral("%1, возможно, уже в %2: Clipforge отправил %3. Отправка прервётся, а размещение "
                                       "останется в очереди с пометкой «проверьте канал» — не «Пропущен»."),
                        QStringLiteral("%1 may already be on %2: Clipforge sent %3. The sending stops, and the placement "
                                       "stays with a “check the channel” mark — not “Skipped”."))
            .arg(name, job.channel.label(), publish::post_words::stepText(job.life->sent));
    // An uploaded placement is already with the platform, so the text promises only an end to the
    // checking, not that the post is stopped. The uploadingNow flag plays no part here.
    if (job.placement.status == PlacementStatus::scheduled) {
        const QString platform = platformOf(job.channel.platform).name();
        return l10n::tr(QStringLiteral("%1 уже загружен на %2. Clipforge перестанет проверять, вышел ли он, и отметит его "
                                       "вышедшим. Если там он не вышел — поменяйте статус в календаре."),
                        QStringLiteral("%1 is already uploaded to %2. Clipforge stops checking whether it is out and marks it "
                                       "as published. If it is not out there, change the status in the calendar."))
            .arg(name, platform);
    }
    // Joined in front of the finished sentence rather than passed as a marker; it is empty when
    // nothing is uploading, and the wording carries its own trailing space.
    const QString stops =
        uploadingNow ? l10n::tr(QStringLiteral("Загрузка прервётся. "), QStringLiteral("The upload stops. ")) : QString();
    return stops +
           l10n::tr(QStringLiteral("%1 не уйдёт в %2: Clipforge больше не будет его выкладывать и повторять. В календаре "
                                   "размещение останется зачёркнутым («Пропущен») — вернуть его можно в окне размещения."),
                    QStringLiteral("%1 will not go to %2: Clipforge stops posting and retrying it. The placement stays struck "
                                   "through in the calendar (“Skipped”) — you can bring it back in its window."))
               .arg(name, job.channel.label());
}

QString buttonTip(bool busy, std::optional<double> progress, int queued, bool paused)
{
    // The running job is counted in here, since it has no percentage to show: with two more
    // waiting the tip says 3 queued. Returning here also guarantees that progress holds a positive
    // value where it is dereferenced below.
    if (busy && !(progress && *progress > 0)) // 0: the upload has not reported yet
        return l10n::tr(QStringLiteral("Выкладка в каналы: в очереди %1"), QStringLiteral("Posting to channels: %1 queued"))
            .arg(queued + 1);
    if (busy) {
        QString tip = l10n::tr(QStringLiteral("Выкладка в каналы"), QStringLiteral("Posting to channels")) +
                      QStringLiteral(": ") + QString::number(std::lround(*progress * 100)) + u'%';
        // Beside a percentage only the jobs behind the running one are counted, and the part is
        // dropped when there are none.
        if (queued > 0)
            tip += QStringLiteral(" · ") + l10n::tr(QStringLiteral("ещё"), QStringLiteral("more")) + u' ' +
                   QString::number(queued);
        return tip;
    }
    // Reached only when nothing is running, so an upload still in progress during a pause keeps
    // showing its progress.
    if (paused)
        return l10n::tr(QStringLiteral("Очередь выкладки на паузе"), QStringLiteral("The posting queue is paused"));
    return l10n::tr(QStringLiteral("Очередь выкладки"), QStringLiteral("Posting queue"));
}

} // namespace queue_texts
