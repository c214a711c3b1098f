/*
 * Builds the dock panes and keeps them, the frame box and the zoom box in step with the document
 * shown. CreatePanes makes every dock at startup, empty, and lays them out. MakePaneWindow builds
 * a pane's content only when the pane is first shown, handing it the active document of that
 * moment; later changes reach it through BindDocumentPanes. OnActiveDocumentChanged is the central
 * refresh: it rebinds document signals, refills the thumbnails, the document lists, the DICOMDIR
 * tree and the frame boxes, and retitles the window. The thumbnail list reuses or extends its
 * items when it can and draws pictures only when painted. The DICOMDIR refill and the list clicks
 * are deferred until the running handlers have returned.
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
#include "shell/WindowPresetCommands.h"
#include "services/WaitCursor.h"
#include "shell/PaletteCommands.h"
#include "services/Profile.h"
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
#include "shell/ui/ThumbnailIcon.h"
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

#include <vector>

using namespace mainframe;

namespace
{
// One side length serves both the thumbnail items and the document-list icons: the document's own
// thumbnail side.
constexpr int kIconSide = COrlinDICOMDoc::kThumbnailSide;

// The frame numbers 1..count of the frame boxes, made when shown: a file of 100,000 frames lists
// them without 100,000 items in each box.
class FrameNumbers : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // Setting the same count does nothing, so the view keeps its current state. A new count resets
    // the model, and every attached view lists the rows again.
    void SetCount(int count)
    {
        if (count == m_count)
            return;
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    // The model is flat: below any valid parent there are no rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Row r shows r + 1, so row 0 shows "1". Rows out of range and roles other than display
        // and edit give an empty value.
        if (!index.isValid() || index.row() >= m_count || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return QString::number(index.row() + 1);
    }

private:
    int m_count = 0;
};

// The thumbnail of a document's first frame; a grey placeholder when it has no image, so that
// the icons stay in line with the list.
QIcon DocumentIcon(COrlinDICOMDoc* document)
{
    // The grey fill stays when the document has no frames or its first frame has no image.
    QImage picture(kIconSide, kIconSide, QImage::Format_RGB32);
    picture.fill(QColor(64, 64, 64));
    if (document && document->GetSeries().GetFrameCount() > 0) {
        MCFrameState* state = document->GetSeries().GetFrameStateAt(0);
        const MCImage* image = state && state->GetLayer() ? state->GetLayer()->GetImage() : nullptr;
        // A header is passed only for a DICOM series; any other series is drawn with a null
        // header.
        const CDicomHeader* header = document->GetSeries().IsDicom() ? document->GetCurrentFileHeader() : nullptr;
        if (image)
            MakeThumbnailBitmap(header, image, picture, kIconSide);
    }
    return QIcon(QPixmap::fromImage(picture));
}
} // namespace

// Every entry of kPanes gets a dock with no content. The docks are then arranged: thumbnails and
// documents tabbed on the left; document list, DICOMDIR and annotations side by side at the
// bottom; level/window on the right with tiles layout and navigation below it, and colour scheme
// tabbed with tiles layout. The sizes are in pixels.
void CMainFrame::CreatePanes()
{
    const auto make = [&](const PaneInfo& info) {
        auto* dock = new QDockWidget(QString::fromLatin1(info.title), this);
        dock->setWindowIcon(commandicons::CommandIcon(info.id));
        // The "pane" prefix has four characters, and FocusNextPane reads the id back by skipping
        // them. QMainWindow::saveState also needs each dock to have an object name.
        dock->setObjectName(QStringLiteral("pane%1").arg(info.id));
        const int id = info.id;
        // The pane's window is made the first time the pane is shown.
        connect(dock, &QDockWidget::visibilityChanged, this, [this, id](bool visible) {
            if (visible)
                MakePaneWindow(id);
        });
        // A floating pane is a window of its own: its editors' keys are checked there.
        dock->installEventFilter(this);
        // m_panes is the map that Pane looks ids up in.
        m_panes[info.id] = dock;
        return dock;
    };
    std::map<int, QDockWidget*> d;
    for (const PaneInfo& info : kPanes)
        d[info.id] = make(info);
    addDockWidget(Qt::LeftDockWidgetArea, d[cmd::kPaneThumbnails]);
    tabifyDockWidget(d[cmd::kPaneThumbnails], d[cmd::kPaneDocuments]);
    addDockWidget(Qt::BottomDockWidgetArea, d[cmd::kPaneDocumentList]);
    splitDockWidget(d[cmd::kPaneDocumentList], d[cmd::kPaneDicomdir], Qt::Horizontal);
    splitDockWidget(d[cmd::kPaneDicomdir], d[cmd::kPaneAnnotations], Qt::Horizontal);
    addDockWidget(Qt::RightDockWidgetArea, d[cmd::kPaneLevelWindow]);
    splitDockWidget(d[cmd::kPaneLevelWindow], d[cmd::kPaneTilesLayout], Qt::Vertical);
    splitDockWidget(d[cmd::kPaneTilesLayout], d[cmd::kPaneNavigation], Qt::Vertical);
    tabifyDockWidget(d[cmd::kPaneTilesLayout], d[cmd::kPaneColorScheme]);
    resizeDocks({d[cmd::kPaneThumbnails]}, {160}, Qt::Horizontal);
    resizeDocks({d[cmd::kPaneLevelWindow]}, {210}, Qt::Horizontal);
    resizeDocks({d[cmd::kPaneDocumentList]}, {160}, Qt::Vertical);
    // Raising these two makes them the front tabs of their groups.
    d[cmd::kPaneThumbnails]->raise();
    d[cmd::kPaneTilesLayout]->raise();
}

// Content is built at most once: a dock that already holds a widget returns at once, and so does
// an unknown id.
void CMainFrame::MakePaneWindow(int id)
{
    QDockWidget* dock = Pane(id);
    if (dock == nullptr || dock->widget() != nullptr)
        return;
    COrlinDICOMDoc* active = GetActiveDocument();
    switch (id) {
    case cmd::kPaneThumbnails:
    case cmd::kPaneDocuments: {
        auto* list = new QListWidget(dock);
        list->setObjectName(QStringLiteral("ctl%1").arg(id == cmd::kPaneThumbnails ? 665 : 669));
        list->setViewMode(QListView::IconMode);
        list->setIconSize(QSize(kIconSide, kIconSide));
        list->setResizeMode(QListView::Adjust);
        list->setMovement(QListView::Static);
        list->setWordWrap(true);
        dock->setWidget(list);
        if (id == cmd::kPaneThumbnails) {
            list->setUniformItemSizes(true);
            m_thumbnails = list;
            // A click moves the document to the frame stored on the item.
            connect(list, &QListWidget::itemClicked, this, &CMainFrame::OnThumbnailClick);
            UpdateDocumentLists();
            // With no active document the thumbnail list stays empty until one is bound.
            if (active)
                FillThumbnails(active);
        } else {
            m_documents = list;
            // Queued, so OnDocumentListClick runs after the list has finished its own selection
            // handling, and it can then clear that selection.
            connect(list, &QListWidget::itemSelectionChanged, this, [this] { OnDocumentListClick(true); },
                    Qt::QueuedConnection);
            UpdateDocumentLists();
        }
        return;
    }
    case cmd::kPaneDocumentList: {
        auto* list = new QTreeWidget(dock);
        list->setObjectName(QStringLiteral("ctl693"));
        list->setRootIsDecorated(false);
        list->setAllColumnsShowFocus(true);
        list->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Patient Name"), QStringLiteral("Patient ID"),
                               QStringLiteral("Accession"), QStringLiteral("Study Description"),
                               QStringLiteral("Study Date"), QStringLiteral("Series Description"),
                               QStringLiteral("Acquisition Date"), QStringLiteral("Acquisition Time")});
        // Nine widths for the nine header labels, in the same order.
        const int widths[] = {30, 140, 80, 80, 110, 80, 110, 80, 80};
        for (int c = 0; c < 9; ++c)
            list->setColumnWidth(c, widths[c]);
        list->header()->setSectionsClickable(false);
        dock->setWidget(list);
        m_documentList = list;
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { OnDocumentListClick(false); },
                Qt::QueuedConnection);
        UpdateDocumentLists();
        return;
    }
    case cmd::kPaneDicomdir: {
        m_dicomdirTree = new MCTreeDicomDir(dock);
        m_dicomdirTree->setObjectName(QStringLiteral("ctl699"));
        dock->setWidget(m_dicomdirTree);
        // Handled once the tree's own selection handling has returned.
        connect(m_dicomdirTree, &QTreeWidget::itemSelectionChanged, this, &CMainFrame::OnDicomdirTreeOpen,
                Qt::QueuedConnection);
        return;
    }
    case cmd::kPaneLevelWindow: {
        m_levelWindow = new MCLevelWindowPane(dock);
        dock->setWidget(m_levelWindow);
        // The pane's commands go through Execute, so the command states refresh after each one.
        connect(m_levelWindow, &MCLevelWindowPane::mainFrameCommand, this, [this](int command) { Execute(command); });
        m_levelWindow->SetDocument(active);
        return;
    }
    case cmd::kPaneColorScheme: {
        m_colorScheme = new MCColorSchemePane(dock);
        // Asked at each call, so the pane always sees the documents open at that moment.
        m_colorScheme->openDocuments = [this] {
            QList<COrlinDICOMDoc*> documents;
            for (COrlinDICOMDoc* document : m_app.Documents())
                documents << document;
            return documents;
        };
        // Like the level/window pane, the colour scheme pane sends its commands through Execute.
        m_colorScheme->sendCommand = [this](int command) { Execute(command); };
        connect(m_colorScheme, &MCColorSchemePane::paletteApplied, this, &CMainFrame::RedrawNavigationMiniature);
        dock->setWidget(m_colorScheme);
        m_colorScheme->SetDocument(active);
        return;
    }
    case cmd::kPaneNavigation: {
        m_navigation = new MCDlgNavigation(dock);
        m_navigation->setObjectName(QStringLiteral("ctl%1").arg(id));
        m_navigation->SetShowZoom([this](double zoom) { ShowZoom(zoom); });
        dock->setWidget(m_navigation);
        m_navigation->SetDocument(active);
        return;
    }
    case cmd::kPaneTilesLayout: {
        auto* tiles = new MCDlgTilesLayout(dock);
        // The tiles pane keeps no document: its grid and "All images" choices act on every child
        // window.
        tiles->SetApplyGrid([this](std::uint32_t rows, std::uint32_t columns, std::uint32_t span) {
            ApplyTileGridToAll(rows, columns, span);
        });
        tiles->SetShowAllImages([this] { ShowAllImages(); });
        dock->setWidget(tiles);
        return;
    }
    case cmd::kPaneAnnotations: {
        m_fontPane = new MCDlgFont(dock);
        dock->setWidget(m_fontPane);
        m_fontPane->BindDocument(active);
        m_fontPane->ShowToolFont();
        m_annotationsDocument = active;
        return;
    }
    // The widget here is a plain empty placeholder.
    default: {
        // The panes other parts of the program fill.
        auto* empty = new QWidget(dock);
        empty->setObjectName(QStringLiteral("paneWindow%1").arg(id));
        dock->setWidget(empty);
        if (id == cmd::kPaneAnnotations)
            m_annotationsDocument = active;
        return;
    }
    }
}

// Null for any id that CreatePanes did not make.
QDockWidget* CMainFrame::Pane(int id) const
{
    const auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second;
}

// Also null while the pane's content has not been built, which is what HasAnnotationsPane tests.
QWidget* CMainFrame::PaneWindow(int id) const
{
    QDockWidget* dock = Pane(id);
    return dock ? dock->widget() : nullptr;
}

// The signal connections are replaced only when the document changes. Binding the same document
// again skips that step but still refreshes the panes below.
void CMainFrame::BindDocumentPanes(COrlinDICOMDoc* document)
{
    if (document != m_boundDocument) {
        for (const QMetaObject::Connection& connection : m_documentConnections)
            disconnect(connection);
        m_documentConnections.clear();
        m_boundDocument = document;
        if (document)
            for (auto signal : {&COrlinDICOMDoc::currentFrameChanged, &COrlinDICOMDoc::windowLevelChanged,
                                &COrlinDICOMDoc::contentReplaced, &COrlinDICOMDoc::annotationsChanged,
                                &COrlinDICOMDoc::seriesLoaded})
                m_documentConnections.push_back(connect(document, signal, this, &CMainFrame::ScheduleCommandStates));
        // Cine, keys, the frame box and the view all move the frame through the document; the
        // frame box shows each frame drawn, a running cine's too.
        if (document) {
            m_documentConnections.push_back(
                connect(document, &COrlinDICOMDoc::currentFrameChanged, this, &CMainFrame::SyncThumbnailSelection));
            m_documentConnections.push_back(
                connect(document, &COrlinDICOMDoc::currentFrameChanged, this, &CMainFrame::SyncFrameCombos));
        }
    }
    // The pane setters run on every call, even for the same document, so panes built since the
    // last binding receive it too.
    ScheduleCommandStates();
    if (m_levelWindow)
        m_levelWindow->SetDocument(document);
    if (m_colorScheme)
        m_colorScheme->SetDocument(document);
    if (m_fontPane)
        m_fontPane->BindDocument(document);
    if (m_navigation)
        m_navigation->SetDocument(document);
}

void CMainFrame::OnActiveDocumentChanged(COrlinDICOMDoc* document)
{
    // A document that changed behind the one shown (a load that ended after another file was
    // opened meanwhile) gets its window's title; the panes stay with the document shown.
    if (COrlinDICOMDoc* active = GetActiveDocument(); document && active && document != active) {
        if (QMdiSubWindow* window = ChildWindowOf(document))
            window->setWindowTitle(document->GetTitle());
        // From here on, the refresh works on the document shown, not the one that changed.
        document = active;
    }
    // The annotations pane follows the document only once its content exists.
    if (m_panes.count(cmd::kPaneAnnotations) && PaneWindow(cmd::kPaneAnnotations))
        m_annotationsDocument = document;
    BindDocumentPanes(document);
    FillThumbnails(document);
    // While the documents list is activating a window, m_listActivationGuard is set and the lists
    // are not rebuilt under that handler.
    if (!m_listActivationGuard)
        UpdateDocumentLists();
    if (document) {
        SetDicomDir(&document->GetSeries().GetDicomDir(), false);
        const IChildFrame* child = ActiveChildFrame();
        // The zoom shown comes from the active child frame, or 1.0 without one.
        ShowZoom(child ? child->GetCurrentZoom() : 1.0);
    } else {
        SetDicomDir(nullptr, true);
    }
    RefillFrameCombos();
    if (QMdiSubWindow* window = ChildWindowOf(document))
        window->setWindowTitle(document->GetTitle());
    UpdateMenuBar();
}

void CMainFrame::ShowWindowLevel(int centre, int width)
{
    if (m_levelWindow)
        m_levelWindow->ShowWindowLevel(centre, width);
    RedrawNavigationMiniature();
}

void CMainFrame::RedrawNavigationMiniature()
{
    if (m_navigation)
        m_navigation->RedrawMiniature();
}

void CMainFrame::ShowPalette(int paletteIndex)
{
    if (m_colorScheme)
        m_colorScheme->SetPalette(paletteIndex);
}

void CMainFrame::ShowToolFont()
{
    if (m_fontPane)
        m_fontPane->ShowToolFont();
}

// Outside tile mode, the grid arguments are not used; Tile Window is run instead, and it applies
// the pane's stored choice.
void CMainFrame::ApplyTileGridToAll(std::uint32_t rows, std::uint32_t columns, std::uint32_t span)
{
    // In edit mode the pane's stored choice is what Tile Window brings every frame into.
    if (m_displayMode != kTileMode) {
        Execute(cmd::kTileWindow);
        return;
    }
    for (QMdiSubWindow* window : ChildWindowsFromActive())
        if (auto* child = qobject_cast<CChildFrame*>(window)) {
            // A grid replaces "All images".
            if (child->GetViewTileLayoutIndex() != 1)
                child->SelectViewTileLayout(1);
            child->ApplyTileGrid(rows, columns, span);
        }
}

// Already in tile mode, each child selects layout 2. Otherwise the frame switches to tile mode and
// reads the layout from the profile, 3 when it is unset. kAllImages selects layout 2 and any other
// value selects 1.
void CMainFrame::ShowAllImages()
{
    if (m_displayMode == kTileMode) {
        for (QMdiSubWindow* window : ChildWindowsFromActive())
            if (auto* child = qobject_cast<CChildFrame*>(window))
                child->SelectViewTileLayout(2);
        return;
    }
    m_displayMode = kTileMode;
    const int layout = GetProfileInt(QStringLiteral("Tiles Layout"), QStringLiteral("Layout"), 3);
    for (QMdiSubWindow* window : ChildWindowsFromActive())
        if (auto* child = qobject_cast<CChildFrame*>(window)) {
            child->SetTileMode();
            child->SelectViewTileLayout(layout == MCDlgTilesLayout::kAllImages ? 2 : 1);
        }
    // The mode changed here without going through Execute, so the states are refreshed by hand.
    UpdateCommandStates();
}

void CMainFrame::OnApplyPalettesToAll()
{
    // The option is toggled. The new value goes through the colour scheme pane when it exists,
    // else straight into the options; ReapplyCurrentPalettes then reads the option as stored.
    const bool on = !GetUserOptions().applyPalettesToAll;
    if (m_colorScheme)
        m_colorScheme->ShowApplyToAll(on);
    else
        GetUserOptions().applyPalettesToAll = on;
    WaitCursor wait;
    QList<COrlinDICOMDoc*> documents;
    for (QMdiSubWindow* window : ChildWindowsFromActive())
        if (auto* child = qobject_cast<CChildFrame*>(window))
            documents << child->GetDocument();
    ReapplyCurrentPalettes(documents, GetUserOptions().applyPalettesToAll);
}

bool CMainFrame::HasAnnotationsPane() const
{
    return PaneWindow(cmd::kPaneAnnotations) != nullptr;
}

void CMainFrame::ShowZoom(double zoom)
{
    // m_zoomState works out the list entries and the selected entry for this factor.
    m_zoomState.ShowZoom(zoom);
    if (m_navigation)
        m_navigation->SetZoom(zoom);
    // Signals are blocked, so refilling the box does not call OnZoomComboSelect and set the zoom
    // back.
    const QSignalBlocker blocker(m_zoomCombo);
    m_zoomCombo->clear();
    m_zoomCombo->addItems(m_zoomState.entries);
    m_zoomCombo->setCurrentIndex(m_zoomState.selected);
}

void CMainFrame::StoreKeptZoom()
{
    // Stays 1.0 when there is no active document or no active child.
    m_keptZoom = 1.0;
    if (GetActiveDocument())
        if (const IChildFrame* child = ActiveChildFrame())
            m_keptZoom = child->GetCurrentZoom();
}

void CMainFrame::OnToolChanged()
{
    UpdateCommandStates();
    const int tool = m_app.AppState().toolMode;
    // Distance, angle, text and arrow: the pane shows the font of the tool, document or not.
    if (m_fontPane && (tool == 13 || tool == 14 || tool == 16 || tool == 17))
        m_fontPane->ShowToolFont();
    // Null when the pane does not exist; the condition below then leaves it alone.
    QDockWidget* annotations = Pane(cmd::kPaneAnnotations);
    // An open pane becomes the visible tab of its group; a closed one stays closed.
    if (tool >= 13 && tool <= 19 && tool != kToolCineRunning && annotations && annotations->toggleViewAction()->isChecked()) {
        annotations->show();
        annotations->raise();
    }
    // The view's current tool operation is reset whenever the tool changes.
    if (IChildFrame* child = ActiveChildFrame())
        if (ICommandTarget* view = child->ViewTarget())
            view->OnCommand(cmd::kResetTool);
    // The focus goes back to the main window.
    setFocus();
}

// The frame count is 0 and the current frame -1 without a document, and
// MCFrameComboState::Selected turns that pair into the index to select.
void CMainFrame::RefillFrameCombos()
{
    COrlinDICOMDoc* document = GetActiveDocument();
    const int frames = document ? int(document->GetSeries().GetFrameCount()) : 0;
    const int selected = MCFrameComboState::Selected(frames, document ? int(document->GetSeries().GetCurrentFrame()) : -1);
    for (QComboBox* combo : {m_frameCombo, m_fsFrameCombo}) {
        const QSignalBlocker blocker(combo);
        // dynamic_cast finds out whether the box still has its default model; the FrameNumbers
        // model is made once per box, owned by it, and reused after that.
        auto* numbers = dynamic_cast<FrameNumbers*>(combo->model());
        if (numbers == nullptr) {
            numbers = new FrameNumbers(combo);
            combo->setModel(numbers);
        }
        numbers->SetCount(frames);
        combo->setCurrentIndex(selected);
    }
}

// Does nothing for no document or a single frame, matching the disabled boxes. The box index is
// the 0-based frame, so frame 5 selects index 5, which shows "6".
void CMainFrame::SyncFrameCombos()
{
    COrlinDICOMDoc* document = GetActiveDocument();
    // Skipping these cases keeps this cheap, since it is connected to every frame change, a
    // running cine included.
    if (document == nullptr || document->GetSeries().GetFrameCount() <= 1)
        return;
    const int current = int(document->GetSeries().GetCurrentFrame());
    for (QComboBox* combo : {m_frameCombo, m_fsFrameCombo}) {
        const QSignalBlocker blocker(combo);
        if (combo->currentIndex() != current)
            combo->setCurrentIndex(current);
    }
}

void CMainFrame::FillThumbnails(COrlinDICOMDoc* document)
{
    if (m_thumbnails == nullptr)
        return;
    // The pane lists the frames of the document shown, not of one that loads behind it.
    if (COrlinDICOMDoc* active = GetActiveDocument(); document && active && document != active)
        return;
    // The items of the same list stay: each asks for its picture when painted, so a frame whose
    // thumbnail was dropped shows the new one at the next paint. A long series is then not listed
    // again at every refresh of the panes.
    if (document && document == m_thumbnailsDocument && document->GetThumbnailList() == m_thumbnailsList
        && m_thumbnails->count() == int(document->GetThumbnailCount()) && m_thumbnails->count() > 0) {
        m_thumbnails->viewport()->update();
        SyncThumbnailSelection();
        return;
    }
    const QSignalBlocker blocker(m_thumbnails);
    // A list that grew (frames shown as they load) gets the new items behind those it has.
    const bool grown = document && document == m_thumbnailsDocument && document->GetThumbnailList() == m_thumbnailsList
        && m_thumbnails->count() > 0 && m_thumbnails->count() < int(document->GetThumbnailCount());
    if (!grown)
        m_thumbnails->clear();
    m_thumbnailsDocument = document;
    // 0 stands for "no list" when there is no document.
    m_thumbnailsList = document ? document->GetThumbnailList() : 0;
    if (document == nullptr || document->GetSeries().GetFrameCount() == 0)
        return;
    // Each item asks the document for its thumbnail when it is painted: a long series makes the
    // pictures of the items in view only. The item keeps its frame's position for a click.
    const QPointer<COrlinDICOMDoc> owner(document);
    const auto& table = document->GetSeries().GetFrameTable();
    std::size_t place = 0;
    // Appending resumes after the last listed frame. With items for frames 0, 1 and 3, from is 4,
    // and place continues at the item count, 3.
    const std::size_t from = grown ? std::size_t(m_thumbnails->item(m_thumbnails->count() - 1)->data(Qt::UserRole).toInt()) + 1 : 0;
    if (grown)
        place = std::size_t(m_thumbnails->count());
    // The items are inserted at once, then given their frame and icon without telling the view
    // item by item: each change told made the view look at its items again.
    QStringList texts;
    std::vector<int> frames;
    for (size_t i = from; i < table.size(); ++i) {
        // Absent frames get no item. place counts items, not frames, and it is the position passed
        // to GetThumbnail.
        if (!table[i].present)
            continue;
        texts << ThumbnailText(int(i));
        frames.push_back(int(i));
    }
    const int firstNew = m_thumbnails->count();
    m_thumbnails->insertItems(firstNew, texts);
    {
        // The model's signals are held back until every item has its frame and icon.
        const QSignalBlocker quiet(m_thumbnails->model());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            QListWidgetItem* item = m_thumbnails->item(firstNew + int(k));
            item->setData(Qt::UserRole, frames[k]);
            // owner is a QPointer, so a painted item whose document has been closed gets an empty
            // image.
            item->setIcon(ThumbnailIcon([owner, place] { return owner ? owner->GetThumbnail(place) : QImage(); }, kIconSide));
            ++place;
        }
    }
    // Every item is laid out at the size of the one with the longest text (the last frame's), found
    // once: laying each out on its own measured every text, which cost more than the items.
    if (m_thumbnails->count() > 0) {
        // With uniform item sizes, the first item's hint serves every item. Clearing it first
        // means the hint is measured afresh, not taken from the old value.
        QListWidgetItem* first = m_thumbnails->item(0);
        first->setSizeHint(QSize());
        const QAbstractItemModel* model = m_thumbnails->model();
        first->setSizeHint(m_thumbnails->sizeHintForIndex(model->index(m_thumbnails->count() - 1, 0))
                               .expandedTo(m_thumbnails->sizeHintForIndex(model->index(0, 0))));
    }
    SyncThumbnailSelection();
}

// The items' frames ascend, so a binary search finds the current one. With items for frames 0, 2
// and 5: current 2 gives low 1, a match. Current 3 gives low 2, whose frame is 5, so there is no
// item and the selection is cleared.
void CMainFrame::SyncThumbnailSelection()
{
    if (m_thumbnails == nullptr)
        return;
    COrlinDICOMDoc* document = m_thumbnailsDocument;
    const int count = m_thumbnails->count();
    if (document == nullptr || count == 0)
        return;
    // The items are in frame order, absent frames left out: the frame's item, if it has one.
    const int current = int(document->GetSeries().GetCurrentFrame());
    int low = 0, high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (m_thumbnails->item(middle)->data(Qt::UserRole).toInt() < current)
            low = middle + 1;
        else
            high = middle;
    }
    QListWidgetItem* item =
        low < count && m_thumbnails->item(low)->data(Qt::UserRole).toInt() == current ? m_thumbnails->item(low) : nullptr;
    const QSignalBlocker blocker(m_thumbnails);
    if (item == nullptr) {
        m_thumbnails->clearSelection();
        return;
    }
    // The item is reselected only when it is not already current and selected, which avoids a
    // needless selection change.
    if (m_thumbnails->currentItem() != item || !item->isSelected())
        m_thumbnails->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    m_thumbnails->scrollToItem(item);
}

// UpdateStableOrder keeps m_listOrder stable across calls. Rows of both lists index it, and
// OnDocumentListClick relies on that.
void CMainFrame::UpdateDocumentLists()
{
    std::vector<QPointer<QMdiSubWindow>> present;
    for (QMdiSubWindow* window : ChildWindowsFromActive())
        if (ChildFrameOf(window))
            present.emplace_back(window);
    UpdateStableOrder(m_listOrder, present);

    if (m_documentList) {
        const QSignalBlocker blocker(m_documentList);
        m_documentList->clear();
        for (size_t i = 0; i < m_listOrder.size(); ++i) {
            COrlinDICOMDoc* document = ChildFrameOf(m_listOrder[i]) ? ChildFrameOf(m_listOrder[i])->GetDocument() : nullptr;
            // The first column is the 1-based place in m_listOrder.
            QStringList columns{QString::number(i + 1)};
            const CDicomHeader* header = document ? document->GetSeries().GetSeriesHeader() : nullptr;
            // A DICOM series with a series header fills all nine columns; any other entry shows
            // only its title after the number.
            if (header && document->GetSeries().IsDicom()) {
                columns << header->GetPatientName() << header->GetPatientID() << header->GetAccessionNumber()
                        << header->GetStudyDescription() << header->GetStudyDate() << header->GetSeriesDescription()
                        << header->GetAcquisitionDate() << header->GetAcquisitionTime();
            } else {
                columns << (document ? document->GetTitle() : QString());
            }
            m_documentList->addTopLevelItem(new QTreeWidgetItem(columns));
        }
    }
    if (m_documents) {
        const QSignalBlocker blocker(m_documents);
        m_documents->clear();
        COrlinDICOMDoc* active = GetActiveDocument();
        for (size_t i = 0; i < m_listOrder.size(); ++i) {
            IChildFrame* child = ChildFrameOf(m_listOrder[i]);
            COrlinDICOMDoc* document = child ? child->GetDocument() : nullptr;
            QString patient;
            const bool dicom = document && document->GetSeries().IsDicom();
            if (dicom)
                if (const CDicomFile* file = document->GetCurrentFileHeader())
                    patient = file->GetPatientName();
            auto* item = new QListWidgetItem(
                DocumentItemText(int(i), document != nullptr, document ? document->GetTitle() : QString(), dicom, patient),
                m_documents);
            item->setIcon(DocumentIcon(document));
            if (document && document == active)
                m_documents->scrollToItem(item);
        }
    }
}

// The DICOMDIR is queued before the full refresh, which queues it again; the pending values are
// overwritten, so only one refill runs.
void CMainFrame::OnDocumentReverted(COrlinDICOMDoc* document)
{
    if (document)
        SetDicomDir(&document->GetSeries().GetDicomDir(), false);
    UpdateDocumentLists();
    OnActiveDocumentChanged(document);
}

void CMainFrame::OnDocumentClosed()
{
    // While some document is still active, only the lists change. Once none remains, every pane,
    // box and title goes back to its empty state.
    if (GetActiveDocument() != nullptr) {
        UpdateDocumentLists();
    } else {
        RefillFrameCombos();
        m_annotationsDocument = nullptr;
        BindDocumentPanes(nullptr);
        FillThumbnails(nullptr);
        UpdateDocumentLists();
        SetDicomDir(nullptr, true);
        ShowZoom(1.0);
        setWindowTitle(QStringLiteral("Orlinview"));
        UpdateMenuBar();
    }
    // The window was closed while a document loaded: it closes once the last one has gone.
    if (m_closeWhenLoaded && m_childDocuments.empty()) {
        m_closeWhenLoaded = false;
        close();
    }
}

// Repeated calls before the timer fires keep only the latest arguments and post a single refill.
void CMainFrame::SetDicomDir(CDicomDir* dicomDir, bool showImages)
{
    // Never refilled inside a handler that may run for the tree itself: the refill follows once
    // the running handler returned. Until then the items name only levels and indices.
    m_pendingDicomDir = dicomDir;
    m_pendingShowImages = showImages;
    if (m_refillQueued)
        return;
    m_refillQueued = true;
    QTimer::singleShot(0, this, &CMainFrame::RefillDicomdirTree);
}

// The pending pointer is passed on only if some open document still owns it; otherwise the tree
// gets null, for example when the document closed before the timer fired.
void CMainFrame::RefillDicomdirTree()
{
    m_refillQueued = false;
    if (m_dicomdirTree == nullptr)
        return;
    // The model must still belong to an open document.
    const CDicomDir* model = nullptr;
    for (const auto& [window, document] : m_childDocuments)
        if (document && &document->GetSeries().GetDicomDir() == m_pendingDicomDir)
            model = m_pendingDicomDir;
    m_dicomdirTree->SetDicomDir(model, m_pendingShowImages);
}

// An empty series or a negative position is ignored.
void CMainFrame::GoToFrame(COrlinDICOMDoc* document, int position)
{
    if (document->GetSeries().GetFrameCount() == 0 || position < 0)
        return;
    // The document moves its views, panes and combos itself.
    document->GoToFrame(std::uint32_t(position));
    SyncFrameCombos();
}

void CMainFrame::OnThumbnailClick()
{
    if (m_thumbnails == nullptr)
        return;
    // The frame the item names: the list leaves out absent frames.
    const QListWidgetItem* item = m_thumbnails->currentItem();
    COrlinDICOMDoc* document = GetActiveDocument();
    if (item && document)
        GoToFrame(document, item->data(Qt::UserRole).toInt());
    setFocus();
}

void CMainFrame::OnFrameComboSelect(int index)
{
    COrlinDICOMDoc* document = GetActiveDocument();
    // The box index is the frame number. -1 from a cleared box and the frame already current are
    // both skipped.
    if (index >= 0 && document && std::uint32_t(index) != document->GetSeries().GetCurrentFrame())
        GoToFrame(document, index);
}

void CMainFrame::OnZoomComboSelect(int index)
{
    // A factor of zero or less from FactorOfEntry is ignored, and so is the zoom already in use.
    const double factor = MCZoomComboState::FactorOfEntry(index);
    IChildFrame* child = GetActiveDocument() ? ActiveChildFrame() : nullptr;
    if (factor > 0.0 && child && child->GetCurrentZoom() != factor)
        child->SetZoom(factor);
}

// The selected row picks its window through m_listOrder; a null entry, meaning a closed window, is
// skipped. Clearing the selection afterwards lets a second click on the same row fire again.
void CMainFrame::OnDocumentListClick(bool documentsList)
{
    QAbstractItemView* list = documentsList ? static_cast<QAbstractItemView*>(m_documents)
                                            : static_cast<QAbstractItemView*>(m_documentList);
    if (list == nullptr)
        return;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    if (documentsList)
        m_listActivationGuard = true;
    const int row = selected.front().row();
    if (row >= 0 && size_t(row) < m_listOrder.size() && m_listOrder[size_t(row)]) {
        m_mdi->setActiveSubWindow(m_listOrder[size_t(row)]);
        m_listOrder[size_t(row)]->setFocus();
    }
    {
        const QSignalBlocker blocker(list);
        list->clearSelection();
    }
    m_listActivationGuard = false;
}

void CMainFrame::OnDicomdirTreeOpen()
{
    if (m_dicomdirTree == nullptr)
        return;
    const std::optional<MCDicomDirItem> item = m_dicomdirTree->SelectedItem();
    const CDicomDir* model = m_dicomdirTree->GetDicomDir();
    // Nothing happens for the root, and only the series level opens anything; any other level
    // falls through to clearing the selection.
    if (!item || item->level == MCDicomDirItem::kRoot || model == nullptr)
        return;
    if (item->level == MCDicomDirItem::kSeries && m_app.IsLoading()) {
        // Told, not asked: the load goes on while the box is up.
        TellMessage(33797, QStringLiteral("The series did not open: ") + COrlinDICOMApp::StillLoadingReason()
                               + QStringLiteral(".    "),
                    MessageIcon::Error);
    } else if (item->level == MCDicomDirItem::kSeries) {
        // Yes opens a new window and No loads into the active document. Cancel returns before the
        // selection is cleared and the focus is moved.
        const MessageResult answer =
            ShowMessage(33781, QStringLiteral("Open in new window?    \n(press no to open it in the same window)"),
                        MessageButtons::YesNoCancel, MessageIcon::Question);
        if (answer == MessageResult::Cancel)
            return;
        if (answer == MessageResult::No) {
            if (COrlinDICOMDoc* document = GetActiveDocument()) {
                document->LoadSeries(std::uint32_t(item->patient), std::uint32_t(item->study),
                                     std::uint32_t(item->series));
                // A load that leaves the document without frames closes it.
                if (document->GetSeries().GetFrameCount() == 0)
                    m_app.CloseDocument(document);
            }
        } else {
            // The model belongs to the active document; the new document copies it first.
            std::unique_ptr<IProgress> progress = CreateProgress(ProgressKind::WaitForDicomDir);
            m_app.OpenSeriesInNewDocument(*model, std::uint32_t(item->patient), std::uint32_t(item->study),
                                          std::uint32_t(item->series), progress.get());
        }
    }
    // The tree pointer is checked again before the selection is cleared.
    if (m_dicomdirTree) {
        const QSignalBlocker blocker(m_dicomdirTree);
        m_dicomdirTree->clearSelection();
    }
    setFocus();
}
