// Every command a user is given is within reach of the real main window: a menu, a command bar,
// a context menu or a key, enabled by its update rule. The exports are run through the File
// menu with input sent to the window, and their files read back with ImageMagick. The command
// states follow the active document's signals and the menus about to show, not a timer.
#include "common/DicomDirFixture.h"
#include "common/EventLoop.h"
#include "common/MainWindowApp.h"
#include "common/FakeFileChooser.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "document/COrlinDICOMDoc.h"
#include "document/ui/MCSaveDialog.h"
#include "platform/CSettingsStore.h"
#include "services/CommandTable.h"
#include "services/MCUserOptions.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "view/ui/MCFolderFrame.h"
#include "view/ui/ViewFixtures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <set>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
// Two RGB frames of 100 x 100 pixels.
const QString kTwoFrames = kTestFiles + QStringLiteral("SC_rgb_rle_2frame.dcm");

enum class On
{
    Yes,
    No,
    Any, // depends on things this test does not fix (a printer, the clipboard, the picture's kind)
};

// Where a user finds a command. Written here by hand, not read from the program's table.
struct Reach
{
    int id;
    const char* where;          // "menu", "bar", "menu bar", "key", "rulers"
    On enabled;                 // with the two-frame picture open at its first frame
    const char* menu = nullptr; // the menu's path where `where` names one: "File", "File/Export", ...
};

// clang-format off
const Reach kReach[] = {
    // File
    {57601, "menu bar", On::Yes, "File"}, {33061, "menu bar", On::Yes, "File"}, {57602, "menu bar", On::Yes, "File"},
    {33531, "menu", On::Yes, "File"}, {32785, "menu", On::Yes, "File/Export"}, {32787, "menu", On::Yes, "File/Export"},
    {57607, "menu bar", On::Any, "File"}, {57608, "menu", On::Any, "File"}, {57609, "menu bar", On::Any, "File"},
    {57606, "menu", On::Yes, "File"}, {57665, "menu", On::Yes, "File"},
    // Edit
    {57643, "menu bar", On::No, "Edit"}, {57644, "menu bar", On::No, "Edit"}, {32775, "menu", On::Yes, "Edit"},
    {57634, "menu bar", On::Yes, "Edit"}, {33350, "menu bar", On::Yes, "Edit"}, {33031, "menu", On::Any, "Edit"},
    {32808, "menu bar", On::Yes, "Edit"}, {32807, "menu", On::Yes, "Edit"},
    // View
    {32800, "menu bar", On::Yes, "View"}, {33738, "menu bar", On::Yes, "View"}, {32801, "menu bar", On::Yes, "View"},
    {33458, "menu bar", On::Yes, "View"}, {33459, "menu bar", On::Yes, "View"}, {33460, "menu bar", On::Yes, "View"},
    {32804, "menu", On::Yes, "View"}, {32990, "menu", On::Yes, "View"}, {32991, "menu", On::Yes, "View"},
    {32805, "menu", On::Yes, "View"}, {33432, "key", On::Any}, {33052, "menu", On::Yes, "View/Zoom Policy"},
    {33053, "menu", On::Yes, "View/Zoom Policy"}, {33054, "menu", On::Yes, "View/Zoom Policy"},
    {33055, "menu", On::Yes, "View/Zoom Policy"}, {33057, "menu", On::Yes, "View/Zoom Policy"},
    {659, "menu bar", On::Yes, "View/Panes"}, {651, "menu bar", On::Yes, "View/Panes"},
    {697, "menu bar", On::Yes, "View/Panes"}, {652, "menu bar", On::Yes, "View/Panes"},
    {657, "menu bar", On::Yes, "View/Panes"}, {653, "menu bar", On::Yes, "View/Panes"},
    {654, "menu bar", On::Yes, "View/Panes"}, {649, "menu bar", On::Yes, "View/Panes"},
    {656, "menu bar", On::Yes, "View/Panes"},
    // Tools
    {32952, "menu bar", On::Yes, "Tools"}, {32953, "menu bar", On::Yes, "Tools"}, {32976, "menu bar", On::Yes, "Tools"},
    {32977, "menu bar", On::Yes, "Tools"}, {32978, "menu bar", On::Yes, "Tools"}, {32970, "menu bar", On::Yes, "Tools"},
    {32971, "menu bar", On::Yes, "Tools"}, {32967, "menu bar", On::Yes, "Tools"}, {32968, "menu bar", On::Yes, "Tools"},
    {32955, "menu bar", On::Yes, "Tools"}, {32969, "menu bar", On::Yes, "Tools"}, {32957, "menu", On::Yes, "Tools"},
    // Image
    {33576, "menu bar", On::Yes, "Image"}, {32830, "menu bar", On::Yes, "Image"}, {32831, "menu bar", On::Yes, "Image"},
    {32806, "menu bar", On::Yes, "Image"}, {32832, "menu bar", On::Yes, "Image"}, {33070, "menu bar", On::Yes, "Image"},
    {33071, "menu bar", On::Yes, "Image"}, {32855, "menu bar", On::Yes, "Image"}, {32856, "menu bar", On::Yes, "Image"},
    {32859, "menu bar", On::Yes, "Image"}, {32860, "menu bar", On::Yes, "Image"}, {33081, "menu", On::Yes, "Image"},
    {33658, "menu", On::Yes, "Image"}, {32810, "menu", On::Yes, "Image"},
    // Process
    {33365, "menu bar", On::Yes, "Process"}, {32857, "menu", On::Any, "Process"},
    {32923, "menu", On::Any, "Process/Blur and Sharpen"}, {32924, "menu", On::Any, "Process/Blur and Sharpen"},
    {33096, "menu", On::Any, "Process/Blur and Sharpen"}, {33073, "menu", On::Any, "Process/Blur and Sharpen"},
    {32926, "menu", On::Any, "Process/Blur and Sharpen"}, {32927, "menu", On::Any, "Process/Blur and Sharpen"},
    {32928, "menu", On::Any, "Process/Blur and Sharpen"}, {32929, "menu", On::Any, "Process/Blur and Sharpen"},
    {33548, "menu", On::Any, "Process/Blur and Sharpen"}, {33098, "menu", On::Any, "Process/Blur and Sharpen"},
    {32919, "menu", On::Any, "Process/Rank Filters"}, {32920, "menu", On::Any, "Process/Rank Filters"},
    {32921, "menu", On::Any, "Process/Rank Filters"}, {33074, "menu", On::Any, "Process/Rank Filters"},
    {32930, "menu", On::Any, "Process/Edges"}, {32931, "menu", On::Any, "Process/Edges"},
    {32932, "menu", On::Any, "Process/Edges"}, {32933, "menu", On::Any, "Process/Edges"},
    {33097, "menu", On::Any, "Process/Edges"}, {33075, "menu", On::Any, "Process/Edges"},
    {33076, "menu", On::Any, "Process/Edges"}, {33077, "menu", On::Any, "Process/Edges"},
    {33078, "menu", On::Any, "Process/Edges"}, {33079, "menu", On::Any, "Process/Edges"},
    {33037, "menu", On::Any, "Process/Histogram and Colour"}, {33035, "menu", On::Any, "Process/Histogram and Colour"},
    {33036, "menu", On::Any, "Process/Histogram and Colour"}, {33039, "menu", On::Any, "Process/Histogram and Colour"},
    {33099, "menu", On::Any, "Process/Histogram and Colour"}, {33040, "menu", On::Any, "Process/Histogram and Colour"},
    {32869, "menu", On::Any, "Process/Histogram and Colour"}, {32870, "menu", On::Any, "Process/Histogram and Colour"},
    {32877, "menu", On::Any, "Process/Palettes"}, {32878, "menu", On::Any, "Process/Palettes"},
    {32879, "menu", On::Any, "Process/Palettes"}, {32880, "menu", On::Any, "Process/Palettes"},
    {32881, "menu", On::Any, "Process/Palettes"}, {32882, "menu", On::Any, "Process/Palettes"},
    {32883, "menu", On::Any, "Process/Palettes"}, {32884, "menu", On::Any, "Process/Palettes"},
    {32885, "menu", On::Any, "Process/Palettes"}, {32886, "menu", On::Any, "Process/Palettes"},
    {32887, "menu", On::Any, "Process/Palettes"}, {33619, "menu", On::Any, "Process/Palettes"},
    // DICOMDIR bar: a picture opened from a file has no directory to walk
    {33484, "bar", On::Any}, {33485, "bar", On::No}, {33486, "bar", On::No}, {33487, "bar", On::No},
    {33488, "bar", On::No}, {33489, "bar", On::No}, {33490, "bar", On::No}, {33491, "bar", On::No},
    {33492, "bar", On::No}, {33493, "bar", On::No}, {33494, "bar", On::No}, {33495, "bar", On::No},
    {33496, "bar", On::No},
    // Frames and cine, at the first of two frames
    {32848, "menu bar", On::No, "Frames"}, {32846, "menu bar", On::No, "Frames"},
    {32847, "menu bar", On::Yes, "Frames"}, {32849, "menu bar", On::Yes, "Frames"},
    {32835, "menu bar", On::Any, "Frames"}, {32836, "menu bar", On::Any, "Frames"},
    {32837, "menu bar", On::Any, "Frames"}, {32838, "menu bar", On::Any, "Frames"},
    {32839, "menu bar", On::Any, "Frames"}, {33690, "menu bar", On::Any, "Frames"},
    {32809, "menu bar", On::Any, "Frames"},
    // Window, options, help
    {33524, "menu", On::Yes, "Window"}, {33562, "menu", On::Yes, "Window"}, {32980, "menu", On::Yes, "Window"},
    {33517, "menu", On::Yes, "Window"}, {57680, "menu", On::Yes, "Window"}, {57681, "menu", On::Yes, "Window"},
    {32958, "menu", On::Yes, "Options"}, {33373, "menu", On::Yes, "Options"}, {35001, "menu", On::Any, "Options"},
    {57667, "menu", On::Yes, "Help"}, {57669, "menu", On::Yes, "Help"}, {32982, "menu", On::Yes, "Help"},
    {32983, "menu", On::Yes, "Help"}, {32984, "menu", On::Yes, "Help"}, {57664, "menu bar", On::Yes, "Help"},
    // The rulers' units menu; the picture is no ultrasound image
    {33355, "rulers", On::Yes}, {33347, "rulers", On::Yes}, {33348, "rulers", On::Yes}, {33689, "rulers", On::No},
};
// clang-format on

// Keys a user is told of, by command.
const std::pair<int, const char*> kKeys[] = {
    {57601, "Ctrl+O"}, {57607, "Ctrl+P"}, {57643, "Ctrl+Z"}, {57644, "Ctrl+Y"}, {32808, "Ctrl+H"},
    {32830, "Ctrl++"}, {32831, "Ctrl+-"}, {32806, "F10"}, {32832, "F9"}, {32848, "Home"},
    {32846, "PgUp"}, {32847, "PgDown"}, {32849, "End"}, {33458, "F2"}, {33459, "F3"}, {33460, "F4"},
    {57680, "F6"}, {32804, "Ctrl+R"}, {33432, "Ctrl+G"}, {57667, "F1"},
};

// Prompts: the status tip, then the tool tip.
const std::tuple<int, const char*, const char*> kPrompts[] = {
    {32785, "Convert all frames to jpeg files", "Export to jpeg file(s)"},
    {32787, "Convert all frames to Bitmap files", "Export to Bitmap file(s)"},
    {33531, "Save the active frame as image file", "Save As Image"},
    {32810, "Adjust pixel spacing and slice thickness", "Pixel spacing and slice thickness"},
    {57634, "Copy the image and put it on the Clipboard", "Copy Image"},
};

void CollectMenu(const QMenu* menu, std::set<const QAction*>& actions)
{
    for (const QAction* action : menu->actions()) {
        actions.insert(action);
        if (action->menu())
            CollectMenu(action->menu(), actions);
    }
}

// "identify" of ImageMagick: format, width and height of a picture file.
QString Identify(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    if (!process.waitForFinished(patience::kProcessMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "identify " << path.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// pydicom's Columns and Rows of a file, as "width height".
QString PydicomSize(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, pydicom\nd = pydicom.dcmread(sys.argv[1])\nprint(d.Columns, d.Rows)"),
                   path});
    if (!process.waitForFinished(patience::kProcessMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "pydicom " << path.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class CommandReach : public MainWindowApp
{
protected:
    void SetUp() override
    {
        MainWindowApp::SetUp();
        if (HasFatalFailure())
            return;
        Frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame(), patience::kEventMs));
    }
    COrlinDICOMDoc* Open(const QString& path)
    {
        COrlinDICOMDoc* document = app->OpenDocumentFile(path);
        Settle();
        return document;
    }
    QMenu* TopMenu(const QString& title)
    {
        for (QAction* action : Frame().menuBar()->actions())
            if (action->menu() && commands::PlainText(action->text()) == title)
                return action->menu();
        return nullptr;
    }
    // The menu of the menu bar, or the submenu, at a path of plain titles ("File/Export").
    QMenu* MenuAt(const QString& path)
    {
        const QStringList titles = path.split(QLatin1Char('/'));
        QMenu* menu = TopMenu(titles.front());
        for (qsizetype i = 1; menu && i < titles.size(); ++i) {
            QAction* entry = SubmenuEntry(menu, titles[i]);
            menu = entry ? entry->menu() : nullptr;
        }
        return menu;
    }
    // A click on a menu of the menu bar, sent to the main window.
    void ClickMenuBar(QMenu* menu)
    {
        QMenuBar* bar = Frame().menuBar();
        const QPoint at = bar->mapTo(&Frame(), bar->actionGeometry(menu->menuAction()).center());
        QTest::mouseClick(Frame().windowHandle(), Qt::LeftButton, {}, at);
    }
    // A click on an entry of an open menu, sent to the menu's own window.
    static void ClickEntry(QMenu* menu, QAction* entry)
    {
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }
    static QAction* Entry(QMenu* menu, int id)
    {
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("cmd%1").arg(id))
                return action;
        return nullptr;
    }
    static QAction* SubmenuEntry(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions())
            if (action->menu() && commands::PlainText(action->text()) == title)
                return action;
        return nullptr;
    }

    // The entries of the rulers' context menu, opened with a right click on the horizontal ruler
    // sent to the main window: object name -> enabled.
    void RulerMenu(std::map<QString, bool>& entries)
    {
        auto* ruler = Frame().MdiArea()->currentSubWindow()->findChild<MCFolderFrame*>();
        ASSERT_NE(ruler, nullptr);
        if (ruler->GetHorizontalRulerRect().isEmpty()) {
            Frame().Execute(cmd::kToggleRulers);
            Settle();
        }
        ASSERT_FALSE(ruler->GetHorizontalRulerRect().isEmpty());
        const QPoint at = ruler->mapTo(&Frame(), ruler->GetHorizontalRulerRect().center());
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (popup == nullptr)
                return;
            for (QAction* action : popup->actions())
                if (!action->isSeparator())
                    entries[action->objectName()] = action->isEnabled();
            seen = true;
            popup->close();
        });
        poll.start();
        QTest::mouseClick(Frame().windowHandle(), Qt::RightButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, patience::kEventMs));
    }

    FakeFileChooser chooser;
};
} // namespace

TEST_F(CommandReach, EveryCommandAUserIsGivenIsWithinReachAndEnabledByItsRule)
{
    ASSERT_NE(Open(kTwoFrames), nullptr);
    ASSERT_EQ(Frame().GetActiveDocument()->GetSeries().GetFrameCount(), 2u);
    Frame().UpdateCommandStates();

    std::set<const QAction*> onBars;
    for (const QToolBar* bar : Frame().findChildren<QToolBar*>())
        if (bar->parentWidget() == &Frame())
            for (const QAction* action : bar->actions())
                onBars.insert(action);
    std::map<QString, bool> rulers;
    ASSERT_NO_FATAL_FAILURE(RulerMenu(rulers));

    for (const Reach& r : kReach) {
        SCOPED_TRACE(r.id);
        const QString where = QString::fromLatin1(r.where);
        bool enabled = false;
        if (where == QLatin1String("rulers")) {
            const auto it = rulers.find(QStringLiteral("cmd%1").arg(r.id));
            ASSERT_NE(it, rulers.end()) << "not in the rulers' menu";
            enabled = it->second;
        } else {
            const QAction* action = Frame().Action(r.id);
            ASSERT_NE(action, nullptr) << "no action";
            EXPECT_EQ(action->data().toInt(), r.id);
            if (where.contains(QLatin1String("menu"))) {
                ASSERT_NE(r.menu, nullptr) << "the row names no menu";
                const QMenu* menu = MenuAt(QString::fromLatin1(r.menu));
                ASSERT_NE(menu, nullptr) << "no menu " << r.menu;
                EXPECT_TRUE(menu->actions().contains(action)) << "not in the menu " << r.menu;
            }
            if (where.contains(QLatin1String("bar"))) {
                EXPECT_TRUE(onBars.count(action)) << "not on a command bar";
            }
            if (where == QLatin1String("key")) {
                EXPECT_FALSE(action->shortcuts().isEmpty()) << "no key";
            }
            // A hidden menu of the menu bar (documents only) still counts: a document is open.
            enabled = action->isEnabled();
        }
        if (r.enabled != On::Any) {
            EXPECT_EQ(enabled, r.enabled == On::Yes);
        }
    }
    for (const auto& [id, keys] : kKeys) {
        SCOPED_TRACE(id);
        const QAction* action = Frame().Action(id);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->shortcuts().contains(QKeySequence(QString::fromLatin1(keys), QKeySequence::PortableText)));
    }
    for (const auto& [id, status, tip] : kPrompts) {
        SCOPED_TRACE(id);
        const QAction* action = Frame().Action(id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->statusTip(), QString::fromUtf8(status));
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(tip));
    }
}

TEST_F(CommandReach, UpdateRulesOfTheNewEntries)
{
    // One frame: "apply processing to all" is greyed and ticked.
    ASSERT_NE(Open(kTestFiles + QStringLiteral("CT_small.dcm")), nullptr);
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(cmd::kApplyProcessingToAll)->isEnabled());
    EXPECT_TRUE(Frame().Action(cmd::kApplyProcessingToAll)->isChecked());
    EXPECT_TRUE(Frame().Action(cmd::kPixelSpacing)->isEnabled());

    // Two frames: the switch, off unless the user turned it on, turns on and off from its entry in
    // the Process menu; the tick the menu shows when it opens again follows. (A click ticks a
    // checkable entry by itself: only the states the menu takes as it opens tell the rule.)
    COrlinDICOMDoc* two = Open(kTwoFrames);
    ASSERT_NE(two, nullptr);
    ASSERT_FALSE(two->GetApplyProcessingToAll());
    QAction* apply = Frame().Action(cmd::kApplyProcessingToAll);
    QMenu* process = TopMenu(QStringLiteral("Process"));
    ASSERT_NE(process, nullptr);
    const auto openProcess = [&] {
        ClickMenuBar(process);
        ASSERT_TRUE(QTest::qWaitFor([&] { return process->isVisible(); }, patience::kEventMs));
    };
    ASSERT_NO_FATAL_FAILURE(openProcess());
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_FALSE(apply->isChecked());
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "turned on" : "turned off");
        ClickEntry(process, apply);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !process->isVisible(); }, patience::kEventMs));
        Settle();
        EXPECT_EQ(two->GetApplyProcessingToAll(), on);
        EXPECT_EQ(GetUserOptions().applyProcessingToAll, on);
        // A wrong tick (no command): the menu's refresh as it opens has to put it right.
        apply->setChecked(!on);
        ASSERT_NO_FATAL_FAILURE(openProcess());
        EXPECT_EQ(apply->isChecked(), on);
    }
    process->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !process->isVisible(); }, patience::kEventMs));

    // An ultrasound image with a file is calibrated by its regions: no pixel spacing, and the
    // region units are offered.
    ASSERT_TRUE(viewfix::WriteUltrasoundFile(folder.filePath(QStringLiteral("us.dcm"))));
    ASSERT_NE(Open(folder.filePath(QStringLiteral("us.dcm"))), nullptr);
    Frame().UpdateCommandStates();
    EXPECT_FALSE(Frame().Action(cmd::kPixelSpacing)->isEnabled());
    std::map<QString, bool> rulers;
    ASSERT_NO_FATAL_FAILURE(RulerMenu(rulers));
    ASSERT_TRUE(rulers.count(QStringLiteral("cmd%1").arg(cmd::kUnitsRegion)));
    EXPECT_TRUE(rulers.at(QStringLiteral("cmd%1").arg(cmd::kUnitsRegion)));
    EXPECT_FALSE(rulers.at(QStringLiteral("cmd%1").arg(cmd::kUnitsMillimetres)));
}

TEST_F(CommandReach, EveryIdAHandlerAnswersHasARowAndAnEntry)
{
    ASSERT_NE(Open(kTwoFrames), nullptr);
    int answered = 0;
    for (int id = 1; id < 65536; ++id) {
        if (!Frame().Router().Answers(id))
            continue;
        ++answered;
        const MCCommandInfo* row = commands::Find(id);
        ASSERT_NE(row, nullptr) << id << " is answered but has no row";
        EXPECT_TRUE(!row->places.isEmpty() || !row->noEntryReason.isEmpty()) << id << " has no entry and no reason";
    }
    EXPECT_GT(answered, 150);
    // The rows of the menus and bars are what the window shows.
    std::set<const QAction*> shown;
    for (QAction* top : Frame().menuBar()->actions())
        if (top->menu())
            CollectMenu(top->menu(), shown);
    for (const QToolBar* bar : Frame().findChildren<QToolBar*>())
        for (const QAction* action : bar->actions())
            shown.insert(action);
    for (const MCCommandInfo& row : commands::Table())
        for (const QString& place : row.places) {
            const QString where = place.left(place.indexOf(QLatin1Char('@')));
            const bool mainWindow = where.startsWith(QLatin1String("bar")) ||
                std::any_of(commands::Menus().begin(), commands::Menus().end(),
                            [&](const MCMenuInfo& m) { return m.path == where && where != QLatin1String("File/Recent Files"); });
            if (!mainWindow || row.id == cmd::kZoomCombo || row.id == cmd::kFrameCombo || row.id == cmd::kFullScreenFrameCombo)
                continue;
            const QAction* action = Frame().Action(row.id);
            EXPECT_TRUE(action && shown.count(action)) << row.id << " at " << place.toStdString();
        }
}

TEST_F(CommandReach, ExportsThroughTheFileMenuWriteOnePictureAFrame)
{
    ASSERT_NE(Open(kTwoFrames), nullptr);
    const QStringList size = PydicomSize(kTwoFrames).split(QLatin1Char(' '));
    ASSERT_EQ(size.size(), 2);
    QDir out(folder.filePath(QStringLiteral("out")));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));

    QMenu* file = TopMenu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    QAction* exportEntry = SubmenuEntry(file, QStringLiteral("Export"));
    ASSERT_NE(exportEntry, nullptr);
    QMenu* exportMenu = exportEntry->menu();
    const auto exportThrough = [&](int id) {
        ClickMenuBar(file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, patience::kEventMs));
        ClickEntry(file, exportEntry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exportMenu->isVisible(); }, patience::kEventMs));
        QAction* entry = Entry(exportMenu, id);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());
        ClickEntry(exportMenu, entry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); }, patience::kEventMs));
        Settle();
    };

    // Bitmaps: the chooser is answered with a name; each frame gets its numbered file.
    chooser.Accept(out.filePath(QStringLiteral("frames.bmp")));
    exportThrough(cmd::kExportBmp);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].id, cmd::kExportBmp);
    for (const char* name : {"frames_0001.bmp", "frames_0002.bmp"})
        // ImageMagick names the Windows bitmap of version 3 "BMP3".
        EXPECT_EQ(Identify(out.filePath(QString::fromLatin1(name))), QStringLiteral("BMP3 %1 %2").arg(size[0], size[1])) << name;

    // JPEG: the save dialog with its quality group is answered like a user would.
    modal::OnNext([&](QDialog* dialog) {
        auto* save = qobject_cast<MCSaveDialog*>(dialog);
        if (save == nullptr) {
            dialog->reject();
            return;
        }
        save->FileDialog()->selectFile(out.filePath(QStringLiteral("shots.jpg")));
        static_cast<QDialog*>(save->FileDialog())->accept();
    });
    exportThrough(cmd::kExportJpeg);
    for (const char* name : {"shots_0001.jpg", "shots_0002.jpg"})
        EXPECT_EQ(Identify(out.filePath(QString::fromLatin1(name))), QStringLiteral("JPEG %1 %2").arg(size[0], size[1])) << name;

    // Save As Image: one PNG of the current frame, from the File menu.
    modal::OnNext([&](QDialog* dialog) {
        auto* save = qobject_cast<MCSaveDialog*>(dialog);
        if (save == nullptr) {
            dialog->reject();
            return;
        }
        save->FileDialog()->selectFile(out.filePath(QStringLiteral("one.png")));
        static_cast<QDialog*>(save->FileDialog())->accept();
    });
    ClickMenuBar(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, patience::kEventMs));
    QAction* saveAs = Entry(file, cmd::kSaveAsImage);
    ASSERT_NE(saveAs, nullptr);
    ClickEntry(file, saveAs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out.filePath(QStringLiteral("one.png"))); }, patience::kEventMs));
    EXPECT_EQ(Identify(out.filePath(QStringLiteral("one.png"))), QStringLiteral("PNG %1 %2").arg(size[0], size[1]));
    EXPECT_EQ(out.entryList(QDir::Files).size(), 5);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CommandReach, StatesFollowTheDocumentsSignalsAndTheMenusAboutToShow)
{
    COrlinDICOMDoc* document = Open(kTwoFrames);
    ASSERT_NE(document, nullptr);
    Frame().UpdateCommandStates();
    QAction* first = Frame().Action(cmd::kFirstFrame);
    QAction* last = Frame().Action(cmd::kLastFrame);
    ASSERT_FALSE(first->isEnabled());
    ASSERT_TRUE(last->isEnabled());

    // The frame moves without a command (as a thumbnail click or the wheel moves it): the states
    // follow as soon as the events are handled, without waiting for any timer.
    document->GoToFrame(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(last->isEnabled());

    // A state nothing announced is put right when its menu is about to show.
    QAction* revert = Frame().Action(cmd::kRevert);
    ASSERT_TRUE(revert->isEnabled());
    revert->setEnabled(false);
    QMenu* edit = TopMenu(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    ClickMenuBar(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isVisible(); }, patience::kEventMs));
    EXPECT_TRUE(revert->isEnabled());
    edit->close();
}

// The entries read as the menu tables have them, mnemonic included, when a user opens their menu
// from the menu bar.
TEST_F(CommandReach, MenuEntriesReadAsTheTablesGiveThem)
{
    ASSERT_NE(Open(kTwoFrames), nullptr);
    const struct
    {
        const char* menu;
        std::vector<std::pair<int, const char*>> entries;
    } menus[] = {
        {"File", {{57609, "Print Previe&w..."}}},
        {"Edit", {{33031, "E&mpty Clipboard"}}},
        {"View",
         {{32804, "Toggle Rulers"}, {32990, "Toggle Horizontal Ruler"}, {32991, "Toggle Vertical Ruler"},
          {32805, "Toggle Grid"}}},
        {"Tools", {{32957, "&Calculator..."}}},
        {"Window", {{33524, "Window List"}, {33562, "More Windows"}}},
        {"Options", {{33373, "Default A&nnotations..."}}},
        {"Help", {{32983, "&Contact Author..."}, {32984, "Author's &Web Site..."}, {57664, "&About..."}}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        QMenu* menu = TopMenu(QString::fromLatin1(m.menu));
        ASSERT_NE(menu, nullptr);
        ClickMenuBar(menu);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, patience::kEventMs));
        for (const auto& [id, text] : m.entries) {
            const QAction* entry = Entry(menu, id);
            ASSERT_NE(entry, nullptr) << id;
            EXPECT_EQ(entry->text().toStdString(), text) << id;
        }
        menu->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, patience::kEventMs));
    }
}
