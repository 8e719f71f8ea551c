#include "app/services/update/update_checker.h"

UpdateChecker& UpdateChecker::instance()
{
    static UpdateChecker* checker = new UpdateChecker; // lives for the whole run
    return *checker;
}

UpdateChecker::UpdateChecker()
{
    _timer.setInterval(periodSeconds * 1000);
    connect(&_timer, &QTimer::timeout, this, &UpdateChecker::check);
}

void UpdateChecker::start()
{
    _timer.stop();
    check();
    _timer.start();
}

void UpdateChecker::check()
{
    // The update site is read here once the checker gets its manifest reader.
    ++_checks;
}
