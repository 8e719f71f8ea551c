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
// Two copies of the program on one data folder merge the file before each write. Errors:
// nothing throws. A record that cannot be written stays in memory and is written whole at
// the next change; an unreadable file is set aside (readStateFile) and counts as empty.
#include "app/models/placement.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace publish {

class SentPosts {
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

    // The program's record, in the data folder's `publish`.
    static SentPosts& instance();
    explicit SentPosts(Options options);

    // The post crossed its point of no return: its entry replaces any earlier one.
    void crossed(Entry entry);
    // The platform answered the post of the entry.
    void answered(const QString& projectDir, const QString& placementId, const QString& remoteId, const QString& url);
    // Its store no longer holds the placement: the outcome stays here.
    void lost(const QString& projectDir, const QString& placementId);
    // Nothing of the post went out after all.
    void forget(const QString& projectDir, const QString& placementId);
    // Whether any entry names the placement id (a cheap first look, as the file was last taken).
    bool names(const QString& placementId) const;
    // Takes the file when another copy changed it since.
    void refresh();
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

private:
    QString path() const;
    void takeFile();
    void change();
    void reindex();
    void prune();
    void write();
    Entry* find(const QString& projectDir, const QString& placementId);

    Options _options;
    QHash<QString, Entry> _entries; // by key
    QSet<QString> _dropped;         // keys this run removed: a merge does not bring them back
    QSet<QString> _ids;             // the placement ids of the entries
    QDateTime _fileTime;
    qint64 _fileSize = -1;
};

} // namespace publish
