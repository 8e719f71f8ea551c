#pragma once
// Koda's tool calls, read from the local telemetry file Koda is told to write through
// a temporary system-settings file.
#include "app/services/agents/line_splitter.h"
#include "support/json_text.h"

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace agents {

// Cuts a byte stream of concatenated JSON values into the complete objects whose text
// contains "koda_cli.tool_call" or "loop_detected"; state carries over between blocks.
// An object longer than `maxBytes` is dropped: its bytes are followed to its end, not held.
class JsonObjectSplitter {
public:
    explicit JsonObjectSplitter(qsizetype maxBytes = kMaxLineBytes) : _max(maxBytes) {}

    std::vector<support::Json> add(const QByteArray& block);
    // Bytes of the unfinished object held now.
    qsizetype heldBytes() const { return _buffer.size(); }

private:
    qsizetype _max;
    QByteArray _buffer;
    int _depth = 0;
    bool _inString = false;
    bool _escape = false;
    bool _dropping = false; // the object in progress is over the limit
};

// The settings file to start from: GEMINI_CLI_SYSTEM_SETTINGS_PATH, else the system one.
QString kodaSystemSettingsPath();
// `base` with git-ignore filtering off, extra excluded tools and local telemetry to `telemetryPath`.
support::Json kodaSettings(const support::Json& base, const QString& telemetryPath);
// Progress lines of one telemetry record (a tool call and, when it failed, its error).
QStringList kodaToolLines(const support::Json& value, const QString& productDir);
// The line of a loop-detection record, empty for any other value.
QString kodaLoopLine(const support::Json& value);

class KodaTrace {
public:
    using LineSink = std::function<void(const QString&)>;

    // A started trace, or null when its folder or settings could not be set up.
    static std::unique_ptr<KodaTrace> start(const QString& productDir, LineSink sink);
    ~KodaTrace();

    QMap<QString, QString> env() const;
    bool active() const;
    int toolCalls() const { return _toolCalls; }
    QString folder() const { return _folder; }
    // Stops the timer, reads once more and removes the folder.
    void close();

private:
    // What one read of the file gave.
    struct Batch {
        QStringList lines;
        int toolCalls = 0;
    };

    KodaTrace() = default;
    // Starts a read on a worker unless one is under way; its lines reach the sink after.
    void read();
    // Reads what the file gained since the last read (on a worker, or at the close).
    Batch collect();
    void deliver(const Batch& batch);

    QString _folder;
    QString _productDir;
    LineSink _sink;
    JsonObjectSplitter _splitter; // with `_offset`, the reading's alone while one is under way
    qint64 _offset = 0;
    QTimer _timer;
    QFuture<Batch> _reading;
    QFutureWatcher<Batch> _watcher;
    bool _delivered = true; // the last reading's lines reached the sink
    int _toolCalls = 0;
    bool _closed = false;
};

} // namespace agents
