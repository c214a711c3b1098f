// The one entry for picture files: each kind read by its own reader and compared with ImageMagick
// and opj_decompress (bilevel and grey pictures kept in 8-bit grey, JPEG 2000 of subsampled colour,
// 12-bit grey TIFF), and every refusal in its own words.
#include "common/AllocatedBytes.h"
#include "common/CraftedJpegScans.h"
#include "common/CraftedPictures.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "imaging/DecodeWeight.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QSize>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

// Words of a refusal as text when a check fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
const QString kSeeds = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/");

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What a command writes on its standard output; empty when it fails.
QByteArray Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(patience::kProcessMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? QByteArray(reinterpret_cast<const char*>(b->pixels.data()), qsizetype(b->pixels.size())) : QByteArray();
}

QByteArray Le16(uint32_t v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

QByteArray Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// A little-endian TIFF of one directory (entries given as tag, type, count, value) and data
// placed after it.
QByteArray Tiff(std::vector<std::array<uint32_t, 4>> entries, const QByteArray& data, uint32_t dataTag)
{
    const uint32_t dataOffset = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    QByteArray out = QByteArray("II*\0", 4) + Le32(8) + Le16(uint32_t(entries.size()));
    for (auto& e : entries) {
        if (e[0] == dataTag)
            e[3] = dataOffset;
        out += Le16(e[0]) + Le16(e[1]) + Le32(e[2]);
        out += e[1] == 3 && e[2] == 1 ? Le16(e[3]) + Le16(0) : Le32(e[3]);
    }
    return out + Le32(0) + data;
}
// A 1-bit PNG of a palette of red and blue: red but for a blue pixel at the start of each eighth
// byte of the first row; padded to fileBytes.
QByteArray PaletteBilevelPng(uint32_t width, uint32_t height, qsizetype fileBytes)
{
    const qsizetype rowBytes = 1 + qsizetype(width + 7) / 8;
    QByteArray rows(rowBytes * height, '\0');
    for (qsizetype at = 1; at < rowBytes; at += 8)
        rows[at] = char(0x80);
    const QByteArray palette = crafted::PngChunk("PLTE", QByteArray("\xFF\x00\x00\x00\x00\xFF", 6));
    QByteArray png = crafted::PngOfRows(width, height, 1, 3, rows,
                                        fileBytes > 0 ? fileBytes - palette.size() : 0);
    // The palette goes right after the header chunk.
    png.insert(8 + 25, palette);
    return png;
}
} // namespace

// Scanned pages of 1 bit a pixel and grey pictures are kept in 8-bit grey, one byte a pixel, and
// weighed at that: the letter of 2550 x 3300 (CCITT group 4), the same at 600 dpi (5100 x 6600)
// and as a 1-bit PNG all open, with the levels ImageMagick gives. A picture of colours keeps them,
// a bilevel one of two colours too.
TEST(PictureEntry, GreyAndBilevelPicturesAreKeptInEightBitGrey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString letter = kSeeds + "letter300_g4.tif";
    const QString letter600 = dir.filePath("letter600_g4.tif");
    const QString letterPng = dir.filePath("letter300.png");
    const QString greyPng = dir.filePath("grey.png");
    const QString twoColours = dir.filePath("two-colours.png");
    const QString photo = dir.filePath("photo.png");
    ASSERT_TRUE(reftools::Run("convert", {letter, "-scale", "200%", "-compress", "Group4", letter600}));
    ASSERT_TRUE(reftools::Run("convert", {letter, "-define", "png:compression-level=1", "-depth", "1", "png:" + letterPng}));
    ASSERT_TRUE(reftools::Run("convert", {"-size", "300x200", "gradient:gray20-gray90", "-depth", "8", "png:" + greyPng}));
    ASSERT_TRUE(WriteBytes(twoColours, PaletteBilevelPng(96, 64, 0)));
    ASSERT_TRUE(reftools::Run("convert", {"-size", "120x80", "gradient:red-blue", "png24:" + photo}));

    const struct
    {
        QString path;
        int width, height, bits;
    } cases[] = {
        {letter, 2550, 3300, 8},
        {letter600, 5100, 6600, 8},
        {letterPng, 2550, 3300, 8},
        {greyPng, 300, 200, 8},
        {twoColours, 96, 64, 24},
        {photo, 120, 80, 24},
    };
    // The 600 dpi letter is the 300 dpi one with each pixel made four.
    const QByteArray letterLevels = Output("convert", {letter, "-depth", "8", "gray:-"});
    ASSERT_EQ(letterLevels.size(), 2550 * 3300);
    QByteArray letter600Levels(5100 * 6600, '\0');
    char* out = letter600Levels.data();
    for (int y = 0; y < 6600; ++y)
        for (int x = 0; x < 5100; ++x)
            *out++ = letterLevels.constData()[qsizetype(y / 2) * 2550 + x / 2];
    EXPECT_EQ(uint8_t(reftools::ReadAll(letterPng).at(24)), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const PictureFile picture = ReadPictureFile(c.path);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_TRUE(picture.refusal.isEmpty());
        EXPECT_EQ(picture.image->GetWidth(), c.width);
        EXPECT_EQ(picture.image->GetHeight(), c.height);
        ASSERT_EQ(picture.image->GetBitsPerPixel(), c.bits);
        const QByteArray reference = c.path == letter || c.path == letterPng ? letterLevels
            : c.path == letter600                                       ? letter600Levels
                                        : Output("convert", {c.path, "-depth", "8", c.bits == 8 ? "gray:-" : "rgb:-"});
        ASSERT_EQ(reference.size(), qsizetype(c.width) * c.height * c.bits / 8);
        EXPECT_TRUE(PixelsOf(*picture.image) == reference);
    }
}

// A bilevel picture is weighed as grey, one byte a pixel, beyond the free allowance one byte of
// file for every 2048: a black 4096 x 4096 one (16 MiB) opens from 4096 bytes, not from 4095. One
// of two colours is kept in colour and weighed again as such once read: in 4096 bytes it is refused
// for 64 MiB.
TEST(PictureEntry, BilevelPicturesAreWeighedAsTheyAreKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("edge.png");
    for (const qsizetype fileBytes : {4096, 4095}) {
        SCOPED_TRACE(fileBytes);
        ASSERT_TRUE(WriteBytes(path, crafted::BlackPng(4096, 4096, fileBytes)));
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_EQ(picture.kind, PictureKind::Library);
        if (fileBytes == 4096) {
            ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
            EXPECT_EQ(picture.image->GetBitsPerPixel(), 8);
        } else {
            EXPECT_FALSE(picture.image);
            EXPECT_EQ(picture.refusal, DecodedBeyondBytesReason(4096, 4096, 1, 16u << 20, 4095));
        }
    }
    // Rows of a palette of red and blue.
    const QByteArray png = PaletteBilevelPng(4096, 4096, 4096);
    ASSERT_EQ(png.size(), 4096);
    ASSERT_TRUE(WriteBytes(path, png));
    const PictureFile colour = ReadPictureFile(path);
    EXPECT_FALSE(colour.image);
    EXPECT_EQ(colour.refusal, DecodedBeyondBytesReason(4096, 4096, 1, 64u << 20, 4096));
}

// JPEG 2000 of colour components sampled 4:2:0 and 4:2:2 (opj_compress from raw planes) shows as
// opj_decompress shows it: components brought to the picture's size, YCC to RGB. Even and odd
// sizes, pictures whose origin is at an odd column and row (their first column and row take colour
// samples of 0), and the encoder's own 2048 x 2048 picture of 4:2:0.
TEST(PictureEntry, SubsampledJpeg2000ShowsAsOpjDecompressShowsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        int width, height, dx, dy, origin;
    } cases[] = {{64, 48, 2, 2, 0}, {63, 47, 2, 2, 0}, {64, 48, 2, 1, 0}, {37, 21, 2, 1, 0},
                 {20, 14, 2, 2, 1}, {21, 15, 2, 2, 1}, {21, 15, 2, 1, 1}, {20, 14, 2, 1, 1}};
    std::vector<QString> files;
    for (const auto& c : cases) {
        const QString raw =
            dir.filePath(QStringLiteral("planes-%1x%2-%3-%4.raw").arg(c.width).arg(c.height).arg(c.dy).arg(c.origin));
        QByteArray planes;
        const int cw = (c.width + c.dx - 1) / c.dx, ch = (c.height + c.dy - 1) / c.dy;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                planes += char((x * 7 + y * 3) & 0xFF);
        for (int k = 1; k <= 2; ++k)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    planes += char((40 + k * 90 + x * 5 * k - y * 4) & 0xFF);
        ASSERT_TRUE(WriteBytes(raw, planes));
        files.push_back(raw.chopped(4) + ".j2k");
        ASSERT_TRUE(reftools::Run(
            "opj_compress", {"-i", raw, "-o", files.back(), "-n", "2", "-d", QStringLiteral("%1,%1").arg(c.origin), "-F",
                             QStringLiteral("%1,%2,3,8,u@1x1:%3x%4:%3x%4").arg(c.width).arg(c.height).arg(c.dx).arg(c.dy)}));
    }
    files.push_back(kSeeds + "1290_yuv420.j2k");
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString ppm = dir.filePath("reference.ppm");
        QFile::remove(ppm);
        ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", file, "-o", ppm}));
        reftools::Pnm reference;
        ASSERT_TRUE(reftools::ReadPnm(ppm, reference));
        ASSERT_EQ(reference.channels, 3);
        const PictureFile picture = ReadPictureFile(file);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_EQ(picture.kind, PictureKind::Jpeg2000);
        EXPECT_EQ(picture.image->GetWidth(), reference.width);
        EXPECT_EQ(picture.image->GetHeight(), reference.height);
        ASSERT_EQ(picture.image->GetBitsPerPixel(), 24);
        const QByteArray ours = PixelsOf(*picture.image);
        EXPECT_TRUE(ours == QByteArray(reinterpret_cast<const char*>(reference.pixels.data()),
                                       qsizetype(reference.pixels.size())));
    }
}

// The samples of a 12 or 16-bit grey TIFF as ImageMagick reads them, as 16-bit values: a 12-bit
// sample v is given as v scaled by 65535 / 4095, so it is brought back. Empty when it fails.
std::vector<int> MagickGrey(const QString& path, int bits)
{
    const QByteArray raw = Output("convert", {path, "-depth", "16", "-endian", "LSB", "gray:-"});
    std::vector<int> values(size_t(raw.size() / 2));
    for (size_t i = 0; i < values.size(); ++i) {
        const int v = uint8_t(raw[qsizetype(2 * i)]) | uint8_t(raw[qsizetype(2 * i + 1)]) << 8;
        values[i] = bits == 12 ? int(std::lround(v * 4095.0 / 65535.0)) : v;
    }
    return values;
}

std::vector<int> Samples16(const MCImage& image)
{
    const QByteArray ours = PixelsOf(image);
    std::vector<int> values(size_t(ours.size() / 2));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint8_t(ours[qsizetype(2 * i)]) | uint8_t(ours[qsizetype(2 * i + 1)]) << 8;
    return values;
}

// ImageMagick's 12-bit grey TIFF (the image library cannot read 12-bit samples) opens as 16-bit
// grey of the samples' values, uncompressed, LZW or Deflate, in either byte order: ImageMagick's
// own 16-bit reading of it is each value scaled by 65535 / 4095. An odd width packs half a byte of
// padding at the end of each row.
TEST(PictureEntry, TwelveBitGreyTiffOpens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("g12.tif");
    ASSERT_TRUE(reftools::Run("convert", {"-size", "301x203", "gradient:black-white", "-swirl", "120", "-depth", "12",
                                          "-compress", "none", plain}));
    for (const char* compression : {"none", "lzw", "zip"}) {
        for (const char* endian : {"LSB", "MSB"}) {
            SCOPED_TRACE(std::string(compression) + " " + endian);
            const QString path = dir.filePath(QStringLiteral("g12-%1-%2.tif").arg(compression, endian));
            ASSERT_TRUE(reftools::Run("convert", {plain, "-endian", endian, "-compress", compression, path}));
            const PictureFile picture = ReadPictureFile(path);
            ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
            EXPECT_TRUE(picture.refusal.isEmpty());
            ASSERT_EQ(picture.image->GetBitsPerPixel(), 16);
            ASSERT_EQ(picture.image->GetWidth(), 301);
            ASSERT_EQ(picture.image->GetHeight(), 203);
            const std::vector<int> ours = Samples16(*picture.image);
            EXPECT_EQ(ours, MagickGrey(path, 12));
            EXPECT_LE(*std::max_element(ours.begin(), ours.end()), 4095);
            EXPECT_GT(*std::max_element(ours.begin(), ours.end()), 4000);
        }
    }
}

// 12 and 16-bit grey TIFF as libtiff's own tiffcp lays it out: tiles (whole ones and ones cut at the
// picture's edge), strips of a few rows, LZW with and without horizontal differencing, Deflate,
// PackBits, big-endian; each with the samples ImageMagick reads.
TEST(PictureEntry, GreyTiffOpensInEveryLayoutTiffcpWrites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList layouts[] = {
        {"-t", "-w", "128", "-l", "128"},
        {"-t", "-w", "64", "-l", "32", "-c", "lzw"},
        {"-t", "-w", "128", "-l", "128", "-c", "zip", "-B"},
        {"-r", "7", "-c", "lzw"},
        {"-r", "16", "-c", "zip", "-B"},
        {"-r", "5", "-c", "packbits"},
        {"-c", "lzw:2"},
        {"-t", "-w", "32", "-l", "48", "-c", "zip:2", "-B"},
        {"-B"},
    };
    for (const int bits : {16, 12}) {
        const QString source = dir.filePath(QStringLiteral("g%1.tif").arg(bits));
        ASSERT_TRUE(reftools::Run("convert", {"-size", "301x203", "gradient:black-white", "-swirl", "120", "-depth",
                                              QString::number(bits), "-compress", "none", source}));
        int made = 0;
        for (const QStringList& layout : layouts) {
            // libtiff does not difference 12-bit samples.
            if (bits == 12 && layout.join(' ').contains(":2"))
                continue;
            SCOPED_TRACE(QStringLiteral("%1-bit tiffcp %2").arg(bits).arg(layout.join(' ')).toStdString());
            const QString path = dir.filePath(QStringLiteral("case%1-%2.tif").arg(bits).arg(made++));
            ASSERT_TRUE(reftools::Run("tiffcp", QStringList(layout) << source << path));
            const PictureFile picture = ReadPictureFile(path);
            ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
            EXPECT_TRUE(picture.refusal.isEmpty());
            ASSERT_EQ(picture.image->GetBitsPerPixel(), 16);
            ASSERT_EQ(QSize(picture.image->GetWidth(), picture.image->GetHeight()), QSize(301, 203));
            const std::vector<int> reference = MagickGrey(path, bits);
            ASSERT_EQ(reference.size(), size_t(301 * 203));
            EXPECT_EQ(Samples16(*picture.image), reference);
        }
    }
}

// A grey TIFF whose strips libtiff cannot decode says what stops it: 12-bit samples with horizontal
// differencing (which libtiff neither writes nor reads), a floating-point predictor; broken LZW,
// Deflate, PackBits or JPEG data is refused as a picture that could not be read, with libtiff's
// first words (libjpeg's for JPEG), a tile whose
// decoding its bytes do not answer for says so, and so do samples of more bits than are kept.
TEST(PictureEntry, GreyTiffRefusalsSayWhatStopsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 8 x 4 pixels in one strip.
    const auto grey = [](uint32_t bits, uint32_t compression, uint32_t predictor, const QByteArray& data) {
        return Tiff({{256, 3, 1, 8}, {257, 3, 1, 4}, {258, 3, 1, bits}, {259, 3, 1, compression}, {262, 3, 1, 1},
                     {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 4, 1, 4}, {279, 4, 1, uint32_t(data.size())},
                     {317, 3, 1, predictor}},
                    data, 273);
    };
    // A picture of 4 x 4096 in one Deflate tile of 4096 x 4096: the decoder goes through all but the
    // last row of the tile to reach the picture's last pixel.
    const QByteArray tiled = Tiff({{256, 3, 1, 4}, {257, 3, 1, 4096}, {258, 3, 1, 16}, {259, 3, 1, 8}, {262, 3, 1, 1},
                                   {277, 3, 1, 1}, {317, 3, 1, 1}, {322, 4, 1, 4096}, {323, 4, 1, 4096},
                                   {324, 4, 1, 0}, {325, 4, 1, 40}},
                                  QByteArray(40, '\x55'), 324);
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString refusal;
    } cases[] = {
        {"12-bit differenced", grey(12, 5, 2, QByteArray("\x80\x00\x01", 3)),
         "its 12-bit TIFF samples are read with no predictor, not with predictor 2"},
        {"16-bit floating-point predictor", grey(16, 8, 3, QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)),
         "its 16-bit TIFF samples are read with no predictor or horizontal differencing, not with predictor 3"},
        {"LZW cut short", grey(16, 5, 1, QByteArray("\x80\x00\x01", 3)),
         "its TIFF picture could not be read: LZWDecode: Strip 0 not terminated with EOI code"},
        {"Deflate of garbage", grey(16, 8, 1, QByteArray(40, '\x55')),
         "its TIFF picture could not be read: Decoding error at scanline 0"},
        {"PackBits cut short", grey(16, 32773, 1, QByteArray("\x05\x01", 2)),
         "its TIFF picture could not be read: Not enough data for scanline 0"},
        {"12-bit JPEG stream of no picture", grey(12, 7, 1, QByteArray("\xFF\xD8\xFF\xD9", 4)),
         "its TIFF picture could not be read: JPEG datastream contains no image"},
        // Samples of more bits than a grey picture keeps.
        {"24-bit", grey(24, 1, 1, QByteArray(96, '\x55')),
         "its 24-bit TIFF samples cannot be read: samples of 1 to 16 bits can"},
        {"tile beyond its bytes", tiled,
         "its 4096 x 4096 tiles would take 64.0 MB to decode for its 4 x 4096 picture, far more than its 186 bytes "
         "can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("case.tif");
        QFile::remove(path);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.kind, PictureKind::Tiff);
        EXPECT_EQ(picture.refusal, c.refusal);
    }
    // A predictor beside a coding that takes none (PackBits) is left aside: the samples as coded.
    QByteArray samples;
    for (int i = 0; i < 64; ++i)
        samples += char(i * 7 + 1);
    const QString path = dir.filePath("packbits.tif");
    QFile::remove(path);
    ASSERT_TRUE(WriteBytes(path, grey(16, 32773, 3, char(63) + samples)));
    const PictureFile picture = ReadPictureFile(path);
    ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
    EXPECT_EQ(PixelsOf(*picture.image), samples);
}

// Damaged grey TIFF of every layout and coding our reader takes (the fuzz seeds of them: LZW and
// Deflate strips, tiles uncompressed and LZW with differencing, PackBits, both byte orders) gives a
// whole 16-bit picture or none with words, never a read or write outside the bytes (the sanitizers
// watch the tests).
TEST(PictureEntry, DamagedGreyTiffGivesAWholePictureOrNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    uint32_t seed = 2024;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (const char* name : {"tiff-grey-12bit-lzw-strips-61x23.tif", "tiff-grey-12bit-deflate-big-endian-61x23.tif",
                             "tiff-grey-16bit-tiles-61x23.tif",
                             "tiff-grey-16bit-lzw-differenced-tiles-big-endian-61x23.tif",
                             "tiff-grey-16bit-packbits-61x23.tif"}) {
        SCOPED_TRACE(name);
        const QByteArray seedFile = reftools::ReadAll(kSeeds + name);
        ASSERT_FALSE(seedFile.isEmpty());
        const QString path = dir.filePath("damaged.tif");
        ASSERT_TRUE(WriteBytes(path, seedFile));
        const PictureFile whole = ReadPictureFile(path);
        ASSERT_TRUE(whole.image) << whole.refusal.toStdString();
        EXPECT_EQ(Samples16(*whole.image), MagickGrey(path, QByteArray(name).contains("12bit") ? 12 : 16));
        for (int i = 0; i < 150; ++i) {
            QByteArray bytes = seedFile;
            for (int k = 0; k < 1 + i % 4; ++k)
                bytes[qsizetype(next() % uint32_t(bytes.size()))] = char(next() & 0xFF);
            if (i % 5 == 0)
                bytes.truncate(qsizetype(next() % uint32_t(bytes.size())));
            QFile::remove(path);
            ASSERT_TRUE(WriteBytes(path, bytes));
            const PictureFile picture = ReadPictureFile(path);
            EXPECT_NE(bool(picture.image), !picture.refusal.isEmpty() || picture.kind == PictureKind::None) << i;
            if (picture.image) {
                EXPECT_TRUE(IsValidImageBlock(picture.image->GetBlock())) << i;
            }
        }
    }
}

// Each picture the entry refuses says why in its own words, and a file of no picture kind says
// nothing (the caller's words are for it): a WBMP of 5790 x 5790 and a 1-bit BMP of 32000 x 32000
// (whose sizes the image library does not tell) for their cost as the 16000 x 16000 BMP is, a TIFF
// whose one JPEG tile of 11904 x 11904 (a progressive stream of one scan) covers a 1000 x 1000
// picture, colour components of JPEG 2000 sampled in a way no conversion brings together, a JPEG 2000
// code stream cut before its end marker, a PNG cut short, an SVG drawing.
TEST(PictureEntry, RefusalsSayWhatStopsEachFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto bmp = [](uint32_t side) {
        QByteArray info = Le32(40) + Le32(side) + Le32(side) + Le16(1) + Le16(1) + Le32(0) + Le32(0) + Le32(0)
            + Le32(0) + Le32(2) + Le32(0);
        const QByteArray palette("\0\0\0\0\xFF\xFF\xFF\0", 8);
        const uint32_t offset = uint32_t(14 + info.size() + palette.size());
        return "BM" + Le32(offset + 16) + Le32(0) + Le32(offset) + info + palette + QByteArray(16, '\0');
    };
    // 5790 as a WBMP number: 45 * 128 + 30.
    const QByteArray wbmp = QByteArray("\0\0\xAD\x1E\xAD\x1E", 6) + QByteArray(16, '\0');

    const QByteArray tile = crafted::EmptyDcScansStream(11904, 11904, 3, 1);
    const QByteArray tiled = Tiff({{256, 4, 1, 1000}, {257, 4, 1, 1000}, {258, 3, 1, 8}, {259, 3, 1, 7}, {262, 3, 1, 6},
                                   {277, 3, 1, 3}, {284, 3, 1, 1}, {322, 4, 1, 11904}, {323, 4, 1, 11904},
                                   {324, 4, 1, 0}, {325, 4, 1, uint32_t(tile.size())}},
                                  tile, 324);
    // At least the coefficients of the tile's frame and the thousand rows of it decoded beside them.
    const uint64_t blocks = 3 * uint64_t(11904 / 8) * (11904 / 8);
    const uint64_t tiledCost = uint64_t(1000) * 11904 * 3 + blocks * 128;

    // Planes of 16 x 16, 4 x 4 and 4 x 4: colour sampled 4 x 4, which opj_decompress does not convert.
    const QString raw = dir.filePath("planes.raw");
    ASSERT_TRUE(WriteBytes(raw, QByteArray(16 * 16 + 2 * 4 * 4, char(90))));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", raw, "-o", dir.filePath("quarter.j2k"), "-n", "1", "-F", "16,16,3,8,u@1x1:4x4:4x4"}));

    // A code stream without its end marker (cut there, or one byte of it left), which opj_decompress
    // does not decode either, and one whose end marker gave way to other bytes.
    const QString rgb = dir.filePath("rgb.raw");
    ASSERT_TRUE(WriteBytes(rgb, QByteArray(16 * 16 * 3, char(90))));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", rgb, "-o", dir.filePath("whole.j2k"), "-n", "2", "-F", "16,16,3,8,u"}));
    const QByteArray whole = reftools::ReadAll(dir.filePath("whole.j2k"));
    ASSERT_TRUE(whole.endsWith("\xFF\xD9"));
    for (const int cut : {1, 2}) {
        const QString path = dir.filePath(QStringLiteral("without-end-%1.j2k").arg(cut));
        ASSERT_TRUE(WriteBytes(path, whole.chopped(cut)));
        EXPECT_FALSE(reftools::Run("opj_decompress", {"-i", path, "-o", dir.filePath("without-end.ppm")}));
    }
    const QString cutReason = QStringLiteral("its JPEG 2000 code stream is cut before its end");

    const QByteArray png = crafted::BlackPng(64, 48);
    const struct
    {
        QString name;
        QByteArray bytes;
        PictureKind kind;
        QString refusal;
    } cases[] = {
        {"w5790.wbmp", wbmp, PictureKind::Library, DecodedBeyondBytesReason(5790, 5790, 1, 5790 * 5790, 22)},
        {"b32000.bmp", bmp(32000), PictureKind::Library,
         DecodedBeyondBytesReason(32000, 32000, 1, uint64_t(32000) * 32000, 78)},
        {"b16000.bmp", bmp(16000), PictureKind::Library,
         DecodedBeyondBytesReason(16000, 16000, 1, uint64_t(16000) * 16000, 78)},
        {"quarter.j2k", reftools::ReadAll(dir.filePath("quarter.j2k")), PictureKind::Jpeg2000,
         "its JPEG 2000 colour components are sampled at sizes that do not make one picture"},
        {"without-end.j2k", whole.chopped(2), PictureKind::Jpeg2000, cutReason},
        {"one-byte-of-end.j2k", whole.chopped(1), PictureKind::Jpeg2000, cutReason},
        {"other-end.j2k", whole.chopped(2) + "\x12\x34\x56", PictureKind::Jpeg2000, "its JPEG 2000 picture could not be read"},
        {"cut.png", png.left(png.size() - 20), PictureKind::Library, "its PNG picture could not be read"},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", PictureKind::Library,
         "it is an SVG drawing, which the viewer does not open"},
        {"notes.txt", "nothing to see here\n", PictureKind::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        PictureFile picture;
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { picture = ReadPictureFile(path); });
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.kind, c.kind);
        EXPECT_EQ(picture.refusal, c.refusal);
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }
    // The tiles' figure holds at least what they cost.
    const QString path = dir.filePath("tiles.tif");
    ASSERT_TRUE(WriteBytes(path, tiled));
    PictureFile picture;
    const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { picture = ReadPictureFile(path); });
    EXPECT_FALSE(picture.image);
    EXPECT_EQ(picture.kind, PictureKind::Tiff);
    const QString prefix = "its 11904 x 11904 tiles would take ";
    const QString suffix = QStringLiteral(" MB to decode for its 1000 x 1000 picture, far more than its %1 bytes can hold")
                               .arg(tiled.size());
    ASSERT_TRUE(picture.refusal.startsWith(prefix) && picture.refusal.endsWith(suffix)) << picture.refusal.toStdString();
    const double megabytes = picture.refusal.mid(prefix.size(), picture.refusal.size() - prefix.size() - suffix.size()).toDouble();
    EXPECT_GE(megabytes, double(tiledCost) / 1048576.0);
    if (allocated) {
        EXPECT_LT(*allocated, 4u << 20);
    }
}

// The kind comes from the bytes: a JPEG 2000 code stream named .jp2, a .jp2 file named .png and a
// TIFF named .j2k open by what they are.
TEST(PictureEntry, KindIsToldByTheBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pgm = dir.filePath("grey.pgm");
    ASSERT_TRUE(reftools::Run("convert", {"-size", "40x30", "gradient:black-white", "-depth", "8", pgm}));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", pgm, "-o", dir.filePath("stream.j2k"), "-n", "3"}));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", pgm, "-o", dir.filePath("file.jp2"), "-n", "3"}));
    ASSERT_TRUE(reftools::Run("convert", {pgm, "-compress", "none", "tiff:" + dir.filePath("picture.tif")}));
    const struct
    {
        const char* from;
        const char* to;
        PictureKind kind;
    } cases[] = {
        {"stream.j2k", "stream.jp2", PictureKind::Jpeg2000},
        {"file.jp2", "file.png", PictureKind::Jpeg2000},
        {"picture.tif", "picture.j2k", PictureKind::Tiff},
    };
    const QByteArray reference = Output("convert", {pgm, "gray:-"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(QFile::rename(dir.filePath(c.from), dir.filePath(c.to)));
        const PictureFile picture = ReadPictureFile(dir.filePath(c.to));
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_EQ(picture.kind, c.kind);
        ASSERT_EQ(picture.image->GetBitsPerPixel(), 8);
        EXPECT_TRUE(PixelsOf(*picture.image) == reference);
    }
}
