// A DICOM frame of progressive JPEG is weighed as a picture file is: the decoder fills a buffer of
// every block's 64 coefficients (two bytes each) before it makes a pixel, twice the picture's own
// bytes for colour not subsampled. A frame whose file answers for its pixels but not for them with
// its coefficients is refused before a decoder is made; a real progressive frame, whose bytes
// answer for both, decodes to djpeg's pixels.
#include "common/CraftedFiles.h"
#include "common/CraftedJpegScans.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace
{
constexpr int kSide = 2896;
constexpr uint64_t kPixels = uint64_t(kSide) * kSide * 3;                       // RGB, 24 bits kept
constexpr uint64_t kCoefficients = uint64_t((kSide + 7) / 8) * ((kSide + 7) / 8) * 3 * 64 * 2;

// The frame's stream in a file grown to `total` bytes by a private value before the pixel data.
QByteArray PaddedFrameFile(const QByteArray& stream, qsizetype total)
{
    const auto build = [&](qsizetype padding) {
        const QByteArray plain = crafted::JpegFrameFile(stream, kSide, kSide, 3, 8);
        crafted::Stream pad;
        pad.Element(0x0029, 0x0010, "LO", "PADDING").Header(0x0029, 0x1000, "OB", uint32_t(padding)).Raw(QByteArray(padding, '\0'));
        // The private group goes right before the pixel data element.
        const qsizetype at = plain.indexOf(QByteArray("\xE0\x7F\x10\x00", 4));
        return plain.left(at) + pad.bytes + plain.mid(at);
    };
    const qsizetype bare = build(0).size();
    return build(std::max<qsizetype>(0, (total - bare) / 2 * 2));
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

TEST(ProgressiveFrameWeight, TheCoefficientsAreWeighedWithThePixels)
{
    // One DC scan of every component, its data missing: the decoder supplies zeros.
    const QByteArray stream = crafted::EmptyDcScansStream(kSide, kSide, 3, 1);
    const uint64_t pixelsPaid = (kPixels - kFreeDecodedBytes + kDecodedBytesPerFileByte - 1) / kDecodedBytesPerFileByte;
    const uint64_t allPaid = (kPixels + kCoefficients - kFreeDecodedBytes + kDecodedBytesPerFileByte - 1) / kDecodedBytesPerFileByte;
    ASSERT_GT(allPaid, pixelsPaid + 8192);

    // Paid for as pixels alone, not with the coefficients: refused, nothing decoded.
    const QByteArray between = PaddedFrameFile(stream, qsizetype(pixelsPaid + allPaid) / 2);
    CDicomFile refused;
    ASSERT_TRUE(refused.OpenFromMemory(between, true));
    EXPECT_EQ(refused.GetDecodedBytes(), kPixels + kCoefficients);
    EXPECT_FALSE(refused.DecodedWithinFile());
    EXPECT_EQ(refused.GetFrame(0), nullptr);
    EXPECT_EQ(refused.GetUnshownPixelsReason(),
              DecodedBeyondBytesReason(kSide, kSide, 1, kPixels + kCoefficients, uint64_t(between.size())));
    EXPECT_TRUE(refused.GetUnshownPixelsReason().startsWith(QLatin1String("its 2896 x 2896 picture would take 72.0 MB")))
        << refused.GetUnshownPixelsReason().toStdString();

    // Real progressive colour of that size (cjpeg, RGB not subsampled) answers for both in its bytes,
    // and decodes as djpeg decodes it.
    QTemporaryDir dir;
    const QString ppmIn = dir.filePath("picture.ppm");
    const QString jpg = dir.filePath("picture.jpg");
    const QString ppm = dir.filePath("back.ppm");
    {
        QByteArray picture = "P6\n" + QByteArray::number(kSide) + " " + QByteArray::number(kSide) + "\n255\n";
        picture.reserve(picture.size() + qsizetype(kPixels));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                picture.append(char(x * 255 / kSide)).append(char(y * 255 / kSide)).append(char(((x / 64 + y / 64) % 2) * 200));
        ASSERT_TRUE(Write(ppmIn, picture));
    }
    ASSERT_TRUE(reftools::Run("cjpeg", {"-rgb", "-progressive", "-outfile", jpg, ppmIn}));
    ASSERT_TRUE(reftools::Run("djpeg", {"-outfile", ppm, jpg}));
    const QByteArray real = reftools::ReadAll(jpg);
    ASSERT_GT(uint64_t(real.size()), allPaid);
    CDicomFile decoded;
    ASSERT_TRUE(decoded.OpenFromMemory(crafted::JpegFrameFile(real, kSide, kSide, 3, 8), true));
    EXPECT_EQ(decoded.GetDecodedBytes(), kPixels + kCoefficients);
    EXPECT_TRUE(decoded.DecodedWithinFile());
    reftools::Pnm reference;
    ASSERT_TRUE(reftools::ReadPnm(ppm, reference));
    ASSERT_EQ(reference.pixels.size(), size_t(kPixels));
    const MCImage* frame = decoded.GetFrame(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetWidth(), kSide);
    ASSERT_EQ(frame->GetBitsPerPixel(), 24);
    for (int y = 0; y < kSide; ++y) {
        const uint8_t* row = frame->GetPixels() + qsizetype(y) * GetBlockRowBytes(frame->GetBlock());
        ASSERT_EQ(std::memcmp(row, reference.pixels.data() + size_t(y) * kSide * 3, size_t(kSide) * 3), 0) << "row " << y;
    }
}

// A baseline (one scan) frame has no coefficient buffer: its weight is its pixels.
TEST(ProgressiveFrameWeight, ABaselineFrameWeighsItsPixelsAlone)
{
    crafted::JpegFramePlan f;
    f.width = f.height = 64;
    f.components = 3;
    f.marker = 0xC0;  // baseline
    const QByteArray stream = crafted::JpegStream(f, {{{1, 2, 3}, 0, 63, 0, 0, {}}});
    CDicomFile file;
    ASSERT_TRUE(file.OpenFromMemory(crafted::JpegFrameFile(stream, 64, 64, 3, 8), false));
    EXPECT_EQ(file.GetDecodedBytes(), 64u * 64u * 3u);
}
