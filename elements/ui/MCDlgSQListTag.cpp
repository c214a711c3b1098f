/*
 * Shows the elements of one item of a sequence. SetSequence and then FillItemCombo must run before
 * the list shows anything, because the item chooser is sized from the sequence's child count. Up
 * to kComboLimit items are picked in a combo box backed by MCItemChoiceModel; above that, a spin
 * box numbered from 1 takes its place and its object name. Both choosers set m_itemIndex and call
 * FillItemList, which lists the item's children under the current filter and character set.
 */
#include "elements/ui/MCDlgSQListTag.h"

#include "dicom/CDicomHeader.h"
#include "elements/MCElementListModel.h"
#include "elements/MCItemChoiceModel.h"
#include "elements/ui/ElementTable.h"
#include "elements/ui/ElementDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

MCDlgSQListTag::MCDlgSQListTag(const CDicomHeader* dataSet, const QString& characterSet, QWidget* parent)
    : QDialog(parent), m_dataSet(dataSet), m_characterSet(characterSet)
{
    setWindowTitle(QStringLiteral("SQ Tag List"));
    // Place::Item sets up the model for a sequence item's elements, as opposed to the top-level
    // list.
    m_model = new MCElementListModel(MCElementListModel::Place::Item, this);
    m_items = new MCItemChoiceModel(this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ctl1010"));
    SetUpElementTable(m_list, m_model, {60, 60, 130, 30, 50, 150});
    m_list->setMinimumSize(500, 300);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("ctl1165"));
    // Entries are made when shown: a sequence of any size opens at once.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(8);
    // With uniform item sizes, the popup can lay out any number of entries without measuring each
    // one.
    auto* popup = new QListView(m_combo);
    popup->setUniformItemSizes(true);
    m_combo->setView(popup);
    m_combo->setModel(m_items);
    m_number = new QSpinBox(this);
    // The spin box stays hidden with range 0 to 0 until FillItemCombo sizes it.
    m_number->setRange(0, 0);
    m_number->setMinimumWidth(100);
    m_number->hide();
    m_hideZero = new QCheckBox(QStringLiteral("Hide zero length fields"), this);
    m_hideZero->setObjectName(QStringLiteral("ctl1058"));
    m_hidePrivate = new QCheckBox(QStringLiteral("Hide private fields"), this);
    m_hidePrivate->setObjectName(QStringLiteral("ctl1087"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("ctl1"));
    close->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    cancel->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Block:"), this));
    top->addWidget(m_combo);
    top->addWidget(m_number);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_hideZero);
    bottom->addWidget(m_hidePrivate);
    bottom->addStretch(1);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QCheckBox* box : {m_hideZero, m_hidePrivate})
        connect(box, &QCheckBox::toggled, this, [this] {
            ReadSwitches();
            FillItemList();
            m_list->setFocus();
        });
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 (an empty combo) maps to item 0.
        m_itemIndex = index < 0 ? 0 : index;
        if (m_sequence)
            FillItemList();
    });
    connect(m_number, &QSpinBox::valueChanged, this, [this](int number) {
        // The spin box drives the index only while it is the chooser in use.
        if (!UsesItemNumber())
            return;
        // Spin value 1 is item 0. The value 0, used when there are no items, also maps to 0.
        m_itemIndex = number > 0 ? number - 1 : 0;
        if (m_sequence)
            FillItemList();
    });
    connect(m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { OnDblClkList(index.row()); });
}

bool MCDlgSQListTag::UsesItemNumber() const
{
    // Decided from the choice model's count, so it reflects the sequence only after FillItemCombo
    // has run.
    return m_items->rowCount() > kComboLimit;
}

void MCDlgSQListTag::SetSequence(const CDicomTag* sequence)
{
    m_sequence = sequence;
}

void MCDlgSQListTag::ReadSwitches()
{
    m_filter.hideZeroLength = m_hideZero->isChecked();
    m_filter.hidePrivate = m_hidePrivate->isChecked();
}

void MCDlgSQListTag::FillItemCombo()
{
    const size_t count = m_sequence ? m_sequence->GetChildCount() : 0;
    // Signals are blocked so the setCurrentIndex and setValue calls below do not each trigger
    // FillItemList; it runs once, at the end.
    const QSignalBlocker blockCombo(m_combo);
    const QSignalBlocker blockNumber(m_number);
    // The child count is capped at the int maximum for the model and the spin box.
    const int items = int(std::min<size_t>(count, size_t(std::numeric_limits<int>::max())));
    m_items->SetCount(items);
    m_itemIndex = 0;
    const bool number = UsesItemNumber();
    m_combo->setVisible(!number);
    m_number->setVisible(number);
    // The object name moves to whichever chooser is shown, so only one widget carries it at a
    // time.
    m_combo->setObjectName(number ? QString() : QStringLiteral("ctl1165"));
    m_number->setObjectName(number ? QStringLiteral("ctl1165") : QString());
    m_combo->setCurrentIndex(items > 0 ? 0 : -1);
    // With 3 items, the spin box ranges from 1 to 3 and starts at 1. With none, it is fixed at 0.
    m_number->setRange(items > 0 ? 1 : 0, items);
    m_number->setValue(items > 0 ? 1 : 0);
    FillItemList();
}

void MCDlgSQListTag::SetItemIndex(int index)
{
    // The index is zero-based, and the spin box shows it plus one.
    if (UsesItemNumber())
        m_number->setValue(index + 1);
    else
        m_combo->setCurrentIndex(index);
}

void MCDlgSQListTag::FillItemList()
{
    const CDicomTag* item = m_sequence ? m_sequence->GetChild(size_t(m_itemIndex)) : nullptr;
    // With no sequence, or no child at the index, the list is emptied but the character set is
    // kept.
    if (item == nullptr)
    {
        m_model->SetElements(nullptr, m_characterSet);
        return;
    }
    // An item that names its own character set decodes with it from now on.
    for (const auto& child : item->GetChildren())
    {
        // Only the first (0008,0005) child is read. An empty value keeps the set already in use.
        if (child && child->GetGroup() == 0x0008 && child->GetElement() == 0x0005)
        {
            const QString own = child->GetValueText(QString());
            if (!own.isEmpty())
                m_characterSet = own;
            break;
        }
    }
    // The filter is applied before the item's elements are loaded.
    m_model->SetFilter(m_filter);
    m_model->SetElements(&item->GetChildren(), m_characterSet);
}

void MCDlgSQListTag::OnDblClkList(int row)
{
    const CDicomTag* element = m_model->ElementAt(row);
    if (m_sequence == nullptr || element == nullptr)
        return;
    // The current character set is passed on, including one named by an item, so nested dialogs
    // decode with it.
    RunElementDrillDown(this, m_dataSet, m_characterSet, *element, DrillDownPlace::Item);
}
