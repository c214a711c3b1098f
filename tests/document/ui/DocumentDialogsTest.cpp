// The document's dialogs and the commands behind them: ultrasound regions (also on an empty
// list), pixel spacing and slice thickness (validation, what is written for which modality),
// cine options and the save dialog's compression group.

#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DocumentDialogs.h"
#include "document/ui/MCDlgCineOptions.h"
#include "document/ui/MCDlgPSpacingSThickness.h"
#include "document/ui/MCDlgUSRegionDetails.h"
#include "document/ui/DocumentDialogsUi.h"
#include "document/ui/MCSaveDialog.h"
#include "imaging/CDicomFile.h"
#include "services/MCAppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Doc = COrlinDICOMDoc;

// An 8 x 8 file of a modality with `regions` ultrasound regions (data type k + 1, delta 0.02 k + 0.02 cm);
// a non-empty `frameTime` is written as Frame Time.
bool WriteFile(const QString& path, const QString& modality, int regions, bool spacing = false, int files = 1,
               const QString& frameTime = QString())
{
    // The arguments reach the script as strings in sys.argv and are parsed back there. Frame time
    // is always passed, so an empty `frameTime` arrives as '' and the script skips it. With
    // `files` 3, "s.dcm" becomes s_0.dcm, s_1.dcm and s_2.dcm, with Instance Numbers 1 to 3.
    // Region k gets data type k + 1 and PhysicalDeltaX 0.02 (k + 1). So region 1 has 0.04 and
    // region 2 has 0.06, which the region details test reads back.
    return pyfixture::Run(R"PY(
path, modality, regions, spacing, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == '1', int(sys.argv[5])
frame_time = sys.argv[6] if len(sys.argv) > 6 else ''
for f in range(files):
    ds = base(8, 8, 8, 0)
    ds.Modality = modality
    if frame_time:
        ds.FrameTime = frame_time
    ds.InstanceNumber = f + 1
    ds.PixelData = bytes(64)
    if spacing:
        ds.PixelSpacing = [0.5, 0.25]
    items = []
    for k in range(regions):
        it = Dataset()
        it.RegionSpatialFormat = 1
        it.RegionDataType = k + 1
        it.RegionFlags = 0
        it.RegionLocationMinX0 = 0
        it.RegionLocationMinY0 = 0
        it.RegionLocationMaxX1 = 7
        it.RegionLocationMaxY1 = 7
        it.PhysicalUnitsXDirection = 3
        it.PhysicalUnitsYDirection = 3
        it.PhysicalDeltaX = 0.02 * (k + 1)
        it.PhysicalDeltaY = 0.03
        items.append(it)
    if items:
        ds.SequenceOfUltrasoundRegions = Sequence(items)
    save(ds, path if files == 1 else path.replace('.dcm', '_%d.dcm' % f))
)PY",
                          {path, modality, QString::number(regions), spacing ? "1" : "0", QString::number(files), frameTime});
}

// Dialog answers for the commands.
class Dialogs : public IDocumentDialogs
{
public:
    // Copy of the values the command handed to the dialog, so tests can check what it opened with.
    MCPixelSpacingData seen;
    MCPixelSpacingData answer;
    // When false, RunPixelSpacing leaves `data` untouched and returns false, as a cancelled dialog
    // would.
    bool accept = true;
    // Counts RunRegionDetails calls, so a test can tell whether a handler asked for the dialog.
    int regionDetails = 0;
    // Cine options are reported as cancelled here. The tests that need the real dialog install
    // MCDocumentDialogsUi for the one command and then put this object back.
    bool RunCineOptions(MCCineOptionsData&) override { return false; }
    bool RunPixelSpacing(MCPixelSpacingData& data) override
    {
        // Recorded before `data` is overwritten, so `seen` keeps the opening values also when the
        // answer is taken.
        seen = data;
        if (accept)
            data = answer;
        return accept;
    }
    void RunRegionDetails(COrlinDICOMDoc&) override { ++regionDetails; }
    void RunViewDicomDir(COrlinDICOMDoc&) override {}
    // An empty result: nothing was chosen.
    FileChooserResult RunSaveWithQuality(const FileChooserRequest&, int&) override { return {}; }
    bool RunColorDialog(QColor&) override { return false; }
};

// SetUp installs the fake dialogs and TearDown restores whatever was installed before. Tests that
// swap in the real UI must switch back to `dialogs` themselves before they return.
class DocumentDialogs : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeMainFrame mainFrame;
    FakeDocumentView view;
    Dialogs dialogs;
    // Holds what SetDocumentDialogs returned in SetUp, so TearDown can put it back.
    IDocumentDialogs* previous = nullptr;
    // Temporary folder for the fixture files; it and its contents go when the test ends.
    QTemporaryDir dir;

    void SetUp() override { previous = SetDocumentDialogs(&dialogs); }
    void TearDown() override { SetDocumentDialogs(previous); }

    // Asks the document's update handler instead of running the command, so it reports the enabled
    // state a menu or toolbar would show.
    static bool Enabled(Doc& doc, int id)
    {
        MCCommandState state;
        doc.OnUpdateCommand(id, state);
        return state.enabled;
    }
    // The current region of the file that holds frame 0. The region tests open single-file
    // documents, so this is the only file.
    static std::uint32_t Region(Doc& doc) { return doc.GetSeries().GetFileOfFrame(0)->GetCurrentRegion(); }
    // The values of a DS element as numbers, or {} when it is absent.
    static std::vector<double> Values(const CDicomFile* file, std::uint16_t group, std::uint16_t element)
    {
        // The text is trimmed and split on the DICOM value separator '\', so "0.4\0.3" gives {0.4,
        // 0.3}. An absent tag gives an empty vector, which lets a comparison with {} check that
        // the tag is absent.
        std::vector<double> out;
        if (const CDicomTag* tag = file->FindTag(group, element))
            for (const QString& v : tag->GetValueText(QString()).trimmed().split('\\'))
                out.push_back(v.toDouble());
        return out;
    }
};

// Each row opens a fresh document and sets the start region directly on the file. It then checks
// both the update state and what the handler does when called anyway.
TEST_F(DocumentDialogs, RegionCommandsNeverWrap)
{
    const struct
    {
        const char* modality;
        int regions;
        std::uint32_t start;
        int command;
        bool enabled;
        // The US 3-region rows with a disabled command show that the index then stays put: Next
        // and Last at 2 stay at 2, with no wrap to 0.
        std::uint32_t after; // the index after the handler ran, also when disabled
    } cases[] = {
        {"US", 0, 0, Doc::kCmdPreviousRegion, false, 0}, {"US", 0, 0, Doc::kCmdNextRegion, false, 0},
        {"US", 0, 0, Doc::kCmdLastRegion, false, 0},     {"US", 0, 0, Doc::kCmdFirstRegion, false, 0},
        {"US", 0, 0, Doc::kCmdRegionDetails, false, 0},  {"US", 1, 0, Doc::kCmdNextRegion, false, 0},
        {"US", 1, 0, Doc::kCmdPreviousRegion, false, 0}, {"US", 1, 0, Doc::kCmdRegionDetails, true, 0},
        {"US", 3, 2, Doc::kCmdNextRegion, false, 2},     {"US", 3, 2, Doc::kCmdLastRegion, false, 2},
        {"US", 3, 2, Doc::kCmdPreviousRegion, true, 1},  {"US", 3, 0, Doc::kCmdLastRegion, true, 2},
        {"US", 3, 1, Doc::kCmdFirstRegion, true, 0},     {"US", 3, 0, Doc::kCmdNextRegion, true, 1},
        {"CT", 3, 1, Doc::kCmdFirstRegion, false, 1},    {"CT", 3, 1, Doc::kCmdRegionDetails, false, 1},
    };
    // Numbers the rows for SCOPED_TRACE, so a failure names the case.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        // The path depends only on modality and region count, e.g. "US3.dcm", so rows that share
        // both reuse one file.
        const QString path = dir.filePath(QStringLiteral("%1%2.dcm").arg(c.modality).arg(c.regions));
        if (!QFile::exists(path)) {
            ASSERT_TRUE(WriteFile(path, c.modality, c.regions));
        }
        Doc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.SetView(&view);
        EXPECT_EQ(doc.IsUltrasound(), QString(c.modality) == "US");
        // Set on the file itself, bypassing the commands, so each row starts from a known region.
        doc.GetSeries().GetFileOfFrame(0)->SetCurrentRegion(c.start);
        EXPECT_EQ(Enabled(doc, c.command), c.enabled);
        // The handler itself, as a shortcut would reach it before the update ran.
        const int details = dialogs.regionDetails;
        // Cleared so that Count sees only the invalidations caused by this handler.
        view.calls.clear();
        doc.OnRegionCommand(c.command);
        EXPECT_EQ(Region(doc), c.after);
        // For ultrasound, every navigation command invalidates the view exactly once, even when
        // disabled and the index does not move (e.g. Next at region 2 of 3). For CT nothing is
        // invalidated and no dialog is requested.
        if (c.command == Doc::kCmdRegionDetails)
            EXPECT_EQ(dialogs.regionDetails, details + (QString(c.modality) == "US" ? 1 : 0));
        else
            EXPECT_EQ(view.Count("InvalidateView"), QString(c.modality) == "US" ? 1 : 0);
    }
}

TEST_F(DocumentDialogs, RegionDetailsListAndChoose)
{
    const QString path = dir.filePath("us.dcm");
    ASSERT_TRUE(WriteFile(path, "US", 3));
    Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetView(&view);
    doc.GetSeries().GetFileOfFrame(0)->SetCurrentRegion(1);
    // Region 1 is current before the dialog is built, so the list opens on index 1.
    MCDlgUSRegionDetails dialog(doc);
    ASSERT_TRUE(dialog.HasHeader());
    auto* list = dialog.findChild<QComboBox*>("ctl1571");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "1: Tissue");
    EXPECT_EQ(list->currentIndex(), 1);
    auto text = [&](int id) { return dialog.findChild<QLabel*>(QStringLiteral("ctl%1").arg(id))->text(); };
    // ctl1577 shows region 1's PhysicalDeltaX, 0.02 × 2 = 0.04, with six decimals; ctl1579 shows
    // its delta Y of 0.03.
    EXPECT_EQ(text(1577), "0.040000");
    EXPECT_EQ(text(1579), "0.030000");
    EXPECT_EQ(text(1573), "cm");
    // Choosing a region makes it current at once; Close keeps it.
    emit list->activated(2);
    EXPECT_EQ(Region(doc), 2u);
    EXPECT_EQ(text(1577), "0.060000");
    // Exactly one invalidation, from the choice.
    EXPECT_EQ(view.Count("InvalidateView"), 1);
    // Clicking ctl2 closes the dialog; the region chosen stays current afterwards.
    QTest::mouseClick(dialog.findChild<QPushButton*>("ctl2"), Qt::LeftButton);
    EXPECT_EQ(Region(doc), 2u);
}

TEST_F(DocumentDialogs, PixelSpacingWritesEveryHeader)
{
    const struct
    {
        const char* modality;
        bool imagerSpacing;
    } cases[] = {{"CT", false}, {"CR", true}, {"DX", true}, {"MG", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modality);
        QTemporaryDir folder;
        // Three files with Pixel Spacing [0.5, 0.25]: rows first, so vertical 0.5 and horizontal
        // 0.25, which is what the CT dialog opens with.
        ASSERT_TRUE(WriteFile(folder.filePath("s.dcm"), c.modality, 0, true, 3));
        CDicomDir tree;
        tree.ImportFolder(folder.path(), true, QString());
        Doc doc;
        ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
        // A three-file series, so the write can be checked on the series header and on each file.
        ASSERT_EQ(doc.GetSeries().GetFileCount(), 3u);
        ASSERT_TRUE(Enabled(doc, Doc::kCmdPixelSpacing));
        // The first three values are read back as horizontal, vertical and thickness.
        dialogs.answer = {0.3, 0.4, 2.5, 0, 0, 0};
        doc.OnCommand(Doc::kCmdPixelSpacing);
        // The dialog opened with the header's values (CR/DX/MG without Imager Pixel Spacing: 1.0).
        EXPECT_DOUBLE_EQ(dialogs.seen.horizontal, c.imagerSpacing ? 1.0 : 0.25);
        EXPECT_DOUBLE_EQ(dialogs.seen.vertical, c.imagerSpacing ? 1.0 : 0.5);
        EXPECT_DOUBLE_EQ(dialogs.seen.thickness, 0.5);
        // The dialog also receives opening values, which its From Header button puts back.
        EXPECT_EQ(dialogs.seen.openHorizontal, dialogs.seen.horizontal);
        std::vector<const CDicomFile*> headers{doc.GetSeries().GetSeriesHeader()};
        for (std::uint32_t i = 0; i < 3; ++i)
            headers.push_back(doc.GetSeries().GetFile(i));
        for (const CDicomFile* header : headers) {
            ASSERT_NE(header, nullptr);
            // Row spacing (vertical) first.
            EXPECT_EQ(Values(header, 0x0028, 0x0030), (std::vector<double>{0.4, 0.3}));
            // Slice Thickness (0018,0050) gets the answer's 2.5.
            EXPECT_EQ(Values(header, 0x0018, 0x0050), std::vector<double>{2.5});
            // For CT the tag must be absent, hence the empty vector.
            const std::vector<double> imager = c.imagerSpacing ? std::vector<double>{0.4, 0.3} : std::vector<double>();
            EXPECT_EQ(Values(header, 0x0018, 0x1164), imager);
        }
        // Measurements use the new calibration whatever the modality.
        double horizontal = 0.0;
        double vertical = 0.0;
        // The calibration measurements use now comes from the answer, not from the header that was
        // read when the file was opened.
        EXPECT_TRUE(doc.GetCalibratedSpacing(horizontal, vertical));
        EXPECT_DOUBLE_EQ(horizontal, 0.3);
        EXPECT_DOUBLE_EQ(vertical, 0.4);
    }
}

TEST_F(DocumentDialogs, PixelSpacingRefusesUnusableValues)
{
    // A plain PNG has no DICOM header, so the calibration comes only from SetCalibration and the
    // dialog.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(dir.filePath("p.png")));
    Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(dir.filePath("p.png")));
    // NaN is unequal to everything, so the equality check at the end of the loop can only be false
    // for the NaN rows, as their `stored` flag expects.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double h, v, t;
        bool stored;
    } cases[] = {{0.0, 1.0, 1.0, false}, {1.0, -2.0, 1.0, false}, {nan, 1.0, 1.0, false}, {1.0, inf, 1.0, false},
                 {1.0, 1.0, -0.1, false}, {1.0, 1.0, nan, false},  {0.7, 0.8, 0.0, true}};
    for (const auto& c : cases) {
        // Reset on every row, so each case starts from 1.0, 1.0, 0.5, and a refused answer must
        // leave exactly these.
        doc.SetCalibration(1.0, 1.0, 0.5);
        dialogs.answer = {c.h, c.v, c.t, 0, 0, 0};
        doc.OnCommand(Doc::kCmdPixelSpacing);
        // A plain image opens the dialog with 1.0, 1.0 and 0.5.
        EXPECT_DOUBLE_EQ(dialogs.seen.horizontal, 1.0);
        EXPECT_DOUBLE_EQ(dialogs.seen.thickness, 0.5);
        double h = 0.0, v = 0.0, t = 0.0;
        doc.GetCalibratedSpacing(h, v);
        doc.GetSliceThickness(t);
        EXPECT_EQ(h == c.h && v == c.v && t == c.t, c.stored) << c.h << " " << c.v << " " << c.t;
        if (!c.stored) {
            EXPECT_TRUE(h == 1.0 && v == 1.0 && t == 0.5);
        }
    }
    // An ultrasound image is calibrated by its regions.
    ASSERT_TRUE(WriteFile(dir.filePath("us.dcm"), "US", 1));
    Doc us;
    ASSERT_TRUE(us.OnOpenDocument(dir.filePath("us.dcm")));
    // A single-region ultrasound file has the pixel spacing command disabled.
    EXPECT_FALSE(Enabled(us, Doc::kCmdPixelSpacing));
}

TEST_F(DocumentDialogs, PixelSpacingDialogFields)
{
    // The current values equal the opening values, so From Header starts disabled.
    MCDlgPSpacingSThickness dialog({0.5, 0.5, 1.0, 0.5, 0.5, 1.0});
    auto* horizontal = dialog.findChild<QLineEdit*>("ctl1184");
    auto* thickness = dialog.findChild<QLineEdit*>("ctl1187");
    QPushButton* fromHeader = dialog.findChild<QPushButton*>("ctl366");
    ASSERT_TRUE(horizontal && thickness && fromHeader);
    EXPECT_FALSE(fromHeader->isEnabled());
    horizontal->selectAll();
    QTest::keyClicks(horizontal, "0.75");
    // Typing "0.75" makes the field differ from its opening value, which enables From Header.
    // Typing "0.5" again disables it.
    EXPECT_TRUE(fromHeader->isEnabled());
    horizontal->selectAll();
    QTest::keyClicks(horizontal, "0.5");
    EXPECT_FALSE(fromHeader->isEnabled());
    // Clearing a field: "Enter a number." at once.
    horizontal->selectAll();
    // Delete on the selected text empties the field, which shows the message while the user is
    // still typing, not only on OK.
    QTest::keyClick(horizontal, Qt::Key_Delete);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, "Enter a number.");
    // OK refuses what no measurement can use, and takes a valid calibration.
    const struct
    {
        const char* h;
        const char* t;
        bool accepted;
    } cases[] = {{"0", "1", false}, {"-1", "1", false}, {"inf", "1", false}, {"nan", "1", false},
                 {"0.2", "-0.5", false}, {"abc", "1", false}, {"0.2", "0", true}};
    for (const auto& c : cases) {
        horizontal->setText(c.h);
        thickness->setText(c.t);
        // The result is reset before each accept. Otherwise a refused accept would still report
        // the Accepted left over from an earlier row.
        dialog.setResult(QDialog::Rejected);
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.h << " " << c.t;
    }
    // Data holds the last accepted row: 0.2 and 0.
    EXPECT_DOUBLE_EQ(dialog.Data().horizontal, 0.2);
    EXPECT_DOUBLE_EQ(dialog.Data().thickness, 0.0);
    // From Header puts the opening values back.
    horizontal->selectAll();
    QTest::keyClicks(horizontal, "0.25");
    ASSERT_TRUE(fromHeader->isEnabled());
    // The click restores both fields: horizontal "0.5" and thickness 1.0, though thickness had
    // been typed as "0".
    QTest::mouseClick(fromHeader, Qt::LeftButton);
    EXPECT_FALSE(fromHeader->isEnabled());
    EXPECT_EQ(horizontal->text(), "0.5");
    EXPECT_DOUBLE_EQ(dialog.Data().thickness, 1.0);
}

TEST_F(DocumentDialogs, CineOptionsDialog)
{
    // The frame time is 66.7 and the file's own value, which Original restores, is 40 ms. The
    // field shows "66.70" and the frames per second show 1000 / 66.7 = 14.9925, shown as "14.99".
    MCDlgCineOptions dialog({66.7, 40.0, false});
    auto* frameTime = dialog.findChild<QLineEdit*>("ctl1124");
    auto* fps = dialog.findChild<QLineEdit*>("ctl1155");
    auto* mode = dialog.findChild<QComboBox*>("ctl1162");
    auto* original = dialog.findChild<QPushButton*>("ctl1166");
    ASSERT_TRUE(frameTime && fps && mode && original);
    EXPECT_EQ(frameTime->text(), "66.70");
    EXPECT_EQ(fps->text(), "14.99");
    EXPECT_TRUE(original->isEnabled());
    EXPECT_TRUE(frameTime->isEnabled());
    // With mode index 0 only the frame time is editable; index 1 swaps this.
    EXPECT_FALSE(fps->isEnabled());
    // 30 ms gives 33.33 frames per second; 25 frames per second give 40.00 ms.
    frameTime->selectAll();
    QTest::keyClicks(frameTime, "30");
    EXPECT_EQ(fps->text(), "33.33");
    mode->setCurrentIndex(1);
    EXPECT_FALSE(frameTime->isEnabled());
    fps->selectAll();
    QTest::keyClicks(fps, "25");
    // Typing 25 frames per second gives 1000 / 25 = 40.00 ms, which equals the original, so
    // Original turns off.
    EXPECT_EQ(frameTime->text(), "40.00");
    // The file's own 40 ms equals the frame time now: nothing to restore.
    EXPECT_FALSE(original->isEnabled());
    fps->selectAll();
    // 10 frames per second means 100 ms, which differs from the original, so Original is enabled.
    // Clicking it restores 40.00 ms and 25.00 frames per second.
    QTest::keyClicks(fps, "10");
    EXPECT_TRUE(original->isEnabled());
    QTest::mouseClick(original, Qt::LeftButton);
    EXPECT_EQ(frameTime->text(), "40.00");
    EXPECT_EQ(fps->text(), "25.00");
    EXPECT_FALSE(original->isEnabled());
    // OK takes only a frame time the cine can use: 0 (the default speed) to 10 s.
    for (const char* text : {"-4", "-0.01", "10000.01", "20000", "abc", "nan", "inf"}) {
        frameTime->setText(text);
        dialog.setResult(QDialog::Rejected);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << text;
    }
    for (const char* text : {"0", "0.00", "10000", "12.5"}) {
        frameTime->setText(text);
        dialog.setResult(QDialog::Rejected);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << text;
    }
    // The last accepted value, 12.5, is what Data returns.
    EXPECT_DOUBLE_EQ(dialog.Data().frameTime, 12.5);
}

// A series without Frame Time: Cine Options, run by its command, opens with 0.00 and OK takes that
// value as it is shown, so the cine plays at its default 67 ms and "Update Header" writes "0.00".
TEST_F(DocumentDialogs, CineOptionsTakeTheZeroFrameTimeTheyShow)
{
    // Three XA files without Frame Time; the assert after the load confirms tag 0018,1063 is
    // absent.
    ASSERT_TRUE(WriteFile(dir.filePath("s.dcm"), "XA", 0, false, 3));
    CDicomDir tree;
    tree.ImportFolder(dir.path(), true, QString());
    Doc doc;
    ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
    ASSERT_EQ(doc.GetSeries().GetFileCount(), 3u);
    ASSERT_EQ(doc.GetSeries().GetSeriesHeader()->FindTag(0x0018, 0x1063), nullptr);
    ASSERT_TRUE(Enabled(doc, Doc::kCmdCineOptions));

    // The real dialogs are installed just for this command, then `dialogs` is put back so TearDown
    // restores the right one.
    MCDocumentDialogsUi ui;
    SetDocumentDialogs(&ui);
    QString shown;
    bool stillOpen = true;
    // Runs once the next modal dialog opens. It reads the frame-time field, checks ctl1604 and
    // presses OK.
    modal::OnNext([&](QDialog* dialog) {
        shown = dialog->findChild<QLineEdit*>("ctl1124")->text();
        dialog->findChild<QCheckBox*>("ctl1604")->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
        // Still visible after OK means the value was refused; rejecting it lets OnCommand return
        // to the checks.
        stillOpen = dialog->isVisible();
        // Refused: close it so that the test goes on to its checks.
        if (stillOpen)
            dialog->reject();
    });
    doc.OnCommand(Doc::kCmdCineOptions);
    SetDocumentDialogs(&dialogs);

    EXPECT_EQ(shown, "0.00");
    EXPECT_FALSE(stillOpen) << "OK refused the value the dialog showed";
    EXPECT_TRUE(messages.shown.empty());
    // The series header and the first and last files all carry the written "0.00".
    for (const CDicomFile* header : {doc.GetSeries().GetSeriesHeader(), doc.GetSeries().GetFile(0),
                                     doc.GetSeries().GetFile(2)}) {
        const CDicomTag* tag = header->FindTag(0x0018, 0x1063);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->GetValueText(QString()).trimmed(), "0.00");
    }
    EXPECT_DOUBLE_EQ(doc.GetSeriesFrameTime(), 0.0);
    // A frame time of 0 maps to the default intervals: 67 ms for play and 33 ms for fast forward.
    EXPECT_EQ(Doc::CineInterval(doc.GetSeriesFrameTime(), kCinePlay), 67);
    EXPECT_EQ(Doc::CineInterval(doc.GetSeriesFrameTime(), kCineFastForward), 33);
}

// Cine Options, run by its command on a series at 50 ms, typed into the field the list selects. A value
// the cine cannot use is refused on OK with a message about that field, which gets the focus back
// with its text selected; the other field keeps its last valid value, the dialog stays open and the
// series keeps its 50 ms. A valid value updates the other field as it is typed and is taken.
TEST_F(DocumentDialogs, CineOptionsRefuseWhatTheCineCannotUseInTheFieldTyped)
{
    // The files carry Frame Time "50", so every case starts at 50 ms and a refusal must leave that
    // header text as it is.
    ASSERT_TRUE(WriteFile(dir.filePath("s.dcm"), "XA", 0, false, 3, "50"));
    CDicomDir tree;
    tree.ImportFolder(dir.path(), true, QString());
    const QString timeRefused = "Enter a frame time from 0 to 10000 ms.";
    const QString fpsRefused = "Enter a number of frames per second from 0.1 up, or 0.";
    enum { kByTime, kByFps };
    const struct
    {
        int mode;
        const char* typed;
        QString refused;   // the message, empty when OK takes the value
        // This is updated as each character is typed. By frame time, "-2" and "" never pass a
        // valid value, so the fps field keeps 1000 / 50 = 20.00. In "10000.01", the prefix 10000
        // gave 0.10. By fps, "0.05" passes "0" (0.00 ms) before becoming 20000 ms, which is
        // refused.
        const char* other; // the other field once the value is typed
        double frameTime;  // the series' frame time afterwards
    } cases[] = {
        {kByTime, "-2", timeRefused, "20.00", 50.0},
        {kByTime, "abc", timeRefused, "20.00", 50.0},
        {kByTime, "nan", timeRefused, "20.00", 50.0},
        {kByTime, "", timeRefused, "20.00", 50.0},
        {kByTime, "10000.01", timeRefused, "0.10", 50.0}, // 10000 on the way was valid
        {kByTime, "30", "", "33.33", 30.0},
        {kByTime, "0", "", "0.00", 0.0},
        {kByTime, "10000", "", "0.10", 10000.0},
        {kByFps, "-2", fpsRefused, "50.00", 50.0},
        {kByFps, "abc", fpsRefused, "50.00", 50.0},
        {kByFps, "inf", fpsRefused, "50.00", 50.0},
        {kByFps, "", fpsRefused, "50.00", 50.0},
        {kByFps, "0.05", fpsRefused, "0.00", 50.0}, // 20000 ms; the 0 on the way was valid
        {kByFps, "0.09", fpsRefused, "0.00", 50.0},
        {kByFps, "25", "", "40.00", 40.0},
        {kByFps, "0", "", "0.00", 0.0},
        {kByFps, "0.1", "", "10000.00", 10000.0},
        {kByFps, "1000", "", "1.00", 1.0},
    };
    // One UI object serves every row, while each row gets a fresh document at 50 ms.
    MCDocumentDialogsUi ui;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode == kByFps ? "fps " : "ms ") + "'" + c.typed + "'");
        Doc doc;
        ASSERT_TRUE(doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0));
        ASSERT_DOUBLE_EQ(doc.GetSeriesFrameTime(), 50.0);
        messages.shown.clear();
        QString typed, other, selected;
        bool stillOpen = false;
        bool focused = false;
        bool active = false;
        modal::OnNext([&](QDialog* dialog) {
            // Focus is the active window's: wait until the dialog is the one the user types in.
            active = QTest::qWaitForWindowActive(dialog, patience::kEventMs);
            auto* frameTime = dialog->findChild<QLineEdit*>("ctl1124");
            auto* fps = dialog->findChild<QLineEdit*>("ctl1155");
            dialog->findChild<QCheckBox*>("ctl1604")->setChecked(true);
            if (c.mode == kByFps)
                QTest::keyClick(dialog->findChild<QComboBox*>("ctl1162"), Qt::Key_Down);
            QLineEdit* field = c.mode == kByFps ? fps : frameTime;
            // The field the list selects has the focus and its text selected: typing replaces it.
            QTest::keyClick(field, Qt::Key_Delete);
            QTest::keyClicks(field, c.typed);
            typed = field->text();
            other = (field == fps ? frameTime : fps)->text();
            QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
            stillOpen = dialog->isVisible();
            // Focus and selection are captured before reject, because rejecting closes the dialog.
            focused = QApplication::focusWidget() == field;
            selected = field->selectedText();
            if (stillOpen)
                dialog->reject();
        });
        SetDocumentDialogs(&ui);
        doc.OnCommand(Doc::kCmdCineOptions);
        SetDocumentDialogs(&dialogs);

        ASSERT_TRUE(active);
        EXPECT_EQ(typed.toStdString(), c.typed);
        EXPECT_EQ(other.toStdString(), c.other);
        const CDicomTag* tag = doc.GetSeries().GetSeriesHeader()->FindTag(0x0018, 0x1063);
        ASSERT_NE(tag, nullptr);
        const QString header = tag->GetValueText(QString()).trimmed();
        EXPECT_DOUBLE_EQ(doc.GetSeriesFrameTime(), c.frameTime);
        // The last file's own frame time changes too, not only the series header.
        EXPECT_DOUBLE_EQ(doc.GetSeries().GetFile(2)->m_frameTime, c.frameTime);
        if (c.refused.isEmpty()) {
            EXPECT_FALSE(stillOpen);
            EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(" | ").toStdString();
            // A taken value is written with two decimals, e.g. 30 as "30.00" and 10000 as
            // "10000.00".
            EXPECT_EQ(header.toStdString(), QString::asprintf("%.2f", c.frameTime).toStdString());
        } else {
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(messages.Texts().join(" | ").toStdString(), c.refused.toStdString());
            EXPECT_TRUE(focused) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
            EXPECT_EQ(selected.toStdString(), c.typed);
            // A refused value leaves the header's "50" untouched, without reformatting it.
            EXPECT_EQ(header.toStdString(), "50");
        }
    }
}

TEST_F(DocumentDialogs, SaveDialogCompressionGroup)
{
    FileChooserRequest request;
    request.filters = {"Bitmap Files (*.bmp)", "JPEG Files (*.jpg *.jpe *.jpeg)", "JPEG2000 Files (*.jp2 *.j2k)"};
    MCSaveDialog dialog(request);
    auto* slider = dialog.findChild<QSlider*>("ctl1196");
    auto* box = dialog.findChild<QLineEdit*>("ctl1208");
    auto* up = dialog.findChild<QToolButton*>("ctl1112up");
    auto* down = dialog.findChild<QToolButton*>("ctl1112down");
    ASSERT_TRUE(slider && box && up && down);
    // The quality starts at 75; SetQuality moves both the slider and the box.
    EXPECT_EQ(slider->value(), 75);
    EXPECT_EQ(box->text(), "75");
    dialog.SetQuality(96);
    EXPECT_EQ(slider->value(), 96);
    EXPECT_EQ(box->text(), "96");
    const struct
    {
        int filter;
        bool enabled;
    } filters[] = {{0, false}, {1, true}, {2, true}, {0, false}};
    for (const auto& f : filters) {
        dialog.FileDialog()->selectNameFilter(request.filters[f.filter]);
        dialog.UpdateCompressionEnabling(dialog.FileDialog()->selectedNameFilter());
        EXPECT_EQ(dialog.IsCompressionEnabled(), f.enabled) << f.filter;
        EXPECT_EQ(slider->isEnabled(), f.enabled);
    }
    // The JPEG filter enables the spin buttons for the clamping checks below.
    dialog.UpdateCompressionEnabling(request.filters[1]);
    dialog.SetQuality(100);
    // The quality stays within 1 to 100: up at 100 and down at 1 change nothing, and up from 1
    // gives 2.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(dialog.GetQuality(), 100);
    dialog.SetQuality(1);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(dialog.GetQuality(), 1);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(box->text(), "2");
    slider->setValue(60);
    EXPECT_EQ(box->text(), "60");
    // Typing into the box changes nothing: the quality comes from the slider and the spin.
    QTest::keyClicks(box, "50");
    EXPECT_EQ(dialog.GetQuality(), 60);

    // The folder is "/" plus 59 letters plus "/", 61 characters; the name is 20. ShortenPath keeps
    // the folder's first 60 characters, dropping its last slash, then adds ".../" and the name: 60
    // + 4 + 20 = 84.
    const QString folder = "/" + QString(59, 'f') + "/";
    const QString name = QString(16, 'n') + ".jpg";
    ASSERT_EQ((folder + name).size(), 81);
    const QString shortened = MCSaveDialog::ShortenPath(folder + name);
    EXPECT_EQ(shortened, folder.left(60) + ".../" + name);
    EXPECT_EQ(shortened.size(), 84);
    // A short path comes back unchanged.
    EXPECT_EQ(MCSaveDialog::ShortenPath("/a/b.jpg"), "/a/b.jpg");
}

// The save dialog as the exports run it: modal, answered by the user, path and quality returned.
TEST_F(DocumentDialogs, SaveWithQualityThroughTheRealDialog)
{
    MCDocumentDialogsUi ui;
    FileChooserRequest request;
    request.folder = dir.path();
    request.fileName = "frames";
    request.defaultSuffix = "jpg";
    request.filters = {"JPEG File(s) (*.jpg)"};
    bool seen = false;
    // The zero-delay timer fires once RunSaveWithQuality's modal loop processes events, so the
    // dialog is found as the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<MCSaveDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->GetQuality(), 75);
        EXPECT_TRUE(dialog->IsCompressionEnabled());
        dialog->findChild<QSlider*>("ctl1196")->setValue(42);
        dialog->FileDialog()->selectFile(dir.filePath("chosen.jpg"));
        // Accepting the embedded file dialog completes the save dialog with the chosen file and
        // the slider's 42.
        QMetaObject::invokeMethod(dialog->FileDialog(), "accept");
    });
    // In-out: offered as 75, it comes back as the quality the user left.
    int quality = 75;
    const FileChooserResult result = ui.RunSaveWithQuality(request, quality);
    EXPECT_TRUE(seen);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(QFileInfo(result.path()).fileName(), "chosen.jpg");
    EXPECT_EQ(quality, 42);

    // Cancelled: nothing chosen, the quality stays.
    QTimer::singleShot(0, [] {
        // The guard skips the reject if no save dialog is active.
        if (auto* dialog = qobject_cast<MCSaveDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    quality = 96;
    EXPECT_FALSE(ui.RunSaveWithQuality(request, quality).accepted);
    // A cancelled dialog leaves the caller's quality as it was.
    EXPECT_EQ(quality, 96);
}

} // namespace
