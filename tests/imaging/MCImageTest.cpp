/*
 * Tests the MCImage container and its free block functions. They check the grey-level table
 * against the luminance formula, the header defaults set by FromPixels and FromPixelsWithLut, the
 * per-depth allocators with their size limits, colour classification, the refusal of inconsistent
 * input, deep copies, and the range scan of UpdateBlockRange. The asserted sizes fix the block
 * layout: a 50-byte header before the pixels, plus 1024 palette bytes for 8-bit blocks (256
 * entries of 4 bytes) or 4 bytes per entry for a 16-bit lookup table.
 */
#include "common/LittleEndianWords.h"
#include "imaging/GrayTable.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

TEST(GrayTableTest, MatchesDoubleFormulaForEveryColour)
{
    const std::uint8_t* table = GrayTable();
    std::uint32_t mismatches = 0;
    for (std::uint32_t r = 0; r < 256; ++r)
        for (std::uint32_t g = 0; g < 256; ++g)
            for (std::uint32_t b = 0; b < 256; ++b) {
                // The weights are 0.299, 0.587 and 0.114, rounded half up by adding 0.5 and
                // truncating. For example, (255, 0, 0) gives 76.245 + 0.5, which becomes 76.
                double v = std::trunc(r * 0.299 + g * 0.587 + b * 0.114 + 0.5);
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                // The table is indexed by red << 16 | green << 8 | blue, so all 16,777,216 colours
                // are checked.
                if (table[(r << 16) | (g << 8) | b] != static_cast<std::uint8_t>(v))
                    ++mismatches;
            }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(GrayLevel(255, 255, 255), 255);
    EXPECT_EQ(GrayLevel(255, 0, 0), 76);
    EXPECT_EQ(GrayLevel(0, 255, 0), 150);
    EXPECT_EQ(GrayLevel(0, 0, 255), 29);
    // Equal channels keep their level, which lets grey images skip colour round trips.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(GrayLevel(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)), v);
}

TEST(MCImageTest, EightBitLayout)
{
    const std::uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    MCImage image = MCImage::FromPixels(px, 8, 3, 2, false, 0, 0);
    ASSERT_FALSE(image.IsEmpty());
    const MCImageHeader& h = *image.GetHeader();
    EXPECT_EQ(h.formatCode, kImageFormatGray8);
    EXPECT_EQ(h.paletteCount, 256);
    EXPECT_EQ(h.windowCentre, 128);
    EXPECT_EQ(h.windowWidth, 256);
    EXPECT_EQ(h.minValue, 0);
    EXPECT_EQ(h.maxValue, 255);
    EXPECT_EQ(h.aspectRatio, 0.0);
    EXPECT_EQ(h.isMonochrome1, 0);
    // The offset is the 50-byte header plus the 1024-byte grey palette, and the 6 pixel bytes
    // follow with no row padding.
    EXPECT_EQ(GetImagePixelOffset(image.GetBlock()), 1074);
    EXPECT_EQ(image.GetBlockSize(), 1074 + 6);
    // A new 8-bit image starts with display palette index 7.
    EXPECT_EQ(image.GetPaletteIndex(), 7);
    EXPECT_EQ(std::memcmp(image.GetPixels(), px, 6), 0);
    std::uint8_t pal[1024];
    ASSERT_TRUE(GetPalette256(image.GetBlock(), pal));
    for (int i = 0; i < 256; ++i) {
        // The palette is a grey ramp: entry i is (i, i, i, 0).
        EXPECT_EQ(pal[4 * i], i);
        EXPECT_EQ(pal[4 * i + 1], i);
        EXPECT_EQ(pal[4 * i + 2], i);
        EXPECT_EQ(pal[4 * i + 3], 0);
    }
    EXPECT_FALSE(IsColorImageBlock(image.GetBlock()));
}

TEST(MCImageTest, SixteenBitRangeAndDefaultWindow)
{
    struct Case {
        std::vector<int> values;
        bool isSigned;
        int centre, width;          // given window
        int expMin, expMax, expCentre, expWidth;
    };
    const Case cases[] = {
        {{0, 200, 17}, false, 0, 0, 0, 255, 128, 256},
        {{100, 4095, 2000}, false, 0, 0, 100, 4095, 2098, 3996},
        {{-1000, 1000, 5}, true, 0, 0, -1000, 1000, 1, 2001},
        {{30, 255}, false, 0, 0, 0, 255, 128, 256},
        {{300, 400}, false, 40, 80, 300, 400, 40, 80},   // given window kept
        {{300, 400}, false, 0, 10, 300, 400, 0, 10},
    };
    for (const Case& c : cases) {
        const auto bytes = Le16(c.values);
        MCImage image = MCImage::FromPixels(bytes.data(), 16, int(c.values.size()), 1, c.isSigned,
                                            c.centre, c.width);
        ASSERT_FALSE(image.IsEmpty());
        const MCImageHeader& h = *image.GetHeader();
        EXPECT_EQ(h.formatCode, kImageFormatGray16);
        EXPECT_EQ(h.isSigned, c.isSigned ? 1 : 0);
        EXPECT_EQ(h.minValue, c.expMin) << c.values[0];
        EXPECT_EQ(h.maxValue, c.expMax) << c.values[0];
        EXPECT_EQ(h.windowCentre, c.expCentre) << c.values[0];
        EXPECT_EQ(h.windowWidth, c.expWidth) << c.values[0];
        // A 16-bit block has no palette, so its size is the header plus 2 bytes per sample.
        EXPECT_EQ(image.GetBlockSize(), 50 + 2 * std::int64_t(c.values.size()));
    }
}

TEST(MCImageTest, PixelsWithLut)
{
    const auto bytes = Le16({0, 1, 2, 2});
    const std::uint8_t red[3] = {10, 20, 30}, green[3] = {11, 21, 31}, blue[3] = {12, 22, 32};
    MCImage image = MCImage::FromPixelsWithLut(bytes.data(), 2, 2, 3, red, green, blue);
    ASSERT_FALSE(image.IsEmpty());
    const MCImageHeader& h = *image.GetHeader();
    EXPECT_EQ(h.formatCode, kImageFormatPalette16);
    EXPECT_EQ(h.paletteCount, 3);
    // The offset is the 50-byte header plus 3 entries of 4 bytes.
    EXPECT_EQ(GetImagePixelOffset(image.GetBlock()), 62);
    EXPECT_EQ(h.windowCentre, 128);
    EXPECT_EQ(h.windowWidth, 256);
    EXPECT_EQ(h.minValue, 0);
    // A palette image reports the range 0..0, and this later sets the lower window bound in
    // MCBitmapTest.
    EXPECT_EQ(h.maxValue, 0);
    // Each entry is stored as red, green, blue, then a zero byte.
    EXPECT_EQ(image.GetBlock()->palette, (std::vector<std::uint8_t>{10, 11, 12, 0, 20, 21, 22, 0, 30, 31, 32, 0}));
    EXPECT_TRUE(image.HasColorPalette());
    EXPECT_TRUE(IsColorImageBlock(image.GetBlock()));

    // An empty table with null colour arrays falls back to plain 16-bit grey. The range 100..4095
    // then gives the same default window as in SixteenBitRangeAndDefaultWindow.
    MCImage grey = MCImage::FromPixelsWithLut(Le16({100, 4095}).data(), 2, 1, 0, nullptr, nullptr, nullptr);
    ASSERT_FALSE(grey.IsEmpty());
    EXPECT_EQ(grey.GetHeader()->formatCode, kImageFormatGray16);
    EXPECT_EQ(grey.GetHeader()->windowCentre, 2098);
    EXPECT_EQ(grey.GetHeader()->windowWidth, 3996);
}

TEST(MCImageTest, ColourClassification)
{
    auto b8 = AllocImageBlock8(2, 2);
    EXPECT_FALSE(IsColorImageBlock(b8.get()));
    EXPECT_FALSE(BlockHasColorPalette(b8.get()));
    // A single entry whose channels differ is enough to class the 8-bit block as colour.
    b8->palette.Edit()[200 * 4 + 1] = 7; // one entry not grey
    EXPECT_TRUE(IsColorImageBlock(b8.get()));
    EXPECT_TRUE(BlockHasColorPalette(b8.get()));

    // 24- and 32-bit blocks count as colour without having a palette. A 16-bit grey block has no
    // 256-entry palette to read.
    auto b24 = AllocImageBlock24(2, 2);
    EXPECT_TRUE(IsColorImageBlock(b24.get()));
    EXPECT_FALSE(BlockHasColorPalette(b24.get()));
    auto b32 = AllocImageBlock32(2, 2);
    EXPECT_TRUE(IsColorImageBlock(b32.get()));
    EXPECT_FALSE(BlockHasColorPalette(b32.get()));
    auto b16 = AllocImageBlock16(2, 2);
    EXPECT_FALSE(IsColorImageBlock(b16.get()));
    std::uint8_t pal[1024];
    EXPECT_FALSE(GetPalette256(b16.get(), pal));

    // The null-pointer cases return false, 0 or null. UpdateBlockRange only has to return.
    EXPECT_FALSE(IsColorImageBlock(nullptr));
    EXPECT_EQ(GetImageBlockSize(nullptr), 0);
    EXPECT_EQ(GetBlockPixels(static_cast<const MCImageBlock*>(nullptr)), nullptr);
    EXPECT_EQ(CloneImageBlock(nullptr), nullptr);
    UpdateBlockRange(nullptr);
}

TEST(MCImageTest, AllocatorsAndSizes)
{
    struct Case {
        MCImageBlockPtr (*alloc)(std::int32_t, std::int32_t);
        int bits, format, centre, width, max;
        std::int64_t size;
    };
    const Case cases[] = {
        {AllocImageBlock8, 8, 0, 128, 256, 255, 1074 + 12},
        {AllocImageBlock16, 16, 2, 0, 0, 0, 50 + 24},
        {AllocImageBlock24, 24, 4, 128, 256, 255, 50 + 36},
        {AllocImageBlock32, 32, 5, 128, 256, 255, 50 + 48},
    };
    for (const Case& c : cases) {
        auto b = c.alloc(4, 3);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->header.bitsPerPixel, c.bits);
        EXPECT_EQ(b->header.formatCode, c.format);
        EXPECT_EQ(b->header.windowCentre, c.centre);
        EXPECT_EQ(b->header.windowWidth, c.width);
        EXPECT_EQ(b->header.maxValue, c.max);
        EXPECT_EQ(GetImageBlockSize(b.get()), c.size);
        // For a width of 4, the row length equals width * bytes per pixel, with no padding.
        EXPECT_EQ(GetBlockRowBytes(b.get()), 4 * c.bits / 8);
        for (std::uint8_t v : b->pixels)
            EXPECT_EQ(v, 0);
        // Refused sizes.
        EXPECT_EQ(c.alloc(0, 3), nullptr);
        EXPECT_EQ(c.alloc(4, -1), nullptr);
        EXPECT_EQ(c.alloc(100000, 100000), nullptr); // beyond the block limit
    }
}

TEST(MCImageTest, RefusesBadInput)
{
    const std::uint8_t px[4] = {};
    // A depth of 12 bits is not one of the accepted depths.
    EXPECT_TRUE(MCImage::FromPixels(px, 12, 2, 2, false, 0, 0).IsEmpty());
    EXPECT_TRUE(MCImage::FromPixels(px, 8, 0, 2, false, 0, 0).IsEmpty());
    EXPECT_TRUE(MCImage::FromPixels(px, 8, -2, -2, false, 0, 0).IsEmpty());
    // A size of 70000 x 70000 exceeds the limit and is refused before any allocation.
    EXPECT_TRUE(MCImage::FromPixels(px, 8, 70000, 70000, false, 0, 0).IsEmpty());
    // Fewer bytes than the size asks for.
    EXPECT_TRUE(MCImage::FromPixels(px, 16, 2, 2, false, 0, 0, 4).IsEmpty());
    EXPECT_FALSE(MCImage::FromPixels(px, 16, 2, 1, false, 0, 0, 4).IsEmpty());
    // Null pixels give a zero image.
    MCImage zero = MCImage::FromPixels(nullptr, 24, 2, 2, false, 0, 0);
    ASSERT_FALSE(zero.IsEmpty());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(zero.GetPixels()[i], 0);
    // A block whose buffers do not match its header is refused.
    auto bad = AllocImageBlock8(4, 4);
    // The pixel buffer is shorter than the 4 x 4 header requires, so FromBlock refuses the block.
    bad->pixels.resize(3);
    EXPECT_TRUE(MCImage::FromBlock(std::move(bad)).IsEmpty());
    auto bad16 = AllocImageBlock16(2, 2);
    // A palette count with no palette bytes behind it makes the block invalid, and conversion
    // refuses it.
    bad16->header.paletteCount = 5; // no palette bytes behind it
    EXPECT_FALSE(IsValidImageBlock(bad16.get()));
    EXPECT_EQ(Convert16To24(bad16.get()), nullptr);
}

TEST(MCImageTest, CopyDuplicatesBlock)
{
    const std::uint8_t px[3] = {9, 8, 7};
    MCImage a = MCImage::FromPixels(px, 24, 1, 1, false, 0, 0);
    a.SetPaletteIndex(3);
    // Copying duplicates the pixel buffer, so the copy has its own pointer and writing to it
    // leaves the source unchanged. The palette index is copied as well.
    MCImage b(a);
    EXPECT_EQ(b.GetPaletteIndex(), 3);
    ASSERT_NE(b.GetPixels(), nullptr);
    EXPECT_NE(b.GetPixels(), a.GetPixels());
    EXPECT_EQ(std::memcmp(b.GetPixels(), px, 3), 0);
    b.GetPixels()[0] = 1;
    EXPECT_EQ(a.GetPixels()[0], 9);
    auto clone = a.CloneBlock();
    ASSERT_TRUE(clone);
    EXPECT_EQ(GetImageBlockSize(clone.get()), a.GetBlockSize());

    MCImage empty;
    EXPECT_TRUE(MCImage(empty).IsEmpty());
    EXPECT_EQ(empty.GetBlockSize(), 0);
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetPixels(), nullptr);
    // An empty image copies to an empty image and reports a zero size, a null pixel pointer and no
    // clone.
    EXPECT_EQ(empty.CloneBlock(), nullptr);
}

TEST(MCImageTest, UpdateBlockRange)
{
    auto b = AllocImageBlock16(3, 1);
    const auto v = Le16({10, 20, 30});
    std::memcpy(b->pixels.data(), v.data(), v.size());
    // A range of 10..30 is reported as 0..255, the same widening seen for small ranges in
    // FromPixels.
    UpdateBlockRange(b.get());
    EXPECT_EQ(b->header.minValue, 0);
    EXPECT_EQ(b->header.maxValue, 255);
    const auto w = Le16({-5, 300, 7});
    std::memcpy(b->pixels.data(), w.data(), w.size());
    b->header.isSigned = 1;
    // When the same bytes are read as signed they give -5..300.
    UpdateBlockRange(b.get());
    EXPECT_EQ(b->header.minValue, -5);
    EXPECT_EQ(b->header.maxValue, 300);
    b->header.isSigned = 0;
    UpdateBlockRange(b.get());
    // Read as unsigned, -5 becomes 65531, so the range becomes 7..65531.
    EXPECT_EQ(b->header.minValue, 7);
    EXPECT_EQ(b->header.maxValue, 65531);
    auto c = AllocImageBlock24(1, 1);
    c->header.maxValue = 3;
    // For a 24-bit block the scan resets the maximum to 255, whatever value was there before.
    UpdateBlockRange(c.get());
    EXPECT_EQ(c->header.maxValue, 255);
}
