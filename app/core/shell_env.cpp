/*
 * Composes the search path and variables for child processes, and looks programs up. compute()
 * builds the path through merge() on first use; pathNow() keeps it in one State for the whole
 * process until resetPath() clears it. envNow() puts the queue and tools folders in front of a
 * copy of that path at each call, and processEnvironment() lays the result over the system's
 * variables. childEnvironment() instead cuts entries out of whatever environment it is handed. The
 * coroutine forms await nothing and pass straight to their plain counterparts.
 */
#include "app/core/shell_env.h"

#include "app/core/platform/path_list.h"
#include "app/core/platform/program_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace core {

namespace {

struct State {
    // None means not composed yet; an empty text is a composed path as well and is not computed
    // again.
    std::optional<QString> path;
    QString toolsDir;
    QString queueDir;
};

State& state()
{
    static State s;
    return s;
}

QString compute()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString inherited = environment.value(QStringLiteral("PATH"));
    // Asks whether PATH exists, not whether it is empty: a PATH set to nothing stays empty, and
    // "Path" is read only when PATH is absent.
    if (!environment.contains(QStringLiteral("PATH")))
        inherited = environment.value(QStringLiteral("Path"));
    return ShellEnv::merge(inherited, platform::usualInstallDirs(ShellEnv::home(), environment));
}

} // namespace

QString ShellEnv::separator()
{
    return platform::pathListSeparator();
}

QString ShellEnv::home()
{
    // A HOME that is set but empty counts as unset.
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return qEnvironmentVariable("HOME");
    return qEnvironmentVariable("USERPROFILE");
}

QString ShellEnv::quietDir()
{
    return QDir::tempPath();
}

QCoro::Task<QString> ShellEnv::path()
{
    co_return pathNow();
}

QString ShellEnv::pathNow()
{
    State& s = state();
    if (!s.path)
        s.path = compute();
    return *s.path;
}

void ShellEnv::resetPath()
{
    state().path.reset();
}

QString ShellEnv::merge(const QString& inherited, const QStringList& usual)
{
    QStringList entries = inherited.split(separator());
    entries += usual;
    QStringList taken;
    QSet<QString> seen;
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        // Marked before the disk check, so a missing folder listed twice is looked up once.
        // Entries compare as text after trimming: "/usr/bin", " /usr/bin" and "/usr/bin/" leave
        // the first and the last.
        seen.insert(entry);
        if (QDir::isAbsolutePath(entry) && QFileInfo(entry).isDir())
            taken << entry;
    }
    return taken.join(separator());
}

QCoro::Task<std::optional<QString>> ShellEnv::which(QString name)
{
    co_return whichNow(name);
}

std::optional<QString> ShellEnv::whichNow(const QString& name)
{
    // Searches the kept path alone; the folders from setToolsDirs are not put in front here as
    // envNow does.
    return whichIn(name, pathNow());
}

std::optional<QString> ShellEnv::whichIn(const QString& name, const QString& searchPath)
{
    const QString found = platform::lookUpProgram(name, searchPath);
    return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

QCoro::Task<EnvMap> ShellEnv::env(EnvMap extra, bool withQueue, bool withTools)
{
    co_return envNow(extra, withQueue, withTools);
}

EnvMap ShellEnv::envNow(const EnvMap& extra, bool withQueue, bool withTools)
{
    const State& s = state();
    QString searchPath = pathNow();
    if (withTools && !s.toolsDir.isEmpty())
        searchPath = s.toolsDir + separator() + searchPath;
    // Prepended last so that it ends up first: "/q", "/t" and "/usr/bin" give "/q:/t:/usr/bin".
    if (withQueue && !s.queueDir.isEmpty())
        searchPath = s.queueDir + separator() + searchPath;
    EnvMap result;
    // Uses the spelling the system already has, so that processEnvironment replaces the inherited
    // variable and does not add a second one beside it.
    result.insert(pathKey(QProcessEnvironment::systemEnvironment()), searchPath);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QProcessEnvironment ShellEnv::processEnvironment(const EnvMap& extra, bool withQueue, bool withTools)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const EnvMap entries = envNow(extra, withQueue, withTools);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

QString ShellEnv::pathWithout(const QString& searchPath, const QString& folder, const QStringList& own)
{
    return platform::entriesOutside(searchPath, folder.isEmpty() ? QStringList{} : QStringList{folder}, own);
}

QProcessEnvironment ShellEnv::childEnvironment(QProcessEnvironment environment, const QString& workingDir)
{
    const bool ownFolder = QDir::cleanPath(workingDir) == QDir::cleanPath(quietDir());
    // keys() is a list of its own, so inserting inside the loop does not disturb it; "PATH" and
    // "Path" are both cut when both exist.
    for (const QString& key : environment.keys())
        if (key.toUpper() == u"PATH")
            environment.insert(key, pathWithout(environment.value(key), ownFolder ? QString() : workingDir,
                                                {toolsDir(), queueDir()}));
#ifdef Q_OS_WIN
    // cmd and the system's own process start then skip the working folder when they look a
    // bare name up (a child's shell, an agent's commands).
    environment.insert(QStringLiteral("NoDefaultCurrentDirectoryInExePath"), QStringLiteral("1"));
#endif
    return environment;
}

QString ShellEnv::pathKey(const QStringList& names)
{
    for (const QString& name : names)
        if (name.toUpper() == u"PATH")
            return name;
    return QStringLiteral("Path");
}

QString ShellEnv::pathKey(const QProcessEnvironment& environment)
{
    return pathKey(environment.keys());
}

QStringList ShellEnv::splitCommand(const QString& text)
{
    QStringList words;
    QString word;
    QChar quote;
    for (const QChar c : text) {
        // Inside quotes only the same quote character ends the group, and quoting does not end a
        // word: a"b c"d gives the one word ab cd. An unclosed quote runs to the end of the text.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u' ' || c == u'\t') {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

QString ShellEnv::toolsDir()
{
    return state().toolsDir;
}

QString ShellEnv::queueDir()
{
    return state().queueDir;
}

void ShellEnv::setToolsDirs(const QString& toolsDir, const QString& queueDir)
{
    // The kept path needs no reset here, as envNow reads these folders afresh at each call.
    state().toolsDir = toolsDir;
    state().queueDir = queueDir;
}

} // namespace core
