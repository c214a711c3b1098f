// JPEG photographs read by the picture entry against djpeg's own decoding of the same file (PPM or
// PGM), for files written by cjpeg and ImageMagick in the common kinds; CMYK against ImageMagick's
// conversion to sRGB; a decode scaled for a preview against `djpeg -scale`; files cut short or
// broken refused in words; a decode given up stopping between its rows.

#include "common/ReferenceTools.h"
#include "imaging/JpegPhoto.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

// Words of a refusal as text when a check fails.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
using Bytes = std::vector<std::uint8_t>;

class JpegPhotos : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(WritePhotoPpm(Path("photo.ppm"), kWidth, kHeight));
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Smooth ramps with fine detail and odd sides, so that every sampling has a partial block row
    // and column at its edges.
    static bool WritePhotoPpm(const QString& path, int width, int height)
    {
        QByteArray bytes = QStringLiteral("P6\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
        std::uint32_t noise = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int grain = int(noise >> 28);
                bytes.append(char((x * 255 / width + grain) & 0xFF));
                bytes.append(char((y * 255 / height + (x / 7 % 2) * 40) & 0xFF));
                bytes.append(char(((x + y) * 3 + grain * 2) & 0xFF));
            }
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // djpeg's decoding of the file, with its extra arguments.
    bool Djpeg(const QString& jpeg, reftools::Pnm& out, const QStringList& extra = {}) const
    {
        const QString pnm = Path(QStringLiteral("djpeg.pnm"));
        return reftools::Run(QStringLiteral("djpeg"), extra + QStringList{"-pnm", "-outfile", pnm, jpeg})
            && reftools::ReadPnm(pnm, out);
    }

    static Bytes PixelsOf(const MCImage& image)
    {
        const MCImageBlock* block = image.GetBlock();
        return block ? Bytes(block->pixels.begin(), block->pixels.end()) : Bytes();
    }

    static constexpr int kWidth = 203;
    static constexpr int kHeight = 157;
    QTemporaryDir dir;
};

QByteArray ReadBytes(const QString& path)
{
    return reftools::ReadAll(path);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

// Every kind comes out as djpeg makes it: sample for sample, grey as 8-bit grey, colour as 24-bit.
TEST_F(JpegPhotos, EveryCommonKindGivesDjpegsSamples)
{
    const QString ppm = Path("photo.ppm");
    const struct Case
    {
        const char* name;
        QString program;
        QStringList arguments;  // the output path follows
        bool grey;
    } cases[] = {
        {"baseline 4:2:0", "cjpeg", {"-quality", "90", "-outfile"}, false},
        {"baseline 4:4:4", "cjpeg", {"-sample", "1x1", "-outfile"}, false},
        {"baseline 4:2:2", "cjpeg", {"-sample", "2x1", "-outfile"}, false},
        {"progressive", "cjpeg", {"-progressive", "-outfile"}, false},
        {"progressive grey", "cjpeg", {"-progressive", "-grayscale", "-outfile"}, true},
        {"grey", "cjpeg", {"-grayscale", "-outfile"}, true},
        {"restart markers every row", "cjpeg", {"-restart", "1", "-outfile"}, false},
        {"restart markers every 3 blocks", "cjpeg", {"-restart", "3B", "-progressive", "-outfile"}, false},
        {"arithmetic coding", "cjpeg", {"-arithmetic", "-outfile"}, false},
        {"optimised tables", "cjpeg", {"-optimize", "-quality", "60", "-outfile"}, false},
        {"ImageMagick", "convert", {ppm, "-quality", "85"}, false},
        {"ImageMagick grey", "convert", {ppm, "-colorspace", "Gray", "-quality", "85"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString jpeg = Path(QStringLiteral("%1.jpg").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        QStringList arguments = c.arguments;
        arguments << jpeg;
        if (c.program == QLatin1String("cjpeg"))
            arguments << ppm;
        ASSERT_TRUE(reftools::Run(c.program, arguments));
        reftools::Pnm reference;
        ASSERT_TRUE(Djpeg(jpeg, reference));
        ASSERT_EQ(reference.channels, c.grey ? 1 : 3);

        const PictureFile picture = ReadPictureFile(jpeg);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_EQ(picture.kind, PictureKind::Library);
        EXPECT_TRUE(picture.refusal.isEmpty());
        EXPECT_EQ(picture.image->GetWidth(), kWidth);
        EXPECT_EQ(picture.image->GetHeight(), kHeight);
        EXPECT_EQ(picture.image->GetBitsPerPixel(), c.grey ? 8 : 24);
        EXPECT_FALSE(picture.image->HasColorPalette());
        EXPECT_TRUE(PixelsOf(*picture.image) == reference.pixels);
    }
}

// A stream that lacks only its end marker holds every row: it reads, as djpeg reads it, whether
// its last row came in its only scan or in the last of several.
TEST_F(JpegPhotos, AStreamWithoutItsEndMarkerStillReads)
{
    const struct Case
    {
        const char* name;
        QStringList options;
    } cases[] = {
        {"baseline", {}},
        {"progressive", {"-progressive"}},
        {"restart markers every row", {"-restart", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString whole = Path("whole.jpg"), cut = Path("no-end.jpg");
        ASSERT_TRUE(reftools::Run("cjpeg", c.options + QStringList{"-outfile", whole, Path("photo.ppm")}));
        QByteArray bytes = ReadBytes(whole);
        ASSERT_TRUE(bytes.endsWith("\xFF\xD9"));
        bytes.chop(2);
        ASSERT_TRUE(WriteBytes(cut, bytes));
        // djpeg warns of the missing marker (its exit status 2) and writes the whole picture.
        const QString pnm = Path("no-end.pnm");
        QProcess djpeg;
        djpeg.start(QStringLiteral("djpeg"), {"-pnm", "-outfile", pnm, cut});
        ASSERT_TRUE(djpeg.waitForFinished(patience::kProcessMs));
        ASSERT_EQ(djpeg.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(djpeg.exitCode(), 2);
        reftools::Pnm reference;
        ASSERT_TRUE(reftools::ReadPnm(pnm, reference));
        const PictureFile picture = ReadPictureFile(cut);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_TRUE(picture.refusal.isEmpty());
        EXPECT_TRUE(PixelsOf(*picture.image) == reference.pixels);
    }
}

// Adobe's inverted CMYK, as ImageMagick writes it and converts it back to sRGB.
TEST_F(JpegPhotos, CmykShowsAsImageMagickConvertsIt)
{
    const QString cmyk = Path("cmyk.jpg"), shown = Path("cmyk-srgb.ppm");
    ASSERT_TRUE(reftools::Run("convert", {Path("photo.ppm"), "-colorspace", "CMYK", "-quality", "92", cmyk}));
    ASSERT_TRUE(reftools::Run("convert", {cmyk, "-colorspace", "sRGB", "-depth", "8", shown}));
    reftools::Pnm reference;
    ASSERT_TRUE(reftools::ReadPnm(shown, reference));
    ASSERT_EQ(reference.channels, 3);

    const PictureFile picture = ReadPictureFile(cmyk);
    ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
    ASSERT_EQ(picture.image->GetBitsPerPixel(), 24);
    const Bytes ours = PixelsOf(*picture.image);
    ASSERT_EQ(ours.size(), reference.pixels.size());
    // ImageMagick works in 16-bit quanta: its rounding may differ by one.
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(int(ours[i]) - int(reference.pixels[i])));
    EXPECT_LE(worst, 1);
}

// A preview asks for a picture no larger than it needs: the decoder scales by the largest of 1/8,
// 1/4 and 1/2 that still covers it, as `djpeg -scale` does. 1061 x 795 within 400 x 200 fits as
// 266 x 200: its quarter (266 x 199) falls a row short, its half covers it.
TEST_F(JpegPhotos, APreviewIsDecodedScaledAsDjpegScalesIt)
{
    const struct Case
    {
        int pictureWidth, pictureHeight;
        QSize within;
        const char* scale;  // what djpeg is asked for
        int width, height;
    } cases[] = {
        {1203, 901, QSize(128, 128), "1/8", 151, 113},
        {1203, 901, QSize(160, 160), "1/4", 301, 226},
        {1203, 901, QSize(400, 200), "1/4", 301, 226},
        {1203, 901, QSize(512, 512), "1/2", 602, 451},
        {1203, 901, QSize(1000, 1000), "1/1", 1203, 901},
        {1061, 795, QSize(400, 200), "1/2", 531, 398},
        {1061, 795, QSize(200, 400), "1/4", 266, 199},
    };
    const QString big = Path("big.ppm"), jpeg = Path("big.jpg"), progressive = Path("big-progressive.jpg");
    QSize written;
    for (const Case& c : cases) {
        if (written != QSize(c.pictureWidth, c.pictureHeight)) {
            written = QSize(c.pictureWidth, c.pictureHeight);
            ASSERT_TRUE(WritePhotoPpm(big, c.pictureWidth, c.pictureHeight));
            ASSERT_TRUE(reftools::Run("cjpeg", {"-outfile", jpeg, big}));
            ASSERT_TRUE(reftools::Run("cjpeg", {"-progressive", "-outfile", progressive, big}));
        }
        for (const QString& path : {jpeg, progressive}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2 %3 within %4 x %5")
                             .arg(c.pictureWidth)
                             .arg(c.pictureHeight)
                             .arg(path)
                             .arg(c.within.width())
                             .arg(c.within.height())
                             .toStdString());
            reftools::Pnm reference;
            ASSERT_TRUE(Djpeg(path, reference, {"-scale", c.scale}));
            ASSERT_EQ(reference.width, c.width);
            ASSERT_EQ(reference.height, c.height);
            const PictureFile picture = ReadPictureFile(path, c.within);
            ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
            EXPECT_EQ(picture.image->GetWidth(), c.width);
            EXPECT_EQ(picture.image->GetHeight(), c.height);
            EXPECT_TRUE(PixelsOf(*picture.image) == reference.pixels);
        }
    }
}

// A file cut short before its last row, or broken where the decoder cannot go on, is refused in
// words, never shown with made-up rows: libjpeg's first words, as djpeg prints them of the same
// bytes, after "its JPEG picture could not be read"; a stream our walk of its scans cannot read is
// not given to the decoder and has no words beyond that; the weighing still refuses a picture its
// bytes cannot hold.
TEST_F(JpegPhotos, FilesCutShortOrBrokenAreRefusedInWords)
{
    const QString baseline = Path("baseline.jpg"), progressive = Path("progressive.jpg");
    ASSERT_TRUE(reftools::Run("cjpeg", {"-outfile", baseline, Path("photo.ppm")}));
    ASSERT_TRUE(reftools::Run("cjpeg", {"-progressive", "-outfile", progressive, Path("photo.ppm")}));
    const QByteArray plain = ReadBytes(baseline), scans = ReadBytes(progressive);
    const qsizetype sof = plain.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    QByteArray noHeight = plain;
    noHeight[sof + 5] = 0;
    noHeight[sof + 6] = 0;
    QByteArray fiveComponents = plain;
    fiveComponents[sof + 9] = 5;
    QByteArray strangeComponent = plain;
    strangeComponent[plain.indexOf("\xFF\xDA") + 5] = 9;
    // The header declares 60000 x 60000 in a few kilobytes.
    QByteArray huge = plain;
    huge[sof + 5] = char(0xEA);
    huge[sof + 6] = char(0x60);
    huge[sof + 7] = char(0xEA);
    huge[sof + 8] = char(0x60);
    const QString unreadable = QStringLiteral("its JPEG picture could not be read");
    const QString djpeg = QStringLiteral("djpeg");
    const struct Case
    {
        const char* name;
        QByteArray bytes;
        QString words;  // "djpeg": the unreadable words and djpeg's first line; empty: the weighing's
    } cases[] = {
        {"baseline cut in half", plain.left(plain.size() / 2), djpeg},
        {"baseline cut after its header", plain.left(plain.indexOf("\xFF\xDA") + 20), djpeg},
        {"progressive cut in half", scans.left(scans.size() / 2), djpeg},
        {"progressive cut in the middle of its last scan", scans.left((scans.lastIndexOf("\xFF\xDA") + scans.size()) / 2),
         djpeg},
        // The decoders stop at a scan after a sequential one of every component.
        {"baseline with a second scan after its whole one",
         plain.left(plain.size() - 2) + plain.mid(plain.indexOf("\xFF\xDA")), djpeg},
        // Streams our walk of the scans cannot read are not given to the decoder.
        {"frame of no height", noHeight, unreadable},
        {"frame header of five components", fiveComponents, unreadable},
        {"scan of a component the frame lacks", strangeComponent, unreadable},
        {"start of image and nothing else", QByteArray("\xFF\xD8\xFF", 3), unreadable},
        {"picture far beyond its bytes", huge, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("broken.jpg");
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        const PictureFile picture = ReadPictureFile(path);
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.kind, PictureKind::Library);
        if (c.words == djpeg) {
            QProcess tool;
            tool.start("djpeg", {"-outfile", "/dev/null", path});
            ASSERT_TRUE(tool.waitForFinished(60000));
            const QString said = QString::fromUtf8(tool.readAllStandardError()).section(QLatin1Char('\n'), 0, 0);
            ASSERT_FALSE(said.isEmpty());
            EXPECT_EQ(picture.refusal, unreadable + ": " + said);
        } else if (!c.words.isEmpty()) {
            EXPECT_EQ(picture.refusal, c.words);
        } else {
            EXPECT_TRUE(picture.refusal.startsWith(QLatin1String("its 60000 x 60000 picture would take"))
                        && picture.refusal.endsWith(QStringLiteral("far more than its %1 bytes can hold").arg(c.bytes.size())))
                << picture.refusal.toStdString();
        }
    }
}

// A read given up stops at the next batch of rows: the decoder gives no row after the one where
// the stop was set, and the read gives neither a picture nor words.
TEST_F(JpegPhotos, AReadGivenUpStopsBetweenItsRows)
{
    const QString big = Path("tall.ppm");
    ASSERT_TRUE(WritePhotoPpm(big, 300, 2000));
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const QString jpeg = Path(progressive ? "tall-p.jpg" : "tall.jpg");
        ASSERT_TRUE(reftools::Run("cjpeg", (progressive ? QStringList{"-progressive"} : QStringList())
                                               + QStringList{"-outfile", jpeg, big}));
        std::atomic<bool> stop{false};
        std::vector<std::uint32_t> seen;
        const JpegPhotoRowsHook previous = SetJpegPhotoRowsHook([&](std::uint32_t done, std::uint32_t rows) {
            seen.push_back(done);
            EXPECT_EQ(rows, 2000u);
            if (done >= 100)
                stop = true;
        });
        const PictureFile picture = ReadPictureFile(jpeg, {}, 0, &stop);
        SetJpegPhotoRowsHook(previous);
        EXPECT_FALSE(picture.image);
        EXPECT_TRUE(picture.refusal.isEmpty()) << picture.refusal.toStdString();
        ASSERT_FALSE(seen.empty());
        EXPECT_GE(seen.back(), 100u);
        EXPECT_LT(seen.back(), 200u);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](std::uint32_t done) { return done >= 100; }), 1);

        // Not stopped, the same file reads whole.
        std::uint32_t last = 0;
        SetJpegPhotoRowsHook([&](std::uint32_t done, std::uint32_t) { last = done; });
        const PictureFile whole = ReadPictureFile(jpeg);
        SetJpegPhotoRowsHook(previous);
        ASSERT_TRUE(whole.image);
        EXPECT_EQ(last, 2000u);
    }
}
