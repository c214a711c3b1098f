#include "common/AllocatedBytes.h"
#include "common/CraftedPictures.h"
#include "common/ReferenceTools.h"
#include "imaging/DecodeWeight.h"
#include "imaging/ImagingLayer.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <zlib.h>

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = std::uint8_t(gen());
    return v;
}

// The gzip form of each text, one member after the other (a compressed SVG file).
QByteArray Gzip(const std::vector<QByteArray>& members)
{
    QByteArray out;
    for (const QByteArray& text : members) {
        z_stream stream{};
        if (deflateInit2(&stream, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        QByteArray member(qsizetype(deflateBound(&stream, uLong(text.size()))), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
        stream.avail_in = uInt(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(member.data());
        stream.avail_out = uInt(member.size());
        const int result = deflate(&stream, Z_FINISH);
        member.truncate(qsizetype(stream.total_out));
        deflateEnd(&stream);
        if (result != Z_STREAM_END)
            return {};
        out += member;
    }
    return out;
}

// An SVG picture of 20 x 10 whose text is exactly `length` bytes long (a comment of blanks).
QByteArray SvgText(qsizetype length)
{
    const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                            "<rect width=\"20\" height=\"10\" fill=\"#ff0000\"/><!--";
    const QByteArray tail = "--></svg>";
    return head + QByteArray(length - head.size() - tail.size(), ' ') + tail;
}

// An uncompressed 24-bit TGA file (top row first) of width x height whose header declares a
// colour map of `mapEntries` 24-bit entries (none: no map) and is followed by `mapBytes` bytes of
// map, `pixelBytes` bytes of pixels (blue, green, red), then the TGA 2.0 footer.
QByteArray Tga(int width, int height, qsizetype pixelBytes, int mapEntries = 0, qsizetype mapBytes = 0)
{
    QByteArray bytes(18, '\0');
    bytes[1] = char(mapEntries > 0 ? 1 : 0);
    bytes[2] = 2;
    bytes[5] = char(mapEntries & 0xFF);
    bytes[6] = char(mapEntries >> 8);
    bytes[7] = char(mapEntries > 0 ? 24 : 0);
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;
    bytes += QByteArray(mapBytes, char(0x7F));
    for (qsizetype i = 0; i < pixelBytes; ++i)
        bytes += char(i % 3 == 2 ? 200 : i % 3 == 1 ? 100 : 50);
    bytes += QByteArray(8, '\0');
    bytes += QByteArray("TRUEVISION-XFILE.", 18);
    return bytes;
}

} // namespace

TEST(ImagingLayerTest, RoundTripsKeepDepthAndPixels)
{
    // Odd width so QImage rows carry padding.
    const int w = 5, h = 3;
    for (int bits : {8, 24, 32}) {
        const auto px = RandomBytes(std::size_t(w * h * bits / 8), unsigned(bits));
        MCImage image = MCImage::FromPixels(px.data(), bits, w, h, false, 0, 0);
        const QImage q = ImageToQImage(image);
        ASSERT_FALSE(q.isNull());
        // Qt's own reading of the pixels agrees with ours.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y * w + x) * std::size_t(bits / 8);
                const QColor c = q.pixelColor(x, y);
                EXPECT_EQ(c.red(), px[i]);
                EXPECT_EQ(c.green(), bits == 8 ? px[i] : px[i + 1]);
                EXPECT_EQ(c.blue(), bits == 8 ? px[i] : px[i + 2]);
                if (bits == 32) {
                    EXPECT_EQ(c.alpha(), px[i + 3]);
                }
            }
        MCImage back = ImageFromQImage(q);
        ASSERT_FALSE(back.IsEmpty());
        EXPECT_EQ(back.GetBitsPerPixel(), bits);
        EXPECT_EQ(back.GetBlock()->pixels, px) << bits;
        EXPECT_EQ(back.GetBlock()->palette, image.GetBlock()->palette);
    }

    // 8-bit palette colour.
    auto block = AllocImageBlock8(w, h);
    const auto indexes = RandomBytes(std::size_t(w * h), 7);
    block->pixels.assign(indexes.begin(), indexes.end());
    block->palette = RandomBytes(1024, 8);
    for (std::size_t i = 3; i < 1024; i += 4)
        block->palette.Edit()[i] = 0;
    block->header.formatCode = kImageFormatPalette8;
    MCImage pal = MCImage::FromBlock(CloneImageBlock(block.get()));
    const QImage q = ImageToQImage(pal);
    ASSERT_EQ(q.format(), QImage::Format_Indexed8);
    EXPECT_EQ(q.pixelColor(1, 1).red(), block->palette[std::size_t(block->pixels[6]) * 4]);
    MCImage back = ImageFromQImage(q);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.GetBlock()->pixels, block->pixels);
    EXPECT_EQ(back.GetBlock()->palette, block->palette);
    EXPECT_EQ(back.GetHeader()->formatCode, kImageFormatPalette8);

    // 16-bit grey.
    const auto px16 = RandomBytes(std::size_t(w * h * 2), 9);
    MCImage g16 = MCImage::FromPixels(px16.data(), 16, w, h, false, 0, 0);
    MCImage back16 = ImageFromQImage(ImageToQImage(g16));
    ASSERT_EQ(back16.GetBitsPerPixel(), 16);
    EXPECT_EQ(back16.GetBlock()->pixels, px16);

    EXPECT_TRUE(ImageToQImage(MCImage()).isNull());
    EXPECT_TRUE(ImageFromQImage(QImage()).IsEmpty());
}

TEST(ImagingLayerTest, ShortColourTableIndicesStayInRange)
{
    QImage q(2, 1, QImage::Format_Indexed8);
    q.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    q.scanLine(0)[0] = 1;
    q.scanLine(0)[1] = 200; // beyond the table
    MCImage image = ImageFromQImage(q);
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(image.GetPixels()[0], 1);
    EXPECT_EQ(image.GetPixels()[1], 1);
}

TEST(ImagingLayerTest, BitmapInItsOwnFormat)
{
    QImage bgr = CreateBitmap24(3, 2);
    ASSERT_FALSE(bgr.isNull());
    EXPECT_EQ(bgr.format(), QImage::Format_BGR888);
    EXPECT_EQ(bgr.pixel(2, 1), qRgb(0, 0, 0));
    bgr.setPixel(1, 0, qRgb(10, 20, 30));
    BitmapLock lock = LockBitmapBits(bgr, false);
    ASSERT_NE(lock.scan0, nullptr);
    EXPECT_GE(lock.stride, 9);
    // Memory order blue, green, red.
    EXPECT_EQ(lock.scan0[3], 30);
    EXPECT_EQ(lock.scan0[4], 20);
    EXPECT_EQ(lock.scan0[5], 10);
    MCImage fromBgr = MCImage::FromGdiplusBitmap(bgr);
    ASSERT_EQ(fromBgr.GetBitsPerPixel(), 24);
    EXPECT_EQ(fromBgr.GetHeader()->formatCode, kImageFormatRGB24);
    EXPECT_EQ(fromBgr.GetPixels()[3], 10);
    EXPECT_EQ(fromBgr.GetPixels()[4], 20);
    EXPECT_EQ(fromBgr.GetPixels()[5], 30);

    QImage rgb32(2, 1, QImage::Format_RGB32);
    rgb32.setPixel(0, 0, qRgb(1, 2, 3));
    rgb32.setPixel(1, 0, qRgb(4, 5, 6));
    MCImage from32 = MCImage::FromGdiplusBitmap(rgb32);
    EXPECT_EQ(from32.GetBlock()->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));

    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0)});
    indexed.scanLine(0)[0] = 0;
    indexed.scanLine(0)[1] = 1;
    MCImage fromIdx = MCImage::FromGdiplusBitmap(indexed);
    EXPECT_EQ(fromIdx.GetBlock()->pixels, (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 1}));

    QImage rgb16(3, 2, QImage::Format_RGB16);
    rgb16.fill(Qt::white);
    MCImage black = MCImage::FromGdiplusBitmap(rgb16);
    ASSERT_FALSE(black.IsEmpty());
    EXPECT_EQ(black.GetWidth(), 3);
    EXPECT_EQ(black.GetHeight(), 2);
    EXPECT_EQ(black.GetBlock()->pixels, std::vector<std::uint8_t>(18, 0));

    EXPECT_TRUE(MCImage::FromGdiplusBitmap(QImage()).IsEmpty());
    EXPECT_TRUE(CreateBitmap24(0, 4).isNull());
    QImage nullImage;
    EXPECT_EQ(LockBitmapBits(nullImage, true).scan0, nullptr);

    QImage clone = CloneBitmap24(rgb32);
    EXPECT_EQ(clone.format(), QImage::Format_BGR888);
    EXPECT_EQ(clone.pixel(1, 0), qRgb(4, 5, 6));
}

TEST(ImagingLayerTest, EncodersAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(EncoderFormatForMime("image/png"), QByteArray("png"));
    EXPECT_EQ(EncoderFormatForMime("image/bmp"), QByteArray("bmp"));
    EXPECT_EQ(EncoderFormatForMime("image/jpeg"), QByteArray("jpeg"));
    EXPECT_TRUE(EncoderFormatForMime("image/x-unknown").isEmpty());

    QImage bitmap = CreateBitmap24(16, 8);
    std::mt19937 gen(4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            bitmap.setPixel(x, y, qRgb(int(gen() & 255), int(gen() & 255), int(gen() & 255)));

    for (const char* mime : {"image/png", "image/bmp"}) {
        const QString path = dir.filePath(QStringLiteral("out.") + QString::fromLatin1(mime + 6));
        ASSERT_TRUE(SaveBitmapToFile(bitmap, path, QString::fromLatin1(mime))) << mime;
        const QImage loaded = LoadBitmapFromFile(path);
        ASSERT_FALSE(loaded.isNull()) << mime;
        MCImage a = MCImage::FromGdiplusBitmap(bitmap);
        MCImage b = MCImage::FromGdiplusBitmap(loaded);
        EXPECT_EQ(a.GetBlock()->pixels, b.GetBlock()->pixels) << mime;
    }

    const QString low = dir.filePath("low.jpg"), high = dir.filePath("high.jpg");
    ASSERT_TRUE(SaveBitmapToFile(bitmap, low, "image/jpeg", 5));
    ASSERT_TRUE(SaveBitmapToFile(bitmap, high, "image/jpeg", 100));
    EXPECT_LT(QFileInfo(low).size(), QFileInfo(high).size());

    EXPECT_FALSE(SaveBitmapToFile(bitmap, dir.filePath("no/such/folder/x.png"), "image/png"));
    EXPECT_FALSE(SaveBitmapToFile(bitmap, dir.filePath("x.xyz"), "image/x-unknown"));
    EXPECT_FALSE(SaveBitmapToFile(QImage(), dir.filePath("y.png"), "image/png"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("y.png")));
    EXPECT_TRUE(LoadBitmapFromFile(dir.filePath("missing.png")).isNull());
}

// The image library reads an ICNS entry in one read of the length the file's table of contents
// gives, taken on trust: a table that lists more bytes than the file holds (a 4 GB entry in a file
// of a few hundred bytes) gives no picture, one the file holds gives the icon.
TEST(ImagingLayerTest, IcnsTableOfContentsMustFitTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage icon(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            icon.setPixel(x, y, qRgba(x * 16, y * 16, 255 - x * 8, 255));
    // The container, a table of one entry and the entry (a PNG), as the library writes them.
    QByteArray written;
    {
        QBuffer buffer(&written);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QImageWriter(&buffer, "icns").write(icon));
    }
    ASSERT_EQ(written.mid(8, 4), QByteArray("TOC "));
    const quint32 size = quint32(written.size());
    const quint32 entry = qFromBigEndian<quint32>(written.constData() + 20);
    ASSERT_LT(entry, size);

    struct Case
    {
        const char* name;
        quint32 entryLength;
        bool loads;
    };
    const Case cases[] = {
        {"as written", entry, true},
        {"as long as the file", size, true},
        {"one byte longer than the file", size + 1, false},
        {"4 GB", 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = written;
        qToBigEndian<quint32>(c.entryLength, bytes.data() + 20);
        const QString path = dir.filePath(QStringLiteral("icon.icns"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
        }
        const QImage loaded = LoadBitmapFromFile(path);
        EXPECT_EQ(!loaded.isNull(), c.loads);
        if (loaded.isNull() || !c.loads)
            continue;
        ASSERT_EQ(loaded.size(), icon.size());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(loaded.pixel(x, y), icon.pixel(x, y)) << x << "," << y;
    }
}

// An SVG drawing costs what its paths declare: the renderer has no bound on the time a path takes
// (one dashed path of 200 segments in 1.7 KB took seconds). The viewer opens no SVG, plain or
// compressed, small or large, under its own name or another picture kind's; the picture reader's
// preview of the file dialog gives nothing either. A PNG of the same drawing opens.
TEST(ImagingLayerTest, SvgDrawingsGiveNoPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray dashed = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\"><path d=\"M0 0";
    for (int i = 0; i < 200; ++i)
        dashed += " L" + QByteArray::number((i * 397) % 1000) + " " + QByteArray::number((i * 211) % 1000);
    dashed += "\" stroke=\"black\" stroke-width=\"3\" stroke-dasharray=\".05\" fill=\"none\"/></svg>";
    struct Case
    {
        const char* name;
        const char* file;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"small, plain", "small.svg", SvgText(200)},
        {"small, compressed", "small.svgz", Gzip({SvgText(200)})},
        {"compressed in two members", "two.svgz", Gzip({SvgText(4000).left(1000), SvgText(4000).mid(1000)})},
        {"8 MB of text, compressed, named as a picture of another kind", "eight.tif", Gzip({SvgText(8 * 1024 * 1024)})},
        {"plain, named as a PNG", "drawing.png", SvgText(200)},
        {"a dashed path of 200 segments", "dashed.svg", dashed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.bytes) == c.bytes.size());
        }
        // The image library itself would draw it: the refusal is ours.
        const QByteArray format = QImageReader(path).format();
        ASSERT_TRUE(format == "svg" || format == "svgz") << format.constData();
        EXPECT_FALSE(PictureFileWithinLimits(path, format));
        EXPECT_TRUE(LoadBitmapFromFile(path).isNull());
        EXPECT_TRUE(LoadPictureImage(path).IsEmpty());
    }
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString png = dir.filePath(QStringLiteral("drawing-as-pixels.png"));
    ASSERT_TRUE(red.save(png, "png"));
    const QImage loaded = LoadBitmapFromFile(png);
    ASSERT_EQ(loaded.size(), QSize(20, 10));
    EXPECT_EQ(QColor(loaded.pixel(10, 5)), QColor(255, 0, 0));
}

// The image library reads a TGA file's pixels one at a time up to the count its header declares,
// on past the end of the file (a 62-byte file declaring 8000 x 4000 pixels took 12 s): a file
// that does not hold the pixels its header declares gives no picture; one that does gives them.
TEST(ImagingLayerTest, TgaPixelsMustBeInTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    const Case cases[] = {
        {"7 x 3, every pixel", Tga(7, 3, 7 * 3 * 3), true},
        {"7 x 3, a byte short", Tga(7, 3, 7 * 3 * 3 - 1), false},
        {"1000 x 1000, one pixel", Tga(1000, 1000, 3), false},
        // The map is part of what the header declares: its bytes do not stand for pixels. The
        // image library skips a map of entries x depth bytes (its own reckoning, 96 for 4 entries
        // of 24 bits), twice, and looks for the pixels after that.
        {"7 x 3 after a 4-entry map of 12 bytes, 12 bytes of pixels short", Tga(7, 3, 7 * 3 * 3 - 12, 4, 12), false},
        {"7 x 3 after a 4-entry map of 12 bytes, every pixel", Tga(7, 3, 7 * 3 * 3, 4, 12), false},
        {"7 x 3 where the image library looks past a 4-entry map", Tga(7, 3, 7 * 3 * 3, 4, 2 * 96), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("picture.tga"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(c.bytes) == c.bytes.size());
        }
        const QImage loaded = LoadBitmapFromFile(path);
        EXPECT_EQ(!loaded.isNull(), c.loads);
        if (loaded.isNull() || !c.loads)
            continue;
        ASSERT_EQ(loaded.size(), QSize(7, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(QColor(loaded.pixel(x, y)), QColor(200, 100, 50)) << x << "," << y;
    }
}

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool HasMng()
{
    return QImageReader::supportedImageFormats().contains("mng");
}

} // namespace

// Picture files of every kind the image library reads, whose headers declare a picture of about
// 5790 x 5790 (128 MB at 4 bytes a pixel) in a few dozen bytes to a few kilobytes, are refused
// before the library reads them (it would take seconds and hundreds of megabytes for each), and
// the refusal names the picture and what the file holds. The same files declaring 64 x 48 open at
// that size: each is a picture the library reads whole.
TEST(ImagingLayerTest, PicturesBeyondTheirBytesAreRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const crafted::CostlyPicture& c : crafted::CostlyLibraryPictures(dir.path())) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.name.endsWith(".mng") && !HasMng())
            continue;
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(WriteFile(path, c.bytes));
        QString why;
        const std::optional<uint64_t> allocated = alloc::BytesAllocatedDuring([&] {
            EXPECT_TRUE(LoadPictureImage(path, &why).IsEmpty());
        });
        EXPECT_EQ(why, DecodedBeyondBytesReason(c.width, c.height, 1, c.decodedBytes, uint64_t(c.bytes.size())));
        if (allocated) {
            EXPECT_LT(*allocated, 4u << 20);
        }
    }
    // The words as the messages show them.
    QString why;
    EXPECT_TRUE(LoadBitmapFromFile(dir.filePath("gif-screen-5790.gif"), &why).isNull());
    EXPECT_EQ(why, QStringLiteral("its 5790 x 5790 picture would take 127.9 MB in memory, far more than its 35 bytes "
                                  "can hold"));

    struct Small
    {
        const char* name;
        QByteArray bytes;
        QSize size;
    };
    const Small small[] = {
        {"small.png", crafted::BlackPng(64, 48), {64, 48}},
        {"small.bmp", crafted::BmpRle8(64, 48), {64, 48}},
        {"small.webp", crafted::WebpOfNoBits(64, 48), {64, 48}},
        {"small.xbm", crafted::Xbm(64, 48), {64, 48}},
        {"small.ico", crafted::IcoAround(crafted::BlackPng(64, 48)), {64, 48}},
        {"small.icns", crafted::IcnsAround(crafted::BlackPng(64, 48)), {64, 48}},
        {"small.gif", crafted::GifOfNoScreen(60, 4, 48), {64, 48}},
        {"small.jpg", crafted::ArithmeticJpegDeclaring(dir.path(), true, 64, 48), {64, 48}},
        {"small.mng", crafted::Mng(64, 48, {crafted::BlackPng(64, 48)}), {64, 48}},
    };
    for (const Small& c : small) {
        SCOPED_TRACE(c.name);
        if (QByteArray(c.name).endsWith(".mng") && !HasMng())
            continue;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        QString why;
        const MCImage image = LoadPictureImage(path, &why);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        EXPECT_EQ(QSize(image.GetWidth(), image.GetHeight()), c.size);
    }
}

// The weighing at its edge: beyond the free 8 MiB, a picture of the image library needs a byte of
// file for every 2048 bytes it takes as kept, a bilevel one in 8-bit grey. A black 4096 x 4096 PNG
// of 1 bit a pixel (16 MiB: 4096 bytes of file) padded to 4096 bytes opens, one byte shorter it is
// refused, and a row more (16 MiB and 4 KB) needs 4098 bytes. A progressive JPEG is decoded into
// its blocks' coefficients first: 1024 x 1024 of three components takes 4 MiB as a picture and
// 6 MiB of coefficients, so 1024 bytes of file.
TEST(ImagingLayerTest, PicturesOpenUpToWhatTheirBytesHold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        uint32_t width, height;
        qsizetype fileBytes;
        bool opens;
    };
    const Case cases[] = {
        {4096, 4096, 4096, true},
        {4096, 4096, 4095, false},
        {4096, 4097, 4097, false},
        {4096, 4097, 4098, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.fileBytes << " bytes");
        const QByteArray png = crafted::BlackPng(c.width, c.height, c.fileBytes);
        ASSERT_EQ(png.size(), c.fileBytes);
        const QString path = dir.filePath(QStringLiteral("edge.png"));
        ASSERT_TRUE(WriteFile(path, png));
        QString why;
        const MCImage image = LoadPictureImage(path, &why);
        ASSERT_EQ(!image.IsEmpty(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(why.isEmpty());
            EXPECT_EQ(image.GetWidth(), int(c.width));
            EXPECT_EQ(image.GetHeight(), int(c.height));
            const uint8_t* pixels = image.GetPixels();
            EXPECT_EQ(image.GetBitsPerPixel(), 8);
            EXPECT_EQ(std::count(pixels, pixels + image.GetBlock()->pixels.size(), 0), qsizetype(c.width) * c.height);
        } else {
            EXPECT_EQ(why, DecodedBeyondBytesReason(c.width, c.height, 1, uint64_t(c.width) * c.height,
                                                    uint64_t(c.fileBytes)));
        }
    }

    const QByteArray progressive = crafted::EmptyDcScansStream(1024, 1024, 3, 1);
    for (const qsizetype fileBytes : {1024, 1023}) {
        SCOPED_TRACE(testing::Message() << "progressive JPEG in " << fileBytes << " bytes");
        // A comment right after the start of the stream pads it.
        const qsizetype comment = fileBytes - progressive.size() - 4;
        ASSERT_GE(comment, 0);
        const QByteArray jpeg = progressive.left(2) + crafted::JpegSegment(0xFE, QByteArray(comment, 'x'))
            + progressive.mid(2);
        ASSERT_EQ(jpeg.size(), fileBytes);
        const QString path = dir.filePath(QStringLiteral("edge.jpg"));
        ASSERT_TRUE(WriteFile(path, jpeg));
        QString why;
        const MCImage image = LoadPictureImage(path, &why);
        ASSERT_EQ(!image.IsEmpty(), fileBytes == 1024) << why.toStdString();
        if (!image.IsEmpty()) {
            EXPECT_EQ(QSize(image.GetWidth(), image.GetHeight()), QSize(1024, 1024));
            const uint8_t* pixels = image.GetPixels();
            EXPECT_EQ(std::count(pixels, pixels + image.GetBlock()->pixels.size(), pixels[0]), 1024 * 1024 * 3);
        } else {
            EXPECT_EQ(why, DecodedBeyondBytesReason(1024, 1024, 1, (4 + 3 * 2) << 20, uint64_t(fileBytes)));
        }
    }
}

namespace {

// A photograph as numpy writes it: a smooth gradient in each colour with a little noise, 8000 x
// 6000, as a binary PPM and as a PNG (rows unfiltered, deflated in stored blocks).
const char* const kPhotographScript = R"(
import sys, zlib, struct, numpy as np
folder = sys.stdin.read()
w, h = 8000, 6000
x = np.arange(w, dtype=np.int32)
y = np.arange(h, dtype=np.int32)[:, None]
img = np.empty((h, w, 3), np.uint8)
img[..., 0] = 26 + x * 200 // w
img[..., 1] = 26 + y * 200 // h
img[..., 2] = 26 + (x + y) * 100 // (w + h)
img += np.resize(np.random.default_rng(7).integers(0, 9, (1 << 20) + 7, dtype=np.uint8), img.shape)
with open(folder + '/photo.ppm', 'wb') as ppm:
    ppm.write(b'P6\n%d %d\n255\n' % (w, h))
    img.tofile(ppm)
deflate = zlib.compressobj(0)
idat = b''.join([deflate.compress(b'\0' + img[row].tobytes()) for row in range(h)] + [deflate.flush()])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
with open(folder + '/photo.png', 'wb') as png:
    png.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
    png.write(chunk(b'IDAT', idat) + chunk(b'IEND', b''))
)";

// Runs numpy's script with `input` on its standard input to its end, however long a busy machine
// takes to write the picture; the words on its standard error when it fails.
QString RunPythonToEnd(const QString& script, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!process.waitForStarted(-1))
        return QStringLiteral("python3 did not start");
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError()) + QStringLiteral(" (python3 failed)");
    return {};
}

// Whether every 97th row of the image (and its last) holds exactly the samples of that row of a
// binary PPM of its size (interleaved red, green, blue).
bool HoldsPpmRows(const MCImage& image, const QString& ppmPath)
{
    QFile ppm(ppmPath);
    const QByteArray header =
        "P6\n" + QByteArray::number(image.GetWidth()) + " " + QByteArray::number(image.GetHeight()) + "\n255\n";
    const qsizetype rowBytes = qsizetype(image.GetWidth()) * 3;
    if (image.GetBitsPerPixel() != 24 || !ppm.open(QIODevice::ReadOnly) || ppm.read(header.size()) != header
        || ppm.size() != header.size() + rowBytes * image.GetHeight())
        return false;
    std::vector<int> rows;
    for (int y = 0; y < image.GetHeight(); y += 97)
        rows.push_back(y);
    rows.push_back(image.GetHeight() - 1);
    for (const int y : rows) {
        if (!ppm.seek(header.size() + rowBytes * y))
            return false;
        const QByteArray row = ppm.read(rowBytes);
        if (row.size() != rowBytes || std::memcmp(image.GetPixels() + rowBytes * y, row.constData(), size_t(rowBytes)) != 0)
            return false;
    }
    return true;
}

} // namespace

// Photographs of 48 megapixels (8000 x 6000: 192 MB at 4 bytes a pixel, beyond the image library's
// own limit of 128 MB) open when their bytes hold them: cjpeg's baseline and progressive JPEG at
// quality 90 with the samples djpeg gives, and a PNG with the samples written.
TEST(ImagingLayerTest, PhotographsOf48MegapixelsOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixture's tools are waited for without a time limit: a busy machine takes minutes.
    const QString error = RunPythonToEnd(QString::fromLatin1(kPhotographScript), dir.path().toUtf8());
    const QString source = dir.filePath("photo.ppm");
    ASSERT_TRUE(QFileInfo(dir.filePath("photo.png")).isFile()) << error.toStdString();
    {
        SCOPED_TRACE("PNG");
        QString why;
        const MCImage image = LoadPictureImage(dir.filePath("photo.png"), &why);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        ASSERT_EQ(QSize(image.GetWidth(), image.GetHeight()), QSize(8000, 6000));
        EXPECT_TRUE(HoldsPpmRows(image, source));
    }
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive JPEG" : "baseline JPEG");
        const QString jpeg = dir.filePath("photo.jpg"), decoded = dir.filePath("decoded.ppm");
        QStringList arguments{"-quality", "90"};
        if (progressive)
            arguments << "-progressive";
        ASSERT_TRUE(reftools::Run("cjpeg", arguments << "-outfile" << jpeg << source));
        ASSERT_TRUE(reftools::Run("djpeg", {"-outfile", decoded, jpeg}));
        QString why;
        const MCImage image = LoadPictureImage(jpeg, &why);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        ASSERT_EQ(QSize(image.GetWidth(), image.GetHeight()), QSize(8000, 6000));
        EXPECT_TRUE(HoldsPpmRows(image, decoded));
    }
}

// Small colour photographs of odd widths (rows of 4 bytes a pixel packed to 3 in their own memory)
// and a grey one (which the reader keeps in a picture of its own) hold djpeg's samples; read for a
// preview, scaled while decoded, one holds the samples the reader scales to.
TEST(ImagingLayerTest, PhotographsHoldDjpegsSamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        int width, height;
        bool grey;
    } cases[] = {{301, 203, false}, {1, 7, false}, {2049, 33, false}, {77, 41, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2%3").arg(c.width).arg(c.height).arg(c.grey ? " grey" : "").toStdString());
        const QString source = dir.filePath("source.ppm"), jpeg = dir.filePath("photo.jpg");
        const QString decoded = dir.filePath("decoded.ppm");
        QFile::remove(source);
        ASSERT_TRUE(reftools::Run("convert", {"-size", QStringLiteral("%1x%2").arg(c.width).arg(c.height),
                                              "plasma:red-blue", "-seed", "5", "+noise", "Gaussian", source}));
        QStringList arguments{"-quality", "85"};
        if (c.grey)
            arguments << "-grayscale";
        ASSERT_TRUE(reftools::Run("cjpeg", arguments << "-outfile" << jpeg << source));
        ASSERT_TRUE(reftools::Run("djpeg", {"-pnm", "-outfile", decoded, jpeg}));
        reftools::Pnm reference;
        ASSERT_TRUE(reftools::ReadPnm(decoded, reference));
        QString why;
        const MCImage image = LoadPictureImage(jpeg, &why);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        ASSERT_EQ(QSize(image.GetWidth(), image.GetHeight()), QSize(c.width, c.height));
        ASSERT_EQ(image.GetBitsPerPixel(), c.grey ? 8 : 24);
        ASSERT_EQ(reference.channels, c.grey ? 1 : 3);
        EXPECT_TRUE(IsValidImageBlock(image.GetBlock()));
        EXPECT_EQ(std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + reference.pixels.size()), reference.pixels);
    }

    // A preview of the last colour one, read scaled to fit 100 x 100.
    const QString jpeg = dir.filePath("wide.jpg");
    ASSERT_TRUE(reftools::Run("convert", {"-size", "640x480", "plasma:green-yellow", "-seed", "9", "-quality", "90",
                                          jpeg}));
    const MCImage preview = LoadPictureImage(jpeg, nullptr, QSize(100, 100));
    QImageReader reader(jpeg);
    reader.setScaledSize(QSize(100, 75));
    const QImage scaled = reader.read().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(QSize(preview.GetWidth(), preview.GetHeight()), QSize(100, 75));
    ASSERT_EQ(scaled.size(), QSize(100, 75));
    for (int y = 0; y < 75; ++y)
        ASSERT_EQ(std::memcmp(preview.GetPixels() + 300 * y, scaled.constScanLine(y), 300), 0) << y;
}
