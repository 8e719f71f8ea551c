#pragma once
// When a running process started, to tell a live process from a later one that took its
// pid: a pid with the start time noted when it was recorded names the same process only
// while the process now under that pid started then too.
#include <QtGlobal>
#include <optional>

namespace platform {

// The start of the running process `pid` in milliseconds since the epoch (to the system's
// clock tick); none when no such process runs (also a zombie on Linux) or it cannot be
// looked at. Reads /proc on Linux; GetProcessTimes on Windows.
std::optional<qint64> processStartMs(qint64 pid);

// Whether `pid` runs and started at `startMs` (as processStartMs gave it, within a second:
// the boot time behind it is counted in whole seconds).
bool runsSince(qint64 pid, qint64 startMs);

} // namespace platform
