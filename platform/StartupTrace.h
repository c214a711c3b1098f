#pragma once
// Start-up timing marks for the start-up benchmark. With ORLINVIEW_REPORT_FIRST_PAINT=1 in the
// environment, each mark writes one line "orlinview-mark <name> <microseconds> <process cpu>
// <thread cpu> <thread faults>" to standard error: the time read from the monotonic clock (the same
// clock a parent process reads), then the processor time in microseconds of the whole process and
// of the thread that writes the mark, then the page faults that thread has taken. Without the
// variable nothing is written.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/resource.h>

inline bool StartupMarksWanted()
{
    static const bool wanted = [] {
        const char* value = std::getenv("ORLINVIEW_REPORT_FIRST_PAINT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return wanted;
}

inline long long StartupClockMicroseconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return -1;
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

inline void StartupMark(const char* name)
{
    if (!StartupMarksWanted())
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    rusage usage{};
    const long long faults = getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_minflt + usage.ru_majflt : -1;
    std::fprintf(stderr, "orlinview-mark %s %lld %lld %lld %lld\n", name,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                 StartupClockMicroseconds(CLOCK_PROCESS_CPUTIME_ID), StartupClockMicroseconds(CLOCK_THREAD_CPUTIME_ID),
                 faults);
    std::fflush(stderr);
}
