// The placements of a project's store: reading them, writing them, and the writes that
// carry a post through the store (a placement claimed for a post, marked when the post may
// be out, its upload state, its outcome and the end of its claim), each of those touching
// one row and saying whether it did.
#include "app/data/project_store.h"

#include "app/core/local_times.h"
#include "app/models/json_forms.h"

using namespace core;
using namespace models;

namespace data {

namespace {

// Texts many rows repeat (the set, video and channel ids of placements): a row takes the
// string an earlier row made instead of converting and holding a copy of its own.
class RepeatedTexts {
public:
    // A linear search compares the column's raw UTF-8 with the keys seen so far, so a hit costs no
    // conversion and returns a QString that shares its data with the first one. With 200 rows of
    // one set, the set id is converted once and found 199 times.
    QString of(const Statement& s, int column)
    {
        const QByteArrayView bytes = s.utf8(column);
        for (const auto& [stored, text] : _seen)
            if (stored == bytes)
                return text;
        QString text = QString::fromUtf8(bytes);
        // Once 64 different texts are stored, a new one is still returned but no longer
        // remembered: the 65th is converted again at each row that has it, while the first 64 go
        // on being found. The key is an owned copy made by toByteArray, because a view alone would
        // not keep the bytes alive.
        if (_seen.size() < limit)
            _seen.emplace_back(bytes.toByteArray(), text);
        return text;
    }

private:
    static constexpr size_t limit = 64; // beyond it the search costs more than a copy
    std::vector<std::pair<QByteArray, QString>> _seen;
};

// Placement rows of one statement, the repeated ids shared between them; the columns are
// looked up by name once, at the first row.
class PlacementReader {
public:
    Placement read(const Statement& s);

private:
    // Positions within one statement's result. They are kept for the reader's whole life, so a
    // reader must not be passed on to a statement with other columns.
    struct Columns {
        explicit Columns(const Statement& s);
        int id, setId, vid, channelId, at, status, url, note, publishedAt, error, attempts, retryAt, remoteId,
            pubNote, upload, sent;
    };

    // Empty until the first read, so a query without rows looks up no column.
    std::optional<Columns> _columns;
    // One store per column: each search runs over ids of its own kind, and the limit counts for
    // each column apart.
    RepeatedTexts _sets, _vids, _channels;
    LocalTimes::Span _local;
};

// Lookup by name keeps the reader independent of the order SELECT * gives, which can differ
// between a table made whole and one that gained columns later. The statement must return all of
// these columns; a COUNT(*) query cannot be read this way.
PlacementReader::Columns::Columns(const Statement& s)
    : id(s.columnIndex("id")), setId(s.columnIndex("set_id")), vid(s.columnIndex("vid")),
      channelId(s.columnIndex("channel_id")), at(s.columnIndex("at")), status(s.columnIndex("status")),
      url(s.columnIndex("url")), note(s.columnIndex("note")), publishedAt(s.columnIndex("published_at")),
      error(s.columnIndex("error")), attempts(s.columnIndex("attempts")), retryAt(s.columnIndex("retry_at")),
      remoteId(s.columnIndex("remote_id")), pubNote(s.columnIndex("pub_note")), upload(s.columnIndex("upload")),
      sent(s.columnIndex("sent"))
{
}

Placement PlacementReader::read(const Statement& s)
{
    if (!_columns)
        _columns.emplace(s);
    const Columns& c = *_columns;
    LocalTimes& local = *_local;
    // NULL becomes nullopt, so a time that was not set stays distinct from 0, which is a real
    // moment.
    const auto time = [&](int column) {
        return s.isNull(column) ? std::nullopt : std::optional<QDateTime>(local.at(s.integer(column)));
    };
    Placement p;
    p.id = s.text(c.id);
    p.setId = _sets.of(s, c.setId);
    p.vid = _vids.of(s, c.vid);
    p.channelId = _channels.of(s, c.channelId);
    // The schema declares `at` NOT NULL, so it is read without the NULL test the two optional
    // times need.
    p.at = local.at(s.integer(c.at));
    p.status = parsePlacementStatus(s.text(c.status));
    p.url = s.text(c.url);
    p.note = s.text(c.note);
    p.publishedAt = time(c.publishedAt);
    p.error = s.text(c.error);
    p.attempts = int(s.integer(c.attempts));
    p.retryAt = time(c.retryAt);
    p.remoteId = s.text(c.remoteId);
    p.pubNote = s.text(c.pubNote);
    p.upload = s.text(c.upload);
    p.sent = s.text(c.sent);
    return p;
}

// SQLite's changes() tells the row count of the connection's latest INSERT, UPDATE or DELETE, so
// this has to follow the write directly, on the same connection. It counts rows matched, not
// values altered: an UPDATE that writes what the row already holds still gives true.
bool changedRow(Database& d)
{
    Statement s = d.prepare(QStringLiteral("SELECT changes()"));
    return s.next() && s.integer(0) > 0;
}

} // namespace

// Builds the condition in one pass and binds in a second. Placeholders carry no names, so both
// passes must test the filters in the same order, and a new filter needs its place in both. `what`
// and `tail` go into the SQL as they are and have to be SQL written by the caller, while the
// filter values are bound. Without filters, all placements are selected.
Statement ProjectStore::selectPlacements(const QString& what, const PlacementQuery& q, const QString& tail)
{
    QStringList where;
    if (q.setId)
        where.append(QStringLiteral("set_id=?"));
    if (q.vid)
        where.append(QStringLiteral("vid=?"));
    if (q.notSetId)
        where.append(QStringLiteral("set_id IS NOT ?"));
    // The range is half open: with from at 1000 and to at 2000, a placement at 1000 is taken and
    // one at 2000 is not, so ranges that adjoin share no placement.
    if (q.from)
        where.append(QStringLiteral("at>=?"));
    if (q.to)
        where.append(QStringLiteral("at<?"));
    // Drops skipped placements, and published ones whose time lies before the given moment; `at`
    // stands in where published_at is NULL. With a moment of 5000, a published row with no
    // published_at and `at` 4000 is dropped, while a planned row at 4000 stays.
    if (q.outSince)
        where.append(QStringLiteral("status IS NOT ? AND NOT (status IS ? AND COALESCE(published_at,at)<?)"));
    if (q.status)
        where.append(QStringLiteral("status=?"));
    QString sql = QStringLiteral("SELECT ") + what + QStringLiteral(" FROM placements");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    Statement s = db().prepare(sql + tail);
    // SQLite numbers its parameters from 1, hence the increment before each use.
    int index = 0;
    if (q.setId)
        s.bind(++index, *q.setId);
    if (q.vid)
        s.bind(++index, *q.vid);
    if (q.notSetId)
        s.bind(++index, *q.notSetId);
    if (q.from)
        s.bind(++index, toMillis(*q.from));
    if (q.to)
        s.bind(++index, toMillis(*q.to));
    // This one filter has three placeholders, filled in the order they stand in its text: skipped,
    // published, moment.
    if (q.outSince) {
        s.bind(++index, placementStatusName(PlacementStatus::skipped));
        s.bind(++index, placementStatusName(PlacementStatus::published));
        s.bind(++index, toMillis(*q.outSince));
    }
    if (q.status)
        s.bind(++index, placementStatusName(*q.status));
    return s;
}

QList<Placement> ProjectStore::placements(const PlacementQuery& q)
{
    Statement s = selectPlacements(QStringLiteral("*"), q, QStringLiteral(" ORDER BY at"));
    QList<Placement> out;
    PlacementReader reader;
    while (s.next())
        out.append(reader.read(s));
    return out;
}

qsizetype ProjectStore::placementCount(const PlacementQuery& q)
{
    Statement s = selectPlacements(QStringLiteral("COUNT(*)"), q, {});
    return s.next() ? qsizetype(s.integer(0)) : 0;
}

// An insert that turns into an update when the id exists. The update leaves set_id and vid alone,
// so a stored placement stays with its video, and the statement does not name posting, claim or
// sent: saving a placement neither takes nor ends a claim on it.
void ProjectStore::writePlacement(Database& d, const Placement& p)
{
    d.prepare(QStringLiteral(
                  "INSERT INTO placements(id,set_id,vid,channel_id,at,status,url,note,published_at,"
                  "error,attempts,retry_at,remote_id,pub_note,upload) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                  "channel_id=excluded.channel_id,at=excluded.at,status=excluded.status,"
                  "url=excluded.url,note=excluded.note,published_at=excluded.published_at,"
                  "error=excluded.error,attempts=excluded.attempts,retry_at=excluded.retry_at,"
                  "remote_id=excluded.remote_id,pub_note=excluded.pub_note,upload=excluded.upload"))
        .bindAll(p.id, p.setId, p.vid, p.channelId, toMillis(p.at), placementStatusName(p.status),
                 p.url, p.note, optionalMillis(p.publishedAt), p.error, p.attempts,
                 optionalMillis(p.retryAt), p.remoteId, p.pubNote, p.upload)
        .run();
}

void ProjectStore::savePlacement(const Placement& p, bool notifyListeners)
{
    writePlacement(db(), p);
    if (notifyListeners)
        notify();
}

// Removes the set's planned placements except the kept ids, then writes the list. With a and b
// planned, c published, b kept and d in the list, the set ends up with b, c and d.
void ProjectStore::replacePlacements(const QString& setId, const QList<Placement>& list, const QSet<QString>& keepIds)
{
    Database& d = db();
    {
        Transaction tx(d);
        if (keepIds.isEmpty()) {
            d.prepare(QStringLiteral("DELETE FROM placements WHERE set_id=? AND status=?"))
                .bindAll(setId, placementStatusName(PlacementStatus::planned))
                .run();
        } else {
            // The set's few planned rows, one by one: no statement grows with the kept ids.
            QStringList doomed;
            {
                // The ids are collected first and the statement ends with this block, so no row is
                // deleted while the query still walks the table.
                Statement s = d.prepare(QStringLiteral("SELECT id FROM placements WHERE set_id=? AND status=?"));
                s.bindAll(setId, placementStatusName(PlacementStatus::planned));
                while (s.next())
                    if (!keepIds.contains(s.text(0)))
                        doomed << s.text(0);
            }
            for (const QString& id : doomed)
                d.prepare(QStringLiteral("DELETE FROM placements WHERE id=?")).bindAll(id).run();
        }
        for (const Placement& p : list)
            writePlacement(d, p);
        tx.commit();
    }
    // Comes after the transaction's block, so listeners that read the store find the committed
    // rows.
    notify();
}

void ProjectStore::deletePlacement(const QString& id)
{
    db().prepare(QStringLiteral("DELETE FROM placements WHERE id=?")).bindAll(id).run();
    notify();
}

// Writes the outcome whether or not `run` holds the claim, but ends the claim only if it does. An
// upload of nullopt keeps the stored upload state, while an empty text clears it.
bool ProjectStore::savePlacementOutcome(const Placement& p, const QString& run, const std::optional<QString>& upload)
{
    Database& d = db();
    // SQL evaluates every right-hand side against the row as it was before the update, so both
    // CASEs see the old claim. With claim 'r1', run 'r1' sets posting to 0 and claim to ''; run
    // 'r2' or an empty run leaves both. That is why `run` is bound four times.
    d.prepare(QStringLiteral("UPDATE placements SET status=?,url=?,published_at=?,error=?,attempts=?,"
                             "retry_at=?,remote_id=?,pub_note=?,sent=?,"
                             "upload=CASE WHEN ? THEN ? ELSE upload END,"
                             "posting=CASE WHEN ?<>'' AND claim=? THEN 0 ELSE posting END,"
                             "claim=CASE WHEN ?<>'' AND claim=? THEN '' ELSE claim END WHERE id=?"))
        .bindAll(placementStatusName(p.status), p.url, optionalMillis(p.publishedAt), p.error, p.attempts,
                 optionalMillis(p.retryAt), p.remoteId, p.pubNote, p.sent, upload.has_value(), upload.value_or(QString()),
                 run, run, run, run, p.id)
        .run();
    // Taken before notify(), since a write made by a listener on this connection would replace the
    // count.
    const bool changed = changedRow(d);
    if (changed)
        notify();
    return changed;
}

// Touches the one column, so the claim and the other fields stay as they are. Listeners are not
// told; false means that no row has the id.
bool ProjectStore::savePlacementUpload(const QString& id, const QString& upload)
{
    Database& d = db();
    d.prepare(QStringLiteral("UPDATE placements SET upload=? WHERE id=?")).bindAll(upload, id).run();
    return changedRow(d);
}

// Test and change are one statement, so of two runs claiming the same placement only the first
// finds posting 0; the second changes no row and gets false. A placement that is not planned
// cannot be claimed.
bool ProjectStore::claimPlacement(const QString& id, const QString& run)
{
    Database& d = db();
    d.prepare(QStringLiteral("UPDATE placements SET posting=1,claim=? WHERE id=? AND posting=0 AND status=?"))
        .bindAll(run, id, placementStatusName(PlacementStatus::planned))
        .run();
    return changedRow(d);
}

// Moves posting from 1 to 2 for the run that holds the claim. It may be repeated with a newer
// `sent`, since 2 also passes posting>0; once the claim has ended it gives false.
bool ProjectStore::markPostMayBeOut(const QString& id, const QString& run, const QString& sent)
{
    Database& d = db();
    d.prepare(QStringLiteral("UPDATE placements SET posting=2,sent=? WHERE id=? AND posting>0 AND claim=?"))
        .bindAll(sent, id, run)
        .run();
    return changedRow(d);
}

// Lists the claims of all sets; the third value is true where posting is 2, meaning that the post
// may be out.
QList<PostingClaim> ProjectStore::postingClaims()
{
    QList<PostingClaim> out;
    Statement s = db().prepare(QStringLiteral("SELECT id, claim, posting, sent FROM placements WHERE posting>0"));
    while (s.next())
        out.append({s.text(0), s.text(1), s.integer(2) > 1, s.text(3)});
    return out;
}

// Releases the placement only for the run that holds it, so a second call finds posting 0 and
// gives false. The status is not touched: a placement still planned can be claimed again. `sent`
// is kept for nullopt and replaced otherwise, even by an empty text.
bool ProjectStore::endClaim(const QString& id, const QString& run, const QString& error,
                            const std::optional<QString>& sent)
{
    Database& d = db();
    // Without an error, the stored error and retry time stay; with one, the error is written and
    // the retry time cleared.
    if (error.isEmpty())
        d.prepare(QStringLiteral("UPDATE placements SET posting=0,claim='',sent=CASE WHEN ? THEN ? ELSE sent END "
                                 "WHERE id=? AND posting>0 AND claim=?"))
            .bindAll(sent.has_value(), sent.value_or(QString()), id, run)
            .run();
    else
        d.prepare(QStringLiteral("UPDATE placements SET posting=0,claim='',error=?,retry_at=NULL,"
                                 "sent=CASE WHEN ? THEN ? ELSE sent END WHERE id=? AND posting>0 AND claim=?"))
            .bindAll(error, sent.has_value(), sent.value_or(QString()), id, run)
            .run();
    const bool changed = changedRow(d);
    if (changed)
        notify();
    return changed;
}

} // namespace data
