/*
 * Turns a header's window centre/width and minValue/maxValue into lo/hi bounds with hi always
 * above lo, plus a table range. DisplayLevel then maps any value linearly onto 0..255 between
 * those bounds, and BuildLevelTable256 precomputes that mapping for the values 0..255.
 */
#include "imaging/DisplayWindow.h"

#include "imaging/MCImage.h"

#include <algorithm>

DisplayWindow ComputeDisplayWindow(const MCImageHeader& header)
{
    const std::int64_t c = header.windowCentre;
    const std::int64_t w = header.windowWidth;
    const std::int64_t mn = header.minValue;
    const std::int64_t mx = header.maxValue;

    std::int64_t a = 0;
    std::int64_t b = 0;
    if (w < 1) {
        a = std::min(mn, mx);
        b = std::max(mn, mx);
    } else {
        // Worked example with centre 40 and width 80: half is 40, so the window runs from 1 to 80,
        // which covers 80 values.
        const std::int64_t half = w / 2;
        a = c - half + 1;
        b = c + half;
    }
    DisplayWindow win;
    win.lo = std::min(a, b);
    // lo is kept below maxValue, and hi is kept above minValue.
    if (win.lo > mx - 1)
        win.lo = mx - 1;
    win.hi = std::max(a, b);
    if (win.hi == win.lo)
        win.hi = win.lo + 1;
    if (win.hi < mn + 1)
        win.hi = mn + 1;
    // Lowering lo and raising hi can cross when the range is empty.
    if (win.hi <= win.lo)
        win.hi = win.lo + 1;

    win.rangeMin = mn;
    win.rangeMax = mx;
    // When maxValue is below minValue, the header range is unusable, so the table range falls back
    // to the window itself.
    if (mx < mn) {
        win.rangeMin = win.lo;
        win.rangeMax = win.hi;
    }
    if (header.bitsPerPixel == 16) {
        const std::int64_t typeMin = header.isSigned ? -32768 : 0;
        const std::int64_t typeMax = header.isSigned ? 32767 : 65535;
        win.rangeMin = std::clamp(win.rangeMin, typeMin, typeMax);
        win.rangeMax = std::clamp(win.rangeMax, typeMin, typeMax);
    }
    return win;
}

std::uint8_t DisplayLevel(std::int64_t value, const DisplayWindow& window, bool inverted)
{
    // t may fall below 0 or above 1 for values outside the window; the branches below clamp the
    // result.
    const double t = static_cast<double>(value - window.lo) / static_cast<double>(window.hi - window.lo);
    const double scaled = t * 255.0 + 0.5;
    int level = 0;
    if (scaled >= 255.0)
        level = 255;
    else if (scaled > 0.0)
        level = static_cast<int>(scaled);
    return static_cast<std::uint8_t>(inverted ? 255 - level : level);
}

std::array<std::uint8_t, 256> BuildLevelTable256(const DisplayWindow& window, bool inverted)
{
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<std::size_t>(v)] = DisplayLevel(v, window, inverted);
    return table;
}
