// Test entry point. It adopts the locale of the environment (LC_ALL, LANG) so the suite can be
// run under a decimal-comma locale as well as under "C".
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
