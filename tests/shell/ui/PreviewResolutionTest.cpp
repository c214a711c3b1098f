// Previews decode at the preview's size: a JPEG 2000 frame or picture leaves out the levels the
// preview has no use for (its samples as `opj_decompress -r` gives them), a JPEG photograph is
// decoded scaled; and a preview superseded while its photograph decodes stops decoding.

#include "common/CraftedJpeg2000.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "document/AbandonedWork.h"
#include "imaging/CDicomFile.h"
#include "imaging/JpegPhoto.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/FilePreviewFacts.h"
#include "shell/PreviewWork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A grey picture of ramps and fine detail, as PGM.
QByteArray GreyPgm(int width, int height)
{
    QByteArray bytes = QStringLiteral("P5\n%1 %2\n255\n").arg(width).arg(height).toLatin1();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.append(char((x / 3 + y / 5 + ((x * 7) ^ (y * 13)) % 23) & 0xFF));
    return bytes;
}

Bytes PixelsOf(const MCImage& image)
{
    const MCImageBlock* block = image.GetBlock();
    return block ? Bytes(block->pixels.begin(), block->pixels.end()) : Bytes();
}
} // namespace

// A 1000 x 760 JPEG 2000 stream of 6 resolutions: a preview of 128 x 128 needs 250 x 190 (two
// levels left out; three would give 125 across), one of 60 x 60 (60 x 45 fitted) 63 x 48, and an
// open the whole.
// As a DICOM frame and as a .j2k picture, the samples are opj_decompress's at that reduction.
TEST(PreviewResolution, AJpeg2000PreviewIsDecodedAtTheLevelThatCoversIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pgm = dir.filePath("picture.pgm"), j2k = dir.filePath("picture.j2k");
    ASSERT_TRUE(WriteBytes(pgm, GreyPgm(1000, 760)));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", pgm, "-o", j2k, "-n", "6", "-r", "8"}));
    const QByteArray stream = reftools::ReadAll(j2k);
    const QString dicom = dir.filePath("frame.dcm");
    ASSERT_TRUE(WriteBytes(dicom, crafted::Jpeg2000FrameFile(stream, 760, 1000)));

    const struct Case
    {
        int side;       // the preview's bound, 0 for none
        int reduce;     // what opj_decompress is asked to leave out
        int width, height;
    } cases[] = {
        {128, 2, 250, 190},
        {60, 4, 63, 48},
        {2000, 0, 1000, 760},
        {0, 0, 1000, 760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const QString reference = dir.filePath("reference.pgm");
        QFile::remove(reference);
        ASSERT_TRUE(reftools::Run("opj_decompress", {"-i", j2k, "-o", reference, "-r", QString::number(c.reduce)}));
        reftools::Pnm expected;
        ASSERT_TRUE(reftools::ReadPnm(reference, expected));
        ASSERT_EQ(expected.width, c.width);
        ASSERT_EQ(expected.height, c.height);

        CDicomFile file;
        ASSERT_TRUE(OpenDicomPreview(file, dicom, nullptr, c.side));
        const MCImage* frame = file.GetFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetWidth(), c.width);
        EXPECT_EQ(frame->GetHeight(), c.height);
        EXPECT_TRUE(PixelsOf(*frame) == expected.pixels);

        const PictureFile picture = ReadPictureFile(j2k, c.side > 0 ? QSize(c.side, c.side) : QSize());
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_EQ(picture.image->GetWidth(), c.width);
        EXPECT_EQ(picture.image->GetHeight(), c.height);
        EXPECT_TRUE(PixelsOf(*picture.image) == expected.pixels);
    }
    // The open dialog's preview of the frame shows it, from the reduced decode.
    const FilePreviewFacts facts = ReadFilePreviewFacts({dicom}, true);
    EXPECT_EQ(facts.kind, FilePreviewFacts::Dicom);
    EXPECT_FALSE(facts.preview.isNull());
    EXPECT_EQ(facts.frames, QStringLiteral("Frames : 1"));
}

// The open dialog's preview of a photograph asks the decoder for a scaled picture: of a 4000 x 3000
// JPEG it decodes 500 x 375 rows, not 3000. Superseded by the next selection while it decodes, it
// stops at its next batch of rows and shows nothing.
TEST(PreviewResolution, APhotographsPreviewDecodesScaledAndStopsWhenSuperseded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pgm = dir.filePath("photo.pgm"), jpeg = dir.filePath("photo.jpg");
    ASSERT_TRUE(WriteBytes(pgm, GreyPgm(4000, 3000)));
    ASSERT_TRUE(reftools::Run("cjpeg", {"-outfile", jpeg, pgm}));

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> rows;  // (done, of) as the decoder gives them
    std::uint32_t made = 0;
    bool superseded = false;
    const JpegPhotoRowsHook previous = SetJpegPhotoRowsHook([&](std::uint32_t done, std::uint32_t of) {
        std::unique_lock lock(mutex);
        rows.push_back(done);
        made = of;
        changed.notify_all();
    });
    {
        const FilePreviewFacts facts = ReadFilePreviewFacts({jpeg}, true);
        EXPECT_FALSE(facts.preview.isNull());
        std::lock_guard lock(mutex);
        EXPECT_EQ(made, 375u);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), 375u);
        rows.clear();
    }

    // The first batch holds the decode until the next selection has superseded it.
    SetJpegPhotoRowsHook([&](std::uint32_t done, std::uint32_t) {
        std::unique_lock lock(mutex);
        rows.push_back(done);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return superseded; });
    });
    std::atomic<int> ended{0};
    const PreviewWork::Hook previousStage = PreviewWork::SetHook([&](PreviewWork::Stage stage) {
        if (stage == PreviewWork::Stage::Ends)
            ++ended;
    });
    bool firstShown = false, secondShown = false;
    {
        PreviewWork work;
        const QStringList paths{jpeg};
        work.Run<FilePreviewFacts>([paths](const std::atomic<bool>& stop) { return ReadFilePreviewFacts(paths, true, &stop); },
                                   [&](const FilePreviewFacts&) { firstShown = true; });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return !rows.empty(); }));
        }
        work.Run<int>([] { return 2; }, [&](int) { secondShown = true; });
        {
            std::lock_guard lock(mutex);
            superseded = true;
            changed.notify_all();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return secondShown && ended.load() == 2; }, patience::kEventMs));
    }
    EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
    PreviewWork::SetHook(previousStage);
    SetJpegPhotoRowsHook(previous);
    EXPECT_FALSE(firstShown);
    // The batch that was held, and none after it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(rows.size(), 1u);
}
