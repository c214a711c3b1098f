// Signed 8-bit JPEG 2000 pictures (.j2k and .jp2, grey and colour, one tile or many) keep their
// sign: grey becomes a signed 16-bit image of the very values written (-128 stays -128, as the
// 16-bit and DICOM paths keep it), colour what opj_decompress writes of it in a PNG (each sample
// raised by 128, so that -128 is the darkest). The pictures are written by opj_compress from known values,
// losslessly; every pixel is compared.
#include "common/ReferenceTools.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int kWidth = 64, kHeight = 48;

// The value written at (x, y) of component c: every one of -128 .. 127 occurs.
int Written(int x, int y, int c)
{
    return (x * 7 + y * 13 + c * 50) % 256 - 128;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The values as opj_compress reads a raw picture: a byte each, one component after another.
QByteArray RawSamples(int components)
{
    QByteArray out;
    for (int c = 0; c < components; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.append(char(std::int8_t(Written(x, y, c))));
    return out;
}
}

TEST(Jpeg2000SignedPictures, KeepTheirSign)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int components : {1, 3})
        for (const char* extension : {".j2k", ".jp2"})
            for (const bool tiled : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 component(s), %2, %3")
                                 .arg(components)
                                 .arg(extension)
                                 .arg(tiled ? "16 x 16 tiles" : "one tile")
                                 .toStdString());
                const QString raw = dir.filePath("in.raw"), coded = dir.filePath(QStringLiteral("in") + extension);
                ASSERT_TRUE(WriteBytes(raw, RawSamples(components)));
                QStringList options{"-i", raw, "-o", coded, "-F", QStringLiteral("%1,%2,%3,8,s").arg(kWidth).arg(kHeight).arg(components)};
                if (tiled)
                    options << "-t" << "16,16" << "-n" << "3";
                QFile::remove(coded);
                ASSERT_TRUE(reftools::Run("opj_compress", options));

                const std::unique_ptr<MCImage> image = ReadJpeg2000File(coded);
                ASSERT_TRUE(image);
                ASSERT_EQ(image->GetWidth(), kWidth);
                ASSERT_EQ(image->GetHeight(), kHeight);
                const MCImageBlock* block = image->GetBlock();
                ASSERT_NE(block, nullptr);
                if (components == 1) {
                    ASSERT_EQ(image->GetBitsPerPixel(), 16);
                    EXPECT_EQ(block->header.isSigned, 1);
                    ASSERT_EQ(block->pixels.size(), std::size_t(kWidth * kHeight * 2));
                    int wrong = 0;
                    for (int y = 0; y < kHeight; ++y)
                        for (int x = 0; x < kWidth; ++x) {
                            const std::size_t at = 2 * std::size_t(y * kWidth + x);
                            const auto v = std::int16_t(std::uint16_t(block->pixels[at] | block->pixels[at + 1] << 8));
                            wrong += v != Written(x, y, 0);
                        }
                    EXPECT_EQ(wrong, 0);
                    EXPECT_EQ(block->header.minValue, -128);
                    EXPECT_EQ(block->header.maxValue, 127);
                } else {
                    ASSERT_EQ(image->GetBitsPerPixel(), 24);
                    // opj_decompress's PNG (its PNM writer cuts the negative samples to 0 instead).
                    const QString out = dir.filePath("out.png");
                    QFile::remove(out);
                    ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", coded, "-o", out}));
                    const QImage png = QImage(out).convertToFormat(QImage::Format_RGB888);
                    ASSERT_EQ(png.size(), QSize(kWidth, kHeight));
                    std::vector<std::uint8_t> reference;
                    for (int y = 0; y < kHeight; ++y)
                        reference.insert(reference.end(), png.constScanLine(y), png.constScanLine(y) + 3 * kWidth);
                    const std::vector<std::uint8_t> pixels(block->pixels.begin(), block->pixels.end());
                    EXPECT_TRUE(pixels == reference);
                    // The darkest written value is the darkest shown.
                    int wrong = 0;
                    for (int y = 0; y < kHeight; ++y)
                        for (int x = 0; x < kWidth; ++x)
                            for (int c = 0; c < 3; ++c)
                                wrong += pixels[std::size_t((y * kWidth + x) * 3 + c)] != Written(x, y, c) + 128;
                    EXPECT_EQ(wrong, 0);
                }
            }
}
