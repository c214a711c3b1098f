#include "shell/ui/CMainFrame.h"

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

namespace
{
// The display palettes, by their command ids.
const std::pair<int, const char*> kPalettes[] = {
    {ProcCmd::kPaletteGrayscale, "Grayscale"}, {ProcCmd::kPaletteBlackbody, "Blackbody"},
    {ProcCmd::kPaletteBlackbody + 1, "Cardiac"}, {ProcCmd::kPaletteBlackbody + 2, "Fiveramp"},
    {ProcCmd::kPaletteBlackbody + 3, "Flow"}, {ProcCmd::kPaletteBlackbody + 4, "Fusion16"},
    {ProcCmd::kPaletteBlackbody + 5, "GE_Color"}, {ProcCmd::kPaletteBlackbody + 6, "GrayRain"},
    {ProcCmd::kPaletteHotiron, "Hotiron"}, {ProcCmd::kPaletteHotiron + 1, "NIH"},
    {ProcCmd::kPaletteSpectrum, "Spectrum"}, {ProcCmd::kPaletteSlope, "Slope"},
};

constexpr int kIconSide = COrlinDICOMDoc::kThumbnailSide;

struct PaneInfo
{
    int id;
    const char* title;
    const char* commandText;
};

// In creation order.
constexpr PaneInfo kPanes[] = {
    {cmd::kPaneThumbnails, "Thumbnails", "&Thumbnails"},
    {cmd::kPaneDocuments, "Documents", "&Documents"},
    {cmd::kPaneDocumentList, "Document List", "Doc&uments List"},
    {cmd::kPaneDicomdir, "DICOMDIR", "D&ICOMDIR"},
    {cmd::kPaneAnnotations, "Annotations", "&Font"},
    {cmd::kPaneLevelWindow, "Level-Window", "&Level Window"},
    {cmd::kPaneTilesLayout, "Tiles Layout", "Til&es Layout"},
    {cmd::kPaneColorScheme, "Color Scheme", "&Color Scheme"},
    {cmd::kPaneNavigation, "Navigation", "&Navigation"},
};

// Commands whose dialog or window is not part of the program yet: the command-bar customisation.
const std::set<int> kUnavailable = {
    cmd::kCustomize,
};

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

QString PlainText(QString text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text = text.left(tab);
    return text.remove(QLatin1Char('&'));
}

// The thumbnail of a document's first frame; a grey placeholder when it has no image, so that
// the icons stay in line with the list.
QIcon DocumentIcon(COrlinDICOMDoc* document)
{
    QImage picture(kIconSide, kIconSide, QImage::Format_RGB32);
    picture.fill(QColor(64, 64, 64));
    if (document && document->GetSeries().GetFrameCount() > 0) {
        MCFrameState* state = document->GetSeries().GetFrameStateAt(0);
        const MCImage* image = state && state->GetLayer() ? state->GetLayer()->GetImage() : nullptr;
        const CDicomHeader* header = document->GetSeries().IsDicom() ? document->GetCurrentFileHeader() : nullptr;
        if (image)
            MakeThumbnailBitmap(header, image, picture, kIconSide);
    }
    return QIcon(QPixmap::fromImage(picture));
}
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
    setWindowTitle(QStringLiteral("Orlinview"));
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

    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreatePanes();

    // The layout file is only read; without it the bars and panes stay as made above.
    if (const std::optional<MCLayoutFile> layout = MCLayoutFile::Read(m_layoutFilePath)) {
        if (layout->normal)
            LoadLayout(*layout->normal);
        m_keptLayout = layout->fullScreen;
    }
    UpdateMenuBar();

    auto* idle = new QTimer(this);
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, [this] {
        // Idle time: a cine mode lasts only while the cine tool runs.
        m_app.AppState().OnIdle();
        UpdateCommandStates();
    });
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

QAction* CMainFrame::MakeAction(int id, const QString& text, bool checkable)
{
    // The key after a tab is shown by the menu from the action's shortcuts, so that a key rebound
    // in config02.xml is shown as it is.
    auto* action = new QAction(text.left(text.indexOf(QLatin1Char('\t'))), this);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    action->setData(id);
    action->setCheckable(checkable);
    action->setIconText(PlainText(text));
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    m_actions[id] = action;
    return action;
}

QAction* CMainFrame::Action(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateActions()
{
    MakeAction(cmd::kFileOpen, QStringLiteral("&Open File...\tCtrl+O"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    MakeAction(cmd::kOpenDicomdir, QStringLiteral("Open &DICOMDIR..."));
    MakeAction(cmd::kFileClose, QStringLiteral("&Close"));
    MakeAction(cmd::kFilePrint, QStringLiteral("&Print...\tCtrl+P"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    MakeAction(cmd::kFilePrintPreview, QStringLiteral("Print Pre&view"));
    MakeAction(cmd::kFilePrintDirect, QStringLiteral("Print &Direct"));
    MakeAction(cmd::kFilePrintSetup, QStringLiteral("P&rint Setup..."));
    MakeAction(cmd::kAppExit, QStringLiteral("E&xit"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    MakeAction(cmd::kUndo, QStringLiteral("&Undo\tCtrl+Z"))
        ->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Z")), QKeySequence(QStringLiteral("Alt+Backspace"))});
    MakeAction(cmd::kRedo, QStringLiteral("&Redo\tCtrl+Y"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Y")));
    MakeAction(cmd::kRevert, QStringLiteral("Re&vert"));
    MakeAction(cmd::kCopyImage, QStringLiteral("&Copy Image"));
    MakeAction(cmd::kCopyAnnotatedImage, QStringLiteral("Copy &Annotated Image"));
    MakeAction(cmd::kViewFileHeader, QStringLiteral("View File &Header...\tCtrl+H"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    MakeAction(MCAppCommands::kCmdEmptyClipboard, QStringLiteral("Empty Clip&board"));
    MakeAction(cmd::kFileInfo, QStringLiteral("File &Info..."));
    MakeAction(cmd::kToggleOverlayText, QStringLiteral("Toggle &Annotations"), true)
        ->setStatusTip(QStringLiteral("Show or hide image annotations"));
    MakeAction(cmd::kToggleAnnotations, QStringLiteral("Show Annotation &Objects"), true);
    MakeAction(cmd::kToggleMeasurements, QStringLiteral("Toggle &Measurements"), true)
        ->setStatusTip(QStringLiteral("Show or hide image measurements"));
    MakeAction(cmd::kToolPan, QStringLiteral("&Pan Hand"), true);
    MakeAction(cmd::kToolLevelWindow, QStringLiteral("&Level-Window"), true);
    MakeAction(cmd::kToolZoomInOut, QStringLiteral("&Zoom In/Out"), true);
    MakeAction(cmd::kToolZoomWindow, QStringLiteral("Zoom &Window"), true);
    MakeAction(cmd::kToolDynamicZoom, QStringLiteral("&Dynamic Zoom"), true);
    MakeAction(cmd::kToolZoom, QStringLiteral("Zoo&m Tool"), true);
    MakeAction(cmd::kToolDistance, QStringLiteral("Measure Dista&nce"), true);
    MakeAction(cmd::kToolAngle, QStringLiteral("Meas&ure Angle"), true);
    MakeAction(cmd::kToolText, QStringLiteral("Annotation &Text"), true);
    MakeAction(cmd::kToolArrow, QStringLiteral("Annotation &Arrow"), true);
    MakeAction(cmd::kToolEraseAnnotation, QStringLiteral("&Erase Annotation"), true);
    MakeAction(cmd::kToolMoveAnnotation, QStringLiteral("&Move Annotation"), true);
    MakeAction(cmd::kPolicyNone, QStringLiteral("&No Zoom Policy"), true);
    MakeAction(cmd::kPolicyFitAlways, QStringLiteral("&Fit Always"), true);
    MakeAction(cmd::kPolicyEnlargeToFit, QStringLiteral("&Enlarge To Fit"), true);
    MakeAction(cmd::kPolicyShrinkToFit, QStringLiteral("&Shrink To Fit"), true);
    MakeAction(cmd::kPolicyKeepZoom, QStringLiteral("&Keep Zoom"), true);
    MakeAction(cmd::kApplyZoomToAll, QStringLiteral("Apply Zoom To &All"), true);
    MakeAction(cmd::kActualSize, QStringLiteral("A&ctual Size"))->setShortcut(QKeySequence(Qt::Key_F10));
    MakeAction(cmd::kFitOnScreen, QStringLiteral("&Fit on Screen"))->setShortcut(QKeySequence(Qt::Key_F9));
    MakeAction(cmd::kFitWidth, QStringLiteral("Fit &Width"));
    MakeAction(cmd::kFitHeight, QStringLiteral("Fit &Height"));
    MakeAction(cmd::kRotateLeft, QStringLiteral("Rotate &Left"));
    MakeAction(cmd::kRotateRight, QStringLiteral("Rotate &Right"));
    MakeAction(cmd::kFlipHorizontal, QStringLiteral("Flip &Horizontal"));
    MakeAction(cmd::kFlipVertical, QStringLiteral("Flip &Vertical"));
    // Image processing: the commands that need a parameter dialog stay disabled until it exists.
    static const std::pair<int, const char*> kProcessing[] = {
        {ProcCmd::kRotate180, "Rotate &180"},
        {ProcCmd::kBlur, "&Blur"}, {ProcCmd::kBlurMore, "Blur &More"},
        {ProcCmd::kGaussianBlur, "&Gaussian Blur"}, {ProcCmd::kSmoothing, "&Smoothing..."},
        {ProcCmd::kLocalAveraging, "&Local Averaging..."},
        {ProcCmd::kSharpen, "S&harpen"}, {ProcCmd::kSharpenMore, "Sharpen M&ore"},
        {ProcCmd::kUnsharpMask, "&Unsharp Mask..."}, {ProcCmd::kFixedMask, "&Fixed Mask"},
        {ProcCmd::kSimpleMask, "User &Mask..."},
        {ProcCmd::kMinMask, "M&inimum..."}, {ProcCmd::kMedianMask, "Me&dian..."},
        {ProcCmd::kMaxMask, "Ma&ximum..."}, {ProcCmd::kDustAndScratches, "Dust and Scratc&hes..."},
        {ProcCmd::kLaplacianEdges, "&Laplacian"}, {ProcCmd::kPrewittEdges, "&Prewitt"},
        {ProcCmd::kSobelEdges, "&Sobel"}, {ProcCmd::kKirschEdges, "&Kirsch"},
        {ProcCmd::kLaplacianOfGaussian, "Laplacian of &Gaussian"},
        {ProcCmd::kLaplacianEnhance, "Laplacian &Enhance"}, {ProcCmd::kPrewittEnhance, "Prewitt E&nhance"},
        {ProcCmd::kSobelEnhance, "Sobel En&hance"}, {ProcCmd::kKirschEnhance, "Kirsch Enh&ance"},
        {ProcCmd::kEdgeEnhance, "Edge Enhance..."},
        {ProcCmd::kInvert, "&Invert"}, {ProcCmd::kEqualize, "&Equalize"},
        {ProcCmd::kEqualizePerChannel, "Equalize Per &Channel"}, {ProcCmd::kAutoLevels, "Auto &Levels"},
        {ProcCmd::kAutoContrast, "Auto &Contrast"}, {ProcCmd::kBrightnessContrast, "&Brightness/Contrast..."},
        {ProcCmd::kConvertToGray, "Convert to &Grey"}, {ProcCmd::kConvertToRgb, "Convert to &RGB"},
    };
    for (const auto& [id, text] : kProcessing)
        MakeAction(id, QString::fromLatin1(text));
    for (const auto& [id, text] : kPalettes)
        MakeAction(id, QString::fromLatin1(text), true);
    MakeAction(cmd::kViewDicomdir, QStringLiteral("View DICOMDIR or Folder Contents"));
    const char* dicomdirSteps[] = {"First", "Previous", "Next", "Last"};
    const char* dicomdirLevels[] = {"Patient", "Study", "Series"};
    for (int level = 0; level < 3; ++level)
        for (int step = 0; step < 4; ++step)
            MakeAction(cmd::kFirstPatient + level * 4 + step,
                       QStringLiteral("%1 %2").arg(QLatin1String(dicomdirSteps[step]), QLatin1String(dicomdirLevels[level])));
    MakeAction(cmd::kFirstFrame, QStringLiteral("&First Frame"))->setShortcut(QKeySequence(Qt::Key_Home));
    MakeAction(cmd::kPreviousFrame, QStringLiteral("&Previous Frame"))->setShortcut(QKeySequence(Qt::Key_PageUp));
    MakeAction(cmd::kNextFrame, QStringLiteral("&Next Frame"))->setShortcut(QKeySequence(Qt::Key_PageDown));
    MakeAction(cmd::kLastFrame, QStringLiteral("&Last Frame"))->setShortcut(QKeySequence(Qt::Key_End));
    MakeAction(cmd::kCinePlay, QStringLiteral("&Play"));
    MakeAction(cmd::kCineReverse, QStringLiteral("&Reverse"));
    MakeAction(cmd::kCineLoop, QStringLiteral("Play &Loop"));
    MakeAction(cmd::kCineSweep, QStringLiteral("Play &Sweep"));
    MakeAction(cmd::kCineFastForward, QStringLiteral("Play &Fast Forward"));
    MakeAction(cmd::kCineRewind, QStringLiteral("Re&wind"));
    MakeAction(cmd::kCineOptions, QStringLiteral("Cine &Options..."));
    for (const PaneInfo& pane : kPanes)
        MakeAction(pane.id, QString::fromLatin1(pane.commandText));
    MakeAction(cmd::kWindowList, QStringLiteral("Window List..."));
    MakeAction(cmd::kMoreWindows, QStringLiteral("More Windows..."));
    MakeAction(cmd::kCloseAll, QStringLiteral("Close all open windows"));
    MakeAction(cmd::kCloseOthers, QStringLiteral("Close all other windows"));
    MakeAction(cmd::kEditWindow, QStringLiteral("&Edit Window"), true)->setShortcut(QKeySequence(Qt::Key_F2));
    MakeAction(cmd::kTileWindow, QStringLiteral("&Tile Window"), true)->setShortcut(QKeySequence(Qt::Key_F3));
    MakeAction(cmd::kFullScreen, QStringLiteral("&Full Screen"), true)->setShortcut(QKeySequence(Qt::Key_F4));
    MakeAction(cmd::kNextPane, QStringLiteral("Ne&xt Pane"))->setShortcut(QKeySequence(Qt::Key_F6));
    MakeAction(cmd::kPreviousPane, QStringLiteral("Pre&vious Pane"))->setShortcut(QKeySequence(QStringLiteral("Shift+F6")));
    // The child window's rulers and grid (greyed in tile mode) and its key for the grey palette.
    MakeAction(cmd::kToggleHorizontalRuler, QStringLiteral("&Horizontal Ruler"), true);
    MakeAction(cmd::kToggleVerticalRuler, QStringLiteral("&Vertical Ruler"), true);
    MakeAction(cmd::kToggleRulers, QStringLiteral("&Rulers"), true)->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    MakeAction(cmd::kToggleGrid, QStringLiteral("&Grid"), true)->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+G")));
    MakeAction(cmd::kPaletteGrayscaleKey, QStringLiteral("Grayscale Palette"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    MakeAction(cmd::kWindowPresets, QStringLiteral("Level-&Window Presets..."));
    MakeAction(cmd::kApplyPalettesToAll, QStringLiteral("Apply palettes to all"), true);
    MakeAction(cmd::kGeneralOptions, QStringLiteral("&General Options..."));
    MakeAction(cmd::kCustomize, QStringLiteral("&Customize..."));
    MakeAction(cmd::kHelpFinder, QStringLiteral("&Help Topics"))->setShortcut(QKeySequence(Qt::Key_F1));
    MakeAction(cmd::kContextHelp, QStringLiteral("&Context Help"))->setShortcut(QKeySequence(QStringLiteral("Shift+F1")));
    MakeAction(cmd::kAppAbout, QStringLiteral("&About Orlinview..."));
    MakeAction(cmd::kSystemInfo, QStringLiteral("&System Info..."));
    MakeAction(MCAppCommands::kCmdContactAuthor, QStringLiteral("Contact the &Author"));
    MakeAction(MCAppCommands::kCmdWebSite, QStringLiteral("&Web Site"));
    MakeAction(MCAppCommands::kCmdCalculator, QStringLiteral("C&alculator"));
    MakeAction(MCAppCommands::kCmdDefaultAnnotations, QStringLiteral("&Default Annotations..."));
    // Commands without a menu entry still reach their handlers through these actions.
    MakeAction(cmd::kOpenFromClipboard, QStringLiteral("Open From Clipboard"));
    MakeAction(cmd::kSyncFrameCombos, QStringLiteral("Synchronise Frame Combos"));
    for (auto& [id, action] : m_actions)
        addAction(action);
}

void CMainFrame::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    const auto menu = [&](const QString& title, std::initializer_list<int> ids, bool documentOnly) {
        QMenu* m = bar->addMenu(title);
        for (int id : ids) {
            if (id == 0)
                m->addSeparator();
            else
                m->addAction(Action(id));
        }
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
        if (documentOnly)
            m_documentMenus.push_back(m);
        return m;
    };
    QMenu* file = menu(QStringLiteral("&File"), {cmd::kFileOpen, cmd::kOpenDicomdir, cmd::kFileClose, 0,
                                                 cmd::kFilePrint, cmd::kFilePrintDirect, cmd::kFilePrintPreview,
                                                 cmd::kFilePrintSetup, 0}, false);
    m_recentMenu = file->addMenu(QStringLiteral("Recent &Files"));
    m_recentMenu->setObjectName(QStringLiteral("recentFiles"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentFiles);
    file->addSeparator();
    file->addAction(Action(cmd::kAppExit));
    menu(QStringLiteral("&Edit"), {cmd::kUndo, cmd::kRedo, cmd::kRevert, 0, cmd::kCopyImage, cmd::kCopyAnnotatedImage,
                                   MCAppCommands::kCmdEmptyClipboard, 0, cmd::kViewFileHeader, cmd::kFileInfo}, true);
    QMenu* view = menu(QStringLiteral("&View"), {cmd::kToggleOverlayText, cmd::kToggleAnnotations,
                                                 cmd::kToggleMeasurements, 0, cmd::kEditWindow, cmd::kTileWindow,
                                                 cmd::kFullScreen, 0, cmd::kToggleRulers, cmd::kToggleHorizontalRuler,
                                                 cmd::kToggleVerticalRuler, cmd::kToggleGrid, 0}, false);
    QMenu* policy = view->addMenu(QStringLiteral("Zoom &Policy"));
    for (int id : {cmd::kPolicyNone, cmd::kPolicyFitAlways, cmd::kPolicyEnlargeToFit, cmd::kPolicyShrinkToFit,
                   cmd::kPolicyKeepZoom})
        policy->addAction(Action(id));
    QMenu* panes = view->addMenu(QStringLiteral("P&anes"));
    for (const PaneInfo& pane : kPanes)
        panes->addAction(Action(pane.id));
    menu(QStringLiteral("&Tools"), {cmd::kToolPan, cmd::kToolLevelWindow, 0, cmd::kToolZoomInOut, cmd::kToolZoomWindow,
                                    cmd::kToolDynamicZoom, 0, cmd::kToolDistance, cmd::kToolAngle, cmd::kToolText,
                                    cmd::kToolArrow, cmd::kToolEraseAnnotation, cmd::kToolMoveAnnotation, 0,
                                    MCAppCommands::kCmdCalculator}, false);
    menu(QStringLiteral("&Image"), {cmd::kApplyZoomToAll, cmd::kActualSize, cmd::kFitOnScreen, cmd::kFitWidth,
                                    cmd::kFitHeight, 0, cmd::kRotateLeft, cmd::kRotateRight, cmd::kFlipHorizontal,
                                    cmd::kFlipVertical, 0, cmd::kWindowPresets, cmd::kApplyPalettesToAll}, true);
    QMenu* process = menu(QStringLiteral("&Process"), {ProcCmd::kRotate180, 0}, true);
    const auto sub = [&](const QString& title, std::initializer_list<int> ids) {
        QMenu* m = process->addMenu(title);
        for (int id : ids)
            m->addAction(Action(id));
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    };
    sub(QStringLiteral("&Blur and Sharpen"),
        {ProcCmd::kBlur, ProcCmd::kBlurMore, ProcCmd::kGaussianBlur, ProcCmd::kSmoothing, ProcCmd::kLocalAveraging,
         ProcCmd::kSharpen, ProcCmd::kSharpenMore, ProcCmd::kUnsharpMask, ProcCmd::kFixedMask, ProcCmd::kSimpleMask});
    sub(QStringLiteral("&Rank Filters"),
        {ProcCmd::kMinMask, ProcCmd::kMedianMask, ProcCmd::kMaxMask, ProcCmd::kDustAndScratches});
    sub(QStringLiteral("&Edges"),
        {ProcCmd::kLaplacianEdges, ProcCmd::kPrewittEdges, ProcCmd::kSobelEdges, ProcCmd::kKirschEdges,
         ProcCmd::kLaplacianOfGaussian, ProcCmd::kLaplacianEnhance, ProcCmd::kPrewittEnhance,
         ProcCmd::kSobelEnhance, ProcCmd::kKirschEnhance, ProcCmd::kEdgeEnhance});
    sub(QStringLiteral("&Histogram and Colour"),
        {ProcCmd::kInvert, ProcCmd::kEqualize, ProcCmd::kEqualizePerChannel, ProcCmd::kAutoLevels,
         ProcCmd::kAutoContrast, ProcCmd::kBrightnessContrast, ProcCmd::kConvertToGray, ProcCmd::kConvertToRgb});
    QMenu* palettes = process->addMenu(QStringLiteral("&Palettes"));
    for (const auto& [id, text] : kPalettes)
        palettes->addAction(Action(id));
    connect(palettes, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    menu(QStringLiteral("F&rames"), {cmd::kFirstFrame, cmd::kPreviousFrame, cmd::kNextFrame, cmd::kLastFrame, 0,
                                     cmd::kCinePlay, cmd::kCineReverse, cmd::kCineLoop, cmd::kCineSweep,
                                     cmd::kCineFastForward, cmd::kCineRewind, cmd::kCineOptions}, true);
    menu(QStringLiteral("&Window"), {cmd::kWindowList, cmd::kMoreWindows, 0, cmd::kCloseAll, cmd::kCloseOthers, 0,
                                     cmd::kNextPane, cmd::kPreviousPane}, false);
    menu(QStringLiteral("&Options"), {cmd::kGeneralOptions, MCAppCommands::kCmdDefaultAnnotations, cmd::kCustomize},
         false);
    menu(QStringLiteral("&Help"), {cmd::kHelpFinder, cmd::kContextHelp, 0, cmd::kSystemInfo,
                                   MCAppCommands::kCmdContactAuthor, MCAppCommands::kCmdWebSite, 0, cmd::kAppAbout},
         false);
}

void CMainFrame::FillRecentFiles()
{
    for (QMenu* menu : {m_recentMenu, m_openFileMenu}) {
        if (menu == nullptr)
            continue;
        menu->clear();
        const QStringList files = m_app.RecentFiles();
        for (int i = 0; i < files.size(); ++i) {
            QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
            entry->setObjectName(QStringLiteral("cmd%1").arg(cmd::kRecentFile + i));
            entry->setData(cmd::kRecentFile + i);
            const int id = cmd::kRecentFile + i;
            connect(entry, &QAction::triggered, this, [this, id] { Execute(id); });
        }
        if (files.isEmpty())
            menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
    }
}

void CMainFrame::CreateToolBars()
{
    const auto bar = [&](int resource, const QString& name, std::initializer_list<int> ids, bool newRow) {
        if (newRow)
            addToolBarBreak(Qt::TopToolBarArea);
        QToolBar* toolBar = addToolBar(name);
        toolBar->setObjectName(QStringLiteral("toolbar%1").arg(resource));
        toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        for (int id : ids) {
            if (id == 0)
                toolBar->addSeparator();
            else if (id == cmd::kZoomCombo || id == cmd::kFrameCombo || id == cmd::kFullScreenFrameCombo) {
                auto* combo = new QComboBox(toolBar);
                combo->setObjectName(QStringLiteral("cmd%1").arg(id));
                combo->setFixedWidth(id == cmd::kZoomCombo ? 96 : 60);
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
        m_toolBars[resource] = toolBar;
        return toolBar;
    };
    bar(128, QStringLiteral("Main"), {cmd::kFileOpen, cmd::kOpenDicomdir, cmd::kFilePrint, cmd::kFilePrintPreview,
                                      cmd::kFileClose, cmd::kAppAbout, 0, cmd::kEditWindow, cmd::kTileWindow,
                                      cmd::kFullScreen, 0, cmd::kUndo, cmd::kRedo, cmd::kCopyImage,
                                      cmd::kCopyAnnotatedImage, cmd::kViewFileHeader, cmd::kToggleOverlayText,
                                      cmd::kToggleAnnotations, cmd::kToggleMeasurements}, false);
    QToolBar* tools = bar(294, QStringLiteral("Tools"),
                          {cmd::kToolPan, cmd::kToolLevelWindow, cmd::kToolZoomInOut, cmd::kToolZoomWindow,
                           cmd::kToolDynamicZoom, cmd::kToolDistance, cmd::kToolAngle, cmd::kToolText,
                           cmd::kToolArrow, cmd::kToolEraseAnnotation, cmd::kToolMoveAnnotation}, false);
    // The level/window tool's split button: the presets drop-down.
    if (auto* button = qobject_cast<QToolButton*>(tools->widgetForAction(Action(cmd::kToolLevelWindow)))) {
        m_presetMenu = new QMenu(button);
        m_presetMenu->setObjectName(QStringLiteral("commandBarPresets"));
        button->setMenu(m_presetMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        m_presetControl = new CControlLevelWindow(m_presetMenu, [this] { return GetActiveDocument(); }, this);
        connect(m_presetControl, &CControlLevelWindow::presetApplied, this, [this] { UpdateCommandStates(); });
    }
    bar(147, QStringLiteral("Zoom"), {cmd::kApplyZoomToAll, cmd::kZoomCombo, cmd::kActualSize, cmd::kFitOnScreen,
                                      cmd::kFitWidth, cmd::kFitHeight}, false);
    bar(570, QStringLiteral("Rotate"), {cmd::kRotateLeft, cmd::kRotateRight, cmd::kFlipHorizontal, cmd::kFlipVertical}, false);
    bar(579, QStringLiteral("DICOMDIR"), {cmd::kViewDicomdir, 0, 33485, 33486, 33487, 33488, 0, 33489, 33490, 33491,
                                          33492, 0, 33493, 33494, 33495, 33496}, true);
    bar(238, QStringLiteral("Frames"), {cmd::kFirstFrame, cmd::kPreviousFrame, cmd::kFrameCombo, cmd::kNextFrame,
                                        cmd::kLastFrame}, false);
    bar(230, QStringLiteral("Cine"), {cmd::kCinePlay, cmd::kCineReverse, cmd::kCineLoop, cmd::kCineSweep,
                                      cmd::kCineFastForward, cmd::kCineRewind, cmd::kCineOptions}, false);
    bar(663, QStringLiteral("Panes"), {cmd::kPaneThumbnails, cmd::kPaneDocuments, cmd::kPaneDocumentList,
                                       cmd::kPaneDicomdir, cmd::kPaneColorScheme, cmd::kPaneLevelWindow,
                                       cmd::kPaneAnnotations, cmd::kPaneNavigation, cmd::kPaneTilesLayout}, false);
    QToolBar* full = bar(668, QStringLiteral("Full Screen"),
                         {cmd::kFullScreen, 0, cmd::kToolPan, cmd::kToolLevelWindow, 0, cmd::kFirstFrame,
                          cmd::kPreviousFrame, cmd::kFullScreenFrameCombo, cmd::kNextFrame, cmd::kLastFrame, 0,
                          cmd::kApplyZoomToAll, cmd::kActualSize, cmd::kFitOnScreen, cmd::kFitWidth, cmd::kFitHeight},
                         false);
    full->hide();

    m_zoomCombo->addItems(m_zoomState.entries);
    m_zoomCombo->setCurrentIndex(m_zoomState.selected);
    connect(m_zoomCombo, &QComboBox::activated, this, &CMainFrame::OnZoomComboSelect);
    connect(m_frameCombo, &QComboBox::activated, this, &CMainFrame::OnFrameComboSelect);
    connect(m_fsFrameCombo, &QComboBox::activated, this, &CMainFrame::OnFrameComboSelect);
}

void CMainFrame::CreatePanes()
{
    const auto make = [&](const PaneInfo& info) {
        auto* dock = new QDockWidget(QString::fromLatin1(info.title), this);
        dock->setObjectName(QStringLiteral("pane%1").arg(info.id));
        const int id = info.id;
        // The pane's window is made the first time the pane is shown.
        connect(dock, &QDockWidget::visibilityChanged, this, [this, id](bool visible) {
            if (visible)
                MakePaneWindow(id);
        });
        // A floating pane is a window of its own: its editors' keys are checked there.
        dock->installEventFilter(this);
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
    d[cmd::kPaneThumbnails]->raise();
    d[cmd::kPaneTilesLayout]->raise();
}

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
            m_thumbnails = list;
            connect(list, &QListWidget::itemClicked, this, &CMainFrame::OnThumbnailClick);
            UpdateDocumentLists();
            if (active)
                FillThumbnails(active);
        } else {
            m_documents = list;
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
        connect(m_levelWindow, &MCLevelWindowPane::mainFrameCommand, this, [this](int command) { Execute(command); });
        m_levelWindow->SetDocument(active);
        return;
    }
    case cmd::kPaneColorScheme: {
        m_colorScheme = new MCColorSchemePane(dock);
        m_colorScheme->openDocuments = [this] {
            QList<COrlinDICOMDoc*> documents;
            for (COrlinDICOMDoc* document : m_app.Documents())
                documents << document;
            return documents;
        };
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
        tiles->SetApplyGrid([this](std::uint32_t rows, std::uint32_t columns, std::uint32_t span) {
            for (QMdiSubWindow* window : m_mdi->subWindowList())
                if (auto* child = qobject_cast<CChildFrame*>(window))
                    child->ApplyTileGrid(rows, columns, span);
        });
        tiles->SetShowAllImages([this] {
            if (auto* child = qobject_cast<CChildFrame*>(m_mdi->activeSubWindow())) {
                child->SetTileMode();
                child->SelectViewTileLayout(2);
            }
        });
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

QDockWidget* CMainFrame::Pane(int id) const
{
    const auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second;
}

QWidget* CMainFrame::PaneWindow(int id) const
{
    QDockWidget* dock = Pane(id);
    return dock ? dock->widget() : nullptr;
}

// ---- Layout and full screen ----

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

void CMainFrame::LoadLayout(const MCLayoutSection& section)
{
    if (section.hasCommandBars)
        restoreState(section.commandBars);
    if (section.hasShortcuts)
        ApplyShortcuts(section.shortcuts);
    if (section.hasDockingPane)
        restoreState(section.dockingPane);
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

void CMainFrame::UpdateMenuBar()
{
    const bool document = GetActiveDocument() != nullptr;
    for (QMenu* menu : m_documentMenus)
        menu->menuAction()->setVisible(document);
}

// ---- Commands ----

bool CMainFrame::Execute(int id)
{
    const bool handled = m_router.Execute(id);
    UpdateCommandStates();
    return handled;
}

void CMainFrame::UpdateCommandStates()
{
    for (auto& [id, action] : m_actions) {
        const MCCommandState state = m_router.Update(id);
        action->setEnabled(state.enabled);
        if (action->isCheckable())
            action->setChecked(state.checked);
    }
    const bool frames = GetActiveDocument() && GetActiveDocument()->GetSeries().GetFrameCount() > 1;
    m_frameCombo->setEnabled(frames);
    m_fsFrameCombo->setEnabled(frames);
    m_zoomCombo->setEnabled(GetActiveDocument() != nullptr);
}

bool CMainFrame::OnCommand(int id)
{
    for (const PaneInfo& pane : kPanes) {
        if (pane.id == id) {
            OnShowPane(id);
            return true;
        }
    }
    if (id >= cmd::kWindowPresetFirst && id < cmd::kWindowPresetLast)
        return OnWindowPresetCommand(id);
    if (IsAppCommand(id))
        return m_app.AppCommands().OnCommand(id);
    switch (id) {
    case cmd::kFileClose:
        if (QMdiSubWindow* window = m_mdi->currentSubWindow())
            CloseChild(window);
        return true;
    case cmd::kFilePrintPreview:
        if (CanPrint(GetActiveDocument()))
            ShowPrintPreview(GetActiveDocument(), this);
        return true;
    case cmd::kFilePrint:
    case cmd::kFilePrintDirect:
        if (CanPrint(GetActiveDocument()))
            PrintDirect(this, GetActiveDocument());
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
    case cmd::kWindowPresets: {
        MCDlgWindowPresets dialog(GetWindowPresets(), windowpresets::DefaultPath(), this);
        dialog.exec();
        return true;
    }
    case cmd::kApplyPalettesToAll:
        GetUserOptions().applyPalettesToAll = !GetUserOptions().applyPalettesToAll;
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
        ShowHelp(0x10000 + id);
        return true;
    case cmd::kFileOpen:
        m_app.OnFileOpen();
        return true;
    case cmd::kRecentFile + 0:
    case cmd::kRecentFile + 1:
    case cmd::kRecentFile + 2:
    case cmd::kRecentFile + 3:
    case cmd::kRecentFile + 4:
    case cmd::kRecentFile + 5:
        m_app.OpenRecentFile(id - cmd::kRecentFile);
        return true;
    case cmd::kOpenDicomdir:
        m_app.OnOpenDicomdir();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnUpdateCommand(int id, MCCommandState& state)
{
    state.enabled = true;
    for (const PaneInfo& pane : kPanes)
        if (pane.id == id)
            return true;
    if (id >= cmd::kWindowPresetFirst && id < cmd::kWindowPresetLast) {
        state.enabled = GetActiveDocument() != nullptr;
        return true;
    }
    if (IsAppCommand(id))
        return m_app.AppCommands().OnUpdateCommand(id, state);
    switch (id) {
    case cmd::kFilePrint:
    case cmd::kFilePrintDirect:
    case cmd::kFilePrintPreview:
        state.enabled = CanPrint(GetActiveDocument());
        return true;
    case cmd::kWindowList:
    case cmd::kMoreWindows:
        state.enabled = !m_mdi->subWindowList().isEmpty();
        return true;
    case cmd::kApplyPalettesToAll:
        state.checked = GetUserOptions().applyPalettesToAll;
        return true;
    case cmd::kFilePrintSetup:
    case cmd::kSystemInfo:
    case cmd::kWindowPresets:
    case cmd::kGeneralOptions:
        return true;
    case cmd::kFileClose:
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
    RunWindowList(
        m_mdi,
        [](QMdiSubWindow* window) {
            IChildFrame* child = ChildFrameOf(window);
            return child ? child->GetDocument() : nullptr;
        },
        this);
}

void CMainFrame::OnOpenFromClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    if (text.isEmpty())
        return;
    clipboard->clear();
    m_app.OpenDocumentFile(text.trimmed());
}

// ---- Child windows ----

QMdiSubWindow* CMainFrame::AddChildWindow(COrlinDICOMDoc* document)
{
    QMdiSubWindow* window = CreateChildFrame(document);
    m_childDocuments[window] = document;
    window->installEventFilter(this);
    m_mdi->addSubWindow(window);
    window->showMaximized();
    m_mdi->setActiveSubWindow(window);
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
    m_childDocuments.erase(window);
    m_mdi->removeSubWindow(window);
    delete window;
}

bool CMainFrame::OnShortcutOverride(const QKeyEvent* key)
{
    if (FocusedEditorTakesKey(key))
        return true;
    // A disabled action lets its keys pass unseen: the states are made current before the
    // shortcut is looked up, so a key pressed right after a change finds its command.
    const QKeySequence pressed(key->keyCombination());
    for (const auto& [id, action] : m_actions) {
        if (action->shortcuts().contains(pressed)) {
            UpdateCommandStates();
            break;
        }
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

// ---- Notifications ----

void CMainFrame::BindDocumentPanes(COrlinDICOMDoc* document)
{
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
    if (m_panes.count(cmd::kPaneAnnotations) && PaneWindow(cmd::kPaneAnnotations))
        m_annotationsDocument = document;
    BindDocumentPanes(document);
    FillThumbnails(document);
    if (!m_listActivationGuard)
        UpdateDocumentLists();
    if (document) {
        SetDicomDir(&document->GetSeries().GetDicomDir(), false);
        const IChildFrame* child = ActiveChildFrame();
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

bool CMainFrame::HasAnnotationsPane() const
{
    return PaneWindow(cmd::kPaneAnnotations) != nullptr;
}

void CMainFrame::ShowZoom(double zoom)
{
    m_zoomState.ShowZoom(zoom);
    if (m_navigation)
        m_navigation->SetZoom(zoom);
    const QSignalBlocker blocker(m_zoomCombo);
    m_zoomCombo->clear();
    m_zoomCombo->addItems(m_zoomState.entries);
    m_zoomCombo->setCurrentIndex(m_zoomState.selected);
}

void CMainFrame::StoreKeptZoom()
{
    m_keptZoom = 1.0;
    if (GetActiveDocument())
        if (const IChildFrame* child = ActiveChildFrame())
            m_keptZoom = child->GetCurrentZoom();
}

void CMainFrame::OnToolChanged()
{
    UpdateCommandStates();
    const int tool = m_app.AppState().toolMode;
    QDockWidget* annotations = Pane(cmd::kPaneAnnotations);
    // An open pane becomes the visible tab of its group; a closed one stays closed.
    if (tool >= 13 && tool <= 19 && tool != kToolCineRunning && annotations && annotations->toggleViewAction()->isChecked()) {
        annotations->show();
        annotations->raise();
    }
    if (IChildFrame* child = ActiveChildFrame())
        if (ICommandTarget* view = child->ViewTarget())
            view->OnCommand(cmd::kResetTool);
    setFocus();
}

void CMainFrame::RefillFrameCombos()
{
    COrlinDICOMDoc* document = GetActiveDocument();
    const int frames = document ? int(document->GetSeries().GetFrameCount()) : 0;
    const MCFrameComboState state =
        MCFrameComboState::Fill(frames, document ? int(document->GetSeries().GetCurrentFrame()) : -1);
    for (QComboBox* combo : {m_frameCombo, m_fsFrameCombo}) {
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(state.entries);
        combo->setCurrentIndex(state.selected);
    }
}

void CMainFrame::SyncFrameCombos()
{
    COrlinDICOMDoc* document = GetActiveDocument();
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
    const QSignalBlocker blocker(m_thumbnails);
    m_thumbnails->clear();
    if (document == nullptr || document->GetSeries().GetFrameCount() == 0)
        return;
    const std::vector<QImage>& pictures = document->GetThumbnails();
    const auto& table = document->GetSeries().GetFrameTable();
    int n = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i].present)
            continue;
        auto* item = new QListWidgetItem(ThumbnailText(int(i)), m_thumbnails);
        if (size_t(n) < pictures.size())
            item->setIcon(QIcon(QPixmap::fromImage(pictures[size_t(n)])));
        ++n;
    }
}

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
            QStringList columns{QString::number(i + 1)};
            const CDicomHeader* header = document ? document->GetSeries().GetSeriesHeader() : nullptr;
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

void CMainFrame::OnDocumentReverted(COrlinDICOMDoc* document)
{
    if (document)
        SetDicomDir(&document->GetSeries().GetDicomDir(), false);
    UpdateDocumentLists();
    OnActiveDocumentChanged(document);
}

void CMainFrame::OnDocumentClosed()
{
    if (GetActiveDocument() != nullptr) {
        UpdateDocumentLists();
        return;
    }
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

// ---- Pane interactions ----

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
    const int index = m_thumbnails->currentRow();
    COrlinDICOMDoc* document = GetActiveDocument();
    if (index >= 0 && document)
        GoToFrame(document, index);
    setFocus();
}

void CMainFrame::OnFrameComboSelect(int index)
{
    COrlinDICOMDoc* document = GetActiveDocument();
    if (index >= 0 && document && std::uint32_t(index) != document->GetSeries().GetCurrentFrame())
        GoToFrame(document, index);
}

void CMainFrame::OnZoomComboSelect(int index)
{
    const double factor = MCZoomComboState::FactorOfEntry(index);
    IChildFrame* child = GetActiveDocument() ? ActiveChildFrame() : nullptr;
    if (factor > 0.0 && child && child->GetCurrentZoom() != factor)
        child->SetZoom(factor);
}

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
    if (!item || item->level == MCDicomDirItem::kRoot || model == nullptr)
        return;
    if (item->level == MCDicomDirItem::kSeries) {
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
    if (m_dicomdirTree) {
        const QSignalBlocker blocker(m_dicomdirTree);
        m_dicomdirTree->clearSelection();
    }
    setFocus();
}

// ---- Drops and closing ----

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
    for (const QString& path : paths)
        m_app.OpenDocumentFile(path);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    while (!m_childDocuments.empty())
        CloseChild(m_childDocuments.begin()->first);
    event->accept();
}
