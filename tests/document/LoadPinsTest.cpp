// What a multi-frame load promises beyond its result: Cancel in the middle of one large pixel value
// stops its read within a piece, frames the window did not keep go back to the file (none is
// decoded twice or lost), the other frames wait for frame 0 when it is to be decoded first, and
// the program's last step ends the process early only when abandoned work is left.

#include "common/FakeProgress.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "dicom/CDicomDir.h"
#include "document/AbandonedWork.h"
#include "document/FrameDecodePool.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int kFrames = 40;
constexpr int kSide = 64;

const MCImage* ImageOf(const MCFrameState* state)
{
    return state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
}

// Frame k holds the values the native cine was written with.
void ExpectWrittenValues(const MCImage* image, int k)
{
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetWidth(), kSide);
    ASSERT_EQ(image->GetBitsPerPixel(), 16);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint16_t v = 0;
            std::memcpy(&v, image->GetPixels() + 2 * (y * kSide + x), 2);
            wrong += v != multiframe::Value(k, x, y, kSide);
        }
    EXPECT_EQ(wrong, 0) << "frame " << k;
}

class LoadPins : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        MCImageSeries::SetFramesStepHook({});
        CDicomFile::SetReadHook({});
        SetProgressFactory({});
    }

    // The native cine through gdcmconv --j2k.
    QString J2kCine()
    {
        const QString native = dir.filePath("cine.native");
        const QString path = dir.filePath("cine.dcm");
        return multiframe::WriteFile(native, multiframe::NativeCine({kFrames, kSide, {}}))
                       && multiframe::Gdcmconv(QStringLiteral("--j2k"), native, path)
                   ? path
                   : QString();
    }

    QTemporaryDir dir;
    RecordingMessages messages;
};
} // namespace

// ---- Cancel in the middle of one large value ----

namespace
{
constexpr std::uint32_t kBigFrames = 100;
constexpr std::uint32_t kBigSide = 1000;
constexpr std::uint64_t kValueBytes = std::uint64_t(kBigFrames) * kBigSide * kBigSide;
// The read is held once it has gone this far into the value.
constexpr std::uint64_t kHeldAt = 8 * 1024 * 1024;

// 100 frames of 1000 x 1000 8-bit grey: one pixel value of 100 MB, its bytes a hole in the file
// (read as zeros), so the file costs nothing to write.
bool WriteBigValueFile(const QString& path)
{
    crafted::Stream s = crafted::ImageModule(kBigSide, kBigSide, 8, 8, kBigFrames);
    s.Header(0x7FE0, 0x0010, "OB", std::uint32_t(kValueBytes));
    const QByteArray head = crafted::Part10(crafted::kExplicitLE, s.bytes);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size()
           && file.resize(head.size() + qint64(kValueBytes));
}
} // namespace

TEST_F(LoadPins, CancelInTheMiddleOfALargeValueReadsAtMostOneMorePiece)
{
    const QString path = dir.filePath("big.dcm");
    ASSERT_TRUE(WriteBigValueFile(path));
    const std::uint64_t valueStart = std::uint64_t(QFileInfo(path).size()) - kValueBytes;

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    bool timedOut = false;
    int piecesAfter = 0;
    std::uint64_t heldFrom = 0;
    // The whole file's read (not frame 0's own) is held at its first piece 8 MB into the value,
    // until the load has returned from the Cancel; each piece it asks for after that is counted.
    CDicomFile::SetReadHook([&](std::uint64_t from, std::uint64_t, bool preview) {
        std::unique_lock lock(mutex);
        if (preview)
            return;
        if (released) {
            ++piecesAfter;
            return;
        }
        if (holding || from < valueStart + kHeldAt)
            return;
        holding = true;
        heldFrom = from;
        changed.notify_all();
        // Should the Cancel never come, the read goes on once patience is out, and the test fails.
        if (!changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return released; })) {
            released = true;
            timedOut = true;
        }
    });
    // The load's own progress window: its Cancel is pressed once the read is held there.
    std::vector<std::shared_ptr<FakeProgressRecord>> windows;
    SetProgressFactory([&](ProgressKind kind) {
        auto record = std::make_shared<FakeProgressRecord>();
        record->kind = kind;
        FakeProgressRecord* raw = record.get();
        record->onPump = [&, raw] {
            std::lock_guard lock(mutex);
            if (holding)
                raw->cancelled = true;
        };
        windows.push_back(record);
        return std::make_unique<FakeProgress>(record);
    });
    multiframe::DecodeCounter decodes(kBigFrames);
    MCImageSeries series;
    MCImageSeries::LoadObserver observer;
    observer.cancellable = true;
    series.SetLoadObserver(observer);
    EXPECT_FALSE(series.LoadFile(path));
    EXPECT_TRUE(series.WasCancelled());
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
    CDicomFile::SetReadHook({});
    SetProgressFactory({});
    std::lock_guard lock(mutex);
    ASSERT_TRUE(holding) << "the read never went 8 MB into the value in pieces";
    EXPECT_FALSE(timedOut);
    ASSERT_FALSE(windows.empty());
    EXPECT_TRUE(windows.front()->cancelled);
    EXPECT_GE(heldFrom, valueStart + kHeldAt);
    EXPECT_LE(piecesAfter, 1) << "pieces read after Cancel, of " << (kValueBytes - (heldFrom - valueStart)) / (1024 * 1024)
                              << " MB left";
    // Frame 0 of its own read at most; none of the whole file's frames.
    EXPECT_LE(decodes.Total(), 1);
    EXPECT_EQ(series.GetFrameCount(), 0u);
    EXPECT_TRUE(messages.shown.empty());
}

// ---- Frames the window did not keep ----

// The observer keeps the even frames handed on and leaves the odd ones: those go back to the file
// as they were, the kept ones come back through giveBack, and no frame is decoded twice or lost.
TEST_F(LoadPins, FramesTheWindowDidNotKeepGoBackToTheFile)
{
    constexpr std::uint32_t kHeld = 20;
    const QString j2k = J2kCine();
    ASSERT_FALSE(j2k.isEmpty());
    for (bool fromFolder : {false, true}) {
        SCOPED_TRACE(fromFolder ? "a folder holding the file alone" : "the file");
        // Frames from kHeld on wait until the frames before them were handed on.
        multiframe::DecodeCounter counter(kFrames, kHeld);
        std::vector<std::unique_ptr<MCImage>> kept(kFrames);
        std::uint32_t next = 1;
        int left = 0;
        MCImageSeries series;
        series.SetLoaderThreads(3);
        MCImageSeries::LoadObserver observer;
        observer.firstFrame = [](const MCFrameState&) {};
        observer.framesArrived = [&](std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images) {
            for (std::size_t k = 0; k < images.size(); ++k) {
                const std::uint32_t frame = from + std::uint32_t(k);
                if (frame % 2 == 0)
                    kept[frame] = std::move(images[k]);
                else
                    left += images[k] != nullptr;
            }
            next = from + std::uint32_t(images.size());
        };
        observer.giveBack = [&](std::uint32_t frame) { return std::move(kept[frame]); };
        series.SetLoadObserver(observer);
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            if (next >= kHeld)
                counter.Release();
        });
        QTemporaryDir folder;
        if (fromFolder) {
            ASSERT_TRUE(QFile::copy(j2k, folder.filePath("cine.dcm")));
            series.GetDicomDir().ImportFolder(folder.path(), false, QString());
            ASSERT_TRUE(series.LoadFromDicomdir(0, 0, 0, nullptr));
        } else {
            ASSERT_TRUE(series.LoadFile(j2k));
        }
        MCImageSeries::SetFramesStepHook({});
        // The odd frames handed on were left to the loader.
        ASSERT_GE(next, kHeld);
        EXPECT_EQ(left, int(next / 2));
        ASSERT_EQ(series.GetFrameCount(), std::uint32_t(kFrames));
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(counter.Count(k), 1);
            ExpectWrittenValues(ImageOf(series.GetFrameStateAt(k)), int(k));
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}

// ---- Frame 0 first ----

namespace
{
// The threads of this process, by id.
std::set<long> Threads()
{
    std::set<long> ids;
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toLong());
    return ids;
}

// Whether thread id waits (sleeps) now; a thread that ended counts as waiting.
bool Sleeping(long id)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // "id (name) S ...": the state follows the name's closing parenthesis.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line[close + 2] == 'S';
}
} // namespace

// Frame 0, to be decoded first, is held: the pool's other threads wait for it (each comes to rest
// without starting a frame), and once it is done they decode the rest, each frame once.
TEST_F(LoadPins, TheOtherFramesWaitForFrame0WhenItIsDecodedFirst)
{
    const QString j2k = J2kCine();
    ASSERT_FALSE(j2k.isEmpty());
    CDicomFile file;
    ASSERT_TRUE(file.OpenForFrames(j2k));
    ASSERT_EQ(file.GetFrameImageCount(), std::uint32_t(kFrames));

    std::mutex mutex;
    std::condition_variable changed;
    bool frame0Held = false;
    bool frame0Released = false;
    long holder = 0;
    int startedBeforeFrame0 = 0;
    std::atomic<int> decodes{0};
    FrameDecodePool::SetDecodeHook([&](std::uint32_t index) {
        ++decodes;
        std::unique_lock lock(mutex);
        if (index != 0) {
            startedBeforeFrame0 += frame0Released ? 0 : 1;
            changed.notify_all();
            return;
        }
        frame0Held = true;
        holder = long(syscall(SYS_gettid));
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return frame0Released; });
    });
    const std::set<long> before = Threads();
    {
        FrameDecodePool pool(file, 3, true);
        std::set<long> poolThreads;
        for (long id : Threads())
            if (!before.count(id))
                poolThreads.insert(id);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return frame0Held; }));
        }
        // Every other thread of the pool comes to rest (or starts a frame, which fails the test).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience::kEventMs);
        bool rested = false;
        while (!rested && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (startedBeforeFrame0 > 0)
                    break;
            }
            rested = true;
            for (long id : poolThreads)
                rested = rested && (id == holder || Sleeping(id));
            if (!rested)
                std::this_thread::yield();
        }
        EXPECT_GE(poolThreads.size(), 3u);
        {
            std::lock_guard lock(mutex);
            frame0Released = true;
            changed.notify_all();
        }
        ASSERT_TRUE(pool.WaitForAll(std::chrono::milliseconds(patience::kEventMs)));
        (void)pool.Finish();
    }
    FrameDecodePool::SetDecodeHook({});
    EXPECT_EQ(startedBeforeFrame0, 0);
    EXPECT_EQ(decodes.load(), kFrames);
    for (std::uint32_t k = 0; k < kFrames; ++k)
        ExpectWrittenValues(file.GetFrame(k), int(k));
}

// ---- The program's last step ----

// main() ends the process at once only when a cancelled load left work running; with none left,
// it returns as a program does (its destructors and exit handlers run). Run in a child process,
// which says so after each return.
TEST(ProgramEnd, WithNoWorkPendingTheLastStepReturns)
{
    const char* kChild = "ORLINVIEW_LAST_STEP_CHILD";
    const char* kNone = "returned with no work ever handed over";
    const char* kEnded = "returned once the work handed over had ended";
    if (!qEnvironmentVariableIsSet(kChild)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        QString output;
        const bool passed = RerunThisProgram(QStringLiteral("ProgramEnd.WithNoWorkPendingTheLastStepReturns"), env,
                                             patience::kProcessMs, output);
        EXPECT_TRUE(passed) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(kNone))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String(kEnded))) << output.toStdString();
        return;
    }
    // A status that would pass should the process end here.
    ASSERT_EQ(AbandonedWork::Pending(), 0u);
    AbandonedWork::EndProcessIfPending(0);
    std::printf("%s\n", kNone);
    std::fflush(stdout);
    AbandonedWork::Hand([] {});
    ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
    AbandonedWork::EndProcessIfPending(0);
    std::printf("%s\n", kEnded);
    std::fflush(stdout);
}
