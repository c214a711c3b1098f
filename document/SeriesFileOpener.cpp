#include "document/SeriesFileOpener.h"

#include "imaging/CDicomFile.h"

#include <QThread>

#include <algorithm>

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads)
    : m_paths(std::move(paths)), m_lowMemory(lowMemory), m_slots(m_paths.size())
{
    const int count = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    m_pool.setMaxThreadCount(count);
    // Enough work queued to keep every thread busy, without decoding the whole series ahead.
    m_lookahead = static_cast<std::size_t>(count) * 2;
    while (m_nextToSchedule < m_paths.size() && m_nextToSchedule < m_lookahead)
        Schedule(m_nextToSchedule++);
}

SeriesFileOpener::~SeriesFileOpener()
{
    Cancel();
    m_pool.waitForDone();
}

void SeriesFileOpener::Cancel()
{
    m_cancelled = true;
}

void SeriesFileOpener::Schedule(std::size_t index)
{
    m_pool.start([this, index] { Work(index); });
}

void SeriesFileOpener::Work(std::size_t index)
{
    std::unique_ptr<CDicomFile> file;
    if (!m_cancelled && !m_paths[index].isEmpty()) {
        file = std::make_unique<CDicomFile>();
        bool ok = false;
        if (m_lowMemory) {
            ok = file->OpenLazy(m_paths[index], false);
            if (ok && file->GetFrameImageCount() > 0)
                file->DecodeFrame(0);
        } else {
            ok = file->Open(m_paths[index], true);
        }
        if (!ok)
            file.reset();
    }
    {
        std::lock_guard lock(m_mutex);
        m_slots[index].file = std::move(file);
        m_slots[index].done = true;
    }
    m_doneChanged.notify_all();
}

std::unique_ptr<CDicomFile> SeriesFileOpener::Take(std::size_t index)
{
    if (index >= m_slots.size())
        return nullptr;
    // Keep the window of queued files ahead of the caller; a file asked for is always queued.
    while (m_nextToSchedule < m_paths.size()
           && (m_nextToSchedule <= index || (!m_cancelled && m_nextToSchedule < index + 1 + m_lookahead)))
        Schedule(m_nextToSchedule++);
    std::unique_lock lock(m_mutex);
    m_doneChanged.wait(lock, [&] { return m_slots[index].done; });
    return std::move(m_slots[index].file);
}
