/*
 * Drives the element list dialog. Build creates the widgets and their connections. SetDataSet
 * stores the data set and calls FillList, which reloads the model, applies the current tab and
 * switch filter, and reselects the chosen tag. Tab changes and switch toggles rewrite m_filter and
 * refill the list, and a double-click hands the row's element to RunElementDrillDown. accept
 * copies the selected row's value text and tag numbers before closing, and OnExport writes the
 * whole data set as text.
 */
#include "elements/ui/MCDlgListTags.h"

#include "dicom/CDicomHeader.h"
#include "dicom/DicomUtil.h"
#include "imaging/CDicomFile.h"
#include "elements/HeaderExport.h"
#include "elements/ElementStrings.h"
#include "elements/MCElementListModel.h"
#include "elements/ui/ElementTable.h"
#include "elements/ui/ElementDialogs.h"
#include "services/FileChooser.h"
#include "services/Help.h"
#include "services/MessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

using namespace element_strings;

MCDlgListTags::MCDlgListTags(QWidget* parent) : QDialog(parent)
{
    Build();
}

MCDlgListTags::MCDlgListTags(QWidget* parent, const CDicomFile& documentFile, const QString& documentPath)
    : QDialog(parent), m_ownCopy(CDicomFile::FromHeader(&documentFile)), m_documentPath(documentPath),
      m_hasDocument(true)
{
    Build();
    SetDataSet(m_ownCopy.get());
}

MCDlgListTags::~MCDlgListTags() = default;

void MCDlgListTags::Build()
{
    setWindowTitle(QStringLiteral("DICOM Tags"));
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("ctl1011"));
    // The tab index is converted straight to ElementTab, so these positions must match that enum's
    // order.
    for (const char* text : {"All", "Patient", "Study", "Physician", "Image"})
        m_tabs->addTab(QString::fromLatin1(text));
    m_model = new MCElementListModel(MCElementListModel::Place::TopLevel, this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ctl1010"));
    // Six column widths, one per column of the element list model.
    SetUpElementTable(m_list, m_model, {60, 60, 230, 40, 80, 250});
    m_list->setMinimumSize(740, 360);
    m_hideZero = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    m_hideZero->setObjectName(QStringLiteral("ctl1058"));
    m_hidePrivate = new QCheckBox(QStringLiteral("Hide private fields"), this);
    m_hidePrivate->setObjectName(QStringLiteral("ctl1087"));
    m_exportButton = new QPushButton(QStringLiteral("Export to text file..."), this);
    m_exportButton->setObjectName(QStringLiteral("ctl1165"));
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(QStringLiteral("ctl1367"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    // OK is left out of this loop; it stays the default button, and the others never take Enter.
    for (QPushButton* b : {m_exportButton, help, cancel})
        b->setAutoDefault(false);

    auto* switches = new QHBoxLayout;
    switches->addWidget(m_hideZero);
    switches->addWidget(m_hidePrivate);
    switches->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_exportButton);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_list, 1);
    layout->addLayout(switches);
    layout->addLayout(buttons);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // An index of -1 (no current tab) maps to the first tab. With no data set, only the filter
        // is kept.
        m_filter.tab = ElementTab(index < 0 ? 0 : index);
        if (m_dataSet)
            FillList();
        m_list->setFocus();
    });
    for (QCheckBox* box : {m_hideZero, m_hidePrivate})
        connect(box, &QCheckBox::toggled, this, [this] {
            ReadSwitches();
            FillList();
            m_list->setFocus();
        });
    connect(m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { OnDblClkList(index.row()); });
    connect(m_exportButton, &QPushButton::clicked, this, &MCDlgListTags::OnExport);
    connect(help, &QPushButton::clicked, this, &MCDlgListTags::OnHelp);
    connect(ok, &QPushButton::clicked, this, &MCDlgListTags::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Export stays hidden until SetDataSet receives a non-null data set.
    m_exportButton->setVisible(false);
    m_list->setFocus();
}

void MCDlgListTags::SetDataSet(const CDicomHeader* dataSet)
{
    m_dataSet = dataSet;
    m_exportButton->setVisible(m_dataSet != nullptr);
    FillList();
}

void MCDlgListTags::SetTitle(const QString& title)
{
    if (!title.isEmpty())
        setWindowTitle(title);
}

void MCDlgListTags::SetChosenTag(int group, int element)
{
    m_chosenGroup = group;
    m_chosenElement = element;
    if (m_dataSet)
        FillList();
}

void MCDlgListTags::ReadSwitches()
{
    m_filter.hideZeroLength = m_hideZero->isChecked();
    m_filter.hidePrivate = m_hidePrivate->isChecked();
}

void MCDlgListTags::FillList()
{
    // A null data set empties the model and passes an empty character set.
    m_model->SetElements(m_dataSet ? &m_dataSet->GetTags() : nullptr,
                         m_dataSet ? m_dataSet->GetSpecificCharacterSet() : QString());
    m_model->SetFilter(m_filter);
    // A -1 in either number means no tag is preselected.
    if (m_chosenGroup < 0 || m_chosenElement < 0)
        return;
    // A negative row means the tag is not among the listed rows, so nothing is selected.
    const int row = m_model->LastRowOf(uint16_t(m_chosenGroup), uint16_t(m_chosenElement));
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_list->setCurrentIndex(index);
    m_list->selectRow(row);
    m_list->scrollTo(index);
}

void MCDlgListTags::OnDblClkList(int row)
{
    if (!m_dataSet)
        return;
    const CDicomTag* element = m_model->ElementAt(row);
    if (element == nullptr)
        return;
    RunElementDrillDown(this, m_dataSet, m_dataSet->GetSpecificCharacterSet(), *element, DrillDownPlace::TopLevel);
}

void MCDlgListTags::accept()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (!selected.isEmpty())
    {
        const int row = selected.front().row();
        // The value is cut to 512 characters, then one leading and one trailing quote are removed,
        // so "ABC" in quotes becomes ABC. A longer quoted value loses its closing quote to the cut
        // instead.
        QString text = m_model->CellText(row, MCElementListModel::ValueColumn).left(512);
        if (text.startsWith(QLatin1Char('"')))
            text.remove(0, 1);
        if (text.endsWith(QLatin1Char('"')))
            text.chop(1);
        m_chosenValue = text;
        // The tag numbers change only when the row has an element. With no selection, the
        // preselected tag and the earlier value text remain.
        if (const CDicomTag* element = m_model->ElementAt(row))
        {
            m_chosenGroup = element->GetGroup();
            m_chosenElement = element->GetElement();
        }
    }
    QDialog::accept();
}

void MCDlgListTags::OnHelp()
{
    ShowHelp(kHelpElementList);
    m_list->setFocus();
}

void MCDlgListTags::OnExport()
{
    if (!m_dataSet)
        return;
    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.id = 160;
    // With a document, the file name and folder come from the document path. Without one, they
    // come from the data set's own file name and folder.
    request.fileName = DefaultHeaderExportName(m_hasDocument ? m_documentPath : QString(), m_dataSet->GetFileName());
    request.folder = m_hasDocument ? GetFolderPart(m_documentPath) : m_dataSet->GetFolder();
    request.filters = QStringList{QStringLiteral("Text Files (*.txt)")};
    request.confirmOverwrite = true;
    const FileChooserResult chosen = ChooseFile(request);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    // A failed export is reported with the cannot-create-file message.
    if (!ExportHeaderText(*m_dataSet, chosen.path()))
        ShowMessage(kCannotCreateFileId, CannotCreateFile(), MessageButtons::Ok, MessageIcon::Error);
}
