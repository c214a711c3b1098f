// The File Information dialog over a document's report: the text as built, read-only, Close and
// Help...
#include <QStringList>

#include "common/RecordingMessages.h"
#include "document/COrlinDICOMDoc.h"
#include "document/ui/MCDlgFileInfo.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(FileInfoDialog, ShowsTheReportReadOnly)
{
    QTemporaryDir dir;
    // A 2048-byte file makes the report's size line read exactly 2.00KB, since 2048 / 1024 = 2.00.
    QFile file(dir.path() + "/small.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(2048));
    file.close();
    COrlinDICOMDoc doc;
    doc.SetPathName(file.fileName());
    QString report;
    ASSERT_TRUE(doc.BuildFileInfoReport(report));
    // Report lines end in CRLF, so the expected size line carries "\r\n".
    ASSERT_TRUE(report.contains("File Size:    2.00KB\r\n"));

    MCDlgFileInfo dialog(report);
    EXPECT_EQ(dialog.windowTitle(), "File Information");
    auto* edit = dialog.findChild<QPlainTextEdit*>("ctl1382");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    QString shown = edit->toPlainText();
    // The edit control gives back "\n" line breaks, so they are turned back into "\r\n" before the
    // text is compared with the report.
    EXPECT_EQ(shown.replace("\n", "\r\n"), report);

    // Pressing Help is expected to raise exactly one message, which `messages` records for the
    // checks below.
    RecordingMessages messages;
    auto* help = dialog.findChild<QPushButton*>("ctl1367");
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("131490"));

    // The dialog is shown first so that `isVisible()` going false after Close proves Close hid it.
    dialog.show();
    auto* close = dialog.findChild<QPushButton*>("ctl1");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
