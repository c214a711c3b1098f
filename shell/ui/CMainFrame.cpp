#include "shell/ui/CMainFrame.h"
#include "shell/ui/CommandIcons.h"
#include "shell/ui/MCLockKeyIndicators.h"
#include "shell/ui/CMainFrameParts.h"

#include "dicom/CDicomDir.h"
#include "dicom/CTagArray.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/LargeImage.h"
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
#include <QBackingStore>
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
// Commands whose dialog or window is not part of the program yet: none at the moment.
const std::set<int> kUnavailable = {};
} // namespace

CMainFrame::CMainFrame(COrlinDICOMApp& app, const QString& layoutFilePath)
    : m_app(app), m_router([this] {
          std::vector<ICommandTarget*> route;
          IChildFrame* child = ActiveChildFrame();
          if (child)
              route.push_back(child->ViewTarget());
          m_documentTarget.SetDocument(child ? child->GetDocument() : nullptr);
          route.push_back(&m_documentTarget);
          if (child)
              route.push_back(child->FrameTarget());
          route.push_back(this);
          route.push_back(&m_app.ToolCommands());
          return route;
      }),
      m_layoutFilePath(layoutFilePath)
{
    setObjectName(QStringLiteral("mainFrame"));
    // Without a window manager "maximised" means nothing: the window takes the screen itself. The
    // display server clears a full screen of pixels for the window's store, tens of milliseconds:
    // make the window and its store now, so that runs while the bars and panes are built rather
    // than holding up the first drawing, which also finds the store's memory mapped in.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(screen->availableGeometry());
        create();
        if (QBackingStore* store = backingStore()) {
            store->resize(size());
            const QPaintDevice* pixels = store->paintDevice();
            if (pixels && pixels->devType() == QInternal::Image)
                MapInImageMemory(*static_cast<const QImage*>(pixels));
        }
    }
    setWindowTitle(QStringLiteral("Orlinview"));
    // The program's picture, also for its dialogs and the About box.
    QGuiApplication::setWindowIcon(commandicons::ProgramIcon());
    setWindowIcon(QGuiApplication::windowIcon());
    m_router.SetUnavailable(kUnavailable);
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiClient"));
    // The area behind the children: the shadow colour of the moment the window is made.
    m_mdi->setBackground(QBrush(palette().color(QPalette::Dark)));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);

    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    new MCLockKeyIndicators(statusBar());

    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreatePanes();
    commandicons::ShowPaneIconsOnTabs(this);

    // The layout file is only read; without it the bars and panes stay as made above.
    if (const std::optional<MCLayoutFile> layout = MCLayoutFile::Read(m_layoutFilePath)) {
        if (layout->normal)
            LoadLayout(*layout->normal);
        m_keptLayout = layout->fullScreen;
    }
    UpdateMenuBar();

    // Idle time: a cine mode lasts only while the cine tool runs. The command states do not poll:
    // they follow the commands, the active document's signals and the menus about to show.
    auto* idle = new QTimer(this);
    idle->setObjectName(QStringLiteral("idleTimer"));
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, [this] { m_app.AppState().OnIdle(); });
    idle->start();
    UpdateCommandStates();
}

CMainFrame::~CMainFrame()
{
    // The child windows go while the frame is whole.
    const auto windows = m_childDocuments;
    m_childDocuments.clear();
    for (const auto& [window, document] : windows) {
        m_mdi->removeSubWindow(window);
        delete window;
    }
    if (::GetMainFrame() == this)
        SetMainFrame(nullptr);
}

QMdiSubWindow* CMainFrame::AddChildWindow(COrlinDICOMDoc* document)
{
    QMdiSubWindow* window = CreateChildFrame(document);
    m_childDocuments[window] = document;
    window->installEventFilter(this);
    m_mdi->addSubWindow(window);
    window->showMaximized();
    m_mdi->setActiveSubWindow(window);
    // The new window takes the focus even while another window is active (a dialog that just
    // closed): when the main window is active again it gives the focus back to the widget that had
    // it last, and that widget's window would come to the front.
    QWidget* focus = window->focusWidget() ? window->focusWidget() : window->widget();
    (focus ? focus : window)->setFocus(Qt::OtherFocusReason);
    return window;
}

bool CMainFrame::CloseChild(QMdiSubWindow* window)
{
    const auto it = m_childDocuments.find(window);
    if (it != m_childDocuments.end() && it->second) {
        // The document goes with its window, at once.
        m_app.CloseDocument(it->second);
        return true;
    }
    return window->close();
}

void CMainFrame::RemoveChildWindow(COrlinDICOMDoc* document)
{
    QMdiSubWindow* window = ChildWindowOf(document);
    if (window == nullptr)
        return;
    // As in an MDI frame, the active window that goes maximised hands that state to the window
    // active before it: a window that opened and closed again (a series with nothing to show)
    // leaves the others as they were.
    const bool handOver = window == m_mdi->currentSubWindow() && window->isMaximized();
    // Read before the window goes: the area activates a window of its own choice as it removes
    // the active one, and that one would then count as active last.
    QMdiSubWindow* before = nullptr;
    const QList<QMdiSubWindow*> history = m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = history.rbegin(); it != history.rend() && before == nullptr; ++it)
        if (*it != window)
            before = *it;
    m_childDocuments.erase(window);
    m_mdi->removeSubWindow(window);
    delete window;
    if (handOver && before != nullptr) {
        before->showMaximized();
        m_mdi->setActiveSubWindow(before);
    }
}

QMdiSubWindow* CMainFrame::ChildWindowOf(const COrlinDICOMDoc* document) const
{
    for (const auto& [window, owner] : m_childDocuments)
        if (owner == document)
            return window;
    return nullptr;
}

IChildFrame* CMainFrame::ActiveChildFrame() const
{
    return ChildFrameOf(m_mdi->currentSubWindow());
}

std::vector<QMdiSubWindow*> CMainFrame::ChildWindowsFromActive() const
{
    // From the active child down the stacking order.
    const QList<QMdiSubWindow*> stack = m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
    std::vector<QMdiSubWindow*> windows(stack.rbegin(), stack.rend());
    return windows;
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* window)
{
    IChildFrame* child = ChildFrameOf(window);
    COrlinDICOMDoc* document = child ? child->GetDocument() : nullptr;
    if (window == nullptr)
        return;
    OnActiveDocumentChanged(document);
    UpdateMenuBar();
    if (child && child->ViewTarget())
        child->ViewTarget()->OnCommand(cmd::kResetTool);
}

COrlinDICOMDoc* CMainFrame::GetActiveDocument() const
{
    if (!isVisible())
        return nullptr;
    IChildFrame* child = ActiveChildFrame();
    return child ? child->GetDocument() : nullptr;
}

int CMainFrame::GetScreenColorDepth() const
{
    const QScreen* screen = this->screen();
    return screen ? screen->depth() : 24;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    // Opened once the drop has returned: the desktop waits on the drop, and an open may take long
    // or ask in a box.
    if (!paths.isEmpty())
        QTimer::singleShot(0, this, [this, paths] { m_app.OpenFiles(paths); });
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    const auto closable = [](const auto& child) { return !child.second || !child.second->IsLoading(); };
    for (auto it = std::find_if(m_childDocuments.begin(), m_childDocuments.end(), closable);
         it != m_childDocuments.end(); it = std::find_if(m_childDocuments.begin(), m_childDocuments.end(), closable))
        CloseChild(it->first);
    if (!m_childDocuments.empty()) {
        // A document still loading closes when its load has returned; the window follows it.
        for (const auto& child : m_childDocuments)
            m_app.CloseDocument(child.second);
        m_closeWhenLoaded = true;
        event->ignore();
        return;
    }
    event->accept();
}
