#pragma once
// Values made on first use by whichever thread asks first and read without a lock
// afterwards: the expansions of rule macros and everything the grammar compiler makes.
// All are made under one process-wide lock. It is recursive because making one value
// (a compiled state) makes others (its keyword tables, fast patterns, macro expansions);
// as each value is made once, the lock is taken only while a text reaches something new.
#include <atomic>
#include <mutex>
#include <optional>

namespace orin::highlight {

inline std::recursive_mutex& madeOnceLock()
{
    static std::recursive_mutex lock;
    return lock;
}

template <class T>
class MadeOnce {
public:
    MadeOnce() = default;
    MadeOnce(const MadeOnce&) = delete;
    MadeOnce& operator=(const MadeOnce&) = delete;

    // The value, made by `make` unless a thread has made it already. A `make` that throws
    // stores nothing, so the next use tries again.
    template <class Make>
    const T& get(Make&& make) const
    {
        if (!_made.load(std::memory_order_acquire)) {
            const std::lock_guard lock(madeOnceLock());
            if (!_value) {
                _value.emplace(make());
                _made.store(true, std::memory_order_release);
            }
        }
        return *_value;
    }

private:
    // Written once, under the lock, before `_made` is set; only read after that.
    mutable std::optional<T> _value;
    mutable std::atomic<bool> _made{false};
};

} // namespace orin::highlight
