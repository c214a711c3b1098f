/*
 * Watches an X display from a thread of its own to time a program under test. Each period it lists
 * the root's viewable windows, copies each one into a single shared-memory image, and checks
 * whether any of them shows a large enough patch of slice tissue. When asked to, it also hashes
 * their pixels to find the last time the screen changed. Open must succeed before Start, because
 * Poll writes through the image and segment that Open sets up; Stop joins the thread and hands
 * back the Report. SeenSlice and LastChange read atomics that the thread writes, and ServerCpuMs
 * reads the X server's CPU time from /proc.
 */
#include "ScreenWatch.h"

#ifdef ORLINVIEW_SCREEN_WATCH
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace screenwatch
{
namespace
{
// The screen is cut into a grid of 16 x 16 pixel tiles, and partial tiles at the right and bottom
// edges are dropped.
constexpr int kTile = 16;

// A tile of the slice's soft tissue: sampled on every fourth row, nearly all samples mid-grey
// (not the black air, not the white core, not a coloured or light panel), no value covering a
// quarter of them (text and rulers sit on a flat background) and a spread of at least 24 levels
// (the slice's stripes and noise; a flat grey area has none).
bool SliceTile(const uint32_t* pixels, int stride, int x0, int y0)
{
    // A tile gives at most 64 samples (4 rows of 16), so a uint8_t count cannot overflow.
    uint8_t counts[256] = {};
    int grey = 0;
    int most = 0;
    int low = 255;
    int high = 0;
    for (int y = y0; y < y0 + kTile; y += 4) {
        const uint32_t* row = pixels + size_t(y) * size_t(stride);
        for (int x = x0; x < x0 + kTile; ++x) {
            const uint32_t p = row[x];
            const int r = int((p >> 16) & 0xFF);
            const int g = int((p >> 8) & 0xFF);
            const int b = int(p & 0xFF);
            // A sample counts as grey when its three channels lie within 2 of each other and green
            // is between 40 and 215.
            if (std::abs(r - g) > 2 || std::abs(g - b) > 2 || g < 40 || g > 215)
                continue;
            ++grey;
            most = std::max(most, int(++counts[g]));
            low = std::min(low, g);
            high = std::max(high, g);
        }
    }
    // With 64 samples the tile passes when at least 58 are grey (58 * 10 >= 576), no level holds
    // more than 16 of them, and the grey levels span at least 24.
    constexpr int samples = kTile * kTile / 4;
    return grey * 10 >= samples * 9 && most * 4 <= samples && high - low >= 24;
}
} // namespace

bool ShowsSlice(const uint32_t* pixels, int width, int height, int stride, int minTiles)
{
    // For example, a width of 100 gives 6 columns, which cover 96 pixels.
    const int columns = width / kTile;
    const int rows = height / kTile;
    if (columns <= 0 || rows <= 0)
        return false;
    // Each tile is 0 when it is not slice, 1 when it is slice and not yet visited, and 2 once a
    // flood fill has reached it.
    std::vector<uint8_t> tiles(size_t(columns) * size_t(rows));
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx)
            tiles[size_t(ty) * size_t(columns) + size_t(tx)] =
                SliceTile(pixels, stride, tx * kTile, ty * kTile) ? 1 : 0;
    // Largest 4-connected group of slice tiles: scattered thumbnails or stray tiles do not add up.
    std::vector<int> stack;
    // A fill starts at each unvisited slice tile and returns as soon as its group reaches
    // minTiles, so later groups are not measured.
    for (size_t start = 0; start < tiles.size(); ++start) {
        if (tiles[start] != 1)
            continue;
        int size = 0;
        // A tile is marked before it is pushed, so each tile is counted once.
        tiles[start] = 2;
        stack.assign(1, int(start));
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++size;
            const int x = at % columns;
            const int y = at / columns;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= columns || n[1] < 0 || n[1] >= rows)
                    continue;
                const int i = n[1] * columns + n[0];
                if (tiles[size_t(i)] == 1) {
                    tiles[size_t(i)] = 2;
                    stack.push_back(i);
                }
            }
        }
        if (size >= minTiles)
            return true;
    }
    return false;
}

#ifdef ORLINVIEW_SCREEN_WATCH
namespace
{
// A window that vanished between listing and asking about it is no fault of the watcher's.
int IgnoreXError(Display*, XErrorEvent*)
{
    // Returning 0 lets Xlib carry on; the failed call then returns 0, and XGetWindowAttributes'
    // result is checked in Windows.
    return 0;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

struct Rect
{
    int x, y, width, height;
};
} // namespace

// Only stop, seen and lastChangeNs are read across threads; report, lastHash and pollWallMs belong
// to the watching thread until Stop has joined it.
struct Watcher::State
{
    std::chrono::microseconds period;
    bool trackChanges = true;
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;
    int screenWidth = 0;
    int screenHeight = 0;
    std::string error;

    Clock::time_point origin;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> seen{false};
    std::atomic<int64_t> lastChangeNs{0};
    Report report;
    uint64_t lastHash = 0;
    double pollWallMs = 0;

    // Only direct children of the root are listed, each clipped to the screen with its border
    // included; a rect narrower or shorter than a tile is dropped.
    std::vector<Rect> Windows()
    {
        std::vector<Rect> rects;
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
            return rects;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
                continue;
            const int x0 = std::max(0, a.x);
            const int y0 = std::max(0, a.y);
            const int x1 = std::min(screenWidth, a.x + a.width + 2 * a.border_width);
            const int y1 = std::min(screenHeight, a.y + a.height + 2 * a.border_width);
            if (x1 - x0 >= kTile && y1 - y0 >= kTile)
                rects.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        if (children)
            XFree(children);
        return rects;
    }

    void Poll()
    {
        const Clock::time_point begin = Clock::now();
        const std::vector<Rect> rects = Windows();
        bool slice = false;
        // This is FNV-1a over 64-bit words, starting from its offset basis and multiplying by its
        // prime.
        uint64_t hash = 1469598103934665603ull;
        auto mix = [&hash](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
        for (const Rect& r : rects) {
            // The screen-sized image is shrunk to the rect so XShmGetImage fills just that rect
            // into the packed buffer; 4 bytes a pixel holds because Open required 32 bits a pixel.
            image->width = r.width;
            image->height = r.height;
            image->bytes_per_line = r.width * 4;
            if (!XShmGetImage(display, DefaultRootWindow(display), image, r.x, r.y, AllPlanes))
                continue;
            const auto* pixels = reinterpret_cast<const uint32_t*>(image->data);
            if (!slice && ShowsSlice(pixels, r.width, r.height, r.width))
                slice = true;
            if (!trackChanges)
                continue;
            // The rect's geometry, 16 bits a field, goes into the hash, so a window that moves or
            // resizes changes the hash even when its pixels stay the same.
            mix(uint64_t(r.x) << 48 | uint64_t(r.y) << 32 | uint64_t(r.width) << 16 | uint64_t(r.height));
            // Two pixels a step; a word-wise multiply hash keeps the scan near memory speed.
            const auto* words = reinterpret_cast<const uint64_t*>(image->data);
            // For example, a 100 x 50 rect is hashed as 2500 words.
            const size_t n = size_t(r.width) * size_t(r.height) / 2;
            for (size_t i = 0; i < n; ++i)
                mix(words[i]);
        }
        const Clock::time_point end = Clock::now();
        pollWallMs += std::chrono::duration<double, std::milli>(end - begin).count();
        ++report.polls;
        const double ms = std::chrono::duration<double, std::milli>(end - origin).count();
        // firstImageMs is set only on the first poll after Start that sees a slice.
        if (slice && !seen) {
            report.firstImageMs = ms;
            seen = true;
        }
        // The first poll is skipped because it is compared against the lastHash of 0 that Start
        // sets, not against a real earlier screen.
        if (report.polls > 1 && hash != lastHash) {
            report.lastChangeMs = ms;
            lastChangeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(end - origin).count();
        }
        lastHash = hash;
    }

    void Run()
    {
        const double cpuStart = ThreadCpuMs();
        while (!stop) {
            const Clock::time_point begin = Clock::now();
            Poll();
            const Clock::time_point end = Clock::now();
            // Every period, but idle at least three times as long as a poll took: a full-screen
            // window costs ~3 ms a poll (here and in the X server), and back-to-back polls would
            // take a core from the program being timed.
            std::this_thread::sleep_until(std::max(begin + period, end + 3 * (end - begin)));
        }
        report.watcherCpuMs = ThreadCpuMs() - cpuStart;
        report.pollMs = report.polls ? pollWallMs / report.polls : 0;
    }

    // The order matters: the server is detached first, image->data is cleared so XDestroyImage
    // leaves the shared segment alone, and only then does this process unmap the segment.
    void Close()
    {
        if (attached)
            XShmDetach(display, &shm);
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
        }
        // A value of -1 is shmat's failure result, and it was never mapped.
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(shm.shmaddr);
        shm = {};
        attached = false;
        if (display)
            XCloseDisplay(display);
        display = nullptr;
    }
};

Watcher::Watcher(std::chrono::microseconds period) : state_(std::make_unique<State>())
{
    state_->period = period;
}

// The thread is joined before Close tears down the display that Poll uses.
Watcher::~Watcher()
{
    Stop();
    state_->Close();
}

// The display is tried 20 times, 100 ms apart, giving a server about 2 s to come up. A failed Open
// leaves whatever it set for the destructor's Close to release.
bool Watcher::Open(const std::string& name)
{
    State& s = *state_;
    XSetErrorHandler(IgnoreXError);
    for (int attempt = 0; attempt < 20 && !s.display; ++attempt) {
        s.display = XOpenDisplay(name.c_str());
        if (!s.display)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!s.display) {
        s.error = "cannot open display " + name;
        return false;
    }
    if (!XShmQueryExtension(s.display)) {
        s.error = "the display has no MIT-SHM";
        return false;
    }
    const int screen = DefaultScreen(s.display);
    s.screenWidth = DisplayWidth(s.display, screen);
    s.screenHeight = DisplayHeight(s.display, screen);
    s.image = XShmCreateImage(s.display, DefaultVisual(s.display, screen), unsigned(DefaultDepth(s.display, screen)),
                              ZPixmap, nullptr, &s.shm, unsigned(s.screenWidth), unsigned(s.screenHeight));
    if (!s.image || s.image->bits_per_pixel != 32) {
        s.error = "the display is not 32 bits a pixel";
        return false;
    }
    // The segment is sized for the whole screen, so any clipped window rect fits in it.
    s.shm.shmid = shmget(IPC_PRIVATE, size_t(s.image->bytes_per_line) * size_t(s.screenHeight), IPC_CREAT | 0600);
    if (s.shm.shmid < 0) {
        s.error = "shmget failed";
        return false;
    }
    s.shm.shmaddr = s.image->data = static_cast<char*>(shmat(s.shm.shmid, nullptr, 0));
    s.shm.readOnly = False;
    const bool attached = s.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(s.display, &s.shm);
    // The sync makes the server act on the attach before IPC_RMID marks the segment for removal.
    XSync(s.display, False);
    shmctl(s.shm.shmid, IPC_RMID, nullptr);   // freed once both sides let go
    if (!attached) {
        s.error = "cannot share memory with the display";
        return false;
    }
    s.attached = true;
    return true;
}

// This waits up to 3 s until no viewable top-level window of at least a tile remains.
void Watcher::WaitUntilBare()
{
    State& s = *state_;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(3);
    while (!s.Windows().empty() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Call Stop first if a run is in progress, because assigning to a thread that is still joinable
// ends the program.
void Watcher::Start(Clock::time_point origin, bool trackChanges)
{
    State& s = *state_;
    s.origin = origin;
    s.trackChanges = trackChanges;
    s.stop = false;
    s.seen = false;
    s.lastChangeNs = 0;
    s.report = {};
    s.lastHash = 0;
    s.pollWallMs = 0;
    // The State reference stays valid because the destructor joins the thread before state_ goes
    // away.
    s.thread = std::thread([&s] { s.Run(); });
}

bool Watcher::SeenSlice() const
{
    return state_->seen;
}

Clock::time_point Watcher::LastChange() const
{
    // While no change has been seen, lastChangeNs is 0 and the result is origin itself.
    return state_->origin + std::chrono::nanoseconds(state_->lastChangeNs.load());
}

// A second Stop finds nothing to join and returns the same report again.
Report Watcher::Stop()
{
    State& s = *state_;
    if (s.thread.joinable()) {
        s.stop = true;
        s.thread.join();
    }
    return s.report;
}

const std::string& Watcher::Error() const
{
    return state_->error;
}

#else
// Built without the X shared-memory extension's development files: nothing can be watched.
struct Watcher::State
{
    // Every call in this build does nothing, and only Error reports why.
    std::string error = "built without libxext-dev: the screen cannot be watched";
};

Watcher::Watcher(std::chrono::microseconds) : state_(std::make_unique<State>()) {}
Watcher::~Watcher() = default;
bool Watcher::Open(const std::string&)
{
    return false;
}
void Watcher::WaitUntilBare() {}
void Watcher::Start(Clock::time_point, bool) {}
bool Watcher::SeenSlice() const
{
    return false;
}
Clock::time_point Watcher::LastChange() const
{
    return {};
}
Report Watcher::Stop()
{
    return {};
}
const std::string& Watcher::Error() const
{
    return state_->error;
}
#endif

// This returns -1 when the display name, the lock file or the process's stat line cannot be read.
double ServerCpuMs(const std::string& display)
{
    // ":93" or ":93.0" -> /tmp/.X93-lock, which holds the server's process id.
    const size_t colon = display.find(':');
    if (colon == std::string::npos)
        return -1;
    // With no '.', find returns npos and substr takes the rest, so ":93" gives "93" and ":93.0"
    // also gives "93".
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    std::ifstream lock("/tmp/.X" + number + "-lock");
    long pid = 0;
    if (!(lock >> pid) || pid <= 0)
        return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // Fields after the command name (which may hold blanks): state is field 3, utime 14, stime 15.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skipping ") " makes the first word read the state, which is field 3, so the count lines up
    // with utime at 14 and stime at 15.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // Clock ticks are turned into milliseconds; for example, 250 ticks at 100 ticks a second give
    // 2500 ms.
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}
} // namespace screenwatch
