/*
 * Tests MCImage's nearest, bilinear and bicubic resizing, canvas resizing, rotations and flips
 * against formulas evaluated directly in the test, or against another route through the library.
 * Resize takes a method code: 0, 1 and 2 are the nearest, bilinear and bicubic cases exercised
 * here, and 3 is refused. Most tests copy a seeded random image, transform the copy and compare
 * bytes, so each run sees the same pixels. The last test checks that header fields carry across
 * operations, and that a failing call leaves the image as it was.
 */
#include "common/LittleEndianWords.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The fixed seed makes every run identical. A 16-bit image masks each byte to 0x0F, so its largest
// little-endian sample is 0x0F0F = 3855, well inside any 12-bit window.
MCImage RandomImage(int bits, int width, int height, unsigned seed)
{
    std::mt19937 gen(seed);
    // bits / 8 gives whole bytes per pixel: 3 for 24-bit and 4 for 32-bit.
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * std::size_t(bits / 8));
    for (auto& b : px)
        b = std::uint8_t(gen() & (bits == 16 ? 0x0F : 0xFF)); // 16-bit: values below 4096
    return MCImage::FromPixels(px.data(), bits, width, height, false, 0, 0);
}

// Reads the sample at (x, y) as if rows were exactly header.width * 2 bytes, with no padding
// between them.
int Sample16(const MCImageBlock& b, int x, int y)
{
    const std::uint8_t* p = b.pixels.data() + (std::size_t(y) * std::size_t(b.header.width) + std::size_t(x)) * 2;
    // Low byte first: the bytes {0x34, 0x12} give 0x1234. The bytes promote as unsigned, so the
    // result is never negative.
    return p[0] | (p[1] << 8);
}

// Cubic B-spline written from its closed form.
double Spline(double t)
{
    // The curve is symmetric through fabs. Both branches meet at |t| = 1 with (4 - 6 + 3) / 6 = 1
    // / 6 = 1^3 / 6, and the weight is zero from |t| = 2 on.
    const double a = std::fabs(t);
    if (a < 1)
        return (4 - 6 * a * a + 3 * a * a * a) / 6;
    if (a < 2)
        return (2 - a) * (2 - a) * (2 - a) / 6;
    return 0;
}

} // namespace

// Nearest neighbour samples at pixel centres: destination pixel x covers (x, x + 1) of W' equal
// parts, and takes the source pixel under its centre, floor((x + 0.5) W / W'). A 3-pixel row
// grown to 96 gives each pixel 32 columns; 4 shrunk to 2 takes columns 1 and 3.
TEST(ImageResampleTest, NearestColumns)
{
    struct Case
    {
        int from, to;
    };
    // The pairs cover shrinking, growing, non-multiples and a single pixel. For 9 to 1, the only
    // centre is floor(0.5 * 9) = 4, so the expected value is 14.
    for (const Case& c : {Case{4, 2}, Case{2, 4}, Case{3, 96}, Case{96, 3}, Case{5, 7}, Case{7, 5}, Case{1, 9}, Case{9, 1}}) {
        std::vector<std::uint8_t> row(std::size_t(c.from));
        for (int x = 0; x < c.from; ++x)
            row[std::size_t(x)] = std::uint8_t(10 + x);
        // The same along the columns of a one-pixel-wide image.
        for (const bool vertical : {false, true}) {
            // A one-pixel-wide image holds the same values down its column, so the vertical pass
            // reuses the row.
            MCImage image = MCImage::FromPixels(row.data(), 8, vertical ? 1 : c.from, vertical ? c.from : 1, false, 0, 0);
            ASSERT_TRUE(image.Resize(vertical ? 1 : c.to, vertical ? c.to : 1, 0));
            const auto& out = image.GetBlock()->pixels;
            ASSERT_EQ(out.size(), std::size_t(vertical ? GetBlockRowBytes(image.GetBlock()) * c.to
                                                       : GetBlockRowBytes(image.GetBlock())));
            // Going down, the step is the padded row length, so the check reads the first byte of
            // each row.
            const std::int64_t step = vertical ? GetBlockRowBytes(image.GetBlock()) : 1;
            for (int x = 0; x < c.to; ++x) {
                // For 5 to 7 at x = 3: 3.5 * 5 / 7 = 2.5, which floors to 2, giving 12. For 7 to 5
                // at x = 2: 2.5 * 7 / 5 = 3.5, which floors to 3.
                const int centre = int(std::floor((x + 0.5) * c.from / c.to));
                EXPECT_EQ(out[std::size_t(x * step)], 10 + centre) << c.from << " -> " << c.to << " at " << x << (vertical ? " down" : " across");
            }
        }
    }

    // Same size is the identity, for every depth.
    for (int bits : {8, 16, 24, 32}) {
        // Each depth gets its own seed, so a mix-up between depths cannot pass unnoticed.
        MCImage image = RandomImage(bits, 7, 5, 11u + unsigned(bits));
        MCImage copy(image);
        ASSERT_TRUE(copy.Resize(7, 5, 0));
        EXPECT_EQ(copy.GetBlock()->pixels, image.GetBlock()->pixels) << bits;
    }
}

TEST(ImageResampleTest, BilinearMatchesFormula)
{
    MCImage row = MCImage::FromPixels(Le16({0, 100}).data(), 16, 2, 1, false, 0, 0);
    ASSERT_TRUE(row.Resize(4, 1, 1));
    // Bilinear maps x to x * W / W' with no half-pixel shift. x = 1 gives 0.5, so 50. x = 3 gives
    // 1.5, whose right neighbour clamps to the last column, so 100.
    EXPECT_EQ(row.GetBlock()->pixels, Le16({0, 50, 100, 100}));

    // 24-bit against a direct per-pixel evaluation.
    MCImage image = RandomImage(24, 9, 6, 3);
    MCImage big(image);
    ASSERT_TRUE(big.Resize(20, 13, 1));
    const MCImageBlock& s = *image.GetBlock();
    const MCImageBlock& d = *big.GetBlock();
    int mismatches = 0;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 20; ++x) {
            // Same mapping as above. At x = 19, sx = 8.55, so x0 = 8 and x1 clamps to 8, which
            // repeats the last column.
            const double sx = double(x) * 9 / 20, sy = double(y) * 6 / 13;
            const int x0 = int(sx), y0 = int(sy);
            const int x1 = std::min(x0 + 1, 8), y1 = std::min(y0 + 1, 5);
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 3; ++c) {
                auto p = [&](int xx, int yy) { return double(s.pixels[std::size_t((yy * 9 + xx) * 3 + c)]); };
                const double v = p(x0, y0) * (1 - fx) * (1 - fy) + p(x1, y0) * fx * (1 - fy) +
                                 p(x0, y1) * (1 - fx) * fy + p(x1, y1) * fx * fy;
                // Allow one step where the sum lands on an integer within rounding.
                if (std::abs(int(d.pixels[std::size_t((y * 20 + x) * 3 + c)]) - int(v)) > (std::fabs(v - std::round(v)) < 1e-9 ? 1 : 0))
                    ++mismatches;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

// Resizing 8-bit grey directly must give the same bytes as converting to 24-bit, resizing, then
// converting back to grey. The monochrome flag and window settings must survive the resize.
TEST(ImageResampleTest, GreyFastPathEqualsColourRoundTrip)
{
    for (bool inverted : {false, true}) {
        MCImage image = RandomImage(8, 11, 7, 5);
        image.GetHeader()->isMonochrome1 = 1;
        image.GetHeader()->windowCentre = 90;
        image.GetHeader()->windowWidth = 33;
        // Setting all three colour bytes of entry i to 255 - i keeps the palette grey but reverses
        // it. The fourth byte of each 4-byte entry is left as it was.
        if (inverted) // grey, but not the ramp
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c)
                    image.GetBlock()->palette.Edit()[std::size_t(i * 4 + c)] = std::uint8_t(255 - i);
        for (int method : {1, 2}) {
            auto viaColour = Convert8To24(image.GetBlock());
            ASSERT_TRUE(viaColour);
            auto resized = method == 1 ? ResizeBilinear(viaColour.get(), 25, 4) : ResizeBicubic(viaColour.get(), 25, 4);
            ASSERT_TRUE(resized);
            auto expected = ConvertBlockToGray8(resized.get());
            ASSERT_TRUE(expected);

            MCImage fast(image);
            ASSERT_TRUE(fast.Resize(25, 4, method));
            EXPECT_EQ(fast.GetBlock()->pixels, expected->pixels) << method << inverted;
            EXPECT_EQ(fast.GetBlock()->palette, expected->palette);
            EXPECT_EQ(fast.GetHeader()->isMonochrome1, 1);
            EXPECT_EQ(fast.GetHeader()->windowCentre, 90);
            EXPECT_EQ(fast.GetHeader()->windowWidth, 33);
        }
    }
}

TEST(ImageResampleTest, PaletteImagesStayExact)
{
    auto block = AllocImageBlock8(3, 1);
    block->pixels = {0, 200, 7};
    // Giving entry 200 a red of 255 and a green of 0 makes the palette non-grey. Resizing must
    // then pick existing indices (0, 200 or 7) rather than blend them.
    block->palette.Edit()[200 * 4] = 255; // a colour palette
    block->palette.Edit()[200 * 4 + 1] = 0;
    MCImage image = MCImage::FromBlock(std::move(block));
    for (int method : {1, 2}) {
        MCImage copy(image);
        ASSERT_TRUE(copy.Resize(6, 2, method));
        for (std::uint8_t v : copy.GetBlock()->pixels)
            EXPECT_TRUE(v == 0 || v == 200 || v == 7);
        EXPECT_TRUE(copy.HasColorPalette());
    }
}

TEST(ImageResampleTest, BicubicWeightsAndFormula)
{
    // The values at the knots are 1/6, 4/6, 1/6 and 0, matching the local Spline.
    EXPECT_NEAR(BSplineWeight(-1), 1.0 / 6, 1e-12);
    EXPECT_NEAR(BSplineWeight(0), 4.0 / 6, 1e-12);
    EXPECT_NEAR(BSplineWeight(1), 1.0 / 6, 1e-12);
    EXPECT_NEAR(BSplineWeight(2), 0.0, 1e-12);
    // The four taps at m - f always sum to 1. For f = 0.5, the weights at ±0.5 are 2.875 / 6 and
    // at ±1.5 are 0.125 / 6, and 2 * 3 / 6 = 1.
    for (double f : {0.0, 0.25, 0.5, 0.9}) {
        double sum = 0;
        for (int m = -1; m <= 2; ++m) {
            sum += BSplineWeight(m - f);
            EXPECT_NEAR(BSplineWeight(m - f), Spline(m - f), 1e-12);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << f;
    }

    // 16-bit grey against a direct evaluation of the spline sum.
    MCImage image = RandomImage(16, 6, 5, 9);
    MCImage out(image);
    ASSERT_TRUE(out.Resize(13, 8, 2));
    const MCImageBlock& s = *image.GetBlock();
    // The expected value is clamped to the source header's range, then truncated.
    const double lo = s.header.minValue, hi = s.header.maxValue;
    int mismatches = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 13; ++x) {
            const double sx = double(x) * 6 / 13, sy = double(y) * 5 / 8;
            const int ix = int(sx), iy = int(sy);
            double sum = 0;
            for (int k = -1; k <= 2; ++k)
                for (int m = -1; m <= 2; ++m) {
                    const int xx = ix + m, yy = iy + k;
                    // Taps outside the image are dropped, and the remaining weights are not
                    // renormalised.
                    if (xx < 0 || xx >= 6 || yy < 0 || yy >= 5)
                        continue;
                    sum += Spline(sy - iy - k) * Spline(m - (sx - ix)) * Sample16(s, xx, yy);
                }
            const double expected = std::trunc(std::min(hi, std::max(lo, sum)));
            // One step of difference is allowed for floating-point summation order.
            if (std::abs(Sample16(*out.GetBlock(), x, y) - int(expected)) > 1)
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);

    // Palette indices never pass the last entry.
    const std::uint8_t r[3] = {1, 2, 3};
    // Every sample is index 2 into three-entry tables. Bicubic overshoot must never produce a
    // value above 2.
    MCImage pal = MCImage::FromPixelsWithLut(Le16({2, 2, 2, 2}).data(), 2, 2, 3, r, r, r);
    ASSERT_TRUE(pal.Resize(5, 5, 2));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_LE(Sample16(*pal.GetBlock(), x, y), 2);
}

TEST(ImageResampleTest, Canvas)
{
    const std::uint8_t px[4] = {1, 2, 3, 4};
    MCImage image = MCImage::FromPixels(px, 8, 2, 2, false, 0, 0);
    MCImage grown(image);
    // The fill's low byte is written into 8-bit pixels, so 0xFF000000 fills with 0. The source
    // sits at half the growth, rounded down: growing 2 to 4 places it at (1, 1).
    ASSERT_TRUE(grown.ResizeCanvas(4, 4, 0xFF000000u));
    EXPECT_EQ(grown.GetBlock()->pixels,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0}));
    MCImage filled(image);
    // Growing 2 to 3 places the source at column 0, and 0x1234 fills with 0x34.
    ASSERT_TRUE(filled.ResizeCanvas(3, 2, 0x1234));
    EXPECT_EQ(filled.GetBlock()->pixels, (std::vector<std::uint8_t>{1, 2, 0x34, 3, 4, 0x34}));
    MCImage shrunk(image);
    // Shrinking to 1 x 1 keeps the top-left pixel.
    ASSERT_TRUE(shrunk.ResizeCanvas(1, 1, 0));
    EXPECT_EQ(shrunk.GetBlock()->pixels, (std::vector<std::uint8_t>{1}));

    const std::uint8_t rgba[4] = {9, 9, 9, 9};
    MCImage c32 = MCImage::FromPixels(rgba, 32, 1, 1, false, 0, 0);
    ASSERT_TRUE(c32.ResizeCanvas(2, 1, 0xFF000000u)); // black thumbnail fill
    EXPECT_EQ(c32.GetBlock()->pixels, (std::vector<std::uint8_t>{9, 9, 9, 9, 0, 0, 0, 0}));
    MCImage c24 = MCImage::FromPixels(rgba, 24, 1, 1, false, 0, 0);
    // In 24-bit, the fill writes its three low bytes lowest first: 0x00030201 becomes 1, 2, 3.
    ASSERT_TRUE(c24.ResizeCanvas(2, 1, 0x00030201u));
    EXPECT_EQ(c24.GetBlock()->pixels, (std::vector<std::uint8_t>{9, 9, 9, 1, 2, 3}));
    MCImage c16 = MCImage::FromPixels(Le16({700}).data(), 16, 1, 1, false, 0, 0);
    // In 16-bit, only the low 16 bits are used: 0x10005 writes 5.
    ASSERT_TRUE(c16.ResizeCanvas(1, 2, 0x10005u));
    EXPECT_EQ(c16.GetBlock()->pixels, Le16({700, 5}));
}

TEST(ImageResampleTest, RotationsAndFlips)
{
    const std::uint8_t ab[2] = {'a', 'b'};
    MCImage cw = MCImage::FromPixels(ab, 8, 2, 1, false, 0, 0);
    // Direction 1 turns the row a, b into a column with a above b. Direction 0 puts b above a.
    ASSERT_TRUE(cw.Rotate90(1));
    EXPECT_EQ(cw.GetWidth(), 1);
    EXPECT_EQ(cw.GetHeight(), 2);
    EXPECT_EQ(cw.GetBlock()->pixels, (std::vector<std::uint8_t>{'a', 'b'}));
    MCImage ccw = MCImage::FromPixels(ab, 8, 2, 1, false, 0, 0);
    ASSERT_TRUE(ccw.Rotate90(0));
    EXPECT_EQ(ccw.GetBlock()->pixels, (std::vector<std::uint8_t>{'b', 'a'}));

    for (int bits : {8, 16, 24, 32}) {
        const MCImage original = RandomImage(bits, 5, 3, 21u + unsigned(bits));
        for (int direction : {0, 1}) {
            MCImage turned(original);
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE(turned.Rotate90(direction));
            EXPECT_EQ(turned.GetBlock()->pixels, original.GetBlock()->pixels) << bits;
            EXPECT_EQ(turned.GetWidth(), 5);
        }
        MCImage back(original);
        ASSERT_TRUE(back.Rotate90(1));
        ASSERT_TRUE(back.Rotate90(0));
        EXPECT_EQ(back.GetBlock()->pixels, original.GetBlock()->pixels);

        MCImage half(original);
        ASSERT_TRUE(half.Rotate180());
        MCImage flips(original);
        ASSERT_TRUE(flips.FlipHorizontal());
        ASSERT_TRUE(flips.FlipVertical());
        EXPECT_EQ(half.GetBlock()->pixels, flips.GetBlock()->pixels) << bits;
        MCImage twice(original);
        ASSERT_TRUE(twice.FlipHorizontal());
        // This relies on the seeded 5-wide random rows not being palindromes.
        EXPECT_NE(twice.GetBlock()->pixels, original.GetBlock()->pixels);
        ASSERT_TRUE(twice.FlipHorizontal());
        EXPECT_EQ(twice.GetBlock()->pixels, original.GetBlock()->pixels);
    }

    const std::uint8_t rows[6] = {1, 2, 3, 4, 5, 6};
    MCImage h = MCImage::FromPixels(rows, 8, 3, 2, false, 0, 0);
    ASSERT_TRUE(h.FlipHorizontal());
    EXPECT_EQ(h.GetBlock()->pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    ASSERT_TRUE(h.FlipVertical());
    EXPECT_EQ(h.GetBlock()->pixels, (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
}

TEST(ImageResampleTest, CarriedFieldsAndFailures)
{
    MCImage mono = RandomImage(8, 4, 3, 2);
    mono.GetHeader()->isMonochrome1 = 1;
    ASSERT_TRUE(mono.Rotate90(1));
    ASSERT_TRUE(mono.Rotate180());
    ASSERT_TRUE(mono.Resize(6, 6, 0));
    ASSERT_TRUE(mono.Resize(5, 2, 1));
    ASSERT_TRUE(mono.ResizeCanvas(9, 9, 0));
    EXPECT_EQ(mono.GetHeader()->isMonochrome1, 1);

    // Signed 16-bit samples; the header's minimum and maximum must survive rotation.
    MCImage sgn = MCImage::FromPixels(Le16({-5, 40, 7, -300}).data(), 16, 2, 2, true, 0, 0);
    ASSERT_TRUE(sgn.Rotate90(1));
    EXPECT_EQ(sgn.GetHeader()->isSigned, 1);
    EXPECT_EQ(sgn.GetHeader()->minValue, -300);
    EXPECT_EQ(sgn.GetHeader()->maxValue, 40);
    ASSERT_TRUE(sgn.Resize(3, 3, 1));
    // Bilinear output is a weighted average of source samples, so it cannot fall below the source
    // minimum.
    EXPECT_GE(sgn.GetHeader()->minValue, -300);

    // Failures keep the old image.
    MCImage image = RandomImage(24, 4, 4, 1);
    const auto before = image.GetBlock()->pixels;
    // Method 3, a zero or negative size, and a zero canvas must each fail, leaving pixels and
    // block size as they were.
    EXPECT_FALSE(image.Resize(8, 8, 3));
    EXPECT_FALSE(image.Resize(0, 8, 1));
    EXPECT_FALSE(image.Resize(8, -1, 0));
    EXPECT_FALSE(image.ResizeCanvas(0, 0, 0));
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(image.GetBlock()->pixels, before);
    EXPECT_EQ(image.GetBlockSize(), 50 + 48);

    MCImage empty;
    EXPECT_FALSE(empty.Resize(2, 2, 0));
    EXPECT_FALSE(empty.Rotate90(1));
    EXPECT_FALSE(empty.FlipHorizontal());
    // A null block passed to the free 180-degree rotation returns null.
    EXPECT_EQ(Rotate180Block(nullptr), nullptr);
}
