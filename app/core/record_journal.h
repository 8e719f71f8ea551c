#pragma once
// A record of the data folder kept as a compacted whole (`<name>.json`) and an append-only
// journal beside it (`<name>.journal`, one JSON text a line): a change costs what its line
// costs, and the whole is written only at a compaction, which folds the journal into it and
// empties the journal. Every write runs under the records' lock (core::RecordLock) through
// the data folder's writer; readers take no lock: a reader that keeps a Mark takes only
// the lines written since, and reads the whole again when another writer compacted it
// meanwhile (Read::fresh), so two running copies see each other's changes at the cost of
// those changes.
//
// A journal opens with a line that names it; a compaction removes the journal, and the next
// append starts a new one with a new name, so a reader tells a new journal from the old one
// grown past where it stood.
//
// A line is taken once it is whole (ends in a newline): a writer killed mid-line leaves a
// torn tail that readers skip and the next append cuts. A link, a folder or anything but a
// regular file at either name is refused, never followed or waited on.
//
// Thread use: the object holds only its paths; several threads may call it at once.
// Errors: nothing throws; none or false, with `error` saying why.
#include "app/core/platform/file_identity.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace core {

class RecordJournal {
public:
    // Where a reader stands: the whole it read (by identity, size and time) and how far into
    // the journal.
    struct Mark {
        std::optional<platform::FileIdentity> whole;
        qint64 wholeSize = -1;
        qint64 wholeTime = 0;
        QByteArray journal; // the journal's first line, which names it (a new journal has another)
        qint64 offset = 0;
        bool operator==(const Mark&) const = default;
    };
    struct Read {
        bool fresh = false;              // the whole was read (first read, or compacted since)
        std::optional<QByteArray> whole; // fresh: the whole's bytes; none when it is missing
        QList<QByteArray> lines;         // the journal's whole lines since the mark (all when fresh)
        Mark mark;                       // where the reader stands now
    };

    // Caps: the whole as a state file (support::readCap::stateFile), the journal at four times that.
    static constexpr qint64 journalCap = qint64(64) << 20;

    explicit RecordJournal(QString wholePath);
    const QString& wholePath() const { return _whole; }
    QString journalPath() const;

    // What was written since `mark`; a default mark reads everything.
    std::optional<Read> readSince(const Mark& mark, QString* error = nullptr) const;
    // Appends `line` (one line of JSON, without its newline) and flushes it to the disk
    // before it returns.
    bool append(const QByteArray& line, QString* error = nullptr) const;
    // Whether an append can be written now: the folder made, the lock taken, the journal
    // opened for writing and flushed; nothing is written.
    bool probe(QString* error = nullptr) const;
    // Under the lock: everything read (a fresh Read), `whole` making the compacted whole of
    // it, written whole (support::writeAtomic), then the journal emptied. The mark after it.
    std::optional<Mark> compact(const std::function<QByteArray(const Read&)>& whole, QString* error = nullptr) const;

private:
    std::optional<Read> readUnlocked(const Mark& mark, QString* error) const;
    bool appendLocked(const QByteArray* line, QString* error) const;

    QString _whole;
    QString _folder;
};

} // namespace core
