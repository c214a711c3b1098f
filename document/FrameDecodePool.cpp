#include "document/FrameDecodePool.h"

#include <QThread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <system_error>

namespace
{
std::function<void(std::uint32_t)>& DecodeHook()
{
    static std::function<void(std::uint32_t)> hook;
    return hook;
}
} // namespace

void FrameDecodePool::SetDecodeHook(std::function<void(std::uint32_t index)> hook)
{
    DecodeHook() = std::move(hook);
}

void FrameDecodePool::NoteDecode(std::uint32_t index)
{
    if (const auto& hook = DecodeHook())
        hook(index);
}

bool FrameDecodePool::DecodeOne(CDicomFile& file, std::uint32_t index, CDicomFile::DecodedRange& range)
{
    if (const auto& hook = DecodeHook())
        hook(index);
    range.frame = index;
    return file.DecodeFrameInto(index, range.lo, range.hi);
}

FrameDecodePool::FrameDecodePool(CDicomFile& file, int threads, bool firstAlone,
                                 std::optional<std::optional<CDicomFile::DecodedRange>> frame0)
    : m_file(file), m_frames(file.GetFrameImageCount()), m_firstAlone(firstAlone), m_tried(m_frames, 0), m_ranges(m_frames), m_decoded(m_frames, 0)
{
    if (frame0 && m_frames > 0) {
        m_tried[0] = 1;
        m_decoded[0] = frame0->has_value() ? 1 : 0;
        m_ranges[0] = frame0->value_or(CDicomFile::DecodedRange{});
        m_triedCount = 1;
        m_next = 1;
    }
    const int count = std::min<std::int64_t>(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()),
                                             m_frames - m_next.load());
    try {
        for (int t = 0; t < count; ++t) {
            {
                std::lock_guard lock(m_mutex);
                ++m_running;
            }
            try {
                m_threads.emplace_back([this] { Worker(); });
            } catch (...) {
                std::lock_guard lock(m_mutex);
                --m_running;
                throw;
            }
        }
    } catch (const std::system_error&) {
        // Fewer threads; without any, the waits decode on the caller's thread.
    }
}

FrameDecodePool::~FrameDecodePool()
{
    Cancel();
    Join();
}

void FrameDecodePool::Cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

void FrameDecodePool::Join()
{
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

bool FrameDecodePool::DecodeNext()
{
    if (m_cancelled.load(std::memory_order_relaxed))
        return false;
    const std::uint32_t index = m_next.fetch_add(1, std::memory_order_relaxed);
    if (index >= m_frames)
        return false;
    if (m_firstAlone && index > 0) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_tried[0] || m_cancelled.load(std::memory_order_relaxed); });
        if (!m_tried[0])
            return false;  // given up meanwhile
    }
    CDicomFile::DecodedRange range;
    const bool decoded = DecodeOne(m_file, index, range);
    std::lock_guard lock(m_mutex);
    m_tried[index] = 1;
    m_decoded[index] = decoded ? 1 : 0;
    m_ranges[index] = range;
    ++m_triedCount;
    m_changed.notify_all();
    return true;
}

void FrameDecodePool::Worker()
{
#ifdef __linux__
    // A little below the window's own thread: on a busy machine the window draws and answers
    // first, and the decoding takes what is left.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 2);
#endif
    while (DecodeNext()) {
    }
    std::lock_guard lock(m_mutex);
    --m_running;
    m_changed.notify_all();
}

bool FrameDecodePool::WaitForFrame(std::uint32_t index, std::chrono::milliseconds limit)
{
    if (index >= m_frames)
        return true;
    if (m_threads.empty()) {
        // No thread could start: one frame a call, so the caller keeps pumping between them.
        DecodeNext();
        std::lock_guard lock(m_mutex);
        return m_tried[index] != 0;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return m_tried[index] || m_running == 0; });
    return m_tried[index] != 0;
}

bool FrameDecodePool::WaitForAll(std::chrono::milliseconds limit)
{
    if (m_threads.empty())
        return !DecodeNext();
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_running == 0; });
}

std::uint32_t FrameDecodePool::TriedCount()
{
    std::lock_guard lock(m_mutex);
    return m_triedCount;
}

std::uint32_t FrameDecodePool::LeadingTried()
{
    std::lock_guard lock(m_mutex);
    while (m_leading < m_frames && m_tried[m_leading])
        ++m_leading;
    return m_leading;
}

std::optional<CDicomFile::DecodedRange> FrameDecodePool::Finish()
{
    Join();
    std::lock_guard lock(m_mutex);
    for (std::uint32_t i = m_frames; i-- > 0;)
        if (m_tried[i] && m_decoded[i])
            return m_ranges[i];
    return std::nullopt;
}
