#pragma once

#include "services/CommandTable.h"

#include "printing/MCPrintJob.h"
#include "printing/MCPrintView.h"

#include <QDialog>

class IPrintSource;
class MCComboPrinters;
class MCPrintPageWidget;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The print preview: one page at a time with page navigation, the printer choice, the content
// (element table, images, frame range, images per page) and the header and footer settings,
// which are the user options themselves.
class MCDlgPrintPreview : public QDialog
{
    Q_OBJECT

public:
    enum Command : int
    {
        kCmdFirstPage = cmd::kPreviewFirstPage,
        kCmdPreviousPage = cmd::kPreviewPreviousPage,
        kCmdPageLabel = cmd::kPreviewPageLabel,
        kCmdNextPage = cmd::kPreviewNextPage,
        kCmdLastPage = cmd::kPreviewLastPage,
    };
    static constexpr int kHelpTopic = 131373;

    // The source must outlive the dialog.
    explicit MCDlgPrintPreview(IPrintSource* source, QWidget* parent = nullptr);
    ~MCDlgPrintPreview() override;

    MCPrintView& GetView() { return m_view; }
    MCPrintPageWidget* GetPageWidget() const { return m_pageWidget; }

    // The page label's text, "current/total".
    QString PageText() const;
    // Re-layout for the current printer and show page 0.
    void UpdateLayout();
    // Prints on the application's printer (button "Print").
    MCPrintResult OnPrint();

private:
    void BuildControls();
    void UpdatePageLabel();
    void UpdateButtons();
    void GoToPage(int page);
    void OnContentSwitch();
    void OnImagesPerPage(int index);
    void OnRangeChoice(int choice);
    void OnFromChanged(int index);
    void OnToChanged(int index);
    void OnBandSwitch();
    void OnBandText();

    MCPrintView m_view;
    IPrintSource* m_source;
    MCPrintPageWidget* m_pageWidget = nullptr;
    QLabel* m_pageLabel = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    MCComboPrinters* m_printers = nullptr;
    QPushButton* m_properties = nullptr;
    QPushButton* m_print = nullptr;
    QCheckBox* m_printTable = nullptr;
    QCheckBox* m_printImages = nullptr;
    QButtonGroup* m_range = nullptr;
    QRadioButton* m_rangeFrom = nullptr;
    QComboBox* m_from = nullptr;
    QComboBox* m_to = nullptr;
    QComboBox* m_perPage = nullptr;
    QCheckBox* m_switches[6] = {};
    QLineEdit* m_headerEdit = nullptr;
    QLineEdit* m_footerEdit = nullptr;
    QPushButton* m_close = nullptr;
};

// The print preview of a document, modal. Without a document or current image: "Please select a
// file first!      " and -1; without a usable printer: "Please install a printer first!      " and -1.
int ShowPrintPreview(IPrintSource* source, QWidget* parent);

// Print... and Print Direct: the system print dialog (printer, PDF file, copies, pages) on the
// application's printer, then the job without preview (the element table and the first frame, one
// image a page) on what the dialog returned. Nothing is printed, nor any file written, before the
// user said so there. The choice stays the application's printer. Cancelled when the user closes
// the dialog. Without a document or current image: "Please select an image first!      ".
enum class MCPrintDialogResult
{
    Printed,
    Cancelled,
    NotPrinted,  // reported to the user
};
MCPrintDialogResult PrintWithDialog(QWidget* parent, IPrintSource* source);

// Prints a document on the named printer (empty: the default printer) without any window, for
// the command line. NoPrinter when there is no printer of that name.
MCPrintResult PrintDocument(IPrintSource* source, const QString& printerName);

// The view's Print and Print Preview commands are enabled for a document with a current image.
bool CanPrint(IPrintSource* source);
