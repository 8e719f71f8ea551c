#pragma once
// The texts of the posting queue view and the posting button, in the interface language:
// day words, time left, the tiles' status lines, the plan of a next placement and the
// removal question. Pure functions of their inputs; "today" is always given.
#include "app/services/publish/queue/publish_job.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace queue_texts {

// The fraction times 100 with the fraction of a percent dropped.
int wholePercent(double fraction);

// "today 18:00", "tomorrow …", "yesterday …", else "05.03 18:00": the day counted in
// calendar days between the local dates (never in 24-hour steps).
QString when(const QDateTime& at, const QDate& today);

// "<1 min left" below a minute, else "~N min left".
QString timeLeft(std::chrono::seconds left);

// "Nothing is being posted right now." or "Uploading 1, 6 queued".
QString statusLine(bool current, int queued);

// The current tile: "Uploading: 20% · 5.0 MB/s · <1 min left".
QString nowText(std::optional<double> progress, const std::optional<publish::PublishSpeed>& speed);

// "#2 in line · due today 18:00".
QString queuedText(int position, const QDateTime& at, const QDate& today);

// What failed on the job's row, to head the platform's words in its error
// (post_words::failureHeading with the channel's platform).
QString failureHeading(const publish::PublishJob& job);
// The error as given (already redacted) in the interface language, the platform's words
// after `heading`; or the missed-time text when it is empty.
QString attentionText(const QString& error, const QString& heading, const QDateTime& at, const QDate& today);

struct PlanFacts {
    bool paused = false;
    bool autoPublish = true;       // scheduled posting is on
    bool postsByItself = false;    // the queue posts to this channel by itself
    bool platformSchedules = false; // the platform publishes at the set time itself
    QString platformName;
    bool held = false; // the post came with the project's folder and waits for the user
};
// "when · plan" of a next placement.
QString nextText(const QDateTime& at, const QDate& today, const PlanFacts& facts);
QString planText(const PlanFacts& facts);

// The publication note, else "goes out <when>"; "Posted — the result is being saved…"
// while the job's outcome waits for the store.
QString uploadedText(const models::Placement& p, const QDate& today);
QString uploadedText(const publish::PublishJob& job, const QDate& today);
// "out <when>" and " · note"; the saving text while the outcome waits.
QString outText(const models::Placement& p, const QDate& today);
QString outText(const publish::PublishJob& job, const QDate& today);
// "Posted — the result is being saved…": a post that is out, its outcome not yet in the
// project.
QString savingText();
// The compact view's line of what is done: uploaded, out this week, and being saved.
QString summaryText(const publish::PublishOverview& overview);

// The removal question's text (the running post past its point of no return: that it may
// be out and stays marked so).
QString removeText(const publish::PublishJob& job, bool uploadingNow);
// The question before posting again a placement whose earlier post may be out
// (Placement::sent): what may be out, where, and what the row says.
QString repostText(const publish::PublishJob& job);
// "Post again".
QString repostButton();
// A placement state in a word or two for the calendar and the placement window: "may be
// out — check the channel" for a planned one whose earlier post may be out; empty else.
QString mayBeOutText(const models::Placement& p);
// "held — came with the folder, waits for your allowance": a planned post that is held
// (PublishQueue::holds), wherever a planned post is shown.
QString heldText();

// The button's tooltip (`progress` is the current job's, when one runs; 0 counts as none
// yet, as for the ring).
QString buttonTip(bool busy, std::optional<double> progress, int queued, bool paused);

} // namespace queue_texts
