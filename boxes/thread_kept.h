#pragma once
// A value of the calling thread's own, made at its first use there. It is freed when its
// thread ends while the application runs. The main thread's stays for the process, as does
// one whose thread ends with the application (the global pool's workers, stopped as it
// goes): what static objects hold (boxes in caches) may reach it as they go, and fonts may
// not outlive the application.
#include <QCoreApplication>

#include <thread>

namespace boxes {

namespace thread_kept_detail {

// The thread that ran the static initialisation: the main thread.
inline const std::thread::id mainThread = std::this_thread::get_id();

} // namespace thread_kept_detail

template <class T>
T& threadKept()
{
    struct Owner {
        T* value = new T;
        ~Owner()
        {
            if (std::this_thread::get_id() != thread_kept_detail::mainThread && QCoreApplication::instance())
                delete value;
        }
    };
    static thread_local Owner owner;
    return *owner.value;
}

} // namespace boxes
