// The pieces reached through the real main window: commands by id open their dialogs, the panes
// follow the active document, the presets drop-down and the browser's copy reach their effect.
#include "common/PdfPrinter.h"
#include "common/EventLoop.h"
#include "common/DicomDirFixture.h"
#include "common/FakeFileChooser.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PrintSupportLeaks.h"
#include "common/RecordingMessages.h"
#include "dicom/CDicomHeader.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/COrlinDICOMDoc.h"
#include "elements/ui/MCDlgListTags.h"
#include "platform/CSettingsStore.h"
#include "printing/MCDocumentPrintSource.h"
#include "printing/ui/MCAppPrinter.h"
#include "printing/ui/MCDlgPrintPreview.h"
#include "printing/ui/PrintCommands.h"
#include "services/MCWindowPresets.h"
#include "shell/AppCommands.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCAnnotationsPane.h"
#include "shell/ui/MCColorSchemePane.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCDlgWindowList.h"
#include "shell/ui/MCLevelWindowPane.h"
#include "shell/ui/MCPPSystemInfo.h"
#include "shell/ui/MCTreeDicomDir.h"
#include "processing/ProcessingCommands.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/MCDlgNavigation.h"
#include "view/ui/MCDlgTilesLayout.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace
{
// Drives the real application through its main frame and checks that commands, panes, menus and
// the DICOMDIR browser reach their effect. The fixture builds a COrlinDICOMApp on a temporary
// folder and an in-memory settings store, alongside a recording message sink, a fake file chooser
// and a scoped printer. Commands are reached either by the action named "cmd" plus the id or
// through Frame().Execute, and each step is followed by Settle() before anything is checked.
// Outside figures come from a python3 child process that reads pydicom's test files or
// /proc/meminfo, and the tests compare the application's output against them.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Runs python3 -c with the program, so the first entry of arguments is sys.argv[1]; only trimmed
// stdout is returned and stderr is dropped, so any failure shows up as an empty or short string,
// which is why callers assert non-empty first.
QString Python(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), program} + arguments);
    // The exit status and whether the wait timed out are not checked; whatever was printed within
    // patience::kProcessMs is taken.
    process.waitForFinished(patience::kProcessMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The app is created in SetUp and reset in TearDown, so it exists only while the folder, store,
// chooser and printer members it was given are alive.
class Wiring : public testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp returns from SetUp, so without a folder the app is never made.
        ASSERT_TRUE(folder.isValid());
        app = std::make_unique<COrlinDICOMApp>();
        // The runner hands only the DICOMDIR browser to onBrowser and gives 0 back for every
        // dialog, including that one.
        app->SetModalRunner([this](QDialog& dialog) {
            if (auto* browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog))
                onBrowser(*browser);
            return 0;
        });
        // The store stays owned by the fixture; only its raw pointer goes to the app, which is why
        // app must be reset before the members are destroyed.
        ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
    }
    void TearDown() override
    {
        // Dropping the app first takes its frame and documents down while the store and folder
        // still exist; Settle then lets the events that causes run before the members go.
        app.reset();
        Settle();
    }
    // Dereferences without a check; valid only after InitInstance succeeded in SetUp.
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    // Returns null when the file cannot be opened, and callers assert on that; the new document
    // becomes the active one.
    COrlinDICOMDoc* Open(const QString& name)
    {
        COrlinDICOMDoc* document = app->OpenDocumentFile(kTestFiles + name);
        Settle();
        return document;
    }
    // Triggers the command's action and returns the class of the modal dialog it brought up
    // (empty when none came), after `look` saw it.
    QString Dialog(int id, std::function<void(QDialog*)> look = {})
    {
        // For a command id of 42 the action looked for is named "cmd42".
        QAction* action = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
        if (action == nullptr)
            return QStringLiteral("no action");
        // Enabled states are refreshed first, otherwise a state computed before the last Open
        // could be read.
        Frame().UpdateCommandStates();
        // "no action" and "disabled" can never equal a class name, so a failed EXPECT_EQ shows why
        // no dialog came.
        if (!action->isEnabled())
            return QStringLiteral("disabled");
        // Shared with the watcher, which may outlive this call when no dialog came.
        auto shown = std::make_shared<QString>();
        modal::OnNext([shown, look](QDialog* dialog) {
            *shown = QString::fromLatin1(dialog->metaObject()->className());
            if (look)
                look(dialog);
            // Rejecting closes each dialog as cancelled, so none stays open after the check.
            dialog->reject();
        });
        action->trigger();
        Settle();
        // Still empty when the command brought up no dialog.
        return *shown;
    }

    // Passed to InitInstance as the app's folder and also holds the PDF written by the print test.
    QTemporaryDir folder;
    // Records message boxes; the commands test expects none.
    RecordingMessages messages;
    // Answers file choosers with the path given to Accept and keeps each request for inspection.
    FakeFileChooser chooser;
    ScopedAppPrinter appPrinter;
    // Declared after appPrinter so it binds to the printer of an already constructed member.
    MCAppPrinter& printer = appPrinter.printer;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    // Replaced by a test before the browser opens; a lambda capturing test locals by reference is
    // fine because it runs inside the call that opens the browser.
    std::function<void(MCDlgOpenDicomdir&)> onBrowser = [](MCDlgOpenDicomdir&) {};
};
} // namespace

TEST_F(Wiring, CommandsOpenTheirDialogs)
{
    ASSERT_NE(Open(QStringLiteral("CT_small.dcm")), nullptr);
    // A multi-frame image last: the cine commands need frames.
    COrlinDICOMDoc* frames = Open(QStringLiteral("SC_rgb_rle_2frame.dcm"));
    ASSERT_NE(frames, nullptr);
    // The cine options command needs the active document to have frames; this checks the file
    // really has more than one.
    ASSERT_GT(frames->GetSeries().GetFrameCount(), 1u);
    struct Case
    {
        int id;
        const char* dialog;
    };
    // Window list and more windows are two ids that lead to the same dialog class.
    const Case cases[] = {
        {cmd::kWindowPresets, "MCDlgWindowPresets"},
        {cmd::kGeneralOptions, "MCGeneralOptionsSheet"},
        {cmd::kAppAbout, "CAboutDlg"},
        {MCAppCommands::kCmdDefaultAnnotations, "MCDlgCustomizeInfo"},
        {cmd::kWindowList, "MCDlgWindowList"},
        {cmd::kMoreWindows, "MCDlgWindowList"},
        {cmd::kCineOptions, "MCDlgCineOptions"},
        {cmd::kFilePrintPreview, "MCDlgPrintPreview"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dialog(c.id), QString::fromLatin1(c.dialog)) << c.id;
    // The presets dialog is also the level/window pane's own button.
    Frame().Execute(cmd::kPaneLevelWindow);
    Settle();
    auto* pane = qobject_cast<MCLevelWindowPane*>(Frame().PaneWindow(cmd::kPaneLevelWindow));
    ASSERT_NE(pane, nullptr);
    QString shown;
    // A local watcher is used because the signal is emitted directly rather than through an
    // action.
    modal::OnNext([&](QDialog* dialog) {
        shown = QString::fromLatin1(dialog->metaObject()->className());
        dialog->reject();
    });
    emit pane->mainFrameCommand(MCLevelWindowPane::kCmdWindowPresets);
    Settle();
    EXPECT_EQ(shown, QStringLiteral("MCDlgWindowPresets"));
    // Checked after all cases, so no command above may have shown a message box.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Wiring, DocumentDialogsOfASeriesFromADisc)
{
    QTemporaryDir disc;
    // The file set is copied into a temporary folder first, so the document is opened from a
    // writable copy.
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc.path()));
    COrlinDICOMDoc* document = app->OpenFirstSeries(disc.path() + "/DICOMDIR");
    Settle();
    ASSERT_NE(document, nullptr);
    struct Case
    {
        int id;
        const char* dialog;
    };
    const Case cases[] = {
        {cmd::kViewDicomdir, "MCDlgViewDicomDir"},
        {cmd::kWindowList, "MCDlgWindowList"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dialog(c.id), QString::fromLatin1(c.dialog)) << c.id;
    // The browser left the document as it was.
    EXPECT_EQ(Frame().GetActiveDocument(), document);
}

TEST_F(Wiring, SystemInfoShowsItsPage)
{
    QString text;
    QString name;
    // Dialog's return value is ignored; the sheet is identified by its object name instead.
    Dialog(cmd::kSystemInfo, [&](QDialog* dialog) {
        name = dialog->objectName();
        if (auto* page = dialog->findChild<MCPPSystemInfo*>())
            text = page->GetEdit()->toPlainText();
    });
    EXPECT_EQ(name, QStringLiteral("sheetSystemInfo"));
    // The page's memory line agrees with the kernel's own figure.
    const QString megabytes = Python(QStringLiteral("for l in open('/proc/meminfo'):\n"
                                                    "    if l.startswith('MemTotal:'):\n"
                                                    "        print(int(l.split()[1]) // 1024); break\n"),
                                     {});
    ASSERT_FALSE(megabytes.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("Total size of physical memory=%1M").arg(megabytes))) << text.toStdString();
}

TEST_F(Wiring, CtrlHListsTheElementsOfTheCurrentFile)
{
    ASSERT_NE(Open(QStringLiteral("CT_small.dcm")), nullptr);
    // Checks the key binding itself, while the dialog below is opened through the action.
    EXPECT_EQ(Frame().Action(cmd::kViewFileHeader)->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    QString title;
    QString patient;
    EXPECT_EQ(Dialog(cmd::kViewFileHeader,
                     [&](QDialog* dialog) {
                         title = dialog->windowTitle();
                         // The patient name is read only if the dialog is an MCDlgListTags with a
                         // data set; otherwise it stays empty and the comparison below fails.
                         if (auto* list = qobject_cast<MCDlgListTags*>(dialog))
                             if (const CDicomHeader* header = list->GetDataSet())
                                 patient = header->GetPatientName();
                     }),
              QStringLiteral("MCDlgListTags"));
    EXPECT_TRUE(title.contains(QStringLiteral("CT_small.dcm"))) << title.toStdString();
    const QString expected = Python(QStringLiteral("import sys, pydicom\n"
                                                   "print(str(pydicom.dcmread(sys.argv[1]).PatientName))\n"),
                                    {kTestFiles + "CT_small.dcm"});
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(patient, expected);
}

TEST_F(Wiring, LevelWindowAndColourPanesFollowTheActiveDocument)
{
    COrlinDICOMDoc* ct = Open(QStringLiteral("CT_small.dcm"));
    ASSERT_NE(ct, nullptr);
    Frame().Execute(cmd::kPaneLevelWindow);
    Frame().Execute(cmd::kPaneColorScheme);
    Frame().Execute(cmd::kPaneAnnotations);
    Settle();
    auto* levelWindow = qobject_cast<MCLevelWindowPane*>(Frame().PaneWindow(cmd::kPaneLevelWindow));
    auto* colours = qobject_cast<MCColorSchemePane*>(Frame().PaneWindow(cmd::kPaneColorScheme));
    ASSERT_NE(levelWindow, nullptr);
    ASSERT_NE(colours, nullptr);
    // The annotations pane is expected to be an MCDlgFont window.
    ASSERT_NE(qobject_cast<MCDlgFont*>(Frame().PaneWindow(cmd::kPaneAnnotations)), nullptr);
    EXPECT_EQ(levelWindow->Document(), ct);
    EXPECT_EQ(colours->Document(), ct);
    EXPECT_EQ(levelWindow->Centre(), ct->GetWindowCenter());
    EXPECT_EQ(levelWindow->Width(), ct->GetWindowWidth());

    // Opening a second file makes it active, and both panes must switch to it without further
    // commands.
    COrlinDICOMDoc* mr = Open(QStringLiteral("MR_small.dcm"));
    ASSERT_NE(mr, nullptr);
    EXPECT_EQ(levelWindow->Document(), mr);
    EXPECT_EQ(colours->Document(), mr);

    // Typing a centre in the pane changes the document's window.
    auto* centre = levelWindow->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
    ASSERT_NE(centre, nullptr);
    // Any offset works as long as it moves the value; a centre of 40 becomes 77.
    const int wanted = mr->GetWindowCenter() + 37;
    centre->setValue(wanted);
    Settle();
    // The document follows the spin box after Settle, and the pane reports the same value.
    EXPECT_EQ(mr->GetWindowCenter(), wanted);
    EXPECT_EQ(levelWindow->Centre(), wanted);

    // Closing every document leaves the panes without one.
    Frame().Execute(cmd::kCloseAll);
    Settle();
    EXPECT_EQ(levelWindow->Document(), nullptr);
    EXPECT_EQ(colours->Document(), nullptr);
}

TEST_F(Wiring, PresetFromTheCommandBarListSetsTheWindow)
{
    COrlinDICOMDoc* ct = Open(QStringLiteral("CT_small.dcm"));
    ASSERT_NE(ct, nullptr);
    auto* menu = Frame().findChild<QMenu*>(QStringLiteral("commandBarPresets"));
    ASSERT_NE(menu, nullptr);
    // The menu is filled when it is about to show, so the signal is emitted before looking for its
    // entries.
    emit menu->aboutToShow();
    const MCWindowPresetList& presets = GetWindowPresets();
    ASSERT_GT(presets.Count(), 1);
    // The last preset is chosen; with 5 presets the entry looked for is named
    // cmd(kWindowPresetFirst + 4).
    const int index = presets.Count() - 1;
    QAction* entry = menu->findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::kWindowPresetFirst + index));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    Settle();
    EXPECT_EQ(ct->GetWindowCenter(), presets.At(index)->level);
    EXPECT_EQ(ct->GetWindowWidth(), presets.At(index)->width);
    // The same preset by its command id from the router.
    ASSERT_TRUE(Frame().Execute(cmd::kWindowPresetFirst));
    EXPECT_EQ(ct->GetWindowCenter(), presets.At(0)->level);
    EXPECT_EQ(ct->GetWindowWidth(), presets.At(0)->width);
}

TEST_F(Wiring, PrintPreviewOpensAndPrintsTheAnnotatedFrame)
{
    ASSERT_NE(Open(QStringLiteral("CT_small.dcm")), nullptr);
    // Preview and job on the same paper: the PDF printer's.
    const QString pdf = folder.filePath(QStringLiteral("ct.pdf"));
    // Selecting the PDF printer before the preview makes the preview paginate on the same paper
    // the job uses.
    ASSERT_TRUE(printer.SelectPrinter(QStringLiteral("PDF file"), pdf));
    QString pages;
    EXPECT_EQ(Dialog(cmd::kFilePrintPreview,
                     [&](QDialog* dialog) {
                         if (auto* preview = qobject_cast<MCDlgPrintPreview*>(dialog))
                             pages = preview->PageText();
                     }),
              QStringLiteral("MCDlgPrintPreview"));
    // The element table of the file needs more than one page, and the frame one more.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^1/(\\d+)$")).match(pages);
    ASSERT_TRUE(m.hasMatch()) << pages.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 2);
    // The same job on the PDF printer prints a file with pages.
    chooser.Accept(pdf);
    PrintDocument(Frame().GetActiveDocument(), QStringLiteral("PDF file"));
    EXPECT_GE(PdfPages(pdf), 2);

    // The printed frame is the annotated one: the yellow corner texts are on it, not on the
    // plain display picture.
    const auto yellow = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80 ? 1 : 0;
            }
        return n;
    };
    COrlinDICOMDoc* document = Frame().GetActiveDocument();
    MCDocumentPrintSource source(document);
    const QImage printed = source.RenderFrame(0);
    ASSERT_FALSE(printed.isNull());
    MCFrameState* state = document->GetSeries().GetFrameState(0);
    // The display bitmap must exist, otherwise the zero count below would prove nothing.
    ASSERT_TRUE(state && state->GetLayer() && state->GetLayer()->HasDisplayBitmap());
    EXPECT_EQ(yellow(state->GetLayer()->DisplayBitmap()), 0);
    // More than 20 such pixels on the printed frame, against none on the display bitmap, shows the
    // corner texts are drawn only into the print.
    EXPECT_GT(yellow(printed), 20);
}

TEST_F(Wiring, BrowserCopiesASeriesToAFolderWithItsDicomdir)
{
    QTemporaryDir disc;
    QTemporaryDir destination;
    ASSERT_TRUE(dicomdirfixture::CopyTree(dicomdirfixture::kFileSet, disc.path()));
    chooser.Accept(destination.path());
    bool clicked = false;
    // An ASSERT inside this lambda returns only from the lambda, so clicked records whether every
    // step was reached.
    onBrowser = [&](MCDlgOpenDicomdir& browser) {
        // Selects the first series of the first study of the first patient.
        ASSERT_TRUE(browser.SelectItem(MCDicomDirItem{MCDicomDirItem::kSeries, 0, 0, 0, 0}));
        Settle();
        auto* copy = browser.findChild<QPushButton*>(QStringLiteral("ctl1617"));
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(copy->isEnabled());
        // The copy asks the chooser for a folder and gets destination.
        copy->click();
        clicked = true;
    };
    app->OpenDicomdirFile(disc.path() + "/DICOMDIR");
    Settle();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(QFileInfo::exists(destination.path() + "/DICOMDIR"));
    // pydicom reads the written disc: one patient, one series, as many images as the source series.
    const QString counts = Python(
        QStringLiteral("import sys\nfrom pydicom.fileset import FileSet\n"
                       "def n(d):\n"
                       "    fs = FileSet(d); s = fs._tree.children[0].children[0].children[0]\n"
                       "    return '%d %d' % (len(fs._tree.children), len(s.children))\n"
                       "print(n(sys.argv[1]))\n"
                       "print(n(sys.argv[2]).split()[1])\n"),
        {destination.path() + "/DICOMDIR", disc.path() + "/DICOMDIR"});
    const QStringList lines = counts.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << counts.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("1 ") + lines[1]);
}

TEST_F(Wiring, OpenDicomdirOffersTheNamesDiscsShowOnLinux)
{
    Frame().Execute(cmd::kOpenDicomdir);
    Settle();
    ASSERT_FALSE(chooser.requests.empty());
    const QStringList filters = chooser.requests.back().filters;
    ASSERT_FALSE(filters.isEmpty());
    const QString filter = filters.front();
    // Takes the patterns between the first "(" and the next ")" and splits them on spaces.
    const QStringList patterns =
        filter.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto matches = [&](const QString& name) {
        for (const QString& pattern : patterns)
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
                return true;
        return false;
    };
    for (const char* name : {"DICOMDIR", "dicomdir", "DICOMDIR;1", "dicomdir;1", "DicomDir"})
        EXPECT_TRUE(matches(QString::fromLatin1(name))) << name;
    for (const char* name : {"DICOMDIR.bak", "image.dcm"})
        EXPECT_FALSE(matches(QString::fromLatin1(name))) << name;
}

// The Process menu reaches the image commands: Invert maps every value p to m + M - p of the
// frame's range and Undo gives the frame back.
TEST_F(Wiring, ProcessMenuInvertsTheFrameAndUndoRestoresIt)
{
    COrlinDICOMDoc* ct = Open(QStringLiteral("CT_small.dcm"));
    ASSERT_NE(ct, nullptr);
    MCImage* before = ct->GetCurrentFrameState()->GetLayer()->GetImage();
    ASSERT_NE(before, nullptr);
    // The two-byte decoding below is valid only for 16-bit pixels.
    ASSERT_EQ(before->GetBlock()->header.bitsPerPixel, 16);
    // A copy, so it survives the image being replaced by the invert.
    const PixelVector original = before->GetBlock()->pixels;
    const std::int32_t low = before->GetBlock()->header.minValue;
    const std::int32_t high = before->GetBlock()->header.maxValue;
    const bool isSigned = before->GetBlock()->header.isSigned != 0;
    auto value = [isSigned](const PixelVector& bytes, std::size_t i) {
        // Pixels are read as little-endian words: bytes 0x18 then 0xFC give 0xFC18, that is -1000
        // when signed and 64536 otherwise.
        const auto word = std::uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return isSigned ? std::int32_t(std::int16_t(word)) : std::int32_t(word);
    };

    QAction* invert = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(ProcCmd::kInvert));
    ASSERT_NE(invert, nullptr);
    Frame().UpdateCommandStates();
    ASSERT_TRUE(invert->isEnabled());
    invert->trigger();
    Settle();
    const MCImage* after = ct->GetCurrentFrameState()->GetLayer()->GetImage();
    ASSERT_NE(after, nullptr);
    const PixelVector& inverted = after->GetBlock()->pixels;
    ASSERT_EQ(inverted.size(), original.size());
    // The pixel count is half the byte count; with a range of -1000 to 2000 a pixel of 0 must
    // become 1000.
    for (std::size_t i = 0; i < original.size() / 2; ++i)
        ASSERT_EQ(value(inverted, i), low + high - value(original, i)) << i;

    Frame().Execute(cmd::kUndo);
    Settle();
    // Undo must bring back the original bytes exactly, compared as a whole vector.
    EXPECT_EQ(ct->GetCurrentFrameState()->GetLayer()->GetImage()->GetBlock()->pixels, original);
}

// The navigation and tiles-layout panes get their windows; "all images" puts the active child
// window into tile mode with the all-images layout.
TEST_F(Wiring, NavigationAndTilesLayoutPanesReachTheView)
{
    COrlinDICOMDoc* ct = Open(QStringLiteral("CT_small.dcm"));
    ASSERT_NE(ct, nullptr);
    Frame().Execute(cmd::kPaneNavigation);
    Frame().Execute(cmd::kPaneTilesLayout);
    Settle();
    ASSERT_NE(qobject_cast<MCDlgNavigation*>(Frame().PaneWindow(cmd::kPaneNavigation)), nullptr);
    auto* tiles = qobject_cast<MCDlgTilesLayout*>(Frame().PaneWindow(cmd::kPaneTilesLayout));
    ASSERT_NE(tiles, nullptr);
    // The active MDI subwindow is expected to be the CChildFrame of the one opened file.
    auto* child = qobject_cast<CChildFrame*>(Frame().findChild<QMdiArea*>()->activeSubWindow());
    ASSERT_NE(child, nullptr);
    // The effect is checked on the child window rather than on the pane, after Settle.
    tiles->ChoosePreset(MCDlgTilesLayout::kAllImages);
    Settle();
    EXPECT_EQ(child->GetDisplayMode(), 1);
    EXPECT_EQ(child->GetViewTileLayoutIndex(), 2);
}
