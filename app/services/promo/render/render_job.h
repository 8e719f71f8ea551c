#pragma once
// One job of the render queue: what to run (an ffmpeg argument list, a program with
// arguments or a shell command) and the state of its run. The submission fields never
// change after `RenderQueue::submit`; the run fields are written by the queue only.
#include "app/services/promo/render/render_status.h"
#include "support/json_text.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace core {
class ChildProcess;
} // namespace core
class QTimer;

namespace promo {

class RenderJob : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultTimeout{4 * 3600};
    static constexpr int logTailLines = 80;

    // Submission.
    QString id;
    QString name;
    std::optional<QStringList> args;
    std::optional<QString> program;
    std::optional<QString> command;
    QString workdir;
    QString output;
    QString tag;
    std::chrono::milliseconds timeout = defaultTimeout;
    QMap<QString, QString> env;
    QDateTime createdAt;

    // Run.
    RenderStatus status = RenderStatus::queued;
    QDateTime startedAt;
    QDateTime finishedAt;
    std::optional<int> exitCode;
    QString error;
    qint64 outputSize = 0;
    QString time;
    QString speed;
    QStringList logTail;

    bool isActive() const { return status == RenderStatus::queued || status == RenderStatus::running; }
    bool isFfmpegJob() const { return args && !program; }
    // Whether the job's process has been started and not yet seen to end.
    bool hasProcess() const { return _process != nullptr; }

    // Whole seconds from start to end (or to now while running); 0 before the start.
    qint64 elapsedSec() const;

    // Completes when the job ends or `limit` has passed, whichever comes first.
    QCoro::Task<void> wait(std::chrono::milliseconds limit);

    // The job object of the control API; `position` (1-based among queued jobs) is
    // written only when above 0 and the job is queued.
    support::Json toJson(int position = 0) const;

    // ISO 8601 in UTC with milliseconds: 2025-01-31T14:25:03.123Z.
    static QString isoUtc(const QDateTime& time);

Q_SIGNALS:
    // Fires once, when the job ends.
    void completed();

private:
    friend class RenderQueue;
    // While running.
    core::ChildProcess* _process = nullptr;
    QTimer* _limitTimer = nullptr;
    bool _stop = false;
    bool _completed = false;
};

using RenderJobPtr = std::shared_ptr<RenderJob>;

} // namespace promo
