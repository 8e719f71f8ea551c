/*
 * Converts moments to local time with a remembered offset and the range of moments it holds for; a
 * moment outside that range makes learn replace both. Spans share one converter per thread through
 * a thread-local pointer, which the outermost span owns.
 */
#include "app/core/local_times.h"

#include <limits>

namespace core {

namespace {

thread_local LocalTimes* spanTimes = nullptr;

} // namespace

LocalTimes::LocalTimes() : _zone(QTimeZone::systemTimeZone()) {}

QDateTime LocalTimes::at(qint64 ms)
{
    if (!_zone.isValid())
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    // The range starts out empty (1 to 0), so the first call always learns.
    if (ms < _from || ms >= _to)
        learn(ms);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, _offset);
}

QDateTime LocalTimes::of(const QDateTime& time)
{
    return time.isValid() ? at(time.toMSecsSinceEpoch()) : time;
}

QDateTime LocalTimes::local(const QDateTime& time)
{
    const Span span;
    return span->of(time);
}

QDateTime LocalTimes::wall(const QDate& date, const QTime& time)
{
    const QDateTime named(date, time, Qt::LocalTime);
    return named.isValid() ? named : QDateTime::fromMSecsSinceEpoch(named.toMSecsSinceEpoch(), Qt::LocalTime);
}

void LocalTimes::learn(qint64 ms)
{
    constexpr qint64 earliest = std::numeric_limits<qint64>::min();
    constexpr qint64 latest = std::numeric_limits<qint64>::max();
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    _offset = _zone.offsetFromUtc(utc);
    if (!_zone.hasTransitions()) { // one offset for all time, or no stretch known
        const bool fixed = !_zone.hasDaylightTime();
        _from = fixed ? earliest : ms;
        // A range of one millisecond makes any other moment look the offset up again.
        _to = fixed ? latest : ms + 1;
        return;
    }
    // previousTransition looks strictly before its argument, hence the extra millisecond: for a
    // transition at 1000 and ms = 1000 it searches before 1001 and finds 1000, the start of the
    // stretch that ms belongs to.
    const QTimeZone::OffsetData before = _zone.previousTransition(utc.addMSecs(1));
    const QTimeZone::OffsetData after = _zone.nextTransition(utc);
    _from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : earliest;
    _to = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : latest;
}

LocalTimes::Span::Span()
{
    if (!spanTimes) {
        _own = std::make_unique<LocalTimes>();
        spanTimes = _own.get();
    }
    _times = spanTimes;
}

LocalTimes::Span::~Span()
{
    if (_own)
        spanTimes = nullptr;
}

} // namespace core
