#pragma once

#include <QAbstractListModel>

// The entries "1", "2", ... of the item chooser of a sequence, made only when shown, so a
// sequence of a million items opens at once.
class MCItemChoiceModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit MCItemChoiceModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void SetCount(int count);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    int m_count = 0;
};
