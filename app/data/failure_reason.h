#pragma once
// The reason a failed save gives the user, after a screen's "Could not save …: ".
#include <QString>
#include <exception>

namespace data {

// "the disk is full" in the interface language when the store (DbError::diskFull) or a
// file write (support::diskFullError) ran out of space; "another program holds the
// project's database" when the store was busy (busy_retry.h); the words of another usual
// reason (a read-only disk, no permission, an I/O error: support/system_reason.h) when the
// store's code or the system's error behind it names one, or the text ends in one; else the
// failure's own text.
QString failureReason(const std::exception& error);
QString failureReason(const QString& writeError);
// Whether the failure is one of a full disk.
bool isDiskFull(const std::exception& error);

} // namespace data
