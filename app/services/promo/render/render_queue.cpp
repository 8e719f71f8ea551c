/*
 * Runs render jobs one after another as child processes and keeps a bounded list of finished ones.
 * submit() appends a job and _pump() starts the oldest queued one; _run() prepares the command,
 * feeds the output to the job's log and judges the result, and _finish() records the end and pumps
 * again. Cancelling a running job or passing its time limit sets a stop flag and kills the process
 * tree, after which _run() does the finishing. The state has no locks, so calls belong on the
 * queue's own thread. Coroutines test a shared flag after awaits, since the queue may be gone.
 */
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/render/tool_words.h"

#include "app/core/child_process.h"
#include "app/core/detached.h"
#include "app/core/platform/console.h"
#include "app/core/platform/process_tree.h"
#include "app/core/shell_env.h"
#include "app/data/failure_reason.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/render/output_lines.h"
#include "app/services/promo/render/render_control_api.h"
#include "support/regex.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <limits>
#include <stdexcept>

using namespace core;

namespace promo {

namespace {

constexpr int logLineMax = 500;

RenderQueue::FfmpegLookup defaultFfmpegLookup()
{
    return []() { return MediaTools::ffmpeg(); };
}

// Program (the system's shell by its full path) and arguments of a shell command job.
std::pair<QString, QStringList> shellCommand(const QString& command)
{
    platform::SystemCommand shell = platform::shellCommand(command);
    return {std::move(shell.program), std::move(shell.arguments)};
}

// Decodes one output stream as UTF-8 and cuts it into pieces as it arrives.
struct OutputStream {
    // The decoder keeps its state between chunks, so a character whose bytes are split over two
    // chunks still comes out whole.
    QStringDecoder decoder{QStringDecoder::Utf8};
    OutputLines lines{logLineMax};

    // The pieces the chunk completes. Invalid UTF-8 drops the chunk.
    QList<OutputPiece> take(const QByteArray& chunk)
    {
        if (chunk.isEmpty())
            return {};
        const QString text = decoder.decode(chunk);
        if (decoder.hasError()) {
            // A new decoder starts without the error and without bytes left from a half-read
            // character, so the next chunk is judged on its own.
            decoder = QStringDecoder(QStringDecoder::Utf8);
            return {};
        }
        return lines.add(text);
    }

    // To be called once the stream has ended, for text left without a line end.
    QList<OutputPiece> rest() { return lines.finish(); }
};

} // namespace

RenderQueue& RenderQueue::instance()
{
    // A static pointer rather than a static object: program exit does not run the queue's
    // destructor.
    static RenderQueue* queue = [] {
        auto* made = new RenderQueue(Options{});
        connect(&data::LostProjects::instance(), &data::LostProjects::lost, made,
                [made](const QString& folder, const QString& realFolder) {
                    startDetached(made->cancelProject(folder, realFolder), QStringLiteral("ending a lost project's jobs"));
                });
        return made;
    }();
    return *queue;
}

RenderQueue::RenderQueue(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options))
{
    if (!_options.ffmpeg)
        _options.ffmpeg = defaultFfmpegLookup();
    // One tick a second lets views refresh the elapsed time of a running job. _pump() starts the
    // ticker, and it stops itself at the first tick that finds nothing running.
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, [this] {
        if (running().isEmpty())
            _ticker.stop();
        else
            Q_EMIT changed();
    });
}

RenderQueue::~RenderQueue()
{
    // Runs still under way notice this when they resume and touch nothing more.
    *_alive = false;
    // Kills at once without awaiting anything, because the coroutines that would see the processes
    // end are told to stop.
    for (const auto& job : _jobs)
        if (job->_process && job->_process->pid() > 0)
            platform::killProcessTreeNow(job->_process->pid());
}

RenderJobPtr RenderQueue::submit(std::optional<QStringList> args, const QString& workdir, const QString& name,
                                 const QString& tag, SubmitOptions options)
{
    // _run() relies on this: a job without a command has an argument list it can dereference.
    if (args.has_value() == options.command.has_value())
        throw std::invalid_argument("exactly one of args or command");
    // Lists that begin with the tool's name are accepted too: "ffmpeg -i a.mp4 b.mp4" is kept as
    // "-i a.mp4 b.mp4", as _run() supplies the program. With a program of its own the list stays
    // untouched.
    if (args && !options.program && !args->isEmpty() && args->first() == u"ffmpeg")
        args->removeFirst();

    auto job = std::make_shared<RenderJob>();
    job->args = std::move(args);
    job->program = options.program;
    job->command = options.command;
    job->workdir = workdir;
    // An output named by the caller wins; otherwise it is guessed from the arguments of an ffmpeg
    // job. When it stays empty, the exit code alone decides whether the run succeeded.
    if (!options.output.isEmpty())
        job->output = absoluteResultPath(options.output, workdir);
    else if (job->isFfmpegJob())
        job->output = ffmpegOutputOf(*job->args, workdir);
    job->createdAt = QDateTime::currentDateTime();
    job->id = newJobId(job->createdAt);
    if (!name.isEmpty())
        job->name = name;
    else if (job->program)
        job->name = *job->program;
    else
        job->name = job->args ? QStringLiteral("ffmpeg") : QStringLiteral("command");
    job->tag = tag;
    job->timeout = options.timeout;
    job->env = options.env;

    _jobs.append(job);
    // A job for a closed tag is recorded and ended at once with the reason given at closing. The
    // caller gets a job in its final state and no process is started.
    if (const auto closed = _closedTags.constFind(tag); closed != _closedTags.constEnd()) {
        job->_stop = true;
        _finish(job, RenderStatus::canceled, *closed);
        return job;
    }
    _trim();
    Q_EMIT changed();
    _pump();
    return job;
}

QList<RenderJobPtr> RenderQueue::withStatus(RenderStatus status) const
{
    QList<RenderJobPtr> out;
    for (const auto& job : _jobs)
        if (job->status == status)
            out.append(job);
    return out;
}

// Counts from 1 in the order of submission: with one job running and two queued behind it, the
// queued ones are 1 and 2. A job that is not queued or not in the list gives 0.
int RenderQueue::positionOf(const RenderJobPtr& job) const
{
    if (!job || job->status != RenderStatus::queued)
        return 0;
    int position = 0;
    for (const auto& other : _jobs) {
        if (other->status == RenderStatus::queued)
            ++position;
        if (other == job)
            return position;
    }
    return 0;
}

RenderJobPtr RenderQueue::byId(const QString& id) const
{
    for (const auto& job : _jobs)
        if (job->id == id)
            return job;
    return nullptr;
}

QStringList RenderQueue::hardenFfmpegArgs(const QStringList& args)
{
    // The additions go in front of the caller's arguments: "-i a.mp4 b.mp4" becomes "-nostdin -y
    // -hide_banner -i a.mp4 b.mp4". Without -nostdin or an answer on overwriting, ffmpeg could
    // expect input that nobody gives. A caller's -n is respected, so -y is not added beside it.
    QStringList out;
    if (!args.contains(u"-nostdin"))
        out << QStringLiteral("-nostdin");
    if (!args.contains(u"-y") && !args.contains(u"-n"))
        out << QStringLiteral("-y");
    if (!args.contains(u"-hide_banner"))
        out << QStringLiteral("-hide_banner");
    return out + args;
}

QString RenderQueue::absoluteResultPath(const QString& path, const QString& workdir)
{
    if (path.isEmpty())
        return {};
    static const support::Regex drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
#ifndef Q_OS_WIN
    if (drive.test(path)) // a Windows path has no meaning here: kept as given
        return path;
#endif
    // A relative path counts from the job's folder, not from this program's: "../b.mp4" in "/w/x"
    // gives "/w/b.mp4".
    const QString joined = path.startsWith(u'/') || drive.test(path) ? path : workdir + u'/' + path;
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(joined).absoluteFilePath()));
}

QString RenderQueue::ffmpegOutputOf(const QStringList& args, const QString& workdir)
{
    // Without an input the last argument need not be a file, as in "-version". Options, "-", pipes
    // and addresses with "://" are passed over below, since there is no local file to check
    // afterwards.
    if (args.isEmpty() || !args.contains(u"-i"))
        return {};
    const QString& last = args.last();
    if (last == u"-" || last.startsWith(u'-') || last.contains(u"://") || last.startsWith(u"pipe:"))
        return {};
    return absoluteResultPath(last, workdir);
}

QString RenderQueue::newJobId(const QDateTime& now)
{
    // The bound gives 0 to 65535, which fits four hexadecimal digits. They tell apart jobs made in
    // the same second, as in "20250131-142503-0a3f".
    const quint32 random = QRandomGenerator::system()->bounded(65536u);
    return now.toString(QStringLiteral("yyyyMMdd-HHmmss-"))
        + QStringLiteral("%1").arg(random, 4, 16, QLatin1Char('0'));
}

QString RenderQueue::timeoutMessage(std::chrono::milliseconds limit)
{
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
    // Whole minutes are written from one minute up, with the rest dropped: 45 s reads "45 s" and
    // 90 s reads "1 min". shownError() parses this wording and _run() looks for its first word, so
    // the three must change together.
    if (minutes == 0) {
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return QStringLiteral("timeout %1 s — job stopped").arg(seconds);
    }
    return QStringLiteral("timeout %1 min — job stopped").arg(minutes);
}

QString RenderQueue::shownError(const QString& error)
{
    // Errors are stored in English and put into the interface language when shown. The pattern has
    // to match timeoutMessage() to the letter, or a timeout falls through to the general wording
    // below.
    static const QRegularExpression timeout(QStringLiteral("^timeout (\\d+) (s|min) — job stopped$"));
    if (error == QLatin1String(projectLostError))
        return data::ProjectStore::folderLostText();
    const QRegularExpressionMatch match = timeout.match(error);
    if (!match.hasMatch())
        return toolWords(data::failureReason(error), {}); // after the caller's "Render failed: "
    const QString amount = match.captured(1);
    if (match.captured(2) == u"s")
        return l10n::tr(QStringLiteral("время вышло: %1 с — задание остановлено"),
                        QStringLiteral("timeout %1 s — job stopped")).arg(amount);
    return l10n::tr(QStringLiteral("время вышло: %1 мин — задание остановлено"),
                    QStringLiteral("timeout %1 min — job stopped")).arg(amount);
}

void RenderQueue::addOutput(RenderJob& job, const QString& text)
{
    // For text that is complete in itself: finish() also hands out a last line without a line end,
    // which a running stream would hold back.
    OutputLines lines(logLineMax);
    QList<OutputPiece> pieces = lines.add(text);
    pieces += lines.finish();
    addPieces(job, pieces);
}

void RenderQueue::addPieces(RenderJob& job, const QList<OutputPiece>& pieces)
{
    static const support::Regex timeRe(QStringLiteral("time=\\s*(\\S+)"));
    static const support::Regex speedRe(QStringLiteral("speed=\\s*(\\S+)"));
    for (const OutputPiece& piece : pieces) {
        // A line with "time=" updates the progress and stays out of the log, so ffmpeg's frequent
        // status lines do not push out its messages. "time=00:00:04.00 speed=2.1x" sets
        // "00:00:04.00" and "2.1x"; without a speed the earlier one stays.
        if (const auto m = timeRe.match(piece.text); m.hasMatch()) {
            job.time = m.captured(1);
            if (const auto s = speedRe.match(piece.text); s.hasMatch())
                job.speed = s.captured(1);
            continue;
        }
        job.logTail.append(piece.cut ? piece.text + QStringLiteral("…") : piece.text);
        // One line goes for each one added, so the log holds at most 80, and the oldest go first.
        if (job.logTail.size() > RenderJob::logTailLines)
            job.logTail.removeFirst();
    }
}

// The files of an output name with ffmpeg's numbered pattern ("f%03d.png", "seg%d.ts",
// "v%v.m3u8"); empty when the name holds no such pattern.
QFileInfoList RenderQueue::patternFiles(const QString& output)
{
    // "%%" stands first among the choices, so "%%d" is read as a literal percent sign and a "d",
    // not as a number.
    static const support::Regex conversion(QStringLiteral("%%|%0?\\d*d|%v"));
    const QFileInfo info(output);
    const QString name = info.fileName();
    bool numbered = false;
    QString pattern = QStringLiteral("^");
    qsizetype from = 0;
    for (const support::RegexMatch& m : conversion.matchAll(name)) {
        // Text between the conversions is escaped, so the dot in "f%03d.png" matches a dot alone;
        // the whole name becomes "^f\d+\.png$".
        pattern += QRegularExpression::escape(name.mid(from, m.start() - from));
        const QString c = m.captured();
        numbered = numbered || c != u"%%";
        pattern += c == u"%%" ? QStringLiteral("%") : c == u"%v" ? QStringLiteral(".+") : QStringLiteral("\\d+");
        from = m.end();
    }
    // A name with just "%%" is an ordinary file name, so no folder is searched for it.
    if (!numbered)
        return {};
    pattern += QRegularExpression::escape(name.mid(from)) + u'$';
    const QRegularExpression re(pattern);
    QFileInfoList out;
    for (const QFileInfo& file : info.dir().entryInfoList(QDir::Files))
        if (re.match(file.fileName()).hasMatch())
            out << file;
    return out;
}

// Returns the empty text when the result is good and the problem otherwise. A clean exit code is
// not enough: the file has to exist, hold data and have been written during this run.
QString RenderQueue::checkOutput(RenderJob& job)
{
    QFileInfoList files{QFileInfo(job.output)};
    // The exact name is tried first, so a file that really has "%d" in its name is found without
    // the pattern.
    if (!files.first().exists())
        files = patternFiles(job.output);
    if (files.isEmpty())
        return QStringLiteral("result file not found: ") + job.output;
    // Two seconds of leeway, because some file systems store modification times coarsely and a new
    // file may seem older than the start.
    const QDateTime earliest = job.startedAt.addSecs(-2);
    qint64 total = 0;
    qint64 size = 0;
    bool fresh = false;
    for (const QFileInfo& info : files) {
        total += info.size();
        if (info.lastModified() >= earliest) {
            fresh = true;
            // Only files written by this run count for the reported size. With three old segments
            // and two new ones of 10 bytes each, outputSize is 20.
            size += info.size();
        }
    }
    if (total == 0)
        return QStringLiteral("result file is empty: ") + job.output;
    // Reached when there is data, but all of it in older files, such as a result left by an
    // earlier job under the same name.
    if (!fresh || size == 0)
        return QStringLiteral("result file was not written by this job: ") + job.output;
    job.outputSize = size;
    return {};
}

void RenderQueue::_trim()
{
    int finished = 0;
    for (const auto& job : _jobs)
        if (renderStatusFinished(job->status))
            ++finished;
    // The list is in order of submission, so the earliest submitted of the finished jobs go first;
    // queued and running ones are stepped over. A dropped job lives on while someone else holds
    // its pointer.
    for (auto it = _jobs.begin(); finished > _options.keepFinished && it != _jobs.end();) {
        if (renderStatusFinished((*it)->status)) {
            it = _jobs.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

void RenderQueue::_pump()
{
    // This test is what keeps the queue to one job at a time.
    if (!running().isEmpty())
        return;
    for (const auto& job : _jobs) {
        if (job->status != RenderStatus::queued)
            continue;
        // The status changes before the signal and before the run, so a _pump() reached from
        // either finds a job running and returns. The start time is taken here too, so elapsed
        // time includes the preparation.
        job->status = RenderStatus::running;
        job->startedAt = QDateTime::currentDateTime();
        _ticker.start();
        Q_EMIT changed();
        startDetached(_run(job), QStringLiteral("render job"));
        // Leaves the loop at once, since the run may already have finished and changed the list
        // being walked.
        return;
    }
}

// Takes the job by value, so that it stays alive in this coroutine even if the list drops it.
QCoro::Task<void> RenderQueue::_run(RenderJobPtr job)
{
    const std::shared_ptr<bool> alive = _alive;
    QString failure;
    try {
        EnvMap extra = job->env;
        // Inserted after the job's own variables, so a submitted value under this name is replaced
        // by the real id.
        extra.insert(QStringLiteral("CF_RENDER_JOB"), job->id);
        co_await ShellEnv::path();
        if (!*alive)
            co_return;

        ChildSpec spec;
        spec.workingDir = job->workdir;
        spec.environment = ShellEnv::processEnvironment(extra, false, true);
        if (job->command) {
            std::tie(spec.program, spec.arguments) = shellCommand(*job->command);
        } else if (job->program) {
            spec.program = *job->program;
            // submit() guarantees the list here, because this job has no command.
            spec.arguments = *job->args;
        } else {
            const std::optional<QString> ffmpeg = co_await _options.ffmpeg();
            if (!*alive)
                co_return;
            if (!ffmpeg || ffmpeg->isEmpty()) {
                // Returning from inside the try block is enough, as no process exists yet.
                _finish(job, RenderStatus::failed,
                        QStringLiteral("ffmpeg not found — install it (Clipforge → Components)"));
                co_return;
            }
            spec.program = *ffmpeg;
            spec.arguments = hardenFfmpegArgs(*job->args);
        }
        // A cancel during preparation finds no process to kill and merely sets the flag and the
        // reason; the job is ended here on its behalf.
        if (job->_stop) { // canceled while the run was being prepared
            _finish(job, RenderStatus::canceled, job->error.isEmpty() ? QStringLiteral("canceled") : job->error);
            co_return;
        }

        ChildProcess child(spec);
        OutputStream out;
        OutputStream err;
        // The handler holds the child and both streams by reference. They live in this coroutine's
        // frame, so the connection must not be used beyond it. The two streams are decoded apart,
        // as mixing their chunks could break characters and lines.
        connect(&child, &ChildProcess::activity, this, [&] {
            addPieces(*job, out.take(child.takeAll(ChildProcess::Stream::out)));
            addPieces(*job, err.take(child.takeAll(ChildProcess::Stream::err)));
        });
        // A plain pointer into this frame, set before the start so that a cancel can reach the
        // process as soon as it has an id. It has to be cleared before the child goes away.
        job->_process = &child;
        const bool started = co_await child.start();
        if (!*alive)
            co_return;
        if (!started) {
            job->_process = nullptr;
            throw std::runtime_error(child.errorString().toStdString());
        }
        // A tool that reads its input meets the end of it instead of waiting for text that will
        // not come.
        child.closeWriteChannel();
        // A cancel that came before the process had an id could kill nothing, so it is done now.
        // The code then goes on to the normal wait, which collects the output and the exit code.
        if (job->_stop) { // a cancel came while the process was starting
            co_await platform::killProcessTree(child.pid());
            if (!*alive)
                co_return;
        }

        // The limit counts from the started process, not from startedAt, so time spent looking up
        // ffmpeg is not charged to it.
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [this, job] { _timeLimitPassed(job); });
        // A timer runs at most INT_MAX milliseconds; a longer limit is that long.
        limit.start(std::min(job->timeout, std::chrono::milliseconds(std::numeric_limits<int>::max())));
        job->_limitTimer = &limit;

        co_await child.waitFinished();
        if (!*alive)
            co_return;
        // Stopped before the result is judged, so a late timeout cannot turn a finished run into a
        // failed one.
        limit.stop();
        job->_limitTimer = nullptr;
        job->_process = nullptr;
        // Takes what arrived after the last notification and then the unfinished last lines. It
        // has to precede _finish(), which searches the log for the cause of a failure.
        addPieces(*job, out.take(child.takeAll(ChildProcess::Stream::out)));
        addPieces(*job, out.rest());
        addPieces(*job, err.take(child.takeAll(ChildProcess::Stream::err)));
        addPieces(*job, err.rest());
        // The streams are declared after the child and so are destroyed before it; the handler
        // must not be called in between.
        child.disconnect(this);

        // A process ended by a signal has no exit code of its own: never "done".
        const int code = child.crashed() && child.exitCode() == 0 ? -1 : child.exitCode();
        job->exitCode = code;
        // The stop flag is tested before the exit code, since a killed process usually reports a
        // failure of its own. The error's first word tells a time limit, which counts as failed,
        // from a cancel, so a cancel reason must not begin with "timeout".
        if (job->_stop) {
            const bool timedOut = job->error.startsWith(u"timeout");
            _finish(job, timedOut ? RenderStatus::failed : RenderStatus::canceled,
                    job->error.isEmpty() ? QStringLiteral("canceled") : job->error);
        } else if (code != 0) {
            _finish(job, RenderStatus::failed, QStringLiteral("process exited with code %1").arg(code));
        } else if (!job->output.isEmpty()) {
            const QString problem = checkOutput(*job);
            _finish(job, problem.isEmpty() ? RenderStatus::done : RenderStatus::failed, problem);
        } else {
            _finish(job, RenderStatus::done, {});
        }
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Both pointers led to objects of the try block, which are destroyed by the time this line
    // runs.
    job->_process = nullptr;
    job->_limitTimer = nullptr;
    _finish(job, RenderStatus::failed, QStringLiteral("did not start: ") + failure);
}

void RenderQueue::_timeLimitPassed(const RenderJobPtr& job)
{
    // Nothing is left to stop once the job has ended or its process is gone.
    if (job->status != RenderStatus::running || !job->_process)
        return;
    // The message and the flag are set before the kill, because _run() reads both when it sees the
    // process end.
    job->error = timeoutMessage(job->timeout);
    job->_stop = true;
    startDetached(platform::killProcessTree(job->_process->pid()), QStringLiteral("render time limit"));
}

namespace {

// Whether the tool's last lines say that a write ran out of space (ffmpeg and node print
// the system's text for ENOSPC and EDQUOT).
bool reportsFullDisk(const QStringList& lines)
{
    for (const QString& line : lines)
        if (line.contains(u"No space left on device", Qt::CaseInsensitive) || line.contains(u"ENOSPC") ||
            line.contains(u"Disk quota exceeded", Qt::CaseInsensitive))
            return true;
    return false;
}

// The input that ffmpeg refused for its container (MediaTools::input's whitelist: a playlist,
// a concat list, an image sequence posing as a video), named by the line after the refusal
// ("<path>: Invalid argument"); none when no input was refused.
std::optional<QString> refusedInput(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(u"Format not on whitelist"))
            continue;
        // value() gives an empty text when the refusal is the last line; the result is then an
        // empty name, which still means that an input was refused.
        const QString next = lines.value(i + 1);
        const qsizetype colon = next.lastIndexOf(QStringLiteral(": "));
        // The last ": " is the one before the reason, so a path that holds ": " itself stays
        // whole. "/in/list.m3u8: Invalid argument" gives "list.m3u8".
        return colon > 0 ? QFileInfo(next.left(colon).trimmed()).fileName() : QString();
    }
    return std::nullopt;
}

QString refusedInputError(const QString& name)
{
    // Without a name the message speaks of an input file in general.
    const QString what = name.isEmpty() ? l10n::tr(QStringLiteral("Входной файл"), QStringLiteral("An input file")) : name;
    return l10n::tr(QStringLiteral("%1 — не обычный видео- или аудиофайл (список воспроизведения, список файлов или "
                                   "контейнер, ссылающийся на другие файлы): он не читается"),
                    QStringLiteral("%1 is no plain video or audio file (a playlist, a list of files or a container "
                                   "that names other files): it is not read"))
        .arg(what);
}

// The file ffmpeg could not open for want of rights ("<path>: Permission denied", also
// after "[out#0/mp4 @ …] Error opening output "; a read-only disk, an immutable folder)
// and why, in the interface language; none when no line says so.
std::optional<QString> refusedAccess(const QStringList& lines)
{
    // The optional parts at the front strip the bracketed prefix and the words about opening:
    // "[out#0/mp4 @ 0x5] Error opening output /m/a.mp4: Permission denied" captures "/m/a.mp4" and
    // "Permission denied". The first line that matches decides.
    static const support::Regex refusal(
        QStringLiteral("^(?:\\[[^\\]]*\\]\\s*)?(?:Error opening (?:output|input)(?: file)? )?"
                       "(.+): (Permission denied|Operation not permitted|Read-only file system)$"));
    for (const QString& line : lines) {
        const auto m = refusal.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        const QString why = m.captured(2) == u"Read-only file system"
                                ? l10n::tr(QStringLiteral("диск только для чтения"), QStringLiteral("the disk is read-only"))
                                : l10n::tr(QStringLiteral("нет прав"), QStringLiteral("no permission"));
        return l10n::tr(QStringLiteral("Не удалось открыть %1: %2"), QStringLiteral("%1 could not be opened: %2"))
            .arg(QDir::toNativeSeparators(m.captured(1)), why);
    }
    return std::nullopt;
}

} // namespace

// The one place where a job ends. The status, end time and error are set before completed() is
// emitted, so whoever waits for the signal reads the final state. An empty message leaves an error
// set earlier as it is.
void RenderQueue::_finish(const RenderJobPtr& job, RenderStatus status, const QString& message)
{
    job->status = status;
    job->finishedAt = QDateTime::currentDateTime();
    // A failure whatever its symptom (an exit code, a broken result) is named by its cause.
    const std::optional<QString> refused = status == RenderStatus::failed ? refusedInput(job->logTail) : std::nullopt;
    const std::optional<QString> denied = status == RenderStatus::failed ? refusedAccess(job->logTail) : std::nullopt;
    // The causes are tried in a fixed order: full disk, refused input, denied access, then the
    // caller's message. They apply to failures alone, so a canceled job keeps its reason whatever
    // its log says.
    if (status == RenderStatus::failed && reportsFullDisk(job->logTail))
        job->error = support::diskFullError();
    else if (refused)
        job->error = refusedInputError(*refused);
    else if (denied)
        job->error = *denied;
    else if (!message.isEmpty())
        job->error = message;
    job->_process = nullptr;
    // Guards the promise that completed() fires once for a job.
    if (!job->_completed) {
        job->_completed = true;
        Q_EMIT job->completed();
    }
    _trim();
    Q_EMIT changed();
    // Comes last, when this job no longer counts as running and the next one may start.
    _pump();
}

QCoro::Task<void> RenderQueue::cancel(RenderJobPtr job, QString why)
{
    if (!job || !job->isActive())
        co_return;
    const bool first = !job->_stop; // a later cancel of the same job keeps the first reason
    job->_stop = true;
    // A queued job has no coroutine that could end it, so it is ended here. For a running one the
    // flag, the reason and the kill are all that happens; _run() ends it later, so the job may
    // still be running when this returns.
    if (job->status == RenderStatus::queued) {
        _finish(job, RenderStatus::canceled, why);
        co_return;
    }
    if (first)
        job->error = why;
    if (job->_process && job->_process->pid() > 0) {
        // The id is copied before the await, during which the run may end and clear _process.
        const qint64 pid = job->_process->pid();
        co_await platform::killProcessTree(pid);
    }
}

QCoro::Task<void> RenderQueue::cancelWhere(JobMatch match, QString why)
{
    // The matches are collected first because each cancel can change the job list. Queued jobs go
    // before the running one: were it ended first, _finish() would start the next queued job just
    // to have it killed too.
    QList<RenderJobPtr> queued;
    QList<RenderJobPtr> active;
    for (const auto& job : _jobs) {
        if (!job->isActive() || !match(*job))
            continue;
        (job->status == RenderStatus::queued ? queued : active).append(job);
    }
    const std::shared_ptr<bool> alive = _alive;
    // At most one job runs, so cancelling the running ones in turn is cancelling them together.
    for (const auto& job : queued + active) {
        co_await cancel(job, why);
        if (!*alive)
            co_return;
    }
}

QCoro::Task<void> RenderQueue::cancelTag(QString tag, QString why)
{
    // An empty tag would match every job submitted without one, so it cancels nothing.
    if (tag.isEmpty())
        co_return;
    // Named: GCC 12 destroys a temporary argument of a coroutine call twice.
    const JobMatch match = [tag](const RenderJob& job) { return job.tag == tag; };
    co_await cancelWhere(match, why);
}

QCoro::Task<void> RenderQueue::closeTag(QString tag, QString why)
{
    if (tag.isEmpty())
        co_return;
    // Closed before the cancelling starts, so a job submitted with this tag during the await is
    // turned away by submit() instead of slipping through.
    _closedTags.insert(tag, why);
    co_await cancelTag(tag, why);
}

QCoro::Task<void> RenderQueue::cancelAll(QString why)
{
    const JobMatch every = [](const RenderJob&) { return true; };
    co_await cancelWhere(every, why);
}

QCoro::Task<void> RenderQueue::cancelProject(QString folder, QString realFolder)
{
    QStringList roots;
    // Either name of the folder may be empty or equal to the other. With no name left the list is
    // empty and no job matches.
    for (const QString& root : {folder, realFolder})
        if (!root.isEmpty() && !roots.contains(root))
            roots << QDir::cleanPath(root);
    const auto inside = [&roots](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        // The slash after the root keeps neighbours apart: "/p/ad" covers "/p/ad/a.mp4" but not
        // "/p/ad2/a.mp4".
        return std::any_of(roots.begin(), roots.end(),
                           [&](const QString& root) { return clean == root || clean.startsWith(root + u'/'); });
    };
    // Captures by reference, which holds because this coroutine's frame, with the roots in it,
    // stays until cancelWhere() has returned.
    const JobMatch ofProject = [&](const RenderJob& job) {
        if (inside(job.workdir) || (!job.output.isEmpty() && inside(job.output)))
            return true;
        if (std::any_of(roots.begin(), roots.end(), [&](const QString& r) { return job.tag.startsWith(r + QStringLiteral("::")); }))
            return true;
        // Relative arguments are passed over; the test of the job's folder above speaks for them.
        // A shell command has no argument list and its text is not searched, so it is matched by
        // folder, output or tag.
        const QStringList args = job.args.value_or(QStringList());
        return std::any_of(args.begin(), args.end(), [&](const QString& a) { return QDir::isAbsolutePath(a) && inside(a); });
    };
    const QString why = QString::fromLatin1(projectLostError);
    co_await cancelWhere(ofProject, why);
}

QCoro::Task<QString> RenderQueue::address()
{
    // The API is made on the first request for its address, so without one no port is opened.
    if (!_api)
        _api = std::make_unique<RenderControlApi>(*this);
    co_return co_await _api->address();
}

QCoro::Task<QString> RenderQueue::ffmpegPath()
{
    // Asks the lookup at each call and turns "not found" into the empty text.
    const std::optional<QString> path = co_await _options.ffmpeg();
    co_return path.value_or(QString());
}

} // namespace promo
