// The scans of a JPEG stream weighed before it is decoded: a progressive stream of a few kilobytes
// can hold hundreds of scans, each of which makes the decoder go over every block of its
// components. The walk of the markers must count every scan the decoder would read (libjpeg-turbo's
// djpeg, which reads as the image library does, is the reference), streams whose scans cost far
// more than a plain picture of their size are refused unread as pictures and as DICOM frames of
// every sample depth, and the progressive pictures and frames that encoders write still open with
// the reference decoders' pixels.
#include "common/AllocatedBytes.h"
#include "common/CraftedJpegScans.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "imaging/ImagingLayer.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegScans.h"
#include "shell/FilePreviewFacts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
const uint8_t* Data(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

JpegScanWork Walk(const QByteArray& b) { return WalkJpegScans(Data(b), size_t(b.size())); }

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The scans djpeg reads from a stream before it ends or fails: its trace gives the parameters of
// each scan whose header it takes (it names a scan before checking its header).
int DjpegScans(const QString& path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("djpeg", {"-verbose", "-verbose", "-outfile", "/dev/null", path});
    if (!p.waitForFinished(patience::kProcessMs))
        return -1;
    return int(QString::fromLatin1(p.readAll()).count(QLatin1String("  Ss=")));
}

QByteArray Concat(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray& p : parts)
        out += p;
    return out;
}

// A picture of gradients and texture, written as a binary PGM or PPM.
QByteArray Pnm(int width, int height, int channels)
{
    QByteArray out = QByteArray(channels == 1 ? "P5\n" : "P6\n") + QByteArray::number(width) + ' '
        + QByteArray::number(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                out.append(char((x * (3 + c) + y * (5 - c) + ((x * y) >> (3 + c))) & 0xFF));
    return out;
}

// The picture's samples as djpeg writes them (grey, or RGB).
QByteArray Samples(const QImage& image, int channels)
{
    const QImage converted = image.convertToFormat(channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    QByteArray out;
    for (int y = 0; y < converted.height(); ++y)
        out.append(reinterpret_cast<const char*>(converted.constScanLine(y)), converted.width() * channels);
    return out;
}

constexpr uint64_t kFewMiB = 4u << 20;
} // namespace

// The walk counts what the decoder reads: bytes between segments, stuffed bytes, restart markers
// and stray codes in the scan data, fill bytes, markers inside a segment's length, a segment too
// short to have a length, and everything after the end of the image. djpeg (libjpeg-turbo, the
// image library's decoder) reads each stream; the walk never counts fewer scans, and as many for
// every stream it reads whole.
TEST(JpegScans, CountsEveryScanTheDecoderReads)
{
    crafted::JpegFramePlan f;
    f.width = 64;
    f.height = 48;
    const QByteArray head = crafted::JpegFrameHeader(f);
    const crafted::JpegScanPlan dc{{1}, 0, 0, 0, 0, crafted::ZeroDcData(48)};
    const QByteArray scan = crafted::JpegScanHeader(dc) + dc.data;
    const QByteArray bareScan = crafted::JpegScanHeader({{1}, 0, 0, 0, 0, {}});
    const QByteArray eoi("\xFF\xD9", 2);
    const QByteArray dri = crafted::JpegSegment(0xDD, QByteArray("\x00\x02", 2));
    struct Case
    {
        const char* name;
        QByteArray stream;
        int scans;  // as djpeg counts them
    };
    const Case cases[] = {
        {"three scans", Concat({head, scan, scan, scan, eoi}), 3},
        {"bytes between segments and after scan data",
         Concat({head, "junk", scan, "\x01\x02", scan, "x", scan, eoi}), 3},
        {"stuffed bytes, restarts and codes below 0xC0 in scan data",
         Concat({head, bareScan, QByteArray("\x12\xFF\x00\x34\xFF\xD3\x56\xFF\x01\x78", 10), scan, eoi}), 2},
        {"fill bytes before markers",
         Concat({head, QByteArray(5, char(0xFF)), scan, QByteArray(3, char(0xFF)), scan, eoi}), 2},
        {"a scan header inside an application segment",
         Concat({head, crafted::JpegSegment(0xE1, crafted::JpegScanHeader(dc) + QByteArray(8, char(0))), scan, eoi}),
         1},
        {"an end of image inside a comment", Concat({head, crafted::JpegSegment(0xFE, eoi + eoi), scan, scan, eoi}), 2},
        {"scans after the end of the image", Concat({head, scan, eoi, scan, scan, scan}), 1},
        {"no end of image", Concat({head, scan, scan}), 2},
        {"a comment whose length is 0", Concat({head, QByteArray("\xFF\xFE\x00\x00", 4), scan, eoi}), 1},
        {"an application segment of length 1, a scan in its place",
         Concat({head, QByteArray("\xFF\xE2\x00\x01", 4), scan, scan, eoi}), 2},
        {"restart intervals with markers out of order",
         Concat({head, dri, bareScan, QByteArray("\x00\xFF\xD5\x00\xFF\xD0\x00\xFF\x05\x00", 10), scan, eoi}), 2},
        {"a number-of-lines segment between scans",
         Concat({head, scan, crafted::JpegSegment(0xDC, QByteArray("\x00\x30", 2)), scan, eoi}), 2},
        {"restart markers between segments", Concat({head, QByteArray("\xFF\xD0\xFF\x01", 4), scan, eoi}), 1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("case.jpg");
        ASSERT_TRUE(Write(path, c.stream));
        const int decoder = DjpegScans(path);
        ASSERT_EQ(decoder, c.scans);
        const JpegScanWork work = Walk(c.stream);
        ASSERT_TRUE(work.readable);
        EXPECT_EQ(work.scans, decoder);
    }

    // After a sequential scan of every component the decoder takes no other scan: it stops with an
    // error on the next one, so the walk stops there too.
    crafted::JpegFramePlan sequential = f;
    sequential.marker = 0xC1;
    const QByteArray oneScan = Concat({crafted::JpegFrameHeader(sequential), scan, scan, scan, eoi});
    {
        const QString path = dir.filePath("sequential.jpg");
        ASSERT_TRUE(Write(path, oneScan));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("djpeg", {"-outfile", "/dev/null", path});
        ASSERT_TRUE(p.waitForFinished(patience::kProcessMs));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAll().contains("more than one scan"));
        const JpegScanWork work = Walk(oneScan);
        EXPECT_TRUE(work.readable);
        EXPECT_EQ(work.scans, 1);
    }

    // Streams the decoders stop on with an error (a second start of image or frame, a scan before
    // the frame, a marker they do not know, a scan of a component the frame lacks) are refused:
    // the walk does not follow them.
    crafted::JpegScanPlan stranger = dc;
    stranger.components = {7};
    const QByteArray refused[] = {
        Concat({head, scan, QByteArray("\xFF\xD8", 2), scan, eoi}),
        Concat({head, scan, crafted::JpegFrameHeader(f).mid(2), scan, eoi}),
        Concat({QByteArray("\xFF\xD8", 2), scan, head.mid(2), scan, eoi}),
        Concat({head, crafted::JpegSegment(0xF1, "ab"), scan, eoi}),
        Concat({head, crafted::JpegScanHeader(stranger), stranger.data, eoi}),
        Concat({head, QByteArray("\xFF\xC4\x00\x01", 4), scan, eoi}),
        QByteArray("\x00\xFF\xD8", 3) + head.mid(2) + scan + eoi,
    };
    for (const QByteArray& stream : refused) {
        const JpegScanWork work = Walk(stream);
        EXPECT_FALSE(work.readable);
        EXPECT_FALSE(JpegScansWithinBound(Data(stream), size_t(stream.size())));
    }
}

// The work is the blocks each scan visits, as the decoder lays them out: a scan of one component
// goes over that component's own grid, an interleaved scan over whole MCUs of its components.
TEST(JpegScans, CountsTheBlocksOfEachScan)
{
    // 100 x 36, 4:2:0 with two chroma components: the luminance grid is 13 x 5 blocks, each chroma
    // grid 7 x 3; MCUs of 16 x 16 are 7 x 3, each 4 + 1 + 1 blocks.
    crafted::JpegFramePlan f;
    f.width = 100;
    f.height = 36;
    f.components = 3;
    f.lumaH = 2;
    f.lumaV = 2;
    const JpegScanWork alone = Walk(crafted::JpegStream(f, {{{1}, 1, 63, 1, 0, {}}}));
    ASSERT_TRUE(alone.readable);
    EXPECT_EQ(alone.passBlocks, 13u * 5u + 2u * 7u * 3u);
    const JpegScanWork chroma = Walk(crafted::JpegStream(f, {{{2}, 1, 8, 0, 0, {}}}));
    const JpegScanWork both = Walk(crafted::JpegStream(f, {{{2}, 1, 8, 0, 0, {}}, {{1}, 1, 63, 1, 0, {}}}));
    const JpegScanWork interleaved = Walk(crafted::JpegStream(f, {{{1, 2, 3}, 0, 0, 0, 0, {}}}));
    // Each visit costs one unit and one per eight coefficients of the band; each scan 128 more.
    EXPECT_EQ(alone.work, 13u * 5u * (1 + 8) + 128);
    EXPECT_EQ(chroma.work, 7u * 3u * (1 + 1) + 128);
    EXPECT_EQ(both.work, alone.work + chroma.work);
    EXPECT_EQ(interleaved.work, 7u * 3u * 6u * (1 + 1) + 128);
    EXPECT_EQ(both.scans, 2);
}

// The bound follows the picture: 64 units a block of one pass over every component, and an
// allowance of 2^20 units. A grey 256 x 256 picture (1,024 blocks) is allowed 512 DC scans of 2,176
// units (two a block, 128 a scan); the 513th is refused. Both as a DICOM frame and as a picture
// file; at the bound the frame decodes to the pixels dcmdjpeg gives.
TEST(JpegScans, TheBoundFollowsThePictureSize)
{
    const QByteArray atBound = crafted::GreyDcScansStream(512);
    const QByteArray overBound = crafted::GreyDcScansStream(513);
    const JpegScanWork at = Walk(atBound);
    EXPECT_EQ(at.bound, 64u * 1024u + (1u << 20));
    EXPECT_EQ(at.work, at.bound);
    EXPECT_FALSE(at.overBound);
    EXPECT_TRUE(Walk(overBound).overBound);

    // A picture 64 times as large is allowed far fewer scans: 2048 x 2048 grey, 39 but not 40.
    auto bigDcScans = [](int scans) {
        return crafted::EmptyDcScansStream(2048, 2048, 1, scans);
    };
    EXPECT_FALSE(Walk(bigDcScans(39)).overBound);
    EXPECT_TRUE(Walk(bigDcScans(40)).overBound);

    QTemporaryDir dir;
    const QString frameAt = dir.filePath("at.dcm");
    ASSERT_TRUE(Write(frameAt, crafted::JpegFrameFile(atBound, 256, 256, 1, 8)));
    CDicomFile file;
    ASSERT_TRUE(file.Open(frameAt, false));
    FrameLayout layout;
    const QByteArray ours = file.GetStoredFrame(0, layout);
    ASSERT_EQ(ours.size(), 256 * 256);
    ASSERT_TRUE(reftools::Run("dcmdjpeg", {frameAt, dir.filePath("at-plain.dcm")}));
    EXPECT_EQ(ours, reftools::DumpPixelData(dir.filePath("at-plain.dcm"), dir.filePath("raw")));
    CDicomFile over;
    ASSERT_TRUE(over.OpenFromMemory(crafted::JpegFrameFile(overBound, 256, 256, 1, 8), false));
    EXPECT_TRUE(over.GetStoredFrame(0, layout).isEmpty());

    const QString pictureAt = dir.filePath("at.jpg");
    const QString pictureOver = dir.filePath("over.jpg");
    ASSERT_TRUE(Write(pictureAt, atBound));
    ASSERT_TRUE(Write(pictureOver, overBound));
    const QImage shown = LoadBitmapFromFile(pictureAt);
    ASSERT_EQ(shown.size(), QSize(256, 256));
    EXPECT_EQ(Samples(shown, 1), QByteArray(256 * 256, char(128)));
    EXPECT_TRUE(LoadBitmapFromFile(pictureOver).isNull());
}

// Pictures of many scans, as the cost inputs hold them (5,700 x 5,700 colour with 700 empty DC
// scans: seconds and 357 MB in the image library), are refused before the library reads them:
// under whatever name the file has, by the open and by the file dialog's preview, with no more
// than a few megabytes allocated.
TEST(JpegScans, ManyScanPicturesAreRefusedUnread)
{
    QTemporaryDir dir;
    const QString warm = dir.filePath("warm.jpg");
    ASSERT_TRUE(Write(warm, crafted::EmptyDcScansStream(16, 16, 3, 6)));
    ASSERT_FALSE(LoadBitmapFromFile(warm).isNull());

    const QByteArray inputs[] = {
        crafted::EmptyDcScansStream(5700, 5700, 3, 700),
        crafted::RefinementScansStream(2200, 2200, 3, 600),
        // A tiny picture of a great many scans: each costs the decoder its tables.
        crafted::EmptyDcScansStream(8, 8, 1, 20000),
    };
    for (const QByteArray& stream : inputs) {
        EXPECT_TRUE(Walk(stream).overBound);
        for (const char* name : {"many.jpg", "many.jpeg", "many.tif", "many"}) {
            SCOPED_TRACE(name);
            const QString path = dir.filePath(name);
            ASSERT_TRUE(Write(path, stream));
            const QByteArray format = QImageReader(path).format();
            ASSERT_TRUE(format == "jpeg" || format == "jpg") << format.constData();
            EXPECT_FALSE(PictureFileWithinLimits(path, format));
            const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] {
                EXPECT_TRUE(LoadBitmapFromFile(path).isNull());
            });
            if (allocated) {
                EXPECT_LT(*allocated, kFewMiB);
            }
            const FilePreviewFacts facts = ReadFilePreviewFacts({path}, true);
            EXPECT_NE(facts.kind, FilePreviewFacts::Picture);
            EXPECT_TRUE(facts.preview.isNull());
        }
    }
}

// DICOM frames of many scans, at every sample depth (the 8-, 12- and 16-bit library builds), are
// refused before the frame is allocated: 2,200 x 2,200 RGB with 600 refinement scans whose runs
// cover every block (as the cost inputs' frame: 1.35 s), 12-bit grey of 500 such scans, a 16-bit
// lossless stream of 3,000 scans.
TEST(JpegScans, ManyScanFramesAreRefusedUnbuilt)
{
    // 256 x 256 lossless of 16 bits: a first scan that codes every sample (predictor 1, one bit
    // each), then scans without data.
    crafted::JpegFramePlan lossless;
    lossless.width = 256;
    lossless.height = 256;
    lossless.precision = 16;
    lossless.marker = 0xC3;
    std::vector<crafted::JpegScanPlan> losslessScans(3000, crafted::JpegScanPlan{{1}, 1, 0, 0, 0, {}});
    losslessScans.front().data = crafted::ZeroDcData(256 * 256);
    struct Case
    {
        const char* name;
        QByteArray file;
    };
    const Case cases[] = {
        {"8-bit RGB", crafted::JpegFrameFile(crafted::RefinementScansStream(2200, 2200, 3, 600), 2200, 2200, 3, 8,
                                             "1.2.840.10008.1.2.4.50")},
        {"12-bit grey",
         crafted::JpegFrameFile(crafted::RefinementScansStream(1024, 1024, 1, 500, 12), 1024, 1024, 1, 12)},
        {"16-bit lossless", crafted::JpegFrameFile(crafted::JpegStream(lossless, losslessScans), 256, 256, 1, 16,
                                                   crafted::kJpegLossless)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomFile file;
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] {
            ASSERT_TRUE(file.OpenFromMemory(c.file, true));
            EXPECT_EQ(file.GetFrame(0), nullptr);
        });
        if (allocated) {
            EXPECT_LT(*allocated, kFewMiB + uint64_t(c.file.size()) * 3);
        }
    }

    // Given straight to the decode (every build goes through it), the same streams are refused.
    const QByteArray stream = crafted::RefinementScansStream(1024, 1024, 1, 500, 12);
    FrameLayout layout;
    layout.rows = 1024;
    layout.columns = 1024;
    layout.bitsAllocated = 16;
    layout.bitsStored = 12;
    std::vector<uint8_t> out(layout.FrameBytes(), 0xAB);
    EXPECT_FALSE(JpegStreamCanFill(Data(stream), size_t(stream.size()), layout));
    EXPECT_FALSE(DecodeJpegStream(Data(stream), size_t(stream.size()), layout, JpegColorTransform::FromStream,
                                  out.data(), out.size()));
    EXPECT_EQ(JpegScansToDecode(Data(stream), size_t(stream.size())), -1);
}

// Progressive pictures as ImageMagick (-interlace Plane) and jpegtran (-progressive) write them,
// grey and colour, 4:2:0 and 4:4:4, open with the pixels djpeg gives, their scans counted as djpeg
// reads them and well within the bound.
TEST(JpegScans, EncodersProgressivePicturesOpenAsDjpegDecodesThem)
{
    QTemporaryDir dir;
    const QString grey = dir.filePath("grey.pgm");
    const QString colour = dir.filePath("colour.ppm");
    ASSERT_TRUE(Write(grey, Pnm(301, 203, 1)));
    ASSERT_TRUE(Write(colour, Pnm(301, 203, 3)));
    const QString baseline = dir.filePath("baseline.jpg");
    ASSERT_TRUE(reftools::Run("cjpeg", {"-quality", "85", "-outfile", baseline, colour}));
    const QString baselineGrey = dir.filePath("baseline-grey.jpg");
    ASSERT_TRUE(reftools::Run("cjpeg", {"-quality", "85", "-outfile", baselineGrey, grey}));
    struct Case
    {
        const char* name;
        QString program;
        QStringList arguments;
        int channels;
    };
    const QString out = dir.filePath("progressive.jpg");
    const Case cases[] = {
        {"ImageMagick grey", "convert", {grey, "-interlace", "Plane", "-quality", "90", out}, 1},
        {"ImageMagick colour 4:2:0", "convert", {colour, "-interlace", "Plane", "-sampling-factor", "2x2", out}, 3},
        {"ImageMagick colour 4:4:4", "convert", {colour, "-interlace", "Plane", "-sampling-factor", "1x1", out}, 3},
        {"jpegtran colour", "jpegtran", {"-progressive", "-outfile", out, baseline}, 3},
        {"jpegtran grey", "jpegtran", {"-progressive", "-outfile", out, baselineGrey}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(reftools::Run(c.program, c.arguments));
        const QByteArray bytes = reftools::ReadAll(out);
        const JpegScanWork work = Walk(bytes);
        ASSERT_TRUE(work.readable);
        EXPECT_TRUE(work.progressive);
        EXPECT_EQ(work.components, c.channels);
        EXPECT_GE(work.scans, 6);
        EXPECT_EQ(work.scans, DjpegScans(out));
        // libjpeg's progression: well under half the bound.
        EXPECT_LT(work.work * 2, work.bound);
        const QString reference = dir.filePath("reference.pnm");
        ASSERT_TRUE(reftools::Run("djpeg", {"-pnm", "-outfile", reference, out}));
        reftools::Pnm pnm;
        ASSERT_TRUE(reftools::ReadPnm(reference, pnm));
        ASSERT_EQ(pnm.channels, c.channels);
        const QImage shown = LoadBitmapFromFile(out);
        ASSERT_EQ(shown.size(), QSize(301, 203));
        EXPECT_EQ(Samples(shown, c.channels), QByteArray(reinterpret_cast<const char*>(pnm.pixels.data()),
                                                         qsizetype(pnm.pixels.size())));
    }
}

// Progressive DICOM frames as DCMTK writes them (dcmcjpeg +ep: six scans), 8-bit grey, 12-bit grey
// and 8-bit RGB, decode through the library builds to the pixels dcmdjpeg gives.
TEST(JpegScans, ProgressiveFramesDecodeAsDcmdjpeg)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        uint16_t allocated;
        uint16_t stored;
        int samples;
    };
    const Case cases[] = {{"8-bit grey", 8, 8, 1}, {"12-bit grey", 16, 12, 1}, {"8-bit RGB", 8, 8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t rows = 61;
        const uint32_t columns = 83;
        crafted::Stream s;
        s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
            .Element(0x0008, 0x0018, "UI", "1.2.3.4.5")
            .Element(0x0008, 0x0060, "CS", "OT")
            .US(0x0028, 0x0002, uint16_t(c.samples))
            .Element(0x0028, 0x0004, "CS", c.samples == 3 ? "RGB" : "MONOCHROME2");
        if (c.samples == 3)
            s.US(0x0028, 0x0006, 0);
        s.US(0x0028, 0x0010, uint16_t(rows))
            .US(0x0028, 0x0011, uint16_t(columns))
            .US(0x0028, 0x0100, c.allocated)
            .US(0x0028, 0x0101, c.stored)
            .US(0x0028, 0x0102, uint16_t(c.stored - 1))
            .US(0x0028, 0x0103, 0);
        QByteArray pixels;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x)
                for (int k = 0; k < c.samples; ++k) {
                    const uint32_t v = (x * (37 + k) + y * 11 + (x * y) % 29) % (1u << c.stored);
                    pixels.append(char(v & 0xFF));
                    if (c.allocated == 16)
                        pixels.append(char(v >> 8));
                }
        s.Header(0x7FE0, 0x0010, c.allocated == 16 ? "OW" : "OB", uint32_t(pixels.size())).Raw(pixels);
        const QString native = dir.filePath("native.dcm");
        const QString progressive = dir.filePath("progressive.dcm");
        const QString plain = dir.filePath("plain.dcm");
        ASSERT_TRUE(Write(native, crafted::Part10(crafted::kExplicitLE, s.bytes)));
        ASSERT_TRUE(reftools::Run("dcmcjpeg", {"+ep", native, progressive}));
        ASSERT_TRUE(reftools::Run("dcmdjpeg", {progressive, plain}));
        CDicomFile file;
        ASSERT_TRUE(file.Open(progressive, false));
        FrameLayout layout;
        const QByteArray ours = file.GetStoredFrame(0, layout);
        ASSERT_FALSE(ours.isEmpty());
        // The value is padded to even length.
        const QByteArray reference = reftools::DumpPixelData(plain, dir.filePath(QStringLiteral("raw-%1").arg(c.name)));
        EXPECT_EQ(ours, reference.left(ours.size()));
        // The stream holds the scans of libjpeg's progression.
        const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010);
        ASSERT_TRUE(pixel != nullptr && pixel->GetChildCount() >= 2);
        const JpegScanWork work = Walk(pixel->GetChild(1)->GetValueCopy());
        EXPECT_TRUE(work.progressive);
        EXPECT_GE(work.scans, c.samples == 3 ? 10 : 6);
    }
}
