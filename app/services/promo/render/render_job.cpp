/*
 * Works out what a render job reports about itself: its running time, the wait for its end and its
 * JSON form. The JSON is a snapshot that leaves out members without meaning in the current state.
 */
#include "app/services/promo/render/render_job.h"

#include "support/json.h"

#include <qcoro/qcorosignal.h>

namespace promo {

qint64 RenderJob::elapsedSec() const
{
    if (!startedAt.isValid())
        return 0;
    const QDateTime end = finishedAt.isValid() ? finishedAt : QDateTime::currentDateTime();
    // Division drops the fraction, so 2900 ms give 2. The lower bound covers a system clock set
    // back during the run.
    return std::max<qint64>(0, startedAt.msecsTo(end) / 1000);
}

QCoro::Task<void> RenderJob::wait(std::chrono::milliseconds limit)
{
    // The signal fires once, so waiting after the end would last the whole limit; the flag answers
    // at once instead.
    if (_completed || limit.count() <= 0)
        co_return;
    co_await qCoro(this, &RenderJob::completed, limit);
}

QString RenderJob::isoUtc(const QDateTime& time)
{
    // QDateTime holds milliseconds, so the microsecond digits are always zero and left out.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

support::Json RenderJob::toJson(int position) const
{
    using support::toJson;
    support::Json o = support::Json::object();
    o["id"] = toJson(id);
    o["name"] = toJson(name);
    o["status"] = toJson(renderStatusName(status));
    // The caller supplies the position because the job does not know its place among the others.
    if (position > 0 && status == RenderStatus::queued)
        o["position"] = position;
    if (program)
        o["program"] = toJson(*program);
    if (args)
        o["args"] = toJson(*args);
    if (command)
        o["command"] = toJson(*command);
    o["workdir"] = toJson(workdir);
    o["output"] = toJson(output);
    o["tag"] = toJson(tag);
    o["created_at"] = toJson(isoUtc(createdAt));
    if (startedAt.isValid())
        o["started_at"] = toJson(isoUtc(startedAt));
    if (finishedAt.isValid())
        o["finished_at"] = toJson(isoUtc(finishedAt));
    o["elapsed_sec"] = elapsedSec();
    if (status == RenderStatus::running)
        o["progress"] = {{"time", toJson(time)}, {"speed", toJson(speed)}};
    if (exitCode)
        o["exit_code"] = *exitCode;
    if (!error.isEmpty())
        o["error"] = toJson(error);
    if (status == RenderStatus::done && !output.isEmpty())
        o["output_size"] = outputSize;
    if (status == RenderStatus::failed || status == RenderStatus::canceled)
        o["log_tail"] = toJson(logTail.mid(std::max<qsizetype>(0, logTail.size() - 30)));
    return o;
}

} // namespace promo
