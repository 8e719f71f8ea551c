// The sets of a project's store and their videos: reading, writing and deleting them.
#include "app/data/project_store.h"

#include "app/core/local_times.h"
#include "app/data/busy_retry.h"
#include "app/models/json_forms.h"
#include "support/link_guard.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <sqlite3.h>

using namespace core;
using namespace models;

namespace data {

namespace {

Q_LOGGING_CATEGORY(lcStore, "clipforge.store")

QDateTime readTime(const Statement& s, const char* column, LocalTimes& local) { return local.at(s.integer(column)); }

// Keeps NULL apart from 0: a set that has not started has no time, rather than the first moment of
// the epoch.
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

// Expects a row of all the set columns whose id has already passed readableSetId, because a folder
// path is made from that id here.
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
    // The system may give a process id to another process later, so each id is read together with
    // a start time that tells the two apart.
    set.pid = s.integer("pid");
    set.pidStarted = s.integer("pid_started");
    set.ownerPid = s.integer("owner_pid");
    set.ownerStarted = s.integer("owner_started");
    // Worked out from the id; the row's own dir column is not used. saveSet stores the path from
    // the same function.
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

// Needs a row with every video column. The five-column rows of videoMarks go through readVideoMark
// alone.
SetVideo readVideo(const Statement& s)
{
    SetVideo v = readVideoMark(s);
    v.file = s.text("file");
    v.recipe = s.text("recipe");
    v.duration = s.real("duration");
    v.title = s.text("title");
    v.description = s.text("description");
    // Tags, platforms and posts are kept as JSON text in a single column each; saveVideo writes
    // them with the matching functions.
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

} // namespace


// Newest first. A row with a refused id is logged and left out, so one bad row does not cost the
// caller the whole list.
QList<VideoSet> ProjectStore::sets()
{
    QList<VideoSet> out;
    Statement s = db().prepare(QStringLiteral("SELECT * FROM sets ORDER BY created DESC"));
    LocalTimes::Span local;
    // The id is tested before readSet, which builds the folder path from it.
    while (s.next())
        if (readableSetId(s.text("id")))
            out.append(readSet(s, *this, *local));
    return out;
}

// A refused id and an unknown one both give nullopt; only the log tells them apart.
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

// Inserts the set or, if the id exists, replaces its columns apart from `created`, which keeps the
// value of the first save. A refused id throws before anything is written. The caller's set.dir is
// ignored in favour of the path made from the id.
void ProjectStore::saveSet(const VideoSet& set)
{
    if (const QString problem = setIdProblem(set.id); !problem.isEmpty())
        throw DbError(problem, SQLITE_MISUSE);
    // The values bound below follow this column list, not the order of the struct or of the table:
    // dir stands right after pid, and the process start and owner columns come last.
    db().prepare(QStringLiteral(
                     "INSERT INTO sets(id,grp,created,template,lang,wishes,make,status,agent,model,"
                     "session_id,started,finished,error,result,cost,pid,dir,summary,title,pid_started,owner_pid,"
                     "owner_started) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                     "grp=excluded.grp,template=excluded.template,lang=excluded.lang,"
                     "wishes=excluded.wishes,make=excluded.make,status=excluded.status,"
                     "agent=excluded.agent,model=excluded.model,session_id=excluded.session_id,"
                     "started=excluded.started,finished=excluded.finished,error=excluded.error,"
                     "result=excluded.result,cost=excluded.cost,pid=excluded.pid,dir=excluded.dir,"
                     "summary=excluded.summary,title=excluded.title,pid_started=excluded.pid_started,"
                     "owner_pid=excluded.owner_pid,owner_started=excluded.owner_started"))
        .bindAll(set.id, set.grp, toMillis(set.created), set.templateId, set.lang, set.wishes,
                 set.make.toJsonText(), setStatusName(set.status), set.agent, set.model,
                 set.sessionId, optionalMillis(set.started), optionalMillis(set.finished),
                 set.error, set.result, set.cost, set.pid, setDir(set.id), set.summary, set.title, set.pidStarted,
                 set.ownerPid, set.ownerStarted)
        .run();
    notify();
}

// Reads the set, hands it to `change` and saves what comes back. `change` must return a complete
// set, since saveSet writes the columns from it; the usual way is to alter a copy of its argument.
// An unknown or refused id gives nullopt and `change` is not called.
std::optional<VideoSet> ProjectStore::updateSet(
    const QString& id, const std::function<VideoSet(const VideoSet&)>& change)
{
    const std::optional<VideoSet> current = setById(id);
    if (!current)
        return std::nullopt;
    const VideoSet next = change(*current);
    // An unchanged set is neither written nor announced to listeners.
    if (!(next == *current))
        saveSet(next);
    return next;
}

// Gives nullopt when the deletion went through and the id of a placement with a running claim when
// that stopped it; trouble with the text folder throws. The steps are ordered so that each refusal
// comes before the first row is deleted: folder check, claim check, rows, then files.
std::optional<QString> ProjectStore::deleteSet(const QString& id)
{
    // The set's text folder is checked before any row goes: a link there, or on the way
    // from the data folder, refuses the deletion, so nothing outside is emptied.
    const QString texts = textsDir() + u'/' + id;
    // An id with a problem is not used as a path, though its rows can still be deleted, since
    // there it is only a bound value. isDir follows links and is false for one whose target is
    // gone, so links are asked about separately.
    const bool hasTexts = setIdProblem(id).isEmpty() && (QFileInfo(texts).isDir() || support::isLink(texts));
    QString why;
    if (hasTexts && !support::removableTree(texts, dataDir(), &why))
        throw DbError(why, 3);
    Database& d = db();
    {
        // An immediate transaction takes the write lock at its start. A deferred one would take it
        // at the first DELETE, leaving room for a claim between the check and the deletions.
        Transaction tx(d, Transaction::Lock::immediate);
        // Under the write lock: no other copy claims one of them before the rows go.
        if (Statement claimed = d.prepare(QStringLiteral("SELECT id FROM placements WHERE set_id=? AND posting>0 LIMIT 1"));
            claimed.bindAll(id).next())
            return claimed.text(0);
        // The schema declares no foreign keys, so nothing cascades: a new table with rows per set
        // has to be added to this list. Each statement has one placeholder, for the set id.
        for (const char* sql : {"DELETE FROM sets WHERE id=?", "DELETE FROM videos WHERE set_id=?",
                                "DELETE FROM placements WHERE set_id=?",
                                "DELETE FROM run_log WHERE set_id=?"})
            d.prepare(QString::fromUtf8(sql)).bindAll(id).run();
        tx.commit();
    }
    // Dropped only after the commit, so a deletion stopped by a claim leaves the set's entry in
    // place.
    _logBytes.remove(id);
    // Files cannot be rolled back, so they go after the commit: if the transaction fails, the
    // texts are still there.
    if (hasTexts && !support::removeTree(texts, dataDir(), &why))
        throw DbError(why, 10);
    notify();
    return std::nullopt;
}

// ---- videos

QList<SetVideo> ProjectStore::videos(const std::optional<QString>& setId)
{
    QList<SetVideo> out;
    // `kind` is sorted by its stored name, so kinds come in alphabetical order, and `ord` counts
    // within a kind.
    Statement s = setId ? db().prepare(QStringLiteral(
                              "SELECT * FROM videos WHERE set_id=? ORDER BY kind, ord"))
                        : db().prepare(QStringLiteral("SELECT * FROM videos ORDER BY set_id, kind, ord"));
    // Only the query for one set has a placeholder to fill.
    if (setId)
        s.bindAll(*setId);
    while (s.next())
        out.append(readVideo(s));
    return out;
}

// Reads five columns and so spares the long texts of every video. The other fields keep their
// defaults, so a mark must not be handed to saveVideo, which would write those defaults over the
// stored texts.
QList<SetVideo> ProjectStore::videoMarks()
{
    QList<SetVideo> out;
    Statement s = db().prepare(QStringLiteral("SELECT set_id, vid, kind, ord, poster FROM videos ORDER BY set_id, kind, ord"));
    while (s.next())
        out.append(readVideoMark(s));
    return out;
}

// The set id and vid together are the table's primary key, so at most one row matches; a vid alone
// may occur in many sets.
std::optional<SetVideo> ProjectStore::video(const QString& setId, const QString& vid)
{
    Statement s = db().prepare(QStringLiteral("SELECT * FROM videos WHERE set_id=? AND vid=?"));
    s.bindAll(setId, vid);
    if (!s.next())
        return std::nullopt;
    return readVideo(s);
}

// Inserts or updates by the pair of set id and vid. An update replaces all other columns, so the
// caller passes a fully filled video, normally one that was read and then altered.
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

// Deletes the set's videos whose vid is not in `keep` and returns how many: with main, a and b
// stored and main kept, it returns 2. An empty `keep` deletes them all, and a kept vid that is not
// stored has no effect. Placements are left alone and listeners are not told, so both are up to
// the caller.
int ProjectStore::deleteVideosExcept(const QString& setId, const QSet<QString>& keep)
{
    // The list is complete before the first deletion, so no query is open on the table while its
    // rows go.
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

} // namespace data
