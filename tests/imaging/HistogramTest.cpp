/*
 * Tests the histogram builders and the integer combine functions by feeding small hand-built
 * images through them and checking bin counts and results. Each builder fills the caller's vector,
 * replacing what it held, and returns the number of bins. Eight-bit and colour pixels fill 256
 * bins: a luminance bin from the red, green and blue values, or one bin per channel value.
 * Sixteen-bit grey pixels get one bin per value in the image header's min..max range. An optional
 * region mask limits which pixels count.
 */
#include "imaging/CombineFunctions.h"
#include "imaging/Histogram.h"
#include "imaging/MCImage.h"
#include "imaging/MCRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

// Builds a 24-bit image of w by h pixels from packed red, green, blue bytes, unsigned, with window
// centre and width 0.
MCImage Rgb24(const std::vector<std::uint8_t>& px, int w, int h)
{
    return MCImage::FromPixels(px.data(), 24, w, h, false, 0, 0);
}

// Sums in 64 bits so that many large bins cannot overflow the 32-bit counts.
std::int64_t Total(const std::vector<std::int32_t>& bins)
{
    return std::accumulate(bins.begin(), bins.end(), std::int64_t(0));
}

TEST(HistogramTest, LuminanceOfPrimaries)
{
    // red, green, blue, white, red
    MCImage image = Rgb24({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0}, 5, 1);
    std::vector<std::int32_t> bins{1, 2, 3}; // stale content is cleared
    // The formula below gives red 0.299*255+0.5 = 76.7, so 76; green 150.2, so 150; blue 29.6, so
    // 29; white 255. Both reds fall in bin 76.
    ASSERT_EQ(BuildLuminanceHistogram(image.GetBlock(), &image, nullptr, bins), 256);
    ASSERT_EQ(bins.size(), 256u);
    EXPECT_EQ(bins[76], 2);
    EXPECT_EQ(bins[150], 1);
    EXPECT_EQ(bins[29], 1);
    EXPECT_EQ(bins[255], 1);
    EXPECT_EQ(Total(bins), 5);

    // Every colour against the formula written out here.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51)
                ASSERT_EQ(HistogramLuminance(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)),
                          std::min(255, int(std::trunc(0.587 * g + 0.299 * r + 0.114 * b + 0.5))));
}

TEST(HistogramTest, EightBitUsesThePaletteEntry)
{
    const std::vector<std::uint8_t> px{0, 5, 5, 255};
    MCImage image = MCImage::FromPixels(px.data(), 8, 4, 1, false, 0, 0);
    MCImageBlock* block = image.GetBlock();
    // Palette entries are four bytes each, so entry 5 starts at byte 20; the pixels 0 and 255 keep
    // their own entries.
    block->palette.Edit()[4 * 5 + 0] = 255; // entry 5 becomes pure red
    block->palette.Edit()[4 * 5 + 1] = 0;
    block->palette.Edit()[4 * 5 + 2] = 0;
    std::vector<std::int32_t> bins;
    BuildLuminanceHistogram(block, &image, nullptr, bins);
    EXPECT_EQ(bins[76], 2);
    EXPECT_EQ(bins[0], 1);
    EXPECT_EQ(bins[255], 1);
    // The channel builders also read the palette: both pixels of index 5 land in red bin 255, as
    // does pixel 255.
    BuildRedHistogram(block, nullptr, bins);
    EXPECT_EQ(bins[255], 3);
    BuildGreenHistogram(block, nullptr, bins);
    EXPECT_EQ(bins[0], 3);
}

TEST(HistogramTest, SixteenBitBinsFollowTheRange)
{
    const std::vector<std::uint16_t> px{100, 100, 4095, 2000, 50};
    MCImage image = MCImage::FromPixels(px.data(), 16, 5, 1, false, 0, 0);
    image.GetHeader()->minValue = 100; // 50 lies below the range
    image.GetHeader()->maxValue = 4095;
    std::vector<std::int32_t> bins;
    // Bins run from minValue to maxValue: 4095 - 100 + 1 = 3996. 100 goes to bin 0, 2000 to bin
    // 1900 and 4095 to bin 3995; 50 lies below the range and is dropped, leaving 4 counted.
    ASSERT_EQ(BuildLuminanceHistogram(image.GetBlock(), &image, nullptr, bins), 3996);
    EXPECT_EQ(bins.size(), 3996u);
    EXPECT_EQ(bins[0], 2);
    EXPECT_EQ(bins[1900], 1);
    EXPECT_EQ(bins[3995], 1);
    EXPECT_EQ(Total(bins), 4);

    // Values above the range count in its last bin.
    image.GetHeader()->maxValue = 2000;
    // With maxValue 2000 there are 2000 - 100 + 1 = 1901 bins, and 4095 joins 2000 in bin 1900.
    BuildLuminanceHistogram(image.GetBlock(), &image, nullptr, bins);
    EXPECT_EQ(bins.size(), 1901u);
    EXPECT_EQ(bins[1900], 2);

    // A range beyond what the pixels can hold is limited to it.
    image.GetHeader()->minValue = -70000;
    image.GetHeader()->maxValue = 1 << 30;
    // For unsigned 16-bit pixels the range is cut to 0..65535, so bin 50 holds the value 50.
    EXPECT_EQ(BuildLuminanceHistogram(image.GetBlock(), &image, nullptr, bins), 65536);
    EXPECT_EQ(bins[50], 1);

    // Signed values.
    const std::vector<std::int16_t> sp{-5, -5, 3};
    MCImage s = MCImage::FromPixels(sp.data(), 16, 3, 1, true, 0, 0);
    // Nine bins match the span -5..3 of these signed pixels: -5 goes to bin 0 and 3 to bin 8.
    EXPECT_EQ(BuildLuminanceHistogram(s.GetBlock(), &s, nullptr, bins), 9);
    EXPECT_EQ(bins[0], 2);
    EXPECT_EQ(bins[8], 1);

    // The range comes from the image, the pixels from the block.
    const std::vector<std::uint16_t> other{300, 301};
    MCImage work = MCImage::FromPixels(other.data(), 16, 2, 1, false, 0, 0);
    image.GetHeader()->minValue = 300;
    image.GetHeader()->maxValue = 301;
    // The range 300..301 comes from image's header and gives two bins; the pixels 300 and 301 come
    // from work's block.
    EXPECT_EQ(BuildLuminanceHistogram(work.GetBlock(), &image, nullptr, bins), 2);
    EXPECT_EQ(bins[0], 1);
    EXPECT_EQ(bins[1], 1);
}

TEST(HistogramTest, RegionMaskLimitsCounting)
{
    MCImage image = Rgb24(std::vector<std::uint8_t>(3 * 3 * 3, 200), 3, 3);
    MCRegion region;
    region.Reset(3, 3);
    std::vector<std::int32_t> bins;
    // A region reset to 3 by 3 without a mask counts all nine pixels.
    BuildLuminanceHistogram(image.GetBlock(), &image, &region, bins);
    EXPECT_EQ(Total(bins), 9);
    std::vector<std::uint8_t> mask(9, 0);
    mask[2] = 255;
    mask[7] = 128;
    mask[5] = 254;
    // Three mask entries are nonzero, yet only two pixels are counted, so not every nonzero mask
    // value lets a pixel in.
    ASSERT_TRUE(region.SetMask(mask));
    for (auto build : {BuildRedHistogram, BuildGreenHistogram, BuildBlueHistogram}) {
        build(image.GetBlock(), &region, bins);
        EXPECT_EQ(bins[200], 2);
        EXPECT_EQ(Total(bins), 2);
    }
    BuildLuminanceHistogram(image.GetBlock(), &image, &region, bins);
    EXPECT_EQ(Total(bins), 2);
}

TEST(HistogramTest, ChannelsOf32BitAndNothingFor16Bit)
{
    const std::vector<std::uint8_t> px{1, 2, 3, 4};
    MCImage image = MCImage::FromPixels(px.data(), 32, 1, 1, false, 0, 0);
    std::vector<std::int32_t> bins;
    // The bytes 1, 2 and 3 of a 32-bit pixel are read as red, green and blue, and the fourth byte
    // is ignored.
    BuildRedHistogram(image.GetBlock(), nullptr, bins);
    EXPECT_EQ(bins[1], 1);
    BuildGreenHistogram(image.GetBlock(), nullptr, bins);
    EXPECT_EQ(bins[2], 1);
    BuildBlueHistogram(image.GetBlock(), nullptr, bins);
    EXPECT_EQ(bins[3], 1);

    const std::vector<std::uint16_t> p16{1};
    MCImage g = MCImage::FromPixels(p16.data(), 16, 1, 1, false, 0, 0);
    // Channel builders return 0 for 16-bit grey and leave the bins empty; a null block does the
    // same for luminance.
    EXPECT_EQ(BuildRedHistogram(g.GetBlock(), nullptr, bins), 0);
    EXPECT_EQ(Total(bins), 0);
    EXPECT_EQ(BuildLuminanceHistogram(nullptr, nullptr, nullptr, bins), 0);
}

TEST(CombineFunctionsTest, Results)
{
    using V = std::vector<std::int32_t>;
    // The sorted values are 1, 2, 4, 5; the median takes the upper of the two middle values, 4. An
    // empty list gives 0.
    EXPECT_EQ(MedianOfInts(V{5, 1, 4, 2}), 4);
    EXPECT_EQ(MedianOfInts(V{3, 1, 2}), 2);
    EXPECT_EQ(MedianOfInts(V{}), 0);
    EXPECT_EQ(MaximumOfInts(V{-5, -2, -9}), -2);
    EXPECT_EQ(MinimumOfInts(V{7}), 7);
    // The minimum of an empty list is the largest float value, not an integer limit.
    EXPECT_EQ(MinimumOfInts(V{}), double(3.4028235e38f));
    EXPECT_DOUBLE_EQ(MeanOfInts(V{1, 2, 3, 4}), 2.5);
    EXPECT_DOUBLE_EQ(GeometricMeanOfInts(V{2, 8}), 4.0);
    EXPECT_DOUBLE_EQ(GeometricMeanOfInts(V{1, 2, 4}), std::cbrt(8.0));
    EXPECT_DOUBLE_EQ(HarmonicMeanOfInts(V{1, 2, 4}), 3.0 / (1.0 + 0.5 + 0.25));
    EXPECT_DOUBLE_EQ(RootSumSquaresOfInts(V{3, -4}), 5.0);
    // Zero values follow floating point: an infinite sum of reciprocals, a zero product.
    EXPECT_EQ(HarmonicMeanOfInts(V{0, 5}), 0.0);
    EXPECT_EQ(GeometricMeanOfInts(V{0, 5}), 0.0);
}

} // namespace
