#pragma once
// A test program running itself again, on one of its tests with more environment: the way the
// tests over an outside corpus are checked on folders made for the occasion.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

// The path of this test program; empty when /proc does not tell it.
inline QString ThisProgram()
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? QString::fromLocal8Bit(self, qsizetype(n)) : QString();
}

// This program run on the tests `gtestFilter` picks, with `env`: its output, and whether it
// ended in time and passed.
inline bool RerunThisProgram(const QString& gtestFilter, const QProcessEnvironment& env, int timeoutMs, QString& output)
{
    const QString self = ThisProgram();
    if (self.isEmpty()) {
        output = QStringLiteral("/proc/self/exe names no program");
        return false;
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(self, {QStringLiteral("--gtest_filter=") + gtestFilter});
    const bool finished = child.waitForFinished(timeoutMs);
    output = QString::fromLocal8Bit(child.readAll());
    if (!finished) {
        // Not started (the program's file replaced meanwhile, say) or still running.
        output = self + QStringLiteral(": ") + child.errorString() + QStringLiteral("\n") + output;
        return false;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// This program run as the unprivileged user nobody (setpriv, so the caller must be root) on the
// tests `gtestFilter` picks, with `env`: root may write any file, so only another user meets a
// read-only one. Its output, and whether it ended in time and passed.
inline bool RerunThisProgramAsNobody(const QString& gtestFilter, const QProcessEnvironment& env, int timeoutMs,
                                     QString& output)
{
    // A copy of this program that nobody may run, wherever the build folder lies.
    QTemporaryDir binFolder;
    const QString program = binFolder.filePath(QStringLiteral("child"));
    const QString self = ThisProgram();
    if (self.isEmpty() || !binFolder.isValid() || !QFile::copy(self, program)
        || !QFile::setPermissions(binFolder.path(), QFileDevice::Permissions(0x7755))
        || !QFile::setPermissions(program, QFileDevice::Permissions(0x7755))) {
        output = QStringLiteral("no copy of this program for nobody");
        return false;
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), QStringLiteral("--"), program,
                                            QStringLiteral("--gtest_filter=") + gtestFilter});
    const bool finished = child.waitForFinished(timeoutMs);
    output = QString::fromLocal8Bit(child.readAll());
    if (!finished) {
        output = QStringLiteral("setpriv: ") + child.errorString() + QStringLiteral("\n") + output;
        return false;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
           && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
}
