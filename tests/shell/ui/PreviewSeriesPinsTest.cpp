// Preview Series... of a series of one multi-frame file (a JPEG 2000 cine): its first frame is
// on screen while the whole file's read is held, and once the file is read the paging runs over
// the frames the whole file gives, each decoded as it is paged to.

#include "common/CraftedFiles.h"
#include "common/MainWindowJourney.h"
#include "common/MultiFrameFixtures.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PreviewWait.h"
#include "common/WindowInput.h"

#include "dicom/CDicomDir.h"
#include "document/AbandonedWork.h"
#include "imaging/CDicomFile.h"
#include "shell/ui/MCDlgStudyPreview.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QToolBar>

#include <condition_variable>
#include <mutex>

namespace
{
constexpr int kFrames = 8;
constexpr int kSide = 64;

// Holds the reads made off the window's thread of the whole file (not a preview's), until released
// or patience is out.
class WholeReadHold
{
public:
    WholeReadHold()
    {
        // Every read passes through this hook; reads for a preview and reads on the window's
        // thread go on at once, so only the background read of the whole file waits, and frame 0
        // can still be read and shown meanwhile.
        CDicomFile::SetReadHook([this](std::uint64_t, std::uint64_t, bool preview) {
            if (preview || QThread::currentThread() == QCoreApplication::instance()->thread())
                return;
            std::unique_lock lock(m_mutex);
            // After Release, later reads pass without waiting, so the dialog's remaining reads do
            // not each wait out patience.
            if (m_released)
                return;
            // m_holding is true only while a read waits here, which is what Holding() reports;
            // m_timedOut is true when the wait ended by patience rather than by Release.
            m_holding = true;
            m_timedOut = !m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return m_released; });
            m_holding = false;
        });
    }
    ~WholeReadHold()
    {
        // Releasing first lets a read still held return, and waiting for abandoned work before the
        // hook is emptied keeps any thread from calling a hook whose object is gone.
        Release();
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        CDicomFile::SetReadHook({});
        EXPECT_FALSE(m_timedOut) << "the whole read was held until patience ran out";
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool Holding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    bool m_timedOut = false;
};

// Builds a disc folder with one JPEG 2000 cine under IMG and a DICOMDIR written by importing that
// folder, so the browser lists one series of one image.
class PreviewSeriesPins : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(disc.isValid());
        ASSERT_TRUE(QDir().mkpath(disc.filePath("IMG")));
        path = disc.filePath("IMG/CINE");
        // The native cine is converted with gdcmconv to IMG/CINE and then removed, so the import
        // finds only the cine.
        ASSERT_TRUE(multiframe::WriteFile(disc.filePath("cine.native"), multiframe::NativeCine({kFrames, kSide, {}})));
        ASSERT_TRUE(multiframe::Gdcmconv(QStringLiteral("--j2k"), disc.filePath("cine.native"), path));
        ASSERT_TRUE(QFile::remove(disc.filePath("cine.native")));
        CDicomDir imported;
        imported.ImportFolder(disc.path() + QStringLiteral("/"), true, QString());
        ASSERT_TRUE(imported.Write());
    }

    QTemporaryDir disc;
    QString path;
};
} // namespace

TEST_F(PreviewSeriesPins, TheFirstFrameIsShownWhileTheWholeReadIsHeldThenEveryFramePages)
{
    bool previewed = false;
    // Filled inside the modal callback and checked after Start returns; -1 marks a value never
    // reached.
    struct
    {
        bool firstWhileHeld = false;
        int countThen = -1;
        int count = -1;
        int comboRows = -1;
        int afterLast = -1;
        bool lastShown = false;
        bool lastDiffers = false;
    } seen;
    browse = [&](MCDlgOpenDicomdir& browser) {
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser, patience::kEventMs));
        ASSERT_TRUE(browser.SelectItem(Series(0, 0, 0)));
        Settle();
        auto* previewSeries = browser.findChild<QPushButton*>(QStringLiteral("ctl1481"));
        ASSERT_NE(previewSeries, nullptr);
        ASSERT_TRUE(previewSeries->isEnabled());
        // Set before the dialog opens, so the dialog's first read of the whole file is already
        // caught.
        WholeReadHold hold;
        // The callback runs on the next modal dialog, the one the click on previewSeries below
        // opens, and closes it with ctl1 once its checks are made.
        modal::OnNext(
            [&](QDialog* shown) {
                auto* dialog = qobject_cast<MCDlgStudyPreview*>(shown);
                ASSERT_NE(dialog, nullptr);
                // Frame 0 is shown while the whole read waits.
                seen.firstWhileHeld = QTest::qWaitFor(
                    [&] { return !dialog->Source().Picture().isNull() && hold.Holding(); }, patience::kEventMs);
                // Counted while the whole read is still held, so kFrames here must come from the
                // preview's read.
                seen.countThen = dialog->Source().Count();
                const QImage first = dialog->Source().Picture();
                // Once released, the whole read finishes; waiting until no position is pending and
                // settling lets the count and combo rows reflect the whole file.
                hold.Release();
                (void)previewwait::Shown([&] { return dialog->IsPositionPending(); });
                Settle();
                seen.count = dialog->Source().Count();
                seen.comboRows = dialog->FrameCombo()->count();
                // Last goes to the last frame the file gives, and shows it.
                auto* bar = dialog->findChild<QToolBar*>(QStringLiteral("Standard"));
                ASSERT_NE(bar, nullptr);
                (void)windowinput::ClickToolButton(bar, dialog->Action(MCDlgStudyPreview::kCmdLast));
                (void)previewwait::Shown([&] { return dialog->IsPositionPending(); });
                seen.afterLast = dialog->Source().Position();
                // OverlayFrame must be the last index, kFrames - 1 = 7, so the picture is the last
                // frame's.
                seen.lastShown = !dialog->Source().Picture().isNull() && dialog->Source().OverlayFrame() == kFrames - 1;
                // A picture equal to frame 0's would mean Last showed nothing new.
                seen.lastDiffers = dialog->Source().Picture() != first;
                windowinput::Click(dialog->findChild<QPushButton*>(QStringLiteral("ctl1")));
                previewed = true;
            },
            &browser);
        windowinput::Click(previewSeries);
        browser.hide();
    };
    // Start opens the main window over the disc and runs browse; previewed is true only if the
    // callback reached its end.
    ASSERT_TRUE(Start(disc.path()));
    ASSERT_TRUE(previewed);
    EXPECT_TRUE(seen.firstWhileHeld);
    EXPECT_EQ(seen.countThen, kFrames);
    EXPECT_EQ(seen.count, kFrames);
    EXPECT_EQ(seen.comboRows, kFrames);
    EXPECT_EQ(seen.afterLast, kFrames - 1);
    EXPECT_TRUE(seen.lastShown);
    EXPECT_TRUE(seen.lastDiffers);
    // No message is shown during the whole run.
    EXPECT_TRUE(messages.shown.empty());
}
