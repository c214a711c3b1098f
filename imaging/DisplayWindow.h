#pragma once

#include <array>
#include <cstdint>

struct MCImageHeader;

// Window bounds of the display conversion and, for 16-bit grey images, the
// value range its lookup table covers.
struct DisplayWindow
{
    std::int64_t lo = 0;
    std::int64_t hi = 1; // always above lo
    std::int64_t rangeMin = 0;
    std::int64_t rangeMax = 255;
};

// From the header's window centre/width and minValue/maxValue. A width below
// 1 shows the whole minValue..maxValue range. For 16-bit blocks the table
// range is limited to the values the pixels can hold.
DisplayWindow ComputeDisplayWindow(const MCImageHeader& header);

// trunc((v - lo) / (hi - lo) * 255 + 0.5) clamped to 0..255; 255 - level when inverted.
std::uint8_t DisplayLevel(std::int64_t value, const DisplayWindow& window, bool inverted);

std::array<std::uint8_t, 256> BuildLevelTable256(const DisplayWindow& window, bool inverted);
