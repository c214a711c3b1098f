#pragma once

#include "printing/MCPrintJob.h"

#include <QString>

class COrlinDICOMDoc;
class QTextStream;
class QWidget;

// What the image view, the main window and start-up call to print a document. Each builds the
// printed content over the document's current state (MCDocumentPrintSource).

// Print Preview (57609): the modal preview; -1 after its message when there is nothing to show.
int ShowPrintPreview(COrlinDICOMDoc* document, QWidget* parent);
// Print... (57607, Ctrl+P) and Print Direct (57608): the element table and the first frame
// through the system print dialog, so that no job goes out and no file is written unasked. A job
// that cannot be written is reported with its target and reason. True when printed.
bool PrintWithDialog(QWidget* parent, COrlinDICOMDoc* document);
// Printing on a named printer (empty: the default one) without windows.
MCPrintResult PrintDocument(COrlinDICOMDoc* document, const QString& printerName);
// Print Setup of the main window: the page settings of the application's printer.
bool ShowPrintSetup(QWidget* parent);
// Update handler of the print commands: a document with a current image.
bool CanPrint(COrlinDICOMDoc* document);

// The command-line switches "-p file" (printerName empty: the default printer) and
// "-pt file printer": opens the file, prints it and returns the process exit status (0 printed).
// A missing printer, a file that does not open or a failed job is reported on err.
int PrintFileFromCommandLine(const QString& path, const QString& printerName, QTextStream& err);
