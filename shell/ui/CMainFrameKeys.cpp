#include "shell/ui/CMainFrame.h"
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

void CMainFrame::ApplyShortcuts(const std::vector<std::pair<int, QString>>& shortcuts)
{
    for (auto& [id, action] : m_actions)
        action->setShortcut(QKeySequence());
    // A command may have several entries (undo: Ctrl+Z and Alt+Backspace); each adds its keys.
    for (const auto& [id, keys] : shortcuts) {
        QAction* action = Action(id);
        const QKeySequence sequence(keys, QKeySequence::PortableText);
        // The same keys twice on one action would be ambiguous, and neither would fire.
        if (action && !sequence.isEmpty() && !action->shortcuts().contains(sequence))
            action->setShortcuts(action->shortcuts() << sequence);
    }
}

std::vector<std::pair<int, QString>> CMainFrame::CurrentShortcuts() const
{
    std::vector<std::pair<int, QString>> shortcuts;
    for (const auto& [id, action] : m_actions)
        for (const QKeySequence& keys : action->shortcuts())
            if (!keys.isEmpty())
                shortcuts.emplace_back(id, keys.toString(QKeySequence::PortableText));
    return shortcuts;
}

void CMainFrame::OnFullScreen()
{
    m_fullScreen = !m_fullScreen;
    MCLayoutSection current;
    current.hasCommandBars = true;
    current.commandBars = saveState();
    current.hasShortcuts = true;
    current.shortcuts = CurrentShortcuts();
    current.hasDockingPane = true;
    current.dockingPane = current.commandBars;
    if (m_keptLayout && m_keptLayout->hasCommandBars) {
        LoadLayout(*m_keptLayout);
    } else {
        for (auto& [resource, toolBar] : m_toolBars)
            toolBar->setVisible(resource == 668);
        for (auto& [id, dock] : m_panes)
            dock->close();
    }
    m_keptLayout = std::move(current);
    if (m_fullScreen) {
        m_savedGeometry = saveGeometry();
        statusBar()->hide();
        showFullScreen();
        Execute(cmd::kToolLevelWindow);
    } else {
        showNormal();
        restoreGeometry(m_savedGeometry);
        statusBar()->show();
    }
    UpdateCommandStates();
}

bool CMainFrame::FocusedEditorTakesKey(const QKeyEvent* key)
{
    // A shortcut fires before the focused widget sees its key. The keys an editor uses itself
    // (characters, Home, End, Page Up/Down, arrows, Backspace, Delete) stay with a focused text
    // field, spin box, list or tree; keys with Ctrl, Alt or Meta and the function keys stay commands.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return false;
    const auto* combo = qobject_cast<const QComboBox*>(focus);
    const bool editor = qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)
                        || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
                        || qobject_cast<QAbstractItemView*>(focus) || (combo && combo->isEditable());
    if (!editor)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int code = key->key();
    return !(code >= Qt::Key_F1 && code <= Qt::Key_F35) && code != Qt::Key_Escape;
}

void CMainFrame::FocusNextPane(int step)
{
    // The cycle: the active child window, then the shown panes in their creation order.
    std::vector<QWidget*> stops;
    if (QMdiSubWindow* child = m_mdi->activeSubWindow())
        stops.push_back(child);
    for (const PaneInfo& pane : kPanes) {
        QDockWidget* dock = Pane(pane.id);
        if (dock && dock->isVisible())
            stops.push_back(dock);
    }
    if (stops.empty())
        return;
    const int count = int(stops.size());
    QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (focus && (stops[std::size_t(i)] == focus || stops[std::size_t(i)]->isAncestorOf(focus)))
            at = i;
    const int next = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    QWidget* stop = stops[std::size_t(next)];
    QWidget* target = nullptr;
    if (auto* child = qobject_cast<CChildFrame*>(stop)) {
        target = child->GetView();
    } else if (auto* dock = qobject_cast<QDockWidget*>(stop)) {
        MakePaneWindow(dock->objectName().mid(4).toInt());
        QWidget* inside = dock->widget();
        // The pane's first widget that takes focus from the keyboard, else the pane itself.
        target = inside;
        if (inside && !(inside->focusPolicy() & Qt::TabFocus)) {
            for (QWidget* w = inside->nextInFocusChain(); w && w != inside; w = w->nextInFocusChain()) {
                if (inside->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(inside)
                    && (w->focusPolicy() & Qt::TabFocus)) {
                    target = w;
                    break;
                }
            }
        }
    } else {
        target = stop;
    }
    if (target)
        target->setFocus(Qt::ShortcutFocusReason);
}

bool CMainFrame::OnShortcutOverride(const QKeyEvent* key)
{
    if (FocusedEditorTakesKey(key))
        return true;
    // A disabled action lets its keys pass unseen: the states of the key's actions are made
    // current before the shortcut is looked up, so a key pressed right after a change finds its
    // command. The others follow the command the key runs.
    const QKeySequence pressed(key->keyCombination());
    std::vector<ICommandTarget*> route;
    bool routed = false;
    bool opensAFile = false;
    for (const auto& [id, action] : m_actions) {
        if (action->shortcuts().contains(pressed)) {
            if (!routed)
                route = m_router.CurrentRoute();
            routed = true;
            UpdateCommandState(id, *action, route);
            opensAFile = opensAFile || OpensAFile(id);
        }
    }
    // The keys of a greyed open during a load say why nothing opens, as a drop does.
    if (opensAFile && m_app.IsLoading()) {
        if (!key->isAutoRepeat())
            COrlinDICOMApp::TellStillLoading(QString());
        return true;
    }
    return false;
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && OnShortcutOverride(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A docked pane's keys go on to the main window; a floating pane is a window of its own.
    if (event->type() == QEvent::ShortcutOverride && qobject_cast<QDockWidget*>(watched)
        && static_cast<QDockWidget*>(watched)->isFloating() && OnShortcutOverride(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Close && qobject_cast<QMdiSubWindow*>(watched)) {
        const auto it = m_childDocuments.find(static_cast<QMdiSubWindow*>(watched));
        if (it != m_childDocuments.end()) {
            // The user closed a child window: its document closes with it, outside this handler.
            event->ignore();
            QPointer<COrlinDICOMDoc> document = it->second;
            QTimer::singleShot(0, this, [this, document] {
                if (document)
                    m_app.CloseDocument(document);
            });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
