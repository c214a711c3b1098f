#pragma once

#include <QColor>

#include <cstdint>

// Colours of options and tools are 0x00BBGGRR integers, as they are kept in the settings store.
// Overlay objects keep 0x00RRGGBB; the helpers convert between the two.
using COLORREF = std::uint32_t;

constexpr COLORREF MakeColorRef(int red, int green, int blue)
{
    return static_cast<COLORREF>(red & 0xFF) | (static_cast<COLORREF>(green & 0xFF) << 8)
        | (static_cast<COLORREF>(blue & 0xFF) << 16);
}

constexpr int ColorRefRed(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int ColorRefGreen(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int ColorRefBlue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// 0x00BBGGRR <-> 0x00RRGGBB: the red and blue bytes change places; the top byte is dropped.
constexpr std::uint32_t ColorRefToRgb(COLORREF c)
{
    return (static_cast<std::uint32_t>(ColorRefRed(c)) << 16) | (static_cast<std::uint32_t>(ColorRefGreen(c)) << 8)
        | static_cast<std::uint32_t>(ColorRefBlue(c));
}
constexpr COLORREF RgbToColorRef(std::uint32_t rgb)
{
    return MakeColorRef(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

inline QColor ColorRefToQColor(COLORREF c) { return QColor(ColorRefRed(c), ColorRefGreen(c), ColorRefBlue(c)); }
inline COLORREF QColorToColorRef(const QColor& c) { return MakeColorRef(c.red(), c.green(), c.blue()); }
