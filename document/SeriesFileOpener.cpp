#include "document/SeriesFileOpener.h"

#include "document/AbandonedWork.h"
#include "document/MCLoadedHeader.h"
#include "document/MCImageSeries.h"
#include "document/FrameDecodePool.h"
#include "imaging/CDicomFile.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

struct SeriesFileOpener::Work
{
    struct Slot
    {
        SeriesFileResult result;
        bool done = false;
    };

    Work(std::vector<QString> p, bool low, std::optional<MCFrameSettings> settings)
        : paths(std::move(p)), lowMemory(low), prepare(std::move(settings)), files(paths.size())
    {
    }

    void Worker();
    SeriesFileResult Open(std::size_t index);
    // Open(path, true) frame by frame, stopping between frames (or inside a JPEG frame) on a
    // cancel (false then).
    bool OpenDecoded(CDicomFile& file, const QString& path);
    // Under mutex: the files up to index (and the look-ahead, unless cancelled) queued.
    void QueueUpTo(std::size_t index);

    const std::vector<QString> paths;
    const bool lowMemory = false;
    const std::optional<MCFrameSettings> prepare;
    std::size_t lookahead = 1;
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable doneChanged;
    // Guarded by mutex.
    std::vector<Slot> files;
    std::size_t nextToOpen = 0;  // next index a worker takes
    std::size_t limit = 0;       // workers open indices below this
    bool cancelled = false;
    bool stopping = false;
    int opening = 0;  // workers inside a file
    // Set with cancelled; read without the lock by the workers between and inside the frames of a file.
    std::atomic<bool> stop{false};
};

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads)
    : m_work(std::make_shared<Work>(std::move(paths), lowMemory, std::nullopt))
{
    Start(threads);
}

SeriesFileOpener::SeriesFileOpener(std::vector<QString> paths, bool lowMemory, int threads,
                                   const MCFrameSettings& settings)
    : m_work(std::make_shared<Work>(std::move(paths), lowMemory, settings))
{
    Start(threads);
}

void SeriesFileOpener::Start(int threads)
{
    Work& w = *m_work;
    const int count = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    // Enough work queued that the other threads keep going while one is held up (by a slow file
    // or by the system's other work), without decoding the whole series ahead of a cancel.
    w.lookahead = static_cast<std::size_t>(count) * 8;
    w.limit = std::min(w.paths.size(), w.lookahead);
    try {
        for (int t = 0; t < count && std::size_t(t) < w.paths.size(); ++t)
            m_threads.emplace_back([&w] { w.Worker(); });
    } catch (const std::system_error&) {
        // Fewer threads; Take opens the files itself when none could start.
    }
}

SeriesFileOpener::~SeriesFileOpener()
{
    bool idle = false;
    {
        std::lock_guard lock(m_work->mutex);
        m_work->cancelled = true;
        m_work->stopping = true;
        m_work->stop = true;
        idle = m_work->opening == 0;
    }
    m_work->workReady.notify_all();
    if (idle) {
        // Every worker waits for work: they end at once.
        for (std::thread& t : m_threads)
            t.join();
        return;
    }
    // A file still decoding (a slow frame) is not waited for here.
    auto threads = std::make_shared<std::vector<std::thread>>(std::move(m_threads));
    AbandonedWork::Hand([threads, work = std::move(m_work)] {
        for (std::thread& t : *threads)
            t.join();
    });
}

void SeriesFileOpener::Cancel()
{
    std::lock_guard lock(m_work->mutex);
    m_work->cancelled = true;
    m_work->stop = true;
}

bool SeriesFileOpener::Work::OpenDecoded(CDicomFile& file, const QString& path)
{
    if (!file.OpenForFrames(path))
        return false;
    const std::uint32_t frames = file.GetFrameImageCount();
    std::optional<CDicomFile::DecodedRange> last;
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        CDicomFile::DecodedRange range;
        if (FrameDecodePool::DecodeOne(file, i, range, &stop))
            last = range;
    }
    if (stop.load(std::memory_order_relaxed))
        return false;  // a frame may have been left undone
    file.FinishFrames(last);
    return true;
}

SeriesFileResult SeriesFileOpener::Work::Open(std::size_t index)
{
    SeriesFileResult result;
    if (paths[index].isEmpty())
        return result;
    auto file = std::make_unique<CDicomFile>();
    // A document lists every frame it loads.
    file->SetFramesListed(prepare.has_value());
    bool ok = false;
    if (lowMemory) {
        ok = file->OpenLazy(paths[index], false);
        if (ok && file->GetFrameImageCount() > 0)
            file->DecodeFrame(0);
    } else {
        ok = OpenDecoded(*file, paths[index]);
    }
    if (!ok) {
        result.openRefusal = file->GetOpenRefusal();
        return result;
    }
    return PrepareSeriesFile(std::move(file), lowMemory, prepare);
}

SeriesFileResult PrepareSeriesFile(std::unique_ptr<CDicomFile> file, bool lowMemory,
                                   const std::optional<MCFrameSettings>& prepare)
{
    SeriesFileResult result;
    result.imageType = file->GetImageType();
    result.frameOfReferenceUID = file->GetFrameOfReferenceUID();
    result.refusedReason = file->GetUnshownPixelsReason();
    result.instanceNumber = MCImageSeries::InstanceNumberText(*file);
    if (prepare) {
        // The copy is taken before the frames leave the file, as a load on one thread does.
        try {
            result.headerCopy = std::make_shared<const MCLoadedHeader>(CDicomFile::FromHeader(file.get()));
            result.prepared = MCImageSeries::MakeFrameStates(file.get(), lowMemory, *prepare, result.frameStates,
                                                             result.headerCopy);
        } catch (const std::bad_alloc&) {
            result.prepared = false;
        }
        if (!result.prepared) {
            result.headerCopy.reset();
            result.frameStates.clear();
        } else if (!lowMemory) {
            // Done with the elements here, where their memory is taken again by the next file of
            // this thread, rather than after the load, where the holes they leave stay resident.
            // Packed like the header copy, they share its bytes.
            file->PackElements(result.headerCopy ? result.headerCopy->Get()->GetPackedElements() : QByteArray());
        }
    }
    result.file = std::move(file);
    return result;
}

void SeriesFileOpener::Work::Worker()
{
    std::unique_lock lock(mutex);
    for (;;) {
        workReady.wait(lock, [&] { return stopping || nextToOpen < limit; });
        if (stopping)
            return;
        const std::size_t index = nextToOpen++;
        const bool skip = cancelled;
        ++opening;
        lock.unlock();
        SeriesFileResult result = skip ? SeriesFileResult() : Open(index);
        lock.lock();
        --opening;
        files[index].result = std::move(result);
        files[index].done = true;
        doneChanged.notify_all();
    }
}

void SeriesFileOpener::Work::QueueUpTo(std::size_t index)
{
    // Keep the window of queued files ahead of the caller; a file asked for is always queued.
    const std::size_t wanted = cancelled ? index + 1 : index + 1 + lookahead;
    if (wanted > limit) {
        limit = std::min(paths.size(), wanted);
        workReady.notify_all();
    }
}

std::unique_ptr<CDicomFile> SeriesFileOpener::Take(std::size_t index)
{
    return TakeResult(index).file;
}

SeriesFileResult SeriesFileOpener::TakeResult(std::size_t index)
{
    Work& w = *m_work;
    if (index >= w.files.size())
        return {};
    std::unique_lock lock(w.mutex);
    w.QueueUpTo(index);
    if (m_threads.empty() && !w.files[index].done) {
        lock.unlock();
        return w.Open(index);
    }
    w.doneChanged.wait(lock, [&] { return w.files[index].done; });
    return std::move(w.files[index].result);
}

bool SeriesFileOpener::WaitFor(std::size_t index, std::chrono::milliseconds limit)
{
    Work& w = *m_work;
    if (index >= w.files.size())
        return false;
    std::unique_lock lock(w.mutex);
    // Without threads TakeResult opens the file itself.
    if (m_threads.empty())
        return true;
    // A file waited for is queued, as TakeResult queues it.
    w.QueueUpTo(index);
    return w.doneChanged.wait_for(lock, limit, [&] { return w.files[index].done; });
}
