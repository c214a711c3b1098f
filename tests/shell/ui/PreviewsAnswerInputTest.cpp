// The previews of the DICOMDIR browser, of the open dialog and of Preview Series... are worked out
// off the window's thread: the window answers clicks and keys while a frame decodes, a newer
// selection supersedes the preview asked before, a closed dialog does not wait for the frame, and
// Preview Series... of one multi-frame file shows its first frame while no other frame is decoded.
// A file refused for its cost, or whose frames the viewer cannot show, says why under the preview,
// in the open routes' words, its line whole inside the preview.

#include "common/Patience.h"
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/DicomDirFixture.h"
#include "common/MainWindowJourney.h"
#include "common/ModalDialogs.h"
#include "common/MultiFrameFixtures.h"
#include "common/PreviewWait.h"
#include "common/WindowInput.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/AbandonedWork.h"
#include "imaging/CDicomFile.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/PreviewWork.h"
#include "shell/ui/MCDlgStudyPreview.h"
#include "shell/ui/MCFileDialog.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace
{


// Every frame decode: where it ran, in the order they came. While holding, a decode off the
// window's thread waits until its turn is let go (or for good at Release); one on the window's
// thread is never held (it would hold the window the test drives) but is counted.
class HeldDecodes
{
public:
    HeldDecodes()
    {
        m_previous = CDicomFile::SetFrameDecodeHook([this](uint32_t index) {
            const bool window = QThread::currentThread() == QCoreApplication::instance()->thread();
            std::unique_lock lock(m_mutex);
            m_frames.push_back(index);
            if (window) {
                ++m_onWindowThread;
                return;
            }
            const size_t turn = m_turns++;
            if (!m_holding)
                return;
            ++m_held;
            // The limit keeps a broken build from hanging the test program for good.
            m_changed.wait_for(lock, std::chrono::minutes(5), [&] { return m_released || m_let.count(turn) > 0; });
            --m_held;
        });
    }
    ~HeldDecodes()
    {
        Release();
        AbandonedWork::WaitAll();
        CDicomFile::SetFrameDecodeHook(std::move(m_previous));
    }
    void Hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
        m_released = false;
    }
    // Lets the decode that came `turn`-th off the window's thread (from 0) go on.
    void Let(size_t turn)
    {
        std::lock_guard lock(m_mutex);
        m_let.insert(turn);
        m_changed.notify_all();
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_released = true;
        m_changed.notify_all();
    }
    // Decodes that came off the window's thread so far.
    size_t Turns()
    {
        std::lock_guard lock(m_mutex);
        return m_turns;
    }
    int Held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Waits (handling the window's events) until `count` decodes are held; false at once when a
    // frame was decoded on the window's thread instead.
    bool WaitHeld(int count)
    {
        return QTest::qWaitFor([&] { return Held() >= count || OnWindowThread() > 0; }, patience::kEventMs) && Held() >= count;
    }
    int OnWindowThread()
    {
        std::lock_guard lock(m_mutex);
        return m_onWindowThread;
    }
    std::vector<uint32_t> Frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    CDicomFile::FrameDecodeHook m_previous;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_frames;
    std::set<size_t> m_let;
    size_t m_turns = 0;
    int m_onWindowThread = 0;
    int m_held = 0;
    bool m_holding = false;
    bool m_released = false;
};

// Previews whose work has ended, shown or dropped, and those that waited for a superseded work
// to end before they started.
class EndedWorks
{
public:
    EndedWorks()
    {
        m_previous = PreviewWork::SetHook([this](PreviewWork::Stage stage) {
            if (stage == PreviewWork::Stage::Ends)
                ++m_ended;
            if (stage == PreviewWork::Stage::Waits)
                ++m_waited;
        });
    }
    ~EndedWorks() { PreviewWork::SetHook(std::move(m_previous)); }
    int Count() const { return m_ended.load(); }
    int Waited() const { return m_waited.load(); }

private:
    PreviewWork::Hook m_previous;
    std::atomic<int> m_ended{0};
    std::atomic<int> m_waited{0};
};

// 128 x 128 in precincts of 2 x 2 above resolution 0 and of one sample at it: each frame alone is
// within what its bytes may ask of the decoder, 500 of them in one file are not.
QByteArray SmallPrecinctFrames(int frames)
{
    crafted::Jpeg2000Coding c;
    c.width = c.height = 128;
    c.decompositions = 5;
    c.precincts.assign(6, 0x11);
    c.precincts[0] = 0x00;
    return crafted::Jpeg2000FramesFile(std::vector<QByteArray>(size_t(frames), crafted::Jpeg2000CodeStream(c)), 128, 128,
                                       1, "MONOCHROME2");
}

// The line under a preview says `reason`, all of it inside the line and the line inside its
// window: every word fits its width and it is as tall as its wrapped lines.
testing::AssertionResult SaysWhole(const QWidget& window, const QRegularExpression& reason)
{
    const QLabel* line = window.findChild<QLabel*>(QStringLiteral("previewReason"));
    if (line == nullptr)
        return testing::AssertionFailure() << "no reason line";
    if (!line->isVisible())
        return testing::AssertionFailure() << "the line is hidden";
    if (!reason.match(line->text()).hasMatch())
        return testing::AssertionFailure() << "the line says \"" << line->text().toStdString() << "\"";
    const QRect text = line->contentsRect();
    const QFontMetrics metrics(line->font());
    for (const QString& word : line->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > text.width())
            return testing::AssertionFailure() << "\"" << word.toStdString() << "\" is wider than the line";
    const QRect needed = metrics.boundingRect(text, Qt::TextWordWrap | int(line->alignment()), line->text());
    if (needed.height() > text.height())
        return testing::AssertionFailure() << "the line is " << text.height() << " pixels high, its text needs "
                                           << needed.height();
    const QRect inWindow(line->mapTo(&window, QPoint(0, 0)), line->size());
    if (!window.rect().contains(inWindow))
        return testing::AssertionFailure() << "the line runs out of its window";
    return testing::AssertionSuccess();
}

// The megabytes a refusal says the file would take ("... would take 412.8 MB in memory ...").
QString MegabytesSaid(const QString& refusal)
{
    const QRegularExpressionMatch found = QRegularExpression(QStringLiteral("would take ([0-9.]+) MB")).match(refusal);
    return found.hasMatch() ? found.captured(1) : QStringLiteral("(none)");
}

// Closes a modal dialog when the checks on it end, passed or not: its exec returns either way.
struct ClosedAfter
{
    QDialog* dialog;
    ~ClosedAfter()
    {
        if (dialog->isVisible())
            dialog->reject();
    }
};

class PreviewsAnswerInput : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        journey::MainWindowJourney::SetUp();
        ASSERT_TRUE(folder.isValid());
        disc = folder.filePath("disc");
        ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc));
        model.Load(disc + "/", QStringLiteral("DICOMDIR"));
        for (size_t p = 0; p < model.GetPatientCount(); ++p)
            for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
                for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r) {
                    const size_t images = model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount();
                    const MCDicomDirItem item{MCDicomDirItem::kSeries, int(p), int(s), int(r), 0};
                    if (images >= 4 && several.patient < 0)
                        several = item;
                    if (images == 1 && single.patient < 0)
                        single = item;
                }
        ASSERT_GE(several.patient, 0);
        ASSERT_GE(single.patient, 0);
        // The series of several: a JPEG 2000 cine, a file of the set as it is, a file refused for
        // its frames' cost, one whose frames together ask the decoder for too much.
        cine = Path(several, 0);
        ASSERT_TRUE(QFile::remove(cine));
        ASSERT_TRUE(multiframe::WriteFile(folder.filePath("cine-native.dcm"), multiframe::NativeCine({8, 64, {}})));
        ASSERT_TRUE(multiframe::Gdcmconv("--j2k", folder.filePath("cine-native.dcm"), cine));
        other = Path(several, 1);
        refused = Path(several, 2);
        ASSERT_TRUE(QFile::remove(refused) && multiframe::WriteFile(refused, crafted::TinyFramesFile(100000)));
        unshown = Path(several, 3);
        ASSERT_TRUE(QFile::remove(unshown) && multiframe::WriteFile(unshown, SmallPrecinctFrames(500)));
        // The series of one image: the cine again.
        ASSERT_TRUE(QFile::remove(Path(single, 0)) && QFile::copy(cine, Path(single, 0)));
    }

    QString Path(const MCDicomDirItem& series, size_t image) const
    {
        return model.GetPatient(size_t(series.patient))
            ->GetStudy(size_t(series.study))
            ->GetSeries(size_t(series.series))
            ->GetImage(image)
            ->GetFullPath();
    }
    static MCDicomDirItem Image(MCDicomDirItem series, int image)
    {
        series.level = MCDicomDirItem::kImage;
        series.image = image;
        return series;
    }
    // Shows the browser and clicks the tree's row of `item`, through the browser's window.
    static void ClickRecord(MCDlgOpenDicomdir& browser, const MCDicomDirItem& item)
    {
        MCTreeDicomDir* tree = browser.Tree();
        QTreeWidgetItem* row = tree->FindItem(item);
        ASSERT_NE(row, nullptr);
        for (QTreeWidgetItem* above = row->parent(); above != nullptr; above = above->parent())
            above->setExpanded(true);
        tree->scrollToItem(row);
        windowinput::Click(tree->viewport(), tree->visualItemRect(row).center());
    }
    static bool ShowBrowser(MCDlgOpenDicomdir& browser)
    {
        browser.show();
        browser.activateWindow();
        return QTest::qWaitForWindowExposed(&browser, patience::kEventMs);
    }

    QTemporaryDir folder;
    QString disc;
    CDicomDir model;
    MCDicomDirItem several{MCDicomDirItem::kSeries, -1, 0, 0, 0};
    MCDicomDirItem single{MCDicomDirItem::kSeries, -1, 0, 0, 0};
    QString cine, other, refused, unshown;
};
}  // namespace

// A click on an image whose frame decodes: the browser answers clicks and keys meanwhile, and the
// preview comes once the frame is let go. A newer click supersedes it: its own frame waits until
// the older one has ended, so that no two frames decode at once, and the preview shown is the
// newer one's; each image is decoded once. Closing the browser while a frame decodes does not wait
// for it; the frame ends on its own after.
TEST_F(PreviewsAnswerInput, TheBrowsersPreviewIsWorkedOutOffTheWindowsThread)
{
    const QImage otherPreview = MakeDicomThumbnail(other, 128).picture;
    const QImage cinePreview = MakeDicomThumbnail(cine, 128).picture;
    ASSERT_FALSE(otherPreview.isNull());
    ASSERT_FALSE(cinePreview.isNull());
    ASSERT_NE(otherPreview, cinePreview);
    HeldDecodes decodes;
    EndedWorks ended;
    bool browsed = false;
    int heldAfterClose = -1;
    browse = [&](MCDlgOpenDicomdir& browser) {
        ASSERT_TRUE(ShowBrowser(browser));
        const QImage placeholder = browser.PreviewPicture();
        decodes.Hold();
        ClickRecord(browser, Image(several, 0));
        ASSERT_TRUE(decodes.WaitHeld(1)) << "no frame decoded off the window's thread";
        EXPECT_EQ(browser.PreviewPicture(), placeholder);
        EXPECT_TRUE(browser.IsPreviewPending());
        // While it is held: a key moves to the next image, its record shows, its preview is asked
        // and waits for the superseded frame to end: no second frame decodes meanwhile.
        windowinput::Key(browser.Tree(), Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Tree()->SelectedItem() == Image(several, 1); }, patience::kEventMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.Waited() >= 1; }, patience::kEventMs));
        EXPECT_EQ(decodes.Turns(), 1u);
        EXPECT_EQ(browser.findChild<QLineEdit*>(QStringLiteral("ctl1691"))->text(), QStringLiteral("2"));
        // The older ends and is dropped; the newer decodes then, and shows.
        decodes.Let(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.Count() >= 1; }, patience::kEventMs));
        ASSERT_TRUE(decodes.WaitHeld(1));
        EXPECT_EQ(decodes.Turns(), 2u);
        EXPECT_EQ(browser.PreviewPicture(), placeholder);
        decodes.Let(1);
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        EXPECT_EQ(browser.PreviewPicture(), otherPreview);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.Count() >= 2; }, patience::kEventMs));
        // Back to the cine, then on to the next image again: the older ends first, and shows
        // nothing.
        ClickRecord(browser, Image(several, 0));
        ASSERT_TRUE(decodes.WaitHeld(1));
        windowinput::Key(browser.Tree(), Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.Waited() >= 2; }, patience::kEventMs));
        decodes.Let(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.Count() >= 3; }, patience::kEventMs));
        ASSERT_TRUE(decodes.WaitHeld(1));
        Settle();
        EXPECT_EQ(browser.PreviewPicture(), placeholder);
        EXPECT_TRUE(browser.IsPreviewPending());
        decodes.Let(3);
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        EXPECT_EQ(browser.PreviewPicture(), otherPreview);
        // And the cine once more: its own preview.
        ClickRecord(browser, Image(several, 0));
        ASSERT_TRUE(decodes.WaitHeld(1));
        decodes.Let(4);
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        EXPECT_EQ(browser.PreviewPicture(), cinePreview);
        EXPECT_EQ(decodes.Frames(), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
        // A frame held as the browser closes: Done closes it at once.
        ClickRecord(browser, Image(several, 1));
        ASSERT_TRUE(decodes.WaitHeld(1));
        windowinput::Click(browser.findChild<QPushButton*>(QStringLiteral("ctl1")));
        EXPECT_FALSE(browser.isVisible());
        browsed = true;
    };
    ASSERT_TRUE(Start(disc));
    ASSERT_TRUE(browsed);
    // The browser is gone; its frame is still held, and ends on its own once let go.
    heldAfterClose = decodes.Held();
    EXPECT_EQ(heldAfterClose, 1);
    decodes.Release();
    ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::minutes(5)));
    Settle();
    EXPECT_EQ(decodes.OnWindowThread(), 0);
    EXPECT_EQ(decodes.Frames().size(), 6u);
}

// Preview Series... of a series of one multi-frame file: the first frame shows while no other frame
// was decoded, none on the window's thread; a frame paged to decodes off the window's thread while
// the dialog answers its buttons, the newest position superseding; Close while a frame decodes
// does not wait for it.
TEST_F(PreviewsAnswerInput, PreviewSeriesShowsTheFirstFrameBeforeTheOthers)
{
    HeldDecodes decodes;
    EndedWorks works;
    bool paged = false;
    bool browsed = false;
    browse = [&](MCDlgOpenDicomdir& browser) {
        ASSERT_TRUE(ShowBrowser(browser));
        ClickRecord(browser, single);
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Tree()->SelectedItem() == single; }, patience::kEventMs));
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        Settle();
        auto* previewSeries = browser.findChild<QPushButton*>(QStringLiteral("ctl1481"));
        ASSERT_TRUE(previewSeries->isEnabled());
        decodes.Hold();
        // Frame 0 goes on at once; the frames after it are held.
        const size_t turn = decodes.Turns();
        decodes.Let(turn);
        const size_t before = decodes.Frames().size();
        modal::OnNext(
            [&](QDialog* shown) {
                const ClosedAfter closed{shown};
                auto* dialog = qobject_cast<MCDlgStudyPreview*>(shown);
                ASSERT_NE(dialog, nullptr);
                ASSERT_TRUE(previewwait::Shown([&] { return dialog->IsPositionPending(); }));
                EXPECT_FALSE(dialog->Source().Picture().isNull());
                EXPECT_EQ(dialog->Source().Count(), 8);
                const std::vector<uint32_t> frames = decodes.Frames();
                ASSERT_GE(frames.size(), before);
                EXPECT_EQ(std::vector<uint32_t>(frames.begin() + qsizetype(before), frames.end()),
                          std::vector<uint32_t>{0});
                const QImage first = dialog->Source().Picture();
                // Next: frame 1 is held, the dialog answers Next again: frame 2 supersedes it, and
                // waits for it to end.
                auto* bar = dialog->findChild<QToolBar*>(QStringLiteral("Standard"));
                ASSERT_TRUE(windowinput::ClickToolButton(bar, dialog->Action(MCDlgStudyPreview::kCmdNext)));
                ASSERT_TRUE(decodes.WaitHeld(1));
                ASSERT_TRUE(windowinput::ClickToolButton(bar, dialog->Action(MCDlgStudyPreview::kCmdNext)));
                EXPECT_EQ(dialog->FrameCombo()->currentText(), QStringLiteral("3"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return works.Waited() >= 1; }, patience::kEventMs));
                EXPECT_EQ(decodes.Held(), 1);
                decodes.Let(turn + 1);
                ASSERT_TRUE(QTest::qWaitFor([&] { return decodes.Turns() == turn + 3; }, patience::kEventMs));
                decodes.Let(turn + 2);
                ASSERT_TRUE(previewwait::Shown([&] { return dialog->IsPositionPending(); }));
                EXPECT_EQ(dialog->Source().OverlayFrame(), 2);
                EXPECT_NE(dialog->Source().Picture(), first);
                // Back to the first frame: shown again without a decode.
                ASSERT_TRUE(windowinput::ClickToolButton(bar, dialog->Action(MCDlgStudyPreview::kCmdFirst)));
                EXPECT_FALSE(dialog->IsPositionPending());
                EXPECT_EQ(dialog->Source().Picture(), first);
                // Last, held; Close does not wait for it.
                ASSERT_TRUE(windowinput::ClickToolButton(bar, dialog->Action(MCDlgStudyPreview::kCmdLast)));
                ASSERT_TRUE(decodes.WaitHeld(1));
                windowinput::Click(dialog->findChild<QPushButton*>(QStringLiteral("ctl1")));
                paged = true;
            },
            &browser);
        windowinput::Click(previewSeries);
        EXPECT_TRUE(paged);
        // Frame 7 still decodes after the dialog is gone.
        EXPECT_EQ(decodes.Held(), 1);
        browsed = true;
    };
    ASSERT_TRUE(Start(disc));
    ASSERT_TRUE(browsed);
    decodes.Release();
    ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::minutes(5)));
    EXPECT_EQ(decodes.OnWindowThread(), 0);
}

// The three previews of a file refused for its frames' cost say the open routes' reason; of a
// file whose frames together ask the decoder for too much, the reason its frames are not shown;
// each line whole inside the preview.
TEST_F(PreviewsAnswerInput, RefusedAndUnshownFilesSayWhyWhole)
{
    const QRegularExpression tooManyFrames(QRegularExpression::anchoredPattern(
        QStringLiteral("its 100000 frames would take [0-9.]+ MB in memory, far more than its %1 bytes can hold")
            .arg(QFileInfo(refused).size())));
    const QRegularExpression decoderWork(QRegularExpression::anchoredPattern(
        QStringLiteral("its 500 JPEG 2000 frames would ask the decoder for [0-9]+ code-blocks and precincts, far "
                       "more than its %1 bytes can hold")
            .arg(QFileInfo(unshown).size())));
    const std::pair<int, QRegularExpression> cases[] = {{2, tooManyFrames}, {3, decoderWork}};
    QString saidOfRefused;
    bool browsed = false;
    browse = [&](MCDlgOpenDicomdir& browser) {
        ASSERT_TRUE(ShowBrowser(browser));
        for (const auto& [image, reason] : cases) {
            SCOPED_TRACE(image);
            ClickRecord(browser, Image(several, image));
            ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Tree()->SelectedItem() == Image(several, image); }, patience::kEventMs));
            ASSERT_TRUE(previewwait::PreviewShown(browser));
            Settle();
            EXPECT_TRUE(SaysWhole(browser, reason));
            if (image == 2) {
                saidOfRefused = browser.findChild<QLabel*>(QStringLiteral("previewReason"))->text();
                // The memory figure beside it is the one the refusal names.
                EXPECT_EQ(QString::number(browser.RequiredMemory(), 'f', 1), MegabytesSaid(saidOfRefused));
                EXPECT_EQ(browser.findChild<QLabel*>(QStringLiteral("ctl1635"))->text(),
                          QString::asprintf("%.2fMB", browser.RequiredMemory()));
            }
        }
        // Preview Series... pages to the same two files: Last, then Previous.
        ClickRecord(browser, several);
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Tree()->SelectedItem() == several; }, patience::kEventMs));
        Settle();
        bool paged = false;
        modal::OnNext(
            [&](QDialog* shown) {
                const ClosedAfter closed{shown};
                auto* dialog = qobject_cast<MCDlgStudyPreview*>(shown);
                ASSERT_NE(dialog, nullptr);
                auto* bar = dialog->findChild<QToolBar*>(QStringLiteral("Standard"));
                for (const int command : {int(MCDlgStudyPreview::kCmdLast), int(MCDlgStudyPreview::kCmdPrevious)}) {
                    ASSERT_TRUE(windowinput::ClickToolButton(bar, dialog->Action(command)));
                    ASSERT_TRUE(previewwait::Shown([&] { return dialog->IsPositionPending(); }));
                    Settle();
                    const int image = command == int(MCDlgStudyPreview::kCmdLast) ? 3 : 2;
                    SCOPED_TRACE(image);
                    ASSERT_EQ(dialog->Source().Position(), image);
                    EXPECT_TRUE(SaysWhole(*dialog, image == 3 ? decoderWork : tooManyFrames));
                }
                windowinput::Click(dialog->findChild<QPushButton*>(QStringLiteral("ctl1")));
                paged = true;
            },
            &browser);
        windowinput::Click(browser.findChild<QPushButton*>(QStringLiteral("ctl1481")));
        EXPECT_TRUE(paged);
        browsed = true;
    };
    ASSERT_TRUE(Start(disc));
    ASSERT_TRUE(browsed);

    // The open dialog: the name typed into its field.
    MCFileDialog dialog(MCFileDialog::OpenFileFilters(), QFileInfo(refused).path());
    dialog.IconsBox()->setChecked(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    for (const auto& [image, reason] : cases) {
        SCOPED_TRACE(image);
        name->setFocus();
        name->selectAll();
        windowinput::Type(name, QFileInfo(image == 2 ? refused : unshown).fileName());
        ASSERT_TRUE(previewwait::PreviewShown(dialog));
        Settle();
        EXPECT_TRUE(SaysWhole(dialog, reason));
        if (image == 2) {
            const QString said = dialog.findChild<QLabel*>(QStringLiteral("previewReason"))->text();
            EXPECT_EQ(QString::number(dialog.RequiredMB(), 'f', 1), MegabytesSaid(said));
        }
    }
    dialog.reject();

    // The reason File > Open gives.
    ASSERT_EQ(app->OpenDocumentFile(refused), nullptr);
    EXPECT_EQ(saidOfRefused, app->OpenFailureReason(refused));
}

// The open dialog's preview of a file whose frame is read in pieces, superseded by a newer name
// while a piece is held: once the piece is let go the read stops there (no further piece of it is
// read), and the newer preview waits for it to end before it starts, then shows.
TEST_F(PreviewsAnswerInput, ASupersededPreviewStopsItsReadAtItsNextPiece)
{
    constexpr uint64_t kPiece = 1024 * 1024;
    const QString big = folder.filePath("big.dcm");
    const QString small = folder.filePath("small.dcm");
    // One frame of 2048 x 2048 16-bit samples: 8 pieces.
    ASSERT_TRUE(multiframe::WriteFile(big, multiframe::NativeCine({1, 2048, {}})));
    ASSERT_TRUE(multiframe::WriteFile(small, multiframe::NativeCine({1, 64, {}})));
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    int piecesAfter = 0;
    CDicomFile::SetReadHook([&](uint64_t from, uint64_t to, bool preview) {
        if (!preview || to - from != kPiece)
            return;
        std::unique_lock lock(mutex);
        if (released) {
            ++piecesAfter;
            return;
        }
        if (from < 3 * kPiece)
            return;
        holding = true;
        changed.notify_all();
        // The limit keeps a broken build from hanging the test program for good.
        changed.wait_for(lock, std::chrono::minutes(5), [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    EndedWorks works;
    {
        MCFileDialog dialog(MCFileDialog::OpenFileFilters(), folder.path());
        dialog.IconsBox()->setChecked(true);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        windowinput::Type(name, QFileInfo(big).fileName());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return holding;
            },
            patience::kEventMs));
        name->selectAll();
        windowinput::Type(name, QFileInfo(small).fileName());
        ASSERT_TRUE(QTest::qWaitFor([&] { return works.Waited() >= 1; }, patience::kEventMs));
        release();
        ASSERT_TRUE(previewwait::PreviewShown(dialog));
        Settle();
        // The newer file's facts.
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ctl1433"))->text(),
                  QStringLiteral("Size : %1KB").arg(QFileInfo(small).size() / 1024));
        dialog.reject();
    }
    release();
    ASSERT_TRUE(AbandonedWork::WaitAll(std::chrono::minutes(5)));
    CDicomFile::SetReadHook({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(piecesAfter, 0);
}
