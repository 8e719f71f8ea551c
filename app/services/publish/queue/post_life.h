#pragma once
// The life of one post the posting queue holds, from the moment this run claims its
// planned placement until its outcome is in the project's store:
//
//   claimed → sending → may be out → recorded
//
// - claimed: this run holds the placement (ProjectStore::claimPlacement); no other copy of
//   the program posts it, and a copy that finds the claim of a run that is gone takes it
//   for interrupted only when it may be out.
// - sending: its publisher runs; no request that can make the post exist has left yet.
// - may be out: such a request (the post's point of no return, post_gate.h) started, and
//   the store holds that mark (posting 2 and `sent`) before its first byte. From then on
//   nothing of the post is sent by itself: a stop, a failure or the end of the program
//   leaves the placement for the user to decide ("check the channel"). A request the
//   platform refused, or that did not go out whole, lowers it to sending again, until one
//   may have been taken (`taken`).
// - recorded: its outcome is decided and waits in memory, with the claim, until the store
//   takes it (a held, full or read-only store, a folder moved away); the screens show it by
//   that outcome and every button honours it.
//
// A recorded life without a claim is a write of the queue that waits in the same way (the
// outcome of a look-up, a Remove). What waits outlives the run (post_journal.h). The queue keeps the lives (PostLedger); the screens read
// them through PublishJob::life and the queue's refusals; the recovery at the next start
// reads their marks in the store.
#include "app/core/platform/file_identity.h"
#include "app/models/placement.h"

#include <QString>
#include <optional>

namespace publish {

enum class PostStage { claimed, sending, mayBeOut, recorded };

struct PostLife {
    enum class Stop { none, paused, removed }; // how the user stopped it

    QString projectDir;
    QString placementId;
    QString holder; // the claiming run (this run's id); empty for a write that holds no claim
    PostStage stage = PostStage::claimed;
    QString sent;        // the request that may have put the post out (its key, post_words.h)
    bool taken = false;  // a request past the point of no return may have been taken whole
    bool repost = false; // the user chose to post it again (Placement::sent)
    bool inRecord = false; // this machine's record of sent posts holds its crossing (on disk)
    Stop stop = Stop::none;
    // Recorded: the row to write; none: the claim ends as the row stands (nothing went out).
    std::optional<models::Placement> outcome;
    std::optional<QString> upload; // the upload state the store did not take yet
    QString storeFailure;          // why the store did not take the outcome yet
    int tries = 0;                 // the store's refusals so far
    bool timed = false;            // a timer tries it again (besides every tick)
    // The database the post belongs to, by identity: a project folder moved to a place the
    // user opened again is found by it.
    std::optional<platform::FileIdentity> database;

    // The project folder, "|" and the placement id: one post's key in the ledger and the queue.
    QString key() const { return keyOf(projectDir, placementId); }
    static QString keyOf(const QString& projectDir, const QString& placementId);
    // Past the point of no return: nothing of it is sent again by itself.
    bool mayBeOut() const { return taken || stage == PostStage::mayBeOut; }
    // Recorded, with an outcome that waits for the store.
    bool waiting() const { return stage == PostStage::recorded && outcome.has_value(); }
    // Waiting, and the post is out on the platform (published, or taken as scheduled).
    bool posted() const;
    bool operator==(const PostLife&) const = default;
};

} // namespace publish
