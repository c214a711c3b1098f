// A read asked for pictures of at most a number of pixels: each reader refuses a larger picture in
// words naming its size, before it decodes, and reads one at the bound as it does without a bound.
// The files are written by the reference tools (opj_compress, ImageMagick) from samples made here.
#include "common/ReferenceTools.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffReader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
constexpr int kWidth = 40;
constexpr int kHeight = 30;
// kPixels is 40 × 30 = 1200. Each case reads once with this bound, where it must succeed, and once
// with 1199, where it must refuse; the refusal text quotes that 1199.
constexpr std::uint64_t kPixels = std::uint64_t(kWidth) * kHeight;

// Returns true only when the file opened and the full byte count was written, so a short write
// counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A binary PGM (8 or 16-bit) or PPM of a ramp.
QByteArray Pnm(int channels, int maxValue)
{
    // The magic is P6 for three channels and P5 for one. Width, height and the maximum value
    // follow, each ended by whitespace, and the raw samples start right after the last newline.
    QByteArray out = QByteArray(channels == 3 ? "P6\n" : "P5\n") + QByteArray::number(kWidth) + ' '
        + QByteArray::number(kHeight) + '\n' + QByteArray::number(maxValue) + '\n';
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                // Worked value: at x 1, y 0, channel 0 with maxValue 255 this is 37 % 256 = 37.
                // The modulus keeps each sample within 0..maxValue for both 8 and 16-bit files.
                const int v = (x * 37 + y * 101 + c * 53) % (maxValue + 1);
                // Binary PNM stores samples above 255 in two bytes, most significant first, so the
                // high byte is appended before the low one.
                if (maxValue > 255)
                    out.append(char(v >> 8));
                out.append(char(v & 0xFF));
            }
    return out;
}

// The common result of every reader adapter below: an image on success, or a null image with the
// reader's refusal text.
struct Read
{
    std::unique_ptr<MCImage> image;
    QString refusal;
};

using Reader = std::function<Read(const QString& path, std::uint64_t maxPixels)>;

// Goes through the general ReadPictureFile entry, leaving its second argument default-constructed,
// and moves the image out of the returned PictureFile.
Read ByEntry(const QString& path, std::uint64_t maxPixels)
{
    PictureFile picture = ReadPictureFile(path, {}, maxPixels);
    return {std::move(picture.image), picture.refusal};
}

Read ByJpeg2000Name(const QString& path, std::uint64_t maxPixels)
{
    Read read;
    // The named JPEG 2000 reader reports its refusal through the pointer it is given, which fills
    // read.refusal in place.
    read.image = ReadJpeg2000File(path, &read.refusal, maxPixels);
    return read;
}

// This reader returns only an image, so refusal stays empty; its case is marked words = false and
// its refusal text is not checked.
Read ByTiff16Name(const QString& path, std::uint64_t maxPixels)
{
    return {ReadTiff16File(path, maxPixels), {}};
}

Read ByTiffReaderFromMemory(const QString& path, std::uint64_t maxPixels)
{
    // Reads the file into memory and decodes from a QBuffer, which exercises the TIFF reader's
    // device path rather than a path on disk. bytes is declared before buffer, so it outlives the
    // buffer during the read.
    QByteArray bytes = reftools::ReadAll(path);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TiffReadResult result = ReadTiffPicture(buffer, TiffReadScope::Any, maxPixels);
    return {std::move(result.image), result.refusal};
}

bool SamePixels(const MCImage& a, const MCImage& b)
{
    // Size and depth are compared first, so the memcmp below covers the same byte count in both
    // images.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitsPerPixel() != b.GetBitsPerPixel())
        return false;
    // Bytes per row = width × bytes per pixel: for 16-bit grey, 40 × 2 = 80, and the compared span
    // is 80 × 30 = 2400 bytes.
    const std::size_t row = std::size_t(a.GetWidth()) * std::size_t(a.GetBitsPerPixel() / 8);
    return std::memcmp(a.GetPixels(), b.GetPixels(), row * std::size_t(a.GetHeight())) == 0;
}
} // namespace

TEST(PixelBudget, EachReaderRefusesAPictureBeyondItAndReadsOneAtIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grey8 = dir.filePath("grey8.pgm");
    const QString grey16 = dir.filePath("grey16.pgm");
    const QString colour = dir.filePath("colour.ppm");
    // The three source samples are written once. Each case converts one of them with its reference
    // tool.
    ASSERT_TRUE(WriteBytes(grey8, Pnm(1, 255)) && WriteBytes(grey16, Pnm(1, 65535)) && WriteBytes(colour, Pnm(3, 255)));

    // Each row says how a file is made (program, arguments, extension) and which reader adapter
    // reads it back.
    const struct
    {
        const char* name;
        const char* extension;
        QString program;
        QStringList arguments;  // the output path follows
        Reader read;
        bool words;  // the reader says why it refuses
    } cases[] = {
        {"JPEG 2000 code stream by the entry", ".j2k", "opj_compress", {"-n", "3", "-i", grey8, "-o"}, ByEntry, true},
        {"JPEG 2000 file by its name", ".jp2", "opj_compress", {"-n", "3", "-i", colour, "-o"}, ByJpeg2000Name, true},
        {"16-bit LZW TIFF by the entry", ".tif", "convert", {grey16, "-depth", "16", "-compress", "LZW"}, ByEntry, true},
        {"16-bit LZW TIFF by the TIFF reader from memory", ".tif", "convert",
         {grey16, "-depth", "16", "-compress", "LZW"}, ByTiffReaderFromMemory, true},
        {"16-bit plain TIFF by its name", ".tif", "convert",
         {grey16, "-depth", "16", "-endian", "LSB", "-compress", "None"}, ByTiff16Name, false},
        {"PNG by the image library", ".png", "convert", {colour}, ByEntry, true},
        {"JPEG photograph by the entry", ".jpg", "cjpeg", {"-outfile"}, ByEntry, true},
        {"progressive grey JPEG photograph by the entry", ".jpg", "cjpeg", {"-progressive", "-grayscale", "-outfile"},
         ByEntry, true},
        {"8-bit TIFF by the entry", ".tif", "convert", {grey8, "-compress", "None"}, ByEntry, true},
        {"RGB TIFF by the entry", ".tif", "convert", {colour, "-compress", "Zip"}, ByEntry, true},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running index keeps cases that share an extension apart, for example case2.tif and
        // case3.tif.
        const QString path = dir.filePath(QStringLiteral("case%1%2").arg(k++).arg(QLatin1String(c.extension)));
        QStringList arguments = QStringList(c.arguments) << path;
        // The output path is appended last for every program. cjpeg's options end in -outfile, so
        // the path lands there and its colour input goes after it.
        if (c.program == QLatin1String("cjpeg"))
            arguments << colour;
        ASSERT_TRUE(reftools::Run(c.program, arguments));

        // A bound of 0 is the read without a bound, and its picture is the reference for the
        // bounded read.
        const Read whole = c.read(path, 0);
        ASSERT_NE(whole.image, nullptr) << whole.refusal.toStdString();
        ASSERT_EQ(whole.image->GetWidth(), kWidth);
        ASSERT_EQ(whole.image->GetHeight(), kHeight);
        // At the bound: the same picture as without one.
        const Read atBound = c.read(path, kPixels);
        ASSERT_NE(atBound.image, nullptr) << atBound.refusal.toStdString();
        EXPECT_TRUE(atBound.refusal.isEmpty());
        EXPECT_TRUE(SamePixels(*atBound.image, *whole.image));
        // A pixel fewer: refused, in words naming the picture.
        const Read beyond = c.read(path, kPixels - 1);
        EXPECT_EQ(beyond.image, nullptr);
        if (c.words) {
            // The text names the picture's 40 x 30 and the bound kPixels - 1 = 1199.
            EXPECT_EQ(beyond.refusal.toStdString(), "its 40 x 30 picture is more than the 1199 pixels this read takes");
        }
    }
}
