#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IProgress;
class MCFrameState;
class MCImage;

// What a load into a document tells its caller while it runs (MCImageSeries::LoadFile and
// LoadFromDicomdir); each part may be empty.
struct MCLoadObserver
{
    // Once, on this thread, as soon as the frame that will most likely be shown first is decoded
    // (normal mode only): frame 0 of the file (of a DICOMDIR series: of the file with the lowest
    // instance number the DICOMDIR gives). The state stays the loader's; the call must not keep it.
    std::function<void(const MCFrameState& first)> firstFrame;
    // On this thread while the other frames of a file of several frames decode, once its frame 0
    // was handed out, at most every few hundred milliseconds: frames from `from` on are in, in
    // order (null: the frame failed). The observer takes the images it keeps; those it leaves go
    // back to the file.
    std::function<void(std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images)> framesArrived;
    // Once every frame was tried, for each frame framesArrived handed out: its image as it was
    // handed out, so that it is not decoded again; null when the observer cannot give it back
    // (the frame is then decoded again).
    std::function<std::unique_ptr<MCImage>(std::uint32_t frame)> giveBack;
    // Asked between files and while frames load: true gives the load up as a cancel does.
    std::function<bool()> abandon;
    // The progress window of a file's load has Cancel.
    bool cancellable = false;
};

// Says when a progress step is worth showing. Drawing the window and handling the waiting events
// for every file costs more than opening the file on an X display, and nobody reads a counter that
// changes faster than this; the first step is always due.
class ProgressPacer
{
public:
    bool Due();
    void Restart() { m_shown = false; }

private:
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last;
};

// Where a bar of `steps` steps (positions 0 to steps - 1) stands at `share` of a load's work: full
// only once all of it is done, never rounded up to full before.
int BarPosition(double share, bool allDone, int steps);

// A progress window a load counts in (on its bar and line), rather than one of its own.
struct LoadProgressPlace
{
    IProgress* progress = nullptr;
    int bar = 0;
    int line = 0;
};

// This thread's part of a load whose work runs on other threads: it looks at the events at a
// pace, shows the load's progress window once the load lasts (or counts in one it was given), and
// tells when the load is given up (the window's Cancel, or the observer's abandon).
class LoadWatch
{
public:
    // How long the load waits on its threads between two looks at the events and the cancel: well
    // below what a user notices (Cancel stops the work within two such waits).
    static constexpr std::chrono::milliseconds kLookEvery{20};
    // A load that lasts longer than this shows its progress window.
    static constexpr std::chrono::milliseconds kProgressAfter{100};

    LoadWatch(const MCLoadObserver& observer, const LoadProgressPlace* given);
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;
    ~LoadWatch();

    bool Abandoned() const;
    // One look at the events, when the pacer says it is due: the progress window comes once the
    // load has lasted; before, the events but user input are handled (the window draws, input
    // waits). show sets the window's bar and line before it draws.
    void Look(const std::function<void(IProgress& progress, int bar, int line)>& show);
    // The next look is due at once.
    void Restart() { m_pacer.Restart(); }
    // Input reaches the other windows from now on: once the load shows what the user may look
    // through, or all along the load of one frame, which shows nothing before its end.
    void LetInputThrough();
    // The window counted in, when there is one yet.
    IProgress* Progress() const { return m_progress; }
    int Bar() const { return m_bar; }
    int Line() const { return m_line; }

private:
    const MCLoadObserver& m_observer;
    const std::chrono::steady_clock::time_point m_started;
    std::unique_ptr<IProgress> m_ownProgress;
    IProgress* m_progress = nullptr;
    int m_bar = 0;
    int m_line = 0;
    ProgressPacer m_pacer;
    bool m_inputThrough = false;
};
