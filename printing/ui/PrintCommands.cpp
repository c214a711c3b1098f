/*
 * The document functions wrap the document in an MCDocumentPrintSource and forward to the
 * source-based printing functions. A null document goes on as a null source, and those functions
 * handle it themselves. The command-line path opens the file without any window, prints it and
 * turns each print result into an exit status and a message on err.
 */
#include "printing/ui/PrintCommands.h"

#include "document/COrlinDICOMDoc.h"
#include "document/OpenFailureSaidAfter.h"
#include "printing/MCDocumentPrintSource.h"
#include "printing/ui/MCAppPrinter.h"
#include "printing/ui/MCDlgPrintPreview.h"

#include <QTextStream>

int ShowPrintPreview(COrlinDICOMDoc* document, QWidget* parent)
{
    MCDocumentPrintSource source(document);
    // The source lives on this stack frame, which outlasts the modal preview, as the dialog
    // requires.
    return ShowPrintPreview(document ? &source : static_cast<IPrintSource*>(nullptr), parent);
}

bool PrintWithDialog(QWidget* parent, COrlinDICOMDoc* document)
{
    MCDocumentPrintSource source(document);
    return PrintWithDialog(parent, document ? &source : static_cast<IPrintSource*>(nullptr))
           == MCPrintDialogResult::Printed;
}

MCPrintResult PrintDocument(COrlinDICOMDoc* document, const QString& printerName)
{
    MCDocumentPrintSource source(document);
    return PrintDocument(document ? &source : static_cast<IPrintSource*>(nullptr), printerName);
}

bool ShowPrintSetup(QWidget* parent)
{
    return GetAppPrinter().ShowProperties(parent);
}

bool CanPrint(COrlinDICOMDoc* document)
{
    MCDocumentPrintSource source(document);
    // The null check runs first, so the source is queried only when there is a document.
    return document != nullptr && CanPrint(&source);
}

int PrintFileFromCommandLine(const QString& path, const QString& printerName, QTextStream& err)
{
    COrlinDICOMDoc document;
    bool opened = false;
    {
        // Said on standard error below, with no window shown.
        const OpenFailureSaidAfter saidBelow;
        opened = document.OnOpenDocument(path);
    }
    if (!opened) {
        err << "Cannot open \"" << path << "\" for printing.\n";
        err.flush();
        return 1;
    }
    // Only Printed returns 0; every other result is written to err, flushed, and gives exit status
    // 1.
    switch (PrintDocument(&document, printerName)) {
    case MCPrintResult::Printed:
        return 0;
    case MCPrintResult::NoPrinter:
        err << "There is no printer \"" << printerName << "\".\n";
        break;
    case MCPrintResult::NothingToPrint:
        err << "\"" << path << "\" holds nothing to print.\n";
        break;
    case MCPrintResult::Failed:
        err << "Printing \"" << path << "\" failed.\n";
        break;
    case MCPrintResult::Cancelled:
        err << "Printing \"" << path << "\" was cancelled: no file was chosen.\n";
        break;
    }
    err.flush();
    return 1;
}
