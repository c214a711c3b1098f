#pragma once

#include "services/CommandTable.h"

#include "services/MCDetailLines.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;

// Editors of the detail-lines list: prefix and suffix as typed (a "|" in a prefix is refused, it
// would cut the stored line), group and element as a tag number shown "%04X" (empty when the
// text is no tag number). The row number has no editor.
class MCDetailsDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // Commits and closes the open editor, if any.
    void CommitOpenEditor();

private:
    mutable QPointer<QWidget> m_open;
};

// "Customize Information": the 13 detail lines of each modality, edited, reordered and cleared,
// stored in the settings section "<modality>Details".
class MCDlgCustomizeInfo : public QDialog
{
    Q_OBJECT
public:
    enum Column : int
    {
        kColNumber = 0,
        kColPrefix = 1,
        kColGroup = 2,
        kColElement = 3,
        kColSuffix = 4,
    };
    enum Command : int
    {
        kCmdMoveDown = cmd::kInfoMoveDown,
        kCmdMoveFirst = cmd::kInfoMoveFirst,
        kCmdMoveUp = cmd::kInfoMoveUp,
        kCmdMoveLast = cmd::kInfoMoveLast,
    };
    static constexpr int kSaveQuestionId = 33789;
    static const QString kSaveQuestion;

    explicit MCDlgCustomizeInfo(QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_list; }
    QComboBox* Modalities() const { return m_modalities; }
    bool IsModified() const { return m_modified; }
    // The lines the rows give, in row order.
    MCDetailsBlock RowsAsBlock() const;
    // A toolbar command on the selected row.
    void OnCommand(int id);

    void accept() override;

private:
    void Load(const QString& modality);
    void FillRow(int row, const MCDetailLine& line, int number);
    // The width of the toolbar beside the list, spacing included.
    int BesideList() const;
    void OnModalityChanged(int index);
    void OnClear();
    void MoveSelected(int to);

    MCDetailsBlock m_block{};
    int m_modality = 0;
    bool m_modified = false;
    QLabel* m_static = nullptr;
    QComboBox* m_modalities = nullptr;
    QTreeWidget* m_list = nullptr;
    MCDetailsDelegate* m_delegate = nullptr;
    QToolBar* m_toolBar = nullptr;
    QPushButton* m_clear = nullptr;
};
