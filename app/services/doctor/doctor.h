#pragma once
// The component doctor: the fixed list of outside programs Clipforge relies on, which of
// them are present (and in which version), their install commands with a live log, the
// capture browser's preparation and an agent's sign-in in a terminal window.
//
// Every check answers through its result (`ok` false for anything missing or unusable);
// nothing throws and nothing is shown to the user. A version probe that runs past
// Limits::probeMs is ended with its whole process tree.
#include "app/models/agent_kind.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace doctor {

enum class ComponentGroup { base, capture, agent };

struct Component {
    QString id;
    ComponentGroup group = ComponentGroup::base;
    bool required = false;
    // The command line that installs it; empty when there is none.
    QString install;
    // True when `install` may be run from the program; false for commands that need the
    // user's own terminal (Debian's `sudo apt-get`), which are offered to copy only.
    bool installRuns = false;
    // A page to open when there is no install command; empty when there is none.
    QString docs;
    bool operator==(const Component&) const = default;
};

struct ComponentStatus {
    bool ok = false;
    QString detail; // a version, a model name; empty when none
    bool operator==(const ComponentStatus&) const = default;
};

// Statuses by component id, in the order they were put in.
class StatusMap {
public:
    // The status of `id`; none when the map has no entry for it.
    const ComponentStatus* find(const QString& id) const;
    // Sets the status of `id`, in place when it has one already, else at the end.
    void insert(const QString& id, const ComponentStatus& status);
    // Takes over every entry of `other`.
    void merge(const StatusMap& other);
    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    const QList<std::pair<QString, ComponentStatus>>& entries() const { return _entries; }
    bool operator==(const StatusMap&) const = default;

private:
    QList<std::pair<QString, ComponentStatus>> _entries;
};

struct Limits {
    int probeMs = 15000; // a version probe
};

class Doctor {
public:
    // The nine components, always in this order: node, ffmpeg, git, browser, tts, then
    // one per agent kind.
    static QList<Component> components();
    static std::optional<Component> component(const QString& id);

    // Every component's status: all nine checks are started before any is awaited.
    static QCoro::Task<StatusMap> checkAll(Limits limits = {});
    static QCoro::Task<ComponentStatus> check(Component component, Limits limits = {});
    // True when every required component has an ok entry (an empty map gives false).
    static bool requiredOk(const StatusMap& statuses);

    static QString installCmd(const Component& component) { return component.install; }
    // Runs `line` through the system shell, handing every line of both output streams to
    // `onLine` as it arrives; gives the exit code (-1 when it could not be started). The
    // search path and the media tools' program paths are forgotten afterwards.
    static QCoro::Task<int> runInstall(QString line, std::function<void(const QString&)> onLine);
    // The special action of a component without an install command: only browser has
    // one (installs the node tools and prepares the capture browser). True on success.
    static QCoro::Task<bool> act(QString id);
    // A terminal window that runs `line` and stays open; failures are only logged.
    static void openTerminal(const QString& line);
    static QString signInCommand(models::AgentKind kind);

    // The page the lmstudio row opens.
};

} // namespace doctor
