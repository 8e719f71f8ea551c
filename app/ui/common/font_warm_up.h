#pragma once
// The system's fonts, listed on a worker while the program starts: the font configuration
// from the first line of the program on (it needs no application object), then Qt's font
// list and the icon font (icons.h) once the application object is made. The first text the window measures waits for
// the list only if it is not complete by then (Qt's font database is one list behind a
// lock).
#include <future>
#include <memory>

namespace ui {

class FontWarmUp {
public:
    // Begins reading the font configuration (where the system has one to read).
    FontWarmUp();
    // The font list and the icon font follow on a worker, after the configuration. The returned future
    // waits for it as it goes: it is to be destroyed before the application object, whose
    // font database the worker reads.
    [[nodiscard]] std::future<void> applicationMade();

private:
    std::shared_ptr<std::future<void>> _configuration;
};

} // namespace ui
