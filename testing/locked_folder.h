#pragma once
// A folder whose entries cannot be deleted while the object lives: for the owner by
// taking away its write bit, for root (whom the bits do not stop) by the file system's
// immutable flag through chattr. locked() is false where neither works; the test skips.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <unistd.h>

namespace testing_support {

class LockedFolder {
public:
    explicit LockedFolder(QString path) : _path(std::move(path))
    {
        _root = ::geteuid() == 0;
        if (_root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), _path});
        else
            QFile::setPermissions(_path, QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(QDir(_path).filePath(QStringLiteral(".probe")));
        _locked = !probe.open(QIODevice::WriteOnly);
        if (!_locked)
            probe.remove();
    }
    ~LockedFolder()
    {
        if (_root)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), _path});
        else
            QFile::setPermissions(_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool locked() const { return _locked; }

private:
    QString _path;
    bool _root = false;
    bool _locked = false;
};

} // namespace testing_support
