#pragma once
// The locale of the environment (LC_ALL, LC_NUMERIC, LANG) taken for the whole run. A locale that
// was asked for but did not load fails the run: a pass meant for a decimal-comma locale must not
// quietly repeat the "C" pass.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace testmain
{
inline const char* AskedNumericLocale()
{
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}

// True when the environment's locale is in force; otherwise says why on stderr.
inline bool AdoptEnvironmentLocale()
{
    const char* loaded = std::setlocale(LC_ALL, "");
    const char* asked = AskedNumericLocale();
    if (asked == nullptr || std::strcmp(asked, "C") == 0 || std::strcmp(asked, "POSIX") == 0)
        return true;
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (loaded != nullptr && numeric != nullptr && std::strcmp(numeric, asked) == 0)
        return true;
    const char* path = std::getenv("LOCPATH");
    std::fprintf(stderr, "the locale \"%s\" asked for did not load (LOCPATH=%s); numbers run under \"%s\"\n", asked,
                 path ? path : "", numeric ? numeric : "?");
    return false;
}
} // namespace testmain
