#include "document/SeriesFileOpener.h"

#include "document/MCLoadedHeader.h"
#include "document/MCImageSeries.h"
#include "document/FrameDecodePool.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <QThread>

#include <algorithm>
#include <new>
#include <system_error>

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads)
    : m_paths(std::move(paths)), m_lowMemory(lowMemory), m_slots(m_paths.size())
{
    Start(threads);
}

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads,
                                   const MCFrameSettings& settings)
    : SeriesFileOpener(std::move(paths), lowMemory, threads, settings, false)
{
}

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads,
                                   const MCFrameSettings& settings, bool handFirstFrame)
    : m_paths(std::move(paths)), m_lowMemory(lowMemory), m_prepare(settings), m_handFirstFrame(handFirstFrame),
      m_slots(m_paths.size())
{
    Start(threads);
}

std::optional<SeriesFileOpener::FirstFrame> SeriesFileOpener::TakeFirstFrame()
{
    std::lock_guard lock(m_mutex);
    std::optional<FirstFrame> first = std::move(m_firstFrame);
    m_firstFrame.reset();
    return first;
}

void SeriesFileOpener::Start(int threads)
{
    const int count = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    // Enough work queued that the other threads keep going while one is held up (by a slow file
    // or by the system's other work), without decoding the whole series ahead of a cancel.
    m_threadCount = count;
    m_lookahead = static_cast<std::size_t>(count) * 8;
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
        m_stop = true;
    }
    m_workReady.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void SeriesFileOpener::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_stop = true;
}

bool SeriesFileOpener::OpenDecoded(CDicomFile& file, const QString& path)
{
    if (!file.OpenForFrames(path))
        return false;
    const std::uint32_t frames = file.GetFrameImageCount();
    std::optional<CDicomFile::DecodedRange> last;
    if (m_paths.size() == 1 && frames > 1) {
        // The one file of the series: its frames on every core, frame 0 first when it is shown
        // while the others decode.
        FrameDecodePool pool(file, m_threadCount, m_handFirstFrame);
        bool firstLooked = !m_handFirstFrame;
        for (;;) {
            if (!firstLooked && pool.WaitForFrame(0, std::chrono::milliseconds(10))) {
                firstLooked = true;
                // A copy: the file keeps its frame, and nothing of it is touched on another thread.
                // Its slot is not written again, and the header is only read while frames decode.
                if (file.HoldsFrame(0) && pool.TriedCount() < frames) {
                    try {
                        FirstFrame first{CDicomFile::FromHeader(&file), std::make_unique<MCImage>(*file.GetFrame(0))};
                        std::lock_guard lock(m_mutex);
                        m_firstFrame = std::move(first);
                        m_doneChanged.notify_all();
                    } catch (const std::bad_alloc&) {
                        // No early frame: the whole file comes as usual.
                    }
                }
            }
            if (firstLooked && pool.WaitForAll(std::chrono::milliseconds(10)))
                break;
            if (m_stop.load(std::memory_order_relaxed)) {
                pool.Cancel();
                firstLooked = true;
            }
        }
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        last = pool.Finish();
    } else {
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (m_stop.load(std::memory_order_relaxed))
                return false;
            CDicomFile::DecodedRange range;
            if (FrameDecodePool::DecodeOne(file, i, range))
                last = range;
        }
    }
    file.FinishFrames(last);
    return true;
}

SeriesFileResult SeriesFileOpener::Open(std::size_t index)
{
    SeriesFileResult result;
    if (m_paths[index].isEmpty())
        return result;
    auto file = std::make_unique<CDicomFile>();
    // A document lists every frame it loads.
    file->SetFramesListed(m_prepare.has_value());
    bool ok = false;
    if (m_lowMemory) {
        ok = file->OpenLazy(m_paths[index], false);
        if (ok && file->GetFrameImageCount() > 0)
            file->DecodeFrame(0);
    } else {
        ok = OpenDecoded(*file, m_paths[index]);
    }
    if (!ok)
        return result;
    result.imageType = file->GetImageType();
    result.frameOfReferenceUID = file->GetFrameOfReferenceUID();
    result.refusedReason = file->GetUnshownPixelsReason();
    result.instanceNumber = MCImageSeries::InstanceNumberText(*file);
    if (m_prepare) {
        // The copy is taken before the frames leave the file, as a load on one thread does.
        try {
            result.headerCopy = std::make_shared<const MCLoadedHeader>(CDicomFile::FromHeader(file.get()));
            result.prepared = MCImageSeries::MakeFrameStates(file.get(), m_lowMemory, *m_prepare, result.frameStates,
                                                             result.headerCopy);
        } catch (const std::bad_alloc&) {
            result.prepared = false;
        }
        if (!result.prepared) {
            result.headerCopy.reset();
            result.frameStates.clear();
        } else if (!m_lowMemory) {
            // Done with the elements here, where their memory is taken again by the next file of
            // this thread, rather than after the load, where the holes they leave stay resident.
            // Packed like the header copy, they share its bytes.
            file->PackElements(result.headerCopy ? result.headerCopy->Get()->GetPackedElements() : QByteArray());
        }
    }
    result.file = std::move(file);
    return result;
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
        SeriesFileResult result = skip ? SeriesFileResult() : Open(index);
        lock.lock();
        m_slots[index].result = std::move(result);
        m_slots[index].done = true;
        m_doneChanged.notify_all();
    }
}

std::unique_ptr<CDicomFile> SeriesFileOpener::Take(std::size_t index)
{
    return TakeResult(index).file;
}

SeriesFileResult SeriesFileOpener::TakeResult(std::size_t index)
{
    if (index >= m_slots.size())
        return {};
    std::unique_lock lock(m_mutex);
    // Keep the window of queued files ahead of the caller; a file asked for is always queued.
    const std::size_t wanted = m_cancelled ? index + 1 : index + 1 + m_lookahead;
    if (wanted > m_limit) {
        m_limit = std::min(m_paths.size(), wanted);
        m_workReady.notify_all();
    }
    if (m_threads.empty() && !m_slots[index].done) {
        lock.unlock();
        return Open(index);
    }
    m_doneChanged.wait(lock, [&] { return m_slots[index].done; });
    return std::move(m_slots[index].result);
}

bool SeriesFileOpener::WaitFor(std::size_t index, std::chrono::milliseconds limit)
{
    if (index >= m_slots.size())
        return false;
    std::unique_lock lock(m_mutex);
    // Without threads TakeResult opens the file itself.
    if (m_threads.empty())
        return true;
    // A file waited for is queued, as TakeResult queues it.
    const std::size_t wanted = m_cancelled ? index + 1 : index + 1 + m_lookahead;
    if (wanted > m_limit) {
        m_limit = std::min(m_paths.size(), wanted);
        m_workReady.notify_all();
    }
    return m_doneChanged.wait_for(lock, limit, [&] { return m_slots[index].done; });
}
