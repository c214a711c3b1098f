// What a load holds as its weighing counts it: JPEG 2000 frames decode no more at once than the
// weighing counted decoders for, whatever the cores; a non-pixel value of any size is held once by
// the file and every header copy the document keeps, and the figure counts it and its element;
// native 8-bit frames go straight into their images, never beside a copy of the whole pixel element.
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/PeakHeapBytes.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/FrameDecodePool.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/MCImage.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <string>
#include <mutex>
#include <vector>

namespace
{
constexpr uint64_t kMiB = uint64_t(1) << 20;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

#if !defined(ORLINVIEW_COUNTS_ALLOCATIONS)
// A field of this process's status in bytes ("VmRSS:", "VmHWM:"); 0 when unread.
uint64_t StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string wanted(key);
    while (std::getline(status, line))
        if (line.rfind(wanted, 0) == 0)
            return std::stoull(line.substr(wanted.size())) * 1024;
    return 0;
}

uint64_t ResidentKiB()
{
    return StatusBytes("VmRSS:") / 1024;
}
#endif

// Holds every decoding thread at its first frame until let go; counts those that came, and the
// threads each decode of `file` was given.
struct HeldDecodes
{
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t entered = 0;
    bool letGo = false;
    std::vector<int> threadsEach;

    explicit HeldDecodes(const CDicomFile& file)
    {
        FrameDecodePool::SetDecodeHook([this, &file](uint32_t) {
            std::unique_lock lock(mutex);
            threadsEach.push_back(file.GetDecodeThreads());
            ++entered;
            changed.notify_all();
            changed.wait(lock, [&] { return letGo; });
        });
    }
    ~HeldDecodes()
    {
        LetGo();
        FrameDecodePool::SetDecodeHook(nullptr);
    }
    void WaitFor(uint32_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    void LetGo()
    {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};
} // namespace

// Eight 1024 x 1024 frames: 1 MiB kept each, and a decoder at work holds the library's 32-bit
// samples (4 MiB); the frame is decoded straight into its image. The file's bytes answer for
// 8 MiB and 2,048 bytes decoded for each of its bytes; padded to answer for one, two or every
// decoder.
TEST(LoadMemory, JpegTwoThousandFramesDecodeNoMoreAtOnceThanTheWeighingCounted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kFrames = 8;
    constexpr uint64_t kKept = kFrames * kMiB;
    constexpr uint64_t kDecoder = 4 * kMiB;
    const uint32_t cores = uint32_t(std::clamp(QThread::idealThreadCount(), 1, 16));
    const struct
    {
        const char* name;
        qsizetype bytes;
        uint32_t atOnce;
    } cases[] = {
        // 12 MiB fit (8 MiB + 2,048 bytes), 16 MiB do not (8 MiB + 4,096 bytes), 20 MiB need 6,144.
        {"room for one decoder", 3800, 1},
        {"room for two", 5000, std::min(2u, cores)},
        {"room for every core", 40000, std::min(kFrames, cores)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("frames.dcm"));
        const QByteArray bytes = crafted::EncodedJpeg2000FramesFile(1024, kFrames, 8, c.bytes);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_LE(std::abs(bytes.size() - c.bytes), 2);
        ASSERT_TRUE(WriteBytes(path, bytes));
        CDicomFile file;
        ASSERT_TRUE(file.OpenForFrames(path));
        ASSERT_EQ(file.GetFrameImageCount(), kFrames);
        EXPECT_EQ(file.GetFramesDecodedAtOnce(), c.atOnce);
        EXPECT_EQ(file.GetDecodedBytes(), kKept + c.atOnce * kDecoder);
        EXPECT_TRUE(FileAnswersForDecoded(file.GetDecodedBytes(), uint64_t(bytes.size())));
        if (c.atOnce < std::min(kFrames, cores)) {
            EXPECT_FALSE(FileAnswersForDecoded(kKept + (c.atOnce + 1) * kDecoder, uint64_t(bytes.size())));
        }

        HeldDecodes held(file);
        FrameDecodePool pool(file, 0);
        const std::size_t threads = pool.ThreadCount();
        EXPECT_EQ(threads, c.atOnce);
        if (threads != 0 && threads <= kFrames) {
            // Each thread's first frame is held: all of them decode at once.
            held.WaitFor(uint32_t(threads));
            EXPECT_EQ(pool.MostAtOnce(), threads);
        }
        held.LetGo();
        ASSERT_TRUE(pool.WaitForAll(std::chrono::hours(1)));
        EXPECT_LE(pool.MostAtOnce(), c.atOnce);
        EXPECT_EQ(pool.TriedCount(), kFrames);
        // The decoders share the cores out: fewer at once than cores, each frame's decode gets the
        // cores the others leave; one a core, each decodes on its own.
        const int wanted = std::max(1, QThread::idealThreadCount());
        const int each = int(c.atOnce) < wanted ? wanted / int(c.atOnce) : 1;
        EXPECT_EQ(held.threadsEach, std::vector<int>(kFrames, each));
        file.FinishFrames(pool.Finish());
        for (uint32_t k = 0; k < kFrames; ++k)
            EXPECT_TRUE(file.HoldsFrame(k)) << k;
    }
}

// A 6 MiB private value beside a 16 x 16 frame, opened into a document: the memory figure counts
// it, the file, the header copy its frames keep (packed) and the series' two header copies hold
// the one buffer, and the open never holds it more than once beside the file's read; a copy
// written to gets bytes of its own.
TEST(LoadMemory, ALargeValueIsHeldOnceByTheFileAndItsHeaderCopies)
{
    ScopedServices services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kValue = 6 * 1024 * 1024;
    QByteArray value(kValue, '\0');
    for (qsizetype i = 0; i < value.size(); ++i)
        value[i] = char(i * 7 + i / 4096);
    crafted::Stream s = crafted::ImageModule(16, 16, 16, 12, 1);
    s.Element(0x0029, 0x0010, "LO", "PRIVATE");
    s.Header(0x0029, 0x1010, "OB", kValue).Raw(value);
    s.Header(0x7FE0, 0x0010, "OW", 16 * 16 * 2).Raw(QByteArray(16 * 16 * 2, '\x01'));
    const QString path = dir.filePath(QStringLiteral("blob.dcm"));
    ASSERT_TRUE(WriteBytes(path, crafted::Part10(crafted::kExplicitLE, s.bytes)));
    // The memory figure counts the value: the same file without it is weighed at that much less.
    crafted::Stream bare = crafted::ImageModule(16, 16, 16, 12, 1);
    bare.Element(0x0029, 0x0010, "LO", "PRIVATE");
    bare.Header(0x7FE0, 0x0010, "OW", 16 * 16 * 2).Raw(QByteArray(16 * 16 * 2, '\x01'));
    const QString barePath = dir.filePath(QStringLiteral("bare.dcm"));
    ASSERT_TRUE(WriteBytes(barePath, crafted::Part10(crafted::kExplicitLE, bare.bytes)));
    // Its bytes and the count of holders ahead of them, and its element's share.
    EXPECT_GE(CDicomFile::WeighedEstimateOf(path), CDicomFile::WeighedEstimateOf(barePath) + kValue + 16);
    EXPECT_LE(CDicomFile::WeighedEstimateOf(path), CDicomFile::WeighedEstimateOf(barePath) + kValue + 16 + 1024);

    MCImageSeries series;
    bool loaded = false;
    const std::optional<uint64_t> peak = heap::PeakBytesDuring([&] { loaded = series.LoadFile(path); });
    ASSERT_TRUE(loaded);
    const CDicomFile* holders[] = {series.GetFile(0), series.GetFileCopy(0), series.GetSeriesHeader(),
                                   series.GetSeriesHeader2()};
    const uint8_t* first = nullptr;
    for (const CDicomFile* holder : holders) {
        ASSERT_NE(holder, nullptr);
        const CDicomTag* tag = holder->FindTag(0x0029, 0x1010);
        ASSERT_NE(tag, nullptr);
        const uint8_t* bytes = static_cast<const CDicomTag*>(tag)->GetValue();
        ASSERT_TRUE(tag->GetValueView().toByteArray() == value);
        if (first == nullptr)
            first = bytes;
        EXPECT_EQ(bytes, first);
    }
    // Counted where the allocations can be (AddressSanitizer's hooks): the value, and what the
    // read holds of the file in passing; four copies would be twice that.
    if (peak) {
        EXPECT_GE(*peak, uint64_t(kValue));
        EXPECT_LT(*peak, 2 * uint64_t(kValue) + kValue / 2);
    }

    CDicomTag* copy = series.GetSeriesHeader2()->FindTag(0x0029, 0x1010);
    ASSERT_NE(copy, nullptr);
    copy->GetValue()[0] = char(value[0] + 1);
    EXPECT_NE(static_cast<const CDicomTag*>(copy)->GetValue(), first);
    EXPECT_TRUE(series.GetFile(0)->FindTag(0x0029, 0x1010)->GetValueView().toByteArray() == value);
    EXPECT_EQ(uint8_t(copy->GetValueView()[0]), uint8_t(value[0] + 1));
}

// The memory figure counts a value's bytes once it no longer fits in its element's own 24 bytes
// (an odd length padded to even, and the 16 bytes that count its holders), whatever its size:
// files that differ only in one private value's length differ in their figure by that.
TEST(LoadMemory, TheFigureCountsEveryValueBeyondItsElementsRoom)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto weigh = [&](uint32_t length) {
        const QString path = dir.filePath(QStringLiteral("value-%1.dcm").arg(length));
        return WriteBytes(path, crafted::PrivateValuesFile(1, length)) ? CDicomFile::WeighedEstimateOf(path) : 0;
    };
    const uint64_t empty = weigh(0);
    ASSERT_GT(empty, 0u);
    const auto held = [](uint64_t length) {
        const uint64_t padded = length + (length & 1);
        return padded > 24 ? padded + 16 : 0;
    };
    for (const uint32_t length : {2u, 23u, 24u, 25u, 26u, 1022u, 1023u, 1024u, 1025u, 2048u, 4094u, 4095u, 4096u,
                                  65536u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(weigh(length) - empty, held(length));
    }
}

namespace
{
// The most the process held at once while work ran and what it holds after, beyond what it held
// before: heap bytes where AddressSanitizer's hooks count them (nothing said of what stays), resident
// memory otherwise (the C library's free pages handed back first, the peak set back to now).
struct Held
{
    uint64_t peak = 0;
    std::optional<uint64_t> kept;
};

Held HeldBy(const std::function<void()>& work)
{
    Held held;
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
    held.peak = heap::PeakBytesDuring(work).value_or(0);
#else
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t before = StatusBytes("VmRSS:");
    work();
    const uint64_t peak = StatusBytes("VmHWM:");
    const uint64_t after = StatusBytes("VmRSS:");
    held.peak = peak > before ? peak - before : 0;
    held.kept = after > before ? after - before : 0;
#endif
    return held;
}
} // namespace

// About 20 MB of private values of each size around an element's room, the old 1 KiB count of the
// figure and the old 4 KiB sharing, and 200,000 of two bytes, opened as the program opens a file:
// the file, the header copy its frames keep and the series' two headers hold each value's one
// buffer, and the open holds no more at its peak, nor after, than its memory figure and a margin
// (a copy of the values, or elements held as objects in every header, is beyond it).
TEST(LoadMemory, ValuesOfEverySizeAreHeldOnceAsTheFigureCountsThem)
{
    ScopedServices services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint64_t kMargin = 12 * kMiB;
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
    constexpr uint32_t kFewer = 4;  // the sanitizers' build is slower; its heap count is exact
#else
    constexpr uint32_t kFewer = 1;
#endif
    const struct
    {
        uint32_t count, bytes;
    } cases[] = {{200000 / kFewer, 2}, {20000 / kFewer, 26}, {20000 / kFewer, 1022}, {20000 / kFewer, 1024},
                 {5000 / kFewer, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " values of " + std::to_string(c.bytes) + " bytes");
        const QString path = dir.filePath(QStringLiteral("values.dcm"));
        ASSERT_TRUE(WriteBytes(path, crafted::PrivateValuesFile(c.count, c.bytes)));
        const uint64_t figure = CDicomFile::WeighedEstimateOf(path);
        auto document = std::make_unique<COrlinDICOMDoc>();
        bool opened = false;
        const Held held = HeldBy([&] { opened = document->OnOpenDocument(path); });
        ASSERT_TRUE(opened);
        EXPECT_LE(held.peak, figure + kMargin) << held.peak / kMiB << " MiB against " << figure / kMiB;
        if (held.kept) {
            EXPECT_LE(*held.kept, figure + kMargin) << *held.kept / kMiB << " MiB against " << figure / kMiB;
        }
        const MCImageSeries& series = document->GetSeries();
        const CDicomFile* holders[] = {series.GetFile(0), series.GetFileCopy(0), series.GetSeriesHeader(),
                                       series.GetSeriesHeader2()};
        for (const uint32_t k : {0u, c.count / 2, c.count - 1}) {
            const auto group = uint16_t(0x0029 + 2 * (k >> 8));
            const auto element = uint16_t(0x1000 + (k & 0xFF));
            const uint8_t* first = nullptr;
            for (const CDicomFile* holder : holders) {
                ASSERT_NE(holder, nullptr);
                const CDicomTag* tag = holder->FindTag(group, element);
                ASSERT_NE(tag, nullptr) << k;
                ASSERT_EQ(tag->GetLength(), c.bytes);
                ASSERT_EQ(uint8_t(tag->GetValueView()[0]), uint8_t(k & 0xFF));
                if (c.bytes <= 24)
                    continue;  // in the element itself
                if (first == nullptr)
                    first = tag->GetValue();
                EXPECT_EQ(tag->GetValue(), first) << k;
            }
        }
    }
}

// Twenty native 8-bit frames of 512 x 512 (5 MiB) of 7 stored bits: every frame as stored, masked
// to its bits, and the open holds neither the pixel element nor copies of frames beside them.
TEST(LoadMemory, NativeByteFramesGoStraightIntoTheirImages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kSide = 512, kFrames = 20;
    constexpr uint64_t kFrameBytes = uint64_t(kSide) * kSide;
    QByteArray pixels(qsizetype(kFrameBytes * kFrames), '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char((i * 13 + i / qsizetype(kFrameBytes)) & 0xFF);
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 7, kFrames);
    s.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
    const QString path = dir.filePath(QStringLiteral("bytes.dcm"));
    ASSERT_TRUE(WriteBytes(path, crafted::Part10(crafted::kExplicitLE, s.bytes)));

    CDicomFile file;
    bool opened = false;
    std::atomic<uint32_t> copied{0};
    const CDicomFile::FrameDecodeHook previous =
        CDicomFile::SetFrameDecodeHook([&](uint32_t) { copied.fetch_add(1, std::memory_order_relaxed); });
    const std::optional<uint64_t> peak = heap::PeakBytesDuring([&] {
        opened = file.Open(path, true);
        for (uint32_t k = 0; opened && k < kFrames; ++k)
            opened = file.GetFrame(k) != nullptr;
    });
    CDicomFile::SetFrameDecodeHook(previous);
    ASSERT_TRUE(opened);
    ASSERT_EQ(file.GetFrameImageCount(), kFrames);
    // No frame was taken out of a stored copy of its bytes: each came straight from the file.
    EXPECT_EQ(copied.load(), 0u);
    for (uint32_t k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        const MCImage* image = file.GetFrame(k);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetBitsPerPixel(), 8);
        ASSERT_EQ(uint64_t(image->GetBlockSize()) >= kFrameBytes, true);
        const uint8_t* got = image->GetPixels();
        const auto* stored = reinterpret_cast<const uint8_t*>(pixels.constData()) + k * kFrameBytes;
        uint64_t wrong = 0;
        for (uint64_t i = 0; i < kFrameBytes; ++i)
            wrong += got[i] != (stored[i] & 0x7F) ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
    }
    // The frames (5 MiB), and no copy of the element or of a frame's bytes beyond a few frames.
    if (peak) {
        EXPECT_LT(*peak, kFrameBytes * kFrames + 4 * kFrameBytes);
    }
}

// Sixteen RLE frames of 2048 x 2048 (4 MiB each decoded) decoded by the pool on every core: once
// the load is finished, what the process holds beyond the frames is no more than a frame or two,
// though every thread decoded frames into stored frames of its own. Resident memory is the C
// library's; under AddressSanitizer its own allocator holds freed memory back on purpose, so this
// is looked at only in builds without it.
TEST(LoadMemory, TheDecodingThreadsGiveTheirMemoryBackWhenTheLoadIsFinished)
{
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kSide = 2048, kFrames = 16;
    constexpr uint64_t kFrameBytes = uint64_t(kSide) * kSide;
    std::vector<uint8_t> plane(kFrameBytes);
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 8, kFrames);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    for (uint32_t k = 0; k < kFrames; ++k) {
        for (uint64_t i = 0; i < kFrameBytes; ++i)
            plane[i] = uint8_t((i / kSide + k) / 64);
        const std::vector<uint8_t> fragment = EncodeRleSegments({plane.data()}, kSide, kSide);
        s.Item(uint32_t(fragment.size())).Raw(QByteArray(reinterpret_cast<const char*>(fragment.data()), qsizetype(fragment.size())));
    }
    s.SequenceEnd();
    const QString path = dir.filePath(QStringLiteral("frames-rle.dcm"));
    ASSERT_TRUE(WriteBytes(path, crafted::Part10("1.2.840.10008.1.2.5", s.bytes)));
    plane = std::vector<uint8_t>();

    const uint64_t before = ResidentKiB();
    ASSERT_GT(before, 0u);
    CDicomFile file;
    ASSERT_TRUE(file.OpenForFrames(path));
    {
        FrameDecodePool pool(file, 8);
        ASSERT_TRUE(pool.WaitForAll(std::chrono::hours(1)));
        file.FinishFrames(pool.Finish());
    }
    for (uint32_t k = 0; k < kFrames; ++k)
        ASSERT_TRUE(file.HoldsFrame(k)) << k;
    const uint64_t grown = (ResidentKiB() - std::min(ResidentKiB(), before)) * 1024;
    EXPECT_LT(grown, kFrames * kFrameBytes + 2 * kFrameBytes) << grown / kMiB << " MiB";
#endif
}
