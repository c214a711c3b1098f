#pragma once
// Start-up timing marks for the start-up benchmark. With ORLINVIEW_REPORT_FIRST_PAINT=1 in the
// environment, each mark writes one line "orlinview-mark <name> <microseconds>" to standard error,
// the time read from the monotonic clock (the same clock a parent process reads). Without the
// variable nothing is written.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline bool StartupMarksWanted()
{
    static const bool wanted = [] {
        const char* value = std::getenv("ORLINVIEW_REPORT_FIRST_PAINT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return wanted;
}

inline void StartupMark(const char* name)
{
    if (!StartupMarksWanted())
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "orlinview-mark %s %lld\n", name,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::fflush(stderr);
}
