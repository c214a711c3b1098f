// A file of one frame loaded as a file of several is: the result is what an open on one thread
// gives, its lone frame may take every core (a file of several frames, or a series of several
// files, decodes one frame a thread), also as the one file of a folder. A picture file is read on
// a thread of its own: a read given up returns at once and ends on its thread; a read stopped
// gives no picture and no refusal.

#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "dicom/CDicomDir.h"
#include "document/AbandonedWork.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/ImagingLayer.h"
#include "imaging/JpegPhoto.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{
constexpr int kSide = 64;

class LoneFrameLoad : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Native(const QString& name, int frames)
    {
        const QString path = dir.filePath(name);
        return multiframe::WriteFile(path, multiframe::NativeCine({frames, kSide, {}})) ? path : QString();
    }
    QString J2k(const QString& name, int frames)
    {
        const QString native = Native(name + ".native", frames);
        const QString path = dir.filePath(name);
        const bool ok = !native.isEmpty() && multiframe::Gdcmconv("--j2k", native, path);
        QFile::remove(native);
        return ok ? path : QString();
    }
    // A folder holding copies of the files.
    QString Folder(const QString& name, const QStringList& files)
    {
        const QString folder = dir.filePath(name);
        if (!QDir().mkpath(folder))
            return {};
        for (const QString& file : files)
            if (!QFile::copy(file, folder + "/" + QFileInfo(file).fileName()))
                return {};
        return folder;
    }

    QTemporaryDir dir;
    RecordingMessages messages;
};
} // namespace

TEST_F(LoneFrameLoad, ALoneFrameLoadsAsAnOpenOnOneThreadAndMayTakeEveryCore)
{
    const QString j2kOne = J2k("one-j2k.dcm", 1);
    const QString nativeOne = Native("one-native.dcm", 1);
    const QString j2kMany = J2k("many-j2k.dcm", 6);
    ASSERT_FALSE(j2kOne.isEmpty());
    ASSERT_FALSE(nativeOne.isEmpty());
    ASSERT_FALSE(j2kMany.isEmpty());
    const QString two = dir.filePath("two");
    ASSERT_TRUE(QDir().mkpath(two));
    ASSERT_TRUE(QFile::copy(j2kOne, two + "/a.dcm") && QFile::copy(nativeOne, two + "/b.dcm"));
    const struct
    {
        const char* name;
        QString path;
        bool folder;
        int decodeThreads;  // of each file of the series
    } cases[] = {
        {"one JPEG 2000 frame", j2kOne, false, 0},
        {"one native frame", nativeOne, false, 0},
        {"six frames", j2kMany, false, 1},
        {"folder of one file of one frame", Folder("lone", {j2kOne}), true, 0},
        {"folder of one file of six frames", Folder("cine", {j2kMany}), true, 1},
        {"folder of two files of one frame", two, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        MCImageSeries series;
        if (c.folder) {
            series.GetDicomDir().ImportFolder(c.path, false, QString());
            ASSERT_TRUE(series.LoadFromDicomdir(0, 0, 0, nullptr));
        } else {
            ASSERT_TRUE(series.LoadFile(c.path));
        }
        ASSERT_GE(series.GetFileCount(), 1u);
        for (std::uint32_t f = 0; f < series.GetFileCount(); ++f) {
            const CDicomFile* file = series.GetFile(f);
            EXPECT_EQ(file->GetDecodeThreads(), c.decodeThreads) << f;
            // Its frames and its state as an open on one thread leaves them.
            CDicomFile reference;
            ASSERT_TRUE(reference.Open(file->GetFilePath(), true));
            EXPECT_EQ(file->GetMinPixelValue(), reference.GetMinPixelValue());
            EXPECT_EQ(file->GetMaxPixelValue(), reference.GetMaxPixelValue());
            EXPECT_EQ(file->GetModalityWindowCenter(), reference.GetModalityWindowCenter());
            EXPECT_EQ(file->FindTag(0x7FE0, 0x0010) == nullptr, reference.FindTag(0x7FE0, 0x0010) == nullptr);
        }
        for (std::uint32_t p = 0; p < series.GetFrameCount(); ++p) {
            SCOPED_TRACE(p);
            const MCFrameState* state = series.GetFrameState(p);
            ASSERT_NE(state, nullptr);
            CDicomFile reference;
            ASSERT_TRUE(reference.Open(series.GetFileOfFrame(p)->GetFilePath(), true));
            const MCImage* want = reference.GetFrame(std::uint32_t(state->GetFrameNumber()));
            const MCImage* got = state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
            ASSERT_NE(want, nullptr);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(got->GetBlockSize(), want->GetBlockSize());
            EXPECT_EQ(std::memcmp(got->GetPixels(), want->GetPixels(), std::size_t(kSide * kSide * 2)), 0);
            EXPECT_EQ(got->GetHeader()->windowCentre, want->GetHeader()->windowCentre);
            EXPECT_EQ(got->GetHeader()->windowWidth, want->GetHeader()->windowWidth);
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}

// A picture read given up (the observer's abandon, as Cancel and a close give it up) returns while
// the read is still held, with nothing loaded; the read ends on its own thread afterwards.
TEST_F(LoneFrameLoad, APictureReadGivenUpReturnsAtOnceAndEndsOnItsThread)
{
    const QString path = dir.filePath("picture.png");
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(picture.save(path, "PNG"));
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    bool timedOut = false;
    std::atomic<int> holding{0};
    MCImageSeries::SetPictureReadHook([&](const QString&) {
        std::unique_lock lock(mutex);
        ++holding;
        if (!released.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return release; }))
            timedOut = release = true;
        --holding;
    });
    MCImageSeries series;
    MCImageSeries::LoadObserver observer;
    observer.abandon = [&] { return holding > 0; };
    series.SetLoadObserver(observer);
    const std::optional<PictureFile> read = series.ReadPicture(path);
    const bool heldWhenBack = holding > 0;
    {
        std::lock_guard lock(mutex);
        release = true;
        released.notify_all();
    }
    EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
    MCImageSeries::SetPictureReadHook({});
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(read.has_value());
    EXPECT_TRUE(heldWhenBack);
    EXPECT_TRUE(series.WasCancelled());
    EXPECT_EQ(series.GetFrameCount(), 0u);

    // Not given up: the picture.
    MCImageSeries whole;
    const std::optional<PictureFile> done = whole.ReadPicture(path);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(whole.WasCancelled());
    ASSERT_NE(done->image, nullptr);
    EXPECT_EQ(done->image->GetWidth(), kSide);
}

// A read stopped before it starts, or while the image library reads the file, gives no picture
// and no refusal (the read given up says nothing); the same read not stopped gives the picture.
TEST_F(LoneFrameLoad, APictureReadStoppedGivesNoPictureAndNoRefusal)
{
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            picture.setPixel(x, y, qRgb(4 * x, 4 * y, 90));
    const QString png = dir.filePath("picture.png");
    const QString jpeg = dir.filePath("picture.jpg");
    const QString pgm = dir.filePath("picture.pgm");
    const QString j2k = dir.filePath("picture.j2k");
    ASSERT_TRUE(picture.save(png, "PNG"));
    ASSERT_TRUE(picture.save(jpeg, "JPEG"));
    ASSERT_TRUE(picture.convertToFormat(QImage::Format_Grayscale8).save(pgm, "PGM"));
    QProcess compress;
    compress.start(QStringLiteral("opj_compress"), {QStringLiteral("-i"), pgm, QStringLiteral("-o"), j2k});
    ASSERT_TRUE(compress.waitForFinished(patience::kProcessMs) && compress.exitCode() == 0);
    for (const QString& path : {png, jpeg, j2k}) {
        SCOPED_TRACE(path.toStdString());
        const PictureFile whole = ReadPictureFile(path);
        ASSERT_NE(whole.image, nullptr);
        EXPECT_EQ(whole.image->GetWidth(), kSide);

        std::atomic<bool> stop{true};
        const PictureFile before = ReadPictureFile(path, {}, 0, &stop);
        EXPECT_EQ(before.image, nullptr);
        EXPECT_TRUE(before.refusal.isEmpty()) << before.refusal.toStdString();
    }
    // Stopped once the library was asked what the file is, before it reads the picture; a JPEG
    // photograph once its decoder gave its first rows.
    {
        std::atomic<bool> stop{false};
        const LibraryAskedHook previous = SetLibraryAskedHook([&](const QString&) { stop = true; });
        const PictureFile stopped = ReadPictureFile(png, {}, 0, &stop);
        SetLibraryAskedHook(previous);
        EXPECT_EQ(stopped.image, nullptr);
        EXPECT_TRUE(stopped.refusal.isEmpty()) << stopped.refusal.toStdString();
    }
    {
        std::atomic<bool> stop{false};
        const JpegPhotoRowsHook previous = SetJpegPhotoRowsHook([&](std::uint32_t, std::uint32_t) { stop = true; });
        const PictureFile stopped = ReadPictureFile(jpeg, {}, 0, &stop);
        SetJpegPhotoRowsHook(previous);
        EXPECT_EQ(stopped.image, nullptr);
        EXPECT_TRUE(stopped.refusal.isEmpty()) << stopped.refusal.toStdString();
    }
}
