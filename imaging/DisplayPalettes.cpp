/*
 * Builds twelve 256-entry colour tables at compile time, either from a per-index formula or by
 * interpolating between nine sample rows, and hands them out by clamped index together with their
 * names. Every entry goes through Put, which clamps each channel to 0..255, so the formulas are
 * free to overshoot. kPalettes and kNames are parallel arrays whose positions must stay in step.
 * Because everything is constexpr, no table is computed at run time.
 */
#include "imaging/DisplayPalettes.h"

#include <algorithm>

namespace {

struct Rgb
{
    int r, g, b;
};

constexpr int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Entry i occupies bytes 4*i..4*i+3. Out-of-range values saturate; for example, Blackbody's green
// at i=10 is 3*(10-85)=-225, which becomes 0.
constexpr void Put(DisplayPalette& p, int i, int r, int g, int b)
{
    p[static_cast<std::size_t>(i) * 4 + 0] = static_cast<std::uint8_t>(Clamp255(r));
    p[static_cast<std::size_t>(i) * 4 + 1] = static_cast<std::uint8_t>(Clamp255(g));
    p[static_cast<std::size_t>(i) * 4 + 2] = static_cast<std::uint8_t>(Clamp255(b));
    p[static_cast<std::size_t>(i) * 4 + 3] = 0;
}

// Entries of the palettes known only by sample rows at 0, 32, ..., 224, 255
// are interpolated linearly between neighbouring rows, rounded half up.
constexpr DisplayPalette FromSamples(const std::array<Rgb, 9>& rows)
{
    constexpr std::array<int, 9> at{0, 32, 64, 96, 128, 160, 192, 224, 255};
    DisplayPalette p{};
    for (int k = 0; k < 8; ++k) {
        const int i0 = at[static_cast<std::size_t>(k)];
        const int i1 = at[static_cast<std::size_t>(k) + 1];
        const Rgb a = rows[static_cast<std::size_t>(k)];
        const Rgb b = rows[static_cast<std::size_t>(k) + 1];
        const int span = i1 - i0;
        // The bounds are inclusive, so each shared boundary index is written by two segments. Both
        // writes give the same value: at i=i1 lerp returns vb exactly, and at the next segment's
        // i=i0 it returns that same row as va.
        for (int i = i0; i <= i1; ++i) {
            auto lerp = [&](int va, int vb) {
                // (va*(i1-i) + vb*(i-i0)) / span, rounded half up; never negative.
                const int num = va * (i1 - i) + vb * (i - i0);
                // Worked example with a=0, b=90 over 0..32 (span 32) at i=1: num=90, and
                // (180+32)/64=3, where the exact value is 2.8125.
                return (2 * num + span) / (2 * span);
            };
            Put(p, i, lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b));
        }
    }
    return p;
}

constexpr DisplayPalette Blackbody()
{
    DisplayPalette p{};
    for (int i = 0; i < 256; ++i)
        Put(p, i, 3 * i, 3 * (i - 85), 3 * (i - 170));
    return p;
}

constexpr DisplayPalette Fiveramp()
{
    DisplayPalette p{};
    for (int i = 0; i < 256; ++i) {
        if (i <= 50)
            Put(p, i, 0, 0, 5 * i);
        else if (i <= 101)
            Put(p, i, 0, 5 * (i - 51), 0);
        else if (i <= 152)
            Put(p, i, 5 * (i - 102), 5 * (i - 102), 0);
        else if (i <= 203)
            Put(p, i, 5 * (i - 153), 0, 0);
        else
            Put(p, i, 5 * (i - 204), 5 * (i - 204), 5 * (i - 204));
    }
    return p;
}

constexpr DisplayPalette Fusion16()
{
    constexpr std::array<Rgb, 16> ends{{{0, 31, 31},     {0, 63, 63},     {0, 95, 95},    {0, 127, 127},
                                        {31, 95, 159},   {63, 63, 191},   {95, 31, 223},  {127, 0, 255},
                                        {159, 191, 31},  {191, 63, 128},  {223, 95, 63},  {255, 127, 3},
                                        {255, 159, 63},  {255, 191, 127}, {255, 223, 191}, {255, 255, 255}}};
    DisplayPalette p{};
    for (int k = 0; k < 16; ++k) {
        const Rgb c = ends[static_cast<std::size_t>(k)];
        // Each of the 16 blocks ramps from black up to its end colour. Integer division truncates,
        // so k=0, j=7 gives red 31*7/15=14, and j=15 lands exactly on the end colour.
        for (int j = 0; j < 16; ++j)
            Put(p, 16 * k + j, c.r * j / 15, c.g * j / 15, c.b * j / 15);
    }
    return p;
}

constexpr DisplayPalette GeColor()
{
    DisplayPalette p{};
    for (int i = 0; i < 256; ++i) {
        // Worked example at i=191: red is 2*127+1=255, and every entry after it stays 255.
        const int r = i <= 63 ? 0 : (i <= 191 ? 2 * (i - 64) + 1 : 255);
        int g = 0;
        if (i <= 62)
            g = 2 * i;
        else if (i == 63)
            g = 127;
        else if (i <= 127)
            g = 126 - 2 * (i - 64);
        else
            g = 2 * (i - 128) + 1;
        int b = 0;
        if (i <= 126)
            b = 2 * i;
        else if (i == 127)
            b = 255;
        else if (i <= 191)
            b = 252 - 4 * (i - 128);
        else
            b = 4 * (i - 192) + 3;
        Put(p, i, r, g, b);
    }
    return p;
}

constexpr DisplayPalette Grayscale()
{
    DisplayPalette p{};
    for (int i = 0; i < 256; ++i)
        Put(p, i, i, i, i);
    return p;
}

constexpr DisplayPalette GrayRain()
{
    constexpr std::array<Rgb, 15> colours{{{175, 0, 255}, {95, 0, 255},  {15, 0, 255},  {0, 64, 255},
                                           {0, 143, 255}, {0, 223, 255}, {0, 255, 207}, {0, 255, 128},
                                           {0, 255, 47},  {31, 255, 0},  {111, 255, 0}, {192, 255, 0},
                                           {255, 239, 0}, {255, 159, 0}, {255, 79, 0}}};
    // Starts from the grey ramp and then replaces only every sixteenth entry, indexes 16 through
    // 240, with a colour.
    DisplayPalette p = Grayscale();
    for (int k = 0; k < 15; ++k) {
        const Rgb c = colours[static_cast<std::size_t>(k)];
        Put(p, 16 * (k + 1), c.r, c.g, c.b);
    }
    return p;
}

constexpr DisplayPalette Hotiron()
{
    DisplayPalette p{};
    // At i=0 red is -1 and clamps to 0. At i=255 the formula gives green 254, so the next line
    // forces the last entry to full white.
    for (int i = 0; i < 256; ++i)
        Put(p, i, 2 * i - 1, 2 * (i - 128), 4 * i - 765);
    Put(p, 255, 255, 255, 255);
    return p;
}

constexpr DisplayPalette Spectrum()
{
    DisplayPalette p{};
    for (int i = 0; i < 256; ++i) {
        if (i <= 51)
            Put(p, i, 255 - 5 * i, 0, 255);
        else if (i <= 102)
            Put(p, i, 0, 5 * (i - 51), 255);
        else if (i <= 153)
            Put(p, i, 0, 255, 255 - 5 * (i - 102));
        else if (i <= 204)
            Put(p, i, 5 * (i - 153), 255, 0);
        else
            Put(p, i, 255, 255 - 5 * (i - 204), 0);
    }
    return p;
}

// The order here must match kNames. Index 7 must remain Grayscale to agree with
// GrayscalePaletteIndex.
constexpr std::array<DisplayPalette, BuiltInPaletteCount> kPalettes{
    Blackbody(),
    FromSamples({{{72, 192, 0}, {0, 227, 255}, {0, 68, 255}, {19, 0, 230}, {99, 0, 165},
                  {223, 1, 60}, {235, 104, 0}, {250, 238, 0}, {71, 191, 0}}}),
    Fiveramp(),
    FromSamples({{{32, 200, 255}, {24, 104, 255}, {16, 19, 252}, {8, 10, 124}, {3, 0, 0},
                  {131, 1, 0}, {255, 5, 0}, {255, 132, 7}, {255, 255, 255}}}),
    Fusion16(),
    GeColor(),
    GrayRain(),
    Grayscale(),
    Hotiron(),
    FromSamples({{{0, 0, 0}, {0, 0, 90}, {0, 5, 255}, {0, 175, 170}, {7, 255, 5},
                  {255, 251, 0}, {255, 110, 0}, {240, 0, 0}, {171, 0, 0}}}),
    Spectrum(),
    FromSamples({{{0, 0, 8}, {0, 8, 255}, {0, 255, 252}, {0, 255, 124}, {8, 255, 0},
                  {255, 252, 0}, {255, 126, 0}, {255, 62, 0}, {255, 0, 0}}}),
};

constexpr std::array<const char*, BuiltInPaletteCount> kNames{
    "Blackbody", "Cardiac", "Fiveramp", "Flow", "Fusion16", "GE_Color",
    "GrayRain", "Grayscale", "Hotiron", "NIH", "Spectrum", "Slope",
};

} // namespace

int ClampBuiltInPaletteIndex(int index)
{
    // Out-of-range indexes fall back to an end entry: -3 gives 0, and 12 or anything higher gives
    // 11.
    return std::clamp(index, 0, BuiltInPaletteCount - 1);
}

const DisplayPalette& BuiltInPalette(int index)
{
    return kPalettes[static_cast<std::size_t>(ClampBuiltInPaletteIndex(index))];
}

QString BuiltInPaletteName(int index)
{
    return QString::fromLatin1(kNames[static_cast<std::size_t>(ClampBuiltInPaletteIndex(index))]);
}
