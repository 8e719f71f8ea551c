#pragma once
// A stand-in browser opener first on PATH for the life of the object: it opens the
// authorize page with curl, which follows the fake platform's redirect back to the
// loopback receiver.
#include "testing/base/test_support.h"

#include <QTemporaryDir>

namespace publish {

class BrowserStandIn {
public:
    explicit BrowserStandIn(const QString& curl)
    {
        _oldPath = qgetenv("PATH");
        testing_support::writeFile(_dir.filePath("xdg-open"),
                                   "#!/bin/sh\n'" + curl.toUtf8() + "' --noproxy '*' -sL \"$1\" >/dev/null &\n", true);
        qputenv("PATH", _dir.path().toLocal8Bit());
    }
    ~BrowserStandIn() { qputenv("PATH", _oldPath); }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

} // namespace publish
