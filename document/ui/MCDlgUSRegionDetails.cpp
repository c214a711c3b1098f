/*
 * Lists the ultrasound regions of the file that holds the series' current frame and shows the
 * spatial format, physical units and deltas of the selected region. The file is looked up once at
 * construction, and exec returns at once when there is none. Choosing a region makes it the file's
 * current region and asks the document's view to repaint, so the change shows behind the dialog.
 */
#include "document/ui/MCDlgUSRegionDetails.h"

#include "dicom/CUltrasoundRegion.h"
#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "services/IDocumentView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MCDlgUSRegionDetails::MCDlgUSRegionDetails(COrlinDICOMDoc& document, QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setObjectName(QStringLiteral("dlg545"));
    setWindowTitle(QStringLiteral("US Region Details"));
    // This can be null. The list then stays empty and exec does not show the dialog.
    m_header = document.GetSeries().GetFileOfFrame(document.GetSeries().GetCurrentFrame());

    auto* group = new QGroupBox(QStringLiteral(" Region:  "), this);
    m_list = new QComboBox(group);
    m_list->setObjectName(QStringLiteral("ctl1571"));
    auto* form = new QFormLayout;
    const char* labels[] = {"Region Spatial Format: ", "Physical Units X: ", "Physical Units Y: ", "Physical Delta X:",
                            "Physical Delta Y:"};
    const int ids[] = {1572, 1573, 1575, 1577, 1579};
    for (int i = 0; i < 5; ++i) {
        m_texts[i] = new QLabel(group);
        m_texts[i]->setObjectName(QStringLiteral("ctl%1").arg(ids[i]));
        form->addRow(QString::fromLatin1(labels[i]), m_texts[i]);
    }
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(m_list);
    inner->addLayout(form);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ctl2"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(row);

    if (m_header != nullptr) {
        for (std::size_t i = 0; i < m_header->GetUltrasoundRegionCount(); ++i)
            m_list->addItem(QString::asprintf("%d: ", int(i + 1)) + m_header->GetUltrasoundRegion(i)->DataTypeName());
        m_selected = int(m_header->GetCurrentRegion());
        // A current region past the end of the list leaves the combo with no selection.
        m_list->setCurrentIndex(m_selected < m_list->count() ? m_selected : -1);
        ShowDetails(m_selected);
    }
    connect(m_list, &QComboBox::activated, this, &MCDlgUSRegionDetails::OnSelected);
    close->setFocus();
}

int MCDlgUSRegionDetails::exec()
{
    // -1 differs from both Accepted (1) and Rejected (0), so callers can tell that the dialog
    // never opened.
    if (m_header == nullptr)
        return -1;
    return QDialog::exec();
}

void MCDlgUSRegionDetails::ShowDetails(int index)
{
    const CUltrasoundRegion* region =
        m_header && index >= 0 ? m_header->GetUltrasoundRegion(std::size_t(index)) : nullptr;
    QString texts[5];
    if (region) {
        texts[0] = region->SpatialFormatName();
        texts[1] = region->PhysicalUnitsXName();
        texts[2] = region->PhysicalUnitsYName();
        // %f prints six decimals, e.g. 0.0125 as "0.012500".
        texts[3] = QString::asprintf("%f", region->physicalDeltaX);
        texts[4] = QString::asprintf("%f", region->physicalDeltaY);
    }
    for (int i = 0; i < 5; ++i)
        m_texts[i]->setText(texts[i]);
}

void MCDlgUSRegionDetails::OnSelected(int index)
{
    m_selected = index;
    ShowDetails(index);
    // Only an index within the region count becomes the current region, but the view is repainted
    // in every case.
    if (m_header && index >= 0 && std::size_t(index) < m_header->GetUltrasoundRegionCount())
        m_header->SetCurrentRegion(std::uint32_t(index));
    if (IDocumentView* view = m_document.GetView())
        view->InvalidateView();
    // The focus goes back to Close, found by its object name, so Enter presses Close instead of
    // acting on the combo.
    if (QWidget* close = findChild<QWidget*>(QStringLiteral("ctl2")))
        close->setFocus();
}
