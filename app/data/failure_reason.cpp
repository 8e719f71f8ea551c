#include "app/data/failure_reason.h"

#include "app/data/busy_retry.h"
#include "app/data/database.h"
#include "app/l10n/tr.h"
#include "support/write_atomic.h"

namespace data {

namespace {

QString diskFullText() { return l10n::tr(QStringLiteral("на диске нет места"), QStringLiteral("the disk is full")); }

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
    return QString::fromUtf8(error.what());
}

QString failureReason(const QString& writeError)
{
    return writeError == support::diskFullError() ? diskFullText() : writeError;
}

} // namespace data
