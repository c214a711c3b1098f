// A preview superseded by a newer selection stops: the preview of a multi-frame compressed file
// stops where it is (its first frame's decode or the whole file's read) and reads, decodes and
// opens nothing after, and the weighing of a selection of a series' files weighs no file after
// the one it was on. The work is held in the readers' own hooks while the newer selection comes,
// and what it does after is counted, so nothing here depends on how fast the machine is.

#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "document/AbandonedWork.h"
#include "imaging/CDicomFile.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/FilePreviewFacts.h"
#include "shell/PreviewWork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
constexpr int kFrames = 200;
constexpr int kSide = 64;
constexpr int kSeriesFiles = 12;

// Every read, frame decode and preview opened by a preview's work, counted from a moment on; the
// one chosen step waits there until let go.
class CountedSteps
{
public:
    enum class Step
    {
        None,
        FrameDecode,   // the first frame's decode begins
        WholeRead,     // the whole file's read begins
        ThirdFile,     // the third file of a selection begins to be read
    };

    explicit CountedSteps(Step holdAt) : m_holdAt(holdAt)
    {
        CDicomFile::SetReadHook([this](std::uint64_t from, std::uint64_t, bool preview) {
            ++m_reads;
            if (from == 0)
                ++m_fileStarts;
            if (!preview)
                ++m_wholeReads;
            if ((m_holdAt == Step::WholeRead && !preview && m_wholeReads == 1)
                || (m_holdAt == Step::ThirdFile && from == 0 && m_fileStarts == 3))
                Hold();
        });
        m_previousDecode = CDicomFile::SetFrameDecodeHook([this](std::uint32_t) {
            ++m_decodes;
            if (m_holdAt == Step::FrameDecode && m_decodes == 1)
                Hold();
        });
        m_previousWatcher = SetDicomPreviewWatcher([this](const CDicomFile&) { ++m_opened; });
    }
    ~CountedSteps()
    {
        LetGo();
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        CDicomFile::SetReadHook({});
        CDicomFile::SetFrameDecodeHook(std::move(m_previousDecode));
        SetDicomPreviewWatcher(std::move(m_previousWatcher));
    }
    bool WaitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_held; });
    }
    // Lets the held step go, the counts starting from here.
    void LetGo()
    {
        std::lock_guard lock(m_mutex);
        m_readsBefore = m_reads.load();
        m_fileStartsBefore = m_fileStarts.load();
        m_decodesBefore = m_decodes.load();
        m_openedBefore = m_opened.load();
        m_letGo = true;
        m_changed.notify_all();
    }
    int ReadsAfter() const { return m_reads - m_readsBefore; }
    int FileStartsAfter() const { return m_fileStarts - m_fileStartsBefore; }
    int DecodesAfter() const { return m_decodes - m_decodesBefore; }
    int OpenedAfter() const { return m_opened - m_openedBefore; }
    int Reads() const { return m_reads; }
    int WholeReads() const { return m_wholeReads; }
    int FileStarts() const { return m_fileStarts; }
    int Decodes() const { return m_decodes; }
    int Opened() const { return m_opened; }

private:
    void Hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_letGo; }))
            ADD_FAILURE() << "the held step was never let go";
    }

    const Step m_holdAt;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
    std::atomic<int> m_reads{0}, m_wholeReads{0}, m_fileStarts{0}, m_decodes{0}, m_opened{0};
    int m_readsBefore = 0, m_fileStartsBefore = 0, m_decodesBefore = 0, m_openedBefore = 0;
    CDicomFile::FrameDecodeHook m_previousDecode;
    DicomPreviewWatcher m_previousWatcher;
};

// Runs `work` as a preview, holds it at the step, supersedes it by another preview and lets it go;
// returns once every work has ended. `shown` says what was shown.
template <typename Result, typename Work>
void SupersededAt(CountedSteps& steps, Work work, QStringList& shown)
{
    PreviewWork previews;
    previews.Run<Result>(std::move(work), [&](Result&) { shown << QStringLiteral("superseded"); });
    ASSERT_TRUE(steps.WaitHeld()) << "the work never reached the step";
    previews.Run<int>([] { return 0; }, [&](int&) { shown << QStringLiteral("newer"); });
    steps.LetGo();
    ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
    ASSERT_TRUE(patience::Until([&] { return shown.contains(QStringLiteral("newer")); }));
    QCoreApplication::processEvents();
}
} // namespace

TEST(SupersededPreview, AMultiFrameCompressedFilesPreviewStopsWhereItIs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString native = folder.filePath("native.dcm");
    ASSERT_TRUE(multiframe::WriteFile(native, multiframe::NativeCine({kFrames, kSide, {}})));
    for (const char* option : {"--jpeg", "--rle", "--j2k"}) {
        const QString path = folder.filePath(QLatin1String(option + 2) + QStringLiteral(".dcm"));
        ASSERT_TRUE(multiframe::Gdcmconv(QLatin1String(option), native, path)) << option;
        // What the preview does when nothing supersedes it: it decodes its first frame, reads the
        // whole file in several pieces and opens.
        {
            CountedSteps whole(CountedSteps::Step::None);
            EXPECT_FALSE(MakeDicomThumbnail(path, 128).picture.isNull()) << option;
            EXPECT_EQ(whole.Decodes(), 1) << option;
            EXPECT_GE(whole.WholeReads(), 2) << option;
            EXPECT_EQ(whole.Opened(), 1) << option;
        }
        for (const CountedSteps::Step step : {CountedSteps::Step::FrameDecode, CountedSteps::Step::WholeRead}) {
            SCOPED_TRACE(std::string(option) + (step == CountedSteps::Step::FrameDecode ? ", held in the first frame's decode"
                                                                                          : ", held in the whole file's read"));
            QStringList shown;
            {
                CountedSteps steps(step);
                SupersededAt<DicomThumbnail>(
                    steps, [path](const std::atomic<bool>& stop) { return MakeDicomThumbnail(path, 128, &stop); }, shown);
                EXPECT_EQ(steps.ReadsAfter(), 0);
                EXPECT_EQ(steps.DecodesAfter(), 0);
                // Held in the decode, it never opens; held in the whole read, it had opened before.
                EXPECT_EQ(steps.OpenedAfter(), 0);
            }
            EXPECT_EQ(shown, QStringList{QStringLiteral("newer")});
        }
    }
}

// The open dialog's facts of a selection of a series' files weigh each file; superseded while the
// third file is read, no file after it is read.
TEST(SupersededPreview, TheWeighingOfASelectionStopsAtTheFileItIsOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    for (int i = 0; i < kSeriesFiles; ++i) {
        paths << folder.filePath(QStringLiteral("im%1.dcm").arg(i + 1, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(multiframe::WriteFile(paths.back(), multiframe::NativeCine({2, 16, {}})));
    }
    int startsPerFile = 0;
    {
        CountedSteps whole(CountedSteps::Step::None);
        const FilePreviewFacts facts = ReadFilePreviewFacts(paths, false);
        EXPECT_TRUE(facts.showRequired);
        ASSERT_EQ(whole.FileStarts() % kSeriesFiles, 0) << whole.FileStarts();
        startsPerFile = whole.FileStarts() / kSeriesFiles;
        ASSERT_GE(startsPerFile, 1);
    }
    QStringList shown;
    {
        CountedSteps steps(CountedSteps::Step::ThirdFile);
        SupersededAt<FilePreviewFacts>(
            steps, [paths](const std::atomic<bool>& stop) { return ReadFilePreviewFacts(paths, false, &stop); }, shown);
        // The file it was on may end its read; none after it begins.
        EXPECT_LT(steps.FileStartsAfter(), startsPerFile);
        EXPECT_LE(steps.FileStarts(), 3 + startsPerFile - 1);
    }
    EXPECT_EQ(shown, QStringList{QStringLiteral("newer")});
}
