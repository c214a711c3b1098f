#pragma once
// A QGuiApplication for headless tests that measure or draw text (offscreen platform).
// Include it from one source per test program.

#include <QCoreApplication>
#include <QGuiApplication>

// fontconfig keeps caches that it never frees; they are not ours to report.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace guiapp
{
inline void Ensure()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orlinview-test";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run; a global root, so it is not reported as a leak.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}
} // namespace guiapp
