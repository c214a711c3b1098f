#pragma once

#include "printing/MCPrintJob.h"
#include "printing/MCPrintView.h"

#include <QPageLayout>
#include <QString>

#include <memory>

class QPrinter;

// The application's current printer: a printer queue or "PDF file". Every preview layout and
// print job is made from it. A run starts with the default queue, or with "PDF file" when the
// system has no queue.
class MCAppPrinter
{
public:
    MCAppPrinter();
    ~MCAppPrinter();
    MCAppPrinter(const MCAppPrinter&) = delete;
    MCAppPrinter& operator=(const MCAppPrinter&) = delete;

    // The system's default queue; "PDF file" when there is no queue.
    static QString GetDefaultPrinterName();
    static bool IsPdfName(const QString& name);

    QString GetPrinterName() const { return m_name; }
    bool IsPdf() const { return IsPdfName(m_name); }

    // Makes the named printer current. "PDF file" asks for the file through the file chooser
    // unless a path is given. False, with the previous printer kept, when the queue does not
    // exist or the chooser is declined. A choice writes section "PrinterConfig".
    bool SelectPrinter(const QString& name, const QString& pdfPath = QString());

    // The PDF file of the "PDF file" printer (empty until chosen).
    QString GetPdfPath() const { return m_pdfPath; }
    // The file offered when a PDF file is asked for: the one chosen in this run, else the one the
    // settings name from the last choice ("PrinterConfig"), else Orlinview.pdf in the home folder.
    QString GetOfferedPdfPath() const;
    void SetPdfPath(const QString& path)
    {
        m_pdfPath = path;
        m_pdfPathChosen = !path.isEmpty();
    }
    // Paper and resolution of "PDF file"; the paper follows the locale until set.
    void SetPdfPageLayout(const QPageLayout& layout) { m_pdfLayout = layout; }
    void SetPdfResolution(int dpi) { m_pdfResolution = dpi; }
    QPageLayout GetPageLayout() const;
    MCPaperGeometry GetPaper() const;
    // The resolution a job on this printer is laid out at.
    int GetResolution() const;

    // The driver's page settings for the current printer (modal); true when accepted.
    bool ShowProperties(QWidget* parent);

    // Prints every page of the view, laid out on this printer's page. "PDF file" asks for the file
    // unless the user chose one since the last job.
    MCPrintResult Print(MCPrintView& view);

    // Sets up a printer for the system print dialog from this printer: the queue with its page,
    // or a PDF file (the chosen one, else a default name) on the PDF paper.
    void SetUpForDialog(QPrinter& printer) const;
    // Takes what the print dialog returned as this printer (a queue, or "PDF file" with its path).
    void TakeFromDialog(const QPrinter& printer);
    // What a failed job was sent to: the PDF file's path or the queue's name.
    QString GetTarget() const { return IsPdf() ? m_pdfPath : m_name; }

private:
    QPrinter& QueuePrinter() const;
    void SavePrinterConfig() const;

    QString m_name;
    QString m_pdfPath;
    // The user chose m_pdfPath (a chooser or the print dialog) and no job has written it since.
    bool m_pdfPathChosen = false;
    QPageLayout m_pdfLayout;
    int m_pdfResolution = 300;
    mutable std::unique_ptr<QPrinter> m_printer;  // the queue's settings, made on first use
};

// The printer of this run: the installed one, else one made on first use.
MCAppPrinter& GetAppPrinter();
// Installs the printer GetAppPrinter answers with (not owned; null returns to the run's own);
// returns the previously installed one.
MCAppPrinter* SetAppPrinter(MCAppPrinter* printer);

// Tells the user that a job could not be written to `target` (a PDF file when `pdfFile`, else a
// printer queue), with the reason the system gives.
void ReportPrintFailure(const QString& target, bool pdfFile);
