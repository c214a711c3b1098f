// Windows driven as a user drives them, through input to their top-level windows: the study
// preview's header list, the DICOMDIR browser's buttons and element list, the in-place editors of
// the detail lines, the system information text, the panes' toolbars, boxes and buttons, the save
// dialog's Favorites button, and printing with and without the print dialog.
#include "common/EventLoop.h"
#include "common/FakeFileChooser.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/PrintSupportLeaks.h"
#include "common/PdfPrinter.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/WindowInput.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomDirPatient.h"
#include "document/COrlinDICOMDoc.h"
#include "document/ui/MCSaveDialog.h"
#include "imaging/CDicomFile.h"
#include "platform/CSettingsStore.h"
#include "services/FavoriteFolders.h"
#include "services/ui/MCFavoritesButton.h"
#include "shell/AppCommands.h"
#include "shell/CommandIds.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgCustomizeInfo.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCDlgStudyPreview.h"
#include "shell/ui/MCEditControls.h"
#include "services/ui/MCEditDisabled.h"
#include "shell/ui/MCLevelWindowPane.h"
#include "shell/ui/MCPPSystemInfo.h"
#include "shell/ui/MCTreeDicomDir.h"
#include "shell/ui/MCAnnotationsPane.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCColorSchemePane.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCDlgTilesLayout.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
const QString kFileSet = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/");

using namespace windowinput;

// Records the class of every modal dialog that comes up while it lives and closes it, so that a
// double-click that opens one returns and the test can tell what it was (or that none came).
class ModalRecorder
{
public:
    ModalRecorder()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown << QString::fromLatin1(dialog->metaObject()->className());
                dialog->reject();
            }
        });
        m_timer.start();
    }
    QStringList Take()
    {
        QStringList taken = shown;
        shown.clear();
        return taken;
    }
    QStringList shown;

private:
    QTimer m_timer;
};

class Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([this](QDialog& dialog) {
            if (auto* browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog))
                onBrowser(*browser);
            return 0;
        });
        ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame(), patience::kEventMs));
    }
    void TearDown() override
    {
        app.reset();
        Settle();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }
    COrlinDICOMDoc* Open(const QString& name)
    {
        COrlinDICOMDoc* document = app->OpenDocumentFile(name.startsWith('/') ? name : kTestFiles + name);
        Settle();
        return document;
    }
    // Three grey frames of 32 x 48 pixels (values 60, 130, 200), window 128/256.
    QString ThreeFrames()
    {
        const QString path = folder.filePath(QStringLiteral("three.dcm"));
        const bool ok = pyfixture::Run(R"PY(
ds = base(32, 48, 8, 0, 'MONOCHROME2')
ds.NumberOfFrames = 3
a = np.stack([np.full((32, 48), v, dtype=np.uint8) for v in (60, 130, 200)])
ds.PixelData = a.tobytes()
ds.WindowCenter = 128
ds.WindowWidth = 256
save(ds, sys.argv[1])
)PY",
                                       {path});
        return ok ? path : QString();
    }

    QTemporaryDir folder;
    RecordingMessages messages;
    FakeFileChooser chooser;
    ScopedAppPrinter appPrinter;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
    std::function<void(MCDlgOpenDicomdir&)> onBrowser = [](MCDlgOpenDicomdir&) {};
};

QTreeWidgetItem* RowOf(QTreeWidget* list, const QString& first, const QString& second = QString())
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->text(0) == first && (second.isEmpty() || row->text(1) == second))
            return row;
    }
    return nullptr;
}

// Double-clicks the first cell of a row through the list's window.
void DoubleClickRow(QTreeWidget* list, QTreeWidgetItem* row)
{
    list->scrollToItem(row);
    QApplication::processEvents();
    const QRect place = list->visualItemRect(row);
    DoubleClick(list->viewport(), QPoint(list->header()->sectionViewportPosition(0) + 8, place.center().y()));
}
} // namespace

// The header list of the preview opens what the element list opens for the same elements: the
// items of a sequence, the bytes of OB, the numbers of US; a decimal string opens nothing.
TEST_F(Windows, StudyPreviewHeaderDrillsDownLikeTheElementList)
{
    COrlinDICOMDoc* document = Open(QStringLiteral("CT_small.dcm"));
    ASSERT_NE(document, nullptr);
    MCDlgStudyPreview preview(document, &Frame());
    ASSERT_TRUE(preview.IsValid());
    preview.resize(900, 700);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview, patience::kEventMs));
    Click(preview.Tabs(), preview.Tabs()->tabRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.HeaderList()->isVisible(); }, patience::kEventMs));

    struct Case
    {
        const char* tag;
        const char* opens;
    };
    const Case cases[] = {
        {"0010, 1002", "MCDlgSQListTag"},       // Other Patient IDs Sequence, two items
        {"0043, 1028", "MCDlgHexEditor"},       // OB
        {"0028, 0002", "MCDlgTagNumberSmall"},  // US
        {"0018, 0050", ""},                     // DS: nothing
    };
    ModalRecorder recorder;
    for (const Case& c : cases) {
        QTreeWidgetItem* row = RowOf(preview.HeaderList(), QString::fromLatin1(c.tag));
        ASSERT_NE(row, nullptr) << c.tag;
        DoubleClickRow(preview.HeaderList(), row);
        Settle();
        const QStringList opened = recorder.Take();
        EXPECT_EQ(opened.join(','), QString::fromLatin1(c.opens)) << c.tag;
    }
    EXPECT_TRUE(messages.shown.empty());
}

namespace
{
// pydicom's DICOMDIR without the image records of its first series; the other series keep theirs.
QString DicomdirWithAnEmptySeries(const QString& folder)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys, pydicom\n"
                                                       "ds = pydicom.dcmread(sys.argv[1])\n"
                                                       "records = ds.DirectoryRecordSequence\n"
                                                       "first = [r.DirectoryRecordType for r in records].index('SERIES')\n"
                                                       "end = first + 1\n"
                                                       "while records[end].DirectoryRecordType == 'IMAGE':\n"
                                                       "    end += 1\n"
                                                       "del records[first + 1:end]\n"
                                                       "ds.save_as(sys.argv[2], write_like_original=True)\n"),
                  kFileSet + "DICOMDIR", folder + "/DICOMDIR"});
    const bool done = python.waitForFinished(patience::kProcessMs) && python.exitStatus() == QProcess::NormalExit;
    return done && python.exitCode() == 0 ? folder + "/DICOMDIR" : QString();
}
} // namespace

// Copy is offered only where there is something to copy, View Header only for an image, and a
// double-click on the DICOMDIR's own elements opens only sequences.
TEST_F(Windows, DicomdirBrowserOffersOnlyWhatTheSelectionHolds)
{
    const QString path = DicomdirWithAnEmptySeries(folder.path());
    ASSERT_FALSE(path.isEmpty());
    CDicomFile file;
    ASSERT_TRUE(file.ReadDicomDir(path));
    MCDlgOpenDicomdir browser(*app, folder.path() + "/", &file, &Frame());
    ASSERT_TRUE(browser.IsUsable());
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser, patience::kEventMs));
    auto button = [&](int id) { return browser.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id)); };
    ASSERT_NE(button(1617), nullptr);
    ASSERT_NE(button(1480), nullptr);

    // The DICOMDIR's own elements: the offset of the first record (UL) opens nothing, the record
    // sequence opens its items.
    ModalRecorder recorder;
    QTreeWidgetItem* offset = RowOf(browser.ElementList(), QStringLiteral("0004"), QStringLiteral("1200"));
    QTreeWidgetItem* records = RowOf(browser.ElementList(), QStringLiteral("0004"), QStringLiteral("1220"));
    ASSERT_NE(offset, nullptr);
    ASSERT_NE(records, nullptr);
    DoubleClickRow(browser.ElementList(), offset);
    Settle();
    EXPECT_EQ(recorder.Take(), QStringList{});
    DoubleClickRow(browser.ElementList(), records);
    Settle();
    EXPECT_EQ(recorder.Take(), QStringList{QStringLiteral("MCDlgSQListTag")});

    // Every series of the model: Copy and View Header follow what it holds.
    const CDicomDir& model = browser.Model();
    int empty = 0, filled = 0;
    for (size_t p = 0; p < model.GetPatientCount(); ++p)
        for (size_t s = 0; s < model.GetPatient(p)->GetStudyCount(); ++s)
            for (size_t r = 0; r < model.GetPatient(p)->GetStudy(s)->GetSeriesCount(); ++r) {
                const size_t images = model.GetPatient(p)->GetStudy(s)->GetSeries(r)->GetImageCount();
                const MCDicomDirItem series{MCDicomDirItem::kSeries, int(p), int(s), int(r), 0};
                ASSERT_TRUE(browser.SelectItem(series));
                Settle();
                EXPECT_EQ(button(1617)->isEnabled(), images > 0) << p << s << r;
                EXPECT_FALSE(button(1480)->isEnabled()) << p << s << r;
                (images > 0 ? filled : empty) += 1;
                if (images > 0 && filled == 1) {
                    ASSERT_TRUE(browser.SelectItem(MCDicomDirItem{MCDicomDirItem::kImage, int(p), int(s), int(r), 0}));
                    Settle();
                    EXPECT_TRUE(button(1480)->isEnabled());
                    EXPECT_TRUE(button(1617)->isEnabled());
                }
            }
    EXPECT_EQ(empty, 1);
    EXPECT_GT(filled, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// The detail lines' cells are edited with the tag editor (group, element) and the value editor
// (prefix, suffix); the system information text shows no caret.
TEST_F(Windows, DetailLinesAndSystemInfoUseTheSmallEditControls)
{
    MCDlgCustomizeInfo dialog(&Frame());
    dialog.resize(900, 600);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    QTreeWidget* list = dialog.List();
    ASSERT_NE(list, nullptr);
    // Row 12 is empty in the CT defaults.
    list->scrollToItem(list->topLevelItem(11));
    const QRect group = list->visualItemRect(list->topLevelItem(11));
    const int groupX = list->header()->sectionViewportPosition(MCDlgCustomizeInfo::kColGroup) + 5;
    DoubleClick(list->viewport(), QPoint(groupX, group.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<MCEditTag*>(QApplication::focusWidget()) != nullptr; }, patience::kEventMs));
    auto* tag = qobject_cast<MCEditTag*>(QApplication::focusWidget());
    Type(list, QStringLiteral("0x1f"));
    EXPECT_EQ(tag->text(), QStringLiteral("0x1F"));
    Type(list, QStringLiteral("a"));
    Type(list, QStringLiteral("bc"));
    // Four digits after "0x": the fifth is refused.
    EXPECT_EQ(tag->text(), QStringLiteral("0x1FAB"));
    Key(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(11)->text(MCDlgCustomizeInfo::kColGroup) == "1FAB"; }, patience::kEventMs));
    // Enter ended the edit, not the dialog.
    EXPECT_TRUE(dialog.isVisible());

    const int suffixX = list->header()->sectionViewportPosition(MCDlgCustomizeInfo::kColSuffix) + 5;
    DoubleClick(list->viewport(), QPoint(suffixX, group.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<MCEditValue*>(QApplication::focusWidget()) != nullptr; }, patience::kEventMs));
    EXPECT_EQ(qobject_cast<MCEditTag*>(QApplication::focusWidget()), nullptr);
    Type(list, QStringLiteral(" mm"));
    Key(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(11)->text(MCDlgCustomizeInfo::kColSuffix) == " mm"; }, patience::kEventMs));
    dialog.reject();

    QDialog sheet(&Frame());
    auto* page = new MCPPSystemInfo(&sheet);
    page->OnInitDialog({});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, patience::kEventMs));
    auto* text = sheet.findChild<QWidget*>(QStringLiteral("ctl1009"));
    ASSERT_NE(text, nullptr);
    EXPECT_NE(qobject_cast<MCEditDisabled*>(text), nullptr);
    const QPoint inside(10, 10);
    Click(text, inside);
    Settle();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus != text && !text->isAncestorOf(focus));
    QWidget* under = text->childAt(inside) ? text->childAt(inside) : text;
    EXPECT_EQ(under->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(text->palette().color(QPalette::Base), text->palette().color(QPalette::Button));
    EXPECT_TRUE(page->GetEdit()->toPlainText().startsWith(page->GetText().section(QStringLiteral("\r\n"), 0, 0)));
}

// The pane's toolbar shows what its commands can do: nothing of the document's without one;
// Apply To All ticked while its switch is on, and always with one frame; Undo once a change was made.
TEST_F(Windows, LevelWindowPaneToolbarShowsCheckedAndDisabledStates)
{
    Frame().Execute(cmd::kPaneLevelWindow);
    Settle();
    auto* pane = qobject_cast<MCLevelWindowPane*>(Frame().PaneWindow(cmd::kPaneLevelWindow));
    ASSERT_NE(pane, nullptr);
    auto action = [&](int id) { return pane->findChild<QAction*>(QStringLiteral("cmd%1").arg(id)); };
    const int applyToAll = COrlinDICOMDoc::kCmdApplyWindowToAll;
    const int undo = COrlinDICOMDoc::kCmdWindowLevelUndo;
    ASSERT_NE(action(applyToAll), nullptr);
    for (int id : {applyToAll, int(COrlinDICOMDoc::kCmdApplyDefaultWindowLevel), undo, int(COrlinDICOMDoc::kCmdWindowLevelRedo)})
        EXPECT_FALSE(action(id)->isEnabled()) << id;
    EXPECT_TRUE(action(MCLevelWindowPane::kCmdWindowPresets)->isEnabled());

    // Three frames, and the switch a new document takes from the options, which is on unless the
    // user turned it off: enabled and ticked.
    ASSERT_TRUE(GetUserOptions().applyWindowToAll);
    COrlinDICOMDoc* document = Open(ThreeFrames());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->GetSeries().GetFrameCount(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return action(applyToAll)->isEnabled(); }, patience::kEventMs));
    EXPECT_TRUE(action(applyToAll)->isCheckable());
    EXPECT_TRUE(action(applyToAll)->isChecked());
    EXPECT_FALSE(action(undo)->isEnabled());

    // A click on the button turns the switch off, in the document and in the options; the tick goes.
    ASSERT_TRUE(ClickToolButton(pane->findChild<QToolBar*>(), action(applyToAll)));
    Settle();
    EXPECT_FALSE(document->GetApplyWindowToAll());
    EXPECT_FALSE(GetUserOptions().applyWindowToAll);
    EXPECT_TRUE(action(applyToAll)->isEnabled());
    EXPECT_FALSE(action(applyToAll)->isChecked());

    // A click on the width slider's groove changes the width, which can then be undone.
    auto* slider = pane->findChild<QSlider*>(QStringLiteral("ctl1038"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isEnabled());
    const int widthBefore = document->GetWindowWidth();
    const bool up = slider->value() < slider->maximum();
    Click(slider, QPoint(up ? slider->width() - 3 : 3, slider->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->GetWindowWidth() != widthBefore; }, patience::kEventMs));
    EXPECT_TRUE(action(undo)->isEnabled());

    // One frame: greyed and ticked, though its switch is off (taken from the options as left).
    COrlinDICOMDoc* single = Open(QStringLiteral("CT_small.dcm"));
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->GetSeries().GetFrameCount(), 1u);
    ASSERT_EQ(Frame().GetActiveDocument(), single);
    ASSERT_FALSE(single->GetApplyWindowToAll());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !action(applyToAll)->isEnabled(); }, patience::kEventMs));
    EXPECT_TRUE(action(applyToAll)->isChecked());
}

// The save dialog of the exports carries the Favorites button of the other file dialogs.
TEST_F(Windows, SaveDialogHasTheFavoritesOfTheFileDialogs)
{
    QTemporaryDir favourite;
    ASSERT_TRUE(favourite.isValid());
    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.folder = favourite.path();
    request.filters = QStringList{QStringLiteral("JPEG Files (*.jpg)")};
    MCSaveDialog dialog(request, &Frame());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    auto* button = dialog.findChild<MCFavoritesButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());

    // "Add Favorite" keeps the folder the dialog shows.
    auto byId = [&](int id) {
        return [button, id]() -> QAction* {
            for (QAction* item : button->Menu()->actions())
                if (item->data().toInt() == id)
                    return item;
            return nullptr;
        };
    };
    ClickWhenShown(button->Menu(), byId(favorites::kCmdAddFavorite));
    Click(button);
    Settle();
    const QString saved = FavoriteKey(QDir(favourite.path()).absolutePath());
    EXPECT_TRUE(IsFavorite(saved)) << saved.toStdString();
    ASSERT_EQ(GetFavoriteFolders().indexOf(saved), 0);

    // Elsewhere, the saved folder takes the dialog back.
    dialog.FileDialog()->setDirectory(QDir::rootPath());
    ClickWhenShown(button->Menu(), byId(favorites::kCmdFirstFavorite));
    Click(button);
    Settle();
    EXPECT_EQ(FavoriteKey(dialog.FileDialog()->directory().absolutePath()), saved);
    dialog.reject();
}

namespace
{
std::vector<CChildFrame*> Children(CMainFrame& frame)
{
    std::vector<CChildFrame*> children;
    for (QMdiSubWindow* window : frame.findChild<QMdiArea*>()->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window))
            children.push_back(child);
    return children;
}

// The menu of the menu bar that holds the action.
QMenu* MenuHolding(QMenuBar* bar, QAction* action)
{
    for (QAction* title : bar->actions())
        if (QMenu* menu = title->menu(); menu && menu->actions().contains(action))
            return menu;
    return nullptr;
}
} // namespace

// The tiles-layout pane acts on every window: a grid chosen in edit mode brings them all into
// tile mode, "All images" shows all images in each of them with F3 ticked, and a grid chosen
// afterwards replaces "All images".
TEST_F(Windows, TilesLayoutPaneActsOnEveryWindow)
{
    ASSERT_NE(Open(QStringLiteral("CT_small.dcm")), nullptr);
    ASSERT_NE(Open(ThreeFrames()), nullptr);
    ASSERT_EQ(Children(Frame()).size(), 2u);
    Frame().Execute(cmd::kPaneTilesLayout);
    Settle();
    auto* tiles = qobject_cast<MCDlgTilesLayout*>(Frame().PaneWindow(cmd::kPaneTilesLayout));
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(Frame().GetDisplayMode(), int(CMainFrame::kEditMode));
    QAction* tileWindow = Frame().Action(cmd::kTileWindow);
    QAction* editWindow = Frame().Action(cmd::kEditWindow);

    // 3 x 2 in edit mode.
    const int threeByTwo = 5;
    ASSERT_EQ(MCDlgTilesLayout::PresetAt(threeByTwo).rows * MCDlgTilesLayout::PresetAt(threeByTwo).columns, 6u);
    Click(tiles->Button(threeByTwo));
    Settle();
    EXPECT_EQ(Frame().GetDisplayMode(), int(CMainFrame::kTileMode));
    EXPECT_TRUE(tileWindow->isChecked());
    EXPECT_FALSE(editWindow->isChecked());
    for (CChildFrame* child : Children(Frame())) {
        EXPECT_EQ(child->GetDisplayMode(), 1);
        EXPECT_EQ(child->GetViewTileLayoutIndex(), 1);
        EXPECT_EQ(child->GetView()->GetTileCount(), 6);
    }

    // Back to edit mode by F2, then "All images".
    Key(&Frame(), Qt::Key_F2);
    Settle();
    ASSERT_EQ(Frame().GetDisplayMode(), int(CMainFrame::kEditMode));
    Click(tiles->Button(MCDlgTilesLayout::kAllImages));
    Settle();
    EXPECT_EQ(Frame().GetDisplayMode(), int(CMainFrame::kTileMode));
    EXPECT_TRUE(tileWindow->isChecked());
    EXPECT_FALSE(editWindow->isChecked());
    for (CChildFrame* child : Children(Frame())) {
        EXPECT_EQ(child->GetDisplayMode(), 1);
        EXPECT_EQ(child->GetViewTileLayoutIndex(), 2);
    }

    // 2 x 2 replaces it in every window.
    const int twoByTwo = 3;
    Click(tiles->Button(twoByTwo));
    Settle();
    for (CChildFrame* child : Children(Frame())) {
        EXPECT_EQ(child->GetViewTileLayoutIndex(), 1);
        EXPECT_EQ(child->GetView()->GetTileCount(), 4);
    }
}

// "Apply palettes to all" from the Image menu and the pane's box are one switch: both show it,
// and turning it on gives every frame the palette of its document's current frame.
TEST_F(Windows, ApplyPalettesToAllIsOneSwitchForMenuAndPane)
{
    COrlinDICOMDoc* document = Open(ThreeFrames());
    ASSERT_NE(document, nullptr);
    const uint32_t frames = document->GetSeries().GetFrameCount();
    ASSERT_GT(frames, 1u);
    Frame().Execute(cmd::kPaneColorScheme);
    Settle();
    auto* pane = qobject_cast<MCColorSchemePane*>(Frame().PaneWindow(cmd::kPaneColorScheme));
    ASSERT_NE(pane, nullptr);
    auto* box = pane->findChild<QCheckBox*>(QStringLiteral("ctl1703"));
    auto* list = pane->findChild<QComboBox*>(QStringLiteral("ctl1235"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(list, nullptr);
    QAction* menuItem = Frame().Action(cmd::kApplyPalettesToAll);
    ASSERT_NE(menuItem, nullptr);
    QMenu* menu = MenuHolding(Frame().menuBar(), menuItem);
    ASSERT_NE(menu, nullptr);
    auto palettes = [&] {
        std::vector<int> indices;
        for (uint32_t i = 0; i < frames; ++i) {
            const MCFrameState* state = document->GetSeries().GetFrameState(i);
            indices.push_back(state && state->GetLayer() ? state->GetLayer()->GetPaletteIndex() : -1);
        }
        return indices;
    };
    // The menu turns the switch; the pane's box shows the same.
    const auto chooseMenuItem = [&] {
        ASSERT_TRUE(ChooseFromMenu(Frame().menuBar(), menu, menuItem));
        Settle();
    };
    if (GetUserOptions().applyPalettesToAll)
        chooseMenuItem();
    ASSERT_FALSE(GetUserOptions().applyPalettesToAll);
    EXPECT_FALSE(box->isChecked());
    Frame().UpdateCommandStates();
    EXPECT_FALSE(menuItem->isChecked());

    // A palette for the current frame only.
    const int hot = 2;
    list->setCurrentIndex(hot);
    Settle();
    std::vector<int> shown = palettes();
    const uint32_t current = document->GetSeries().GetCurrentFrame();
    ASSERT_EQ(shown[current], hot);
    ASSERT_NE(std::count(shown.begin(), shown.end(), hot), std::ptrdiff_t(frames));

    // On from the menu: box ticked, every frame re-coloured.
    chooseMenuItem();
    EXPECT_TRUE(GetUserOptions().applyPalettesToAll);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(palettes(), std::vector<int>(frames, hot));

    // Off from the box: the menu shows it.
    Click(box);
    Settle();
    EXPECT_FALSE(GetUserOptions().applyPalettesToAll);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(menuItem->isChecked());
}

// With no document open, choosing a measurement tool shows its font in the Annotations pane.
TEST_F(Windows, AnnotationsPaneFollowsAToolChangeWithoutADocument)
{
    MCAppState& state = app->AppState();
    state.annotationFont.color = MakeColorRef(10, 200, 30);
    state.measurementFont.distanceColor = MakeColorRef(250, 20, 40);
    Frame().Execute(cmd::kPaneAnnotations);
    Settle();
    auto* pane = qobject_cast<MCDlgFont*>(Frame().PaneWindow(cmd::kPaneAnnotations));
    ASSERT_NE(pane, nullptr);
    auto* swatch = pane->findChild<MCColorButton*>(QStringLiteral("ctl1050"));
    ASSERT_NE(swatch, nullptr);
    QAction* distance = Frame().Action(cmd::kToolDistance);
    ASSERT_NE(distance, nullptr);
    QMenu* menu = MenuHolding(Frame().menuBar(), distance);
    ASSERT_NE(menu, nullptr);
    Frame().UpdateCommandStates();
    ASSERT_TRUE(distance->isEnabled());
    ASSERT_TRUE(ChooseFromMenu(Frame().menuBar(), menu, distance));
    Settle();
    EXPECT_EQ(swatch->GetColor(), MakeColorRef(250, 20, 40));
}

// Ctrl+P shows the system print dialog and prints into the PDF file chosen there; the choice
// stays the application's printer.
TEST_F(Windows, CtrlPShowsThePrintDialogAndPrintsIntoThePdfFileChosenThere)
{
    ASSERT_NE(Open(QStringLiteral("CT_small.dcm")), nullptr);
    const QString pdf = folder.filePath(QStringLiteral("chosen.pdf"));
    bool sawDialog = false;
    QString problem;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        watcher.stop();
        sawDialog = true;
        // The PDF entry of the printer list (the only one without a queue), then its file name.
        if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers")))
            for (int i = 0; i < printers->count(); ++i)
                if (printers->itemText(i).contains(QStringLiteral("PDF")))
                    printers->setCurrentIndex(i);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (name == nullptr || !name->isEnabled() || buttons == nullptr || buttons->button(QDialogButtonBox::Ok) == nullptr) {
            problem = QStringLiteral("no PDF file entry");
            dialog->reject();
            return;
        }
        name->setText(pdf);
        Click(buttons->button(QDialogButtonBox::Ok));
    });
    watcher.start();
    Key(&Frame(), Qt::Key_P, Qt::ControlModifier);
    Settle();
    watcher.stop();
    ASSERT_TRUE(sawDialog);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_TRUE(messages.shown.empty());
    // Read back by poppler: pages, and the patient's name from the element table.
    EXPECT_GE(PdfPages(pdf), 1);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys, pydicom\nprint(str(pydicom.dcmread(sys.argv[1]).PatientName))"),
                  kTestFiles + "CT_small.dcm"});
    ASSERT_TRUE(python.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QString patient = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(patient.isEmpty());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(patience::kProcessMs));
    ASSERT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    // poppler may split a word where glyphs are placed one by one: compare without blanks.
    QString printed = QString::fromUtf8(text.readAllStandardOutput());
    printed.remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(printed.contains(QString(patient).remove(QRegularExpression(QStringLiteral("\\s")))));
    EXPECT_EQ(appPrinter.printer.GetPdfPath(), pdf);
}

// Print Direct from the File menu shows the print dialog too, offering the PDF file printed last:
// closed, nothing is printed and that file stays as it was; OK on it asks before writing over it,
// and No leaves it as it was.
TEST_F(Windows, PrintDirectShowsThePrintDialogAndWritesOverNoFileUnasked)
{
    ASSERT_NE(Open(QStringLiteral("CT_small.dcm")), nullptr);
    const QString earlier = folder.filePath(QStringLiteral("earlier.pdf"));
    const QByteArray earlierBytes("the user's earlier work");
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlierBytes);
    }
    ASSERT_TRUE(appPrinter.printer.SelectPrinter(QStringLiteral("PDF file"), earlier));
    QAction* direct = Frame().Action(cmd::kFilePrintDirect);
    ASSERT_NE(direct, nullptr);
    QMenu* menu = MenuHolding(Frame().menuBar(), direct);
    ASSERT_NE(menu, nullptr);

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK, then No to the question" : "closed");
        QString offered;
        QString question;
        bool closed = false;
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                question = box->text();
                if (QAbstractButton* no = box->button(QMessageBox::No))
                    Click(no);
                else
                    box->reject();
                return;
            }
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (dialog == nullptr)
                return;
            if (offered.isEmpty()) {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
                offered = name ? name->text() : QStringLiteral("no file name field");
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                if (ok && buttons && buttons->button(QDialogButtonBox::Ok)) {
                    // Later, from the event loop: the click runs the dialog's question, and this
                    // timer must be free to answer it.
                    QPushButton* okButton = buttons->button(QDialogButtonBox::Ok);
                    QTimer::singleShot(0, okButton, [okButton] { Click(okButton); });
                    return;
                }
            }
            // Closed at once, or after the question was answered.
            if (!ok || !question.isEmpty()) {
                closed = true;
                dialog->reject();
            }
        });
        watcher.start();
        ASSERT_TRUE(ChooseFromMenu(Frame().menuBar(), menu, direct));
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, patience::kEventMs)) << "offered \"" << offered.toStdString() << "\"";
        Settle();
        watcher.stop();
        EXPECT_EQ(offered, earlier);
        if (ok) {
            EXPECT_TRUE(question.contains(QFileInfo(earlier).fileName())) << question.toStdString();
        }
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(QStringLiteral("; ")).toStdString();
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), earlierBytes);
        EXPECT_EQ(appPrinter.printer.GetPdfPath(), earlier);
    }
}
