// The element list dialog driven offscreen: tabs and switches with a preselected tag, double-click
// on the second of two equal tags, OK with quoted values, the text export, the document hook.
#include "common/ElementRows.h"
#include "common/FakeFileChooser.h"
#include "common/InMemoryElements.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "dicom/HeaderDump.h"
#include "imaging/CDicomFile.h"
#include "elements/MCElementListModel.h"
#include "elements/MCNumericValuesModel.h"
#include "elements/ui/ElementDialogs.h"
#include "elements/ui/MCDlgHexEditor.h"
#include "elements/ui/MCDlgListTags.h"
#include "elements/ui/MCDlgSQListTag.h"
#include "elements/ui/MCDlgTagNumberSmall.h"
#include "services/ElementListDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace testdata;

// Gives the dialog's listed rows as (group, element) pairs, read from the model behind its table,
// so a test can compare what a tab and its switches show against an expected list.
std::vector<TagId> Rows(const MCDlgListTags& dialog)
{
    return Rows(*dialog.GetModel());
}

// The selected row's tag, or none.
std::optional<TagId> Selected(const MCDlgListTags& dialog)
{
    // Takes the first selected row and maps it through the model to its element. An empty
    // selection gives no tag.
    const QModelIndexList rows = dialog.GetList()->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const CDicomTag* e = dialog.GetModel()->ElementAt(rows.front().row());
    return TagId{e->GetGroup(), e->GetElement()};
}

void ClickTab(MCDlgListTags& dialog, int index)
{
    // Clicks the centre of the tab's own rectangle, so the dialog reacts as it would to a user's
    // click and not only to a changed index.
    auto* tabs = dialog.findChild<QTabBar*>(QStringLiteral("ctl1011"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

void SetCheck(MCDlgListTags& dialog, const char* name, bool on)
{
    auto* box = dialog.findChild<QCheckBox*>(QString::fromLatin1(name));
    // Clicks only when the state differs, since each click toggles the box. The point sits at the
    // box's left edge, where the indicator is drawn. The assert then checks that the click took
    // effect.
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    ASSERT_EQ(box->isChecked(), on);
}

void DoubleClickRow(QTableView* view, int row)
{
    // Clicks once before the double-click, so the row is current and selected when the
    // double-click arrives, as it is with a real double-click.
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

std::unique_ptr<CDicomFile> Fixture()
{
    // Ten elements, each chosen for a rule. (0010,0020) and (0029,1011) have no bytes. (0029,1010)
    // appears twice with different bytes. (0029,1012) has no VR. (0040,0260) is an empty sequence.
    auto set = std::make_unique<CDicomFile>();
    Append(*set, Element(0x0008, 0x0050, "SH", "ACC1"));
    Append(*set, Element(0x0010, 0x0010, "PN", "DOE^JOHN"));
    Append(*set, Element(0x0010, 0x0020, "LO", QByteArray()));
    Append(*set, Element(0x0028, 0x0010, "US", Pack<uint16_t>({4})));
    Append(*set, Element(0x0028, 0x0030, "DS", "0.5\\0.25"));
    Append(*set, Element(0x0029, 0x1010, "OB", QByteArray("\x01\x02", 2)));
    Append(*set, Element(0x0029, 0x1010, "OB", QByteArray("\x0A\x0B\x0C\x0D", 4)));
    Append(*set, Element(0x0029, 0x1011, "OB", QByteArray()));
    Append(*set, Element(0x0029, 0x1012, nullptr, QByteArray("ZZ")));
    auto empty = OpenSequence(0x0040, 0x0260);
    empty->SetVR(QStringLiteral("SQ"));
    Append(*set, std::move(empty));
    return set;
}

TEST(ElementListDialog, TabsSwitchesAndPreselectedTagAsOneTable)
{
    const auto set = Fixture();
    MCDlgListTags dialog;
    dialog.SetDataSet(set.get());
    dialog.SetChosenTag(0x0028, 0x0010);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));

    struct Case
    {
        int tab;
        bool hideZero;
        bool hidePrivate;
        std::vector<TagId> rows;
        // True when (0028,0010), chosen before the dialog was shown, is the selected row after
        // this case's clicks.
        bool preselected;   // (0028,0010) selected
    };
    const std::vector<TagId> all = {{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0028, 0x0010},
                                    {0x0028, 0x0030}, {0x0029, 0x1010}, {0x0029, 0x1010}, {0x0029, 0x1011},
                                    {0x0029, 0x1012}, {0x0040, 0x0260}};
    // The cases run in order on one dialog, so the switch states carry over from one case to the
    // next. Case 5 turns both switches on. That drops the two zero-length elements and the three
    // private (0029,xxxx) ones, yet the empty sequence stays. Case 6 turns only the private switch
    // off, which brings back (0029,1010) twice and (0029,1012) but not the empty (0029,1011).
    const std::vector<Case> cases = {
        {0, false, false, all, true},
        {1, false, false, {{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0010, 0x0020}}, false},
        {0, false, false, all, true},   // back to "All": selected again
        {4, false, false, {{0x0028, 0x0010}, {0x0028, 0x0030}}, true},
        {4, true, true, {{0x0028, 0x0010}, {0x0028, 0x0030}}, true},
        {0, true, true, {{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0028, 0x0010}, {0x0028, 0x0030}, {0x0040, 0x0260}},
         true},
        {0, true, false, {{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0028, 0x0010}, {0x0028, 0x0030}, {0x0029, 0x1010},
                          {0x0029, 0x1010}, {0x0029, 0x1012}, {0x0040, 0x0260}}, true},
        {2, false, false, {}, false},
    };
    // The tab is clicked before the switches are set. Rows and selection are then read back after
    // both, so every case checks the table as the dialog leaves it after all three inputs.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ClickTab(dialog, cases[i].tab);
        SetCheck(dialog, "ctl1058", cases[i].hideZero);
        SetCheck(dialog, "ctl1087", cases[i].hidePrivate);
        EXPECT_EQ(Rows(dialog), cases[i].rows) << "case " << i;
        const auto selected = Selected(dialog);
        EXPECT_EQ(selected.has_value(), cases[i].preselected) << "case " << i;
        if (selected)
        {
            EXPECT_EQ(*selected, (TagId{0x0028, 0x0010})) << "case " << i;
        }
    }
}

TEST(ElementListDialog, DoubleClickOpensTheElementOfItsOwnRow)
{
    const auto set = Fixture();
    RecordingMessages messages;
    MCDlgListTags dialog;
    dialog.SetDataSet(set.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));

    // The second of the two (0029,1010) rows shows the second element's bytes.
    QByteArray shown;
    // The handler runs on the next modal dialog the list opens. It records the bytes and rejects
    // the dialog, so the double-click returns.
    modal::OnNext([&](QDialog* opened) {
        if (auto* hex = qobject_cast<MCDlgHexEditor*>(opened))
            shown = hex->GetBytes();
        opened->reject();
    }, &dialog);
    // Row 6 is the second (0029,1010), as in the fixture's order. Its four bytes differ from the
    // first one's two, so a lookup by tag alone would show the wrong value.
    DoubleClickRow(dialog.GetList(), 6);
    EXPECT_EQ(shown, QByteArray("\x0A\x0B\x0C\x0D", 4));

    // DS at the top level opens the numeric values.
    QStringList rows;
    QString caption;
    // DS row 4 holds "0.5\0.25". Its two backslash-separated values must come back as two rows of
    // the numeric dialog, under the caption the dialog sets.
    modal::OnNext([&](QDialog* opened) {
        caption = opened->windowTitle();
        if (auto* numbers = qobject_cast<MCDlgTagNumberSmall*>(opened))
            for (int r = 0; r < numbers->GetModel()->rowCount(); ++r)
                rows << numbers->GetModel()->RowText(r);
        opened->reject();
    }, &dialog);
    DoubleClickRow(dialog.GetList(), 4);
    EXPECT_EQ(caption, QStringLiteral("Desimal String"));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("0.5"), QStringLiteral("0.25")}));

    // An empty sequence says so.
    DoubleClickRow(dialog.GetList(), 9);
    // Row 9, the empty sequence, opens no dialog. It shows exactly one message instead. The text,
    // trailing spaces included, must match exactly.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, 33782);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("The sequence is empty.    "));
}

TEST(ElementListDialog, OkReturnsTheValueWithoutEnclosingQuotes)
{
    struct Case
    {
        const char* value;
        const char* chosen;
    };
    // Covers both quotes, only a leading quote, only a trailing quote and none. Each quote that is
    // present is dropped on its own.
    const Case cases[] = {{"\"abcd\"", "abcd"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"abcd", "abcd"}};
    for (const Case& c : cases)
    {
        // Each case builds a fresh data set and dialog. Row 1 is the LT element, after
        // (0010,0010), so it is the one that OK (the button ctl1) returns.
        CDicomFile set;
        Append(set, Element(0x0010, 0x0010, "PN", "X^Y "));
        Append(set, Element(0x0010, 0x4000, "LT", QByteArray(c.value)));
        MCDlgListTags dialog;
        dialog.SetDataSet(&set);
        dialog.show();
        dialog.GetList()->selectRow(1);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetChosenValueText(), QString::fromLatin1(c.chosen)) << c.value;
        EXPECT_EQ(dialog.GetChosenGroup(), 0x0010);
        EXPECT_EQ(dialog.GetChosenElement(), 0x4000);
    }
}

TEST(ElementListDialog, ExportWritesTheWholeDataSetAndReportsFailure)
{
    const auto set = Fixture();
    // Sets the path from which the export's suggested name and folder are taken.
    set->SetFilePath(QStringLiteral("/data/in/scan.01.dcm"));
    QTemporaryDir dir;
    FakeFileChooser chooser;
    RecordingMessages messages;
    MCDlgListTags dialog;
    dialog.SetDataSet(set.get());
    // Switches to a tab that hides (0028,0010). The check below proves that the export still
    // writes it.
    ClickTab(dialog, 1);   // the export ignores the tab
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    chooser.Accept(path);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1165")), Qt::LeftButton);
    ASSERT_EQ(chooser.requests.size(), 1u);
    // Only the last suffix is dropped: "scan.01.dcm" becomes "scan.01" plus "-Header.txt". The
    // folder keeps its trailing slash.
    EXPECT_EQ(chooser.requests[0].fileName, QStringLiteral("scan.01-Header.txt"));
    EXPECT_EQ(chooser.requests[0].folder, QStringLiteral("/data/in/"));
    EXPECT_TRUE(chooser.requests[0].confirmOverwrite);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // Byte for byte what the library's own dump writes.
    const QString reference = dir.filePath(QStringLiteral("reference.txt"));
    // Writes the same data set through the library's dump function, so the comparison tests the
    // dialog's path to it and not a copy of the format.
    ASSERT_TRUE(WriteHeaderTextDump(*set, reference));
    QFile referenceFile(reference);
    ASSERT_TRUE(referenceFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes, referenceFile.readAll());
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(bytes.contains(QByteArray("\r\0\n\0", 4)));
    // Every element, whatever the tab shows: (0028,0010) is not a patient element.
    QByteArray rowsTag;
    // Builds the tag text as the export stores it: each character as its byte followed by a zero
    // byte, matching the two-byte line ends checked above.
    for (const QChar c : QStringLiteral("(0028,0010)"))
    {
        rowsTag.append(char(c.unicode()));
        rowsTag.append('\0');
    }
    EXPECT_TRUE(bytes.contains(rowsTag));
    EXPECT_TRUE(messages.shown.empty());

    // A target that cannot be replaced (a folder stands there) is reported and left as it was.
    const QString blocked = dir.filePath(QStringLiteral("blocked.txt"));
    // A folder holding a file stands where the export should go. Writing must fail and neither the
    // folder nor its contents may be removed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("blocked.txt")));
    ASSERT_TRUE(QFile(blocked + QStringLiteral("/keep")).open(QIODevice::WriteOnly));
    chooser.Accept(blocked);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1165")), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    // Exactly one error message with the file-creation string, and no partial file in place of the
    // folder.
    EXPECT_EQ(messages.shown[0].stringId, 33767);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("I cannot create file!    "));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_TRUE(QFile::exists(blocked + QStringLiteral("/keep")));

    // Without a data set there is nothing to export.
    MCDlgListTags empty;
    // With no data set, the export button stays hidden even when the dialog is shown, and the
    // model is empty.
    empty.show();
    EXPECT_FALSE(empty.findChild<QPushButton*>(QStringLiteral("ctl1165"))->isVisible());
    EXPECT_EQ(empty.GetModel()->rowCount(), 0);
}

// An old export left read-only (copied from a disc, say): the user said Yes to replacing it, so
// it is replaced by the new text, and left writable for the next time. Root may write any file,
// so as root the export runs again as nobody, who owns the old file but may not write it.
TEST(ElementListDialog, ExportReplacesAReadOnlyFileAndLeavesItWritable)
{
    const auto set = Fixture();
    const auto exportTo = [&set](const QString& path) {
        FakeFileChooser chooser;
        RecordingMessages messages;
        MCDlgListTags dialog;
        dialog.SetDataSet(set.get());
        chooser.Accept(path);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1165")), Qt::LeftButton);
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_TRUE(chooser.requests[0].confirmOverwrite);
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(QStringLiteral("; ")).toStdString();
    };
    // A set variable means this process is the rerun as nobody. It only exports and returns, and
    // the parent checks the file.
    const QByteArray child = qgetenv("ORLINVIEW_READONLY_EXPORT");
    if (!child.isEmpty()) {
        const QString path = QString::fromLocal8Bit(child);
        // The precondition must hold for the user who runs the export, or the test would not
        // exercise replacing a read-only file.
        ASSERT_FALSE(QFileInfo(path).isWritable()) << "the old export must be read-only to us";
        exportTo(path);
        return;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("scan-Header.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export");
    }
    // The old export is left readable by everyone and writable by no one.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // As root the write check would not stop the export. So the file is handed to nobody, the
    // folder is opened up for that user, and this test is rerun in a child process under that user
    // with the variable set. HOME points into the temporary folder, and XDG_RUNTIME_DIR is removed
    // so the child does not use the parent's runtime folder.
    if (geteuid() == 0) {
        const uid_t nobody = 65534;
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLINVIEW_READONLY_EXPORT"), path);
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QString output;
        ASSERT_TRUE(RerunThisProgramAsNobody(
            QStringLiteral("ElementListDialog.ExportReplacesAReadOnlyFileAndLeavesItWritable"), env, patience::kProcessMs, output))
            << output.toStdString();
    } else {
        exportTo(path);
    }
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file now holds the dump of the same data set instead of the old text, and the owner may
    // write it.
    EXPECT_EQ(written.readAll(), HeaderTextDump(*set));
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);
}

TEST(ElementListDialog, DocumentCommandOpensTheListOfACopy)
{
    auto file = Fixture();
    // Pixel data (7FE0,0010) is added, so the file has 11 elements while the dialog is expected to
    // list 10.
    Append(*file, Element(0x7FE0, 0x0010, "OW", QByteArray(8, '\0')));
    int asked = 0;
    InstallElementListDialog(
        [&](COrlinDICOMDoc*) -> const CDicomFile* {
            ++asked;
            return file.get();
        },
        [] { return nullptr; });
    QString title;
    int rows = -1;
    bool listsTheFile = true;
    modal::OnNext([&](QDialog* opened) {
        title = opened->windowTitle();
        if (auto* list = qobject_cast<MCDlgListTags*>(opened))
        {
            rows = list->GetModel()->rowCount();
            listsTheFile = list->GetDataSet() == file.get();
        }
        opened->reject();
    });
    // The installed function ignores its argument, so any non-null pointer serves as the document.
    int document = 0;   // any document: the installed function finds its file
    ShowElementList(reinterpret_cast<COrlinDICOMDoc*>(&document), QStringLiteral("/data/CT1.dcm"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(title, QStringLiteral("/data/CT1.dcm"));
    EXPECT_EQ(rows, 10);             // without the pixel data
    // The dialog's data set is not the file's address: it works on its own copy, which is also why
    // the pixel data can be missing from it.
    EXPECT_FALSE(listsTheFile);      // the dialog lists its own copy
    // Clears the installed shower so later tests do not reach this test's lambdas or its destroyed
    // file.
    SetElementListShower({});
}

TEST(ElementListDialog, FromHeaderReturnsTheChosenElement)
{
    const auto file = Fixture();
    // Group and element given on input act as the preselection. The function's result and the
    // value text come back in the same struct.
    ChosenElement chosen;
    chosen.group = 0x0010;
    chosen.element = 0x0010;
    modal::OnNext([](QDialog* opened) {
        // The preselected element is chosen by OK.
        QTest::mouseClick(opened->findChild<QPushButton*>(QStringLiteral("ctl1")), Qt::LeftButton);
    });
    // OK, clicked inside the handler, accepts the preselected (0010,0010). So the call returns
    // true with that element's PN text and leaves the tag unchanged.
    ASSERT_TRUE(ChooseElementFromHeader(nullptr, *file, QStringLiteral("/data/CT1.dcm"), chosen));
    EXPECT_EQ(chosen.valueText, QStringLiteral("DOE^JOHN"));
    EXPECT_EQ(chosen.group, 0x0010);
    EXPECT_EQ(chosen.element, 0x0010);
}

} // namespace

namespace {

TEST(ElementDialogsHelp, HelpButtonsNameTheirTopics)
{
    RecordingMessages messages;
    MCDlgListTags list;
    MCDlgHexEditor hex;
    // Both dialogs' help buttons share the name ctl1367. Each click records one message, in click
    // order, and each names a different topic.
    QTest::mouseClick(list.findChild<QPushButton*>(QStringLiteral("ctl1367")), Qt::LeftButton);
    QTest::mouseClick(hex.findChild<QPushButton*>(QStringLiteral("ctl1367")), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("98344")));    // command 32808
    EXPECT_TRUE(messages.shown[1].text.contains(QStringLiteral("131512")));   // dialog 440
}

} // namespace
