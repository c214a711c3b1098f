#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDicomFile;

// Opens and decodes the files of a series on a pool of threads, a bounded number of files ahead
// of the caller, who takes the results one by one in the series' order. Each file is touched by
// one worker until it is taken, then by the caller alone.
class SeriesFileOpener
{
public:
    // An empty path is a missing file (its result is null). lowMemory: open for decoding on
    // demand and decode frame 0 only; otherwise decode every frame. threads 0: one per core.
    SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads);
    SeriesFileOpener(const SeriesFileOpener&) = delete;
    SeriesFileOpener& operator=(const SeriesFileOpener&) = delete;
    // Stops files not started yet and waits for the running ones.
    ~SeriesFileOpener();

    // The opened file i (null when missing or unreadable); waits until it is done. Each index once.
    std::unique_ptr<CDicomFile> Take(std::size_t index);
    // No further file is started.
    void Cancel();

private:
    struct Slot
    {
        std::unique_ptr<CDicomFile> file;
        bool done = false;
    };

    void Worker();
    std::unique_ptr<CDicomFile> Open(std::size_t index) const;

    const std::vector<QString> m_paths;
    const bool m_lowMemory = false;
    std::size_t m_lookahead = 1;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_doneChanged;
    // Guarded by m_mutex.
    std::vector<Slot> m_slots;
    std::size_t m_nextToOpen = 0;  // next index a worker takes
    std::size_t m_limit = 0;       // workers open indices below this
    bool m_cancelled = false;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
