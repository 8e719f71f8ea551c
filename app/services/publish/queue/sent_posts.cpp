/*
 * Keeps a record of posts sent, in memory and, when a folder is set, on disk as one JSON whole
 * plus a journal of "put" and "drop" lines. Changes are made on the object's own thread and
 * appended by a single writer thread; those not yet on disk stay listed in _unwritten, so that a
 * reread doesn't undo them. Reads go through refresh(), which takes in what the journal gained
 * since _mark. _keysOf indexes the entries by placement id and must change together with _entries.
 * Compaction folds the journal back into the whole and drops old entries.
 */
#include "app/services/publish/queue/sent_posts.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/data/project_identity.h"
#include "app/data/project_store.h"
#include "support/json.h"
#include "support/write_atomic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

using namespace models;

namespace publish {

namespace {

Q_LOGGING_CATEGORY(lcSent, "clipforge.publish.sent")

const QString fileName = QStringLiteral("sent_posts.json");

// A missing or invalid time is written as 0, and timeOf() reads 0 or less back as no time, so the
// two agree on what "none" looks like.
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

// Gives nothing for an entry that couldn't be used: without a placement id and a project folder or
// id there is no key, and without a sent time it can be neither aged nor compared. The other
// fields may be empty.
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
    // Each doubtful case answers false: a folder that isn't a project, an unreadable store, a
    // placement no longer in it. Pruning then keeps the entry unless the hard bound forces it out.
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


// The oldest entries past the bounds go once their stores hold the outcomes (`settled`,
// none: only past hardCount); a few stores are asked, the oldest first.
void prune(QHash<QString, SentPosts::Entry>& entries, const QDateTime& now,
           const std::function<bool(const SentPosts::Entry&)>& settled)
{
    constexpr int asked = 32;
    const QDateTime oldest = now.addMSecs(-std::chrono::milliseconds(SentPosts::keptAge).count());
    // The sort and the questions to the stores are skipped when the count is within keptCount and
    // nothing is older than keptAge.
    const bool anyOld = std::any_of(entries.cbegin(), entries.cend(), [&](const auto& e) { return e.sentAt < oldest; });
    if (entries.size() <= SentPosts::keptCount && !anyOld)
        return;
    QList<SentPosts::Entry> byAge = entries.values();
    std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.sentAt < b.sentAt; });
    qsizetype left = byAge.size();
    int asks = 0;
    for (const SentPosts::Entry& e : byAge) {
        if (left <= SentPosts::keptCount && e.sentAt >= oldest)
            break;
        // Past hardCount an entry goes unasked, and the short circuit means it uses up none of the
        // 32 questions. Below that it goes only if its store confirms the outcome; an entry whose
        // store says no stays, but its question is spent.
        const bool drop = left > SentPosts::hardCount || (settled && asks++ < asked && settled(e));
        // Once the count is down to hardCount, the walk ends when there is no `settled` or the
        // questions have run out, as no later entry could be dropped either.
        if (!drop && left <= SentPosts::hardCount && (!settled || asks >= asked))
            break;
        if (drop) {
            entries.remove(e.key());
            --left;
        }
    }
}

QByteArray wholeOf(const QHash<QString, SentPosts::Entry>& entries)
{
    QList<SentPosts::Entry> sorted = entries.values();
    // A hash has no order of its own, so the entries are sorted to keep the written whole oldest
    // first.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.sentAt < b.sentAt; });
    support::Json posts = support::Json::array();
    for (const SentPosts::Entry& e : sorted)
        posts.push_back(jsonOf(e));
    support::Json record = support::Json::object();
    record["posts"] = std::move(posts);
    return support::dumpJson(record, 1);
}

// Whether `theirs` says more of the post than `mine`: a later post, or the same one with
// its answer or its loss.
bool newer(const SentPosts::Entry& theirs, const SentPosts::Entry& mine)
{
    // With equal sent times, an answered entry beats an unanswered one, and a gone one beats one
    // not gone. If both are equally complete the result is false, so reading back what is already
    // held changes nothing.
    return mine.sentAt < theirs.sentAt ||
           (mine.sentAt == theirs.sentAt && ((theirs.answeredAt && !mine.answeredAt) || (theirs.gone && !mine.gone)));
}

// The entries of a record read whole: the whole, then its journal's lines in order.
QHash<QString, SentPosts::Entry> entriesOfWhole(const std::optional<QByteArray>& whole);
void applyLine(QHash<QString, SentPosts::Entry>& entries, const QByteArray& line);

// The lines must be applied after the whole and in their order, because a "drop" removes whatever
// came before it and a later "put" may bring the key back.
QHash<QString, SentPosts::Entry> entriesOf(const core::RecordJournal::Read& read)
{
    QHash<QString, SentPosts::Entry> entries = entriesOfWhole(read.whole);
    for (const QByteArray& line : read.lines)
        applyLine(entries, line);
    return entries;
}

QHash<QString, SentPosts::Entry> entriesOfWhole(const std::optional<QByteArray>& whole)
{
    QHash<QString, SentPosts::Entry> entries;
    if (!whole)
        return entries;
    const std::optional<support::Json> json = support::parseJson(*whole);
    const support::Json* list = json && json->is_object() ? support::jsonMember(*json, "posts") : nullptr;
    if (!list || !list->is_array())
        return entries;
    entries.reserve(qsizetype(list->size()));
    for (const support::Json& item : *list) {
        std::optional<SentPosts::Entry> e = entryOf(item);
        if (!e)
            continue;
        // The folder is normalised before key() is taken, since it is part of the key when the
        // project has no id and is compared as text in find() and match().
        e->projectDir = data::ProjectStore::normalise(e->projectDir);
        const QString key = e->key();
        const auto mine = entries.constFind(key);
        // Of two entries with one key the newer stays; on a tie the first one read is kept.
        if (mine == entries.constEnd() || newer(*e, *mine))
            entries.insert(key, *e);
    }
    return entries;
}

void applyLine(QHash<QString, SentPosts::Entry>& entries, const QByteArray& line)
{
    const std::optional<support::Json> json = support::parseJson(line);
    if (!json || !json->is_object())
        return;
    if (const support::Json* drop = support::jsonMember(*json, "drop"); drop && drop->is_string()) {
        entries.remove(support::fromStd(drop->get<std::string>()));
        return;
    }
    const support::Json* put = support::jsonMember(*json, "put");
    std::optional<SentPosts::Entry> e = put ? entryOf(*put) : std::nullopt;
    if (!e)
        return;
    e->projectDir = data::ProjectStore::normalise(e->projectDir);
    const QString key = e->key();
    const auto mine = entries.constFind(key);
    // The tie goes the other way than in the whole: a line that is no older in content replaces
    // the entry, so a later line can correct fields such as the url.
    if (mine == entries.constEnd() || !newer(*mine, *e))
        entries.insert(key, *e);
}

} // namespace

QString SentPosts::Entry::key() const
{
    // The project id is preferred because it doesn't depend on where the folder lies. For id "a1"
    // and placement "p7" the key is "a1", a line break, then "p7"; without an id the folder takes
    // its place.
    return (projectId.isEmpty() ? projectDir : projectId) + u'\n' + placementId;
}

SentPosts& SentPosts::instance()
{
    static SentPosts* sent = [] {
        Options options;
        // With no data folder set, `folder` stays empty, no journal is made and the record lives
        // in memory only.
        if (const QString dataDir = core::AppSettings::instance().dataDir(); !dataDir.isEmpty())
            options.folder = QDir(dataDir).filePath(QStringLiteral("publish"));
        return new SentPosts(std::move(options)); // lives for the whole run
    }();
    return *sent;
}

SentPosts::SentPosts(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _writer(std::make_unique<QThreadPool>())
{
    // One thread makes appends and compactions run one after another in the order they were
    // queued, so a later change to a key lands after an earlier one.
    _writer->setMaxThreadCount(1);
    if (!_options.now)
        _options.now = [] { return QDateTime::currentDateTime(); };
    if (!_options.settled)
        _options.settled = storeSettled;
    if (_options.folder.isEmpty())
        return;
    _journal = std::make_unique<core::RecordJournal>(path());
    compactNow();
}

SentPosts::~SentPosts()
{
    // Lets the queued appends finish, so changes already handed over reach the journal before the
    // object goes.
    _writer->waitForDone();
}

void SentPosts::waitForWrites()
{
    _writer->waitForDone();
    QCoreApplication::sendPostedEvents(); // the watchers' ends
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

// The project's own id first, then those stored under cameWithKey, separated by spaces. Empty ids
// are removed, as they would say nothing about which project an entry belongs to.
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

// The record read whole at the start of the run: pruned (the stores asked), written whole
// and its journal emptied. A record that cannot be read or written is taken as far as it
// reads; an unreadable whole is set aside first.
void SentPosts::compactNow()
{
    QString error;
    const QDateTime now = _options.now();
    // A whole with nothing beside it and within the bounds is only read.
    if (const std::optional<core::RecordJournal::Read> read = _journal->readSince({}, &error);
        read && read->lines.isEmpty() && (!read->whole || support::parseJson(*read->whole))) {
        // This also sets _mark, so if the bounds hold, the run can start without rewriting the
        // record.
        take(*read);
        const QDateTime oldest = now.addMSecs(-std::chrono::milliseconds(keptAge).count());
        if (_entries.size() <= keptCount &&
            std::none_of(_entries.cbegin(), _entries.cend(), [&](const Entry& e) { return e.sentAt < oldest; }))
            return;
    }
    const std::optional<core::RecordJournal::Mark> mark = _journal->compact(
        [&](const core::RecordJournal::Read& all) {
            if (all.whole && !support::parseJson(*all.whole)) { // kept for the user, not written over
                qCWarning(lcSent).noquote() << "the record of sent posts reads as empty and is set aside";
                support::setAside(path());
            }
            QHash<QString, Entry> entries = entriesOf(all);
            prune(entries, now, _options.settled);
            // Set inside the callback, so memory holds the same pruned entries that are being
            // written; _keysOf lags behind until reindex() below.
            _entries = entries;
            return wholeOf(entries);
        },
        &error);
    if (mark) {
        // The mark returned by the compaction makes the next refresh() read only what comes after
        // the new whole.
        _mark = *mark;
        _lines = 0;
        reindex();
        return;
    }
    qCWarning(lcSent).noquote() << "the record of sent posts is not compacted:" << error;
    if (const std::optional<core::RecordJournal::Read> read = _journal->readSince({}, &error))
        take(*read);
    else
        setFailure(error);
}

// Off the interface thread: the record read whole, the oldest entries past the hard bound
// dropped, the whole written and the journal emptied. The next refresh reads the new whole.
void SentPosts::compactLater()
{
    // One compaction at a time: further calls return until the watcher's end clears the flag. The
    // line count restarts now, so that the calls after each write don't ask again at once.
    if (_compacting || !_journal)
        return;
    _compacting = true;
    _lines = 0;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        _compacting = false;
        watcher->deleteLater();
        refresh();
    });
    // The task gets copies of the journal and the time and touches no member, because _entries may
    // change on the object's thread while it runs.
    const core::RecordJournal journal = *_journal;
    const QDateTime now = _options.now();
    watcher->setFuture(QtConcurrent::run(_writer.get(), [journal, now] {
        QString error;
        const auto compacted = journal.compact(
            [&](const core::RecordJournal::Read& all) {
                QHash<QString, Entry> entries = entriesOf(all);
                // Without `settled` no project store is opened on the writer thread, so only the
                // entries beyond hardCount go here; the stores are asked in compactNow().
                prune(entries, now, {});
                return wholeOf(entries);
            },
            &error);
        if (!compacted)
            qCWarning(lcSent).noquote() << "the record of sent posts is not compacted now:" << error;
    }));
}

// Called before the record is searched or changed, so that entries added by another writer are
// seen. It may replace _entries, so a pointer from find() must be fetched after it. A failed read
// leaves the entries as they are.
void SentPosts::refresh()
{
    if (!_journal)
        return;
    QString error;
    const std::optional<core::RecordJournal::Read> read = _journal->readSince(_mark, &error);
    if (!read) {
        qCWarning(lcSent).noquote() << "the record of sent posts is not read again:" << error;
        return;
    }
    if (read->fresh || !read->lines.isEmpty())
        take(*read);
}

// What the record holds, over this run's entries: a whole read again replaces them, but
// for the changes it may lack.
bool SentPosts::take(const core::RecordJournal::Read& read)
{
    if (read.fresh) {
        QHash<QString, Entry> entries = entriesOfWhole(read.whole);
        // The whole just read may lack changes still waiting to be written. For such a key memory
        // wins: an entry held is put back, and one dropped here is removed again even though the
        // file still has it.
        for (auto it = _unwritten.cbegin(); it != _unwritten.cend(); ++it) {
            if (const auto mine = _entries.constFind(it.key()); mine != _entries.constEnd())
                entries.insert(it.key(), *mine);
            else
                entries.remove(it.key());
        }
        _entries = std::move(entries);
        reindex();
    }
    for (const QByteArray& line : read.lines)
        takeLine(line);
    // The count is of journal lines beyond the whole, so a fresh read sets it anew and a partial
    // read adds to it; past compactAfter it sets off a compaction.
    _lines = read.fresh ? read.lines.size() : _lines + read.lines.size();
    _mark = read.mark;
    return true;
}

void SentPosts::takeLine(const QByteArray& line)
{
    // The line is applied to an empty hash just to parse it, giving one entry or none, which can
    // then be weighed against the entry held.
    QHash<QString, Entry> one;
    const std::optional<support::Json> json = support::parseJson(line);
    if (!json || !json->is_object())
        return;
    if (const support::Json* gone = support::jsonMember(*json, "drop"); gone && gone->is_string()) {
        const QString key = support::fromStd(gone->get<std::string>());
        // A "drop" read from the journal is passed over while this key has an unwritten change of
        // its own, whose line will follow it.
        if (!_unwritten.contains(key))
            drop(key);
        return;
    }
    applyLine(one, line);
    for (auto it = one.cbegin(); it != one.cend(); ++it) {
        const auto mine = _entries.constFind(it.key());
        // With nothing held, the entry is taken unless a drop made here is still waiting;
        // otherwise it is taken only if newer. Reading back a line written by this object
        // therefore changes nothing.
        if (mine == _entries.constEnd() ? !_unwritten.contains(it.key()) : newer(*it, *mine))
            put(it.key(), *it);
    }
}

// The line states what memory holds for the key now: an entry gives "put", its absence "drop".
// That is why write() needs only the key and a retry sends the latest state.
QByteArray SentPosts::lineOf(const QString& key) const
{
    support::Json line = support::Json::object();
    if (const auto it = _entries.constFind(key); it != _entries.constEnd())
        line["put"] = jsonOf(*it);
    else
        line["drop"] = support::toStd(key);
    return support::dumpJson(line);
}

// Unlike add(), this writes first and remembers after: the entry enters memory only once the
// append has succeeded. On failure the caller gets the reason and _entries is left unchanged, so
// it must await the answer before relying on the entry. Without a journal it is kept in memory at
// once.
QCoro::Task<std::optional<QString>> SentPosts::crossed(Entry entry)
{
    entry.projectDir = data::ProjectStore::normalise(entry.projectDir);
    const QString key = entry.key();
    if (_journal) {
        support::Json line = support::Json::object();
        line["put"] = jsonOf(entry);
        const QByteArray text = support::dumpJson(line);
        const core::RecordJournal journal = *_journal;
        // Named, and its future too: GCC 12 destroys a temporary of a co_await expression twice.
        const std::function<QString()> append = [journal, text] {
            QString why;
            // An empty text means success, so a failure that gives no reason is turned into "?" to
            // remain a failure.
            return journal.append(text, &why) ? QString() : (why.isEmpty() ? QStringLiteral("?") : why);
        };
        QFuture<QString> written = QtConcurrent::run(_writer.get(), append);
        const QString error = co_await written;
        if (!error.isEmpty()) {
            qCWarning(lcSent).noquote() << "the entry of" << key << "was not written; the post waits:" << error;
            setFailure(error);
            co_return error;
        }
        ++_lines;
    }
    put(key, std::move(entry));
    _unwritten.remove(key);
    // One good write doesn't end the failure while other changes still wait for the record.
    if (_unwritten.isEmpty())
        setFailure(std::nullopt);
    if (_lines > compactAfter)
        compactLater();
    co_return std::nullopt;
}

// Asks the journal's own probe on the writer thread, behind any queued writes, and brings _failure
// in line with the answer without touching the entries.
QCoro::Task<std::optional<QString>> SentPosts::probe()
{
    if (!_journal)
        co_return std::nullopt;
    const core::RecordJournal journal = *_journal;
    const std::function<QString()> tryIt = [journal] {
        QString why;
        return journal.probe(&why) ? QString() : (why.isEmpty() ? QStringLiteral("?") : why);
    };
    QFuture<QString> tried = QtConcurrent::run(_writer.get(), tryIt);
    const QString error = co_await tried;
    if (!error.isEmpty()) {
        setFailure(error);
        co_return error;
    }
    if (_unwritten.isEmpty())
        setFailure(std::nullopt);
    co_return std::nullopt;
}

void SentPosts::write(const QString& key)
{
    if (!_journal)
        return;
    // The number marks the newest change of the key, so wrote() can tell which append has just
    // ended.
    const quint64 seq = ++_writes;
    _unwritten.insert(key, seq);
    // Taken here, before the task starts, so the writer thread doesn't read _entries. The change
    // to memory must already be made when write() is called.
    const QByteArray text = lineOf(key);
    const core::RecordJournal journal = *_journal;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, key, seq] {
        wrote(key, seq, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(_writer.get(), [journal, text] {
        QString why;
        return journal.append(text, &why) ? QString() : (why.isEmpty() ? QStringLiteral("?") : why);
    }));
}

void SentPosts::wrote(const QString& key, quint64 seq, const QString& error)
{
    if (!error.isEmpty()) {
        qCWarning(lcSent).noquote() << "the change of" << key << "waits for the record:" << error;
        setFailure(error);
        // The key stays in _unwritten, which protects it in take() and lets retryUnwritten() send
        // it again.
        return;
    }
    ++_lines;
    // If a key was changed twice, as numbers 4 and 5, the end of 4 finds 5 noted and leaves the
    // key waiting; only the end of 5 clears it.
    if (_unwritten.value(key) == seq)
        _unwritten.remove(key);
    if (_unwritten.isEmpty())
        setFailure(std::nullopt);
    if (_lines > compactAfter)
        compactLater();
}

void SentPosts::retryUnwritten()
{
    if (!_failure || !_journal)
        return;
    // keys() returns a list of its own, which matters because write() inserts into _unwritten
    // during the loop.
    for (const QString& key : _unwritten.keys())
        write(key);
}

void SentPosts::setFailure(std::optional<QString> failure)
{
    // The signal goes out only when the text changes, so repeated failures with the same reason
    // are reported once.
    if (_failure == failure)
        return;
    _failure = std::move(failure);
    Q_EMIT failureChanged();
}

// The pointer leads into _entries and holds only until that hash next changes. Null means no
// entry.
SentPosts::Entry* SentPosts::find(const QString& projectDir, const QString& placementId)
{
    const QString folder = data::ProjectStore::normalise(projectDir);
    for (const QString& key : _keysOf.value(placementId)) {
        const auto it = _entries.find(key);
        if (it != _entries.end() && it->projectDir == folder)
            return &*it;
    }
    // No entry has this folder, as after a project was moved, so the key is built from the
    // project's id, or from the folder if it has none.
    const QString id = projectIdOf(projectDir);
    const auto it = _entries.find((id.isEmpty() ? folder : id) + u'\n' + placementId);
    return it == _entries.end() ? nullptr : &*it;
}

void SentPosts::add(Entry entry)
{
    entry.projectDir = data::ProjectStore::normalise(entry.projectDir);
    const QString key = entry.key();
    // Memory first, then the journal: the entry counts at once, and a failed append leaves it in
    // _unwritten.
    put(key, std::move(entry));
    write(key);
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
    // Comes after the fields are set, because the line is made from the entry as it stands at this
    // call.
    write(e->key());
}

void SentPosts::lost(const QString& projectDir, const QString& placementId)
{
    refresh();
    Entry* e = find(projectDir, placementId);
    // A loss already noted isn't written again, which spares the journal a line.
    if (!e || e->gone)
        return;
    e->gone = true;
    write(e->key());
}

void SentPosts::forget(const QString& projectDir, const QString& placementId)
{
    refresh();
    Entry* e = find(projectDir, placementId);
    if (!e)
        return;
    // The key is copied out before drop(), which destroys the entry that `e` points to; write()
    // then finds no entry and so records a "drop".
    const QString key = e->key();
    drop(key);
    write(key);
}

// A quick test in memory, with no refresh() and no regard to the project: the same placement id in
// another project also answers true.
bool SentPosts::names(const QString& placementId) const
{
    return _keysOf.contains(placementId);
}

void SentPosts::reindex()
{
    _keysOf.clear();
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
        _keysOf[it->placementId].insert(it.key());
}

void SentPosts::put(const QString& key, Entry entry)
{
    _keysOf[entry.placementId].insert(key);
    _entries.insert(key, std::move(entry));
}

void SentPosts::drop(const QString& key)
{
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd())
        return;
    const auto keys = _keysOf.find(it->placementId);
    // The comma removes the key first and then tests the set; an emptied set must go too, or
    // names() would still answer true for the placement.
    if (keys != _keysOf.end() && (keys->remove(key), keys->isEmpty()))
        _keysOf.erase(keys);
    // Erased last, since the index look-up above reads the placement id from this entry.
    _entries.erase(it);
}

std::optional<SentPosts::Entry> SentPosts::match(const QString& projectDir, const QStringList& projectIds,
                                                 const Placement& p)
{
    refresh();
    const QString folder = data::ProjectStore::normalise(projectDir);
    for (const QString& key : _keysOf.value(p.id)) {
        const auto it = _entries.constFind(key);
        if (it == _entries.constEnd())
            continue;
        const Entry& e = *it;
        // The same placement id isn't enough: set, video and channel must agree as well, or an
        // entry about other content would be taken for this post.
        if (e.setId != p.setId || e.vid != p.vid || e.channelId != p.channelId)
            continue;
        // Either the folder or one of the given ids identifies the project. An entry without an id
        // can match by folder only.
        if (e.projectDir == folder || (!e.projectId.isEmpty() && projectIds.contains(e.projectId)))
            return e;
    }
    return std::nullopt;
}

} // namespace publish
