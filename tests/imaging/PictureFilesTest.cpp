// JPEG 2000 picture files against the OpenJPEG command-line tools, the 16-bit TIFF
// reader against files built here (and Qt's own TIFF reader), and the name helpers.
#include "common/AllocatedBytes.h"
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "imaging/DecodeWeight.h"
#include "imaging/Jpeg2000Encoder.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

QImage Pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 11 + y * 3) & 0xFF, (x * y * 7) & 0xFF, (255 - x * 5 - y) & 0xFF));
    return image;
}

// Interleaved R, G, B bytes of a picture, top row first.
Bytes RgbBytes(const QImage& image)
{
    Bytes out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            out.push_back(uint8_t(qRed(c)));
            out.push_back(uint8_t(qGreen(c)));
            out.push_back(uint8_t(qBlue(c)));
        }
    return out;
}

Bytes PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? Bytes(b->pixels.begin(), b->pixels.end()) : Bytes();
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
}

TEST(Jpeg2000Files, WrittenFilesAreReadByOpenJpeg)
{
    QTemporaryDir dir;
    // Quality 100 has no rate target: the reversible path gives the pixels back.
    // The 3 x 2 picture is too small for the default number of resolution levels.
    for (const QSize size : {QSize(37, 21), QSize(3, 2)})
    for (const QString name : {"pic.jp2", "pic.j2k", "UPPER.J2K", "scans.2013.jp2"}) {
        const QImage source = Pattern(size.width(), size.height());
        const MCBitmap bitmap = MCBitmap::FromGdiplusBitmap(source);
        ASSERT_FALSE(bitmap.IsEmpty());
        const QString path = dir.path() + "/" + name;
        ASSERT_TRUE(WriteJpeg2000File(path, bitmap, 100)) << name.toStdString();
        const QString out = dir.path() + "/out.ppm";
        QFile::remove(out);
        ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", path, "-o", out})) << name.toStdString();
        reftools::Pnm pnm;
        ASSERT_TRUE(reftools::ReadPnm(out, pnm));
        EXPECT_EQ(pnm.width, size.width());
        EXPECT_EQ(pnm.height, size.height());
        EXPECT_EQ(pnm.pixels, RgbBytes(source)) << name.toStdString();
        // The file format follows the extension.
        const QByteArray head = reftools::ReadAll(path).left(12);
        const bool jp2 = name.endsWith(".jp2", Qt::CaseInsensitive);
        EXPECT_EQ(head.startsWith(QByteArray("\x00\x00\x00\x0CjP  ", 8)), jp2) << name.toStdString();
        EXPECT_EQ(head.startsWith(QByteArray("\xFF\x4F\xFF\x51", 4)), !jp2) << name.toStdString();
        // And we read our own files back.
        const std::unique_ptr<MCImage> back = ReadJpeg2000File(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(PixelsOf(*back), RgbBytes(source));
    }
    // A grey frame's display bitmap (8 bits with a colour table) is written as colour.
    Bytes ramp(16 * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i * 4);
    const MCImage grey = MCImage::FromPixels(ramp.data(), 8, 16, 4, false, 128, 256);
    const MCBitmap greyBitmap = MCBitmap::FromImage(&grey, false);
    ASSERT_FALSE(greyBitmap.IsEmpty());
    const QString greyPath = dir.path() + "/grey.j2k";
    ASSERT_TRUE(WriteJpeg2000File(greyPath, greyBitmap, 100));
    ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", greyPath, "-o", dir.path() + "/grey.ppm"}));
    reftools::Pnm greyPnm;
    ASSERT_TRUE(reftools::ReadPnm(dir.path() + "/grey.ppm", greyPnm));
    ASSERT_EQ(greyPnm.pixels.size(), ramp.size() * 3);
    const QImage shown = greyBitmap.ToQImage();
    for (size_t i = 0; i < ramp.size(); ++i) {
        const QRgb c = shown.pixel(int(i % 16), int(i / 16));
        EXPECT_EQ(greyPnm.pixels[3 * i], qRed(c)) << i;
        EXPECT_EQ(greyPnm.pixels[3 * i + 2], qBlue(c)) << i;
    }

    // A lossy quality still decodes to nearly the same picture, in fewer bytes.
    const QString lossy = dir.path() + "/lossy.jp2";
    ASSERT_TRUE(WriteJpeg2000File(lossy, MCBitmap::FromGdiplusBitmap(Pattern(128, 96)), 40));
    const QString out = dir.path() + "/lossy.ppm";
    ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", lossy, "-o", out}));
    reftools::Pnm pnm;
    ASSERT_TRUE(reftools::ReadPnm(out, pnm));
    EXPECT_EQ(pnm.width, 128);
    EXPECT_LT(QFileInfo(lossy).size(), 128 * 96 * 3 / 2);
}

TEST(Jpeg2000Files, ExtensionsComeFromTheFileName)
{
    QTemporaryDir dir;
    const MCBitmap bitmap = MCBitmap::FromGdiplusBitmap(Pattern(8, 8));
    ASSERT_TRUE(QDir(dir.path()).mkdir("scans.jp2"));
    // A dot in a folder name is no extension.
    EXPECT_FALSE(WriteJpeg2000File(dir.path() + "/scans.jp2/knee", bitmap, 90));
    EXPECT_FALSE(WriteJpeg2000File(dir.path() + "/knee.jp2.bak", bitmap, 90));
    EXPECT_FALSE(WriteJpeg2000File(dir.path() + "/knee.png", bitmap, 90));
    EXPECT_FALSE(ReadJpeg2000File(dir.path() + "/scans.jp2/knee"));
    EXPECT_TRUE(WriteJpeg2000File(dir.path() + "/scans.jp2/knee.JP2", bitmap, 90));
    EXPECT_EQ(GetPathExtension("/a/scans.2013/knee.jp2"), ".jp2");
    EXPECT_EQ(GetPathExtension("/a/scans.2013/knee"), "");
    EXPECT_EQ(GetPathExtension("study.series.dcm"), ".dcm");
    // Empty bitmaps and unwritable places fail.
    EXPECT_FALSE(WriteJpeg2000File(dir.path() + "/empty.jp2", MCBitmap(), 90));
    EXPECT_FALSE(WriteJpeg2000File(dir.path() + "/missing/folder.jp2", bitmap, 90));
}

TEST(Jpeg2000Files, RateFollowsQuality)
{
    EXPECT_DOUBLE_EQ(Jpeg2000RateForQuality(100), 0.0);
    EXPECT_NEAR(Jpeg2000RateForQuality(96), 0.3, 1e-12);
    EXPECT_NEAR(Jpeg2000RateForQuality(75), 2.4, 1e-12);
    EXPECT_NEAR(Jpeg2000RateForQuality(1), 9.8, 1e-12);
}

TEST(Jpeg2000Files, FilesFromOpenJpegAreRead)
{
    QTemporaryDir dir;
    // Colour.
    const QImage colour = Pattern(19, 13);
    const Bytes rgb = RgbBytes(colour);
    QByteArray ppm = "P6\n19 13\n255\n";
    ppm.append(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size()));
    ASSERT_TRUE(WriteBytes(dir.path() + "/c.ppm", ppm));
    // 8-bit and 12-bit grey (PGM samples above 255 are big-endian words).
    QByteArray pgm8 = "P5\n11 5\n255\n", pgm12 = "P5\n11 5\n4095\n";
    Bytes grey8, grey12;
    for (int i = 0; i < 55; ++i) {
        const uint8_t v8 = uint8_t(i * 4 + 3);
        const uint16_t v12 = uint16_t((i * 73 + 5) % 4096);
        pgm8.append(char(v8));
        pgm12.append(char(v12 >> 8));
        pgm12.append(char(v12 & 0xFF));
        grey8.push_back(v8);
        grey12.push_back(uint8_t(v12 & 0xFF));
        grey12.push_back(uint8_t(v12 >> 8));
    }
    ASSERT_TRUE(WriteBytes(dir.path() + "/g8.pgm", pgm8));
    ASSERT_TRUE(WriteBytes(dir.path() + "/g12.pgm", pgm12));

    struct Case
    {
        const char* source;
        const char* target;
        int bits;
        const Bytes* expected;
    };
    const Case cases[] = {{"c.ppm", "c.jp2", 24, &rgb}, {"c.ppm", "C.J2K", 24, &rgb}, {"g8.pgm", "g8.j2k", 8, &grey8},
                          {"g12.pgm", "g12.jp2", 16, &grey12}};
    for (const Case& c : cases) {
        const QString target = dir.path() + "/" + c.target;
        ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/" + c.source, "-o", target, "-n", "3"})) << c.target;
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(target);
        ASSERT_TRUE(image) << c.target;
        EXPECT_EQ(image->GetBitsPerPixel(), c.bits) << c.target;
        EXPECT_EQ(PixelsOf(*image), *c.expected) << c.target;
    }
    // A raw codestream named .jp2 is not a JP2 file; a JP2 file named .j2k is not a codestream.
    QFile::copy(dir.path() + "/g8.j2k", dir.path() + "/wrong.jp2");
    EXPECT_FALSE(ReadJpeg2000File(dir.path() + "/wrong.jp2"));
    // Empty, truncated and missing files.
    ASSERT_TRUE(WriteBytes(dir.path() + "/empty.j2k", QByteArray()));
    EXPECT_FALSE(ReadJpeg2000File(dir.path() + "/empty.j2k"));
    const QByteArray whole = reftools::ReadAll(dir.path() + "/c.jp2");
    ASSERT_TRUE(WriteBytes(dir.path() + "/cut.jp2", whole.left(whole.size() / 3)));
    EXPECT_FALSE(ReadJpeg2000File(dir.path() + "/cut.jp2"));
    EXPECT_FALSE(ReadJpeg2000File(dir.path() + "/none.jp2"));
}

namespace
{
// Little-endian words of the values, as the 16-bit image rows hold them.
Bytes WordsLe(const std::vector<int>& values)
{
    Bytes out;
    for (int v : values) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return out;
}

// Where each tile-part of a code stream starts (its SOT marker segment).
std::vector<qsizetype> TilePartStarts(const QByteArray& stream)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = stream.indexOf(QByteArray("\xFF\x90\x00\x0A", 4)); at >= 0;
         at = stream.indexOf(QByteArray("\xFF\x90\x00\x0A", 4), at + 1))
        starts.push_back(at);
    return starts;
}
}

// Raw code streams in several tiles are decoded tile by tile into the image rows: each tile lands
// where it belongs (tiles cut at the picture's edges, a picture whose origin is not 0, 0), in every
// form of image the reader makes.
TEST(Jpeg2000Files, TiledCodeStreamsGiveTheCodedSamples)
{
    QTemporaryDir dir;
    constexpr int w = 37, h = 23;
    std::vector<int> s16, s6, g12, g8;
    Bytes rgb12Top;
    QByteArray rawl, raw6, pgm12 = "P5\n37 23\n4095\n", pgm8 = "P5\n37 23\n255\n", ppm12 = "P6\n37 23\n4095\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s16.push_back((x * 977 + y * 131) % 65536 - 32768);
            rawl.append(char(s16.back() & 0xFF)).append(char((s16.back() >> 8) & 0xFF));
            // Samples of a few bits come in one byte each and are sign-extended.
            s6.push_back((x * 5 + y * 3) % 64 - 32);
            raw6.append(char(s6.back()));
            g12.push_back((x * 73 + y * 29 + 5) % 4096);
            pgm12.append(char(g12.back() >> 8)).append(char(g12.back() & 0xFF));
            g8.push_back((x * 7 + y * 13) & 0xFF);
            pgm8.append(char(g8.back()));
            for (int c = 0; c < 3; ++c) {
                const int v = (x * 101 + y * 37 + c * 1000) % 4096;
                ppm12.append(char(v >> 8)).append(char(v & 0xFF));
                rgb12Top.push_back(uint8_t(v >> 4));
            }
        }
    const QImage colour = Pattern(w, h);
    const Bytes rgb = RgbBytes(colour);
    QByteArray ppm = "P6\n37 23\n255\n";
    ppm.append(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size()));
    ASSERT_TRUE(WriteBytes(dir.path() + "/s16.rawl", rawl));
    ASSERT_TRUE(WriteBytes(dir.path() + "/s6.raw", raw6));
    ASSERT_TRUE(WriteBytes(dir.path() + "/g12.pgm", pgm12));
    ASSERT_TRUE(WriteBytes(dir.path() + "/g8.pgm", pgm8));
    ASSERT_TRUE(WriteBytes(dir.path() + "/c.ppm", ppm));
    ASSERT_TRUE(WriteBytes(dir.path() + "/c12.ppm", ppm12));

    struct Case
    {
        const char* source;
        QStringList options;
        int bits;
        bool isSigned;
        Bytes expected;
    };
    const Bytes grey8(g8.begin(), g8.end());
    const Case cases[] = {
        {"s16.rawl", {"-F", "37,23,1,16,s", "-t", "8,5", "-d", "3,2"}, 16, true, WordsLe(s16)},
        {"s6.raw", {"-F", "37,23,1,6,s", "-t", "8,8"}, 16, true, WordsLe(s6)},
        {"g12.pgm", {"-t", "16,8"}, 16, false, WordsLe(g12)},
        {"g8.pgm", {"-t", "9,16", "-d", "5,0"}, 8, false, grey8},
        {"c.ppm", {"-t", "8,8", "-d", "0,7"}, 24, false, rgb},
        {"c12.ppm", {"-t", "16,4"}, 24, false, rgb12Top},
    };
    for (const Case& c : cases) {
        const QString target = dir.path() + "/tiled.j2k";
        QFile::remove(target);
        ASSERT_TRUE(reftools::Run("opj_compress",
                                  QStringList{"-i", dir.path() + "/" + c.source, "-o", target, "-n", "2"} + c.options))
            << c.source;
        ASSERT_GT(TilePartStarts(reftools::ReadAll(target)).size(), 4u) << c.source;
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(target);
        ASSERT_TRUE(image) << c.source;
        EXPECT_EQ(image->GetWidth(), w) << c.source;
        EXPECT_EQ(image->GetHeight(), h) << c.source;
        EXPECT_EQ(image->GetBitsPerPixel(), c.bits) << c.source;
        EXPECT_EQ(image->GetHeader()->isSigned != 0, c.isSigned) << c.source;
        EXPECT_EQ(PixelsOf(*image), c.expected) << c.source;
    }
}

// A tiled stream that ends early gives what OpenJPEG's own whole-picture decode gives: the tiles
// that came, zeros for the rest, or no picture at all. Cuts at every place, the stream's end left
// without its end marker (the next two bytes not a marker) or cut inside a tile.
TEST(Jpeg2000Files, CutTiledCodeStreamsAsOpenJpegDecodesThem)
{
    QTemporaryDir dir;
    QByteArray rawl;
    for (int i = 0; i < 37 * 23; ++i)
        rawl.append(char(i * 5)).append(char(i / 7 - 40));
    ASSERT_TRUE(WriteBytes(dir.path() + "/s16.rawl", rawl));
    const QString whole = dir.path() + "/whole.j2k";
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/s16.rawl", "-o", whole, "-F", "37,23,1,16,s",
                                               "-t", "16,8", "-d", "1,1", "-n", "2"}));
    const QByteArray stream = reftools::ReadAll(whole);
    const std::vector<qsizetype> starts = TilePartStarts(stream);
    ASSERT_GE(starts.size(), 6u);

    std::vector<QByteArray> cuts;
    for (size_t k = 1; k < starts.size(); ++k) {
        cuts.push_back(stream.left(starts[k]));
        cuts.push_back(stream.left(starts[k]) + QByteArray("\x12\x34", 2));
        cuts.push_back(stream.left(starts[k] - 9));
        cuts.push_back(stream.left(starts[k] + 7));
    }
    cuts.push_back(stream.left(stream.size() - 2) + QByteArray("\x99\xD9", 2));
    // The cuts must meet both outcomes: a picture with tiles missing, and a refused stream.
    bool partial = false, refused = false;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const QString path = dir.path() + "/cut.j2k";
        const QString out = dir.path() + "/cut.rawl";
        QFile::remove(out);
        ASSERT_TRUE(WriteBytes(path, cuts[i]));
        const bool decoded = reftools::Run("opj_decompress", {"-i", path, "-o", out});
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
        ASSERT_EQ(bool(image), decoded) << "cut " << i << " of " << cuts[i].size() << " bytes";
        refused = refused || !image;
        if (!image)
            continue;
        const QByteArray expected = reftools::ReadAll(out);
        EXPECT_EQ(PixelsOf(*image), Bytes(expected.begin(), expected.end())) << "cut " << i;
        // The last rows lie in the last tiles.
        partial = partial || std::all_of(expected.end() - 2 * 37, expected.end(), [](char b) { return b == 0; });
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(refused);
}

// Code streams whose size marker declares a picture beyond the limit (every component counted) or
// more tiles than their bytes can hold are refused before the decoder builds anything for them:
// the open allocates no more than a few megabytes (the decoder would build hundreds, and take
// seconds; bench/Jpeg2000OpenBench times it). A complete stream of more tiles than a cut-off
// one may have opens, with the samples opj_decompress gives.
TEST(Jpeg2000Files, PicturesAndTileGridsBeyondTheBytesAreRefusedUnbuilt)
{
    QTemporaryDir dir;
    const QByteArray fuzzed = crafted::HugeTileGridCodeStream();
    const QByteArray small = crafted::SmallJpeg2000CodeStream();
    ASSERT_FALSE(small.isEmpty());
    // Five components of 16400 x 16400 in one tile: the three shown fit the limit, all five not.
    const QString five = dir.path() + "/five.j2k";
    ASSERT_TRUE(WriteBytes(dir.path() + "/five.raw", QByteArray(16 * 16 * 5, '\x40')));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/five.raw", "-o", five, "-F", "16,16,5,8,u", "-n", "2"}));
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const Case refused[] = {
        {"fuzzed.j2k", fuzzed},
        {"fuzzed.jp2", crafted::Jp2FileAround(fuzzed, 16318720, 1024, 1, 0x8F)},
        {"65535-tiles.j2k", crafted::Jpeg2000Declaring(small, 65535, 1, 1, 1)},
        {"65535-tiles.jp2", crafted::Jp2FileAround(crafted::Jpeg2000Declaring(small, 65535, 1, 1, 1), 65535, 1, 1, 7)},
        {"five-components.j2k", crafted::Jpeg2000Declaring(reftools::ReadAll(five), 16400, 16400, 16400, 16400)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/" + c.name;
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        std::unique_ptr<MCImage> image;
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { image = ReadJpeg2000File(path); });
        EXPECT_FALSE(image);
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }

    // 130 x 130 in tiles of 2 x 2: 4225 tiles, every one in the stream.
    QByteArray pgm = "P5\n130 130\n255\n";
    Bytes samples;
    for (int i = 0; i < 130 * 130; ++i) {
        samples.push_back(uint8_t((i * 37 + i / 130 * 11) & 0xFF));
        pgm.append(char(samples.back()));
    }
    ASSERT_TRUE(WriteBytes(dir.path() + "/many.pgm", pgm));
    const QString many = dir.path() + "/many.j2k";
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/many.pgm", "-o", many, "-t", "2,2", "-n", "1"}));
    ASSERT_EQ(TilePartStarts(reftools::ReadAll(many)).size(), 4225u);
    const std::unique_ptr<MCImage> image = ReadJpeg2000File(many);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), samples);
}

namespace
{
// A little-endian TIFF: header, one directory with the given entries (tag, type,
// count, value), and blobs placed at chosen offsets.
struct TiffBuilder
{
    struct Entry
    {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries;
    QByteArray order = "II";
    uint32_t ifdOffset = 8;

    QByteArray Build(const std::vector<std::pair<uint32_t, QByteArray>>& blobs) const
    {
        QByteArray b;
        auto put16 = [&](uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xFFFF)); put16(uint16_t(v >> 16)); };
        b.append(order);
        put16(42);
        put32(ifdOffset);
        b.resize(ifdOffset, '\0');
        std::vector<Entry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        put16(uint16_t(sorted.size()));
        for (const Entry& e : sorted) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            put32(e.value);
        }
        put32(0);
        for (const auto& [offset, blob] : blobs) {
            if (b.size() < qsizetype(offset + blob.size()))
                b.resize(offset + blob.size(), '\0');
            b.replace(offset, blob.size(), blob);
        }
        return b;
    }
};

QByteArray Words(const std::vector<uint16_t>& values)
{
    QByteArray b;
    for (uint16_t v : values)
        b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

TiffBuilder Basic(uint32_t width, uint32_t height, uint32_t stripOffset)
{
    TiffBuilder t;
    t.entries = {{256, 3, 1, width}, {257, 3, 1, height}, {258, 3, 1, 16}, {259, 3, 1, 1},
                 {262, 3, 1, 1},     {273, 4, 1, stripOffset}, {277, 3, 1, 1}, {279, 4, 1, width * height * 2}};
    return t;
}
}

TEST(Tiff16Files, AcceptedAndRefusedFiles)
{
    QTemporaryDir dir;
    const std::vector<uint16_t> samples = {0, 1, 0x1234, 65535, 300, 0x8000};
    const QByteArray pixels = Words(samples);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    std::vector<Case> cases;
    cases.push_back({"single strip", Basic(3, 2, 200).Build({{200, pixels}}), true});
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.entries[4].value = 0;  // white is zero: kept, not inverted
        cases.push_back({"photometric 0", t.Build({{200, pixels}}), true});
    }
    {
        // Two strips of one row, stored in reverse order, offsets in a LONG array.
        TiffBuilder t = Basic(3, 2, 300);
        t.entries[5] = {273, 4, 2, 300};
        t.entries.push_back({278, 3, 1, 1});
        t.entries[7] = {279, 3, 2, 6u | (6u << 16)};
        QByteArray offsets = Words({400, 0, 200, 0});
        cases.push_back({"two strips", t.Build({{300, offsets}, {400, pixels.left(6)}, {200, pixels.mid(6)}}), true});
    }
    {
        // Two SHORT offsets fit into the entry itself.
        TiffBuilder t = Basic(3, 2, 0);
        t.entries[5] = {273, 3, 2, 400u | (200u << 16)};
        t.entries.push_back({278, 3, 1, 1});
        t.entries[7] = {279, 3, 2, 6u | (6u << 16)};
        cases.push_back({"short offsets", t.Build({{400, pixels.left(6)}, {200, pixels.mid(6)}}), true});
    }
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.order = "MM";
        cases.push_back({"big endian", t.Build({{200, pixels}}), false});
    }
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.entries[2].value = 8;
        cases.push_back({"8-bit", t.Build({{200, pixels}}), false});
    }
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.entries[3].value = 5;
        cases.push_back({"LZW", t.Build({{200, pixels}}), false});
    }
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.entries[6].value = 3;
        cases.push_back({"3 samples", t.Build({{200, pixels}}), false});
    }
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.entries[4].value = 2;
        cases.push_back({"RGB photometric", t.Build({{200, pixels}}), false});
    }
    {
        TiffBuilder t = Basic(3, 2, 200);
        t.entries.erase(t.entries.begin());
        cases.push_back({"no width", t.Build({{200, pixels}}), false});
    }
    cases.push_back({"pixels cut short", Basic(3, 2, 200).Build({{200, pixels}}).left(211), false});
    cases.push_back({"huge size", Basic(60000, 60000, 200).Build({{200, pixels}}), false});
    cases.push_back({"strip past the end", Basic(3, 2, 0xFFFFFFF0u).Build({}), false});
    cases.push_back({"directory cut", Basic(3, 2, 200).Build({{200, pixels}}).left(30), false});
    {
        QByteArray b = Basic(3, 2, 200).Build({{200, pixels}});
        b[4] = char(0xF0);
        b[7] = char(0x7F);
        cases.push_back({"directory past the end", b, false});
    }
    cases.push_back({"empty file", QByteArray(), false});

    const bool qtTiff = QImageReader::supportedImageFormats().contains("tiff");
    for (const Case& c : cases) {
        const QString path = dir.path() + "/case.tif";
        QFile::remove(path);
        ASSERT_TRUE(WriteBytes(path, c.bytes)) << c.name;
        const std::unique_ptr<MCImage> image = ReadTiff16File(path);
        EXPECT_EQ(bool(image), c.accepted) << c.name;
        if (!image || !c.accepted)
            continue;
        EXPECT_EQ(image->GetBitsPerPixel(), 16) << c.name;
        EXPECT_EQ(image->GetWidth(), 3) << c.name;
        EXPECT_EQ(image->GetHeight(), 2) << c.name;
        EXPECT_EQ(PixelsOf(*image), Bytes(pixels.begin(), pixels.end())) << c.name;
        if (qtTiff && std::string(c.name) != "photometric 0") {
            // Qt's TIFF reader sees the same samples.
            const QImage reference(path);
            ASSERT_FALSE(reference.isNull()) << c.name;
            const QImage grey = reference.convertToFormat(QImage::Format_Grayscale16);
            for (int y = 0; y < 2; ++y) {
                const auto* row = reinterpret_cast<const uint16_t*>(grey.constScanLine(y));
                for (int x = 0; x < 3; ++x) {
                    EXPECT_EQ(row[x], samples[size_t(y * 3 + x)]) << c.name << " " << x << "," << y;
                }
            }
        }
    }
    EXPECT_FALSE(ReadTiff16File(dir.path() + "/does-not-exist.tif"));
}

TEST(PictureNames, FileTitleWithoutExtension)
{
    const std::pair<const char*, const char*> table[] = {
        {"knee.dcm", "knee"},          {"IM.001", "IM.001"},  {"IM.000", "IM"},
        {"a.b.c", "a.b"},              {"study.series.dcm", "study.series.dcm"},
        {"ABC", "ABC"},                {"/data/scans/knee.dcm", "knee"},
        {"/data/x.y/ABC", "ABC"},      {"name.", "name."},     {"pic.jpeg", "pic"},
        {"pic.tiffs", "pic.tiffs"},    {"IM.0010", "IM.0010"}, {"IM.-000", "IM"},
    };
    for (const auto& [path, title] : table)
        EXPECT_EQ(GetFileTitleNoExtension(path), QString(title)) << path;
}

TEST(PictureNames, DotsBecomeUnderscores)
{
    QString text = "1.2.840.10008";
    EXPECT_EQ(ReplaceDotsWithUnderscores(text), 13);
    EXPECT_EQ(text, "1_2_840_10008");
    QString empty;
    EXPECT_EQ(ReplaceDotsWithUnderscores(empty), 0);
}

TEST(PictureNames, RotatePointCountsAnglesWithYUp)
{
    struct Case
    {
        double angle;
        QPoint point, expected;
    };
    const QPoint centre(10, 10);
    const Case cases[] = {
        {std::numbers::pi / 2, {20, 10}, {10, 0}},   // right of centre turns up
        {std::numbers::pi, {20, 10}, {0, 10}},
        {0.0, {10, 15}, {10, 5}},                    // y counted upward: below becomes above
        {-std::numbers::pi / 2, {20, 10}, {10, 20}},
        {std::numbers::pi / 4, {20, 10}, {17, 3}},   // 10 + 7.07 -> 17, 10 - 7.07 -> 3
    };
    for (const Case& c : cases) {
        QPoint p = c.point;
        RotatePoint(c.angle, centre, p);
        EXPECT_EQ(p, c.expected) << c.angle;
    }
}

TEST(PictureFiles, DamagedFilesGiveNullOrAWholeImage)
{
    QTemporaryDir dir;
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    auto check = [](const std::unique_ptr<MCImage>& image) {
        if (image) {
            EXPECT_TRUE(IsValidImageBlock(image->GetBlock()));
            EXPECT_GT(image->GetWidth(), 0);
        }
    };

    TiffBuilder t = Basic(3, 2, 300);
    t.entries[5] = {273, 4, 2, 300};
    t.entries.push_back({278, 3, 1, 1});
    const QByteArray tiff = t.Build({{300, Words({400, 0, 200, 0})}, {400, Words({1, 2, 3})}, {200, Words({4, 5, 6})}});
    const QString tiffPath = dir.path() + "/m.tif";
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes = tiff;
        for (int k = 0; k < 1 + i % 3; ++k)
            bytes[qsizetype(next() % uint32_t(bytes.size()))] = char(next() & 0xFF);
        if (i % 7 == 0)
            bytes.truncate(qsizetype(next() % uint32_t(bytes.size())));
        ASSERT_TRUE(WriteBytes(tiffPath, bytes));
        check(ReadTiff16File(tiffPath));
    }

    const QString source = dir.path() + "/ok.j2k";
    ASSERT_TRUE(WriteJpeg2000File(source, MCBitmap::FromGdiplusBitmap(Pattern(16, 16)), 80));
    const QByteArray j2k = reftools::ReadAll(source);
    ASSERT_FALSE(j2k.isEmpty());
    const QString j2kPath = dir.path() + "/m.j2k";
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes = j2k;
        for (int k = 0; k < 1 + i % 4; ++k)
            bytes[qsizetype(next() % uint32_t(bytes.size()))] = char(next() & 0xFF);
        ASSERT_TRUE(WriteBytes(j2kPath, bytes));
        check(ReadJpeg2000File(j2kPath));
    }
}

namespace
{
using crafted::Be16;
using crafted::Be32;

QByteArray Box(const char* type, const QByteArray& payload)
{
    return crafted::Jp2Box(type, payload);
}

// A .jp2 file: signature, file type, a header box (image header, colour, then `extra` boxes), the
// code stream, then `after` (boxes the decoder does not read before the code stream).
QByteArray Jp2With(const QByteArray& codeStream, uint32_t width, uint32_t height, uint16_t components,
                   uint32_t colourSpace, const QByteArray& extra, const QByteArray& after = {})
{
    const QByteArray header = Box("ihdr", Be32(height) + Be32(width) + Be16(components) + QByteArray("\x07\x07\x00\x00", 4))
        + Box("colr", QByteArray("\x01\x00\x00", 3) + Be32(colourSpace)) + extra;
    return Box("jP  ", Be32(0x0D0A870A)) + Box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) + Box("jp2h", header)
        + Box("jp2c", codeStream) + after;
}

QByteArray PaletteBoxes(uint32_t entries, uint32_t columns, uint32_t bits, uint32_t (*value)(uint32_t, uint32_t))
{
    return crafted::Jp2PaletteBoxes(entries, columns, bits, value);
}

// The planes opj_decompress writes for a file (little-endian raw, one plane after another).
QByteArray OpenJpegPlanes(const QString& path, const QString& folder)
{
    const QString out = folder + "/planes.rawl";
    QFile::remove(out);
    if (!reftools::Run("opj_decompress", {"-i", path, "-o", out}))
        return {};
    return reftools::ReadAll(out);
}

// The picture we keep for the first planes: three as colour (each sample's top eight bits, of
// `precision`), or one as 8-bit or 16-bit grey. `bytes` is the size of a sample in the planes.
Bytes ShownFromPlanes(const QByteArray& planes, int samples, int channels, int bytes, int precision)
{
    Bytes out;
    const auto at = [&](int plane, int i) {
        const qsizetype k = (qsizetype(plane) * samples + i) * bytes;
        return bytes == 1 ? uint32_t(uint8_t(planes[k])) : uint32_t(uint8_t(planes[k])) | uint32_t(uint8_t(planes[k + 1])) << 8;
    };
    for (int i = 0; i < samples; ++i) {
        if (channels >= 3) {
            for (int c = 0; c < 3; ++c)
                out.push_back(uint8_t(at(c, i) >> (precision > 8 ? precision - 8 : 0)));
        } else if (precision == 8) {
            out.push_back(uint8_t(at(0, i)));
        } else {
            out.push_back(uint8_t(at(0, i) & 0xFF));
            out.push_back(uint8_t(at(0, i) >> 8));
        }
    }
    return out;
}

// An 8 x 8 code stream of `components` components of `bits` unsigned bits, every sample at the
// middle value (coded as nothing), to declare other sizes with.
QByteArray FlatCodeStream(const QString& folder, int components, int bits, bool transform = false)
{
    const int bytes = bits > 8 ? 2 : 1;
    QByteArray raw;
    for (int i = 0; i < 64 * components; ++i) {
        const uint32_t v = 1u << (bits - 1);
        raw.append(char(v & 0xFF));
        if (bytes == 2)
            raw.append(char(v >> 8));
    }
    const QString in = folder + "/flat.raw", out = folder + "/flat.j2k";
    QFile::remove(out);
    if (!WriteBytes(in, raw)
        || !reftools::Run("opj_compress", {"-i", in, "-o", out, "-F", QString("8,8,%1,%2,u").arg(components).arg(bits),
                                           "-n", "1", "-mct", transform ? "1" : "0"}))
        return {};
    return reftools::ReadAll(out);
}

// Refused, with no more than a few megabytes allocated on the way (the decoder's structures for
// these would take hundreds).
void ExpectRefusedUnbuilt(const QString& folder, const char* name, const QByteArray& bytes)
{
    SCOPED_TRACE(name);
    const QString path = folder + "/" + name;
    ASSERT_TRUE(WriteBytes(path, bytes));
    std::unique_ptr<MCImage> image;
    const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { image = ReadJpeg2000File(path); });
    EXPECT_FALSE(image);
    if (allocated) {
        EXPECT_LT(*allocated, 4u << 20);
    }
}
}

// .jp2 palettes of up to four columns show the colours OpenJPEG's decoder gives (colour from
// three or four columns, grey from one or two), channel definitions reorder them, and a palette
// without its mapping leaves the indices.
TEST(Jpeg2000Files, PalettePicturesShowTheDecodersColours)
{
    QTemporaryDir dir;
    constexpr int w = 13, h = 9;
    QByteArray indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.append(char((x * 7 + y * 5) % 200));
    ASSERT_TRUE(WriteBytes(dir.path() + "/index.raw", indices));
    const QString index = dir.path() + "/index.j2k";
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/index.raw", "-o", index, "-F", "13,9,1,8,u", "-n", "2"}));
    const QByteArray cs = reftools::ReadAll(index);
    const auto colours = [](uint32_t k, uint32_t j) { return (k * 37 + j * 91 + 5) & 0xFFu; };
    const auto deep = [](uint32_t k, uint32_t) { return (k * 20 + 7) & 0xFFFu; };
    // Channel 0 the blue of channel 2, and the other way round.
    const QByteArray swap = Box("cdef", Be16(3) + Be16(0) + Be16(0) + Be16(3) + Be16(1) + Be16(0) + Be16(2)
                                          + Be16(2) + Be16(0) + Be16(1));
    struct Case
    {
        const char* name;
        QByteArray extra;
        int channels, bytes, precision, bits;
    };
    const Case cases[] = {
        {"rgb.jp2", PaletteBoxes(200, 3, 8, colours), 3, 1, 8, 24},
        {"rgba.jp2", PaletteBoxes(200, 4, 8, colours), 4, 1, 8, 24},
        {"grey-alpha.jp2", PaletteBoxes(200, 2, 8, colours), 2, 1, 8, 8},
        {"grey12.jp2", PaletteBoxes(200, 1, 12, deep), 1, 2, 12, 16},
        {"swapped.jp2", PaletteBoxes(200, 3, 8, colours) + swap, 3, 1, 8, 24},
        {"indices.jp2", PaletteBoxes(200, 3, 8, colours).left(8 + 3 + 3 + 600), 1, 1, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/" + c.name;
        ASSERT_TRUE(WriteBytes(path, Jp2With(cs, w, h, 1, c.channels >= 3 ? 16 : 17, c.extra)));
        const QByteArray planes = OpenJpegPlanes(path, dir.path());
        ASSERT_EQ(planes.size(), qsizetype(w) * h * c.channels * c.bytes);
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetBitsPerPixel(), c.bits);
        EXPECT_EQ(PixelsOf(*image), ShownFromPlanes(planes, w * h, c.channels, c.bytes, c.precision));
    }
}

// A palette of more channels than a picture shows (red, green, blue and alpha), or over more
// components than that, is refused before the decoder expands it, and so is one whose planes
// would pass the picture limit, however many bytes the file has.
TEST(Jpeg2000Files, PalettesBeyondWhatAPictureShowsAreRefusedUnbuilt)
{
    QTemporaryDir dir;
    const QByteArray one = FlatCodeStream(dir.path(), 1, 8);
    const QByteArray five = FlatCodeStream(dir.path(), 5, 8);
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(five.isEmpty());
    const auto value = [](uint32_t k, uint32_t j) { return (k + j) & 0xFFu; };
    const QByteArray mega = crafted::Jpeg2000Declaring(one, 1024, 1024, 1024, 1024);
    ExpectRefusedUnbuilt(dir.path(), "255-channels.jp2", Jp2With(mega, 1024, 1024, 1, 16, PaletteBoxes(256, 255, 8, value)));
    ExpectRefusedUnbuilt(dir.path(), "255-channels-2048.jp2",
                         Jp2With(crafted::Jpeg2000Declaring(one, 2048, 2048, 2048, 2048), 2048, 2048, 1, 16,
                                 PaletteBoxes(256, 255, 8, value)));
    ExpectRefusedUnbuilt(dir.path(), "5-channels.jp2", Jp2With(mega, 1024, 1024, 1, 16, PaletteBoxes(256, 5, 8, value)));
    ExpectRefusedUnbuilt(dir.path(), "5-components.jp2",
                         Jp2With(crafted::Jpeg2000Declaring(five, 1024, 1024, 1024, 1024), 1024, 1024, 5, 16,
                                 PaletteBoxes(256, 3, 8, value)));
    // 16384 x 16384 indices and four planes of them: the limit's 2^30 samples passed by a quarter,
    // in a file long enough for the bytes it decodes to.
    ExpectRefusedUnbuilt(dir.path(), "4-planes-of-16384.jp2",
                         Jp2With(crafted::Jpeg2000Declaring(one, 16384, 16384, 16384, 16384), 16384, 16384, 1, 16,
                                 PaletteBoxes(256, 4, 8, value), Box("free", QByteArray(400000, '\0'))));
    // The same boxes over a small picture open.
    const QString small = dir.path() + "/small.jp2";
    ASSERT_TRUE(WriteBytes(small, Jp2With(crafted::Jpeg2000Declaring(one, 64, 64, 64, 64), 64, 64, 1, 16,
                                          PaletteBoxes(256, 4, 8, value))));
    const std::unique_ptr<MCImage> image = ReadJpeg2000File(small);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), ShownFromPlanes(OpenJpegPlanes(small, dir.path()), 64 * 64, 4, 1, 8));
}

namespace
{
// A flat picture (every sample `value`) of `components` components of `bits` bits as opj_compress
// writes it, with or without its transform across the first three components.
QByteArray FlatPicture(const QString& folder, int width, int height, int components, int bits, int value,
                       bool transform)
{
    const int bytes = bits > 8 ? 2 : 1;
    const QString in = folder + "/flat.raw", out = folder + "/flat.j2k";
    QFile::remove(out);
    if (!WriteBytes(in, QByteArray(qsizetype(width) * height * components * bytes, char(value)))
        || !reftools::Run("opj_compress", {"-i", in, "-o", out, "-mct", transform ? "1" : "0", "-F",
                                           QString("%1,%2,%3,%4,u").arg(width).arg(height).arg(components).arg(bits)}))
        return {};
    return reftools::ReadAll(out);
}

// The code stream with a comment right after its size marker segment, `fileBytes` long in all.
QByteArray PaddedTo(const QByteArray& stream, qsizetype fileBytes)
{
    const qsizetype text = fileBytes - stream.size() - 6;
    if (stream.size() < 6 || text < 0)
        return {};
    const qsizetype at = 4 + (qsizetype(uint8_t(stream[4])) << 8 | uint8_t(stream[5]));
    return stream.left(at) + crafted::Jpeg2000Marker(0xFF64, QByteArray("\x00\x01", 2) + QByteArray(text, 'x'))
        + stream.mid(at);
}
}

// A JPEG 2000 picture file is weighed as the image library's pictures are: beyond the free 8 MiB,
// a byte of file for every 2048 bytes of the picture as it is kept (8-bit grey a byte a pixel,
// deeper grey two, colour three), and no less than a byte for each sample the decoder makes (every
// component of a stream that transforms across components). Flat pictures from opj_compress,
// padded with a comment to exactly the bytes they need, open with the samples coded; a byte shorter
// they are refused, saying what they would take. So are streams far beyond their bytes: the seed of
// 179 bytes declaring 8192 x 8192 16-bit grey, five components of 4000 x 4000, a .jp2 palette.
TEST(Jpeg2000Files, PicturesBeyondTheirBytesAreRefusedUnbuilt)
{
    QTemporaryDir dir;
    struct Edge
    {
        const char* name;
        int width, height, components, bits;
        bool transform;
        uint64_t weighed;     // bytes per pixel
        qsizetype fileBytes;  // what the picture needs: (weighed - 8 MiB) / 2048
    };
    const Edge edges[] = {
        {"8-bit grey", 2048, 4352, 1, 8, false, 1, 256},
        {"16-bit grey", 2048, 2304, 1, 16, false, 2, 512},
        {"8-bit colour", 1024, 3072, 3, 8, true, 3, 512},
        // Shown in 6 MiB, decoded in 10.
        {"five components, three shown", 1024, 2048, 5, 8, true, 5, 1024},
    };
    for (const Edge& e : edges) {
        const QByteArray flat = FlatPicture(dir.path(), e.width, e.height, e.components, e.bits, 4, e.transform);
        ASSERT_FALSE(flat.isEmpty());
        for (const qsizetype bytes : {e.fileBytes, e.fileBytes - 1}) {
            SCOPED_TRACE(testing::Message() << e.name << " in " << bytes << " bytes");
            const QByteArray stream = PaddedTo(flat, bytes);
            ASSERT_EQ(stream.size(), bytes);
            const QString path = dir.path() + "/edge.j2k";
            ASSERT_TRUE(WriteBytes(path, stream));
            QString why;
            const std::unique_ptr<MCImage> image = ReadJpeg2000File(path, &why);
            const uint64_t kept = uint64_t(e.width) * e.height * (e.components >= 3 ? 3 : e.bits > 8 ? 2 : 1);
            if (bytes == e.fileBytes) {
                ASSERT_TRUE(image) << why.toStdString();
                EXPECT_TRUE(why.isEmpty());
                EXPECT_EQ(image->GetWidth(), e.width);
                EXPECT_EQ(image->GetHeight(), e.height);
                const Bytes pixels = PixelsOf(*image);
                EXPECT_EQ(uint64_t(pixels.size()), kept);
                EXPECT_EQ(uint64_t(std::count(pixels.begin(), pixels.end(), 4)), kept);
            } else {
                EXPECT_FALSE(image);
                EXPECT_EQ(why, DecodedBeyondBytesReason(uint64_t(e.width), uint64_t(e.height), 1,
                                                        uint64_t(e.width) * e.height * e.weighed, uint64_t(bytes)));
            }
        }
    }

    const QString seed = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/j2k-16bit-8192-in-179-bytes.j2k");
    ASSERT_EQ(QFileInfo(seed).size(), 179);
    QString why;
    const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { EXPECT_FALSE(ReadJpeg2000File(seed, &why)); });
    EXPECT_EQ(why, QStringLiteral("its 8192 x 8192 picture would take 128.0 MB in memory, far more than its 179 bytes "
                                  "can hold"));
    if (allocated) {
        EXPECT_LT(*allocated, 4u << 20);
    }

    const QByteArray grey = FlatCodeStream(dir.path(), 1, 8);
    const QByteArray colour = FlatCodeStream(dir.path(), 5, 8, true);
    ASSERT_FALSE(grey.isEmpty());
    ASSERT_FALSE(colour.isEmpty());
    ExpectRefusedUnbuilt(dir.path(), "4000-of-5-components.j2k", crafted::Jpeg2000Declaring(colour, 4000, 4000, 4000, 4000));
    const auto value = [](uint32_t k, uint32_t j) { return k * 3 + j; };
    ExpectRefusedUnbuilt(dir.path(), "5000-palette.jp2",
                         Jp2With(crafted::Jpeg2000Declaring(grey, 5000, 5000, 5000, 5000), 5000, 5000, 1, 16,
                                 PaletteBoxes(256, 3, 16, value)));
    const QByteArray huge = crafted::Jpeg2000Declaring(grey, 32768, 32768, 32768, 32768);
    ExpectRefusedUnbuilt(dir.path(), "32768.j2k", huge);
    ExpectRefusedUnbuilt(dir.path(), "32768.jp2", Jp2With(huge, 32768, 32768, 1, 17, {}));
}

// Only the components a picture shows are decoded: the first, or the first three (in the order a
// .jp2 file's channel definitions give), unless the stream transforms across components, which
// the decoder skips for a part. Pictures of 2, 4 and 5 components, whole or in tiles, show the
// samples opj_decompress gives for those components, and a stream of 1024 components decodes one.
TEST(Jpeg2000Files, OnlyTheShownComponentsAreDecoded)
{
    QTemporaryDir dir;
    constexpr int w = 19, h = 13;
    for (const int components : {2, 4, 5}) {
        QByteArray raw;
        for (int c = 0; c < components; ++c)
            for (int i = 0; i < w * h; ++i)
                raw.append(char((i * (c + 3) + c * 50) & 0xFF));
        ASSERT_TRUE(WriteBytes(dir.path() + "/many.raw", raw));
        const QString format = QString("19,13,%1,8,u").arg(components);
        struct Variant
        {
            const char* name;
            QStringList options;
        };
        const Variant variants[] = {
            {"plain.j2k", {"-mct", "0"}},
            {"transformed.j2k", {}},
            {"plain.jp2", {"-mct", "0"}},  // wrapped below with an sRGB (or grey) colour box
            {"tiles.j2k", {"-mct", "0", "-t", "8,8"}},
            {"transformed-tiles.j2k", {"-t", "8,8"}},
        };
        for (const Variant& v : variants) {
            const QString path = dir.path() + "/" + v.name;
            SCOPED_TRACE(QString("%1 components, %2").arg(components).arg(v.name).toStdString());
            const bool jp2 = path.endsWith(".jp2");
            const QString coded = jp2 ? dir.path() + "/coded.j2k" : path;
            QFile::remove(coded);
            ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", dir.path() + "/many.raw", "-o", coded, "-F",
                                                                  format, "-n", "2"} + v.options));
            // (OpenJPEG's own .jp2 files of raw samples name them YCC, which opj_decompress converts.)
            if (jp2) {
                ASSERT_TRUE(WriteBytes(path, Jp2With(reftools::ReadAll(coded), w, h, uint16_t(components),
                                                     components >= 3 ? 16 : 17, {})));
            }
            const QByteArray planes = OpenJpegPlanes(path, dir.path());
            ASSERT_EQ(planes.size(), qsizetype(w) * h * components);
            const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
            ASSERT_TRUE(image);
            EXPECT_EQ(PixelsOf(*image), ShownFromPlanes(planes, w * h, components, 1, 8));
        }
    }

    // A .jp2 file whose channel definitions show the fourth component as red.
    {
        const QByteArray coded = reftools::ReadAll(dir.path() + "/coded.j2k");  // the 5 components, no transform
        const QByteArray cdef = Box("cdef", Be16(5) + Be16(0) + Be16(1) + Be16(0) + Be16(1) + Be16(0) + Be16(2)
                                                + Be16(2) + Be16(0) + Be16(3) + Be16(3) + Be16(0) + Be16(1)
                                                + Be16(4) + Be16(1) + Be16(0));
        const QString moved = dir.path() + "/moved.jp2";
        ASSERT_TRUE(WriteBytes(moved, Jp2With(coded, w, h, 5, 16, cdef)));
        const QByteArray planes = OpenJpegPlanes(moved, dir.path());
        ASSERT_EQ(planes.size(), qsizetype(w) * h * 5);
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(moved);
        ASSERT_TRUE(image);
        const Bytes shown = ShownFromPlanes(planes, w * h, 5, 1, 8);
        EXPECT_EQ(PixelsOf(*image), shown);
        // (opj_decompress shows the fourth component first.)
        EXPECT_EQ(shown[0], uint8_t(3 * 50));
    }

    // 128 components of 512 x 512: decoding all would take 128 MB of samples; the first three are
    // what a stream of them alone gives.
    const QByteArray alone = crafted::Jpeg2000Declaring(FlatCodeStream(dir.path(), 3, 8), 512, 512, 512, 512);
    ASSERT_TRUE(WriteBytes(dir.path() + "/alone.j2k", alone));
    const Bytes expected = ShownFromPlanes(OpenJpegPlanes(dir.path() + "/alone.j2k", dir.path()), 512 * 512, 3, 1, 8);
    const QByteArray many = crafted::Jpeg2000Declaring(FlatCodeStream(dir.path(), 128, 8), 512, 512, 512, 512);
    ASSERT_TRUE(WriteBytes(dir.path() + "/128.j2k", many));
    std::unique_ptr<MCImage> image;
    std::optional<uint64_t> allocated =
        alloc::BytesAllocatedDuring([&] { image = ReadJpeg2000File(dir.path() + "/128.j2k"); });
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), expected);
    if (allocated) {
        EXPECT_LT(*allocated, 64u << 20);
    }
    // 1024 of them of 1024 x 1024 in 4 KB: the decoder would still build its structures for every
    // component (264,000 code-blocks), far beyond what the bytes and the three components decoded
    // answer for; refused unbuilt.
    const QByteArray stream = crafted::Jpeg2000Declaring(FlatCodeStream(dir.path(), 1024, 8), 1024, 1024, 1024, 1024);
    ASSERT_TRUE(WriteBytes(dir.path() + "/1024.j2k", stream));
    ASSERT_LT(stream.size(), 5000);
    allocated = alloc::BytesAllocatedDuring([&] { image = ReadJpeg2000File(dir.path() + "/1024.j2k"); });
    EXPECT_FALSE(image);
    if (allocated) {
        EXPECT_LT(*allocated, 4u << 20);
    }
}

// A transform across components asked for in one tile-part header (the main header asking for
// none) holds for that tile: such a stream is decoded whole, with the samples opj_decompress gives.
TEST(Jpeg2000Files, ATransformAskedForInATilePartIsKept)
{
    QTemporaryDir dir;
    constexpr int w = 19, h = 13;
    QByteArray raw;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < w * h; ++i)
            raw.append(char((i * (c + 3) + c * 50) & 0xFF));
    ASSERT_TRUE(WriteBytes(dir.path() + "/four.raw", raw));
    const QString plain = dir.path() + "/plain.j2k";
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/four.raw", "-o", plain, "-F", "19,13,4,8,u", "-n",
                                               "2", "-mct", "0", "-t", "8,8"}));
    QByteArray stream = reftools::ReadAll(plain);
    // The main coding style, asking for the transform, in the first tile-part's header.
    const qsizetype cod = stream.indexOf(QByteArray("\xFF\x52", 2));
    const qsizetype sot = stream.indexOf(QByteArray("\xFF\x90\x00\x0A", 4));
    ASSERT_GT(cod, 0);
    ASSERT_GT(sot, cod);
    QByteArray segment = stream.mid(cod, 2 + ((uint8_t(stream[cod + 2]) << 8) | uint8_t(stream[cod + 3])));
    ASSERT_EQ(segment[8], '\0');
    segment[8] = '\x01';
    const uint32_t tilePart = (uint32_t(uint8_t(stream[sot + 6])) << 24) | (uint32_t(uint8_t(stream[sot + 7])) << 16)
        | (uint32_t(uint8_t(stream[sot + 8])) << 8) | uint8_t(stream[sot + 9]);
    stream.replace(sot + 6, 4, Be32(tilePart + uint32_t(segment.size())));
    stream.insert(sot + 12, segment);
    const QString path = dir.path() + "/one-tile-transformed.j2k";
    ASSERT_TRUE(WriteBytes(path, stream));
    const Bytes expected = ShownFromPlanes(OpenJpegPlanes(path, dir.path()), w * h, 4, 1, 8);
    // The transform changes that tile.
    ASSERT_NE(expected, ShownFromPlanes(OpenJpegPlanes(plain, dir.path()), w * h, 4, 1, 8));
    const std::unique_ptr<MCImage> image = ReadJpeg2000File(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(*image), expected);
}

// Code streams of a hundred bytes whose coding style asks the decoder for hundreds of millions of
// packets, or a code-block for every sample (seconds and hundreds of megabytes in the decoder), as
// .j2k and .jp2 pictures: refused before the decoder builds anything, a few megabytes at most.
TEST(Jpeg2000Files, CodingBeyondTheBytesIsRefusedUnbuilt)
{
    QTemporaryDir dir;
    crafted::Jpeg2000Coding hidden;  // 1024 components of which a picture shows one
    hidden.width = hidden.height = 64;
    hidden.components = 1024;
    hidden.decompositions = 0;
    hidden.precincts = {0x00};
    struct Case
    {
        const char* name;
        QByteArray stream;
        uint32_t side;
        uint16_t components;
    };
    const Case cases[] = {
        {"precincts-of-2-samples-1024", crafted::Jpeg2000PrecinctsOfTwoSamples(), 1024, 1},
        {"4096-layers-of-1x1-precincts", crafted::Jpeg2000LayersOfOneSamplePrecincts(), 256, 1},
        {"65534-layers-of-1x1-precincts", crafted::Jpeg2000LayersOfOneSamplePrecincts(65534), 256, 1},
        {"1024-components", crafted::Jpeg2000CodeStream(hidden), 64, 1024},
    };
    for (const Case& c : cases) {
        for (const bool jp2 : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (jp2 ? ".jp2" : ".j2k"));
            const QString path = dir.path() + "/" + c.name + (jp2 ? ".jp2" : ".j2k");
            ASSERT_TRUE(WriteBytes(path, jp2 ? crafted::Jp2FileAround(c.stream, c.side, c.side, c.components, 7) : c.stream));
            std::unique_ptr<MCImage> image;
            const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { image = ReadJpeg2000File(path); });
            EXPECT_FALSE(image);
            if (allocated) {
                EXPECT_LT(*allocated, 4u << 20);
            }
        }
    }
}

// Streams that OpenJPEG's encoder writes with many layers, small precincts and code-blocks, many
// tiles, every progression order, progression changes, packet markers and several tile-parts open
// with the samples opj_decompress gives.
TEST(Jpeg2000Files, EncoderCodingStylesOpenWithTheDecodersSamples)
{
    QTemporaryDir dir;
    constexpr int side = 256;
    QByteArray pgm = QByteArray("P5\n256 256\n255\n");
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pgm.append(char(((x * x + y * 3) / 7 + (x ^ y)) & 0xFF));
    ASSERT_TRUE(WriteBytes(dir.path() + "/in.pgm", pgm));
    const QStringList rates20 = {"-r", "200,160,120,100,80,64,50,40,32,25,20,16,13,10,8,6,5,4,3,2"};
    const QStringList sets[] = {
        rates20 + QStringList{"-c", "[16,16]", "-n", "5"},
        {"-b", "4,4", "-c", "[8,8]", "-n", "4"},
        {"-t", "16,16", "-n", "3"},
        {"-p", "RLCP", "-c", "[16,16]", "-n", "5"},
        {"-p", "RPCL", "-c", "[16,16]", "-n", "5", "-r", "20,10,1"},
        {"-p", "PCRL", "-c", "[8,8]", "-b", "4,4", "-n", "4"},
        {"-p", "CPRL", "-c", "[32,32],[16,16]", "-n", "4"},
        {"-POC", "T0=0,0,1,3,1,CPRL/T0=0,0,1,5,1,RPCL", "-c", "[16,16]", "-n", "5", "-r", "10,1"},
        {"-SOP", "-EPH", "-c", "[16,16]", "-n", "5", "-r", "30,10,1"},
        {"-TP", "R", "-t", "64,64", "-r", "30,10,1"},
    };
    int n = 0;
    for (const QStringList& options : sets) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QString target = dir.path() + QString("/s%1.j2k").arg(n);
        const QString decoded = dir.path() + QString("/s%1.pgm").arg(n++);
        ASSERT_TRUE(reftools::Run("opj_compress", QStringList{"-i", dir.path() + "/in.pgm", "-o", target} + options));
        ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", target, "-o", decoded}));
        const QByteArray reference = reftools::ReadAll(decoded);
        ASSERT_GT(reference.size(), side * side);
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(target);
        ASSERT_TRUE(image);
        const QByteArray samples = reference.right(side * side);
        EXPECT_EQ(PixelsOf(*image), Bytes(samples.begin(), samples.end()));
    }
}

// Five components of 65536 x 65536, three sub-sampled by 255: the two full ones hold 2^32 samples
// each, far beyond the picture limit, though the three shown are small. Long enough (comments in
// the main header) for its code-blocks, so the picture limit is what refuses it, unbuilt (the
// decoder would make 2 x 16 GiB for the two it does not show).
TEST(Jpeg2000Files, ComponentsOfMoreThanTwoToThe32SamplesAreCounted)
{
    QTemporaryDir dir;
    crafted::Jpeg2000Coding wide;
    wide.width = wide.height = 65536;
    wide.components = 5;
    wide.sampling = {255, 255, 255, 1, 1};
    wide.blockWidth = wide.blockHeight = 6;
    for (int i = 0; i < 18; ++i)
        wide.mainMarkers += crafted::Jpeg2000Marker(0xFF64, QByteArray("\x00\x01", 2) + QByteArray(65000, 'x'));
    const QByteArray stream = crafted::Jpeg2000CodeStream(wide);
    const QString path = dir.path() + "/five.j2k";
    ASSERT_TRUE(WriteBytes(path, stream));
    std::unique_ptr<MCImage> image;
    const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] { image = ReadJpeg2000File(path); });
    EXPECT_FALSE(image);
    if (allocated) {
        EXPECT_LT(*allocated, 4u << 20);
    }
}
