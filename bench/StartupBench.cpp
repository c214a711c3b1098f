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
// instead of offscreen: the progress window and the first frame are then drawn through X. A
// screen watcher on that display (ORLINVIEW_BENCH_WATCH_US, 0 turns it off) then also times the
// slice's arrival on screen, and BM_FirstImageBesideAeskulap times Aeskulap, which writes no mark,
// beside ours on the same disc by the same watcher.

#include "PeerFixtures.h"
#include "screen/ScreenWatch.h"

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
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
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
            !peer::RunQuiet({"dcmcjpeg", "+e1", QFile::encodeName(native).toStdString(), QFile::encodeName(name).toStdString()}))
            ok = false;
        QFile::remove(native);
    });
    if (!ok || !peer::RunQuiet({ProgramFolder() + "/tool_MakeDicomdir", disc}))
        return false;
    QFile stamp(root + "/complete");
    return stamp.open(QIODevice::WriteOnly);
}

// The screen watcher's poll period; 0 turns it off (to show what watching costs the child).
std::chrono::microseconds WatchPeriod()
{
    const char* value = std::getenv("ORLINVIEW_BENCH_WATCH_US");
    return std::chrono::microseconds(value ? std::atoi(value) : 2000);
}

// How long Aeskulap's screen has to stay unchanged before it counts as done loading.
std::chrono::milliseconds QuietTime()
{
    const char* value = std::getenv("ORLINVIEW_BENCH_QUIET_MS");
    return std::chrono::milliseconds(value ? std::atoi(value) : 2000);
}

// One watcher, one connection to the display, for every start in the run.
screenwatch::Watcher* SharedWatcher(std::string& error)
{
    static screenwatch::Watcher watcher(WatchPeriod());
    static const bool opened = watcher.Open(DisplayName());
    error = watcher.Error();
    return opened ? &watcher : nullptr;
}

bool Watching()
{
#ifdef ORLINVIEW_SCREEN_WATCH
    return !DisplayName().empty() && WatchPeriod().count() > 0;
#else
    return false;
#endif
}

struct Launch
{
    bool ok = false;
    double firstPaintMs = 0;                 // read by the parent
    std::map<std::string, double> marksMs;   // the child's own marks, from the spawn
    double cpuMs = 0;                        // the child's processor time (all threads) until killed
    std::string error;
    // From the screen watcher, when it runs (ms from the spawn; -1 when not seen).
    double screenFirstMs = -1;
    double screenLastMs = -1;
    double pollMs = 0;
    double watcherCpuMs = 0;
    double serverCpuMs = -1;                 // the X server's processor time during the launch
};

// The environment of this process without the named variables, with `extra` added.
std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const std::string& name : drop)
            keep = keep && entry.rfind(name + "=", 0) != 0;
        if (keep)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// A child started in `folder` with standard output discarded and standard error on a pipe the
// parent reads (or discarded too when errFd is null). The watcher, when given, is started with
// the same origin as the child's clock.
struct Child
{
    pid_t pid = 0;
    int errFd = -1;
    Clock::time_point start;
    double serverCpuAtStart = -1;
};

bool Spawn(Child& child, const std::vector<std::string>& command, std::vector<std::string> environment,
           const std::string& folder, bool readErrors, screenwatch::Watcher* watcher, bool trackChanges,
           std::string& error)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (readErrors && pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (readErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    if (watcher)
        watcher->WaitUntilBare();
    if (!DisplayName().empty())
        child.serverCpuAtStart = screenwatch::ServerCpuMs(DisplayName());
    child.start = Clock::now();
    if (watcher)
        watcher->Start(child.start, trackChanges);
    const int failed = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (readErrors)
        close(pipeFds[1]);
    if (failed != 0) {
        if (readErrors)
            close(pipeFds[0]);
        error = "could not start " + command[0];
        return false;
    }
    child.errFd = readErrors ? pipeFds[0] : -1;
    return true;
}

// Kills the child and fills in its processor time, the X server's and the watcher's report.
void Finish(Child& child, Launch& launch, screenwatch::Watcher* watcher)
{
    // The watcher stops first: the windows vanishing at the kill are no change of the program's.
    if (watcher) {
        const screenwatch::Report report = watcher->Stop();
        launch.screenFirstMs = report.firstImageMs;
        launch.screenLastMs = report.lastChangeMs;
        launch.pollMs = report.pollMs;
        launch.watcherCpuMs = report.watcherCpuMs;
    }
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        int status = 0;
        rusage usage{};
        while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        launch.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }
    if (child.serverCpuAtStart >= 0) {
        const double now = screenwatch::ServerCpuMs(DisplayName());
        launch.serverCpuMs = now >= 0 ? now - child.serverCpuAtStart : -1;
    }
    if (child.errFd >= 0)
        close(child.errFd);
    child.errFd = -1;
}

// Starts `orlinview -F` in the disc's folder and waits for the first-paint mark (and, when the
// screen is watched, for the watcher to see the slice), then for the series-loaded mark; the
// child is then killed (it would otherwise run until closed).
Launch StartViewer(const std::string& disc)
{
    Launch launch;
    const std::string program = ProgramFolder() + "/orlinview";
    const std::string config = DiscsFolder() + "/config";
    std::filesystem::create_directories(config);

    std::vector<std::string> extra;
    if (DisplayName().empty()) {
        extra.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        extra.push_back("QT_QPA_PLATFORM=xcb");
        extra.push_back("DISPLAY=" + DisplayName());
    }
    extra.push_back("ORLINVIEW_REPORT_FIRST_PAINT=1");
    // The user's own settings (layouts, options) stay out of the measurement and untouched.
    extra.push_back("XDG_CONFIG_HOME=" + config);
    const std::vector<std::string> environment =
        Environment({"QT_QPA_PLATFORM", "ORLINVIEW_REPORT_FIRST_PAINT", "XDG_CONFIG_HOME", "DISPLAY"}, extra);

    screenwatch::Watcher* watcher = nullptr;
    if (Watching() && !(watcher = SharedWatcher(launch.error)))
        return launch;
    Child child;
    // The viewer's window fills the screen: hashing every capture would only add to the cost.
    if (!Spawn(child, {program, "-F"}, environment, disc, true, watcher, false, launch.error)) {
        Finish(child, launch, watcher);
        return launch;
    }
    const long long startUs =
        std::chrono::duration_cast<std::chrono::microseconds>(child.start.time_since_epoch()).count();

    std::string pending;
    std::string output;
    bool painted = false;
    Clock::time_point deadline = child.start + std::chrono::seconds(120);
    while (!launch.ok) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            launch.error = painted ? "the screen never showed the slice" : "no first paint within 120 s";
            break;
        }
        if (painted) {
            // The mark is in; wait for the watcher to see the frame reach the screen.
            if (watcher->SeenSlice())
                launch.ok = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd fd{child.errFd, POLLIN, 0};
        if (poll(&fd, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(child.errFd, buffer, sizeof buffer);
        if (got <= 0) {
            launch.error = "the viewer ended before painting: " + output;
            break;
        }
        const Clock::time_point now = Clock::now();
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            char name[64];
            long long us = 0;
            long long processCpuUs = -1;
            long long threadCpuUs = -1;
            if (std::sscanf(line.c_str(), "orlinview-mark %63s %lld %lld %lld", name, &us, &processCpuUs,
                            &threadCpuUs) >= 2) {
                launch.marksMs[name] = double(us - startUs) / 1000.0;
                if (std::string(name) == "first-paint" && processCpuUs >= 0) {
                    launch.marksMs["first-paint-cpu"] = double(processCpuUs) / 1000.0;
                    launch.marksMs["first-paint-main-cpu"] = double(threadCpuUs) / 1000.0;
                }
                if (std::string(name) == "first-paint" && !painted) {
                    launch.firstPaintMs = std::chrono::duration<double, std::milli>(now - child.start).count();
                    painted = true;
                    launch.ok = !watcher;
                    deadline = now + std::chrono::seconds(10);
                }
            } else if (output.size() < 2000) {
                output += line + "\n";
            }
        }
    }
    // The first frame may be painted before the rest of the series has loaded: read on until the
    // series-loaded mark too, so that the counters show when the whole series was in.
    const Clock::time_point loadDeadline = child.start + std::chrono::seconds(120);
    while (launch.ok && launch.marksMs.count("series-loaded") == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loadDeadline - Clock::now()).count();
        pollfd fd{child.errFd, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, int(left)) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(child.errFd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            char name[64];
            long long us = 0;
            if (std::sscanf(pending.substr(0, end).c_str(), "orlinview-mark %63s %lld", name, &us) == 2)
                launch.marksMs[name] = double(us - startUs) / 1000.0;
        }
    }
    Finish(child, launch, watcher);
    return launch;
}

// Starts Aeskulap on the disc's series files (its command line takes files) and watches the
// screen: the first image is the first poll that sees the slice, and the series counts as loaded
// at the last change on screen once the screen has stayed unchanged for QuietTime() (Aeskulap
// shows the load's progress in its series tab and swaps it for the series' description at the end).
Launch StartAeskulap(const std::string& disc)
{
    Launch launch;
    std::vector<std::string> command{"aeskulap"};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(disc + "/DATA/S00001"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    command.insert(command.end(), files.begin(), files.end());

    // Its settings and caches in a home of their own; settings kept in memory (no dconf writes),
    // and no wait for an accessibility bus the bench display does not have.
    const std::string home = DiscsFolder() + "/aeskulap-home";
    std::filesystem::create_directories(home);
    const std::vector<std::string> environment =
        Environment({"DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "GSETTINGS_BACKEND",
                     "NO_AT_BRIDGE"},
                    {"DISPLAY=" + DisplayName(), "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                     "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data", "GSETTINGS_BACKEND=memory",
                     "NO_AT_BRIDGE=1"});

    screenwatch::Watcher* watcher = SharedWatcher(launch.error);
    if (!watcher)
        return launch;
    Child child;
    if (!Spawn(child, command, environment, disc, false, watcher, true, launch.error)) {
        Finish(child, launch, watcher);
        return launch;
    }
    const Clock::time_point deadline = child.start + std::chrono::seconds(180);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Clock::time_point now = Clock::now();
        if (watcher->SeenSlice() && now - watcher->LastChange() >= QuietTime()) {
            launch.ok = true;
            break;
        }
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = 0;
            launch.error = "Aeskulap ended before showing the slice";
            break;
        }
        if (now > deadline) {
            launch.error = watcher->SeenSlice() ? "Aeskulap's screen kept changing for 180 s"
                                               : "Aeskulap showed no slice within 180 s";
            break;
        }
    }
    Finish(child, launch, watcher);
    return launch;
}

// The disc, made when missing; empty with the reason in `error` when it could not be made.
std::string Disc(bool jpeg, benchmark::State& state)
{
    const std::string disc = DiscsFolder() + (jpeg ? "/jpeg-lossless" : "/native");
    if (!MakeDisc(disc, jpeg)) {
        state.SkipWithError("could not make the disc");
        return {};
    }
    return disc;
}

void BM_StartupToFirstPaint(benchmark::State& state)
{
    const bool jpeg = state.range(0) != 0;
    const std::string disc = Disc(jpeg, state);
    if (disc.empty())
        return;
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
        if (Watching()) {
            marks["screen-first-image"] = launch.screenFirstMs;
            marks["watch-poll-ms"] = launch.pollMs;
            marks["watch-cpu"] = launch.watcherCpuMs;
        }
        if (launch.serverCpuMs >= 0)
            marks["xserver-cpu"] = launch.serverCpuMs;
    }
    // The child's own marks (ms from the spawn): where the time goes; child-cpu is its processor
    // time in ms until killed (above the wall time when it works on several cores),
    // first-paint-cpu and first-paint-main-cpu its processor time (all threads, main thread) at
    // the first-paint mark: steadier than the wall time while other work shares the machine. On a display,
    // screen-first-image is when the watcher saw the slice on screen, xserver-cpu the X server's
    // processor time during the start, watch-cpu and watch-poll-ms what watching cost.
    for (const auto& [name, ms] : marks)
        state.counters[name] = ms;
    std::string label = std::string(jpeg ? "JPEG lossless" : "native") + ", " + std::to_string(Slices()) +
                        " slices 512 x 512, " + (DisplayName().empty() ? "offscreen" : "X display " + DisplayName());
    if (!DisplayName().empty())
        label += Watching() ? ", screen watched every " + std::to_string(WatchPeriod().count()) + " us"
                            : ", screen not watched";
    state.SetLabel(label);
}

// Ours and Aeskulap on the same disc (native, or the JPEG lossless copy), one start of each a
// round (the order swapped every round), both timed by the same screen watcher. The time is ours
// to the slice on screen.
void BM_FirstImageBesideAeskulap(benchmark::State& state)
{
    const bool jpeg = state.range(0) != 0;
    const std::string disc = Disc(jpeg, state);
    if (disc.empty())
        return;
    static std::map<std::string, bool> warmed;
    if (!warmed[disc]) {
        warmed[disc] = true;
        StartViewer(disc);
        StartAeskulap(disc);
    }
    static int round = 0;
    std::map<std::string, double> figures;
    for (auto _ : state) {
        Launch ours;
        Launch aeskulap;
        if (round++ % 2 == 0) {
            ours = StartViewer(disc);
            aeskulap = StartAeskulap(disc);
        } else {
            aeskulap = StartAeskulap(disc);
            ours = StartViewer(disc);
        }
        if (!ours.ok || !aeskulap.ok) {
            state.SkipWithError((ours.ok ? aeskulap.error : ours.error).c_str());
            return;
        }
        state.SetIterationTime(ours.screenFirstMs / 1000.0);
        figures = {{"ours-mark", ours.firstPaintMs},
                   {"ours-screen", ours.screenFirstMs},
                   {"ours-cpu", ours.cpuMs},
                   {"ours-xserver-cpu", ours.serverCpuMs},
                   {"aeskulap-first", aeskulap.screenFirstMs},
                   {"aeskulap-last", aeskulap.screenLastMs},
                   {"aeskulap-cpu", aeskulap.cpuMs},
                   {"aeskulap-xserver-cpu", aeskulap.serverCpuMs}};
    }
    // ms from the spawn: ours-mark our first-paint line, ours-screen and aeskulap-first the slice
    // seen on screen, aeskulap-last the last change on its screen (the series loaded); the cpu
    // figures are processor time until killed (Aeskulap's includes the quiet wait, idle).
    for (const auto& [name, ms] : figures)
        state.counters[name] = ms;
    state.SetLabel(std::string(jpeg ? "JPEG lossless" : "native") + ", " + std::to_string(Slices()) + " slices 512 x 512, X display " + DisplayName() +
                   ", screen watched every " + std::to_string(WatchPeriod().count()) + " us");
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

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Aeskulap gives no mark of its own: it can only be timed by watching a display.
    if (Watching())
        benchmark::RegisterBenchmark("BM_FirstImageBesideAeskulap", BM_FirstImageBesideAeskulap)
            ->ArgName("jpeg")
            ->Arg(0)
            ->Arg(1)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(7)
            ->DisplayAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
