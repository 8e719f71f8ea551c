// The channels of a project's store and the records of its uploaded files.
#include "app/data/project_store.h"

#include "app/core/app_settings.h"
#include "app/data/installation.h"
#include "app/models/json_forms.h"

#include <QDateTime>

using namespace models;

namespace data {

namespace {

// Columns are fetched by name, so the order of SELECT * does not matter, but the values fill
// Channel's fields in declared order and the two must stay in step. The ord column is not read: it
// serves only for sorting.
Channel readChannel(const Statement& s)
{
    return Channel{s.text("id"),  s.text("platform"),   s.text("name"),
                   s.text("url"), s.text("video_time"), s.text("short_time")};
}

} // namespace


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
    // A new channel goes last: with ord values 1, 2 and 5 stored it gets 6, and in an empty table
    // COALESCE gives 0, so the first gets 1.
    qint64 ord = 1;
    {
        // Finished before the write, so that no read transaction stays open.
        Statement maxOrd = d.prepare(QStringLiteral("SELECT COALESCE(MAX(ord),0) FROM channels"));
        if (maxOrd.next())
            ord = maxOrd.integer(0) + 1;
    }
    // The update part leaves out ord, so saving a channel that exists keeps its place in the list
    // and the number worked out above is dropped.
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
        // Only planned placements go with the channel; rows of another status stay and keep its id
        // in channel_id. Sharing the transaction with the delete above means no planned row is
        // left behind if one of the two fails.
        d.prepare(QStringLiteral("DELETE FROM placements WHERE channel_id=? AND status=?"))
            .bindAll(id, placementStatusName(PlacementStatus::planned))
            .run();
        tx.commit();
    }
    // Sent after the block, so listeners, which run synchronously, read the committed rows with no
    // transaction of this call open. The refusal above returns before it, as nothing changed.
    notify();
    return std::nullopt;
}

// ---- uploads

namespace {

// The made_by value for all the upload statements below, which keeps records of other
// installations in the same database from being read, counted or deleted.
QString thisInstallation()
{
    const QString dataDir = core::AppSettings::instance().dataDir();
    return dataDir.isEmpty() ? QString() : Installation::id(dataDir);
}

} // namespace

QHash<QString, UploadRecord> ProjectStore::uploads()
{
    QHash<QString, UploadRecord> out;
    Statement s = db().prepare(QStringLiteral("SELECT remote, local, mtime, size, mark FROM uploads WHERE made_by=?"));
    s.bindAll(thisInstallation());
    while (s.next())
        out.insert(s.text(0), UploadRecord{s.text(1), s.integer(2), s.integer(3), s.text(4)});
    return out;
}

void ProjectStore::recordUpload(const QString& remote, const UploadRecord& record)
{
    // The conflict is on the remote name alone, so recording a name that another installation made
    // moves the row to this one. Size is bound before mtime here, the reverse of the order in
    // uploads(); both are integers, so a swap would go unnoticed.
    db().prepare(QStringLiteral(
            "INSERT INTO uploads(remote,local,size,mtime,uploaded_at,made_by,mark) VALUES(?,?,?,?,?,?,?) "
            "ON CONFLICT(remote) DO UPDATE SET local=excluded.local, size=excluded.size, mtime=excluded.mtime, "
            "uploaded_at=excluded.uploaded_at, made_by=excluded.made_by, mark=excluded.mark"))
        .bindAll(remote, record.local, record.size, record.mtime, QDateTime::currentMSecsSinceEpoch(),
                 thisInstallation(), record.mark)
        .run();
}

qint64 ProjectStore::uploadedBytes()
{
    // Each remote name counts once with its latest size: 100 bytes uploaded again as 150 add 150,
    // not 250.
    Statement s = db().prepare(QStringLiteral("SELECT COALESCE(SUM(size),0) FROM uploads WHERE made_by=?"));
    s.bindAll(thisInstallation());
    return s.next() ? s.integer(0) : 0;
}

void ProjectStore::forgetUploads()
{
    db().prepare(QStringLiteral("DELETE FROM uploads WHERE made_by=?")).bindAll(thisInstallation()).run();
    notify();
}

} // namespace data
