/*
 * Builds the Window List dialog over an MDI area. It takes a snapshot of the subwindows once, at
 * construction, with the active window first, and fills one row per window with the header fields
 * of a DICOM series or else the document title. Rows map to windows by index in m_windows, whose
 * QPointers become null when a window closes, so WindowAt and PreviewableDocument give null for
 * vanished windows. Activate brings the row's window to the front and leaves the dialog open.
 * Preview hands a DICOM document to runPreview, which by default runs the modal study preview.
 */
#include "shell/ui/MCDlgWindowList.h"

#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "services/ui/ColumnsWidth.h"
#include "shell/ui/MCDlgStudyPreview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
// A series read from DICOM files or loaded from a DICOMDIR both count; a null document gives
// false, which PreviewableDocument relies on for empty rows.
bool IsDicomSeries(const COrlinDICOMDoc* document)
{
    return document && (document->GetSeries().IsDicom() || document->GetSeries().IsFromDicomdir());
}
}  // namespace

MCDlgWindowList::MCDlgWindowList(QMdiArea* area, DocumentOfWindow documentOf, QWidget* parent)
    : QDialog(parent), m_area(area), m_documentOf(std::move(documentOf))
{
    setObjectName(QStringLiteral("dlg618"));
    setWindowTitle(QStringLiteral("Window List"));
    // The default ignores RunStudyPreview's result, including -1 when nothing could be shown.
    runPreview = [](COrlinDICOMDoc* document, QWidget* owner) { RunStudyPreview(document, owner); };

    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ctl1609"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSortingEnabled(false);
    m_list->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Patient Name"), QStringLiteral("Patient ID"),
                             QStringLiteral("Accession"), QStringLiteral("Study Description"),
                             QStringLiteral("Study Date"), QStringLiteral("Series Description"),
                             QStringLiteral("Acquisition Date"), QStringLiteral("Acquisition Time")});
    // One starting width for each of the nine header labels set above.
    const int widths[] = {30, 140, 80, 80, 110, 80, 110, 80, 80};
    for (int c = 0; c < 9; ++c)
        m_list->setColumnWidth(c, widths[c]);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_activate = new QPushButton(QStringLiteral("Activate"), this);
    m_activate->setObjectName(QStringLiteral("ctl1"));
    m_activate->setDefault(true);
    m_preview = new QPushButton(QStringLiteral("Preview..."), this);
    m_preview->setObjectName(QStringLiteral("ctl1228"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    buttons->addStretch();
    buttons->addWidget(m_activate);
    buttons->addWidget(m_preview);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_activate, &QPushButton::clicked, this, &MCDlgWindowList::OnActivate);
    connect(m_preview, &QPushButton::clicked, this, &MCDlgWindowList::OnPreview);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &MCDlgWindowList::OnSelectionChanged);
    // The lambda drops the item and column arguments; activating a row, for example by
    // double-click, acts like the Activate button.
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { OnActivate(); });

    // The active window first, then the others from the top of the stack down.
    if (m_area)
    {
        // StackingOrder lists the topmost window last, so reversing puts the top first. For
        // example, with windows A, B, C from bottom to top and B active, the list becomes B, C, A.
        QList<QMdiSubWindow*> stack = m_area->subWindowList(QMdiArea::StackingOrder);
        std::reverse(stack.begin(), stack.end());
        if (QMdiSubWindow* active = m_area->activeSubWindow())
        {
            stack.removeAll(active);
            stack.prepend(active);
        }
        for (QMdiSubWindow* window : stack)
            m_windows << window;
    }
    FillList();
    WidenForColumns(*this, *m_list);
}

void MCDlgWindowList::FillList()
{
    m_list->clear();
    for (int i = 0; i < m_windows.size(); ++i)
    {
        // Row numbers are 1-based and match the order of m_windows.
        QStringList columns{QString::number(i + 1)};
        // A window closed since the snapshot, or a missing mapping function, gives a row that
        // holds only its number.
        COrlinDICOMDoc* document = m_windows[i] && m_documentOf ? m_documentOf(m_windows[i]) : nullptr;
        if (document)
        {
            const CDicomFile* header = document->GetSeries().GetSeriesHeader();
            // Without a DICOM header, the title fills the second column, under Patient Name, and
            // the other columns stay empty.
            if (IsDicomSeries(document) && header)
                columns << header->GetPatientName() << header->GetPatientID() << header->GetAccessionNumber()
                        << header->GetStudyDescription() << header->GetStudyDate() << header->GetSeriesDescription()
                        << header->GetAcquisitionDate() << header->GetAcquisitionTime();
            else
                columns << document->GetTitle();
        }
        m_list->addTopLevelItem(new QTreeWidgetItem(columns));
    }
    const bool any = m_list->topLevelItemCount() > 0;
    // The first row, the window that was active, is selected so that Activate and Preview work on
    // it at once.
    if (any)
    {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_list->topLevelItem(0)->setSelected(true);
    }
    m_activate->setEnabled(any);
    // Preview starts enabled only when the first row's document is a DICOM series.
    m_preview->setEnabled(any && PreviewableDocument(0));
}

int MCDlgWindowList::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // The result is -1 when nothing is selected; WindowAt and PreviewableDocument turn -1 into
    // null.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

QMdiSubWindow* MCDlgWindowList::WindowAt(int row) const
{
    // The result is null out of range, and also for a row whose window has been destroyed, because
    // data() of a cleared QPointer is null.
    return row >= 0 && row < m_windows.size() ? m_windows[row].data() : nullptr;
}

COrlinDICOMDoc* MCDlgWindowList::PreviewableDocument(int row) const
{
    QMdiSubWindow* window = WindowAt(row);
    COrlinDICOMDoc* document = window && m_documentOf ? m_documentOf(window) : nullptr;
    return IsDicomSeries(document) ? document : nullptr;
}

void MCDlgWindowList::OnSelectionChanged()
{
    const int row = SelectedRow();
    m_activate->setEnabled(row >= 0);
    // With no selection, row -1 gives null, so Preview is disabled.
    m_preview->setEnabled(PreviewableDocument(row) != nullptr);
}

void MCDlgWindowList::OnActivate()
{
    // A window closed meanwhile is gone from its row: nothing happens.
    QMdiSubWindow* window = WindowAt(SelectedRow());
    if (window && m_area)
        m_area->setActiveSubWindow(window);
}

void MCDlgWindowList::OnPreview()
{
    COrlinDICOMDoc* document = PreviewableDocument(SelectedRow());
    if (!document)
        return;
    if (runPreview)
        runPreview(document, this);
    // Focus goes back to the list after the preview closes, so the keyboard keeps working on the
    // rows.
    m_list->setFocus();
}

void RunWindowList(QMdiArea* area, const MCDlgWindowList::DocumentOfWindow& documentOf, QWidget* parent)
{
    MCDlgWindowList dialog(area, documentOf, parent);
    dialog.exec();
}
