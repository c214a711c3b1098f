// What the user's input does while a multi-frame file loads, before its frames come in (the
// progress window holds the other windows' input back) and after (input goes through): a click on
// the main window brings the progress window up with the keys; a real click on Cancel, made from
// the event queue the load pumps, ends the load; a modal box already up waits with the rest while
// one that comes during the load takes its keys; once input goes through the keys stay where the
// user is after the next turn of the events, also through a folder's later series, and a progress
// window made after that never holds input again. Under a real X server with a window manager the
// desktop's close box is tried on the main window and on the browser. The frames are held by the
// decode hook, so nothing here depends on how fast the machine is.

#include "common/EventLoop.h"
#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "common/WindowInput.h"
#include "common/XvfbServer.h"
#include "document/COrlinDICOMDoc.h"
#include "document/LoadWatch.h"
#include "document/MCImageSeries.h"
#include "document/ui/MCProgressDialog.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>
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

// A box with a line to type in, application-modal, shown without a loop of its own.
class TypingBox : public QDialog
{
public:
    TypingBox()
    {
        auto* column = new QVBoxLayout(this);
        column->addWidget(&line);
        setWindowModality(Qt::ApplicationModal);
    }
    bool ShowWithTheKeys()
    {
        show();
        activateWindow();
        line.setFocus();
        return QTest::qWaitForWindowActive(this, patience::kEventMs);
    }
    void Type(Qt::Key key) { QTest::keyClick(windowHandle(), key); }
    QLineEdit line;
};

class LoadInputHold : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        cinePath = J2kCine("cine", kFrames, kSide);
        ASSERT_FALSE(cinePath.isEmpty());
    }
    COrlinDICOMDoc* DocumentAt(std::size_t place)
    {
        const std::vector<COrlinDICOMDoc*> documents = app ? app->Documents() : std::vector<COrlinDICOMDoc*>();
        return place < documents.size() ? documents[place] : nullptr;
    }
    // The progress window while it holds input and no frame beyond the first is in.
    MCProgressDialog* HoldingProgress(std::size_t place = 0)
    {
        COrlinDICOMDoc* document = DocumentAt(place);
        MCProgressDialog* progress = ShownProgress();
        if (document == nullptr || progress == nullptr || !progress->HoldsInput()
            || document->GetSeries().GetFrameCount() > 1)
            return nullptr;
        return progress;
    }
    // What the two looks of LookHeldThenThrough saw: whether each came.
    struct HeldThenThrough
    {
        bool held = false, through = false;
    };
    // The frames-step hook looking twice at the first document's load: `whileHeld` once the
    // progress window holds input (the frames are then held from kFramesIn on), `whileThrough` once
    // kFramesIn frames are in and input goes through; each once. While `ready` says no, a step
    // looks at nothing.
    void LookHeldThenThrough(multiframe::DecodeCounter& held, HeldThenThrough& seen,
                             std::function<void(COrlinDICOMDoc*)> whileHeld,
                             std::function<void(COrlinDICOMDoc*)> whileThrough, std::function<bool()> ready = {})
    {
        MCImageSeries::SetFramesStepHook([=, this, &held, &seen](std::uint32_t) {
            COrlinDICOMDoc* document = DocumentAt(0);
            if (ready && !ready())
                return;
            if (!seen.held) {
                if (HoldingProgress() == nullptr)
                    return;
                seen.held = true;
                whileHeld(document);
                held.HoldFrom(kFramesIn);
                return;
            }
            if (seen.through || document == nullptr || document->GetSeries().GetFrameCount() != std::uint32_t(kFramesIn))
                return;
            seen.through = true;
            whileThrough(document);
        });
    }

    QString cinePath;
};
} // namespace

// Before the frames come in: the main window given the keys and then clicked brings the progress
// window back up with the keys; the main window took nothing.
TEST_F(LoadInputHold, AClickOnTheMainWindowBringsTheHoldingProgressWindowUp)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this";
    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    bool looked = false;
    bool mainHadTheKeys = false;
    QWidget* activeAfterClick = nullptr;
    QWidget* progressWindow = nullptr;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        MCProgressDialog* progress = looked ? nullptr : HoldingProgress();
        if (progress == nullptr)
            return;
        looked = true;
        progressWindow = progress;
        Settle();
        // The desktop gives the main window the keys (no input event, nothing to hold back).
        Frame().activateWindow();
        mainHadTheKeys = QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs);
        QTest::mouseClick(Frame().windowHandle(), Qt::LeftButton, {}, Frame().rect().center());
        Settle();
        activeAfterClick = QApplication::activeWindow();
        held.Release();
    });
    ASSERT_TRUE(Start({cinePath}));
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(looked);
    EXPECT_TRUE(mainHadTheKeys);
    EXPECT_EQ(activeAfterClick, progressWindow);
    ASSERT_NE(DocumentAt(0), nullptr);
    EXPECT_EQ(DocumentAt(0)->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
    EXPECT_TRUE(messages.shown.empty());
}

// Before the frames come in: a click on Cancel, made from the event queue the load pumps and sent
// to the progress window as the desktop sends it, ends the load as Cancel does.
TEST_F(LoadInputHold, ARealClickOnCancelActsWhileInputIsHeld)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this";
    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    bool posted = false;
    bool clicked = false;
    bool heldWhenClicked = false;
    int looksAfterClick = 0;
    MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
        if (clicked) {
            // The load looked at the events since the click and goes on: Cancel did nothing.
            if (++looksAfterClick == 5)
                held.Release();
            return;
        }
        MCProgressDialog* progress = posted ? nullptr : HoldingProgress();
        if (progress == nullptr)
            return;
        posted = true;
        QPointer<MCProgressDialog> guarded(progress);
        QTimer::singleShot(0, progress, [&, guarded] {
            QPushButton* cancel = guarded ? guarded->CancelButton() : nullptr;
            if (cancel == nullptr)
                return;
            heldWhenClicked = guarded->HoldsInput();
            QTest::mouseClick(guarded->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(guarded, cancel->rect().center()));
            clicked = true;
        });
    });
    Start({cinePath});
    // The load returned with the frames still held: only now do they go.
    held.Release();
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(posted);
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(heldWhenClicked);
    EXPECT_LT(looksAfterClick, 5) << "the load went on after the click";
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_EQ(ShownProgress(), nullptr);
    EXPECT_TRUE(messages.shown.empty());
}

// A modal box up before the load waits with the other windows while input is held and takes its
// keys once input goes through; one that comes during the held load takes its keys at once.
TEST_F(LoadInputHold, AModalBoxBeforeTheLoadWaitsAndOneThatComesDuringItTakesItsKeys)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this";
    ASSERT_TRUE(Start({}));
    TypingBox before;
    ASSERT_TRUE(before.ShowWithTheKeys());
    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    struct : HeldThenThrough
    {
        QString beforeWhileHeld = QStringLiteral("(not typed)");
        QString duringWhileHeld;
        QString beforeWhileThrough;
    } seen;
    LookHeldThenThrough(
        held, seen,
        [&](COrlinDICOMDoc*) {
            before.Type(Qt::Key_A);
            Settle();
            seen.beforeWhileHeld = before.line.text();
            TypingBox during;
            if (during.ShowWithTheKeys()) {
                during.Type(Qt::Key_B);
                Settle();
            }
            seen.duringWhileHeld = during.line.text();
            during.hide();
        },
        [&](COrlinDICOMDoc*) {
            before.Type(Qt::Key_C);
            Settle();
            seen.beforeWhileThrough = before.line.text();
            held.Release();
        });
    // Opened as the open of another box would open it, the box still up.
    app->OpenDocumentFile(cinePath);
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(seen.held);
    ASSERT_TRUE(seen.through);
    EXPECT_EQ(seen.beforeWhileHeld, QString());
    EXPECT_EQ(seen.duringWhileHeld, QStringLiteral("b"));
    EXPECT_EQ(seen.beforeWhileThrough, QStringLiteral("c"));
    ASSERT_NE(DocumentAt(0), nullptr);
    EXPECT_EQ(DocumentAt(0)->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
}

// Once input goes through the main window keeps the keys after the next turn of the events, while
// a file's frames come in and while a folder's second series comes in (the first having let input
// through, then ended).
TEST_F(LoadInputHold, TheKeysStayWithTheMainWindowAfterTheNextTurnAlsoForAFoldersLaterSeries)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this";
    constexpr int kFirstFrames = 100;
    constexpr int kLaterIn = 150;
    const QString twoCines = folder.filePath("two");
    ASSERT_TRUE(QDir().mkpath(twoCines));
    // The folder: a shorter cine, then the cine as a series of its own (its series UID's last
    // digit changed).
    const QString shorter = J2kCine("shorter", kFirstFrames, kSide);
    ASSERT_FALSE(shorter.isEmpty());
    ASSERT_TRUE(QFile::copy(shorter, twoCines + "/a.dcm"));
    QFile original(cinePath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    ASSERT_TRUE(bytes.contains("2.25.4242424244"));
    bytes.replace("2.25.4242424244", "2.25.4242424249");
    bytes.replace("2.25.4242424242", "2.25.4242424248");
    ASSERT_TRUE(multiframe::WriteFile(twoCines + "/b.dcm", bytes));

    for (const bool inAFolder : {false, true}) {
        SCOPED_TRACE(inAFolder ? "a folder's second series" : "a file");
        multiframe::DecodeCounter held(kFrames, kFramesIn);
        FailAndLetGoIfNeverReached(held);
        const std::size_t place = inAFolder ? 1 : 0;
        const std::uint32_t lookAt = inAFolder ? kLaterIn : kFramesIn;
        bool firstThrough = !inAFolder;
        bool looked = false;
        QWidget* activeAfterTheTurn = nullptr;
        MCImageSeries::SetFramesStepHook([&](std::uint32_t) {
            if (!firstThrough) {
                // The first series let input through; it goes on to its end, the second is held
                // later on.
                COrlinDICOMDoc* first = DocumentAt(0);
                if (first != nullptr && DocumentAt(1) == nullptr
                    && first->GetSeries().GetFrameCount() == std::uint32_t(kFramesIn)) {
                    firstThrough = true;
                    held.HoldFrom(kLaterIn);
                }
                return;
            }
            COrlinDICOMDoc* document = DocumentAt(place);
            if (looked || document == nullptr || document->GetSeries().GetFrameCount() != lookAt)
                return;
            looked = true;
            // The keys go back to the main window at the next turn of the events, and stay there.
            Settle();
            activeAfterTheTurn = QApplication::activeWindow();
            held.Release();
        });
        ASSERT_TRUE(Start({}));
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame().windowHandle(), patience::kEventMs));
        app->OpenDocumentFile(inAFolder ? twoCines : cinePath);
        MCImageSeries::SetFramesStepHook({});
        Settle();
        ASSERT_TRUE(firstThrough);
        ASSERT_TRUE(looked);
        EXPECT_EQ(activeAfterTheTurn, &Frame());
        EXPECT_EQ(app->Documents().size(), place + 1);
        bound.stop();
        app.reset();
        Settle();
    }
}

// A load that let input through before its progress window came: the window comes without holding
// input, and the keys stay with the window the user is in after the next turn of the events.
TEST_F(LoadInputHold, AProgressWindowMadeAfterInputWentThroughHoldsNothing)
{
    if (OnX11())
        GTEST_SKIP() << "the offscreen run checks this";
    TypingBox user;
    user.setWindowModality(Qt::NonModal);
    ASSERT_TRUE(user.ShowWithTheKeys());
    MCLoadObserver observer;
    observer.cancellable = true;
    LoadWatch watch(observer, nullptr);
    watch.LetInputThrough();
    // The window comes once the load has run a while.
    ASSERT_TRUE(patience::Until([&] {
        watch.Look({});
        return watch.Progress() != nullptr;
    }));
    MCProgressDialog* progress = ShownProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->HoldsInput());
    Settle();
    EXPECT_EQ(QApplication::activeWindow(), &user);
    user.Type(Qt::Key_D);
    watch.Look({});
    Settle();
    EXPECT_EQ(user.line.text(), QStringLiteral("d"));
}

// ---- Under a real X server with a window manager ----

namespace
{
// Asks the window manager to close the window, as its close box and a taskbar do.
void AskTheDesktopToClose(WId window);

// Counts the close requests that reach a window.
class ClosesSeen : public QObject
{
public:
    explicit ClosesSeen(QWindow* window) { window->installEventFilter(this); }
    int count = 0;
    // Asks the desktop to close `window` (this one); true once the close request number `nth` came.
    bool AskToClose(WId window, int nth)
    {
        AskTheDesktopToClose(window);
        return patience::Until([&] { return count >= nth; });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Close;
        return false;
    }
};

class LoadInputHoldUnderWindowManager : public LoadInputHold
{
};
} // namespace

// Runs under the window manager the last test starts. The main window's close box during the load
// does nothing while the progress window holds input, and acts as File > Exit once input goes
// through: the load ends as Cancel ends it and the program ends once the load has returned.
TEST_F(LoadInputHoldUnderWindowManager, TheMainWindowsCloseBoxWaitsWhileHeldAndExitsOnceThrough)
{
    if (!OnX11())
        GTEST_SKIP() << "needs an X display with a window manager; LoadInputHoldUnderOpenbox runs it there";
    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    std::unique_ptr<ClosesSeen> closes;
    struct : HeldThenThrough
    {
        bool closeSeenHeld = false, stayedHeld = false;
        bool closeSeenThrough = false, closingThrough = false;
    } seen;
    LookHeldThenThrough(
        held, seen,
        [&](COrlinDICOMDoc* document) {
            closes = std::make_unique<ClosesSeen>(Frame().windowHandle());
            seen.closeSeenHeld = closes->AskToClose(Frame().winId(), 1);
            Settle();
            seen.stayedHeld = Frame().isVisible() && !document->IsCloseRequested() && document->IsLoading();
        },
        [&](COrlinDICOMDoc* document) {
            seen.closeSeenThrough = closes->AskToClose(Frame().winId(), 2);
            seen.closingThrough = document->IsCloseRequested() && Frame().isVisible();
        });
    const bool started = Start({cinePath});
    // The load returned with the frames still held: only now do they go.
    held.Release();
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(seen.held);
    EXPECT_TRUE(seen.closeSeenHeld);
    EXPECT_TRUE(seen.stayedHeld);
    ASSERT_TRUE(seen.through);
    EXPECT_TRUE(seen.closeSeenThrough);
    EXPECT_TRUE(seen.closingThrough);
    EXPECT_FALSE(started);
    EXPECT_EQ(app->ExitStatus(), 0);
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(held.MostOnOneThread(kFramesIn), 1);
}

// Runs under the window manager the last test starts. The browser's close box while its series
// loads: nothing while input is held, nothing once input goes through either (it waits for its
// own open); the series loads whole and the browser closes once it has.
TEST_F(LoadInputHoldUnderWindowManager, TheBrowsersCloseBoxWaitsForItsOwnOpen)
{
    if (!OnX11())
        GTEST_SKIP() << "needs an X display with a window manager; LoadInputHoldUnderOpenbox runs it there";
    const QString disc = folder.filePath("disc");
    ASSERT_TRUE(QDir().mkpath(disc) && QFile::copy(cinePath, disc + "/cine.dcm"));
    ASSERT_TRUE(Start({}));
    ASSERT_EQ(app->CreateDicomdirForFolder(disc), 1);

    multiframe::DecodeCounter held(kFrames, 1);
    FailAndLetGoIfNeverReached(held);
    QPointer<MCDlgOpenDicomdir> browser;
    std::unique_ptr<ClosesSeen> closes;
    struct : HeldThenThrough
    {
        bool closeSeenHeld = false, stayedHeld = false;
        bool closeSeenThrough = false, stayedThrough = false;
        bool openAfterTheLoad = false, closedAfterTheLoad = false;
    } seen;
    LookHeldThenThrough(
        held, seen,
        [&](COrlinDICOMDoc*) {
            closes = std::make_unique<ClosesSeen>(browser->windowHandle());
            seen.closeSeenHeld = closes->AskToClose(browser->winId(), 1);
            Settle();
            seen.stayedHeld = browser && browser->isVisible();
        },
        [&](COrlinDICOMDoc* document) {
            seen.closeSeenThrough = closes->AskToClose(browser->winId(), 2);
            Settle();
            seen.stayedThrough = browser && browser->isVisible() && document->IsLoading();
            held.Release();
        },
        [&] { return !browser.isNull(); });
    modalRunner = [&](QDialog& dialog) {
        browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog);
        if (browser.isNull())
            return 0;
        QTimer::singleShot(0, &dialog, [&] {
            if (!OpenFirstSeries(*browser))
                return;
            MCImageSeries::SetFramesStepHook({});
            // Its own open ended: the close box closes it now.
            seen.openAfterTheLoad = browser && browser->isVisible();
            if (browser) {
                AskTheDesktopToClose(browser->winId());
                seen.closedAfterTheLoad = patience::Until([&] { return browser.isNull() || !browser->isVisible(); });
            }
            if (browser && browser->isVisible())
                browser->reject();
        });
        return dialog.exec();
    };
    app->OpenDicomdirFile(disc + "/DICOMDIR");
    held.Release();
    MCImageSeries::SetFramesStepHook({});
    Settle();
    ASSERT_TRUE(seen.held);
    EXPECT_TRUE(seen.closeSeenHeld);
    EXPECT_TRUE(seen.stayedHeld);
    ASSERT_TRUE(seen.through);
    EXPECT_TRUE(seen.closeSeenThrough);
    EXPECT_TRUE(seen.stayedThrough);
    EXPECT_TRUE(seen.openAfterTheLoad);
    EXPECT_TRUE(seen.closedAfterTheLoad);
    ASSERT_NE(DocumentAt(0), nullptr);
    EXPECT_EQ(DocumentAt(0)->GetSeries().GetFrameCount(), std::uint32_t(kFrames));
}

TEST(LoadInputHoldUnderOpenbox, TheDesktopsCloseBoxDuringALoad)
{
    RerunUnderWindowManager(QStringLiteral("LoadInputHoldUnderWindowManager"), {"Xvfb", "openbox", "xprop"},
                            {"TheMainWindowsCloseBoxWaitsWhileHeldAndExitsOnceThrough", "TheBrowsersCloseBoxWaitsForItsOwnOpen"});
}

// Xlib last: its macros (None, Bool, KeyPress...) would clash with Qt's names above.
#include <X11/Xlib.h>

namespace
{
void AskTheDesktopToClose(WId window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // Sent as a pager or taskbar sends it.
    event.xclient.data.l[1] = 2;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}
} // namespace
