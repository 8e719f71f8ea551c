#pragma once
// Local date-times of many moments with one look-up of the system's zone. Turning a time
// into local time through the C library costs a check of the zone file at every
// conversion when TZ is unset (the usual desktop), so a read of thousands of stored times
// converts them here: the zone's offset is worked out once per stretch between two of its
// transitions, and the times carry it (the same wall-clock date and time as local ones).
#include <QDateTime>
#include <QTimeZone>
#include <memory>

namespace core {

class LocalTimes {
public:
    LocalTimes();

    // The moment `ms` milliseconds after the epoch in local time.
    QDateTime at(qint64 ms);
    // `time` in local time; an invalid time stays as it is.
    QDateTime of(const QDateTime& time);
    // The same through the innermost span of this thread (a zone look-up of its own
    // without one).
    static QDateTime local(const QDateTime& time);
    // The moment a local date and wall-clock time name, as a valid local time: one the
    // change to summer time skips (02:30 on that night) moves forward as QDateTime moves it
    // (03:30), so the moment stored, shown and sent is the same.
    static QDateTime wall(const QDate& date, const QTime& time);

    // One read (a tick of the publish queue, a calendar load): every Span made on this
    // thread while an outer one lives shares its converter, so the whole read looks the
    // zone up once; the next read sees a zone changed in between.
    class Span {
    public:
        Span();
        ~Span();
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

        LocalTimes& operator*() const { return *_times; }
        LocalTimes* operator->() const { return _times; }

    private:
        std::unique_ptr<LocalTimes> _own; // when this is the outermost span
        LocalTimes* _times = nullptr;
    };

private:
    void learn(qint64 ms);

    QTimeZone _zone;
    qint64 _from = 1; // the offset holds for _from <= ms < _to
    qint64 _to = 0;
    int _offset = 0;
};

} // namespace core
