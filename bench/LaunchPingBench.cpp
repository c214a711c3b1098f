// The main window's answer to the desktop's ping while a fresh program opens a picture, as a user
// starts it: `orlinview <file>` on an X server of the bench's own with a window manager (openbox).
// From the moment the main window is listed by the window manager, a `_NET_WM_PING` goes to it
// every 50 ms; the figure is the longest time a ping waited for its answer, up to the picture's
// first paint (the program's own "first-paint" mark) and until the pings sent by then are answered.
// Each big picture's start is paired with a start on a small picture in the same minute, so that a
// busy machine weighs on both alike. Also timed: when the main window and the progress window were
// listed, and the first paint, all from the start.
//
//   bench_LaunchPingBench [--tries N] [--busy N] [--display :N] [--program PATH]... [--marks] [--route command-line|file-open] BIG SMALL
//
// --display :N uses a server with a window manager already running (the bench's own start of Xvfb
// and openbox can fail on a machine this busy). --program (again for each build to compare, all in the same minutes) defaults to the orlinview
// built beside the bench. --marks prints the program's marks beside each start.
// --busy N runs N spinning processes beside it (two a core: 16 on 8 cores). The route file-open
// starts the program without a name and opens the file by File > Open (Ctrl+O, the name typed,
// Enter, through xdotool). Prints one line a start, then for each file the median and slowest.
//
// Plain Xlib and POSIX: the X headers' macros clash with Qt's, and nothing of the program is needed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// A child process with its standard error read through a pipe (when asked for).
struct Child
{
    pid_t pid = -1;
    int err = -1;
};

Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool readErr,
            bool quiet = false)
{
    int fds[2] = {-1, -1};
    if (readErr && pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        if (readErr)
            dup2(fds[1], 2);
        if (quiet || readErr) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            if (!readErr)
                dup2(null, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    Child child;
    child.pid = pid;
    if (readErr) {
        close(fds[1]);
        child.err = fds[0];
        fcntl(child.err, F_SETFL, O_NONBLOCK);
    }
    return child;
}

void Stop(Child& child, int signal = SIGTERM)
{
    if (child.pid > 0) {
        kill(child.pid, signal);
        waitpid(child.pid, nullptr, 0);
    }
    if (child.err >= 0)
        close(child.err);
    child = {};
}

// An Xvfb and openbox of the bench's own.
struct Desktop
{
    Child server, manager;
    std::string display;

    bool Start()
    {
        if (StartOnce())
            return true;
        Stop(manager);
        Stop(server);
        display.clear();
        return false;
    }

    bool StartOnce()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        server.pid = fork();
        if (server.pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Its display number once it listens; a server that says nothing in 20 s is given up.
        std::string told;
        char c;
        pollfd ready{fds[0], POLLIN, 0};
        while (poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            told += c;
        close(fds[0]);
        if (told.empty())
            return false;
        display = ":" + told;
        manager = Spawn({"openbox", "--sm-disable"}, {{"DISPLAY", display}}, false, true);
        // Managing once it names its check window on the root window.
        for (int i = 0; i < 500; ++i) {
            if (waitpid(manager.pid, nullptr, WNOHANG) == manager.pid) {
                manager.pid = -1;
                return false;
            }
            if (Display* x = XOpenDisplay(display.c_str())) {
                const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                const bool there = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                                      &format, &count, &after, &data) == Success
                    && count == 1;
                if (data)
                    XFree(data);
                XCloseDisplay(x);
                if (there)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Desktop()
    {
        Stop(manager);
        Stop(server);
    }
};

struct Try
{
    double longestMs = -1;  // the longest wait of a ping for its answer
    double longestSentMs = -1; // when that ping was sent
    std::string marks;      // the program's marks, ms from the start (--marks)
    double windowMs = -1;   // the main window listed
    double progressMs = -1; // a second window of the program listed (its progress window)
    double paintMs = -1;    // the program's first-paint mark read
    int pings = 0;
    bool ok = false;
};

class Pinger
{
public:
    explicit Pinger(const std::string& display) : m_x(XOpenDisplay(display.c_str()))
    {
        if (!m_x)
            return;
        // A window may go between its listing and a look at it.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_root = DefaultRootWindow(m_x);
        m_protocols = XInternAtom(m_x, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_x, "_NET_WM_PING", False);
        m_clients = XInternAtom(m_x, "_NET_CLIENT_LIST", False);
        m_pidAtom = XInternAtom(m_x, "_NET_WM_PID", False);
        // The answers come to the root window, to those who select its structure's changes (Qt
        // sends them so, beside the window manager's redirection).
        XSelectInput(m_x, m_root, StructureNotifyMask);
        XFlush(m_x);
    }
    ~Pinger()
    {
        if (m_x)
            XCloseDisplay(m_x);
    }
    bool Usable() const { return m_x != nullptr; }

    // The windows the window manager lists for process `pid`, in the order it lists them.
    std::vector<Window> WindowsOf(pid_t pid)
    {
        std::vector<Window> found;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_x, m_root, m_clients, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data)
                != Success
            || !data)
            return found;
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            unsigned char* p = nullptr;
            unsigned long n = 0;
            if (XGetWindowProperty(m_x, windows[i], m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &p)
                    == Success
                && p && n == 1 && pid_t(*reinterpret_cast<const unsigned long*>(p)) == pid)
                found.push_back(windows[i]);
            if (p)
                XFree(p);
        }
        XFree(data);
        return found;
    }

    void Ping(Window window, unsigned long stamp)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = m_protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(m_ping);
        e.xclient.data.l[1] = long(stamp);
        e.xclient.data.l[2] = long(window);
        XSendEvent(m_x, window, False, NoEventMask, &e);
        XFlush(m_x);
    }

    // The stamps of the answers that came.
    std::vector<unsigned long> Answers()
    {
        std::vector<unsigned long> stamps;
        while (XPending(m_x) > 0) {
            XEvent e;
            XNextEvent(m_x, &e);
            if (e.type == ClientMessage && e.xclient.message_type == m_protocols
                && Atom(e.xclient.data.l[0]) == m_ping)
                stamps.push_back(static_cast<unsigned long>(e.xclient.data.l[1]));
        }
        return stamps;
    }

    int Fd() const { return ConnectionNumber(m_x); }

private:
    Display* m_x = nullptr;
    Window m_root = 0;
    Atom m_protocols = 0, m_ping = 0, m_clients = 0, m_pidAtom = 0;
};

// xdotool on the bench's display.
void XDo(const std::string& display, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Child tool = Spawn(argv, {{"DISPLAY", display}}, false, true);
    if (tool.pid > 0)
        waitpid(tool.pid, nullptr, 0);
}

Try Launch(Pinger& pinger, const std::string& display, const std::string& program, const std::string& file,
           bool fileOpen)
{
    Try t;
    const Clock::time_point start = Clock::now();
    std::vector<std::string> argv{program};
    if (!fileOpen)
        argv.push_back(file);
    Child child = Spawn(argv,
                        {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"ORLINVIEW_REPORT_FIRST_PAINT", "1"}},
                        true);
    if (child.pid <= 0)
        return t;
    std::map<unsigned long, Clock::time_point> waiting;
    static unsigned long stamp = 1000;
    Window main = 0;
    Clock::time_point nextPing = start, paintAt{}, openAt{};
    bool painted = false, opened = !fileOpen;
    std::string err;
    // Up to a minute for a start.
    while (MsSince(start) < 60000) {
        const Clock::time_point now = Clock::now();
        std::vector<Window> windows;
        if (!main || t.progressMs < 0)
            windows = pinger.WindowsOf(child.pid);
        if (!main && !windows.empty()) {
            main = windows.front();
            t.windowMs = MsSince(start, now);
        }
        if (main && windows.size() > 1 && t.progressMs < 0 && opened)
            t.progressMs = MsSince(start, now);
        if (main && !opened && MsSince(start, now) > t.windowMs + 500) {
            // File > Open once the window stands: the chooser takes the name and Enter.
            XDo(display, {"key", "--clearmodifiers", "ctrl+o"});
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            XDo(display, {"type", "--delay", "5", file});
            XDo(display, {"key", "Return"});
            opened = true;
            openAt = Clock::now();
            waiting.clear();
            nextPing = openAt;
            t.longestMs = -1;
        }
        if (main && now >= nextPing && !painted) {
            pinger.Ping(main, ++stamp);
            waiting[stamp] = now;
            ++t.pings;
            nextPing = now + std::chrono::milliseconds(50);
        }
        for (unsigned long s : pinger.Answers()) {
            const auto it = waiting.find(s);
            if (it == waiting.end())
                continue;
            if (MsSince(it->second) > t.longestMs) {
                t.longestMs = MsSince(it->second);
                t.longestSentMs = MsSince(start, it->second);
            }
            waiting.erase(it);
        }
        char buffer[4096];
        ssize_t got;
        while ((got = read(child.err, buffer, sizeof buffer)) > 0)
            err.append(buffer, std::size_t(got));
        if (!painted && opened && err.find("orlinview-mark first-paint") != std::string::npos) {
            painted = true;
            paintAt = Clock::now();
            t.paintMs = MsSince(start, paintAt);
        }
        if (painted && waiting.empty())
            break;
        int status;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            break;
        }
        pollfd fds[2] = {{pinger.Fd(), POLLIN, 0}, {child.err, POLLIN, 0}};
        poll(fds, 2, 5);
    }
    // Pings never answered count from their sending to now.
    for (const auto& [s, sent] : waiting)
        if (MsSince(sent) > t.longestMs) {
            t.longestMs = MsSince(sent);
            t.longestSentMs = MsSince(start, sent);
        }
    t.ok = painted;
    // "orlinview-mark <name> <steady microseconds> ...": the same clock as ours.
    const double startUs = std::chrono::duration<double, std::micro>(start.time_since_epoch()).count();
    for (std::size_t at = err.find("orlinview-mark "); at != std::string::npos; at = err.find("orlinview-mark ", at + 1)) {
        char name[64];
        double us = 0;
        if (std::sscanf(err.c_str() + at, "orlinview-mark %63s %lf", name, &us) == 2)
            t.marks += std::string(" ") + name + "@" + std::to_string(long((us - startUs) / 1000));
    }
    Stop(child, SIGKILL);
    return t;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
} // namespace

int main(int argc, char** argv)
{
    int tries = 5, busy = 0;
    bool marks = false;
    std::vector<std::string> programs;
    std::string display;  // an X server with a window manager already running, else one of our own
    std::string route = "command-line";
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tries" && i + 1 < argc)
            tries = std::atoi(argv[++i]);
        else if (a == "--busy" && i + 1 < argc)
            busy = std::atoi(argv[++i]);
        else if (a == "--program" && i + 1 < argc)
            programs.push_back(argv[++i]);
        else if (a == "--display" && i + 1 < argc)
            display = argv[++i];
        else if (a == "--marks")
            marks = true;
        else if (a == "--route" && i + 1 < argc)
            route = argv[++i];
        else
            files.push_back(a);
    }
    if (programs.empty()) {
        // The program built beside this one.
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string folder = n > 0 ? std::string(self, std::size_t(n)) : std::string();
        folder = folder.substr(0, folder.rfind('/') + 1);
        programs.push_back(folder + "orlinview");
    }
    if (files.size() != 2 || (route != "command-line" && route != "file-open")) {
        std::fprintf(stderr, "usage: %s [--tries N] [--busy N] [--display :N] [--program PATH]... [--marks] [--route command-line|file-open] BIG SMALL\n",
                     argv[0]);
        return 2;
    }
    // A busy machine may keep the server or the window manager from starting in time.
    Desktop desktop;
    bool started = !display.empty();
    if (started)
        desktop.display = display;
    for (int attempt = 0; attempt < 3 && !started; ++attempt)
        started = desktop.Start();
    if (!started) {
        std::fprintf(stderr, "Xvfb and openbox did not start\n");
        return 1;
    }
    Pinger pinger(desktop.display);
    if (!pinger.Usable())
        return 1;
    std::vector<Child> spinners;
    for (int i = 0; i < busy; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;)
                asm volatile("" ::: "memory");
        }
        spinners.push_back(Child{pid, -1});
    }
    std::printf("route %s, %d tries, %d busy processes, display %s\n", route.c_str(), tries, busy,
                desktop.display.c_str());
    std::printf("%-5s %-40s %8s %8s %8s %8s %6s %6s\n", "try", "file", "longest", "window", "progress", "paint",
                "pings", "load");
    // Each program's results under "<program index>: <file>".
    std::map<std::string, std::vector<Try>> all;
    std::vector<std::string> keys;
    for (std::size_t p = 0; p < programs.size(); ++p)
        for (const std::string& file : files)
            keys.push_back(std::to_string(p) + ": " + file);
    for (int n = 0; n < tries; ++n) {
        // Big and small alternate, and which comes first alternates too; each program in turn.
        for (std::size_t p = 0; p < programs.size(); ++p)
        for (int k = 0; k < 2; ++k) {
            const std::string& file = files[std::size_t((n + k) % 2)];
            const Try t = Launch(pinger, desktop.display, programs[p], file, route == "file-open");
            const std::string key = std::to_string(p) + ": " + file;
            all[key].push_back(t);
            std::printf("%-5d %-40s %8.0f %8.0f %8.0f %8.0f %6d %6s%s\n", n, key.substr(key.size() > 40 ? key.size() - 40 : 0).c_str(),
                        t.longestMs, t.windowMs, t.progressMs, t.paintMs, t.pings, LoadAverage().c_str(),
                        t.ok ? "" : " (no paint)");
            if (marks)
                std::printf("      longest from %.0f ms;%s\n", t.longestSentMs, t.marks.c_str());
            std::fflush(stdout);
        }
    }
    for (Child& spinner : spinners)
        Stop(spinner, SIGKILL);
    for (std::size_t p = 0; p < programs.size(); ++p)
        std::printf("program %zu: %s\n", p, programs[p].c_str());
    for (const std::string& file : keys) {
        std::vector<double> longest, paint, progress;
        int over = 0;
        for (const Try& t : all[file]) {
            longest.push_back(t.longestMs);
            paint.push_back(t.paintMs);
            if (t.progressMs >= 0)
                progress.push_back(t.progressMs);
        }
        const double slowest = *std::max_element(longest.begin(), longest.end());
        for (double l : longest)
            over += l > 200;
        std::printf("%s: longest wait median %.0f ms, slowest %.0f ms, %d of %zu over 200 ms; first paint median %.0f ms; "
                    "progress window in %zu starts, median %.0f ms\n",
                    file.c_str(), Median(longest), slowest, over, longest.size(), Median(paint), progress.size(),
                    Median(progress));
    }
    return 0;
}
