// Printing a file from the command line ("-p file", "-pt file printer") and the print commands'
// guards over an open document.
#include "common/PdfPrinter.h"
#include "common/FakeFileChooser.h"
#include "common/Patience.h"
#include "common/PrintSupportLeaks.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "printing/PrintingStrings.h"
#include "printing/ui/MCAppPrinter.h"
#include "printing/ui/PrintCommands.h"

#include <gtest/gtest.h>

#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

namespace
{
// The path to pydicom's small CT test file, built from the ORLINVIEW_PYDICOM_DATA directory macro.
const QString kCtSmall = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");

} // namespace

class PrintCommands : public testing::Test
{
protected:

    ScopedServices services;
    RecordingMessages messages;
    ScopedAppPrinter appPrinter;
    MCAppPrinter& printer = appPrinter.printer;
    QString errors;
    // err writes into errors, which is declared first, so tests can read what the command line
    // reported.
    QTextStream err{&errors};
};

TEST_F(PrintCommands, CommandLineReportsAMissingPrinterOrFileAndFails)
{
    // An unknown queue name gives exit status 1, and the error text names the queue.
    EXPECT_EQ(PrintFileFromCommandLine(kCtSmall, QStringLiteral("no-such-queue"), err), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("no-such-queue"))) << errors.toStdString();
    errors.clear();
    // A missing file fails the same way and is named in the error; no printer name is given.
    EXPECT_EQ(PrintFileFromCommandLine(QStringLiteral("/nonexistent/file.dcm"), QString(), err), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("/nonexistent/file.dcm"))) << errors.toStdString();
}

TEST_F(PrintCommands, CommandLinePrintsTheTableAndTheFirstFrameIntoThePdfFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeFileChooser chooser;
    const QString pdf = dir.filePath(QStringLiteral("ct.pdf"));
    // Pre-answers the save-file request, so the "PDF file" printer writes to pdf without a dialog.
    chooser.Accept(pdf);
    EXPECT_EQ(PrintFileFromCommandLine(kCtSmall, QStringLiteral("PDF file"), err), 0) << errors.toStdString();
    EXPECT_TRUE(errors.isEmpty());
    // The header's elements need more than one page at 9 points; one more page for the frame.
    const int pages = PdfPages(pdf);
    EXPECT_GE(pages, 2);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(patience::kProcessMs));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("0010,0010")));
    // The text must contain the patient name tag and this file's patient name value.
    EXPECT_TRUE(printed.contains(QStringLiteral("CompressedSamples^CT1")));
}

TEST_F(PrintCommands, GuardsWithoutDocumentOrImage)
{
    // A null document and an unopened one both refuse to print; only after opening the CT file
    // does CanPrint pass.
    EXPECT_FALSE(CanPrint(static_cast<COrlinDICOMDoc*>(nullptr)));
    COrlinDICOMDoc empty;
    EXPECT_FALSE(CanPrint(&empty));
    EXPECT_EQ(ShowPrintPreview(&empty, nullptr), -1);
    EXPECT_FALSE(PrintWithDialog(nullptr, &empty));
    // The two refusals leave exactly these message ids, in this order.
    EXPECT_EQ(messages.Ids(), (std::vector<int>{printstr::kSelectFile, printstr::kSelectImage}));
    COrlinDICOMDoc ct;
    ASSERT_TRUE(ct.OnOpenDocument(kCtSmall));
    EXPECT_TRUE(CanPrint(&ct));
}
