// A series that holds nothing the viewer can show (an RT Dose without pixel data, a record of a
// file without pixels): opened from the DICOMDIR pane, the browser, a folder or the command line it
// is named in one message, no empty window is left, and the windows already open stay as they were.
#include "common/CraftedFiles.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"
#include "common/StandardError.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <QDockWidget>
#include <QMenuBar>

namespace
{
constexpr const char* kCtClass = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kRtDoseClass = "1.2.840.10008.5.1.4.1.1.481.2";
constexpr const char* kSecondaryCaptureClass = "1.2.840.10008.5.1.4.1.1.7";

struct DiscFile
{
    const char* path;  // below the disc's folder
    const char* sopClass;
    const char* patientName;
    const char* patientId;
    const char* modality;
    const char* seriesDescription;
    int seriesNumber;
    bool pixels;  // an 8 x 8 grey image, or no pixel data at all
    int instance = 1;
};

// A DICOM file of one study per patient, its series named by the patient's ID.
QByteArray MakeFile(const DiscFile& file)
{
    const QByteArray id(file.patientId);
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", file.sopClass)
        .Element(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.7." + id + "." + QByteArray::number(file.instance))
        .Element(0x0008, 0x0020, "DA", "20260101")
        .Element(0x0008, 0x0060, "CS", file.modality)
        .Element(0x0008, 0x103E, "LO", file.seriesDescription)
        .Element(0x0010, 0x0010, "PN", file.patientName)
        .Element(0x0010, 0x0020, "LO", id)
        .Element(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.5." + id)
        .Element(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.6." + id)
        .Element(0x0020, 0x0010, "SH", "1")
        .Element(0x0020, 0x0011, "IS", QByteArray::number(file.seriesNumber))
        .Element(0x0020, 0x0013, "IS", QByteArray::number(file.instance));
    if (file.pixels) {
        s.US(0x0028, 0x0002, 1)
            .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
            .US(0x0028, 0x0010, 8)
            .US(0x0028, 0x0011, 8)
            .US(0x0028, 0x0100, 8)
            .US(0x0028, 0x0101, 8)
            .US(0x0028, 0x0102, 7)
            .US(0x0028, 0x0103, 0);
        QByteArray pixels(64, Qt::Uninitialized);
        for (int i = 0; i < 64; ++i)
            pixels[i] = char(i * 4);
        s.Header(0x7FE0, 0x0010, "OB", 64).Raw(pixels);
    }
    return crafted::Part10(crafted::kExplicitLE, s.bytes, file.sopClass);
}

// An image series, an RT Dose alone in its series (our writer gives it an "RT DOSE" record, so its
// series lists no image) and a file without pixel data under an IMAGE record.
const DiscFile kImage{"IMG/CT1", kCtClass, "IMAGE^ONE", "P1", "CT", "Head", 1, true};
const DiscFile kDose{"DOSE/RD1", kRtDoseClass, "DOSE^ONLY", "P2", "RTDOSE", "Dose grid", 1, false};
const DiscFile kNoPixels{"NOPIX/OT1", kSecondaryCaptureClass, "NO^PIXELS", "P3", "OT", "Cover sheet", 1, false};

bool WriteFiles(const QString& root, std::initializer_list<DiscFile> files)
{
    for (const DiscFile& entry : files) {
        const QString path = root + QStringLiteral("/") + QString::fromLatin1(entry.path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        const QByteArray bytes = MakeFile(entry);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// What a desktop user sees of the main window and its one document window.
struct WindowState
{
    bool maximized = false;
    QRect geometry;
    QString title;
    QStringList menus;
    int windows = 0;
    bool operator==(const WindowState&) const = default;
};

void PrintTo(const WindowState& s, std::ostream* out)
{
    *out << "{maximized " << s.maximized << ", " << s.geometry.width() << "x" << s.geometry.height() << "+"
         << s.geometry.x() << "+" << s.geometry.y() << ", title \"" << s.title.toStdString() << "\", menus \""
         << s.menus.join(QStringLiteral(" ")).toStdString() << "\", windows " << s.windows << "}";
}

class UnshowableSeries : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(disc.isValid());
        ASSERT_TRUE(WriteFiles(disc.path(), {kImage, kDose, kNoPixels}));
        CDicomDir imported;
        imported.ImportFolder(disc.path() + QStringLiteral("/"), true, QString());
        ASSERT_TRUE(imported.Write());
        model.Load(disc.path() + QStringLiteral("/"), QStringLiteral("DICOMDIR"));
        ASSERT_EQ(model.GetPatientCount(), 3u);
    }

    // The first series of the patient with that ID, as the trees address it.
    MCDicomDirItem SeriesOf(const char* patientId) const
    {
        for (size_t p = 0; p < model.GetPatientCount(); ++p)
            if (model.GetPatient(p)->GetPatientID() == QLatin1String(patientId))
                return Series(int(p), 0, 0);
        ADD_FAILURE() << "no patient " << patientId;
        return {};
    }

    WindowState State()
    {
        WindowState s;
        QMdiSubWindow* window = Frame().MdiArea()->activeSubWindow();
        s.maximized = window && window->isMaximized();
        s.geometry = window ? window->geometry() : QRect();
        s.title = Frame().windowTitle();
        for (QAction* menu : Frame().menuBar()->actions())
            if (menu->isVisible())
                s.menus << menu->text();
        s.windows = int(Frame().MdiArea()->subWindowList().size());
        return s;
    }

    // The one message a series that cannot be shown gives, by its name.
    static QString Said(const QString& name)
    {
        return QStringLiteral("\"%1\" holds nothing that can be shown.    ").arg(name);
    }
    QStringList TextsAfterTheQuestion() const
    {
        QStringList texts = messages.Texts();
        texts.removeAll(QStringLiteral("Open in new window?    \n(press no to open it in the same window)"));
        return texts;
    }

    // Double-clicks an item of a tree through the main window, as the desktop sends it.
    void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->scrollToItem(item);
        // On the start of its text: a long line runs past the pane's right edge.
        const QRect rect = tree->visualItemRect(item);
        const QPoint at(rect.left() + std::min(12, rect.width() / 2), rect.center().y());
        QWidget* viewport = tree->viewport();
        Move(viewport, at);
        QTest::mouseDClick(WindowOf(viewport), Qt::LeftButton, {}, InWindow(viewport, at));
        Settle();
    }

    QTemporaryDir disc;
    CDicomDir model;
};
} // namespace

// In the DICOMDIR pane, a double-click on a series that lists no image, answered Yes (a new window)
// or No (this window): the series is named in one message, and the open document window keeps its
// place, its size, its maximised state, the Image menu and the main title.
TEST_F(UnshowableSeries, DicomdirPaneSaysSoAndLeavesTheOpenWindowAlone)
{
    COrlinDICOMDoc* document = StartAndOpen(disc.path(), SeriesOf("P1"));
    ASSERT_NE(document, nullptr) << messages.Texts().join(QStringLiteral("; ")).toStdString();
    ChooseFromMenu(cmd::kPaneDicomdir);
    ASSERT_FALSE(HasFatalFailure());
    auto* tree = qobject_cast<MCTreeDicomDir*>(Frame().PaneWindow(cmd::kPaneDicomdir));
    ASSERT_NE(tree, nullptr);
    const MCDicomDirItem dose = SeriesOf("P2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->FindItem(dose) != nullptr; }, patience::kEventMs));
    const WindowState before = State();
    ASSERT_TRUE(before.maximized);
    ASSERT_TRUE(before.menus.contains(QStringLiteral("&Image"))) << before.menus.join(' ').toStdString();
    const QString firstFrame = document->GetTitle();

    for (const MessageResult answer : {MessageResult::Yes, MessageResult::No}) {
        SCOPED_TRACE(answer == MessageResult::Yes ? "Yes" : "No");
        messages.shown.clear();
        messages.answers[33781] = answer;
        // The patient and the study open by double-clicks too.
        QTreeWidgetItem* item = tree->FindItem(dose);
        ASSERT_NE(item, nullptr);
        for (QTreeWidgetItem* above : {item->parent()->parent(), item->parent()})
            if (!above->isExpanded())
                DoubleClick(tree, above);
        ASSERT_TRUE(item->parent()->isExpanded());
        DoubleClick(tree, item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !TextsAfterTheQuestion().isEmpty(); }, patience::kEventMs))
            << messages.Texts().join(QStringLiteral("; ")).toStdString();
        Settle();
        EXPECT_EQ(messages.Ids().front(), 33781);
        EXPECT_EQ(TextsAfterTheQuestion(), QStringList{Said(QStringLiteral("DOSE^ONLY - Dose grid"))});
        EXPECT_EQ(messages.shown.back().icon, MessageIcon::Error);
        ASSERT_EQ(app->Documents(), std::vector<COrlinDICOMDoc*>{document});
        EXPECT_EQ(document->GetTitle(), firstFrame);
        EXPECT_GT(document->GetSeries().GetFrameCount(), 0u);
        EXPECT_EQ(State(), before);
        EXPECT_EQ(Frame().GetActiveDocument(), document);
    }
}

// The browser's "Open Series" on a series whose one record names a file without pixel data, with a
// document open and without: the file is named, no window stays, the open one is as it was.
TEST_F(UnshowableSeries, BrowserSaysSoAndLeavesNoEmptyWindow)
{
    const MCDicomDirItem image = SeriesOf("P1");
    const MCDicomDirItem empty = SeriesOf("P3");
    const QString fileName = model.GetPatient(size_t(empty.patient))->GetStudy(0)->GetSeries(0)->GetImageFileName(0);
    WindowState before;
    bool opened = false;
    browse = [&](MCDlgOpenDicomdir& browser) {
        auto* open = browser.findChild<QPushButton*>(QStringLiteral("ctl1478"));
        ASSERT_NE(open, nullptr);
        // Without a document first, then beside one.
        ASSERT_TRUE(browser.SelectItem(empty));
        Settle();
        ASSERT_TRUE(open->isEnabled());
        open->click();
        Settle();
        EXPECT_TRUE(app->Documents().empty());
        EXPECT_EQ(Frame().MdiArea()->subWindowList().size(), 0);
        ASSERT_TRUE(browser.SelectItem(image));
        Settle();
        open->click();
        Settle();
        ASSERT_EQ(app->Documents().size(), 1u);
        before = State();
        ASSERT_TRUE(browser.SelectItem(empty));
        Settle();
        open->click();
        Settle();
        opened = true;
    };
    ASSERT_TRUE(Start(disc.path()));
    ASSERT_TRUE(opened);
    Settle();
    EXPECT_EQ(messages.Texts(), QStringList(2, Said(fileName)));
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_GT(app->Documents().front()->GetSeries().GetFrameCount(), 0u);
    EXPECT_TRUE(before.maximized);
    EXPECT_EQ(State(), before);
}

// A folder or a disc named on the command line: the series that cannot be shown is named in one
// message (no second one for the command line), the one that can opens maximised, and no other
// window stays; with nothing else to open the program ends, and its standard error says why.
TEST_F(UnshowableSeries, CommandLineFolderOrDiscSaysSo)
{
    // Files directly in the folders: a folder on the command line is read without its subfolders.
    const DiscFile image{"ct1.dcm", kCtClass, "IMAGE^ONE", "P1", "CT", "Head", 1, true};
    const DiscFile noPixels{"ot1.dcm", kSecondaryCaptureClass, "NO^PIXELS", "P3", "OT", "Cover sheet", 1, false};
    const DiscFile dose{"rd1.dcm", kRtDoseClass, "DOSE^ONLY", "P2", "RTDOSE", "Dose grid", 1, false};
    // Two files of one series without a patient name or any description (as pydicom's test files
    // have them): the first file names them.
    const DiscFile unnamed1{"blank1.dcm", kSecondaryCaptureClass, "", "P4", "OT", "", 1, false, 1};
    const DiscFile unnamed2{"blank2.dcm", kSecondaryCaptureClass, "", "P4", "OT", "", 1, false, 2};
    // On a disc, a series record without image records, patient name or description: no file to
    // name it, so its folder does.
    const DiscFile unnamedDose{"rd1.dcm", kRtDoseClass, "", "P5", "RTDOSE", "", 1, false};
    QTemporaryDir both, alone, unnamed, doseDisc, unnamedDisc, elsewhere;
    ASSERT_TRUE(WriteFiles(both.path(), {image, noPixels}));
    ASSERT_TRUE(WriteFiles(alone.path(), {noPixels}));
    ASSERT_TRUE(WriteFiles(unnamed.path(), {unnamed1, unnamed2}));
    ASSERT_TRUE(WriteFiles(doseDisc.path(), {dose}));
    ASSERT_TRUE(WriteFiles(unnamedDisc.path(), {unnamedDose}));
    for (const QTemporaryDir* disc : {&doseDisc, &unnamedDisc}) {
        CDicomDir imported;
        imported.ImportFolder(disc->path() + QStringLiteral("/"), true, QString());
        ASSERT_TRUE(imported.Write());
    }
    const auto nothingToShow = [](const QTemporaryDir& folder) {
        return QStringLiteral("\"%1\" did not open: its DICOM files hold nothing to show").arg(folder.path());
    };
    const auto firstSeries = [](const QTemporaryDir& disc) {
        return QStringLiteral("the first series of \"%1/DICOMDIR\" did not open").arg(disc.path());
    };
    const struct
    {
        const char* name;
        QStringList arguments;
        QString said;
        bool opens;  // the image's window
        QStringList saidOnStandardError;
    } rows[] = {
        {"FolderWithAnImage", {both.path()}, Said(QStringLiteral("ot1.dcm")), true, {}},
        {"FolderWithoutAnImage", {alone.path()}, Said(QStringLiteral("ot1.dcm")), false, {nothingToShow(alone)}},
        {"FolderOfUnnamedFiles", {unnamed.path()}, Said(QStringLiteral("blank1.dcm")), false, {nothingToShow(unnamed)}},
        {"FirstSeriesOfADisc", {QStringLiteral("-F"), doseDisc.path()}, Said(QStringLiteral("DOSE^ONLY - Dose grid")),
         false, {firstSeries(doseDisc)}},
        {"DiscSeriesWithoutImagesOrNames", {QStringLiteral("-F"), unnamedDisc.path()},
         Said(unnamedDisc.path() + QStringLiteral("/")), false, {firstSeries(unnamedDisc)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app.reset();
        Settle();
        messages.shown.clear();
        app = std::make_unique<COrlinDICOMApp>();
        app->SetDisplayPresent(true);
        app->SetModalRunner([](QDialog&) { return 0; });
        bool started = false;
        const QStringList saidOnStandardError = SaidOnStandardError([&] {
            started = app->InitInstance(row.arguments, elsewhere.path(), store.get());
        });
        EXPECT_EQ(started, row.opens);
        EXPECT_EQ(saidOnStandardError, row.saidOnStandardError);
        Settle();
        EXPECT_EQ(messages.Texts(), QStringList{row.said});
        EXPECT_TRUE(!messages.shown.empty() && messages.shown.front().icon == MessageIcon::Error);
        const QList<QMdiSubWindow*> windows = Frame().MdiArea()->subWindowList();
        ASSERT_EQ(windows.size(), row.opens ? 1 : 0);
        ASSERT_EQ(app->Documents().size(), row.opens ? 1u : 0u);
        if (row.opens) {
            EXPECT_TRUE(windows.front()->isMaximized());
            EXPECT_GT(app->Documents().front()->GetSeries().GetFrameCount(), 0u);
        }
    }
}
