// Small TIFF files whose pieces ask the decoder for far more than they hold, opened as File > Open
// opens them: JPEG pieces each of a progressive stream of many scans (told apart only by their byte
// counts, so none is shared) are walked every one, against one allowance for the picture; a CIE
// L*a*b* picture of thousands of strips has its colour conversion set up once; and the refusals
// whose reason is known say it (the scans, old-style JPEG around a progressive stream, lists of
// offsets or byte counts past the end of the file), beside what libtiff's own tools make of them.
#include "common/CraftedTiffPieces.h"
#include "common/LibtiffRgba.h"
#include "common/ReferenceTools.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

// Words of a refusal as text when a check fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
std::vector<uint8_t> PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return std::vector<uint8_t>(b->pixels.begin(), b->pixels.end());
}

TiffReadResult ReadTiff(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReadTiffPicture(file);
}

// cjpeg's progressive grey stream of a side x side ramp (libjpeg's own progression of six scans).
QByteArray PlainProgressive(const QString& folder, int side)
{
    QByteArray pgm = "P5\n" + QByteArray::number(side) + " " + QByteArray::number(side) + "\n255\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pgm += char((x + y) / 2);
    const QString in = folder + "/ramp.pgm", out = folder + "/ramp.jpg";
    if (!reftools::WriteAll(in, pgm)
        || !reftools::Run("cjpeg", {"-grayscale", "-progressive", "-quality", "90", "-outfile", out, in}))
        return {};
    return reftools::ReadAll(out);
}

} // namespace

// JPEG-in-TIFF whose pieces each hold one progressive stream: the scans of every piece are walked
// before any is decoded and held together to what a plain picture of their blocks takes, with one
// allowance for the picture. Streams each within their own allowance are refused together; a lone
// one, and plain progressive pieces however many, are read as libtiff reads them.
TEST(TiffCost, EveryJpegPieceIsWalkedAgainstOneAllowanceForThePicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray manyScans = crafted::ManyScansStream(256, 256, 99);
    const QByteArray narrowScans512 = crafted::ManyScansStream(512, 512, 99, 1);
    const QByteArray narrowStrip = crafted::ManyScansStream(4096, 120, 99, 1);
    const QByteArray plain = PlainProgressive(dir.path(), 256);
    ASSERT_FALSE(plain.isEmpty()) << "cjpeg";
    // The scans of a stream: its scan headers (entropy-coded bytes never hold a marker).
    const auto scansOf = [](const QByteArray& stream) { return uint64_t(stream.count(QByteArrayView("\xFF\xDA", 2))); };
    ASSERT_EQ(scansOf(manyScans), 99u);
    const uint64_t plainScans = scansOf(plain);
    ASSERT_GE(plainScans, 2u);
    std::vector<QByteArray> plainFirst(300, manyScans);
    plainFirst[0] = plain;
    // The files the costly ones are made of are 10,230 bytes, as many as their pictures ask for.
    constexpr uint32_t kBytes = 10230;
    crafted::TiffPiecesPlan tiles;
    tiles.width = 20 * 256;
    tiles.height = 15 * 256;
    tiles.pieceWidth = tiles.pieceHeight = 256;
    tiles.tiled = true;
    tiles.padTo = kBytes;
    const struct
    {
        const char* name;
        QByteArray file;
        uint64_t scans;   // every scan of every piece
        QString refusal;  // empty: read as libtiff reads it
    } cases[] = {
        {"300 tiles of 256 x 256, 99 scans each", crafted::JpegPiecesTiff(5120, 3840, 256, 256, true, manyScans, kBytes),
         300 * 99, "the scans of its 300 JPEG tiles of 256 x 256 would ask far more of the decoder than its 5120 x 3840 "
                   "picture needs"},
        {"90 tiles of 512 x 512, 99 scans of one coefficient each",
         crafted::JpegPiecesTiff(5120, 4608, 512, 512, true, narrowScans512, kBytes), 90 * 99,
         "the scans of its 90 JPEG tiles of 512 x 512 would ask far more of the decoder than its 5120 x 4608 picture "
         "needs"},
        {"15 strips of 120 rows, 99 scans of one coefficient each",
         crafted::JpegPiecesTiff(4096, 1800, 4096, 120, false, narrowStrip, kBytes), 15 * 99,
         "the scans of its 15 JPEG strips of 120 rows would ask far more of the decoder than its 4096 x 1800 picture "
         "needs"},
        {"the first tile plain, the other 299 of 99 scans", crafted::TiffOfPieces(tiles, plainFirst), plainScans + 299 * 99,
         "the scans of its 300 JPEG tiles of 256 x 256 would ask far more of the decoder than its 5120 x 3840 picture "
         "needs"},
        {"one tile of 99 scans", crafted::JpegPiecesTiff(256, 256, 256, 256, true, manyScans), 99, {}},
        {"40 tiles of a plain progressive stream", crafted::JpegPiecesTiff(8 * 256, 5 * 256, 256, 256, true, plain),
         40 * plainScans, {}},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("pieces-%1.tif").arg(made++));
        ASSERT_TRUE(reftools::WriteAll(path, c.file));
        const TiffReadResult read = ReadTiff(path);
        EXPECT_EQ(read.jpegScans, c.scans);
        EXPECT_EQ(read.refusal, c.refusal);
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_EQ(picture.refusal, c.refusal);
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(c.file.size(), kBytes);
            EXPECT_FALSE(read.image);
            EXPECT_EQ(read.decodes, 0u);
            continue;
        }
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        const std::vector<uint8_t> reference = libtiffref::RgbaOf(path, false);
        ASSERT_FALSE(reference.empty()) << "libtiff did not read it";
        EXPECT_TRUE(PixelsOf(*picture.image) == reference) << "not libtiff's samples";
    }
}

// A CIE L*a*b* picture of 5,000 strips of one row at one Deflate stream, its offsets and counts a
// byte each (10 KB): libtiff's colour conversion is set up once for the picture, not for each
// strip, and gives what libtiff's own RGBA read of the whole picture gives. The same in tiles.
TEST(TiffCost, ColourConversionIsSetUpOncePerPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strips = dir.filePath("lab-strips.tif");
    const QByteArray labStrips = crafted::LabStripsTiff(64, 5000);
    ASSERT_LT(labStrips.size(), 10500);
    ASSERT_TRUE(reftools::WriteAll(strips, labStrips));
    // libtiff's tiffcp lays the same picture out in tiles of 16 x 16.
    const QString tiles = dir.filePath("lab-tiles.tif");
    ASSERT_TRUE(reftools::Run("tiffcp", {"-t", "-w", "16", "-l", "16", "-c", "zip", strips, tiles}));
    const struct
    {
        QString path;
        uint64_t pieces;
    } cases[] = {{strips, 5000}, {tiles, 4 * 313}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const TiffReadResult read = ReadTiff(c.path);
        ASSERT_TRUE(read.image) << read.refusal.toStdString();
        EXPECT_EQ(read.decodes, c.pieces);
        EXPECT_EQ(read.conversions, 1u);
        const std::vector<uint8_t> reference = libtiffref::RgbaOf(c.path, true);
        ASSERT_EQ(reference.size(), size_t(64) * 5000 * 3);
        EXPECT_TRUE(PixelsOf(*read.image) == reference) << "not libtiff's colours";
    }
}

// A TIFF refused for a reason the reader knows says it, where libtiff's own tools fail on the file
// too (or, for the scans, decode it for seconds): old-style JPEG around a progressive stream (the
// same around a sequential stream reads), lists of strip offsets or byte counts past the end of
// the file.
TEST(TiffCost, KnownReasonsAreSaid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray pgm = "P5\n32 32\n255\n";
    for (int i = 0; i < 32 * 32; ++i)
        pgm += char(i % 32 * 8);
    ASSERT_TRUE(reftools::WriteAll(dir.filePath("ramp.pgm"), pgm));
    const auto cjpeg = [&](bool progressive) {
        QStringList arguments{"-grayscale"};
        if (progressive)
            arguments << "-progressive";
        const QString out = dir.filePath(progressive ? "p.jpg" : "b.jpg");
        return reftools::Run("cjpeg", arguments << "-outfile" << out << dir.filePath("ramp.pgm")) ? reftools::ReadAll(out)
                                                                                                : QByteArray();
    };
    // Old-style JPEG: the interchange format and the one strip are the whole stream.
    const auto oldStyle = [](const QByteArray& jpeg) {
        crafted::TiffPiecesPlan p;
        p.width = p.height = p.pieceWidth = p.pieceHeight = 32;
        p.compression = 6;
        p.interchangeFormat = true;
        return crafted::TiffOfPieces(p, {jpeg});
    };
    const QByteArray baseline = cjpeg(false), progressive = cjpeg(true);
    ASSERT_FALSE(baseline.isEmpty());
    ASSERT_FALSE(progressive.isEmpty());

    // 100 strips of one row, each at one Deflate stream, with the list of offsets or counts (or
    // both) pointed past the end.
    const auto pastEnd = [](bool offsets, bool counts) {
        crafted::TiffPiecesPlan p;
        p.width = p.pieceWidth = 16;
        p.height = 100;
        p.pieceHeight = 1;
        p.compression = 8;
        p.apartByCounts = false;
        QByteArray file = crafted::TiffOfPieces(p, std::vector<QByteArray>(100, crafted::DeflatedBytes(QByteArray(16, 'x'))));
        const int count = uint8_t(file[8]) | uint8_t(file[9]) << 8;
        for (int i = 0; i < count; ++i) {
            const int at = 10 + 12 * i;
            const int tag = uint8_t(file[at]) | uint8_t(file[at + 1]) << 8;
            if ((tag == 273 && offsets) || (tag == 279 && counts))
                file.replace(at + 8, 4, QByteArray("\x00\x00\x10\x00", 4));  // byte 1 MiB
        }
        return file;
    };
    const struct
    {
        const char* name;
        QByteArray file;
        QString refusal;  // empty: read
        QString libtiffSays;  // what tiff2rgba says of it when it fails on it too
    } cases[] = {
        {"old-style JPEG around a progressive stream", oldStyle(progressive),
         "its old-style JPEG coding holds a progressive JPEG stream, which the TIFF library reads only in the new style",
         "Unknown marker type 194"},
        {"old-style JPEG around a sequential stream", oldStyle(baseline), {}, {}},
        {"strip offsets past the end", pastEnd(true, false), "", "IO error during reading of \"StripOffsets\""},
        {"strip byte counts past the end", pastEnd(false, true), "", "IO error during reading of \"StripByteCounts\""},
        {"both past the end", pastEnd(true, true), "", "IO error during reading of \"StripOffsets\""},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("known-%1.tif").arg(made++));
        ASSERT_TRUE(reftools::WriteAll(path, c.file));
        QString said;
        const bool libtiffRead = reftools::RunSaying("tiff2rgba", {path, dir.filePath("out.tif")}, said);
        // tiff2rgba's own words where it fails on the file (its exit status says little).
        if (c.libtiffSays.isEmpty())
            EXPECT_TRUE(libtiffRead) << said.toStdString();
        else
            EXPECT_TRUE(said.contains(c.libtiffSays)) << said.toStdString();
        const PictureFile picture = ReadPictureFile(path);
        QString expected = c.refusal;
        if (QString(c.name).contains("past the end")) {
            const QString lists = QString(c.name).startsWith("both") ? "offsets and byte counts"
                : QString(c.name).contains("offsets")                ? "offsets"
                                                                     : "byte counts";
            expected = QStringLiteral("the %1 of its 100 strips lie past the end of its %2 bytes").arg(lists).arg(c.file.size());
        }
        EXPECT_EQ(picture.refusal, expected);
        EXPECT_EQ(bool(picture.image), expected.isEmpty());
    }
}
