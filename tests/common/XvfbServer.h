#pragma once
// An X server of the test's own (Xvfb), for the steps that need a real display: a user's session
// keeps its keyboard state, and runs side by side never meet. The server picks the first free
// display number itself and says it once it listens (-displayfd), so no other run can take that
// number between a probe and the start.
#include "common/Patience.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

class XvfbServer
{
public:
    XvfbServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_error = QStringLiteral("Xvfb is not installed");
            return;
        }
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
            m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(told + m_server.readAllStandardError());
            return;
        }
        m_display = QStringLiteral(":%1").arg(number);
    }
    ~XvfbServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", empty when the server is not there; then Error() says why.
    const QString& Display() const { return m_display; }
    const QString& Error() const { return m_error; }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};
