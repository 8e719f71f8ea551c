/*
 * Checks that a moment turned into local time shows the same wall clock as Qt's own conversion, on
 * both sides of a clock change. ZoneIn switches the process's zone for a scope, and a live Span
 * holds the zone that static conversions use, whatever TZ says meanwhile.
 */
#include "app/core/local_times.h"

#include <QByteArray>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

using namespace core;

namespace {

// The process's TZ set to `zone` while it lives, then restored.
class ZoneIn {
public:
    explicit ZoneIn(const char* zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneIn()
    {
        // An unset TZ and an empty one both read as an empty byte array, so the flag decides which
        // to bring back.
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _old;
};

// Moments around Berlin's changes of 2026 (29 March and 25 October, 01:00 UTC) and far from
// them, in both directions through the stretches.
TEST(LocalTimes, SameWallClockAsTheCLibraryAcrossTransitions)
{
    const ZoneIn zone("Europe/Berlin");
    const qint64 spring = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 autumn = QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 hour = 3600 * 1000;
    // One LocalTimes serves the whole list, so nothing it keeps from one moment may spoil the
    // next: spring - 1 reads 01:59:59.999 and spring itself 03:00.
    const qint64 moments[] = {spring - 1, spring, spring + 1, spring - 30 * 24 * hour, autumn + 1, autumn - 1,
                              autumn, spring + hour / 2, 0, -1000 * 24 * hour, autumn + 3000 * 24 * hour};
    LocalTimes local;
    for (const qint64 ms : moments) {
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        const QDateTime got = local.at(ms);
        EXPECT_EQ(got.toMSecsSinceEpoch(), ms);
        EXPECT_EQ(got.date(), expected.date()) << ms;
        EXPECT_EQ(got.time(), expected.time()) << ms;
        EXPECT_EQ(local.of(expected).time(), expected.time()) << ms;
    }
    EXPECT_FALSE(local.of(QDateTime()).isValid());
}

TEST(LocalTimes, SpansShareOneZoneForTheirRead)
{
    const qint64 noonUtc = QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    std::optional<ZoneIn> zone(std::in_place, "Europe/Moscow");
    {
        const LocalTimes::Span outer;
        const LocalTimes::Span inner;
        EXPECT_EQ(&*outer, &*inner);
        // Ended before the next ZoneIn starts, so that one saves the original TZ; in the other
        // order its destructor would put Moscow back.
        zone.reset();
        const ZoneIn other("America/Los_Angeles");
        // Still the zone the read began with.
        EXPECT_EQ(LocalTimes::local(QDateTime::fromMSecsSinceEpoch(noonUtc, Qt::UTC)).time(), QTime(15, 0));
    }
    const ZoneIn other("America/Los_Angeles");
    EXPECT_EQ(LocalTimes::local(QDateTime::fromMSecsSinceEpoch(noonUtc, Qt::UTC)).time(), QTime(5, 0));
}

} // namespace
