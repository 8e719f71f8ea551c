#pragma once
// Work that the window's first frame need not wait for: while start-up holds it, each piece
// waits until release() (after the first frame); at any other time it runs at once.
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace ui {

class FirstFrameWait : public QObject {
    Q_OBJECT
public:
    static FirstFrameWait& instance();

    void hold() { _held = true; }
    // Runs what waited, in the order it came; a piece whose context is gone is dropped.
    void release();
    bool held() const { return _held; }
    // Runs `work` now, or once released while `context` lives.
    void run(QObject* context, std::function<void()> work);

private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    bool _held = false;
    QList<Waiting> _waiting;
};

} // namespace ui
