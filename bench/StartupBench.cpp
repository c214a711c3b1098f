// Time from process start to the first painted frame: `orlinview -F` started in the folder of a
// disc holding one series of 500 CT slices of 512 x 512 (native, and a JPEG lossless copy made by
// dcmcjpeg), as a user starting the viewer from a disc. The viewer runs as a child process on the
// offscreen platform; with ORLINVIEW_REPORT_FIRST_PAINT=1 it writes a mark line to standard error
// when its image view first paints a frame (and at a few steps before), and the time counts from
// just before the child is spawned to the moment the parent reads that line (monotonic clock).
//
// The discs are made once into startbench-discs/ beside this program and reused by later runs.
// ORLINVIEW_BENCH_SMALL=1 uses 40-slice discs instead (in their own folder), ORLINVIEW_BENCH_SLICES=n
// discs of n slices. With ORLINVIEW_BENCH_DISPLAY=:n the viewer runs on that X display (an Xvfb)
// instead of offscreen: the progress window and the first frame are then drawn through X.

#include "PeerFixtures.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

std::string ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

int Slices()
{
    const char* value = std::getenv("ORLINVIEW_BENCH_SLICES");
    const int asked = value ? std::atoi(value) : 0;
    return asked > 0 ? asked : peer::SeriesSize();
}

std::string DisplayName()
{
    const char* value = std::getenv("ORLINVIEW_BENCH_DISPLAY");
    return value ? std::string(value) : std::string();
}

std::string DiscsFolder()
{
    const std::string base = ProgramFolder() + (peer::Small() ? "/startbench-discs-small" : "/startbench-discs");
    return Slices() == peer::SeriesSize() ? base : base + "-" + std::to_string(Slices());
}

// Runs a program with arguments, output discarded; true when it exited with 0.
bool Run(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A disc: DATA/S00001/I00001... and a DICOMDIR written by the viewer's own writer. `jpeg` makes
// every file a JPEG lossless (first-order prediction) copy through dcmcjpeg.
bool MakeDisc(const std::string& disc, bool jpeg)
{
    const QString root = QString::fromStdString(disc);
    if (QFileInfo::exists(root + "/complete"))
        return true;
    QDir(root).removeRecursively();
    const QString series = root + "/DATA/S00001";
    if (!QDir().mkpath(series))
        return false;
    const int count = Slices();
    std::atomic<bool> ok{true};
    peer::ParallelFor(count, peer::AllCores(), [&](int i) {
        const QString name = series + QString::asprintf("/I%05d", i + 1);
        if (!jpeg) {
            if (!peer::WriteCt(name, i, peer::CtGeometry{}))
                ok = false;
            return;
        }
        const QString native = name + ".native";
        if (!peer::WriteCt(native, i, peer::CtGeometry{}) ||
            !Run({"dcmcjpeg", "+e1", QFile::encodeName(native).toStdString(), QFile::encodeName(name).toStdString()}))
            ok = false;
        QFile::remove(native);
    });
    if (!ok || !Run({ProgramFolder() + "/tool_MakeDicomdir", disc}))
        return false;
    QFile stamp(root + "/complete");
    return stamp.open(QIODevice::WriteOnly);
}

struct Launch
{
    bool ok = false;
    double firstPaintMs = 0;                 // read by the parent
    std::map<std::string, double> marksMs;   // the child's own marks, from the spawn
    double cpuMs = 0;                        // the child's processor time (all threads) until killed
    std::string error;
};

// Starts `orlinview -F` in the disc's folder and waits for the first-paint mark (and for the
// series-loaded mark when that comes later); the child is then killed (it would otherwise run
// until closed).
Launch StartViewer(const std::string& disc)
{
    Launch launch;
    const std::string program = ProgramFolder() + "/orlinview";
    const std::string config = DiscsFolder() + "/config";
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
    // The user's own settings (layouts, options) stay out of the measurement and untouched.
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
        launch.error = "pipe failed";
        return launch;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, disc.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        launch.error = "could not start " + program;
        return launch;
    }
    const long long startUs =
        std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();

    std::string pending;
    std::string output;
    const Clock::time_point deadline = start + std::chrono::seconds(120);
    // The first frame may be painted before the rest of the series has loaded: the child runs on
    // until its series-loaded mark too, so that the counters show when the whole series was in.
    while (!launch.ok || launch.marksMs.count("series-loaded") == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            if (!launch.ok)
                launch.error = "no first paint within 120 s";
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            if (!launch.ok)
                launch.error = "the viewer ended before painting: " + output;
            break;
        }
        const Clock::time_point now = Clock::now();
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            char name[64];
            long long us = 0;
            if (std::sscanf(line.c_str(), "orlinview-mark %63s %lld", name, &us) == 2) {
                launch.marksMs[name] = double(us - startUs) / 1000.0;
                if (std::string(name) == "first-paint") {
                    launch.firstPaintMs = std::chrono::duration<double, std::milli>(now - start).count();
                    launch.ok = true;
                }
            } else if (output.size() < 2000) {
                output += line + "\n";
            }
        }
    }
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    launch.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    close(pipeFds[0]);
    return launch;
}

void BM_StartupToFirstPaint(benchmark::State& state)
{
    const bool jpeg = state.range(0) != 0;
    const std::string disc = DiscsFolder() + (jpeg ? "/jpeg-lossless" : "/native");
    if (!MakeDisc(disc, jpeg)) {
        state.SkipWithError("could not make the disc");
        return;
    }
    static std::map<std::string, bool> warmed;
    if (!warmed[disc]) {
        // One untimed start: the files and the program's libraries are in the page cache after it.
        warmed[disc] = true;
        StartViewer(disc);
    }
    std::map<std::string, double> marks;
    for (auto _ : state) {
        const Launch launch = StartViewer(disc);
        if (!launch.ok) {
            state.SkipWithError(launch.error.c_str());
            return;
        }
        state.SetIterationTime(launch.firstPaintMs / 1000.0);
        marks = launch.marksMs;
        marks["child-cpu"] = launch.cpuMs;
    }
    // The child's own marks (ms from the spawn): where the time goes; child-cpu is its processor
    // time in ms (above the wall time when it works on several cores).
    for (const auto& [name, ms] : marks)
        state.counters[name] = ms;
    state.SetLabel(std::string(jpeg ? "JPEG lossless" : "native") + ", " + std::to_string(Slices()) +
                   " slices 512 x 512, " + (DisplayName().empty() ? "offscreen" : "X display " + DisplayName()));
}
} // namespace

BENCHMARK(BM_StartupToFirstPaint)
    ->ArgName("jpeg")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
