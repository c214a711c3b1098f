// A 16-bit grey PNG opens as a grey picture, one byte a pixel as the viewer keeps grey pictures,
// with ImageMagick's 8-bit values, not as 24-bit colour.

#include "common/ReferenceTools.h"
#include "common/PydicomFixtures.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

namespace
{
constexpr int kWidth = 97;  // rows of an odd length
constexpr int kHeight = 61;

// The PNG written byte by byte (colour type 0, 16 bits, big-endian samples), each pixel its own
// value over the whole 16-bit range.
const char* kWritePng = R"PY(
import struct, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = b''
for y in range(h):
    rows += b'\0' + b''.join(struct.pack('>H', (x * 661 + y * 1931 + (x * y) % 97 * 13) % 65536) for x in range(w))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 16, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(path, 'wb').write(png)
)PY";
} // namespace

TEST(GreyPng, SixteenBitGreyIsKeptAsGrey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("grey16.png");
    ASSERT_TRUE(pyfixture::Run(QString::fromLatin1(kWritePng), {png, QString::number(kWidth), QString::number(kHeight)}));
    // ImageMagick's own reading: 16-bit grey, and its samples scaled to 8 bits.
    QProcess identify;
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%[type] %z"), png});
    ASSERT_TRUE(identify.waitForFinished(patience::kProcessMs));
    EXPECT_EQ(QString::fromLatin1(identify.readAllStandardOutput()).trimmed(), QStringLiteral("Grayscale 16"));
    const QString raw = dir.filePath("grey8.raw");
    ASSERT_TRUE(reftools::Run(QStringLiteral("convert"), {png, QStringLiteral("-depth"), QStringLiteral("8"),
                                                          QStringLiteral("gray:") + raw}));
    const QByteArray reference = reftools::ReadAll(raw);
    ASSERT_EQ(reference.size(), kWidth * kHeight);

    const PictureFile picture = ReadPictureFile(png);
    EXPECT_TRUE(picture.refusal.isEmpty()) << picture.refusal.toStdString();
    ASSERT_NE(picture.image, nullptr);
    const MCImage& image = *picture.image;
    ASSERT_EQ(image.GetWidth(), kWidth);
    ASSERT_EQ(image.GetHeight(), kHeight);
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetHeader()->formatCode, kImageFormatGray8);
    int far = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int got = image.GetPixels()[y * kWidth + x];
            const int want = std::uint8_t(reference[y * kWidth + x]);
            if (std::abs(got - want) > 1 && far++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    EXPECT_EQ(far, 0) << "first at " << firstX << ", " << firstY;
}
