#include "app/data/project_identity.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/core/utils.h"
#include "app/data/database.h"
#include "app/data/project_store.h"
#include "support/json.h"
#include "support/json_reader.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <sqlite3.h>

namespace data {

namespace {

Q_LOGGING_CATEGORY(lcIdentity, "clipforge.store.identity")

QString valueOf(Database& db, const char* key)
{
    Statement s = db.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    s.bindAll(QString::fromLatin1(key));
    return s.next() ? s.text(0) : QString();
}

void store(Database& db, const char* key, const QString& value)
{
    db.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"))
        .bindAll(QString::fromLatin1(key), value)
        .run();
}

bool samePath(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return ProjectStore::normalise(a).compare(ProjectStore::normalise(b), cs) == 0;
}

// The id that the store in `folder` holds now, read without changing anything there; empty
// when the folder holds no store. A store that cannot be read is taken to hold `id` still:
// a doubt gives the newcomer an id of its own, never the other's.
QString storedIdAt(const QString& folder, const QString& id)
{
    if (!ProjectStore::isProject(folder))
        return {};
    const QByteArray file = QFile::encodeName(folder + u'/' + QLatin1String(ProjectStore::dataFolderName) +
                                              QStringLiteral("/project.db"));
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    QString held = id;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 200);
        try {
            Statement s(handle, QStringLiteral("SELECT value FROM meta WHERE key='id'"));
            held = s.next() ? s.text(0) : QString();
        } catch (const DbError& e) {
            qCInfo(lcIdentity).noquote() << "the id of" << folder << "is unreadable:" << e.message();
        }
    }
    sqlite3_close(handle);
    return held;
}

// A new id whose cloud key no recorded id and not `avoid` has.
QString freshId(const QMap<QString, QString>& record, const QString& avoid)
{
    QSet<QString> taken{ProjectIdentity::cloudKey(avoid)};
    for (const QString& id : record)
        taken.insert(ProjectIdentity::cloudKey(id));
    for (;;) {
        const QString id = core::randomId(12);
        if (!taken.contains(ProjectIdentity::cloudKey(id)))
            return id;
    }
}

void writeRecord(const QString& dataDir, const QMap<QString, QString>& record)
{
    support::Json projects = support::Json::object();
    for (auto it = record.begin(); it != record.end(); ++it)
        projects[support::toStd(it.key())] = support::toStd(it.value());
    support::Json root = support::Json::object();
    root["projects"] = projects;
    QString error;
    if (!core::data_folder::write(ProjectIdentity::recordPath(dataDir), support::dumpJson(root, 1), &error))
        qCWarning(lcIdentity).noquote() << "the record of project ids is not written:" << error;
}

enum class Verdict { kept, moved, ownId };

// How the store of `folder` holding `id`, made for `madeFor`, stands to the record; a folder
// it moved from leaves the record.
Verdict judge(const QString& folder, const QString& id, const QString& madeFor, QMap<QString, QString>& record)
{
    if (id.isEmpty())
        return Verdict::ownId;
    if (record.value(folder) == id)
        return Verdict::kept;
    const QString key = ProjectIdentity::cloudKey(id);
    QStringList movedFrom;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (samePath(it.key(), folder) || ProjectIdentity::cloudKey(it.value()) != key)
            continue;
        if (it.value() != id || storedIdAt(it.key(), id) == id)
            return Verdict::ownId;
        movedFrom << it.key();
    }
    for (const QString& old : movedFrom)
        record.remove(old);
    if (!movedFrom.isEmpty())
        return Verdict::moved;
    return madeFor.isEmpty() || samePath(madeFor, folder) ? Verdict::kept : Verdict::ownId;
}

} // namespace

QString ProjectIdentity::cloudKey(const QString& id)
{
    return core::slugify(id.left(6));
}

QString ProjectIdentity::recordPath(const QString& dataDir)
{
    return dataDir + QStringLiteral("/project_ids.json");
}

QMap<QString, QString> ProjectIdentity::recorded(const QString& dataDir)
{
    QMap<QString, QString> out;
    QString error;
    const std::optional<support::Json> json =
        support::readStateFile(recordPath(dataDir), support::StateShape::object, &error);
    if (!json) {
        if (!error.isEmpty())
            qCWarning(lcIdentity).noquote() << "the record of project ids reads as empty:" << error;
        return out;
    }
    if (const support::Json* projects = support::jsonMember(*json, "projects"); projects && projects->is_object())
        for (auto it = projects->begin(); it != projects->end(); ++it)
            if (it.value().is_string())
                out.insert(support::fromStd(it.key()), support::fromStd(it.value().get<std::string>()));
    return out;
}

void ProjectIdentity::ensureOwnId(const QString& folder, Database& db)
{
    const QString dataDir = core::AppSettings::instance().dataDir();
    if (dataDir.isEmpty())
        return;
    QMap<QString, QString> record = recorded(dataDir);
    const QString id = valueOf(db, "id");
    const QString madeFor = valueOf(db, folderKey);
    const Verdict verdict = judge(folder, id, madeFor, record);
    QString settled = id;
    if (verdict == Verdict::ownId) {
        settled = freshId(record, id);
        Transaction tx(db, Transaction::Lock::immediate);
        store(db, "id", settled);
        store(db, "created", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        store(db, folderKey, folder);
        if (!id.isEmpty()) {
            QStringList cameWith = valueOf(db, cameWithKey).split(u' ', Qt::SkipEmptyParts);
            cameWith.removeAll(id);
            cameWith.prepend(id);
            store(db, cameWithKey, cameWith.mid(0, cameWithKept).join(u' '));
        }
        db.exec(QStringLiteral("DELETE FROM uploads"));
        tx.commit();
        if (!id.isEmpty())
            qCInfo(lcIdentity).noquote() << folder << "holds the id" << id << "of another project or folder; its own is"
                                         << settled;
    } else if (madeFor != folder) {
        // Only a note for later openings: a store that takes no writes (read-only) still opens.
        try {
            store(db, folderKey, folder);
        } catch (const DbError& e) {
            qCWarning(lcIdentity).noquote() << "the folder of" << folder << "is not noted in its store:" << e.message();
        }
    }
    if (record.value(folder) != settled || verdict == Verdict::moved) {
        record.insert(folder, settled);
        writeRecord(dataDir, record);
    }
}

} // namespace data
