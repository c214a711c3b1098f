// Writing edited frames back into pixel data: the PackBits rows, 12-bit packing and
// offset table by hand, then round trips through every transfer syntax we write,
// checked with our decoder and with the DCMTK / GDCM decoders.
#include "common/Dcmdump.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/CDicomFile.h"
#include "imaging/FrameReencode.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegEncoder.h"
#include "imaging/MCImage.h"
#include "imaging/RleCodec.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Root of the pydicom test files that every round trip and fixture below reads from; a source such
// as "../charset_files/chrGerm.dcm" steps out of it into a sibling folder.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files");
using Bytes = std::vector<uint8_t>;

// EncodeRleRow appends to the vector it is given, so starting from an empty one leaves exactly the
// coded bytes of this one row.
Bytes EncodeRow(const Bytes& row)
{
    Bytes out;
    EncodeRleRow(row.data(), row.size(), out);
    return out;
}

// Reads a little endian 32-bit word, the form of both the RLE segment header fields and the offset
// table entries checked below.
uint32_t LE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// An image with no block gives an empty vector, so a comparison against expected bytes fails
// instead of reading through a null pointer.
Bytes PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? Bytes(b->pixels.begin(), b->pixels.end()) : Bytes();
}

using dcmdump::DumpValue;

// Pixel bytes of a reference tool's native output, colour made interleaved.
Bytes ReferencePixels(const QString& tool, const QStringList& options, const QString& input, const QString& folder)
{
    // The tool's output is named after the input's file name, while the raw dump uses its base
    // name, so the two files never share a path in the folder.
    const QString output = folder + "/ref_" + QFileInfo(input).fileName();
    QStringList args = options;
    args << input << output;
    if (!reftools::Run(tool, args))
        return {};
    const QByteArray raw = reftools::DumpPixelData(output, folder + "/raw_" + QFileInfo(input).baseName());
    Bytes bytes(raw.begin(), raw.end());
    // With planar configuration 1 and three samples, the dump holds all red, then all green, then
    // all blue. It is reordered pixel by pixel to match MCImage's interleaved pixels: for two
    // pixels, R0 R1 G0 G1 B0 B1 becomes R0 G0 B0 R1 G1 B1.
    if (DumpValue(output, "0028,0006") == "1" && DumpValue(output, "0028,0002") == "3") {
        const size_t n = bytes.size() / 3;
        Bytes interleaved(bytes.size());
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 3; ++c)
                interleaved[3 * i + c] = bytes[c * n + i];
        bytes = interleaved;
    }
    return bytes;
}

// A size mismatch or empty input returns 1e9, so any tolerance check fails. Example: {10, 20}
// against {12, 17} gives (2 + 3) / 2 = 2.5.
double MeanAbsDifference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// An edit that moves every pixel: the frame turned by 180 degrees.
MCImage Edited(const MCImage& image)
{
    // The rotation works on a copy, so the decoded frame stays unchanged. A failed rotation is
    // recorded as a test failure, but the copy is still returned.
    MCImage copy(image);
    EXPECT_TRUE(copy.Rotate180());
    return copy;
}
}

// A PackBits header h read as signed copies h + 1 literal bytes when h >= 0 and repeats the next
// byte 1 - h times when h < 0. So 0xFF (-1) repeats twice and 0x81 (-127) repeats 128 times.
TEST(RleEncoder, RowsFollowPackBits)
{
    // Replicate then a single trailing byte.
    EXPECT_EQ(EncodeRow({0x05, 0x05, 0x09}), (Bytes{0xFF, 0x05, 0x00, 0x09}));
    // 130 equal bytes: a run of 128, then a run of 2.
    EXPECT_EQ(EncodeRow(Bytes(130, 0x33)), (Bytes{0x81, 0x33, 0xFF, 0x33}));
    // A one-byte row.
    EXPECT_EQ(EncodeRow({0x42}), (Bytes{0x00, 0x42}));
    // A literal stops just before two equal bytes.
    EXPECT_EQ(EncodeRow({1, 2, 3, 3}), (Bytes{0x01, 1, 2, 0xFF, 3}));
}

TEST(RleEncoder, RowsDecodeBackThroughTheDecoder)
{
    // Rows of every kind decoded by the segment decoder give back their bytes.
    std::vector<Bytes> rows = {{7}, {1, 2}, {1, 1}, Bytes(300, 9)};
    // For i where (i / 3) % 5 == 0, the row gets runs of three 4s, and elsewhere (i * 37) & 0xFF,
    // which mostly changes from byte to byte. For example, i = 0..2 give 4, 4, 4 and i = 3 gives
    // 111. This mixes short runs with literals.
    Bytes mixed;
    for (int i = 0; i < 700; ++i)
        mixed.push_back(uint8_t((i / 3) % 5 == 0 ? 4 : (i * 37) & 0xFF));
    rows.push_back(mixed);
    // 260 bytes with no two neighbours equal: longer than one 128-byte literal, so the encoder has
    // to split it across several headers.
    Bytes literal(260);
    for (size_t i = 0; i < literal.size(); ++i)
        literal[i] = uint8_t(i);
    rows.push_back(literal);
    for (const Bytes& row : rows) {
        const Bytes coded = EncodeRow(row);
        Bytes decoded(row.size());
        ASSERT_TRUE(DecodeRleSegment(coded.data(), coded.size(), decoded.data(), decoded.size()));
        EXPECT_EQ(decoded, row);
        // The worst case is one header byte per 128 literal bytes plus small slack. For the
        // 260-byte literal the bound is 260 + 2 + 2 = 264.
        EXPECT_LE(coded.size(), row.size() + row.size() / 128 + 2);
    }
}

TEST(RleEncoder, SixteenBitSamplesGoHighByteFirst)
{
    // The 16-bit samples 0x1234 and 0x5678 are given as a high-byte plane and a low-byte plane.
    // The header must list the high plane's segment first.
    const Bytes high = {0x12, 0x56}, low = {0x34, 0x78};
    const Bytes fragment = EncodeRleSegments({high.data(), low.data()}, 2, 1);
    ASSERT_GE(fragment.size(), 64u + 6u);
    EXPECT_EQ(LE32(fragment.data()), 2u);
    // The first segment starts right after the 64-byte header. The second starts at 64 + 3 = 67,
    // because two differing bytes code as the literal 0x01 0x12 0x56.
    EXPECT_EQ(LE32(fragment.data() + 4), 64u);
    EXPECT_EQ(LE32(fragment.data() + 8), 67u);
    EXPECT_EQ(Bytes(fragment.begin() + 64, fragment.begin() + 70), (Bytes{0x01, 0x12, 0x56, 0x01, 0x34, 0x78}));
    EXPECT_EQ(fragment.size() % 2, 0u);  // 70 bytes: already even
    // One byte codes as 0x00 0x12. Header plus two bytes makes 66, which is already even, so no
    // pad is added.
    const Bytes odd = EncodeRleSegments({high.data()}, 1, 1);
    EXPECT_EQ(odd.size(), 66u);  // 64 + 2 coded bytes, even
    // Coding both bytes of the plane gives three coded bytes, 67 in all. The odd total gets a zero
    // pad to reach 68.
    const Bytes oddPadded = EncodeRleSegments({high.data()}, 2, 1);
    EXPECT_EQ(oddPadded.size(), 68u);  // 64 + 3 + one zero byte
    EXPECT_EQ(oddPadded.back(), 0);
}

TEST(FrameReencode, TwelveBitPacking)
{
    // Each pair of samples fills three bytes: the first sample's low 8 bits; then its high nibble
    // low with the second's low nibble high; then the second's high 8 bits. So 0xABC, 0x123 gives
    // BC, 3A, 12.
    const Bytes words = {0xBC, 0x0A, 0x23, 0x01};  // 0xABC, 0x123
    const QByteArray packed = Pack12Bit(words.data(), 2, 3);
    EXPECT_EQ(packed, QByteArray("\xBC\x3A\x12", 3));
    // An odd count: the last sample keeps its low 8 bits when one byte is left.
    const Bytes three = {0xBC, 0x0A, 0x23, 0x01, 0xEF, 0x0D};
    const QByteArray odd = Pack12Bit(three.data(), 3, 4);
    EXPECT_EQ(odd, QByteArray("\xBC\x3A\x12\xEF", 4));
    // Unpacked by the decoder's own unpacker: same samples.
    const Bytes four = {0x01, 0x00, 0xFF, 0x0F, 0x00, 0x08, 0x34, 0x02};
    // Four samples pack into six bytes. The values 0xFFF and 0x800 put set bits in every nibble
    // position, so the unpacker's nibble split is checked in both halves of the middle byte.
    const QByteArray p4 = Pack12Bit(four.data(), 4, 6);
    const std::vector<uint16_t> back =
        Unpack12Bit(4, reinterpret_cast<const uint8_t*>(p4.constData()), uint64_t(p4.size()));
    EXPECT_EQ(back, (std::vector<uint16_t>{0x001, 0xFFF, 0x800, 0x234}));
}

TEST(FrameReencode, OffsetTableFollowsFragmentLengths)
{
    // Child 0 is the offset table item, empty here. Children 1 to 5 hold one fragment per frame,
    // so frame f is child f + 1.
    CDicomTag pixel(0x7FE0, 0x0010);
    pixel.AddChild(std::make_unique<CDicomTag>(0xFFFE, 0xE000));
    for (uint32_t length : {1000u, 1200u, 900u, 1100u, 1000u}) {
        Bytes value(length, 0x11);
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        item->SetValue(length, value.data());
        pixel.AddChild(std::move(item));
    }
    // Frame 2 of 5 is child 3. Its 1000 bytes become 950, and the neighbouring child 2 must keep
    // its 1200.
    ASSERT_TRUE(ReplaceFrameFragment(pixel, 5, 2, Bytes(950, 0x22)));
    ASSERT_EQ(pixel.GetChildCount(), 6u);
    EXPECT_EQ(pixel.GetChild(3)->GetLength(), 950u);
    EXPECT_EQ(pixel.GetChild(2)->GetLength(), 1200u);
    const QByteArray table = pixel.GetChild(0)->GetValueCopy();
    ASSERT_GE(table.size(), 20);
    const auto* t = reinterpret_cast<const uint8_t*>(table.constData());
    // Each entry is the first fragment's offset counted from the first fragment, including each
    // item's 8-byte header. With lengths 1000, 1200, 950, 1100, 1000 this gives 0, 1008, 2216,
    // 3174, 4282.
    const uint32_t expected[5] = {0, 1008, 2216, 3174, 4282};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(LE32(t + 4 * k), expected[k]) << k;

    // An odd stream is padded with one zero byte.
    ASSERT_TRUE(ReplaceFrameFragment(pixel, 5, 4, Bytes(7, 0x33)));
    // Frame 4 is child 5. Its 7 bytes are padded to 8, and the pad is zero.
    EXPECT_EQ(pixel.GetChild(5)->GetLength(), 8u);
    EXPECT_EQ(pixel.GetChild(5)->GetValue()[7], 0);
    // A frame index past the frames changes nothing.
    EXPECT_FALSE(ReplaceFrameFragment(pixel, 5, 5, Bytes(4, 1)));
}

TEST(FrameReencode, SingleFrameOfSeveralFragmentsBecomesOneFragment)
{
    // A single frame spread over three 10-byte fragments. Replacing it must collapse them to one
    // fragment and rewrite the table to the single entry 0, which is 4 bytes.
    CDicomTag pixel(0x7FE0, 0x0010);
    pixel.AddChild(std::make_unique<CDicomTag>(0xFFFE, 0xE000));
    for (int k = 0; k < 3; ++k) {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        Bytes value(10, uint8_t(k));
        item->SetValue(10, value.data());
        pixel.AddChild(std::move(item));
    }
    ASSERT_TRUE(ReplaceFrameFragment(pixel, 1, 0, Bytes(6, 0x44)));
    ASSERT_EQ(pixel.GetChildCount(), 2u);
    EXPECT_EQ(pixel.GetChild(1)->GetLength(), 6u);
    EXPECT_EQ(pixel.GetChild(0)->GetLength(), 4u);  // one entry: 0
}

TEST(FrameReencode, MultiFrameFragmentsFollowTheOffsetTable)
{
    // Frame 0 in two fragments (10 + 6 bytes), frame 1 in one: table 0, 32.
    CDicomTag pixel(0x7FE0, 0x0010);
    auto table = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    // Frame 1 starts after both of frame 0's fragments with their headers: (10 + 8) + (6 + 8) =
    // 32. After frame 0 becomes one 12-byte fragment, it starts at 12 + 8 = 20.
    const Bytes entries = {0, 0, 0, 0, 32, 0, 0, 0};
    table->SetValue(8, entries.data());
    pixel.AddChild(std::move(table));
    for (uint32_t length : {10u, 6u, 4u}) {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        Bytes value(length, uint8_t(length));
        item->SetValue(length, value.data());
        pixel.AddChild(std::move(item));
    }
    // Replacing frame 0 drops its second fragment, leaving the table, the new 12-byte fragment and
    // frame 1's untouched 4-byte fragment.
    ASSERT_TRUE(ReplaceFrameFragment(pixel, 2, 0, Bytes(12, 0x55)));
    ASSERT_EQ(pixel.GetChildCount(), 3u);
    EXPECT_EQ(pixel.GetChild(1)->GetLength(), 12u);
    EXPECT_EQ(pixel.GetChild(2)->GetLength(), 4u);
    const auto* t = pixel.GetChild(0)->GetValue();
    EXPECT_EQ(LE32(t), 0u);
    EXPECT_EQ(LE32(t + 4), 20u);
    // Without a usable table, frames spread over several fragments cannot be told apart.
    pixel.GetChild(0)->GetTagData().Free();
    auto extra = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    pixel.AddChild(std::move(extra));
    EXPECT_FALSE(ReplaceFrameFragment(pixel, 2, 1, Bytes(4, 1)));
    EXPECT_EQ(pixel.GetChildCount(), 4u);
}

TEST(JpegEncoder, LosslessStreamsDecodeToTheInput)
{
    // 24-bit lossless: exact, through our decoder's build selection.
    Bytes rgb(17 * 9 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t((i * 31) ^ (i >> 3));
    Bytes stream;
    // An odd width of 17 checks row handling. The fifth argument 0 asks for the lossless process,
    // while 50 below asks for a lossy one.
    ASSERT_TRUE(EncodeJpegStream(rgb.data(), 17, 9, 24, 0, stream));
    FrameLayout layout;
    layout.rows = 9;
    layout.columns = 17;
    layout.samples = 3;
    Bytes decoded(rgb.size());
    ASSERT_TRUE(DecodeJpegStream(stream.data(), stream.size(), layout, JpegColorTransform::None, decoded.data(),
                                 decoded.size()));
    EXPECT_EQ(decoded, rgb);

    // 16-bit and 12-bit grey lossless.
    for (int bits : {16, 12}) {
        Bytes words(13 * 7 * 2);
        for (size_t i = 0; i < words.size() / 2; ++i) {
            // Values are masked to the bit depth, so a 12-bit sample never exceeds 0xFFF. They are
            // stored little endian in 16-bit words, as the decoder writes them back.
            const uint16_t v = uint16_t((i * 977) & ((1u << bits) - 1));
            words[2 * i] = uint8_t(v);
            words[2 * i + 1] = uint8_t(v >> 8);
        }
        Bytes s;
        ASSERT_TRUE(EncodeJpegStream(words.data(), 13, 7, bits, 0, s)) << bits;
        FrameLayout l;
        l.rows = 7;
        l.columns = 13;
        // 16 bits allocated with the stored depth set separately makes the decoder write 16-bit
        // words for both the 12-bit and 16-bit streams.
        l.bitsAllocated = 16;
        l.bitsStored = uint16_t(bits);
        Bytes out(words.size());
        ASSERT_TRUE(DecodeJpegStream(s.data(), s.size(), l, JpegColorTransform::FromStream, out.data(), out.size()))
            << bits;
        EXPECT_EQ(out, words) << bits;
    }
}

TEST(JpegEncoder, LibraryErrorsAreReportedAsFailure)
{
    Bytes words(8 * 8 * 12, 1);
    // The output starts as {9, 9}, so each failure can be checked to leave the caller's buffer
    // untouched rather than cleared or half written.
    Bytes out = {9, 9};
    // Samples deeper than 12 bits have no lossy process.
    EXPECT_FALSE(EncodeJpegStream(words.data(), 8, 8, 16, 50, out));
    EXPECT_EQ(out, (Bytes{9, 9}));
    EXPECT_FALSE(EncodeJpegStream(words.data(), 8, 8, 20, 0, out));
    EXPECT_FALSE(EncodeJpegStream(words.data(), 0, 8, 8, 0, out));
    EXPECT_EQ(out, (Bytes{9, 9}));
    // A setting the library refuses ends in false through its error handler.
    JpegEncodeInput bad;
    bad.pixels = words.data();
    bad.width = 4;
    bad.height = 4;
    // Twelve components at twelve bytes per pixel is a setting the library itself refuses. Its
    // error handler must turn that into false instead of ending the process.
    bad.components = 12;
    bad.bytesPerPixel = 12;
    bad.quality = 50;
    EXPECT_FALSE(EncodeJpeg8(bad, out));
    EXPECT_EQ(out, (Bytes{9, 9}));
}

namespace
{
// Each case names a source, optional tools to make and to decode the fixture, and whether the
// re-encoded pixels must match exactly or within a tolerance.
struct RoundTrip
{
    const char* name;
    QString source;      // file in the test data, or a source to compress first
    QString compressor;  // tool making the fixture ("" = use the source as it is)
    QStringList compressorOptions;
    QString decoder;     // reference tool giving native pixel data ("" = the file is native)
    QStringList decoderOptions;
    bool lossless;
    // Compared with MeanAbsDifference, so a tolerance of 4.0 allows an average error of four grey
    // levels per byte.
    double tolerance;    // mean absolute byte difference allowed when lossy
};

// This lets gtest print the case's name instead of a byte dump of the struct.
void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

class ReencodeRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};
}

TEST_P(ReencodeRoundTrip, EditedFramesReadBackEverywhere)
{
    const RoundTrip& rt = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString input = kTestFiles + "/" + rt.source;
    // When a compressor is given, the fixture is first made in the temporary folder, and the
    // source file itself is never modified.
    if (!rt.compressor.isEmpty()) {
        const QString made = dir.path() + "/fixture.dcm";
        QStringList args = rt.compressorOptions;
        args << input << made;
        ASSERT_TRUE(reftools::Run(rt.compressor, args)) << rt.compressor.toStdString();
        input = made;
    }
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(input, true));
    const uint32_t frames = uint32_t(file.GetFrameCount());
    ASSERT_GE(frames, 1u);

    std::vector<Bytes> expected;
    for (uint32_t f = 0; f < frames; ++f) {
        // Every frame is edited and encoded back before any is decoded again, so later frames are
        // read after earlier ones have changed their fragments or table.
        const MCImage original = file.DecodeFrameImage(f);
        ASSERT_FALSE(original.IsEmpty()) << f;
        MCImage edited = Edited(original);
        const Bytes before = PixelsOf(edited);
        ASSERT_TRUE(file.EncodeFrame(f, edited)) << f;
        // EncodeFrame may convert or resize internally, but the bytes of the image it was handed
        // must come out the same.
        EXPECT_EQ(PixelsOf(edited), before) << "the caller's image must not change";
        expected.push_back(before);
    }
    // Our own decoder reads the new data.
    for (uint32_t f = 0; f < frames; ++f) {
        const Bytes back = PixelsOf(file.DecodeFrameImage(f));
        if (rt.lossless)
            EXPECT_EQ(back, expected[f]) << f;
        else
            EXPECT_LT(MeanAbsDifference(back, expected[f]), rt.tolerance) << f;
    }
    // Saved and decoded by the reference tool.
    const QString saved = dir.path() + "/saved.dcm";
    ASSERT_TRUE(file.WriteFile(saved));
    Bytes reference;
    if (rt.decoder.isEmpty()) {
        const QByteArray raw = reftools::DumpPixelData(saved, dir.path() + "/raw");
        reference.assign(raw.begin(), raw.end());
    } else {
        reference = ReferencePixels(rt.decoder, rt.decoderOptions, saved, dir.path());
    }
    Bytes all;
    for (const Bytes& e : expected)
        all.insert(all.end(), e.begin(), e.end());
    // Native pixel data of odd length carries one pad byte to stay even. The dump includes it, so
    // that byte is dropped before sizes are compared.
    if (reference.size() == all.size() + 1)
        reference.pop_back();  // the odd-length pad byte
    ASSERT_EQ(reference.size(), all.size());
    if (rt.lossless)
        EXPECT_TRUE(reference == all);
    else
        EXPECT_LT(MeanAbsDifference(reference, all), rt.tolerance);
}

// Lossless cases require byte equality. Lossy tolerances are wider for 8-bit colour baseline (4.0)
// than for 12- and 16-bit cases (2.0).
INSTANTIATE_TEST_SUITE_P(
    TransferSyntaxes, ReencodeRoundTrip,
    ::testing::Values(
        RoundTrip{"native16", "MR_small.dcm", "", {}, "", {}, true, 0},
        RoundTrip{"nativeRgb2Frames", "SC_rgb_rle_2frame.dcm", "dcmdrle", {}, "", {}, true, 0},
        RoundTrip{"rle16", "MR_small_RLE.dcm", "", {}, "dcmdrle", {}, true, 0},
        RoundTrip{"rleRgb2Frames", "SC_rgb_rle_2frame.dcm", "", {}, "dcmdrle", {}, true, 0},
        RoundTrip{"jpegLossless16", "MR_small.dcm", "dcmcjpeg", {"+e1"}, "dcmdjpeg", {}, true, 0},
        RoundTrip{"jpegLosslessRgb", "SC_rgb_small_odd.dcm", "dcmcjpeg", {"+e1"}, "dcmdjpeg", {}, true, 0},
        RoundTrip{"jpegBaselineRgb", "SC_rgb_jpeg_dcmtk.dcm", "", {}, "dcmdjpeg", {}, false, 4.0},
        // RGB coded as RGB (no colour transform): written back the same way.
        RoundTrip{"jpegBaselineRgbCodedRgb", "SC_rgb_dcmtk_+eb+cr.dcm", "", {}, "dcmdjpeg", {}, false, 4.0},
        RoundTrip{"jpegExtended12", "JPGExtended.dcm", "", {}, "dcmdjpeg", {}, false, 2.0},
        RoundTrip{"j2kLossless16", "MR_small_jp2klossless.dcm", "", {}, "gdcmconv", {"--raw"}, true, 0},
        RoundTrip{"j2kLossy16", "JPEG2000.dcm", "", {}, "gdcmconv", {"--raw"}, false, 2.0},
        RoundTrip{"j2kLosslessRgb2Frames", "SC_rgb_rle_2frame.dcm", "gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}, true, 0},
        RoundTrip{"native8", "../charset_files/chrGerm.dcm", "", {}, "", {}, true, 0},
        RoundTrip{"rle8", "../charset_files/chrGerm.dcm", "dcmcrle", {}, "dcmdrle", {}, true, 0},
        RoundTrip{"jpegLossless8", "../charset_files/chrGerm.dcm", "dcmcjpeg", {"+e1"}, "dcmdjpeg", {}, true, 0},
        RoundTrip{"jpegBaseline8", "../charset_files/chrGerm.dcm", "dcmcjpeg", {"+eb"}, "dcmdjpeg", {}, false, 3.0},
        RoundTrip{"j2kLossless8", "../charset_files/chrGerm.dcm", "gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}, true, 0}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

namespace
{
// A native copy of a test file made by a reference tool, optionally modified.
QString NativeFixture(const QTemporaryDir& dir, const QString& source, const QString& tool,
                      const QStringList& modifications = {})
{
    // The reference tool writes a native copy. Each modification is applied in turn, and any
    // failure returns an empty path, which the caller asserts against.
    const QString made = dir.path() + "/native.dcm";
    if (!reftools::Run(tool, {kTestFiles + "/" + source, made}))
        return {};
    for (const QString& m : modifications)
        if (!reftools::Run("dcmodify", {"-nb", "-m", m, made}))
            return {};
    return made;
}
}

TEST(FrameReencode, PlanarRgbIsWrittenAsThreePlanes)
{
    QTemporaryDir dir;
    // Setting planar configuration to 1 makes the native file store colour as three planes, which
    // the encoder has to reproduce.
    const QString path = NativeFixture(dir, "SC_rgb_rle_2frame.dcm", "dcmdrle", {"(0028,0006)=1"});
    ASSERT_FALSE(path.isEmpty());
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(path, true));
    const MCImage edited = Edited(file.DecodeFrameImage(1));
    ASSERT_EQ(edited.GetBitsPerPixel(), 24);
    ASSERT_TRUE(EncodeDicomFrame(file, 1, edited));
    const CDicomTag7FE0* pixel = file.FindTag(0x7FE0, 0x0010)->AsPixelTag();
    ASSERT_NE(pixel, nullptr);
    const QByteArray frame = pixel->GetFrame(1);
    const Bytes rgb = PixelsOf(edited);
    const size_t n = rgb.size() / 3;
    ASSERT_EQ(size_t(frame.size()), rgb.size());
    // Every 97th pixel of each plane is checked against the matching channel of the interleaved
    // image.
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < n; i += 97)
            EXPECT_EQ(uint8_t(frame[qsizetype(c * n + i)]), rgb[3 * i + c]) << c << " " << i;
    EXPECT_EQ(PixelsOf(file.DecodeFrameImage(1)), rgb);
}

TEST(FrameReencode, OtherSizesAreResizedToTheFrame)
{
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(kTestFiles + "/MR_small_RLE.dcm", true));
    MCImage small = file.DecodeFrameImage(0);
    // The image is shrunk to 40 x 24 before encoding into a 64 x 64 frame, so the encoder has to
    // resize a copy.
    ASSERT_TRUE(small.Resize(40, 24, 0));
    ASSERT_TRUE(EncodeDicomFrame(file, 0, small));
    EXPECT_EQ(small.GetWidth(), 40);  // the caller's image keeps its size
    MCImage expected(small);
    // The expectation resizes the small image to the frame's size with this same call, so the
    // check holds only if the encoder resizes the same way.
    ASSERT_TRUE(expected.Resize(64, 64, 1));
    const MCImage back = file.DecodeFrameImage(0);
    EXPECT_EQ(back.GetWidth(), 64);
    EXPECT_EQ(back.GetHeight(), 64);
    EXPECT_EQ(PixelsOf(back), PixelsOf(expected));
}

TEST(FrameReencode, FailuresChangeNothing)
{
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(kTestFiles + "/MR_small_RLE.dcm", true));
    const MCImage image = file.DecodeFrameImage(0);
    // Child 1 is frame 0's only RLE fragment. Its bytes are kept to show that both failed calls
    // leave it unchanged.
    const QByteArray before = file.FindTag(0x7FE0, 0x0010)->GetChild(1)->GetValueCopy();
    EXPECT_FALSE(EncodeDicomFrame(file, 1, image));     // past the frames
    EXPECT_FALSE(EncodeDicomFrame(file, 0, MCImage()));  // no image
    EXPECT_EQ(file.FindTag(0x7FE0, 0x0010)->GetChild(1)->GetValueCopy(), before);

    CDicomFile nopixels;
    // A file opened with the second argument false must also refuse the frame.
    ASSERT_TRUE(nopixels.OpenLazy(kTestFiles + "/MR_small.dcm", false));
    EXPECT_FALSE(EncodeDicomFrame(nopixels, 0, image));
}

TEST(FrameReencode, JpegFragmentsUseTheFileDepthAndQuality)
{
    QTemporaryDir dir;
    const QString lossless = dir.path() + "/ll.dcm";
    ASSERT_TRUE(reftools::Run("dcmcjpeg", {"+e1", kTestFiles + "/MR_small.dcm", lossless}));
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(lossless, true));
    ASSERT_TRUE(EncodeDicomFrame(file, 0, Edited(file.DecodeFrameImage(0))));
    const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
    // Undefined length marks the pixel data as still encapsulated after the edit.
    EXPECT_EQ(pixel->GetLength(), CDicomTag::UndefinedLength);
    const QByteArray stream = pixel->GetChild(1)->GetValueCopy();
    JpegStreamInfo info;
    ASSERT_TRUE(ReadJpegStreamInfo(reinterpret_cast<const uint8_t*>(stream.constData()), size_t(stream.size()) - 1, info));
    EXPECT_TRUE(info.lossless);
    EXPECT_EQ(info.precision, 16);

    CDicomFile baseline;
    ASSERT_TRUE(baseline.OpenLazy(kTestFiles + "/SC_rgb_jpeg_dcmtk.dcm", true));
    ASSERT_TRUE(EncodeDicomFrame(baseline, 0, Edited(baseline.DecodeFrameImage(0))));
    const QByteArray rgb = baseline.FindTag(0x7FE0, 0x0010)->GetChild(1)->GetValueCopy();
    ASSERT_TRUE(ReadJpegStreamInfo(reinterpret_cast<const uint8_t*>(rgb.constData()), size_t(rgb.size()) - 1, info));
    EXPECT_EQ(info.sofMarker, 0xC0);
    EXPECT_EQ(info.precision, 8);
    EXPECT_EQ(info.components, 3);
    // Quality 96 scales the first luminance quantizer (16) to trunc((16 * 8 + 50) / 100) = 1.
    const qsizetype dqt = rgb.indexOf(QByteArray("\xFF\xDB", 2));
    ASSERT_GE(dqt, 0);
    EXPECT_EQ(uint8_t(rgb[dqt + 5]), 1);
    EXPECT_EQ(uint8_t(rgb[dqt + 6]), 1);  // 11 -> trunc(138 / 100)
}

TEST(FrameReencode, YbrFull422FramesKeepTheirForm)
{
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(kTestFiles + "/SC_ybr_full_422_uncompressed.dcm", true));
    const CDicomTag7FE0* pixel = file.FindTag(0x7FE0, 0x0010)->AsPixelTag();
    ASSERT_NE(pixel, nullptr);
    // The frame's byte size before the edit; the edit must keep it, at two bytes per pixel.
    const qint64 size = pixel->GetFrameSize(0);
    const MCImage edited = Edited(file.DecodeFrameImage(0));
    ASSERT_TRUE(file.EncodeFrame(0, edited));
    EXPECT_EQ(pixel->GetFrameSize(0), size);
    EXPECT_EQ(size, qint64(edited.GetWidth()) * edited.GetHeight() * 2);
    // Chroma is shared by pixel pairs: close, not exact.
    EXPECT_LT(MeanAbsDifference(PixelsOf(file.DecodeFrameImage(0)), PixelsOf(edited)), 6.0);
    // Y of the first pixel pair by the YBR_FULL formula.
    const Bytes rgb = PixelsOf(edited);
    const QByteArray frame = pixel->GetFrame(0);
    for (int k = 0; k < 2; ++k) {
        // Y is truncated by the uint8_t cast, so the expected byte is the whole part of the
        // weighted sum.
        const double y = 0.299 * rgb[3 * k] + 0.587 * rgb[3 * k + 1] + 0.114 * rgb[3 * k + 2];
        EXPECT_EQ(uint8_t(frame[k]), uint8_t(y)) << k;
    }
}

TEST(FrameReencode, TwelveBitNativeFramesArePacked)
{
    // A native file with 12 bits allocated: two samples in three bytes.
    QTemporaryDir dir;
    const QString path = dir.path() + "/packed.dcm";
    // MR_small's 16-bit samples are relabelled as 12 bits allocated. The value read still holds
    // the unpacked words, so it is longer than one packed frame.
    ASSERT_TRUE(QFile::copy(kTestFiles + "/MR_small.dcm", path));
    for (const char* m : {"(0028,0100)=12", "(0028,0101)=12", "(0028,0102)=11", "(0028,0103)=0"})
        ASSERT_TRUE(reftools::Run("dcmodify", {"-nb", "-m", m, path}));
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(path, true));
    const MCImage edited = Edited(file.DecodeFrameImage(0));
    ASSERT_EQ(edited.GetBitsPerPixel(), 16);
    ASSERT_TRUE(file.EncodeFrame(0, edited));
    EXPECT_EQ(PixelsOf(file.DecodeFrameImage(0)), PixelsOf(edited));

    const QString saved = dir.path() + "/saved.dcm";
    ASSERT_TRUE(file.WriteFile(saved));
    const QByteArray raw = reftools::DumpPixelData(saved, dir.path() + "/raw");
    const Bytes words = PixelsOf(edited);
    // A packed frame of n samples takes n * 3 / 2 bytes; for example, 4096 samples take 6144.
    // Bytes from there on must equal those of the value read.
    const size_t n = words.size() / 2;
    // The value read held 16-bit samples, more bytes than one packed frame: the frame is written
    // in place and every byte read after it is kept.
    const QByteArray read = reftools::DumpPixelData(path, dir.path() + "/read");
    ASSERT_EQ(raw.size(), read.size());
    ASSERT_GT(size_t(read.size()), n * 3 / 2);
    EXPECT_EQ(raw.mid(qsizetype(n * 3 / 2)), read.mid(qsizetype(n * 3 / 2)));
    // Samples i and i + 1 land in the three bytes at i / 2 * 3. For example, i = 2 writes bytes 3
    // to 5.
    for (size_t i = 0; i + 1 < n; i += 2) {
        const unsigned a = words[2 * i] | (words[2 * i + 1] << 8);
        const unsigned b = words[2 * i + 2] | (words[2 * i + 3] << 8);
        const size_t at = i / 2 * 3;
        ASSERT_EQ(uint8_t(raw[qsizetype(at)]), a & 0xFF) << i;
        ASSERT_EQ(uint8_t(raw[qsizetype(at + 1)]), ((a >> 8) & 0x0F) | ((b & 0x0F) << 4)) << i;
        ASSERT_EQ(uint8_t(raw[qsizetype(at + 2)]), (b >> 4) & 0xFF) << i;
    }
}

// On demand, an edited frame handed to the file goes back into its pixel data; the caller keeps it.
TEST(FrameReencode, SetFrameOnDemandWritesTheEditBack)
{
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(kTestFiles + "/MR_small_RLE.dcm", true));
    MCImage original = file.DecodeFrameImage(0);
    ASSERT_FALSE(original.IsEmpty());
    // A vertically flipped copy is handed over. It must differ from the original, or the
    // write-back check below would pass without any change.
    auto edited = std::make_unique<MCImage>(original);
    ASSERT_TRUE(edited->FlipVertical());
    const Bytes expected = PixelsOf(*edited);
    ASSERT_NE(expected, PixelsOf(original));
    MCImage* handed = edited.get();
    // SetFrame takes ownership and gives the same image back. The file's pixel data must still
    // decode to the flipped pixels.
    std::unique_ptr<MCImage> back = file.SetFrame(0, std::move(edited));
    EXPECT_EQ(back.get(), handed);
    EXPECT_EQ(PixelsOf(file.DecodeFrameImage(0)), expected);
}
