#pragma once

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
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

    void Schedule(std::size_t index);
    void Work(std::size_t index);

    std::vector<QString> m_paths;
    bool m_lowMemory = false;
    std::vector<Slot> m_slots;
    std::size_t m_nextToSchedule = 0;
    std::size_t m_lookahead = 1;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    QThreadPool m_pool;
};
