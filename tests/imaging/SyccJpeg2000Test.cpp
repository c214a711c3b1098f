// A .jp2 file whose colour box names sYCC (opj_compress -mct 0 from raw planes writes it) shows as
// opj_decompress shows it, converted to RGB, as a picture file and as a DICOM frame; the same code
// stream without the box (.j2k) shows its components as they are, as opj_decompress writes them.
#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// The enumerated colour space a .jp2 file's colour box names, -1 when it has none.
int EnumeratedColourSpace(const QByteArray& jp2)
{
    const qsizetype at = jp2.indexOf("colr");
    if (at < 0 || jp2.size() < at + 11 || jp2[at + 4] != 1)
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i)
        value = value * 256 + uint8_t(jp2[at + 7 + i]);
    return value;
}

// What opj_decompress writes of the file as interleaved RGB of 8 bits a sample (the top ones of
// deeper samples): its raw planes, little-endian words above 8 bits. Empty when it fails.
QByteArray OpjDecompressedRgb(const QTemporaryDir& dir, const QString& path, int width, int height, int bits)
{
    const QString raw = dir.filePath("reference.rawl");
    QFile::remove(raw);
    if (!reftools::Run("opj_decompress", {"-i", path, "-o", raw}))
        return {};
    const QByteArray planes = reftools::ReadAll(raw);
    const qsizetype pixels = qsizetype(width) * height;
    const int bytes = bits > 8 ? 2 : 1;
    if (planes.size() != pixels * 3 * bytes)
        return {};
    QByteArray rgb(pixels * 3, '\0');
    for (qsizetype p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c) {
            const qsizetype at = (c * pixels + p) * bytes;
            const int v = bytes == 2 ? uint8_t(planes[at]) | uint8_t(planes[at + 1]) << 8 : uint8_t(planes[at]);
            rgb[p * 3 + c] = char(v >> (bits - 8));
        }
    return rgb;
}

struct Case
{
    int width, height, bits, origin;
    const char* extension;
    int colourSpace;  // what the file's colour box names (18: sYCC), -1 without one
};

// Raw planes of colour far from grey (so that the conversion matters, and clips at both ends)
// coded by opj_compress without its colour transform.
QString Coded(const QTemporaryDir& dir, const Case& c)
{
    QByteArray planes;
    const int top = (1 << c.bits) - 1;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int v = k == 0 ? (x * 7 + y * 3) * top / 255 % (top + 1) : (k * 97 + x * 11 * k - y * 5) * top / 255;
                const int held = ((v % (top + 1)) + top + 1) % (top + 1);
                planes += char(held & 0xFF);
                if (c.bits > 8)
                    planes += char(held >> 8);
            }
    const QString base =
        dir.filePath(QStringLiteral("%1x%2-%3-%4").arg(c.width).arg(c.height).arg(c.bits).arg(c.origin));
    const QString out = base + "." + c.extension;
    if (!reftools::WriteAll(base + ".rawl", planes)
        || !reftools::Run("opj_compress", {"-i", base + ".rawl", "-o", out, "-mct", "0", "-n", "3", "-d",
                                           QStringLiteral("%1,%1").arg(c.origin), "-F",
                                           QStringLiteral("%1,%2,3,%3,u").arg(c.width).arg(c.height).arg(c.bits)}))
        return {};
    return out;
}

const Case kCases[] = {
    {53, 37, 8, 0, "jp2", 18},
    {20, 15, 8, 1, "jp2", 18},
    {53, 37, 12, 0, "jp2", 18},
    {53, 37, 8, 0, "j2k", -1},
};
} // namespace

TEST(SyccJpeg2000, PicturesShowAsOpjDecompressShowsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : kCases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2, %3 bits, origin %4, .%5").arg(c.width).arg(c.height).arg(c.bits).arg(c.origin).arg(c.extension).toStdString());
        const QString path = Coded(dir, c);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(EnumeratedColourSpace(reftools::ReadAll(path)), c.colourSpace);
        const QByteArray reference = OpjDecompressedRgb(dir, path, c.width, c.height, c.bits);
        ASSERT_FALSE(reference.isEmpty());
        const PictureFile picture = ReadPictureFile(path);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        ASSERT_EQ(picture.image->GetBitsPerPixel(), 24);
        ASSERT_EQ(picture.image->GetWidth(), c.width);
        ASSERT_EQ(picture.image->GetHeight(), c.height);
        EXPECT_TRUE(reftools::PixelsOf(*picture.image) == reference);
    }
}

// The same files as the frames of an 8-bit colour DICOM file (a .jp2 file is taken as a frame's
// stream too), opened whole and as the open dialog's preview.
TEST(SyccJpeg2000, DicomFramesShowAsOpjDecompressShowsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : kCases) {
        if (c.bits != 8)
            continue;  // colour frames of 8 bits only
        SCOPED_TRACE(QStringLiteral("%1 x %2, origin %3, .%4").arg(c.width).arg(c.height).arg(c.origin).arg(c.extension).toStdString());
        const QString stream = Coded(dir, c);
        ASSERT_FALSE(stream.isEmpty());
        const QByteArray reference = OpjDecompressedRgb(dir, stream, c.width, c.height, c.bits);
        ASSERT_FALSE(reference.isEmpty());
        // The .jp2 file's own conversion makes RGB, converted no second time whatever colour form
        // the header names.
        const std::vector<const char*> photometrics =
            c.colourSpace == 18 ? std::vector<const char*>{"RGB", "YBR_FULL"} : std::vector<const char*>{"RGB"};
        for (const char* photometric : photometrics) {
            SCOPED_TRACE(photometric);
            const QString path = dir.filePath("frame.dcm");
            ASSERT_TRUE(reftools::WriteAll(path, crafted::Jpeg2000FramesFile({reftools::ReadAll(stream)}, uint32_t(c.height),
                                                                uint32_t(c.width), 3, photometric)));
            CDicomFile file;
            ASSERT_TRUE(file.Open(path, true));
            ASSERT_NE(file.GetFrame(0), nullptr);
            ASSERT_EQ(file.GetFrame(0)->GetBitsPerPixel(), 24);
            EXPECT_TRUE(reftools::PixelsOf(*file.GetFrame(0)) == reference);
            CDicomFile preview;
            ASSERT_TRUE(preview.OpenPreview(path));
            ASSERT_NE(preview.GetFrame(0), nullptr);
            EXPECT_TRUE(reftools::PixelsOf(*preview.GetFrame(0)) == reference);
        }
    }
}
