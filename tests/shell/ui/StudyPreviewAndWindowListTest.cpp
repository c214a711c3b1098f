// The study preview over a DICOMDIR series, one multi-frame file and a document; the window list
// over a few MDI windows.

#include "common/ColumnFit.h"
#include "common/Dcmdump.h"
#include "common/DicomDirFixture.h"
#include "common/FakeProgress.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"
#include "common/PreviewWait.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/COrlinDICOMDoc.h"
#include "shell/ui/MCDlgStudyPreview.h"
#include "shell/ui/MCDlgWindowList.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{
using dcmdump::DumpValue;

QString RowValue(const QTreeWidget* list, const QString& tag)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == tag)
            return list->topLevelItem(i)->text(4).trimmed();
    return "(absent)";
}

// Three frames of 32 rows x 48 columns, each one grey value (60, 130, 200), window 128/256.
QString MultiFrame(const QString& path, const char* photometric = "MONOCHROME2")
{
    const bool ok = pyfixture::Run(R"PY(
ds = base(32, 48, 8, 0, sys.argv[2])
ds.NumberOfFrames = 3
a = np.stack([np.full((32, 48), v, dtype=np.uint8) for v in (60, 130, 200)])
ds.PixelData = a.tobytes()
ds.WindowCenter = 128
ds.WindowWidth = 256
ds.SeriesDescription = 'THREE'
save(ds, sys.argv[1])
)PY", {path, photometric});
    return ok ? path : QString();
}

// The services a document needs and the three-frame file opened as one, in a folder of its own.
struct FramesDocument
{
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    QTemporaryDir temp;
    COrlinDICOMDoc document;

    bool Open()
    {
        return !MultiFrame(temp.path() + "/frames.dcm").isEmpty() && document.OnOpenDocument(temp.path() + "/frames.dcm");
    }
};

// A model holding one series of the given files (names relative to root).
std::unique_ptr<CDicomDir> ModelOf(const QString& root, const QStringList& names)
{
    auto model = std::make_unique<CDicomDir>();
    model->SetRootFolder(AppendBackslash(root));
    CDicomDirPatient* patient = model->AddPatient(std::make_unique<CDicomDirPatient>(model.get(), nullptr));
    patient->SetPatientName("DOE^JANE");
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    study->SetStudyDescription("KNEE");
    study->AddSeries(std::make_unique<CDicomDirSeries>(study, nullptr));
    uint32_t number = 1;
    for (const QString& name : names)
        study->GetSeries(0)->AddImage(name, number++, nullptr);
    return model;
}

int CentreGrey(const QImage& picture)
{
    return qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
}

struct Enabled
{
    bool first, previous, next, last;
    bool operator==(const Enabled&) const = default;
};

// The dialog's picture of the position made (off the window's thread).
bool Settled(const MCDlgStudyPreview& dialog)
{
    return previewwait::Shown([&] { return dialog.IsPositionPending(); });
}

Enabled Commands(const MCDlgStudyPreview& dialog)
{
    return {dialog.Action(MCDlgStudyPreview::kCmdFirst)->isEnabled(), dialog.Action(MCDlgStudyPreview::kCmdPrevious)->isEnabled(),
            dialog.Action(MCDlgStudyPreview::kCmdNext)->isEnabled(), dialog.Action(MCDlgStudyPreview::kCmdLast)->isEnabled()};
}
}  // namespace

// A DICOMDIR series: one file per position, header rows of that file, corner texts of its frame 0.
TEST(StudyPreview, SeriesModeWalksTheFiles)
{
    ScopedServices services;
    CDicomDir model;
    model.Load(dicomdirfixture::kFileSet, "DICOMDIR");
    const CDicomDirSeries* series = nullptr;
    for (size_t p = 0; p < model.GetPatientCount() && !series; ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r)
                if (model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount() == 4)
                    series = model.GetPatient(p)->GetStudy(s)->GetSeries(r);
    ASSERT_NE(series, nullptr);

    MCDlgStudyPreview dialog(series);
    ASSERT_TRUE(dialog.IsValid());
    ASSERT_TRUE(Settled(dialog));
    EXPECT_EQ(dialog.Source().GetMode(), MCStudyPreviewSource::SeriesMode);
    const QString expectedCaption = series->GetSeriesDescription().isEmpty()
        ? series->GetPatientName() + " - " + series->GetStudyDescription()
        : series->GetPatientName() + " - " + series->GetSeriesDescription();
    EXPECT_EQ(dialog.windowTitle(), expectedCaption);
    ASSERT_EQ(dialog.FrameCombo()->count(), 4);
    EXPECT_EQ(dialog.FrameCombo()->itemText(3), "4");
    EXPECT_FALSE(dialog.findChild<QPushButton*>("ctl1506")->isVisibleTo(&dialog));

    const std::pair<int, Enabled> steps[] = {
        {0, {false, false, true, true}},
        {MCDlgStudyPreview::kCmdNext, {true, true, true, true}},
        {MCDlgStudyPreview::kCmdLast, {true, true, false, false}},
        {MCDlgStudyPreview::kCmdNext, {true, true, false, false}},  // guarded: stays on the last
        {MCDlgStudyPreview::kCmdPrevious, {true, true, true, true}},
        {MCDlgStudyPreview::kCmdFirst, {false, false, true, true}},
        {MCDlgStudyPreview::kCmdPrevious, {false, false, true, true}},
    };
    const int positions[] = {0, 1, 3, 3, 2, 0, 0};
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        if (steps[i].first)
            dialog.OnCommand(steps[i].first);
        ASSERT_TRUE(Settled(dialog));
        const int position = positions[i];
        EXPECT_EQ(dialog.Source().Position(), position) << i;
        EXPECT_EQ(dialog.FrameCombo()->currentIndex(), position);
        EXPECT_TRUE(Commands(dialog) == steps[i].second) << i;
        const QString path = series->GetImage(size_t(position))->GetFullPath();
        EXPECT_EQ(RowValue(dialog.HeaderList(), "0008, 0018").toStdString(), DumpValue(path, 0x0008, 0x0018)) << i;
        EXPECT_EQ(RowValue(dialog.HeaderList(), "0020, 0013").toStdString(), DumpValue(path, 0x0020, 0x0013)) << i;
        ASSERT_NE(dialog.Source().OverlayFile(), nullptr);
        EXPECT_EQ(dialog.Source().OverlayFrame(), 0);
    }
    // The combo takes the user anywhere.
    dialog.FrameCombo()->setCurrentIndex(2);
    emit dialog.FrameCombo()->activated(2);
    ASSERT_TRUE(Settled(dialog));
    EXPECT_EQ(dialog.Source().Position(), 2);

    // The tabs switch between the picture and the list.
    dialog.Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(dialog.HeaderList()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.Picture()->isVisibleTo(&dialog));
    dialog.Tabs()->setCurrentIndex(0);
    EXPECT_FALSE(dialog.HeaderList()->isVisibleTo(&dialog));
}

// A series of one multi-frame image pages through its frames; MONOCHROME1 is shown inverted.
TEST(StudyPreview, FileModeWalksTheFramesOfOneImage)
{
    ScopedServices services;
    QTemporaryDir temp;
    ASSERT_FALSE(MultiFrame(temp.path() + "/frames.dcm").isEmpty());
    ASSERT_FALSE(MultiFrame(temp.path() + "/inverted.dcm", "MONOCHROME1").isEmpty());
    for (const char* name : {"frames.dcm", "inverted.dcm"})
    {
        const bool inverted = QString(name) == "inverted.dcm";
        auto model = ModelOf(temp.path(), {name});
        MCDlgStudyPreview dialog(model->GetPatient(0)->GetStudy(0)->GetSeries(0));
        ASSERT_TRUE(dialog.IsValid());
    ASSERT_TRUE(Settled(dialog));
        EXPECT_EQ(dialog.Source().GetMode(), MCStudyPreviewSource::FileMode);
        EXPECT_EQ(dialog.windowTitle(), name);
        ASSERT_EQ(dialog.Source().Count(), 3);
        int previous = inverted ? 256 : -1;
        for (int frame = 0; frame < 3; ++frame)
        {
            if (frame > 0)
                dialog.OnCommand(MCDlgStudyPreview::kCmdNext);
            ASSERT_TRUE(Settled(dialog));
            EXPECT_EQ(dialog.Source().OverlayFrame(), frame);
            const int grey = CentreGrey(dialog.Source().Picture());
            // 60, 130, 200 through window 128/256 rise; inverted they fall.
            if (inverted)
                EXPECT_LT(grey, previous) << frame;
            else
                EXPECT_GT(grey, previous) << frame;
            EXPECT_NEAR(grey, inverted ? 255 - (60 + 70 * frame) : 60 + 70 * frame, 3) << name << frame;
            previous = grey;
        }
        EXPECT_EQ(RowValue(dialog.HeaderList(), "0028, 0008"), "3");
        // The corner texts are drawn over the picture: pixels that are neither black nor the frame.
        const QImage shown = dialog.Picture()->Render(QSize(300, 300));
        int text = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (qGray(shown.pixel(x, y)) != 0 && qGray(shown.pixel(x, y)) != previous)
                    ++text;
        EXPECT_GT(text, 20) << name;
    }

    // A series of one image that cannot be opened does not start.
    auto missing = ModelOf(temp.path(), {"missing.dcm"});
    MCDlgStudyPreview dialog(missing->GetPatient(0)->GetStudy(0)->GetSeries(0));
    EXPECT_FALSE(dialog.IsValid());
    EXPECT_EQ(dialog.exec(), -1);
}

// A position whose file cannot be read keeps the previous header rows, shows black and draws no
// corner texts.
TEST(StudyPreview, UnreadablePositionShowsBlackWithoutText)
{
    ScopedServices services;
    QTemporaryDir temp;
    ASSERT_FALSE(MultiFrame(temp.path() + "/a.dcm").isEmpty());
    auto model = ModelOf(temp.path(), {"a.dcm", "gone.dcm"});
    MCDlgStudyPreview dialog(model->GetPatient(0)->GetStudy(0)->GetSeries(0));
    ASSERT_TRUE(dialog.IsValid());
    ASSERT_TRUE(Settled(dialog));
    EXPECT_EQ(dialog.windowTitle(), "DOE^JANE - KNEE");
    const QString uid = RowValue(dialog.HeaderList(), "0008, 0018");
    ASSERT_NE(uid, "(absent)");
    dialog.OnCommand(MCDlgStudyPreview::kCmdNext);
    ASSERT_TRUE(Settled(dialog));
    EXPECT_EQ(dialog.Source().Position(), 1);
    EXPECT_EQ(RowValue(dialog.HeaderList(), "0008, 0018"), uid);
    EXPECT_EQ(dialog.Source().OverlayFile(), nullptr);
    const QImage shown = dialog.Picture()->Render(QSize(100, 100));
    EXPECT_EQ(shown.convertToFormat(QImage::Format_Grayscale8).allGray(), true);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 7)
            ASSERT_EQ(qGray(shown.pixel(x, y)), 0);
}

// Document mode: the document's frames, fitted with the aspect kept and a margin, no corner texts.
TEST(StudyPreview, DocumentModeFitsTheFramesWithoutText)
{
    FramesDocument frames;
    ASSERT_TRUE(frames.Open());
    COrlinDICOMDoc& document = frames.document;
    MCDlgStudyPreview dialog(&document);
    ASSERT_TRUE(dialog.IsValid());
    EXPECT_EQ(dialog.windowTitle(), document.GetTitle());
    EXPECT_EQ(dialog.Source().Count(), 3);
    dialog.OnCommand(MCDlgStudyPreview::kCmdLast);
    EXPECT_EQ(dialog.Source().Position(), 2);
    EXPECT_EQ(dialog.Source().OverlayFile(), nullptr);
    EXPECT_NE(RowValue(dialog.HeaderList(), "0008, 0018"), "(absent)");

    // 48 x 32 into 202 x 102: scale min(200/48, 100/32) = 3.125, drawn 150 x 100 at (26, 1).
    const QImage shown = dialog.Picture()->Render(QSize(202, 102));
    const int grey = CentreGrey(dialog.Source().Picture());
    EXPECT_GT(grey, 0);
    const std::pair<QPoint, int> probes[] = {
        {{25, 50}, 0}, {{26, 50}, grey}, {{175, 50}, grey}, {{176, 50}, 0},
        {{100, 0}, 0}, {{100, 1}, grey}, {{100, 100}, grey}, {{100, 101}, 0},
    };
    for (const auto& [point, expected] : probes)
        EXPECT_EQ(qGray(shown.pixel(point)), expected) << point.x() << "," << point.y();
    // Nothing but the frame and black: no corner texts.
    int other = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            other += qGray(shown.pixel(x, y)) != 0 && qGray(shown.pixel(x, y)) != grey;
    EXPECT_EQ(other, 0);
}

// Both dialogs on documents of the sample disc (long descriptions, names in Latin-1, Japanese and
// Greek, the file meta elements' long names): every heading and value whole, or its column as wide
// as the list shows; no column below the width it is given; the dialog on the screen.
TEST(StudyPreviewAndWindowList, OpenWithColumnsWideEnoughForHeadingsAndValues)
{
    QString error;
    const QString disc = journey::SampleDisc(&error);
    ASSERT_FALSE(disc.isEmpty()) << error.toStdString();
    ScopedServices services;
    RecordingMessages messages;
    FakeProgressFactory progress;
    COrlinDICOMDoc documents[3];
    const char* files[] = {"/DATA/S00001/I00001", "/DATA/S00004/I00001", "/DATA/S00005/I00001"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(documents[i].OnOpenDocument(disc + files[i])) << files[i];

    QMdiArea area;
    std::map<QMdiSubWindow*, COrlinDICOMDoc*> windowsOf;
    for (COrlinDICOMDoc& document : documents)
        windowsOf[area.addSubWindow(new QLabel(document.GetTitle()))] = &document;
    MCDlgWindowList windows(&area, [&windowsOf](QMdiSubWindow* w) { return windowsOf.at(w); });
    ASSERT_EQ(windows.List()->topLevelItemCount(), 3);
    MCDlgStudyPreview preview(&documents[0]);
    ASSERT_TRUE(preview.IsValid());

    // Each dialog, its list, the widths its columns are given and a long value it shows.
    const std::tuple<QDialog*, QTreeWidget*, std::vector<int>, int, QString> dialogs[] = {
        {&preview, preview.HeaderList(), {85, 185, 30, 55, 200}, 1, "Media Storage SOP Instance UID"},
        {&windows, windows.List(), {30, 140, 80, 80, 110, 80, 110, 80, 80}, 6, "Kopf 2.5 mm axial"},
    };
    for (const auto& [dialog, list, widths, column, longValue] : dialogs) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        ASSERT_FALSE(list->findItems(longValue, Qt::MatchExactly, column).isEmpty());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, patience::kEventMs));
        // The preview's list shows under its Header tab.
        if (auto* tabs = dialog->findChild<QTabBar*>("ctl1011"))
            tabs->setCurrentIndex(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, patience::kEventMs));
        ASSERT_EQ(list->columnCount(), int(widths.size()));
        for (std::size_t c = 0; c < widths.size(); ++c)
            EXPECT_GE(list->columnWidth(int(c)), widths[c]) << c;
        EXPECT_EQ(columnfit::CutTexts(*list).join("\n").toStdString(), "");
        EXPECT_EQ(columnfit::ColumnsBeyondScreen(*list).join("\n").toStdString(), "");
        columnfit::ExpectOnScreen(*dialog);
        // Sideways scrolling only when the columns are wider than the screen lets the list be.
        int total = 0;
        for (int c = 0; c < list->columnCount(); ++c)
            total += list->columnWidth(c);
        if (list->horizontalScrollBar()->isVisible())
            EXPECT_GE(dialog->frameGeometry().width() + 10, dialog->screen()->availableGeometry().width());
        else
            EXPECT_GE(list->viewport()->width(), total);
        dialog->hide();
    }
}

// The window list over three MDI windows: a DICOM series, a picture and a window without document.
TEST(WindowList, RowsActivationPreviewAndClosedWindows)
{
    FramesDocument frames;
    ASSERT_TRUE(frames.Open());
    COrlinDICOMDoc& dicom = frames.document;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(frames.temp.path() + "/plain.png"));
    COrlinDICOMDoc plain;
    ASSERT_TRUE(plain.OnOpenDocument(frames.temp.path() + "/plain.png"));

    QMdiArea area;
    area.resize(600, 400);
    area.show();
    std::map<QMdiSubWindow*, COrlinDICOMDoc*> documents;
    const auto add = [&](COrlinDICOMDoc* document, const QString& title) {
        QMdiSubWindow* window = area.addSubWindow(new QLabel(title));
        window->setWindowTitle(title);
        window->show();
        documents[window] = document;
        return window;
    };
    QMdiSubWindow* first = add(&dicom, "dicom");
    QMdiSubWindow* second = add(&plain, "plain");
    QMdiSubWindow* third = add(nullptr, "empty");
    area.tileSubWindows();
    area.setActiveSubWindow(second);
    const auto documentOf = [&documents](QMdiSubWindow* w) {
        const auto it = documents.find(w);
        return it == documents.end() ? nullptr : it->second;
    };

    MCDlgWindowList dialog(&area, documentOf);
    std::vector<COrlinDICOMDoc*> previewed;
    dialog.runPreview = [&previewed](COrlinDICOMDoc* document, QWidget*) { previewed.push_back(document); };
    QTreeWidget* list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // The active window is row 1; a picture shows its title; a window without document its number.
    EXPECT_EQ(dialog.WindowAt(0), second);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(list->topLevelItem(0)->text(1), plain.GetTitle());
    EXPECT_TRUE(dialog.ActivateButton()->isEnabled());
    EXPECT_FALSE(dialog.PreviewButton()->isEnabled());
    int dicomRow = -1;
    for (int row = 0; row < 3; ++row)
        if (dialog.WindowAt(row) == first)
            dicomRow = row;
    ASSERT_GE(dicomRow, 0);
    const QTreeWidgetItem* item = list->topLevelItem(dicomRow);
    EXPECT_EQ(item->text(1), "TEST^FIXTURE");
    EXPECT_EQ(item->text(2), "FIX1");
    EXPECT_EQ(item->text(6), "THREE");
    const int emptyRow = 3 - dicomRow;  // rows 1 and 2 hold the other two
    EXPECT_EQ(dialog.WindowAt(emptyRow), third);
    EXPECT_EQ(list->topLevelItem(emptyRow)->text(1), "");

    // Activate brings the window to the front and the dialog stays.
    list->setCurrentItem(list->topLevelItem(dicomRow));
    EXPECT_TRUE(dialog.PreviewButton()->isEnabled());
    dialog.ActivateButton()->click();
    EXPECT_EQ(area.activeSubWindow(), first);
    dialog.PreviewButton()->click();
    EXPECT_EQ(previewed, std::vector<COrlinDICOMDoc*>{&dicom});

    list->setCurrentItem(list->topLevelItem(emptyRow));
    EXPECT_FALSE(dialog.PreviewButton()->isEnabled());
    dialog.OnPreview();
    EXPECT_EQ(previewed.size(), 1u);

    // A window closed while the list is open: its row does nothing.
    list->setCurrentItem(list->topLevelItem(dicomRow));
    delete first;
    dialog.OnActivate();
    dialog.OnPreview();
    EXPECT_EQ(previewed.size(), 1u);
    EXPECT_NE(area.activeSubWindow(), nullptr);

    // No windows: nothing to activate or preview.
    QMdiArea empty;
    MCDlgWindowList none(&empty, documentOf);
    EXPECT_EQ(none.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(none.ActivateButton()->isEnabled());
    EXPECT_FALSE(none.PreviewButton()->isEnabled());
}
