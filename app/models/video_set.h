#pragma once
// One agent job's video set for one language of one brief. An immutable value:
// change a copy and save it through the project store.
#include "app/models/set_make.h"
#include "app/models/set_status.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace models {

struct VideoSet {
    QString id;
    QString grp;
    QDateTime created;
    QString templateId; // the column "template"
    QString lang;
    QString wishes;
    SetMake make;
    SetStatus status = SetStatus::queued;
    QString agent;
    QString model;
    QString sessionId;
    std::optional<QDateTime> started;
    std::optional<QDateTime> finished;
    QString error;
    QString result;
    double cost = 0;
    qint64 pid = 0;        // the agent's process while it runs; 0 when none
    qint64 pidStarted = 0; // when that process started (ms since the epoch); 0 when not known
    // The running program whose set queue holds the set while it is queued or running, and
    // when it started; 0 when none is known (a row of an older version).
    qint64 ownerPid = 0;
    qint64 ownerStarted = 0;
    QString dir;
    QString summary;
    QString title;

    // The title, or the id when the title is empty.
    QString displayTitle() const { return title.isEmpty() ? id : title; }

    bool operator==(const VideoSet&) const = default;
};

} // namespace models
