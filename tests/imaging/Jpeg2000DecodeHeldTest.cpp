// What the JPEG 2000 decoder holds and gives back: bands of tiles share out the tiles the stream
// holds, the weighing counts every band decoding at once and the planes a .jp2 palette makes, the
// free memory goes back to the system once a big decode has ended, and a tiled signed 8-bit frame
// keeps its sign. The allocator's give-back is counted where it is asked for: this program's
// malloc_trim stands in front of the C library's.
#include "common/CraftedJpeg2000.h"
#include "common/Patience.h"
#include "common/PeakHeapBytes.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Jpeg2000Codec.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/Jpeg2000Tiles.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/OpenJpegStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> g_trims{0};

// While armed, each thread's first tile waits until `g_wanted` threads hold a tile at once (or
// gives up rather than hang): how many bands decode side by side, whatever order they start in.
std::mutex g_tileMutex;
std::condition_variable g_tileArrived;
bool g_armed = false;
std::size_t g_wanted = 0;
std::vector<std::thread::id> g_inTile;
bool g_tileGaveUp = false;
// While counting, the threads that decode a tile, none held.
bool g_counting = false;
std::vector<std::thread::id> g_decoding;
}

extern "C" OPJ_BOOL opj_decode_tile_data(opj_codec_t* codec, OPJ_UINT32 index, OPJ_BYTE* data, OPJ_UINT32 size,
                                         opj_stream_t* stream)
{
    using Function = OPJ_BOOL (*)(opj_codec_t*, OPJ_UINT32, OPJ_BYTE*, OPJ_UINT32, opj_stream_t*);
    static const Function library = [] {
        Function f = nullptr;
        void* symbol = dlsym(RTLD_NEXT, "opj_decode_tile_data");
        std::memcpy(&f, &symbol, sizeof f);
        return f;
    }();
    {
        std::unique_lock lock(g_tileMutex);
        const std::thread::id self = std::this_thread::get_id();
        if (g_counting && std::find(g_decoding.begin(), g_decoding.end(), self) == g_decoding.end())
            g_decoding.push_back(self);
        if (g_armed && std::find(g_inTile.begin(), g_inTile.end(), self) == g_inTile.end()) {
            g_inTile.push_back(self);
            g_tileArrived.notify_all();
            if (!g_tileArrived.wait_for(lock, std::chrono::milliseconds(patience::kEventMs),
                                        [] { return g_inTile.size() >= g_wanted || g_tileGaveUp; }))
                g_tileGaveUp = true;
        }
    }
    return library != nullptr ? library(codec, index, data, size, stream) : OPJ_FALSE;
}

extern "C" int malloc_trim(size_t pad)
{
    using Function = int (*)(size_t);
    static const Function library = [] {
        Function f = nullptr;
        void* symbol = dlsym(RTLD_NEXT, "malloc_trim");
        std::memcpy(&f, &symbol, sizeof f);
        return f;
    }();
    ++g_trims;
    return library != nullptr ? library(pad) : 0;
}

namespace
{
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

const std::uint8_t* Data(const QByteArray& b)
{
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

// The stream's geometry, coding and the library's header, as the readers hand them to the bands.
struct Parsed
{
    std::optional<Jpeg2000Geometry> geometry;
    std::optional<Jpeg2000Coding> coding;
    OpenJpegImagePtr header;
};

Parsed Parse(const QByteArray& stream)
{
    Parsed p;
    const auto length = std::size_t(stream.size());
    p.geometry = ReadJpeg2000Geometry(Data(stream), length, Jpeg2000Wrapper::CodeStream);
    if (!p.geometry)
        return p;
    p.coding = ReadJpeg2000Coding(Data(stream), length, *p.geometry);
    OpenJpegCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    OpenJpegInput input{Data(stream), std::uint64_t(length), 0};
    OpenJpegStreamPtr in = CreateOpenJpegReadStream(input);
    opj_image_t* raw = nullptr;
    if (opj_setup_decoder(codec.get(), &parameters) && opj_read_header(in.get(), codec.get(), &raw))
        p.header.reset(raw);
    else
        opj_image_destroy(raw);
    return p;
}

// Resident bytes of this process, as the system counts them.
std::uint64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}
}

// The tiles the stream holds are shared out among the bands by the samples they hold, rows of no
// tile in no band: every band decodes tiles, and none holds more than its share and a row more.
TEST(Jpeg2000DecodeHeld, BandsShareOutTheTilesTheStreamHolds)
{
    constexpr std::uint32_t kSide = 4096, kTile = 256, kAcross = kSide / kTile;
    // Four full rows of tiles, then four rows of one tile each, and no tile above or below them.
    std::vector<std::uint16_t> present;
    for (std::uint32_t row = 4; row < 8; ++row)
        for (std::uint32_t column = 0; column < kAcross; ++column)
            present.push_back(std::uint16_t(row * kAcross + column));
    for (std::uint32_t row = 8; row < 12; ++row)
        present.push_back(std::uint16_t(row * kAcross + row));
    const QByteArray stream = crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, present);
    const Parsed p = Parse(stream);
    ASSERT_TRUE(p.geometry && p.coding && p.header);
    std::mutex mutex;
    std::map<std::thread::id, std::uint64_t> tilesOf;
    Jpeg2000TileBandsDone done;
    const bool ok = DecodeJpeg2000TileBands(Data(stream), std::size_t(stream.size()), *p.geometry, *p.coding, *p.header, 1, 8,
                                            [&](const Jpeg2000DecodedTile&) {
                                                std::lock_guard lock(mutex);
                                                ++tilesOf[std::this_thread::get_id()];
                                            },
                                            &done);
    ASSERT_TRUE(ok);
    ASSERT_GE(done.bands, 3u);
    // A band a thread: every band handed tiles over.
    EXPECT_EQ(tilesOf.size(), done.bands);
    std::uint64_t total = 0, most = 0;
    for (const auto& [thread, tiles] : tilesOf) {
        total += tiles;
        most = std::max(most, tiles);
    }
    EXPECT_EQ(total, present.size());
    EXPECT_LE(most, (total + done.bands - 1) / done.bands + kAcross);
}

// Each band's decoder holds the tile grid and a tile of its own while it decodes: with every band
// holding its first tile at once, the heap holds no more than the weighing counts for the decoder.
TEST(Jpeg2000DecodeHeld, TheWeighingCountsEveryBandDecodingAtOnce)
{
    constexpr std::uint32_t kSide = 4096, kTile = 256;
    std::vector<std::uint16_t> all;
    for (std::uint32_t t = 0; t < (kSide / kTile) * (kSide / kTile); ++t)
        all.push_back(std::uint16_t(t));
    const QByteArray stream = crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, all);
    const Parsed p = Parse(stream);
    ASSERT_TRUE(p.geometry && p.coding && p.header);
    const std::uint64_t weighed = Jpeg2000DecoderHeldBytes(Data(stream), std::size_t(stream.size()), 1);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::thread::id> waiting;
    bool gaveUp = false;  // a band waited in vain: the check fails rather than hang
    Jpeg2000TileBandsDone done;
    bool ok = false;
    const std::optional<std::uint64_t> peak = heap::PeakBytesDuring([&] {
        ok = DecodeJpeg2000TileBands(Data(stream), std::size_t(stream.size()), *p.geometry, *p.coding, *p.header, 1, 16,
                                     [&](const Jpeg2000DecodedTile&) {
                                         std::unique_lock lock(mutex);
                                         const std::thread::id self = std::this_thread::get_id();
                                         if (std::find(waiting.begin(), waiting.end(), self) != waiting.end())
                                             return;
                                         waiting.push_back(self);
                                         arrived.notify_all();
                                         if (!arrived.wait_for(lock, std::chrono::milliseconds(patience::kEventMs),
                                                               [&] { return waiting.size() >= done.bands || gaveUp; }))
                                             gaveUp = true;
                                     },
                                     &done);
    });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(gaveUp);
    ASSERT_GE(done.bands, 2u);
    if (peak) {
        EXPECT_LE(*peak, weighed);
    }
}

// A picture in one row of tall tiles (a wide strip) is cut into bands of columns that decode side by
// side, as many as the cores and its weighing allow: several tiles are in the decoder at once.
TEST(Jpeg2000DecodeHeld, AOneRowPictureDecodesInSeveralBandsAtOnce)
{
    const int cores = Jpeg2000AllowedThreads(0);
    if (cores < 2)
        GTEST_SKIP() << "one core";
    constexpr std::uint32_t kWidth = 8192, kHeight = 512, kTileWidth = 256;
    crafted::Jpeg2000Coding coding;
    coding.width = kWidth;
    coding.height = kHeight;
    coding.tileWidth = kTileWidth;
    coding.tileHeight = kHeight;
    coding.blockWidth = coding.blockHeight = 6;
    coding.tilesWritten = 0;
    QByteArray stream = crafted::Jpeg2000CodeStream(coding);
    stream.chop(2);
    for (std::uint32_t t = 0; t < kWidth / kTileWidth; ++t)
        stream += crafted::Be16(0xFF90) + crafted::Be16(10) + crafted::Be16(t) + crafted::Be32(15)
            + QByteArray("\x00\x01\xFF\x93\x00", 5);
    stream += crafted::Be16(0xFFD9);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("strip.j2k");
    ASSERT_TRUE(WriteBytes(path, stream));
    {
        std::lock_guard lock(g_tileMutex);
        g_armed = true;
        g_wanted = std::size_t(std::min(cores, 4));
        g_inTile.clear();
        g_tileGaveUp = false;
    }
    const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
    std::lock_guard lock(g_tileMutex);
    g_armed = false;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), std::int32_t(kWidth));
    EXPECT_FALSE(g_tileGaveUp);
    EXPECT_GE(g_inTile.size(), g_wanted);
}

// A .jp2 frame's palette makes a plane of the library's samples for each of its columns: a grey
// component of 1024 x 1024 through a palette of three columns is an RGB frame whose weighing counts
// those planes, and whose samples are opj_decompress's.
// A picture file in tiles decodes them in as many bands side by side as its bytes answer for with
// every band's decoder counted (the band threads live to the end of the decode, so each is told
// apart): 4096 x 4096 in 256 tiles, padded by a comment to answer for the picture and one band, then
// for a band a core.
TEST(Jpeg2000DecodeHeld, APictureFileDecodesInAsManyBandsAsItsBytesAnswerFor)
{
    const int cores = Jpeg2000AllowedThreads(0);
    constexpr std::uint32_t kSide = 4096, kTile = 256;
    constexpr std::uint64_t kPicture = std::uint64_t(kSide) * kSide;
    std::vector<std::uint16_t> all;
    for (std::uint32_t t = 0; t < (kSide / kTile) * (kSide / kTile); ++t)
        all.push_back(std::uint16_t(t));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tiles.j2k");
    if (cores < 2)
        GTEST_SKIP() << "one core";
    for (const int bands : {1, cores}) {
        SCOPED_TRACE(bands);
        // The fewest bytes that answer for the picture and `bands` decoders (a comment takes 6 bytes
        // beside its text).
        const QByteArray bare = crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, all);
        const Parsed p = Parse(bare);
        ASSERT_TRUE(p.geometry);
        const std::uint64_t band = Jpeg2000BandBytes(*p.geometry, std::size_t(bare.size()));
        ASSERT_GT(band, 0u);
        const std::uint64_t needed = (kPicture + std::uint64_t(bands) * band - kFreeDecodedBytes - 1) / kDecodedBytesPerFileByte + 1;
        const QByteArray stream = crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, all, int(needed - std::uint64_t(bare.size()) - 6));
        const std::uint64_t size = std::uint64_t(stream.size());
        ASSERT_TRUE(FileAnswersForDecoded(kPicture + std::uint64_t(bands) * band, size));
        ASSERT_FALSE(FileAnswersForDecoded(kPicture + std::uint64_t(bands + 1) * band, size));
        ASSERT_TRUE(WriteBytes(path, stream));
        {
            std::lock_guard lock(g_tileMutex);
            g_decoding.clear();
            g_counting = true;
        }
        QString why;
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path, &why);
        std::lock_guard lock(g_tileMutex);
        g_counting = false;
        ASSERT_NE(image, nullptr) << why.toStdString();
        if (bands == 1) {
            EXPECT_EQ(g_decoding.size(), 1u);
        } else {
            // Other bounds of the bands (the tiles each is worth) may stop them short of the cores.
            EXPECT_GT(g_decoding.size(), 1u);
            EXPECT_LE(g_decoding.size(), std::size_t(bands));
        }
    }
}

TEST(Jpeg2000DecodeHeld, PalettePlanesAreWeighed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 1024;
    QByteArray pgm = "P5\n" + QByteArray::number(kSide) + ' ' + QByteArray::number(kSide) + "\n255\n";
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pgm.append(char((x / 4 + y / 8) & 0xFF));
    const QString source = dir.filePath("index.pgm"), coded = dir.filePath("index.j2k");
    ASSERT_TRUE(WriteBytes(source, pgm));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", source, "-o", coded}));
    const auto value = [](std::uint32_t k, std::uint32_t j) { return (k * (j + 1) * 37 + j * 80) & 0xFFu; };
    const QByteArray jp2 = crafted::Jp2FileWith(reftools::ReadAll(coded), kSide, kSide, 1, 16,
                                                crafted::Jp2PaletteBoxes(256, 3, 8, value));
    const QString jp2Path = dir.filePath("palette.jp2");
    ASSERT_TRUE(WriteBytes(jp2Path, jp2));

    CDicomFile file;
    ASSERT_TRUE(file.OpenFromMemory(crafted::Jpeg2000FrameFile(jp2, kSide, kSide, 3), false));
    QByteArray frame;
    FrameLayout layout;
    const std::optional<std::uint64_t> peak = heap::PeakBytesDuring([&] { frame = file.GetStoredFrame(0, layout); });
    ASSERT_EQ(frame.size(), qsizetype(kSide) * kSide * 3);
    // The library's code-block structures and the stream it reads are small beside its samples and
    // are not weighed.
    constexpr std::uint64_t kStructures = std::uint64_t(1) << 20;
    if (peak) {
        EXPECT_LE(*peak, file.GetDecodedBytes() + kStructures);
    }
    const QString out = dir.filePath("palette.ppm");
    reftools::Pnm pnm;
    ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", jp2Path, "-o", out}));
    ASSERT_TRUE(reftools::ReadPnm(out, pnm));
    EXPECT_TRUE(std::equal(pnm.pixels.begin(), pnm.pixels.end(), reinterpret_cast<const std::uint8_t*>(frame.constData()),
                           reinterpret_cast<const std::uint8_t*>(frame.constData()) + frame.size()));
}

// Once a big picture's decode on several threads has ended (bands of tiles, or the library's own
// threads in one big tile), what its threads freed goes back to the system. The resident memory
// is checked where the allocator gives memory back at all: AddressSanitizer's keeps what was freed.
TEST(Jpeg2000DecodeHeld, MemoryGoesBackAfterABigDecode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 2048;
    QByteArray pgm = "P5\n" + QByteArray::number(kSide) + ' ' + QByteArray::number(kSide) + "\n255\n";
    std::uint32_t noise = 5;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            pgm.append(char(((x + y) / 9 + (noise >> 29)) & 0xFF));
        }
    const QString source = dir.filePath("big.pgm");
    ASSERT_TRUE(WriteBytes(source, pgm));
    struct Case
    {
        const char* name;
        QStringList options;
    };
    const Case cases[] = {
        {"tiles of 128 x 128, in bands", {"-t", "128,128"}},
        {"one tile, the library's threads", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString coded = dir.filePath("big.j2k");
        QFile::remove(coded);
        ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", source, "-o", coded} + c.options));
        const QByteArray stream = reftools::ReadAll(coded);
        FrameLayout layout;
        layout.rows = layout.columns = kSide;
        layout.samples = 1;
        layout.bitsAllocated = layout.bitsStored = 8;
        const auto decode = [&] {
            std::vector<std::uint8_t> frame(std::size_t(layout.FrameBytes()));
            return DecodeJpeg2000Stream(Data(stream), std::size_t(stream.size()), layout, frame.data(), frame.size(),
                                        OnDecodeFailure::ZeroFill, nullptr, 8);
        };
        // Once, for what stays mapped whatever is decoded (the library, thread stacks).
        ASSERT_TRUE(decode());
        const std::uint64_t before = ResidentBytes();
        const int trims = g_trims;
        ASSERT_TRUE(decode());
        EXPECT_GT(g_trims.load(), trims);
#if !defined(ORLINVIEW_COUNTS_ALLOCATIONS)
        // The decode held the picture and more; a quarter of the picture is left at most.
        const std::uint64_t after = ResidentBytes();
        EXPECT_LT(after, before + std::uint64_t(kSide) * kSide / 4);
#else
        (void)before;
#endif
    }
}

// A signed 8-bit frame keeps its sign in one tile and in many (decoded tile by tile): the values
// written, which are opj_decompress's, grey and colour.
TEST(Jpeg2000DecodeHeld, ATiledSigned8BitFrameKeepsItsSign)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kWidth = 64, kHeight = 48;
    const auto written = [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) % 256 - 128; };
    for (const int samples : {1, 3})
        for (const bool tiled : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 sample(s), %2").arg(samples).arg(tiled ? "16 x 16 tiles" : "one tile").toStdString());
            QByteArray raw;
            for (int c = 0; c < samples; ++c)
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        raw.append(char(std::int8_t(written(x, y, c))));
            const QString rawPath = dir.filePath("in.raw"), coded = dir.filePath("in.j2k");
            ASSERT_TRUE(WriteBytes(rawPath, raw));
            QStringList options{"-i", rawPath, "-o", coded, "-F", QStringLiteral("%1,%2,%3,8,s").arg(kWidth).arg(kHeight).arg(samples)};
            if (tiled)
                options << "-t" << "16,16" << "-n" << "3";
            QFile::remove(coded);
            ASSERT_TRUE(reftools::Run("opj_compress", options));
            const QString out = dir.filePath("out.raw");
            QFile::remove(out);
            ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", coded, "-o", out}));
            const QByteArray reference = reftools::ReadAll(out);
            ASSERT_EQ(reference, raw);

            crafted::Stream s;
            s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, std::uint16_t(samples));
            s.Element(0x0028, 0x0004, "CS", samples == 3 ? "RGB" : "MONOCHROME2");
            if (samples == 3)
                s.US(0x0028, 0x0006, 0);
            s.US(0x0028, 0x0010, kHeight).US(0x0028, 0x0011, kWidth);
            s.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7).US(0x0028, 0x0103, 1);
            QByteArray stream = reftools::ReadAll(coded);
            if (stream.size() % 2 != 0)
                stream.append('\0');
            s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0).Item(std::uint32_t(stream.size())).Raw(stream).SequenceEnd();
            CDicomFile file;
            ASSERT_TRUE(file.OpenFromMemory(crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes), false));
            FrameLayout layout;
            const QByteArray frame = file.GetStoredFrame(0, layout);
            ASSERT_EQ(frame.size(), qsizetype(kWidth) * kHeight * samples);
            // Interleaved in the frame, planes one after another in the reference.
            int wrong = 0;
            for (int c = 0; c < samples; ++c)
                for (int p = 0; p < kWidth * kHeight; ++p)
                    wrong += frame[p * samples + c] != reference[c * kWidth * kHeight + p];
            EXPECT_EQ(wrong, 0);
        }
}
