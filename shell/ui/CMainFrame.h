#pragma once

#include "services/IMainFrame.h"
#include "shell/MCCommandRouter.h"
#include "shell/MCLayoutFile.h"
#include "shell/PaneRefresh.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class CControlLevelWindow;
class COrlinDICOMApp;
class MCColorSchemePane;
class MCDlgFont;
class MCDlgNavigation;
class MCLevelWindowPane;
class COrlinDICOMDoc;
class IChildFrame;
class MCTreeDicomDir;
class QAction;
class QKeyEvent;
class QComboBox;
class QDockWidget;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QTreeWidget;

// The main window: menus and toolbars whose actions carry command ids, the MDI area of the child
// windows, nine docking panes made when first shown, the layout file and full screen. It mirrors
// the active document in its panes when the lower layers tell it to (IMainFrame).
class CMainFrame : public QMainWindow, public IMainFrame, public ICommandTarget
{
    Q_OBJECT

public:
    enum DisplayMode
    {
        kEditMode = 0,
        kTileMode = 1,
    };

    explicit CMainFrame(COrlinDICOMApp& app, const QString& layoutFilePath);
    ~CMainFrame() override;

    // ---- IMainFrame ----
    void OnActiveDocumentChanged(COrlinDICOMDoc* document) override;
    void ShowWindowLevel(int centre, int width) override;
    void SyncFrameCombos() override;
    void ShowPalette(int paletteIndex) override;
    void OnToolChanged() override;
    void FillThumbnails(COrlinDICOMDoc* document) override;
    void UpdateDocumentLists() override;
    void OnDocumentReverted(COrlinDICOMDoc* document) override;
    void OnDocumentClosed() override;
    void SetDicomDir(CDicomDir* dicomDir, bool showImages) override;
    bool HasAnnotationsPane() const override;
    void ShowToolFont() override;
    // The tiles-layout pane's two ways in: a grid for every child frame (in edit mode the Tile
    // Window command instead), and all images in every child frame.
    void ApplyTileGridToAll(std::uint32_t rows, std::uint32_t columns, std::uint32_t span);
    void ShowAllImages();
    // "Apply palettes to all" (33658), from the menu and from the colour-scheme pane alike.
    void OnApplyPalettesToAll();
    COrlinDICOMDoc* GetActiveDocument() const override;
    int GetScreenColorDepth() const override;

    // ---- Commands ----
    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, MCCommandState& state) override;
    // Runs a command along the route (view, document, child frame, main frame, application).
    bool Execute(int id);
    // Sets enabled and checked of every action from the update handlers.
    void UpdateCommandStates();
    // The same once the running handler returned; several calls before then update once, and
    // none when the states were updated in between.
    void ScheduleCommandStates();
    bool RouteCommand(int id) override { return Execute(id); }
    const MCCommandRouter& Router() const { return m_router; }
    QAction* Action(int id) const;

    // ---- Child windows ----
    QMdiArea* MdiArea() const { return m_mdi; }
    QMdiSubWindow* AddChildWindow(COrlinDICOMDoc* document);
    QMdiSubWindow* ChildWindowOf(const COrlinDICOMDoc* document) const;
    // Closes a child window and its document; false when it stayed open.
    bool CloseChild(QMdiSubWindow* window);
    // Takes a document's child window away (the application closes the document).
    void RemoveChildWindow(COrlinDICOMDoc* document);
    IChildFrame* ActiveChildFrame() const;
    const std::vector<QPointer<QMdiSubWindow>>& ChildWindowsInListOrder() const { return m_listOrder; }

    // ---- Panes ----
    QDockWidget* Pane(int id) const;
    // The pane's window, made on first show; null before.
    QWidget* PaneWindow(int id) const;
    void ShowZoom(double zoom);
    // The navigation pane's miniature painted again (when the pane has a window).
    void RedrawNavigationMiniature();
    void RefillFrameCombos();
    void StoreKeptZoom();
    double GetKeptZoom() const { return m_keptZoom; }
    int GetDisplayMode() const { return m_displayMode; }
    bool IsFullScreen() const { return m_fullScreen; }
    QComboBox* ZoomCombo() const { return m_zoomCombo; }
    QComboBox* FrameCombo(bool fullScreenBar) const { return fullScreenBar ? m_fsFrameCombo : m_frameCombo; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    // Fills a menu (and its submenus) with the entries the command table places at `path`.
    void FillMenu(QMenu* menu, const QString& path);
    void CreateToolBars();
    void CreatePanes();
    void MakePaneWindow(int id);
    void LoadLayout(const MCLayoutSection& section);
    void ApplyShortcuts(const std::vector<std::pair<int, QString>>& shortcuts);
    std::vector<std::pair<int, QString>> CurrentShortcuts() const;
    void UpdateMenuBar();
    void FillRecentFiles();
    void OnFullScreen();
    void OnShowPane(int id);
    // Moves the keyboard focus to the next (1) or previous (-1) pane or child window.
    void FocusNextPane(int step);
    // True when the focused editor is to get the key rather than a shortcut.
    static bool FocusedEditorTakesKey(const QKeyEvent* key);
    // Before a key is looked up among the shortcuts: true when a focused editor takes it.
    bool OnShortcutOverride(const QKeyEvent* key);
    void OnSubWindowActivated(QMdiSubWindow* window);
    void OnThumbnailClick();
    // The Thumbnails pane's item of the frame shown is the current one, scrolled into view.
    void SyncThumbnailSelection();
    void OnDocumentListClick(bool documentsList);
    void OnDicomdirTreeOpen();
    void OnZoomComboSelect(int index);
    void OnFrameComboSelect(int index);
    void OnOpenFromClipboard();
    // The one place where the active document is bound: the panes that mirror it (level/window,
    // colour scheme, font, navigation) and the command states, which follow its change signals.
    void BindDocumentPanes(COrlinDICOMDoc* document);
    void OnWindowList();
    void RefillDicomdirTree();
    void GoToFrame(COrlinDICOMDoc* document, int position);
    std::vector<QMdiSubWindow*> ChildWindowsFromActive() const;
    QAction* MakeAction(int id, const QString& text, bool checkable = false);
    void UpdateCommandState(int id, QAction& action, const std::vector<ICommandTarget*>& route);

    COrlinDICOMApp& m_app;
    MCDocumentTarget m_documentTarget;
    MCCommandRouter m_router;
    QMdiArea* m_mdi = nullptr;
    std::map<int, QAction*> m_actions;
    std::map<int, QDockWidget*> m_panes;
    std::map<int, QToolBar*> m_toolBars;
    std::vector<QMenu*> m_documentMenus;
    QMenu* m_recentMenu = nullptr;
    QMenu* m_openFileMenu = nullptr;
    QComboBox* m_zoomCombo = nullptr;
    QComboBox* m_frameCombo = nullptr;
    QComboBox* m_fsFrameCombo = nullptr;
    MCZoomComboState m_zoomState = MCZoomComboState::Initial();

    // Pane windows (null until made).
    QListWidget* m_thumbnails = nullptr;
    // The document and list the Thumbnails pane's items were made for.
    QPointer<COrlinDICOMDoc> m_thumbnailsDocument;
    std::uint64_t m_thumbnailsList = 0;
    QListWidget* m_documents = nullptr;
    QTreeWidget* m_documentList = nullptr;
    MCTreeDicomDir* m_dicomdirTree = nullptr;
    MCLevelWindowPane* m_levelWindow = nullptr;
    MCColorSchemePane* m_colorScheme = nullptr;
    MCDlgFont* m_fontPane = nullptr;
    MCDlgNavigation* m_navigation = nullptr;
    // The presets drop-down of the command bar.
    QMenu* m_presetMenu = nullptr;
    CControlLevelWindow* m_presetControl = nullptr;
    // The model the DICOMDIR pane is asked to show; refilled after the running handler returned.
    CDicomDir* m_pendingDicomDir = nullptr;
    bool m_pendingShowImages = false;
    bool m_refillQueued = false;

    std::vector<QPointer<QMdiSubWindow>> m_listOrder;
    std::map<QMdiSubWindow*, QPointer<COrlinDICOMDoc>> m_childDocuments;
    bool m_closeWhenLoaded = false;
    QPointer<COrlinDICOMDoc> m_annotationsDocument;
    QPointer<COrlinDICOMDoc> m_boundDocument;
    std::vector<QMetaObject::Connection> m_documentConnections;
    bool m_statesPending = false;
    double m_keptZoom = 1.0;
    int m_displayMode = kEditMode;
    bool m_fullScreen = false;
    std::optional<MCLayoutSection> m_keptLayout;
    QByteArray m_savedGeometry;
    bool m_listActivationGuard = false;
    QString m_layoutFilePath;
};
