#pragma once
// Awaiting the next emission of a signal without arguments.
//
// `co_await qCoro(obj, &T::signal)` connects with a queued connection that captures the awaiter:
// when the signal fires twice before the loop runs, the second queued call reaches an awaiter
// whose coroutine already went on (a use after free). This awaiter keeps its state in the
// connection itself, so later queued calls find it spent and return.
#include <QObject>
#include <coroutine>
#include <memory>
#include <utility>

namespace core {

template <typename Sender, typename Signal>
class NextSignal {
public:
    NextSignal(Sender* sender, Signal signal) : _sender(sender), _signal(signal) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The context dies with the sender when the signal never comes; otherwise it is let go
        // before resuming, since the resumed coroutine may delete the sender.
        auto* context = new QObject(_sender);
        auto spent = std::make_shared<bool>(false);
        QObject::connect(
            _sender, _signal, context,
            [context, spent, waiting] {
                if (std::exchange(*spent, true))
                    return;
                context->setParent(nullptr);
                context->deleteLater();
                waiting.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    Sender* _sender;
    Signal _signal;
};

template <typename Sender, typename Signal>
NextSignal<Sender, Signal> nextSignal(Sender* sender, Signal signal)
{
    return NextSignal<Sender, Signal>(sender, signal);
}

} // namespace core
