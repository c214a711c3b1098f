/*
 * Edits the list of window presets, shown as three columns: title, level and window. The user
 * reorders rows by dragging them within the list, applies the selected row's level and window to
 * the active document, and on OK writes the presets back in their new order. MCDragDropListCtrl
 * moves rows itself: a drag carries a private format that holds only a count, dropEvent works out
 * the new order with ReorderAfterDrop and rebuilds the rows, and startDrag keeps the item view
 * from removing rows afterwards. Numbers are read back from the cell text through CellNumber, and
 * Return or Enter reaching the dialog accepts it and saves to the file path given at construction.
 */
#include "shell/ui/MCDlgWindowPresets.h"

#include "document/COrlinDICOMDoc.h"
#include "services/Help.h"
#include "services/IMainFrame.h"
#include "services/MCWindowPresets.h"
#include "services/ui/ColumnsWidth.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>

namespace {

// A column's text as a signed 32-bit decimal; an empty or unreadable cell gives 0.
std::int32_t CellNumber(const QString& text)
{
    // The text is trimmed and converted to Latin-1 before parsing. For example, " 40 " gives 40
    // and "-600" gives -600, while "40x", "+40" and "3000000000", which is out of range, all give
    // 0.
    const QByteArray bytes = text.trimmed().toLatin1();
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    return error == std::errc() && end == bytes.constData() + bytes.size() ? value : 0;
}

} // namespace

MCDragDropListCtrl::MCDragDropListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    // The three columns are title, level and window.
    setColumnCount(3);
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Internal moves only; the drag and drop handlers below take over the row moving.
    setDragDropMode(QAbstractItemView::InternalMove);
    header()->setSectionsClickable(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
}

QStringList MCDragDropListCtrl::mimeTypes() const
{
    return {QString::fromLatin1(kRowsMimeType)};
}

QMimeData* MCDragDropListCtrl::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    auto* data = new QMimeData;
    // The payload is just the number of dragged items as text; the drop works from the list's
    // current selection rather than from this data.
    data->setData(QString::fromLatin1(kRowsMimeType), QByteArray::number(items.size()));
    return data;
}

// A null source, which Qt reports for drags from outside the application, is also let through when
// the private format is present.
bool MCDragDropListCtrl::IsOwnDrag(const QDropEvent* event) const
{
    // Only rows of this list move: its own drags carry its own format.
    return (event->source() == this || event->source() == nullptr) && event->mimeData() &&
           event->mimeData()->hasFormat(QString::fromLatin1(kRowsMimeType));
}

void MCDragDropListCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsOwnDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MCDragDropListCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    if (IsOwnDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MCDragDropListCtrl::dropEvent(QDropEvent* event)
{
    if (!IsOwnDrag(event)) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    const QModelIndex under = indexAt(at);
    // A drop on the upper half of a row places the rows above it, and a drop on empty space gives
    // target -1. For example, a row spanning y 40 to 60 has its center at 50, so a drop at y 45
    // goes above.
    DropSelectedOnto(under.isValid() ? under.row() : -1, under.isValid() && at.y() < visualRect(under).center().y());
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // As the item view ends its own drops: no auto-scroll, no drop indicator left behind.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void MCDragDropListCtrl::startDrag(Qt::DropActions)
{
    // The drop has already put the rows in their new places; whatever action the drag reports,
    // no row is removed afterwards (the item view's own drag would remove the moved row).
    const QList<QTreeWidgetItem*> items = selectedItems();
    if (items.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData(items));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void MCDragDropListCtrl::DropSelectedOnto(int target, bool above)
{
    // Selected row indices are gathered in ascending order.
    std::vector<int> dragged;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected())
            dragged.push_back(i);
    }
    // As used below, order gives for each new position the old index of the row placed there.
    const std::vector<int> order = ReorderAfterDrop(topLevelItemCount(), dragged, target, above);
    std::vector<QTreeWidgetItem*> items;
    // All rows are taken out from the end, leaving items in their old order.
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        items.insert(items.begin(), takeTopLevelItem(i));
    for (int oldIndex : order)
        addTopLevelItem(items[size_t(oldIndex)]);
    // The dragged rows are selected again at their new places, since taking the items out dropped
    // their selection.
    for (int row : dragged)
        items[size_t(row)]->setSelected(true);
}

MCDlgWindowPresets::MCDlgWindowPresets(MCWindowPresetList& presets, const QString& filePath, QWidget* parent)
    : QDialog(parent), m_presets(presets), m_filePath(filePath)
{
    setWindowTitle(QStringLiteral("Window Presets"));
    auto* layout = new QVBoxLayout(this);
    m_list = new MCDragDropListCtrl(this);
    m_list->setObjectName(QStringLiteral("ctl1132"));
    m_list->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Level"), QStringLiteral("Window")});
    m_list->setColumnWidth(0, 120);
    m_list->setColumnWidth(1, 80);
    m_list->setColumnWidth(2, 80);
    for (const MCWindowPreset& p : presets.Items()) {
        auto* item = new QTreeWidgetItem({p.DisplayName(), QString::number(p.level), QString::number(p.width)});
        for (int c = 0; c < 3; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
        // Rows can be dragged but are not drop targets, so a drop never nests one row under
        // another.
        item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
        m_list->addTopLevelItem(item);
    }
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("Apply Window"), this);
    m_apply->setObjectName(QStringLiteral("ctl1131"));
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("ctl2"));
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(QStringLiteral("ctl1367"));
    // Enter is the OK action, never a click on one of these.
    for (QPushButton* b : {m_apply, done, help}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Stays disabled until a row is selected while a document is active.
    m_apply->setEnabled(false);
    WidenForColumns(*this, *m_list);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &MCDlgWindowPresets::UpdateApplyButton);
    connect(m_apply, &QPushButton::clicked, this, &MCDlgWindowPresets::OnApplyWindow);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(131326); });
}

void MCDlgWindowPresets::UpdateApplyButton()
{
    m_apply->setEnabled(!m_list->selectedItems().isEmpty() && GetActiveDocument() != nullptr);
}

void MCDlgWindowPresets::OnApplyWindow()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    COrlinDICOMDoc* document = GetActiveDocument();
    if (selected.isEmpty() || !document)
        return;
    // The document shows the new values on the main frame.
    document->SetWindowLevel(CellNumber(selected.front()->text(1)), CellNumber(selected.front()->text(2)));
}

void MCDlgWindowPresets::keyPressEvent(QKeyEvent* event)
{
    // Both Return and keypad Enter accept and save, since no button is the default.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MCDlgWindowPresets::accept()
{
    // The presets are rebuilt from the rows in their displayed order: each title is encoded back
    // with EncodeName, and level and window are parsed from the cell text.
    std::vector<MCWindowPreset> items;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_list->topLevelItem(i);
        items.push_back({MCWindowPreset::EncodeName(row->text(0)), CellNumber(row->text(1)), CellNumber(row->text(2))});
    }
    m_presets.SetItems(std::move(items));
    // A failed write is not reported; the new order holds for this run.
    m_saved = m_presets.Save(m_filePath);
    // The dialog closes as accepted whatever the save returned; m_saved keeps that result.
    QDialog::accept();
}
