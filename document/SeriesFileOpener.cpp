#include "document/SeriesFileOpener.h"

#include "imaging/CDicomFile.h"

#include <QThread>

#include <algorithm>
#include <system_error>

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads)
    : m_paths(std::move(paths)), m_lowMemory(lowMemory), m_slots(m_paths.size())
{
    const int count = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    // Enough work queued to keep every thread busy, without decoding the whole series ahead.
    m_lookahead = static_cast<std::size_t>(count) * 2;
    m_limit = std::min(m_paths.size(), m_lookahead);
    try {
        for (int t = 0; t < count && std::size_t(t) < m_paths.size(); ++t)
            m_threads.emplace_back([this] { Worker(); });
    } catch (const std::system_error&) {
        // Fewer threads; Take opens the files itself when none could start.
    }
}

SeriesFileOpener::~SeriesFileOpener()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void SeriesFileOpener::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

std::unique_ptr<CDicomFile> SeriesFileOpener::Open(std::size_t index) const
{
    if (m_paths[index].isEmpty())
        return nullptr;
    auto file = std::make_unique<CDicomFile>();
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
    return file;
}

void SeriesFileOpener::Worker()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workReady.wait(lock, [&] { return m_stopping || m_nextToOpen < m_limit; });
        if (m_stopping)
            return;
        const std::size_t index = m_nextToOpen++;
        const bool skip = m_cancelled;
        lock.unlock();
        std::unique_ptr<CDicomFile> file = skip ? nullptr : Open(index);
        lock.lock();
        m_slots[index].file = std::move(file);
        m_slots[index].done = true;
        m_doneChanged.notify_all();
    }
}

std::unique_ptr<CDicomFile> SeriesFileOpener::Take(std::size_t index)
{
    if (index >= m_slots.size())
        return nullptr;
    std::unique_lock lock(m_mutex);
    // Keep the window of queued files ahead of the caller; a file asked for is always queued.
    const std::size_t wanted = m_cancelled ? index + 1 : index + 1 + m_lookahead;
    if (wanted > m_limit) {
        m_limit = std::min(m_paths.size(), wanted);
        m_workReady.notify_all();
    }
    if (m_threads.empty() && !m_slots[index].done) {
        lock.unlock();
        std::unique_ptr<CDicomFile> file = Open(index);
        return file;
    }
    m_doneChanged.wait(lock, [&] { return m_slots[index].done; });
    return std::move(m_slots[index].file);
}
