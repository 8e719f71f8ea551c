/*
 * Saves a run's unfinished store writes as a JSON array in its own file and replays them into the
 * store once that run is gone. The ledger passes keep its full list after a refused write, and
 * settle goes through the files of other runs, turns each element back into an Entry and hands it
 * to apply. There the claims and the current row decide whether the entry still counts. The two
 * directions must agree on member names and on null for an unset value.
 */
#include "app/services/publish/queue/post_journal.h"

#include "app/data/busy_retry.h"
#include "app/data/project_store.h"
#include "app/services/publish/queue/posting_run.h"
#include "support/json.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace models;
using support::Json;

namespace publish::post_journal {

namespace {

Q_LOGGING_CATEGORY(lcJournal, "clipforge.publish.queue")

const QString suffix = QStringLiteral(".waiting.json");

QString runsOf(const QString& dataDir)
{
    return dataDir + QStringLiteral("/runs");
}

// Unset and invalid times both become null, which timeOf reads back as unset. A set time is stored
// as milliseconds since the epoch, so 1.5 seconds after it is 1500 whatever the time zone.
Json timeJson(const std::optional<QDateTime>& at)
{
    return at && at->isValid() ? Json(at->toMSecsSinceEpoch()) : Json();
}

std::optional<QDateTime> timeOf(const Json& object, const char* key)
{
    const Json* value = support::jsonMember(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(value->get<qint64>());
}

// A field added here needs its counterpart in placementOf, or it is lost when the entry is
// replayed.
Json placementJson(const Placement& p)
{
    Json out = Json::object();
    out["id"] = support::toStd(p.id);
    out["set_id"] = support::toStd(p.setId);
    out["vid"] = support::toStd(p.vid);
    out["channel_id"] = support::toStd(p.channelId);
    out["at"] = timeJson(p.at);
    out["status"] = support::toStd(placementStatusName(p.status));
    out["url"] = support::toStd(p.url);
    out["published_at"] = timeJson(p.publishedAt);
    out["error"] = support::toStd(p.error);
    out["attempts"] = p.attempts;
    out["retry_at"] = timeJson(p.retryAt);
    out["remote_id"] = support::toStd(p.remoteId);
    out["pub_note"] = support::toStd(p.pubNote);
    out["sent"] = support::toStd(p.sent);
    return out;
}

Placement placementOf(const Json& json)
{
    Placement p;
    p.id = support::jsonString(json, "id");
    p.setId = support::jsonString(json, "set_id");
    p.vid = support::jsonString(json, "vid");
    p.channelId = support::jsonString(json, "channel_id");
    // The planned time is not optional in a Placement, so a missing one becomes an invalid
    // QDateTime, while the two other times stay unset.
    p.at = timeOf(json, "at").value_or(QDateTime());
    p.status = parsePlacementStatus(support::jsonString(json, "status"));
    p.url = support::jsonString(json, "url");
    p.publishedAt = timeOf(json, "published_at");
    p.error = support::jsonString(json, "error");
    p.attempts = int(support::jsonInt(json, "attempts"));
    p.retryAt = timeOf(json, "retry_at");
    p.remoteId = support::jsonString(json, "remote_id");
    p.pubNote = support::jsonString(json, "pub_note");
    p.sent = support::jsonString(json, "sent");
    return p;
}

// Whether the row stands as the write found it.
bool stands(const Placement& row, const Placement& base)
{
    // Fields left out, such as the note or the attempts, may differ without stopping the write. A
    // base planned for 10:00 whose row was since moved to 11:00 fails on the time, and the move
    // stays.
    return row.status == base.status && row.at == base.at && row.setId == base.setId && row.vid == base.vid &&
           row.channelId == base.channelId && row.sent == base.sent;
}

// The entry written into the store, when its row still takes it.
bool apply(data::ProjectStore& store, const Entry& entry, const QList<data::PostingClaim>& claims)
{
    const QString& id = entry.base.id;
    if (!entry.holder.isEmpty()) {
        const bool held = std::any_of(claims.begin(), claims.end(), [&](const data::PostingClaim& c) {
            return c.id == id && c.run == entry.holder;
        });
        // The claim has ended or passed to another run, so what this entry knows of the row is out
        // of date.
        if (!held)
            return false;
        if (!entry.outcome) {
            // The upload state goes in while the claim still stands; ending the claim then puts
            // back the sent mark the row had before this post.
            if (entry.upload)
                store.savePlacementUpload(id, *entry.upload);
            return store.endClaim(id, entry.holder, {}, entry.base.sent);
        }
        return store.savePlacementOutcome(*entry.outcome, entry.holder, entry.upload);
    }
    // Without a holder only an outcome can be written, and a claim of any run on the row takes
    // precedence.
    if (!entry.outcome || std::any_of(claims.begin(), claims.end(), [&](const data::PostingClaim& c) { return c.id == id; }))
        return false;
    for (const Placement& row : store.placements())
        if (row.id == id)
            return stands(row, entry.base) && store.savePlacementOutcome(*entry.outcome, {}, entry.upload);
    return false;
}

} // namespace

bool keep(const QString& dataDir, const QString& run, const QList<Entry>& entries)
{
    const QString path = runsOf(dataDir) + u'/' + run + suffix;
    if (entries.isEmpty()) {
        // A file that cannot be removed is only logged and the call still succeeds; a link at this
        // path is left alone.
        if (QFileInfo::exists(path) && !support::isLink(path) && !QFile::remove(path))
            qCWarning(lcJournal) << "the settled waiting writes stay in" << path;
        return true;
    }
    Json list = Json::array();
    for (const Entry& e : entries) {
        Json item = Json::object();
        item["holder"] = support::toStd(e.holder);
        item["base"] = placementJson(e.base);
        item["outcome"] = e.outcome ? placementJson(*e.outcome) : Json();
        // Null and an empty string differ: null leaves the upload unset on replay, while an empty
        // string is handed to the store as the new state.
        item["upload"] = e.upload ? Json(support::toStd(*e.upload)) : Json();
        list.push_back(std::move(item));
    }
    QString error;
    // The file is replaced with the whole list each time, so the caller must pass every entry
    // still waiting, not just the new ones.
    if (support::writeAtomic(path, support::dumpJson(list), &error, dataDir))
        return true;
    qCWarning(lcJournal).noquote() << "the waiting writes are kept in memory only:" << error;
    return false;
}

QStringList settle(data::ProjectStore& store, const QString& own)
{
    QStringList written;
    const QString dataDir = store.dataDir();
    for (const QString& file : support::filesInside(dataDir, runsOf(dataDir))) {
        const QString name = QFileInfo(file).fileName();
        if (!name.endsWith(suffix))
            continue;
        const QString run = name.chopped(suffix.size());
        // The own run and runs still alive hold these writes in memory and retry them themselves.
        if (run == own || !PostingRun::gone(dataDir, run))
            continue;
        QString error;
        const std::optional<QByteArray> text = support::readInside(dataDir, file, support::readCap::stateFile, &error);
        const std::optional<Json> json = text ? support::parseJson(*text, &error) : std::nullopt;
        if (!json || !json->is_array()) {
            qCWarning(lcJournal).noquote() << "the waiting writes of a run that is gone are unreadable:" << file << error;
            // Moved out of the way so that later calls do not stumble over it again; the remaining
            // files are still handled.
            support::setAside(file);
            continue;
        }
        // A database held by another program makes the store throw at once instead of blocking the
        // caller.
        const data::NoBusyWait hurry;
        const QList<data::PostingClaim> claims = store.postingClaims();
        for (const Json& item : *json) {
            Entry entry;
            entry.holder = support::jsonString(item, "holder");
            entry.base = placementOf(support::jsonMember(item, "base") ? *support::jsonMember(item, "base") : Json());
            if (const Json* outcome = support::jsonMember(item, "outcome"); outcome && outcome->is_object())
                entry.outcome = placementOf(*outcome);
            if (const Json* upload = support::jsonMember(item, "upload"); upload && upload->is_string())
                entry.upload = support::fromStd(upload->get<std::string>());
            // An entry that names no placement, or whose outcome belongs to a different one than
            // its base, is skipped without stopping the others.
            if (entry.base.id.isEmpty() || (entry.outcome && entry.outcome->id != entry.base.id))
                continue;
            if (apply(store, entry, claims))
                written << entry.base.id;
        }
        // Reached only after every entry had its turn, since a throw from the store leaves the
        // loop earlier and the file in place. Entries that apply turned down go with the file.
        QFile::remove(file);
        qCInfo(lcJournal) << "wrote the waiting writes of the run" << run << "that is gone:" << written;
    }
    return written;
}

} // namespace publish::post_journal
