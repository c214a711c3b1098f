#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QStringList>

class CDicomTag;

// The values of one numeric element, one row each, formatted when a view asks for a row. Binary
// numbers are counted from the bytes the element holds; number strings (IS, DS) are split at "\".
class MCNumericValuesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit MCNumericValuesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // The caption for a VR, empty for a VR whose values are not listed.
    static QString CaptionFor(const QString& vr);
    // The parts of an IS or DS text: trimmed, split at every "\", no empty last part.
    static QStringList SplitNumberText(const QString& text);

    // False (and nothing listed) for an element of another VR or none.
    bool SetElement(const CDicomTag* element);
    QString RowText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString m_vr;
    // A copy of the value: the element may be edited or deleted while the rows are shown.
    QByteArray m_bytes;
    int m_valueSize = 0;
    int m_count = 0;
    QStringList m_parts;
};
