#pragma once

#include <QString>
#include <QStringList>

// The desktop calculators tried, in order.
QStringList CalculatorCandidates();
// The full path of the first candidate found as an executable in the folders of `pathVariable`
// (a PATH value, folders separated by ":"); empty when none is there.
QString FindCalculator(const QString& pathVariable);
// The same over this process's PATH.
QString FindCalculator();
