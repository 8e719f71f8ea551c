#include "app/services/publish/queue/sent_posts.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/data/project_identity.h"
#include "app/data/project_store.h"
#include "support/json.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

using namespace models;

namespace publish {

namespace {

Q_LOGGING_CATEGORY(lcSent, "clipforge.publish.sent")

const QString fileName = QStringLiteral("sent_posts.json");

qint64 msOf(const std::optional<QDateTime>& t)
{
    return t && t->isValid() ? t->toMSecsSinceEpoch() : 0;
}

std::optional<QDateTime> timeOf(qint64 ms)
{
    return ms > 0 ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(ms)) : std::nullopt;
}

support::Json jsonOf(const SentPosts::Entry& e)
{
    support::Json out = support::Json::object();
    const auto text = [&](const char* name, const QString& value) { out[name] = support::toStd(value); };
    text("project", e.projectDir);
    text("project_id", e.projectId);
    text("placement", e.placementId);
    text("set", e.setId);
    text("vid", e.vid);
    text("channel", e.channelId);
    text("connection", e.connection);
    out["at"] = msOf(e.at);
    text("step", e.step);
    out["sent_at"] = msOf(e.sentAt);
    text("remote_id", e.remoteId);
    text("url", e.url);
    out["answered_at"] = msOf(e.answeredAt);
    out["gone"] = e.gone;
    return out;
}

std::optional<SentPosts::Entry> entryOf(const support::Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    SentPosts::Entry e;
    e.projectDir = support::jsonString(json, "project");
    e.projectId = support::jsonString(json, "project_id");
    e.placementId = support::jsonString(json, "placement");
    e.setId = support::jsonString(json, "set");
    e.vid = support::jsonString(json, "vid");
    e.channelId = support::jsonString(json, "channel");
    e.connection = support::jsonString(json, "connection");
    e.at = timeOf(support::jsonInt(json, "at")).value_or(QDateTime());
    e.step = support::jsonString(json, "step");
    e.sentAt = timeOf(support::jsonInt(json, "sent_at")).value_or(QDateTime());
    e.remoteId = support::jsonString(json, "remote_id");
    e.url = support::jsonString(json, "url");
    e.answeredAt = timeOf(support::jsonInt(json, "answered_at"));
    e.gone = support::jsonBool(json, "gone");
    if (e.placementId.isEmpty() || (e.projectDir.isEmpty() && e.projectId.isEmpty()) || !e.sentAt.isValid())
        return std::nullopt;
    return e;
}

// The store holds the post's outcome: its row is no longer planned, or says what may be out.
bool storeSettled(const SentPosts::Entry& e)
{
    try {
        if (!data::ProjectStore::isProject(e.projectDir))
            return false;
        for (const Placement& p : data::ProjectStore::of(e.projectDir).placements())
            if (p.id == e.placementId)
                return p.status != PlacementStatus::planned || !p.sent.isEmpty();
    } catch (const std::exception& ex) {
        qCWarning(lcSent).noquote() << "the posts of" << e.projectDir << "are unreadable:" << ex.what();
    }
    return false;
}

} // namespace

QString SentPosts::Entry::key() const
{
    return (projectId.isEmpty() ? projectDir : projectId) + u'\n' + placementId;
}

SentPosts& SentPosts::instance()
{
    static SentPosts* sent = [] {
        Options options;
        if (const QString dataDir = core::AppSettings::instance().dataDir(); !dataDir.isEmpty())
            options.folder = QDir(dataDir).filePath(QStringLiteral("publish"));
        return new SentPosts(std::move(options)); // lives for the whole run
    }();
    return *sent;
}

SentPosts::SentPosts(Options options) : _options(std::move(options))
{
    if (!_options.now)
        _options.now = [] { return QDateTime::currentDateTime(); };
    if (!_options.settled)
        _options.settled = storeSettled;
    refresh();
}

QString SentPosts::projectIdOf(const QString& projectDir)
{
    try {
        if (data::ProjectStore::isProject(projectDir))
            return data::ProjectStore::of(projectDir).metaValue(QStringLiteral("id"));
    } catch (const std::exception& e) {
        qCWarning(lcSent).noquote() << "the id of" << projectDir << "is unreadable:" << e.what();
    }
    return {};
}

QStringList SentPosts::postingIdsOf(const QString& projectDir)
{
    QStringList ids;
    try {
        if (data::ProjectStore::isProject(projectDir)) {
            data::ProjectStore& store = data::ProjectStore::of(projectDir);
            ids << store.metaValue(QStringLiteral("id"))
                << store.metaValue(QString::fromLatin1(data::ProjectIdentity::cameWithKey)).split(u' ', Qt::SkipEmptyParts);
        }
    } catch (const std::exception& e) {
        qCWarning(lcSent).noquote() << "the ids of" << projectDir << "are unreadable:" << e.what();
    }
    ids.removeAll(QString());
    return ids;
}

QString SentPosts::path() const
{
    return QDir(_options.folder).filePath(fileName);
}

void SentPosts::refresh()
{
    if (_options.folder.isEmpty())
        return;
    const QFileInfo info(path());
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.lastModified() == _fileTime && info.size() == _fileSize)
        return;
    takeFile();
    reindex();
}

// Adds the file's entries this run does not hold (or holds older), those it dropped aside.
void SentPosts::takeFile()
{
    const QFileInfo info(path());
    if (!info.exists() && !info.isSymLink())
        return;
    QString error;
    const std::optional<support::Json> json = support::readStateFile(path(), support::StateShape::object, &error);
    _fileTime = info.lastModified();
    _fileSize = info.size();
    if (!json) {
        qCWarning(lcSent).noquote() << "the record of sent posts reads as empty:" << error;
        return;
    }
    const support::Json* list = support::jsonMember(*json, "posts");
    if (!list || !list->is_array())
        return;
    for (const support::Json& item : *list) {
        std::optional<Entry> e = entryOf(item);
        if (!e)
            continue;
        e->projectDir = data::ProjectStore::normalise(e->projectDir);
        const QString key = e->key();
        if (_dropped.contains(key))
            continue;
        const auto mine = _entries.constFind(key);
        const bool newer = mine == _entries.constEnd() || mine->sentAt < e->sentAt ||
                           (mine->sentAt == e->sentAt && ((e->answeredAt && !mine->answeredAt) || (e->gone && !mine->gone)));
        if (newer)
            _entries.insert(key, *e);
    }
}

SentPosts::Entry* SentPosts::find(const QString& projectDir, const QString& placementId)
{
    const QString folder = data::ProjectStore::normalise(projectDir);
    for (Entry& e : _entries)
        if (e.placementId == placementId && e.projectDir == folder)
            return &e;
    const QString id = projectIdOf(projectDir);
    const auto it = _entries.find((id.isEmpty() ? folder : id) + u'\n' + placementId);
    return it == _entries.end() ? nullptr : &*it;
}

void SentPosts::crossed(Entry entry)
{
    refresh();
    entry.projectDir = data::ProjectStore::normalise(entry.projectDir);
    const QString key = entry.key();
    _dropped.remove(key);
    _entries.insert(key, std::move(entry));
    change();
}

void SentPosts::answered(const QString& projectDir, const QString& placementId, const QString& remoteId,
                         const QString& url)
{
    refresh();
    Entry* e = find(projectDir, placementId);
    if (!e)
        return;
    e->remoteId = remoteId;
    e->url = url;
    e->answeredAt = _options.now();
    change();
}

void SentPosts::lost(const QString& projectDir, const QString& placementId)
{
    refresh();
    Entry* e = find(projectDir, placementId);
    if (!e || e->gone)
        return;
    e->gone = true;
    change();
}

void SentPosts::forget(const QString& projectDir, const QString& placementId)
{
    refresh();
    Entry* e = find(projectDir, placementId);
    if (!e)
        return;
    const QString key = e->key();
    _entries.remove(key);
    _dropped.insert(key);
    change();
}

bool SentPosts::names(const QString& placementId) const
{
    return _ids.contains(placementId);
}

void SentPosts::reindex()
{
    _ids.clear();
    for (const Entry& e : std::as_const(_entries))
        _ids.insert(e.placementId);
}

std::optional<SentPosts::Entry> SentPosts::match(const QString& projectDir, const QStringList& projectIds,
                                                 const Placement& p)
{
    refresh();
    const QString folder = data::ProjectStore::normalise(projectDir);
    for (const Entry& e : std::as_const(_entries)) {
        if (e.placementId != p.id || e.setId != p.setId || e.vid != p.vid || e.channelId != p.channelId)
            continue;
        if (e.projectDir == folder || (!e.projectId.isEmpty() && projectIds.contains(e.projectId)))
            return e;
    }
    return std::nullopt;
}

void SentPosts::change()
{
    prune();
    write();
    reindex();
}

// The oldest entries past the bounds go once their stores hold the outcomes; a few stores
// are asked per change, the oldest first.
void SentPosts::prune()
{
    constexpr int asked = 32;
    const QDateTime oldest = _options.now().addMSecs(-std::chrono::milliseconds(keptAge).count());
    const bool anyOld = std::any_of(_entries.cbegin(), _entries.cend(), [&](const Entry& e) { return e.sentAt < oldest; });
    if (_entries.size() <= keptCount && !anyOld)
        return;
    QList<Entry> byAge = _entries.values();
    std::sort(byAge.begin(), byAge.end(), [](const Entry& a, const Entry& b) { return a.sentAt < b.sentAt; });
    qsizetype left = byAge.size();
    int asks = 0;
    for (const Entry& e : byAge) {
        if (left <= keptCount && e.sentAt >= oldest)
            break;
        const bool drop = left > hardCount || (asks++ < asked && _options.settled(e));
        if (!drop && left <= hardCount && asks >= asked)
            break;
        if (drop) {
            _entries.remove(e.key());
            _dropped.insert(e.key());
            --left;
        }
    }
}

void SentPosts::write()
{
    if (_options.folder.isEmpty())
        return;
    takeFile(); // another copy's posts since it was last read
    QList<Entry> sorted = _entries.values();
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.sentAt < b.sentAt; });
    support::Json posts = support::Json::array();
    for (const Entry& e : sorted)
        posts.push_back(jsonOf(e));
    support::Json record = support::Json::object();
    record["posts"] = std::move(posts);
    QString error;
    if (!core::data_folder::write(path(), support::dumpJson(record, 1), &error)) {
        qCWarning(lcSent).noquote() << "the record of sent posts was not written, kept for this run:" << error;
        return;
    }
    const QFileInfo info(path());
    _fileTime = info.lastModified();
    _fileSize = info.size();
}

} // namespace publish
