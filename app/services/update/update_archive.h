#pragma once
// Unpacking an update archive (zip) into a folder, in this process.
//
// Entries are refused, and the whole unpacking fails, when a name is absolute (also a
// drive letter), holds a ".." part, or names a link that leads outside the folder: links
// are made last, so nothing is written through one, and each is then resolved on disk
// with the archive's other links, as the system would follow it (Windows: any link is
// refused). Nothing is ever written outside the folder; on failure what was written stays
// for the caller to remove.
#include <QString>

namespace update {

struct UnpackResult {
    bool ok = false;
    QString error; // why it failed, for the log
};

// Blocking: run it off the interface thread.
UnpackResult unpackZip(const QString& archive, const QString& folder);

} // namespace update
