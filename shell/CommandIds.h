#pragma once

// Command ids of the menus, toolbars and panes. Every QAction carries its id (data and the
// object name "cmd<id>"), so any command can be triggered by its number.
namespace cmd
{
enum : int
{
    // Files and the application
    kFileOpen = 57601,
    kFileClose = 57602,
    kFilePrint = 57607,
    kFilePrintPreview = 57609,
    kFilePrintDirect = 57608,
    kFilePrintSetup = 57606,
    kSystemInfo = 32982,
    kRecentFile = 57616,
    kAppAbout = 57664,
    kAppExit = 57665,
    kOpenDicomdir = 33061,
    kOpenFromClipboard = 31118,
    kSyncFrameCombos = 31113,
    kResetTool = 31101,

    // Edit
    kUndo = 57643,
    kRedo = 57644,
    kCopyImage = 57634,
    kCopyAnnotatedImage = 33350,
    kViewFileHeader = 32808,
    kFileInfo = 32807,
    kRevert = 32775,

    // Display switches
    kToggleOverlayText = 32800,
    kToggleAnnotations = 33738,
    kToggleMeasurements = 32801,

    // Tools
    kToolPan = 32952,
    kToolLevelWindow = 32953,
    kToolDistance = 32970,
    kToolAngle = 32971,
    kToolText = 32967,
    kToolArrow = 32968,
    kToolMoveAnnotation = 32969,
    kToolEraseAnnotation = 32955,
    kToolZoom = 33067,
    kToolZoomInOut = 32976,
    kToolZoomWindow = 32977,
    kToolDynamicZoom = 32978,

    // Zoom policy
    kPolicyNone = 33052,
    kPolicyFitAlways = 33053,
    kPolicyEnlargeToFit = 33054,
    kPolicyShrinkToFit = 33055,
    kPolicyKeepZoom = 33057,

    // Zoom toolbar
    kApplyZoomToAll = 33576,
    kZoomCombo = 32987,
    kActualSize = 32806,
    kFitOnScreen = 32832,
    kFitWidth = 33070,
    kFitHeight = 33071,

    // Rotate toolbar
    kRotateLeft = 32855,
    kRotateRight = 32856,
    kFlipHorizontal = 32859,
    kFlipVertical = 32860,

    // DICOMDIR toolbar
    kViewDicomdir = 33484,
    kFirstPatient = 33485,
    kLastSeries = 33496,

    // Frames toolbar
    kFirstFrame = 32848,
    kPreviousFrame = 32846,
    kNextFrame = 32847,
    kLastFrame = 32849,
    kFrameCombo = 33026,
    kFullScreenFrameCombo = 33577,

    // Cine toolbar
    kCinePlay = 32835,
    kCineReverse = 32836,
    kCineLoop = 32837,
    kCineSweep = 32838,
    kCineFastForward = 32839,
    kCineRewind = 33690,
    kCineOptions = 32809,

    // Panes
    kPaneThumbnails = 659,
    kPaneDocuments = 651,
    kPaneDocumentList = 697,
    kPaneDicomdir = 652,
    kPaneColorScheme = 657,
    kPaneLevelWindow = 653,
    kPaneAnnotations = 654,
    kPaneNavigation = 649,
    kPaneTilesLayout = 656,

    // Windows
    kWindowList = 33524,
    kMoreWindows = 33562,
    kCloseAll = 32980,
    kCloseOthers = 33517,
    kEditWindow = 33458,
    kTileWindow = 33459,
    kFullScreen = 33460,
    // Keyboard focus from pane to pane (the docking panes and the active child window), in a cycle.
    kNextPane = 57680,
    kPreviousPane = 57681,

    // Rulers, grid and the grey palette key of the child window
    kToggleHorizontalRuler = 32990,
    kToggleVerticalRuler = 32991,
    kToggleRulers = 32804,
    kToggleGrid = 32805,
    kPaletteGrayscaleKey = 33432,

    // Level/window presets and palettes
    kWindowPresets = 33081,
    kWindowPresetFirst = 36000,
    kWindowPresetLast = 36400,
    kApplyPalettesToAll = 33658,
    kApplyWindowToAll = 33514,
    kApplyProcessingToAll = 33365,

    // Options and help
    kGeneralOptions = 32958,
    kCustomize = 35001,
    kHelpFinder = 57667,
    kHelp = 57670,
    kContextHelp = 57669,
    kDefaultHelp = 57671,
};
} // namespace cmd
