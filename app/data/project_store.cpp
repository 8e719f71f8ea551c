#include "app/data/project_store.h"

#include "app/core/local_times.h"
#include "app/core/utils.h"
#include "app/data/busy_retry.h"
#include "app/data/lost_projects.h"
#include "app/data/project_identity.h"
#include "app/data/schema.h"
#include "app/l10n/tr.h"
#include "app/models/json_forms.h"
#include "support/link_guard.h"
#include "support/utf8_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <sqlite3.h>

using namespace core;
using namespace models;

namespace data {

namespace {

Q_LOGGING_CATEGORY(lcStore, "clipforge.store")

std::map<QString, std::unique_ptr<ProjectStore>>& shared()
{
    static std::map<QString, std::unique_ptr<ProjectStore>> stores;
    return stores;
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

QDateTime readTime(const Statement& s, const char* column, LocalTimes& local) { return local.at(s.integer(column)); }

std::optional<QDateTime> readOptionalTime(const Statement& s, const char* column, LocalTimes& local)
{
    const std::optional<qint64> ms = s.optionalInteger(column);
    return ms ? std::optional<QDateTime>(local.at(*ms)) : std::nullopt;
}

// Whether a set id read from the database may be taken; a refused one is logged with why.
bool readableSetId(const QString& id)
{
    const QString problem = ProjectStore::setIdProblem(id);
    if (!problem.isEmpty())
        qCWarning(lcStore).noquote() << problem;
    return problem.isEmpty();
}

VideoSet readSet(const Statement& s, const ProjectStore& store, LocalTimes& local)
{
    VideoSet set;
    set.id = s.text("id");
    set.grp = s.text("grp");
    set.created = readTime(s, "created", local);
    set.templateId = s.text("template");
    set.lang = s.text("lang");
    set.wishes = s.text("wishes");
    set.make = SetMake::fromJson(s.text("make"));
    set.status = parseSetStatus(s.text("status"));
    set.agent = s.text("agent");
    set.model = s.text("model");
    set.sessionId = s.text("session_id");
    set.started = readOptionalTime(s, "started", local);
    set.finished = readOptionalTime(s, "finished", local);
    set.error = s.text("error");
    set.result = s.text("result");
    set.cost = s.real("cost");
    set.pid = s.integer("pid");
    set.dir = store.setDir(set.id);
    set.summary = s.text("summary");
    set.title = s.text("title");
    return set;
}

// What a set's card shows of a video: its set, id, kind, order and poster.
SetVideo readVideoMark(const Statement& s)
{
    SetVideo v;
    v.setId = s.text("set_id");
    v.vid = s.text("vid");
    v.kind = parseVideoKind(s.text("kind"));
    v.ord = int(s.integer("ord"));
    v.poster = s.text("poster");
    return v;
}

SetVideo readVideo(const Statement& s)
{
    SetVideo v = readVideoMark(s);
    v.file = s.text("file");
    v.recipe = s.text("recipe");
    v.duration = s.real("duration");
    v.title = s.text("title");
    v.description = s.text("description");
    v.tags = textListFromJson(s.text("tags"));
    v.hook = s.text("hook");
    v.pinned = s.text("pinned");
    v.day = int(s.integer("day"));
    v.time = s.text("time");
    v.platforms = textListFromJson(s.text("platforms"));
    v.posts = textMapFromJson(s.text("posts"));
    v.note = s.text("note");
    v.edited = s.integer("edited") != 0;
    return v;
}

Channel readChannel(const Statement& s)
{
    return Channel{s.text("id"),  s.text("platform"),   s.text("name"),
                   s.text("url"), s.text("video_time"), s.text("short_time")};
}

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
    auto& stores = shared();
    auto it = stores.find(key);
    if (it == stores.end())
        it = stores.emplace(key, std::unique_ptr<ProjectStore>(new ProjectStore(key))).first;
    return *it->second;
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
        store->_opened.reset();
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
    _realPath = QFileInfo(_path).canonicalFilePath();
    if (!_watch) {
        _watch = new QFileSystemWatcher(this);
        connect(_watch, &QFileSystemWatcher::directoryChanged, this, [this] { folderInPlace(); });
    }
    // A rename of the folder shows in its parent folder; a deletion in the folder itself.
    _watch->addPaths({QFileInfo(_path).absolutePath(), _path, dataDir()});
    watchOutsideWrites();
}

// A store that never opened has no place to lose: its first open makes the data folder. A
// lost store whose database stands at its path again (the folder was renamed back) is in
// place again: its next call opens it anew.
bool ProjectStore::folderInPlace()
{
    const bool same = !_opened || platform::fileIdentity(dataDir() + QStringLiteral("/project.db")) == _opened;
    if (_lost && same) {
        _lost = false;
        QMetaObject::invokeMethod(this, [this] {
            Q_EMIT changed();
            LostProjects::instance().markInPlace(_path);
        }, Qt::QueuedConnection);
        return true;
    }
    if (_lost)
        return false;
    if (same)
        return true;
    markLost();
    return false;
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
        db->exec(QString::fromUtf8(schema::createScript));
        migrate(*db);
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
#ifdef Q_OS_WIN
    if (!QDir().mkpath(dataDir()))
        throw DbError(QStringLiteral("cannot create the folder %1").arg(dataDir()), SQLITE_CANTOPEN);
    return std::make_unique<Database>(databasePath(_path));
#else
    // A folder opened as a new project is made with its data folder; a project that was
    // open and went (folderLost) never reaches here, so its old path is not made again.
    if (!QFileInfo::exists(_path) && !support::isLink(_path))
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

} // namespace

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
    ProjectMeta m;
    m.id = values.value(QStringLiteral("id"));
    if (m.id.isEmpty()) {
        m.id = randomId(12);
        setMeta(QStringLiteral("id"), m.id);
        setMeta(QStringLiteral("created"),
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
    m.name = values.value(QStringLiteral("name"));
    if (m.name.isEmpty()) {
        m.name = _path.section(u'/', -1, -1, QString::SectionSkipEmpty);
        setMeta(QStringLiteral("name"), m.name);
    }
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

// ---- sets

QList<VideoSet> ProjectStore::sets()
{
    QList<VideoSet> out;
    Statement s = db().prepare(QStringLiteral("SELECT * FROM sets ORDER BY created DESC"));
    LocalTimes::Span local;
    while (s.next())
        if (readableSetId(s.text("id")))
            out.append(readSet(s, *this, *local));
    return out;
}

std::optional<VideoSet> ProjectStore::setById(const QString& id)
{
    if (!readableSetId(id))
        return std::nullopt;
    Statement s = db().prepare(QStringLiteral("SELECT * FROM sets WHERE id=?"));
    s.bindAll(id);
    if (!s.next())
        return std::nullopt;
    LocalTimes::Span local;
    return readSet(s, *this, *local);
}

void ProjectStore::saveSet(const VideoSet& set)
{
    if (const QString problem = setIdProblem(set.id); !problem.isEmpty())
        throw DbError(problem, SQLITE_MISUSE);
    db().prepare(QStringLiteral(
                     "INSERT INTO sets(id,grp,created,template,lang,wishes,make,status,agent,model,"
                     "session_id,started,finished,error,result,cost,pid,dir,summary,title) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                     "grp=excluded.grp,template=excluded.template,lang=excluded.lang,"
                     "wishes=excluded.wishes,make=excluded.make,status=excluded.status,"
                     "agent=excluded.agent,model=excluded.model,session_id=excluded.session_id,"
                     "started=excluded.started,finished=excluded.finished,error=excluded.error,"
                     "result=excluded.result,cost=excluded.cost,pid=excluded.pid,dir=excluded.dir,"
                     "summary=excluded.summary,title=excluded.title"))
        .bindAll(set.id, set.grp, toMillis(set.created), set.templateId, set.lang, set.wishes,
                 set.make.toJsonText(), setStatusName(set.status), set.agent, set.model,
                 set.sessionId, optionalMillis(set.started), optionalMillis(set.finished),
                 set.error, set.result, set.cost, set.pid, setDir(set.id), set.summary, set.title)
        .run();
    notify();
}

std::optional<VideoSet> ProjectStore::updateSet(
    const QString& id, const std::function<VideoSet(const VideoSet&)>& change)
{
    const std::optional<VideoSet> current = setById(id);
    if (!current)
        return std::nullopt;
    const VideoSet next = change(*current);
    if (!(next == *current))
        saveSet(next);
    return next;
}

std::optional<QString> ProjectStore::deleteSet(const QString& id)
{
    // The set's text folder is checked before any row goes: a link there, or on the way
    // from the data folder, refuses the deletion, so nothing outside is emptied.
    const QString texts = textsDir() + u'/' + id;
    const bool hasTexts = setIdProblem(id).isEmpty() && (QFileInfo(texts).isDir() || support::isLink(texts));
    QString why;
    if (hasTexts && !support::removableTree(texts, dataDir(), &why))
        throw DbError(why, 3);
    Database& d = db();
    {
        Transaction tx(d, Transaction::Lock::immediate);
        // Under the write lock: no other copy claims one of them before the rows go.
        if (Statement claimed = d.prepare(QStringLiteral("SELECT id FROM placements WHERE set_id=? AND posting>0 LIMIT 1"));
            claimed.bindAll(id).next())
            return claimed.text(0);
        for (const char* sql : {"DELETE FROM sets WHERE id=?", "DELETE FROM videos WHERE set_id=?",
                                "DELETE FROM placements WHERE set_id=?",
                                "DELETE FROM run_log WHERE set_id=?"})
            d.prepare(QString::fromUtf8(sql)).bindAll(id).run();
        tx.commit();
    }
    _logBytes.remove(id);
    if (hasTexts && !support::removeTree(texts, dataDir(), &why))
        throw DbError(why, 10);
    notify();
    return std::nullopt;
}

// ---- videos

QList<SetVideo> ProjectStore::videos(const std::optional<QString>& setId)
{
    QList<SetVideo> out;
    Statement s = setId ? db().prepare(QStringLiteral(
                              "SELECT * FROM videos WHERE set_id=? ORDER BY kind, ord"))
                        : db().prepare(QStringLiteral("SELECT * FROM videos ORDER BY set_id, kind, ord"));
    if (setId)
        s.bindAll(*setId);
    while (s.next())
        out.append(readVideo(s));
    return out;
}

QList<SetVideo> ProjectStore::videoMarks()
{
    QList<SetVideo> out;
    Statement s = db().prepare(QStringLiteral("SELECT set_id, vid, kind, ord, poster FROM videos ORDER BY set_id, kind, ord"));
    while (s.next())
        out.append(readVideoMark(s));
    return out;
}

std::optional<SetVideo> ProjectStore::video(const QString& setId, const QString& vid)
{
    Statement s = db().prepare(QStringLiteral("SELECT * FROM videos WHERE set_id=? AND vid=?"));
    s.bindAll(setId, vid);
    if (!s.next())
        return std::nullopt;
    return readVideo(s);
}

void ProjectStore::saveVideo(const SetVideo& v, bool notifyListeners)
{
    db().prepare(QStringLiteral(
                     "INSERT INTO videos(set_id,vid,kind,ord,file,poster,duration,title,description,"
                     "tags,hook,pinned,day,time,platforms,posts,note,edited,recipe) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(set_id,vid) DO UPDATE SET "
                     "kind=excluded.kind,ord=excluded.ord,file=excluded.file,poster=excluded.poster,"
                     "duration=excluded.duration,title=excluded.title,"
                     "description=excluded.description,tags=excluded.tags,hook=excluded.hook,"
                     "pinned=excluded.pinned,day=excluded.day,time=excluded.time,"
                     "platforms=excluded.platforms,posts=excluded.posts,note=excluded.note,"
                     "edited=excluded.edited,recipe=excluded.recipe"))
        .bindAll(v.setId, v.vid, videoKindName(v.kind), v.ord, v.file, v.poster, v.duration,
                 v.title, v.description, textListToJson(v.tags), v.hook, v.pinned, v.day, v.time,
                 textListToJson(v.platforms), textMapToJson(v.posts), v.note, v.edited, v.recipe)
        .run();
    if (notifyListeners)
        notify();
}

int ProjectStore::deleteVideosExcept(const QString& setId, const QSet<QString>& keep)
{
    const QList<SetVideo> stored = videos(setId);
    Database& d = db();
    Transaction tx(d);
    int deleted = 0;
    for (const SetVideo& v : stored) {
        if (keep.contains(v.vid))
            continue;
        d.prepare(QStringLiteral("DELETE FROM videos WHERE set_id=? AND vid=?")).bindAll(setId, v.vid).run();
        ++deleted;
    }
    tx.commit();
    return deleted;
}

// ---- channels

QList<Channel> ProjectStore::channels()
{
    QList<Channel> out;
    Statement s = db().prepare(QStringLiteral("SELECT * FROM channels ORDER BY ord, name"));
    while (s.next())
        out.append(readChannel(s));
    return out;
}

void ProjectStore::saveChannel(const Channel& c)
{
    Database& d = db();
    qint64 ord = 1;
    {
        // Finished before the write, so that no read transaction stays open.
        Statement maxOrd = d.prepare(QStringLiteral("SELECT COALESCE(MAX(ord),0) FROM channels"));
        if (maxOrd.next())
            ord = maxOrd.integer(0) + 1;
    }
    d.prepare(QStringLiteral(
                  "INSERT INTO channels(id,platform,name,url,video_time,short_time,ord) "
                  "VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET platform=excluded.platform,"
                  "name=excluded.name,url=excluded.url,video_time=excluded.video_time,"
                  "short_time=excluded.short_time"))
        .bindAll(c.id, c.platform, c.name, c.url, c.videoTime, c.shortTime, ord)
        .run();
    notify();
}

std::optional<QString> ProjectStore::deleteChannel(const QString& id)
{
    Database& d = db();
    {
        Transaction tx(d, Transaction::Lock::immediate);
        // Under the write lock: no other copy claims one of them before the rows go.
        if (Statement claimed = d.prepare(QStringLiteral("SELECT id FROM placements WHERE channel_id=? AND posting>0 LIMIT 1"));
            claimed.bindAll(id).next())
            return claimed.text(0);
        d.prepare(QStringLiteral("DELETE FROM channels WHERE id=?")).bindAll(id).run();
        d.prepare(QStringLiteral("DELETE FROM placements WHERE channel_id=? AND status=?"))
            .bindAll(id, placementStatusName(PlacementStatus::planned))
            .run();
        tx.commit();
    }
    notify();
    return std::nullopt;
}

// ---- uploads

QHash<QString, UploadRecord> ProjectStore::uploads()
{
    QHash<QString, UploadRecord> out;
    Statement s = db().prepare(QStringLiteral("SELECT remote, local, mtime, size FROM uploads"));
    while (s.next())
        out.insert(s.text(0), UploadRecord{s.text(1), s.integer(2), s.integer(3)});
    return out;
}

qint64 ProjectStore::uploadedBytes()
{
    Statement s = db().prepare(QStringLiteral("SELECT COALESCE(SUM(size),0) FROM uploads"));
    return s.next() ? s.integer(0) : 0;
}

void ProjectStore::forgetUploads()
{
    db().exec(QStringLiteral("DELETE FROM uploads"));
    notify();
}

// ---- run log

void ProjectStore::appendLog(const QString& setId, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    Database& d = db();
    qint64 n = 0;
    {
        Statement maxSeq =
            d.prepare(QStringLiteral("SELECT COALESCE(MAX(seq),0) FROM run_log WHERE set_id=?"));
        maxSeq.bindAll(setId);
        if (maxSeq.next())
            n = maxSeq.integer(0);
    }
    qint64& held = logBytes(setId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool written = false;
    {
        Statement insert =
            d.prepare(QStringLiteral("INSERT INTO run_log(set_id,seq,at,line) VALUES(?,?,?,?)"));
        Transaction tx(d);
        qint64 added = 0;
        try {
            for (const QString& line : lines) {
                const QString kept = support::cutToUtf8Bytes(line, logLineBytes);
                ++n;
                insert.reset();
                insert.bindAll(setId, n, now, kept).run();
                added += support::utf8Length(kept);
            }
            tx.commit();
            written = true;
            held += added;
        } catch (const DbError&) {
            // The lines of this batch are dropped; only a failed rollback goes further.
            tx.rollback();
        }
    }
    if (written && n > logTrimAbove) {
        held -= logBytesUpTo(setId, n - logKeep);
        d.prepare(QStringLiteral("DELETE FROM run_log WHERE set_id=? AND seq<=?"))
            .bindAll(setId, n - logKeep)
            .run();
    }
    if (written && held > logTrimAboveBytes)
        trimLogBytes(setId, held);
}

qint64& ProjectStore::logBytes(const QString& setId)
{
    auto at = _logBytes.find(setId);
    if (at == _logBytes.end()) {
        Statement sum = db().prepare(QStringLiteral(
            "SELECT COALESCE(SUM(length(CAST(line AS BLOB))),0) FROM run_log WHERE set_id=?"));
        sum.bindAll(setId);
        at = _logBytes.insert(setId, sum.next() ? sum.integer(0) : 0);
    }
    return *at;
}

qint64 ProjectStore::logBytesUpTo(const QString& setId, qint64 seq)
{
    Statement sum = db().prepare(QStringLiteral(
        "SELECT COALESCE(SUM(length(CAST(line AS BLOB))),0) FROM run_log WHERE set_id=? AND seq<=?"));
    sum.bindAll(setId, seq);
    return sum.next() ? sum.integer(0) : 0;
}

void ProjectStore::trimLogBytes(const QString& setId, qint64& held)
{
    // Oldest first, only as far as the lines that go: the work follows what was written.
    Database& d = db();
    qint64 last = 0;
    qint64 removed = 0;
    {
        Statement oldest = d.prepare(QStringLiteral(
            "SELECT seq, length(CAST(line AS BLOB)) FROM run_log WHERE set_id=? ORDER BY seq"));
        oldest.bindAll(setId);
        while (held - removed > logKeepBytes && oldest.next()) {
            last = oldest.integer(0);
            removed += oldest.integer(1);
        }
    }
    if (last == 0)
        return;
    d.prepare(QStringLiteral("DELETE FROM run_log WHERE set_id=? AND seq<=?")).bindAll(setId, last).run();
    held -= removed;
}

QList<LogLine> ProjectStore::logTailAt(const QString& setId)
{
    Statement s = db().prepare(
        QStringLiteral("SELECT at, line FROM run_log WHERE set_id=? ORDER BY seq DESC LIMIT ?"));
    s.bindAll(setId, logTail);
    LocalTimes::Span local;
    QList<LogLine> out;
    qint64 bytes = 0;
    while (s.next()) {
        // The stored bytes are the line's UTF-8 unless they hold an invalid sequence, which
        // decodes to a replacement character; only then, and for lines written before lines
        // were cut (longer), is the line measured and cut here.
        const QByteArrayView stored = s.utf8(1);
        QString line = QString::fromUtf8(stored);
        qsizetype lineBytes = stored.size();
        if (lineBytes > logLineBytes || line.contains(QChar::ReplacementCharacter)) {
            line = support::cutToUtf8Bytes(line, logLineBytes);
            lineBytes = support::utf8Length(line);
        }
        bytes += lineBytes;
        if (bytes > logTailBytes && !out.isEmpty())
            break;
        out.append(LogLine{local->at(s.integer(0)), line});
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace data
