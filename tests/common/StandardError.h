#pragma once
// What the program says on its standard error while a step runs: its own lines, which begin with
// its name.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

inline QStringList SaidOnStandardError(const std::function<void()>& step)
{
    testing::internal::CaptureStderr();
    step();
    const QString all = QString::fromStdString(testing::internal::GetCapturedStderr());
    const QString prefix = QCoreApplication::applicationName() + QStringLiteral(": ");
    QStringList said;
    for (const QString& line : all.split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            said << line.mid(prefix.size());
    return said;
}
