#pragma once
// The program-wide serial runner of media work: ffmpeg argument lists, programs and
// shell commands run strictly one at a time, each with its time limit, tag, progress
// and output tail. Listeners are notified (changed()) on submission, start, end and
// once a second while a job runs. Nothing survives a restart.
#include "app/services/promo/render/render_job.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace promo {

class RenderControlApi;
struct OutputPiece;

// The named arguments of RenderQueue::submit.
struct RenderSubmitOptions {
    std::optional<QString> command;
    QMap<QString, QString> env;
    QString output;
    std::optional<QString> program;
    std::chrono::milliseconds timeout = RenderJob::defaultTimeout;
};

class RenderQueue : public QObject {
    Q_OBJECT
public:
    using FfmpegLookup = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Options {
        // Where the real ffmpeg is; MediaTools::ffmpeg when not given.
        FfmpegLookup ffmpeg;
        // Finished jobs kept in the list.
        int keepFinished = 200;
    };

    using SubmitOptions = RenderSubmitOptions;

    static RenderQueue& instance();
    explicit RenderQueue(Options options, QObject* parent = nullptr);
    RenderQueue() : RenderQueue(Options{}) {}
    ~RenderQueue() override;

    // Adds a job and returns it at once (already running on an idle queue). Throws
    // std::invalid_argument "exactly one of args or command" unless exactly one of
    // `args` and `options.command` is given.
    RenderJobPtr submit(std::optional<QStringList> args, const QString& workdir, const QString& name,
                        const QString& tag, SubmitOptions options = {});

    // Stops a queued or running job; a running one has its process tree ended and the
    // call waits for that. Finished jobs are left alone.
    QCoro::Task<void> cancel(RenderJobPtr job, QString why = QStringLiteral("canceled"));
    // Cancels the queued jobs of the tag first (so none of them starts), then the
    // running ones. An empty tag does nothing.
    QCoro::Task<void> cancelTag(QString tag, QString why = QStringLiteral("set stopped"));
    // Cancels the tag's jobs as cancelTag does and closes the tag until openTag: a job
    // submitted with it meanwhile ends canceled at once with `why` and never runs. The set
    // queue closes a set's tag when its agent run ends, since the agent's tools may
    // deliver a request after that.
    QCoro::Task<void> closeTag(QString tag, QString why);
    void openTag(const QString& tag) { _closedTags.remove(tag); }
    // Cancels every queued or running job in turn (the quit sequence, "app closed").
    QCoro::Task<void> cancelAll(QString why = QStringLiteral("app closed"));
    // Cancels the jobs of a project whose folder went (moved, renamed or deleted), queued
    // ones first, with `projectLostError`: those whose folder, output or one of whose
    // arguments lies in `folder` or `realFolder` (the real path it had), and those tagged
    // for one of its sets ("<folder>::<set>"), so that the others' jobs go on. The program's
    // queue does it for every project data::LostProjects reports.
    QCoro::Task<void> cancelProject(QString folder, QString realFolder);
    static constexpr const char* projectLostError = "project folder moved";

    QList<RenderJobPtr> jobs() const { return _jobs; }
    QList<RenderJobPtr> waiting() const { return withStatus(RenderStatus::queued); }
    QList<RenderJobPtr> running() const { return withStatus(RenderStatus::running); }
    int positionOf(const RenderJobPtr& job) const;
    RenderJobPtr byId(const QString& id) const;

    // Base address of the loopback control API, "http://127.0.0.1:<port>/<token>"; starts
    // the server on the first call. Empty when the server cannot be started.
    QCoro::Task<QString> address();
    // The real ffmpeg's path as the queue finds it, or the empty text.
    QCoro::Task<QString> ffmpegPath();

    // Pieces of the algorithm, public for their tests.
    static QStringList hardenFfmpegArgs(const QStringList& args);
    static QString absoluteResultPath(const QString& path, const QString& workdir);
    static QString ffmpegOutputOf(const QStringList& args, const QString& workdir);
    static QString newJobId(const QDateTime& now);
    // "timeout <whole minutes> min — job stopped"; under a minute "timeout <seconds> s — job stopped".
    static QString timeoutMessage(std::chrono::milliseconds limit);
    // A job's error as the interface shows it: the time-limit message and a full disk in the
    // interface's language, any other text as it stands. The stored error stays English,
    // since agents read it through the control server.
    static QString shownError(const QString& error);
    // Handles complete output text of a job (progress values and log tail).
    static void addOutput(RenderJob& job, const QString& text);
    // Handles pieces of a job's output: a progress piece sets `time` and `speed`, any other
    // goes to the log tail ("…" after a cut one).
    static void addPieces(RenderJob& job, const QList<OutputPiece>& pieces);
    // The failure message of the result check, or the empty text when it passes
    // (outputSize is set then).
    // An output name with a numbered pattern counts as present when files of the pattern
    // exist; their sizes add up.
    static QString checkOutput(RenderJob& job);
    static QFileInfoList patternFiles(const QString& output);

Q_SIGNALS:
    void changed();

private:
    QList<RenderJobPtr> withStatus(RenderStatus status) const;
    // Cancels the active jobs `match` picks, the queued ones first so that none starts.
    using JobMatch = std::function<bool(const RenderJob&)>;
    QCoro::Task<void> cancelWhere(JobMatch match, QString why);
    void _trim();
    void _pump();
    QCoro::Task<void> _run(RenderJobPtr job);
    void _finish(const RenderJobPtr& job, RenderStatus status, const QString& message);
    void _timeLimitPassed(const RenderJobPtr& job);

    Options _options;
    QList<RenderJobPtr> _jobs;
    QTimer _ticker;
    std::unique_ptr<RenderControlApi> _api;
    QHash<QString, QString> _closedTags; // tag -> why its late jobs end
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace promo
