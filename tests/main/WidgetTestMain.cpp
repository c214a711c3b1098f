// Entry point of the widget tests: one QApplication for the whole run (offscreen in CI), and the
// locale of the environment, checked as in the headless test main.
#include "LocaleCheck.h"
#include "SanitizerOptions.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!testmain::AdoptEnvironmentLocale())
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
