// The user's input while a file loads, through the real main window: until the load lets input
// through, the progress window holds the other windows' input back; from then on the keys and
// clicks reach the window the user is in (a click in the Thumbnails pane steps the frames, Ctrl+Q
// acts as File > Exit) while the progress window stays where it came, shown, above the window it
// came over. No second file opens during a load, by any route, and the user is told so. Under a
// real X server with a window manager (openbox) the desktop's own view is checked: the transient
// link, the stacking, which window has the keys and where the progress window stands. The frames
// are held by the decode hook, so nothing here depends on how fast the machine is.

#include "common/EventLoop.h"
#include "common/LoadingApp.h"
#include "common/FakeFileChooser.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "common/WindowInput.h"
#include "common/XvfbServer.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCDlgWaitCancel.h"
#include "document/ui/MCProgressDialog.h"
#include "document/ui/ProgressWindows.h"
#include "platform/CSettingsStore.h"
#include "shell/CommandIds.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// On X11 Qt's desktop integration talks to D-Bus, whose library keeps a buffer it never frees;
// fontconfig keeps its caches. Neither is ours to report.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace
{
constexpr int kSide = 64;
constexpr int kFrames = 200;
constexpr int kFramesIn = 40;
constexpr int kClickedFrame = 3;

class LoadInput : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cinePath = J2kCine("cine", kFrames, kSide);
        ASSERT_FALSE(cinePath.isEmpty());
    }
    COrlinDICOMDoc* FirstDocument()
    {
        const std::vector<COrlinDICOMDoc*> documents = app ? app->Documents() : std::vector<COrlinDICOMDoc*>();
        return documents.empty() ? nullptr : documents.front();
    }
    QListWidget* Thumbnails() { return qobject_cast<QListWidget*>(Frame().PaneWindow(cmd::kPaneThumbnails)); }
    // Where item `frame` of the Thumbnails pane stands in its list, in the list's viewport.
    std::optional<QPoint> ThumbnailAt(int frame)
    {
        QListWidget* list = Thumbnails();
        if (list == nullptr || list->count() <= frame || !list->isVisible())
            return std::nullopt;
        const QRect place = list->visualItemRect(list->item(frame));
        if (!list->viewport()->rect().contains(place.center()))
            return std::nullopt;
        return place.center();
    }
    bool MainWindowActive() { return QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs); }

    QString cinePath;
};
} // namespace

// A progress window that lets input through stays shown (never hidden and shown again, which the
// desktop takes for a new window: placed anew, given the keys) and from then on holds nothing back.
TEST(ProgressWindowInput, InputGoesThroughWithoutTheWindowGoingAway)
{
    QLineEdit other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, patience::kEventMs));

    MCDlgWaitCancel progress;
    // Every hide and show of the progress window, counted from its first show.
    struct Counter : QObject
    {
        int hides = 0, shows = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            hides += event->type() == QEvent::Hide;
            shows += event->type() == QEvent::Show;
            return false;
        }
    } counter;
    progress.installEventFilter(&counter);
    progress.Create();
    ASSERT_TRUE(progress.IsShown());
    EXPECT_TRUE(progress.HoldsInput());
    const QPoint at = progress.pos();
    const QWindow* above = progress.windowHandle()->transientParent();

    // Held: typed keys and a click to the other window go nowhere, the loop handling them whole.
    QApplication::setActiveWindow(&other);
    QTest::keyClick(other.windowHandle(), Qt::Key_A);
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    progress.PumpWaitingMessages();
    EXPECT_EQ(other.text(), QString());

    progress.LetInputThrough();
    EXPECT_FALSE(progress.HoldsInput());
    QApplication::setActiveWindow(&other);
    QTest::keyClick(other.windowHandle(), Qt::Key_B);
    progress.PumpWaitingMessages();
    EXPECT_EQ(other.text(), QStringLiteral("b"));
    // The window went nowhere meanwhile.
    EXPECT_TRUE(progress.IsShown());
    EXPECT_EQ(counter.hides, 0);
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(progress.pos(), at);
    EXPECT_EQ(progress.windowHandle()->transientParent(), above);
    // Its own Cancel still works.
    QPushButton* cancel = progress.CancelButton();
    QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {}, cancel->mapTo(&progress, cancel->rect().center()));
    EXPECT_TRUE(progress.IsCancelled());
    progress.Destroy();
}

// A click in the Thumbnails pane made while the load runs, handled by the load's own pump as the
// desktop's events are, moves to that frame before the load returns.
TEST_F(LoadInput, AClickInTheThumbnailsPaneDuringTheLoadStepsTheFrame)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this; the X run clicks with xdotool";
    multiframe::DecodeCounter held(kFrames, kFramesIn);
    FailAndLetGoIfNeverReached(held);
    bool clicked = false;
    bool steppedWhileLoading = false;
    std::uint32_t before = 0;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* document = FirstDocument();
        if (document == nullptr || document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
            return;
        if (!clicked) {
            clicked = true;
            before = document->GetCurrentFrameIndex();
            const std::optional<QPoint> at = MainWindowActive() ? ThumbnailAt(kClickedFrame) : std::nullopt;
            if (!at) {
                held.Release();
                return;
            }
            // Sent from the event queue the load pumps, not from here.
            QWidget* viewport = Thumbnails()->viewport();
            QTimer::singleShot(0, viewport, [viewport, at] { windowinput::Click(viewport, *at); });
            return;
        }
        if (document->GetCurrentFrameIndex() == std::uint32_t(kClickedFrame)) {
            steppedWhileLoading = document->IsLoading();
            held.Release();
        }
    });
    ASSERT_TRUE(Start({cinePath}));
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(clicked);
    EXPECT_NE(before, std::uint32_t(kClickedFrame));
    EXPECT_TRUE(steppedWhileLoading);
    COrlinDICOMDoc* document = FirstDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
    EXPECT_EQ(document->GetCurrentFrameIndex(), std::uint32_t(kClickedFrame));
    EXPECT_TRUE(messages.shown.empty());
}

// Ctrl+Q during the load acts as File > Exit: the load ends as Cancel ends it and the program ends
// once the load returned. Ctrl+O, greyed as File > Open is, asks for nothing and says why.
TEST_F(LoadInput, CtrlQDuringTheLoadEndsTheProgramAndCtrlOAsksNothing)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this; the X run presses the keys with xdotool";
    multiframe::DecodeCounter held(kFrames, kFramesIn);
    FailAndLetGoIfNeverReached(held);
    bool pressed = false;
    bool openGreyed = false;
    std::size_t asked = 0;
    bool closing = false;
    bool stillShown = false;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* document = FirstDocument();
        if (pressed || document == nullptr || document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
            return;
        pressed = true;
        if (!MainWindowActive())
            return;
        QAction* open = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::kFileOpen));
        QAction* dicomdir = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::kOpenDicomdir));
        chooser.Accept(cinePath);
        QTest::keyClick(Frame().windowHandle(), Qt::Key_O, Qt::ControlModifier);
        openGreyed = open && dicomdir && !open->isEnabled() && !dicomdir->isEnabled();
        asked = chooser.requests.size();
        QTest::keyClick(Frame().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        closing = document->IsCloseRequested() || !document->IsLoading();
        stillShown = Frame().isVisible();
    });
    const bool started = Start({cinePath});
    // The load returned with the frames still held: only now do they go.
    held.Release();
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(openGreyed);
    EXPECT_EQ(asked, 0u);
    EXPECT_TRUE(closing);
    // The window waits for the load, then the program ends as after File > Exit, with nothing said.
    EXPECT_TRUE(stillShown);
    EXPECT_FALSE(started);
    EXPECT_EQ(app->ExitStatus(), 0);
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_EQ(ShownProgress(), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(messages.shown.front().text.contains(COrlinDICOMApp::StillLoadingReason()));
    EXPECT_EQ(held.MostOnOneThread(kFramesIn), 1);
}

// A second file during a load opens by no route; each says so or is greyed, and the first load
// goes on as if nothing came: a drop (a file and a folder) is named in one message once the drop
// returned; File > Open File..., Open DICOMDIR... and the recent files are greyed (also while
// another, loaded window is the active one) and their keys ask nothing.
TEST_F(LoadInput, NoSecondFileOpensDuringALoadAndADropIsTold)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this";
    const QString other = folder.filePath("other.dcm");
    ASSERT_TRUE(multiframe::WriteFile(other, multiframe::NativeCine({4, 16, {}})));
    const QString otherFolder = folder.filePath("more");
    ASSERT_TRUE(QDir().mkpath(otherFolder) && QFile::copy(other, otherFolder + "/a.dcm"));
    ASSERT_TRUE(Start({other}));
    ASSERT_EQ(app->Documents().size(), 1u);
    COrlinDICOMDoc* loaded = app->Documents().front();
    // As the desktop does, the main window has the keys again once a progress window is gone.
    Frame().activateWindow();
    ASSERT_TRUE(MainWindowActive());
    // The recent-files list names the loaded file.
    ASSERT_FALSE(app->RecentFiles().isEmpty());

    multiframe::DecodeCounter held(kFrames, kFramesIn);
    FailAndLetGoIfNeverReached(held);
    struct
    {
        bool acted = false;
        bool dropTaken = false;
        std::size_t documentsAfterDrop = 0;
        QStringList said;
        bool loadingWhenSaid = false;
        bool greyedOverTheLoad = false;
        bool greyedOverAnother = false;
        bool recentGreyed = false;
        std::size_t asked = 0;
    } during;
    const auto greyed = [this] {
        for (int id : {int(cmd::kFileOpen), int(cmd::kOpenDicomdir)}) {
            Frame().UpdateCommandStates();
            QAction* action = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
            if (action == nullptr || action->isEnabled())
                return false;
        }
        return true;
    };
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        const std::vector<COrlinDICOMDoc*> documents = app->Documents();
        COrlinDICOMDoc* cine = documents.size() == 2 ? documents.back() : nullptr;
        if (during.acted || cine == nullptr || cine->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
            return;
        during.acted = true;
        if (!MainWindowActive())
            return;
        const std::size_t shownBefore = messages.shown.size();
        during.dropTaken = windowinput::DropOnWindow(Frame(), {other, otherFolder});
        // Said once the drop has returned, while the first load still runs.
        (void)patience::Until([&] { return messages.shown.size() > shownBefore; });
        for (std::size_t i = shownBefore; i < messages.shown.size(); ++i)
            during.said << messages.shown[i].text;
        during.loadingWhenSaid = cine->IsLoading();
        during.documentsAfterDrop = app->Documents().size();
        // The loading window active, then the loaded one.
        during.greyedOverTheLoad = greyed();
        Frame().MdiArea()->setActiveSubWindow(Frame().ChildWindowOf(loaded));
        during.greyedOverAnother = greyed() && Frame().GetActiveDocument() == loaded;
        chooser.Accept(other);
        QTest::keyClick(Frame().windowHandle(), Qt::Key_O, Qt::ControlModifier);
        during.asked = chooser.requests.size();
        // The recent files' submenu fills itself as it opens.
        if (auto* recentMenu = Frame().findChild<QMenu*>(QStringLiteral("recentFiles")))
            emit recentMenu->aboutToShow();
        QAction* recent = Frame().findChild<QAction*>(QStringLiteral("cmd%1").arg(cmd::kRecentFileFirst));
        during.recentGreyed = recent != nullptr && !recent->isEnabled();
        held.Release();
    });
    chooser.Accept(cinePath);
    QTest::keyClick(Frame().windowHandle(), Qt::Key_O, Qt::ControlModifier);
    MCImageSeries::SetFramesStepHook({});
    Settle();

    ASSERT_TRUE(during.acted);
    EXPECT_TRUE(during.dropTaken);
    EXPECT_EQ(during.documentsAfterDrop, 2u);
    // One message naming both, while the cine still loaded.
    ASSERT_EQ(during.said.size(), 1) << during.said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(during.said.front().contains(other)) << during.said.front().toStdString();
    EXPECT_TRUE(during.said.front().contains(otherFolder)) << during.said.front().toStdString();
    EXPECT_TRUE(during.said.front().contains(QStringLiteral("still loading"))) << during.said.front().toStdString();
    EXPECT_TRUE(during.loadingWhenSaid);
    EXPECT_TRUE(during.greyedOverTheLoad);
    EXPECT_TRUE(during.greyedOverAnother);
    EXPECT_TRUE(during.recentGreyed);
    // Only the File > Open that started the load asked for a file.
    EXPECT_EQ(during.asked, 1u);
    // The cine came whole, nothing else opened; the recent file stays listed; the commands are back.
    ASSERT_EQ(app->Documents().size(), 2u);
    EXPECT_EQ(app->Documents().back()->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
    EXPECT_TRUE(app->RecentFiles().contains(QFileInfo(other).absoluteFilePath()));
    EXPECT_FALSE(greyed());
    // A drop after the load opens as usual.
    ASSERT_TRUE(windowinput::DropOnWindow(Frame(), {other}));
    EXPECT_TRUE(patience::Until([&] { return app->Documents().size() == 3; }));
}

// ---- Under a real X server with a window manager ----

namespace
{
quint64 TransientFor(quint64 window)
{
    const std::vector<quint64> ids =
        XWindowIds(RunXTool(QStringLiteral("xprop"), {"-id", QString::number(window), "WM_TRANSIENT_FOR"}));
    return ids.empty() ? 0 : ids.front();
}

// The window's place on the screen as the X server has it; nullopt while it is not viewable.
std::optional<QPoint> ScreenPlace(quint64 window)
{
    const std::optional<QRect> geometry = XScreenGeometry(window);
    return geometry ? std::optional<QPoint>(geometry->topLeft()) : std::nullopt;
}

bool Xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// What the desktop showed of the progress window at one look.
struct DesktopLook
{
    std::optional<QPoint> place;
    quint64 transientFor = 0;
    bool aboveOwner = false;  // stacked above the window it is transient for
};

DesktopLook LookAt(const QWidget& progress, quint64 owner)
{
    DesktopLook look;
    const quint64 id = progress.winId();
    look.place = ScreenPlace(id);
    // The program asks for the hint and the X server takes it in its own time: it is read once the
    // server holds the one the window should have, or, should that never come, the last one read.
    (void)patience::Until([&] {
        look.transientFor = TransientFor(id);
        return look.transientFor == owner;
    });
    look.aboveOwner = XStackedAbove(id, owner);
    return look;
}

class LoadUnderWindowManager : public LoadInput
{
};
} // namespace

// Runs under the window manager the next test starts. The cine opened from the command line: the
// progress window comes transient for the main window, above it, holding input; once input goes
// through, the main window has the keys, the progress window is still above it, where it came; a
// click in the Thumbnails pane steps the frames and Ctrl+Q (xdotool, through the X server) ends
// the program once the load returned.
TEST_F(LoadUnderWindowManager, TheProgressWindowStaysAboveWhereItCameAndTheKeysGoBack)
{
    if (!OnX11())
        GTEST_SKIP() << "needs an X display with a window manager; LoadInputUnderOpenbox runs it there";
    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    quint64 main = 0;
    std::vector<DesktopLook> looks;
    bool heldLooked = false, throughLooked = false;
    bool mainHasTheKeys = false, progressHadTheKeysThen = true;
    bool clicked = false, stepped = false, steppedWhileLoading = false, quitTyped = false;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* document = FirstDocument();
        MCProgressDialog* progress = ShownProgress();
        if (document == nullptr || progress == nullptr || quitTyped)
            return;
        main = Frame().winId();
        if (!heldLooked) {
            // Input held: the window is mapped by the desktop, transient for the main window.
            if (!progress->HoldsInput())
                return;
            heldLooked = patience::Until([&] { return ScreenPlace(progress->winId()).has_value(); });
            looks.push_back(LookAt(*progress, main));
            held.HoldFrom(kFramesIn);
            return;
        }
        if (!throughLooked) {
            if (document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
                return;
            throughLooked = true;
            // Input let through: the keys go back to the main window, as the desktop says.
            mainHasTheKeys = patience::Until([&] { return ActiveXWindow() == main; });
            progressHadTheKeysThen = ActiveXWindow() == progress->winId();
            looks.push_back(LookAt(*progress, main));
            // A click on a thumbnail, through the X server; from here on only the load's own
            // pump handles the events.
            if (const std::optional<QPoint> at = ThumbnailAt(kClickedFrame)) {
                const QPoint global = Thumbnails()->viewport()->mapToGlobal(*at);
                clicked = Xdotool(
                    {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()), "click", "1"});
            }
            return;
        }
        if (!stepped) {
            if (document->GetCurrentFrameIndex() != std::uint32_t(kClickedFrame))
                return;
            stepped = true;
            steppedWhileLoading = document->IsLoading();
            looks.push_back(LookAt(*progress, main));
            // Ctrl+Q, typed.
            quitTyped = Xdotool({"key", "ctrl+q"});
        }
    });
    const bool started = Start({cinePath});
    held.Release();
    MCImageSeries::SetFramesStepHook({});
    Settle();

    ASSERT_TRUE(heldLooked);
    ASSERT_TRUE(throughLooked);
    ASSERT_EQ(looks.size(), 3u);
    for (std::size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(looks[i].transientFor, main);
        EXPECT_TRUE(looks[i].aboveOwner);
        ASSERT_TRUE(looks[i].place.has_value());
        // Where it first came, for the whole load.
        EXPECT_EQ(*looks[i].place, *looks.front().place);
    }
    EXPECT_TRUE(mainHasTheKeys);
    EXPECT_FALSE(progressHadTheKeysThen);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(stepped);
    EXPECT_TRUE(steppedWhileLoading);
    EXPECT_TRUE(quitTyped);
    // The program ends once the load returned.
    EXPECT_FALSE(started);
    EXPECT_EQ(app->ExitStatus(), 0);
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_TRUE(messages.shown.empty());
}

// Runs under the window manager the next test starts. A series opened from the DICOMDIR browser:
// its progress window is the browser's (transient for it, above it) and the browser gets the keys
// back once input goes through; when the browser goes, the progress window moves to the main window.
TEST_F(LoadUnderWindowManager, FromTheBrowserTheProgressWindowIsTheBrowsersUntilItGoes)
{
    if (!OnX11())
        GTEST_SKIP() << "needs an X display with a window manager; LoadInputUnderOpenbox runs it there";
    const QString disc = folder.filePath("disc");
    ASSERT_TRUE(QDir().mkpath(disc) && QFile::copy(cinePath, disc + "/cine.dcm"));
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(app->CreateDicomdirForFolder(disc), 1);
    ASSERT_TRUE(MainWindowActive());
    const quint64 main = Frame().winId();

    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    QPointer<MCDlgOpenDicomdir> browser;
    quint64 browserId = 0;
    bool heldLooked = false, throughLooked = false, browserGone = false, movedToMain = false;
    DesktopLook whileHeld, whileThrough;
    bool browserHasTheKeys = false;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        COrlinDICOMDoc* document = FirstDocument();
        MCProgressDialog* progress = ShownProgress();
        if (document == nullptr || progress == nullptr || browser.isNull())
            return;
        if (!heldLooked) {
            if (!progress->HoldsInput())
                return;
            heldLooked = patience::Until([&] { return ScreenPlace(progress->winId()).has_value(); });
            whileHeld = LookAt(*progress, browserId);
            held.HoldFrom(kFramesIn);
            return;
        }
        if (!throughLooked) {
            if (document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
                return;
            throughLooked = true;
            browserHasTheKeys = patience::Until([&] { return ActiveXWindow() == browserId; });
            whileThrough = LookAt(*progress, browserId);
            // The browser goes (its window closed by the program; the user cannot close it while
            // its own open runs).
            browser->hide();
            browserGone = true;
            return;
        }
        // The load's next look at the events hands the window to the main window.
        if (!movedToMain && TransientFor(progress->winId()) == main) {
            movedToMain = true;
            held.Release();
        }
    });
    modalRunner = [&](QDialog& dialog) {
        browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog);
        if (browser.isNull())
            return 0;
        // Open Series clicked once the browser is up, from inside its own loop.
        QTimer::singleShot(0, &dialog, [&] {
            if (!OpenFirstSeries(*browser, [&] { browserId = browser->winId(); }))
                return;
            if (browser && browser->isVisible())
                browser->reject();
        });
        return dialog.exec();
    };
    app->OpenDicomdirFile(disc + "/DICOMDIR");
    held.Release();
    MCImageSeries::SetFramesStepHook({});
    Settle();

    ASSERT_TRUE(heldLooked);
    ASSERT_TRUE(throughLooked);
    EXPECT_NE(browserId, 0u);
    EXPECT_EQ(whileHeld.transientFor, browserId);
    EXPECT_TRUE(whileHeld.aboveOwner);
    EXPECT_EQ(whileThrough.transientFor, browserId);
    EXPECT_TRUE(whileThrough.aboveOwner);
    ASSERT_TRUE(whileHeld.place.has_value());
    EXPECT_EQ(whileThrough.place, whileHeld.place);
    EXPECT_TRUE(browserHasTheKeys);
    EXPECT_TRUE(browserGone);
    EXPECT_TRUE(movedToMain);
    ASSERT_NE(FirstDocument(), nullptr);
    EXPECT_EQ(FirstDocument()->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
}

TEST(LoadInputUnderOpenbox, TheDesktopSeesTheProgressWindowAndTheKeysAsTheUserDoes)
{
    RerunUnderWindowManager(QStringLiteral("LoadUnderWindowManager"), {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"},
                            {"TheProgressWindowStaysAboveWhereItCameAndTheKeysGoBack",
                             "FromTheBrowserTheProgressWindowIsTheBrowsersUntilItGoes"});
}
