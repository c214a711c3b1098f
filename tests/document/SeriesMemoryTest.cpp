// What an opened series holds as the process itself counts it (/proc/self): a multi-frame RLE or
// JPEG file holds its frames and little more once loaded, each frame decoded where its image lies
// and the compressed pixel data let go, never a decoded copy beside an image; and a series gives
// its pixel memory back to the system when it closes. Under AddressSanitizer the heap is counted
// through its hooks (its allocator keeps what is freed, so resident memory says little of the
// heap); without it, resident memory is read before the open, after it, and after the close.
#include "common/CraftedFiles.h"
#include "common/AllocatedBytes.h"
#include "common/PeakHeapBytes.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/JpegEncoder.h"
#include "imaging/MCImage.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr uint64_t kMiB = uint64_t(1) << 20;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The value in bytes of a "Name:  123 kB" line of a /proc/self file; empty when it is not there.
std::optional<uint64_t> KiBLine(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stoull(line.substr(name.size() + 1)) * 1024;
    return std::nullopt;
}

// What the process holds in memory now.
uint64_t ResidentBytes()
{
    if (const std::optional<uint64_t> rss = KiBLine("/proc/self/smaps_rollup", "Rss"))
        return *rss;
    return KiBLine("/proc/self/status", "VmRSS").value_or(0);
}

// The most the process held at once since the count was started again; empty where the system
// does not start it again.
bool RestartPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}
[[maybe_unused]] std::optional<uint64_t> PeakResidentBytes()
{
    return KiBLine("/proc/self/status", "VmHWM");
}

// Whether an address lies in any of the process's mappings (/proc/self/maps).
bool Mapped(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream words(line);
        std::string range;
        words >> range;
        const std::size_t dash = range.find('-');
        if (dash == std::string::npos)
            continue;
        const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= start && at < end)
            return true;
    }
    return false;
}

struct SeriesFile
{
    const char* name;
    QByteArray bytes;
    uint32_t frames = 0;
    uint64_t frameBytes = 0;  // each frame's image pixels
    uint64_t firstFragment = 0;  // the first frame's compressed bytes
};

// RLE frames of side x side samples of `bits` (8 or 16): noise, which RLE keeps at about its
// size, or one smooth frame repeated, which it shrinks to little.
SeriesFile RleFrames(const char* name, uint32_t side, uint16_t bits, uint32_t frames, bool noise)
{
    const uint64_t pixels = uint64_t(side) * side;
    std::vector<QByteArray> fragments;
    for (uint32_t k = 0; k < frames; ++k) {
        if (!noise && k > 0) {
            fragments.push_back(fragments.front());
            continue;
        }
        std::vector<uint8_t> low = noise ? crafted::NoiseBytes(pixels, 11 + k) : std::vector<uint8_t>(pixels);
        std::vector<uint8_t> high(pixels);
        for (uint64_t i = 0; i < pixels; ++i) {
            if (!noise)
                low[i] = uint8_t((i / side) / 8);
            high[i] = uint8_t((i / side) % 16);
        }
        std::vector<const uint8_t*> planes;
        if (bits == 16)
            planes.push_back(high.data());
        planes.push_back(low.data());
        fragments.push_back(Bytes(EncodeRleSegments(planes, side, side)));
    }
    return {name, crafted::Part10(crafted::kRle, crafted::ImageModule(side, side, bits, bits == 16 ? 12 : 8, frames).bytes
                                                   + crafted::EncapsulatedFragments(fragments)),
            frames, pixels * (bits / 8), uint64_t(fragments.front().size())};
}

// Lossless JPEG frames of side x side 8-bit noise.
SeriesFile LosslessJpegFrames(const char* name, uint32_t side, uint32_t frames)
{
    const uint64_t pixels = uint64_t(side) * side;
    std::vector<QByteArray> fragments;
    for (uint32_t k = 0; k < frames; ++k) {
        const std::vector<uint8_t> plane = crafted::NoiseBytes(pixels, 31 + k);
        std::vector<uint8_t> stream;
        if (!EncodeJpegStream(plane.data(), int32_t(side), int32_t(side), 8, 0, stream))
            return {name, {}, frames, pixels};
        fragments.push_back(Bytes(stream));
    }
    return {name, crafted::Part10(crafted::kJpegLossless, crafted::ImageModule(side, side, 8, 8, frames).bytes
                                                      + crafted::EncapsulatedFragments(fragments)), frames,
            pixels, uint64_t(fragments.front().size())};
}

// The pixels of each frame's image in an opened document.
std::vector<const uint8_t*> FramePixels(const COrlinDICOMDoc& document)
{
    std::vector<const uint8_t*> pixels;
    const MCImageSeries& series = document.GetSeries();
    for (std::size_t k = 0; k < series.GetFrameStateCount(); ++k) {
        const MCFrameState* state = series.GetFrameStateAt(k);
        const MCImage* image = state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
        pixels.push_back(image ? image->GetPixels() : nullptr);
    }
    return pixels;
}

class SeriesMemory : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Write(const SeriesFile& file)
    {
        const QString path = dir.filePath(QString::fromLatin1(file.name).replace(' ', '-') + ".dcm");
        return WriteBytes(path, file.bytes) ? path : QString();
    }
    // What every open of the process costs once (the decoders' code, the loading threads): a
    // file of the same coding but small frames, opened and closed.
    void OpenOnce(const SeriesFile& like)
    {
        const SeriesFile small = like.bytes.contains("1.2.840.10008.1.2.4.70") ? LosslessJpegFrames("warm", 64, 2)
                                                                               : RleFrames("warm", 64, 16, 2, true);
        const QString path = Write(small);
        ASSERT_FALSE(path.isEmpty());
        COrlinDICOMDoc document;
        ASSERT_TRUE(document.OnOpenDocument(path));
    }

    ScopedServices services;
    // A fixed figure of free memory: the system's own is read through a buffer of a few MiB.
    ScopedMemoryProvider memory{8192.0};
    RecordingMessages messages;
    QTemporaryDir dir;
};
} // namespace

// Frames that come whole out of their fragments: once the load is done the document holds the
// frames and a little for each, never the compressed pixel data beside them nor a decoded copy of
// a frame; while it loads, no more than the file's bytes and the frames, and no decoded frame
// beside an image.
TEST_F(SeriesMemory, AMultiFrameSeriesHoldsItsFramesOnce)
{
    constexpr uint32_t kSide = 2048, kFrames = 2;
    const SeriesFile files[] = {
        RleFrames("RLE 8-bit grey", kSide, 8, kFrames, true),
        RleFrames("RLE 16-bit grey", kSide, 16, kFrames, true),
        LosslessJpegFrames("lossless JPEG 8-bit grey", kSide, kFrames),
    };
    for (const SeriesFile& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_FALSE(file.bytes.isEmpty());
        const QString path = Write(file);
        ASSERT_FALSE(path.isEmpty());
        // The file's bytes are about the frames' own: the pixel data, kept, would show.
        const uint64_t frames = uint64_t(file.frames) * file.frameBytes;
        ASSERT_GT(uint64_t(file.bytes.size()), frames / 2);
        const uint64_t margin = file.frameBytes / 4;
        OpenOnce(file);

        const uint64_t before = ResidentBytes();
        const bool peakRestarted = RestartPeakResident();
        auto document = std::make_unique<COrlinDICOMDoc>();
        bool opened = false;
        const std::optional<uint64_t> peakHeap = heap::PeakBytesDuring([&] { opened = document->OnOpenDocument(path); });
        ASSERT_TRUE(opened);
        ASSERT_EQ(document->GetSeries().GetFrameCount(), file.frames);
        for (const uint8_t* pixels : FramePixels(*document))
            ASSERT_NE(pixels, nullptr);
#if defined(ORLINVIEW_COUNTS_ALLOCATIONS)
        // The frames lie in pixel memory, which the hooks do not see: the heap holds the file's
        // bytes while the frames decode, the first frame's stream once more (read apart for the
        // window's first look), and a little more.
        ASSERT_TRUE(peakHeap.has_value());
        EXPECT_LE(*peakHeap, uint64_t(file.bytes.size()) + file.firstFragment + margin)
            << *peakHeap / 1024 << " KiB at most";
        // Once loaded, neither the compressed pixel data nor a decoded frame is left on the heap.
        const int64_t held = heap::g_held.load();
        EXPECT_LE(held, int64_t(margin)) << held / 1024 << " KiB held";
        (void)before;
        (void)peakRestarted;
#else
        (void)peakHeap;
        (void)margin;
        // The C library keeps an arena's free top of up to 8 MiB for the blocks to come.
        const uint64_t kept = 8 * kMiB;
        const uint64_t after = ResidentBytes();
        EXPECT_LE(after, before + frames + kept) << (after - std::min(after, before)) / 1024 << " KiB more";
        if (peakRestarted) {
            const std::optional<uint64_t> peak = PeakResidentBytes();
            ASSERT_TRUE(peak.has_value());
            EXPECT_LE(*peak, before + frames + uint64_t(file.bytes.size()) + file.firstFragment + kept)
                << (*peak - std::min(*peak, before)) / 1024 << " KiB more at most";
        }
#endif
    }
}

// A series closed gives its frames' memory back to the system: frames of a region each at once,
// frames that share regions too, but for the two most recent regions (of 32 MiB), kept mapped for
// the next frames of their size.
TEST_F(SeriesMemory, ASeriesGivesItsPixelMemoryBackWhenItCloses)
{
    const struct
    {
        SeriesFile file;
        uint64_t keptAfter;  // what may stay mapped after the close
    } cases[] = {
        {RleFrames("frames of 8 MiB", 2048, 16, 4, false), 0},
        {RleFrames("frames of 1 MiB", 1024, 8, 160, false), 64 * kMiB},
    };
    for (const auto& c : cases) {
        const SeriesFile& file = c.file;
        SCOPED_TRACE(file.name);
        const QString path = Write(file);
        ASSERT_FALSE(path.isEmpty());
        const uint64_t frames = uint64_t(file.frames) * file.frameBytes;
        OpenOnce(file);

        const uint64_t before = ResidentBytes();
        auto document = std::make_unique<COrlinDICOMDoc>();
        bool opened = false;
        // AddressSanitizer's allocator keeps what the heap gave out, freed or not, resident, and
        // its shadow of the pixel memory (an eighth of it, written when the regions are poisoned
        // and again when they are unmapped) may stay, for the frames and for the regions kept:
        // both are allowed beside what stays mapped; the mapping list below says the rest.
        const std::optional<uint64_t> asked =
            alloc::BytesAllocatedDuring([&] { opened = document->OnOpenDocument(path); });
        const uint64_t heapKept = asked ? *asked + frames / 4 : 0;
        ASSERT_TRUE(opened);
        ASSERT_EQ(document->GetSeries().GetFrameCount(), file.frames);
        const std::vector<const uint8_t*> pixels = FramePixels(*document);
        ASSERT_EQ(pixels.size(), std::size_t(file.frames));
        for (const uint8_t* p : pixels) {
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(Mapped(p));
        }
        // The frames are in memory: what the close gives back is seen.
        const uint64_t open = ResidentBytes();
        ASSERT_GE(open, before + frames - frames / 8) << (open - std::min(open, before)) / kMiB << " MiB more";

        document.reset();
        const uint64_t after = ResidentBytes();
        EXPECT_LE(after, before + c.keptAfter + heapKept + 8 * kMiB)
            << (after - std::min(after, before)) / kMiB << " MiB more, " << heapKept / kMiB << " MiB allowed for the sanitizer";
        uint64_t stillMapped = 0;
        for (const uint8_t* p : pixels)
            stillMapped += Mapped(p) ? file.frameBytes : 0;
        EXPECT_LE(stillMapped, c.keptAfter) << stillMapped / kMiB << " MiB of frames still mapped";
    }
}
