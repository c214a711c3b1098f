/*
 * Runs the main window's commands and keeps their menu and toolbar states current. Execute
 * normally sends an id through m_router. Close and Exit go straight to OnCommand while the active
 * document is loading, because that document does not answer them. After any command, every
 * action's enabled and checked state is refreshed. ScheduleCommandStates merges many change
 * signals into one refresh per event-loop pass through the m_statesPending flag. OnCommand and
 * OnUpdateCommand are a matched pair over the same ids: panes, the window-preset range, app
 * commands, file opens blocked during a load, then a switch, with false returned for any id they
 * do not know.
 */
#include "shell/ui/CMainFrame.h"
#include "shell/ui/MCCustomizeSheet.h"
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
#include "shell/WindowPresetCommands.h"
#include "shell/ui/CControlLevelWindow.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/ChildFactory.h"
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

using namespace mainframe;

namespace
{
// The ids that OnCommand and OnUpdateCommand hand on whole to the application's command object
// instead of handling them here.
bool IsAppCommand(int id)
{
    switch (id) {
    case MCAppCommands::kCmdCalculator:
    case MCAppCommands::kCmdContactAuthor:
    case MCAppCommands::kCmdWebSite:
    case MCAppCommands::kCmdEmptyClipboard:
    case MCAppCommands::kCmdDefaultAnnotations:
    case MCAppCommands::kCmdAppAbout:
        return true;
    default:
        return false;
    }
}
} // namespace

namespace
{
// File > Close and Exit close a document still loading as Cancel does: the loading document,
// which holds every other command back, does not answer them.
bool ClosesALoad(int id)
{
    return id == cmd::kFileClose || id == cmd::kAppExit;
}
} // namespace

// Returns whether the command was handled. The states are refreshed on both paths, so a menu
// opened right afterwards already shows the command's effect.
bool CMainFrame::Execute(int id)
{
    COrlinDICOMDoc* active = GetActiveDocument();
    // && binds tighter than ?:, so the bypass needs all three: Close or Exit, an active document,
    // and that document loading.
    const bool handled = ClosesALoad(id) && active && active->IsLoading() ? OnCommand(id) : m_router.Execute(id);
    UpdateCommandStates();
    return handled;
}

// The first call sets the flag and posts a zero-delay timer; any further call before the timer
// fires returns at once, so a burst of document signals costs one refresh.
void CMainFrame::ScheduleCommandStates()
{
    if (m_statesPending)
        return;
    m_statesPending = true;
    QTimer::singleShot(0, this, [this] {
        // A command run since then (a key's, say) has brought the states up to date already.
        if (m_statesPending)
            UpdateCommandStates();
    });
}

// The caller computes the route once and passes it in for all actions. Close and Exit take their
// state from OnUpdateCommand during a load, just as Execute sends them to OnCommand.
void CMainFrame::UpdateCommandState(int id, QAction& action, const std::vector<ICommandTarget*>& route)
{
    MCCommandState state;
    COrlinDICOMDoc* active = ClosesALoad(id) ? GetActiveDocument() : nullptr;
    if (active && active->IsLoading())
        OnUpdateCommand(id, state);
    else
        state = m_router.Update(id, route);
    action.setEnabled(state.enabled);
    // The checked state is set only on checkable actions.
    if (action.isCheckable())
        action.setChecked(state.checked);
}

// The flag is cleared first, so a timer posted by ScheduleCommandStates that has not fired yet
// skips its own refresh.
void CMainFrame::UpdateCommandStates()
{
    m_statesPending = false;
    const std::vector<ICommandTarget*> route = m_router.CurrentRoute();
    for (auto& [id, action] : m_actions)
        UpdateCommandState(id, *action, route);
    // The frame boxes need more than one frame: a single-frame document gives 1 > 1, which is
    // false, so both stay disabled. The zoom box needs only some active document.
    const bool frames = GetActiveDocument() && GetActiveDocument()->GetSeries().GetFrameCount() > 1;
    m_frameCombo->setEnabled(frames);
    m_fsFrameCombo->setEnabled(frames);
    m_zoomCombo->setEnabled(GetActiveDocument() != nullptr);
    if (m_levelWindow)
        m_levelWindow->UpdateCommands();
}

bool CMainFrame::OnCommand(int id)
{
    // A pane id opens that pane, whichever pane it is.
    for (const PaneInfo& pane : kPanes) {
        if (pane.id == id) {
            OnShowPane(id);
            return true;
        }
    }
    // Both ends of the range are preset ids.
    if (id >= cmd::kWindowPresetFirst && id <= cmd::kWindowPresetLast)
        return OnWindowPresetCommand(id);
    if (IsAppCommand(id))
        return m_app.AppCommands().OnCommand(id);
    // Its entry is greyed; a key can come before the state was brought up to date.
    if (OpensAFile(id) && m_app.IsLoading())
        return true;
    switch (id) {
    // Only the current sub-window closes; with none open, the command still counts as handled.
    case cmd::kFileClose:
        if (QMdiSubWindow* window = m_mdi->currentSubWindow())
            CloseChild(window);
        return true;
    case cmd::kFilePrintPreview:
        if (CanPrint(GetActiveDocument()))
            ShowPrintPreview(GetActiveDocument(), this);
        return true;
    case cmd::kFilePrint:
    // Direct print goes through the same dialog path as Print.
    case cmd::kFilePrintDirect:
        if (CanPrint(GetActiveDocument()))
            PrintWithDialog(this, GetActiveDocument());
        return true;
    case cmd::kFilePrintSetup:
        ShowPrintSetup(this);
        return true;
    case cmd::kSystemInfo:
        ShowSystemInfo(this);
        return true;
    case cmd::kWindowList:
    case cmd::kMoreWindows:
        OnWindowList();
        return true;
    case cmd::kCustomize: {
        MCCustomizeSheet sheet(this);
        m_app.RunModal(sheet);
        return true;
    }
    case cmd::kWindowPresets: {
        MCDlgWindowPresets dialog(GetWindowPresets(), windowpresets::DefaultPath(), this);
        dialog.exec();
        return true;
    }
    case cmd::kApplyPalettesToAll:
        OnApplyPalettesToAll();
        return true;
    case cmd::kGeneralOptions:
        RunGeneralOptions(this);
        return true;
    case cmd::kAppExit:
        close();
        return true;
    case cmd::kCloseAll:
        // One window at a time, always the active one; a window that stays open ends the loop.
        while (QMdiSubWindow* window = m_mdi->currentSubWindow()) {
            if (!CloseChild(window))
                break;
        }
        return true;
    case cmd::kCloseOthers: {
        // The failure of one window to close does not stop the others, unlike Close All.
        QMdiSubWindow* active = m_mdi->currentSubWindow();
        if (active == nullptr)
            return true;
        for (QMdiSubWindow* window : m_mdi->subWindowList())
            if (window != active)
                CloseChild(window);
        return true;
    }
    case cmd::kEditWindow:
    case cmd::kTileWindow:
        // The mode is stored before the children switch, so OnUpdateCommand checks the right entry
        // on the next refresh.
        m_displayMode = id == cmd::kEditWindow ? kEditMode : kTileMode;
        for (QMdiSubWindow* window : ChildWindowsFromActive())
            if (IChildFrame* child = ChildFrameOf(window))
                id == cmd::kEditWindow ? child->SetEditMode() : child->SetTileMode();
        return true;
    case cmd::kFullScreen:
        OnFullScreen();
        return true;
    case cmd::kNextPane:
    case cmd::kPreviousPane:
        // +1 moves forward through the focus cycle and -1 moves back.
        FocusNextPane(id == cmd::kNextPane ? 1 : -1);
        return true;
    case cmd::kOpenFromClipboard:
        OnOpenFromClipboard();
        return true;
    case cmd::kSyncFrameCombos:
        SyncFrameCombos();
        return true;
    case cmd::kHelpFinder:
    case cmd::kHelp:
    case cmd::kContextHelp:
    case cmd::kDefaultHelp:
        // All four help ids reach ShowHelp offset by the same constant.
        ShowHelp(0x10000 + id);
        return true;
    case cmd::kFileOpen:
        m_app.OnFileOpen();
        return true;
    // Six recent-file slots. The slot index is the id minus the first id, so kRecentFileFirst + 2
    // opens entry 2.
    case cmd::kRecentFileFirst + 0:
    case cmd::kRecentFileFirst + 1:
    case cmd::kRecentFileFirst + 2:
    case cmd::kRecentFileFirst + 3:
    case cmd::kRecentFileFirst + 4:
    case cmd::kRecentFileFirst + 5:
        m_app.OpenRecentFile(id - cmd::kRecentFileFirst);
        return true;
    case cmd::kOpenDicomdir:
        m_app.OnOpenDicomdir();
        return true;
    default:
        return false;
    }
}

// Mirrors OnCommand's order. enabled starts true and each branch may narrow it. An unknown id
// returns false with the state left as set.
bool CMainFrame::OnUpdateCommand(int id, MCCommandState& state)
{
    state.enabled = true;
    for (const PaneInfo& pane : kPanes)
        if (pane.id == id)
            return true;
    if (id >= cmd::kWindowPresetFirst && id <= cmd::kWindowPresetLast) {
        // Window presets need an active document to act on.
        state.enabled = GetActiveDocument() != nullptr;
        return true;
    }
    if (IsAppCommand(id))
        return m_app.AppCommands().OnUpdateCommand(id, state);
    if (OpensAFile(id) && m_app.IsLoading()) {
        state.enabled = false;
        return true;
    }
    switch (id) {
    case cmd::kFilePrint:
    case cmd::kFilePrintDirect:
    case cmd::kFilePrintPreview:
        state.enabled = CanPrint(GetActiveDocument());
        return true;
    case cmd::kWindowList:
    case cmd::kMoreWindows:
        // The window list needs at least one sub-window.
        state.enabled = !m_mdi->subWindowList().isEmpty();
        return true;
    case cmd::kApplyPalettesToAll:
        state.checked = GetUserOptions().applyPalettesToAll;
        return true;
    case cmd::kFilePrintSetup:
    case cmd::kSystemInfo:
    case cmd::kWindowPresets:
    case cmd::kGeneralOptions:
    case cmd::kCustomize:
        return true;
    case cmd::kFileClose:
        // Close needs a current sub-window, while Close Others below needs an active document.
        state.enabled = m_mdi->currentSubWindow() != nullptr;
        return true;
    case cmd::kCloseOthers:
        state.enabled = GetActiveDocument() != nullptr;
        return true;
    case cmd::kEditWindow:
        state.checked = m_displayMode == kEditMode;
        return true;
    case cmd::kTileWindow:
        state.checked = m_displayMode == kTileMode;
        return true;
    case cmd::kFullScreen:
        state.checked = m_fullScreen;
        return true;
    case cmd::kAppExit:
    case cmd::kCloseAll:
    case cmd::kNextPane:
    case cmd::kPreviousPane:
    case cmd::kOpenFromClipboard:
    case cmd::kSyncFrameCombos:
    case cmd::kHelpFinder:
    case cmd::kHelp:
    case cmd::kContextHelp:
    case cmd::kDefaultHelp:
    case cmd::kFileOpen:
    case cmd::kOpenDicomdir:
        return true;
    default:
        return false;
    }
}

// An unknown id has no dock, so nothing happens. Otherwise the pane is shown, brought to the front
// of its tab group, has its content built if it has none yet, and that content receives the focus.
void CMainFrame::OnShowPane(int id)
{
    QDockWidget* dock = Pane(id);
    if (dock == nullptr)
        return;
    dock->show();
    dock->raise();
    MakePaneWindow(id);
    if (dock->widget())
        dock->widget()->setFocus();
}

void CMainFrame::OnWindowList()
{
    // The mapping gives the list each window's document, or null for a window without a child
    // frame.
    RunWindowList(
        m_mdi,
        [](QMdiSubWindow* window) {
            IChildFrame* child = ChildFrameOf(window);
            return child ? child->GetDocument() : nullptr;
        },
        this);
}

// The clipboard text is taken as a file path. A missing clipboard or empty text does nothing;
// otherwise the clipboard is emptied before the trimmed text is opened.
void CMainFrame::OnOpenFromClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    if (text.isEmpty())
        return;
    clipboard->clear();
    m_app.OpenDocumentFile(text.trimmed());
}
