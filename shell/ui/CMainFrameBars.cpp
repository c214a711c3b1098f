/*
 * Builds the main window's actions, menu bar and command bars from the shared command table, and
 * restores saved bar, key and pane layouts. CreateActions must run before the menus and bars are
 * made, because they look actions up by id and skip any id without one. Every action and
 * recent-file entry runs its command through Execute. Every table menu refreshes command states
 * just before it opens. The recent-files menu and the Open button's drop-down are filled only when
 * they open. The level/window tool button gets a presets drop-down handled by CControlLevelWindow.
 */
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CommandIcons.h"
#include "shell/ui/CMainFrameParts.h"

#include "dicom/CDicomDir.h"
#include "dicom/CTagArray.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "services/Help.h"
#include "services/IDocumentView.h"
#include "services/IProgress.h"
#include "services/MCAppState.h"
#include "services/MessageBox.h"
#include "printing/ui/PrintCommands.h"
#include "processing/ProcessingCommands.h"
#include "services/MCUserOptions.h"
#include "services/MCWindowPresets.h"
#include "shell/AppCommands.h"
#include "shell/CommandIds.h"
#include "services/CommandTable.h"
#include "shell/WindowPresetCommands.h"
#include "shell/ui/CControlLevelWindow.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/ChildFactory.h"
#include "shell/ui/FrameNumberBox.h"
#include "shell/ui/MCAnnotationsPane.h"
#include "shell/ui/MCColorSchemePane.h"
#include "shell/ui/MCDlgWindowList.h"
#include "shell/ui/MCDlgWindowPresets.h"
#include "shell/ui/MCGeneralOptionsSheet.h"
#include "shell/ui/MCLevelWindowPane.h"
#include "shell/ui/MCPPSystemInfo.h"
#include "shell/ui/MCTreeDicomDir.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCDlgNavigation.h"
#include "view/ui/MCDlgTilesLayout.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace mainframe;

namespace
{
// Resource number of the command bar that holds the level/window tool; CreateToolBars finds that
// bar in m_toolBars by it.
constexpr int kToolsBar = 294;
// Menu path whose submenu is filled from the recent-file list each time it opens, not from the
// command table.
constexpr const char* kRecentFilesMenu = "File/Recent Files";

// Whether the main window makes an action for the command: it sits in a menu of the menu bar
// or a command bar, has keys, or is a command of the frame or the application that the program
// sends itself. Commands of the view's context menus, the panes' own bars and dialogs do not.
bool IsMainWindowCommand(const MCCommandInfo& row)
{
    // A row whose last differs from its id stands for a range of ids and gets no single action;
    // dialog-owned commands are left to their dialogs.
    if (row.last != row.id || row.owner == MCCommandOwner::Dialog)
        return false;
    // The three combos are widgets that CreateToolBars makes itself, not actions.
    if (row.id == cmd::kZoomCombo || row.id == cmd::kFrameCombo || row.id == cmd::kFullScreenFrameCombo)
        return false;
    if (!row.keys.isEmpty())
        return true;
    for (const QString& place : row.places) {
        // Drops everything from the first @ on; with no @, indexOf gives -1 and left(-1) keeps the
        // whole string, e.g. "bar294@2" gives "bar294".
        const QString where = place.left(place.indexOf(QLatin1Char('@')));
        if (where.startsWith(QLatin1String("bar")))
            return true;
        for (const MCMenuInfo& menu : commands::Menus())
            if (menu.path == where)
                return true;
    }
    // Other frame or application commands get an action only if they have a noEntryReason, so the
    // program can still send them.
    return !row.noEntryReason.isEmpty()
           && (row.owner == MCCommandOwner::MainFrame || row.owner == MCCommandOwner::Application);
}
} // namespace

QAction* CMainFrame::MakeAction(int id, const QString& text, bool checkable)
{
    // The key after a tab is shown by the menu from the action's shortcuts, so that a key rebound
    // in config02.xml is shown as it is.
    auto* action = new QAction(text.left(text.indexOf(QLatin1Char('\t'))), this);
    // The object name cmd<id> and the data hold the command id, e.g. id 33658 gives "cmd33658".
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    action->setData(id);
    action->setCheckable(checkable);
    action->setIconText(commands::PlainText(text));
    // Every trigger goes through Execute, so a click takes the same route as a key or a menu
    // entry.
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    commandicons::ApplyCommandIcon(action, id);
    m_actions[id] = action;
    return action;
}

QAction* CMainFrame::Action(int id) const
{
    const auto it = m_actions.find(id);
    // Null for an id without an action; FillMenu and CreateToolBars then skip the entry.
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateActions()
{
    // One action per command that the main window offers (a menu, a command bar or a key);
    // text, prompt, keys and check box come from the command table.
    for (const MCCommandInfo& row : commands::Table()) {
        if (!IsMainWindowCommand(row))
            continue;
        QAction* action = MakeAction(row.id, row.text, row.checkable);
        if (!row.statusTip.isEmpty())
            action->setStatusTip(row.statusTip);
        if (!row.toolTip.isEmpty())
            action->setToolTip(row.toolTip);
        QList<QKeySequence> keys;
        for (const QString& key : row.keys)
            keys << QKeySequence(key, QKeySequence::PortableText);
        action->setShortcuts(keys);
    }
    // Adding every action to the window keeps its shortcuts working while its menu is closed or
    // its bar hidden.
    for (auto& [id, action] : m_actions)
        addAction(action);
}

void CMainFrame::FillMenu(QMenu* menu, const QString& path)
{
    // Every table menu, submenus included, refreshes enabled and checked states just before it
    // opens.
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    for (const MCPlaceEntry& entry : commands::Layout(path)) {
        if (entry.separator) {
            menu->addSeparator();
        } else if (!entry.submenu.isEmpty()) {
            // The submenu's title comes from its entry in the menu list.
            const auto info = std::find_if(commands::Menus().begin(), commands::Menus().end(),
                                           [&](const MCMenuInfo& m) { return m.path == entry.submenu; });
            QMenu* sub = menu->addMenu(info->title);
            if (entry.submenu == QLatin1String(kRecentFilesMenu)) {
                // Filled with the recent files each time it opens.
                m_recentMenu = sub;
                m_recentMenu->setObjectName(QStringLiteral("recentFiles"));
                connect(m_recentMenu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentFiles);
            } else {
                // Recursion fills deeper submenus from their own paths.
                FillMenu(sub, entry.submenu);
            }
        } else if (QAction* action = Action(entry.id)) {
            // An entry whose command has no action is left out of the menu.
            menu->addAction(action);
        }
    }
}

void CMainFrame::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    std::vector<MCMenuInfo> top;
    for (const MCMenuInfo& info : commands::Menus())
        if (!info.path.contains(QLatin1Char('/')))
            top.push_back(info);
    // Only paths without a slash are top-level menus. The stable sort orders them by position and
    // keeps table order where positions are equal.
    std::stable_sort(top.begin(), top.end(), [](const MCMenuInfo& a, const MCMenuInfo& b) { return a.position < b.position; });
    for (const MCMenuInfo& info : top) {
        QMenu* menu = bar->addMenu(info.title);
        FillMenu(menu, info.path);
        // UpdateMenuBar hides these menus while no document is active.
        if (info.documentOnly)
            m_documentMenus.push_back(menu);
    }
}

void CMainFrame::FillRecentFiles()
{
    // Both menus are rebuilt together from one list, so whichever one opens shows the current
    // files.
    for (QMenu* menu : {m_recentMenu, m_openFileMenu}) {
        if (menu == nullptr)
            continue;
        menu->clear();
        const QStringList files = m_app.RecentFiles();
        for (int i = 0; i < files.size(); ++i) {
            // The & makes the number the mnemonic, e.g. the first file reads "&1 <path>"; ids
            // count up from kRecentFileFirst in list order.
            QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
            entry->setObjectName(QStringLiteral("cmd%1").arg(cmd::kRecentFileFirst + i));
            entry->setData(cmd::kRecentFileFirst + i);
            const int id = cmd::kRecentFileFirst + i;
            // Recent-file entries stay disabled while the application is loading.
            entry->setEnabled(!m_app.IsLoading());
            connect(entry, &QAction::triggered, this, [this, id] { Execute(id); });
        }
        // An empty list shows one disabled "(none)" entry instead of an empty menu.
        if (files.isEmpty())
            menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
    }
}

void CMainFrame::CreateToolBars()
{
    // Bars stand side by side in their row. The bar that ends a row but finds no room there on the
    // screen starts the next row instead, as a docked bar that does not fit wraps.
    const std::vector<MCBarInfo>& bars = commands::Bars();
    // Without a screen the width has no limit, so no bar is ever carried to the next row.
    const int screenWidth = screen() ? screen()->availableGeometry().width() : QWIDGETSIZE_MAX;
    int rowWidth = 0;
    // Set when the last bar of a row was moved to start a row of its own; the next newRow bar then
    // joins that row instead of adding another break.
    bool carried = false;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const MCBarInfo& info = bars[i];
        if (info.newRow) {
            if (!carried) {
                addToolBarBreak(Qt::TopToolBarArea);
                rowWidth = 0;
            }
            carried = false;
        }
        QToolBar* toolBar = addToolBar(info.title);
        toolBar->setObjectName(QStringLiteral("toolbar%1").arg(info.resource));
        toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        for (const MCPlaceEntry& entry : commands::Layout(QStringLiteral("bar%1").arg(info.resource))) {
            const int id = entry.id;
            if (entry.separator) {
                toolBar->addSeparator();
            } else if (id == cmd::kZoomCombo || id == cmd::kFrameCombo || id == cmd::kFullScreenFrameCombo) {
                auto* combo = new QComboBox(toolBar);
                combo->setObjectName(QStringLiteral("cmd%1").arg(id));
                // The zoom combo is fixed at 96 pixels; the frame combos take the width
                // FrameNumberBoxWidth gives for frame numbers.
                combo->setFixedWidth(id == cmd::kZoomCombo ? 96 : FrameNumberBoxWidth(*combo));
                toolBar->addWidget(combo);
                if (id == cmd::kZoomCombo)
                    m_zoomCombo = combo;
                else if (id == cmd::kFrameCombo)
                    m_frameCombo = combo;
                else
                    m_fsFrameCombo = combo;
            } else if (QAction* action = Action(id)) {
                toolBar->addAction(action);
                if (id == cmd::kFileOpen) {
                    // A split button: the drop-down part lists the recent files.
                    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
                        m_openFileMenu = new QMenu(button);
                        connect(m_openFileMenu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentFiles);
                        button->setMenu(m_openFileMenu);
                        button->setPopupMode(QToolButton::MenuButtonPopup);
                    }
                }
            }
        }
        m_toolBars[info.resource] = toolBar;
        // A hidden bar is still made and stored, but it adds nothing to the row width.
        if (info.hidden) {
            toolBar->hide();
            continue;
        }
        const int width = toolBar->sizeHint().width();
        // Only the bar just before a newRow bar can be carried; bars in the middle of a row never
        // are.
        const bool endsRow = i + 1 < bars.size() && bars[i + 1].newRow;
        // Example: screen 1280, row so far 700, last bar 600; 1300 > 1280, so a break goes before
        // the bar, its row starts at 600, and the next newRow bar joins it.
        if (endsRow && rowWidth > 0 && rowWidth + width > screenWidth) {
            insertToolBarBreak(toolBar);
            carried = true;
            rowWidth = width;
        } else {
            rowWidth += width;
        }
    }
    // The level/window tool's split button: the presets drop-down.
    QToolBar* tools = m_toolBars[kToolsBar];
    // Each preset entry acts on whatever document is active when it is clicked, and applying a
    // preset refreshes the command states.
    if (auto* button = qobject_cast<QToolButton*>(tools->widgetForAction(Action(cmd::kToolLevelWindow)))) {
        m_presetMenu = new QMenu(button);
        m_presetMenu->setObjectName(QStringLiteral("commandBarPresets"));
        button->setMenu(m_presetMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        m_presetControl = new CControlLevelWindow(m_presetMenu, [this] { return GetActiveDocument(); }, this);
        connect(m_presetControl, &CControlLevelWindow::presetApplied, this, [this] { UpdateCommandStates(); });
    }

    // The zoom combo starts with the initial state's entries and selection. Only a choice by the
    // user fires activated, not setCurrentIndex.
    m_zoomCombo->addItems(m_zoomState.entries);
    m_zoomCombo->setCurrentIndex(m_zoomState.selected);
    connect(m_zoomCombo, &QComboBox::activated, this, &CMainFrame::OnZoomComboSelect);
    // Both frame combos share one handler.
    connect(m_frameCombo, &QComboBox::activated, this, &CMainFrame::OnFrameComboSelect);
    connect(m_fsFrameCombo, &QComboBox::activated, this, &CMainFrame::OnFrameComboSelect);
}

void CMainFrame::LoadLayout(const MCLayoutSection& section)
{
    // Bar and docking-pane states are each saved window states, restored in this order, so the
    // pane state is restored last.
    if (section.hasCommandBars)
        restoreState(section.commandBars);
    // Keys from the layout replace the ones CreateActions set from the command table.
    if (section.hasShortcuts)
        ApplyShortcuts(section.shortcuts);
    if (section.hasDockingPane)
        restoreState(section.dockingPane);
}

void CMainFrame::UpdateMenuBar()
{
    // GetActiveDocument gives null while the window is hidden, so document-only menus stay hidden
    // until this runs again once the window shows.
    const bool document = GetActiveDocument() != nullptr;
    for (QMenu* menu : m_documentMenus)
        menu->menuAction()->setVisible(document);
}
