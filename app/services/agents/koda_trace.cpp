/*
 * Has Koda log its telemetry to a file in a temporary folder and turns the records into progress
 * lines while the run goes on. `start` writes a settings file there, `env` points the child at it,
 * and a timer has the file's new bytes read on a worker. The splitter cuts them into JSON objects,
 * and their lines go to the sink from the owner's event loop. `_offset` and `_splitter` carry over
 * between reads, so two reads must never overlap. `close` makes the last read and removes the
 * folder, so it belongs after the child's end.
 */
#include "app/services/agents/koda_trace.h"

#include "app/core/app_settings.h"
#include "app/services/agents/tool_summary.h"
#include "support/es_text.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

using namespace core;

namespace agents {

using support::Json;

Q_LOGGING_CATEGORY(lcKoda, "clipforge.agents.koda")

static const char* const settingsEnvName = "GEMINI_CLI_SYSTEM_SETTINGS_PATH";
static constexpr qint64 kReadBlock = 1 << 20;

// Tracks depth and string state byte by byte, so an object may be split between blocks anywhere.
// In {"a":"}"} the brace inside the string is not counted, and only the last one brings the depth
// to 0. Working on bytes is sound for UTF-8, where no part of a multi-byte character equals a
// quote, a backslash or a bracket.
std::vector<Json> JsonObjectSplitter::add(const QByteArray& block)
{
    std::vector<Json> values;
    for (const char byte : block) {
        if (_depth == 0 && byte != '{')
            continue;
        // Tested before the append, so the buffer never exceeds `_max` and an object of exactly
        // `_max` bytes still passes.
        if (!_dropping && _buffer.size() >= _max) {
            qCInfo(lcKoda) << "a telemetry record over" << _max << "bytes was skipped";
            _dropping = true;
            _buffer.clear();
            _buffer.squeeze();
        }
        if (!_dropping)
            _buffer.append(byte);
        if (_inString) {
            if (_escape)
                _escape = false;
            else if (byte == '\\')
                _escape = true;
            else if (byte == '"')
                _inString = false;
            continue;
        }
        if (byte == '"') {
            _inString = true;
        } else if (byte == '{' || byte == '[') {
            ++_depth;
        } else if (byte == '}' || byte == ']') {
            // The right side runs only when the depth reaches 0, so the dropping flag is cleared
            // exactly at the end of the oversized object and the next one starts afresh.
            if (--_depth > 0 || std::exchange(_dropping, false))
                continue;
            const QString text = QString::fromUtf8(_buffer);
            _buffer.clear();
            // A cheap test that spares parsing other records. The words may stand anywhere in the
            // text, so `eventAttributes` checks the event name again after parsing.
            if (text.contains(u"koda_cli.tool_call") || text.contains(u"loop_detected")) {
                if (auto value = support::parseJson(text))
                    values.push_back(std::move(*value));
            }
        }
    }
    return values;
}

// Largest system settings file of Koda read; a larger one is left out of the run's settings.
constexpr qint64 kMaxKodaSettingsBytes = 1 << 20;

QString kodaSystemSettingsPath()
{
    const QString fromEnv = qEnvironmentVariable(settingsEnvName);
    if (!fromEnv.isEmpty())
        return fromEnv;
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\ProgramData\\gemini-cli\\settings.json");
#else
    return QStringLiteral("/etc/gemini-cli/settings.json");
#endif
}

// Members of `base` not named here are kept. File filtering is merged member by member, the tool
// list is extended, and telemetry is replaced whole, so no telemetry setting of the user's can
// redirect the output away from `telemetryPath`.
Json kodaSettings(const Json& base, const QString& telemetryPath)
{
    Json settings = base.is_object() ? base : Json::object();
    const Json* current = support::jsonMember(settings, "fileFiltering");
    Json filtering = current && current->is_object() ? *current : Json::object();
    filtering["respectGitIgnore"] = false;
    settings["fileFiltering"] = filtering;

    QStringList excluded;
    if (const Json* tools = support::jsonMember(settings, "excludeTools"); tools && tools->is_array()) {
        for (const Json& v : *tools)
            excluded << support::jsonValueText(v, agentText);
    }
    excluded << QStringLiteral("read_many_files") << QStringLiteral("save_memory")
             << QStringLiteral("docs_search") << QStringLiteral("activate_skill");
    // Keeps the first of equal names: a base list of save_memory and x gives save_memory, x,
    // read_many_files, docs_search, activate_skill.
    excluded.removeDuplicates();
    settings["excludeTools"] = support::toJson(excluded);

    Json telemetry = Json::object();
    telemetry["enabled"] = true;
    telemetry["target"] = "local";
    telemetry["otlpEndpoint"] = "";
    telemetry["logPrompts"] = false;
    telemetry["outfile"] = support::toStd(telemetryPath);
    settings["telemetry"] = telemetry;
    return settings;
}

// The pointer returned leads into `value` and is good only as long as that lives.
static const Json* eventAttributes(const Json& value, const char* eventName)
{
    const Json* attrs = support::jsonMember(value, "attributes");
    if (!attrs || !attrs->is_object() || fieldText(*attrs, "event.name") != QLatin1String(eventName))
        return nullptr;
    return attrs;
}

// A tool call gives at least one line, which `collect` relies on to count calls. Arguments arrive
// as JSON inside a text; when that can't be parsed to an object, the call is described with empty
// arguments.
QStringList kodaToolLines(const Json& value, const QString& productDir)
{
    const Json* attrs = eventAttributes(value, "koda_cli.tool_call");
    if (!attrs)
        return {};
    const QString name = support::esTrim(fieldText(*attrs, "function_name").section(QLatin1Char('\n'), 0, 0));
    Json args = Json::object();
    if (auto parsed = support::parseJson(fieldText(*attrs, "function_args", QStringLiteral("{}")));
        parsed && parsed->is_object())
        args = std::move(*parsed);
    QStringList lines{describeKodaTool(name, args, productDir)};
    if (fieldText(*attrs, "success") == u"false") {
        QString error = fieldText(*attrs, "error", fieldText(*attrs, "error.message"));
        // Done before the cut to 240, so that the folder's path does not use up the room: with
        // /w/p as the folder, "/w/p/src/a.txt missing" becomes "src/a.txt missing".
        if (!productDir.isEmpty()) {
            error.replace(productDir + QLatin1Char('/'), QString());
            error.replace(productDir + QLatin1Char('\\'), QString());
        }
        lines << QStringLiteral("⚠ ") + cutText(oneLine(error), 240);
    }
    return lines;
}

QString kodaLoopLine(const Json& value)
{
    const Json* attrs = eventAttributes(value, "loop_detected");
    if (!attrs)
        return {};
    const QString loopType = fieldText(*attrs, "loop_type");
    if (AppSettings::uiRu())
        return QStringLiteral("⚠ Koda прервала работу: её проверка решила, что агент ходит по кругу (") + loopType
               + QLatin1Char(')');
    return QStringLiteral("⚠ Koda cut the run short: its check decided the agent was going in circles (") + loopType
           + QLatin1Char(')');
}

std::unique_ptr<KodaTrace> KodaTrace::start(const QString& productDir, LineSink sink)
{
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("cf-koda-XXXXXX")));
    if (!dir.isValid())
        return nullptr;
    Json base = Json::object();
    if (auto parsed = support::readJsonFile(kodaSystemSettingsPath(), kMaxKodaSettingsBytes); parsed && parsed->is_object())
        base = std::move(*parsed);
    const QString telemetry = QDir(dir.path()).filePath(QStringLiteral("telemetry.json"));
    if (!support::writeAtomic(QDir(dir.path()).filePath(QStringLiteral("settings.json")),
                              support::dumpJson(kodaSettings(base, telemetry))))
        return nullptr;
    std::unique_ptr<KodaTrace> trace(new KodaTrace);
    // Until here a failed start let `dir` delete its folder by itself; from now on `close` is
    // responsible for it.
    dir.setAutoRemove(false);
    trace->_folder = dir.path();
    trace->_productDir = productDir;
    trace->_sink = std::move(sink);
    trace->_timer.setInterval(800);
    // The raw pointer is good because the timer and the watcher are members of the trace and end
    // with it. Both need an event loop on the thread that called `start`.
    QObject::connect(&trace->_timer, &QTimer::timeout, [t = trace.get()] { t->read(); });
    QObject::connect(&trace->_watcher, &QFutureWatcher<Batch>::finished,
                     [t = trace.get()] { t->deliver(t->_reading.result()); });
    trace->_timer.start();
    return trace;
}

// A worker uses `this`, so it must be finished before the members go; `close` waits for it.
KodaTrace::~KodaTrace() { close(); }

QMap<QString, QString> KodaTrace::env() const
{
    return {{QString::fromLatin1(settingsEnvName), QDir(_folder).filePath(QStringLiteral("settings.json"))}};
}

bool KodaTrace::active() const { return QFile::exists(QDir(_folder).filePath(QStringLiteral("telemetry.json"))); }

void KodaTrace::read()
{
    // `_delivered` covers the gap after the worker ends but before the watcher's signal arrives: a
    // new reading then would replace `_reading` and lose its lines.
    if (_closed || _reading.isRunning() || !_delivered)
        return;
    // Read, split and parsed on a worker: a record may be megabytes of JSON.
    _delivered = false;
    _reading = QtConcurrent::run([this] { return collect(); });
    _watcher.setFuture(_reading);
}

// May run on a worker, so it leaves `_toolCalls` and the sink to `deliver`. A record only half
// written stays in the splitter until a later read completes it.
KodaTrace::Batch KodaTrace::collect()
{
    Batch batch;
    // Opened only as a regular file of the folder: a link or a pipe there is never followed.
    const QString path = QDir(_folder).filePath(QStringLiteral("telemetry.json"));
    if (!QFile::exists(path))
        return batch;
    const std::unique_ptr<QFile> opened = support::openInside(_folder, path);
    if (!opened)
        return batch;
    QFile& file = *opened;
    // The length is fixed here; bytes added during the read wait for the next one. From offset 100
    // to length 2500000 the blocks are 1048576, 1048576 and 402748 bytes.
    const qint64 length = file.size();
    if (length <= _offset || !file.seek(_offset))
        return batch;
    // In blocks, so that a huge file never sits in memory whole.
    std::vector<Json> values;
    while (_offset < length) {
        const QByteArray bytes = file.read(std::min<qint64>(length - _offset, kReadBlock));
        if (bytes.isEmpty())
            break;
        _offset += bytes.size();
        for (Json& value : _splitter.add(bytes))
            values.push_back(std::move(value));
    }
    file.close();
    for (const Json& value : values) {
        const QStringList lines = kodaToolLines(value, _productDir);
        batch.lines += lines;
        if (!lines.isEmpty())
            ++batch.toolCalls;
        const QString loop = kodaLoopLine(value);
        if (!loop.isEmpty())
            batch.lines << loop;
    }
    return batch;
}

void KodaTrace::deliver(const Batch& batch)
{
    _delivered = true;
    _toolCalls += batch.toolCalls;
    for (const QString& line : batch.lines)
        _sink(line);
}

// The order matters: no new reading may start, the pending one is delivered, and only then may
// this thread use the splitter and the offset itself. The folder goes last, since the final
// `collect` reads from it. It blocks while a worker is busy, and a second call does nothing.
void KodaTrace::close()
{
    if (_closed)
        return;
    _closed = true;
    _timer.stop();
    // A reading under way ends first, its lines delivered here rather than by the watcher.
    QObject::disconnect(&_watcher, nullptr, nullptr, nullptr);
    if (!_delivered) {
        _reading.waitForFinished();
        deliver(_reading.result());
    }
    deliver(collect());
    support::removeTree(_folder, QFileInfo(_folder).path());
}

} // namespace agents
