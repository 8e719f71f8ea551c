/*
 * Turns a failed save into the short reason shown to the user, trying causes in order: a full
 * disk, a busy database, a system or store code, then the error's own text. An error without codes
 * counts as a full disk only when its whole text equals support::diskFullError(), so that text has
 * to arrive here unchanged.
 */
#include "app/data/failure_reason.h"

#include "app/data/busy_retry.h"
#include "app/data/database.h"
#include "app/l10n/tr.h"
#include "support/system_reason.h"
#include "support/write_atomic.h"

#include <sqlite3.h>

namespace data {

namespace {

QString diskFullText() { return l10n::tr(QStringLiteral("на диске нет места"), QStringLiteral("the disk is full")); }

// The usual reason behind a store's failure: the system's error number under it, else the
// store's result code.
support::SystemReason reasonOf(const DbError& error)
{
    // A system error number of 0 gives no reason, and one that maps to `other` names none; both
    // fall through to the store's code.
    if (const support::SystemReason reason = support::systemReasonOf(error.systemError());
        error.systemError() != 0 && reason != support::SystemReason::other)
        return reason;
    // SQLite's extended codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778,
    // and 778 & 0xff is 10, SQLITE_IOERR.
    switch (error.code() & 0xff) {
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return support::SystemReason::permission;
    case SQLITE_IOERR:
        return support::SystemReason::io;
    default:
        return support::SystemReason::other;
    }
}

} // namespace

bool isDiskFull(const std::exception& error)
{
    const auto* db = dynamic_cast<const DbError*>(&error);
    return db ? db->diskFull() : QString::fromUtf8(error.what()) == support::diskFullError();
}

QString failureReason(const std::exception& error)
{
    if (isDiskFull(error))
        return diskFullText();
    if (const auto* db = dynamic_cast<const DbError*>(&error); db && isBusy(*db))
        return l10n::tr(QStringLiteral("базу проекта держит другая программа"),
                        QStringLiteral("another program holds the project's database"));
    if (const auto* db = dynamic_cast<const DbError*>(&error))
        if (const support::SystemReason reason = reasonOf(*db); reason != support::SystemReason::other)
            return support::systemReasonText(reason);
    return support::systemReasonIn(QString::fromUtf8(error.what()));
}

QString failureReason(const QString& writeError)
{
    return writeError == support::diskFullError() ? diskFullText() : support::systemReasonIn(writeError);
}

} // namespace data
