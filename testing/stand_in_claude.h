#pragma once
// The stand-in `claude` of the agent-run tests (testing/standin/claude), copied into a
// folder that the test puts first on PATH, and the environment such a run wants.
#include "app/core/shell_env.h"
#include "testing/base/source_paths.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace testing_support {

// Copies the stand-in into `bin` as an executable `claude`; false when that fails.
inline bool installStandInClaude(const QString& bin)
{
    QDir().mkpath(bin);
    const QString target = QDir(bin).filePath(QStringLiteral("claude"));
    QFile::remove(target);
    if (!QFile::copy(testing_support::sourceDir() + QStringLiteral("/testing/standin/claude"), target))
        return false;
    return QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ReadOwner);
}

// While it lives: `bin` first on PATH and named by STANDIN_DIR, and HOME at `home`, whose
// capture browser is "installed" but cannot load, so preparing a capture fails at once,
// offline. PATH and HOME come back when it goes.
class StandInAgentEnv {
public:
    StandInAgentEnv(const QString& bin, const QString& home)
        : _path(qgetenv("PATH"))
        , _home(qgetenv("HOME"))
    {
        qputenv("PATH", bin.toUtf8() + ':' + _path);
        qputenv("STANDIN_DIR", bin.toUtf8());
        writeFile(home + QStringLiteral("/.clipforge/framegrab/node_modules/playwright-core/package.json"),
                  R"({"name":"playwright-core","version":"0.0.0-test"})");
        qputenv("HOME", home.toUtf8());
        core::ShellEnv::resetPath();
    }
    ~StandInAgentEnv()
    {
        qputenv("PATH", _path);
        qputenv("HOME", _home);
        core::ShellEnv::resetPath();
    }
    StandInAgentEnv(const StandInAgentEnv&) = delete;
    StandInAgentEnv& operator=(const StandInAgentEnv&) = delete;

private:
    QByteArray _path;
    QByteArray _home;
};

} // namespace testing_support
