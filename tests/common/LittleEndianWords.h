#pragma once

// Sample bytes for 16-bit test images.

#include <cstdint>
#include <vector>

// The values as 16-bit little-endian words (negative ones in two's complement).
inline std::vector<std::uint8_t> Le16(const std::vector<int>& values)
{
    std::vector<std::uint8_t> out;
    for (int v : values) {
        const auto u = static_cast<std::uint16_t>(v);
        out.push_back(std::uint8_t(u & 0xFF));
        out.push_back(std::uint8_t(u >> 8));
    }
    return out;
}
