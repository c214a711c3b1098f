/*
 * Serves the row numbers 1 to the count as display and edit text, built per row on request;
 * SetCount resets attached views and turns a negative count into zero.
 */
#include "elements/MCItemChoiceModel.h"

void MCItemChoiceModel::SetCount(int count)
{
    beginResetModel();
    m_count = count > 0 ? count : 0;
    endResetModel();
}

int MCItemChoiceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant MCItemChoiceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return QString::number(index.row() + 1);
}
