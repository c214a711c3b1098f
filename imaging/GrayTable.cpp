/*
 * Builds the grey level of every 24-bit colour once, on the first GrayTable call, and hands out
 * one read-only pointer to it for the rest of the run.
 */
#include "imaging/GrayTable.h"

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<std::uint8_t[]> MakeTable()
{
    auto table = std::make_unique<std::uint8_t[]>(kGrayTableSize);
    std::uint8_t* out = table.get();
    // Nesting red, green, then blue makes the write position equal (r << 16) | (g << 8) | b, the
    // index GrayLevel reads.
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            // Same evaluation order as the per-colour formula, so the partial sum is exact.
            const double rg = r * 0.299 + g * 0.587;
            for (int b = 0; b < 256; ++b) {
                const double v = rg + b * 0.114 + 0.5;
                *out++ = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
            }
        }
    }
    return table;
}

} // namespace

const std::uint8_t* GrayTable()
{
    static const std::unique_ptr<std::uint8_t[]> table = MakeTable();
    return table.get();
}

