#pragma once
// The files that renders and exports write before they are whole: each goes to a hidden
// name beside its target, "<folder>/.<name>.tmp<.suffix>" (framegrab names its own files
// alike), and is renamed over the target only when the job ends done. What a killed
// job left behind is removed at the next start, when its project takes a tab or is found
// at a new place, and the next time its video is rendered, exported or opened.
#include <QString>
#include <QStringList>

namespace partial_files {

// "<folder>/.<name>.tmp<.suffix>" for "<folder>/<name>.<suffix>"; empty for an empty target.
QString of(const QString& target);

// Removes the partial files of `targets` unless a queued or running render job may be
// writing them: one whose output is a target or a partial file, or, when `setId` is
// given, one of that set's jobs (its agent's, its re-renders' or its exports'). With
// `root`, a partial file whose folder leads out of it (through a link) is left alone; a
// partial file that is itself a link loses the link, never its target. Returns the
// removed paths.
QStringList removeUnfinished(const QStringList& targets, const QString& setId = {}, const QString& root = {});

// Whether a queued or running render job belongs to the set (its agent's, its re-renders'
// or its exports').
bool setHasActiveJob(const QString& setId);

} // namespace partial_files
