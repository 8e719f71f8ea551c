#pragma once
// Stateless helpers shared across the program: ids, slugs, date/size formats, paths.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace core {

// `length` characters drawn uniformly from 0-9a-z with the system's secure generator.
QString randomId(int length = 10);

// Lower-case Latin letters, digits and single hyphens; Russian is transliterated.
// Never empty ("project" when nothing is left).
QString slugify(const QString& text, int max = 40);

// Decimal text padded on the left with "0" to at least two characters.
QString twoDigits(qint64 number);

// 09:05, 24.12, 24.12.2026, 2026-12-24; fields read in the value's own time zone.
QString timeOfDayText(const QDateTime& time);
QString dayMonthText(const QDateTime& time);
QString dayMonthYearText(const QDateTime& time);
QString isoDate(const QDateTime& time);

struct HourMinute {
    int hour = 0;
    int minute = 0;
    bool operator==(const HourMinute&) const = default;
};

// "H:MM" or "HH:MM" (blanks around allowed), hour <= 23, minute <= 59.
std::optional<HourMinute> parseHm(const QString& text);

// Size units in the interface language, largest first not needed: B, KB, MB, GB, TB.
QStringList byteUnitsEn();
QStringList byteUnitsRu();

// A size in the largest fitting unit of `units`, e.g. "1.5 MB".
QString formatBytes(qint64 bytes, const QStringList& units);

// Whole minutes, ":" and two-digit seconds; minutes are not limited to 59.
QString formatDuration(double seconds);

// The absolute normalised path of `relative` when it lies strictly inside `base`,
// else the empty text.
QString pathInside(const QString& base, const QString& relative);

// The path with its links resolved, or the path unchanged when that fails.
QString realPath(const QString& path);

// Total size in bytes of the regular files under a folder, reached from `root` (the folder
// itself when empty) through the guarded door (support/link_guard.h): no link is followed,
// and a folder on the way that leads out of the root counts nothing; 0 when missing.
qint64 dirSize(const QString& path, const QString& root = {});

// Opens a file with its associated program (a folder in the file manager).
// Never fails; finishes once the system has taken the request.
QCoro::Task<void> openInSystem(QString target);

// Opens the file manager with the file selected. Never fails.
QCoro::Task<void> revealInSystem(QString path);

} // namespace core
