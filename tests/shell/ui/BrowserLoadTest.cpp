// A file opened from the DICOMDIR browser (Open File on an image whose lone frame decodes for a
// while): its progress window belongs to the browser, not to the main window, and stays above it
// whatever the user clicks in the browser meanwhile; Open File clicked again during the load says,
// without waiting, what a drop says during a load, and the load goes on; Cancel ends it. Under a
// real X server with a window manager (openbox), a click in the browser's tree, on its title bar
// or the window manager's Alt+Tab to it leaves the progress window above the browser in the
// desktop's stacking order, and a click where Cancel is, sent through the X server, cancels. The frame is held by the decode hook, so nothing
// here depends on how fast the machine is.

#include "common/EventLoop.h"
#include "common/LoadingApp.h"
#include "common/MultiFrameFixtures.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/WindowInput.h"
#include "common/XvfbServer.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MultiFrameLoader.h"
#include "document/ui/MCProgressDialog.h"
#include "shell/MCDicomDirNodes.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <optional>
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
constexpr int kOpenFileId = 1479;

// What the drop says of a file during a load.
QString StillLoadingWords(const QString& path)
{
    return "Could not open file: \"" + path
        + "\"    \n\nanother file is still loading; open it again once that load has ended";
}

class BrowserLoad : public LoadingApp
{
protected:
    void SetUp() override
    {
        LoadingApp::SetUp();
        disc = folder.filePath("disc");
        ASSERT_TRUE(QDir().mkpath(disc));
        const QString lone = J2kCine("one", 1, kSide);
        ASSERT_FALSE(lone.isEmpty());
        imagePath = disc + "/one.dcm";
        ASSERT_TRUE(QFile::rename(lone, imagePath));
        ASSERT_TRUE(Start({}));
        ASSERT_EQ(app->CreateDicomdirForFolder(disc), 1);
    }
    static QPushButton* Button(MCDlgOpenDicomdir& browser, int id)
    {
        return browser.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
    }
    // From inside the browser's own loop, once it has the keys: the image selected and Open File
    // clicked, through the browser's window. The load runs inside the click.
    static bool OpenTheImage(MCDlgOpenDicomdir& browser)
    {
        if (!BrowserHasTheKeys(browser) || !browser.SelectItem({MCDicomDirItem::kImage, 0, 0, 0, 0}))
            return false;
        QPushButton* open = Button(browser, kOpenFileId);
        if (open == nullptr || !patience::Until([open] { return open->isEnabled(); }))
            return false;
        windowinput::Click(open);
        return true;
    }
    // Runs the browser on the disc; `during` is called from the load's look at the events while
    // the frame is held, until it says it is done; the frame is then let go, unless the load was
    // cancelled meanwhile.
    void RunBrowser(multiframe::DecodeCounter& held, const std::function<bool(MCDlgOpenDicomdir&)>& during)
    {
        QPointer<MCDlgOpenDicomdir> browser;
        bool done = false, inside = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Not again from inside a step that waits on the events.
            if (done || inside || browser.isNull() || held.Holding() == 0 || ShownProgress() == nullptr)
                return;
            inside = true;
            done = during(*browser);
            inside = false;
        });
        modalRunner = [&](QDialog& dialog) {
            browser = qobject_cast<MCDlgOpenDicomdir*>(&dialog);
            if (browser.isNull())
                return 0;
            QTimer::singleShot(0, &dialog, [&] {
                opened = OpenTheImage(*browser);
                if (browser && browser->isVisible())
                    browser->reject();
            });
            return dialog.exec();
        };
        watcher.start(5);
        app->OpenDicomdirFile(disc + "/DICOMDIR");
        watcher.stop();
        held.Release();
        Settle();
    }

    QString disc;
    QString imagePath;
    bool opened = false;
};

} // namespace

// Offscreen: the progress window is transient for the browser and holds no input back; Open File
// during the load says, without waiting, what a drop says, while the load goes on; Cancel, clicked through the progress window, ends it with nothing opened and nothing more said.
TEST_F(BrowserLoad, TheProgressWindowIsTheBrowsersAndAnOpenDuringTheLoadSaysWhy)
{
    multiframe::DecodeCounter held(1, 0);
    FailAndLetGoIfNeverReached(held);
    QWindow* owner = nullptr;
    QWindow* browserWindow = nullptr;
    bool heldInput = true, loadingAfterSaid = false, cancelClicked = false;
    std::vector<MessageRequest> said;
    RunBrowser(held, [&](MCDlgOpenDicomdir& browser) {
        MCProgressDialog* progress = ShownProgress();
        browserWindow = browser.windowHandle();
        owner = progress->windowHandle() ? progress->windowHandle()->transientParent() : nullptr;
        heldInput = progress->HoldsInput();
        // Open File again on the image still selected.
        const std::size_t before = messages.shown.size();
        windowinput::Click(Button(browser, kOpenFileId));
        said.assign(messages.shown.begin() + std::ptrdiff_t(before), messages.shown.end());
        loadingAfterSaid = app->IsLoading() && held.Holding() > 0;
        QPushButton* cancel = progress->CancelButton();
        if (cancel != nullptr) {
            QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(progress, cancel->rect().center()));
            cancelClicked = true;
        }
        return true;
    });

    EXPECT_TRUE(opened);
    ASSERT_NE(browserWindow, nullptr);
    EXPECT_EQ(owner, browserWindow);
    EXPECT_FALSE(heldInput);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].stringId, 33797);
    EXPECT_EQ(said[0].text, StillLoadingWords(imagePath));
    EXPECT_EQ(said[0].icon, MessageIcon::Error);
    EXPECT_TRUE(loadingAfterSaid);
    EXPECT_TRUE(cancelClicked);
    // Cancelled: nothing opened, nothing more said.
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_EQ(messages.shown.size(), said.size());
}

// The user gone to another program as Open File was clicked: the progress window that comes
// meanwhile is still the browser's, not the main window's, which the browser blocks while it is up
// (the keys would bounce between the two and Cancel would take no click); Cancel ends the load.
TEST_F(BrowserLoad, AProgressWindowThatComesWhileTheKeysAreElsewhereIsTheBrowsers)
{
    multiframe::DecodeCounter held(1, 0);
    FailAndLetGoIfNeverReached(held);
    // The keys gone as the load starts, before its progress window comes.
    MultiFrameLoader::SetReadStepHook([](MultiFrameLoader::ReadStep step) {
        if (step == MultiFrameLoader::ReadStep::Started)
            QApplication::setActiveWindow(nullptr);
    });
    QWindow* owner = nullptr;
    QWindow* browserWindow = nullptr;
    bool awayWhenItCame = false;
    RunBrowser(held, [&](MCDlgOpenDicomdir& browser) {
        MCProgressDialog* progress = ShownProgress();
        browserWindow = browser.windowHandle();
        owner = progress->windowHandle() ? progress->windowHandle()->transientParent() : nullptr;
        awayWhenItCame = QApplication::activeWindow() != &browser;
        if (QPushButton* cancel = progress->CancelButton())
            QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(progress, cancel->rect().center()));
        return true;
    });
    MultiFrameLoader::SetReadStepHook({});

    EXPECT_TRUE(opened);
    EXPECT_TRUE(awayWhenItCame);
    ASSERT_NE(browserWindow, nullptr);
    EXPECT_EQ(owner, browserWindow);
    // Cancel took the click: nothing opened, nothing said.
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_TRUE(messages.shown.empty());
}

// ---- Under a real X server with a window manager ----

namespace
{
// The middle of a window's title bar, which the window manager draws over the window's own area
// (the top of its frame); nullopt while the window is not viewable or has no frame yet.
std::optional<QPoint> TitleBarMiddle(quint64 window)
{
    const std::optional<QRect> place = XScreenGeometry(window);
    const auto extents = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
                             .match(QString::fromLatin1(RunXTool(QStringLiteral("xprop"),
                                                                 {"-id", QString::number(window), "_NET_FRAME_EXTENTS"})));
    const int top = extents.hasMatch() ? extents.captured(3).toInt() : 0;
    if (!place || top <= 0)
        return std::nullopt;
    return QPoint(place->center().x(), place->top() - top / 2);
}

bool Viewable(quint64 window)
{
    return RunXTool(QStringLiteral("xwininfo"), {"-id", QString::number(window)}).contains("IsViewable");
}

bool ClickAt(QPoint global)
{
    return QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(global.x()),
                                                         QString::number(global.y()), "click", "1"}) == 0;
}

// Counts the mouse releases a widget gets.
struct Releases : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MouseButtonRelease;
        return false;
    }
};

class BrowserLoadUnderWindowManager : public BrowserLoad
{
};
} // namespace

// Runs under the window manager the next test starts. The user clicks Open File again, then the
// tree's empty area, during the load, through the X server: each time the browser takes the click
// and the progress window is still above it, as the desktop stacks them; then a click where Cancel
// is reaches Cancel and the load ends with nothing opened.
TEST_F(BrowserLoadUnderWindowManager, AClickInTheBrowserLeavesItsProgressWindowOnTop)
{
    if (!OnX11())
        GTEST_SKIP() << "needs an X display with a window manager; BrowserLoadUnderOpenbox runs it there";
    multiframe::DecodeCounter held(1, 0);
    FailAndLetGoIfNeverReached(held);
    enum class Step { OpenFile, Tree, Cancel, Done } step = Step::OpenFile;
    Releases treeReleases, openReleases;
    std::vector<bool> aboveAfterClick;
    bool clicksSent = true, cancelSent = false;
    int saidDuring = 0;
    RunBrowser(held, [&](MCDlgOpenDicomdir& browser) {
        MCProgressDialog* progress = ShownProgress();
        const quint64 progressId = progress->winId(), browserId = browser.winId();
        if (!Viewable(progressId))
            return false;
        QWidget* viewport = browser.Tree()->viewport();
        QPushButton* open = Button(browser, kOpenFileId);
        // The window manager restacks as it takes each click, before the program sees it; the
        // program's own answer follows. Read once the click has come through and the events
        // since were handled.
        const auto aboveNow = [&] {
            QCoreApplication::processEvents();
            return patience::Until([&] { return XStackedAbove(progressId, browserId); });
        };
        switch (step) {
        case Step::OpenFile:
            viewport->installEventFilter(&treeReleases);
            open->installEventFilter(&openReleases);
            clicksSent = ClickAt(open->mapToGlobal(open->rect().center()));
            step = Step::Tree;
            return false;
        case Step::Tree:
            if (openReleases.count == 0)
                return false;
            aboveAfterClick.push_back(aboveNow());
            // Near the bottom left of the tree, below its rows: its empty area.
            clicksSent = ClickAt(viewport->mapToGlobal(QPoint(12, viewport->height() - 6))) && clicksSent;
            step = Step::Cancel;
            return false;
        case Step::Cancel: {
            if (treeReleases.count == 0)
                return false;
            aboveAfterClick.push_back(aboveNow());
            saidDuring = int(messages.shown.size());
            QPushButton* cancel = progress->CancelButton();
            cancelSent = cancel != nullptr && ClickAt(cancel->mapToGlobal(cancel->rect().center()));
            step = Step::Done;
            // The load goes on until the click reaches Cancel; the frame stays held till then.
            return true;
        }
        case Step::Done:
            break;
        }
        return true;
    });

    EXPECT_TRUE(opened);
    EXPECT_TRUE(clicksSent);
    ASSERT_EQ(aboveAfterClick.size(), 2u);
    EXPECT_TRUE(aboveAfterClick[0]) << "after the second Open File";
    EXPECT_TRUE(aboveAfterClick[1]) << "after the click in the tree";
    // The second Open File said why it opened nothing.
    EXPECT_EQ(saidDuring, 1);
    EXPECT_TRUE(cancelSent);
    // The click where Cancel is cancelled the load: nothing opened, nothing more said.
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_EQ(int(messages.shown.size()), saidDuring);
}

// Runs under the window manager the next test starts. The browser raised by the desktop itself,
// with nothing reaching the program: its title bar clicked while it has the keys (as after Open
// File), then the window manager's Alt+Tab from the progress window back to the browser. Each time,
// once the desktop has restacked its windows, the progress window comes back above the browser;
// then a click where Cancel is cancels the load.
TEST_F(BrowserLoadUnderWindowManager, TheBrowserRaisedByTheDesktopLeavesItsProgressWindowOnTop)
{
    if (!OnX11())
        GTEST_SKIP() << "needs an X display with a window manager; BrowserLoadUnderOpenbox runs it there";
    multiframe::DecodeCounter held(1, 0);
    FailAndLetGoIfNeverReached(held);
    struct Route
    {
        const char* name;
        bool fromTheProgressWindow;  // the user was in the progress window before
        std::function<bool(quint64 browser)> raiseBrowser;
    };
    const std::vector<Route> routes = {
        {"title bar", false,
         [](quint64 browser) {
             const std::optional<QPoint> title = TitleBarMiddle(browser);
             return title && ClickAt(*title);
         }},
        {"Alt+Tab", true, [](quint64) { return QProcess::execute(QStringLiteral("xdotool"), {"key", "alt+Tab"}) == 0; }},
    };
    struct Seen
    {
        bool ready = false, raised = false, restacked = false, browserHasTheKeys = false, progressAbove = false;
    };
    std::vector<Seen> seen;
    bool cancelSent = false;
    RunBrowser(held, [&](MCDlgOpenDicomdir& browser) {
        MCProgressDialog* progress = ShownProgress();
        const quint64 progressId = progress->winId(), browserId = browser.winId();
        if (!Viewable(progressId) || !TitleBarMiddle(browserId)
            || !patience::Until([&] { return ActiveXWindow() == browserId && XStackedAbove(progressId, browserId); }))
            return false;
        for (const Route& route : routes) {
            Seen now;
            now.ready = true;
            if (route.fromTheProgressWindow) {
                QLabel* text = progress->Text(0);
                now.ready = text != nullptr && ClickAt(text->mapToGlobal(text->rect().center()))
                            && patience::Until([&] { return ActiveXWindow() == progressId; });
            }
            // Every restack from here on: the one the desktop makes for the route comes first,
            // then the program's answer.
            XPropertySpy restacks(QStringLiteral("_NET_CLIENT_LIST_STACKING"));
            now.raised = restacks.Started() && route.raiseBrowser(browserId);
            now.restacked = restacks.WaitForChanges(1);
            now.browserHasTheKeys = patience::Until([&] { return ActiveXWindow() == browserId; });
            now.progressAbove = patience::Until([&] { return XStackedAbove(progressId, browserId); });
            seen.push_back(now);
        }
        QPushButton* cancel = progress->CancelButton();
        cancelSent = cancel != nullptr && ClickAt(cancel->mapToGlobal(cancel->rect().center()));
        // The frame stays held until the click reaches Cancel.
        return true;
    });

    EXPECT_TRUE(opened);
    ASSERT_EQ(seen.size(), routes.size());
    for (std::size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(routes[i].name);
        EXPECT_TRUE(seen[i].ready);
        EXPECT_TRUE(seen[i].raised);
        EXPECT_TRUE(seen[i].restacked);
        EXPECT_TRUE(seen[i].browserHasTheKeys);
        EXPECT_TRUE(seen[i].progressAbove);
    }
    EXPECT_TRUE(cancelSent);
    // The click where Cancel is cancelled the load: nothing opened, nothing said.
    EXPECT_TRUE(app->Documents().empty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST(BrowserLoadUnderOpenbox, AClickInTheBrowserLeavesItsProgressWindowOnTop)
{
    RerunUnderWindowManager(QStringLiteral("BrowserLoadUnderWindowManager"), {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"},
                            {"AClickInTheBrowserLeavesItsProgressWindowOnTop",
                             "TheBrowserRaisedByTheDesktopLeavesItsProgressWindowOnTop"});
}
