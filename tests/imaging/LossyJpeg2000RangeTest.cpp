// Lossy JPEG 2000 frames of 12 bits stored, written by gdcmconv, against GDCM's own decode of the
// same file (gdcmconv --raw): the decoder's values that overshoot the 12 bits at bright edges are
// shown as the nearest value the stored bits hold, never wrapped around by the mask (a 2112 of a
// signed CT is 2047, not -1984; a 4096 of an unsigned MR is 4095, not 0). Every other sample is
// GDCM's.
#include "common/CraftedFiles.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr std::uint32_t kSize = 256;

// A 256 x 256 frame of 16 bits allocated and 12 stored: a disc at the top of the stored range in a
// ring, the rest at the bottom (signed, CT-like), or bright squares on a black background
// (unsigned, MR-like). Sharp edges at the range's ends are what a lossy decoder overshoots.
QByteArray NativeFrameFile(bool isSigned)
{
    crafted::Stream pixels;
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const double r = std::hypot(double(x) - 128, double(y) - 128);
            int v;
            if (isSigned)
                v = r < 60 ? 2047 : r > 100 ? -1024 : 40;
            else
                v = ((x / 16 + y / 16) % 2 == 0 && r < 90) ? 4095 : 0;
            pixels.U16(std::uint16_t(v & 0xFFFF));
        }
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2")
        .Element(0x0008, 0x0018, "UI", "1.2.3.4.5")
        .Element(0x0008, 0x0060, "CS", isSigned ? "CT" : "MR")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .US(0x0028, 0x0010, kSize)
        .US(0x0028, 0x0011, kSize)
        .US(0x0028, 0x0100, 16)
        .US(0x0028, 0x0101, 12)
        .US(0x0028, 0x0102, 11)
        .US(0x0028, 0x0103, isSigned ? 1 : 0)
        .Element(0x7FE0, 0x0010, "OW", pixels.bytes);
    return crafted::Part10(crafted::kExplicitLE, s.bytes, "1.2.840.10008.5.1.4.1.1.2");
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct LossyCase
{
    const char* name;
    bool isSigned;
    const char* quality;  // gdcmconv -q
};

const LossyCase kCases[] = {
    {"signed CT, -q 40", true, "40"},
    {"unsigned MR, -q 30", false, "30"},
};
}

TEST(LossyJpeg2000Range, OvershootIsHeldToTheStoredRangeElseGdcmsValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const LossyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString native = dir.filePath(QStringLiteral("native.dcm"));
        const QString lossy = dir.filePath(QStringLiteral("lossy-%1.dcm").arg(c.quality));
        const QString raw = dir.filePath(QStringLiteral("raw-%1.dcm").arg(c.quality));
        ASSERT_TRUE(Write(native, NativeFrameFile(c.isSigned)));
        // The encoder and the reference decoder are given all the time they take.
        ASSERT_TRUE(reftools::Run("gdcmconv", {"--j2k", "--lossy", "-q", c.quality, native, lossy}));
        ASSERT_TRUE(reftools::Run("gdcmconv", {"--raw", lossy, raw}));
        const QByteArray reference = reftools::DumpPixelData(raw, dir.filePath(QStringLiteral("dump-%1").arg(c.quality)));
        ASSERT_EQ(reference.size(), qsizetype(kSize * kSize * 2));

        CDicomFile file;
        ASSERT_TRUE(file.Open(lossy, true));
        ASSERT_EQ(file.m_bitsStored, 12);
        const MCImage* image = file.GetFrame(0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetBitsPerPixel(), 16);
        const MCImageBlock* block = image->GetBlock();
        ASSERT_NE(block, nullptr);
        ASSERT_GE(block->pixels.size(), std::size_t(kSize * kSize * 2));

        const int lowest = c.isSigned ? -2048 : 0, highest = c.isSigned ? 2047 : 4095;
        const auto* ref = reinterpret_cast<const std::uint8_t*>(reference.constData());
        std::uint64_t overshoots = 0, wrong = 0;
        QString first;
        for (std::uint64_t i = 0; i < std::uint64_t(kSize) * kSize; ++i) {
            // GDCM writes its decode with Bits Stored 16: the decoder's value as it came.
            const std::uint16_t refWord = std::uint16_t(ref[2 * i] | (ref[2 * i + 1] << 8));
            const int gdcm = c.isSigned ? int(std::int16_t(refWord)) : int(refWord);
            overshoots += gdcm < lowest || gdcm > highest;
            const std::uint16_t word = std::uint16_t(block->pixels[2 * i] | (block->pixels[2 * i + 1] << 8));
            const int ours = c.isSigned ? int(std::int16_t(word)) : int(word);
            const int expected = std::clamp(gdcm, lowest, highest);
            if (ours != expected && wrong++ == 0)
                first = QStringLiteral("sample %1: %2 where GDCM gives %3").arg(i).arg(ours).arg(gdcm);
        }
        // The encoder's output does overshoot, so the rule is exercised.
        EXPECT_GT(overshoots, 0U);
        EXPECT_EQ(wrong, 0U) << first.toStdString();
    }
}
