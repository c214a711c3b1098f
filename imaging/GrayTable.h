#pragma once

#include <cstdint>

// Grey level of every 24-bit colour, indexed by (red << 16) | (green << 8) | blue:
// trunc(0.299 red + 0.587 green + 0.114 blue + 0.5) in double precision, 0..255.
// Built once on first use (thread-safe) and read-only afterwards.
const std::uint8_t* GrayTable();

inline std::uint8_t GrayLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return GrayTable()[(std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue];
}

constexpr std::uint32_t kGrayTableSize = 1u << 24;
