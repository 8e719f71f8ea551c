#pragma once
// Looks for a newer version of the program: once at start and every 12 hours.
#include <QObject>
#include <QTimer>

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr int periodSeconds = 43200;

    static UpdateChecker& instance();

    // One check at once (not awaited) and a periodic check; a second call restarts the period.
    void start();
    bool isRunning() const { return _timer.isActive(); }
    int checksStarted() const { return _checks; }

Q_SIGNALS:
    void changed();

private:
    UpdateChecker();
    void check();

    QTimer _timer;
    int _checks = 0;
};
