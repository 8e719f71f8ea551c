#pragma once
// A child process started with ShellEnv's environment in its own process group, whose
// output is read as line streams from coroutines and which is ended with its whole
// tree (killProcessTree) on kill, on a time limit and when it is destroyed running.
//
// GCC 12 miscompiles `co_await` inside an `if`/`!` condition (frames get corrupted):
// bind the awaited value to a variable first.
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace core {

struct ChildSpec {
    // A full path; a bare name is looked up at start on the child's search path (never by
    // the system, never in the working folder), a relative path refused.
    QString program;
    QStringList arguments;
    // Empty: ShellEnv::quietDir().
    QString workingDir;
    // None: ShellEnv::processEnvironment() (composed path, no extras). Either way its
    // search path is cut to ShellEnv::childEnvironment's at start.
    std::optional<QProcessEnvironment> environment;
    // Above 0: standard output and error are read until they end, also after the program
    // exited (what the children it left write then), for at most `afterExitMs` and
    // `afterExitBytes` more; then they are closed (lateOutputCut). Linux; elsewhere, and
    // with 0, the streams end with the program.
    int afterExitMs = 0;
    qsizetype afterExitBytes = 0;
};

// Outcome of a finished (or abandoned) child.
struct ChildResult {
    bool started = false;  // false: it never ran; `error` says why
    bool timedOut = false; // the limit passed; the tree was ended
    bool crashed = false;  // ended by a signal (also after a time limit)
    int exitCode = -1;
    QByteArray out; // at most ChildProcess::maxRunOutput bytes: the start of the output
    QByteArray err; // at most ChildProcess::maxRunOutput bytes: the end of the output
    bool cut = false; // an output passed maxRunOutput and was cut as said above
    QString error;
    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
    // For a process that ran to its end: none when it exited with 0, else the last line
    // of its trimmed error output, or `what` + ": " + the exit code when that is empty.
    std::optional<QString> exitFailure(const QString& what) const;
};

class ChildProcess : public QObject {
    Q_OBJECT
public:
    enum class Stream { out, err };

    explicit ChildProcess(ChildSpec spec, QObject* parent = nullptr);
    ~ChildProcess() override; // ends the tree when still running

    // Starts the program; false (errorString set) when it could not be started.
    QCoro::Task<bool> start();
    QString errorString() const { return _error; }
    qint64 pid() const { return _pid; }
    bool isRunning() const { return _started && !_finished; }
    bool isFinished() const { return _finished; }
    int exitCode() const { return _process.exitCode(); }
    bool crashed() const { return _process.exitStatus() == QProcess::CrashExit; }
    // Both output streams have ended: with the program, or (afterExitMs) when the last
    // writer closed them or the limits after the exit passed.
    bool outputEnded() const { return ended(Stream::out) && ended(Stream::err); }
    // The streams were closed by the limits after the exit, not by their writers.
    bool lateOutputCut() const { return _lateCut; }

    void write(const QByteArray& data) { _process.write(data); }
    void closeWriteChannel() { _process.closeWriteChannel(); }

    // The next line of a stream without its line end (LF or CR LF), decoded as UTF-8;
    // the unterminated rest at the end; none once the stream has ended. A line longer than
    // maxLineBytes is given cut there (on a whole character), the rest of it dropped.
    QCoro::Task<std::optional<QString>> readLine(Stream stream = Stream::out);
    // Far above any real line (a preview frame sent as base64 is a few hundred KiB), so
    // only a runaway line is cut.
    static constexpr qsizetype maxLineBytes = 8 << 20;
    // Everything buffered and not yet read of a stream.
    QByteArray takeAll(Stream stream);

    // Waits until the process has ended; false when `timeoutMs` (>= 0) passed first.
    QCoro::Task<bool> waitFinished(int timeoutMs = -1);
    // Ends the process tree and waits for the process to be reaped.
    QCoro::Task<void> kill();

    // Runs to the end, collecting both streams as they come, each within maxRunOutput
    // (see ChildResult); past `timeoutMs` (>= 0) the tree is ended and the result is
    // marked timed out.
    static QCoro::Task<ChildResult> run(ChildSpec spec, int timeoutMs = -1);
    static constexpr qsizetype maxRunOutput = 16 << 20;

    // Ends the tree of every child still running, without waiting: the program's last
    // step, so that no child outlives it whatever coroutine still waits for one.
    static void endAllNow();

Q_SIGNALS:
    // New output arrived or the process ended.
    void activity();

private:
    // Resumes the coroutines waiting on this process from the event loop, never from
    // inside QProcess's own signal handlers.
    struct Wake {
        ChildProcess* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { self->_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    void notify();
    void readAvailable();
    bool ended(Stream stream) const;
    // Own pipes for the output streams (afterExitMs); false when they cannot be made.
    bool openPipes(int writeEnds[2]);
    void readPipe(Stream stream);
    void closePipe(Stream stream);
    void cutLateOutput();
    static void keepOutput(ChildProcess& child, ChildResult& result, qsizetype errHeld);
    QByteArray& buffer(Stream stream) { return stream == Stream::out ? _out : _err; }

    // What readLine knows of a stream's buffer.
    struct LineState {
        qsizetype scanned = 0; // bytes searched for a line end in vain
        bool dropping = false; // the rest of a cut line is dropped up to its end
    };
    LineState& lineState(Stream stream) { return stream == Stream::out ? _outLine : _errLine; }

    ChildSpec _spec;
    QProcess _process;
    QByteArray _out;
    QByteArray _err;
    LineState _outLine;
    LineState _errLine;
    QString _error;
    qint64 _pid = 0;
    bool _started = false;
    bool _finished = false;
    bool _wakePosted = false;
    std::vector<std::coroutine_handle<>> _waiting;
    int _pipe[2] = {-1, -1}; // read ends of the own output pipes (out, err); -1 when closed
    bool _ownPipes = false;
    qsizetype _lateBytes = 0; // read since the program exited
    bool _lateCut = false;
    QTimer* _lateLimit = nullptr;
};

} // namespace core
