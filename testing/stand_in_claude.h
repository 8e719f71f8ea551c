#pragma once
// The stand-in `claude` of the agent-run tests (testing/standin/claude), copied into a
// folder that the test puts first on PATH.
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
    if (!QFile::copy(QStringLiteral(CF_SOURCE_DIR "/testing/standin/claude"), target))
        return false;
    return QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ReadOwner);
}

} // namespace testing_support
