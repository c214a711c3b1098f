/*
 * Shows one element's numeric values in a close-only dialog backed by MCNumericValuesModel, and
 * refuses to open when the model cannot show the element. The constructor always builds the label,
 * list and Close button, but sets the caption and the element's name only when showable; exec()
 * then either returns -1 at once or runs the dialog.
 */
#include "elements/ui/MCDlgTagNumberSmall.h"

#include "dicom/CDicomTag.h"
#include "elements/MCNumericValuesModel.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

MCDlgTagNumberSmall::MCDlgTagNumberSmall(const CDicomTag* element, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Number"));
    m_model = new MCNumericValuesModel(this);
    // This result alone decides the caption, the name and whether exec() shows anything.
    m_showable = m_model->SetElement(element);
    auto* name = new QLabel(QStringLiteral("Tag"), this);
    name->setObjectName(QStringLiteral("ctl33091"));
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("ctl33030"));
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setModel(m_model);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ctl1"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(list, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    if (m_showable)
    {
        setWindowTitle(MCNumericValuesModel::CaptionFor(element->GetVR()));
        name->setText(element->GetName());
    }
}

int MCDlgTagNumberSmall::exec()
{
    if (!m_showable)
    {
        setResult(-1);
        return -1;
    }
    return QDialog::exec();
}
