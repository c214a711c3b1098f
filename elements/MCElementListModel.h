#pragma once

#include "dicom/CDicomTag.h"
#include "elements/ElementText.h"

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// The rows of an element list: one per shown element, each holding its element (a data set may
// hold one tag twice, so rows are never matched back by their tag text). Cell texts are made when
// a view asks for them.
class MCElementListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The top level of a data set, or the elements of one item of a sequence; they differ in
    // their row colours.
    enum class Place
    {
        TopLevel,
        Item,
    };
    enum Column
    {
        GroupColumn = 0,
        ElementColumn,
        DescriptionColumn,
        VRColumn,
        LengthColumn,
        ValueColumn,
        ColumnCount,
    };

    explicit MCElementListModel(Place place, QObject* parent = nullptr);

    // The elements to list (not owned; null lists nothing) and the character set of their texts.
    // An item without elements shows one blank row.
    void SetElements(const CDicomTagList* elements, const QString& characterSet);
    void SetFilter(const ElementFilter& filter);
    const ElementFilter& GetFilter() const { return m_filter; }
    const QString& GetCharacterSet() const { return m_characterSet; }

    // The element of a row; null for the blank row and outside the rows.
    const CDicomTag* ElementAt(int row) const;
    // The last row showing that tag, or -1.
    int LastRowOf(uint16_t group, uint16_t element) const;
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString ColumnHeader(int column);

private:
    void Rebuild();

    Place m_place;
    const CDicomTagList* m_elements = nullptr;
    QString m_characterSet;
    ElementFilter m_filter;
    std::vector<const CDicomTag*> m_rows;
    // Value texts made so far, by row.
    mutable std::vector<QString> m_values;
    mutable std::vector<bool> m_valueMade;
};
