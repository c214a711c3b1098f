#pragma once

// What the benchmark's own process has taken: resident memory and processor time.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/resource.h>

namespace bench
{
// A field of /proc/self/status in KiB, its key with the colon ("VmRSS:", "VmHWM:"); 0 when unread.
inline uint64_t StatusKiB(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t kib = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0)
            kib = std::strtoull(line + n, nullptr, 10);
    std::fclose(f);
    return kib;
}

// Processor time of every thread so far, user and system.
inline uint64_t ProcessorMicroseconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    const auto us = [](const timeval& t) { return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Sets the peak resident size back to the current one.
inline void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
} // namespace bench
