/*
 * Finds out which outside programs are present and usable, and installs or prepares missing ones.
 * components() builds the fixed list, check() picks the probe for one id, and checkAll() runs the
 * probes side by side and gathers their answers in a StatusMap, which requiredOk() then judges. A
 * probe looks a program up through ShellEnv, looks for a file or asks a server. ShellEnv and
 * MediaTools keep what they found between calls, so runInstall() makes both forget it, and the
 * next check sees what the install brought.
 */
#include "app/services/doctor/doctor.h"

#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/core/platform/console.h"
#include "app/core/shell_env.h"
#include "app/services/agents/lm_studio_run.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/media/tools_installer.h"
#include "support/regex.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <vector>

using namespace agents;
using namespace core;
using namespace models;
using namespace promo;

namespace doctor {

namespace {

Q_LOGGING_CATEGORY(lcDoctor, "clipforge.doctor")

#ifdef Q_OS_WIN
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// On Debian the names "nodejs npm" give one command, "sudo apt-get install -y nodejs npm", and
// installRuns stays false; only the winget line sets it. With an empty name for the platform, as
// browser and tts have, the install line stays empty.
Component baseComponent(const QString& id, ComponentGroup group, bool required, const QString& winget,
                        const QString& debian)
{
    Component c;
    c.id = id;
    c.group = group;
    c.required = required;
    if (windows && !winget.isEmpty()) {
        c.install = QStringLiteral("winget install -e --id ") + winget;
        c.installRuns = true;
    } else if (!windows && !debian.isEmpty()) {
        c.install = QStringLiteral("sudo apt-get install -y ") + debian;
    }
    return c;
}

// The required flag stays false, so a missing agent never makes requiredOk() fail. A kind without
// an npm package keeps an empty install line and has only its docs page. The tilde in the Linux
// prefix is left for the shell to expand, which is why the line has to go through one.
Component agentComponent(AgentKind kind)
{
    const AgentKindInfo& info = agentKindInfo(kind);
    Component c;
    c.id = info.id;
    c.group = ComponentGroup::agent;
    c.docs = info.docsUrl;
    if (!info.npmPackage.isEmpty()) {
        // A global npm install needs root on Linux unless it goes into the user's folder,
        // which the composed search path covers.
        c.install = windows ? QStringLiteral("npm i -g ") + info.npmPackage
                            : QStringLiteral("npm i -g --prefix ~/.local ") + info.npmPackage;
        c.installRuns = true;
    }
    return c;
}

// The first meaningful line a program prints: none when it cannot be found; its full
// path when it prints nothing usable, fails or outlives the probe limit.
QCoro::Task<std::optional<QString>> version(QString program, Limits limits, QStringList arguments = {})
{
    const std::optional<QString> found = co_await ShellEnv::which(program);
    if (!found)
        co_return std::nullopt;
    // An empty list stands for the usual flag; checkFfmpeg() passes its own, since ffmpeg spells
    // it with one dash.
    if (arguments.isEmpty())
        arguments = {QStringLiteral("--version")};
    ChildSpec spec;
    spec.program = *found;
    spec.arguments = arguments;
    spec.environment = ShellEnv::processEnvironment();
    const ChildResult result = co_await ChildProcess::run(spec, limits.probeMs);
    // The program was found but its probe failed or ran out of time. It still counts as present,
    // and the caller gets the path instead of a version even if something was printed.
    if (!result.ok())
        co_return *found;
    // Standard output comes first, so a version printed there wins over the error stream. The line
    // break between the two keeps an unterminated last output line from running into the first
    // error line.
    const QString text = QString::fromUtf8(result.out) + QLatin1Char('\n') + QString::fromUtf8(result.err);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.contains(QLatin1String("DeprecationWarning"))
            && !line.contains(QLatin1String("trace-deprecation")))
            co_return line;
    }
    co_return *found;
}

// Looks the program up without running it, for helpers such as npm and ffprobe whose version is
// not shown.
QCoro::Task<bool> found(QString program)
{
    const std::optional<QString> path = co_await ShellEnv::which(program);
    co_return path.has_value();
}

ComponentStatus status(bool ok, const QString& detail) { return {ok, detail}; }

QString ffmpegBuild(const QString& line)
{
    static const support::Regex pattern(QStringLiteral("ffmpeg version (\\S+)"));
    const support::RegexMatch m = pattern.match(line);
    return m.hasMatch() ? m.captured(1) : line;
}

} // namespace

// The pointer leads into _entries, so it must not be kept across an insert(), which can move the
// list's storage.
const ComponentStatus* StatusMap::find(const QString& id) const
{
    for (const auto& [key, value] : _entries)
        if (key == id)
            return &value;
    return nullptr;
}

void StatusMap::insert(const QString& id, const ComponentStatus& status)
{
    for (auto& [key, value] : _entries)
        if (key == id) {
            value = status;
            return;
        }
    _entries.append({id, status});
}

// Ids that both maps hold keep their place here and take the other's status; new ids follow at the
// end, in the other's order.
void StatusMap::merge(const StatusMap& other)
{
    for (const auto& [key, value] : other._entries)
        insert(key, value);
}

// Built anew at every call. This order is also the order of checkAll()'s map, and check() and
// act() compare with these ids as text, so an id changed here has to change there too.
QList<Component> Doctor::components()
{
    QList<Component> list = {
        baseComponent(QStringLiteral("node"), ComponentGroup::base, true, QStringLiteral("OpenJS.NodeJS.LTS"),
                      QStringLiteral("nodejs npm")),
        baseComponent(QStringLiteral("ffmpeg"), ComponentGroup::base, true, QStringLiteral("Gyan.FFmpeg"),
                      QStringLiteral("ffmpeg")),
        baseComponent(QStringLiteral("git"), ComponentGroup::base, false, QStringLiteral("Git.Git"),
                      QStringLiteral("git")),
        baseComponent(QStringLiteral("browser"), ComponentGroup::capture, true, {}, {}),
        baseComponent(QStringLiteral("tts"), ComponentGroup::capture, false, {}, {}),
    };
    for (AgentKind kind : agentKinds())
        list << agentComponent(kind);
    return list;
}

// Returns a copy, since the list it searches is gone after the call; none for an unknown id.
std::optional<Component> Doctor::component(const QString& id)
{
    for (const Component& c : components())
        if (c.id == id)
            return c;
    return std::nullopt;
}

QCoro::Task<StatusMap> Doctor::checkAll(Limits limits)
{
    const QList<Component> list = components();
    std::vector<QCoro::Task<ComponentStatus>> running;
    running.reserve(size_t(list.size()));
    for (const Component& c : list)
        running.push_back(check(c, limits)); // tasks start at once
    StatusMap map;
    // Awaited in list order, whichever check finishes first, so the map's order is fixed.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ComponentStatus s = co_await std::move(running[size_t(i)]);
        map.insert(list[i].id, s);
    }
    co_return map;
}

namespace {

// npm has to be there too. Without it the status is not ok but still carries node's version, so
// {false, "v20.1.0"} means that npm is what is missing.
QCoro::Task<ComponentStatus> checkNode(Limits limits)
{
    const std::optional<QString> line = co_await version(QStringLiteral("node"), limits);
    const bool npm = co_await found(QStringLiteral("npm"));
    co_return status(line && npm, line.value_or(QString()));
}

QCoro::Task<ComponentStatus> checkFfmpeg(Limits limits)
{
    // The media tools keep program paths of their own. Dropping them at each check stops them from
    // going on with paths found before ffmpeg was installed or moved.
    MediaTools::resetCache();
    const QStringList arguments = {QStringLiteral("-version")};
    const std::optional<QString> line = co_await version(QStringLiteral("ffmpeg"), limits, arguments);
    const bool ffprobe = co_await found(QStringLiteral("ffprobe"));
    co_return status(line && ffprobe, line ? ffmpegBuild(*line) : QString());
}

// A program that only has to be there, its version line as the detail.
QCoro::Task<ComponentStatus> checkProgram(QString program, Limits limits)
{
    const std::optional<QString> line = co_await version(program, limits);
    co_return status(line.has_value(), line.value_or(QString()));
}

// Starts nothing: node must be found and playwright-core's package file must exist below the home
// folder. Its content is not read.
QCoro::Task<ComponentStatus> checkBrowser()
{
    const bool node = co_await found(QStringLiteral("node"));
    const bool playwright = QFileInfo::exists(
        ShellEnv::home() + QStringLiteral("/.clipforge/framegrab/node_modules/playwright-core/package.json"));
    co_return node && playwright ? status(true, QStringLiteral("playwright-core")) : status(false, {});
}

QCoro::Task<ComponentStatus> checkTts()
{
    // The speech engine is the Windows one, driven through PowerShell.
    if (!windows)
        co_return status(false, {});
    const bool powershell = co_await found(QStringLiteral("powershell"));
    co_return powershell ? status(true, QStringLiteral("SAPI")) : status(false, {});
}

// A server that answers is not enough: it must give at least one model, and the first id becomes
// the detail.
QCoro::Task<ComponentStatus> checkLmStudio()
{
    const LmModelList models = co_await lmStudioModels(AppSettings::instance().lmUrl());
    if (!models.ok || models.ids.isEmpty())
        co_return status(false, {});
    co_return status(true, models.ids.first());
}

// The answer for an id that no check knows. check() returns tasks, so even a fixed answer has to
// come as one.
QCoro::Task<ComponentStatus> never()
{
    co_return status(false, {});
}

} // namespace

// Not a coroutine itself: it hands back the task of the chosen probe, which has already started.
// The probes take their strings by value, because component may be gone while a probe is still
// waiting.
QCoro::Task<ComponentStatus> Doctor::check(Component component, Limits limits)
{
    const QString& id = component.id;
    if (id == QLatin1String("node"))
        return checkNode(limits);
    if (id == QLatin1String("ffmpeg"))
        return checkFfmpeg(limits);
    if (id == QLatin1String("git"))
        return checkProgram(QStringLiteral("git"), limits);
    if (id == QLatin1String("browser"))
        return checkBrowser();
    if (id == QLatin1String("tts"))
        return checkTts();
    if (id == QLatin1String("lmstudio"))
        return checkLmStudio();
    for (AgentKind kind : agentKinds()) {
        const AgentKindInfo& info = agentKindInfo(kind);
        if (info.id == id && !info.exe.isEmpty())
            return checkProgram(info.exe, limits);
    }
    return never();
}

bool Doctor::requiredOk(const StatusMap& statuses)
{
    for (const Component& c : components()) {
        if (!c.required)
            continue;
        const ComponentStatus* s = statuses.find(c.id);
        // A missing entry counts as a failed one, so a map that is only partly filled cannot pass
        // early.
        if (!s || !s->ok)
            return false;
    }
    return true;
}

// The result is also -1 when the command crashed, so -1 alone does not tell a crash from a failed
// start. After a failed start onLine gets the error text. An empty onLine is allowed; the lines
// are then read and dropped.
QCoro::Task<int> Doctor::runInstall(QString line, std::function<void(const QString&)> onLine)
{
    const platform::SystemCommand command = platform::shellCommand(line);
    ChildSpec spec;
    spec.program = command.program;
    spec.arguments = command.arguments;
    spec.environment = ShellEnv::processEnvironment();
    ChildProcess child(spec);
    const bool started = co_await child.start();
    int code = -1;
    if (!started) {
        qCWarning(lcDoctor) << "install command did not start:" << child.errorString();
        if (onLine)
            onLine(child.errorString());
    } else {
        // The command sees the end of its input at once, so reading from it cannot keep the
        // install waiting.
        child.closeWriteChannel();
        // Hands on one stream's lines until it ends. The lambda captures nothing and takes all it
        // needs as parameters: those live in the coroutine's frame, while captures would belong to
        // the lambda object.
        auto pump = [](ChildProcess* process, ChildProcess::Stream stream,
                       std::function<void(const QString&)> callback) -> QCoro::Task<void> {
            for (;;) {
                const std::optional<QString> next = co_await process->readLine(stream);
                if (!next)
                    break;
                if (callback)
                    callback(*next);
            }
        };
        // Both pumps start before the wait below, so lines arrive while the command still runs.
        QCoro::Task<void> out = pump(&child, ChildProcess::Stream::out, onLine);
        QCoro::Task<void> err = pump(&child, ChildProcess::Stream::err, onLine);
        co_await child.waitFinished();
        // The process can end with lines still unread, so both pumps run to their end before the
        // exit code is given. They also hold a pointer to child, which has to outlive them.
        co_await std::move(out);
        co_await std::move(err);
        code = child.crashed() ? -1 : child.exitCode();
    }
    // Done after a failed command as well, since it may have installed something before it failed.
    ShellEnv::resetPath();
    MediaTools::resetCache();
    co_return code;
}

QCoro::Task<bool> Doctor::act(QString id)
{
    if (id != QLatin1String("browser"))
        co_return false;
    // The node tools come first; the browser is prepared only once they are in place.
    const InstallResult installed = co_await ToolsInstaller::install();
    if (!installed.ok) {
        qCWarning(lcDoctor) << "node tools not installed:" << installed.error;
        co_return false;
    }
    const std::optional<QString> error = co_await ToolsInstaller::prepareBrowser();
    if (error)
        qCWarning(lcDoctor) << "capture browser not prepared:" << *error;
    // prepareBrowser() gives an error text or none, so no text means success.
    co_return !error;
}

void Doctor::openTerminal(const QString& line)
{
    platform::openTerminal(line);
}

QString Doctor::signInCommand(AgentKind kind)
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // to a kind added later.
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("claude auth login");
    case AgentKind::codex:
        return QStringLiteral("codex login");
    case AgentKind::koda:
        return QStringLiteral("koda");
    case AgentKind::lmstudio:
        return QStringLiteral("lms server start");
    }
    return {};
}

} // namespace doctor
