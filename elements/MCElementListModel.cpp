/*
 * Table model over a borrowed list of element pointers: SetElements or SetFilter rebuilds the rows
 * inside a model reset, data and CellText read them, and each row's value text is made on first
 * request and cached until the next rebuild. The list must outlive the model's use of it, and a
 * changed list needs another SetElements call.
 */
#include "elements/MCElementListModel.h"

#include <QBrush>
#include <QColor>

MCElementListModel::MCElementListModel(Place place, QObject* parent) : QAbstractTableModel(parent), m_place(place) {}

void MCElementListModel::SetElements(const CDicomTagList* elements, const QString& characterSet)
{
    m_elements = elements;
    m_characterSet = characterSet;
    Rebuild();
}

void MCElementListModel::SetFilter(const ElementFilter& filter)
{
    m_filter = filter;
    Rebuild();
}

void MCElementListModel::Rebuild()
{
    beginResetModel();
    m_rows.clear();
    if (m_elements != nullptr)
    {
        // The blank row is added before the loop and only for an empty item, so it never mixes
        // with element rows; a top level whose elements are all filtered out simply has no rows.
        if (m_place == Place::Item && m_elements->empty())
            m_rows.push_back(nullptr);
        for (const auto& element : *m_elements)
            if (element && PassesFilter(m_filter, *element))
                m_rows.push_back(element.get());
    }
    // The cache is reset together with the rows, so a value text never survives a rebuild.
    m_values.assign(m_rows.size(), QString());
    m_valueMade.assign(m_rows.size(), false);
    endResetModel();
}

const CDicomTag* MCElementListModel::ElementAt(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)] : nullptr;
}

int MCElementListModel::LastRowOf(uint16_t group, uint16_t element) const
{
    // Searching from the end returns the last of duplicate tags.
    for (size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i] && m_rows[i]->GetGroup() == group && m_rows[i]->GetElement() == element)
            return int(i);
    return -1;
}

QString MCElementListModel::CellText(int row, int column) const
{
    const CDicomTag* element = ElementAt(row);
    if (element == nullptr)
        return QString();
    switch (column)
    {
    case GroupColumn:
        return TagWordText(element->GetGroup());
    case ElementColumn:
        return TagWordText(element->GetElement());
    case DescriptionColumn:
        return element->GetName();
    case VRColumn:
        return element->GetVR();
    case LengthColumn:
        return ElementLengthText(element->GetLength());
    case ValueColumn:
        // Only the value text is cached; the vectors are mutable so this const method can fill
        // them.
        if (!m_valueMade[size_t(row)])
        {
            m_values[size_t(row)] = element->GetValueTextCapped(m_characterSet);
            m_valueMade[size_t(row)] = true;
        }
        return m_values[size_t(row)];
    default:
        return QString();
    }
}

int MCElementListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MCElementListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MCElementListModel::data(const QModelIndex& index, int role) const
{
    // rowCount() without a parent gives the row total, so an index past the rows gets nothing.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return CellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    const CDicomTag* element = ElementAt(index.row());
    if (element == nullptr || (role != Qt::BackgroundRole && role != Qt::ForegroundRole))
        return QVariant();
    const QColor red(196, 0, 0);
    // In an item, element 0000 of any group gets a grey background and red text in every column.
    if (m_place == Place::Item && element->GetElement() == 0x0000)
        return role == Qt::BackgroundRole ? QBrush(QColor(223, 223, 223)) : QBrush(red);
    // Unknown means absent from the dictionary for item rows, but an empty VR for top-level rows.
    const bool unknown = m_place == Place::Item
                             ? CDicomTag::GetDictionaryVR(element->GetGroup(), element->GetElement()).isEmpty()
                             : element->GetVR().isEmpty();
    if (!unknown)
        return QVariant();
    if (role == Qt::BackgroundRole)
        return QBrush(Qt::white);
    // An unknown element keeps black text except in the VR column, which is red.
    return QBrush(index.column() == VRColumn ? red : QColor(Qt::black));
}

QVariant MCElementListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return ColumnHeader(section);
    // Vertical headers and other roles fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString MCElementListModel::ColumnHeader(int column)
{
    switch (column)
    {
    case GroupColumn:
        return QStringLiteral("Group");
    case ElementColumn:
        return QStringLiteral("Element");
    case DescriptionColumn:
        return QStringLiteral("Tag Description");
    case VRColumn:
        return QStringLiteral("VR");
    case LengthColumn:
        return QStringLiteral("Length");
    case ValueColumn:
        return QStringLiteral("Value");
    default:
        return QString();
    }
}
