// The rules picture files are opened by, each at the point where it decides: the free allowance's
// edge, a .jp2 palette's planes in the weight, the preview's scaled read and an XBM's size lines
// weighed before the image library sees the file.
#include "common/AllocatedBytes.h"
#include "common/CraftedJpeg2000.h"
#include "common/CraftedPictures.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "common/RerunTest.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeWeight.h"
#include "imaging/ImagingLayer.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/PixelMemory.h"
#include "shell/FilePreviewFacts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A black picture of 1-bit palette indices whose palette holds black and red: a colour picture
// to the image library, about a thousand times smaller than its rows. When `fileBytes` is larger
// than the file, a private chunk the readers skip pads it to exactly that size.
QByteArray BlackColourPng(uint32_t width, uint32_t height, qsizetype fileBytes = 0)
{
    const QByteArray header = crafted::Be32Bytes(width) + crafted::Be32Bytes(height) + QByteArray("\x01\x03\x00\x00\x00", 5);
    const QByteArray rows = QByteArray(1 + (qsizetype(width) + 7) / 8, '\0').repeated(height);
    const QByteArray head = QByteArray("\x89PNG\r\n\x1a\n", 8) + crafted::PngChunk("IHDR", header)
        + crafted::PngChunk("PLTE", QByteArray("\x00\x00\x00\xFF\x00\x00", 6));
    const QByteArray tail = crafted::PngChunk("IDAT", crafted::Deflated(rows, 9)) + crafted::PngChunk("IEND", {});
    const qsizetype padding = fileBytes - head.size() - tail.size() - 12;
    return padding >= 0 ? head + crafted::PngChunk("paDd", QByteArray(padding, '\0')) + tail : head + tail;
}

// 76 bytes whose size lines declare 23000 x 23000 (2.1 GB at 4 bytes a pixel).
void ExpectHugeXbmRefused(const QString& folder)
{
    const QByteArray xbm = crafted::Xbm(23000, 23000);
    ASSERT_EQ(xbm.size(), 76);
    const QString path = folder + QStringLiteral("/huge.xbm");
    ASSERT_TRUE(WriteFile(path, xbm));
    const QString reason = DecodedBeyondBytesReason(23000, 23000, 1, uint64_t(23000) * 23000 * 4, 76);
    // The words alone do not tell the order: asked first, the library reads the picture whole and
    // the weighing after it refuses it with the same words.
    QStringList asked;
    const LibraryAskedHook previous = SetLibraryAskedHook([&](const QString& p) { asked << p; });
    QString why;
    EXPECT_TRUE(PictureFileFormat(path, &why).isEmpty());
    EXPECT_EQ(why.toStdString(), reason.toStdString());
    why.clear();
    EXPECT_TRUE(LoadPictureImage(path, &why).IsEmpty());
    EXPECT_EQ(why.toStdString(), reason.toStdString());
    // The hook sees what reaches the library: a small XBM that answers for its picture does.
    const QString small = folder + QStringLiteral("/small.xbm");
    ASSERT_TRUE(WriteFile(small, crafted::Xbm(16, 8)));
    EXPECT_FALSE(LoadPictureImage(small).IsEmpty());
    SetLibraryAskedHook(previous);
    EXPECT_FALSE(asked.contains(path)) << asked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(asked.contains(small));
}
} // namespace

// The image library's format detection reads an XBM picture whole, so its size lines are weighed
// before the library is asked what the file is: 76 bytes declaring 23000 x 23000 are refused with
// their reason in a process that has opened no picture yet, and again after a picture was opened
// (which raises the library's allocation limit).
TEST(PictureRules, XbmSizeLinesAreWeighedBeforeTheLibraryIsAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (qEnvironmentVariableIsSet("ORLINVIEW_XBM_FIRST")) {
        ExpectHugeXbmRefused(dir.path());
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLINVIEW_XBM_FIRST"), QStringLiteral("1"));
    QString output;
    EXPECT_TRUE(RerunThisProgram(QStringLiteral("PictureRules.XbmSizeLinesAreWeighedBeforeTheLibraryIsAsked"), env,
                                 patience::kProcessMs, output))
        << output.toStdString();

    const QString png = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(WriteFile(png, crafted::BlackPng(64, 48)));
    ASSERT_FALSE(LoadPictureImage(png).IsEmpty());
    ExpectHugeXbmRefused(dir.path());
}

// The free allowance at its edge: a picture the image library reads at 4 bytes a pixel opens
// within 8 MiB whatever its file holds, and every byte beyond is paid for, a byte of file for each
// 2048. 2048 x 1024 (8 MiB exactly) opens from a few hundred bytes; 2048 x 1185 (8 MiB and 2048 x
// 644 bytes) opens from 644 bytes and not from 643; 1499 x 1619 (4 bytes more) not from 644.
TEST(PictureRules, TheFreeAllowanceEndsAtEightMebibytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        uint32_t width, height;
        qsizetype fileBytes;  // 0: as small as it comes
        bool opens;
    };
    const Case cases[] = {
        {2048, 1024, 0, true},
        {2048, 1185, 644, true},
        {2048, 1185, 643, false},
        {1499, 1619, 644, false},
    };
    for (const Case& c : cases) {
        const uint64_t decoded = uint64_t(c.width) * c.height * 4;
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " (" << decoded << " bytes) in "
                                        << c.fileBytes << " bytes");
        const QByteArray png = BlackColourPng(c.width, c.height, c.fileBytes);
        if (c.fileBytes > 0) {
            ASSERT_EQ(png.size(), c.fileBytes);
        } else {
            ASSERT_EQ(decoded, kFreeDecodedBytes);
            ASSERT_LT(png.size(), 1024);
        }
        const QString path = dir.filePath(QStringLiteral("edge.png"));
        ASSERT_TRUE(WriteFile(path, png));
        QString why;
        const MCImage image = LoadPictureImage(path, &why);
        ASSERT_EQ(!image.IsEmpty(), c.opens) << why.toStdString();
        if (c.opens) {
            EXPECT_TRUE(why.isEmpty());
            ASSERT_EQ(QSize(image.GetWidth(), image.GetHeight()), QSize(int(c.width), int(c.height)));
            const uint8_t* pixels = image.GetPixels();
            EXPECT_EQ(std::count(pixels, pixels + image.GetBlock()->pixels.size(), 0), qsizetype(c.width) * c.height * 3);
        } else {
            EXPECT_EQ(why.toStdString(),
                      DecodedBeyondBytesReason(c.width, c.height, 1, decoded, uint64_t(png.size())).toStdString());
        }
    }
}

// A .jp2 picture of palette indices is weighed with the planes its palette makes: 1672 x 1672
// indices through three columns hold four samples a pixel (11.2 MB), beyond the free allowance,
// though the picture shown (three bytes a pixel, 8.4 MB) is within it. From 1,364 bytes it is
// refused, saying so; padded to 1,365 it opens with the colours opj_decompress gives.
TEST(PictureRules, PaletteIndicesAreWeighedWithThePalettesColumns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr uint32_t kSide = 1672;
    constexpr uint64_t kHeld = uint64_t(kSide) * kSide * 4;
    // 8 x 8 samples at the middle value, coded as nothing, declared at the picture's size.
    const QString raw = dir.filePath(QStringLiteral("flat.raw")), coded = dir.filePath(QStringLiteral("flat.j2k"));
    ASSERT_TRUE(WriteFile(raw, QByteArray(64, char(128))));
    ASSERT_TRUE(reftools::Run(QStringLiteral("opj_compress"), {"-i", raw, "-o", coded, "-F", "8,8,1,8,u", "-n", "1"}));
    const QByteArray stream = crafted::Jpeg2000Declaring(reftools::ReadAll(coded), kSide, kSide, kSide, kSide);
    const auto colours = [](uint32_t k, uint32_t j) { return (k * 37 + j * 91 + 5) & 0xFFu; };
    const QByteArray bare = crafted::Jp2FileWith(stream, kSide, kSide, 1, 16, crafted::Jp2PaletteBoxes(256, 3, 8, colours));
    ASSERT_LT(bare.size(), 1364 - 8);
    ASSERT_GE(kHeld, kFreeDecodedBytes + 2048 * 1364 + 1);
    ASSERT_LE(kHeld, kFreeDecodedBytes + 2048 * 1365);
    ASSERT_LE(uint64_t(kSide) * kSide * 3, kFreeDecodedBytes);
    for (const qsizetype fileBytes : {1364, 1365}) {
        SCOPED_TRACE(testing::Message() << "in " << fileBytes << " bytes");
        const QByteArray file = bare + crafted::Jp2Box("free", QByteArray(fileBytes - bare.size() - 8, '\0'));
        ASSERT_EQ(file.size(), fileBytes);
        const QString path = dir.filePath(QStringLiteral("palette.jp2"));
        ASSERT_TRUE(WriteFile(path, file));
        QString why;
        const std::unique_ptr<MCImage> image = ReadJpeg2000File(path, &why);
        if (fileBytes == 1364) {
            EXPECT_FALSE(image);
            EXPECT_EQ(why.toStdString(), DecodedBeyondBytesReason(kSide, kSide, 1, kHeld, uint64_t(fileBytes)).toStdString());
            continue;
        }
        ASSERT_TRUE(image) << why.toStdString();
        EXPECT_TRUE(why.isEmpty());
        ASSERT_EQ(image->GetBitsPerPixel(), 24);
        ASSERT_EQ(QSize(image->GetWidth(), image->GetHeight()), QSize(int(kSide), int(kSide)));
        // opj_decompress writes the three planes the palette makes, one after the other.
        const QString planes = dir.filePath(QStringLiteral("planes.rawl"));
        ASSERT_TRUE(reftools::Run(QStringLiteral("opj_decompress"), {"-i", path, "-o", planes}));
        const QByteArray expected = reftools::ReadAll(planes);
        const qsizetype pixels = qsizetype(kSide) * kSide;
        ASSERT_EQ(expected.size(), 3 * pixels);
        const uint8_t* got = image->GetPixels();
        qsizetype differing = 0;
        for (qsizetype i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c)
                differing += got[3 * i + c] != uint8_t(expected[c * pixels + i]);
        EXPECT_EQ(differing, 0);
    }
}

// The open dialog's preview reads a large picture scaled as it decodes, where the reader can: a
// 4000 x 3000 JPEG asked for within 512 x 512 comes as 512 x 384, and the dialog's preview of it
// is made without the whole picture (48 MB at 4 bytes a pixel) being allocated.
TEST(PictureRules, ThePreviewReadsALargePictureScaled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.jpg"));
    {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 90));
        ASSERT_TRUE(picture.save(path, "JPEG", 90));
    }
    QString why;
    const MCImage scaled = LoadPictureImage(path, &why, QSize(512, 512));
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_EQ(QSize(scaled.GetWidth(), scaled.GetHeight()), QSize(512, 384));
    const QImage bitmap = LoadBitmapFromFile(path, nullptr, QSize(512, 512));
    EXPECT_EQ(bitmap.size(), QSize(512, 384));

    FilePreviewFacts facts;
    const std::optional<uint64_t> allocated =
        alloc::BytesAllocatedDuring([&] { facts = ReadFilePreviewFacts({path}, true); });
    EXPECT_EQ(facts.kind, FilePreviewFacts::Picture);
    EXPECT_EQ(facts.preview.size(), QSize(FilePreviewFacts::kPreviewSide, FilePreviewFacts::kPreviewSide));
    if (allocated) {
        EXPECT_LT(*allocated, 16u << 20) << *allocated;
    }
}

// A bilevel picture is kept at a byte a pixel, written into its image straight from the picture
// as the library read it: opening one asks the heap for its image and the library's 1-bit picture,
// not for a whole grey copy on top (which made the open of a 1-bit picture at the weighing's edge
// take twice its weight). 4000 x 3000 black and white stripes: 12 MB kept.
TEST(PictureRules, ABilevelPictureIsKeptWithoutAGreyCopyFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kWidth = 4000, kHeight = 3000;
    QImage picture(kWidth, kHeight, QImage::Format_Mono);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.bytesPerLine(); ++x)
            row[x] = uchar(y % 2 ? 0xF0 : 0x0F);
    }
    const QString path = dir.filePath(QStringLiteral("stripes.png"));
    ASSERT_TRUE(picture.save(path));
    MCImage image;
    // Large pixel blocks are mapped rather than taken from the heap: both are counted.
    const size_t mappedBefore = GetPixelMemoryStats().regionBytes;
    const std::optional<uint64_t> heap = alloc::BytesAllocatedDuring([&] { image = LoadPictureImage(path); });
    const size_t mappedAfter = GetPixelMemoryStats().regionBytes;
    const std::optional<uint64_t> bytes =
        heap ? std::optional<uint64_t>(*heap + (mappedAfter > mappedBefore ? mappedAfter - mappedBefore : 0)) : std::nullopt;
    ASSERT_FALSE(image.IsEmpty());
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    ASSERT_EQ(image.GetWidth(), kWidth);
    ASSERT_EQ(image.GetHeight(), kHeight);
    // Every pixel as the picture holds it: row y starts white for odd y (0xF0: four white first).
    const auto* pixels = static_cast<const uint8_t*>(image.GetPixels());
    for (const int y : {0, 1, 1500, kHeight - 1})
        for (const int x : {0, 3, 4, 7, 8, kWidth - 1})
            EXPECT_EQ(pixels[qsizetype(y) * kWidth + x], (((y % 2 ? 0xF0 : 0x0F) >> (7 - x % 8)) & 1) ? 255 : 0)
                << x << "," << y;
    if (bytes) {
        const uint64_t kept = uint64_t(kWidth) * kHeight;
        EXPECT_LT(*bytes, kept + kept / 2) << "bytes asked: " << *bytes;
    }
}
