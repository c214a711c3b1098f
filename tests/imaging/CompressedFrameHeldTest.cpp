// A compressed frame whose samples are its image's own layout (8-bit grey, 16-bit grey, 8-bit
// colour) is decoded straight into its image: the open holds no decoded frame beside it, and the
// weighing counts none. A form turned into another layout (signed bytes kept in 16 bits) holds the
// decoded frame beside its image while it is made, and the weighing counts it.
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/PeakHeapBytes.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Jpeg2000Codec.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/JpegEncoder.h"
#include "imaging/MCImage.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace
{
constexpr uint32_t kSide = 2048;
constexpr uint64_t kPixels = uint64_t(kSide) * kSide;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The image elements of one frame up to the pixel data.
crafted::Stream Module(uint16_t samples, const char* photometric, uint16_t bitsAllocated, uint16_t bitsStored,
                       bool isSigned)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, samples).Element(0x0028, 0x0004, "CS", photometric);
    if (samples > 1)
        s.US(0x0028, 0x0006, 0);
    s.Element(0x0028, 0x0008, "IS", "1")
        .US(0x0028, 0x0010, uint16_t(kSide))
        .US(0x0028, 0x0011, uint16_t(kSide))
        .US(0x0028, 0x0100, bitsAllocated)
        .US(0x0028, 0x0101, bitsStored)
        .US(0x0028, 0x0102, uint16_t(bitsStored - 1))
        .US(0x0028, 0x0103, isSigned ? 1 : 0);
    return s;
}

// Smooth samples, each plane its own: every coder here keeps them exactly.
std::vector<uint8_t> Plane(uint32_t seed)
{
    std::vector<uint8_t> p(kPixels);
    for (uint64_t i = 0; i < kPixels; ++i)
        p[i] = uint8_t(((i % kSide) / 8 + (i / kSide) / 16 + seed * 40) & 0xFF);
    return p;
}

struct Case
{
    const char* name;
    QByteArray file;
    std::vector<uint8_t> want;  // the image's pixel bytes
    int bitsPerPixel = 8;
    // What the decoder holds beside the image as the weighing counts it: the decoded frame of a
    // form that is not decoded into its image, the library's samples.
    uint64_t decoderBytes = 0;
};

Case RleGrey8()
{
    const std::vector<uint8_t> plane = Plane(0);
    crafted::Stream s = Module(1, "MONOCHROME2", 8, 8, false);
    return {"RLE, 8-bit grey", crafted::Part10(crafted::kRle, s.bytes + crafted::Encapsulated(Bytes(EncodeRleSegments({plane.data()}, kSide, kSide)))),
            plane, 8, 0};
}

Case RleGrey16()
{
    const std::vector<uint8_t> high = Plane(1), low = Plane(2);
    std::vector<uint8_t> high12(kPixels), want(2 * kPixels);
    for (uint64_t i = 0; i < kPixels; ++i) {
        high12[i] = high[i] & 0x0F;
        want[2 * i] = low[i];
        want[2 * i + 1] = high12[i];
    }
    crafted::Stream s = Module(1, "MONOCHROME2", 16, 12, false);
    const QByteArray fragment = Bytes(EncodeRleSegments({high12.data(), low.data()}, kSide, kSide));
    return {"RLE, 16-bit grey", crafted::Part10(crafted::kRle, s.bytes + crafted::Encapsulated(fragment)), want, 16, 0};
}

Case RleRgb()
{
    const std::vector<uint8_t> r = Plane(3), g = Plane(4), b = Plane(5);
    std::vector<uint8_t> want(3 * kPixels);
    for (uint64_t i = 0; i < kPixels; ++i) {
        want[3 * i] = r[i];
        want[3 * i + 1] = g[i];
        want[3 * i + 2] = b[i];
    }
    crafted::Stream s = Module(3, "RGB", 8, 8, false);
    const QByteArray fragment = Bytes(EncodeRleSegments({r.data(), g.data(), b.data()}, kSide, kSide));
    return {"RLE, RGB", crafted::Part10(crafted::kRle, s.bytes + crafted::Encapsulated(fragment)), want, 24, 0};
}

// Signed bytes are kept in 16 bits: the decoded frame is held beside the image while it is made.
Case RleSignedGrey8()
{
    const std::vector<uint8_t> plane = Plane(6);
    std::vector<uint8_t> want(2 * kPixels);
    for (uint64_t i = 0; i < kPixels; ++i) {
        const auto v = uint16_t(int16_t(int8_t(plane[i])));
        want[2 * i] = uint8_t(v & 0xFF);
        want[2 * i + 1] = uint8_t(v >> 8);
    }
    crafted::Stream s = Module(1, "MONOCHROME2", 8, 8, true);
    return {"RLE, signed 8-bit grey", crafted::Part10(crafted::kRle, s.bytes + crafted::Encapsulated(Bytes(EncodeRleSegments({plane.data()}, kSide, kSide)))),
            want, 16, kPixels};
}

Case LosslessJpegGrey8()
{
    const std::vector<uint8_t> plane = Plane(7);
    std::vector<uint8_t> stream;
    if (!EncodeJpegStream(plane.data(), int32_t(kSide), int32_t(kSide), 8, 0, stream))
        return {};
    crafted::Stream s = Module(1, "MONOCHROME2", 8, 8, false);
    return {"lossless JPEG, 8-bit grey", crafted::Part10(crafted::kJpegLossless, s.bytes + crafted::Encapsulated(Bytes(stream))),
            plane, 8, 0};
}

Case LosslessJpegRgb()
{
    const std::vector<uint8_t> r = Plane(8), g = Plane(9), b = Plane(10);
    std::vector<uint8_t> want(3 * kPixels);
    for (uint64_t i = 0; i < kPixels; ++i) {
        want[3 * i] = r[i];
        want[3 * i + 1] = g[i];
        want[3 * i + 2] = b[i];
    }
    std::vector<uint8_t> stream;
    if (!EncodeJpegStream(want.data(), int32_t(kSide), int32_t(kSide), 24, 0, stream))
        return {};
    crafted::Stream s = Module(3, "RGB", 8, 8, false);
    return {"lossless JPEG, RGB", crafted::Part10(crafted::kJpegLossless, s.bytes + crafted::Encapsulated(Bytes(stream))),
            want, 24, 0};
}

Case Jpeg2000Grey8()
{
    const std::vector<uint8_t> plane = Plane(11);
    Jpeg2000EncodeInput in;
    in.pixels = plane.data();
    in.width = in.height = int32_t(kSide);
    std::vector<uint8_t> stream;
    if (!EncodeJpeg2000(in, false, 0.0, stream))
        return {};
    const uint64_t samples = Jpeg2000DecoderHeldBytes(stream.data(), stream.size(), 1);
    return {"JPEG 2000, 8-bit grey", crafted::Jpeg2000FrameFile(Bytes(stream), kSide, kSide), plane, 8, samples};
}
} // namespace

TEST(CompressedFrameHeld, ADecodedFrameIsHeldBesideItsImageOnlyWhereTheWeighingCountsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Case cases[] = {RleGrey8(), RleGrey16(), RleRgb(), RleSignedGrey8(), LosslessJpegGrey8(), LosslessJpegRgb(),
                          Jpeg2000Grey8()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(not encoded)" : c.name);
        ASSERT_FALSE(c.file.isEmpty());
        const QString path = dir.filePath(QStringLiteral("frame.dcm"));
        ASSERT_TRUE(WriteBytes(path, c.file));
        const uint64_t kept = kPixels * uint64_t(c.bitsPerPixel / 8);

        CDicomFile file;
        bool opened = false;
        const std::optional<uint64_t> peak = heap::PeakBytesDuring([&] {
            opened = file.Open(path, true) && file.GetFrame(0) != nullptr;
        });
        ASSERT_TRUE(opened);
        // The figure: the image and what the decoder holds beside it, nothing else.
        EXPECT_EQ(file.GetDecodedBytes(), kept + c.decoderBytes);
        const MCImage* image = file.GetFrame(0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetBitsPerPixel(), c.bitsPerPixel);
        ASSERT_EQ(uint64_t(image->GetWidth()) * uint64_t(image->GetHeight()), kPixels);
        ASSERT_EQ(c.want.size(), kept);
        uint64_t wrong = 0;
        for (uint64_t i = 0; i < kept; ++i)
            wrong += image->GetPixels()[i] != c.want[i] ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
        // Counted where the allocations can be (AddressSanitizer's hooks): the image's pixels lie in
        // pixel memory of their own; beside them the open holds what the weighing counts, the
        // file's bytes and little more.
        if (peak) {
            EXPECT_LE(*peak, c.decoderBytes + uint64_t(c.file.size()) + kPixels / 4)
                << *peak / 1024 << " KiB held at most";
        }
    }
}
