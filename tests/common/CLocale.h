#pragma once
// The C library's number functions in the "C" locale, whatever locale the test runs under:
// the references our locale-independent parsing and formatting are checked against.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace clocale_ref
{
inline locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Runs f with the calling thread switched to the "C" locale.
template <typename F>
auto InC(F f)
{
    const locale_t previous = uselocale(CLocale());
    auto result = f();
    uselocale(previous);
    return result;
}

inline double Strtod(const char* text) { return strtod_l(text, nullptr, CLocale()); }
inline double Atof(const char* text) { return Strtod(text); }

__attribute__((format(printf, 3, 4))) inline int Snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const locale_t previous = uselocale(CLocale());
    const int length = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    va_end(args);
    return length;
}

inline std::string ToString(double value)
{
    char buffer[64];
    Snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}
} // namespace clocale_ref
