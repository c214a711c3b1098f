/*
 * Finds a desktop calculator by trying the candidate names in order against the folders of a PATH
 * value; the overload without arguments uses this process's PATH.
 */
#include "services/CalculatorFinder.h"

#include <QStandardPaths>

QStringList CalculatorCandidates()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("mate-calc"),
            QStringLiteral("galculator"), QStringLiteral("xcalc")};
}

QString FindCalculator(const QString& pathVariable)
{
    QStringList folders;
    for (const QString& folder : pathVariable.split(u':', Qt::SkipEmptyParts))
        folders << folder;
    // With no folders (an empty value or only colons) it returns empty, because findExecutable
    // given an empty list would search the system path instead.
    if (folders.isEmpty())
        return {};
    for (const QString& name : CalculatorCandidates()) {
        const QString found = QStandardPaths::findExecutable(name, folders);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString FindCalculator()
{
    return FindCalculator(qEnvironmentVariable("PATH"));
}
