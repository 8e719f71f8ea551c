#include "app/data/installation.h"

#include "app/core/data_folder.h"
#include "app/core/utils.h"
#include "support/link_guard.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

namespace data {

namespace {

Q_LOGGING_CATEGORY(lcInstallation, "clipforge.installation")

constexpr qint64 kIdBytes = 64;

// The id stored at `path` in `dataDir`; empty when there is none or it is no id (a link, a
// FIFO or a file too large for one is refused by the guarded reader).
QString readId(const QString& dataDir, const QString& path)
{
    const std::optional<QByteArray> bytes = support::readInside(dataDir, path, kIdBytes);
    if (!bytes)
        return {};
    const QString id = QString::fromLatin1(*bytes).trimmed();
    for (const QChar c : id)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return {};
    return id.size() >= 8 ? id : QString();
}

} // namespace

QString Installation::filePath(const QString& dataDir)
{
    return dataDir + QStringLiteral("/installation_id");
}

QString Installation::id(const QString& dataDir)
{
    static QMutex lock;
    static QHash<QString, QString> known;
    const QMutexLocker locker(&lock);
    if (const auto it = known.constFind(dataDir); it != known.constEnd())
        return *it;
    const QString path = filePath(dataDir);
    QString id = readId(dataDir, path);
    if (id.isEmpty()) {
        // Written whole under a name of its own, then given the name only if no other copy
        // took it meanwhile (a rename never replaces a file here).
        const QString made = core::randomId(16);
        const QString staged = path + u'.' + core::randomId(8) + QStringLiteral(".new");
        QString error;
        if (core::data_folder::write(staged, made.toLatin1() + '\n', &error)) {
            if (!QFile::rename(staged, path))
                QFile::remove(staged);
            id = readId(dataDir, path);
        }
        if (id.isEmpty()) {
            qCWarning(lcInstallation).noquote() << "the installation's id is not kept in" << path << error;
            id = made;
        }
    }
    known.insert(dataDir, id);
    return id;
}

} // namespace data
