/*
 * Shows a DICOM directory model as a single-column tree and maps the tree's items back to
 * directory records. SetDicomDir gets a flat list of nodes from BuildDicomDirNodes, where each
 * node names its parent by index, and builds one item per node, storing the record's five numbers
 * (level, patient, study, series, image) in a custom data role. ItemOf reads those numbers back.
 * SelectedItem and FindItem build on ItemOf to go from the selection to a record and from a record
 * to its item.
 */
#include "shell/ui/MCTreeDicomDir.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeWidgetItemIterator>

#include <vector>

namespace
{
// The role above Qt::UserRole under which each item keeps its record as a five-number list.
constexpr int kRecordRole = Qt::UserRole + 1;

// The five item icons, 16 x 16: root, patient, study, series, image.
QIcon LevelIcon(int level)
{
    // The icons are drawn once, when the function is first called, and reused afterwards.
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> list;
        const QColor colours[] = {QColor(90, 90, 90), QColor(40, 110, 190), QColor(200, 140, 30), QColor(60, 150, 60),
                                  QColor(150, 60, 150)};
        for (int i = 0; i < 5; ++i) {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setPen(colours[i].darker(150));
            painter.setBrush(colours[i]);
            switch (i) {
            case 0: painter.drawRect(1, 3, 13, 10); break;          // a disc case
            case 1: painter.drawEllipse(4, 1, 7, 7); painter.drawRect(2, 9, 11, 6); break;
            case 2: painter.drawRect(2, 1, 11, 14); break;          // a folder of series
            case 3: painter.drawRect(1, 4, 9, 9); painter.drawRect(5, 1, 9, 9); break;
            default: painter.drawRect(2, 2, 12, 12); break;         // one image
            }
            list.emplace_back(pixmap);
        }
        return list;
    }();
    // Levels outside 0..4 are clamped: -1 gets the root icon and 7 gets the image icon.
    return icons[size_t(std::clamp(level, 0, 4))];
}
} // namespace

MCTreeDicomDir::MCTreeDicomDir(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
}

void MCTreeDicomDir::SetDicomDir(const CDicomDir* model, bool showImages)
{
    // Blocking the signals keeps the clear and the rebuild from sending selection or item signals
    // one item at a time.
    const QSignalBlocker blocker(this);
    clear();
    m_model = model;
    m_showImages = showImages;
    // A null model leaves the tree empty.
    if (model == nullptr)
        return;
    const std::vector<MCDicomDirNode> nodes = BuildDicomDirNodes(*model, showImages);
    std::vector<QTreeWidgetItem*> items(nodes.size(), nullptr);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const MCDicomDirNode& node = nodes[i];
        // A node's parent index must point to an earlier node, since only the items already built
        // are in items.
        QTreeWidgetItem* item = node.parent < 0 ? new QTreeWidgetItem(this)
                                                : new QTreeWidgetItem(items[size_t(node.parent)]);
        item->setText(0, node.text);
        item->setIcon(0, LevelIcon(node.icon));
        item->setData(0, kRecordRole, QVariantList{node.item.level, node.item.patient, node.item.study,
                                                   node.item.series, node.item.image});
        items[i] = item;
    }
    // Expanding waits until the whole tree is built, so each item already has its children when it
    // opens.
    for (size_t i = 0; i < nodes.size(); ++i)
        items[i]->setExpanded(nodes[i].expanded);
}

std::optional<MCDicomDirItem> MCTreeDicomDir::ItemOf(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return std::nullopt;
    const QVariantList values = item->data(0, kRecordRole).toList();
    // An item whose data is not a five-number list, such as one not made by SetDicomDir, gives no
    // record.
    if (values.size() != 5)
        return std::nullopt;
    return MCDicomDirItem{values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt(), values[4].toInt()};
}

std::optional<MCDicomDirItem> MCTreeDicomDir::SelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // With single selection the front item is the only one selected.
    return selected.isEmpty() ? std::nullopt : ItemOf(selected.front());
}

QTreeWidgetItem* MCTreeDicomDir::FindItem(const MCDicomDirItem& record) const
{
    // A pre-order walk over every item, returning the first whose record equals the one given;
    // items without a record never match.
    for (QTreeWidgetItemIterator it(const_cast<MCTreeDicomDir*>(this)); *it; ++it)
        if (ItemOf(*it) == record)
            return *it;
    return nullptr;
}
