#include "app/data/project_store.h"

#include "app/core/utils.h"
#include "app/core/platform/program_lookup.h"
#include "app/data/busy_retry.h"
#include "app/data/lost_projects.h"
#include "app/data/project_identity.h"
#include "app/data/schema.h"
#include "app/l10n/tr.h"
#include "app/models/json_forms.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cerrno>
#include <climits>
#include <map>
#include <sqlite3.h>

using namespace core;
using namespace models;

namespace data {

namespace {

Q_LOGGING_CATEGORY(lcOpening, "clipforge.store")

// Every store of the run, and the paths and folder identities that lead to each.
struct Stores {
    std::map<QString, std::unique_ptr<ProjectStore>> byPath;
    std::map<std::pair<quint64, quint64>, ProjectStore*> byFolder;
};

Stores& stores()
{
    static Stores s;
    return s;
}

std::map<QString, std::unique_ptr<ProjectStore>>& shared()
{
    return stores().byPath;
}

std::optional<std::pair<quint64, quint64>> folderKey(const QString& path)
{
    const std::optional<platform::FileIdentity> identity = platform::folderIdentity(path);
    if (!identity)
        return std::nullopt;
    return std::pair{identity->device, identity->file};
}

QString databasePath(const QString& root)
{
    return root + u'/' + QLatin1String(ProjectStore::dataFolderName) + QStringLiteral("/project.db");
}

QString unusableDatabase(const QString& path, const QString& why)
{
    return l10n::tr(QStringLiteral("Базу проекта %1 нельзя открыть: %2"), QStringLiteral("The project database %1 cannot be opened: %2"))
        .arg(QDir::toNativeSeparators(path), why);
}

#ifndef Q_OS_WIN
QString pathTooLong(qsizetype limit)
{
    return l10n::tr(QStringLiteral("Путь к папке проекта слишком длинный: система не открывает пути длиннее %1 байт."),
                    QStringLiteral("The project folder's path is too long: the system opens no path longer than %1 bytes."))
        .arg(limit - 1);
}

// The data folder could not be opened or made: the system's reason named in both languages.
QString folderRefused(const QString& folder, const QString& why, int code)
{
    if (code == ENAMETOOLONG)
        return l10n::tr(QStringLiteral("Папку данных %1 нельзя создать: имя одной из папок пути длиннее, чем позволяет система."),
                        QStringLiteral("The data folder %1 cannot be made: a folder name on its path is longer than the system allows."))
            .arg(QDir::toNativeSeparators(folder));
    return l10n::tr(QStringLiteral("Папку данных %1 нельзя открыть: %2"), QStringLiteral("The data folder %1 cannot be opened: %2"))
        .arg(QDir::toNativeSeparators(folder), why);
}
#endif

QSet<QString> columnsOf(Database& db, const char* table)
{
    QSet<QString> names;
    Statement s = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
    while (s.next())
        names.insert(s.text("name"));
    return names;
}

} // namespace

ProjectStore::ProjectStore(QString path) : _path(std::move(path)) {}

QString ProjectStore::normalise(const QString& folder)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

ProjectStore& ProjectStore::of(const QString& folder)
{
    const QString key = normalise(folder);
    Stores& all = stores();
    if (const auto it = all.byPath.find(key); it != all.byPath.end())
        return *it->second;
    // Another spelling of a folder that has a store (a link, a bind mount, "..", "//"): the
    // same store, under the path it was first reached by.
    const std::optional<std::pair<quint64, quint64>> identity = folderKey(key);
    if (identity)
        if (const auto it = all.byFolder.find(*identity); it != all.byFolder.end() && !it->second->_lost &&
                                                          folderKey(it->second->_path) == identity)
            return *it->second;
    ProjectStore* store = new ProjectStore(key);
    all.byPath.emplace(key, std::unique_ptr<ProjectStore>(store));
    if (identity)
        all.byFolder[*identity] = store;
    return *store;
}

std::unique_ptr<ProjectStore> ProjectStore::apart(const QString& folder)
{
    return std::unique_ptr<ProjectStore>(new ProjectStore(normalise(folder)));
}

bool ProjectStore::isProject(const QString& folder)
{
    const QString root = normalise(folder);
    return support::regularInside(root, databasePath(root));
}

QString ProjectStore::databaseProblem(const QString& folder)
{
    // Looked at, never opened: closing a descriptor of the file would drop the locks an open
    // connection of this process holds on it. What is no database SQLite itself says.
    const QString root = normalise(folder);
    const QString path = databasePath(root);
    if (!QFileInfo::exists(path) && !support::isLink(path))
        return {};
    QString why;
    return support::regularInside(root, path, &why) ? QString() : unusableDatabase(path, why);
}

void ProjectStore::closeAll()
{
    for (auto& [key, store] : shared()) {
        store->_db.reset();
        store->_retired.clear();
        store->_opened.reset();
        store->_folderOpened.reset();
        store->_realPath.clear();
        store->_lost = false;
        delete std::exchange(store->_watch, nullptr);
        store->_logBytes.clear();
    }
}

QString ProjectStore::dataDir() const { return _path + u'/' + QLatin1String(dataFolderName); }
QString ProjectStore::setsDir() const { return dataDir() + QStringLiteral("/sets"); }
QString ProjectStore::textsDir() const { return dataDir() + QStringLiteral("/texts"); }
QString ProjectStore::setDir(const QString& setId) const
{
    return setIdProblem(setId).isEmpty() ? setsDir() + u'/' + setId : QString();
}

QString ProjectStore::setIdProblem(const QString& id)
{
    if (support::isOneName(id))
        return {};
    QString shown = id.left(80);
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return l10n::tr(QStringLiteral("Набор «%1» не читается: его имя должно быть одним именем папки (без «/», «\\», «..» и нулевого "
                                   "символа, не длиннее 255 байт)."),
                    QStringLiteral("The set “%1” is not read: its id must be one folder name (no “/”, “\\”, “..” or NUL "
                                   "character, at most 255 bytes)."))
        .arg(shown);
}

QString ProjectStore::projectOfSet(const QString& setDir)
{
    if (setDir.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(setDir));
    const QString id = clean.section(u'/', -1);
    const QString sets = clean.section(u'/', 0, -2);
    const QString suffix = u'/' + QLatin1String(dataFolderName) + QStringLiteral("/sets");
    if (!setIdProblem(id).isEmpty() || !sets.endsWith(suffix) || sets.size() == suffix.size())
        return {};
    return sets.chopped(suffix.size());
}

Database& ProjectStore::db()
{
    requireFolder();
    if (!_db) {
        // A store opened before is never made again at its path: a data folder being
        // replaced waits until its database stands there again.
        if (_opened && !isProject(_path))
            throw DbError(storeAwayText(), 14); // SQLITE_CANTOPEN
        open();
        noteOpened();
    }
    return *_db;
}

// ---- the folder's place

QString ProjectStore::folderLostText()
{
    return l10n::tr(QStringLiteral("Папку проекта переместили или удалили"),
                    QStringLiteral("The project folder was moved or deleted"));
}

void ProjectStore::requireFolder()
{
    if (!folderInPlace())
        throw DbError(folderLostText(), 14); // SQLITE_CANTOPEN
}

void ProjectStore::requireSet(const QString& setId)
{
    requireFolder();
    if (!setById(setId))
        throw DbError(setGoneText(), 12); // SQLITE_NOTFOUND
}

QString ProjectStore::setGoneText()
{
    return l10n::tr(QStringLiteral("Набор удалили — например, в другом окне Clipforge"),
                    QStringLiteral("The set was deleted — in another Clipforge window, for example"));
}

void ProjectStore::noteOpened()
{
    _opened = platform::fileIdentity(dataDir() + QStringLiteral("/project.db"));
    _hadFolder = true;
    _folderOpened = platform::folderIdentity(_path);
    _realPath = QFileInfo(_path).canonicalFilePath();
    const auto own = stores().byPath.find(_path);
    if (const std::optional<std::pair<quint64, quint64>> identity = folderKey(_path);
        identity && own != stores().byPath.end() && own->second.get() == this)
        stores().byFolder[*identity] = this;
    platform::addProductFolder(_path);
    if (!_watch) {
        _watch = new QFileSystemWatcher(this);
        connect(_watch, &QFileSystemWatcher::directoryChanged, this, [this] {
            try {
                folderInPlace();
            } catch (const DbError& e) {
                qCWarning(lcOpening).noquote() << "the store of" << _path << "is not read again:" << e.message();
            }
        });
    }
    // A rename of the folder shows in its parent folder; a deletion in the folder itself; a
    // store replaced in place in the data folder.
    _watch->addPaths({QFileInfo(_path).absolutePath(), _path, dataDir()});
    watchOutsideWrites();
}

QString ProjectStore::storeAwayText()
{
    return l10n::tr(QStringLiteral("Базы проекта сейчас нет в его папке — её, видимо, заменяют (синхронизация, git)"),
                    QStringLiteral("The project's database is not in its folder right now — it is being replaced, it seems "
                                   "(a sync tool, git)"));
}

// The folder is lost only when it went: nothing stands at its path, or another folder does.
// A store that never opened has no place to lose: its first open makes the data folder. A
// lost store whose folder stands at its path again (renamed back) is in place again: its
// next call opens the database found there. A folder in place whose project.db is another
// file (a checkout, a sync tool, a restore) is a changed store: it is opened again, its rows
// read afresh, and the listeners told changed().
bool ProjectStore::folderInPlace()
{
    if (!_opened)
        return true;
    const std::optional<platform::FileIdentity> folder = platform::folderIdentity(_path);
    const bool here = folder && (!_folderOpened || folder == _folderOpened);
    if (_lost && here) {
        _lost = false;
        _db.reset();
        QMetaObject::invokeMethod(this, [this] {
            Q_EMIT changed();
            LostProjects::instance().markInPlace(_path);
        }, Qt::QueuedConnection);
        return true;
    }
    if (_lost)
        return false;
    if (!here) {
        markLost();
        return false;
    }
    // Replaced (by a rename over it), or gone and put back (a tool that deletes first).
    const std::optional<platform::FileIdentity> database = platform::fileIdentity(dataDir() + QStringLiteral("/project.db"));
    if (database != _opened && (_db || database))
        readAgain(database.has_value());
    return true;
}

void ProjectStore::readAgain(bool present)
{
    // The old connection stays until no caller uses it any more (a reference, a statement
    // or a transaction a coroutine holds across its writes).
    if (_db) {
        _retired.push_back(std::move(_db));
        dropRetired();
    }
    _logBytes.clear();
    _outsideSeen.reset();
    if (present) {
        open();
        noteOpened();
        qCInfo(lcOpening).noquote() << "the database of" << _path << "was replaced in place; it is read again";
    }
    QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

void ProjectStore::dropRetired()
{
    QMetaObject::invokeMethod(this, [this] {
        std::erase_if(_retired, [](const std::unique_ptr<Database>& d) { return !d->inTransaction(); });
        if (!_retired.empty())
            dropRetired();
    }, Qt::QueuedConnection);
}

void ProjectStore::markLost()
{
    _lost = true;
    _db.reset();
    _logBytes.clear();
    if (_watch)
        std::exchange(_watch, nullptr)->deleteLater(); // its signal may be the caller
    // Told on the next turn: the call that found it is still going and throws.
    QMetaObject::invokeMethod(this, [this] {
        Q_EMIT lost();
        LostProjects::instance().markLost(_path, openedRealPath());
    }, Qt::QueuedConnection);
}

void ProjectStore::open()
{
    if (const QString problem = databaseProblem(_path); !problem.isEmpty())
        throw DbError(problem, SQLITE_CANTOPEN);
#ifndef Q_OS_WIN
    if (QFile::encodeName(databasePath(_path)).size() >= PATH_MAX)
        throw DbError(pathTooLong(PATH_MAX), SQLITE_CANTOPEN);
#endif
    const bool made = !QFileInfo::exists(dataDir()) && !support::isLink(dataDir());
    std::unique_ptr<Database> db;
    try {
        db = openDatabase();
        // First: switching an older database to WAL waits out another connection's lock.
        waitWhileBusy(*db);
        db->exec(QStringLiteral("PRAGMA journal_mode=WAL;"));
        db->exec(QStringLiteral("PRAGMA synchronous=NORMAL;"));
        makeSchema(*db);
        ProjectIdentity::ensureOwnId(_path, *db);
    } catch (const DbError& e) {
        db.reset();
        if (made) // nothing of a failed opening stays behind
            support::removeTree(dataDir(), _path);
        if ((e.code() & 0xff) == SQLITE_NOTADB)
            throw DbError(unusableDatabase(databasePath(_path), l10n::tr(QStringLiteral("это не база данных SQLite"),
                                                                         QStringLiteral("it is not an SQLite database"))),
                          e.code());
        throw;
    }
    _db = std::move(db);
}

std::unique_ptr<Database> ProjectStore::openDatabase()
{
    // A folder opened as a new project is made with its data folder. A store that had its
    // folder once never makes it again, however late a call reaches here (a job's end, a
    // store closed at quit, its folder moved and back): the old path stays as the move left it.
    const bool missing = !QFileInfo::exists(_path) && !support::isLink(_path);
    if (missing && _hadFolder)
        throw DbError(folderLostText(), SQLITE_CANTOPEN);
#ifdef Q_OS_WIN
    if (!QDir().mkpath(dataDir()))
        throw DbError(QStringLiteral("cannot create the folder %1").arg(dataDir()), SQLITE_CANTOPEN);
    return std::make_unique<Database>(databasePath(_path));
#else
    if (missing)
        QDir().mkpath(_path);
    QString why;
    const int folder = support::openFolderInside(_path, dataDir(), true, &why);
    if (folder < 0) {
        const int code = errno;
        throw DbError(folderRefused(dataDir(), why, code), SQLITE_CANTOPEN);
    }
    return std::make_unique<Database>(folder, QStringLiteral("project.db"), databasePath(_path));
#endif
}

namespace {

QList<schema::AddedColumn> missingColumns(Database& db)
{
    QHash<QString, QSet<QString>> present;
    QList<schema::AddedColumn> out;
    for (const schema::AddedColumn& column : schema::addedColumns()) {
        const QString table = QLatin1String(column.table);
        if (!present.contains(table))
            present.insert(table, columnsOf(db, column.table));
        if (!present[table].contains(QLatin1String(column.name)))
            out.append(column);
    }
    return out;
}

// The stamp is the store's own word, and a store may come from anywhere: it counts only
// when the objects and added columns it stands for are there.
bool schemaInPlace(Database& db)
{
    Statement version = db.prepare(QStringLiteral("PRAGMA user_version;"));
    if (!version.next() || int(version.integer(0)) != schema::stamp())
        return false;
    QStringList marks;
    for (qsizetype i = 0; i < schema::madeObjects().size(); ++i)
        marks.append(QStringLiteral("?"));
    Statement s = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name IN (%1);").arg(marks.join(u',')));
    for (qsizetype i = 0; i < schema::madeObjects().size(); ++i)
        s.bind(int(i + 1), schema::madeObjects()[i]);
    return s.next() && s.integer(0) == schema::madeObjects().size() && missingColumns(db).isEmpty();
}

} // namespace

void ProjectStore::makeSchema(Database& db)
{
    if (schemaInPlace(db))
        return;
    db.exec(QString::fromUtf8(schema::createScript));
    migrate(db);
    // Only a note for later openings: a store that takes no writes (read-only) still opens.
    try {
        db.exec(QStringLiteral("PRAGMA user_version=%1;").arg(schema::stamp()));
    } catch (const DbError& e) {
        qCWarning(lcOpening).noquote() << "the schema of" << _path << "is not noted in its store:" << e.message();
    }
}

void ProjectStore::migrate(Database& db)
{
    if (missingColumns(db).isEmpty())
        return;
    // Another copy of the program may migrate the same file now: the columns are looked at
    // again under the write lock, and added in the same transaction.
    Transaction tx(db, Transaction::Lock::immediate);
    for (const schema::AddedColumn& column : missingColumns(db))
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                    .arg(QLatin1String(column.table), QLatin1String(column.name), QLatin1String(column.declaration)));
    tx.commit();
}

void ProjectStore::notify() { Q_EMIT changed(); }

// ---- metadata

QString ProjectStore::metaValue(const QString& key, const QString& fallback)
{
    Statement s = db().prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    s.bindAll(key);
    return s.next() ? s.text(0) : fallback;
}

void ProjectStore::setMeta(const QString& key, const QString& value)
{
    db().prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"))
        .bindAll(key, value)
        .run();
}

ProjectMeta ProjectStore::meta()
{
    QHash<QString, QString> values; // read at once: a statement per key cost more than the rows
    {
        Statement s = db().prepare(QStringLiteral("SELECT key, value FROM meta"));
        while (s.next())
            values.insert(s.text(0), s.text(1));
    }
    ProjectMeta m = metaFrom(values);
    if (m.id.isEmpty()) {
        m.id = randomId(12);
        setMeta(QStringLiteral("id"), m.id);
        setMeta(QStringLiteral("created"),
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
    if (m.name.isEmpty()) {
        m.name = _path.section(u'/', -1, -1, QString::SectionSkipEmpty);
        setMeta(QStringLiteral("name"), m.name);
    }
    return m;
}

ProjectMeta ProjectStore::peekMeta()
{
    if (_db || _lost || !databaseProblem(_path).isEmpty() || !QFileInfo::exists(databasePath(_path)))
        return meta();
    QHash<QString, QString> values;
    try {
        QString why;
        const int folder = support::openFolderInside(_path, dataDir(), false, &why);
        if (folder < 0)
            return meta(); // says why as the store's own opening does
        Database db(folder, QStringLiteral("project.db"), databasePath(_path));
        // A look, not an opening: its close leaves the log to the store's own connection
        // rather than copy it back and sync the file (what a killed run left, for one).
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        Statement s = db.prepare(QStringLiteral("SELECT key, value FROM meta"));
        while (s.next())
            values.insert(s.text(0), s.text(1));
    } catch (const DbError&) {
        return meta(); // no metadata table yet, or a file that is no database: as the store says
    }
    const ProjectMeta m = metaFrom(values);
    return m.id.isEmpty() || m.name.isEmpty() ? meta() : m;
}

ProjectMeta ProjectStore::metaFrom(const QHash<QString, QString>& values)
{
    ProjectMeta m;
    m.id = values.value(QStringLiteral("id"));
    m.name = values.value(QStringLiteral("name"));
    m.langs = textListFromJson(values.value(QStringLiteral("langs")));
    m.nameEn = values.value(QStringLiteral("name_en"));
    bool ok = false;
    const int color = values.value(QStringLiteral("color"), QStringLiteral("0")).toInt(&ok, 10);
    m.color = ok ? color : 0;
    m.summary = values.value(QStringLiteral("summary"));
    m.links = values.value(QStringLiteral("links"));
    return m;
}

void ProjectStore::saveMeta(const ProjectMeta& m)
{
    Database& d = db();
    {
        Transaction tx(d);
        setMeta(QStringLiteral("name"), m.name);
        setMeta(QStringLiteral("name_en"), m.nameEn);
        setMeta(QStringLiteral("color"), QString::number(m.color));
        setMeta(QStringLiteral("summary"), m.summary);
        setMeta(QStringLiteral("links"), m.links);
        setMeta(QStringLiteral("langs"), textListToJson(m.langs));
        tx.commit();
    }
    notify();
}

} // namespace data
