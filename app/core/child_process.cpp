/*
 * Runs child processes for coroutines on the event loop, gathering output in a buffer per stream.
 * Reads, the exit and time limits lead to notify(), which resumes the waiting coroutines on a
 * later turn, and each then tests its own condition again. Except on Windows, a spec that allows
 * time after the exit gets pipes owned by this class, so output of grandchildren that outlive the
 * child can still be read within limits. start() has to come before reading or waiting. The ids of
 * running children are shared under a lock, so endAllNow() can end them together.
 */
#include "app/core/child_process.h"

#include "app/core/platform/process_tree.h"
#include "app/core/shell_env.h"
#include "support/system_reason.h"
#include "support/es_text.h"
#include "support/utf8_text.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace core {

namespace {

// The children that run now, by process id (QProcess lives on one thread, but a program
// may run children on several).
QMutex runningLock;
QSet<qint64>& runningChildren()
{
    static QSet<qint64> pids;
    return pids;
}

void noteRunning(qint64 pid, bool running)
{
    // QProcess reports 0 for a process that does not run. Such an id must stay out of the set,
    // whose members endAllNow() kills.
    if (pid <= 0)
        return;
    const QMutexLocker lock(&runningLock);
    if (running)
        runningChildren().insert(pid);
    else
        runningChildren().remove(pid);
}

} // namespace

// Takes what a run's child wrote: the start of its output, the end of its error output,
// each within maxRunOutput (the error output trimmed once it holds `errHeld`, so that
// trimming as it comes stays cheap).
void ChildProcess::keepOutput(ChildProcess& child, ChildResult& result, qsizetype errHeld)
{
    const QByteArray out = child.takeAll(Stream::out);
    // Cannot be negative, as the kept output does not grow past the limit. With a limit of 100 and
    // 90 bytes held, 30 new bytes leave room for 10; those are kept and `cut` is set.
    const qsizetype room = maxRunOutput - result.out.size();
    result.cut = result.cut || out.size() > room;
    result.out += out.first(std::min(out.size(), room));
    result.err += child.takeAll(Stream::err);
    // run() passes twice the limit while output arrives, so each trim drops more than a full
    // limit's worth and is rare. Its last call passes the limit itself, which brings the text down
    // to its final size.
    if (result.err.size() > errHeld) {
        result.err.remove(0, result.err.size() - maxRunOutput);
        result.cut = true;
    }
}

std::optional<QString> ChildResult::exitFailure(const QString& what) const
{
    if (!crashed && exitCode == 0)
        return std::nullopt;
    // The outer text is trimmed before the split, or a final newline would make the last line
    // empty: "warning\nfatal: x\n" gives "fatal: x". With no error text, a tool that exits with 2
    // is reported as "tool: 2".
    const QString last = support::esTrim(support::esTrim(QString::fromUtf8(err)).split(u'\n').last());
    if (!last.isEmpty())
        return last;
    return what + QStringLiteral(": ") + QString::number(exitCode);
}

ChildProcess::ChildProcess(ChildSpec spec, QObject* parent)
    : QObject(parent), _spec(std::move(spec))
{
    connect(&_process, &QProcess::started, this, &ChildProcess::notify);
    connect(&_process, &QProcess::readyReadStandardOutput, this, &ChildProcess::readAvailable);
    connect(&_process, &QProcess::readyReadStandardError, this, &ChildProcess::readAvailable);
    connect(&_process, &QProcess::finished, this, [this] {
        // What is left in QProcess must reach the buffers before _finished is set, because ended()
        // takes that flag as the end of the stream when QProcess's own channels are used.
        readAvailable();
        _finished = true;
        noteRunning(_pid, false);
        if (!outputEnded()) { // its children may still write: for a while and a few bytes more
            _lateLimit = new QTimer(this);
            _lateLimit->setSingleShot(true);
            connect(_lateLimit, &QTimer::timeout, this, &ChildProcess::cutLateOutput);
            _lateLimit->start(_spec.afterExitMs);
        }
        notify();
    });
    connect(&_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess sends no finished() after a failed start, so the waiters have to be released
        // here. A crash is followed by finished() and needs nothing.
        if (error == QProcess::FailedToStart) {
            _error = support::systemReasonIn(_process.errorString());
            _finished = true;
            notify();
        }
    });
}

ChildProcess::~ChildProcess()
{
    if (isRunning()) {
        platform::killProcessTreeNow(_pid);
        // A destructor cannot await kill(), so this blocks, for at most three seconds.
        _process.waitForFinished(3000);
    }
    noteRunning(_pid, false);
    closePipe(Stream::out);
    closePipe(Stream::err);
}

bool ChildProcess::ended(Stream stream) const
{
    // With own pipes a stream ends when its descriptor is closed, which may be well after the
    // child's exit.
    if (_ownPipes)
        return _pipe[stream == Stream::out ? 0 : 1] < 0;
    return _finished || !_started;
}

#ifndef Q_OS_WIN
// On success the caller owns both write ends and must close them. On failure nothing stays open
// and _pipe is unchanged, so start() can fall back to QProcess's channels.
bool ChildProcess::openPipes(int writeEnds[2])
{
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps other children from inheriting a write end, which would hold this stream
    // open after its own child is gone.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    _ownPipes = true;
    _pipe[0] = out[0];
    _pipe[1] = err[0];
    writeEnds[0] = out[1];
    writeEnds[1] = err[1];
    for (const Stream stream : {Stream::out, Stream::err}) {
        // The read end is made non-blocking because readPipe() reads until nothing is left; a
        // blocking read would freeze the event loop there.
        const int fd = _pipe[stream == Stream::out ? 0 : 1];
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto* note = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        // closePipe() finds the notifier by this name.
        note->setObjectName(stream == Stream::out ? QStringLiteral("out") : QStringLiteral("err"));
        connect(note, &QSocketNotifier::activated, this, [this, stream] { readPipe(stream); });
    }
    return true;
}

void ChildProcess::readPipe(Stream stream)
{
    const int fd = _pipe[stream == Stream::out ? 0 : 1];
    if (fd < 0)
        return;
    char chunk[64 * 1024];
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the stream. EAGAIN only means that the pipe is empty for now, so
            // it stays open.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closePipe(stream); // its last writer is gone
            break;
        }
        buffer(stream).append(chunk, qsizetype(n));
        got += n;
        // Bytes of both streams count together once the child has exited. The chunk that crosses
        // the limit is still kept.
        if (_finished && (_lateBytes += n) > _spec.afterExitBytes) {
            cutLateOutput();
            break;
        }
        // Four chunks make 256 KiB a turn; the notifier fires again while data remains.
        if (got >= qsizetype(4 * sizeof chunk))
            break; // the rest on the next turn: a flood cannot hold the event loop
    }
    notify();
}
#else
bool ChildProcess::openPipes(int*) { return false; }
void ChildProcess::readPipe(Stream) {}
#endif

void ChildProcess::closePipe(Stream stream)
{
    int& fd = _pipe[stream == Stream::out ? 0 : 1];
    if (fd < 0)
        return;
    const QString name = stream == Stream::out ? QStringLiteral("out") : QStringLiteral("err");
    for (QSocketNotifier* note : findChildren<QSocketNotifier*>(name, Qt::FindDirectChildrenOnly)) {
        // Disabled before the descriptor is closed, since the system may give the number to
        // another file at once. Deletion is deferred because this can run inside the notifier's
        // own signal.
        note->setEnabled(false);
        note->deleteLater();
    }
#ifndef Q_OS_WIN
    ::close(fd);
#endif
    fd = -1;
}

// Reached by the timer or by the byte limit, whichever comes first. Closing both pipes makes
// ended() true, so readLine() hands out what is buffered and then reports the end.
void ChildProcess::cutLateOutput()
{
    if (outputEnded())
        return;
    _lateCut = true;
    closePipe(Stream::out);
    closePipe(Stream::err);
    notify();
}

void ChildProcess::endAllNow()
{
    QSet<qint64> pids;
    {
        const QMutexLocker lock(&runningLock);
        // The set is emptied under the lock and the killing done outside it, so noteRunning() on
        // other threads is not held up meanwhile.
        pids = std::exchange(runningChildren(), {});
    }
    for (const qint64 pid : pids)
        platform::killProcessTreeNow(pid);
}

QCoro::Task<bool> ChildProcess::start()
{
    // Once an attempt is over, a further call repeats its answer and starts nothing.
    if (_started || _finished)
        co_return _started;
    const QString workingDir = _spec.workingDir.isEmpty() ? ShellEnv::quietDir() : _spec.workingDir;
    const QProcessEnvironment environment = ShellEnv::childEnvironment(
        _spec.environment ? *_spec.environment : ShellEnv::processEnvironment(), workingDir);
    // The system never looks a name up (on Windows it would look in the working folder
    // first): a bare name is found here, on the child's own search path; a relative path
    // is refused.
    QString program = _spec.program;
    if (!QDir::isAbsolutePath(program)) {
        // "tool" is looked up, while "bin/tool" and "bin\tool" are refused with the same message
        // as a name that is not found.
        const bool bare = !program.contains(u'/') && !program.contains(u'\\');
        program = bare ? ShellEnv::whichIn(program, environment.value(ShellEnv::pathKey(environment)))
                             .value_or(QString())
                       : QString();
        if (program.isEmpty()) {
            _error = _spec.program + QStringLiteral(": not found (a program is started by its full path)");
            _finished = true;
            co_return false;
        }
    }
    _process.setProgram(program);
    _process.setArguments(_spec.arguments);
    _process.setWorkingDirectory(workingDir);
    _process.setProcessEnvironment(environment);
    int writeEnds[2] = {-1, -1};
#ifndef Q_OS_WIN
    if (_spec.afterExitMs > 0 && openPipes(writeEnds)) {
        // Keeps QProcess from making output pipes of its own; the write ends passed below take
        // their place.
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        platform::prepareChild(_process, writeEnds[0], writeEnds[1]);
    } else
#endif
        platform::prepareChild(_process);
    _process.start();
#ifndef Q_OS_WIN
    // Left open here, these copies would keep readPipe() from ever seeing the end of the stream.
    for (const int fd : writeEnds) // the child holds its own copies
        if (fd >= 0)
            ::close(fd);
#endif
    while (_process.state() == QProcess::Starting && !_finished)
        co_await Wake{this};
    if (_process.state() != QProcess::Running && !(_finished && _process.processId() > 0)) {
        if (_error.isEmpty())
            _error = support::systemReasonIn(_process.errorString());
        _finished = true;
        closePipe(Stream::out);
        closePipe(Stream::err);
        co_return false;
    }
    _started = true;
    _pid = _process.processId();
    // The id of a child that has already exited may be given to a stranger, which endAllNow()
    // would then kill.
    if (!_finished)
        noteRunning(_pid, true);
    co_return true;
}

void ChildProcess::readAvailable()
{
    const QByteArray out = _process.readAllStandardOutput();
    const QByteArray err = _process.readAllStandardError();
    _out += out;
    _err += err;
    if (!out.isEmpty() || !err.isEmpty())
        notify();
}

void ChildProcess::notify()
{
    Q_EMIT activity();
    if (_wakePosted)
        return;
    // Several events before the next turn share one wake. Resuming through the queue keeps a
    // coroutine from running in the middle of the code that called notify().
    _wakePosted = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before anything is resumed, so events during the loop can post a new wake. The
        // list is taken out first because a resumed coroutine may start waiting again at once.
        _wakePosted = false;
        const auto waiting = std::exchange(_waiting, {});
        for (std::coroutine_handle<> h : waiting)
            h.resume();
    }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> ChildProcess::readLine(Stream stream)
{
    for (;;) {
        QByteArray& data = buffer(stream);
        LineState& state = lineState(stream);
        // `scanned` counts bytes already known to hold no newline: after "abc" the next search
        // starts at 3, so a long line arriving in pieces is not searched from its start each time.
        const qsizetype end = data.indexOf('\n', state.scanned);
        // The bytes up to `end`, or all of them, leave the buffer; the next search starts anew.
        const auto consume = [&] {
            data.remove(0, end >= 0 ? end + 1 : data.size());
            state.scanned = 0;
        };
        if (state.dropping) { // the rest of a line that was cut
            state.dropping = end < 0;
            consume();
        } else if ((end >= 0 ? end : data.size()) > maxLineBytes) {
            // The cut falls on a whole UTF-8 character at or below the limit. If the newline has
            // not arrived yet, `dropping` makes later passes discard the rest of the line.
            const QByteArray line = data.first(support::utf8CompleteLength(QByteArrayView(data).first(maxLineBytes)));
            state.dropping = end < 0;
            consume();
            co_return QString::fromUtf8(line);
        } else if (end >= 0) {
            QByteArray line = data.first(end);
            consume();
            if (line.endsWith('\r'))
                line.chop(1);
            co_return QString::fromUtf8(line);
        } else {
            state.scanned = data.size();
        }
        // Reached with a newline only after the tail of a cut line was dropped; the next line may
        // already be buffered.
        if (end >= 0)
            continue;
        // Tested after the search, so buffered lines come out before the end is reported. A last
        // line without a newline is returned as it stands.
        if (ended(stream)) {
            if (data.isEmpty())
                co_return std::nullopt;
            const QString rest = QString::fromUtf8(data);
            data.clear();
            state.scanned = 0;
            co_return rest;
        }
        co_await Wake{this};
    }
}

QByteArray ChildProcess::takeAll(Stream stream)
{
    QByteArray data;
    std::swap(data, buffer(stream));
    return data;
}

QCoro::Task<bool> ChildProcess::waitFinished(int timeoutMs)
{
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, &ChildProcess::notify);
    if (timeoutMs >= 0)
        limit.start(timeoutMs);
    while (!_finished) {
        // The timer does no more than wake this loop; that it is no longer active shows the limit
        // passed. A finish noticed on the same turn wins, and a negative limit waits without end.
        if (timeoutMs >= 0 && !limit.isActive())
            co_return false;
        co_await Wake{this};
    }
    co_return true;
}

QCoro::Task<void> ChildProcess::kill()
{
    if (!isRunning())
        co_return;
    // The whole tree goes first. Only if the child has not finished within five seconds is it
    // killed directly, followed by a second wait of the same length.
    co_await platform::killProcessTree(_pid);
    const bool ended = co_await waitFinished(5000);
    if (!ended) {
        _process.kill();
        co_await waitFinished(5000);
    }
}

QCoro::Task<ChildResult> ChildProcess::run(ChildSpec spec, int timeoutMs)
{
    ChildResult result; // before the child, whose end may still report output into it
    ChildProcess child(std::move(spec));
    // Output is taken over as it arrives, so the child's own buffers stay small however much it
    // writes.
    connect(&child, &ChildProcess::activity, &child,
            [&child, &result] { keepOutput(child, result, 2 * maxRunOutput); });
    result.started = co_await child.start();
    if (!result.started) {
        result.error = child.errorString();
        co_return result;
    }
    // A child that reads its standard input gets the end of file instead of waiting until the time
    // limit.
    child.closeWriteChannel();
    const bool finished = co_await child.waitFinished(timeoutMs);
    if (!finished) {
        result.timedOut = true;
        result.error = QStringLiteral("time limit passed");
        co_await child.kill();
    }
    // Also runs after a timeout, so the result still carries what was written until then.
    keepOutput(child, result, maxRunOutput);
    result.crashed = child.crashed();
    result.exitCode = child.exitCode();
    co_return result;
}

} // namespace core
