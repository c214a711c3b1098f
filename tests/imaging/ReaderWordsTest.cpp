// A picture file refused for a reason its reader knows says that reason: the TIFF library's first
// error (libjpeg's words for a JPEG piece) after "its TIFF picture could not be read", the same
// words libtiff's own tiff2rgba prints; a JPEG stream whose scans are over their bound says so of
// the stream, at the bound's edge; the scans of JPEG-in-TIFF name the pieces as many as there are;
// a JPEG 2000 stream the decoder is not given weighs the file's bytes, or the first frame's of several.
#include "common/CraftedJpeg2000.h"
#include "common/CraftedTiffPieces.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

// Words of a refusal as text when a check fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
// A sequential (SOF0) stream of width x height, `components` components, the first sampled h x v,
// of one scan of every component whose blocks are all zeros: each a DC difference of 0 and an end
// of block, five zero bits.
QByteArray ZeroBlocksStream(int width, int height, int components, int h = 1, int v = 1)
{
    crafted::JpegFramePlan f;
    f.width = width;
    f.height = height;
    f.components = components;
    f.lumaH = h;
    f.lumaV = v;
    f.marker = 0xC0;
    std::vector<int> all;
    for (int c = 1; c <= components; ++c)
        all.push_back(c);
    const uint64_t units = uint64_t((width + 8 * h - 1) / (8 * h)) * uint64_t((height + 8 * v - 1) / (8 * v));
    const uint64_t blocks = units * uint64_t(h * v + components - 1);
    return crafted::JpegStream(f, {{all, 0, 63, 0, 0, QByteArray(qsizetype((blocks * 5 + 7) / 8), '\0')}});
}

// What tiff2rgba prints of a file (its words on standard error).
QString Tiff2RgbaSays(const QString& path, const QString& out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("tiff2rgba", {path, out});
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAll());
}
} // namespace

// JPEG-in-TIFF of one 16 x 16 grey tile unless said, whose stream libtiff's JPEG decoding refuses,
// and a CMYK picture of three samples, which libtiff's colour conversion refuses.
// (A progressive YCbCr 2 x 2 stream of one DC scan in such a tile reads, as tiff2rgba reads it.)
TEST(ReaderWords, ATiffTheLibraryRefusesSaysTheLibrarysFirstWords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    crafted::TiffPiecesPlan grey;
    grey.width = grey.height = grey.pieceWidth = grey.pieceHeight = 16;
    grey.tiled = true;
    crafted::TiffPiecesPlan tables = grey;
    tables.jpegTables = QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    crafted::TiffPiecesPlan ycc44 = grey;
    ycc44.photometric = 6;
    ycc44.samples = 3;
    ycc44.subsampleH = ycc44.subsampleV = 4;
    crafted::TiffPiecesPlan cmyk;
    cmyk.width = cmyk.pieceWidth = cmyk.height = cmyk.pieceHeight = 4;
    cmyk.compression = 1;
    cmyk.photometric = 5;
    cmyk.samples = 3;
    crafted::JpegFramePlan headerOnly;
    headerOnly.width = headerOnly.height = 16;
    headerOnly.marker = 0xC0;
    const struct
    {
        const char* name;
        QByteArray file;
        QString said;  // libtiff's first line, as tiff2rgba prints it, without its full stop
    } cases[] = {
        {"a tile stream without its scan", crafted::TiffOfPieces(grey, {crafted::JpegStream(headerOnly, {})}),
         "Invalid JPEG file structure: missing SOS marker"},
        {"a 3-component frame in a grey tile", crafted::TiffOfPieces(grey, {ZeroBlocksStream(16, 16, 3)}),
         "Improper JPEG component count"},
        {"a frame larger than its tile", crafted::TiffOfPieces(grey, {ZeroBlocksStream(32, 32, 1)}),
         "JPEG strip/tile size exceeds expected dimensions, expected 16x16, got 32x32"},
        {"4 x 4 sampling", crafted::TiffOfPieces(grey, {ZeroBlocksStream(16, 16, 1, 4, 4)}),
         "Improper JPEG sampling factors 4,4"},
        {"unreadable JPEG tables", crafted::TiffOfPieces(tables, {ZeroBlocksStream(16, 16, 1)}),
         "Not a JPEG file: starts with 0x01 0x02"},
        {"YCbCr 4 x 4 with one component", crafted::TiffOfPieces(ycc44, {ZeroBlocksStream(16, 16, 1, 4, 4)}),
         "Improper JPEG component count"},
        {"CMYK of three samples", crafted::TiffOfPieces(cmyk, {QByteArray(48, '\x40')}),
         "Sorry, can not handle separated image with Samples/pixel=3"},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("said-%1.tif").arg(made++));
        ASSERT_TRUE(reftools::WriteAll(path, c.file));
        EXPECT_TRUE(Tiff2RgbaSays(path, dir.filePath("out.tif")).contains(c.said));
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.kind, PictureKind::Tiff);
        EXPECT_EQ(picture.refusal, "its TIFF picture could not be read: " + c.said);
    }
}

// Pieces each of a stream of 2,000 empty DC scans, far over its own bound: the walk refuses the
// picture at the first, and the words name the pieces the picture has, one or many, a plane's
// pieces counted in every plane.
TEST(ReaderWords, TheScansOfJpegPiecesNameThePiecesAsManyAsThereAre)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto plan = [](uint32_t width, uint32_t height, uint32_t pieceWidth, uint32_t pieceHeight, bool tiled) {
        crafted::TiffPiecesPlan p;
        p.width = width;
        p.height = height;
        p.pieceWidth = tiled ? pieceWidth : width;
        p.pieceHeight = pieceHeight;
        p.tiled = tiled;
        return p;
    };
    crafted::TiffPiecesPlan planes = plan(256, 256, 256, 128, false);
    planes.photometric = 2;
    planes.samples = 3;
    planes.separatePlanes = true;
    const struct
    {
        const char* name;
        crafted::TiffPiecesPlan plan;
        int pieces;
        QString what;
    } cases[] = {
        {"one strip", plan(256, 256, 256, 256, false), 1, "its JPEG strip"},
        {"one tile", plan(256, 256, 256, 256, true), 1, "its JPEG tile"},
        {"four strips", plan(256, 256, 256, 64, false), 4, "its 4 JPEG strips of 64 rows"},
        {"four strips, the last short", plan(256, 200, 256, 64, false), 4, "its 4 JPEG strips of 64 rows"},
        {"four tiles", plan(512, 512, 256, 256, true), 4, "its 4 JPEG tiles of 256 x 256"},
        {"three planes of two strips", planes, 6, "its 6 JPEG strips of 128 rows"},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = crafted::EmptyDcScansStream(int(c.plan.pieceWidth), int(c.plan.pieceHeight), 1, 2000);
        const QString path = dir.filePath(QStringLiteral("pieces-%1.tif").arg(made++));
        ASSERT_TRUE(reftools::WriteAll(path, crafted::TiffOfPieces(c.plan, std::vector<QByteArray>(size_t(c.pieces), stream))));
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.refusal, QStringLiteral("the scans of %1 would ask far more of the decoder than its %2 x %3 picture "
                                                  "needs")
                                       .arg(c.what)
                                       .arg(c.plan.width)
                                       .arg(c.plan.height));
    }
}

// A photograph of 256 x 256 grey whose stream holds 512 DC scans is at its bound and opens; one of
// 513 is over it, and says so of its stream.
TEST(ReaderWords, AJpegStreamOverItsScanBoundSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString at = dir.filePath("at.jpg"), over = dir.filePath("over.jpg");
    ASSERT_TRUE(reftools::WriteAll(at, crafted::GreyDcScansStream(512)));
    ASSERT_TRUE(reftools::WriteAll(over, crafted::GreyDcScansStream(513)));
    const PictureFile opened = ReadPictureFile(at);
    ASSERT_TRUE(opened.image) << opened.refusal.toStdString();
    EXPECT_EQ(opened.image->GetWidth(), 256);
    const PictureFile refused = ReadPictureFile(over);
    EXPECT_FALSE(refused.image);
    EXPECT_EQ(refused.kind, PictureKind::Library);
    EXPECT_EQ(refused.refusal,
              "the scans of its JPEG stream would ask far more of the decoder than its 256 x 256 picture needs");
}

// A JPEG 2000 stream the decoder is not given, for what its coding asks of it (one 2048 x 2048 tile
// whose tile-part asks for code-blocks of 4 x 4, in 9,844 bytes) or for its cut end: as a picture
// file and as the frame of a DICOM file its words weigh the file's bytes; as the first of two
// frames, the frame's own bytes.
TEST(ReaderWords, AJpeg2000StreamNotDecodedWeighsTheFileOrItsFirstFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const crafted::Jpeg2000RefusedStreams streams = crafted::Jpeg2000StreamsNotDecoded();
    const QString costlyOne = QStringLiteral("its JPEG 2000 coding would ask far more of the decoder than its %1 bytes can hold");
    const QString costlyFirst = QStringLiteral("the JPEG 2000 coding of its first frame would ask far more of the decoder "
                                               "than the frame's %1 bytes can hold");
    const QString cutOne = QStringLiteral("its JPEG 2000 code stream is cut before its end");
    const QString cutFirst = QStringLiteral("the JPEG 2000 code stream of its first frame is cut before its end");
    const struct
    {
        const char* name;
        QByteArray stream;
        QString one, first;  // %1: the bytes weighed
    } cases[] = {
        {"costly", streams.costly, costlyOne, costlyFirst},
        {"cut", streams.cut, cutOne, cutFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = dir.filePath(QStringLiteral("%1.j2k").arg(c.name));
        ASSERT_TRUE(reftools::WriteAll(picture, c.stream));
        const PictureFile read = ReadPictureFile(picture);
        EXPECT_FALSE(read.image);
        EXPECT_EQ(read.refusal, c.one.contains("%1") ? c.one.arg(c.stream.size()) : c.one);

        const QByteArray frameFile = crafted::Jpeg2000FrameFile(c.stream, 2048, 2048);
        const QByteArray framesFile = crafted::Jpeg2000FramesFile({c.stream, c.stream}, 2048, 2048, 1, "MONOCHROME2");
        // The frame's bytes and the file's differ by far more than one: a swap of the two shows.
        ASSERT_GT(frameFile.size(), c.stream.size() + 100);
        const struct
        {
            const char* name;
            QByteArray bytes;
            QString words;
        } files[] = {
            {"one frame", frameFile, c.one.contains("%1") ? c.one.arg(frameFile.size()) : c.one},
            {"two frames", framesFile, c.first.contains("%1") ? c.first.arg(c.stream.size()) : c.first},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(f.name);
            const QString path = dir.filePath(QStringLiteral("%1-%2.dcm").arg(c.name, f.name));
            ASSERT_TRUE(reftools::WriteAll(path, f.bytes));
            CDicomFile file;
            // Opened as a document opens it: its first frame is not decoded, shown blank with these words.
            ASSERT_TRUE(file.Open(path, true));
            EXPECT_TRUE(file.IsFrameFailed(0));
            EXPECT_EQ(file.GetUnshownPixelsReason(), f.words);
        }
    }
}
