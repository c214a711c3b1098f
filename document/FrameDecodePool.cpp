#include "document/FrameDecodePool.h"

#include "document/AbandonedWork.h"
#include "imaging/Jpeg2000Tiles.h"

#include <QThread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace
{
std::function<void(std::uint32_t)>& DecodeHook()
{
    static std::function<void(std::uint32_t)> hook;
    return hook;
}
} // namespace

// What the threads use: it lives as long as the last of them, whoever waits for them.
struct FrameDecodePool::Work
{
    Work(CDicomFile& f, bool alone)
        : file(f), frames(f.GetFrameImageCount()), firstAlone(alone), tried(frames, 0), ranges(frames), decoded(frames, 0)
    {
    }

    // Takes the next frame and decodes it; false when none was left (or the pool was cancelled).
    bool DecodeNext();
    void Worker();

    CDicomFile& file;
    const std::uint32_t frames;
    const bool firstAlone;
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex.
    std::vector<char> tried;
    std::vector<CDicomFile::DecodedRange> ranges;
    std::vector<char> decoded;
    std::uint32_t triedCount = 0;
    std::uint32_t leading = 0;  // LeadingTried's count so far
    int running = 0;
    std::uint32_t decoding = 0;  // frames being decoded now
    std::uint32_t mostAtOnce = 0;
};

void FrameDecodePool::SetDecodeHook(std::function<void(std::uint32_t index)> hook)
{
    DecodeHook() = std::move(hook);
}

void FrameDecodePool::NoteDecode(std::uint32_t index)
{
    if (const auto& hook = DecodeHook())
        hook(index);
}

bool FrameDecodePool::DecodeOne(CDicomFile& file, std::uint32_t index, CDicomFile::DecodedRange& range,
                                const std::atomic<bool>* stop)
{
    if (const auto& hook = DecodeHook())
        hook(index);
    range.frame = index;
    return file.DecodeFrameInto(index, range.lo, range.hi, stop);
}

FrameDecodePool::FrameDecodePool(CDicomFile& file, int threads, bool firstAlone,
                                 std::optional<std::optional<CDicomFile::DecodedRange>> frame0)
    : m_work(std::make_shared<Work>(file, firstAlone))
{
    Work& w = *m_work;
    if (frame0 && w.frames > 0) {
        w.tried[0] = 1;
        w.decoded[0] = frame0->has_value() ? 1 : 0;
        w.ranges[0] = frame0->value_or(CDicomFile::DecodedRange{});
        w.triedCount = 1;
        w.next = 1;
    }
    // No more frames at once than the weighing counted decoders for; each of those then shares
    // out its frame among the cores the others leave.
    const int wanted = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    const std::uint32_t counted = file.GetFramesDecodedAtOnce();
    const int allowed = counted != 0 ? std::min<std::int64_t>(wanted, counted) : wanted;
    if (allowed < wanted && file.GetDecodeThreads() == 1)
        file.SetDecodeThreads(std::max(1, wanted / allowed));
    const int count = int(std::min<std::int64_t>(allowed, w.frames - w.next.load()));
    try {
        for (int t = 0; t < count; ++t) {
            {
                std::lock_guard lock(w.mutex);
                ++w.running;
            }
            try {
                m_threads.emplace_back([&w] { w.Worker(); });
            } catch (...) {
                std::lock_guard lock(w.mutex);
                --w.running;
                throw;
            }
        }
    } catch (const std::system_error&) {
        // Fewer threads; without any, the waits decode on the caller's thread.
    }
}

FrameDecodePool::~FrameDecodePool()
{
    if (!m_work)
        return;  // abandoned
    Cancel();
    Join();
}

void FrameDecodePool::Cancel()
{
    m_work->cancelled.store(true, std::memory_order_relaxed);
    std::lock_guard lock(m_work->mutex);
    m_work->changed.notify_all();
}

void FrameDecodePool::Abandon(std::shared_ptr<void> owner)
{
    Cancel();
    if (m_threads.empty()) {
        m_work.reset();
        return;
    }
    auto threads = std::make_shared<std::vector<std::thread>>(std::move(m_threads));
    m_threads.clear();
    // The threads, the state they share and the file go together, and in that order.
    AbandonedWork::Hand([threads, work = std::move(m_work), owner = std::move(owner)] {
        for (std::thread& t : *threads)
            t.join();
        ReturnThreadPools();
    });
}

void FrameDecodePool::Join()
{
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

bool FrameDecodePool::Work::DecodeNext()
{
    if (cancelled.load(std::memory_order_relaxed))
        return false;
    const std::uint32_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= frames)
        return false;
    if (firstAlone && index > 0) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return tried[0] || cancelled.load(std::memory_order_relaxed); });
        if (!tried[0])
            return false;  // given up meanwhile
    }
    {
        std::lock_guard lock(mutex);
        mostAtOnce = std::max(mostAtOnce, ++decoding);
    }
    CDicomFile::DecodedRange range;
    const bool ok = DecodeOne(file, index, range, &cancelled);
    std::lock_guard lock(mutex);
    --decoding;
    tried[index] = 1;
    decoded[index] = ok ? 1 : 0;
    ranges[index] = range;
    ++triedCount;
    changed.notify_all();
    return true;
}

void FrameDecodePool::Work::Worker()
{
#ifdef __linux__
    // A little below the window's own thread: on a busy machine the window draws and answers
    // first, and the decoding takes what is left.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 2);
#endif
    while (DecodeNext()) {
    }
    std::lock_guard lock(mutex);
    --running;
    changed.notify_all();
}

bool FrameDecodePool::WaitForFrame(std::uint32_t index, std::chrono::milliseconds limit)
{
    Work& w = *m_work;
    if (index >= w.frames)
        return true;
    if (m_threads.empty()) {
        // No thread could start: one frame a call, so the caller keeps pumping between them.
        w.DecodeNext();
        std::lock_guard lock(w.mutex);
        return w.tried[index] != 0;
    }
    std::unique_lock lock(w.mutex);
    w.changed.wait_for(lock, limit, [&] { return w.tried[index] || w.running == 0; });
    return w.tried[index] != 0;
}

bool FrameDecodePool::WaitForAll(std::chrono::milliseconds limit)
{
    Work& w = *m_work;
    if (m_threads.empty())
        return !w.DecodeNext();
    std::unique_lock lock(w.mutex);
    return w.changed.wait_for(lock, limit, [&] { return w.running == 0; });
}

std::size_t FrameDecodePool::ThreadCount() const
{
    return m_threads.size();
}

std::uint32_t FrameDecodePool::MostAtOnce()
{
    std::lock_guard lock(m_work->mutex);
    return m_work->mostAtOnce;
}

std::uint32_t FrameDecodePool::TriedCount()
{
    std::lock_guard lock(m_work->mutex);
    return m_work->triedCount;
}

std::uint32_t FrameDecodePool::LeadingTried()
{
    Work& w = *m_work;
    std::lock_guard lock(w.mutex);
    while (w.leading < w.frames && w.tried[w.leading])
        ++w.leading;
    return w.leading;
}

std::optional<CDicomFile::DecodedRange> FrameDecodePool::Finish()
{
    Join();
    // What the threads held while they decoded (stored frames, decoder work) stays in their
    // allocator pools, whole free pages of it, until handed back.
    ReturnThreadPools();
    Work& w = *m_work;
    std::lock_guard lock(w.mutex);
    for (std::uint32_t i = w.frames; i-- > 0;)
        if (w.tried[i] && w.decoded[i])
            return w.ranges[i];
    return std::nullopt;
}
