#pragma once

// A watcher on an X display (an Xvfb of the benchmark's own) that sees when a CT slice's pixels
// first appear on screen, whichever program draws them. It polls the top-level windows' areas
// of the screen with MIT-SHM GetImage at a fixed period (stretched so that it polls at most a
// quarter of the time) from a thread of its own, so two viewers can be timed the same way even
// when only one of them reports its own first paint.
//
// The X headers stay in ScreenWatch.cpp: their macros (None, Bool, Status...) clash with Qt's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace screenwatch
{
using Clock = std::chrono::steady_clock;

// True when a 32-bit 0x00RRGGBB picture holds a CT slice as the bench series draws it at its
// own window: a connected area of at least `minTiles` 16 x 16 tiles, each nearly all mid-grey
// with no dominant value and a wide spread of values. Flat panels, rulers, text, gradients and
// the black or white parts of the slice do not pass; the slice's soft-tissue ring does, from a
// small preview size up to any zoom.
bool ShowsSlice(const uint32_t* pixels, int width, int height, int stride, int minTiles = 12);

struct Report
{
    double firstImageMs = -1;    // first poll that saw the slice, from the origin (-1: never)
    double lastChangeMs = -1;    // last poll whose pictures differed from the one before
    int polls = 0;
    double watcherCpuMs = 0;     // the watcher thread's own processor time
    double pollMs = 0;           // mean wall time of one poll (window list, captures, scan)
};

class Watcher
{
public:
    explicit Watcher(std::chrono::microseconds period);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Connects to the display (one connection for all the starts: an Xvfb refuses connections
    // for a while after many quick ones). False, with Error(), when it cannot watch.
    bool Open(const std::string& display);
    // Waits (up to 3 s) until no window is shown, so that a program killed just before is gone.
    void WaitUntilBare();
    // Starts polling; times count from `origin`. `trackChanges` hashes every capture to find the
    // last change (a cost on large windows).
    void Start(Clock::time_point origin, bool trackChanges);
    bool SeenSlice() const;
    // When the watched pictures last changed (the origin until the first change).
    Clock::time_point LastChange() const;
    Report Stop();
    const std::string& Error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Processor time (user + system) of the X server serving `display`, found through its lock
// file; negative when it cannot be read.
double ServerCpuMs(const std::string& display);
} // namespace screenwatch
