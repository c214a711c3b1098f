// The memory figure of a file (what the DICOMDIR browser and the open dialog show) is read from as
// little of the file as the weighing looks at, and is the figure a whole read of the file gives.

#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/CraftedJpegScans.h"
#include "common/WholeReadFigure.h"
#include "imaging/CDicomFile.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/JpegEncoder.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace
{
using namespace crafted;

constexpr const char* kJpegBaseline = "1.2.840.10008.1.2.4.50";
constexpr const char* kJpeg2000Lossless = "1.2.840.10008.1.2.4.90";

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Elements after the pixel data: a private one and `padding` bytes of data set trailing padding.
QByteArray ElementsAfterPixelData(uint32_t padding)
{
    Stream s;
    s.Element(0x7FE1, 0x0010, "LO", "AFTER PIXELS ");
    s.Header(0xFFFC, 0xFFFC, "OB", padding).Raw(QByteArray(qsizetype(padding), '\x5A'));
    return s.bytes;
}

// Native grey frames of rows x columns of `bits` bits: `declared` in the header, `held` in the
// pixel data, and `after` following it.
QByteArray NativeFile(uint32_t rows, uint32_t columns, uint16_t bits, uint32_t declared, uint32_t held,
                      const QByteArray& after = {})
{
    Stream s = ImageModule(rows, columns, bits, bits, declared);
    const uint32_t bytes = rows * columns * (bits / 8) * held;
    s.Header(0x7FE0, 0x0010, bits > 8 ? "OW" : "OB", bytes);
    return Part10(kExplicitLE, s.Raw(Bytes(NoiseBytes(bytes, rows + held))).Raw(after).bytes);
}

// Encapsulated pixel data of `fragments` after an offset table of `offsets` (none: empty).
QByteArray EncapsulatedFile(const char* syntax, Stream module, const std::vector<QByteArray>& fragments,
                            const std::vector<uint32_t>& offsets = {}, const QByteArray& after = {})
{
    module.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(uint32_t(4 * offsets.size()));
    for (uint32_t offset : offsets)
        module.U32(offset);
    for (QByteArray fragment : fragments) {
        if (fragment.size() % 2)
            fragment.append('\0');
        module.Item(uint32_t(fragment.size())).Raw(fragment);
    }
    module.SequenceEnd().Raw(after);
    return Part10(syntax, module.bytes);
}

// The offset table of one fragment a frame.
std::vector<uint32_t> OffsetsOf(const std::vector<QByteArray>& fragments)
{
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const QByteArray& fragment : fragments) {
        offsets.push_back(at);
        at += 8 + uint32_t(fragment.size() + fragment.size() % 2);
    }
    return offsets;
}

QByteArray JpegFrame(uint32_t side, int bits, int quality, uint32_t seed)
{
    const std::vector<uint8_t> pixels = NoiseBytes(size_t(side) * side * (bits > 8 ? 2 : 1), seed);
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeJpegStream(pixels.data(), int32_t(side), int32_t(side), bits, quality, out));
    return Bytes(out);
}

QByteArray Jpeg2000Frame(uint32_t side, int components, uint32_t seed)
{
    const std::vector<uint8_t> pixels = NoiseBytes(size_t(side) * side * size_t(components), seed);
    Jpeg2000EncodeInput input;
    input.pixels = pixels.data();
    input.width = int32_t(side);
    input.height = int32_t(side);
    input.components = components;
    input.bytesPerPixel = components;
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeJpeg2000(input, false, 0.0, out));
    return Bytes(out);
}

QByteArray RleFrame(uint32_t side, uint32_t seed)
{
    const std::vector<uint8_t> plane = NoiseBytes(size_t(side) * side, seed);
    return Bytes(EncodeRleSegments({plane.data()}, side, side));
}

template <typename Make>
std::vector<QByteArray> Frames(int count, Make make)
{
    std::vector<QByteArray> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(make(uint32_t(i + 1)));
    return frames;
}

// A JPEG of three components coded one after the other in sequential scans, the first holding
// `firstScanBytes` of data: only a walk past the first scan sees that the frame is decoded into its
// coefficients first.
QByteArray SequentialScansStream(int side, int firstScanBytes)
{
    JpegFramePlan f;
    f.width = f.height = side;
    f.marker = 0xC0;
    f.components = 3;
    return JpegStream(f, {{{1}, 0, 63, 0, 0, QByteArray(firstScanBytes, '\0')},
                          {{2}, 0, 63, 0, 0, QByteArray(16, '\0')},
                          {{3}, 0, 63, 0, 0, QByteArray(16, '\0')}});
}

// SequentialScansStream whose second scan header starts `at` bytes into the stream.
QByteArray SecondScanHeaderAt(int side, qsizetype at)
{
    const auto secondScan = [](const QByteArray& stream) { return stream.indexOf("\xFF\xDA", stream.indexOf("\xFF\xDA") + 2); };
    const QByteArray probe = SequentialScansStream(side, 1000);
    const QByteArray stream = SequentialScansStream(side, int(1000 + at - secondScan(probe)));
    EXPECT_EQ(secondScan(stream), at);
    return stream;
}

// The image elements of 8-bit RGB frames up to the pixel data.
Stream RgbModule(uint32_t rows, uint32_t columns, uint32_t frames)
{
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 3).Element(0x0028, 0x0004, "CS", "RGB");
    s.US(0x0028, 0x0006, 0).Element(0x0028, 0x0008, "IS", QByteArray::number(frames));
    s.US(0x0028, 0x0010, uint16_t(rows)).US(0x0028, 0x0011, uint16_t(columns));
    s.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8).US(0x0028, 0x0102, 7).US(0x0028, 0x0103, 0);
    return s;
}

// A .jp2 frame stream whose code stream comes after a box of `boxBytes` bytes.
QByteArray Jp2AfterLargeBox(const QByteArray& codeStream, uint32_t side, int boxBytes)
{
    const QByteArray header = Jp2Box("ihdr", Be32(side) + Be32(side) + Be16(1) + QByteArray("\x07\x07\x00\x00", 4))
        + Jp2Box("colr", QByteArray("\x01\x00\x00", 3) + Be32(17));
    return Jp2Box("jP  ", Be32(0x0D0A870A)) + Jp2Box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12))
        + Jp2Box("jp2h", header) + Jp2Box("xml ", QByteArray(boxBytes, ' ')) + Jp2Box("jp2c", codeStream);
}

// Each stream cut in two fragments (at an even place, so that the first keeps no pad).
std::vector<QByteArray> InTwoFragments(const std::vector<QByteArray>& streams)
{
    std::vector<QByteArray> fragments;
    for (const QByteArray& stream : streams) {
        const qsizetype half = stream.size() / 4 * 2;
        fragments.push_back(stream.left(half));
        fragments.push_back(stream.mid(half));
    }
    return fragments;
}

// Every byte the opens read from files while it lives.
class ReadBytes
{
public:
    ReadBytes()
    {
        CDicomFile::SetReadHook([this](uint64_t from, uint64_t to, bool) { m_bytes += to - from; });
    }
    ~ReadBytes() { CDicomFile::SetReadHook({}); }
    uint64_t Take() { return std::exchange(m_bytes, 0); }

private:
    uint64_t m_bytes = 0;
};

struct FileCase
{
    const char* name;
    QByteArray bytes;
};

class WeighingRead : public testing::Test
{
protected:
    QString Write(const FileCase& file)
    {
        const QString path = dir.filePath(QString::fromLatin1(file.name).replace(' ', '_') + ".dcm");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(file.bytes) == file.bytes.size()) << file.name;
        return path;
    }

    QTemporaryDir dir;
};
} // namespace

// Every kind of file the weighing reads in its own way gives the figure of a whole read: native
// frames (counted from the pixel data's length, the values not read), fragments (from their item
// headers) and the streams the weighing walks (read from their start as far as the walk goes).
TEST_F(WeighingRead, GivesTheFigureOfAWholeReadForEveryKindOfFile)
{
    ASSERT_TRUE(dir.isValid());
    const std::vector<QByteArray> jpeg2000 = Frames(6, [](uint32_t i) { return Jpeg2000Frame(96, 1, i); });
    const QByteArray small = SmallJpeg2000CodeStream();
    Stream padding;
    padding.Element(0xFFFC, 0xFFFC, "OB", QByteArray(9000, '\0'));
    const FileCase cases[] = {
        {"native 8-bit, one frame", NativeFile(256, 256, 8, 1, 1)},
        {"native 16-bit, 12 frames", NativeFile(128, 128, 16, 12, 12)},
        {"native 8-bit, 40 frames", NativeFile(64, 64, 8, 40, 40)},
        {"native, 30 frames declared and 10 held", NativeFile(64, 64, 16, 30, 10)},
        {"native pixel data cut by the end of the file", NativeFile(128, 128, 16, 4, 4).chopped(5000)},
        {"native frames beyond what the file answers for", NativeFile(1, 1, 8, 200000, 100000)},
        {"native, 30 frames declared and 10 held, elements after them",
         NativeFile(64, 64, 16, 30, 10, ElementsAfterPixelData(300000))},
        {"JPEG baseline, 3 frames",
         EncapsulatedFile(kJpegBaseline, ImageModule(256, 256, 8, 8, 3), Frames(3, [](uint32_t i) { return JpegFrame(256, 8, 90, i); }))},
        {"JPEG lossless 16-bit, 2 frames",
         EncapsulatedFile(kJpegLossless, ImageModule(128, 128, 16, 16, 2), Frames(2, [](uint32_t i) { return JpegFrame(128, 16, 0, i); }))},
        {"JPEG of sequential scans, the second past the first look",
         JpegFrameFile(SequentialScansStream(256, 12000), 256, 256, 3, 8, kJpegBaseline)},
        {"JPEG of sequential scans in two fragments, the second scan in the second",
         EncapsulatedFile(kJpegBaseline, RgbModule(256, 256, 1), InTwoFragments({SequentialScansStream(256, 12000)}))},
        {"progressive JPEG of many scans", JpegFrameFile(RefinementScansStream(2048, 2048, 1, 40), 2048, 2048, 1, 8)},
        // The first look at a stream reads 4 KiB: a scan header across its end is read on.
        {"JPEG whose second scan header starts 10 bytes before the first look's end",
         JpegFrameFile(SecondScanHeaderAt(256, 4086), 256, 256, 3, 8, kJpegBaseline)},
        {"JPEG whose second scan header starts 4 bytes before the first look's end",
         JpegFrameFile(SecondScanHeaderAt(256, 4092), 256, 256, 3, 8, kJpegBaseline)},
        {"JPEG whose second scan header's length is cut by the first look's end",
         JpegFrameFile(SecondScanHeaderAt(256, 4093), 256, 256, 3, 8, kJpegBaseline)},
        {"JPEG whose second scan header's length is just past the first look's end",
         JpegFrameFile(SecondScanHeaderAt(256, 4094), 256, 256, 3, 8, kJpegBaseline)},
        {"JPEG whose second scan's marker is cut by the first look's end",
         JpegFrameFile(SecondScanHeaderAt(256, 4095), 256, 256, 3, 8, kJpegBaseline)},
        {"RLE, 4 frames", EncapsulatedFile(kRle, ImageModule(128, 128, 8, 8, 4), Frames(4, [](uint32_t i) { return RleFrame(128, i); }))},
        {"RLE, 6 frames declared and 4 held, elements after them",
         EncapsulatedFile(kRle, ImageModule(128, 128, 8, 8, 6), Frames(4, [](uint32_t i) { return RleFrame(128, i); }), {},
                          ElementsAfterPixelData(300000))},
        {"JPEG 2000, one frame", EncapsulatedFile(kJpeg2000Lossless, ImageModule(96, 96, 8, 8, 1), {jpeg2000[0]})},
        {"JPEG 2000, 6 frames and their offsets",
         EncapsulatedFile(kJpeg2000Lossless, ImageModule(96, 96, 8, 8, 6), jpeg2000, OffsetsOf(jpeg2000))},
        {"JPEG 2000 colour, 2 frames",
         Jpeg2000FramesFile(Frames(2, [](uint32_t i) { return Jpeg2000Frame(64, 3, i); }), 64, 64, 3, "RGB")},
        {"JPEG 2000, 4 frames declared, 3 held in two fragments each and no offsets",
         EncapsulatedFile(kJpeg2000Lossless, ImageModule(96, 96, 8, 8, 4),
                          InTwoFragments({jpeg2000.begin(), jpeg2000.begin() + 3}))},
        {"JPEG 2000, 9 frames declared and 3 held",
         EncapsulatedFile(kJpeg2000Lossless, ImageModule(96, 96, 8, 8, 9), {jpeg2000.begin(), jpeg2000.begin() + 3})},
        {"JPEG 2000 frame whose decoder samples are refused",
         Part10(kJpeg2000Lossless, ImageModule(4096, 4096, 8, 8, 1).bytes
                                       + Encapsulated(Jpeg2000Declaring(small, 4096, 4096, 4096, 4096)) + padding.bytes)},
        {".jp2 frame whose code stream lies past a large box",
         EncapsulatedFile(kJpeg2000Lossless, ImageModule(1024, 1024, 8, 8, 1),
                          {Jp2AfterLargeBox(Jpeg2000Declaring(small, 1024, 1024, 1024, 1024), 1024, 10000)})},
        {".jp2 frame of a palette of 255 channels", Jp2PaletteOf255ChannelsFrameFile()},
    };
    for (const FileCase& file : cases) {
        SCOPED_TRACE(file.name);
        const QString path = Write(file);
        const uint64_t whole = WholeReadFigure(path);
        EXPECT_GT(whole, 0u);
        EXPECT_EQ(CDicomFile::WeighFile(path, nullptr), whole);
    }
}

// A large file is weighed from its elements, its item headers and the start of its compressed
// frames: a small part of its bytes, where the whole read reads every one.
TEST_F(WeighingRead, ReadsFarFewerBytesThanALargeFileHolds)
{
    ASSERT_TRUE(dir.isValid());
    const std::vector<QByteArray> jpeg2000 = Frames(24, [](uint32_t i) { return Jpeg2000Frame(512, 1, i); });
    const std::vector<QByteArray> jpeg = Frames(24, [](uint32_t i) { return JpegFrame(512, 8, 95, i); });
    const FileCase cases[] = {
        {"native 16-bit, 24 frames of 1024 x 1024", NativeFile(1024, 1024, 16, 24, 24)},
        {"JPEG 2000, 24 frames", EncapsulatedFile(kJpeg2000Lossless, ImageModule(512, 512, 8, 8, 24), jpeg2000, OffsetsOf(jpeg2000))},
        {"JPEG baseline, 24 frames", EncapsulatedFile(kJpegBaseline, ImageModule(512, 512, 8, 8, 24), jpeg)},
        {"RLE, 16 frames", EncapsulatedFile(kRle, ImageModule(512, 512, 8, 8, 16), Frames(16, [](uint32_t i) { return RleFrame(512, i); }))},
        // The elements after the pixel data are none of the figure's: they are left in the file.
        {"native 8-bit, 30 frames declared and 10 held, 4 MiB of elements after them",
         NativeFile(256, 256, 8, 30, 10, ElementsAfterPixelData(4u << 20))},
        {"JPEG 2000, 24 frames, 4 MiB of elements after them",
         EncapsulatedFile(kJpeg2000Lossless, ImageModule(512, 512, 8, 8, 24), jpeg2000, OffsetsOf(jpeg2000),
                          ElementsAfterPixelData(4u << 20))},
    };
    ReadBytes read;
    for (const FileCase& file : cases) {
        SCOPED_TRACE(file.name);
        const QString path = Write(file);
        const uint64_t size = uint64_t(file.bytes.size());
        ASSERT_GT(size, 3u << 20);
        const uint64_t whole = WholeReadFigure(path);
        EXPECT_GE(read.Take(), size);  // the counter sees every byte read
        EXPECT_EQ(CDicomFile::WeighFile(path, nullptr), whole);
        EXPECT_LT(read.Take(), size / 10);
    }
}

// A weighing given up, wherever it was (in the elements, the item headers or a frame's stream),
// gives the figure the header alone gives (what the file declares), never one of the part it read.
TEST_F(WeighingRead, AWeighingGivenUpGivesTheHeadersFigure)
{
    ASSERT_TRUE(dir.isValid());
    const std::vector<QByteArray> jpeg2000 = Frames(12, [](uint32_t i) { return Jpeg2000Frame(256, 1, i); });
    const std::vector<QByteArray> jpeg = Frames(12, [](uint32_t i) { return JpegFrame(256, 8, 95, i); });
    const FileCase cases[] = {
        {"JPEG 2000, 12 frames declared and held", EncapsulatedFile(kJpeg2000Lossless, ImageModule(256, 256, 8, 8, 12), jpeg2000)},
        {"JPEG baseline, 16 frames declared and 12 held", EncapsulatedFile(kJpegBaseline, ImageModule(256, 256, 8, 8, 16), jpeg)},
        {"native 16-bit, 30 frames declared and 10 held", NativeFile(256, 256, 16, 30, 10, ElementsAfterPixelData(4096))},
    };
    for (const FileCase& file : cases) {
        SCOPED_TRACE(file.name);
        const QString path = Write(file);
        CDicomFile header;
        header.SetFramesListed(true);
        ASSERT_TRUE(header.ReadHeader(path));
        const uint64_t declared = header.GetWeighedEstimate();
        const uint64_t whole = WholeReadFigure(path);
        ASSERT_NE(declared, whole);

        // The reads of a weighing left to its end: the header's first, then the file's own.
        uint64_t reads = 0;
        CDicomFile::SetReadHook([&](uint64_t, uint64_t, bool) { ++reads; });
        CDicomFile counted;
        ASSERT_TRUE(counted.ReadHeader(path));
        const uint64_t headerReads = reads;
        reads = 0;
        EXPECT_EQ(CDicomFile::WeighFile(path, nullptr), whole);
        const uint64_t allReads = reads;
        ASSERT_GT(allReads, headerReads);

        // Stopped at its first read of its own, its last, the one before the last but one (the
        // start of a frame's stream) and between.
        std::set<uint64_t> stops{headerReads + 1, (headerReads + allReads + 1) / 2, allReads};
        if (allReads > headerReads + 2)
            stops.insert(allReads - 2);
        for (const uint64_t stopAt : stops) {
            SCOPED_TRACE(stopAt);
            std::atomic<bool> stop{false};
            uint64_t seen = 0;
            CDicomFile::SetReadHook([&](uint64_t, uint64_t, bool) {
                if (++seen == stopAt)
                    stop = true;
            });
            EXPECT_EQ(CDicomFile::WeighFile(path, &stop), declared);
            ASSERT_TRUE(stop);
        }
        CDicomFile::SetReadHook({});
    }
}

// RLE frames decode side by side, one a core and no more than the frames. Unsigned 8-bit frames
// are decoded straight into their images; signed ones are kept at 16 bits and each decoder, one
// alone too, holds the stored frame it decodes into.
TEST_F(WeighingRead, RleFramesDecodeOneACoreEachHoldingWhatItsFormNeeds)
{
    ASSERT_TRUE(dir.isValid());
    const uint64_t cores = uint64_t(std::clamp(QThread::idealThreadCount(), 1, 16));
    constexpr uint32_t kSide = 256;
    constexpr uint64_t kFrameBytes = uint64_t(kSide) * kSide;
    const struct
    {
        const char* name;
        uint16_t pixelRepresentation;
        uint64_t keptPerFrame;
        uint64_t storedPerDecoder;
    } forms[] = {
        {"unsigned, straight into the image", 0, kFrameBytes, 0},
        {"signed, through a stored frame", 1, 2 * kFrameBytes, kFrameBytes},
    };
    for (const auto& form : forms) {
        for (const uint64_t frames : {uint64_t(1), uint64_t(2), cores, cores + 3}) {
            SCOPED_TRACE(std::string(form.name) + ", frames " + std::to_string(frames));
            Stream module;
            module.Element(0x0008, 0x0060, "CS", "OT")
                .US(0x0028, 0x0002, 1)
                .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
                .Element(0x0028, 0x0008, "IS", QByteArray::number(qulonglong(frames)))
                .US(0x0028, 0x0010, uint16_t(kSide))
                .US(0x0028, 0x0011, uint16_t(kSide))
                .US(0x0028, 0x0100, 8)
                .US(0x0028, 0x0101, 8)
                .US(0x0028, 0x0102, 7)
                .US(0x0028, 0x0103, form.pixelRepresentation);
            const QByteArray bytes = EncapsulatedFile(kRle, module,
                                                      Frames(int(frames), [](uint32_t i) { return RleFrame(kSide, i); }));
            CDicomFile file;
            ASSERT_TRUE(file.OpenFromMemory(bytes, false));
            ASSERT_EQ(file.GetFrameCount(), frames);
            const uint64_t atOnce = std::min(frames, cores);
            EXPECT_EQ(file.GetFramesDecodedAtOnce(), atOnce);
            EXPECT_EQ(file.GetDecodedBytes(), frames * form.keptPerFrame + atOnce * form.storedPerDecoder);
            const FileCase written{"rle", bytes};
            const QString path = Write(written);
            EXPECT_EQ(CDicomFile::WeighFile(path, nullptr), WholeReadFigure(path));
        }
    }
}
