#pragma once
// This installation of the program, known by an id it made once and keeps in its data
// folder (`installation_id`): a store notes which installation made its id and each of its
// upload records, so that a store committed and cloned on another machine (even at the same
// path) is told from this machine's own.
//
// Errors: an id that cannot be read or written is logged; the id then lives for this run
// only (the next run makes another, which takes this machine's stores for another's).
#include <QString>

namespace data {

class Installation {
public:
    // The id of the installation whose data folder is `dataDir`, made at the first call; two
    // copies of the program making it at once both end with the one that took the name.
    static QString id(const QString& dataDir);
    static QString filePath(const QString& dataDir);
};

} // namespace data
