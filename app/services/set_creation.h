#pragma once
// Creating the sets of a brief (one per language) and deleting a set with its folders.
#include "app/models/agent_kind.h"
#include "app/models/set_make.h"
#include "app/models/video_set.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace publish {
class PublishQueue;
}

namespace services {

// One job the caller puts into the set queue: full mode, no extra wishes, no shorts count.
struct SetEnqueue {
    models::AgentKind kind = models::AgentKind::claude;
    QString model; // empty: the queue takes the agent's model from the settings
    QString projectDir;
    QString setId;
    QString after; // empty for the first set, else the first set's id

    bool operator==(const SetEnqueue&) const = default;
};

struct CreatedSets {
    QList<models::VideoSet> sets;      // in language order
    QList<SetEnqueue> enqueue; // in the same order
};

// "YYYY-MM-DD-<template slug of 16>-<lang>", then "-2", "-3", ... while taken.
QString newSetId(const QDateTime& created, const QString& templateId, const QString& lang,
                 const QSet<QString>& taken);

// Stores one queued set per language with its folder and work/ subfolder. Failures of
// the store or of making a folder propagate; sets made before stay.
CreatedSets createSets(models::AgentKind kind, const QStringList& langs, const models::SetMake& make, const QString& projectDir,
                       const QString& templateId, const QString& wishes,
                       const QDateTime& now = QDateTime::currentDateTime());

// Deletes the set's rows, texts and folder. `stopJob`, when given, runs first (stop the
// set's queue job and forget it). A stored folder outside the project's sets folder is
// refused with std::runtime_error before anything is deleted. The folder is deleted off
// the calling thread; when that fails the rows stay deleted, the failure is logged under
// clipforge.sets and the folder (native separators) is given back; empty when all is gone.
// While one of the set's placements is in flight or its outcome waits (the posting queue
// `queue`, the program's when null) nothing is stopped or deleted: std::runtime_error
// with that placement's sentence (publish::Placements::setRefusal).
QCoro::Task<QString> deleteSet(QString projectDir, models::VideoSet set, std::function<QCoro::Task<void>()> stopJob = {},
                               publish::PublishQueue* queue = nullptr);

} // namespace services
