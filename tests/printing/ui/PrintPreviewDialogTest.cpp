// The print preview driven offscreen: page label and navigation, content choices, the header and
// footer switches as user options in the settings store, the printer list and printing into PDF.
#include "common/ChildWidget.h"
#include "common/PdfPrinter.h"
#include "common/FakeFileChooser.h"
#include "common/PrintSupportLeaks.h"
#include "common/FakePrintSource.h"
#include "common/ModalDialogs.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "common/WindowInput.h"
#include "printing/PrintingStrings.h"
#include "printing/ui/MCAppPrinter.h"
#include "printing/ui/MCComboPrinters.h"
#include "printing/ui/MCDlgPrintPreview.h"
#include "printing/ui/MCPrintPageWidget.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class PrintPreviewDialog : public testing::Test
{
protected:
    PrintPreviewDialog()
    {
        source.AddRows(5);
        source.AddFrames(12, QSize(80, 60));
    }

    QAction* Command(MCDlgPrintPreview& dialog, int id) { return Child<QAction>(dialog, QStringLiteral("cmd%1").arg(id)); }
    std::vector<bool> NavigationEnabled(MCDlgPrintPreview& dialog)
    {
        return {Command(dialog, 33251)->isEnabled(), Command(dialog, 33253)->isEnabled(),
                Command(dialog, 33255)->isEnabled(), Command(dialog, 33256)->isEnabled()};
    }
    QString Label(MCDlgPrintPreview& dialog) { return Child<QLabel>(dialog, QStringLiteral("ctl33254"))->text(); }
    // A one-byte regular file in `dir`: a path below it cannot be made, even by root.
    static QString BlockingFile(const QTemporaryDir& dir)
    {
        const QString path = dir.filePath(QStringLiteral("plain-file"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    ScopedServices services;
    ScopedAppPrinter appPrinter;
    RecordingMessages messages;
    FakePrintSource source;
};

TEST_F(PrintPreviewDialog, PageLabelAndNavigationButtons)
{
    MCDlgPrintPreview dialog(&source);
    dialog.show();
    // One table page and twelve frames, one a page.
    EXPECT_EQ(Label(dialog), QStringLiteral("1/13"));
    EXPECT_EQ(NavigationEnabled(dialog), (std::vector<bool>{false, false, true, true}));
    Command(dialog, 33255)->trigger();
    EXPECT_EQ(Label(dialog), QStringLiteral("2/13"));
    EXPECT_EQ(NavigationEnabled(dialog), (std::vector<bool>{true, true, true, true}));
    Command(dialog, 33256)->trigger();
    EXPECT_EQ(Label(dialog), QStringLiteral("13/13"));
    EXPECT_EQ(NavigationEnabled(dialog), (std::vector<bool>{true, true, false, false}));
    Command(dialog, 33253)->trigger();
    EXPECT_EQ(Label(dialog), QStringLiteral("12/13"));
    Command(dialog, 33251)->trigger();
    EXPECT_EQ(Label(dialog), QStringLiteral("1/13"));

    // The page shown is the frame's: the last page shows frame 12 in its colour.
    Command(dialog, 33256)->trigger();
    const MCPrintView& view = dialog.GetView();
    const auto boxes = view.ImageBoxes(view.GetLayout(), view.GetCurrentPage());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].frame, 11);
    const QImage shown = dialog.GetPageWidget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(boxes[0].box.center()), source.frames[11].colour);
}

TEST_F(PrintPreviewDialog, ContentChoicesRangeAndImagesPerPage)
{
    MCDlgPrintPreview dialog(&source);
    dialog.show();
    auto* from = Child<QComboBox>(dialog, QStringLiteral("ctl1696"));
    auto* to = Child<QComboBox>(dialog, QStringLiteral("ctl1697"));
    ASSERT_EQ(to->count(), 12);
    EXPECT_EQ(from->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(to->itemText(11), QStringLiteral("12"));
    EXPECT_EQ(to->currentText(), QStringLiteral("12"));

    // To 5, then From 10: To follows to 10, and "From" is the range choice.
    to->setCurrentIndex(4);
    emit to->activated(4);
    EXPECT_TRUE(Child<QRadioButton>(dialog, QStringLiteral("ctl1545"))->isChecked());
    EXPECT_EQ(Label(dialog), QStringLiteral("1/6"));
    from->setCurrentIndex(9);
    emit from->activated(9);
    EXPECT_EQ(to->currentText(), QStringLiteral("10"));
    EXPECT_EQ(dialog.GetView().GetFirstFrame(), 9);
    EXPECT_EQ(dialog.GetView().GetLastFrame(), 9);
    EXPECT_EQ(Label(dialog), QStringLiteral("1/2"));

    // Current Image prints the document's current frame.
    source.currentFrame = 3;
    Child<QRadioButton>(dialog, QStringLiteral("ctl1544"))->click();
    EXPECT_EQ(dialog.GetView().GetFirstFrame(), 3);
    EXPECT_EQ(dialog.GetView().GetLastFrame(), 3);

    // All images, two a page: 6 image pages after the table page; six a page: 2.
    Child<QRadioButton>(dialog, QStringLiteral("ctl1543"))->click();
    auto* perPage = Child<QComboBox>(dialog, QStringLiteral("ctl1695"));
    perPage->setCurrentIndex(1);
    emit perPage->activated(1);
    EXPECT_EQ(Label(dialog), QStringLiteral("1/7"));
    perPage->setCurrentIndex(2);
    emit perPage->activated(2);
    EXPECT_EQ(Label(dialog), QStringLiteral("1/3"));

    // Without images only the table page is left; with neither there is nothing to print.
    auto* print = Child<QPushButton>(dialog, QStringLiteral("ctl1057"));
    Child<QCheckBox>(dialog, QStringLiteral("ctl1605"))->click();
    EXPECT_EQ(Label(dialog), QStringLiteral("1/1"));
    EXPECT_TRUE(print->isEnabled());
    Child<QCheckBox>(dialog, QStringLiteral("ctl1604"))->click();
    EXPECT_EQ(Label(dialog), QStringLiteral("1/0"));
    EXPECT_EQ(NavigationEnabled(dialog), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(print->isEnabled());
    EXPECT_EQ(dialog.OnPrint(), MCPrintResult::NothingToPrint);
}

TEST_F(PrintPreviewDialog, HeaderAndFooterSwitchesAreUserOptionsInTheStore)
{
    auto options = std::make_unique<MCUserOptions>(services.store.get());
    MCUserOptions* previous = SetUserOptions(options.get());
    {
        MCDlgPrintPreview dialog(&source);
        dialog.show();
        auto* headerText = Child<QCheckBox>(dialog, QStringLiteral("ctl1716"));
        auto* headerEdit = Child<QLineEdit>(dialog, QStringLiteral("ctl1722"));
        auto* footerEdit = Child<QLineEdit>(dialog, QStringLiteral("ctl1168"));
        EXPECT_FALSE(headerEdit->isEnabled());
        EXPECT_FALSE(footerEdit->isEnabled());
        EXPECT_TRUE(dialog.GetView().GetLayout().headerBand.isEmpty());
        const int top = dialog.GetView().GetLayout().pageArea.top();

        Child<QCheckBox>(dialog, QStringLiteral("ctl1717"))->click();
        EXPECT_TRUE(options->printHeaderDate);
        EXPECT_FALSE(dialog.GetView().GetLayout().headerBand.isEmpty());
        EXPECT_GT(dialog.GetView().GetLayout().pageArea.top(), top);

        headerText->click();
        EXPECT_TRUE(headerEdit->isEnabled());
        headerEdit->setFocus();
        QTest::keyClicks(headerEdit, QStringLiteral("Ward 3"));
        EXPECT_EQ(options->header, QStringLiteral("Ward 3"));
        Child<QCheckBox>(dialog, QStringLiteral("ctl1721"))->click();
        EXPECT_TRUE(options->printFooterPageNum);
        EXPECT_FALSE(footerEdit->isEnabled());
    }
    // The options reach the store on an orderly exit, and the next preview starts with them.
    options.reset();
    const QString section = QStringLiteral("UserOptions");
    EXPECT_EQ(services.store->GetInt(section, QStringLiteral("Print Header Date"), -1), 1);
    EXPECT_EQ(services.store->GetInt(section, QStringLiteral("Print Header"), -1), 1);
    EXPECT_EQ(services.store->GetInt(section, QStringLiteral("Print Footer PageNum"), -1), 1);
    EXPECT_EQ(services.store->GetInt(section, QStringLiteral("Print Footer"), -1), 0);
    EXPECT_EQ(services.store->GetString(section, QStringLiteral("Header"), QString()), QStringLiteral("Ward 3"));

    options = std::make_unique<MCUserOptions>(services.store.get());
    SetUserOptions(options.get());
    {
        MCDlgPrintPreview dialog(&source);
        EXPECT_TRUE(Child<QCheckBox>(dialog, QStringLiteral("ctl1717"))->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(dialog, QStringLiteral("ctl1716"))->isChecked());
        EXPECT_FALSE(Child<QCheckBox>(dialog, QStringLiteral("ctl1720"))->isChecked());
        EXPECT_EQ(Child<QLineEdit>(dialog, QStringLiteral("ctl1722"))->text(), QStringLiteral("Ward 3"));
    }
    SetUserOptions(previous);
}

TEST_F(PrintPreviewDialog, PrinterListOffersQueuesAndPdfFileAndPrintsIntoTheChosenFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeFileChooser chooser;
    source.frames.resize(2);
    MCDlgPrintPreview dialog(&source);
    dialog.show();
    auto* printers = Child<MCComboPrinters>(dialog, QStringLiteral("ctl1002"));
    QStringList expected = QPrinterInfo::availablePrinterNames();
    expected << QStringLiteral("PDF file");
    QStringList listed;
    for (int i = 0; i < printers->count(); ++i)
        listed << printers->itemText(i);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(printers->currentText(), appPrinter.printer.GetPrinterName());
    const int pdfIndex = printers->count() - 1;
    const int before = printers->currentIndex();

    // Declining the file puts the list back and says so.
    printers->setCurrentIndex(pdfIndex);
    emit printers->activated(pdfIndex);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].kind, FileChooserRequest::SaveFile);
    EXPECT_EQ(printers->currentIndex(), before);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("PDF file")));
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);

    const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
    chooser.Accept(pdf);
    emit printers->activated(pdfIndex);
    EXPECT_EQ(printers->currentIndex(), pdfIndex);
    EXPECT_EQ(appPrinter.printer.GetPdfPath(), pdf);
    EXPECT_EQ(services.store->GetString(QStringLiteral("PrinterConfig"), QStringLiteral("PrinterName"), QString()),
              QStringLiteral("PDF file"));
    EXPECT_EQ(services.store->GetInt(QStringLiteral("PrinterConfig"), QStringLiteral("Landscape"), 0), 1);

    // Five rows on one page, then the two frames one a page.
    Child<QPushButton>(dialog, QStringLiteral("ctl1057"))->click();
    EXPECT_EQ(PdfPages(pdf), 3);
}

// Print into a PDF file that cannot be made names the file and the reason, and makes nothing.
TEST_F(PrintPreviewDialog, PrintIntoAnUnwritableFileSaysWhereAndWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blocker = BlockingFile(dir);
    const QString pdf = blocker + QStringLiteral("/out.pdf");
    ASSERT_TRUE(appPrinter.printer.SelectPrinter(QStringLiteral("PDF file"), pdf));
    MCDlgPrintPreview dialog(&source);
    dialog.show();
    Child<QPushButton>(dialog, QStringLiteral("ctl1057"))->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    const QString text = messages.shown.front().text;
    EXPECT_TRUE(text.contains(pdf)) << text.toStdString();
    // The system's own words for the reason, in the user's language.
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << text.toStdString();
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    EXPECT_EQ(entries.join(QStringLiteral(", ")).toStdString(), "plain-file");
    EXPECT_EQ(QFileInfo(blocker).size(), 1);
}

// "PDF file" without a file chosen in this run: Print in the preview offers the file that the
// settings name from the last choice, and the print dialog starts with it; with none stored,
// Orlinview.pdf in the home folder.
TEST_F(PrintPreviewDialog, PrintIntoPdfOffersTheFileTheSettingsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString named = dir.filePath(QStringLiteral("named.pdf"));
    // A choice made before (it writes "PrinterConfig"); this run has no file yet.
    ASSERT_TRUE(appPrinter.printer.SelectPrinter(QStringLiteral("PDF file"), named));
    appPrinter.printer.SetPdfPath(QString());
    ASSERT_TRUE(appPrinter.printer.IsPdf());

    FakeFileChooser chooser;
    chooser.Accept(named);
    MCDlgPrintPreview dialog(&source);
    dialog.show();
    Child<QPushButton>(dialog, QStringLiteral("ctl1057"))->click();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].fileName.toStdString(), named.toStdString());
    EXPECT_EQ(chooser.requests[0].folder.toStdString(), dir.path().toStdString());
    EXPECT_EQ(PdfPages(named), dialog.GetView().GetPageCount());
    EXPECT_TRUE(messages.shown.empty());

    // The system print dialog starts with the same file.
    appPrinter.printer.SetPdfPath(QString());
    QPrinter printer(QPrinter::HighResolution);
    appPrinter.printer.SetUpForDialog(printer);
    EXPECT_EQ(printer.outputFileName().toStdString(), named.toStdString());

    // Nothing stored: Orlinview.pdf in the home folder; declined, nothing is printed or said.
    services.store->SetString(QStringLiteral("PrinterConfig"), QStringLiteral("Port"), QString());
    Child<QPushButton>(dialog, QStringLiteral("ctl1057"))->click();
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_EQ(chooser.requests[1].fileName.toStdString(), QDir::home().filePath(QStringLiteral("Orlinview.pdf")).toStdString());
    EXPECT_TRUE(messages.shown.empty());
}

// A second Print into the same PDF file asks for the file again (the chooser confirms the
// overwrite) instead of writing over the first job; declined, the first job's file stays.
TEST_F(PrintPreviewDialog, SecondPrintIntoTheSamePdfAsksFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("first.pdf"));
    FakeFileChooser chooser;
    chooser.Accept(pdf);
    ASSERT_TRUE(appPrinter.printer.SelectPrinter(QStringLiteral("PDF file")));
    ASSERT_EQ(chooser.requests.size(), 1u);
    MCDlgPrintPreview dialog(&source);
    dialog.show();
    QPushButton* print = Child<QPushButton>(dialog, QStringLiteral("ctl1057"));
    // Chosen just now: the first job writes it without another question.
    print->click();
    ASSERT_EQ(chooser.requests.size(), 1u);
    const int pages = PdfPages(pdf);
    ASSERT_GT(pages, 0);
    QFile first(pdf);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray written = first.readAll();
    first.close();

    // Fewer pages now; declined: nothing is written.
    Child<QCheckBox>(dialog, QStringLiteral("ctl1604"))->click();
    print->click();
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_EQ(chooser.requests[1].fileName.toStdString(), pdf.toStdString());
    EXPECT_TRUE(chooser.requests[1].confirmOverwrite);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), written);
    first.close();
    EXPECT_TRUE(messages.shown.empty());

    // Chosen again: written over, once.
    chooser.Accept(pdf);
    print->click();
    ASSERT_EQ(chooser.requests.size(), 3u);
    EXPECT_EQ(PdfPages(pdf), dialog.GetView().GetPageCount());
    EXPECT_LT(PdfPages(pdf), pages);

    // A file chosen in the print dialog is written by that dialog's own job: Print here asks again.
    QPrinter fromDialog(QPrinter::HighResolution);
    fromDialog.setOutputFormat(QPrinter::PdfFormat);
    fromDialog.setOutputFileName(pdf);
    appPrinter.printer.TakeFromDialog(fromDialog);
    print->click();
    EXPECT_EQ(chooser.requests.size(), 4u);
    EXPECT_TRUE(messages.shown.empty());
}

// After a Print into a PDF file that could not be written, the next Print asks for the file
// again, in this preview and in one opened after closing it; each failure is said.
TEST_F(PrintPreviewDialog, PrintAfterAFileThatFailedAsksForTheFileAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blocker = BlockingFile(dir);
    const QString unwritable = blocker + QStringLiteral("/nb2.pdf");
    const QString failure = QString::fromLatin1(printstr::kPrintFailedText)
                                .arg(unwritable, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    FakeFileChooser chooser;

    // A preview opened the way its command opens it, used, then closed with its Close button.
    const auto inPreview = [&](const std::function<void(MCDlgPrintPreview&)>& use) {
        bool used = false;
        modal::OnNext([&](QDialog* opened) {
            if (auto* preview = qobject_cast<MCDlgPrintPreview*>(opened)) {
                used = true;
                use(*preview);
            }
            if (auto* close = Control<QPushButton>(opened, 1))
                windowinput::Click(close);
            if (opened->isVisible()) {
                ADD_FAILURE() << "Close left the dialog open";
                opened->reject();
            }
        });
        EXPECT_EQ(ShowPrintPreview(&source, nullptr), int(QDialog::Accepted));
        EXPECT_TRUE(used);
    };
    const auto print = [](MCDlgPrintPreview& preview) {
        if (auto* button = Child<QPushButton>(preview, "ctl1057"))
            windowinput::Click(button);
    };

    inPreview([&](MCDlgPrintPreview& preview) {
        // "PDF file" chosen in the list, into a folder that cannot take it.
        auto* printers = Child<MCComboPrinters>(preview, "ctl1002");
        const int pdfIndex = printers->findText(QStringLiteral("PDF file"));
        chooser.Accept(unwritable);
        printers->setCurrentIndex(pdfIndex);
        emit printers->activated(pdfIndex);
        EXPECT_EQ(chooser.requests.size(), 1u);
        print(preview);
        EXPECT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(messages.Texts().join(QLatin1Char('|')).toStdString(), failure.toStdString());

        // Asked again; the same file fails again, and says so again.
        chooser.Accept(unwritable);
        print(preview);
        EXPECT_EQ(chooser.requests.size(), 2u);
        EXPECT_EQ(messages.Texts().join(QLatin1Char('|')).toStdString(), (failure + QLatin1Char('|') + failure).toStdString());

        // Asked again; a file that can be written gets every page.
        const QString written = dir.filePath(QStringLiteral("first.pdf"));
        chooser.Accept(written);
        print(preview);
        EXPECT_EQ(chooser.requests.size(), 3u);
        EXPECT_EQ(PdfPages(written), preview.GetView().GetPageCount());
        EXPECT_EQ(messages.shown.size(), 2u);

        // A failure last before the preview is closed.
        chooser.Accept(unwritable);
        print(preview);
        EXPECT_EQ(chooser.requests.size(), 4u);
        EXPECT_EQ(messages.shown.size(), 3u);
    });

    inPreview([&](MCDlgPrintPreview& preview) {
        const QString written = dir.filePath(QStringLiteral("second.pdf"));
        chooser.Accept(written);
        print(preview);
        EXPECT_EQ(chooser.requests.size(), 5u);
        EXPECT_EQ(PdfPages(written), preview.GetView().GetPageCount());
        EXPECT_EQ(messages.shown.size(), 3u);
    });
    // The two files written, beside the file that stood in the way.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString(),
              "first.pdf plain-file second.pdf");
}

TEST_F(PrintPreviewDialog, EntryPointsRefuseWithoutImageAndPrintOnTheNamedPrinter)
{
    EXPECT_EQ(ShowPrintPreview(nullptr, nullptr), -1);
    EXPECT_EQ(PrintWithDialog(nullptr, nullptr), MCPrintDialogResult::NotPrinted);
    EXPECT_EQ(messages.Ids(), (std::vector<int>{printstr::kSelectFile, printstr::kSelectImage}));
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Please select a file first!      "));
    EXPECT_EQ(messages.shown[1].text, QStringLiteral("Please select an image first!      "));

    EXPECT_EQ(PrintDocument(&source, QStringLiteral("no such printer queue")), MCPrintResult::NoPrinter);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeFileChooser chooser;
    const QString pdf = dir.filePath(QStringLiteral("direct.pdf"));
    chooser.Accept(pdf);
    // The element table and the first frame.
    EXPECT_EQ(PrintDocument(&source, QStringLiteral("PDF file")), MCPrintResult::Printed);
    EXPECT_EQ(PdfPages(pdf), 2);
}
