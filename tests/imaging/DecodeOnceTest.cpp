// A frame whose decoding failed is not decoded again: not by the frame states of a load, a later
// GetFrame or DecodeFrame, nor by the preview that shows it. A failing frame at the edge of the
// bytes rule costs as much as one that decodes, so every further try is that cost again. Decodes
// are counted through the file's decode hook.
#include <QStringList>

#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/DocumentStrings.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "shell/FilePreviewFacts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include <unistd.h>

namespace
{
// Decodes of each frame index while it lives.
class FrameDecodes
{
public:
    FrameDecodes()
    {
        m_previous = CDicomFile::SetFrameDecodeHook([this](uint32_t index) {
            std::lock_guard lock(m_mutex);
            ++m_counts[index];
        });
    }
    ~FrameDecodes() { CDicomFile::SetFrameDecodeHook(std::move(m_previous)); }
    int Of(uint32_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_counts[index];
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_counts.clear();
    }

private:
    std::mutex m_mutex;
    std::map<uint32_t, int> m_counts;
    CDicomFile::FrameDecodeHook m_previous;
};

// A 64 x 64 grey code stream, one tile of empty packets; without its end marker the decoder finds
// the stream too short and fails the tile, as it does for a stream cut off at the end.
QByteArray CodeStream(bool complete)
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = 64;
    const QByteArray stream = crafted::Jpeg2000CodeStream(c);
    return complete ? stream : stream.chopped(2);
}

// `frames` 64 x 64 8-bit JPEG 2000 frames, those in `failing` cut short.
QByteArray FramesFile(uint32_t frames, const std::vector<uint32_t>& failing)
{
    crafted::Stream s = crafted::ImageModule(64, 64, 8, 8, frames);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    for (uint32_t k = 0; k < frames; ++k) {
        QByteArray fragment = CodeStream(std::find(failing.begin(), failing.end(), k) == failing.end());
        if (fragment.size() % 2 != 0)
            fragment.append('\0');
        s.Item(uint32_t(fragment.size())).Raw(fragment);
    }
    s.SequenceEnd();
    return crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes);
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class DecodeOnce : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        single = dir.filePath(QStringLiteral("fails.dcm"));
        ASSERT_TRUE(Write(single, FramesFile(1, {0})));
        cine = dir.filePath(QStringLiteral("cine.dcm"));
        ASSERT_TRUE(Write(cine, FramesFile(4, {1, 2})));
    }

    QTemporaryDir dir;
    QString single, cine;
    ScopedServices services;
    RecordingMessages messages;
};
} // namespace

// The reference decoder fails the stream cut short and decodes the whole one: the fixture fails
// for what it holds, not for us.
TEST_F(DecodeOnce, TheReferenceDecoderFailsTheStreamCutShort)
{
    for (const bool complete : {true, false}) {
        const QString stream = dir.filePath(complete ? QStringLiteral("whole.j2k") : QStringLiteral("cut.j2k"));
        ASSERT_TRUE(Write(stream, CodeStream(complete)));
        EXPECT_EQ(reftools::Run(QStringLiteral("opj_decompress"),
                                {QStringLiteral("-i"), stream, QStringLiteral("-o"), stream + QStringLiteral(".pgm")}),
                  complete);
    }
}

// Opened with every frame decoded, frame by frame, or as a preview: each frame is decoded once,
// whatever asks for it afterwards.
TEST_F(DecodeOnce, AFailedFrameIsNotDecodedAgain)
{
    FrameDecodes count;
    struct Open
    {
        const char* name;
        bool (*open)(CDicomFile&, const QString&);
    };
    const Open opens[] = {
        {"every frame at once", [](CDicomFile& f, const QString& p) { return f.Open(p, true); }},
        {"frame by frame", [](CDicomFile& f, const QString& p) { return f.OpenLazy(p, true); }},
        {"preview", [](CDicomFile& f, const QString& p) { return f.OpenPreview(p); }},
    };
    for (const Open& o : opens) {
        SCOPED_TRACE(o.name);
        count.Reset();
        CDicomFile file;
        ASSERT_TRUE(o.open(file, single));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(file.GetFrame(0), nullptr);
            EXPECT_FALSE(file.DecodeFrame(0));
            EXPECT_TRUE(file.DecodeFrameImage(0).IsEmpty());
        }
        EXPECT_TRUE(file.IsFrameFailed(0));
        EXPECT_EQ(count.Of(0), 1);
        // Failed, not refused: the reason says what the pixel data lacks.
        EXPECT_FALSE(file.GetUnshownPixelsReason().isEmpty());
    }
}

// A load and the frame states made from it, and the open dialog's preview of the file: one decode
// of each frame, the failing ones included; the frames that decode are there.
TEST_F(DecodeOnce, TheLoadAndThePreviewDecodeEachFrameOnce)
{
    FrameDecodes count;
    {
        MCImageSeries series;
        ASSERT_TRUE(series.LoadFile(cine));
        ASSERT_EQ(series.GetFrameCount(), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(count.Of(k), 1) << "frame " << k;
    }
    count.Reset();
    {
        MCImageSeries series;
        ASSERT_TRUE(series.LoadFile(single));
        EXPECT_EQ(count.Of(0), 1);
    }
    count.Reset();
    const FilePreviewFacts facts = ReadFilePreviewFacts({single}, true);
    EXPECT_EQ(count.Of(0), 1);
}

// New bytes written for a failed frame are decoded: the failure belongs to the bytes that failed.
TEST_F(DecodeOnce, AFrameWrittenAnewIsDecodedAgain)
{
    FrameDecodes count;
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(cine, true));
    EXPECT_EQ(file.GetFrame(1), nullptr);
    MCImage* good = file.GetFrame(0);
    ASSERT_NE(good, nullptr);
    const MCImage copy = *good;
    ASSERT_TRUE(file.EncodeFrame(1, copy));
    const MCImage* decoded = file.GetFrame(1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->GetWidth(), 64);
    EXPECT_EQ(count.Of(1), 2);
    EXPECT_FALSE(file.IsFrameFailed(1));
}

// The records of a DICOMDIR that name one file several times (by the same name, by another path
// to it, by hard or symbolic links) load it once: one file in the series, each of its frames decoded once, and no file said
// missing. A record of a file that is not there is still said.
TEST_F(DecodeOnce, RecordsNamingOneFileLoadItOnce)
{
    QTemporaryDir disc;
    ASSERT_TRUE(disc.isValid());
    ASSERT_TRUE(QFile::copy(cine, disc.filePath(QStringLiteral("IMAGE"))));
    const auto load = [&](const QStringList& names, MCImageSeries& series) {
        CDicomDir& tree = series.GetDicomDir();
        tree.SetRootFolder(disc.path());
        CDicomDirPatient* patient = tree.AddPatient(std::make_unique<CDicomDirPatient>(&tree, nullptr));
        CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
        auto records = std::make_unique<CDicomDirSeries>(study, nullptr);
        for (qsizetype i = 0; i < names.size(); ++i)
            records->AddImage(names[i], uint32_t(i + 1), nullptr);
        study->AddSeries(std::move(records));
        return series.LoadFromDicomdir(0, 0, 0, nullptr);
    };
    FrameDecodes count;
    {
        MCImageSeries series;
        ASSERT_TRUE(load({"IMAGE", "IMAGE", "./IMAGE", "IMAGE"}, series));
        EXPECT_EQ(series.GetFileCount(), 1u);
        EXPECT_EQ(series.GetFrameCount(), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(count.Of(k), 1) << "frame " << k;
        // The two failing frames are told, no file is said missing.
        for (const auto& shown : messages.shown)
            EXPECT_FALSE(shown.text.contains(QLatin1String("not found"), Qt::CaseInsensitive)) << shown.text.toStdString();
    }
    // Hard links are names of one file as well: the file is known by its device and inode, not
    // by a path.
    const QStringList links = {"HARD1", "HARD2", "HARD3", "HARD4", "HARD5"};
    for (const QString& link : links)
        ASSERT_EQ(::link(QFile::encodeName(disc.filePath(QStringLiteral("IMAGE"))).constData(),
                         QFile::encodeName(disc.filePath(link)).constData()),
                  0);
    ASSERT_TRUE(QFile::link(disc.filePath(QStringLiteral("HARD3")), disc.filePath(QStringLiteral("SOFT"))));
    count.Reset();
    messages.shown.clear();
    {
        MCImageSeries series;
        ASSERT_TRUE(load(links + QStringList{"SOFT", "IMAGE"}, series));
        EXPECT_EQ(series.GetFileCount(), 1u);
        EXPECT_EQ(series.GetFrameCount(), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(count.Of(k), 1) << "frame " << k;
        for (const auto& shown : messages.shown)
            EXPECT_FALSE(shown.text.contains(QLatin1String("not found"), Qt::CaseInsensitive)) << shown.text.toStdString();
    }
    messages.shown.clear();
    {
        MCImageSeries series;
        ASSERT_TRUE(load({"IMAGE", "GONE", "IMAGE"}, series));
        EXPECT_EQ(series.GetFileCount(), 1u);
        const QString missing = QString::fromLatin1(docstr::kSomeFilesNotFoundText).arg(1);
        EXPECT_TRUE(messages.Texts().contains(missing)) << messages.Texts().join(QLatin1Char('|')).toStdString();
    }
}
