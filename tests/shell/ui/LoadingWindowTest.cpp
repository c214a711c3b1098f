// The main window while a multi-frame file loads, through the real main window with its input sent
// to its top-level window: the progress window stays a window of the main window above it for the
// whole load; the frame box follows a running cine;
// a window or palette chosen in the panes for the frames still arriving is refused; File > Close
// and Exit end the load as Cancel does. The frames are held by the decode hook, so nothing here
// depends on how fast the machine is.

#include "common/Patience.h"
#include "common/EventLoop.h"
#include "common/LoadingApp.h"
#include "common/FakeFileChooser.h"
#include "common/MultiFrameFixtures.h"
#include "common/RecordingMessages.h"
#include "common/WindowInput.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCProgressDialog.h"
#include "document/ui/ProgressWindows.h"
#include "imaging/DisplayPalettes.h"
#include "platform/CSettingsStore.h"
#include "shell/CommandIds.h"
#include "shell/PaletteCommands.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCLevelWindowPane.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCDlgNavigation.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kSide = 64;
constexpr int kCineFrames = 200;
constexpr int kFramesFirst = 20;
constexpr int kFramesIn = 40;
constexpr int kFramesLater = 100;
// The side of the frames of the short native cine.
constexpr int kSecondSide = 32;

class LoadingWindow : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cinePath = J2kCine("cine", kCineFrames, kSide);
        ASSERT_FALSE(cinePath.isEmpty());
    }
    // The document of the file opened first (the cine) or second: a document names its file
    // only once it is loaded.
    COrlinDICOMDoc* DocumentOf(const QString& path)
    {
        const std::vector<COrlinDICOMDoc*> documents = app ? app->Documents() : std::vector<COrlinDICOMDoc*>();
        const std::size_t place = path == cinePath ? 0 : 1;
        return place < documents.size() ? documents[place] : nullptr;
    }
    COrlinDICOMView* ActiveView()
    {
        QMdiSubWindow* active = Frame().MdiArea()->activeSubWindow();
        auto* child = qobject_cast<CChildFrame*>(active);
        if (child == nullptr && active != nullptr)
            child = qobject_cast<CChildFrame*>(active->widget());
        return child ? child->GetView() : nullptr;
    }
    QListWidget* Thumbnails() { return qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails)); }
    MCLevelWindowPane* LevelWindow() { return qobject_cast<MCLevelWindowPane*>(Frame().PaneWindow(cmd::kPaneLevelWindow)); }
    bool MainWindowActive() { return QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs); }
    // Input to the main window, as the desktop sends it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(Frame().windowHandle(), key, modifiers); }

    QString cinePath;
};

// What the progress window was at one look during the load.
struct ProgressLook
{
    std::string when;
    bool shown = false;        // visible, its Cancel there and enabled
    bool ofTheMainWindow = false;  // a window of the main window's, kept above it
};
} // namespace

TEST_F(LoadingWindow, TheProgressWindowStaysAboveTheMainWindowForTheWholeLoad)
{
    for (const bool commandLine : {true, false}) {
        SCOPED_TRACE(commandLine ? "command line" : "File > Open");
        // The frames come in three runs: 20, 40, then 100; the others are held while the test looks.
        multiframe::DecodeCounter held(kCineFrames, kFramesFirst);
        std::vector<ProgressLook> looks;
        bool clicked = false;
        bool active = false;
        FailAndLetGoIfNeverReached(held);
        const auto look = [&](const char* when) {
            ProgressLook seen{when};
            MCProgressDialog* progress = ShownProgress();
            seen.shown = progress != nullptr && progress->CancelButton() != nullptr && progress->CancelButton()->isVisible()
                && progress->CancelButton()->isEnabled();
            // A transient window of the main window: the desktop keeps it above that window.
            seen.ofTheMainWindow = progress != nullptr && progress->windowHandle() != nullptr
                && progress->windowHandle()->transientParent() == Frame().windowHandle();
            looks.push_back(seen);
        };
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            COrlinDICOMDoc* document = DocumentOf(cinePath);
            if (document == nullptr || !document->IsLoading())
                return;
            const std::uint32_t in = document->GetSeries().GetFrameCount();
            if (in == std::uint32_t(kFramesFirst) && looks.empty()) {
                // The progress window comes once the load has lasted a while, which a loaded
                // machine may take longer to reach than the first frames in: the load steps on
                // while the others are held, so the look waits for the window's step.
                if (ShownProgress() == nullptr)
                    return;
                look("first frames in");
                held.HoldFrom(kFramesIn);
            } else if (in == std::uint32_t(kFramesIn) && !clicked) {
                clicked = true;
                look("more frames in");
                // The user works in the main window: a click in the view, frames stepped, a click
                // in the Thumbnails pane.
                active = MainWindowActive();
                if (COrlinDICOMView* view = ActiveView())
                    windowinput::Click(view);
                Key(Qt::Key_PageDown);
                Key(Qt::Key_PageDown);
                if (QListWidget* thumbnails = Thumbnails(); thumbnails && thumbnails->count() > 3)
                    windowinput::Click(thumbnails->viewport(),
                                       thumbnails->visualItemRect(thumbnails->item(3)).center());
                QCoreApplication::processEvents();
                look("after clicks in the main window");
                held.HoldFrom(kFramesLater);
            } else if (in == std::uint32_t(kFramesLater) && looks.size() == 3) {
                look("later in the load");
                held.Release();
            }
        });
        if (commandLine) {
            ASSERT_TRUE(Start({cinePath}));
        } else {
            ASSERT_TRUE(Start({}));
            Frame().show();
            Frame().activateWindow();
            ASSERT_TRUE(MainWindowActive());
            chooser.Accept(cinePath);
            Key(Qt::Key_O, Qt::ControlModifier);
        }
        MCImageSeries::SetFramesStepHook({});
        Settle();

        ASSERT_EQ(looks.size(), 4u);
        EXPECT_TRUE(active);
        for (const ProgressLook& seen : looks) {
            EXPECT_TRUE(seen.shown) << seen.when;
            EXPECT_TRUE(seen.ofTheMainWindow) << seen.when;
        }
        COrlinDICOMDoc* document = DocumentOf(cinePath);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetSeries().GetFrameCount(), std::uint32_t(kCineFrames));
        // The frame box grew with the frames in: "1" .. "200", each once, in order.
        QComboBox* box = Frame().FrameCombo(false);
        ASSERT_EQ(box->count(), kCineFrames);
        for (int i = 0; i < box->count(); ++i)
            ASSERT_EQ(box->itemText(i), QString::number(i + 1)) << i;
        EXPECT_EQ(ShownProgress(), nullptr);
        EXPECT_TRUE(messages.shown.empty());
        bound.stop();
        app.reset();
        Settle();
    }
}

TEST_F(LoadingWindow, TheFrameBoxFollowsARunningCine)
{
    const QString path = folder.filePath("nm.dcm");
    ASSERT_TRUE(multiframe::WriteFile(path, multiframe::NativeCine({60, kSecondSide, {}})));
    ASSERT_TRUE(Start({path}));
    Frame().show();
    Frame().activateWindow();
    ASSERT_TRUE(MainWindowActive());
    Settle();
    ASSERT_EQ(app->Documents().size(), 1u);
    COrlinDICOMDoc* document = app->Documents().front();
    ASSERT_FALSE(document->IsLoading());
    // At each step of the cine: the frame drawn, and what each frame box shows then.
    struct Tick
    {
        int drawn;
        int box;
        int fullScreenBox;
        QString text;
    };
    std::vector<Tick> ticks;
    QObject::connect(document, &COrlinDICOMDoc::currentFrameChanged, &Frame(), [&] {
        if (!document->IsCineRunning())
            return;
        QComboBox* box = Frame().FrameCombo(false);
        ticks.push_back(Tick{int(document->GetCurrentFrameIndex()), box->currentIndex(),
                             Frame().FrameCombo(true)->currentIndex(), box->currentText()});
    });
    // Frames > Play Loop from the menu bar, clicked.
    auto* bar = Frame().findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    bool chosen = false;
    for (QAction* title : bar->actions())
        if (QMenu* menu = title->menu())
            for (QAction* item : menu->actions())
                if (!chosen && item->objectName() == QStringLiteral("cmd%1").arg(cmd::kCineLoop))
                    chosen = windowinput::ChooseFromMenu(bar, menu, item);
    ASSERT_TRUE(chosen);
    // Past the last frame, round to the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 70; }, patience::kEventMs)) << ticks.size();
    document->StopCine();
    ASSERT_GE(ticks.size(), 2u);
    int wrong = 0;
    for (const Tick& tick : ticks) {
        if (tick.box == tick.drawn && tick.fullScreenBox == tick.drawn && tick.text == QString::number(tick.drawn + 1))
            continue;
        if (++wrong <= 3)
            ADD_FAILURE() << "frame " << tick.drawn << " drawn, the box shows " << tick.box << " ("
                          << tick.text.toStdString() << "), the full screen box " << tick.fullScreenBox;
    }
    EXPECT_EQ(wrong, 0) << "of " << ticks.size() << " ticks";
}

TEST_F(LoadingWindow, AWindowOrPaletteSetInThePanesWhileFramesArriveIsRefused)
{
    multiframe::DecodeCounter held(kCineFrames, kFramesIn);
    FailAndLetGoIfNeverReached(held);
    ASSERT_TRUE(Start({}));
    Frame().show();
    Frame().activateWindow();
    ASSERT_TRUE(MainWindowActive());
    // The Color Scheme pane shares its place with Tiles Layout: View > Panes brings it up.
    Frame().Execute(cmd::kPaneColorScheme);
    Settle();
    ASSERT_NE(Frame().PaneWindow(cmd::kPaneColorScheme), nullptr);
    ASSERT_NE(LevelWindow(), nullptr);

    struct
    {
        bool acted = false;
        bool loading = false;
        int centreBefore = 0, widthBefore = 0;
        int centreAfter = 0, widthAfter = 0;
        int centreShown = 0;
        bool centreEnabled = false;
        bool paletteEnabled = false;
        int paletteChosen = -1;
        int palette = -1;
    } during;
    constexpr int kTypedCentre = 1500;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* document = DocumentOf(cinePath);
        if (during.acted || document == nullptr || document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
            return;
        during.acted = true;
        during.loading = document->IsLoading();
        during.centreBefore = document->GetWindowCenter();
        during.widthBefore = document->GetWindowWidth();
        if (!MainWindowActive()) {
            held.Release();
            return;
        }
        // The centre typed into the Level-Window pane's box, then Enter.
        auto* centre = LevelWindow()->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
        during.centreEnabled = centre != nullptr && centre->isEnabled();
        if (during.centreEnabled) {
            windowinput::Click(centre);
            windowinput::Key(centre, Qt::Key_A, Qt::ControlModifier);
            windowinput::Type(centre, QString::number(kTypedCentre));
            windowinput::Key(centre, Qt::Key_Return);
            Settle();
            during.centreShown = centre->value();
        }
        during.centreAfter = document->GetWindowCenter();
        during.widthAfter = document->GetWindowWidth();
        // Another palette chosen in the Color Scheme pane's list: the list opens, Down, Return.
        auto* list = Frame().PaneWindow(cmd::kPaneColorScheme)->findChild<QComboBox*>(QStringLiteral("ctl1235"));
        during.paletteEnabled = list != nullptr && list->isEnabled();
        if (during.paletteEnabled) {
            windowinput::Click(list);
            if (QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, patience::kEventMs)) {
                QWidget* popup = QApplication::activePopupWidget();
                QTest::keyClick(popup->windowHandle(), Qt::Key_Down);
                QTest::keyClick(popup->windowHandle(), Qt::Key_Return);
            }
            Settle();
            during.paletteChosen = list->currentIndex();
        }
        during.palette = CurrentPaletteIndex(document);
        held.Release();
    });
    chooser.Accept(cinePath);
    Key(Qt::Key_O, Qt::ControlModifier);
    MCImageSeries::SetFramesStepHook({});
    Settle();

    ASSERT_TRUE(during.acted);
    EXPECT_TRUE(during.loading);
    // The panes took the input...
    ASSERT_TRUE(during.centreEnabled);
    ASSERT_TRUE(during.paletteEnabled);
    EXPECT_NE(during.paletteChosen, GrayscalePaletteIndex);
    ASSERT_NE(during.centreBefore, kTypedCentre);
    // ...and the frames arriving kept their window and palette; the pane shows the window they have.
    EXPECT_EQ(during.centreAfter, during.centreBefore);
    EXPECT_EQ(during.widthAfter, during.widthBefore);
    EXPECT_EQ(during.centreShown, during.centreBefore);
    EXPECT_EQ(during.palette, GrayscalePaletteIndex);

    // The whole file shows its own window and grey, as the pane does.
    COrlinDICOMDoc* document = DocumentOf(cinePath);
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->IsLoading());
    EXPECT_EQ(document->GetSeries().GetFrameCount(), std::uint32_t(kCineFrames));
    EXPECT_EQ(document->GetWindowCenter(), document->GetInitialWindowCenter());
    EXPECT_EQ(CurrentPaletteIndex(document), GrayscalePaletteIndex);
    auto* centre = LevelWindow()->findChild<QSpinBox*>(QStringLiteral("ctl1020"));
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->value(), document->GetWindowCenter());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(LoadingWindow, FileCloseAndExitEndAFileStillLoading)
{
    for (const int command : {int(cmd::kFileClose), int(cmd::kAppExit)}) {
        SCOPED_TRACE(command == cmd::kFileClose ? "File > Close" : "File > Exit");
        multiframe::DecodeCounter held(kCineFrames, kFramesIn);
        FailAndLetGoIfNeverReached(held);
        bool chosen = false;
        bool enabled = false;
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            COrlinDICOMDoc* document = DocumentOf(cinePath);
            if (chosen || document == nullptr || document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
                return;
            chosen = true;
            // The File menu opened by a click on its title, then the command clicked.
            auto* bar = Frame().findChild<QMenuBar*>();
            auto* action = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(command));
            QMenu* file = nullptr;
            for (QAction* title : bar ? bar->actions() : QList<QAction*>())
                if (title->menu() && title->menu()->actions().contains(action))
                    file = title->menu();
            if (MainWindowActive() && file != nullptr) {
                windowinput::Click(bar, bar->actionGeometry(file->menuAction()).center());
                if (QTest::qWaitFor([file] { return file->isVisible(); }, patience::kEventMs)) {
                    enabled = action->isEnabled();
                    windowinput::Click(file, file->actionGeometry(action).center());
                    if (file->isVisible())
                        file->close();
                }
                QCoreApplication::processEvents();
            }
        });
        Start({cinePath});
        // The load returned with the frames still held: only now do they go.
        held.Release();
        MCImageSeries::SetFramesStepHook({});
        Settle();
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(enabled);
        // The load ended as Cancel ends it: no document, no progress window, nothing said, the
        // frames held not all decoded.
        EXPECT_TRUE(app->Documents().empty());
        EXPECT_EQ(ShownProgress(), nullptr);
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(held.MostOnOneThread(kFramesIn), 1);
        // Close leaves the main window; Exit closes it once the load has returned.
        EXPECT_EQ(Frame().isVisible(), command == cmd::kFileClose);
        bound.stop();
        app.reset();
        Settle();
    }
}
