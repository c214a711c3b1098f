// A JPEG frame given up by its caller's flag: the decoder leaves inside the frame, the frame counts
// as never decoded (not failed), and it decodes whole when asked again without the flag.
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/JpegCodec.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstring>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
} // namespace

TEST(StoppedDecode, AJpegFrameStoppedByTheFlagIsNotFailedAndDecodesAfter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Lossless streams made here by DCMTK (process 14, first-order prediction).
    const QString lossless16 = dir.filePath("lossless16.dcm");
    ASSERT_TRUE(reftools::Run("dcmcjpeg", {"+e1", kTestFiles + "MR_small.dcm", lossless16}));
    const QString lossless8 = dir.filePath("lossless8.dcm");
    ASSERT_TRUE(reftools::Run("dcmcjpeg", {"+e1", kTestFiles + "SC_rgb_small_odd.dcm", lossless8}));
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"baseline, 8-bit colour", kTestFiles + "SC_rgb_jpeg_dcmtk.dcm"},
        {"extended, 12-bit grey", kTestFiles + "JPEG-lossy.dcm"},
        {"lossless, 16-bit grey", lossless16},
        {"lossless, 8-bit colour", lossless8},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // dcmdjpeg's samples of the frame.
        const QString plain = dir.filePath(QStringLiteral("plain%1.dcm").arg(++n));
        ASSERT_TRUE(reftools::Run("dcmdjpeg", {c.path, plain}));
        const QByteArray reference = reftools::DumpPixelData(plain, dir.filePath(QStringLiteral("raw%1").arg(n)));
        ASSERT_FALSE(reference.isEmpty());

        CDicomFile file;
        ASSERT_TRUE(file.OpenForFrames(c.path));
        ASSERT_GE(file.GetFrameImageCount(), 1u);
        const std::atomic<bool> stop{true};
        const std::atomic<bool> notSet{false};
        FrameLayout layout;
        bool stopped = false;
        EXPECT_TRUE(file.GetStoredFrame(0, layout, &stop, &stopped).isEmpty());
        EXPECT_TRUE(stopped);
        int32_t lo = 0, hi = 0;
        EXPECT_FALSE(file.DecodeFrameInto(0, lo, hi, &stop));
        EXPECT_FALSE(file.IsFrameFailed(0));
        EXPECT_FALSE(file.HoldsFrame(0));

        // A flag that is not set changes nothing: the samples are dcmdjpeg's.
        const QByteArray samples = file.GetStoredFrame(0, layout, &notSet, &stopped);
        EXPECT_FALSE(stopped);
        // (dcmdump writes an odd value with its pad byte)
        EXPECT_EQ(reference.size(), samples.size() + samples.size() % 2);
        EXPECT_TRUE(samples == reference.left(samples.size()));

        // Asked again, the frame decodes as a file that was never stopped decodes it.
        ASSERT_TRUE(file.DecodeFrameInto(0, lo, hi));
        ASSERT_TRUE(file.HoldsFrame(0));
        CDicomFile unstopped;
        ASSERT_TRUE(unstopped.Open(c.path, true));
        const MCImage* got = file.GetFrame(0);
        const MCImage* want = unstopped.GetFrame(0);
        ASSERT_NE(got, nullptr);
        ASSERT_NE(want, nullptr);
        ASSERT_EQ(got->GetWidth(), want->GetWidth());
        ASSERT_EQ(got->GetHeight(), want->GetHeight());
        ASSERT_EQ(got->GetBitsPerPixel(), want->GetBitsPerPixel());
        const std::size_t bytes =
            std::size_t(want->GetWidth()) * std::size_t(want->GetHeight()) * std::size_t(want->GetBitsPerPixel() / 8);
        EXPECT_EQ(std::memcmp(got->GetPixels(), want->GetPixels(), bytes), 0);
    }
}
