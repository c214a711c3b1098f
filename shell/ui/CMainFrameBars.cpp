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
QString PlainText(QString text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text = text.left(tab);
    return text.remove(QLatin1Char('&'));
}
} // namespace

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
    commandicons::ApplyCommandIcon(action, id);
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
        toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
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

void CMainFrame::LoadLayout(const MCLayoutSection& section)
{
    if (section.hasCommandBars)
        restoreState(section.commandBars);
    if (section.hasShortcuts)
        ApplyShortcuts(section.shortcuts);
    if (section.hasDockingPane)
        restoreState(section.dockingPane);
}

void CMainFrame::UpdateMenuBar()
{
    const bool document = GetActiveDocument() != nullptr;
    for (QMenu* menu : m_documentMenus)
        menu->menuAction()->setVisible(document);
}
