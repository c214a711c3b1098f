// The hex editor dialog and its hex view driven offscreen: clicks and keys feed the value panel, the
// cursor byte's colours in the picture, sizes of empty and undefined values, byte export, the
// calculator and the numeric values dialog.
#include "common/FakeFileChooser.h"
#include "common/InMemoryElements.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "elements/MCNumericValuesModel.h"
#include "elements/ui/MCDlgHexEditor.h"
#include "elements/ui/MCDlgTagNumberSmall.h"
#include "elements/ui/MCWndHexEditor.h"

#include <QDir>
#include <cstring>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace testdata;

QString CursorValue(const MCDlgHexEditor& dialog, int row)
{
    // The value panel is the table ctl1425. Column 1 holds the values, row r matching CursorValues
    // row r (0 character up to 12 position).
    return dialog.findChild<QTableWidget*>(QStringLiteral("ctl1425"))->item(row, 1)->text();
}

QString SizeText(const MCDlgHexEditor& dialog)
{
    // The size label ctl1433 reads "Size : n" for n bytes.
    return dialog.findChild<QLabel*>(QStringLiteral("ctl1433"))->text();
}

// The centre of a byte's hex cell (column 0) or character cell (column 1), in view coordinates.
QPoint CellCentre(const MCWndHexEditor& view, uint64_t offset, int column)
{
    // The row is counted from the first visible row, so the offset must be on screen. With the
    // 60/12/20/8 layout, offset 17 in column 0 at the top gives x = (80+100)/2 = 90 and y = 18 +
    // 16 + 8 = 42.
    const HexLayout& l = view.GetLayout();
    const size_t i = size_t(offset % 16);
    const int left = column == 0 ? l.hexLeft[i] : l.charLeft[i];
    const int right = column == 0 ? l.hexRight[i] : l.charRight[i];
    const int row = int(offset / 16 - view.GetFirstVisibleRow());
    return QPoint((left + right) / 2, l.HeaderHeight() + row * l.rowHeight + l.rowHeight / 2);
}

// Counts the pixels of a cell that match a colour exactly.
int CountColour(const QImage& picture, const MCWndHexEditor& view, uint64_t offset, int column, const QColor& colour)
{
    // The scale maps view coordinates to picture pixels, since a grab can be larger than the view.
    // With a picture twice the view's width, view pixel 10 samples picture pixel 20. Only exact
    // colour matches count.
    const HexLayout& l = view.GetLayout();
    const size_t i = size_t(offset % 16);
    const int left = column == 0 ? l.hexLeft[i] : l.charLeft[i];
    const int width = column == 0 ? l.hexCellWidth : l.charCellWidth;
    const int top = l.HeaderHeight() + int(offset / 16 - view.GetFirstVisibleRow()) * l.rowHeight;
    const qreal scale = qreal(picture.width()) / view.width();
    int count = 0;
    for (int y = top; y < top + l.rowHeight; ++y)
        for (int x = left; x < left + width; ++x)
            count += picture.pixelColor(int(x * scale), int(y * scale)) == colour;
    return count;
}

// Nine bytes fit on one row. So Up and Down never move, and PageUp and PageDown go to the first
// and last byte.
TEST(HexEditorDialog, ClickAndKeysFeedTheValuePanel)
{
    MCDlgHexEditor dialog;
    dialog.SetTagData(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    MCWndHexEditor* view = dialog.GetHexView();
    EXPECT_EQ(SizeText(dialog), QStringLiteral("Size : 9"));

    // A click shows the clicked byte's values and leaves no cursor in the dump.
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(*view, 4, 0));
    EXPECT_EQ(CursorValue(dialog, 12), QStringLiteral("4"));
    EXPECT_EQ(CursorValue(dialog, 5), QStringLiteral("134678021"));
    EXPECT_EQ(view->GetCursor(), -1);
    // At offset 7 only two bytes remain: the two-byte row 3 has a value, the four-byte row 5 is
    // empty.
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(*view, 7, 1));
    EXPECT_EQ(CursorValue(dialog, 12), QStringLiteral("7"));
    EXPECT_EQ(CursorValue(dialog, 3), QStringLiteral("2312"));
    EXPECT_TRUE(CursorValue(dialog, 5).isEmpty());
    // The address column: empty values.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(3, CellCentre(*view, 0, 0).y()));
    for (int row = 0; row < 13; ++row)
        EXPECT_TRUE(CursorValue(dialog, row).isEmpty()) << row;

    struct Step
    {
        Qt::Key key;
        int64_t cursor;
    };
    // The steps start from no cursor: End goes straight to byte 8. Right at the last byte and Left
    // at byte 0 are not moves. Each step's position row follows the cursor.
    const Step steps[] = {{Qt::Key_End, 8}, {Qt::Key_Right, 8}, {Qt::Key_Home, 0}, {Qt::Key_Right, 1},
                          {Qt::Key_Down, 1}, {Qt::Key_Up, 1}, {Qt::Key_Left, 0}, {Qt::Key_PageDown, 8},
                          {Qt::Key_PageUp, 0}};   // one row: Up and Down do nothing
    // Key events go to the focused widget, so the view must have focus before the clicks.
    view->setFocus();
    for (const Step& s : steps)
    {
        QTest::keyClick(view, s.key);
        EXPECT_EQ(view->GetCursor(), s.cursor) << s.key;
        EXPECT_EQ(CursorValue(dialog, 12), QString::number(s.cursor)) << s.key;
    }
}

TEST(HexEditorDialog, CursorByteIsRedOnItsYellowRow)
{
    MCDlgHexEditor dialog;
    // Forty bytes make three rows: 16, 16 and 8.
    QByteArray bytes(40, 'A');
    dialog.SetTagData(bytes);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    MCWndHexEditor* view = dialog.GetHexView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Right);   // byte 1 of row 0
    ASSERT_EQ(view->GetCursor(), 1);
    const QImage picture = view->grab().toImage();
    const QColor red(255, 0, 0);
    const QColor yellow(224, 224, 64);
    const QColor grey(224, 224, 224);
    // Byte 1's hex cell shows red text. Byte 2 on the same row is not red but has the cursor row's
    // yellow background. Byte 1's character cell is grey. Byte 17 on the next row is white.
    EXPECT_GT(CountColour(picture, *view, 1, 0, red), 0);       // cursor byte's text
    EXPECT_EQ(CountColour(picture, *view, 2, 0, red), 0);       // its neighbour is black
    EXPECT_GT(CountColour(picture, *view, 2, 0, yellow), 0);    // the cursor row
    EXPECT_GT(CountColour(picture, *view, 1, 1, grey), 0);      // its character cell, the other column
    EXPECT_EQ(CountColour(picture, *view, 17, 0, yellow), 0);   // the next row is white
    EXPECT_GT(CountColour(picture, *view, 17, 0, QColor(Qt::white)), 0);

    // After a click no byte is red.
    QTest::mouseClick(view, Qt::LeftButton, {}, CellCentre(*view, 3, 0));
    const QImage after = view->grab().toImage();
    for (uint64_t offset = 0; offset < 40; ++offset)
        EXPECT_EQ(CountColour(after, *view, offset, 0, red), 0) << offset;
}

TEST(HexEditorDialog, LongDumpScrollsSeveralRowsPerUnit)
{
    MCDlgHexEditor dialog;
    // 640000 bytes make 40000 rows, more than one scroll unit per row allows.
    dialog.SetTagData(QByteArray(16 * 40000, '\x5A'));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    MCWndHexEditor* view = dialog.GetHexView();
    QScrollBar* bar = view->GetScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int visible = view->GetVisibleRows();
    ASSERT_GT(visible, 0);
    // 40000 rows scroll two rows per unit: a range of 20000.
    EXPECT_EQ(view->GetScroll().scale, 2u);
    EXPECT_EQ(bar->maximum(), 20000);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    // End puts the cursor on the last byte, 639999, in row 39999. The bar moves to 39999 / 2 =
    // 19999, which shows from row 19999 * 2 = 39998.
    EXPECT_EQ(view->GetCursor(), 16 * 40000 - 1);
    EXPECT_EQ(bar->value(), 39999 / 2);
    EXPECT_EQ(view->GetFirstVisibleRow(), 39998u);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(view->GetFirstVisibleRow(), 0u);

    // A short dump has no scroll bar.
    dialog.SetTagData(QByteArray(17, '\x01'));
    // Seventeen bytes make two rows, which fit, so the bar is hidden on the same dialog.
    EXPECT_FALSE(bar->isVisible());
}

TEST(HexEditorDialog, EmptyUndefinedAndMissingValuesShowNothing)
{
    RecordingMessages messages;
    struct Case
    {
        uint32_t length;
        bool buffer;
    };
    // Each tag has only a length and no value bytes: zero, undefined, 1000, and a length with the
    // top bit set. None of them may show or export anything.
    const Case cases[] = {{0, false}, {CDicomTag::UndefinedLength, false}, {1000, false}, {0x80000000u, false}};
    for (const Case& c : cases)
    {
        CDicomTag tag(0x7FE0, 0x0010);
        tag.SetVR(QStringLiteral("OB"));
        tag.SetLength(c.length);
        MCDlgHexEditor dialog;
        dialog.SetTagData(tag);
        EXPECT_TRUE(dialog.GetBytes().isEmpty()) << c.length;
        EXPECT_EQ(SizeText(dialog), QStringLiteral("Size : 0")) << c.length;
        EXPECT_EQ(dialog.GetHexView()->GetData().size(), 0);
        // Each export attempt with no bytes shows one error, so four cases give four messages.
        dialog.OnExport();
    }
    ASSERT_EQ(messages.shown.size(), 4u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("There are not data for writing!    "));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);

    // An element's own bytes are copied.
    const auto element = Element(0x0029, 0x1010, "OB", QByteArray("\x10\x20\x30\x40", 4));
    MCDlgHexEditor dialog;
    // A tag that has its value bytes is shown in full, with its size.
    dialog.SetTagData(*element);
    EXPECT_EQ(dialog.GetBytes(), QByteArray("\x10\x20\x30\x40", 4));
    EXPECT_EQ(SizeText(dialog), QStringLiteral("Size : 4"));
}

// An old read-only file is written over after the overwrite question and left writable. Root may
// write any file, so as root the export runs again as nobody, who owns the old file but may not
// write it.
TEST(HexEditorDialog, ExportWritesTheBytesOverAReadOnlyFile)
{
    // The bytes include a zero byte, 0xFF and CR LF, so any line-end translation or stop at a zero
    // would change the written file.
    const QByteArray bytes("\x00\x01\xFE\xFF\r\n", 6);
    const auto exportTo = [&bytes](const QString& path) {
        FakeFileChooser chooser;
        RecordingMessages messages;
        chooser.Accept(path);
        MCDlgHexEditor dialog;
        dialog.SetTagData(bytes);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1165")), Qt::LeftButton);
        ASSERT_EQ(chooser.requests.size(), 1u);
        // The chooser is offered "Tag Data.bin", one binary filter, and an overwrite question.
        EXPECT_EQ(chooser.requests[0].fileName, QStringLiteral("Tag Data.bin"));
        EXPECT_EQ(chooser.requests[0].filters, QStringList{QStringLiteral("Binary Files (*.bin)")});
        EXPECT_TRUE(chooser.requests[0].confirmOverwrite);
        EXPECT_TRUE(messages.shown.empty()) << messages.Texts().join(QStringLiteral("; ")).toStdString();
    };
    // A set variable means this process is the rerun as nobody. It only exports, and the parent
    // checks the result.
    const QByteArray child = qgetenv("ORLINVIEW_READONLY_TAG_DATA");
    if (!child.isEmpty()) {
        const QString path = QString::fromLocal8Bit(child);
        ASSERT_FALSE(QFileInfo(path).isWritable()) << "the old file must be read-only to us";
        exportTo(path);
        return;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tag Data.bin"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // As root the read-only file would not stop the write. So the file goes to nobody and the test
    // reruns under that user, as in the element list test.
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLINVIEW_READONLY_TAG_DATA"), path);
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QString output;
        ASSERT_TRUE(RerunThisProgramAsNobody(QStringLiteral("HexEditorDialog.ExportWritesTheBytesOverAReadOnlyFile"), env,
                                             patience::kProcessMs, output))
            << output.toStdString();
    } else {
        exportTo(path);
    }
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file holds exactly the six bytes, no longer the old text, and the owner may write it.
    EXPECT_EQ(written.readAll(), bytes);
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::WriteOwner);

    // A folder where the file should go: reported, left as it was.
    FakeFileChooser chooser;
    RecordingMessages messages;
    MCDlgHexEditor dialog;
    dialog.SetTagData(bytes);
    const QString blocked = dir.filePath(QStringLiteral("folder.bin"));
    // An empty folder with the file's name must make the export fail with the file-creation
    // message and stay a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bin")));
    chooser.Accept(blocked);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1165")), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, 33767);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST(HexEditorDialog, CalculatorStartsOnce)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log"));
    const QString script = dir.filePath(QStringLiteral("xcalc"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script logs its start, runs for three seconds, then logs its end. Two runs that
        // overlap would log two starts before any end.
        f.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\n/bin/sleep 3\necho ended >> '%1'\n").arg(log).toUtf8());
    }
    // The script must be executable to be found and run from the PATH.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    // Only the temporary folder is on the PATH, so a start can only run this script.
    qputenv("PATH", dir.path().toUtf8());
    RecordingMessages messages;
    MCDlgHexEditor dialog;
    QPushButton* calculator = dialog.findChild<QPushButton*>(QStringLiteral("ctl1429"));
    auto logText = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTest::mouseClick(calculator, Qt::LeftButton);
    // Waits until the first click has started the script.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText() == "started\n"; }, patience::kEventMs));
    // A second click while the first calculator runs starts none: a second one would have logged
    // its start long before the first one's end.
    QTest::mouseClick(calculator, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().endsWith("ended\n"); }, patience::kEventMs));
    // Exactly one start and one end show that the second click started nothing.
    EXPECT_EQ(logText(), QByteArray("started\nended\n"));
    EXPECT_TRUE(messages.shown.empty());

    // No calculator on the PATH: a message says so once the dialog has seen the first one end;
    // until then a click starts nothing and says nothing.
    QTemporaryDir emptyDir;
    qputenv("PATH", emptyDir.path().toUtf8());
    // Clicks until a message appears. Clicks before the dialog has seen the first calculator end
    // do nothing. The loop stops at the first message, so exactly one is expected.
    const bool said = QTest::qWaitFor([&] {
        QTest::mouseClick(calculator, Qt::LeftButton);
        return !messages.shown.empty();
    }, patience::kEventMs);
    // The PATH is restored before asserting, so a failed assert does not leave the emptied PATH to
    // later tests.
    qputenv("PATH", savedPath);
    ASSERT_TRUE(said);
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(NumericValuesDialog, ShowsNumbersOrRefusesAtOnce)
{
    // Two US values, 0xFFFF and 12, must be listed unsigned, as 65535 and 12.
    const auto rows = Element(0x0028, 0x0010, "US", Pack<uint16_t>({0xFFFF, 12}));
    MCDlgTagNumberSmall dialog(rows.get(), nullptr);
    QString caption;
    QString name;
    QStringList shown;
    modal::OnNext([&](QDialog* opened) {
        caption = opened->windowTitle();
        // The label ctl33091 shows the element's name, and the list ctl33030 shows one value per
        // row.
        name = opened->findChild<QLabel*>(QStringLiteral("ctl33091"))->text();
        auto* list = opened->findChild<QListView*>(QStringLiteral("ctl33030"));
        for (int r = 0; r < list->model()->rowCount(); ++r)
            shown << list->model()->index(r, 0).data().toString();
        opened->accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(caption, QStringLiteral("Unsigned Short"));
    EXPECT_EQ(name, QStringLiteral("Rows"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("65535"), QStringLiteral("12")}));

    // Another VR: -1 at once, nothing shown.
    const auto text = Element(0x0010, 0x0010, "PN", "A^B ");
    // A PN element is not numeric: exec returns -1 without showing the dialog, and a null element
    // does the same.
    MCDlgTagNumberSmall refused(text.get(), nullptr);
    modal::Closer closer;
    EXPECT_EQ(refused.exec(), -1);
    EXPECT_FALSE(refused.isVisible());
    MCDlgTagNumberSmall none(nullptr, nullptr);
    EXPECT_EQ(none.exec(), -1);
    // Lets pending events run, so a dialog shown late would still reach the closer, whose count
    // must stay at zero.
    QTest::qWait(50);
    EXPECT_EQ(closer.count, 0);
}

TEST(NumericValuesDialog, RowsOutliveAnEditOrDeleteOfTheElement)
{
    auto element = Element(0x0028, 0x0010, "US", Pack<uint16_t>({7, 8, 9}));
    MCNumericValuesModel model;
    // The model reads the three values when given the element. The change and the deletion below
    // must not alter its rows.
    ASSERT_TRUE(model.SetElement(element.get()));
    const QByteArray longer = Pack<uint16_t>({1, 2, 3, 4, 5, 6, 7, 8});
    element->SetValue(uint32_t(longer.size()), longer.constData());
    EXPECT_EQ(model.RowText(2), QStringLiteral("9"));
    element.reset();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ((QStringList{model.RowText(0), model.RowText(1), model.RowText(2)}),
              (QStringList{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}));
}

TEST(NumericValuesDialog, SixtyFourMebibyteArrayOpensAtOnce)
{
    // 64 MiB of FL data is 16 << 20 floats. Only the last one is non-zero, so the last row shows
    // whether the end of the data is reached.
    QByteArray bytes(64 << 20, '\0');
    const float last = 2.5f;
    std::memcpy(bytes.data() + bytes.size() - 4, &last, 4);
    const auto array = Element(0x0042, 0x1000, "FL", bytes);
    MCDlgTagNumberSmall dialog(array.get(), nullptr);
    QString lastRow;
    int rows = 0;
    modal::OnNext([&](QDialog* opened) {
        auto* list = opened->findChild<QListView*>(QStringLiteral("ctl33030"));
        rows = list->model()->rowCount();
        // Scrolls to the last row and paints the dialog with it in view, before the dialog is
        // accepted.
        list->scrollToBottom();
        lastRow = list->model()->index(rows - 1, 0).data().toString();
        opened->grab();
        opened->accept();
    });
    dialog.exec();
    EXPECT_EQ(rows, 16 << 20);
    EXPECT_EQ(lastRow, QStringLiteral("2.500000"));
}

} // namespace
