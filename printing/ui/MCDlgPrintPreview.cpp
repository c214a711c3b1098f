/*
 * Builds the print preview dialog around an MCPrintView of the source and an MCPrintPageWidget
 * that draws its pages, and provides the free functions that open the dialog or print without it.
 * Each content or printer control writes into the view, the user options or the application
 * printer, then calls UpdateLayout, which reloads paper and resolution from GetAppPrinter and lays
 * the pages out again. The widget's layoutChanged signal then refreshes the page label and the
 * navigation buttons. ShowPrintPreview and PrintWithDialog first check that the paper is valid and
 * the source printable.
 */
#include "printing/ui/MCDlgPrintPreview.h"

#include "printing/IPrintSource.h"
#include "printing/MCPrintJob.h"
#include "printing/MCPrintView.h"
#include "printing/PrintingStrings.h"
#include "printing/ui/MCAppPrinter.h"
#include "printing/ui/MCComboPrinters.h"
#include "printing/ui/MCPrintPageWidget.h"
#include "services/Help.h"
#include "services/MCUserOptions.h"
#include "services/MessageBox.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
QString Name(int id)
{
    // Object names are "ctl" plus the id, for example Name(1003) gives "ctl1003".
    return QStringLiteral("ctl%1").arg(id);
}

// The user options behind the six header and footer switches, in control order 1716 to 1721.
bool* SwitchOption(int i)
{
    MCUserOptions& o = GetUserOptions();
    // The index order must match m_switches: 0 to 2 are the header's text, date and page number,
    // and 3 to 5 are the same for the footer. Callers pass 0 to 5.
    bool* options[6] = {&o.printHeader, &o.printHeaderDate, &o.printHeaderPageNum,
                        &o.printFooter, &o.printFooterDate, &o.printFooterPageNum};
    // Returns a pointer into the live user options, so writing through it changes the option
    // itself.
    return options[i];
}
} // namespace

MCDlgPrintPreview::MCDlgPrintPreview(IPrintSource* source, QWidget* parent)
    : QDialog(parent), m_view(source), m_source(source)
{
    setObjectName(QStringLiteral("dlg301"));
    setWindowTitle(QStringLiteral("Print preview"));
    // The view gets the current printer's paper before the page widget is built on it;
    // UpdateLayout later sets it again together with the resolution.
    m_view.SetPaper(GetAppPrinter().GetPaper());
    BuildControls();
    // Matches the All Images button, which BuildControls checks.
    m_view.SetRangeAll();
    UpdateLayout();
    resize(900, 680);
}

MCDlgPrintPreview::~MCDlgPrintPreview() = default;

void MCDlgPrintPreview::BuildControls()
{
    auto* toolbar = new QToolBar(QStringLiteral("Standard"), this);
    toolbar->setObjectName(QStringLiteral("Standard"));
    // Each command carries its id both as data and in its object name "cmd<id>".
    auto addCommand = [&](int id, const QString& text) {
        QAction* action = toolbar->addAction(text);
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        action->setData(id);
        action->setToolTip(text);
        return action;
    };
    m_first = addCommand(kCmdFirstPage, QStringLiteral("First Page"));
    m_previous = addCommand(kCmdPreviousPage, QStringLiteral("View Previous"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(Name(kCmdPageLabel));
    m_pageLabel->setMinimumWidth(40);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(m_pageLabel);
    m_next = addCommand(kCmdNextPage, QStringLiteral("View Next"));
    m_last = addCommand(kCmdLastPage, QStringLiteral("View Last"));
    connect(m_first, &QAction::triggered, this, [this] { GoToPage(0); });
    // Previous, Next and Last check their bounds themselves, so none of them can move past the
    // first or last page.
    connect(m_previous, &QAction::triggered, this, [this] {
        if (m_view.GetCurrentPage() > 0)
            GoToPage(m_view.GetCurrentPage() - 1);
    });
    connect(m_next, &QAction::triggered, this, [this] {
        if (m_view.GetCurrentPage() < m_view.GetPageCount() - 1)
            GoToPage(m_view.GetCurrentPage() + 1);
    });
    connect(m_last, &QAction::triggered, this, [this] {
        if (m_view.GetCurrentPage() < m_view.GetPageCount() - 1)
            GoToPage(m_view.GetPageCount() - 1);
    });

    m_pageWidget = new MCPrintPageWidget(&m_view, this);
    // The page count can change with a new layout, so the label and buttons are refreshed whenever
    // the widget reports one.
    connect(m_pageWidget, &MCPrintPageWidget::layoutChanged, this, [this] {
        UpdatePageLabel();
        UpdateButtons();
    });

    // Printer.
    auto* printerGroup = new QGroupBox(QStringLiteral("Printer"), this);
    m_printers = new MCComboPrinters(printerGroup);
    m_properties = new QPushButton(QStringLiteral("Properties..."), printerGroup);
    m_properties->setObjectName(Name(1003));
    m_print = new QPushButton(QStringLiteral("Print"), printerGroup);
    m_print->setObjectName(Name(1057));
    auto* printerLayout = new QVBoxLayout(printerGroup);
    printerLayout->addWidget(m_printers);
    auto* printerButtons = new QHBoxLayout;
    printerButtons->addWidget(m_properties);
    printerButtons->addWidget(m_print);
    printerLayout->addLayout(printerButtons);
    connect(m_printers, &MCComboPrinters::printerChanged, this, &MCDlgPrintPreview::UpdateLayout);
    // Relays out whether or not the dialog was accepted, so the preview always shows the printer's
    // current page.
    connect(m_properties, &QPushButton::clicked, this, [this] {
        GetAppPrinter().ShowProperties(this);
        UpdateLayout();
    });
    connect(m_print, &QPushButton::clicked, this, [this] { OnPrint(); });

    // Content.
    auto* contentGroup = new QGroupBox(QStringLiteral("Content"), this);
    m_printTable = new QCheckBox(QStringLiteral("Print file's header"), contentGroup);
    m_printTable->setObjectName(Name(1604));
    m_printTable->setChecked(true);
    m_printImages = new QCheckBox(QStringLiteral("Print images"), contentGroup);
    m_printImages->setObjectName(Name(1605));
    m_printImages->setChecked(true);
    auto* all = new QRadioButton(QStringLiteral("All Images"), contentGroup);
    all->setObjectName(Name(1543));
    all->setChecked(true);
    auto* current = new QRadioButton(QStringLiteral("Current Image"), contentGroup);
    current->setObjectName(Name(1544));
    m_rangeFrom = new QRadioButton(QStringLiteral("From"), contentGroup);
    m_rangeFrom->setObjectName(Name(1545));
    // The ids 0, 1 and 2 are the choice values that OnRangeChoice tests.
    m_range = new QButtonGroup(this);
    m_range->addButton(all, 0);
    m_range->addButton(current, 1);
    m_range->addButton(m_rangeFrom, 2);
    m_from = new QComboBox(contentGroup);
    m_from->setObjectName(Name(1696));
    m_to = new QComboBox(contentGroup);
    m_to->setObjectName(Name(1697));
    // One From/To entry per frame, numbered from 1, so combo index i is frame index i. With no
    // source or no frames, both combos stay empty at index -1.
    const int frames = m_source ? m_source->GetFrameCount() : 0;
    for (int i = 1; i <= frames; ++i) {
        m_from->addItem(QString::number(i));
        m_to->addItem(QString::number(i));
    }
    m_from->setCurrentIndex(frames > 0 ? 0 : -1);
    m_to->setCurrentIndex(frames - 1);
    m_perPage = new QComboBox(contentGroup);
    m_perPage->setObjectName(Name(1695));
    // Entries 0, 1 and 2 become 1, 2 and 6 images per page in OnImagesPerPage.
    m_perPage->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("6")});
    m_perPage->setCurrentIndex(0);
    auto* contentLayout = new QGridLayout(contentGroup);
    contentLayout->addWidget(m_printTable, 0, 0, 1, 4);
    contentLayout->addWidget(m_printImages, 1, 0, 1, 4);
    contentLayout->addWidget(all, 2, 0, 1, 4);
    contentLayout->addWidget(current, 3, 0, 1, 4);
    contentLayout->addWidget(m_rangeFrom, 4, 0);
    contentLayout->addWidget(m_from, 4, 1);
    contentLayout->addWidget(new QLabel(QStringLiteral("To"), contentGroup), 4, 2);
    contentLayout->addWidget(m_to, 4, 3);
    contentLayout->addWidget(m_perPage, 5, 0);
    contentLayout->addWidget(new QLabel(QStringLiteral("Image(s) per page"), contentGroup), 5, 1, 1, 3);
    connect(m_printTable, &QCheckBox::clicked, this, &MCDlgPrintPreview::OnContentSwitch);
    connect(m_printImages, &QCheckBox::clicked, this, &MCDlgPrintPreview::OnContentSwitch);
    // activated fires only on a user choice, not on the setCurrentIndex calls in OnFromChanged and
    // OnToChanged, so those two handlers do not trigger each other.
    connect(m_range, &QButtonGroup::idClicked, this, &MCDlgPrintPreview::OnRangeChoice);
    connect(m_perPage, qOverload<int>(&QComboBox::activated), this, &MCDlgPrintPreview::OnImagesPerPage);
    connect(m_from, qOverload<int>(&QComboBox::activated), this, &MCDlgPrintPreview::OnFromChanged);
    connect(m_to, qOverload<int>(&QComboBox::activated), this, &MCDlgPrintPreview::OnToChanged);

    // Header and footer: the user options themselves.
    const MCUserOptions& options = GetUserOptions();
    // Builds one band of three switches and a text edit. The index i = firstId - 1716 + k puts the
    // header (firstId 1716) into m_switches 0 to 2 and the footer (1719) into 3 to 5, matching
    // SwitchOption.
    auto band = [&](const QString& title, int firstId, int editId, const QString& text, QLineEdit*& edit) {
        auto* group = new QGroupBox(title, this);
        auto* grid = new QGridLayout(group);
        const QString labels[3] = {QStringLiteral("Print Text"), QStringLiteral("Print Date"), QStringLiteral("Print Page Number")};
        for (int k = 0; k < 3; ++k) {
            const int i = firstId - 1716 + k;
            m_switches[i] = new QCheckBox(labels[k], group);
            m_switches[i]->setObjectName(Name(firstId + k));
            m_switches[i]->setChecked(*SwitchOption(i));
            connect(m_switches[i], &QCheckBox::clicked, this, &MCDlgPrintPreview::OnBandSwitch);
        }
        edit = new QLineEdit(text, group);
        edit->setObjectName(Name(editId));
        // The text edit is enabled only while the band's Print Text switch is on.
        edit->setEnabled(m_switches[firstId - 1716]->isChecked());
        connect(edit, &QLineEdit::textEdited, this, &MCDlgPrintPreview::OnBandText);
        grid->addWidget(m_switches[firstId - 1716], 0, 0);
        grid->addWidget(edit, 0, 1);
        grid->addWidget(m_switches[firstId - 1716 + 1], 1, 0);
        grid->addWidget(m_switches[firstId - 1716 + 2], 1, 1);
        return group;
    };
    QGroupBox* headerGroup = band(QStringLiteral("Header"), 1716, 1722, options.header, m_headerEdit);
    QGroupBox* footerGroup = band(QStringLiteral("Footer"), 1719, 1168, options.footer, m_footerEdit);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(Name(1));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(Name(1367));
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(kHelpTopic); });

    auto* side = new QVBoxLayout;
    side->addWidget(printerGroup);
    side->addWidget(contentGroup);
    side->addWidget(headerGroup);
    side->addWidget(footerGroup);
    side->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    buttons->addWidget(help);
    side->addLayout(buttons);
    auto* body = new QHBoxLayout;
    body->addWidget(m_pageWidget, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(toolbar);
    layout->addLayout(body);
}

QString MCDlgPrintPreview::PageText() const
{
    // Pages are shown from 1: current index 1 of 5 pages reads "2/5".
    return QString::asprintf("%d/%d", m_view.GetCurrentPage() + 1, m_view.GetPageCount());
}

void MCDlgPrintPreview::UpdatePageLabel()
{
    if (m_pageLabel)
        m_pageLabel->setText(PageText());
}

void MCDlgPrintPreview::UpdateButtons()
{
    const int page = m_view.GetCurrentPage();
    const int count = m_view.GetPageCount();
    // With 0 or 1 pages, Next and Last stay off because page < count - 1 fails (for example 0 <
    // -1).
    m_first->setEnabled(page > 0);
    m_previous->setEnabled(page > 0);
    m_next->setEnabled(page < count - 1);
    m_last->setEnabled(page < count - 1);
    // Printing needs both something to print and at least one page.
    m_print->setEnabled(m_view.HasSomethingToPrint() && count > 0);
}

void MCDlgPrintPreview::UpdateLayout()
{
    // Paper and resolution are read afresh each time, so a printer change or a Properties edit
    // reaches the preview.
    m_view.SetPaper(GetAppPrinter().GetPaper());
    m_pageWidget->SetPageDpi(GetAppPrinter().GetResolution());
    m_pageWidget->UpdateLayout();
}

void MCDlgPrintPreview::GoToPage(int page)
{
    // The widget repaints only when the page really changes; the label and buttons are refreshed
    // in any case.
    if (page != m_view.GetCurrentPage()) {
        m_view.SetCurrentPage(page);
        m_pageWidget->update();
    }
    UpdatePageLabel();
    UpdateButtons();
}

void MCDlgPrintPreview::OnContentSwitch()
{
    m_view.SetPrintTable(m_printTable->isChecked());
    m_view.SetPrintImages(m_printImages->isChecked());
    UpdateLayout();
    m_close->setFocus();
}

void MCDlgPrintPreview::OnImagesPerPage(int index)
{
    // Maps entry 0 to 1, entry 1 to 2, and entry 2 to 6 images per page.
    m_view.SetImagesPerPage(index == 0 ? 1 : index == 1 ? 2 : 6);
    UpdateLayout();
    m_close->setFocus();
}

void MCDlgPrintPreview::OnRangeChoice(int choice)
{
    if (choice == 0)
        m_view.SetRangeAll();
    else if (choice == 1)
        m_view.SetRangeCurrent();
    else
        m_view.SetRange(m_from->currentIndex(), m_to->currentIndex());
    UpdateLayout();
    m_close->setFocus();
}

// A new From or To is a from-to range: the "From" choice is ticked with it.
void MCDlgPrintPreview::OnFromChanged(int index)
{
    // Keeps From at or below To: choosing From index 4 while To is 2 moves To to 4.
    if (m_to->currentIndex() < index)
        m_to->setCurrentIndex(index);
    // setChecked emits no idClicked, so the range is applied by calling OnRangeChoice directly.
    m_rangeFrom->setChecked(true);
    OnRangeChoice(2);
}

void MCDlgPrintPreview::OnToChanged(int index)
{
    if (index < m_from->currentIndex())
        m_from->setCurrentIndex(index);
    m_rangeFrom->setChecked(true);
    OnRangeChoice(2);
}

void MCDlgPrintPreview::OnBandSwitch()
{
    // All six options are copied from the switches, whichever one changed.
    for (int i = 0; i < 6; ++i)
        *SwitchOption(i) = m_switches[i]->isChecked();
    m_headerEdit->setEnabled(m_switches[0]->isChecked());
    m_footerEdit->setEnabled(m_switches[3]->isChecked());
    // The bands take room from the page area: the pages are laid out again.
    const int page = m_view.GetCurrentPage();
    UpdateLayout();
    // Keeps the old page if it still exists after the relayout, otherwise clamps it: index 4 with
    // 3 pages left goes to index 2, and no pages gives 0.
    GoToPage(std::clamp(page, 0, std::max(0, m_view.GetPageCount() - 1)));
}

void MCDlgPrintPreview::OnBandText()
{
    GetUserOptions().header = m_headerEdit->text();
    GetUserOptions().footer = m_footerEdit->text();
    // Text edits only repaint the page, without a relayout.
    m_pageWidget->update();
}

MCPrintResult MCDlgPrintPreview::OnPrint()
{
    // Content switched off returns without a message or a job.
    if (!m_view.HasSomethingToPrint())
        return MCPrintResult::NothingToPrint;
    const MCPrintResult result = GetAppPrinter().Print(m_view);
    // Only NoPrinter and Failed are reported here; Printed, NothingToPrint and Cancelled pass
    // silently.
    if (result == MCPrintResult::NoPrinter)
        ShowMessage(printstr::kInstallPrinter, QString::fromLatin1(printstr::kInstallPrinterText), MessageButtons::Ok,
                    MessageIcon::Error);
    else if (result == MCPrintResult::Failed)
        ReportPrintFailure(GetAppPrinter().GetTarget(), GetAppPrinter().IsPdf());
    m_pageWidget->update();
    return result;
}

bool CanPrint(IPrintSource* source)
{
    // Printable means a source with at least one frame and a non-empty current image size.
    return source != nullptr && source->GetFrameCount() > 0 && !source->GetCurrentImageSize().isEmpty();
}

int ShowPrintPreview(IPrintSource* source, QWidget* parent)
{
    // Invalid paper is reported as a missing printer before the source is checked; -1 is returned
    // without opening the dialog.
    if (!GetAppPrinter().GetPaper().IsValid()) {
        ShowMessage(printstr::kInstallPrinter, QString::fromLatin1(printstr::kInstallPrinterText), MessageButtons::Ok,
                    MessageIcon::Error);
        return -1;
    }
    if (!CanPrint(source)) {
        ShowMessage(printstr::kSelectFile, QString::fromLatin1(printstr::kSelectFileText), MessageButtons::Ok,
                    MessageIcon::Error);
        return -1;
    }
    MCDlgPrintPreview dialog(source, parent);
    return dialog.exec();
}

MCPrintDialogResult PrintWithDialog(QWidget* parent, IPrintSource* source)
{
    MCAppPrinter& app = GetAppPrinter();
    if (!app.GetPaper().IsValid()) {
        ShowMessage(printstr::kInstallPrinter, QString::fromLatin1(printstr::kInstallPrinterText), MessageButtons::Ok,
                    MessageIcon::Error);
        return MCPrintDialogResult::NotPrinted;
    }
    if (!CanPrint(source)) {
        ShowMessage(printstr::kSelectImage, QString::fromLatin1(printstr::kSelectImageText), MessageButtons::Ok,
                    MessageIcon::Error);
        return MCPrintDialogResult::NotPrinted;
    }
    MCPrintView view(source);
    // Uses the same from-to indices as the preview's From/To boxes, here the first frame alone.
    view.SetRange(0, 0);
    QPrinter printer(QPrinter::HighResolution);
    app.SetUpForDialog(printer);
    // Pages are counted on the dialog printer's own layout and resolution, and a page range is
    // offered only when there is more than one page.
    const int pages = CountJobPages(view, printer.pageLayout(), printer.resolution());
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, pages > 1);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // The upper bound is at least 1, so the dialog gets a valid 1..1 range even when the count is
    // 0.
    dialog.setMinMax(1, std::max(1, pages));
    if (dialog.exec() != QDialog::Accepted)
        return MCPrintDialogResult::Cancelled;
    // The dialog's choice becomes the application printer before the job runs, so it stays even if
    // the job fails.
    app.TakeFromDialog(printer);
    // Dialog pages start at 1 and the job's at 0: pages 2 to 3 give first 1 and last 2. With no
    // range, or a To of 0, last stays -1.
    const bool range = printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0;
    const int first = range ? printer.fromPage() - 1 : 0;
    const int last = range && printer.toPage() > 0 ? printer.toPage() - 1 : -1;
    const MCPaperGeometry paper = MCPaperGeometry::FromPageLayout(printer.pageLayout());
    // The job paints from the paper's corner; the printable part comes from the margins above.
    printer.setFullPage(true);
    const MCPrintResult result = RunPrintJob(view, printer, paper, first, last);
    switch (result) {
    case MCPrintResult::Printed:
        return MCPrintDialogResult::Printed;
    case MCPrintResult::NothingToPrint:
        return MCPrintDialogResult::NotPrinted;
    case MCPrintResult::Cancelled:
        return MCPrintDialogResult::Cancelled;
    case MCPrintResult::NoPrinter:
        ShowMessage(printstr::kInstallPrinter, QString::fromLatin1(printstr::kInstallPrinterText), MessageButtons::Ok,
                    MessageIcon::Error);
        return MCPrintDialogResult::NotPrinted;
    case MCPrintResult::Failed:
        break;
    }
    // The failure names the dialog printer's file or queue, which is what the job was sent to.
    const bool pdf = printer.outputFormat() == QPrinter::PdfFormat;
    ReportPrintFailure(pdf ? printer.outputFileName() : printer.printerName(), pdf);
    return MCPrintDialogResult::NotPrinted;
}

MCPrintResult PrintDocument(IPrintSource* source, const QString& printerName)
{
    // An empty name means the system default. The printer is switched only when the name differs,
    // so an unchanged PDF printer keeps its path and chosen flag.
    const QString name = printerName.isEmpty() ? MCAppPrinter::GetDefaultPrinterName() : printerName;
    if (name != GetAppPrinter().GetPrinterName() && !GetAppPrinter().SelectPrinter(name))
        return MCAppPrinter::IsPdfName(name) ? MCPrintResult::Cancelled : MCPrintResult::NoPrinter;
    if (!CanPrint(source))
        return MCPrintResult::NothingToPrint;
    MCPrintView view(source);
    view.SetRange(0, 0);
    return GetAppPrinter().Print(view);
}
