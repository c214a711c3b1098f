#pragma once
// Qt's print support loads its CUPS plugin to list the printer queues; under a non-C locale the
// plugin's locale lookup keeps one glibc argz buffer that nothing frees. It is not ours to report.
// Include from one source per test program that lists printers.

extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:__argz_add_sep\n";
}
