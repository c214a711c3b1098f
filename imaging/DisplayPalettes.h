#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The twelve built-in display palettes, index 0..11. Each is 256 entries of
// red, green, blue, 0. All tables are constant: safe to read from any thread.
inline constexpr int BuiltInPaletteCount = 12;
inline constexpr int GrayscalePaletteIndex = 7;

using DisplayPalette = std::array<std::uint8_t, 256 * 4>;

// Palette `index` clamped to 0..11, so an index read from a file or a
// setting never reads outside the tables.
const DisplayPalette& BuiltInPalette(int index);
int ClampBuiltInPaletteIndex(int index);

// Name listed in the colour-scheme pane ("Blackbody" ... "Slope"); the
// index is clamped like BuiltInPalette.
QString BuiltInPaletteName(int index);

// A user palette, selected by palette index 12 + its position in the
// table. The low byte of each value is the channel.
struct CustomPalette
{
    QString name;
    std::array<std::int32_t, 256> red{};
    std::array<std::int32_t, 256> green{};
    std::array<std::int32_t, 256> blue{};
};

using CustomPaletteTable = std::vector<CustomPalette>;
