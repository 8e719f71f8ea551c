#pragma once
// A unique_ptr deleter that hands a QObject to its thread's event loop, for objects whose
// signals may still be on their way when their owner ends (a coroutine that awaited a
// reply resumes inside the reply's own signal).
#include <QObject>

namespace core {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace core
