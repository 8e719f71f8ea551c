#pragma once
// A stand-in xdg-open first on PATH that records what it was handed, one line a call.
#include "testing/base/test_support.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>

namespace opener_testing {

class OpenerOnPath {
public:
    OpenerOnPath()
    {
        _oldPath = qgetenv("PATH");
        testing_support::writeFile(_dir.filePath("xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().toUtf8() + "'\n", true);
        qputenv("PATH", _dir.path().toLocal8Bit() + ":" + _oldPath);
    }
    ~OpenerOnPath() { qputenv("PATH", _oldPath); }

    QString log() const { return _dir.filePath("opened.txt"); }
    QStringList opened() const
    {
        return QString::fromUtf8(testing_support::readFile(log())).split(u'\n', Qt::SkipEmptyParts);
    }
    // What pressing `button` handed to the opener (empty when nothing within 5 s).
    QString after(QAbstractButton* button)
    {
        QFile::remove(log());
        button->click();
        testing_support::spinUntil([&] { return !opened().isEmpty(); }, 5000);
        return opened().value(0);
    }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

} // namespace opener_testing
