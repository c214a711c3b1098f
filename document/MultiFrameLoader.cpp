#include "document/MultiFrameLoader.h"

#include "document/AbandonedWork.h"
#include "document/DocumentStrings.h"
#include "document/FrameDecodePool.h"
#include "imaging/MCImage.h"
#include "platform/StartupTrace.h"
#include "services/IProgress.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLookEvery = LoadWatch::kLookEvery;
// The steps of the bar while the file is read.
constexpr int kReadSteps = 1000;
// Of a compressed lone frame's bar, the part its read fills; its decode fills the rest.
constexpr double kLoneReadShare = 0.1;
// How often the frames decoded so far join the shown series: often enough that the window follows
// the load, seldom enough that refreshing its lists costs little beside the decoding.
constexpr std::chrono::milliseconds kGrowEvery{250};

std::function<void(std::uint32_t)>& StepHook()
{
    static std::function<void(std::uint32_t)> hook;
    return hook;
}

std::function<void(MultiFrameLoader::ReadStep)>& ReadStepHook()
{
    static std::function<void(MultiFrameLoader::ReadStep)> hook;
    return hook;
}

int Clamped(std::uint32_t value)
{
    return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX));
}

// Runs body on a thread of its own, or here when no thread can be started.
std::thread StartOrRun(const std::function<void()>& body)
{
    try {
        return std::thread(body);
    } catch (const std::system_error&) {
        body();
        return {};
    }
}
} // namespace

// What the reads share with the load: theirs alone should the load be given up.
struct MultiFrameLoader::Reads
{
    std::atomic<bool> stop{false};  // both reads stop at their next piece
    std::atomic<std::uint64_t> readBytes{0};  // of the whole file's read, so far
    std::uint64_t fileBytes = 0;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex.
    bool readDone = false;
    bool readOk = false;
    bool firstDone = false;
    std::unique_ptr<CDicomFile> firstRead;
};

void MultiFrameLoader::SetStepHook(std::function<void(std::uint32_t tried)> hook)
{
    StepHook() = std::move(hook);
}

void MultiFrameLoader::SetReadStepHook(std::function<void(ReadStep step)> hook)
{
    ReadStepHook() = std::move(hook);
}

MultiFrameLoader::MultiFrameLoader(const QString& path, std::unique_ptr<CDicomFile>& fileOwner,
                               const MCLoadObserver& observer, const MCFrameSettings& settings, int threads,
                               const ProgressPlace* given)
    : m_path(path), m_fileOwner(fileOwner), m_file(*fileOwner), m_observer(observer), m_settings(settings),
      m_threads(threads), m_watch(observer, given)
{
}

MultiFrameLoader::~MultiFrameLoader() = default;

MultiFrameLoader::Outcome MultiFrameLoader::Run(bool compressed, bool loneFrame)
{
    StartupMark("frames-load");
    // A lone frame shows nothing before it is whole, and nothing the user can do meanwhile touches
    // it (a loading document's commands wait, a close ends the load as Cancel does, another open
    // is refused): input goes through from the start, as it does once a cine's frames come.
    if (loneFrame)
        m_watch.LetInputThrough();
    m_loneCompressed = loneFrame && compressed;
    const Outcome read = ReadFile(loneFrame);
    if (read != Outcome::Opened)
        return read;
    StartupMark("frames-read");
    m_frames = m_file.GetFrameImageCount();
    if (m_frames == 0)
        return Outcome::Opened;  // said by the caller, as for a file opened on one thread
    // A lone frame has every core to itself; frames of a file of several decode side by side.
    if (m_frames == 1) {
        m_file.SetDecodeThreads(0);
        m_decodeCount = std::make_shared<DecodeCount>();
        m_file.SetDecodeCount(m_decodeCount);
    }
    const Outcome decoded = DecodeFrames(compressed);
    if (decoded == Outcome::Opened)
        m_file.SetDecodeCount(nullptr);
    return decoded;
}

// ---- 1. the file's read ----

MultiFrameLoader::Outcome MultiFrameLoader::ReadFile(bool loneFrame)
{
    m_reads = std::make_shared<Reads>();
    StartReads(loneFrame);
    if (const auto& hook = ReadStepHook())
        hook(ReadStep::Started);
    if (!AwaitReads()) {
        LeaveReads();
        return Outcome::Cancelled;
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_firstReader.joinable())
        m_firstReader.join();
    m_file.SetReadStop(nullptr);
    m_file.SetReadCount(nullptr);
    if (!m_reads->readOk)
        return Outcome::Failed;
    m_firstRead = std::move(m_reads->firstRead);
    return Outcome::Opened;
}

void MultiFrameLoader::StartReads(bool loneFrame)
{
    // The whole file (native 16-bit grey frames decoded while they are read, as an open on one
    // thread does), and, for a first frame to show, frame 0 apart: its own bytes only, so that
    // it comes long before the whole file is read. A lone frame comes with the whole file: it is
    // not read twice.
    m_firstApart = m_observer.firstFrame && !loneFrame;
    m_file.SetReadStop(&m_reads->stop);
    m_file.SetReadCount(&m_reads->readBytes);
    m_reads->fileBytes = std::uint64_t(std::max<qint64>(0, QFileInfo(m_path).size()));
    m_reads->firstDone = !m_firstApart;
    m_reader = StartOrRun([reads = m_reads, file = &m_file, path = m_path] {
        const bool ok = file->OpenForFrames(path);
        std::lock_guard lock(reads->mutex);
        reads->readOk = ok;
        reads->readDone = true;
        reads->changed.notify_all();
    });
    if (m_firstApart) {
        m_firstReader = StartOrRun([reads = m_reads, path = m_path, hook = ReadStepHook()] {
            auto first = std::make_unique<CDicomFile>();
            first->SetReadStop(&reads->stop);
            FrameDecodePool::NoteDecode(0);
            const bool ok = first->OpenPreview(path) && first->GetFrameImageCount() > 0;
            {
                std::lock_guard lock(reads->mutex);
                if (ok)
                    reads->firstRead = std::move(first);
                reads->firstDone = true;
                reads->changed.notify_all();
            }
            if (hook)
                hook(ReadStep::FirstReadEnded);
        });
    }
}

bool MultiFrameLoader::AwaitReads()
{
    Reads& r = *m_reads;
    // Frame 0 goes out once its read said it ended, whether that came before this wait or during it.
    bool firstDue = m_firstApart;
    for (;;) {
        bool both = false;
        bool firstNow = false;
        {
            std::unique_lock lock(r.mutex);
            r.changed.wait_for(lock, kLookEvery, [&] { return (r.readDone && r.firstDone) || (r.firstDone && firstDue); });
            both = r.readDone && r.firstDone;
            firstNow = r.firstDone && firstDue;
        }
        // Frame 0's read is done with firstRead once it said so.
        if (firstNow) {
            firstDue = false;
            if (!m_watch.Abandoned() && r.firstRead && r.firstRead->HoldsFrame(0))
                HandOut(*r.firstRead, *r.firstRead->GetFrame(0));
        }
        if (both)
            return !m_watch.Abandoned();
        Pump(0);
        if (m_watch.Abandoned())
            return false;
    }
}

void MultiFrameLoader::LeaveReads()
{
    // The reads stop at their next piece (a frame 0 being decoded ends first); they are not
    // waited for: they end on their threads, which keep the file and what they read till then.
    m_reads->stop.store(true, std::memory_order_relaxed);
    auto threads = std::make_shared<std::vector<std::thread>>();
    for (std::thread* t : {&m_reader, &m_firstReader})
        if (t->joinable())
            threads->push_back(std::move(*t));
    AbandonedWork::Hand([threads, reads = m_reads, keep = std::shared_ptr<CDicomFile>(std::move(m_fileOwner))] {
        for (std::thread& t : *threads)
            t.join();
    });
}

std::optional<std::optional<CDicomFile::DecodedRange>> MultiFrameLoader::AdoptFirstRead()
{
    const std::unique_ptr<CDicomFile> first = std::move(m_firstRead);
    if (!first || first->GetFrameImageCount() != m_frames)
        return std::nullopt;
    if (!first->HoldsFrame(0)) {
        m_file.AdoptDecodedFrame(0, MCImage());
        return std::optional<CDicomFile::DecodedRange>();
    }
    std::unique_ptr<MCImage> image = first->DetachFrame(0);
    m_file.AdoptDecodedFrame(0, std::move(*image));
    return CDicomFile::DecodedRange{0, first->GetMinPixelValue(), first->GetMaxPixelValue()};
}

// ---- 2. the frames, on every core ----

MultiFrameLoader::Outcome MultiFrameLoader::DecodeFrames(bool compressed)
{
    const auto frame0 = AdoptFirstRead();
    // Frame 0 of its own read that did not go out while the file was read goes now.
    if (frame0 && frame0->has_value() && !m_firstOut && m_observer.firstFrame && m_frames > 1)
        HandOut(m_file, *m_file.GetFrame(0));
    // Without its own read, frame 0 of compressed frames is decoded first, alone, to be shown
    // while the others decode; native frames come soon enough with the others. Frame 0 goes out once.
    bool firstTaken = !m_observer.firstFrame || !compressed || frame0.has_value() || m_firstOut;
    bool growing = m_firstOut && m_observer.framesArrived;
    std::optional<CDicomFile::DecodedRange> lastDecoded;
    {
        FrameDecodePool pool(m_file, m_threads, !firstTaken, frame0);
        Clock::time_point grown = Clock::now();
        for (;;) {
            bool handedNow = false;
            if (!firstTaken && pool.WaitForFrame(0, kLookEvery)) {
                firstTaken = true;
                handedNow = true;
                // A file whose frames are all in already is shown whole instead.
                if (pool.TriedCount() < m_frames && m_file.HoldsFrame(0)) {
                    HandOut(m_file, *m_file.GetFrame(0));
                    growing = m_firstOut && m_observer.framesArrived;
                }
            }
            // The frame just handed out is drawn at once.
            const bool all = firstTaken && pool.WaitForAll(handedNow ? std::chrono::milliseconds(0) : kLookEvery);
            // A few times a second at most: each growth refreshes the window's lists.
            if (!all && growing && Clock::now() - grown >= kGrowEvery) {
                grown = Clock::now();
                HandOn(pool);
            }
            const std::uint32_t tried = pool.TriedCount();
            if (const auto& hook = StepHook())
                hook(tried);
            if (all)
                break;
            // A load given up meanwhile stops before the events are looked at again: the frames
            // decode on while they are handled.
            if (!m_watch.Abandoned())
                Pump(tried);
            if (m_watch.Abandoned()) {
                // No other frame starts and a JPEG frame stops where it is; a frame that cannot
                // stop is not waited for: it ends on its thread, which keeps the file till then.
                pool.Abandon(std::shared_ptr<CDicomFile>(std::move(m_fileOwner)));
                return Outcome::Cancelled;
            }
        }
        lastDecoded = pool.Finish();
    }
    TakeBack(lastDecoded);
    return Outcome::Opened;
}

void MultiFrameLoader::HandOn(FrameDecodePool& pool)
{
    // Their images leave the file's slots, which no decoding thread touches again once tried.
    const std::uint32_t leading = pool.LeadingTried();
    if (leading <= m_handedUpTo || leading >= m_frames)
        return;
    std::vector<std::unique_ptr<MCImage>> images;
    try {
        images.reserve(leading - m_handedUpTo);
    } catch (const std::bad_alloc&) {
        return;  // the frames stay in the file
    }
    for (std::uint32_t i = m_handedUpTo; i < leading; ++i)
        images.push_back(m_file.DetachFrame(i));
    const auto held = [&] {
        return std::count_if(images.begin(), images.end(), [](const auto& image) { return image != nullptr; });
    };
    const auto offered = held();
    m_observer.framesArrived(m_handedUpTo, images);
    if (held() < offered)
        m_watch.LetInputThrough();
    // What the observer did not keep goes back where it was.
    for (std::size_t k = 0; k < images.size(); ++k)
        if (images[k])
            m_file.AdoptDecodedFrame(m_handedUpTo + std::uint32_t(k), std::move(*images[k]));
    m_handedUpTo = leading;
    m_watch.Restart();
}

// ---- 3. the file made whole ----

void MultiFrameLoader::TakeBack(std::optional<CDicomFile::DecodedRange> lastDecoded)
{
    // So that none is decoded twice; one the observer cannot give back is decoded again with the
    // frame states.
    for (std::uint32_t i = 1; i < m_handedUpTo && m_observer.giveBack; ++i)
        if (std::unique_ptr<MCImage> image = m_observer.giveBack(i))
            m_file.AdoptDecodedFrame(i, std::move(*image));
    m_file.FinishFrames(lastDecoded);
    if (IProgress* progress = m_watch.Progress(); progress && m_frames > 1) {
        progress->SetPosition(m_watch.Bar(), Clamped(m_frames));
        progress->SetText(m_watch.Line(), QString::fromLatin1(docstr::kCreateImagesText));
    }
}

// ---- the events, the progress window and Cancel ----

void MultiFrameLoader::Pump(std::uint32_t tried)
{
    m_watch.Look([&](IProgress& progress, int bar, int line) {
        if (m_frames <= 1) {
            // The file is still read: its bytes so far. A window that came meanwhile learns the
            // frame count once it is known. A compressed lone frame takes far longer to decode than
            // to read: the read fills the bar's first part, the pieces of the decode done the rest
            // (a decoder that tells none leaves it there). Under the caller's words.
            if (m_barCounts != BarCounts::Bytes) {
                m_barCounts = BarCounts::Bytes;
                progress.SetRange(bar, kReadSteps);
            }
            const std::uint64_t total = m_reads ? m_reads->fileBytes : 0;
            const std::uint64_t read = m_reads ? m_reads->readBytes.load(std::memory_order_relaxed) : 0;
            const double readShare = m_frames == 1 ? 1.0 : total == 0 ? 0.0 : std::min(1.0, double(read) / double(total));
            double share = readShare;
            bool allDone = m_frames == 1 && !m_loneCompressed;
            if (m_loneCompressed) {
                const std::uint64_t pieces = m_decodeCount ? m_decodeCount->Pieces() : 0;
                const std::uint64_t done = m_decodeCount ? m_decodeCount->Done() : 0;
                const double decodeShare = pieces == 0 ? 0.0 : std::min(1.0, double(done) / double(pieces));
                share = kLoneReadShare * readShare + (1.0 - kLoneReadShare) * decodeShare;
                allDone = m_frames == 1 && pieces > 0 && done >= pieces;
            }
            progress.SetPosition(bar, BarPosition(share, allDone, kReadSteps));
            return;
        }
        if (m_barCounts != BarCounts::Frames) {
            m_barCounts = BarCounts::Frames;
            progress.SetRange(bar, Clamped(m_frames));
        }
        progress.SetPosition(bar, Clamped(tried));
        progress.SetText(line, QString::fromLatin1(docstr::kReadFrameOfText).arg(tried).arg(m_frames));
    });
}

void MultiFrameLoader::HandOut(const CDicomFile& owner, const MCImage& image)
{
    try {
        const MCFrameState first(const_cast<CDicomFile*>(&owner), std::make_unique<MCImage>(image), 0, m_settings);
        m_observer.firstFrame(first);
        m_firstOut = true;
        StartupMark("first-frame-handed");
    } catch (const std::bad_alloc&) {
        // No early frame; the whole file comes as usual.
    }
    m_watch.Restart();
}
