// A DICOM file is weighed as a whole before any of its frames is decoded: what every frame takes
// as kept and shown (stretched by the pixel aspect ratio) and what its decoder holds must fit the
// free allowance, or be paid for by the file's bytes. Held at its edge with a real encoder's
// stream, on the crafted files that declare 8192 x 8192 frames in a few hundred bytes, and for the
// stretch.

#include "common/CraftedFiles.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
const QString kSeeds = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/FrameDecode/");

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A 16-bit grey frame of side x side, coded losslessly by the JPEG 2000 encoder from a picture of
// zeros but for one bright square, in a file padded by a private OB element to exactly `total`
// bytes (the file is left short of it when it cannot be made that small).
QByteArray Jpeg2000FrameFileOf(uint32_t side, qsizetype total)
{
    std::vector<uint8_t> pixels(size_t(side) * side * 2, 0);
    for (uint32_t y = 10; y < 20; ++y)
        for (uint32_t x = 10; x < 20; ++x)
            pixels[2 * (size_t(y) * side + x) + 1] = 0x0F;
    Jpeg2000EncodeInput in;
    in.pixels = pixels.data();
    in.width = int32_t(side);
    in.height = int32_t(side);
    in.precision = 16;
    in.bytesPerPixel = 2;
    std::vector<uint8_t> stream;
    if (!EncodeJpeg2000(in, false, 0.0, stream))
        return {};
    const QByteArray fragment(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
    const auto build = [&](qsizetype padding) {
        crafted::Stream s = crafted::ImageModule(side, side, 16, 16, 1);
        crafted::Stream pad;
        pad.Header(0x0029, 0x1010, "OB", uint32_t(padding)).Raw(QByteArray(padding, '\0'));
        return crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes + pad.bytes + crafted::Encapsulated(fragment));
    };
    const qsizetype bare = build(0).size();
    const qsizetype padding = std::max<qsizetype>(0, (total - bare) / 2 * 2);
    QByteArray file = build(padding);
    return file;
}
}

// 2560 x 2560 at 16 bits is 12.5 MiB kept, and the decoder's 32-bit samples of the picture (one
// tile) 25 MiB: 29.5 MiB beyond the free 8 MiB, which 15,104 bytes of file pay for at 2,048 bytes
// a byte. The file of 15,104 bytes decodes to the encoder's picture; 2 bytes fewer (the padding
// stays even) and it is refused, with the reason said and no frame decoded.
TEST(DecodedWeight, AFrameBeyondTheAllowanceMustBePaidForByTheFilesBytes)
{
    QTemporaryDir dir;
    constexpr uint32_t kSide = 2560;
    constexpr uint64_t kKept = uint64_t(kSide) * kSide * 2 + uint64_t(kSide) * kSide * 4;
    const qsizetype paid = qsizetype((kKept - (uint64_t(8) << 20) + 2047) / 2048);
    ASSERT_EQ(paid, 15104);

    const QString within = dir.filePath("within.dcm");
    const QByteArray withinBytes = Jpeg2000FrameFileOf(kSide, paid);
    ASSERT_EQ(withinBytes.size(), paid);
    ASSERT_TRUE(Write(within, withinBytes));
    CDicomFile file;
    ASSERT_TRUE(file.Open(within, true));
    EXPECT_EQ(file.GetDecodedBytes(), kKept);
    EXPECT_TRUE(file.DecodedWithinFile());
    EXPECT_EQ(file.GetUnshownPixelsReason(), QString());
    const MCImage* frame = file.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetWidth(), int32_t(kSide));
    ASSERT_EQ(frame->GetHeight(), int32_t(kSide));
    const uint8_t* p = frame->GetPixels();
    EXPECT_EQ(p[2 * (15 * kSide + 15) + 1], 0x0F);
    EXPECT_EQ(p[2 * (15 * kSide + 15)], 0x00);
    EXPECT_EQ(p[2 * (100 * kSide + 100) + 1], 0x00);

    const QString beyond = dir.filePath("beyond.dcm");
    const QByteArray beyondBytes = Jpeg2000FrameFileOf(kSide, paid - 2);
    ASSERT_EQ(beyondBytes.size(), paid - 2);
    ASSERT_TRUE(Write(beyond, beyondBytes));
    CDicomFile refused;
    ASSERT_TRUE(refused.Open(beyond, true));
    EXPECT_FALSE(refused.DecodedWithinFile());
    EXPECT_EQ(refused.GetFrame(0), nullptr);
    EXPECT_TRUE(refused.DecodeFrameImage(0).IsEmpty());
    FrameLayout layout;
    EXPECT_TRUE(refused.GetStoredFrame(0, layout).isEmpty());
    EXPECT_EQ(refused.GetUnshownPixelsReason(),
              QStringLiteral("its 2560 x 2560 picture would take 37.5 MB in memory, far more than its 15102 bytes can hold"));
}

// The files that declare 8192 x 8192 8-bit JPEG 2000 frames of empty streams in under 3 KB: every
// way a file is read for its frames refuses them before a decoder is made, with their size said.
TEST(DecodedWeight, EmptyStreamsDeclaringHugeFramesAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        uint64_t frames;
        uint64_t keptBytes;
        const char* reasonStart;
    };
    // Each frame kept at a byte a pixel, and one decoded (one tile) into the decoder's 32-bit samples.
    constexpr uint64_t kDecoder = uint64_t(8192) * 8192 * 4;
    const Case cases[] = {
        {"dicom-j2k-8192-one-empty-frame.dcm", 1, uint64_t(8192) * 8192 + kDecoder,
         "its 8192 x 8192 picture would take 320.0 MB"},
        {"dicom-j2k-8192-16-empty-frames.dcm", 16, uint64_t(8192) * 8192 * 16 + kDecoder,
         "its 16 frames of 8192 x 8192 would take 1280.0 MB"},
        // Pixels 9.9 times as tall as wide: 81,101 rows of 8192 shown; the decoder's are the stored.
        {"dicom-j2k-8192-empty-frame-aspect-9.9.dcm", 1, uint64_t(8192) * 81101 + kDecoder,
         "its 8192 x 8192 picture would take 889.6 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = kSeeds + QLatin1String(c.name);
        CDicomFile whole;
        ASSERT_TRUE(whole.Open(path, true));
        EXPECT_EQ(whole.GetFrameCount(), c.frames);
        EXPECT_EQ(whole.GetDecodedBytes(), c.keptBytes);
        EXPECT_FALSE(whole.DecodedWithinFile());
        EXPECT_EQ(whole.GetFrame(0), nullptr);
        EXPECT_TRUE(whole.GetUnshownPixelsReason().startsWith(QLatin1String(c.reasonStart)))
            << whole.GetUnshownPixelsReason().toStdString();
        CDicomFile lazy;
        ASSERT_TRUE(lazy.OpenLazy(path, true));
        EXPECT_EQ(lazy.GetFrame(0), nullptr);
        EXPECT_TRUE(lazy.DecodeFrameImage(0).IsEmpty());
        CDicomFile preview;
        ASSERT_TRUE(preview.OpenPreview(path));
        EXPECT_EQ(preview.GetFrame(0), nullptr);
        EXPECT_FALSE(preview.GetRefusedPixelsReason().isEmpty());
    }
}

// The stretch counts in the weight and in the memory estimate that chooses frame-by-frame
// opening: a 4:3 ratio adds a third of the rows, as the frame is shown.
TEST(DecodedWeight, TheAspectStretchIsCountedAsShown)
{
    QTemporaryDir dir;
    const auto fileWith = [&](const char* name, const char* ratio) {
        crafted::Stream s = crafted::ImageModule(300, 400, 8, 8, 1);
        if (ratio != nullptr)
            s.Element(0x0028, 0x0034, "IS", ratio);
        s.Header(0x7FE0, 0x0010, "OB", 300 * 400).Raw(QByteArray(300 * 400, '\x20'));
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(Write(path, crafted::Part10(crafted::kExplicitLE, s.bytes)));
        return path;
    };
    CDicomFile plain, tall, wide;
    ASSERT_TRUE(plain.Open(fileWith("plain.dcm", nullptr), true));
    ASSERT_TRUE(tall.Open(fileWith("tall.dcm", "4\\3"), true));
    ASSERT_TRUE(wide.Open(fileWith("wide.dcm", "3\\4"), true));
    EXPECT_EQ(plain.GetDecodedBytes(), 400u * 300u);
    EXPECT_EQ(tall.GetDecodedBytes(), 400u * 400u);
    EXPECT_EQ(wide.GetDecodedBytes(), 533u * 300u);
    ASSERT_NE(tall.GetFrame(0), nullptr);
    EXPECT_EQ(tall.GetFrame(0)->GetHeight(), 400);
    EXPECT_EQ(tall.GetFrame(0)->GetWidth(), 400);
    ASSERT_NE(wide.GetFrame(0), nullptr);
    EXPECT_EQ(wide.GetFrame(0)->GetWidth(), 533);
    // The estimate: three bytes of display picture and the samples for each shown pixel, then
    // the file; the stretched frame needs a third more.
    EXPECT_EQ(plain.GetMemoryEstimate() - plain.GetFileSize(), 400u * 300u * 4);
    EXPECT_EQ(tall.GetMemoryEstimate() - tall.GetFileSize(), 400u * 400u * 4);
    // Sizes a file declares can overflow any product: the weight saturates, it never wraps small.
    EXPECT_EQ(DecodedBytesOf(1u << 20, 1u << 20, 4, 1u << 20, 9.9), UINT64_MAX);
}
