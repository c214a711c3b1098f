/*
 * A Customize dialog for a main window. Its four pages edit toolbar contents, the toolbars
 * themselves, command shortcuts and toolbar options, all acting directly on the frame's live
 * QToolBars, QMenus and QActions. State that must outlast the dialog lives in an
 * MCCommandBarCustomization child of the frame, which is found again by object name whenever a
 * sheet is built. Commands are actions whose object name starts with "cmd" and whose data holds
 * their id. List rows store ids or menu positions, which are resolved back against the frame each
 * time they are used. After every change the affected lists are rebuilt from the frame, and
 * m_filling keeps those rebuilds from being taken as user edits.
 */
#include "shell/ui/MCCustomizeSheet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <map>
#include <set>

// What the sheet changes that must outlive it: the toolbars' first buttons (for reset), the
// options, the toolbars and menus it made. One per frame, a child of the frame, so it ends with
// the program as the customisation does.
class MCCommandBarCustomization : public QObject
{
public:
    explicit MCCommandBarCustomization(QMainWindow* frame) : QObject(frame), m_frame(frame)
    {
        setObjectName(QStringLiteral("commandBarCustomization"));
        // The bars are as the frame made them until the sheet first opens: their buttons then
        // are what "Reset" gives back.
        for (QToolBar* bar : frame->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
            m_builtIn.push_back(bar);
            m_firstButtons[bar] = bar->actions();
            m_iconSize = bar->iconSize();
        }
    }

    static MCCommandBarCustomization* Of(QMainWindow* frame)
    {
        // The first sheet for a frame creates the state and later sheets reuse it, so new bars,
        // options and reset points survive closing the sheet.
        QObject* found = frame->findChild<QObject*>(QStringLiteral("commandBarCustomization"),
                                                   Qt::FindDirectChildrenOnly);
        return found ? static_cast<MCCommandBarCustomization*>(found) : new MCCommandBarCustomization(frame);
    }

    bool IsBuiltIn(const QToolBar* bar) const
    {
        return std::find(m_builtIn.begin(), m_builtIn.end(), bar) != m_builtIn.end();
    }
    // The bars in the order they were made: the frame's, then the sheet's.
    std::vector<QToolBar*> Bars() const
    {
        std::vector<QToolBar*> bars = m_builtIn;
        // Any direct child bar not recorded at creation counts as one the sheet made.
        for (QToolBar* bar : m_frame->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            if (!IsBuiltIn(bar))
                bars.push_back(bar);
        return bars;
    }
    void Reset(QToolBar* bar)
    {
        const auto it = m_firstButtons.find(bar);
        // Bars the sheet made have no recorded buttons, so Reset leaves them unchanged.
        if (it == m_firstButtons.end())
            return;
        bar->clear();
        bar->addActions(it->second);
        // The bar is shown again because it may have been hidden from the Toolbars page.
        bar->show();
    }
    QToolBar* NewBar(const QString& name)
    {
        auto* bar = new QToolBar(name, m_frame);
        // The counter only grows, so object names stay distinct even after bars are deleted.
        bar->setObjectName(QStringLiteral("customToolbar%1").arg(++m_newBars));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setIconSize(IconSize());
        m_frame->addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    }
    QMenu* NewMenu()
    {
        // The frame owns the menu, but it is put in no menu bar; it appears only where its action
        // is added to a toolbar.
        auto* menu = new QMenu(QStringLiteral("New Menu"), m_frame);
        menu->setObjectName(QStringLiteral("customMenu%1").arg(++m_newMenus));
        return menu;
    }

    bool LargeIcons() const { return m_largeIcons; }
    void SetLargeIcons(bool on)
    {
        m_largeIcons = on;
        for (QToolBar* bar : Bars())
            bar->setIconSize(IconSize());
    }
    bool ToolTips() const { return m_toolTips; }
    void SetToolTips(bool on)
    {
        // The early return keeps the application-wide filter from being installed twice or removed
        // when it is absent.
        if (on == m_toolTips)
            return;
        m_toolTips = on;
        if (on)
            qApp->removeEventFilter(this);
        else
            qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Tips switched off: a toolbar button of this frame shows none.
        if (event->type() == QEvent::ToolTip && qobject_cast<QToolButton*>(watched)) {
            // Returning true swallows the tip event. Buttons outside this frame's direct child
            // bars still get their tips.
            auto* bar = qobject_cast<QToolBar*>(watched->parent());
            if (bar && bar->parent() == m_frame)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Large icons scale the base size by four thirds in integer arithmetic: 24 by 24 becomes 32 by
    // 32.
    QSize IconSize() const { return m_largeIcons ? m_iconSize * 4 / 3 : m_iconSize; }

    QMainWindow* m_frame;
    // The frame's bars when the state was created, in findChildren order; this order starts every
    // bar list and so every list row on the pages.
    std::vector<QToolBar*> m_builtIn;
    // The buttons each built-in bar had when the state was created; Reset restores exactly these.
    std::map<QToolBar*, QList<QAction*>> m_firstButtons;
    QSize m_iconSize{24, 24};
    bool m_largeIcons = false;
    bool m_toolTips = true;
    int m_newBars = 0;
    int m_newMenus = 0;
};

namespace
{
enum EntryKind
{
    kCommandEntry,
    kBuiltInMenuEntry,
    kNewMenuEntry,
};
// Item data roles for a Commands-page row: its kind, and its value, which is a command id or a
// menu position.
constexpr int kKindRole = Qt::UserRole;
constexpr int kValueRole = Qt::UserRole + 1;

QString Plain(QString text)
{
    // Drops the shortcut text after a tab and every ampersand, so "&Open\tCtrl+O" becomes "Open".
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text = text.left(tab);
    return text.remove(QLatin1Char('&'));
}

int CommandId(const QAction* action)
{
    // Any action not named as a command gives 0, which callers treat as "not a command".
    return action->objectName().startsWith(QLatin1String("cmd")) ? action->data().toInt() : 0;
}

QPushButton* Button(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Without auto-default, a focused button does not become the target of the Enter key.
    button->setAutoDefault(false);
    return button;
}
} // namespace

MCCustomizeSheet::MCCustomizeSheet(QMainWindow* frame)
    : QDialog(frame), m_frame(frame), m_state(MCCommandBarCustomization::Of(frame))
{
    setObjectName(QStringLiteral("customizeSheet"));
    setWindowTitle(QStringLiteral("Customize"));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("customizePages"));
    tabs->addTab(MakeCommandsPage(), QStringLiteral("&Commands"));
    tabs->addTab(MakeToolbarsPage(), QStringLiteral("&Toolbars"));
    tabs->addTab(MakeKeyboardPage(), QStringLiteral("&Keyboard"));
    tabs->addTab(MakeOptionsPage(), QStringLiteral("&Options"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button reports rejection, and it is turned into accept().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // The lists are filled only after all pages exist, because each fill reads widgets from more
    // than one page; for example, the toolbar fill feeds both the Toolbars list and the Commands
    // page's target box.
    FillToolbarLists();
    FillCommandList();
    FillKeyboardCommands();
}

MCCustomizeSheet::~MCCustomizeSheet() = default;

std::vector<QToolBar*> MCCustomizeSheet::ToolBars() const
{
    return m_state->Bars();
}

std::vector<QMenu*> MCCustomizeSheet::Menus() const
{
    std::vector<QMenu*> menus;
    // Only top-level menu bar entries with a submenu and a non-empty title count, and their order
    // fixes the category rows on both pages.
    if (QMenuBar* bar = m_frame->menuBar())
        for (QAction* entry : bar->actions())
            if (entry->menu() && !Plain(entry->text()).isEmpty())
                menus.push_back(entry->menu());
    return menus;
}

void MCCustomizeSheet::CollectCommands(QMenu* menu, std::vector<QAction*>& into)
{
    for (QAction* action : menu->actions()) {
        // Submenus are walked recursively; an action reached twice is listed once, and non-command
        // actions are skipped.
        if (action->menu())
            CollectCommands(action->menu(), into);
        else if (CommandId(action) != 0 && std::find(into.begin(), into.end(), action) == into.end())
            into.push_back(action);
    }
}

std::vector<QAction*> MCCustomizeSheet::Commands() const
{
    // The menus' commands first, in menu order, then those only a toolbar or a key reaches.
    std::vector<QAction*> commands;
    for (QMenu* menu : Menus())
        CollectCommands(menu, commands);
    // Frame actions with no visible text are left out here, while menu commands are kept whatever
    // their text.
    for (QAction* action : m_frame->actions())
        if (CommandId(action) != 0 && !Plain(action->text()).isEmpty()
            && std::find(commands.begin(), commands.end(), action) == commands.end())
            commands.push_back(action);
    return commands;
}

// ---- Commands page ----

QWidget* MCCustomizeSheet::MakeCommandsPage()
{
    auto* page = new QWidget(this);
    m_categories = new QListWidget(page);
    m_categories->setObjectName(QStringLiteral("customizeCategories"));
    // The category rows are one per menu, then All Commands at row menuCount, Built-in Menus at
    // menuCount+1 and New Menu at menuCount+2; FillCommandList relies on this order.
    for (QMenu* menu : Menus())
        m_categories->addItem(Plain(menu->title()));
    m_categories->addItem(QStringLiteral("All Commands"));
    m_categories->addItem(QStringLiteral("Built-in Menus"));
    m_categories->addItem(QStringLiteral("New Menu"));
    m_categories->setCurrentRow(0);
    m_commands = new QListWidget(page);
    m_commands->setObjectName(QStringLiteral("customizeCommands"));
    m_commands->setIconSize(QSize(16, 16));
    m_targetBar = new QComboBox(page);
    m_targetBar->setObjectName(QStringLiteral("customizeTargetBar"));
    m_barButtons = new QListWidget(page);
    m_barButtons->setObjectName(QStringLiteral("customizeBarButtons"));
    m_barButtons->setIconSize(QSize(16, 16));
    QPushButton* add = Button(QStringLiteral("&Add to Toolbar"), QStringLiteral("customizeAdd"), page);
    QPushButton* remove = Button(QStringLiteral("&Remove from Toolbar"), QStringLiteral("customizeRemove"), page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Categories:"), page), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Commands:"), page), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Toolbar:"), page), 0, 2);
    grid->addWidget(m_categories, 1, 0, 3, 1);
    grid->addWidget(m_commands, 1, 1, 3, 1);
    grid->addWidget(m_targetBar, 1, 2);
    grid->addWidget(m_barButtons, 2, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    grid->addLayout(row, 3, 2);

    connect(m_categories, &QListWidget::currentRowChanged, this, [this] { FillCommandList(); });
    connect(m_targetBar, &QComboBox::currentIndexChanged, this, [this] { FillBarButtons(); });
    connect(add, &QPushButton::clicked, this, [this] {
        QToolBar* bar = TargetBar();
        QAction* action = ActionForEntry(m_commands->currentRow());
        if (bar == nullptr || action == nullptr)
            return;
        // After the chosen button of the bar, else at its end.
        const int at = m_barButtons->currentRow();
        const QList<QAction*> buttons = bar->actions();
        AddToToolbar(bar, action, at >= 0 && at + 1 < buttons.size() ? buttons[at + 1] : nullptr);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        QToolBar* bar = TargetBar();
        const int at = m_barButtons->currentRow();
        if (bar == nullptr || at < 0 || at >= bar->actions().size())
            return;
        bar->removeAction(bar->actions()[at]);
        FillBarButtons();
        // The same row is reselected, or the new last row when the removed button was last; an
        // emptied bar ends with no selection.
        m_barButtons->setCurrentRow(std::min(at, m_barButtons->count() - 1));
    });
    return page;
}

void MCCustomizeSheet::FillCommandList()
{
    m_commands->clear();
    const int category = m_categories->currentRow();
    const std::vector<QMenu*> menus = Menus();
    const int menuCount = int(menus.size());
    if (category == menuCount + 1) {
        for (int i = 0; i < menuCount; ++i) {
            // Built-in menu rows store the menu's position in Menus, which is resolved again when
            // the row is added.
            auto* item = new QListWidgetItem(Plain(menus[size_t(i)]->title()), m_commands);
            item->setData(kKindRole, kBuiltInMenuEntry);
            item->setData(kValueRole, i);
        }
        return;
    }
    if (category == menuCount + 2) {
        auto* item = new QListWidgetItem(QStringLiteral("New Menu"), m_commands);
        item->setData(kKindRole, kNewMenuEntry);
        return;
    }
    std::vector<QAction*> commands;
    // Rows below menuCount show that menu's commands; All Commands, or no selection at all, shows
    // every command.
    if (category >= 0 && category < menuCount)
        CollectCommands(menus[size_t(category)], commands);
    else
        commands = Commands();
    for (QAction* action : commands) {
        auto* item = new QListWidgetItem(action->icon(), Plain(action->text()), m_commands);
        item->setData(kKindRole, kCommandEntry);
        // Command rows keep only the id, and ActionForEntry looks the action up again.
        item->setData(kValueRole, CommandId(action));
    }
}

QAction* MCCustomizeSheet::ActionForEntry(int row)
{
    QListWidgetItem* item = row >= 0 ? m_commands->item(row) : nullptr;
    if (item == nullptr)
        return nullptr;
    switch (item->data(kKindRole).toInt()) {
    case kCommandEntry: {
        const int id = item->data(kValueRole).toInt();
        // Only the frame's own actions are searched, so a command reachable only through a menu
        // resolves to null and cannot be added.
        for (QAction* action : m_frame->actions())
            if (CommandId(action) == id)
                return action;
        return nullptr;
    }
    case kBuiltInMenuEntry: {
        const std::vector<QMenu*> menus = Menus();
        const int index = item->data(kValueRole).toInt();
        // The stored position is checked against the current menus before use.
        return index < int(menus.size()) ? menus[size_t(index)]->menuAction() : nullptr;
    }
    default:
        // The New Menu row creates a fresh menu each time it is resolved, so each Add puts another
        // menu on the bar.
        return m_state->NewMenu()->menuAction();
    }
}

void MCCustomizeSheet::AddToToolbar(QToolBar* bar, QAction* action, QAction* before)
{
    // A command stands once on a bar: adding it again moves it.
    if (bar->actions().contains(action))
        bar->removeAction(action);
    // A null before appends the button at the end of the bar.
    bar->insertAction(before, action);
    if (action->menu())
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
            button->setPopupMode(QToolButton::InstantPopup);
    FillBarButtons();
    // The added or moved button is selected in the refreshed list.
    m_barButtons->setCurrentRow(int(bar->actions().indexOf(action)));
}

QToolBar* MCCustomizeSheet::TargetBar() const
{
    const std::vector<QToolBar*> bars = ToolBars();
    const int index = m_targetBar->currentIndex();
    // The combo's rows follow the Bars order, so its index maps straight to a bar.
    return index >= 0 && index < int(bars.size()) ? bars[size_t(index)] : nullptr;
}

void MCCustomizeSheet::FillBarButtons()
{
    m_barButtons->clear();
    QToolBar* bar = TargetBar();
    if (bar == nullptr)
        return;
    for (QAction* action : bar->actions()) {
        // Separators show as dashes and embedded controls as their widget's object name in
        // brackets, so every row lines up with one action of the bar, as Remove expects.
        QString text = action->isSeparator() ? QStringLiteral("----") : Plain(action->text());
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action))
            text = widgetAction->defaultWidget() ? QStringLiteral("[%1]").arg(widgetAction->defaultWidget()->objectName())
                                                 : QStringLiteral("[control]");
        new QListWidgetItem(action->icon(), text, m_barButtons);
    }
}

// ---- Toolbars page ----

QWidget* MCCustomizeSheet::MakeToolbarsPage()
{
    auto* page = new QWidget(this);
    m_toolbars = new QListWidget(page);
    m_toolbars->setObjectName(QStringLiteral("customizeToolbars"));
    m_toolbarName = new QLineEdit(page);
    m_toolbarName->setObjectName(QStringLiteral("customizeToolbarName"));
    m_toolbarName->setPlaceholderText(QStringLiteral("Toolbar name"));
    QPushButton* create = Button(QStringLiteral("&New"), QStringLiteral("customizeNewToolbar"), page);
    QPushButton* rename = Button(QStringLiteral("Re&name"), QStringLiteral("customizeRenameToolbar"), page);
    QPushButton* erase = Button(QStringLiteral("&Delete"), QStringLiteral("customizeDeleteToolbar"), page);
    QPushButton* reset = Button(QStringLiteral("&Reset"), QStringLiteral("customizeResetToolbar"), page);

    auto* side = new QVBoxLayout;
    side->addWidget(m_toolbarName);
    for (QPushButton* button : {create, rename, erase, reset})
        side->addWidget(button);
    side->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(m_toolbars, 1);
    layout->addLayout(side);

    // A check box per bar: checked while the bar shows.
    connect(m_toolbars, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Refilling sets each check state, which also emits itemChanged; m_filling keeps those
        // emissions from toggling bars.
        if (m_filling)
            return;
        const std::vector<QToolBar*> bars = ToolBars();
        const int row = m_toolbars->row(item);
        if (row >= 0 && row < int(bars.size()))
            bars[size_t(row)]->setVisible(item->checkState() == Qt::Checked);
    });
    connect(m_toolbars, &QListWidget::currentRowChanged, this, [this, erase, reset](int row) {
        QToolBar* bar = SelectedBar();
        // Only bars the sheet made can be deleted, and only built-in bars can be reset.
        erase->setEnabled(bar && !m_state->IsBuiltIn(bar));
        reset->setEnabled(bar && m_state->IsBuiltIn(bar));
        if (bar && row >= 0)
            m_toolbarName->setText(bar->windowTitle());
    });
    connect(create, &QPushButton::clicked, this, [this] {
        QString name = m_toolbarName->text().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Custom %1").arg(ToolBars().size() + 1);
        QToolBar* bar = m_state->NewBar(name);
        FillToolbarLists();
        const std::vector<QToolBar*> bars = ToolBars();
        // The refill rebuilt the list, so the new bar's row is found from its position in the bar
        // order.
        m_toolbars->setCurrentRow(int(std::find(bars.begin(), bars.end(), bar) - bars.begin()));
    });
    connect(rename, &QPushButton::clicked, this, [this] {
        QToolBar* bar = SelectedBar();
        const QString name = m_toolbarName->text().trimmed();
        if (bar == nullptr || name.isEmpty())
            return;
        const int row = m_toolbars->currentRow();
        bar->setWindowTitle(name);
        FillToolbarLists();
        // The row is kept because renaming does not change the bar order.
        m_toolbars->setCurrentRow(row);
    });
    connect(erase, &QPushButton::clicked, this, [this] {
        QToolBar* bar = SelectedBar();
        if (bar == nullptr || m_state->IsBuiltIn(bar))
            return;
        // The bar is taken off the frame before it is deleted.
        m_frame->removeToolBar(bar);
        delete bar;
        FillToolbarLists();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        QToolBar* bar = SelectedBar();
        if (bar == nullptr)
            return;
        const int row = m_toolbars->currentRow();
        m_state->Reset(bar);
        FillToolbarLists();
        m_toolbars->setCurrentRow(row);
    });
    return page;
}

QToolBar* MCCustomizeSheet::SelectedBar() const
{
    const std::vector<QToolBar*> bars = ToolBars();
    const int row = m_toolbars->currentRow();
    return row >= 0 && row < int(bars.size()) ? bars[size_t(row)] : nullptr;
}

void MCCustomizeSheet::FillToolbarLists()
{
    m_filling = true;
    // The target box's index is remembered across the refill and then clamped into the new range.
    // For example, -1 on the first fill becomes row 0, and a row past the end after a deletion
    // becomes the last row.
    const int target = m_targetBar->currentIndex();
    m_toolbars->clear();
    m_targetBar->clear();
    for (QToolBar* bar : ToolBars()) {
        auto* item = new QListWidgetItem(bar->windowTitle(), m_toolbars);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Hidden by the user or by its area: what counts is whether the bar is meant to show.
        item->setCheckState(bar->isHidden() ? Qt::Unchecked : Qt::Checked);
        m_targetBar->addItem(bar->windowTitle());
    }
    m_targetBar->setCurrentIndex(std::clamp(target, 0, m_targetBar->count() - 1));
    m_filling = false;
    // The button list is rebuilt last, once the target box holds its final index.
    FillBarButtons();
}

// ---- Keyboard page ----

QWidget* MCCustomizeSheet::MakeKeyboardPage()
{
    auto* page = new QWidget(this);
    m_keyCategory = new QComboBox(page);
    m_keyCategory->setObjectName(QStringLiteral("customizeKeyCategory"));
    for (QMenu* menu : Menus())
        m_keyCategory->addItem(Plain(menu->title()));
    // Unlike the Commands page there are no extra kinds of row here, so any index past the menus
    // shows all commands.
    m_keyCategory->addItem(QStringLiteral("All Commands"));
    m_keyCommands = new QListWidget(page);
    m_keyCommands->setObjectName(QStringLiteral("customizeKeyCommands"));
    m_keyCommands->setIconSize(QSize(16, 16));
    m_keys = new QListWidget(page);
    m_keys->setObjectName(QStringLiteral("customizeKeys"));
    m_newKey = new QKeySequenceEdit(page);
    m_newKey->setObjectName(QStringLiteral("customizeNewKey"));
    m_conflict = new QLabel(page);
    m_conflict->setObjectName(QStringLiteral("customizeKeyConflict"));
    m_conflict->setWordWrap(true);
    QPushButton* assign = Button(QStringLiteral("A&ssign"), QStringLiteral("customizeAssignKey"), page);
    QPushButton* remove = Button(QStringLiteral("Re&move"), QStringLiteral("customizeRemoveKey"), page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Category:"), page), 0, 0);
    grid->addWidget(m_keyCategory, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Commands:"), page), 2, 0);
    grid->addWidget(m_keyCommands, 3, 0, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Current keys:"), page), 0, 1);
    grid->addWidget(m_keys, 1, 1, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Press new shortcut key:"), page), 4, 1);
    grid->addWidget(m_newKey, 5, 1);
    grid->addWidget(m_conflict, 6, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(assign);
    row->addWidget(remove);
    grid->addLayout(row, 7, 1);

    connect(m_keyCategory, &QComboBox::currentIndexChanged, this, [this] { FillKeyboardCommands(); });
    connect(m_keyCommands, &QListWidget::currentRowChanged, this, [this] {
        FillKeys();
        ShowConflict();
    });
    connect(m_newKey, &QKeySequenceEdit::keySequenceChanged, this, [this] { ShowConflict(); });
    // The edit tells its sequence only when the typing ends; its text shows each key at once.
    if (auto* typed = m_newKey->findChild<QLineEdit*>())
        connect(typed, &QLineEdit::textChanged, this, [this] { ShowConflict(); });
    connect(assign, &QPushButton::clicked, this, [this] {
        QAction* action = SelectedKeyboardCommand();
        const QKeySequence keys = m_newKey->keySequence();
        if (action == nullptr || keys.isEmpty())
            return;
        // One key, one command: the command that held it gives it up, as the warning said.
        for (QAction* other : Commands()) {
            if (other == action || !other->shortcuts().contains(keys))
                continue;
            QList<QKeySequence> kept = other->shortcuts();
            kept.removeAll(keys);
            other->setShortcuts(kept);
        }
        // A key the command already has is not added twice.
        if (!action->shortcuts().contains(keys))
            action->setShortcuts(action->shortcuts() << keys);
        m_newKey->clear();
        FillKeys();
        // The new key's row is selected in the refreshed list.
        m_keys->setCurrentRow(int(action->shortcuts().indexOf(keys)));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        QAction* action = SelectedKeyboardCommand();
        const int row = m_keys->currentRow();
        if (action == nullptr || row < 0 || row >= action->shortcuts().size())
            return;
        QList<QKeySequence> kept = action->shortcuts();
        // Rows of the key list follow the order of the action's shortcuts, so the row index
        // removes the matching sequence.
        kept.removeAt(row);
        action->setShortcuts(kept);
        FillKeys();
    });
    return page;
}

void MCCustomizeSheet::FillKeyboardCommands()
{
    m_keyCommands->clear();
    const std::vector<QMenu*> menus = Menus();
    const int category = m_keyCategory->currentIndex();
    std::vector<QAction*> commands;
    if (category >= 0 && category < int(menus.size()))
        CollectCommands(menus[size_t(category)], commands);
    else
        commands = Commands();
    for (QAction* action : commands) {
        auto* item = new QListWidgetItem(action->icon(), Plain(action->text()), m_keyCommands);
        // Rows store only the id, and SelectedKeyboardCommand finds the frame action again.
        item->setData(kValueRole, CommandId(action));
    }
    // The key list is refilled too, since the selected command may have changed.
    FillKeys();
}

QAction* MCCustomizeSheet::SelectedKeyboardCommand() const
{
    QListWidgetItem* item = m_keyCommands->currentItem();
    if (item == nullptr)
        return nullptr;
    const int id = item->data(kValueRole).toInt();
    // Only the frame's own actions are searched; an id that matches none gives null.
    for (QAction* action : m_frame->actions())
        if (CommandId(action) == id)
            return action;
    return nullptr;
}

void MCCustomizeSheet::FillKeys()
{
    m_keys->clear();
    if (QAction* action = SelectedKeyboardCommand())
        for (const QKeySequence& keys : action->shortcuts())
            m_keys->addItem(keys.toString(QKeySequence::NativeText));
}

void MCCustomizeSheet::ShowConflict()
{
    const QKeySequence keys = m_newKey->keySequence();
    QAction* selected = SelectedKeyboardCommand();
    QString text;
    // With no key typed the label is cleared; when several other commands hold the key, the last
    // one listed is named.
    if (!keys.isEmpty())
        for (QAction* other : Commands())
            if (other != selected && other->shortcuts().contains(keys))
                text = QStringLiteral("Currently assigned to: %1").arg(Plain(other->text()));
    m_conflict->setText(text);
}

// ---- Options page ----

QWidget* MCCustomizeSheet::MakeOptionsPage()
{
    auto* page = new QWidget(this);
    m_largeIcons = new QCheckBox(QStringLiteral("&Large icons"), page);
    m_largeIcons->setObjectName(QStringLiteral("customizeLargeIcons"));
    // The boxes start from the shared state, so a reopened sheet shows the options set earlier.
    m_largeIcons->setChecked(m_state->LargeIcons());
    m_toolTips = new QCheckBox(QStringLiteral("Show &tool tips on toolbars"), page);
    m_toolTips->setObjectName(QStringLiteral("customizeToolTips"));
    m_toolTips->setChecked(m_state->ToolTips());
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_largeIcons);
    layout->addWidget(m_toolTips);
    layout->addStretch();
    // Each toggle acts at once, with no separate apply step.
    connect(m_largeIcons, &QCheckBox::toggled, this, [this](bool on) { m_state->SetLargeIcons(on); });
    connect(m_toolTips, &QCheckBox::toggled, this, [this](bool on) { m_state->SetToolTips(on); });
    return page;
}
