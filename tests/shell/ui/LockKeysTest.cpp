// The CAP, NUM and SCRL indicators of the real main window: empty where the platform tells no
// lock state (offscreen), and following the Caps Lock key on an X display (Xvfb, the key pressed
// with xdotool as a keyboard would).
#include "common/EventLoop.h"
#include "common/MainWindowApp.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/RerunTest.h"
#include "common/XvfbServer.h"
#include "platform/CSettingsStore.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCLockKeyIndicators.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// On X11 Qt's desktop integration talks to D-Bus, whose library keeps a buffer it never frees;
// fontconfig keeps its caches. Neither is ours to report.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace
{
class LockKeys : public MainWindowApp
{
protected:
    void SetUp() override
    {
        MainWindowApp::SetUp();
        if (HasFatalFailure())
            return;
        Settle();
        indicators = Frame().statusBar()->findChild<MCLockKeyIndicators*>();
        ASSERT_NE(indicators, nullptr);
    }
    QLabel* Caps() { return Frame().statusBar()->findChild<QLabel*>(QStringLiteral("indicator59137")); }

    MCLockKeyIndicators* indicators = nullptr;
};

bool RunXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

TEST_F(LockKeys, StayEmptyWithoutALockStateAndStandAfterTheMessagePane)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "on X11 the lights are there";
    EXPECT_FALSE(MCLockKeyIndicators::ReadLockState().has_value());
    for (int id : {59137, 59138, 59139}) {
        auto* label = Frame().statusBar()->findChild<QLabel*>(QStringLiteral("indicator%1").arg(id));
        ASSERT_NE(label, nullptr) << id;
        EXPECT_TRUE(label->text().isEmpty()) << id;
    }
    // Keys and focus read the (missing) state again without harm.
    QTest::keyClick(Frame().windowHandle(), Qt::Key_CapsLock);
    Settle();
    EXPECT_TRUE(Caps()->text().isEmpty());
}

// Runs inside the X session the next test starts.
TEST_F(LockKeys, OnX11TheCapsIndicatorFollowsTheKey)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display; the Xvfb test runs it there";
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame(), patience::kEventMs));
    ASSERT_TRUE(MCLockKeyIndicators::ReadLockState().has_value());
    EXPECT_EQ(Caps()->text(), QStringLiteral("CAP"));
    EXPECT_EQ(Frame().statusBar()->findChild<QLabel*>(QStringLiteral("indicator59138"))->text(), QStringLiteral("NUM"));
    EXPECT_EQ(Frame().statusBar()->findChild<QLabel*>(QStringLiteral("indicator59139"))->text(), QStringLiteral("SCRL"));
    const bool before = Caps()->isEnabled();
    EXPECT_EQ(before, MCLockKeyIndicators::ReadLockState()->caps);
    // The key goes to the focused window through the X server, as typed.
    ASSERT_TRUE(RunXdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Caps()->isEnabled() == !before; }, patience::kEventMs));
    EXPECT_EQ(MCLockKeyIndicators::ReadLockState()->caps, !before);
    ASSERT_TRUE(RunXdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Caps()->isEnabled() == before; }, patience::kEventMs));
}

TEST(LockKeysUnderXvfb, TheCapsIndicatorFollowsTheKey)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "scripts/setup installs xdotool";
    // A display of our own, so a user's session keeps its Caps Lock.
    XvfbServer server;
    ASSERT_FALSE(server.Display().isEmpty()) << server.Error().toStdString();

    QProcessEnvironment env = server.Environment();
    QString output;
    const bool passed = RerunThisProgram(QStringLiteral("LockKeys.OnX11TheCapsIndicatorFollowsTheKey"), env, patience::kProcessMs, output);
    EXPECT_TRUE(passed) << output.toStdString();
    // The child really ran the test rather than skipping it.
    EXPECT_TRUE(output.contains(QLatin1String("[       OK ] LockKeys.OnX11TheCapsIndicatorFollowsTheKey")))
        << output.toStdString();
}
} // namespace
