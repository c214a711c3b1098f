// Loading a multi-frame file with its frames decoded on several threads: the result is the one an
// open on one thread gives (images, windows, value ranges, the file's state), each frame is decoded
// once (a failing one too), and the load, like a folder's, stops between two frames when it is
// given up (a JPEG frame inside itself), its read at the next piece. The frames of one file are
// decoded on several threads at once. Frames handed on while the others decode come back without
// being decoded again, from the file alone and from a folder holding it alone. Frame 0 read apart
// goes out once, and is decoded once, whether its read ends before or after the load starts
// waiting for it. A palette colour cine's frames share one colour table.

#include "common/FakeProgress.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/AbandonedWork.h"
#include "document/FrameDecodePool.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "document/MultiFrameLoader.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kFrames = 40;
constexpr int kSide = 64;
constexpr int kWiped = 7;

class MultiFrameLoad : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { MCImageSeries::SetFramesStepHook({}); }

    QString Native(const QString& name, const multiframe::CineShape& shape = {})
    {
        const QString path = dir.filePath(name);
        return multiframe::WriteFile(path, multiframe::NativeCine(shape)) ? path : QString();
    }
    // The native cine through gdcmconv (--j2k, --rle).
    QString Converted(const QString& name, const QString& option, const multiframe::CineShape& shape = {})
    {
        const QString native = Native(name + ".native", shape);
        const QString path = dir.filePath(name);
        return !native.isEmpty() && multiframe::Gdcmconv(option, native, path) ? path : QString();
    }
    QString Wiped(const QString& name, const QString& from, int frame)
    {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const std::optional<QByteArray> bytes = multiframe::WithFrameWiped(in.readAll(), frame);
        const QString path = dir.filePath(name);
        return bytes && multiframe::WriteFile(path, *bytes) ? path : QString();
    }

    QTemporaryDir dir;
    RecordingMessages messages;
};

const MCImage* ImageOf(const MCFrameState* state)
{
    return state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
}

// The series' file and frames against the same file opened with every frame decoded on one thread.
void ExpectAsOpenedOnOneThread(const MCImageSeries& series, const QString& path)
{
    CDicomFile reference;
    ASSERT_TRUE(reference.Open(path, true));
    const std::uint32_t frames = reference.GetFrameImageCount();
    ASSERT_EQ(series.GetFrameCount(), frames);
    ASSERT_EQ(series.GetFileCount(), 1u);
    const CDicomFile* file = series.GetFile(0);
    EXPECT_EQ(file->GetMinPixelValue(), reference.GetMinPixelValue());
    EXPECT_EQ(file->GetMaxPixelValue(), reference.GetMaxPixelValue());
    EXPECT_EQ(file->m_levelWindow.windowCenter, reference.m_levelWindow.windowCenter);
    EXPECT_EQ(file->m_levelWindow.windowWidth, reference.m_levelWindow.windowWidth);
    EXPECT_EQ(file->m_levelWindow.minPixelValue, reference.m_levelWindow.minPixelValue);
    EXPECT_EQ(file->m_levelWindow.maxPixelValueDoubled, reference.m_levelWindow.maxPixelValueDoubled);
    EXPECT_EQ(file->m_levelWindow.valueRangeDoubled, reference.m_levelWindow.valueRangeDoubled);
    EXPECT_EQ(file->FindTag(0x7FE0, 0x0010) != nullptr, reference.FindTag(0x7FE0, 0x0010) != nullptr);
    EXPECT_EQ(file->GetKeepPixelData(), reference.GetKeepPixelData());
    EXPECT_EQ(file->GetDecodeAll(), reference.GetDecodeAll());
    EXPECT_FALSE(file->IsOnDemand());
    for (std::uint32_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file->IsFrameFailed(i), reference.IsFrameFailed(i));
        const MCImage* want = reference.HoldsFrame(i) ? reference.GetFrame(i) : nullptr;
        const MCImage* got = ImageOf(series.GetFrameStateAt(i));
        ASSERT_EQ(got != nullptr, want != nullptr);
        if (want == nullptr)
            continue;
        ASSERT_EQ(got->GetWidth(), want->GetWidth());
        ASSERT_EQ(got->GetHeight(), want->GetHeight());
        ASSERT_EQ(got->GetBitsPerPixel(), want->GetBitsPerPixel());
        const MCImageHeader& g = *got->GetHeader();
        const MCImageHeader& w = *want->GetHeader();
        EXPECT_EQ(g.windowCentre, w.windowCentre);
        EXPECT_EQ(g.windowWidth, w.windowWidth);
        EXPECT_EQ(g.minValue, w.minValue);
        EXPECT_EQ(g.maxValue, w.maxValue);
        EXPECT_EQ(g.paletteCount, w.paletteCount);
        const std::size_t bytes = std::size_t(want->GetWidth()) * std::size_t(want->GetHeight())
            * std::size_t(want->GetBitsPerPixel() / 8);
        EXPECT_EQ(std::memcmp(got->GetPixels(), want->GetPixels(), bytes), 0);
    }
}

// Frame k's pixels are the values the native cine was written with.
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
} // namespace

TEST_F(MultiFrameLoad, FramesDecodedOnSeveralThreadsAreWhatOneThreadGives)
{
    const QString j2k = Converted("j2k.dcm", "--j2k");
    ASSERT_FALSE(j2k.isEmpty());
    multiframe::CineShape tall;
    tall.aspect = "2\\1";
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"native, frames read straight into their images", Native("native.dcm")},
        {"JPEG 2000 (gdcmconv --j2k)", j2k},
        {"JPEG 2000, one frame's stream wiped", Wiped("wiped.dcm", j2k, kWiped)},
        {"RLE (gdcmconv --rle)", Converted("rle.dcm", "--rle")},
        {"JPEG 2000, pixels twice as high as wide", Converted("tall.dcm", "--j2k", tall)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        for (int threads : {1, 3, 0}) {
            SCOPED_TRACE(threads);
            MCImageSeries series;
            series.SetLoaderThreads(threads);
            ASSERT_TRUE(series.LoadFile(c.path));
            ExpectAsOpenedOnOneThread(series, c.path);
        }
    }
    // The independent reference: the values the cine was written with (JPEG 2000 is lossless here).
    MCImageSeries series;
    ASSERT_TRUE(series.LoadFile(cases[2].path));
    for (int k = 0; k < kFrames; ++k) {
        if (k == kWiped)
            EXPECT_EQ(ImageOf(series.GetFrameStateAt(std::size_t(k))), nullptr);
        else
            ExpectWrittenValues(ImageOf(series.GetFrameStateAt(std::size_t(k))), k);
    }
    // The frame that failed is a blank of the file's size, the others shown.
    const MCFrameState* blank = series.GetFrameStateAt(kWiped);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetImageWidth(), kSide);
    EXPECT_TRUE(messages.shown.empty());
}

// A cine of 16-bit palette colour whose tables hold 65536 entries (300 frames of 64 x 64 in
// 2.85 MB) loads whole, on one thread or several, with frame 0 read apart for a window or not: its
// frames keep their stored values and all share the file's one colour table, which maps them
// through the tables' high bytes.
TEST_F(MultiFrameLoad, APaletteCineOfLargeTablesLoadsWithOneTableForAllItsFrames)
{
    constexpr std::uint32_t kPaletteFrames = 300;
    const QString path = dir.filePath("palette.dcm");
    ASSERT_TRUE(multiframe::WriteFile(path, crafted::PaletteCineFile(kPaletteFrames, kSide)));
    const std::pair<bool, int> loads[] = {{false, 1}, {false, 3}, {false, 0}, {true, 1}, {true, 3}, {true, 0}};
    for (const auto& [firstApart, threads] : loads) {
        SCOPED_TRACE(testing::Message() << threads << " threads" << (firstApart ? ", frame 0 read apart" : ""));
        MCImageSeries series;
        series.SetLoaderThreads(threads);
        int firstOut = 0;  // frame 0 goes out once, as its own read gave it
        if (firstApart) {
            MCImageSeries::LoadObserver observer;
            observer.firstFrame = [&](const MCFrameState& first) {
                ++firstOut;
                EXPECT_NE(ImageOf(&first), nullptr);
            };
            series.SetLoadObserver(observer);
        }
        ASSERT_TRUE(series.LoadFile(path));
        EXPECT_EQ(firstOut, firstApart ? 1 : 0);
        ASSERT_EQ(series.GetFrameCount(), kPaletteFrames);
        const MCImage* first = ImageOf(series.GetFrameStateAt(0));
        ASSERT_NE(first, nullptr);
        const MCPalette& shared = first->GetBlock()->palette;
        ASSERT_EQ(shared.size(), 65536u * 4);
        for (std::uint32_t k = 0; k < kPaletteFrames; ++k) {
            SCOPED_TRACE(k);
            const MCImage* image = ImageOf(series.GetFrameStateAt(k));
            ASSERT_NE(image, nullptr);
            const MCImageBlock& b = *image->GetBlock();
            EXPECT_TRUE(b.palette.SharesWith(shared));
            const std::uint32_t p = (k * 37) % (kSide * kSide);
            const std::uint16_t v = std::uint16_t(b.pixels[2 * p] | (b.pixels[2 * p + 1] << 8));
            ASSERT_EQ(v, crafted::PaletteCineValue(k, p));
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(b.palette[4 * std::size_t(v) + std::size_t(c)], crafted::PaletteCineEntry(c, v) >> 8) << c;
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MultiFrameLoad, EachFrameIsDecodedOnceAFailingOneToo)
{
    const QString wiped = Wiped("wiped.dcm", Converted("j2k.dcm", "--j2k"), kWiped);
    ASSERT_FALSE(wiped.isEmpty());
    {
        multiframe::DecodeCounter counter(kFrames);
        MCImageSeries series;
        ASSERT_TRUE(series.LoadFile(wiped));
        ASSERT_EQ(series.GetFrameCount(), std::uint32_t(kFrames));
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(counter.Count(std::size_t(k)), 1) << "frame " << k;
        EXPECT_TRUE(series.GetFile(0)->IsFrameFailed(kWiped));
    }
    // A folder's series: alone (its frames shared among the threads), and beside a copy of itself.
    for (int copies : {1, 2}) {
        SCOPED_TRACE(copies);
        multiframe::DecodeCounter counter(kFrames);
        QTemporaryDir folder;
        for (int c = 0; c < copies; ++c)
            ASSERT_TRUE(QFile::copy(wiped, folder.filePath(QStringLiteral("f%1.dcm").arg(c))));
        MCImageSeries series;
        CDicomDir& tree = series.GetDicomDir();
        tree.ImportFolder(folder.path(), false, QString());
        ASSERT_EQ(tree.GetPatientCount(), 1u);
        ASSERT_TRUE(series.LoadFromDicomdir(0, 0, 0, nullptr));
        ASSERT_EQ(series.GetFrameCount(), std::uint32_t(kFrames * copies));
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(counter.Count(std::size_t(k)), copies) << "frame " << k;
    }
    // With a window waiting for frame 0, which is read apart: it goes out once when it decodes, and
    // is decoded once, also when it fails.
    const QString j2k = Converted("j2k.dcm", "--j2k");
    for (int failing : {kWiped, 0}) {
        SCOPED_TRACE(testing::Message() << "frame " << failing << " fails");
        const QString path = Wiped(QStringLiteral("wiped%1.dcm").arg(failing), j2k, failing);
        ASSERT_FALSE(path.isEmpty());
        multiframe::DecodeCounter counter(kFrames);
        int firstOut = 0;
        MCImageSeries series;
        series.SetLoaderThreads(3);
        MCImageSeries::LoadObserver observer;
        observer.firstFrame = [&](const MCFrameState& first) {
            ++firstOut;
            ExpectWrittenValues(ImageOf(&first), 0);
        };
        series.SetLoadObserver(observer);
        ASSERT_TRUE(series.LoadFile(path));
        ASSERT_EQ(series.GetFrameCount(), std::uint32_t(kFrames));
        EXPECT_EQ(firstOut, failing == 0 ? 0 : 1);
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(counter.Count(std::size_t(k)), 1) << "frame " << k;
        EXPECT_TRUE(series.GetFile(0)->IsFrameFailed(std::uint32_t(failing)));
    }
}

TEST_F(MultiFrameLoad, GivingTheLoadUpStopsItBetweenFrames)
{
    const QString j2k = Converted("j2k.dcm", "--j2k");
    ASSERT_FALSE(j2k.isEmpty());
    // Frames from 4 on wait until the load was given up: the threads then end the frames they hold
    // and start no other.
    multiframe::DecodeCounter counter(kFrames, 4);
    std::atomic<bool> givenUp{false};
    MCImageSeries series;
    series.SetLoaderThreads(3);
    MCImageSeries::LoadObserver observer;
    bool firstSeen = false;
    observer.firstFrame = [&](const MCFrameState& first) { firstSeen = ImageOf(&first) != nullptr; };
    observer.abandon = [&] {
        if (counter.Total() < 4)
            return false;
        givenUp = true;
        return true;
    };
    series.SetLoadObserver(observer);
    EXPECT_FALSE(series.LoadFile(j2k));
    // The held frames go once the load is back: each thread ends the one it holds.
    counter.Release();
    EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
    EXPECT_TRUE(givenUp);
    EXPECT_TRUE(series.WasCancelled());
    EXPECT_TRUE(firstSeen);
    EXPECT_EQ(series.GetFrameCount(), 0u);
    EXPECT_EQ(series.GetFileCount(), 0u);
    // The threads ended the frames they held and took no other.
    EXPECT_LE(counter.MostOnOneThread(4), 1);
    EXPECT_LT(counter.Total(), kFrames);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MultiFrameLoad, GivingAFolderLoadUpStopsItsFilesBetweenFrames)
{
    const QString j2k = Converted("j2k.dcm", "--j2k");
    ASSERT_FALSE(j2k.isEmpty());
    for (int copies : {1, 2}) {
        SCOPED_TRACE(copies);
        QTemporaryDir folder;
        for (int c = 0; c < copies; ++c)
            ASSERT_TRUE(QFile::copy(j2k, folder.filePath(QStringLiteral("f%1.dcm").arg(c))));
        multiframe::DecodeCounter counter(kFrames, 3);
        MCImageSeries series;
        series.SetLoaderThreads(2);
        CDicomDir& tree = series.GetDicomDir();
        tree.ImportFolder(folder.path(), false, QString());
        ASSERT_EQ(tree.GetPatientCount(), 1u);
        MCImageSeries::LoadObserver observer;
        observer.abandon = [&] { return counter.Total() >= 3; };
        series.SetLoadObserver(observer);
        EXPECT_FALSE(series.LoadFromDicomdir(0, 0, 0, nullptr));
        counter.Release();
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        EXPECT_EQ(series.GetFrameCount(), 0u);
        // The threads ended the frames they held and the files' other frames were given up.
        EXPECT_LE(counter.MostOnOneThread(3), 1);
        EXPECT_LT(counter.Total(), kFrames);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// A JPEG frame being decoded when the pool is cancelled stops inside the frame: it is left as never
// decoded, not failed, and decodes when asked again.
TEST_F(MultiFrameLoad, AJpegFrameRunningWhenThePoolIsCancelledIsLeftUndone)
{
    const QString native = Native("cine.native");
    ASSERT_FALSE(native.isEmpty());
    const QString jpeg = dir.filePath("lossless.dcm");
    ASSERT_TRUE(reftools::Run("dcmcjpeg", {"+e1", native, jpeg}));
    CDicomFile file;
    ASSERT_TRUE(file.OpenForFrames(jpeg));
    ASSERT_EQ(file.GetFrameImageCount(), std::uint32_t(kFrames));
    // Frame 2 is held on its way into the decoder until the pool is cancelled.
    multiframe::DecodeCounter counter(kFrames, 2);
    {
        FrameDecodePool pool(file, 1);
        // Frame 2 surely comes; patience only turns a hang into a failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience::kEventMs);
        while (counter.Holding() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(counter.Holding(), 1);
        pool.Cancel();
        counter.Release();
        ASSERT_TRUE(pool.WaitForAll(std::chrono::milliseconds(patience::kEventMs)));
    }
    EXPECT_EQ(counter.Total(), 3);
    for (std::uint32_t k : {0u, 1u}) {
        ASSERT_TRUE(file.HoldsFrame(k));
        ExpectWrittenValues(file.GetFrame(k), int(k));
    }
    EXPECT_FALSE(file.HoldsFrame(2));
    EXPECT_FALSE(file.IsFrameFailed(2));
    std::int32_t lo = 0, hi = 0;
    ASSERT_TRUE(file.DecodeFrameInto(2, lo, hi));
    ExpectWrittenValues(file.GetFrame(2), 2);
}

TEST_F(MultiFrameLoad, FramesHandedOnAsTheyComeGoBackOrAreDecodedAgain)
{
    // Frame kWiped fails; frame kHeld waits until the observer has the frames before it and every
    // frame behind it was decoded: those stay in the file, behind the gap.
    constexpr std::uint32_t kHeld = 20;
    constexpr std::uint32_t kWithheld = 5;
    const QString wiped = Wiped("wiped.dcm", Converted("j2k.dcm", "--j2k"), kWiped);
    ASSERT_FALSE(wiped.isEmpty());
    // The file alone, and a folder holding it alone (a series of one file, which loads the same way).
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(wiped, folder.filePath("wiped.dcm")));
    const struct
    {
        bool fromFolder;
        bool withhold;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& [fromFolder, withhold] : cases) {
        SCOPED_TRACE(fromFolder ? "folder" : "file");
        SCOPED_TRACE(withhold ? "one frame not given back" : "every frame given back");
        multiframe::DecodeCounter counter(kFrames);
        counter.HoldOnly(kHeld);
        std::vector<std::unique_ptr<MCImage>> kept(kFrames);
        // The pixels of each frame handed on, where they lie: a frame given back keeps them there.
        std::vector<const std::uint8_t*> handed(kFrames, nullptr);
        std::uint32_t next = 1;
        bool inOrder = true;
        MCImageSeries series;
        series.SetLoaderThreads(3);
        MCImageSeries::LoadObserver observer;
        observer.firstFrame = [](const MCFrameState&) {};
        observer.framesArrived = [&](std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images) {
            inOrder = inOrder && from == next;
            for (std::size_t k = 0; k < images.size(); ++k) {
                handed[from + k] = images[k] ? images[k]->GetPixels() : nullptr;
                kept[from + k] = std::move(images[k]);
            }
            next = from + std::uint32_t(images.size());
        };
        std::vector<std::uint32_t> asked;
        observer.giveBack = [&](std::uint32_t frame) -> std::unique_ptr<MCImage> {
            asked.push_back(frame);
            if (withhold && frame == kWithheld)
                return nullptr;
            return std::move(kept[frame]);
        };
        series.SetLoadObserver(observer);
        MCImageSeries::SetFramesStepHook([&](std::uint32_t tried) {
            if (next >= kHeld && tried + 1 >= std::uint32_t(kFrames))
                counter.Release();
        });
        if (fromFolder) {
            series.GetDicomDir().ImportFolder(folder.path(), false, QString());
            ASSERT_TRUE(series.LoadFromDicomdir(0, 0, 0, nullptr));
        } else {
            ASSERT_TRUE(series.LoadFile(wiped));
        }
        MCImageSeries::SetFramesStepHook({});
        // The frames before the held ones came in order, the failed one as none, and each was asked back.
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(next, kHeld);
        EXPECT_EQ(handed[kWiped], nullptr);
        ASSERT_EQ(asked.size(), std::size_t(kHeld - 1));
        for (std::uint32_t k = 1; k < kHeld; ++k)
            EXPECT_EQ(asked[k - 1], k);
        // A frame given back is the image shown, not decoded again; one withheld is decoded again.
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            SCOPED_TRACE(k);
            const bool again = withhold && k == kWithheld;
            EXPECT_EQ(counter.Count(k), again ? 2 : 1);
            if (k > 0 && k < kHeld && k != kWiped && !again) {
                ASSERT_NE(ImageOf(series.GetFrameStateAt(k)), nullptr);
                EXPECT_EQ(ImageOf(series.GetFrameStateAt(k))->GetPixels(), handed[k]);
            }
            if (k == kWiped)
                EXPECT_EQ(ImageOf(series.GetFrameStateAt(k)), nullptr);
            else
                ExpectWrittenValues(ImageOf(series.GetFrameStateAt(k)), int(k));
        }
        if (!withhold)
            ExpectAsOpenedOnOneThread(series, wiped);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// Each decode waits until another is under way beside it (which releases it): a pool that decodes
// the frames of one file on one thread fails here instead of passing.
TEST_F(MultiFrameLoad, TheFramesOfOneFileAreDecodedOnSeveralThreadsAtOnce)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core";
    const QString j2k = Converted("j2k.dcm", "--j2k");
    ASSERT_FALSE(j2k.isEmpty());
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool together = false;
    bool gaveUp = false;  // one decode waited in vain: the check fails rather than hang
    FrameDecodePool::SetDecodeHook([&](std::uint32_t) {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        if (!together && !gaveUp
            && !changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return inside >= 2 || together; }))
            gaveUp = true;
        together = together || inside >= 2;
        --inside;
    });
    MCImageSeries series;  // threads as the program has them: one per core
    const bool loaded = series.LoadFile(j2k);
    FrameDecodePool::SetDecodeHook({});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(together);
    EXPECT_FALSE(gaveUp);
    ExpectAsOpenedOnOneThread(series, j2k);
}

// Given up while the file is read (its read held past frame 0's bytes): the read stops at its
// next piece, nothing is decoded, and the work left behind ends.
TEST_F(MultiFrameLoad, GivingTheLoadUpDuringTheReadStopsTheRead)
{
    constexpr int kBigFrames = 24;
    constexpr int kBigSide = 256;
    const QString grey = Native("grey.dcm", {kBigFrames, kBigSide, {}});
    const QString colour = dir.filePath("colour.dcm");
    ASSERT_TRUE(multiframe::WriteFile(colour, multiframe::NativeColourCine(kBigFrames, kBigSide)));
    const struct
    {
        const char* name;
        QString path;
        std::uint64_t frameBytes;
    } cases[] = {
        {"16-bit grey, read straight into the frames", grey, kBigSide * kBigSide * 2},
        {"8-bit colour, read whole", colour, kBigSide * kBigSide * 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t fileSize = std::uint64_t(QFileInfo(c.path).size());
        const std::uint64_t frame0End = fileSize - (kBigFrames - 1) * c.frameBytes;
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
        bool timedOut = false;
        int piecesAfter = 0;
        CDicomFile::SetReadHook([&](std::uint64_t, std::uint64_t to, bool preview) {
            std::unique_lock lock(mutex);
            if (preview || to <= frame0End)
                return;
            if (released) {
                ++piecesAfter;
                return;
            }
            holding = true;
            // Should the load never be given up, the read goes on once patience is out, and the test fails.
            if (!changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return released; })) {
                released = true;
                timedOut = true;
            }
        });
        multiframe::DecodeCounter counter(kBigFrames);
        MCImageSeries series;
        MCImageSeries::LoadObserver observer;
        observer.abandon = [&] {
            std::lock_guard lock(mutex);
            return holding;
        };
        series.SetLoadObserver(observer);
        EXPECT_FALSE(series.LoadFile(c.path));
        EXPECT_TRUE(series.WasCancelled());
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        CDicomFile::SetReadHook({});
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(piecesAfter, 0);
        EXPECT_EQ(counter.Total(), 0);
        EXPECT_EQ(series.GetFrameCount(), 0u);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// Frame 0's own read ends before the load starts waiting on the reads (a busy machine, a small
// file): frame 0 still goes out while the whole file is read (that read is held until it does),
// and the frames after it then join as they come (those from kHeldFrom on held until they did).
TEST_F(MultiFrameLoad, FrameZeroGoesOutWhenItsReadEndsBeforeTheLoadWaitsForIt)
{
    constexpr std::uint32_t kHeldFrom = 10;
    const QString j2k = Converted("j2k.dcm", "--j2k");
    ASSERT_FALSE(j2k.isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(j2k, folder.filePath("j2k.dcm")));
    for (const bool fromFolder : {false, true}) {
        SCOPED_TRACE(fromFolder ? "folder" : "file");
        std::mutex mutex;
        std::condition_variable changed;
        // Guarded by mutex.
        bool firstReadEnded = false;
        bool readReleased = false;
        int wholeReadPieces = 0;
        bool endedInVain = false;
        bool readHeldInVain = false;
        // The whole file's read, on its own thread (the header read before the load is this
        // thread's), waits at its first piece until frame 0 went out (or the load was seen going
        // on without it), so frame 0 surely goes out while the file is read.
        const std::thread::id windowThread = std::this_thread::get_id();
        CDicomFile::SetReadHook([&](std::uint64_t, std::uint64_t, bool preview) {
            if (preview || std::this_thread::get_id() == windowThread)
                return;
            std::unique_lock lock(mutex);
            ++wholeReadPieces;
            if (!changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return readReleased; }))
                readReleased = readHeldInVain = true;
        });
        const auto releaseRead = [&] {
            std::lock_guard lock(mutex);
            readReleased = true;
            changed.notify_all();
        };
        bool awaiting = false;  // the load has started waiting on the reads
        MultiFrameLoader::SetReadStepHook([&](MultiFrameLoader::ReadStep step) {
            std::unique_lock lock(mutex);
            if (step == MultiFrameLoader::ReadStep::FirstReadEnded) {
                firstReadEnded = true;
                changed.notify_all();
                return;
            }
            endedInVain = !changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return firstReadEnded; });
            awaiting = true;
        });
        multiframe::DecodeCounter counter(kFrames, kHeldFrom);
        bool firstSeen = false;
        int firstOut = 0;
        bool firstWhileRead = false;
        bool lookedWithoutFirst = false;
        bool joined = false;
        std::uint32_t next = 1;
        bool inOrder = true;
        MCImageSeries series;
        series.SetLoaderThreads(3);
        MCImageSeries::LoadObserver observer;
        observer.firstFrame = [&](const MCFrameState& first) {
            firstSeen = true;
            ++firstOut;
            {
                std::lock_guard lock(mutex);
                firstWhileRead = !readReleased;
            }
            ExpectWrittenValues(ImageOf(&first), 0);
            releaseRead();
        };
        observer.framesArrived = [&](std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images) {
            inOrder = inOrder && from == next;
            next = from + std::uint32_t(images.size());
        };
        series.SetLoadObserver(observer);
        // The load looks at the events while it waits on the reads: once it waits, frame 0 has gone
        // out before any look. Should it not, the read goes on and the test fails rather than hangs.
        FakeProgressRecord looks;
        looks.onPump = [&] {
            if (awaiting && !firstSeen && !lookedWithoutFirst) {
                lookedWithoutFirst = true;
                releaseRead();
            }
        };
        SetProgressFactory([&](ProgressKind kind) {
            auto record = std::make_shared<FakeProgressRecord>(looks);
            record->kind = kind;
            return std::make_unique<FakeProgress>(record);
        });
        // Frames 1 to kHeldFrom - 1 joined while the others were held; a load that never handed
        // frame 0 out never hands a frame on, so the held frames then go at its first step.
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            joined = joined || (firstSeen && next >= kHeldFrom);
            if (joined || !firstSeen)
                counter.Release();
        });
        bool loaded = false;
        if (fromFolder) {
            series.GetDicomDir().ImportFolder(folder.path(), false, QString());
            loaded = series.LoadFromDicomdir(0, 0, 0, nullptr);
        } else {
            loaded = series.LoadFile(j2k);
        }
        releaseRead();
        MCImageSeries::SetFramesStepHook({});
        SetProgressFactory({});
        MultiFrameLoader::SetReadStepHook({});
        CDicomFile::SetReadHook({});
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(endedInVain) << "frame 0's own read never said it ended";
        {
            std::lock_guard lock(mutex);
            // The whole read was held, so frame 0's going out came before it ended.
            EXPECT_GT(wholeReadPieces, 0);
            EXPECT_FALSE(readHeldInVain) << "the whole read was held until patience ran out";
        }
        EXPECT_TRUE(firstSeen);
        // Once, and decoded once: its own read's frame is the file's.
        EXPECT_EQ(firstOut, 1);
        EXPECT_EQ(counter.Count(0), 1);
        EXPECT_TRUE(firstWhileRead);
        EXPECT_FALSE(lookedWithoutFirst);
        EXPECT_TRUE(joined) << "frames handed on up to " << next;
        EXPECT_TRUE(inOrder);
        ASSERT_EQ(series.GetFrameCount(), std::uint32_t(kFrames));
        for (std::uint32_t k : {0u, 1u, kHeldFrom, std::uint32_t(kFrames - 1)})
            ExpectWrittenValues(ImageOf(series.GetFrameStateAt(k)), int(k));
    }
    EXPECT_TRUE(messages.shown.empty());
}
