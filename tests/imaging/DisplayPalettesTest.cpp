/*
 * Checks the built-in display palettes in four ways: their names by index, the clamping of indices
 * outside the range, and the entries of each palette. Palettes defined by a rule are recomputed
 * from that rule for all 256 entries, and a few entries are checked by value. Palettes defined by
 * samples are checked at nine rows, with straight-line interpolation between the rows. Every read
 * goes through Entry, which treats a palette as 256 four-byte entries and expects the fourth byte
 * to be zero.
 */
#include "imaging/DisplayPalettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace {

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Entry i sits at bytes 4i to 4i+3. A nonzero fourth byte only records a failure, so the colour is
// still returned and the caller's own comparison also runs.
Rgb Entry(int palette, int i)
{
    const DisplayPalette& p = BuiltInPalette(palette);
    EXPECT_EQ(p[4 * i + 3], 0);
    return {p[4 * i], p[4 * i + 1], p[4 * i + 2]};
}

// Keeps formula results inside the byte range. For example, Blackbody green at i=10 is 3*(10-85) =
// -225, which becomes 0.
int Clamp(int v) { return std::clamp(v, 0, 255); }

TEST(DisplayPalettesTest, NamesInIndexOrder)
{
    const char* names[] = {"Blackbody", "Cardiac", "Fiveramp", "Flow", "Fusion16", "GE_Color",
                           "GrayRain", "Grayscale", "Hotiron", "NIH", "Spectrum", "Slope"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(BuiltInPaletteName(i), QString::fromLatin1(names[i]));
}

TEST(DisplayPalettesTest, IndexFromOutsideIsClamped)
{
    // The palettes are compared by address, so an index below 0 or above 11 returns the same
    // object as the nearest valid index.
    EXPECT_EQ(&BuiltInPalette(-5), &BuiltInPalette(0));
    EXPECT_EQ(&BuiltInPalette(99), &BuiltInPalette(11));
    // Name lookup clamps the same way: index 12 gives the name of index 11.
    EXPECT_EQ(BuiltInPaletteName(12), QStringLiteral("Slope"));
    EXPECT_EQ(ClampBuiltInPaletteIndex(-1), 0);
}

// Every entry of the palettes defined by a rule, recomputed from the rule.
TEST(DisplayPalettesTest, RulePalettesMatchTheirFormulas)
{
    // Fusion16 is made of 16 ramps of 16 entries each. Row k is the colour reached at the end of
    // ramp k.
    const std::array<Rgb, 16> fusionEnds{{{0, 31, 31}, {0, 63, 63}, {0, 95, 95}, {0, 127, 127},
                                          {31, 95, 159}, {63, 63, 191}, {95, 31, 223}, {127, 0, 255},
                                          {159, 191, 31}, {191, 63, 128}, {223, 95, 63}, {255, 127, 3},
                                          {255, 159, 63}, {255, 191, 127}, {255, 223, 191}, {255, 255, 255}}};
    // GrayRain places these 15 colours at entries 16, 32, …, 240. Every other entry is the grey i,
    // i, i.
    const std::array<Rgb, 15> rain{{{175, 0, 255}, {95, 0, 255}, {15, 0, 255}, {0, 64, 255}, {0, 143, 255},
                                    {0, 223, 255}, {0, 255, 207}, {0, 255, 128}, {0, 255, 47}, {31, 255, 0},
                                    {111, 255, 0}, {192, 255, 0}, {255, 239, 0}, {255, 159, 0}, {255, 79, 0}}};
    const std::map<int, std::function<Rgb(int)>> rules{
        {0, [](int i) { return Rgb{Clamp(3 * i), Clamp(3 * (i - 85)), Clamp(3 * (i - 170))}; }},
        {2, [](int i) {
             // Fiveramp steps by 5 through five bands: blue, green, yellow, red and then white.
             // For example, i=50 gives blue 250, and i=51 restarts at green 0.
             if (i <= 50) return Rgb{0, 0, 5 * i};
             if (i <= 101) return Rgb{0, 5 * (i - 51), 0};
             if (i <= 152) return Rgb{5 * (i - 102), 5 * (i - 102), 0};
             if (i <= 203) return Rgb{5 * (i - 153), 0, 0};
             return Rgb{5 * (i - 204), 5 * (i - 204), 5 * (i - 204)};
         }},
        {4, [&](int i) {
             // Entry i scales ramp i/16 by (i%16)/15 with integer division. For example, i=31 uses
             // row 1 with j=15, which gives the full (0,63,63) checked in KnownEntries.
             const Rgb c = fusionEnds[static_cast<std::size_t>(i / 16)];
             const int j = i % 16;
             return Rgb{c.r * j / 15, c.g * j / 15, c.b * j / 15};
         }},
        {5, [](int i) {
             // GE_Color is piecewise with special entries at 63 and 127. Entry 63 gives r=0,
             // g=127, b=2*63=126. Entry 127 gives r=2*63+1=127, g=126-2*63=0, b=255.
             const int r = i <= 63 ? 0 : i <= 191 ? 2 * (i - 64) + 1 : 255;
             const int g = i <= 62 ? 2 * i : i == 63 ? 127 : i <= 127 ? 126 - 2 * (i - 64) : 2 * (i - 128) + 1;
             const int b = i <= 126 ? 2 * i : i == 127 ? 255 : i <= 191 ? 252 - 4 * (i - 128) : 4 * (i - 192) + 3;
             return Rgb{r, g, b};
         }},
        {6, [&](int i) {
             if (i % 16 == 0 && i >= 16 && i <= 240)
                 return rain[static_cast<std::size_t>(i / 16 - 1)];
             return Rgb{i, i, i};
         }},
        {7, [](int i) { return Rgb{i, i, i}; }},
        {8, [](int i) {
             // Hotiron is white only at 255. For example, i=254 gives red 507, clamped to 255,
             // green 252 and blue 1016-765=251. At i=0, red -1 is clamped to 0.
             if (i == 255) return Rgb{255, 255, 255};
             return Rgb{Clamp(2 * i - 1), Clamp(2 * (i - 128)), Clamp(4 * i - 765)};
         }},
        {10, [](int i) {
             if (i <= 51) return Rgb{255 - 5 * i, 0, 255};
             if (i <= 102) return Rgb{0, 5 * (i - 51), 255};
             if (i <= 153) return Rgb{0, 255, 255 - 5 * (i - 102)};
             if (i <= 204) return Rgb{5 * (i - 153), 255, 0};
             return Rgb{255, 255 - 5 * (i - 204), 0};
         }},
    };
    // ASSERT stops each rule at its first wrong entry, so one broken formula does not flood the
    // output.
    for (const auto& [palette, rule] : rules)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(Entry(palette, i), rule(i)) << BuiltInPaletteName(palette).toStdString() << " entry " << i;
}

TEST(DisplayPalettesTest, KnownEntries)
{
    struct Case { int palette, entry; Rgb colour; };
    const Case cases[] = {
        {8, 0, {0, 0, 0}},         {8, 254, {255, 252, 251}}, {8, 255, {255, 255, 255}},
        {5, 63, {0, 127, 126}},    {5, 127, {127, 0, 255}},   {4, 31, {0, 63, 63}},
        {0, 255, {255, 255, 255}}, {6, 16, {175, 0, 255}},    {6, 17, {17, 17, 17}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entry(c.palette, c.entry), c.colour) << c.palette << "/" << c.entry;
}

TEST(DisplayPalettesTest, SampledPalettesHitTheirRowsAndInterpolateBetween)
{
    // Sample rows lie 32 entries apart, but the last row is 255, so the final span covers 31
    // entries.
    const int at[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
    const std::map<int, std::array<Rgb, 9>> rows{
        {1, {{{72, 192, 0}, {0, 227, 255}, {0, 68, 255}, {19, 0, 230}, {99, 0, 165}, {223, 1, 60},
              {235, 104, 0}, {250, 238, 0}, {71, 191, 0}}}},
        {3, {{{32, 200, 255}, {24, 104, 255}, {16, 19, 252}, {8, 10, 124}, {3, 0, 0}, {131, 1, 0},
              {255, 5, 0}, {255, 132, 7}, {255, 255, 255}}}},
        {9, {{{0, 0, 0}, {0, 0, 90}, {0, 5, 255}, {0, 175, 170}, {7, 255, 5}, {255, 251, 0},
              {255, 110, 0}, {240, 0, 0}, {171, 0, 0}}}},
        {11, {{{0, 0, 8}, {0, 8, 255}, {0, 255, 252}, {0, 255, 124}, {8, 255, 0}, {255, 252, 0},
               {255, 126, 0}, {255, 62, 0}, {255, 0, 0}}}},
    };
    for (const auto& [palette, samples] : rows) {
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(Entry(palette, at[k]), samples[static_cast<std::size_t>(k)]) << palette << "@" << at[k];
        // Between rows each channel lies on the straight line, rounded half up.
        for (int k = 0; k < 8; ++k) {
            const Rgb a = samples[static_cast<std::size_t>(k)];
            const Rgb b = samples[static_cast<std::size_t>(k) + 1];
            for (int i = at[k]; i <= at[k + 1]; ++i) {
                // t runs from 0 at row k to 1 at row k+1, so both ends of each span are also
                // checked.
                const double t = double(i - at[k]) / double(at[k + 1] - at[k]);
                // Adding 0.5 and taking the floor rounds halves up. The 1e-9 keeps an exact .5
                // that is stored slightly low from rounding down. For example, Cardiac red at
                // entry 16 has t=0.5 between 72 and 0, which gives 36.
                auto line = [&](int va, int vb) { return int(std::floor(va + (vb - va) * t + 0.5 + 1e-9)); };
                ASSERT_EQ(Entry(palette, i), (Rgb{line(a.r, b.r), line(a.g, b.g), line(a.b, b.b)}))
                    << palette << " entry " << i;
            }
        }
    }
}

} // namespace
