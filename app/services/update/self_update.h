#pragma once
// Installing a downloaded update of the program.
#include <QString>
#include <qcoro/qcorotask.h>

class SelfUpdate {
public:
    static constexpr const char* workFolderName = "clipforge-update";

    // The folder an update is unpacked in, inside the system temporary folder.
    static QString workFolder();

    // Deletes what an earlier update left in the temporary folder; failures are ignored.
    static QCoro::Task<void> cleanLeftovers();
};
