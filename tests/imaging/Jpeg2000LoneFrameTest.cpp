// A DICOM JPEG 2000 frame decoded with every core (the file's decode threads set to 0, as for a
// lone frame) gives what opj_decompress gives and what one thread gives, in one tile or many, grey
// or colour, signed or not; in many tiles it holds a tile at a time, not the whole picture in the
// library's 32-bit samples. A stream that ends right after its last tile-part without an end marker,
// which the decoder would decode whole and then fail, is refused before any of it is decoded, as
// far as opj_decompress refuses it.
#include "common/AllocatedBytes.h"
#include "common/CraftedJpeg2000.h"
#include "common/PeakHeapBytes.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A DICOM file of one JPEG 2000 frame: grey of `bits` stored bits (16 allocated above 8), or
// 8-bit colour, signed or not.
QByteArray FrameFile(const QByteArray& stream, uint32_t side, uint16_t samples, uint16_t bits, bool isSigned)
{
    const uint16_t allocated = bits > 8 ? 16 : 8;
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, samples);
    s.Element(0x0028, 0x0004, "CS", samples == 3 ? "RGB" : "MONOCHROME2");
    if (samples == 3)
        s.US(0x0028, 0x0006, 0);
    s.US(0x0028, 0x0010, uint16_t(side)).US(0x0028, 0x0011, uint16_t(side));
    s.US(0x0028, 0x0100, allocated).US(0x0028, 0x0101, bits).US(0x0028, 0x0102, uint16_t(bits - 1));
    s.US(0x0028, 0x0103, isSigned ? 1 : 0);
    return crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes + crafted::Encapsulated(stream));
}

// Samples of a smooth pattern with noise, big-endian words when `bits` > 8 (as opj_compress reads
// .raw), planes one after another.
QByteArray RawPicture(int side, int components, int bits, bool isSigned)
{
    QByteArray out;
    out.reserve(qsizetype(side) * side * components * (bits > 8 ? 2 : 1));
    std::uint32_t noise = 11;
    const int top = (1 << bits) - 1;
    std::vector<double> across(std::size_t(side + 50 * components));
    std::vector<double> down(static_cast<std::size_t>(side));
    for (std::size_t x = 0; x < across.size(); ++x)
        across[x] = 0.9 * std::sin(double(x) / 41.0);
    for (std::size_t y = 0; y < down.size(); ++y)
        down[y] = std::cos(double(y) / 29.0);
    for (int c = 0; c < components; ++c)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                noise = noise * 1664525u + 1013904223u;
                int v = int((top / 2.0) * (1.0 + across[std::size_t(x + 50 * c)] * down[std::size_t(y)])) + int(noise >> 30);
                v = std::min(std::max(v, 0), top);
                if (isSigned)
                    v -= 1 << (bits - 1);
                if (bits > 8)
                    out.append(char((v >> 8) & 0xFF));
                out.append(char(v & 0xFF));
            }
    return out;
}

// What opj_decompress makes of the stream: each sample as a value, planes one after another.
bool OpenJpegSamples(const QString& stream, const QString& out, int bits, bool isSigned, std::vector<int>& values)
{
    QFile::remove(out);
    if (!reftools::Run("opj_decompress", {"-i", stream, "-o", out}))
        return false;
    const QByteArray raw = reftools::ReadAll(out);
    values.clear();
    const int step = bits > 8 ? 2 : 1;
    for (qsizetype at = 0; at + step <= raw.size(); at += step) {
        int v = step == 2 ? int(std::uint8_t(raw[at])) | int(std::uint8_t(raw[at + 1])) << 8 : int(std::uint8_t(raw[at]));
        if (isSigned && v >= 1 << (8 * step - 1))
            v -= 1 << (8 * step);
        values.push_back(v);
    }
    return !values.empty();
}

// The stored frame's samples, planes one after another as opj_decompress writes them.
std::vector<int> FrameSamples(const QByteArray& frame, int side, int samples, int bits, bool isSigned)
{
    std::vector<int> values;
    const int step = bits > 8 ? 2 : 1;
    const qsizetype pixels = qsizetype(side) * side;
    for (int c = 0; c < samples; ++c)
        for (qsizetype p = 0; p < pixels; ++p) {
            const qsizetype at = (p * samples + c) * step;
            if (at + step > frame.size())
                return {};
            int v = step == 2 ? int(std::uint8_t(frame[at])) | int(std::uint8_t(frame[at + 1])) << 8
                              : int(std::uint8_t(frame[at]));
            if (isSigned && v >= 1 << (8 * step - 1))
                v -= 1 << (8 * step);
            values.push_back(v);
        }
    return values;
}

struct Decoded
{
    QByteArray frame;
    std::uint64_t peak = 0;
    bool counted = false;
};

Decoded DecodeFrame(const QString& path, int threads)
{
    Decoded d;
    CDicomFile file;
    file.SetDecodeThreads(threads);
    if (!file.Open(path, false))
        return d;
    FrameLayout layout;
    const std::optional<std::uint64_t> peak = heap::PeakBytesDuring([&] { d.frame = file.GetStoredFrame(0, layout); });
    d.counted = peak.has_value();
    d.peak = peak.value_or(0);
    return d;
}
}

TEST(Jpeg2000LoneFrame, EveryCoreGivesTheSamplesOpjDecompressGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        int side, samples, bits;
        bool isSigned;
        QStringList options;
        bool tiled;
    };
    // Pictures of 4 million samples and more: the size from which one is worth more than a thread.
    const Case cases[] = {
        {"12-bit grey in one tile", 2048, 1, 12, false, {}, false},
        {"12-bit grey, 256 x 256 tiles", 2048, 1, 12, false, {"-t", "256,256"}, true},
        {"signed 16-bit grey, 512 x 384 tiles, lossy", 2048, 1, 16, true, {"-t", "512,384", "-r", "8"}, true},
        {"8-bit colour with the colour transform, 256 x 512 tiles", 1184, 3, 8, false, {"-t", "256,512", "-mct", "1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString raw = dir.filePath("in.raw"), coded = dir.filePath("in.j2k"), dicom = dir.filePath("frame.dcm");
        ASSERT_TRUE(WriteBytes(raw, RawPicture(c.side, c.samples, c.bits, c.isSigned)));
        QFile::remove(coded);
        const QString format = QStringLiteral("%1,%1,%2,%3,%4").arg(c.side).arg(c.samples).arg(c.bits).arg(c.isSigned ? "s" : "u");
        ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", raw, "-F", format, "-o", coded} + c.options));
        const QByteArray stream = reftools::ReadAll(coded);
        ASSERT_TRUE(WriteBytes(dicom, FrameFile(stream, std::uint32_t(c.side), std::uint16_t(c.samples),
                                                std::uint16_t(c.bits), c.isSigned)));
        std::vector<int> expected;
        ASSERT_TRUE(OpenJpegSamples(coded, dir.filePath("out.rawl"), c.bits, c.isSigned, expected));

        const Decoded every = DecodeFrame(dicom, 0);
        ASSERT_FALSE(every.frame.isEmpty());
        EXPECT_TRUE(FrameSamples(every.frame, c.side, c.samples, c.bits, c.isSigned) == expected);
        if (!c.tiled)
            continue;
        // In many tiles the library holds a tile's 32-bit samples at a time, on one thread too:
        // the frame and its decoder together hold less than the picture's 32-bit samples alone.
        const Decoded one = DecodeFrame(dicom, 1);
        EXPECT_EQ(every.frame, one.frame);
        if (one.counted) {
            const std::uint64_t librarySamples = std::uint64_t(c.side) * c.side * c.samples * 4;
            EXPECT_LT(one.peak, librarySamples);
        }
    }
}

// One tile of 1024 x 1024 (or four of 512 x 512) of empty packets, its last tile-part ending the
// stream, followed by what the table says: the decoder fails after decoding the tile when what
// follows is no marker it takes.
TEST(Jpeg2000LoneFrame, StreamsCutAfterTheirLastTileAreRefusedUnreadAsOpjDecompressRefusesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr std::uint32_t kSide = 1024;
    struct Case
    {
        const char* name;
        QByteArray after;
        bool refused;
    };
    const Case cases[] = {
        {"nothing", {}, true},
        {"one byte", QByteArray(1, '\0'), true},
        {"two bytes of no marker", QByteArray(2, '\x11'), false},
        {"three bytes of no marker", QByteArray(3, '\x11'), true},
        {"a comment marker and more", QByteArray("\xFF\x64\x00\x04\x00\x01", 6), true},
        {"the end marker", QByteArray("\xFF\xD9", 2), false},
        {"the end marker and a byte", QByteArray("\xFF\xD9\x00", 3), false},
    };
    for (const std::uint32_t tile : {0u, 512u}) {
        crafted::Jpeg2000Coding coding;
        coding.width = coding.height = kSide;
        coding.tileWidth = coding.tileHeight = tile;
        coding.blockWidth = coding.blockHeight = 6;
        coding.tilesWritten = tile == 0 ? 1 : 4;
        QByteArray whole = crafted::Jpeg2000CodeStream(coding);
        whole.chop(2);  // its end marker
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 tile(s), then %2").arg(coding.tilesWritten).arg(c.name).toStdString());
            const QByteArray stream = whole + c.after;
            const QString path = dir.filePath("cut.j2k");
            ASSERT_TRUE(WriteBytes(path, stream));
            const bool openJpeg = reftools::Run("opj_decompress", {"-i", path, "-o", dir.filePath("cut.pgm")});
            ASSERT_EQ(openJpeg, !c.refused);

            std::unique_ptr<MCImage> picture;
            const std::optional<std::uint64_t> pictureAllocated =
                alloc::BytesAllocatedDuring([&] { picture = ReadJpeg2000File(path); });
            EXPECT_EQ(picture != nullptr, !c.refused);
            if (pictureAllocated && c.refused) {
                EXPECT_LT(*pictureAllocated, std::uint64_t(kSide) * kSide / 4);
            }

            // A DICOM fragment keeps its stream's even length: an odd one is padded by a byte, which
            // the decoder reads as the stream's own.
            if (stream.size() % 2 != 0)
                continue;
            CDicomFile file;
            ASSERT_TRUE(file.OpenFromMemory(FrameFile(stream, kSide, 1, 8, false), false));
            QByteArray frame;
            FrameLayout layout;
            const std::optional<std::uint64_t> allocated =
                alloc::BytesAllocatedDuring([&] { frame = file.GetStoredFrame(0, layout); });
            EXPECT_EQ(frame.isEmpty(), c.refused);
            // Refused before the frame or the decoder's picture is made; decoded, both are.
            if (allocated && c.refused) {
                EXPECT_LT(*allocated, std::uint64_t(kSide) * kSide / 4);
            } else if (allocated) {
                EXPECT_GT(*allocated, std::uint64_t(kSide) * kSide);
            }
        }
    }
}
