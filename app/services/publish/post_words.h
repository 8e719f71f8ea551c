#pragma once
// The words a post leaves on its placement's row, kept language-neutral in the store and
// turned into the interface language when they are shown: what of an earlier post may be
// out (Placement::sent, a step's key) and the posting queue's own words in Placement::error
// (a form made here; what a platform or a publisher said travels inside it as it was
// written). A row another version wrote, or one of the earlier rows that kept the words of
// their language, reads leniently: a step or sentence of either language this module knows
// is shown in the interface language, any other text as it stands.
//
// Nothing here throws; a stored form that cannot be read is shown as it stands.
#include "app/models/placement_status.h"
#include "app/services/publish/post_gate.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace publish {

namespace post_words {

// The stored key of a step ("last-part").
QString stepKey(PostStep step);
// What a stored `sent` names, in the interface language ("the last part of the upload").
QString stepText(const QString& stored);

// The stored forms of the queue's words in a placement's error. `said` is what a platform
// or publisher said (as written), or another stored form.
QString interrupted();        // the program stopped while posting
QString stoppedWhileSending(); // Pause while the request went out
QString stoppedAfterSent();    // Pause after the platform had the whole request
QString removedWhileSending(); // Remove while the request went out
QString mayBeOut(const QString& said); // a failure once the post may be out
QString answerLost();                  // the platform's answer to the whole post was lost
QString errorAfterPost(const QString& said); // a server error once it had the whole post
QString notConnected();
QString markRefused(const QString& reason); // the mark of the point of no return was refused
QString uploadClosed();
// A planned row this machine had already sent at `at` (its link `url`, empty when the
// platform's answer never came): the project's store went back to an earlier state.
QString sentHere(const QDateTime& at, const QString& url);
// What the user is told when another program deleted a placement while this machine
// posted it: the video's title, the channel's label, the post's link (empty: none came)
// and whether the post is out (else it may be), in the interface language.
QString deletedWhilePosted(const QString& video, const QString& channel, const QString& url, bool out);
// A transport failure: no connection, no answer in time, a broken connection, any other.
QString noConnection(const QString& said);
QString noAnswerInTime();
QString connectionBroke(const QString& said);
QString connectionFailure(const QString& said);
// A failure retried after `delay`, at `at`: attempt `attempt` of `of`.
QString retrying(const QString& said, std::chrono::milliseconds delay, const QDateTime& at, int attempt, int of);
// A retryable failure that failed `of` times in a row.
QString stoppedTrying(const QString& said, int of);

// The overview's own words on a row, in the same forms but never stored: the claim the
// store refused (why), and an outcome that waits for the store (its failure, the error the
// outcome holds, and whether the post is out).
QString claimRefused(const QString& reason);
QString unrecorded(const QString& failure, const QString& rowError, bool out);
// The link a "this computer already sent this post" form quotes; empty for any other text.
QString sentHereLink(const QString& stored);
// A post that waits because this machine's record of sent posts in `folder` cannot be
// written (why): it goes on by itself once the record takes a write.
QString recordUnwritable(const QString& folder, const QString& reason);

// What failed on a row, in the interface language, to head the words a platform or a
// publisher left in its error: posting to the platform (its name in the interface
// language; empty when unknown) for a row still to go out, the check that its post is out
// for one the platform holds (scheduled).
QString failureHeading(models::PlacementStatus status, const QString& platform);

// A stored error in the interface language. Words no form of ours holds (what a platform
// or a publisher said, as written then, in the language of that time) follow `heading`
// ("Posting to YouTube failed: …") when one is given; the stored text is never changed.
QString errorText(const QString& stored, const QString& heading = {});

} // namespace post_words

} // namespace publish
