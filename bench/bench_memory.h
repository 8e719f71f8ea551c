#pragma once
// The process's resident memory as Linux reports it, for the memory goals of benchmarks.
#include <fstream>
#include <string>

// VmRSS (now) or VmHWM (the peak) of /proc/self/status in KiB; 0 when it cannot be read.
inline long long statusKiB(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    return 0;
}

// Starts the peak (VmHWM) afresh at the current resident size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
