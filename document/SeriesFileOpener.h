#pragma once

#include "document/MCFrameState.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class CDicomFile;
class MCLoadedHeader;

// One file as a worker left it: opened and decoded, and, when the opener prepares frames, its
// header copy and frame states made, so the caller only links them in the series' order.
struct SeriesFileResult
{
    std::unique_ptr<CDicomFile> file;  // null when missing or unreadable
    std::shared_ptr<const MCLoadedHeader> headerCopy;  // shared with the frame states
    std::vector<std::unique_ptr<MCFrameState>> frameStates;
    bool prepared = false;  // headerCopy and frameStates are made (false also when that failed)
    // Read from the file before its elements are packed (see Open).
    QString imageType;
    QString frameOfReferenceUID;
    QString refusedReason;  // CDicomFile::GetUnshownPixelsReason
    QString openRefusal;    // without a file: CDicomFile::GetOpenRefusal, why it was refused whole
    std::optional<QString> instanceNumber;  // MCImageSeries::InstanceNumberText
};

// A file opened (and decoded unless lowMemory) as a series' worker leaves it: what the series takes
// from it read, and, with settings, its header copy and frame states made (its elements packed
// then in normal mode). Touches only the file.
SeriesFileResult PrepareSeriesFile(std::unique_ptr<CDicomFile> file, bool lowMemory,
                                   const std::optional<MCFrameSettings>& settings);

// Opens and decodes the files of a series on a pool of threads, a bounded number of files ahead
// of the caller, who takes the results one by one in the series' order. Each file is touched by
// one worker until it is taken, then by the caller alone.
class SeriesFileOpener
{
public:
    // An empty path is a missing file (its result is null). lowMemory: open for decoding on
    // demand and decode frame 0 only; otherwise decode every frame. threads 0: one per core.
    SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads);
    // As above, and each opened file's header copy and frame states are made on the worker
    // with these settings (see MCImageSeries::MakeFrameStates).
    SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads, const MCFrameSettings& settings);
    SeriesFileOpener(const SeriesFileOpener&) = delete;
    SeriesFileOpener& operator=(const SeriesFileOpener&) = delete;
    // Stops files not started yet; the files being opened stop between two frames or inside one
    // (JPEG) and are not waited for: they end on their threads, which free them and whatever was
    // not taken (see AbandonedWork).
    ~SeriesFileOpener();

    // The opened file i (null when missing or unreadable); waits until it is done. Each index
    // once. For an opener that prepares frames, use TakeResult.
    std::unique_ptr<CDicomFile> Take(std::size_t index);
    SeriesFileResult TakeResult(std::size_t index);
    // Waits at most limit for file index (queued) to be done; true when it is.
    bool WaitFor(std::size_t index, std::chrono::milliseconds limit);
    // No further file is started, and the files being opened stop between two frames.
    void Cancel();

private:
    struct Work;
    void Start(int threads);

    // What the workers use, theirs alone once the opener is gone.
    std::shared_ptr<Work> m_work;
    std::vector<std::thread> m_threads;
};
