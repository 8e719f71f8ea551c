// The tools of the LM Studio loop: files, searches and shell commands.
#include "app/services/agents/lm_studio_run.h"

#include "app/core/child_process.h"
#include "app/core/platform/console.h"
#include "app/services/agents/line_splitter.h"
#include "app/services/agents/shell_output.h"
#include "app/services/agents/tool_summary.h"
#include "support/es_text.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/regex.h"
#include "support/texts_language.h"
#include "support/utf8_text.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

using namespace core;

namespace agents {

using support::Json;

namespace {

// One property in JSON Schema form; tool() collects these under "parameters".
Json parameter(const char* type, const char* description)
{
    return {{"type", type}, {"description", description}};
}

// Wraps a tool in the function format of the chat-completions protocol. The required names are a
// hint to the model: runTool() does not check them as a list but deals with absent fields itself.
Json tool(const char* name, const char* description, Json properties, std::initializer_list<const char*> required)
{
    // Starting from an explicit array keeps "required" a list even with no names, where a default
    // Json would be null.
    Json names = Json::array();
    for (const char* r : required)
        names.push_back(r);
    return {{"type", "function"},
            {"function",
             {{"name", name},
              {"description", description},
              {"parameters", {{"type", "object"}, {"properties", std::move(properties)}, {"required", names}}}}}};
}

// Works on the text alone and never touches the disk: "/a/b/../c/" becomes "/a/c". Links are not
// resolved, which is why resolveForWrite() checks more than this.
QString normalise(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

// Both arguments are expected in normalise() form, since ".." parts or a trailing slash on the
// path would spoil a comparison by text.
bool within(const QString& path, const QString& folder)
{
    const Qt::CaseSensitivity cs =
#ifdef Q_OS_WIN
        Qt::CaseInsensitive;
#else
        Qt::CaseSensitive;
#endif
    if (path.compare(folder, cs) == 0)
        return true;
    // The slash makes the match end at a folder boundary: "/work/output" does not start with
    // "/work/out/", so it is not inside "/work/out". A root such as "/" already ends in one and
    // must not get a second.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix, cs);
}

// A tool failure with its message, turned into "Error: " + message.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Leaves the helpers from any depth; runTool() catches the exception, so the message reaches the
// model as a result and the run goes on.
[[noreturn]] void fail(const QString& message) { throw ToolError(message.toStdString()); }

// The first of the folders that holds the path (lexically), or empty.
QString rootOf(const QString& path, const QStringList& folders)
{
    // With overlapping folders the order of the list decides. The folder is returned as it was
    // configured, not normalised.
    for (const QString& folder : folders)
        if (within(path, normalise(folder)))
            return folder;
    return {};
}

// Read through the guarded door from the allowed folder `root` that holds it: a pipe is
// refused at once, never waited on, and a linked folder on the way leads nowhere outside
// the root. Its refusal goes to the model, so it is English whatever the interface speaks.
// Strict for a file that is written back (an edit keeps every byte it did not change);
// else bytes that are not UTF-8 read as U+FFFD, as an agent's lines do.
QString readUtf8(const QString& root, const QString& path, bool strict = false)
{
    const support::EnglishTexts english;
    QString error;
    const std::optional<QByteArray> bytes = support::readInside(root, path, support::readCap::text, &error);
    if (!bytes)
        fail(error);
    if (!strict)
        return QString::fromUtf8(*bytes);
    // Replacement characters would be written back by an edit and destroy the original bytes, so
    // here invalid UTF-8 fails before anything is changed.
    const std::optional<QString> text = support::decodeUtf8Strict(*bytes, &error);
    if (!text)
        fail(error);
    return *text;
}

QString writableRoot(const QString& path, const QStringList& writable) { return rootOf(path, writable); }

// Written whole through a temporary file, so a failed write leaves the old content; an
// existing file keeps its permissions. No folder between the writable folder that holds
// the path and the file may lead outside that folder.
void writeUtf8(const QString& path, const QString& content, const QStringList& writable)
{
    // The root found here also goes to writeAtomic() as its boundary, so a path without one must
    // stop before that call.
    const QString root = writableRoot(path, writable);
    if (root.isEmpty())
        fail(QStringLiteral("outside the writable folders"));
    // Existence and permissions have to be read before the write, because afterwards the path
    // holds the new file.
    const QFileInfo before(path);
    const bool existed = before.isFile();
    const QFile::Permissions permissions = before.permissions();
    const support::EnglishTexts english; // the failure goes to the model
    QString error;
    if (!support::writeAtomic(path, content.toUtf8(), &error, root))
        fail(error);
    // A newly created file has no earlier permissions to restore and keeps those it was made with.
    if (existed)
        QFile::setPermissions(path, permissions);
}

// "offset" or "limit": none when missing, else a number (fractions truncated).
std::optional<qint64> numberArg(const Json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        fail(QStringLiteral("%1 must be a number").arg(QLatin1String(key)));
    const double value = it->get<double>();
    if (!std::isfinite(value))
        fail(QStringLiteral("%1 must be a finite number").arg(QLatin1String(key)));
    return qint64(std::trunc(value));
}

QString globToRegex(const QString& pattern)
{
    QString out = QStringLiteral("^");
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // The double star has to be tested before the single one, or "**" would be read as two
        // stars that cannot cross a slash.
        if (c == QLatin1Char('*') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('*')) {
            if (i + 2 < pattern.size() && pattern[i + 2] == QLatin1Char('/')) {
                out += QStringLiteral("(?:.*/)?");
                i += 2;
            } else {
                out += QStringLiteral(".*");
                i += 1;
            }
        } else if (c == QLatin1Char('*')) {
            out += QStringLiteral("[^/]*");
        } else if (c == QLatin1Char('?')) {
            out += QStringLiteral("[^/]");
        } else {
            // Characters with a meaning in regular expressions are escaped, so the dot in "*.png"
            // matches a dot and not any character.
            if (QStringLiteral("\\^$.|+()[]{}/-").contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    return out + QLatin1Char('$');
}

// A search below `root`, listing each folder through the door from `door` (the allowed
// folder that holds it): links are never entered, whatever they point at.
struct Walk {
    QString tool;
    QString door;
    QString root;
    support::Regex regex;
    QString literal; // Grep with an invalid expression
    QStringList results;
    QStringList unread; // files Grep could not read, with why
    int looked = 0;

    // Two limits: 200 results bound the answer, and the count of entries bounds the time of a
    // search that finds little in a large tree.
    bool full() const { return results.size() >= 200 || looked > 20000; }

    bool lineMatches(const QString& line) const
    {
        // An empty literal means the expression is valid. This holds because search() turns away
        // an empty pattern before it fills this field.
        return literal.isEmpty() ? regex.test(line) : line.contains(literal, Qt::CaseInsensitive);
    }

    void visitFile(const QString& path)
    {
        if (tool == u"Glob") {
            QString relative = QDir(root).relativeFilePath(path);
            relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Trying the bare name as well lets a plain "*.png" find "img/a.png", whose relative
            // path fails because a single star does not cross the slash.
            if (regex.test(relative) || regex.test(QFileInfo(path).fileName()))
                results << path;
            return;
        }
        QString why;
        // At most 2 MiB (2097152 bytes) are asked for per file. A refusal is noted with its reason
        // and the search goes on with the next entry.
        const std::optional<QByteArray> bytes = support::readInside(door, path, 2097152, &why);
        if (!bytes) {
            unread << path + QStringLiteral(": ") + why;
            return;
        }
        const QStringList lines = splitLines(QString::fromUtf8(*bytes)); // invalid bytes: U+FFFD
        // The result limit is tested per line too, since one file with many matches could
        // otherwise overrun it before walk() checks again.
        for (qsizetype n = 0; n < lines.size() && results.size() < 200; ++n) {
            // The form is "path:line: text", with lines counted from 1 as in the Read tool, so the
            // model can pass the number on as an offset.
            if (lineMatches(lines[n]))
                results << path + QLatin1Char(':') + QString::number(n + 1) + QStringLiteral(": ")
                               + support::esTrim(lines[n]);
        }
    }

    // Goes depth first: a subfolder is searched in full before the next entry of its parent.
    void walk(const QString& folder)
    {
        if (full())
            return;
        for (const support::FolderEntry& entry : support::entriesInside(door, folder)) {
            // Counted before the name filter, so skipped entries use up the limit as well.
            ++looked;
            const QString path = QDir::fromNativeSeparators(entry.path);
            const QString name = QFileInfo(path).fileName();
            // The filter applies to entries met on the way, not to the starting folder, so a
            // search that names a "build" folder directly still looks inside it.
            if (!(name.startsWith(QLatin1Char('.')) || name == u"node_modules" || name == u"build")) {
                if (entry.kind == support::FolderEntry::Kind::folder)
                    walk(path);
                else if (entry.kind == support::FolderEntry::Kind::file)
                    visitFile(path);
                else if (entry.kind == support::FolderEntry::Kind::other && tool == u"Grep")
                    unread << path + QStringLiteral(": not a regular file (a pipe, a socket or a device)");
            }
            // Checked after each entry so that a limit reached deep in the tree ends the loops of
            // all the outer folders too.
            if (full())
                return;
        }
    }
};

} // namespace

const Json& LmStudioRun::tools()
{
    // Built once, on first use, and shared by later requests. The names and property keys here
    // must match the strings that runTool() compares and looks up; a change on one side alone
    // gives "Unknown tool" or a field that is not found.
    static const Json list = Json::array({
        tool("Read", "Read a text file. Returns numbered lines.",
             {{"file_path", parameter("string", "Absolute path or relative to the product folder")},
              {"offset", parameter("integer", "Start line (1-based)")},
              {"limit", parameter("integer", "How many lines")}},
             {"file_path"}),
        tool("Write", "Create or overwrite a file (only inside the set folder or the tools folder).",
             {{"file_path", parameter("string", "File path")}, {"content", parameter("string", "Full contents")}},
             {"file_path", "content"}),
        tool("Edit", "Replace an exact fragment that occurs once in a file.",
             {{"file_path", parameter("string", "File path")},
              {"old_string", parameter("string", "Exact fragment")},
              {"new_string", parameter("string", "Replacement")}},
             {"file_path", "old_string", "new_string"}),
        tool("Glob", "Find files by name pattern like **/*.png.",
             {{"pattern", parameter("string", "Pattern")},
              {"path", parameter("string", "Folder to search; empty — the product folder")}},
             {"pattern"}),
        tool("Grep", "Search text in files.",
             {{"pattern", parameter("string", "Regular expression or text")},
              {"path", parameter("string", "Folder to search; empty — the product folder")}},
             {"pattern"}),
        tool("Bash", "Run a shell command in the product folder. framegrab, cq and ffmpeg are available.",
             {{"command", parameter("string", "Shell command")},
              {"description", parameter("string", "What it is for")}},
             {"command"}),
    });
    return list;
}

std::optional<QString> LmStudioRun::resolve(const QString& path, const QString& base, const QStringList& allowed)
{
    const QString trimmed = support::esTrim(path);
    if (trimmed.isEmpty())
        return std::nullopt;
    // A relative path is joined to base, an absolute one stands as it is.
    const QString joined = QDir::isAbsolutePath(QDir::fromNativeSeparators(trimmed))
                               ? trimmed
                               : QDir(base).filePath(QDir::fromNativeSeparators(trimmed));
    // Normalising has to come before the folder test: with base "/work/p", the path "../x" turns
    // into "/work/x", which is then seen to lie outside. Tested unnormalised, "/work/p/../x" would
    // pass as a path inside.
    const QString normal = normalise(joined);
    for (const QString& folder : allowed) {
        if (within(normal, normalise(folder)))
            return normal;
    }
    return std::nullopt;
}

std::optional<QString> LmStudioRun::resolveForWrite(const QString& path, const QString& base,
                                                    const QStringList& writable)
{
    // The lexical test comes first; the checks below use the disk and need the writable folder
    // that this test has matched.
    const std::optional<QString> normal = resolve(path, base, writable);
    if (!normal)
        return std::nullopt;
    // The file and its temporary name beside it must not be links, nor may a folder on the
    // way (a dangling link among them) lead out of the writable folder.
    if (support::isLink(*normal) || support::isLink(*normal + QStringLiteral(".tmp"))
        || !support::confineFolder(writableRoot(*normal, writable), QFileInfo(*normal).path(), false))
        return std::nullopt;
    // A new file has no real path yet, so the nearest existing folder stands in for it: for
    // "/out/new/a.txt" with only "/out" present, the loop climbs to "/out".
    QString ancestor = *normal;
    while (!QFileInfo::exists(ancestor)) {
        const QString parent = QFileInfo(ancestor).path();
        // The parent of a root is the root itself; without this test the loop would not end when
        // even that does not exist.
        if (parent == ancestor)
            return std::nullopt;
        ancestor = parent;
    }
    const QString real = QFileInfo(ancestor).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    for (const QString& folder : writable) {
        // The folder is resolved too, because the two sides must be compared in the same form: if
        // the writable folder is itself reached through a link, its configured path would not be a
        // prefix of the real one.
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        if (within(real, realFolder.isEmpty() ? normalise(folder) : realFolder))
            return normal;
    }
    return std::nullopt;
}

// Static and free of object state, with its own Walk for each call, so runTool() can run it on
// another thread.
QString LmStudioRun::search(const QString& toolName, const QString& pattern, const QString& door,
                            const QString& folder)
{
    if (pattern.isEmpty())
        return QStringLiteral("pattern is empty.");
    // A link given as the folder to search is not entered, even one that leads back inside.
    if (normalise(folder) != normalise(door) && support::isLink(folder))
        return QStringLiteral("Refused: ") + folder + QStringLiteral(" is a link.");
    Walk walk;
    walk.tool = toolName;
    walk.door = door;
    walk.root = folder;
    if (toolName == u"Glob") {
        walk.regex = support::Regex(globToRegex(pattern));
    } else {
        // Case is ignored in both kinds of Grep. An invalid expression such as "foo(" is not an
        // error: it is searched for as plain text.
        walk.regex = support::Regex(pattern, support::RegexOptions{.ignoreCase = true});
        if (!walk.regex.isValid())
            walk.literal = pattern;
    }
    {
        // The inner block limits the switch to English to the walk, during which the reasons for
        // unread files are produced.
        const support::EnglishTexts english; // the refusals go to the model
        walk.walk(folder);
    }
    QString out = walk.results.isEmpty() ? QStringLiteral("Nothing found.") : walk.results.join(QLatin1Char('\n'));
    // Lets the model tell "no match" from "could not look". With 25 unread files, 20 are listed,
    // followed by "… and 5 more".
    if (!walk.unread.isEmpty())
        out += QStringLiteral("\nNot searched (could not be read):\n") + walk.unread.mid(0, 20).join(QLatin1Char('\n')) +
               (walk.unread.size() > 20 ? QStringLiteral("\n… and %1 more").arg(walk.unread.size() - 20) : QString());
    return out;
}

QCoro::Task<QString> LmStudioRun::runTool(QString name, Json args, const AgentRunRequest& request, const EnvMap& env)
{
    const QString filePath = fieldText(args, "file_path");
    // The product folder can be read but is not in request.writable by this list, so Write and
    // Edit below test against the writable folders alone. It comes first, which makes rootOf()
    // prefer it when folders overlap.
    const QStringList reading = QStringList{request.workdir} + request.writable;
    const QString orJoined = request.writable.join(QStringLiteral(" or "));
    try {
        if (name == u"Read") {
            const std::optional<QString> target = resolve(filePath, request.workdir, reading);
            if (!target)
                co_return QStringLiteral("Refused: outside the allowed folders.");
            if (!QFileInfo(*target).isFile())
                co_return QStringLiteral("No such file.");
            // Both numbers are checked before the file is read, so a bad argument fails without
            // touching the content.
            const std::optional<qint64> offset = numberArg(args, "offset");
            const std::optional<qint64> limit = numberArg(args, "limit");
            const QStringList lines = splitLines(readUtf8(rootOf(*target, reading), *target));
            const qint64 first = offset.value_or(1);
            qsizetype from = first >= 2 ? qsizetype(std::min<qint64>(first - 1, lines.size())) : 0;
            qsizetype count = lines.size() - from;
            // A limit of zero or less is treated like a missing one and returns the rest of the
            // file.
            if (limit && *limit > 0)
                count = std::min<qsizetype>(count, qsizetype(*limit));
            QStringList numbered;
            for (qsizetype i = 0; i < count; ++i)
                numbered << QString::number(first + i) + QLatin1Char('\t') + lines[from + i];
            co_return numbered.join(QLatin1Char('\n'));
        }
        if (name == u"Write" || name == u"Edit") {
            const bool write = name == u"Write";
            // Must precede the call of first() below, which needs a list that is not empty.
            if (request.writable.isEmpty())
                fail(QStringLiteral("no writable folder"));
            // A relative path starts from the first writable folder here, whereas Read, Glob and
            // Grep start from the product folder. The result names the full path, so the model can
            // see where the file went.
            const std::optional<QString> target = resolveForWrite(filePath, request.writable.first(), request.writable);
            if (!target)
                co_return (write ? QStringLiteral("Refused: you may write only inside ")
                                 : QStringLiteral("Refused: you may edit only inside "))
                    + orJoined + QLatin1Char('.');
            if (write) {
                writeUtf8(*target, fieldText(args, "content"), request.writable);
                co_return QStringLiteral("Written: ") + *target;
            }
            if (!QFileInfo(*target).isFile())
                co_return QStringLiteral("No such file.");
            QString text = readUtf8(writableRoot(*target, request.writable), *target, true);
            const QString oldString = fieldText(args, "old_string");
            // Searching for an empty string would succeed at position 0 and insert the new text at
            // the start, so it is reported as not found.
            const qsizetype at = oldString.isEmpty() ? -1 : text.indexOf(oldString);
            if (at < 0)
                co_return QStringLiteral("old_string not found.");
            if (text.indexOf(oldString, at + oldString.size()) >= 0)
                co_return QStringLiteral("old_string occurs more than once.");
            // Replaces by position and length, so just the match found above changes, even if the
            // new text contains the old fragment.
            text.replace(at, oldString.size(), fieldText(args, "new_string"));
            writeUtf8(*target, text, request.writable);
            co_return QStringLiteral("Written: ") + *target;
        }
        if (name == u"Glob" || name == u"Grep") {
            // A missing folder, or one outside the allowed ones, falls back to the product folder
            // and is not refused. The folder therefore lies in one of the reading folders, and
            // rootOf() below finds a door for it.
            const QString folder =
                resolve(fieldText(args, "path"), request.workdir, reading).value_or(normalise(request.workdir));
            // Up to 20,000 entries and 2 MiB reads: walked on a worker thread.
            co_return co_await QtConcurrent::run(&LmStudioRun::search, name, fieldText(args, "pattern"),
                                                 rootOf(folder, reading), folder);
        }
        if (name == u"Bash")
            co_return co_await runBash(fieldText(args, "command"), request.workdir, env);
        co_return QStringLiteral("Unknown tool ") + name;
    } catch (const std::exception& e) {
        // fail() stored the message as UTF-8, so it is decoded the same way here.
        co_return QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<QString> LmStudioRun::runBash(QString command, QString workdir, EnvMap env)
{
    if (support::esTrim(command).isEmpty())
        co_return QStringLiteral("command is empty.");
    ChildSpec spec;
    platform::SystemCommand line = platform::shellCommand(command);
    spec.program = std::move(line.program);
    spec.arguments = std::move(line.arguments);
    spec.workingDir = workdir;
    // Starts from the program's own environment; the values in env are inserted afterwards and so
    // win where a name occurs in both.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    spec.environment = environment;
    const auto shell = std::make_shared<ChildProcess>(spec);
    // Only what the model can be sent is kept; the rest is read, checked and dropped.
    ShellOutput output(resultLimit);
    // The lambda holds a plain pointer because a shared_ptr to the sender inside its own
    // connection would keep the process object alive forever. Output is taken as it arrives, so a
    // talkative command does not pile it up until the end.
    QObject::connect(shell.get(), &ChildProcess::activity, shell.get(), [&output, s = shell.get()] {
        output.add(s->takeAll(ChildProcess::Stream::out));
        output.add(s->takeAll(ChildProcess::Stream::err));
    });
    const bool started = co_await shell->start();
    // Thrown before _shell is set, so stop() never meets a process that failed to start; runTool()
    // turns it into the result text.
    if (!started)
        fail(shell->errorString());
    // From here until the reset, stop() can kill the command while this coroutine waits.
    _shell = shell;
    // No input will ever come, so a command that reads from standard input sees its end at once
    // and does not wait for the time limit.
    shell->closeWriteChannel();
    const bool finished = co_await shell->waitFinished(600 * 1000);
    if (!finished) {
        // The process is killed before returning, and what it printed so far still goes to the
        // model, which may show where it hung.
        co_await shell->kill();
        _shell.reset();
        co_return QStringLiteral("The command did not finish in 10 minutes and was killed.\n") + output.printed();
    }
    _shell.reset();
    // Collects what arrived after the last activity signal; it has to happen before finish()
    // closes the output.
    output.add(shell->takeAll(ChildProcess::Stream::out));
    output.add(shell->takeAll(ChildProcess::Stream::err));
    output.finish();
    const QString trimmed = output.trimmed();
    QString result;
    // Only a failure is labelled: a silent command that ends with 2 gives "Exit code: 2" and then
    // "(no output)", while a silent success gives just the latter.
    if (shell->exitCode() != 0)
        result = QStringLiteral("Exit code: ") + QString::number(shell->exitCode()) + QLatin1Char('\n');
    co_return result + (trimmed.isEmpty() ? QStringLiteral("(no output)") : trimmed);
}

} // namespace agents
