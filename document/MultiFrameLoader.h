#pragma once

#include "document/MCFrameState.h"
#include "imaging/CDicomFile.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class FrameDecodePool;
class IProgress;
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
    // The progress window of a multi-frame file's load has Cancel.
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

// The open of one file of several frames, with every frame decoded (as CDicomFile::Open(path,
// true) leaves it), in the order of Run:
//  1. ReadFile: the file is read on a thread of its own; frame 0 is read apart meanwhile, its own
//     bytes only, as a preview reads it, and handed to the observer as soon as it is decoded.
//  2. DecodeFrames: the other frames are decoded on every core (FrameDecodePool); those tried
//     from frame 0 on without a gap are handed on to the observer a few times a second.
//  3. TakeBack: the frames handed on come back into the file, which is made whole.
// This thread handles the events all along: a progress window comes once the load lasts, and its
// Cancel (or the observer's abandon) gives the load up at once. The reads stop at their next
// piece, no frame starts and a JPEG frame stops where it is; what still runs ends on its own
// threads with what it uses (AbandonedWork) and touches nothing of the document.
class MultiFrameLoader
{
public:
    enum class Outcome
    {
        Opened,
        Failed,
        Cancelled  // the file went with the work still running (the owner is then null)
    };
    // A progress window the load counts its frames in (on its bar and line), rather than one of its own.
    struct ProgressPlace
    {
        IProgress* progress = nullptr;
        int bar = 0;
        int line = 0;
    };

    // fileOwner: the file to open (its frames listed or not as the caller set). threads 0: one
    // per core. given: see ProgressPlace; null shows the load's own once it lasts.
    MultiFrameLoader(const QString& path, std::unique_ptr<CDicomFile>& fileOwner, const MCLoadObserver& observer,
                   const MCFrameSettings& settings, int threads, const ProgressPlace* given = nullptr);
    MultiFrameLoader(const MultiFrameLoader&) = delete;
    MultiFrameLoader& operator=(const MultiFrameLoader&) = delete;
    ~MultiFrameLoader();

    // compressed: the header says the frames are compressed; frame 0 is then decoded before any
    // other when its own read could not give it.
    Outcome Run(bool compressed);

    // Called on this thread at each step of the decoding with the number of frames tried so
    // far; lets a test act in the middle of a load. Empty: none.
    static void SetStepHook(std::function<void(std::uint32_t tried)> hook);

private:
    struct Reads;
    // Step 1. Opened: the file is read (and frame 0's own read, when done, kept in m_firstRead).
    Outcome ReadFile();
    void StartReads();
    // Waits for the reads, handling the events and handing frame 0 out once its read is done;
    // false when the load was given up meanwhile.
    bool AwaitReads();
    void LeaveReads();
    // Frame 0 of its own read goes into the file: it is not decoded again (nor tried again
    // when it failed). Its range when it decoded; none when there was no such read.
    std::optional<std::optional<CDicomFile::DecodedRange>> AdoptFirstRead();
    // Step 2.
    Outcome DecodeFrames(bool compressed);
    void HandOn(FrameDecodePool& pool);
    // Step 3.
    void TakeBack(std::optional<CDicomFile::DecodedRange> lastDecoded);

    bool Abandoned() const;
    // One look at the events (at the pace of m_pacer): the progress window comes once the load
    // has lasted; before, the events but user input are handled (the window draws, input waits).
    void Pump(std::uint32_t tried);
    // Hands a decoded frame 0 to the observer, to be shown while the others decode.
    void HandOut(const CDicomFile& owner, const MCImage& image);
    // Once the observer shows the frames that came, the user may look through them: input
    // reaches the other windows from then on.
    void LetInputThrough();

    const QString m_path;
    std::unique_ptr<CDicomFile>& m_fileOwner;
    CDicomFile& m_file;
    const MCLoadObserver& m_observer;
    const MCFrameSettings m_settings;
    const int m_threads;
    const std::chrono::steady_clock::time_point m_started;
    std::unique_ptr<IProgress> m_ownProgress;
    IProgress* m_progress = nullptr;
    int m_bar = 0;
    int m_line = 0;
    ProgressPacer m_pacer;
    std::uint32_t m_frames = 0;
    std::uint32_t m_rangeOf = UINT32_MAX;  // the frame count the progress window's range was set for
    bool m_inputThrough = false;
    bool m_firstOut = false;  // frame 0 went to the observer
    // Step 1's state, shared with its threads (theirs alone should the load be given up).
    std::shared_ptr<Reads> m_reads;
    std::thread m_reader;
    std::thread m_firstReader;
    std::unique_ptr<CDicomFile> m_firstRead;  // frame 0's own read, once done (null: none)
    // Frames from 1 up to this one went to the observer as they came (frame 0 went as the first).
    std::uint32_t m_handedUpTo = 1;
};
