#include "app/services/update/self_update.h"

#include <QDir>

QString SelfUpdate::workFolder()
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(workFolderName));
}

QCoro::Task<void> SelfUpdate::cleanLeftovers()
{
    QDir folder(workFolder());
    if (folder.exists())
        folder.removeRecursively();
    co_return;
}
