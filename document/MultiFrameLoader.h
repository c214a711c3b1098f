#pragma once

#include "document/LoadWatch.h"
#include "document/MCFrameState.h"
#include "imaging/CDicomFile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class FrameDecodePool;
class IProgress;
class MCImage;

// The open of one DICOM file, with every frame decoded (as CDicomFile::Open(path, true) leaves it),
// in the order of Run:
//  1. ReadFile: the file is read on a thread of its own; the progress bar counts its bytes. Of a
//     file of several frames, frame 0 is read apart meanwhile, its own bytes only, as a preview
//     reads it, and handed to the observer as soon as it is decoded.
//  2. DecodeFrames: the frames are decoded on every core (FrameDecodePool): those of a file of
//     several frames side by side, one thread each, those tried from frame 0 on without a gap
//     handed on to the observer a few times a second; the lone frame of a file of one frame on
//     every core.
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
    using ProgressPlace = LoadProgressPlace;

    // fileOwner: the file to open (its frames listed or not as the caller set). threads 0: one
    // per core. given: see ProgressPlace; null shows the load's own once it lasts.
    MultiFrameLoader(const QString& path, std::unique_ptr<CDicomFile>& fileOwner, const MCLoadObserver& observer,
                   const MCFrameSettings& settings, int threads, const ProgressPlace* given = nullptr);
    MultiFrameLoader(const MultiFrameLoader&) = delete;
    MultiFrameLoader& operator=(const MultiFrameLoader&) = delete;
    ~MultiFrameLoader();

    // compressed: the header says the frames are compressed; frame 0 is then decoded before any
    // other when its own read could not give it. loneFrame: the header gives the file one frame
    // (or none): it is read once, and its frame decoded on every core.
    Outcome Run(bool compressed, bool loneFrame = false);

    // Called on this thread at each step of the decoding with the number of frames tried so
    // far; lets a test act in the middle of a load. Empty: none.
    static void SetStepHook(std::function<void(std::uint32_t tried)> hook);
    // Steps of the file's read a test may order: the reads started, called on this thread before
    // they are waited for; frame 0's own read ended and said so, called on that read's thread.
    enum class ReadStep
    {
        Started,
        FirstReadEnded
    };
    // Empty: none. Not to be changed while a load runs (its reads take it when they start).
    static void SetReadStepHook(std::function<void(ReadStep step)> hook);

private:
    struct Reads;
    // Step 1. Opened: the file is read (and frame 0's own read, when done, kept in m_firstRead).
    Outcome ReadFile(bool loneFrame);
    void StartReads(bool loneFrame);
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

    // One look at the events (see LoadWatch::Look), the bar counting the bytes read while the
    // file is read, then the frames tried.
    void Pump(std::uint32_t tried);
    // Hands a decoded frame 0 to the observer, to be shown while the others decode.
    void HandOut(const CDicomFile& owner, const MCImage& image);

    const QString m_path;
    std::unique_ptr<CDicomFile>& m_fileOwner;
    CDicomFile& m_file;
    const MCLoadObserver& m_observer;
    const MCFrameSettings m_settings;
    const int m_threads;
    LoadWatch m_watch;
    std::uint32_t m_frames = 0;
    // What the progress bar's range was last set for.
    enum class BarCounts
    {
        Nothing,
        Bytes,
        Frames
    };
    BarCounts m_barCounts = BarCounts::Nothing;
    bool m_firstOut = false;  // frame 0 went to the observer
    bool m_loneCompressed = false;  // the header gives one compressed frame
    // How far a lone frame's decode has gone (its decoding threads keep it while they run).
    std::shared_ptr<DecodeCount> m_decodeCount;
    bool m_firstApart = false;  // frame 0 is read apart, to be handed out once that read ends
    // Step 1's state, shared with its threads (theirs alone should the load be given up).
    std::shared_ptr<Reads> m_reads;
    std::thread m_reader;
    std::thread m_firstReader;
    std::unique_ptr<CDicomFile> m_firstRead;  // frame 0's own read, once done (null: none)
    // Frames from 1 up to this one went to the observer as they came (frame 0 went as the first).
    std::uint32_t m_handedUpTo = 1;
};
