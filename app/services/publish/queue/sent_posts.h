#pragma once
// What this machine posted: one entry per post from the moment its point of no return was
// crossed (post_gate.h), with the platform's answer once it came. The record lives in the
// data folder (publish/sent_posts.json), never in the project, so a project store that went
// back to an earlier state (a restore, a sync conflict, a checkout, a copy of the folder)
// cannot make this machine post the same placement again: a planned row that matches an
// entry (same project, placement, set, video and channel) is shown as "may be out" and
// waits for the user (PostLedger::heldAsSent).
//
// A post that ended with nothing out (refused before its request went, or not taken whole)
// leaves no entry. An entry stays when the placement was deleted by another writer while
// its outcome was on the way: the outcome is kept here.
//
// Bounded: past keptCount entries or keptAge, the oldest go once their project's store holds
// the post's outcome (a row no longer planned, or one that says what may be out); past
// hardCount the oldest go whatever the stores say.
//
// The record is a compacted whole (sent_posts.json) and an append-only journal beside it
// (sent_posts.journal, core::RecordJournal): a change is one line, written off the
// interface thread under the data folder's lock, so a post costs what its entry costs
// whatever the record holds, and two copies of the program on one data folder see each
// other's entries (refresh takes the lines written since). The whole is written again only
// at a compaction: when the record is first read in a run, and off the interface thread
// once the journal grows long.
//
// Errors: nothing throws. An entry whose crossing cannot be written is not taken (crossed
// gives the reason; the post must not go). Any other change that cannot be written stays
// in memory, is shown (failure()) and is written again at every retryUnwritten() until the
// record takes it. An unreadable whole is set aside and counts as empty.
#include "app/models/placement.h"

#include "app/core/record_journal.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QThreadPool;

namespace publish {

class SentPosts : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString projectDir; // normalised
        QString projectId;  // the store's id; empty when it could not be read
        QString placementId;
        QString setId;
        QString vid;
        QString channelId;
        QString connection; // PublishConnections::keyOf of the channel
        QDateTime at;       // the planned time
        QString step;       // what went out (Placement::sent's key)
        QDateTime sentAt;   // when the point of no return was crossed
        QString remoteId;   // the platform's answer; empty until it came
        QString url;
        std::optional<QDateTime> answeredAt;
        bool gone = false; // the store had lost the placement when its outcome came

        QString key() const;
        bool operator==(const Entry&) const = default;
    };

    struct Options {
        QString folder; // holds sent_posts.json; empty: kept in memory only
        std::function<QDateTime()> now;
        // Whether the entry's project store holds its outcome; by default read from the store.
        std::function<bool(const Entry&)> settled;
    };

    static constexpr int keptCount = 2000;
    static constexpr std::chrono::hours keptAge{24 * 365};
    static constexpr int hardCount = 20000;
    // Journal lines past which a compaction runs (off the interface thread).
    static constexpr int compactAfter = 4000;

    // The program's record, in the data folder's `publish`.
    static SentPosts& instance();
    explicit SentPosts(Options options, QObject* parent = nullptr);
    ~SentPosts() override;

    // The post is about to cross its point of no return: its entry, replacing any earlier
    // one, is written and flushed before this returns none; otherwise the reason it could
    // not be, and nothing changed.
    QCoro::Task<std::optional<QString>> crossed(Entry entry);
    // Whether an entry could be written now (the record's folder, lock and journal, nothing
    // written): none, or why not.
    QCoro::Task<std::optional<QString>> probe();
    // The entry of a post out that crossed no gate: kept at once, written as the changes below.
    void add(Entry entry);
    // The platform answered the post of the entry. These changes are kept at once and
    // written off the interface thread; one the record does not take waits (failure()).
    void answered(const QString& projectDir, const QString& placementId, const QString& remoteId, const QString& url);
    // Its store no longer holds the placement: the outcome stays here.
    void lost(const QString& projectDir, const QString& placementId);
    // Nothing of the post went out after all.
    void forget(const QString& projectDir, const QString& placementId);
    // Whether any entry names the placement id (a cheap first look, as the file was last taken).
    bool names(const QString& placementId) const;
    // Takes the lines another copy wrote since (the whole again after its compaction).
    void refresh();
    // Writes again the changes the record did not take yet.
    void retryUnwritten();
    // Why the record cannot be written: set by a failed write, until a write lands and no
    // change waits.
    std::optional<QString> failure() const { return _failure; }
    // Whether changes are on their way to the disk, or wait for it (failure()).
    bool writing() const { return !_unwritten.isEmpty(); }
    // The folder of the record (the data folder's `publish`); empty when kept in memory.
    const QString& folder() const { return _options.folder; }
    // The writes sent to the disk and not ended yet are ended (tests, the quit sequence).
    void waitForWrites();
    // The entry the planned placement of the project matches, if any: one of its folder, or
    // of a project of `projectIds` (its own id and the ids its store came with).
    std::optional<Entry> match(const QString& projectDir, const QStringList& projectIds,
                               const models::Placement& placement);
    QList<Entry> entries() const { return _entries.values(); }

    // The project id the store holds; empty when it cannot be read.
    static QString projectIdOf(const QString& projectDir);
    // That id and the ids the store came with (a copy that got an id of its own): the
    // projects whose sent posts are the store's own.
    static QStringList postingIdsOf(const QString& projectDir);

Q_SIGNALS:
    // failure() changed.
    void failureChanged();

private:
    QString path() const;
    // Takes what the record holds since the mark; false when it cannot be read.
    bool take(const core::RecordJournal::Read& read);
    void takeLine(const QByteArray& line);
    // The line of the key's change: its entry as it stands, or its drop.
    QByteArray lineOf(const QString& key) const;
    // Writes the key's change off the interface thread; a failure keeps it (retryUnwritten).
    void write(const QString& key);
    void wrote(const QString& key, quint64 seq, const QString& error);
    void setFailure(std::optional<QString> failure);
    void compactNow();
    void compactLater();
    void reindex();
    void put(const QString& key, Entry entry);
    void drop(const QString& key);
    Entry* find(const QString& projectDir, const QString& placementId);

    Options _options;
    std::unique_ptr<core::RecordJournal> _journal;
    std::unique_ptr<QThreadPool> _writer; // one thread: the writes in the order they were made
    core::RecordJournal::Mark _mark;
    QHash<QString, Entry> _entries;      // by key
    QHash<QString, QSet<QString>> _keysOf; // the keys of the entries by placement id
    QHash<QString, quint64> _unwritten;  // keys whose change the record may lack, by their last write
    quint64 _writes = 0;
    qsizetype _lines = 0;                // journal lines since the last compaction, as far as known
    bool _compacting = false;
    std::optional<QString> _failure;
};

} // namespace publish
