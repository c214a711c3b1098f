#pragma once

// What the benchmark's own process has taken: resident memory and processor time; and work run in
// a child process of its own, which reports its figures back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <type_traits>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs child in a forked child process, which hands back what it returns (plain bytes). False when
// it did not report (it crashed or was killed): no figure then.
template <class Report>
bool FromChild(const std::function<Report()>& child, Report& out)
{
    static_assert(std::is_trivially_copyable_v<Report>);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        const Report report = child();
        (void)!write(fds[1], &report, sizeof report);
        _exit(0);
    }
    close(fds[1]);
    Report in{};
    const ssize_t got = read(fds[0], &in, sizeof in);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof in) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    out = in;
    return true;
}
} // namespace bench
