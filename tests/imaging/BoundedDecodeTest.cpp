// Decoding bounded by what the file holds: a codec stream must describe the frame and carry the
// bytes to fill it before the frame is allocated, and an open refuses more frames than its memory
// budget allows. Frames at the bound are compared with dcmdjpeg's decoding of the same file.
#include "common/AllocatedBytes.h"
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Codec.h"
#include "imaging/JpegCodec.h"
#include "imaging/RleCodec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

FrameLayout Layout(uint32_t rows, uint32_t columns, uint16_t bits)
{
    FrameLayout l;
    l.rows = rows;
    l.columns = columns;
    l.bitsAllocated = bits;
    l.bitsStored = bits;
    return l;
}

const uint8_t* Data(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

QByteArray FirstFragment(const CDicomFile& file)
{
    const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
    return pixel && pixel->GetChildCount() >= 2 ? pixel->GetChild(1)->GetValueCopy().chopped(1) : QByteArray();
}

// 16 x 16 samples of 16 bits, lossless JPEG with scanBytes bytes of entropy data.
QByteArray SmallLosslessFile(int scanBytes)
{
    crafted::Stream s = crafted::ImageModule(16, 16, 16, 16, 1);
    return crafted::Part10(crafted::kJpegLossless, s.bytes + crafted::Encapsulated(crafted::LosslessJpegClaiming(16, 16, 16, scanBytes)));
}

// side x side 8-bit samples, sample i being (i * a + row * b) mod 256.
QByteArray Ramp(int side, int a, int b)
{
    QByteArray samples;
    for (int i = 0; i < side * side; ++i)
        samples.append(char((i * a + i / side * b) & 0xFF));
    return samples;
}

// The samples as a grey PGM file, the encoder's input.
bool WritePgm(const QString& path, int side, const QByteArray& samples)
{
    const QByteArray pgm = "P5\n" + QByteArray::number(side) + " " + QByteArray::number(side) + "\n255\n" + samples;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(pgm) == pgm.size();
}
} // namespace

// The files of hostile size claims: the stream's own header agrees with the data set, but its
// bytes cannot fill 46340 x 46340 samples. No frame, and nothing allocated for it (the benchmark
// LoadMemoryBench measures the peak). A JPEG 2000 stream codes an empty picture of any size in a
// few bytes: its file is refused by the weighing of what all its frames decode to.
TEST(BoundedDecode, TinyStreamsClaimingHugeFramesGiveNoFrame)
{
    // A JPEG 2000 stream may declare any size in its few bytes: only the weighing of the file refuses it.
    struct Case { const char* name; QByteArray file; bool jpeg2000; };
    const Case cases[] = {{"JPEG lossless, 750 bytes", crafted::HugeClaimJpegFile(), false},
                          {"RLE, 826 bytes", crafted::HugeClaimRleFile(), false},
                          {"JPEG 2000, a few hundred bytes", crafted::HugeClaimJpeg2000File(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.file.size(), 1024);
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(c.file, false));
        ASSERT_EQ(file.m_rows, 46340u);
        FrameLayout layout;
        EXPECT_TRUE(file.GetStoredFrame(0, layout).isEmpty());
        const QByteArray stream = FirstFragment(file);
        ASSERT_FALSE(stream.isEmpty());
        EXPECT_FALSE(JpegStreamCanFill(Data(stream), size_t(stream.size()), layout));
        EXPECT_FALSE(RleFragmentCanFill(Data(stream), size_t(stream.size()), layout));
        if (!c.jpeg2000) {
            EXPECT_FALSE(Jpeg2000StreamFits(Data(stream), size_t(stream.size()), layout));
        }
        EXPECT_FALSE(file.DecodedWithinFile());
        CDicomFile decoded;
        ASSERT_TRUE(decoded.OpenFromMemory(c.file, true));
        EXPECT_EQ(decoded.GetFrame(0), nullptr);
    }
}

// JPEG 2000 frames whose size marker declares another picture than the data set's, or more tiles
// than the stream's bytes can hold, are refused before the decoder builds anything for them (it
// would build every tile while reading the header: hundreds of megabytes, seconds): no frame,
// and no more than a few megabytes allocated by the open. A frame of many tiles that are all in
// its stream decodes to the coded samples.
TEST(BoundedDecode, Jpeg2000TileGridsBeyondTheStreamAreRefusedUnbuilt)
{
    const QByteArray small = crafted::SmallJpeg2000CodeStream();
    ASSERT_FALSE(small.isEmpty());
    const auto file = [](const QByteArray& stream) {
        return crafted::Part10("1.2.840.10008.1.2.4.90",
                               crafted::ImageModule(1024, 256, 8, 8, 1).bytes + crafted::Encapsulated(stream));
    };
    struct Case
    {
        const char* name;
        QByteArray file;
    };
    const Case cases[] = {
        // The fuzzer's code stream as the frame of a 1024 x 256 image.
        {"another picture", crafted::HugeTileGridJpeg2000File()},
        // The data set's picture, in 16384 tiles of 4 x 4.
        {"the frame in tiles of 4 x 4", file(crafted::Jpeg2000Declaring(small, 256, 1024, 4, 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomFile opened;
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] {
            ASSERT_TRUE(opened.OpenFromMemory(c.file, true));
            EXPECT_EQ(opened.GetFrame(0), nullptr);
        });
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }

    // 130 x 130 in tiles of 2 x 2 (4225 tiles), decoded tile by tile by the library.
    QTemporaryDir dir;
    const QByteArray samples = Ramp(130, 37, 11);
    ASSERT_TRUE(WritePgm(dir.filePath("many.pgm"), 130, samples));
    const QString many = dir.filePath("many.j2k");
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.filePath("many.pgm"), "-o", many, "-t", "2,2", "-n", "1"}));
    CDicomFile tiled;
    ASSERT_TRUE(tiled.OpenFromMemory(crafted::Part10("1.2.840.10008.1.2.4.90",
                                                     crafted::ImageModule(130, 130, 8, 8, 1).bytes
                                                         + crafted::Encapsulated(reftools::ReadAll(many))),
                                     false));
    FrameLayout layout;
    EXPECT_EQ(tiled.GetStoredFrame(0, layout), samples);
}

// The bound itself: a lossless stream spends at least one bit per sample, an RLE byte pair gives
// at most 128 bytes. A stream at the bound decodes (and matches dcmdjpeg); one byte short of it is
// refused before anything is allocated.
TEST(BoundedDecode, StreamsAtTheBound)
{
    // 256 samples with a one-bit code each: 32 bytes of scan data, every difference 0.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lossless.dcm"));
    const QByteArray enough = SmallLosslessFile(32);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(enough) == enough.size());
    }
    CDicomFile file;
    ASSERT_TRUE(file.Open(path, false));
    FrameLayout layout;
    const QByteArray ours = file.GetStoredFrame(0, layout);
    ASSERT_EQ(ours.size(), 16 * 16 * 2);
    const QString plain = dir.filePath(QStringLiteral("plain.dcm"));
    ASSERT_TRUE(reftools::Run("dcmdjpeg", {path, plain}));
    EXPECT_EQ(ours, reftools::DumpPixelData(plain, dir.filePath(QStringLiteral("raw"))));

    CDicomFile shortFile;
    ASSERT_TRUE(shortFile.OpenFromMemory(SmallLosslessFile(31), false));
    EXPECT_TRUE(shortFile.GetStoredFrame(0, layout).isEmpty());

    // RLE: 32 x 32 samples need 8 byte pairs; 7 pairs are refused.
    const QByteArray rle = crafted::RleReplicateFragment(8);
    EXPECT_TRUE(RleFragmentCanFill(Data(rle), size_t(rle.size()), Layout(32, 32, 8)));
    std::vector<uint8_t> out(32 * 32);
    EXPECT_TRUE(DecodeRleFragment(Data(rle), size_t(rle.size()), Layout(32, 32, 8), out.data(), out.size()));
    EXPECT_EQ(out, std::vector<uint8_t>(32 * 32, 0x40));
    const QByteArray short7 = crafted::RleReplicateFragment(7);
    EXPECT_FALSE(RleFragmentCanFill(Data(short7), size_t(short7.size()), Layout(32, 32, 8)));
}

// Real streams pass the checks: every JPEG, JPEG 2000 and RLE file of pydicom's set that we decode.
TEST(BoundedDecode, RealStreamsPassTheChecks)
{
    const char* files[] = {"JPEG2000.dcm", "MR_small_jp2klossless.dcm", "JPGExtended.dcm", "JPEG-lossy.dcm",
                           "SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_small_odd_jpeg.dcm", "MR_small_RLE.dcm", "SC_rgb_rle_16bit.dcm"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        CDicomFile file;
        ASSERT_TRUE(file.Open(kTestFiles + name, false));
        FrameLayout layout;
        EXPECT_FALSE(file.GetStoredFrame(0, layout).isEmpty());
        const QByteArray stream = FirstFragment(file);
        const bool rle = file.IsRleTransferSyntax();
        const bool j2k = file.IsJpeg2000TransferSyntax() || file.IsJpeg2000LosslessTransferSyntax();
        if (rle)
            EXPECT_TRUE(RleFragmentCanFill(Data(stream), size_t(stream.size()), layout));
        else if (j2k) {
            // The whole fragment, as the frame's decode gives it: its end marker whole.
            const QByteArray whole = file.FindTag(0x7FE0, 0x0010)->GetChild(1)->GetValueCopy();
            EXPECT_TRUE(Jpeg2000StreamFits(Data(whole), size_t(whole.size()), layout));
        } else
            EXPECT_TRUE(JpegStreamCanFill(Data(stream), size_t(stream.size()), layout));
    }
}

// An open holds one slot and one image per frame: more frames than its memory budget allows are
// refused with the open's failure result (a small file claiming two billion frames, 20 MB of
// 1 x 1 frames), while the header alone still reads.
TEST(BoundedDecode, FrameCountsBeyondTheBudgetAreRefused)
{
    // A claim of two billion frames over four bytes costs the four frames present.
    crafted::Stream claim = crafted::ImageModule(1, 1, 8, 8, 2000000000);
    claim.Header(0x7FE0, 0x0010, "OB", 4).Raw("abcd");
    CDicomFile clamped;
    ASSERT_TRUE(clamped.OpenFromMemory(crafted::Part10(crafted::kExplicitLE, claim.bytes), true));
    EXPECT_EQ(clamped.GetFrameImageCount(), 4u);
    EXPECT_TRUE(clamped.IsFrameCountClamped());
    // Twenty million frames really present are more slots than the budget of the file allows.
    const QByteArray tiny = crafted::TinyFramesFile(20 * 1000 * 1000);
    {
        CDicomHeader header;
        EXPECT_TRUE(header.LoadFromMemory(tiny, CDicomHeader::LoadMode::File));
        CDicomFile file;
        EXPECT_FALSE(file.OpenFromMemory(tiny, true));
        EXPECT_EQ(file.GetTagCount(), 0u);
        EXPECT_EQ(file.GetFrameImageCount(), 0u);
    }
    // An ordinary multi-frame file opens.
    crafted::Stream ten = crafted::ImageModule(4, 4, 8, 8, 10);
    ten.Header(0x7FE0, 0x0010, "OB", 160).Raw(QByteArray(160, 'x'));
    CDicomFile file;
    ASSERT_TRUE(file.OpenFromMemory(crafted::Part10(crafted::kExplicitLE, ten.bytes), true));
    EXPECT_EQ(file.GetFrameImageCount(), 10u);
    EXPECT_NE(file.GetFrame(9), nullptr);
}

// The palette each frame's image holds counts in that budget: every 8-bit image has one of 256
// entries; 16-bit palette colour images share the file's lookup table, 65536 entries when the
// tables start at 65534 however short they are in the file, counted once. Files of such frames
// beyond the budget are refused with the open's failure result; within it they open with the
// palette the frames are shown with.
TEST(BoundedDecode, FramePalettesCountInTheBudget)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool opens;
        uint32_t frames;
        int32_t paletteEntries;  // of frame 0's image
    };
    const Case cases[] = {
        {"400 frames sharing a table of 65536 entries (256 KiB) in 2 KB", crafted::PaletteFramesFile(400, 65534), true, 400, 65536},
        {"40 frames with a table of 65536 entries", crafted::PaletteFramesFile(40, 65534), true, 40, 65536},
        // 480 KB: their slots and images alone, at over 140 bytes a frame, are beyond the budget.
        {"240000 frames sharing a table of 65536 entries", crafted::PaletteFramesFile(240000, 65534), false, 0, 0},
        {"400 frames with a table of 2 entries", crafted::PaletteFramesFile(400, 0), true, 400, 2},
        // 60000 bytes of 1 x 1 8-bit frames: slots and images alone fit the budget, their
        // palettes (60 MB) do not.
        {"60000 8-bit frames", crafted::TinyFramesFile(60000), false, 0, 0},
        {"6000 8-bit frames", crafted::TinyFramesFile(6000), true, 6000, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomHeader header;
        EXPECT_TRUE(header.LoadFromMemory(c.bytes, CDicomHeader::LoadMode::File));
        CDicomFile file;
        const bool opened = file.OpenFromMemory(c.bytes, true);
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(file.GetFrameImageCount(), c.frames);
        if (!opened) {
            EXPECT_EQ(file.GetTagCount(), 0u);
            continue;
        }
        const MCImage* image = file.GetFrame(0);
        ASSERT_NE(image, nullptr);
        const int32_t entries = image->GetBitsPerPixel() == 8 ? 256 : image->GetHeader()->paletteCount;
        EXPECT_EQ(entries, c.paletteEntries);
        EXPECT_EQ(image->GetBlock()->palette.size(), size_t(c.paletteEntries) * 4);
    }
}

// A cine of 16-bit palette colour with tables of 65536 16-bit entries (300 frames of 64 x 64 in
// 2.85 MB, every byte present) opens with every frame: its pixels keep their stored values and map
// through the tables' high bytes, all its frames (and copies of them) share one table, and what
// the weighing says it takes is its pixels, one table for the file, each frame's list entry and
// objects and the three tables the file holds, the browser's figure the same.
TEST(BoundedDecode, SixteenBitPaletteCineFramesShareOneTable)
{
    constexpr uint32_t kFrames = 300;
    constexpr uint32_t kSide = 64;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("palette-cine.dcm");
    {
        QFile out(path);
        const QByteArray bytes = crafted::PaletteCineFile(kFrames, kSide);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    CDicomFile file;
    file.SetFramesListed(true);
    ASSERT_TRUE(file.Open(path, true)) << file.GetOpenRefusal().toStdString();
    ASSERT_EQ(file.GetFrameImageCount(), kFrames);

    // Each frame's own objects hold no colour table (far less than even an 8-bit palette).
    const uint64_t objects = file.GetFrameObjectBytes();
    EXPECT_LT(objects, 1024u);
    const uint64_t table = 65536 * 4;
    // The stored tables are values the file holds (each with the count of its holders), beside
    // the rest of its elements, a few dozen.
    const uint64_t storedTables = 3 * (65536 * 2 + 16);
    const uint64_t elements = file.GetHeldValueBytes();
    EXPECT_GE(elements, storedTables);
    EXPECT_LT(elements, storedTables + 16 * 1024);
    const uint64_t expected = uint64_t(kFrames) * kSide * kSide * 2 + table
        + uint64_t(kFrames) * (CDicomFile::kListEntryBytes + objects) + elements;
    EXPECT_EQ(file.GetWeighedEstimate(), expected);
    EXPECT_EQ(CDicomFile::WeighedEstimateOf(path), expected);

    const MCImage* first = file.GetFrame(0);
    ASSERT_NE(first, nullptr);
    const MCPalette& shared = first->GetBlock()->palette;
    ASSERT_EQ(shared.size(), size_t(table));
    const uint32_t picked[] = {0, 1, 63, 64, 2047, kSide * kSide - 1};
    for (uint32_t f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const MCImage* image = file.GetFrame(f);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetBitsPerPixel(), 16);
        ASSERT_TRUE(image->HasColorPalette());
        EXPECT_EQ(image->GetHeader()->paletteCount, 65536);
        const MCImageBlock& b = *image->GetBlock();
        EXPECT_TRUE(b.palette.SharesWith(shared));
        EXPECT_EQ(b.palette.data(), shared.data());
        for (uint32_t p : picked) {
            const uint16_t v = uint16_t(b.pixels[2 * p] | (b.pixels[2 * p + 1] << 8));
            ASSERT_EQ(v, crafted::PaletteCineValue(f, p)) << p;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(b.palette[4 * size_t(v) + size_t(c)], crafted::PaletteCineEntry(c, v) >> 8) << p << " " << c;
        }
    }
    // An image copied from a frame shares the table too, and a write to the copy's table is its own.
    MCImage copy = *file.GetFrame(7);
    EXPECT_TRUE(copy.GetBlock()->palette.SharesWith(shared));
    copy.GetBlock()->palette.Edit()[4 * 5] = uint8_t(~shared[4 * 5]);
    EXPECT_FALSE(copy.GetBlock()->palette.SharesWith(shared));
    EXPECT_EQ(file.GetFrame(7)->GetBlock()->palette[4 * 5], crafted::PaletteCineEntry(0, 5) >> 8);
}

// JPEG 2000 frames whose coding style asks the decoder for far more packets, progression steps or
// code-blocks than their bytes answer for (a hundred bytes asking for 268 million packets, or a
// code-block for each of a million samples) are refused before the decoder builds anything: no frame,
// and a few megabytes at most allocated by the open. A frame written by OpenJPEG's encoder in 20
// layers and precincts of 16 x 16 decodes to the coded samples.
TEST(BoundedDecode, Jpeg2000CodingBeyondTheStreamIsRefusedUnbuilt)
{
    crafted::Jpeg2000Coding rpcl;  // 31 progression changes over 33 resolutions, positions of 2 x 2
    rpcl.decompositions = 32;
    rpcl.precincts.assign(33, 0x11);
    rpcl.precincts[0] = 0x00;
    rpcl.order = 2;
    QByteArray changes;
    for (int i = 0; i < 31; ++i)
        changes += crafted::Jpeg2000ProgressionEntry(0, 0, 1, 255, 1, 2);
    rpcl.mainMarkers = crafted::Jpeg2000Marker(0xFF5F, changes);
    struct Case
    {
        const char* name;
        QByteArray stream;
        uint32_t side;
    };
    const Case cases[] = {
        {"precincts of 2 samples", crafted::Jpeg2000PrecinctsOfTwoSamples(), 1024},
        {"4096 layers", crafted::Jpeg2000LayersOfOneSamplePrecincts(), 256},
        {"65534 layers", crafted::Jpeg2000LayersOfOneSamplePrecincts(65534), 256},
        {"RPCL changes", crafted::Jpeg2000CodeStream(rpcl), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = crafted::Part10("1.2.840.10008.1.2.4.90",
                                                crafted::ImageModule(c.side, c.side, 8, 8, 1).bytes
                                                    + crafted::Encapsulated(c.stream));
        EXPECT_FALSE(Jpeg2000StreamFits(Data(c.stream), size_t(c.stream.size()), Layout(c.side, c.side, 8)));
        CDicomFile opened;
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] {
            ASSERT_TRUE(opened.OpenFromMemory(file, true));
            EXPECT_EQ(opened.GetFrame(0), nullptr);
        });
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }

    QTemporaryDir dir;
    const QByteArray samples = Ramp(128, 29, 7);
    ASSERT_TRUE(WritePgm(dir.filePath("layers.pgm"), 128, samples));
    const QString layered = dir.filePath("layers.j2k");
    QStringList rates = {"-r"};
    QStringList list;
    for (int l = 20; l >= 1; --l)
        list << QString::number(l * 5);
    list.back() = "1";
    rates << list.join(',');
    ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", dir.filePath("layers.pgm"), "-o", layered, "-c", "[16,16]", "-n", "5"} + rates));
    CDicomFile frame;
    ASSERT_TRUE(frame.OpenFromMemory(crafted::Part10("1.2.840.10008.1.2.4.90",
                                                     crafted::ImageModule(128, 128, 8, 8, 1).bytes
                                                         + crafted::Encapsulated(reftools::ReadAll(layered))),
                                     false));
    FrameLayout layout;
    EXPECT_EQ(frame.GetStoredFrame(0, layout), samples);
}
