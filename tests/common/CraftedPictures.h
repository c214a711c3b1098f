#pragma once
// Picture files of the image library's kinds written byte by byte, whose headers declare a picture
// far larger than their bytes: a few dozen bytes to a few kilobytes that the library itself decodes
// to a whole picture of that size (the PNG, WebP, XBM, BMP, MNG and icon files open as black
// pictures; the arithmetic-coded JPEGs with warnings). With the picture each one declares and
// what reading it makes, as the viewer keeps it.

#include "common/CraftedJpegScans.h"
#include "common/ReferenceTools.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace crafted
{
inline QByteArray Be32Bytes(uint32_t v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

inline QByteArray Le16Bytes(uint32_t v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

inline QByteArray Le32Bytes(uint32_t v)
{
    return Le16Bytes(v & 0xFFFF) + Le16Bytes(v >> 16);
}

inline QByteArray PngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()));
    return Be32Bytes(uint32_t(data.size())) + typed + Be32Bytes(uint32_t(crc));
}

inline QByteArray Deflated(const QByteArray& raw, int level)
{
    uLongf length = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(length), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.constData()),
                  uLong(raw.size()), level) != Z_OK)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

// A PNG of rows already filtered (each led by its filter byte), `colourType` and `depth` as IHDR
// gives them; when `fileBytes` is larger than the file, a private chunk the readers skip pads it
// to exactly that size.
inline QByteArray PngOfRows(uint32_t width, uint32_t height, int depth, int colourType, const QByteArray& rows,
                            qsizetype fileBytes = 0, int level = 9)
{
    QByteArray header = Be32Bytes(width) + Be32Bytes(height);
    header += char(depth);
    header += char(colourType);
    header += QByteArray(3, '\0');
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", Deflated(rows, level));
    const qsizetype end = 12;
    if (fileBytes >= png.size() + end + 12)
        png += PngChunk("paDd", QByteArray(fileBytes - png.size() - end - 12, '\0'));
    return png + PngChunk("IEND", {});
}

// A black picture of 1-bit grey: about a thousand times smaller than its rows.
inline QByteArray BlackPng(uint32_t width, uint32_t height, qsizetype fileBytes = 0)
{
    const QByteArray row(1 + (qsizetype(width) + 7) / 8, '\0');
    return PngOfRows(width, height, 1, 0, row.repeated(height), fileBytes);
}

// An 8-bit run-length BMP whose data is the end-of-picture code alone.
inline QByteArray BmpRle8(uint32_t width, uint32_t height)
{
    const QByteArray palette = QByteArray(4, '\0') + QByteArray(4, char(0xFF));
    const QByteArray data("\x00\x01", 2);
    QByteArray info = Le32Bytes(40) + Le32Bytes(width) + Le32Bytes(height) + Le16Bytes(1) + Le16Bytes(8) + Le32Bytes(1)
        + Le32Bytes(uint32_t(data.size())) + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(2) + Le32Bytes(0);
    const uint32_t offset = uint32_t(14 + info.size() + palette.size());
    return "BM" + Le32Bytes(offset + uint32_t(data.size())) + Le32Bytes(0) + Le32Bytes(offset) + info + palette + data;
}

// An MNG of frames of frameWidth x frameHeight showing images: the chunks of each of `pngs`.
inline QByteArray Mng(uint32_t frameWidth, uint32_t frameHeight, const QList<QByteArray>& pngs)
{
    QByteArray header = Be32Bytes(frameWidth) + Be32Bytes(frameHeight) + Be32Bytes(1);
    header += QByteArray(16, '\0');
    QByteArray mng = QByteArray("\x8aMNG\r\n\x1a\n", 8) + PngChunk("MHDR", header);
    for (const QByteArray& png : pngs)
        mng += png.mid(8);
    return mng + PngChunk("MEND", {});
}

// An XBM picture's two size lines and one byte of bits.
inline QByteArray Xbm(uint32_t width, uint32_t height)
{
    return "#define a_width " + QByteArray::number(width) + "\n#define a_height " + QByteArray::number(height)
        + "\nstatic char a_bits[] = {0x00};\n";
}

// A lossless WebP whose five prefix codes have one symbol each: every pixel takes no bits at all.
inline QByteArray WebpOfNoBits(uint32_t width, uint32_t height)
{
    std::vector<int> bits;
    const auto put = [&bits](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bits.push_back(int((v >> i) & 1));
    };
    put(0x2F, 8);
    put(width - 1, 14);
    put(height - 1, 14);
    put(0, 4);        // no alpha, version 0
    put(0, 3);        // no transform, no colour cache, no meta codes
    for (int code = 0; code < 5; ++code)
        put(0b0001, 4);  // simple, one symbol, of one bit: 0
    QByteArray data((qsizetype(bits.size()) + 15) / 16 * 2, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        data[qsizetype(i / 8)] = char(data[qsizetype(i / 8)] | (bits[i] << (i % 8)));
    const QByteArray chunk = "VP8L" + Le32Bytes(uint32_t(data.size())) + data;
    return "RIFF" + Le32Bytes(uint32_t(4 + chunk.size())) + "WEBP" + chunk;
}

// A GIF whose logical screen has no size, holding one image of width x height whose left edge is
// at `left`: the library makes the screen as wide as the image's right edge.
inline QByteArray GifOfNoScreen(uint16_t left, uint16_t width, uint16_t height)
{
    return "GIF89a" + Le16Bytes(0) + Le16Bytes(0) + QByteArray(3, '\0') + "," + Le16Bytes(left) + Le16Bytes(0)
        + Le16Bytes(width) + Le16Bytes(height) + QByteArray("\0\x02\x02\x44\x01\x00;", 7);
}

// A Windows icon of one entry holding `png`.
inline QByteArray IcoAround(const QByteArray& png)
{
    return Le16Bytes(0) + Le16Bytes(1) + Le16Bytes(1) + QByteArray(4, '\0') + Le16Bytes(1) + Le16Bytes(32)
        + Le32Bytes(uint32_t(png.size())) + Le32Bytes(22) + png;
}

// An Apple icon of one entry holding `png`.
inline QByteArray IcnsAround(const QByteArray& png)
{
    const QByteArray entry = "ic10" + Be32Bytes(uint32_t(8 + png.size())) + png;
    return "icns" + Be32Bytes(uint32_t(8 + entry.size())) + entry;
}

// A JPEG stream whose frame header is made to declare width x height.
inline QByteArray JpegDeclaring(QByteArray jpeg, uint16_t width, uint16_t height)
{
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (uint8_t(jpeg[at]) != 0xFF)
            return {};
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        at += 2 + (qsizetype(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
    }
    return {};
}

// cjpeg's arithmetic-coded JPEG (progressive or not) of a small grey ramp, made to declare
// width x height; empty when cjpeg is missing.
inline QByteArray ArithmeticJpegDeclaring(const QString& folder, bool progressive, uint16_t width, uint16_t height)
{
    QByteArray pgm = "P5\n32 32\n255\n";
    for (int i = 0; i < 32 * 32; ++i)
        pgm += char(i % 32 * 8);
    const QString in = folder + "/ramp.pgm", out = folder + "/ramp.jpg";
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pgm) != pgm.size())
            return {};
    }
    QStringList arguments{"-arithmetic"};
    if (progressive)
        arguments << "-progressive";
    if (!reftools::Run("cjpeg", arguments << "-outfile" << out << in))
        return {};
    return JpegDeclaring(reftools::ReadAll(out), width, height);
}

// A picture file the weighing refuses: its name (the extension its kind has), bytes, the picture
// the refusal names and the bytes reading it makes, as kept.
struct CostlyPicture
{
    QString name;
    QByteArray bytes;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t decodedBytes = 0;
};

// The fuzz seeds of the picture harness that the image library reads, and one crafted file of each
// other kind, each declaring about 5790 x 5790 (128 MB in 32-bit colour). The crafted ones are
// made in `folder` (cjpeg writes the arithmetic-coded ones there).
inline std::vector<CostlyPicture> CostlyLibraryPictures(const QString& folder)
{
    const QString seeds = QStringLiteral(ORLINVIEW_SOURCE_DIR "/fuzz/seeds/PictureFiles/");
    const auto seed = [&seeds](const char* name) { return reftools::ReadAll(seeds + QLatin1String(name)); };
    const auto colour = [](uint64_t w, uint64_t h) { return w * h * 4; };
    // A grey or bilevel picture is kept in 8-bit grey.
    const auto grey = [](uint64_t w, uint64_t h) { return w * h; };
    // A JPEG of several scans is decoded into the 64 coefficients of every block first, two bytes
    // each (every component here sampled 1 x 1).
    const auto coefficients = [](uint64_t w, uint64_t h, uint64_t components) {
        return components * ((w + 7) / 8) * ((h + 7) / 8) * 64 * 2;
    };
    const QByteArray black = BlackPng(5790, 5790);
    return {
        {"jpeg-progressive-cmyk-5790-28-scans.jpg", seed("jpeg-progressive-cmyk-5790-28-scans.jpg"), 5790, 5790,
         colour(5790, 5790) + coefficients(5790, 5790, 4)},
        {"tiff-jpeg-progressive-5790-99-scans.tif", seed("tiff-jpeg-progressive-5790-99-scans.tif"), 5790, 5790,
         colour(5790, 5790)},
        {"jpeg-progressive-5792-one-scan-174-bytes.jpg", seed("jpeg-progressive-5792-one-scan-174-bytes.jpg"), 5792,
         5792, colour(5792, 5792) + coefficients(5792, 5792, 3)},
        {"gif-screen-5790.gif", seed("gif-screen-5790.gif"), 5790, 5790, colour(5790, 5790)},
        {"no-screen.gif", GifOfNoScreen(60000, 100, 100), 60100, 100, colour(60100, 100)},
        // A progressive JPEG of one DC scan and nothing after it.
        {"jpeg-progressive-5700-first-scan-only.jpg", EmptyDcScansStream(5700, 5700, 3, 1), 5700, 5700,
         colour(5700, 5700) + coefficients(5700, 5700, 3)},
        {"arithmetic.jpg", ArithmeticJpegDeclaring(folder, false, 5790, 5790), 5790, 5790, colour(5790, 5790)},
        {"arithmetic-progressive.jpg", ArithmeticJpegDeclaring(folder, true, 5790, 5790), 5790, 5790,
         colour(5790, 5790) + coefficients(5790, 5790, 1)},
        {"rle8.bmp", BmpRle8(5790, 5790), 5790, 5790, colour(5790, 5790)},
        {"black.png", black, 5790, 5790, grey(5790, 5790)},
        {"no-bits.webp", WebpOfNoBits(5790, 5790), 5790, 5790, colour(5790, 5790)},
        {"header.xbm", Xbm(5790, 5790), 5790, 5790, colour(5790, 5790)},
        {"png-inside.ico", IcoAround(black), 5790, 5790, colour(5790, 5790)},
        {"png-inside.icns", IcnsAround(black), 5790, 5790, colour(5790, 5790)},
        // The library keeps the frame and, apart, the images it shows in it.
        {"frame.mng", Mng(5790, 5790, {BlackPng(16, 16)}), 5790, 5790, colour(5790, 5790) + colour(16, 16)},
        {"image.mng", Mng(16, 16, {black}), 5790, 5790, colour(16, 16) + colour(5790, 5790)},
        {"two-images.mng", Mng(16, 16, {BlackPng(2048, 1024), BlackPng(2048, 1024)}), 2048, 1024,
         colour(16, 16) + 2 * colour(2048, 1024)},
    };
}
}  // namespace crafted
