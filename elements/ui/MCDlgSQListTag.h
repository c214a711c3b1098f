#pragma once

#include "elements/ElementText.h"

#include <QDialog>

class CDicomHeader;
class CDicomTag;
class MCElementListModel;
class MCItemChoiceModel;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QTableView;

// The items of one sequence: "Block:" chooses the item, the list shows its elements with the
// columns, switches and drill-down of the element list. Read-only.
class MCDlgSQListTag : public QDialog
{
    Q_OBJECT

public:
    MCDlgSQListTag(const CDicomHeader* dataSet, const QString& characterSet, QWidget* parent = nullptr);

    void SetSequence(const CDicomTag* sequence);
    const CDicomTag* GetSequence() const { return m_sequence; }
    // One entry per item, the first chosen, and its elements listed.
    void FillItemCombo();
    void FillItemList();
    void SetItemIndex(int index);
    int GetItemIndex() const { return m_itemIndex; }
    const QString& GetCharacterSet() const { return m_characterSet; }

    MCElementListModel* GetModel() const { return m_model; }
    QTableView* GetList() const { return m_list; }
    // The item chooser: a drop-down list up to kComboLimit items, a number box for longer
    // sequences (a drop-down list measures every entry when it opens). The one in use is named
    // "ctl1165".
    static constexpr int kComboLimit = 1000;
    QComboBox* GetItemCombo() const { return m_combo; }
    QSpinBox* GetItemNumber() const { return m_number; }
    bool UsesItemNumber() const;

    void OnDblClkList(int row);

private:
    void ReadSwitches();

    const CDicomHeader* m_dataSet;
    QString m_characterSet;
    const CDicomTag* m_sequence = nullptr;
    int m_itemIndex = 0;
    ElementFilter m_filter;

    MCElementListModel* m_model = nullptr;
    MCItemChoiceModel* m_items = nullptr;
    QTableView* m_list = nullptr;
    QComboBox* m_combo = nullptr;
    QSpinBox* m_number = nullptr;
    QCheckBox* m_hideZero = nullptr;
    QCheckBox* m_hidePrivate = nullptr;
};
