#pragma once
// A loopback fake on a thread of its own, as a remote server would be.
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <functional>

template <typename Fake>
class ServerThread : public QThread {
public:
    // `setUp` readies the fake (made on the thread) and gives its base address.
    explicit ServerThread(std::function<QString(Fake&)> setUp)
        : _setUp(std::move(setUp))
    {
    }

    // Starts the thread and waits until the fake listens.
    void startServing()
    {
        start();
        _ready.acquire();
    }

    QString base;

protected:
    void run() override
    {
        Fake fake;
        base = _setUp(fake);
        _ready.release();
        exec();
    }

private:
    std::function<QString(Fake&)> _setUp;
    QSemaphore _ready;
};
