#pragma once
// The harnesses that measure or draw text: a QGuiApplication on the offscreen platform.

#include <QByteArray>
#include <QGuiApplication>

// fontconfig keeps caches that it never frees; they are not ours to report.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

inline void StartOffscreenGui(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
}
