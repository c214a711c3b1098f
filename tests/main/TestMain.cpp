// Test entry point. It adopts the locale of the environment (LC_ALL, LANG) so the suite can be
// run under a decimal-comma locale as well as under "C"; a locale asked for that does not load
// fails the run.
#include "LocaleCheck.h"
#include "SanitizerOptions.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!testmain::AdoptEnvironmentLocale())
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
