#pragma once
// This run of the program as the holder of posting claims (ProjectStore::claimPlacement):
// a random id and, in the data folder of every project it claims in, the lock file
// runs/<id>.lock, held until the run ends (the system frees it when the process dies,
// also on a kill). A claim is stale only when its run is gone: when that run's lock can be
// taken. Two copies of the program on one project each hold their own lock, so neither
// takes the other's claims for stale. A runs folder that leads out of the data folder
// (a link) is never used: no lock is held or tested there.
#include <QString>
#include <map>
#include <memory>

class QLockFile;

namespace publish {

class PostingRun {
public:
    PostingRun();
    ~PostingRun();
    PostingRun(const PostingRun&) = delete;
    PostingRun& operator=(const PostingRun&) = delete;

    const QString& id() const { return _id; }
    // Holds this run's lock in the data folder (once); false when it cannot be made or a
    // link stands on its way, and then nothing may be claimed there.
    bool hold(const QString& dataDir);
    // Frees every lock (the quit sequence).
    void release();

    // Whether the run `run` that claimed in the data folder is gone: no run id of this
    // program's form (a mark of an older version), or its lock could be taken (and is
    // removed). A lock that cannot be tested (also one behind a link) counts as held.
    static bool gone(const QString& dataDir, const QString& run);

private:
    QString _id;
    std::map<QString, std::unique_ptr<QLockFile>> _locks; // by data folder
};

} // namespace publish
