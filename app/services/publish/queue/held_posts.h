#pragma once
// Which planned posts of a project may go out by themselves on this machine. A project
// folder can come with a database made elsewhere (a cloned repository, a copy, another
// user's folder) whose planned posts name channels that match the user's own connections;
// such posts are held: the queue's tick leaves them alone until the user allows them (the
// project screen says how many there are). Allowed are the placements this program made
// here (a set's plan) and those the user allowed, each for the set, video, channel and time
// it had then and the connection its channel named (PublishConnections::keyOf); a user's
// change through the program (a move, a renamed channel) keeps an allowed placement
// allowed, and a row changed outside the program (a pulled database moving a post or
// renaming its channel after another of the user's) is held again. Only the automatic posting waits: the
// user's own "Publish now" posts a held placement, and uploads are still looked up.
//
// The record lives in the data folder (publish/allowed_posts.json), never in the project:
// per normalised project folder, the project's id and its allowed placements. A project
// whose folder moved (its old folder holds no project any more) takes its record along by
// the project's id; a copy beside the original does not. The projects the data folder
// knew before the record existed keep every placement they hold at their first look, so
// an update never holds the user's own posts. Two copies of the program on one data
// folder read, merge and write the record under the data folder's lock (core::data_folder).
//
// An allowance this machine spent (its post crossed its point of no return here) is kept
// as spent, with when and by which request, written before that request leaves (one line
// appended beside the record, core::RecordJournal, folded in at its next whole write): a store
// restored or copied with the row planned again, or a record of sent posts lost or older,
// never makes the post one the folder came with, nor lets it go out by itself again.
//
// The folder of the record is made at its first write (core::data_folder). The first run
// with a record notes that it began (Options::begin): a record missing at a later start is
// lost, and every project's planned posts wait for the user.
//
// Errors: nothing throws. A record that cannot be written keeps this run's allowances in
// memory (logged) and is written whole at the next change; one that cannot be read counts
// as empty (set aside, logged), and a project whose store cannot be read now holds its
// posts: a doubt holds, never lets go.
#include "app/core/platform/file_identity.h"
#include "app/core/record_journal.h"
#include "app/models/channel.h"
#include "app/models/placement.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace publish {

class HeldPosts : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString folder;                             // holds allowed_posts.json; empty: kept in memory only
        std::function<QStringList()> knownProjects; // the data folder's known projects
        // Whether a record was begun here before, and noting that it is now: a record missing
        // after it was begun (never written, or lost) is no first run, and nothing is known
        // before it. None: every missing record is a first one.
        std::function<bool()> begun;
        std::function<void()> begin;
    };

    // The program's record: the data folder's `publish` and the settings' known projects.
    static HeldPosts& instance();
    explicit HeldPosts(Options options, QObject* parent = nullptr);

    // Whether the planned placement waits for the user; false for any other status.
    // `channel`: the placement's channel as the caller read it; null: read from the store.
    bool holds(const QString& projectDir, const models::Placement& placement, const models::Channel* channel = nullptr);
    // holds() with the connection of the placement's channel (PublishConnections::keyOf)
    // given; empty when its channel is gone.
    bool holdsFor(const QString& projectDir, const models::Placement& placement, const QString& connection);
    // The project's planned placements that wait, in time order; empty when its store
    // cannot be read now (logged).
    QList<models::Placement> held(const QString& projectDir);
    // The program made `made` here and removed `removed` (ids): called once the store
    // took the change.
    void madeHere(const QString& projectDir, const QList<models::Placement>& made, const QStringList& removed = {});
    // The user changed the stored placement `before` (none: it was gone) into `after`
    // through the program (once the store took it): allowed when `before` was.
    void changedHere(const QString& projectDir, const std::optional<models::Placement>& before,
                     const models::Placement& after);
    // The user allows these placements to go out as they stand. Every change notifies.
    void allow(const QString& projectDir, const QList<models::Placement>& placements);
    // The user changed the channel `before` into `after` through the program (once the
    // store took it, its connection moved along): its allowed placements stay allowed.
    void channelChangedHere(const QString& projectDir, const models::Channel& before, const models::Channel& after);
    // The placement's post is about to cross its point of no return (`step`): its allowance
    // is kept as spent, so the same row planned again by a restored or copied store waits
    // for the user. Written before it returns none; else why the record did not take it.
    std::optional<QString> spend(const QString& projectDir, const QString& placementId, const QString& step);
    // Nothing of the post went out after all: the allowance stands again.
    void unspend(const QString& projectDir, const QString& placementId);
    // When and by which request this machine spent the allowance of the planned placement
    // as it stands (same set, video, channel, connection and time), if it did.
    std::optional<std::pair<QDateTime, QString>> spentOf(const QString& projectDir, const models::Placement& placement);

Q_SIGNALS:
    void changed();

private:
    struct Spent {
        qint64 at = 0; // when the post crossed its point of no return (ms since the epoch)
        QString step;  // the request that crossed it (Placement::sent's key)
    };
    struct Project {
        QString id;                      // the project's id, by which a moved folder is found
        QHash<QString, QString> allowed; // placement id: what it was allowed for (whatOf)
        QHash<QString, Spent> spent;     // placement id: the allowance this machine spent
    };

    // What a placement is allowed for: its set, video, channel, connection and time.
    static QString whatOf(const models::Placement& placement, const QString& connection);
    // The connections of the project's channels (PublishConnections::keyOf) by channel id;
    // empty when the store cannot be read now (logged): then nothing matches an allowance.
    static QHash<QString, QString> connectionsOf(const QString& projectDir);
    // Records the placements as allowed for what they are now, then writes and notifies.
    void allowAll(const QString& projectDir, const QList<models::Placement>& placements, const QStringList& removed = {});
    QString path() const;
    // Takes the file when it changed since it was last taken (another copy wrote it), then
    // the spendings written beside it since (takeJournal).
    void refresh();
    void refreshWhole();
    // The spendings and their taking back, one line each in allowed_posts.journal (a post
    // costs one line, whatever the record holds); folded into the whole at its next write.
    void takeJournal();
    // The folder's record, made (moved along, or taken whole from a project known before
    // the record existed) on first use.
    Project& projectOf(const QString& folder);
    static bool allowedIn(const Project& project, const QString& id, const QString& what);
    // allowedIn(project, placement.id, whatOf(placement, connection)), without making the text.
    static bool allowedAsIs(const Project& project, const models::Placement& placement, const QString& connection);
    // Read, merged and written under the data folder's lock; false (logged, `error`) when
    // the record did not take it: kept in memory and written at the next change.
    bool write(QString* error = nullptr);

    Options _options;
    bool _loaded = false;
    QDateTime _fileTime;
    qint64 _fileSize = -1;
    std::optional<platform::FileIdentity> _fileId;
    std::unique_ptr<core::RecordJournal> _journal;
    core::RecordJournal::Mark _mark;
    QHash<QString, Project> _projects; // by normalised folder
    QSet<QString> _earlier;            // known before the record existed, not yet looked at
    QSet<QString> _unwritten;          // folders whose allowances the file may lack
    QSet<QString> _idRead;             // folders whose id was read from their store this run
    QSet<QString> _unspent;            // folder, newline, placement id: spending this run took back
};

} // namespace publish
