/*
 * Keeps the application's single current printer, which is either a system queue driven through a
 * QPrinter made on first use, or the "PDF file" target held as a path, a page layout and a
 * resolution in fields. SelectPrinter and TakeFromDialog change the current printer and then write
 * the "PrinterConfig" profile section. GetPageLayout, GetPaper and GetResolution answer from the
 * PDF fields or from the queue's QPrinter, so previews and jobs follow whichever printer is
 * current. Print sends a job to PrintToPdf once a file is chosen, or to RunPrintJob on the queue.
 * GetAppPrinter hands out the instance installed by SetAppPrinter, else a function-local static.
 */
#include "printing/ui/MCAppPrinter.h"

#include "printing/PrintingStrings.h"
#include "services/FileChooser.h"
#include "services/MessageBox.h"
#include "services/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace
{
// Default PDF paper is Letter where the locale measures in US imperial units and A4 everywhere
// else, in portrait with 6 mm margins on each side.
QPageLayout LocalePdfLayout()
{
    const QPageSize size(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(6, 6, 6, 6), QPageLayout::Millimeter);
}
} // namespace

// Starts on the default queue, or on "PDF file" when the system lists none, with the locale's PDF
// paper; the constructor reads no profile.
MCAppPrinter::MCAppPrinter() : m_name(GetDefaultPrinterName()), m_pdfLayout(LocalePdfLayout()) {}

MCAppPrinter::~MCAppPrinter() = default;

QString MCAppPrinter::GetDefaultPrinterName()
{
    // An empty default name means the system names no default, so the first listed queue is taken,
    // and "PDF file" only when no queue is listed.
    const QString name = QPrinterInfo::defaultPrinterName();
    if (!name.isEmpty())
        return name;
    const QStringList queues = QPrinterInfo::availablePrinterNames();
    return queues.isEmpty() ? QString::fromLatin1(printstr::kPdfPrinterName) : queues.front();
}

bool MCAppPrinter::IsPdfName(const QString& name)
{
    // An exact, case-sensitive match with the PDF entry's text; names read back from the profile
    // are tested the same way.
    return name == QLatin1String(printstr::kPdfPrinterName);
}

QPrinter& MCAppPrinter::QueuePrinter() const
{
    // Rebuilt whenever m_name names another queue than the cached QPrinter, so switching queues
    // drops page settings made on the previous one. It is mutable so that const getters can create
    // it.
    if (!m_printer || m_printer->printerName() != m_name) {
        m_printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(m_name), QPrinter::HighResolution);
        m_printer->setDocName(QString::fromLatin1(kPrintJobName));
    }
    return *m_printer;
}

bool MCAppPrinter::SelectPrinter(const QString& name, const QString& pdfPath)
{
    if (IsPdfName(name)) {
        QString path = pdfPath;
        // An empty pdfPath means ask. The chooser opens on the offered path and its folder, and
        // declining it returns false with name, path and flag unchanged.
        if (path.isEmpty()) {
            FileChooserRequest request;
            request.kind = FileChooserRequest::SaveFile;
            request.caption = QStringLiteral("Print to PDF file");
            request.fileName = GetOfferedPdfPath();
            request.folder = QFileInfo(request.fileName).absolutePath();
            request.defaultSuffix = QStringLiteral("pdf");
            request.filters = QStringList{QStringLiteral("PDF (*.pdf)")};
            const FileChooserResult result = ChooseFile(request);
            if (!result.accepted || result.path().isEmpty())
                return false;
            path = result.path();
        }
        m_name = name;
        m_pdfPath = path;
        // Marks the file as chosen, so the next Print writes it without asking again.
        m_pdfPathChosen = true;
    } else {
        // A queue must be known to the system; an empty or unknown name returns false before
        // anything changes.
        if (name.isEmpty() || QPrinterInfo::printerInfo(name).isNull())
            return false;
        m_name = name;
        // Builds the new queue's QPrinter now, so the layout that SavePrinterConfig reads next
        // comes from that queue.
        QueuePrinter();
    }
    // Reached only after a successful choice, so a declined or failed choice never touches the
    // stored settings.
    SavePrinterConfig();
    return true;
}

QString MCAppPrinter::GetOfferedPdfPath() const
{
    if (!m_pdfPath.isEmpty())
        return m_pdfPath;
    const QString section = QStringLiteral("PrinterConfig");
    const QString stored = GetProfileString(section, QStringLiteral("Port"));
    // The stored Port is used only when the stored PrinterName is "PDF file", because for a queue
    // Port holds the queue's name.
    if (IsPdfName(GetProfileString(section, QStringLiteral("PrinterName"))) && !stored.isEmpty())
        return stored;
    return QDir::home().filePath(QStringLiteral("Orlinview.pdf"));
}

void MCAppPrinter::SavePrinterConfig() const
{
    const QString section = QStringLiteral("PrinterConfig");
    WriteProfileString(section, QStringLiteral("PrinterName"), m_name);
    // Spooler and Port record which kind was saved: for PDF, Port holds the file path; for a
    // queue, it repeats the name. Landscape is stored as 2 and any other orientation as 1.
    WriteProfileString(section, QStringLiteral("Spooler"), IsPdf() ? QStringLiteral("pdf") : QStringLiteral("cups"));
    WriteProfileString(section, QStringLiteral("Port"), IsPdf() ? m_pdfPath : m_name);
    WriteProfileInt(section, QStringLiteral("Landscape"), GetPageLayout().orientation() == QPageLayout::Landscape ? 2 : 1);
}

QPageLayout MCAppPrinter::GetPageLayout() const
{
    return IsPdf() ? m_pdfLayout : QueuePrinter().pageLayout();
}

MCPaperGeometry MCAppPrinter::GetPaper() const
{
    return MCPaperGeometry::FromPageLayout(GetPageLayout());
}

int MCAppPrinter::GetResolution() const
{
    // A PDF job is laid out at m_pdfResolution (300 unless set), while a queue reports its
    // driver's resolution.
    return IsPdf() ? m_pdfResolution : QueuePrinter().resolution();
}

bool MCAppPrinter::ShowProperties(QWidget* parent)
{
    // For PDF, the dialog edits a scratch QPrinter loaded with m_pdfLayout, and only an accepted
    // result is copied back. For a queue, the dialog edits the cached QPrinter in place.
    if (IsPdf()) {
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setPageLayout(m_pdfLayout);
        QPageSetupDialog dialog(&pdf, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        m_pdfLayout = pdf.pageLayout();
        return true;
    }
    QPageSetupDialog dialog(&QueuePrinter(), parent);
    return dialog.exec() == QDialog::Accepted;
}

MCPrintResult MCAppPrinter::Print(MCPrintView& view)
{
    if (IsPdf()) {
        // An empty job returns here, before any file chooser could appear.
        if (CountJobPages(view, m_pdfLayout, m_pdfResolution) <= 0)
            return MCPrintResult::NothingToPrint;
        // Every job asks for its file unless the user chose one since the last job: a file written
        // before is not written over unasked, and one that failed is not tried again unasked.
        if (!m_pdfPathChosen && !SelectPrinter(m_name))
            return MCPrintResult::Cancelled;
        // Cleared before writing, whether the job then succeeds or fails, so the next job asks for
        // its file again.
        m_pdfPathChosen = false;
        return PrintToPdf(view, m_pdfPath, m_pdfLayout, m_pdfResolution);
    }
    QPrinter& printer = QueuePrinter();
    if (!printer.isValid())
        return MCPrintResult::NoPrinter;
    const MCPaperGeometry paper = MCPaperGeometry::FromPageLayout(printer.pageLayout());
    // The job paints from the paper's corner; the printable part comes from the margins above.
    const bool fullPage = printer.fullPage();
    printer.setFullPage(true);
    const MCPrintResult result = RunPrintJob(view, printer, paper);
    // Restores the queue's own full-page setting after the job.
    printer.setFullPage(fullPage);
    return result;
}

void MCAppPrinter::SetUpForDialog(QPrinter& printer) const
{
    printer.setDocName(QString::fromLatin1(kPrintJobName));
    if (IsPdf()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Offers the chosen path, else the profile's path or the home-folder default; nothing is
        // marked chosen here.
        printer.setOutputFileName(GetOfferedPdfPath());
        printer.setResolution(m_pdfResolution);
        printer.setPageLayout(m_pdfLayout);
        return;
    }
    printer.setPrinterName(m_name);
    printer.setPageLayout(QueuePrinter().pageLayout());
}

void MCAppPrinter::TakeFromDialog(const QPrinter& printer)
{
    // The output format decides the outcome. A PDF result switches to "PDF file" whatever name the
    // dialog shows, and a queue result with an empty name keeps the current printer but still
    // rewrites the profile.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        m_name = QString::fromLatin1(printstr::kPdfPrinterName);
        m_pdfPath = printer.outputFileName();
        // The dialog's own job writes the file now: a later job asks for it again.
        m_pdfPathChosen = false;
        m_pdfLayout = printer.pageLayout();
    } else if (!printer.printerName().isEmpty()) {
        m_name = printer.printerName();
        // The named queue's QPrinter is made first (QueuePrinter rebuilds on a name change), then
        // the dialog's page is copied onto it.
        QueuePrinter().setPageLayout(printer.pageLayout());
    }
    SavePrinterConfig();
}

void ReportPrintFailure(const QString& target, bool pdfFile)
{
    QString reason;
    if (pdfFile) {
        // Asks the file system the same question the writer met; a file made by asking goes again.
        const bool existed = QFileInfo::exists(target);
        QFile file(target);
        // An empty target gets a fixed reason. Otherwise, opening in append mode asks the system
        // for its error text without truncating an existing file. If that open succeeds, the file
        // itself gave no error, so a general reason is given.
        if (target.isEmpty())
            reason = QStringLiteral("no file name was given");
        else if (!file.open(QIODevice::Append))
            reason = file.errorString();
        else {
            file.close();
            if (!existed)
                QFile::remove(target);
            reason = QStringLiteral("the file could not be written");
        }
    } else {
        reason = QStringLiteral("the printer did not accept the job");
    }
    // Message id 0, since this text has no string-table id.
    ShowMessage(0, QString::fromLatin1(printstr::kPrintFailedText).arg(target, reason), MessageButtons::Ok,
                MessageIcon::Error);
}

namespace
{
MCAppPrinter* g_installed = nullptr;
}

MCAppPrinter& GetAppPrinter()
{
    // An installed printer takes precedence; the static one is built only on the first call that
    // finds none installed.
    if (g_installed)
        return *g_installed;
    static MCAppPrinter printer;
    return printer;
}

MCAppPrinter* SetAppPrinter(MCAppPrinter* printer)
{
    MCAppPrinter* previous = g_installed;
    g_installed = printer;
    return previous;
}
