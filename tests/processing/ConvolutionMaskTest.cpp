// The convolution mask record: the fixed kernels, the editor's grid and divider, and
// the settings form.

#include "EngineFixtures.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Builds a zero-filled grid and sets only the listed cells, indexed as row * 7 + column the way
// the tests address them; a repeated index keeps its last value.
std::array<std::int32_t, kMaskGridCells> Grid(std::initializer_list<std::pair<int, std::int32_t>> cells)
{
    std::array<std::int32_t, kMaskGridCells> g{};
    for (auto [i, v] : cells)
        g[std::size_t(i)] = v;
    return g;
}

} // namespace

TEST(ConvolutionMaskTest, FixedKernelsKeepFlatAreasFlat)
{
    // A flat 8-bit frame stays flat under both fixed kernels, edges and corners too.
    std::vector<std::uint8_t> px(5 * 4, 90);
    // A 5 x 4 frame of 8-bit samples that all equal 90, so every kernel must return 20 samples of
    // 90.
    const MCImage flat = MCImage::FromPixels(px.data(), 8, 5, 4, false, 0, 0);
    for (const MCConvolutionMask& m : {MakeSharpenMask(), MakeCrossSharpenMask()}) {
        ASSERT_TRUE(m.IsConsistent());
        // Radius index 1 is the 3 x 3 window, as the divider cases below also show (nine ones give
        // 9).
        EXPECT_EQ(m.radiusIndex, 1);
        const auto r = MCImageProc::Convolve(MCImageProc::MakeSource(&flat), m);
        ASSERT_TRUE(r);
        EXPECT_EQ(Samples(*r), std::vector<std::int64_t>(20, 90));
    }
    const auto s = MakeSharpenMask();
    // The 7-wide grid has its centre at row 3, column 3, so 2 * 7 + 3 is the cell above the centre
    // and 2 * 7 + 2 its upper-left diagonal neighbour.
    EXPECT_EQ(s.masks[3 * 7 + 3], 5);
    EXPECT_EQ(s.masks[2 * 7 + 3], -1);
    EXPECT_EQ(s.masks[2 * 7 + 2], 0);
    EXPECT_EQ(MakeCrossSharpenMask().divisors, std::vector<std::int32_t>{3});
}

TEST(ConvolutionMaskTest, NoMasks)
{
    const MCImage image = Grey8(6, 5, 40);
    MCConvolutionMask none;
    none.maskCount = 0;
    // With no masks, chain mode returns an image whose pixels equal the source's, while mean mode
    // refuses the record.
    const auto chained = MCImageProc::Convolve(MCImageProc::MakeSource(&image), none);
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->GetBlock()->pixels, image.GetBlock()->pixels);
    none.combineMode = kMaskCombineMean; // nothing to combine
    EXPECT_FALSE(MCImageProc::Convolve(MCImageProc::MakeSource(&image), none));
}

TEST(ConvolutionMaskTest, EditorDividerAndCells)
{
    struct Case {
        const char* name;
        int size;
        std::array<std::int32_t, kMaskGridCells> cells;
        std::int32_t divider;
    };
    std::array<std::int32_t, kMaskGridCells> ones{};
    ones.fill(1);
    const Case cases[] = {
        {"nine ones in 3 x 3", 1, ones, 9},
        {"all ones in 7 x 7", 3, ones, 49},
        {"four ones in 2 x 2", 0, ones, 4},
        {"Laplacian sums to 0", 1,
         Grid({{16, 1}, {17, 1}, {18, 1}, {23, 1}, {24, -8}, {25, 1}, {30, 1}, {31, 1}, {32, 1}}), 1},
        {"negative sum", 2, Grid({{8, -3}, {24, -4}}), 7},
        {"disabled cells do not count", 1, Grid({{0, 50}, {24, 2}}), 2},
    };
    // Only cells inside the window count. A sum of 0 gives 1 and a negative sum gives its
    // magnitude (-3 + -4 = -7 gives 7). Cell 0, holding 50, lies outside the 3 x 3 window, so only
    // the centre's 2 counts.
    for (const Case& c : cases)
        EXPECT_EQ(MaskDivider(c.size, c.cells), c.divider) << c.name;
    // The 5 x 5 window spans positions 1 to 5, so 0 is out; the 2 x 2 window holds position 2 but
    // not 4 along the second argument's axis.
    EXPECT_TRUE(IsMaskCellEnabled(0, 2, 3));
    EXPECT_FALSE(IsMaskCellEnabled(0, 4, 3));
    EXPECT_TRUE(IsMaskCellEnabled(2, 1, 5));
    EXPECT_FALSE(IsMaskCellEnabled(2, 0, 3));

    // The record keeps every cell, clamps out-of-range values and never divides by 0.
    const auto m = MakeEditorMask(2, Grid({{0, 7}, {24, 2000000000}, {25, -2000000000}}), 0, -5);
    ASSERT_TRUE(m.IsConsistent());
    EXPECT_EQ(m.radiusIndex, 2);
    EXPECT_EQ(m.maskCount, 1);
    EXPECT_EQ(m.combineMode, kMaskCombineChain);
    EXPECT_EQ(m.masks[0], 7);
    EXPECT_EQ(m.masks[24], kMaskValueLimit);
    EXPECT_EQ(m.masks[25], -kMaskValueLimit);
    EXPECT_EQ(m.divisors, std::vector<std::int32_t>{1});
    EXPECT_EQ(m.offsets, std::vector<std::int32_t>{-5});
}

TEST(ConvolutionMaskTest, SettingsFormRoundTripsAndRefusesBadText)
{
    MCConvolutionMask m;
    m.radiusIndex = 3;
    m.maskCount = 2;
    m.combineMode = kMaskCombineMedian;
    // The cells cycle -2, -1, 0, 1, 2 over both masks, so the text's cell list starts with -2.
    for (int i = 0; i < 2 * kMaskGridCells; ++i)
        m.masks.push_back(i % 5 - 2);
    m.masks[10] = -kMaskValueLimit;
    m.divisors = {3, -7};
    m.offsets = {0, 12};
    m.thresholdSwitch = 2;
    m.threshold = 15;
    const std::string text = MaskToText(m);
    const auto back = MaskFromText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, m);
    EXPECT_EQ(MaskFromText(MaskToText(MakeSharpenMask())), MakeSharpenMask());

    // Each bad text differs from the valid one by a single change, so any refusal can only come
    // from that change.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // The cell case swaps the leading -2 of the cell list, and the missing-key case drops the
    // whole switch entry together with its separator.
    const std::pair<const char*, std::string> bad[] = {
        {"empty", ""},
        {"radius 4", replaced("radius=3", "radius=4")},
        {"count above the cells", replaced("count=2", "count=3")},
        {"negative count", replaced("count=2", "count=-1")},
        {"unknown combine mode", replaced("combine=5", "combine=8")},
        {"switch 3", replaced("switch=2", "switch=3")},
        {"threshold 101", replaced("threshold=15", "threshold=101")},
        {"one divisor short", replaced("divisors=3,-7", "divisors=3")},
        {"cell beyond the limit", replaced("cells=-2", "cells=-1000001")},
        {"not a number", replaced("offsets=0,12", "offsets=0,1x")},
        {"decimal comma", replaced("offsets=0,12", "offsets=0,1.5")},
        {"key twice", text + ";radius=1"},
        {"key missing", replaced("switch=2;", "")},
        {"trailing comma", replaced("divisors=3,-7", "divisors=3,-7,")},
    };
    for (const auto& [name, t] : bad)
        EXPECT_FALSE(MaskFromText(t)) << name << ": " << t;
}
