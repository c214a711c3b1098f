#pragma once
// Independent references computed by numpy: a script run by /usr/bin/python3 reads the cases on
// its standard input and prints one result line per case.

#include "common/Patience.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

namespace pyref
{
// Standard output of the script, or an empty array when python failed (stderr is appended to
// `error`).
inline QByteArray Run(const QString& script, const QByteArray& input, QString* error = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!process.waitForStarted(patience::kProcessMs))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(patience::kProcessMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

// Lines of numbers separated by blanks.
inline QList<QList<double>> Numbers(const QByteArray& output)
{
    QList<QList<double>> rows;
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QList<double> row;
        for (const QByteArray& field : line.simplified().split(' '))
            row.append(QString::fromLatin1(field).toDouble());
        rows.append(row);
    }
    return rows;
}
} // namespace pyref
