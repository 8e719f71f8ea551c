#include "app/data/project_identity.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/core/utils.h"
#include "app/data/database.h"
#include "app/data/installation.h"
#include "app/data/project_store.h"
#include "support/json.h"
#include "support/json_reader.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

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

QString identityText(const platform::FileIdentity& identity)
{
    return QStringLiteral("%1:%2").arg(identity.device).arg(identity.file);
}

std::optional<platform::FileIdentity> identityFrom(const QString& text)
{
    const QStringList parts = text.split(u':');
    bool okDevice = false, okFile = false;
    if (parts.size() != 2)
        return std::nullopt;
    const platform::FileIdentity identity{parts[0].toULongLong(&okDevice), parts[1].toULongLong(&okFile)};
    return okDevice && okFile ? std::optional(identity) : std::nullopt;
}

// Whether `path` reaches the folder with `identity` now.
bool reaches(const QString& path, const std::optional<platform::FileIdentity>& identity)
{
    return identity && !path.isEmpty() && platform::folderIdentity(path) == identity;
}

// A new id whose cloud key no recorded id and not `avoid` has.
QString freshId(const IdRecord& record, const QString& avoid)
{
    QSet<QString> taken{ProjectIdentity::cloudKey(avoid)};
    for (const RecordedFolder& f : record.folders)
        taken.insert(ProjectIdentity::cloudKey(f.id));
    for (const QString& id : record.byPath)
        taken.insert(ProjectIdentity::cloudKey(id));
    for (;;) {
        const QString id = core::randomId(12);
        if (!taken.contains(ProjectIdentity::cloudKey(id)))
            return id;
    }
}

// What the store of one folder holds and where it stands.
struct Opening {
    QString folder;
    std::optional<platform::FileIdentity> identity;
    QString id;
    QString madeBy;
    QString lastFolder;
    QString installation;
};

// Whether a recorded folder other than this one holds `id`'s cloud key: by identity, or, as
// an older version recorded it, by a path that reaches another folder or none.
bool keyTakenElsewhere(const Opening& o, const IdRecord& record, const QString& id)
{
    const QString key = ProjectIdentity::cloudKey(id);
    for (const RecordedFolder& f : record.folders)
        if (f.identity != o.identity && ProjectIdentity::cloudKey(f.id) == key)
            return true;
    for (auto it = record.byPath.begin(); it != record.byPath.end(); ++it)
        if (ProjectIdentity::cloudKey(it.value()) == key && !reaches(it.key(), o.identity))
            return true;
    return false;
}

// The id the folder settles on; `id` itself when it keeps the store's.
QString settledId(const Opening& o, const IdRecord& record)
{
    if (const std::optional<RecordedFolder> known = record.of(o.identity))
        return known->id;
    if (o.id.isEmpty() || keyTakenElsewhere(o, record, o.id))
        return {};
    if (o.madeBy == o.installation)
        return o.lastFolder.isEmpty() || reaches(o.lastFolder, o.identity) ? o.id : QString();
    if (!o.madeBy.isEmpty())
        return {}; // another installation's
    // Made by an older version: this machine's only when that version recorded this folder
    // with the id here (a store committed by it and cloned elsewhere names its path too).
    for (auto it = record.byPath.begin(); it != record.byPath.end(); ++it)
        if (it.value() == o.id && reaches(it.key(), o.identity))
            return o.id;
    return {};
}

// The project folders the store's sets name (their folders are <root>/.clipforgenorvik/sets/<id>).
QStringList setRoots(Database& db)
{
    QStringList roots;
    Statement s = db.prepare(QStringLiteral("SELECT DISTINCT dir FROM sets"));
    while (s.next())
        if (const QString root = ProjectStore::projectOfSet(s.text(0)); !root.isEmpty() && !roots.contains(root))
            roots << root;
    return roots;
}

// The spellings the store's paths may be under that no longer reach this folder: where it
// was last opened, where this machine saw it, where its sets say it was (a store copied,
// moved or renamed while closed, or written through another spelling that went since).
QStringList oldRoots(const Opening& o, const std::optional<RecordedFolder>& known, Database& db)
{
    QStringList roots;
    for (const QString& root : QStringList{o.lastFolder, known ? known->path : QString()} + setRoots(db))
        if (!root.isEmpty() && root != o.folder && !roots.contains(root) && !reaches(root, o.identity))
            roots << root;
    return roots;
}

support::Json recordJson(const IdRecord& record)
{
    support::Json folders = support::Json::array();
    for (const RecordedFolder& f : record.folders) {
        support::Json entry = support::Json::object();
        entry["id"] = support::toStd(f.id);
        entry["path"] = support::toStd(f.path);
        entry["identity"] = f.identity ? support::toStd(identityText(*f.identity)) : std::string();
        folders.push_back(entry);
    }
    support::Json byPath = support::Json::object();
    for (auto it = record.byPath.begin(); it != record.byPath.end(); ++it)
        byPath[support::toStd(it.key())] = support::toStd(it.value());
    support::Json root = support::Json::object();
    root["folders"] = folders;
    root["projects"] = byPath;
    return root;
}

QString textMember(const support::Json& object, const char* key)
{
    const support::Json* value = support::jsonMember(object, key);
    return value && value->is_string() ? support::fromStd(value->get<std::string>()) : QString();
}

} // namespace

std::optional<RecordedFolder> IdRecord::of(const std::optional<platform::FileIdentity>& identity) const
{
    if (!identity)
        return std::nullopt;
    for (const RecordedFolder& f : folders)
        if (f.identity == identity)
            return f;
    return std::nullopt;
}

QString ProjectIdentity::cloudKey(const QString& id)
{
    return core::slugify(id.left(6));
}

QString ProjectIdentity::recordPath(const QString& dataDir)
{
    return dataDir + QStringLiteral("/project_ids.json");
}

namespace {

// The record's changes held back at start, and the record as they leave it.
struct HeldRecord {
    bool held = false;
    QString dataDir;
    std::optional<IdRecord> record;
    QList<std::function<void(IdRecord&)>> changes;
};

QMutex heldRecordMutex;
HeldRecord& heldRecord()
{
    static HeldRecord held;
    return held;
}

} // namespace

IdRecord ProjectIdentity::recorded(const QString& dataDir)
{
    {
        const QMutexLocker lock(&heldRecordMutex);
        const HeldRecord& held = heldRecord();
        if (held.record && held.dataDir == dataDir)
            return *held.record;
    }
    return readRecord(dataDir);
}

IdRecord ProjectIdentity::readRecord(const QString& dataDir)
{
    IdRecord out;
    QString error;
    const std::optional<support::Json> json =
        support::readStateFile(recordPath(dataDir), support::StateShape::object, &error);
    if (!json) {
        if (!error.isEmpty())
            qCWarning(lcIdentity).noquote() << "the record of project ids reads as empty:" << error;
        return out;
    }
    if (const support::Json* folders = support::jsonMember(*json, "folders"); folders && folders->is_array())
        for (const support::Json& entry : *folders)
            if (entry.is_object()) {
                RecordedFolder f{textMember(entry, "id"), textMember(entry, "path"),
                                 identityFrom(textMember(entry, "identity"))};
                if (!f.id.isEmpty() && f.identity)
                    out.folders << f;
            }
    if (const support::Json* projects = support::jsonMember(*json, "projects"); projects && projects->is_object())
        for (auto it = projects->begin(); it != projects->end(); ++it)
            if (it.value().is_string())
                out.byPath.insert(support::fromStd(it.key()), support::fromStd(it.value().get<std::string>()));
    return out;
}

void ProjectIdentity::updateRecord(const QString& dataDir, const std::function<void(IdRecord&)>& change)
{
    {
        const QMutexLocker lock(&heldRecordMutex);
        HeldRecord& held = heldRecord();
        if (held.held && (held.changes.isEmpty() || held.dataDir == dataDir)) {
            if (!held.record || held.dataDir != dataDir) {
                held.dataDir = dataDir;
                held.record = readRecord(dataDir);
            }
            change(*held.record);
            held.changes << change;
            return;
        }
    }
    writeRecord(dataDir, {change});
}

void ProjectIdentity::writeRecord(const QString& dataDir, const QList<std::function<void(IdRecord&)>>& changes)
{
    // Read again under the records' lock: another copy's entries written since are kept.
    QString error;
    const bool written = core::data_folder::update(recordPath(dataDir), [&]() -> std::optional<QByteArray> {
        IdRecord record = readRecord(dataDir);
        const IdRecord before = record;
        for (const std::function<void(IdRecord&)>& change : changes)
            change(record);
        if (record == before)
            return std::nullopt;
        return support::dumpJson(recordJson(record), 1);
    }, &error);
    if (!written)
        qCWarning(lcIdentity).noquote() << "the record of project ids is not written:" << error;
}

void ProjectIdentity::holdRecordWrites()
{
    const QMutexLocker lock(&heldRecordMutex);
    heldRecord().held = true;
}

void ProjectIdentity::releaseRecordWrites()
{
    HeldRecord released;
    {
        const QMutexLocker lock(&heldRecordMutex);
        released = std::exchange(heldRecord(), HeldRecord{});
    }
    if (!released.changes.isEmpty())
        writeRecord(released.dataDir, released.changes);
}

void ProjectIdentity::ensureOwnId(const QString& folder, Database& db)
{
    const QString dataDir = core::AppSettings::instance().dataDir();
    if (dataDir.isEmpty())
        return;
    const Opening o{folder,
                    platform::folderIdentity(folder),
                    valueOf(db, "id"),
                    valueOf(db, madeByKey),
                    valueOf(db, folderKey),
                    Installation::id(dataDir)};
    const IdRecord record = recorded(dataDir);
    const std::optional<RecordedFolder> known = record.of(o.identity);
    QString settled = settledId(o, record);
    const bool fresh = settled.isEmpty();
    if (fresh)
        settled = freshId(record, o.id);
    const QStringList roots = oldRoots(o, known, db);
    if (settled != o.id || o.madeBy != o.installation || !roots.isEmpty()) {
        Transaction tx(db, Transaction::Lock::immediate);
        if (settled != o.id) {
            store(db, "id", settled);
            if (fresh)
                store(db, "created", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            if (!o.id.isEmpty()) {
                QStringList cameWith = valueOf(db, cameWithKey).split(u' ', Qt::SkipEmptyParts);
                cameWith.removeAll(o.id);
                cameWith.prepend(o.id);
                store(db, cameWithKey, cameWith.mid(0, cameWithKept).join(u' '));
            }
            // This installation's records (and an older version's) name the remote files of
            // the id the store held; another installation's stay its own, unseen here.
            if (fresh)
                db.prepare(QStringLiteral("DELETE FROM uploads WHERE made_by IN (?, '')")).bindAll(o.installation).run();
        } else if (o.madeBy.isEmpty()) {
            // A store of an older version becomes this installation's with its records.
            db.prepare(QStringLiteral("UPDATE uploads SET made_by=? WHERE made_by=''")).bindAll(o.installation).run();
        }
        store(db, madeByKey, o.installation);
        rebasePaths(db, roots, folder);
        store(db, folderKey, folder);
        tx.commit();
        if (settled != o.id && !o.id.isEmpty())
            qCInfo(lcIdentity).noquote() << folder << "holds the id" << o.id << "of another project, folder or machine;"
                                         << "its own is" << settled;
    } else if (o.lastFolder != folder) {
        // Only a note for later openings: a store that takes no writes (read-only) still opens.
        try {
            store(db, folderKey, folder);
        } catch (const DbError& e) {
            qCWarning(lcIdentity).noquote() << "the folder of" << folder << "is not noted in its store:" << e.message();
        }
    }
    if (!o.identity)
        return;
    const RecordedFolder entry{settled, folder, o.identity};
    if (known == entry && !record.byPath.contains(folder))
        return;
    updateRecord(dataDir, [entry, folder, settled](IdRecord& r) {
        r.folders.removeIf([&](const RecordedFolder& f) { return f.identity == entry.identity; });
        r.folders << entry;
        // What an older version kept of this folder is now kept by identity.
        for (auto it = r.byPath.begin(); it != r.byPath.end();)
            it = it.value() == settled || it.key() == folder ? r.byPath.erase(it) : std::next(it);
    });
}

} // namespace data
