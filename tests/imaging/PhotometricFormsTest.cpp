/*
 * Tests the functions that rewrite an MCImage in place into one photometric form. For the colour
 * forms here, each returns 50 plus the new pixel bytes; for the monochrome form it returns 1074
 * plus the pixel bytes. On failure each returns 0 and leaves the pixels as they were. The second
 * argument chooses interleaved (0) or planar (1) samples, and expected colour values are worked
 * out from the conversion equations through T.
 */
#include "imaging/MCImage.h"
#include "imaging/PhotometricForms.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bytes = std::vector<std::uint8_t>;

MCImage Colour(const Bytes& px, int bits, int w, int h)
{
    return MCImage::FromPixels(px.data(), bits, w, h, false, 0, 0);
}

Bytes Pixels(const MCImage& image)
{
    const auto& pixels = image.GetBlock()->pixels;
    return Bytes(pixels.begin(), pixels.end());
}

// Truncates toward zero, then clamps to 0..255, as the expected bytes assume; for example, 0.5 ×
// 255 + 128 = 255.5 becomes 255.
int T(double v) { return std::clamp(int(std::trunc(v)), 0, 255); }

TEST(PhotometricFormsTest, RgbInterleavedAndPlanar)
{
    const Bytes px{10, 20, 30, 40, 50, 60};
    MCImage a = Colour(px, 24, 2, 1);
    ASSERT_GT(ToRgbForm(a, 0), 0);
    EXPECT_EQ(Pixels(a), px);
    EXPECT_EQ(a.GetHeader()->planarConfiguration, 0);

    MCImage b = Colour(px, 24, 2, 1);
    // Planar order puts all reds, then all greens, then all blues: 10, 40 / 20, 50 / 30, 60, with
    // a size of 50 plus 6 pixel bytes.
    const std::int64_t size = ToRgbForm(b, 1);
    EXPECT_EQ(size, 50 + 6);
    EXPECT_EQ(Pixels(b), (Bytes{10, 40, 20, 50, 30, 60}));
    const MCImageHeader& h = *b.GetHeader();
    EXPECT_EQ(h.planarConfiguration, 1);
    EXPECT_EQ(h.bitsPerPixel, 24);
    EXPECT_EQ(h.formatCode, 0);
    EXPECT_EQ(h.pixelBytes, 6);
    EXPECT_EQ(h.windowCentre, 128);
    EXPECT_EQ(h.windowWidth, 256);
    EXPECT_EQ(h.maxValue, 255);
    EXPECT_EQ(h.paletteCount, 0);
}

TEST(PhotometricFormsTest, FourSampleForms)
{
    MCImage argb = Colour({1, 2, 3, 4}, 32, 1, 1);
    ASSERT_EQ(ToArgbForm(argb, 0), 50 + 4);
    EXPECT_EQ(Pixels(argb), (Bytes{4, 1, 2, 3}));

    MCImage rgba = Colour({1, 2, 3, 4, 5, 6, 7, 8}, 32, 2, 1);
    ASSERT_GT(ToRgbaForm(rgba, 1), 0);
    EXPECT_EQ(Pixels(rgba), (Bytes{1, 5, 2, 6, 3, 7, 4, 8}));

    // white, black, pure red, and an arbitrary colour by the formula
    MCImage cmyk = Colour({255, 255, 255, 9, 0, 0, 0, 9, 255, 0, 0, 9, 200, 100, 50, 9}, 32, 4, 1);
    ASSERT_GT(ToCmykForm(cmyk, 0), 0);
    // Worked: 255 minus each of 200, 100 and 50 gives 55, 155 and 205; k is 55, so the expected
    // pixel is 0, 100, 150, 55. The fourth input byte, 9, plays no part.
    const int c = 55, m = 155, y = 205, k = std::min({c, m, y});
    EXPECT_EQ(Pixels(cmyk), (Bytes{0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 0, std::uint8_t(c - k),
                                   std::uint8_t(m - k), std::uint8_t(y - k), std::uint8_t(k)}));
}

TEST(PhotometricFormsTest, YbrFull)
{
    // black, red, green, and a mixed colour against the standard's equations
    const int r = 90, g = 160, b = 220;
    MCImage image = Colour({0, 0, 0, 255, 0, 0, 0, 255, 0, r, g, b}, 24, 4, 1);
    ASSERT_GT(ToYbrFullForm(image, 0), 0);
    const Bytes out = Pixels(image);
    // Red gives Y 0.299 × 255 = 76.2, truncated to 76; Cb 84.98, truncated to 84; and Cr 255.5,
    // clamped to 255.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{0, 128, 128, 76, 84, 255, 149, 43, 21}));
    EXPECT_EQ(out[9], T(0.299 * r + 0.587 * g + 0.114 * b));
    EXPECT_EQ(out[10], T(-0.1687 * r - 0.3313 * g + 0.5 * b + 128));
    EXPECT_EQ(out[11], T(0.5 * r - 0.4187 * g - 0.0813 * b + 128));

    MCImage planar = Colour({0, 0, 0, 255, 0, 0}, 24, 2, 1);
    ASSERT_GT(ToYbrFullForm(planar, 1), 0);
    // The planes are Y (0, 76), Cb (128, 84) and Cr (128, 255).
    EXPECT_EQ(Pixels(planar), (Bytes{0, 76, 128, 84, 128, 255}));
}

TEST(PhotometricFormsTest, Ybr422Forms)
{
    // 4 x 1: black, red, white, green
    const Bytes px{0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 255, 0};
    MCImage full = Colour(px, 24, 4, 1);
    const std::int64_t size = ToYbrFull422Form(full, 0);
    EXPECT_EQ(size, 50 + 8);
    EXPECT_EQ(full.GetHeader()->pixelBytes, 8);
    // Y0, Y1, then Cb and Cr of the second pixel of each pair.
    EXPECT_EQ(Pixels(full), (Bytes{0, 76, 84, 255, 255, 149, 43, 21}));

    MCImage partial = Colour(px, 24, 4, 1);
    ASSERT_GT(ToYbrPartial422Form(partial, 0), 0);
    const Bytes out = Pixels(partial);
    EXPECT_EQ(out[0], 16); // black
    EXPECT_EQ(out[1], T(0.2568 * 255 + 16));
    EXPECT_EQ(out[2], T(-0.1482 * 255 + 128));
    EXPECT_EQ(out[3], T(0.4392 * 255 + 128));
    // White gives 0.8588 × 255 + 16 = 234.99, truncated to 234.
    EXPECT_EQ(out[4], T((0.2568 + 0.5041 + 0.0979) * 255 + 16));
    EXPECT_EQ(out[5], T(0.5041 * 255 + 16));
    EXPECT_EQ(out[6], T(-0.291 * 255 + 128));
    EXPECT_EQ(out[7], T(-0.3678 * 255 + 128));

    MCImage black = Colour({0, 0, 0, 0, 0, 0}, 24, 2, 1);
    ASSERT_GT(ToYbrPartial422Form(black, 0), 0);
    // Black in the partial range gives Y 16 for both pixels, with Cb and Cr at 128.
    EXPECT_EQ(Pixels(black), (Bytes{16, 16, 128, 128}));

    // Two rows of two.
    MCImage rows = Colour({0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}, 24, 2, 2);
    ASSERT_GT(ToYbrFull422Form(rows, 0), 0);
    // Each row is its own pair: the first row gives black's Y, red's Y, then red's chroma, and the
    // all-black second row gives 0, 0, 128, 128.
    EXPECT_EQ(Pixels(rows), (Bytes{0, 76, 84, 255, 0, 0, 128, 128}));
}

TEST(PhotometricFormsTest, FailuresKeepTheImage)
{
    MCImage empty;
    EXPECT_EQ(ToRgbForm(empty, 0), 0);
    EXPECT_EQ(ToMonochromeForm(empty), 0);
    EXPECT_EQ(ToPaletteColorForm(empty), 0);

    // 4:2:2 needs pairs of pixels.
    const Bytes odd{1, 2, 3, 4, 5, 6, 7, 8, 9};
    MCImage image = Colour(odd, 24, 3, 1);
    // Three pixels across leave one pixel without a partner, so the conversion is refused.
    EXPECT_EQ(ToYbrFull422Form(image, 0), 0);
    EXPECT_EQ(Pixels(image), odd);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);

    // Colour forms need colour pixels.
    const Bytes grey{1, 2};
    MCImage g = MCImage::FromPixels(grey.data(), 8, 2, 1, false, 0, 0);
    EXPECT_EQ(ToCmykForm(g, 0), 0);
    EXPECT_EQ(Pixels(g), grey);
}

TEST(PhotometricFormsTest, MonochromeAndPaletteColourForms)
{
    const Bytes grey{0, 7, 200, 255};
    MCImage mono = MCImage::FromPixels(grey.data(), 8, 2, 2, false, 0, 0);
    // Four 8-bit pixels give 1074 + 4, and the grey bytes are kept unchanged.
    ASSERT_EQ(ToMonochromeForm(mono), 1074 + 4);
    EXPECT_EQ(Pixels(mono), grey);

    // A 24-bit image with three colours becomes palette indices.
    MCImage colour = Colour({255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0}, 24, 4, 1);
    ASSERT_GT(ToPaletteColorForm(colour), 0);
    EXPECT_EQ(colour.GetBitsPerPixel(), 8);
    const MCImageBlock& b = *colour.GetBlock();
    for (int x = 0; x < 4; ++x) {
        const std::uint8_t index = b.pixels[static_cast<std::size_t>(x)];
        // Pixels 0 and 3 are both red, so they must index palette entries holding the same colour;
        // each entry is four bytes, of which only the first three are compared.
        const Bytes expect = x == 1 ? Bytes{0, 0, 0} : x == 2 ? Bytes{255, 255, 255} : Bytes{255, 0, 0};
        EXPECT_EQ(Bytes(b.palette.begin() + 4 * index, b.palette.begin() + 4 * index + 3), expect) << x;
    }
}

} // namespace
