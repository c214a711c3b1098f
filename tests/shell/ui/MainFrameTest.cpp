// The program's road, driven through the real main window offscreen: autostart on a disc, the
// browser, opening a series, closing, dropping a file, full screen, the command line.

#include "common/EventLoop.h"
#include "common/DicomDirFixture.h"
#include "common/FakeFileChooser.h"
#include "common/Patience.h"
#include "common/PdfPrinter.h"
#include "common/PrintSupportLeaks.h"
#include "common/RecordingMessages.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/COrlinDICOMDoc.h"
#include "platform/CSettingsStore.h"
#include "services/IProgress.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTabBar>
#include <QProcess>
#include <QCoreApplication>
#include <QScreen>
#include <QTest>
#include <QToolBar>

namespace
{
// The macro is pasted beside "/test_files/" as adjacent string literals, so it must expand to a
// string literal. The trailing slash lets a file name be appended directly, as in kTestFiles +
// "CT_small.dcm".
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Counts the pixels whose Qt gray value (0 to 255) is below 96. A mostly light viewport grab with
// some text drawn on it gives a small positive count, and an all-white one gives 0. The tests use
// a count above 20 as proof that something dark was painted.
int DarkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
}

// pydicom's listing of the disc: the patient names in record order.
QStringList PydicomPatientNames(const QString& dicomdir)
{
    // Gets the reference listing from a separate python3 process so the browser is checked against
    // pydicom rather than against this program's own reader. The script walks the top-level
    // records of pydicom's FileSet tree through its private _tree and _record members, printing
    // one PatientName per line in record order.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QStringLiteral("import sys\nfrom pydicom.fileset import FileSet\n"
                                                        "for p in FileSet(sys.argv[1])._tree.children:\n"
                                                        "    print(str(p._record.PatientName))\n"),
                   dicomdir});
    // The wait's result is not checked. If nothing is printed, the list comes back empty, which is
    // why callers assert the expected list is not empty before comparing.
    process.waitForFinished(patience::kProcessMs);
    // SkipEmptyParts drops the empty piece after the final newline. Output "A\nB\n" gives {"A",
    // "B"}.
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each test gets its own copy of the file-set disc in a temporary folder, an in-memory settings
// store, recorded message boxes and a fake file chooser. Start builds the application with a modal
// runner that intercepts every dialog instead of running it.
class Shell : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here returns from SetUp, and the test body does not run.
        ASSERT_TRUE(disc.isValid());
        ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc.path()));
    }
    // The application is destroyed here, before the fixture's members are destroyed in reverse
    // declaration order. Settle follows so that anything the teardown queued is handled while the
    // disc folder, chooser and message recorder still exist.
    void TearDown() override
    {
        app.reset();
        Settle();
    }

    // Calling Start a second time replaces the application. make_unique builds the new one first,
    // and the assignment then deletes the old one. Returns InitInstance's result, which is false
    // whenever the command line ends the program, as the print and broken-disc tests expect.
    bool Start(const QStringList& arguments, const QString& folder)
    {
        app = std::make_unique<COrlinDICOMApp>();
        // Every dialog the application shows goes through this runner and returns 0 at once.
        // Browsers are counted and handed to onBrowser while they are up. Any other dialog is
        // recorded by class name, with the text of its first plain-text editor if it has one.
        app->SetModalRunner([this](QDialog& dialog) {
            if (auto* browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog)) {
                ++browsers;
                onBrowser(*browser);
            } else {
                others << dialog.metaObject()->className();
                if (auto* text = dialog.findChild<QPlainTextEdit*>())
                    otherTexts << text->toPlainText();
            }
            return 0;
        });
        return app->InitInstance(arguments, folder, store.get());
    }
    // Dereferences without a check, so it may only be used after a Start that built the main
    // window. The print switch leaves GetMainFrame null.
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    // A null list gives an empty result, because the loop condition tests the pointer before
    // count().
    QStringList Texts(QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; list && i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    QTemporaryDir disc;
    // Records the message boxes the application shows. Tests read their ids, text and preset
    // answers from it.
    RecordingMessages messages;
    // Answers the application's file requests with the paths queued by Accept or pushed into
    // answers.
    FakeFileChooser chooser;
    // One store for the whole test. It is passed to every InitInstance, including the second one
    // in the layout test.
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    // Number of times a directory browser was run through the modal runner.
    int browsers = 0;
    QStringList others;
    QStringList otherTexts;
    // Runs inside the modal runner while the browser is open. An ASSERT inside it only leaves the
    // lambda, not the test.
    std::function<void(MCDlgOpenDicomdir&)> onBrowser = [](MCDlgOpenDicomdir&) {};
};
} // namespace

TEST_F(Shell, AutostartShowsTheBrowserWithTheDiscsPatients)
{
    QStringList shown;
    // The checks run while the browser is up, before Start returns.
    onBrowser = [&](MCDlgOpenDicomdir& browser) {
        // The top-level item is the DICOMDIR itself; its children are the patients.
        QTreeWidgetItem* root = browser.Tree()->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), QStringLiteral("DICOMDIR"));
        EXPECT_TRUE(root->isExpanded());
        // section(": ", 1) keeps everything after the first ": ", so an item text "X: NAME" gives
        // "NAME", matching pydicom's bare PatientName.
        for (int i = 0; i < root->childCount(); ++i)
            shown << root->child(i)->text(0).section(QStringLiteral(": "), 1);
        // The element list starts with the DICOMDIR's own elements.
        EXPECT_GT(browser.ElementList()->topLevelItemCount(), 5);
        // The DICOMDIR's own elements come first, starting with group 0002, the file meta
        // information.
        EXPECT_EQ(browser.ElementList()->topLevelItem(0)->text(0), QStringLiteral("0002"));
    };
    // No arguments and the disc as the start folder make the application find the DICOMDIR and run
    // the browser on its own.
    ASSERT_TRUE(Start({}, disc.path()));
    EXPECT_EQ(browsers, 1);
    const QStringList expected = PydicomPatientNames(disc.path() + "/DICOMDIR");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(shown, expected);
    // The browser was only looked at, so no document was opened.
    EXPECT_TRUE(app->Documents().empty());
}

TEST_F(Shell, LowerCaseDataFolderAndVersionedNameStartTheBrowserToo)
{
    QTemporaryDir other;
    // The file set goes one level down, into a folder named "data" in lower case.
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, other.path() + "/data"));
    // The ";1" suffix is the ISO 9660 file version, as a disc may show the name.
    ASSERT_TRUE(QFile::rename(other.path() + "/data/DICOMDIR", other.path() + "/data/dicomdir;1"));
    int patients = 0;
    onBrowser = [&](MCDlgOpenDicomdir& browser) { patients = browser.Tree()->topLevelItem(0)->childCount(); };
    ASSERT_TRUE(Start({}, other.path()));
    EXPECT_EQ(browsers, 1);
    // The expected count comes from the unrenamed copy of the same file set under disc.
    EXPECT_EQ(patients, int(PydicomPatientNames(disc.path() + "/DICOMDIR").size()));
}

TEST_F(Shell, OpenSeriesMakesADocumentWithItsChildWindowAndClosingTheLastResetsThePanes)
{
    // An independent load of the same disc gives the expected image counts.
    CDicomDir model;
    model.Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
    const CDicomDirSeries* series = model.GetPatient(0)->GetStudy(0)->GetSeries(0);
    ASSERT_NE(series, nullptr);
    onBrowser = [&](MCDlgOpenDicomdir& browser) {
        // Indices 0, 0, 0 pick the first series of the first study of the first patient.
        ASSERT_TRUE(browser.SelectItem(MCDicomDirItem{MCDicomDirItem::kSeries, 0, 0, 0, 0}));
        Settle();
        // The open button is found by its object name.
        auto* open = browser.findChild<QPushButton*>(QStringLiteral("ctl1478"));
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isEnabled());
        // The click happens while the modal runner still holds the browser, so the series is
        // opened from inside the dialog.
        open->click();
        // The browser stays open for more.
        EXPECT_FALSE(browser.IsBusy());
    };
    ASSERT_TRUE(Start({}, disc.path()));
    // Lets queued events run so the child window and panes catch up with the new document.
    Settle();
    ASSERT_EQ(app->Documents().size(), 1u);
    COrlinDICOMDoc* document = app->Documents().front();
    // The document holds one frame per image of the chosen series.
    EXPECT_EQ(document->GetSeries().GetFrameCount(), series->GetImageCount());
    ASSERT_EQ(Frame().MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(Frame().GetActiveDocument(), document);
    EXPECT_EQ(Frame().MdiArea()->subWindowList().front()->windowTitle(), document->GetTitle());
    // Until the image view exists the child window shows its document's title: some dark text.
    EXPECT_TRUE(Frame().MdiArea()->subWindowList().front()->widget()->isVisible());
    // A grab of the MDI viewport must show more than 20 dark pixels.
    EXPECT_GT(DarkPixels(Frame().MdiArea()->viewport()->grab().toImage()), 20);

    // The panes follow the document.
    Frame().Execute(cmd::kPaneDocuments);
    Frame().Execute(cmd::kPaneThumbnails);
    Frame().Execute(cmd::kPaneDicomdir);
    Settle();
    // qobject_cast gives null if a pane holds another widget type, and the combined assert then
    // fails.
    auto* thumbnails = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails));
    auto* documents = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneDocuments));
    auto* tree = qobject_cast<MCTreeDicomDir*>(Frame().PaneWindow(cmd::kPaneDicomdir));
    ASSERT_TRUE(thumbnails && documents && tree);
    EXPECT_EQ(thumbnails->count(), int(series->GetImageCount()));
    // Thumbnail captions count frames from 1.
    EXPECT_EQ(thumbnails->item(0)->text(), QStringLiteral("Frame: 1"));
    EXPECT_EQ(documents->count(), 1);
    EXPECT_FALSE(documents->item(0)->icon().isNull());
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), int(model.GetPatientCount()));
    // FrameCombo(false) carries one entry per frame of the active document.
    EXPECT_EQ(Frame().FrameCombo(false)->count(), int(series->GetImageCount()));

    // Closes the only document, so every pane and combo must return to its empty state.
    Frame().Execute(cmd::kFileClose);
    Settle();
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_TRUE(Frame().MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(thumbnails->count(), 0);
    EXPECT_EQ(documents->count(), 0);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(Frame().FrameCombo(false)->count(), 0);
    EXPECT_EQ(Frame().FrameCombo(true)->count(), 0);
    // The zoom combo falls back to its default text.
    EXPECT_EQ(Frame().ZoomCombo()->currentText(), QStringLiteral("100.00 %"));
    // With no document left, the window title is the bare program name.
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Orlinview"));
    EXPECT_FALSE(Frame().Action(cmd::kCloseOthers)->isEnabled());
}

TEST_F(Shell, FirstSeriesSwitchOpensWithoutTheBrowser)
{
    // "-F" opens the first series of the start folder's disc directly, so the modal runner never
    // sees a browser.
    ASSERT_TRUE(Start({"-F"}, disc.path()));
    Settle();
    EXPECT_EQ(browsers, 0);
    ASSERT_EQ(app->Documents().size(), 1u);
    CDicomDir model;
    model.Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
    EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(),
              model.GetPatient(0)->GetStudy(0)->GetSeries(0)->GetImageCount());
    // The opened series is painted into the viewport, as in the browser path.
    EXPECT_GT(DarkPixels(Frame().MdiArea()->viewport()->grab().toImage()), 20);
}

// The disc's DICOMDIR is read while the main window is built: a file named beside -F opens first
// and the start folder's disc after it; a disc named with -F whose DICOMDIR is cut short ends the
// program.
TEST_F(Shell, FirstSeriesSwitchBesideANamedFileAndOnABrokenDisc)
{
    // The named file and the start folder's disc both open.
    ASSERT_TRUE(Start({"-F", kTestFiles + "CT_small.dcm"}, disc.path()));
    Settle();
    const std::vector<COrlinDICOMDoc*> documents = app->Documents();
    // The named file comes first and the disc's first series second.
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(QFileInfo(documents[0]->GetPathName()).fileName(), QStringLiteral("CT_small.dcm"));
    CDicomDir model;
    model.Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
    EXPECT_EQ(documents[1]->GetSeries().GetFrameCount(), model.GetPatient(0)->GetStudy(0)->GetSeries(0)->GetImageCount());
    // The application is reset so the broken-disc run below starts from nothing.
    app.reset();
    Settle();

    QTemporaryDir broken;
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, broken.path()));
    QFile dicomdir(broken.path() + "/DICOMDIR");
    ASSERT_TRUE(dicomdir.open(QIODevice::ReadWrite));
    // Cutting the DICOMDIR to 200 bytes leaves a file that starts right but cannot be read to its
    // end.
    ASSERT_TRUE(dicomdir.resize(200));
    dicomdir.close();
    // Here -F names the broken folder itself. The failed read ends the program, so InitInstance
    // returns false.
    EXPECT_FALSE(Start({"-F", broken.path()}, disc.path()));
    // app still exists after a failed InitInstance, so its empty document list can be checked.
    EXPECT_TRUE(app->Documents().empty());
}

TEST_F(Shell, CommandLineThatDoesNotOpenEndsTheProgram)
{
    QTemporaryDir empty;
    // A file that does not exist makes InitInstance return false, and nothing is opened.
    EXPECT_FALSE(Start({empty.path() + "/missing.dcm"}, empty.path()));
    EXPECT_TRUE(app->Documents().empty());
    // A folder without DICOM files opens nothing either.
    EXPECT_FALSE(Start({empty.path()}, empty.path()));
}

// "-pt file printer" prints the file and ends without building the main window: no window is ever
// shown, and the status says whether the pages went out.
TEST_F(Shell, PrintSwitchPrintsWithoutShowingAWindow)
{
    // As a filter on qApp it sees every object's events. It records the class name of each
    // top-level widget that gets a Show event. Returning false lets each event go on as usual.
    struct ShowWatch : QObject
    {
        QStringList shown;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())
                shown << object->metaObject()->className();
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    // Keeps a printer in place for the application while the test runs.
    ScopedAppPrinter printer;
    QTemporaryDir empty;
    const QString pdf = empty.filePath(QStringLiteral("ct.pdf"));
    // The PDF path is queued as the chooser's next answer, and the page count below is read from
    // that path.
    chooser.Accept(pdf);
    // The print switch ends the program even when printing works, so Start returns false.
    EXPECT_FALSE(Start({QStringLiteral("-pt"), kTestFiles + "CT_small.dcm", QStringLiteral("PDF file")}, empty.path()));
    // Exit status 0 means the pages went out.
    EXPECT_EQ(app->ExitStatus(), 0);
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    // The output must have at least two pages.
    EXPECT_GE(PdfPages(pdf), 2);

    // A file that does not open fails the same way, still without a window.
    EXPECT_FALSE(Start({QStringLiteral("-p"), empty.path() + "/missing.dcm"}, empty.path()));
    // Status 1 reports the failure.
    EXPECT_EQ(app->ExitStatus(), 1);
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    // The filter is removed before the check so that no later Show event can land in the list.
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.shown.isEmpty()) << watch.shown.join(u' ').toStdString();
}

TEST_F(Shell, CommandLineFileOpensAndADroppedFileOpens)
{
    QTemporaryDir empty;
    // A file on the command line opens at start, and no browser is involved.
    ASSERT_TRUE(Start({kTestFiles + "CT_small.dcm"}, empty.path()));
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(app->Documents().front()->GetTitle(), QStringLiteral("CT_small.dcm"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(kTestFiles + "MR_small.dcm")});
    // The frame must accept the drag enter before the drop is sent, as a real drag would go. Both
    // events are built by hand with the file's URL in the MIME data.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Frame(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // QDropEvent takes a QPointF, unlike QDragEnterEvent.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Frame(), &drop);
    Settle();
    ASSERT_EQ(app->Documents().size(), 2u);
    // The dropped file's document becomes the active one.
    EXPECT_EQ(Frame().GetActiveDocument()->GetTitle(), QStringLiteral("MR_small.dcm"));
    EXPECT_EQ(Frame().MdiArea()->subWindowList().size(), 2);

    // File Info of the active document shows its report in the dialog.
    QString report;
    // Builds the same report directly, as the reference for what the dialog shows.
    ASSERT_TRUE(Frame().GetActiveDocument()->BuildFileInfoReport(report));
    // Enabled states are refreshed on request, so the File Info action is up to date only after
    // this call.
    Frame().UpdateCommandStates();
    ASSERT_TRUE(Frame().Action(cmd::kFileInfo)->isEnabled());
    // Triggering runs the dialog through the modal runner, which records its class name and text
    // instead of showing it.
    Frame().Action(cmd::kFileInfo)->trigger();
    EXPECT_EQ(others, QStringList{"MCDlgFileInfo"});
    ASSERT_EQ(otherTexts.size(), 1);
    // Reading the file for the report moves its access time; the rest is the same.
    const auto withoutAccess = [](const QString& text) {
        // Splitting on "\r?\n" treats CRLF and LF line ends alike.
        QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
        // The access time changes between the two reads, so those lines are dropped from both
        // sides.
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Accessed:")); });
        return lines.join('\n');
    };
    // Apart from the access line, the dialog shows exactly the report.
    EXPECT_EQ(withoutAccess(otherTexts[0]), withoutAccess(report));
    EXPECT_TRUE(otherTexts[0].contains(QStringLiteral("MR_small.dcm")));
}

TEST_F(Shell, CancelWhileTheThirdSeriesLoadsKeepsTwo)
{
    // Cancel is pressed as soon as the third series reports its first file.
    class CancellingProgress final : public IProgress
    {
    public:
        // Claims to be shown so that the loading code keeps asking it for cancellation.
        bool IsShown() const override { return true; }
        void SetRange(int, int) override {}
        void SetPosition(int, int) override {}
        // An outer-line text starting with "Open Series 3 from" sets third, and any other outer
        // text clears it. The first text on another line while third is set cancels. So the cancel
        // comes with the third series' first file, after two series have fully loaded.
        void SetText(int line, const QString& text) override
        {
            if (line == kOuter)
                third = text.startsWith(QLatin1String("Open Series 3 from"));
            else if (third)
                cancelled = true;
        }
        void BringToTop() override {}
        bool IsCancelled() const override { return cancelled; }
        void PumpWaitingMessages() override {}
        bool third = false;
        bool cancelled = false;
    };
    // Every progress made while opening is a new CancellingProgress. The previous factory is kept
    // and put back once the open is over.
    const ProgressFactory previous = SetProgressFactory([](ProgressKind) { return std::make_unique<CancellingProgress>(); });
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    // Opening the DICOMDIR file itself opens its series one after another; the cancel during the
    // third leaves two documents.
    COrlinDICOMDoc* last = app->OpenDocumentFile(disc.path() + "/DICOMDIR");
    Settle();
    SetProgressFactory(previous);
    EXPECT_EQ(app->Documents().size(), 2u);
    EXPECT_EQ(Frame().MdiArea()->subWindowList().size(), 2);
    // The call gives the last document it made that stayed open.
    ASSERT_NE(last, nullptr);
    // The returned pointer is the last document that stayed open, the second one, not the
    // cancelled third.
    EXPECT_EQ(last, app->Documents().back());
}

// Without a layout file the eight toolbars stand at the top in two rows, left to right: Main,
// Tools, Zoom and Rotate, then DICOMDIR, Frames, Cine and Panes. On a screen too narrow for the
// first row, Rotate wraps to the start of the second. A narrow screen runs the test again on a
// wide one of its own.
TEST_F(Shell, ToolbarsStartInTwoRowsWithRotateEndingTheFirst)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    // Toolbar geometry is checked only after the frame is shown and exposed.
    Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame(), patience::kEventMs));
    Settle();
    // Toolbars are found by object name, "toolbar" followed by a number.
    const auto bar = [this](int resource) { return Frame().findChild<QToolBar*>(QStringLiteral("toolbar%1").arg(resource)); };
    int firstRow = 0;
    // The first row's room is the sum of the sizeHint widths of its four bars. If those add to
    // 1500 on a screen 1280 wide, the layout is the narrow one.
    for (int resource : {128, 294, 147, 570}) {
        ASSERT_NE(bar(resource), nullptr) << resource;
        firstRow += bar(resource)->sizeHint().width();
    }
    const bool wide = firstRow <= Frame().screen()->availableGeometry().width();
    // This variable is set only by the child run started at the end of this test.
    const bool wideRun = qEnvironmentVariableIsSet("ORLINVIEW_WIDE_SCREEN_RUN");
    // The run on a wide screen must have the room it was made for.
    if (wideRun) {
        // The child was given a 2560-wide screen, so it must take the wide branch. If it did not,
        // the test would check nothing new.
        ASSERT_TRUE(wide) << firstRow;
    }
    // On a narrow screen the fourth bar of the first row, 570, wraps to the front of the second
    // row.
    const std::vector<std::vector<int>> rows = wide ? std::vector<std::vector<int>>{{128, 294, 147, 570}, {579, 238, 230, 663}}
                                                    : std::vector<std::vector<int>>{{128, 294, 147}, {570, 579, 238, 230, 663}};
    // -1 lets the first row's top, which is at least 0, pass the downward check.
    int above = -1;
    for (const std::vector<int>& row : rows) {
        int left = -1;
        int top = -1;
        for (int resource : row) {
            SCOPED_TRACE(resource);
            QToolBar* toolBar = bar(resource);
            EXPECT_TRUE(toolBar->isVisible());
            EXPECT_EQ(Frame().toolBarArea(toolBar), Qt::TopToolBarArea);
            // Only the first bar of a row starts it.
            EXPECT_EQ(Frame().toolBarBreak(toolBar), resource == row.front() && &row != &rows.front());
            const QRect at = toolBar->geometry();
            // The first bar of a row sets the top every other bar of the row must share.
            if (top < 0)
                top = at.top();
            EXPECT_EQ(at.top(), top);
            // Each bar must stand strictly right of the one before it.
            EXPECT_GT(at.left(), left);
            left = at.left();
        }
        // Each row must lie below the previous one.
        EXPECT_GT(top, above);
        above = top;
    }
    // The wide case is fully checked. The child run ends here too, so it never starts a run of its
    // own.
    if (wide)
        return;

    // The same on a screen wide enough for the first row.
    QTemporaryDir dir;
    // A config file for the offscreen platform describing one 2560x1440 screen at 96 dpi with
    // device pixel ratio 1.
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 2560, "height": 1440, "logicalDpi": 96,
                   "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform reads its screens from the file named after "configfile=".
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
    env.insert(QStringLiteral("ORLINVIEW_WIDE_SCREEN_RUN"), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    // stdout and stderr are merged so the gtest result line is found whichever stream it went to.
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QString name = QStringLiteral("Shell.ToolbarsStartInTwoRowsWithRotateEndingTheFirst");
    // Runs this same test binary with a filter that selects only this test.
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    ASSERT_TRUE(run.waitForFinished(patience::kProcessMs));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    // The exit code alone would also be 0 for a skipped test, so the OK line for this test must be
    // in the output.
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + name)) << output.toStdString();
}

TEST_F(Shell, FullScreenTwiceGivesBackTheLayout)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    Settle();
    // A change of the user's before the switch: one pane closed.
    Frame().Pane(cmd::kPaneNavigation)->close();
    Settle();
    // Each bar and pane becomes one string, and the list is sorted, so the order findChildren
    // returns does not matter. Tab partners are sorted for the same reason.
    const auto snapshot = [&] {
        QStringList visible;
        // Visibility, dock area, row break and tab group of every bar and pane.
        for (QToolBar* bar : Frame().findChildren<QToolBar*>())
            visible << QStringLiteral("%1 %2 area %3 break %4")
                           .arg(bar->objectName(), bar->isVisible() ? "shown" : "hidden")
                           .arg(int(Frame().toolBarArea(bar)))
                           .arg(Frame().toolBarBreak(bar));
        for (QDockWidget* dock : Frame().findChildren<QDockWidget*>()) {
            QStringList tabs;
            for (QDockWidget* other : Frame().tabifiedDockWidgets(dock))
                tabs << other->objectName();
            tabs.sort();
            visible << QStringLiteral("%1 %2 area %3 tabs %4")
                           .arg(dock->objectName(), dock->isVisible() ? "shown" : "hidden")
                           .arg(int(Frame().dockWidgetArea(dock)))
                           .arg(tabs.join(','));
        }
        visible.sort();
        return visible;
    };
    const QStringList before = snapshot();
    // The first trigger enters full screen.
    Frame().Action(cmd::kFullScreen)->trigger();
    Settle();
    EXPECT_TRUE(Frame().IsFullScreen());
    EXPECT_TRUE(Frame().Action(cmd::kFullScreen)->isChecked());
    for (QToolBar* bar : Frame().findChildren<QToolBar*>())
        EXPECT_EQ(bar->isVisible(), bar->objectName() == QStringLiteral("toolbar668")) << bar->objectName().toStdString();
    for (QDockWidget* dock : Frame().findChildren<QDockWidget*>())
        EXPECT_FALSE(dock->isVisible()) << dock->objectName().toStdString();
    // Entering full screen also sets the application's tool mode, to 2.
    EXPECT_EQ(app->AppState().toolMode, 2);

    // The second trigger leaves full screen and must restore the saved snapshot exactly.
    Frame().Action(cmd::kFullScreen)->trigger();
    Settle();
    EXPECT_FALSE(Frame().IsFullScreen());
    // Comparing joined std::strings makes a mismatch print both layouts in full.
    EXPECT_EQ(snapshot().join('\n').toStdString(), before.join('\n').toStdString());
    // pane649 is the Navigation pane closed above, so this proves the snapshot did record a hidden
    // pane.
    EXPECT_FALSE(before.filter(QStringLiteral("pane649 hidden")).isEmpty());
    // A command with two shortcuts keeps both through the switch.
    EXPECT_EQ(Frame().Action(cmd::kUndo)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z")), QKeySequence(QStringLiteral("Alt+Backspace"))}));
    EXPECT_EQ(Frame().Action(cmd::kRedo)->shortcuts(), QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Y"))});
}

TEST_F(Shell, EveryActionCarriesItsIdAndDocumentCommandsStayDisabled)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    // Only actions whose object name starts with "cmd" are checked. Each must be named "cmd"
    // followed by the id stored in its data.
    for (QAction* action : Frame().findChildren<QAction*>()) {
        if (!action->objectName().startsWith(QLatin1String("cmd")))
            continue;
        EXPECT_EQ(action->objectName(), QStringLiteral("cmd%1").arg(action->data().toInt()));
    }
    // Recomputes enabled states, which the checks below read.
    Frame().UpdateCommandStates();
    // Without a document its commands are off.
    for (int id : {cmd::kFilePrint, cmd::kFilePrintPreview, cmd::kCineOptions, cmd::kViewFileHeader,
                   cmd::kRotateLeft, cmd::kWindowPresetFirst})
        EXPECT_FALSE(Frame().Action(id) && Frame().Action(id)->isEnabled()) << id;
    for (int id : {cmd::kFileOpen, cmd::kOpenDicomdir, cmd::kToolPan, cmd::kPaneThumbnails, cmd::kFullScreen,
                   cmd::kWindowPresets, cmd::kGeneralOptions, cmd::kCustomize})
        EXPECT_TRUE(Frame().Action(id)->isEnabled()) << id;
    // A pane shown by its command gets its window then.
    EXPECT_EQ(Frame().Pane(cmd::kPaneNavigation)->objectName(), QStringLiteral("pane649"));
    // The pane's content widget is made once the command shows it.
    Frame().Execute(cmd::kPaneNavigation);
    EXPECT_NE(Frame().PaneWindow(cmd::kPaneNavigation), nullptr);
    // Choosing a tool checks its button.
    Frame().Action(cmd::kToolDistance)->trigger();
    EXPECT_TRUE(Frame().Action(cmd::kToolDistance)->isChecked());
    EXPECT_FALSE(Frame().Action(cmd::kToolPan)->isChecked());
}

TEST_F(Shell, OpenFileCommandReportsAFileThatDoesNotOpen)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    // A small file that no reader accepts.
    QFile junk(empty.path() + "/junk.bin");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    chooser.Accept(junk.fileName());
    Frame().Execute(cmd::kFileOpen);
    Settle();
    // Exactly one message, id 33797, with the text below.
    ASSERT_EQ(messages.Ids(), std::vector<int>{33797});
    EXPECT_EQ(messages.shown[0].text,
              QStringLiteral("Could not open file: \"%1\"    \n\nit is no image, DICOM file, folder of DICOM files or "
                             "DICOMDIR that could be read")
                  .arg(junk.fileName()));
    EXPECT_TRUE(app->Documents().empty());
    // The last folder follows the chosen file even though opening it failed.
    EXPECT_EQ(app->GetLastFolder(), empty.path());
    // An unreadable DICOMDIR is reported, not browsed.
    chooser.Accept(junk.fileName());
    // The junk bytes now sit under the name DICOMDIR.
    QFile::copy(junk.fileName(), empty.path() + "/DICOMDIR");
    chooser.answers.clear();
    chooser.Accept(empty.path() + "/DICOMDIR");
    Frame().Execute(cmd::kOpenDicomdir);
    // The unreadable DICOMDIR gets its own message, id 33770, and no browser runs.
    EXPECT_EQ(messages.Ids().back(), 33770);
    EXPECT_EQ(browsers, 0);
}

TEST_F(Shell, DicomdirPaneOpensASeriesInANewOrTheSameWindow)
{
    // -F opens the disc's first series, and its document keeps the disc's model for the DICOMDIR
    // pane.
    ASSERT_TRUE(Start({"-F"}, disc.path()));
    Settle();
    ASSERT_EQ(app->Documents().size(), 1u);
    COrlinDICOMDoc* first = app->Documents().front();
    Frame().Execute(cmd::kPaneDicomdir);
    Settle();
    auto* tree = qobject_cast<MCTreeDicomDir*>(Frame().PaneWindow(cmd::kPaneDicomdir));
    ASSERT_NE(tree, nullptr);
    // The pane shows the document's model without images.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The pane's tree lists series without their images.
    EXPECT_FALSE(tree->GetShowImages());

    CDicomDir model;
    model.Load(disc.path() + "/", QStringLiteral("DICOMDIR"));
    // Another series of the disc with another number of images than the first one.
    const size_t firstFrames = first->GetSeries().GetFrameCount();
    MCDicomDirItem second;
    size_t secondImages = 0;
    // Searches in patient, study and series order and stops at the first series whose image count
    // differs from the open one. A series with 0 images would leave secondImages at 0 and the
    // search going, so only a series that has images ends it.
    for (size_t p = 0; p < model.GetPatientCount() && !secondImages; ++p)
        for (size_t st = 0; st < model.GetPatient(p)->GetStudyCount() && !secondImages; ++st)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(st)->GetSeriesCount() && !secondImages; ++r)
                if (model.GetPatient(p)->GetStudy(st)->GetSeries(r)->GetImageCount() != firstFrames) {
                    second = MCDicomDirItem{MCDicomDirItem::kSeries, int(p), int(st), int(r), 0};
                    secondImages = model.GetPatient(p)->GetStudy(st)->GetSeries(r)->GetImageCount();
                }
    ASSERT_GT(secondImages, 0u);
    // Presets the answer to question 33781 and then makes the series current in the tree. Changing
    // the current item is what opens it and asks the question.
    const auto choose = [&](MessageResult answer) {
        messages.answers[33781] = answer;
        QTreeWidgetItem* item = tree->FindItem(second);
        ASSERT_NE(item, nullptr);
        tree->setCurrentItem(item);
        Settle();
    };

    // Cancel: the question is asked once and nothing changes.
    choose(MessageResult::Cancel);
    EXPECT_EQ(messages.Ids(), std::vector<int>{33781});
    EXPECT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(first->GetSeries().GetFrameCount(), firstFrames);
    // The selection is cleared so that choosing the same item again counts as a new choice.
    tree->clearSelection();
    Settle();

    // No: the series replaces the one in the existing document, which now has the second series'
    // frame count.
    choose(MessageResult::No);
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(first->GetSeries().GetFrameCount(), secondImages);
    // The refilled tree shows the same model again, nothing selected.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), int(model.GetPatientCount()));
    // The tree is refilled after the load, so nothing stays selected.
    EXPECT_TRUE(tree->selectedItems().isEmpty());

    // Yes: the series opens as a second document and becomes the active one.
    choose(MessageResult::Yes);
    ASSERT_EQ(app->Documents().size(), 2u);
    EXPECT_EQ(app->Documents().back()->GetSeries().GetFrameCount(), secondImages);
    EXPECT_EQ(Frame().GetActiveDocument(), app->Documents().back());
    // One question per choice, three in all.
    EXPECT_EQ(messages.Ids().size(), 3u);
}

namespace
{
QString PydicomPatientName(const QString& path)
{
    // Reads one file's PatientName through pydicom. trimmed() removes the newline print adds.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, pydicom\nprint(str(pydicom.dcmread(sys.argv[1]).PatientName))"), path});
    process.waitForFinished(patience::kProcessMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

TEST_F(Shell, DocumentListsKeepTheirOrderAndAClickActivates)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    // Both panes are shown before any document opens, so they are filled as each document arrives.
    Frame().Execute(cmd::kPaneDocumentList);
    Frame().Execute(cmd::kPaneDocuments);
    Settle();
    const QStringList files{kTestFiles + "CT_small.dcm", kTestFiles + "MR_small.dcm", kTestFiles + "JPEG2000.dcm"};
    QStringList names;
    for (const QString& path : files) {
        ASSERT_NE(app->OpenDocumentFile(path), nullptr) << path.toStdString();
        // Names come from pydicom in opening order, giving the expected order of both lists.
        names << PydicomPatientName(path);
    }
    Settle();
    auto* documents = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneDocuments));
    auto* list = qobject_cast<QTreeWidget*>(Frame().PaneWindow(cmd::kPaneDocumentList));
    ASSERT_TRUE(documents && list);
    // The Documents pane lists the patient names in the order the files were opened.
    EXPECT_EQ(Texts(documents), names);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Column 0 numbers the documents from 1, and column 1 shows the patient name.
        EXPECT_EQ(list->topLevelItem(i)->text(0), QString::number(i + 1));
        EXPECT_EQ(list->topLevelItem(i)->text(1), names[i]);
    }

    // B activated by a click in the Documents pane: nothing moves, nothing stays selected.
    documents->setCurrentRow(1);
    Settle();
    EXPECT_EQ(Frame().GetActiveDocument()->GetTitle(), QStringLiteral("MR_small.dcm"));
    EXPECT_EQ(Texts(documents), names);
    EXPECT_TRUE(documents->selectedItems().isEmpty());

    // B closed: A and C keep their order.
    Frame().Execute(cmd::kFileClose);
    Settle();
    // The two remaining documents keep their original relative order.
    EXPECT_EQ(Texts(documents), (QStringList{names[0], names[2]}));
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(1), names[2]);
}

TEST_F(Shell, ThumbnailsAndFrameCombosMoveTheCurrentFrame)
{
    QTemporaryDir empty;
    // rtdose.dcm is a multi-frame file, which gives more than one thumbnail.
    ASSERT_TRUE(Start({kTestFiles + "rtdose.dcm"}, empty.path()));
    Settle();
    COrlinDICOMDoc* document = Frame().GetActiveDocument();
    ASSERT_NE(document, nullptr);
    const int frames = int(document->GetSeries().GetFrameCount());
    // At least six frames are needed so that frame index 4 exists.
    ASSERT_GT(frames, 5);
    Frame().Execute(cmd::kPaneThumbnails);
    Settle();
    auto* thumbnails = qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails));
    ASSERT_NE(thumbnails, nullptr);
    ASSERT_EQ(thumbnails->count(), frames);
    // The last thumbnail caption carries the frame count, because captions start at 1.
    EXPECT_EQ(thumbnails->item(frames - 1)->text(), QStringLiteral("Frame: %1").arg(frames));
    QComboBox* combo = Frame().FrameCombo(false);
    // The combo's enabled state is refreshed only by this call.
    Frame().UpdateCommandStates();
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->count(), frames);
    EXPECT_EQ(combo->currentIndex(), 0);

    // The click goes to the fifth thumbnail's centre on the viewport, as a mouse would. The
    // current frame is 0-based, so it becomes 4.
    const QRect cell = thumbnails->visualItemRect(thumbnails->item(4));
    QTest::mouseClick(thumbnails->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    Settle();
    EXPECT_EQ(document->GetSeries().GetCurrentFrame(), 4u);
    EXPECT_EQ(combo->currentIndex(), 4);
    // Both frame combos follow the thumbnail click.
    EXPECT_EQ(Frame().FrameCombo(true)->currentIndex(), 4);

    combo->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand.
    emit combo->activated(2);
    EXPECT_EQ(document->GetSeries().GetCurrentFrame(), 2u);
    EXPECT_EQ(Frame().FrameCombo(true)->currentIndex(), 2);
}

TEST_F(Shell, RecentFilesReopenAndForgetWhatNoLongerOpens)
{
    QTemporaryDir folder;
    // Copies with their own names make the two titles and recent entries easy to tell apart.
    ASSERT_TRUE(QFile::copy(kTestFiles + "CT_small.dcm", folder.path() + "/a.dcm"));
    ASSERT_TRUE(QFile::copy(kTestFiles + "MR_small.dcm", folder.path() + "/b.dcm"));
    ASSERT_TRUE(Start({folder.path() + "/a.dcm"}, folder.path()));
    ASSERT_NE(app->OpenDocumentFile(folder.path() + "/b.dcm"), nullptr);
    // The most recent file comes first.
    EXPECT_EQ(app->RecentFiles(), (QStringList{folder.path() + "/b.dcm", folder.path() + "/a.dcm"}));

    auto* recent = Frame().findChild<QMenu*>(QStringLiteral("recentFiles"));
    ASSERT_NE(recent, nullptr);
    // The menu is filled when it is about to show, so the signal is emitted before its actions are
    // looked up.
    emit recent->aboutToShow();
    auto* second = recent->findChild<QAction*>(QStringLiteral("cmd57617"));
    ASSERT_NE(second, nullptr);
    // cmd57617 is the entry for the second path of RecentFiles. Here that is a.dcm, from the list
    // [b, a].
    second->trigger();
    // Reopening makes a third document, even though a.dcm is already open.
    ASSERT_EQ(app->Documents().size(), 3u);
    EXPECT_EQ(Frame().GetActiveDocument()->GetTitle(), QStringLiteral("a.dcm"));
    // The reopened file moves to the front, so the list is now [a, b].
    EXPECT_EQ(app->RecentFiles().front(), folder.path() + "/a.dcm");

    ASSERT_TRUE(QFile::remove(folder.path() + "/b.dcm"));
    emit recent->aboutToShow();
    // After the refill, cmd57617 is the entry for b.dcm, the second path of [a, b], which no
    // longer exists.
    recent->findChild<QAction*>(QStringLiteral("cmd57617"))->trigger();
    // The failure gets message 33797, the same one a failed File Open shows.
    EXPECT_EQ(messages.Ids(), std::vector<int>{33797});
    // The file that did not open is dropped from the list, and no document is added.
    EXPECT_EQ(app->RecentFiles(), QStringList{folder.path() + "/a.dcm"});
    EXPECT_EQ(app->Documents().size(), 3u);
}

TEST_F(Shell, MeasurementToolsBringTheAnnotationsPaneForwardUnlessItIsClosed)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    QDockWidget* annotations = Frame().Pane(cmd::kPaneAnnotations);
    QDockWidget* dicomdir = Frame().Pane(cmd::kPaneDicomdir);
    // Both panes go into one tab group.
    Frame().tabifyDockWidget(dicomdir, annotations);
    // Raising the DICOMDIR pane makes its tab the shown one.
    dicomdir->raise();
    Settle();
    // The shown tab of the group the two panes share.
    const auto shownTab = [&]() -> QString {
        for (QTabBar* bar : Frame().findChildren<QTabBar*>()) {
            QStringList titles;
            for (int i = 0; i < bar->count(); ++i)
                titles << bar->tabText(i);
            if (titles.contains(QStringLiteral("Annotations")) && titles.contains(QStringLiteral("DICOMDIR")))
                return bar->tabText(bar->currentIndex());
        }
        return QString();
    };
    ASSERT_EQ(shownTab(), QStringLiteral("DICOMDIR"));
    // A measurement tool brings the Annotations tab forward.
    Frame().Action(cmd::kToolDistance)->trigger();
    Settle();
    EXPECT_EQ(shownTab(), QStringLiteral("Annotations"));

    dicomdir->raise();
    // Once the pane is closed, a measurement tool must not reopen it.
    annotations->close();
    Settle();
    Frame().Action(cmd::kToolAngle)->trigger();
    Settle();
    EXPECT_TRUE(annotations->isHidden());
    // The tool is still chosen: the tool mode becomes 14.
    EXPECT_EQ(app->AppState().toolMode, 14);
    // Other tools leave the panes alone.
    annotations->show();
    dicomdir->raise();
    Settle();
    Frame().Action(cmd::kToolPan)->trigger();
    Settle();
    EXPECT_EQ(shownTab(), QStringLiteral("DICOMDIR"));
}

TEST_F(Shell, DicomdirWrittenForAFolderListsItsFilesForPydicom)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    // A folder without images gives -2, and no DICOMDIR is written.
    EXPECT_EQ(app->CreateDicomdirForFolder(empty.path()), -2);
    EXPECT_FALSE(QFile::exists(empty.path() + "/DICOMDIR"));

    // Subfolders count too.
    QTemporaryDir folder;
    // The file set's images, laid out in subfolders.
    ASSERT_TRUE(dicomdirfixture::CopyFileSetImages(folder.path()));
    // 1 means a DICOMDIR was written for the folder.
    ASSERT_EQ(app->CreateDicomdirForFolder(folder.path()), 1);
    const QStringList ours = dicomdirtree::PydicomFlatten(folder.path() + "/DICOMDIR");
    const QStringList reference = dicomdirtree::PydicomFlatten(dicomdirfixture::kFileSet + "DICOMDIR");
    ASSERT_FALSE(reference.isEmpty());
    // Only lines starting with "I " are compared. Both lists are sorted, so record order and all
    // other lines do not matter.
    QStringList oursImages = ours.filter(QRegularExpression(QStringLiteral("^I ")));
    QStringList referenceImages = reference.filter(QRegularExpression(QStringLiteral("^I ")));
    oursImages.sort();
    referenceImages.sort();
    EXPECT_EQ(oursImages, referenceImages);
}

TEST_F(Shell, SeveralChosenFilesOpenBeforeTheBrowserOfAChosenDicomdir)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    size_t documentsWhenBrowsed = 0;
    // Records how many documents were already open when the browser came up.
    onBrowser = [&](MCDlgOpenDicomdir&) { documentsWhenBrowsed = app->Documents().size(); };
    FileChooserResult chosen;
    chosen.accepted = true;
    // The DICOMDIR is chosen between two plain files.
    chosen.paths = {kTestFiles + "CT_small.dcm", disc.path() + "/DICOMDIR", kTestFiles + "MR_small.dcm"};
    chooser.answers.push_back(chosen);
    Frame().Execute(cmd::kFileOpen);
    Settle();
    ASSERT_EQ(chooser.requests.size(), 1u);
    // The chooser was asked once, for several files.
    EXPECT_EQ(chooser.requests[0].kind, FileChooserRequest::OpenFiles);
    EXPECT_EQ(browsers, 1);
    // Both plain files, including the one chosen after the DICOMDIR, were open before the browser
    // ran.
    EXPECT_EQ(documentsWhenBrowsed, 2u);
    // The browser opened nothing, so only the two files remain.
    EXPECT_EQ(app->Documents().size(), 2u);
    // The last folder is the one of the last path handled.
    EXPECT_EQ(app->GetLastFolder(), QFileInfo(kTestFiles + "MR_small.dcm").path());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Shell, LayoutFileGivesTheStartLayoutShortcutsAndTheFirstFullScreen)
{
    QTemporaryDir folder;
    // Two layouts made by a frame: one without the Zoom bar and the Navigation pane, one with
    // only the Panes bar.
    ASSERT_TRUE(Start({}, folder.path()));
    // toolbar147 is the Zoom bar in this layout.
    Frame().findChild<QToolBar*>(QStringLiteral("toolbar147"))->hide();
    Frame().Pane(cmd::kPaneNavigation)->close();
    Settle();
    // The state is saved while the frame still exists, so it can be written into the layout file
    // after the application is gone.
    const QByteArray normal = Frame().saveState();
    for (QToolBar* bar : Frame().findChildren<QToolBar*>())
        bar->setVisible(bar->objectName() == QStringLiteral("toolbar663"));
    Settle();
    const QByteArray full = Frame().saveState();
    // The first application must be gone before a second one reads the layout file.
    app.reset();

    QFile layout(folder.path() + "/config02.xml");
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    // The layout file holds both base64 states and a shortcut table. In the table one command gets
    // F11 twice, and another gets Ctrl+Z and Alt+Backspace.
    layout.write("<Settings><NormalLayout><CommandBars>" + normal.toBase64()
                 + "</CommandBars><Shortcuts><Shortcut Command=\"33460\" Keys=\"F11\"/><Shortcut Command=\"33460\" "
                   "Keys=\"F11\"/><Shortcut Command=\"57643\" Keys=\"Ctrl+Z\"/><Shortcut Command=\"57643\" "
                   "Keys=\"Alt+Backspace\"/></Shortcuts>"
                   "</NormalLayout><FullScreenLayout><CommandBars>"
                 + full.toBase64() + "</CommandBars></FullScreenLayout></Settings>");
    layout.close();

    app = std::make_unique<COrlinDICOMApp>();
    // The layout path must be set before InitInstance, which applies the file while building the
    // window.
    app->SetLayoutFilePath(layout.fileName());
    ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
    Settle();
    // The start layout is the saved one: the Zoom bar hidden, the Main bar shown and Navigation
    // closed.
    EXPECT_FALSE(Frame().findChild<QToolBar*>(QStringLiteral("toolbar147"))->isVisible());
    EXPECT_TRUE(Frame().findChild<QToolBar*>(QStringLiteral("toolbar128"))->isVisible());
    EXPECT_TRUE(Frame().Pane(cmd::kPaneNavigation)->isHidden());
    EXPECT_EQ(Frame().Action(cmd::kFullScreen)->shortcut(), QKeySequence(Qt::Key_F11));
    // The same keys twice make one shortcut (two would be ambiguous); two keys of one command both hold.
    EXPECT_EQ(Frame().Action(cmd::kFullScreen)->shortcuts().size(), 1);
    EXPECT_EQ(Frame().Action(cmd::kUndo)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Z")), QKeySequence(QStringLiteral("Alt+Backspace"))}));
    // Shortcuts the file does not name are gone with the table they replace.
    EXPECT_TRUE(Frame().Action(cmd::kEditWindow)->shortcut().isEmpty());
    // Menus show the keys an action has, never a key written into its text.
    EXPECT_TRUE(Frame().Action(cmd::kFileOpen)->shortcut().isEmpty());
    // The menu text carries no key text after it, since File Open has no shortcut.
    EXPECT_EQ(Frame().Action(cmd::kFileOpen)->text(), QStringLiteral("&Open File..."));

    // The first switch to full screen takes the file's full-screen layout.
    Frame().Action(cmd::kFullScreen)->trigger();
    Settle();
    // The command bars (a pane's own tool row is part of its pane).
    for (QToolBar* bar : Frame().findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(bar->isVisible(), bar->objectName() == QStringLiteral("toolbar663")) << bar->objectName().toStdString();
    // Leaving full screen brings back the file's normal layout, and the shortcut stays.
    Frame().Action(cmd::kFullScreen)->trigger();
    Settle();
    EXPECT_FALSE(Frame().findChild<QToolBar*>(QStringLiteral("toolbar147"))->isVisible());
    EXPECT_TRUE(Frame().findChild<QToolBar*>(QStringLiteral("toolbar128"))->isVisible());
    EXPECT_EQ(Frame().Action(cmd::kFullScreen)->shortcut(), QKeySequence(Qt::Key_F11));
}

TEST_F(Shell, CloseOthersKeepsTheActiveWindowAndCloseAllLeavesNone)
{
    QTemporaryDir empty;
    ASSERT_TRUE(Start({}, empty.path()));
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "JPEG2000.dcm"})
        ASSERT_NE(app->OpenDocumentFile(kTestFiles + name), nullptr);
    // The middle document, MR_small.dcm, is made active.
    Frame().MdiArea()->setActiveSubWindow(Frame().ChildWindowOf(app->Documents()[1]));
    Settle();
    // Close Others is enabled only after this refresh, with several documents open.
    Frame().UpdateCommandStates();
    ASSERT_TRUE(Frame().Action(cmd::kCloseOthers)->isEnabled());
    Frame().Action(cmd::kCloseOthers)->trigger();
    Settle();
    // Only the active document remains.
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(app->Documents().front()->GetTitle(), QStringLiteral("MR_small.dcm"));

    ASSERT_NE(app->OpenDocumentFile(kTestFiles + "CT_small.dcm"), nullptr);
    // The menus follow the load's end once the window handles its events, as a user's next click does.
    Settle();
    // Close All closes every document, leaving no child window and no active document.
    Frame().Action(cmd::kCloseAll)->trigger();
    Settle();
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_TRUE(Frame().MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(Frame().GetActiveDocument(), nullptr);
}
