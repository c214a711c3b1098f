#pragma once
// An X server of the test's own (Xvfb), for the steps that need a real display: a user's session
// keeps its keyboard state, and runs side by side never meet. The server picks the first free
// display number itself and says it once it listens (-displayfd), so no other run can take that
// number between a probe and the start. With a window manager, the windows are placed, stacked and
// given the keys as on a desktop.
#include "common/Patience.h"
#include "common/RerunTest.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

class XvfbServer
{
public:
    enum class Desktop
    {
        Bare,           // no window manager: windows stay where the program puts them
        WindowManager,  // a window manager (openbox) that places, stacks and focuses the windows
    };

    explicit XvfbServer(Desktop desktop = Desktop::Bare)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_error = QStringLiteral("Xvfb is not installed");
            return;
        }
        // A server or window manager that fails to start (a display another run took between the
        // server's listening and the manager's connecting, a manager that could not open it) is
        // started again afresh, the server on whatever display number is free then.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (StartServer(xvfb) && (desktop == Desktop::Bare || StartWindowManager()))
                return;
            m_display.clear();
            Stop();
        }
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", empty when the server is not there; then Error() says why.
    const QString& Display() const { return m_display; }
    const QString& Error() const { return m_error; }

    // The environment of this process with Qt sent to this server's display, on the X platform.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

private:
    static constexpr int kAttempts = 3;

    // Starts the server; it says its display number once it listens.
    bool StartServer(const QString& xvfb)
    {
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        QByteArray told;
        const bool said = m_server.waitForStarted(patience::kProcessMs) && QTest::qWaitFor(
                                                           [&] {
                                                               told += m_server.readAllStandardOutput();
                                                               return told.contains('\n')
                                                                   || m_server.state() == QProcess::NotRunning;
                                                           },
                                                           patience::kEventMs);
        bool isNumber = false;
        const int number = told.trimmed().toInt(&isNumber);
        if (!said || m_server.state() != QProcess::Running || !isNumber) {
            m_error += QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(told + m_server.readAllStandardError())
                + QStringLiteral("\n");
            return false;
        }
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }

    void Stop()
    {
        for (QProcess* process : {&m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts openbox on the display and waits until it manages the screen (it names its check
    // window on the root window, as the desktop standard asks).
    bool StartWindowManager()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (openbox.isEmpty() || xprop.isEmpty()) {
            m_error = QStringLiteral("openbox and xprop are needed (scripts/setup installs them)");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
        const bool managing = m_windowManager.waitForStarted(patience::kProcessMs) && QTest::qWaitFor(
                                                                [&] {
                                                                    if (m_windowManager.state() == QProcess::NotRunning)
                                                                        return true;
                                                                    QProcess check;
                                                                    check.start(xprop, {QStringLiteral("-display"), m_display,
                                                                                        QStringLiteral("-root"),
                                                                                        QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                                                                    return check.waitForFinished(patience::kProcessMs)
                                                                        && check.readAllStandardOutput().contains("window id");
                                                                },
                                                                patience::kEventMs);
        if (!managing || m_windowManager.state() != QProcess::Running) {
            m_error += QStringLiteral("openbox did not start on ") + m_display + QStringLiteral(": ")
                + QString::fromLocal8Bit(m_windowManager.readAll()) + QStringLiteral("\n");
            return false;
        }
        return true;
    }

    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    QString m_error;
};

// This program run again on the tests of `fixture` under a window manager on an X server started
// afresh, once every one of `tools` is found: the run passes, and each of `tests` ran there rather
// than skipping.
inline void RerunUnderWindowManager(const QString& fixture, std::initializer_list<const char*> tools,
                                    std::initializer_list<const char*> tests)
{
    for (const char* tool : tools)
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is not installed (scripts/setup installs it)";
    XvfbServer server(XvfbServer::Desktop::WindowManager);
    ASSERT_FALSE(server.Display().isEmpty()) << server.Error().toStdString();
    QString output;
    const bool passed = RerunThisProgram(fixture + QStringLiteral(".*"), server.Environment(), patience::kProcessMs, output);
    EXPECT_TRUE(passed) << output.toStdString();
    // The child really ran the tests rather than skipping them.
    for (const char* name : tests)
        EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + fixture + QStringLiteral(".") + QLatin1String(name)))
            << output.toStdString();
}

// What an X tool (xprop, xwininfo) prints on the test's display; empty when it does not end.
inline QByteArray RunXTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(patience::kProcessMs))
        return {};
    return process.readAllStandardOutput();
}

// The window ids an xprop line names ("... window id # 0x400007, 0x600003").
inline std::vector<quint64> XWindowIds(const QByteArray& line)
{
    std::vector<quint64> ids;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(QString::fromLatin1(line)); it.hasNext();)
        ids.push_back(it.next().captured().toULongLong(nullptr, 16));
    return ids;
}

// The window the window manager says has the keys (_NET_ACTIVE_WINDOW); 0 when none.
inline quint64 ActiveXWindow()
{
    const std::vector<quint64> ids = XWindowIds(RunXTool(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}));
    return ids.empty() ? 0 : ids.front();
}

// The windows in the stacking order the window manager keeps, bottom first.
inline std::vector<quint64> XStacking()
{
    return XWindowIds(RunXTool(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"}));
}

// Whether the window manager stacks `upper` above `lower`; false when either is not listed.
inline bool XStackedAbove(quint64 upper, quint64 lower)
{
    const std::vector<quint64> stacking = XStacking();
    const auto up = std::find(stacking.begin(), stacking.end(), upper);
    const auto low = std::find(stacking.begin(), stacking.end(), lower);
    return up != stacking.end() && low != stacking.end() && up > low;
}

// Where a window stands on the screen and its size, as the X server has it; nullopt while it is
// not viewable.
inline std::optional<QRect> XScreenGeometry(quint64 window)
{
    const QString info = QString::fromLatin1(RunXTool(QStringLiteral("xwininfo"), {"-id", QString::number(window)}));
    const auto number = [&info](const char* label) {
        const auto match = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    };
    const std::optional<int> x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
    const std::optional<int> width = number("Width"), height = number("Height");
    if (!info.contains(QStringLiteral("IsViewable")) || !x || !y || !width || !height)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

// Each change of a property of the root window from its start on, as the X server tells them
// (xprop -spy prints the property once as it starts, then once a change).
class XPropertySpy
{
public:
    explicit XPropertySpy(const QString& property)
    {
        m_spy.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-spy"), property});
        // The first line is the value it started with: it watches from then on.
        m_started = m_spy.waitForStarted(patience::kProcessMs) && ReadUntil(1);
    }
    ~XPropertySpy()
    {
        m_spy.kill();
        m_spy.waitForFinished(patience::kProcessMs);
    }
    XPropertySpy(const XPropertySpy&) = delete;
    XPropertySpy& operator=(const XPropertySpy&) = delete;

    bool Started() const { return m_started; }
    // Waits, the events handled, until `changes` changes have come since the start.
    bool WaitForChanges(int changes) { return m_started && ReadUntil(1 + changes); }

private:
    bool ReadUntil(int lines)
    {
        return patience::Until([&] {
            while (m_spy.canReadLine()) {
                m_spy.readLine();
                ++m_lines;
            }
            return m_lines >= lines || m_spy.state() == QProcess::NotRunning;
        }) && m_lines >= lines;
    }

    QProcess m_spy;
    int m_lines = 0;
    bool m_started = false;
};
