/*
 * The "Customize Information" dialog edits the 13 detail lines of one modality at a time in a
 * five-column list, whose delegate checks tag numbers and prefixes. Load puts a modality's stored
 * block into m_block and the rows, and RowsAsBlock turns the rows back into a block. Edits, clears
 * and moves set m_modified; changing the modality then asks whether to save the lines being left,
 * and accept writes the current modality's lines and redraws the active view. The delegate tracks
 * the one open editor, so every step that reads or moves rows commits that editor first.
 */
#include "shell/ui/MCDlgCustomizeInfo.h"

#include "services/ui/ColumnsWidth.h"
#include "shell/ui/MCEditControls.h"

#include "shell/EditRules.h"

#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "services/Help.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

// Asked, under kSaveQuestionId, when the modality changes after the rows were edited.
const QString MCDlgCustomizeInfo::kSaveQuestion = QStringLiteral("Do you wish to save the changes?   ");

namespace {

// Four upper-case hex digits, zero-padded: 0x10 gives "0010" and 0x7fe0 gives "7FE0".
QString TagText(uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// The tooltip of a row that names an element: "(gggg, eeee), VR, name".
QString RowTip(const QString& groupText, const QString& elementText)
{
    const int32_t group = ParseTagNumber(groupText);
    const int32_t element = ParseTagNumber(elementText);
    // Both numbers must be above zero; otherwise the row gets an empty tip.
    if (group <= 0 || element <= 0)
        return {};
    const CDicomTag tag{uint16_t(group), uint16_t(element)};
    return QStringLiteral("(%1, %2), %3, %4")
        .arg(TagText(uint16_t(group)), TagText(uint16_t(element)), tag.GetVR(), tag.GetName());
}

} // namespace

QWidget* MCDetailsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const
{
    // Returning no editor keeps the number column read-only, although every item carries the
    // editable flag.
    if (index.column() == MCDlgCustomizeInfo::kColNumber)
        return nullptr;
    // A new edit ends the open one, which keeps what was typed.
    const_cast<MCDetailsDelegate*>(this)->CommitOpenEditor();
    // Tag numbers get the editor that keeps to their written forms; texts a plain one. Both end the
    // edit when they lose the focus, which Enter causes.
    const bool tag = index.column() == MCDlgCustomizeInfo::kColGroup || index.column() == MCDlgCustomizeInfo::kColElement;
    MCEditValue* editor = tag ? new MCEditTag(parent) : new MCEditValue(parent);
    editor->setObjectName(QStringLiteral("ctl1001"));
    editor->setFrame(true);
    editor->setMaxLength(255);
    // Remembered as the one open editor; being a QPointer, it becomes null if the view deletes the
    // editor.
    m_open = editor;
    return editor;
}

void MCDetailsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const QString text = line->text().left(255);
    switch (index.column()) {
    case MCDlgCustomizeInfo::kColGroup:
    case MCDlgCustomizeInfo::kColElement: {
        // Text that does not parse leaves the cell empty; a valid number is rewritten as four
        // upper-case hex digits.
        const int32_t value = ParseTagNumber(text);
        model->setData(index, value < 0 ? QString() : TagText(uint16_t(value)));
        break;
    }
    case MCDlgCustomizeInfo::kColPrefix:
        // Refused: the cell keeps its text.
        if (!text.contains(u'|'))
            model->setData(index, text);
        break;
    default:
        model->setData(index, text);
        break;
    }
}

// m_open is cleared before the signals are sent, so a nested call made while committing or closing
// does nothing. commitData runs setModelData before the editor closes.
void MCDetailsDelegate::CommitOpenEditor()
{
    if (!m_open)
        return;
    QWidget* editor = m_open;
    m_open = nullptr;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

MCDlgCustomizeInfo::MCDlgCustomizeInfo(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Customize Information"));
    auto* layout = new QGridLayout(this);
    m_static = new QLabel(QStringLiteral("Modality: "), this);
    m_static->setObjectName(QStringLiteral("ctl1022"));
    m_modalities = new QComboBox(this);
    m_modalities->setObjectName(QStringLiteral("ctl1018"));
    // The combo's indices follow kModalities, which lets OnModalityChanged find the modality being
    // left from m_modality.
    for (const char* modality : detaillines::kModalities)
        m_modalities->addItem(QString::fromLatin1(modality));
    auto* top = new QHBoxLayout;
    top->addWidget(m_static);
    top->addWidget(m_modalities);
    top->addStretch(1);
    layout->addLayout(top, 0, 0, 1, 2);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ctl1010"));
    m_list->setColumnCount(5);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only a double click opens an editor, and the handler below marks the dialog modified on any
    // double click, even if nothing is then changed.
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_list->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Prefix"), QStringLiteral("Group"),
                             QStringLiteral("Element"), QStringLiteral("Suffix")});
    m_list->header()->setDefaultAlignment(Qt::AlignCenter);
    const int widths[] = {25, 80, 60, 60, 120};
    for (int c = 0; c < 5; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_delegate = new MCDetailsDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    // The list has exactly 13 fixed rows; Load, RowsAsBlock and the move commands all use row
    // indices 0..12.
    for (int row = 0; row < 13; ++row) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        for (int c = 0; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
    layout->addWidget(m_list, 1, 0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setOrientation(Qt::Vertical);
    const struct
    {
        int id;
        const char* tip;
    } commands[] = {
        {kCmdMoveFirst, "Move element in first position"},
        {kCmdMoveUp, "Move element up"},
        {kCmdMoveDown, "Move element down"},
        {kCmdMoveLast, "Move element in last position"},
    };
    for (const auto& c : commands) {
        QAction* action = m_toolBar->addAction(QString::fromLatin1(c.tip));
        action->setToolTip(QString::fromLatin1(c.tip));
        action->setData(c.id);
        action->setObjectName(QStringLiteral("cmd%1").arg(c.id));
        const int id = c.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    layout->addWidget(m_toolBar, 1, 1);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("ctl1004"));
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(QStringLiteral("ctl1367"));
    for (QPushButton* b : {ok, cancel, m_clear, help})
        buttons->addWidget(b);
    layout->addLayout(buttons, 2, 0, 1, 2);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, &MCDlgCustomizeInfo::OnClear);
    connect(help, &QPushButton::clicked, this, [this] {
        ShowHelp(131520);
        m_list->setFocus();
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_clear->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { m_modified = true; });
    // A new group or element refreshes only the number column's tip; the other columns keep the
    // tip FillRow gave them.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == kColGroup || column == kColElement)
            item->setToolTip(kColNumber, RowTip(item->text(kColGroup), item->text(kColElement)));
    });
    connect(m_modalities, &QComboBox::currentIndexChanged, this, &MCDlgCustomizeInfo::OnModalityChanged);

    // Loads the first modality, which matches the initial m_modality of 0. The sizing runs after
    // this because Load fits the columns to the loaded texts.
    Load(m_modalities->currentText());
    WidenForColumns(*this, *m_list, BesideList());
    HeightenForRows(*this, *m_list, BesideList());
    m_clear->setEnabled(false);
    m_list->setFocus();
}

void MCDlgCustomizeInfo::FillRow(int row, const MCDetailLine& line, int number)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    // A line with group 0, element 0 and an empty suffix shows only its number, even when its
    // prefix holds text.
    const bool shown = line.group != 0 || line.element != 0 || !line.suffix.isEmpty();
    item->setText(kColNumber, QString::number(number));
    item->setText(kColPrefix, shown ? line.prefix : QString());
    item->setText(kColGroup, shown ? TagText(line.group) : QString());
    item->setText(kColElement, shown ? TagText(line.element) : QString());
    item->setText(kColSuffix, shown ? line.suffix : QString());
    const QString tip = RowTip(item->text(kColGroup), item->text(kColElement));
    for (int c = 0; c < 5; ++c)
        item->setToolTip(c, tip);
}

void MCDlgCustomizeInfo::Load(const QString& modality)
{
    m_block = detaillines::Load(modality);
    for (int row = 0; row < 13; ++row)
        FillRow(row, m_block[size_t(row)], row + 1);
    // A stored line of the user's may be longer than any default: the columns grow to it.
    FitColumns(*m_list, WidestColumn(*this, *m_list, BesideList()));
}

int MCDlgCustomizeInfo::BesideList() const
{
    const auto* grid = qobject_cast<const QGridLayout*>(layout());
    // A negative spacing from the grid counts as 0.
    return m_toolBar->sizeHint().width() + (grid ? std::max(0, grid->horizontalSpacing()) : 0);
}

MCDetailsBlock MCDlgCustomizeInfo::RowsAsBlock() const
{
    // The block starts value-initialised, so skipped rows stay empty lines in the same position.
    MCDetailsBlock block{};
    for (int row = 0; row < 13; ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        const QString groupText = item->text(kColGroup);
        const QString elementText = item->text(kColElement);
        // Rows with empty or unparsable group or element text are dropped, along with any prefix
        // and suffix typed into them.
        if (groupText.isEmpty() || elementText.isEmpty())
            continue;
        const int32_t group = ParseTagNumber(groupText);
        const int32_t element = ParseTagNumber(elementText);
        if (group < 0 || element < 0)
            continue;
        MCDetailLine line{item->text(kColPrefix), uint16_t(group), uint16_t(element), item->text(kColSuffix)};
        // A "|" would cut the stored line, so any that remain are removed before storing.
        line.prefix.remove(u'|');
        if (!line.IsEmpty())
            block[size_t(row)] = line;
    }
    return block;
}

void MCDlgCustomizeInfo::OnModalityChanged(int index)
{
    // The open editor is committed before the rows are read, so a typed value is not lost.
    m_delegate->CommitOpenEditor();
    if (m_modified) {
        // The combo has already moved, so m_modality still holds the index of the modality being
        // left. Answering No discards its edits.
        const QString previous = QString::fromLatin1(detaillines::kModalities[m_modality]);
        if (ShowMessage(kSaveQuestionId, kSaveQuestion, MessageButtons::YesNo, MessageIcon::Question) ==
            MessageResult::Yes)
            detaillines::WriteSection(detaillines::SectionName(previous), RowsAsBlock());
        m_modified = false;
    }
    // An index of -1, given when the combo has no current item, is treated as 0.
    m_modality = index < 0 ? 0 : index;
    Load(m_modalities->currentText());
    m_list->setFocus();
}

void MCDlgCustomizeInfo::OnClear()
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    const int row = m_list->indexOfTopLevelItem(item);
    // accept rebuilds the block from the rows; clearing both m_block and the row's texts keeps
    // them in step. The number text stays.
    m_block[size_t(row)] = {};
    for (int c = kColPrefix; c <= kColSuffix; ++c)
        item->setText(c, QString());
    m_modified = true;
}

void MCDlgCustomizeInfo::MoveSelected(int to)
{
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    const int from = m_list->indexOfTopLevelItem(item);
    // Targets outside 0..12 are ignored, so "up" on row 0 (target -1) and "down" on row 12 (target
    // 13) do nothing.
    if (to < 0 || to > 12 || to == from)
        return;
    m_delegate->CommitOpenEditor();
    // The item is taken out and reinserted whole, so its number text moves with it until the next
    // Load.
    m_list->takeTopLevelItem(from);
    m_list->insertTopLevelItem(to, item);
    // The item is made current and selected again because taking it out of the list drops both.
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_modified = true;
}

void MCDlgCustomizeInfo::OnCommand(int id)
{
    // This checks only for a current item; MoveSelected also requires that item to be selected.
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const int row = m_list->indexOfTopLevelItem(item);
    switch (id) {
    case kCmdMoveFirst:
        MoveSelected(0);
        break;
    case kCmdMoveUp:
        MoveSelected(row - 1);
        break;
    case kCmdMoveDown:
        MoveSelected(row + 1);
        break;
    case kCmdMoveLast:
        MoveSelected(12);
        break;
    default:
        break;
    }
}

void MCDlgCustomizeInfo::accept()
{
    // The open editor is committed first, so the text still being typed is part of what gets
    // written.
    m_delegate->CommitOpenEditor();
    m_block = RowsAsBlock();
    // The lines are saved under the current modality's section, whether or not m_modified is set.
    detaillines::WriteSection(detaillines::SectionName(m_modalities->currentText()), m_block);
    // The corner texts of the active view are drawn again with the new lines.
    if (COrlinDICOMDoc* document = GetActiveDocument()) {
        if (IDocumentView* view = document->GetView())
            view->InvalidateView();
    }
    QDialog::accept();
}
