// The presets dialog (reorder by drop, OK writes, Done does not, Apply Window), the detail lines
// dialog (defaults, edit, reorder, clear, the save question, the stored lines and the corner
// texts they give) and the About box's links.
#include "shell/ui/CAboutDlg.h"
#include "shell/ui/MCDlgCustomizeInfo.h"
#include "shell/ui/MCDlgWindowPresets.h"
#include "shell/AppCommands.h"

#include "common/ChildWidget.h"
#include "common/ColumnFit.h"
#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/OverlayText.h"
#include "services/MCWindowPresets.h"
#include "services/Profile.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kCtSmall = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");

QStringList Column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

std::vector<MCWindowPreset> FivePresets()
{
    return {{"1", 10, 100}, {"2", 20, 200}, {"3", 30, 300}, {"4", 40000, 400}, {"5", -50, 70000}};
}

// Drops the selected row of the list at a point, as the mouse would.
void DropAt(MCDragDropListCtrl* list, QPoint point, bool ownRows = true)
{
    QMimeData data;
    if (ownRows)
        data.setData(QString::fromLatin1(MCDragDropListCtrl::kRowsMimeType), "1");
    else
        data.setText(QStringLiteral("text from another program"));
    QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(QPointF(point), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
}

// An axial CT header with the elements the lines below show.
CDicomHeader CtHeader()
{
    CDicomHeader header;
    auto set = [&](uint16_t g, uint16_t e, const QByteArray& v) {
        CDicomTag tag(g, e, uint32_t(v.size()), v.constData());
        header.InsertTag(&tag);
    };
    set(0x0008, 0x0060, "CT");
    set(0x0008, 0x0080, "General Hospital");
    set(0x0008, 0x1010, "STATION7");
    set(0x0018, 0x0060, "120 ");
    set(0x0018, 0x0050, "2.5 ");
    const uint8_t size[2] = {0x00, 0x02};
    CDicomTag rows(0x0028, 0x0010, 2, size), columns(0x0028, 0x0011, 2, size);
    header.InsertTag(&rows);
    header.InsertTag(&columns);
    return header;
}

QStringList CornerTexts(const CDicomHeader& header)
{
    QStringList texts;
    for (const OverlayTextItem& item : LayoutOverlayText(header, 0, 40, 400, QRect(0, 0, 512, 512), 1.0).items)
        texts << item.text;
    return texts;
}

} // namespace

class Dialogs : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeMainFrame frame;
    QTemporaryDir dir;
};

// A drop on a row's upper half puts the dragged row above it, on its lower half (its middle
// included) below it, so the first row can be reached; a drop below the last row puts it last.
TEST_F(Dialogs, PresetsDialogReordersByDrop)
{
    enum Where { Middle, Upper, Lower };
    const struct
    {
        const char* what;
        int dragged;
        int target;  // -1: below the last row
        Where where;
        QStringList order;
    } cases[] = {
        {"first of five onto the fourth", 0, 3, Middle, {"2", "3", "4", "1", "5"}},
        {"past the end", 1, -1, Middle, {"1", "3", "4", "5", "2"}},
        {"onto itself", 2, 2, Middle, {"1", "2", "3", "4", "5"}},
        {"last onto the first", 4, 0, Middle, {"1", "5", "2", "3", "4"}},
        {"last onto the first's upper half", 4, 0, Upper, {"5", "1", "2", "3", "4"}},
        {"last onto the first's lower half", 4, 0, Lower, {"1", "5", "2", "3", "4"}},
        {"first onto the fourth's upper half", 0, 3, Upper, {"2", "3", "1", "4", "5"}},
        {"second onto the third's upper half", 1, 2, Upper, {"1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        MCWindowPresetList presets;
        presets.SetItems(FivePresets());
        MCDlgWindowPresets dialog(presets, dir.filePath("custwin.dat"));
        dialog.resize(400, 400);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
        MCDragDropListCtrl* list = dialog.List();
        ASSERT_EQ(list->topLevelItemCount(), 5);
        list->topLevelItem(c.dragged)->setSelected(true);
        const QRect last = list->visualItemRect(list->topLevelItem(4));
        const QRect row = c.target < 0 ? QRect() : list->visualItemRect(list->topLevelItem(c.target));
        ASSERT_TRUE(c.target < 0 || row.height() >= 8) << c.what;
        const QPoint at = c.target < 0      ? QPoint(last.center().x(), last.bottom() + 40)
                          : c.where == Upper ? QPoint(row.center().x(), row.top() + row.height() / 4)
                          : c.where == Lower ? QPoint(row.center().x(), row.bottom() - row.height() / 4)
                                             : row.center();
        ASSERT_LT(at.y(), list->viewport()->height()) << c.what;
        DropAt(list, at);
        EXPECT_EQ(Column(list, 0), c.order) << c.what;
        // The moved row keeps its other columns and its selection.
        const int moved = int(c.order.indexOf(QString::number(c.dragged + 1)));
        EXPECT_EQ(list->topLevelItem(moved)->text(1), QString::number(FivePresets()[size_t(c.dragged)].level)) << c.what;
        EXPECT_TRUE(list->topLevelItem(moved)->isSelected()) << c.what;
        // A drop of anything else (text from another program) moves nothing.
        DropAt(list, list->visualItemRect(list->topLevelItem(0)).center(), false);
        EXPECT_EQ(Column(list, 0), c.order) << c.what;
    }
}

// The dialog opens with every title, level and window whole (the built-in presets, a long title
// of the user's and numbers of the full 32 bits), its columns never narrower than Title 120,
// Level 80 and Window 80, and on the screen. A short list keeps those widths and scrolls nowhere.
TEST_F(Dialogs, PresetsDialogOpensWideEnoughForItsColumns)
{
    std::vector<MCWindowPreset> items = windowpresets::BuiltIn();
    ASSERT_FALSE(items.empty());
    items.push_back({"MR - Knee, proton density fat saturated (sagittal)", -2147483647 - 1, 2147483647});
    // A name as long as the file holds, wider than the screen: cut at what the list shows there.
    std::vector<MCWindowPreset> widest = items;
    widest.push_back({QByteArray(255, 'W'), 40, 400});
    const std::vector<MCWindowPreset> lists[] = {items, FivePresets(), widest};
    for (const std::vector<MCWindowPreset>& list : lists) {
        MCWindowPresetList presets;
        presets.SetItems(list);
        MCDlgWindowPresets dialog(presets, dir.filePath("custwin.dat"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
        MCDragDropListCtrl* view = dialog.List();
        SCOPED_TRACE(view->topLevelItem(0)->text(0).toStdString());
        EXPECT_EQ(columnfit::CutTexts(*view).join("; ").toStdString(), "");
        EXPECT_EQ(columnfit::ColumnsBeyondScreen(*view).join("; ").toStdString(), "");
        EXPECT_GE(view->columnWidth(0), 120);
        EXPECT_GE(view->columnWidth(1), 80);
        EXPECT_GE(view->columnWidth(2), 80);
        columnfit::ExpectOnScreen(dialog);
        if (&list == &lists[2]) {
            // Only the screen stops the dialog: the list scrolls sideways to Level and Window.
            EXPECT_GE(dialog.frameGeometry().width() + 10, dialog.screen()->availableGeometry().width());
            continue;
        }
        EXPECT_GE(view->viewport()->width(), view->columnWidth(0) + view->columnWidth(1) + view->columnWidth(2));
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    }
    // The short list needs no more than the given widths.
    MCWindowPresetList presets;
    presets.SetItems(FivePresets());
    MCDlgWindowPresets dialog(presets, dir.filePath("custwin.dat"));
    EXPECT_EQ(dialog.List()->columnWidth(0), 120);
    EXPECT_EQ(dialog.List()->columnWidth(1), 80);
}

TEST_F(Dialogs, PresetsDialogEnterStoresAndDoneDoesNot)
{
    const QString path = dir.filePath("custwin.dat");
    MCWindowPresetList presets;
    presets.SetItems(FivePresets());
    {
        MCDlgWindowPresets dialog(presets, path);
        dialog.List()->topLevelItem(0)->setSelected(true);
        dialog.List()->DropSelectedOnto(3);
        Child<QPushButton>(dialog, "ctl2")->click();  // "Done"
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(presets.Items(), FivePresets());

    // A file of version 1 is ignored when read, and replaced by a version-2 file on OK.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        QByteArray v1 = windowpresets::Serialize(FivePresets());
        v1[16] = 1;
        old.write(v1);
    }
    MCWindowPresetList fromOld;
    fromOld.Load(path);
    EXPECT_EQ(fromOld.Items(), windowpresets::BuiltIn());

    MCDlgWindowPresets dialog(presets, path);
    // Values beyond 16 bits are shown whole.
    EXPECT_EQ(Column(dialog.List(), 1), (QStringList{"10", "20", "30", "40000", "-50"}));
    EXPECT_EQ(Column(dialog.List(), 2), (QStringList{"100", "200", "300", "400", "70000"}));
    dialog.List()->topLevelItem(0)->setSelected(true);
    dialog.List()->DropSelectedOnto(3);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Saved());
    const std::vector<MCWindowPreset> expected = {FivePresets()[1], FivePresets()[2], FivePresets()[3],
                                                  FivePresets()[0], FivePresets()[4]};
    EXPECT_EQ(presets.Items(), expected);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.mid(16, 4), QByteArray("\x02\x00\x00\x00", 4));
    EXPECT_EQ(windowpresets::Parse(written), expected);
}

TEST_F(Dialogs, PresetsDialogApplyWindowGivesTheActiveDocumentTheRow)
{
    MCWindowPresetList presets;
    presets.SetItems(windowpresets::BuiltIn());
    MCDlgWindowPresets dialog(presets, dir.filePath("custwin.dat"));
    auto* apply = Child<QPushButton>(dialog, "ctl1131");
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());
    // Without an active document a selection leaves the button off.
    dialog.List()->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(apply->isEnabled());

    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(kCtSmall));
    frame.activeDocument = &doc;
    dialog.List()->clearSelection();
    dialog.List()->topLevelItem(1)->setSelected(true);  // "CT - Lung": -500, 1500
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    // The file's intercept is -1024: the stored centre is the level + 1024.
    EXPECT_EQ(doc.GetCurrentFrameState()->GetWindowLevel().centre, -500 + 1024);
    EXPECT_EQ(doc.GetCurrentFrameState()->GetWindowLevel().width, 1500);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(Dialogs, DetailLinesDefaultsAndTheSaveQuestion)
{
    MCDlgCustomizeInfo dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customize Information"));
    QTreeWidget* list = dialog.List();
    QComboBox* modalities = dialog.Modalities();
    ASSERT_EQ(list->topLevelItemCount(), 13);
    EXPECT_EQ(modalities->currentText(), QStringLiteral("CT"));
    // Ten CT lines; line 7 is (0018,0050) with " mm"; the empty rows show their number only.
    EXPECT_EQ(Column(list, MCDlgCustomizeInfo::kColGroup),
              (QStringList{"0008", "0008", "0008", "0008", "0018", "0018", "0018", "0018", "0018", "0018", "", "", ""}));
    EXPECT_EQ(list->topLevelItem(6)->text(MCDlgCustomizeInfo::kColElement), QStringLiteral("0050"));
    EXPECT_EQ(list->topLevelItem(6)->text(MCDlgCustomizeInfo::kColSuffix), QStringLiteral(" mm"));
    EXPECT_EQ(list->topLevelItem(12)->text(MCDlgCustomizeInfo::kColNumber), QStringLiteral("13"));
    // The tip names the element from the dictionary.
    EXPECT_EQ(list->topLevelItem(4)->toolTip(0), QStringLiteral("(0018, 0060), DS, KVP"));

    modalities->setCurrentText(QStringLiteral("US"));
    EXPECT_TRUE(messages.shown.empty());  // nothing changed, nothing asked
    EXPECT_EQ(Column(list, MCDlgCustomizeInfo::kColGroup).count(QString()), 9);

    // A move, then another modality: the question; No discards the move.
    list->setCurrentItem(list->topLevelItem(3));
    dialog.findChild<QAction*>(QStringLiteral("cmd33291"))->trigger();
    EXPECT_TRUE(dialog.IsModified());
    messages.answers[MCDlgCustomizeInfo::kSaveQuestionId] = MessageResult::No;
    modalities->setCurrentText(QStringLiteral("MR"));
    ASSERT_EQ(messages.Texts(), QStringList{MCDlgCustomizeInfo::kSaveQuestion});
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(GetProfileString("USDetails", "1"), QString());
    EXPECT_FALSE(dialog.IsModified());
    EXPECT_EQ(list->topLevelItem(4)->text(MCDlgCustomizeInfo::kColPrefix), QStringLiteral("TR: "));

    // Yes writes the rows to the modality left.
    list->setCurrentItem(list->topLevelItem(4));
    dialog.findChild<QAction*>(QStringLiteral("cmd33291"))->trigger();
    messages.answers[MCDlgCustomizeInfo::kSaveQuestionId] = MessageResult::Yes;
    modalities->setCurrentText(QStringLiteral("NM"));
    EXPECT_EQ(GetProfileString("MRDetails", "1"), QStringLiteral("TR: |24|128| ms"));
    EXPECT_EQ(GetProfileString("MRDetails", "2"), QStringLiteral("|8|128|"));
}

// The dialog opens with every heading and every line whole, its Suffix column (" mm", " ms")
// included, and on the screen. A stored line longer than the screen widens its column to what the
// list can show there, never beyond.
TEST_F(Dialogs, DetailLinesOpenWideEnoughForTheirColumns)
{
    const QString longPrefix = QString(300, u'W');
    WriteProfileString("MRDetails", "1", longPrefix + "|24|128| milliseconds per repetition");
    MCDlgCustomizeInfo dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    QTreeWidget* list = dialog.List();
    ASSERT_EQ(list->topLevelItem(6)->text(MCDlgCustomizeInfo::kColSuffix), QStringLiteral(" mm"));
    EXPECT_EQ(columnfit::CutTexts(*list).join("; ").toStdString(), "");
    EXPECT_EQ(columnfit::ColumnsBeyondScreen(*list).join("; ").toStdString(), "");
    // Every column in sight: nothing to scroll to.
    int total = 0;
    for (int c = 0; c < list->columnCount(); ++c)
        total += list->columnWidth(c);
    EXPECT_GE(list->viewport()->width(), total);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    columnfit::ExpectOnScreen(dialog);

    dialog.Modalities()->setCurrentText(QStringLiteral("MR"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->topLevelItem(0)->text(MCDlgCustomizeInfo::kColPrefix) == longPrefix; }, patience::kEventMs));
    EXPECT_EQ(columnfit::CutTexts(*list).join("; ").toStdString(), "");
    EXPECT_EQ(columnfit::ColumnsBeyondScreen(*list).join("; ").toStdString(), "");
    columnfit::ExpectOnScreen(dialog);
}

// The detail lines dialog opens with every one of its 13 rows in sight: the last row lies within
// the list's viewport, with nothing to scroll to.
TEST_F(Dialogs, DetailLinesOpenTallEnoughForTheirRows)
{
    MCDlgCustomizeInfo dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    QTreeWidget* list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 13);
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    const QRect last = list->visualItemRect(list->topLevelItem(12));
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(first.top(), 0);
    EXPECT_LE(last.bottom(), list->viewport()->height() - 1)
        << "last row " << last.top() << ".." << last.bottom() << " in a viewport " << list->viewport()->height() << " high";
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
    columnfit::ExpectOnScreen(dialog);
}

TEST_F(Dialogs, DetailLinesEditedStoredAndShownInTheCorners)
{
    const CDicomHeader header = CtHeader();
    const QStringList before = CornerTexts(header);
    EXPECT_TRUE(before.contains(QStringLiteral("kV: 120")));
    EXPECT_TRUE(before.contains(QStringLiteral("2.5 mm")));

    COrlinDICOMDoc doc;
    FakeDocumentView view;
    doc.SetView(&view);
    frame.activeDocument = &doc;

    MCDlgCustomizeInfo dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    QTreeWidget* list = dialog.List();
    auto edit = [&](int row, int column, const QString& text) {
        list->setCurrentItem(list->topLevelItem(row), column);
        list->editItem(list->topLevelItem(row), column);
        auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->model()->index(row, column)));
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        // Another row's edit (or OK) commits this one.
    };

    // Row 5 (the fifth line, "kV: ") to the top: numbers 5, 1, 2, 3, 4, 6 ...
    list->setCurrentItem(list->topLevelItem(4));
    dialog.findChild<QAction*>(QStringLiteral("cmd33291"))->trigger();
    EXPECT_EQ(Column(list, 0).mid(0, 7), (QStringList{"5", "1", "2", "3", "4", "6", "7"}));
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    // Down, up, last and a move past the top do what they say.
    dialog.findChild<QAction*>(QStringLiteral("cmd33290"))->trigger();
    EXPECT_EQ(Column(list, 0).mid(0, 3), (QStringList{"1", "5", "2"}));
    dialog.findChild<QAction*>(QStringLiteral("cmd33292"))->trigger();
    dialog.findChild<QAction*>(QStringLiteral("cmd33292"))->trigger();
    EXPECT_EQ(Column(list, 0).mid(0, 3), (QStringList{"5", "1", "2"}));

    // Row 11 becomes "Station: " (0008,1010); a "|" in a prefix is refused; a group that is no
    // tag number leaves its cell empty.
    edit(10, MCDlgCustomizeInfo::kColPrefix, QStringLiteral("Station: "));
    edit(10, MCDlgCustomizeInfo::kColGroup, QStringLiteral("0x0008"));
    edit(10, MCDlgCustomizeInfo::kColElement, QStringLiteral("1010H"));
    edit(1, MCDlgCustomizeInfo::kColPrefix, QStringLiteral("a|b"));
    edit(12, MCDlgCustomizeInfo::kColGroup, QStringLiteral("0x"));
    edit(12, MCDlgCustomizeInfo::kColPrefix, QStringLiteral("Lost"));
    EXPECT_EQ(list->topLevelItem(10)->text(MCDlgCustomizeInfo::kColGroup), QStringLiteral("0008"));
    EXPECT_EQ(list->topLevelItem(10)->text(MCDlgCustomizeInfo::kColElement), QStringLiteral("1010"));
    EXPECT_EQ(list->topLevelItem(1)->text(MCDlgCustomizeInfo::kColPrefix), QString());
    EXPECT_EQ(list->topLevelItem(12)->text(MCDlgCustomizeInfo::kColGroup), QString());

    // Clear empties the slice thickness line (row 7 after the moves).
    auto* clear = Child<QPushButton>(dialog, "ctl1004");
    list->clearSelection();
    EXPECT_FALSE(clear->isEnabled());
    list->setCurrentItem(list->topLevelItem(6));
    ASSERT_TRUE(clear->isEnabled());
    EXPECT_EQ(list->topLevelItem(6)->text(MCDlgCustomizeInfo::kColElement), QStringLiteral("0050"));
    clear->click();

    Child<QPushButton>(dialog, "ctl1")->click();  // OK
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(view.Count("InvalidateView"), 1);
    // The stored values, in row order, the prefix-only row dropped.
    EXPECT_EQ(GetProfileString("CTDetails", "1"), QStringLiteral("kV: |24|96|"));
    EXPECT_EQ(GetProfileString("CTDetails", "7"), QStringLiteral("|0|0|"));
    EXPECT_EQ(GetProfileString("CTDetails", "11"), QStringLiteral("Station: |8|4112|"));
    EXPECT_EQ(GetProfileString("CTDetails", "13"), QStringLiteral("|0|0|"));
    const MCDetailsBlock stored = detaillines::Load("CT");
    EXPECT_EQ(stored[10], (MCDetailLine{QStringLiteral("Station: "), 0x0008, 0x1010, {}}));

    // The corners of a CT now show the station and no longer the slice thickness.
    const QStringList after = CornerTexts(header);
    EXPECT_TRUE(after.contains(QStringLiteral("Station: STATION7")));
    EXPECT_TRUE(after.contains(QStringLiteral("kV: 120")));
    EXPECT_FALSE(after.contains(QStringLiteral("2.5 mm")));
    EXPECT_FALSE(before.contains(QStringLiteral("Station: STATION7")));

    // A new dialog reads the stored lines back.
    MCDlgCustomizeInfo again;
    EXPECT_EQ(again.RowsAsBlock(), stored);
    // Cancel writes nothing.
    again.List()->setCurrentItem(again.List()->topLevelItem(0));
    again.findChild<QPushButton*>(QStringLiteral("ctl1004"))->click();
    Child<QPushButton>(again, "ctl2")->click();
    EXPECT_EQ(GetProfileString("CTDetails", "1"), QStringLiteral("kV: |24|96|"));
    doc.SetView(nullptr);
}

TEST(AboutBox, TitleAndLinksThroughTheOpener)
{
    struct Recorder final : IUrlOpener
    {
        std::vector<QUrl> opened;
        bool Open(const QUrl& url) override
        {
            opened.push_back(url);
            return true;
        }
    } opener;
    CAboutDlg about(opener);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Orlinview"));
    EXPECT_EQ(Child<QLabel>(about, "ctl1754")->text(), QStringLiteral("Orlinview"));
    EXPECT_EQ(Child<QLabel>(about, "ctl1000")->text(), QStringLiteral("(%1 bit)").arg(sizeof(void*) * 8));
    // Each link label activates its own target through the opener.
    for (const char* name : {"ctl1001", "ctl1002"}) {
        QLabel* link = Child<QLabel>(about, name);
        const auto match = QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(link->text());
        ASSERT_TRUE(match.hasMatch()) << name;
        emit link->linkActivated(match.captured(1));
    }
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("mailto:") + MCAppCommands::kMakerAddress));
    EXPECT_EQ(opener.opened[0].path(), MCAppCommands::kMakerAddress);
    EXPECT_EQ(opener.opened[1], QUrl(MCAppCommands::kMakerWebSite));
}
