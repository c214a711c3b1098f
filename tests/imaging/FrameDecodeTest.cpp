// Codecs on their own (RLE by hand-made fragments, JPEG and JPEG 2000 streams made by
// the reference encoders), hostile input, and CT/MR files compressed in the test.
#include "common/AllocatedBytes.h"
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

#include <vector>

namespace
{
// Folder of the pydicom sample files, built from the string macro ORLINVIEW_PYDICOM_DATA; every
// fixture path below is joined onto it.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files");

using Bytes = std::vector<uint8_t>;

// Writes v little-endian over the four bytes starting at `at`, without growing the buffer, so the
// caller must already hold at + 4 bytes. For example, v = 64 gives 40 00 00 00.
void PutLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = uint8_t(v >> (8 * k));
}

// A fragment with the given segments (already PackBits-coded).
Bytes RleFragment(const std::vector<Bytes>& segments, int countOverride = -1)
{
    // The header is 64 zero bytes: a segment count and fifteen offsets of four bytes each. Offsets
    // left unused stay zero.
    Bytes b(64, 0);
    // countOverride lets a test write a count that disagrees with the segments actually appended.
    PutLE32(b, 0, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(segments.size()));
    // Only fifteen offset slots fit in the header, so segments past the fifteenth are dropped. The
    // count-16 case below still writes 16 as its count.
    for (size_t s = 0; s < segments.size() && s < 15; ++s) {
        // Each offset is the fragment's size before its segment is appended. With two 5-byte
        // segments, the offsets are 64 and 69.
        PutLE32(b, 4 + 4 * s, uint32_t(b.size()));
        b.insert(b.end(), segments[s].begin(), segments[s].end());
    }
    return b;
}

// Stored bits always equal allocated bits here; every other field keeps FrameLayout's own initial
// value.
FrameLayout Layout(uint32_t rows, uint32_t columns, uint16_t samples, uint16_t bits)
{
    FrameLayout l;
    l.rows = rows;
    l.columns = columns;
    l.samples = samples;
    l.bitsAllocated = bits;
    l.bitsStored = bits;
    return l;
}

// First fragment of a file's pixel data, read without decoding.
QByteArray FirstFragment(const QString& path)
{
    // Reads the file without decoding, so a test gets the compressed stream exactly as stored.
    CDicomFile file;
    if (!file.Open(path, false))
        return {};
    const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
    // Child 0 is taken as the basic offset table item, which DICOM encapsulation places first, so
    // the first fragment is child 1. With fewer than two children the result is empty.
    if (pixel == nullptr || pixel->GetChildCount() < 2)
        return {};
    return pixel->GetChild(1)->GetValueCopy();
}

// Null on either side returns false, so two null frames never count as equal. Pixels are compared
// only after width, height and depth match.
bool ImagesEqual(const MCImage* a, const MCImage* b)
{
    if (a == nullptr || b == nullptr || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()
        || a->GetBitsPerPixel() != b->GetBitsPerPixel())
        return false;
    return a->GetBlock()->pixels == b->GetBlock()->pixels;
}
}

// A PackBits header byte n from 0 to 127 copies the next n + 1 bytes. From -1 to -127 it repeats
// the next byte 1 - n times. 0xFE (-2) thus gives three 7s, and 0x81 (-127) gives 128 copies.
TEST(RleCodec, PackBitsRuns)
{
    struct Case { Bytes in; Bytes out; bool ok; };
    const std::vector<Case> cases = {
        {{0x80, 0x00, 0x41}, {0x41}, true},                              // -128 is a no-op
        {{0xFE, 0x07, 0x01, 0x08, 0x09}, {7, 7, 7, 8, 9}, true},         // replicate 3, literal 2
        {{0x81, 0x05}, Bytes(128, 5), true},                             // longest replicate run
        {{0x02, 0x01, 0x02}, {0, 0, 0}, false},                          // literal cut short
        {{0xFE}, {0, 0, 0}, false},                                      // replicate without its byte
        {{0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, {1, 2}, true},            // padding after a full output
    };
    for (const Case& c : cases) {
        // The output is sized to the expected result, so each decode must fill exactly that many
        // bytes. In the last case the trailing 0x00 0x03 comes after both bytes are filled and is
        // accepted. The failing cases leave three bytes to fill but run out of input.
        Bytes out(c.out.size(), 0);
        EXPECT_EQ(DecodeRleSegment(c.in.data(), c.in.size(), out.data(), out.size()), c.ok);
        // Output contents are checked only on success; what a failed segment leaves behind is the
        // fragment decoder's concern.
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

TEST(RleCodec, SegmentsGoToTheirOwnBytes)
{
    // 16-bit 2 x 1: high bytes in segment 1, low bytes in segment 2.
    const Bytes words = RleFragment({{0x01, 0x12, 0x56}, {0x01, 0x34, 0x78}});
    Bytes out(4, 0xEE);
    // The frame comes out little-endian: high byte 0x12 from segment 1 and low byte 0x34 from
    // segment 2 make the word 0x1234, stored as 34 12.
    ASSERT_TRUE(DecodeRleFragment(words.data(), words.size(), Layout(1, 2, 1, 16), out.data(), out.size()));
    EXPECT_EQ(out, (Bytes{0x34, 0x12, 0x78, 0x56}));

    // RGB 1 x 2: one plane per segment, interleaved or planar output.
    const Bytes rgb = RleFragment({{0x01, 10, 11}, {0x01, 20, 21}, {0x01, 30, 31}});
    Bytes interleaved(6, 0);
    // Interleaved output takes one byte from each plane per pixel, giving R G B for pixel 0 and
    // then for pixel 1.
    ASSERT_TRUE(DecodeRleFragment(rgb.data(), rgb.size(), Layout(1, 2, 3, 8), interleaved.data(), 6));
    EXPECT_EQ(interleaved, (Bytes{10, 20, 30, 11, 21, 31}));
    FrameLayout planar = Layout(1, 2, 3, 8);
    planar.planar = true;
    Bytes planes(6, 0);
    // With planar set, each segment's plane is copied whole, one after another.
    ASSERT_TRUE(DecodeRleFragment(rgb.data(), rgb.size(), planar, planes.data(), 6));
    EXPECT_EQ(planes, (Bytes{10, 11, 20, 21, 30, 31}));
}

TEST(RleCodec, HostileFragmentsFailWithZeroOutput)
{
    // A literal of four bytes: one segment fills a 2 x 2 8-bit frame, and two fill a 2 x 2 16-bit
    // frame, so only the crafted header makes each case below fail.
    const Bytes seg = {0x03, 1, 2, 3, 4};
    Bytes reversed = RleFragment({seg, seg});
    // Swapping the low bytes of the two offsets turns 64, 69 into 69, 64.
    std::swap(reversed[4], reversed[8]);  // offsets out of order
    Bytes pastEnd = RleFragment({seg, seg});
    PutLE32(pastEnd, 8, 100000);
    Bytes intoHeader = RleFragment({seg, seg});
    // Offset 10 points inside the 64-byte header.
    PutLE32(intoHeader, 4, 10);
    std::vector<Bytes> sixteen(16, seg);
    struct Case { const char* name; Bytes fragment; FrameLayout layout; };
    // The count must equal samples times bytes per sample (one 16-bit sample needs two segments),
    // lie from 1 to 15, and the fragment must hold its whole header.
    const std::vector<Case> cases = {
        {"out of order", reversed, Layout(2, 2, 1, 16)},
        {"past the end", pastEnd, Layout(2, 2, 1, 16)},
        {"inside the header", intoHeader, Layout(2, 2, 1, 16)},
        {"count 0", RleFragment({seg}, 0), Layout(2, 2, 1, 8)},
        {"count 16", RleFragment(sixteen, 16), Layout(2, 2, 1, 8)},
        {"count not samples x bytes", RleFragment({seg}), Layout(2, 2, 1, 16)},
        {"shorter than its header", Bytes(40, 0), Layout(2, 2, 1, 8)},
        {"segment too short", RleFragment({{0x01, 1, 2}}), Layout(2, 2, 1, 8)},
    };
    for (const Case& c : cases) {
        // Filled with 0xAB so the test can see that a failed decode clears every byte to zero.
        Bytes out(c.layout.FrameBytes(), 0xAB);
        EXPECT_FALSE(DecodeRleFragment(c.fragment.data(), c.fragment.size(), c.layout, out.data(), out.size())) << c.name;
        EXPECT_EQ(out, Bytes(out.size(), 0)) << c.name;
    }
}

TEST(JpegCodec, StreamHeaderChoosesTheBuild)
{
    struct Case { int marker; int precision; int build; };
    const std::vector<Case> cases = {
        {0xC0, 8, 8}, {0xC1, 12, 12}, {0xC3, 8, 8}, {0xC3, 12, 16}, {0xC3, 16, 16}, {0xC1, 16, 16},
        {0xC9, 8, 0},  // arithmetic coding
        {0xC5, 8, 0},  // hierarchical
    };
    for (const Case& c : cases) {
        // SOI, then a frame header of length 11: precision, height 2, width 3, one component with
        // id 1, sampling 0x11 and table 0, then EOI. Only the marker and the precision change
        // between cases.
        const Bytes stream = {0xFF, 0xD8, 0xFF, uint8_t(c.marker), 0x00, 0x0B, uint8_t(c.precision),
                              0x00, 0x02, 0x00, 0x03, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
        JpegStreamInfo info;
        ASSERT_TRUE(ReadJpegStreamInfo(stream.data(), stream.size(), info));
        EXPECT_EQ(info.width, 3);
        EXPECT_EQ(info.height, 2);
        // A build of 0 means no decoder takes the stream, as for the arithmetic and hierarchical
        // markers.
        EXPECT_EQ(SelectJpegBuild(info), c.build) << std::hex << c.marker << " " << std::dec << c.precision;
    }
    // Cut just after the precision byte, so the height and width are missing.
    const Bytes cut = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8};
    JpegStreamInfo info;
    EXPECT_FALSE(ReadJpegStreamInfo(cut.data(), cut.size(), info));
}

TEST(JpegCodec, TruncatedOrMismatchedStreamsFail)
{
    const QByteArray stream = FirstFragment(kTestFiles + "/JPGExtended.dcm");
    ASSERT_GT(stream.size(), 100);
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "/JPGExtended.dcm", false));
    FrameLayout layout;
    const QByteArray whole = file.GetStoredFrame(0, layout);
    // The stored frame's size checks that the layout it filled in matches the stream, before any
    // mismatch is made on purpose.
    ASSERT_EQ(uint64_t(whole.size()), layout.FrameBytes());

    const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
    Bytes out(layout.FrameBytes(), 0xAB);
    EXPECT_TRUE(DecodeJpegStream(data, size_t(stream.size()), layout, JpegColorTransform::FromStream, out.data(), out.size()));
    // Cuts fall after SOI alone, inside the headers, halfway, and three bytes short of the end.
    // Each must fail and leave the output zeroed.
    for (size_t cutAt : {size_t(2), size_t(20), size_t(stream.size() / 2), size_t(stream.size() - 3)}) {
        std::fill(out.begin(), out.end(), 0xAB);
        EXPECT_FALSE(DecodeJpegStream(data, cutAt, layout, JpegColorTransform::FromStream, out.data(), out.size())) << cutAt;
        EXPECT_EQ(out, Bytes(out.size(), 0)) << cutAt;
    }
    // A layout whose sample count or width disagrees with the stream must be refused, even when
    // its output is large enough.
    FrameLayout colour = layout;
    colour.samples = 3;
    Bytes big(colour.FrameBytes(), 0);
    EXPECT_FALSE(DecodeJpegStream(data, size_t(stream.size()), colour, JpegColorTransform::FromStream, big.data(), big.size()));
    FrameLayout wider = layout;
    wider.columns += 1;
    Bytes wide(wider.FrameBytes(), 0);
    EXPECT_FALSE(DecodeJpegStream(data, size_t(stream.size()), wider, JpegColorTransform::FromStream, wide.data(), wide.size()));
    // Output too small for the frame.
    EXPECT_FALSE(DecodeJpegStream(data, size_t(stream.size()), layout, JpegColorTransform::FromStream, out.data(), out.size() - 1));
}

TEST(Jpeg2000Codec, TruncatedOrMismatchedStreamsFail)
{
    CDicomFile file;
    ASSERT_TRUE(file.Open(kTestFiles + "/MR_small_jp2klossless.dcm", false));
    FrameLayout layout;
    ASSERT_FALSE(file.GetStoredFrame(0, layout).isEmpty());
    const QByteArray stream = FirstFragment(kTestFiles + "/MR_small_jp2klossless.dcm");
    const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
    Bytes out(layout.FrameBytes(), 0xAB);
    // Cut after one byte, inside the main header, and halfway.
    for (size_t cutAt : {size_t(1), size_t(60), size_t(stream.size() / 2)}) {
        std::fill(out.begin(), out.end(), 0xAB);
        EXPECT_FALSE(DecodeJpeg2000Stream(data, cutAt, layout, out.data(), out.size())) << cutAt;
        EXPECT_EQ(out, Bytes(out.size(), 0)) << cutAt;
    }
    // Sample counts and depths that differ from the stored layout must both be refused.
    FrameLayout colour = layout;
    colour.samples = 3;
    Bytes big(colour.FrameBytes(), 0);
    EXPECT_FALSE(DecodeJpeg2000Stream(data, size_t(stream.size()), colour, big.data(), big.size()));
    FrameLayout narrow = layout;
    narrow.bitsAllocated = 8;
    narrow.bitsStored = 8;
    Bytes small(narrow.FrameBytes(), 0);
    EXPECT_FALSE(DecodeJpeg2000Stream(data, size_t(stream.size()), narrow, small.data(), small.size()));
}

namespace
{
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What opj_decompress gives for a .jp2 file of 8-bit channels, interleaved as a frame stores them.
QByteArray OpenJpegInterleaved(const QString& path, const QString& folder, int channels, int pixels)
{
    const QString out = folder + "/planes.raw";
    // Removing any earlier output keeps a failed run from leaving the last case's planes to be
    // read.
    QFile::remove(out);
    if (!reftools::Run("opj_decompress", {"-i", path, "-o", out}))
        return {};
    const QByteArray planes = reftools::ReadAll(out);
    // opj_decompress writes each channel as a whole plane, so anything but channels x pixels bytes
    // is taken as failure.
    if (planes.size() != qsizetype(channels) * pixels)
        return {};
    QByteArray interleaved;
    for (int i = 0; i < pixels; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved.append(planes[qsizetype(c) * pixels + i]);
    return interleaved;
}
} // namespace

// A frame's .jp2 wrapper is held to the rules a picture's is, before the decoder would expand a
// palette into a plane of the frame's size for each of its channels: a palette of 255 channels over
// a 1024 x 1024 grey frame (a gigabyte for the decoder), or one over five components, gives no frame
// and builds nothing. A palette of three channels makes an RGB frame of the colours opj_decompress
// gives (also from indices deeper than the frame's 8 bits, the channels being the palette's
// 8-bit columns), and a .jp2 frame without one decodes to its samples.
TEST(Jpeg2000Codec, Jp2WrappedFramesAreHeldToThePictureRules)
{
    // Palette entry for index k in column j, kept to 8 bits.
    const auto value = [](uint32_t k, uint32_t j) { return (k * 37 + j * 91 + 5) & 0xFFu; };
    crafted::Jpeg2000Coding five;
    five.width = five.height = 1024;
    five.components = 5;
    five.blockWidth = five.blockHeight = 6;
    struct Case
    {
        const char* name;
        QByteArray file;
    };
    const Case refused[] = {
        {"palette of 255 channels", crafted::Jp2PaletteOf255ChannelsFrameFile()},
        {"palette over five components",
         crafted::Jpeg2000FrameFile(crafted::Jp2FileWith(crafted::Jpeg2000CodeStream(five), 1024, 1024, 5, 17,
                                                         crafted::Jp2PaletteBoxes(4, 1, 8, value)),
                                    1024, 1024)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Each crafted file is under 4 KiB, so a large allocation would be out of all proportion
        // to its bytes.
        EXPECT_LT(c.file.size(), 4096);
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(c.file, false));
        MCImage image;
        // The optional is empty when allocations cannot be counted. Then only the empty image is
        // checked; otherwise less than 4 MiB may be allocated.
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { image = file.DecodeFrameImage(0); });
        EXPECT_TRUE(image.IsEmpty());
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }

    QTemporaryDir dir;
    constexpr int w = 61, h = 47;
    QByteArray indices, grey = "P5\n61 47\n255\n";
    for (int i = 0; i < w * h; ++i) {
        // Indices stay below 200 so that every one lies within the 200-entry palette below.
        indices.append(char((i * 7 + i / w * 5) % 200));
        grey.append(char((i * 3 + i / w * 11) & 0xFF));
    }
    ASSERT_TRUE(WriteFile(dir.filePath("index.raw"), indices));
    ASSERT_TRUE(WriteFile(dir.filePath("grey.pgm"), grey));
    // The raw input is described as 61 x 47, one component, 8 bits, unsigned.
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.filePath("index.raw"), "-o", dir.filePath("index.j2k"), "-F",
                                               "61,47,1,8,u", "-n", "3"}));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.filePath("grey.pgm"), "-o", dir.filePath("grey.jp2"), "-n", "3"}));
    // Wraps the index codestream in a .jp2 that carries a palette of 200 entries, three columns of
    // 8 bits.
    const QByteArray palette = crafted::Jp2FileWith(reftools::ReadAll(dir.filePath("index.j2k")), w, h, 1, 16,
                                                    crafted::Jp2PaletteBoxes(200, 3, 8, value));
    ASSERT_TRUE(WriteFile(dir.filePath("palette.jp2"), palette));
    const QByteArray colours = OpenJpegInterleaved(dir.filePath("palette.jp2"), dir.path(), 3, w * h);
    ASSERT_FALSE(colours.isEmpty());
    // 10-bit indices into a palette of 1024 entries of 8-bit columns: the channels are 8-bit.
    QByteArray deep;
    for (int i = 0; i < w * h; ++i) {
        // Indices run from 0 to 1023 and are written high byte first, two bytes each, for the
        // 10-bit raw input.
        const int index = (i * 13 + i / w * 7) % 1024;
        deep.append(char(index >> 8)).append(char(index & 0xFF));
    }
    ASSERT_TRUE(WriteFile(dir.filePath("index10.raw"), deep));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.filePath("index10.raw"), "-o", dir.filePath("index10.j2k"), "-F",
                                               "61,47,1,10,u", "-n", "3"}));
    // Every entry a colour of its own: an index cut to 8 bits would show another.
    const auto distinct = [](uint32_t k, uint32_t j) { return (j == 0 ? k : j == 1 ? k >> 2 : k * 5 + 3) & 0xFFu; };
    const QByteArray palette10 = crafted::Jp2FileWith(reftools::ReadAll(dir.filePath("index10.j2k")), w, h, 1, 16,
                                                      crafted::Jp2PaletteBoxes(1024, 3, 8, distinct));
    ASSERT_TRUE(WriteFile(dir.filePath("palette10.jp2"), palette10));
    const QByteArray colours10 = OpenJpegInterleaved(dir.filePath("palette10.jp2"), dir.path(), 3, w * h);
    ASSERT_FALSE(colours10.isEmpty());
    struct Valid
    {
        const char* name;
        QByteArray file;
        QByteArray samples;
    };
    // The frame files take rows before columns. The grey frame's expected samples are the PGM with
    // its text header cut off.
    const Valid valid[] = {
        {"palette of three channels", crafted::Jpeg2000FrameFile(palette, h, w, 3), colours},
        {"10-bit indices, 8-bit columns", crafted::Jpeg2000FrameFile(palette10, h, w, 3), colours10},
        {"no palette", crafted::Jpeg2000FrameFile(reftools::ReadAll(dir.filePath("grey.jp2")), h, w), grey.mid(grey.size() - w * h)},
    };
    for (const Valid& v : valid) {
        SCOPED_TRACE(v.name);
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(v.file, false));
        FrameLayout layout;
        // The stored frame must match the reference bytes exactly, and the displayable image must
        // also be built.
        EXPECT_EQ(file.GetStoredFrame(0, layout), v.samples);
        EXPECT_FALSE(file.DecodeFrameImage(0).IsEmpty());
    }
}

// CT and MR compressed here by DCMTK; lossless forms decode to the original frames,
// lossy forms to what dcmdjpeg makes of the same file.
TEST(GeneratedFixtures, CompressedCopiesDecodeLikeTheOriginal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case { const char* source; QStringList tool; bool lossless; };
    const std::vector<Case> cases = {
        {"CT_small.dcm", {"dcmcjpeg", "+e1"}, true},
        {"MR_small.dcm", {"dcmcjpeg", "+e1", "+fs", "1"}, true},  // frame split over fragments
        {"CT_small.dcm", {"dcmcrle"}, true},
        {"MR_small.dcm", {"dcmcrle"}, true},
        {"MR_small.dcm", {"dcmcjpeg", "+eb"}, false},
        {"CT_small.dcm", {"dcmcjpeg", "+ee"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString source = kTestFiles + "/" + c.source;
        // A counter gives each case its own output file.
        const QString packed = dir.path() + QString("/packed%1.dcm").arg(n++);
        // The first word names the tool and the rest are its options; the source and destination
        // follow them.
        QStringList args = c.tool.mid(1);
        args << source << packed;
        ASSERT_TRUE(reftools::Run(c.tool.first(), args)) << c.tool.join(' ').toStdString();
        QString referencePath = source;
        // Lossy output cannot match the source, so the reference is dcmdjpeg's decoding of the
        // same packed file.
        if (!c.lossless) {
            referencePath = packed + ".ref.dcm";
            ASSERT_TRUE(reftools::Run("dcmdjpeg", {packed, referencePath}));
        }
        CDicomFile decoded, reference;
        ASSERT_TRUE(decoded.Open(packed, true));
        ASSERT_TRUE(reference.Open(referencePath, true));
        // Confirms that the packed copy was read as compressed, so the decoders were actually
        // used.
        ASSERT_NE(decoded.m_compressionName, QByteArray("NONE"));
        // Both sides reporting no frame would compare nothing.
        ASSERT_GT(reference.GetFrameImageCount(), 0u) << c.source;
        ASSERT_EQ(decoded.GetFrameImageCount(), reference.GetFrameImageCount());
        // Frames are compared one by one, by size, depth and pixel bytes.
        for (uint32_t f = 0; f < decoded.GetFrameImageCount(); ++f)
            EXPECT_TRUE(ImagesEqual(decoded.GetFrame(f), reference.GetFrame(f)))
                << c.source << " " << c.tool.join(' ').toStdString() << " frame " << f;
    }
}
