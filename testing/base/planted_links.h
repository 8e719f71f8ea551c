#pragma once
// Links planted where the program writes or deletes, leading to files outside the test's
// project: after the call, the outside must hold exactly what it held before.
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <vector>

namespace testing_support {

enum class LinkKind { file, relativeFile, dangling, folder, relativeFolder };

inline const std::vector<LinkKind>& allLinkKinds()
{
    static const std::vector<LinkKind> kinds{LinkKind::file, LinkKind::relativeFile, LinkKind::dangling, LinkKind::folder,
                                             LinkKind::relativeFolder};
    return kinds;
}

inline const char* linkKindName(LinkKind kind)
{
    switch (kind) {
    case LinkKind::file: return "a link to a file";
    case LinkKind::relativeFile: return "a relative link to a file";
    case LinkKind::dangling: return "a dangling link";
    case LinkKind::folder: return "a link to a folder";
    case LinkKind::relativeFolder: return "a relative link to a folder";
    }
    return "";
}

// A folder outside the project: victim.txt, victim/keep.txt, and ghost.txt that must never
// come to exist.
class Outside {
public:
    explicit Outside(const QString& dir) : _dir(dir)
    {
        writeFile(file(), "outside bytes");
        writeFile(QDir(folder()).filePath(QStringLiteral("keep.txt")), "kept");
    }
    QString file() const { return QDir(_dir).filePath(QStringLiteral("victim.txt")); }
    QString folder() const { return QDir(_dir).filePath(QStringLiteral("victim")); }
    QString ghost() const { return QDir(_dir).filePath(QStringLiteral("ghost.txt")); }

    // Plants a link of `kind` at `at` (its folder made first); fails the test when it cannot.
    void plant(const QString& at, LinkKind kind) const
    {
        QDir().mkpath(QFileInfo(at).absolutePath());
        const QString target = kind == LinkKind::dangling ? ghost()
                               : kind == LinkKind::folder || kind == LinkKind::relativeFolder ? folder()
                                                                                              : file();
        const bool relative = kind == LinkKind::relativeFile || kind == LinkKind::relativeFolder;
        const QString linked = relative ? QDir(QFileInfo(at).absolutePath()).relativeFilePath(target) : target;
        ASSERT_TRUE(QFile::link(linked, at)) << at.toStdString();
    }

    // The outside holds what it held at the start: nothing written, created or deleted.
    bool untouched() const
    {
        return readFile(file()) == "outside bytes" && !QFileInfo::exists(ghost())
               && QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      == QStringList{QStringLiteral("keep.txt")}
               && readFile(QDir(folder()).filePath(QStringLiteral("keep.txt"))) == "kept";
    }

private:
    QString _dir;
};

} // namespace testing_support
