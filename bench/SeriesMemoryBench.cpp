// Memory a slice takes beside its pixels while a CT series is open in the running program.
//
// `orlinview -F` is started (a fresh process, offscreen, or on the X display named by
// ORLINVIEW_BENCH_DISPLAY) in the folder of a disc holding one series of N slices of 512 x 512,
// 12 of 16 bits, native (N = ORLINVIEW_BENCH_SLICES, 500 by default; 40 with
// ORLINVIEW_BENCH_SMALL=1), and again on a disc of N/2 slices. Once the series is loaded and its
// first image painted (both marks of ORLINVIEW_REPORT_FIRST_PAINT seen) and the resident size has
// stopped moving, the parent reads the child's VmRSS and RssAnon from /proc/<pid>/status. The
// figure is
//
//     (resident(N) - resident(N/2)) / (N/2) - frame bytes        (frame bytes: 512 x 512 x 2)
//
// that is everything the program keeps for one more slice that is not its decoded 16-bit frame:
// the kept headers and header copies, the per-file and per-frame objects of the document, the
// list entry (thumbnails are made only for the frames the list shows), the DICOMDIR records and what
// the allocator keeps around them.
// The program's fixed cost (libraries, windows, one-off buffers) cancels out in the difference.
// Medians of five starts per size (the worker threads' heap arenas make single starts vary by a few KiB
// a slice).

#include "PeerFixtures.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double kKiB = 1024.0;
constexpr double kFrameBytes = 512.0 * 512.0 * 2.0;

std::string ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

int LargeSeries()
{
    const char* value = std::getenv("ORLINVIEW_BENCH_SLICES");
    const int asked = value ? std::atoi(value) : 0;
    return std::max(2, asked > 0 ? asked : peer::SeriesSize()) & ~1;
}

std::string DisplayName()
{
    const char* value = std::getenv("ORLINVIEW_BENCH_DISPLAY");
    return value ? std::string(value) : std::string();
}

// DATA/S00001/I00001... of `slices` native CT files and the DICOMDIR the viewer's writer makes;
// kept beside this program for later runs.
std::string MakeDisc(int slices)
{
    const std::string disc = ProgramFolder() + "/memorybench-discs/" + std::to_string(slices);
    const QString root = QString::fromStdString(disc);
    if (QFileInfo::exists(root + "/complete"))
        return disc;
    QDir(root).removeRecursively();
    const QString series = root + "/DATA/S00001";
    if (!QDir().mkpath(series))
        return {};
    std::atomic<bool> ok{true};
    peer::ParallelFor(slices, peer::AllCores(), [&](int i) {
        if (!peer::WriteCt(series + QString::asprintf("/I%05d", i + 1), i, peer::CtGeometry{}))
            ok = false;
    });
    if (!ok || !peer::RunQuiet({ProgramFolder() + "/tool_MakeDicomdir", disc}))
        return {};
    QFile stamp(root + "/complete");
    return stamp.open(QIODevice::WriteOnly) ? disc : std::string();
}

// A field of /proc/<pid>/status in bytes (0 when missing).
double StatusBytes(pid_t pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() * kKiB;
    return 0;
}

struct Resident
{
    bool ok = false;
    double rss = 0;
    double anon = 0;
    std::string error;
};

// Starts the viewer on the disc, waits for the load and the first paint, then for the resident
// size to hold still over five reads 50 ms apart (at most 10 s); the child is then killed.
Resident MeasureViewer(const std::string& disc)
{
    Resident out;
    const std::string program = ProgramFolder() + "/orlinview";
    const std::string config = ProgramFolder() + "/memorybench-discs/config";
    std::filesystem::create_directories(config);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("ORLINVIEW_REPORT_FIRST_PAINT=", 0) != 0 &&
            entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
            environment.push_back(entry);
    }
    if (DisplayName().empty()) {
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        environment.push_back("QT_QPA_PLATFORM=xcb");
        environment.push_back("DISPLAY=" + DisplayName());
    }
    environment.push_back("ORLINVIEW_REPORT_FIRST_PAINT=1");
    // The user's own settings stay out of the measurement and untouched.
    environment.push_back("XDG_CONFIG_HOME=" + config);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    std::string arg1 = "-F";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        out.error = "pipe failed";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, disc.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        out.error = "could not start " + program;
        return out;
    }

    std::set<std::string> marks;
    std::string pending;
    std::string output;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (!(marks.count("series-loaded") && marks.count("first-paint"))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            out.error = "no loaded and painted series within 120 s";
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            out.error = "the viewer ended before painting: " + output;
            break;
        }
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            char name[64];
            long long us = 0;
            if (std::sscanf(line.c_str(), "orlinview-mark %63s %lld", name, &us) == 2)
                marks.insert(name);
            else if (output.size() < 2000)
                output += line + "\n";
        }
    }
    if (out.error.empty()) {
        // Work the program still does after the first paint (deferred panes, idle tasks) counts.
        double last = -1;
        int steady = 0;
        const Clock::time_point settleEnd = Clock::now() + std::chrono::seconds(10);
        while (steady < 5 && Clock::now() < settleEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const double now = StatusBytes(pid, "VmRSS");
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
        out.rss = StatusBytes(pid, "VmRSS");
        out.anon = StatusBytes(pid, "RssAnon");
        out.ok = out.rss > 0;
        if (!out.ok)
            out.error = "could not read the viewer's resident size";
    }
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(pipeFds[0]);
    return out;
}

bool MedianResident(const std::string& disc, int starts, Resident& median)
{
    std::vector<double> rss;
    std::vector<double> anon;
    for (int i = 0; i < starts; ++i) {
        const Resident r = MeasureViewer(disc);
        if (!r.ok) {
            median = r;
            return false;
        }
        rss.push_back(r.rss);
        anon.push_back(r.anon);
    }
    std::sort(rss.begin(), rss.end());
    std::sort(anon.begin(), anon.end());
    median.ok = true;
    median.rss = rss[rss.size() / 2];
    median.anon = anon[anon.size() / 2];
    return true;
}

void BM_SeriesMemoryPerSlice(benchmark::State& state)
{
    const int large = LargeSeries();
    const int small = large / 2;
    const std::string smallDisc = MakeDisc(small);
    const std::string largeDisc = MakeDisc(large);
    if (smallDisc.empty() || largeDisc.empty()) {
        state.SkipWithError("could not make the discs");
        return;
    }
    // One untimed start: the files and libraries are in the page cache after it.
    MeasureViewer(largeDisc);
    Resident a;
    Resident b;
    for (auto _ : state) {
        if (!MedianResident(smallDisc, 5, a) || !MedianResident(largeDisc, 5, b)) {
            state.SkipWithError((a.ok ? b.error : a.error).c_str());
            return;
        }
    }
    const double perSlice = (b.rss - a.rss) / double(large - small);
    const double perSliceAnon = (b.anon - a.anon) / double(large - small);
    state.counters["beside_pixels_KiB"] = (perSlice - kFrameBytes) / kKiB;
    state.counters["beside_pixels_anon_KiB"] = (perSliceAnon - kFrameBytes) / kKiB;
    state.counters["per_slice_MiB"] = perSlice / (kKiB * kKiB);
    state.counters["rss_small_MiB"] = a.rss / (kKiB * kKiB);
    state.counters["rss_large_MiB"] = b.rss / (kKiB * kKiB);
    state.SetLabel(std::to_string(small) + " and " + std::to_string(large) + " slices 512 x 512, " +
                   (DisplayName().empty() ? "offscreen" : "X display " + DisplayName()));
}
} // namespace

BENCHMARK(BM_SeriesMemoryPerSlice)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
