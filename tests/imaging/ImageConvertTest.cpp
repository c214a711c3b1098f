/*
 * Tests conversions between image depths and forms: 8-bit grey or palette, 16-bit grey through a
 * window or through a lookup table, 24-bit RGB and 32-bit RGB with a fourth byte. Images come from
 * MCImage::FromPixels. The tests call block-level converters, which return a new block or nullptr,
 * and MCImage's ConvertTo methods, which replace the image's block and return its size, or 0 when
 * empty. Sixteen-bit values map to 0..255 through the low and high bounds of GetWindowBounds16,
 * checked here against a linear ramp written out independently. Colour images reduce to 8-bit
 * palettes either exactly or by cells of 16 levels per channel.
 */
#include "common/LittleEndianWords.h"
#include "imaging/GrayTable.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Packs the values as 16-bit words with Le16 and makes a one-row grey image with the given window
// centre and width.
MCImage Grey16(const std::vector<int>& values, int centre, int width, bool isSigned = false)
{
    const auto bytes = Le16(values);
    return MCImage::FromPixels(bytes.data(), 16, int(values.size()), 1, isSigned, centre, width);
}

// Independent window level: the linear ramp between low and high.
int ExpectedLevel(double v, double low, double high)
{
    // Example with low 1 and high 4096: 2048 gives 2047/4095*255 + 0.5 = 127.97, so 127; 0 gives
    // 0.44, so 0; 4096 gives 255. The result is clamped to 0..255.
    const double t = std::trunc((v - low) / (high - low) * 255.0 + 0.5);
    return int(t < 0 ? 0 : (t > 255 ? 255 : t));
}

// Same 24-bit builder as in the histogram tests: packed red, green, blue bytes with no window.
MCImage Rgb24(const std::vector<std::uint8_t>& rgb, int width, int height)
{
    return MCImage::FromPixels(rgb.data(), 24, width, height, false, 0, 0);
}

} // namespace

TEST(ImageConvertTest, EightBitToOtherDepths)
{
    std::vector<std::uint8_t> px(256);
    for (int i = 0; i < 256; ++i)
        px[std::size_t(i)] = std::uint8_t(i);
    MCImage image = MCImage::FromPixels(px.data(), 8, 16, 16, false, 0, 0);

    MCImage to16(image);
    // The 16-bit copy keeps each value, stored low byte first, and takes window centre 127, width
    // 256 and range 0..255.
    ASSERT_GT(to16.ConvertTo16Bit(), 0);
    const MCImageHeader& h = *to16.GetHeader();
    EXPECT_EQ(h.formatCode, kImageFormatGray16);
    EXPECT_EQ(h.windowCentre, 127);
    EXPECT_EQ(h.windowWidth, 256);
    EXPECT_EQ(h.minValue, 0);
    EXPECT_EQ(h.maxValue, 255);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(to16.GetPixels()[2 * i] | (to16.GetPixels()[2 * i + 1] << 8), i);

    // A colour palette goes through the palette.
    auto block = image.CloneBlock();
    block->palette.Edit()[5 * 4 + 0] = 255;
    block->palette.Edit()[5 * 4 + 1] = 0;
    block->palette.Edit()[5 * 4 + 2] = 0;
    block->palette.Edit()[5 * 4 + 3] = 77;
    // Pixel 5 takes palette entry 5, now red; pixel 6 keeps its entry, whose blue byte is 6.
    auto b24 = Convert8To24(block.get());
    ASSERT_TRUE(b24);
    EXPECT_EQ(b24->header.formatCode, kImageFormatRGB24);
    EXPECT_EQ(b24->pixels[5 * 3], 255);
    EXPECT_EQ(b24->pixels[5 * 3 + 1], 0);
    EXPECT_EQ(b24->pixels[6 * 3 + 2], 6);
    // The fourth palette byte, 77, goes into the fourth byte of the 32-bit pixel.
    auto b32 = Convert8To32(block.get());
    ASSERT_TRUE(b32);
    EXPECT_EQ(b32->pixels[5 * 4 + 3], 77);
    // The 16-bit form stores each pixel's grey level, so pixel 5 (bytes 10 and 11) holds red's
    // level, 76.
    auto b16 = Convert8To16(block.get());
    ASSERT_TRUE(b16);
    EXPECT_EQ(b16->pixels[10], 76);
}

TEST(ImageConvertTest, WindowBoundsTable)
{
    struct Case {
        int centre, width, min, max;
        std::int64_t low, high;
    };
    // A width of 0 or below takes minValue..maxValue. When the bounds come out equal, as with
    // width 1 or min and max both 7, high is raised by one.
    const Case cases[] = {
        {2048, 4096, 0, 4095, 1, 4096},
        {100, 2, 0, 255, 100, 101},
        {100, 1, 0, 255, 100, 101},   // equal bounds open by one
        {100, 0, 20, 900, 20, 900},   // no width: the whole range
        {100, -7, 20, 900, 20, 900},
        {5, 0, 7, 7, 7, 8},
        {-10, 21, -100, 100, -19, 0},
    };
    for (const Case& c : cases) {
        MCImageHeader h;
        h.windowCentre = c.centre;
        h.windowWidth = c.width;
        h.minValue = c.min;
        h.maxValue = c.max;
        const WindowBounds b = GetWindowBounds16(h);
        EXPECT_EQ(b.low, c.low) << c.centre << "/" << c.width;
        EXPECT_EQ(b.high, c.high) << c.centre << "/" << c.width;
    }
}

TEST(ImageConvertTest, SixteenBitThroughWindow)
{
    const std::vector<int> values = {0, 1, 2048, 4096, 4000, 65535};
    MCImage image = Grey16(values, 2048, 4096);
    auto b24 = Convert16To24(image.GetBlock());
    ASSERT_TRUE(b24);
    EXPECT_EQ(b24->pixels[0], 0);
    EXPECT_EQ(b24->pixels[3], 0);
    EXPECT_EQ(b24->pixels[6], 127);
    // 65535 lies above high (4096) and 0 below low (1), so they clamp to 255 and 0. All three
    // channels carry the same grey.
    EXPECT_EQ(b24->pixels[9], 255);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int e = ExpectedLevel(values[i], 1, 4096);
        EXPECT_EQ(b24->pixels[i * 3], e);
        EXPECT_EQ(b24->pixels[i * 3 + 1], e);
        EXPECT_EQ(b24->pixels[i * 3 + 2], e);
    }
    // The 8-bit and 32-bit forms take the same levels as the 24-bit one, and the 32-bit form's
    // fourth byte is 0.
    auto b8 = Convert16To8(image.GetBlock());
    ASSERT_TRUE(b8);
    EXPECT_EQ(b8->header.formatCode, kImageFormatGray8);
    auto b32 = Convert16To32(image.GetBlock());
    ASSERT_TRUE(b32);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(b8->pixels[i], b24->pixels[i * 3]);
        EXPECT_EQ(b32->pixels[i * 4], b24->pixels[i * 3]);
        EXPECT_EQ(b32->pixels[i * 4 + 3], 0);
    }

    // Width 1 at centre 100: a step between 100 and 101, bright above.
    MCImage step = Grey16({0, 100, 101, 500}, 100, 1);
    // Bounds 100..101 from the table put 0 and 100 at or below low, so dark, and 101 and 500 at or
    // above high, so bright.
    auto s8 = Convert16To8(step.GetBlock());
    ASSERT_TRUE(s8);
    EXPECT_EQ(s8->pixels, (std::vector<std::uint8_t>{0, 0, 255, 255}));

    // Signed values read as two's complement.
    MCImage sgn = Grey16({-1000, 0, 1000}, 1, 2001, true);
    // -1000 is stored as a two's complement word and read back as signed, then placed on the ramp
    // between the header's bounds.
    auto g8 = Convert16To8(sgn.GetBlock());
    ASSERT_TRUE(g8);
    const WindowBounds wb = GetWindowBounds16(*sgn.GetHeader());
    EXPECT_EQ(g8->pixels[0], ExpectedLevel(-1000, double(wb.low), double(wb.high)));
    EXPECT_EQ(g8->pixels[1], ExpectedLevel(0, double(wb.low), double(wb.high)));
    EXPECT_EQ(g8->pixels[2], 255);
}

TEST(ImageConvertTest, SixteenBitPaletteClampsIndex)
{
    const std::uint8_t red[2] = {255, 0}, green[2] = {0, 0}, blue[2] = {0, 255};
    const auto bytes = Le16({0, 1, 9});
    // A two-entry table, red then blue. Value 9 lies past the last entry and takes blue, as 1
    // does.
    MCImage image = MCImage::FromPixelsWithLut(bytes.data(), 3, 1, 2, red, green, blue);
    auto b24 = Convert16To24(image.GetBlock());
    ASSERT_TRUE(b24);
    EXPECT_EQ(b24->pixels, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255, 0, 0, 255}));
    auto b8 = Convert16To8(image.GetBlock());
    ASSERT_TRUE(b8);
    // Grey levels of red and blue are 76 and 29.
    EXPECT_EQ(b8->pixels, (std::vector<std::uint8_t>{76, 29, 29}));
    // A block already in palette form comes back with the same pixels.
    auto same = ConvertToPaletteColor16(image.GetBlock(), &image);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pixels, image.GetBlock()->pixels);
}

TEST(ImageConvertTest, ColourDepths)
{
    MCImage image = Rgb24({255, 0, 0, 0, 0, 255, 10, 20, 30}, 3, 1);
    // The 16-bit grey takes window 127/256; red and blue give 76 and 29 in the low bytes of the
    // first two words.
    auto b16 = Convert24To16(image.GetBlock());
    ASSERT_TRUE(b16);
    EXPECT_EQ(b16->header.windowCentre, 127);
    EXPECT_EQ(b16->header.windowWidth, 256);
    EXPECT_EQ(b16->pixels[0], 76);
    EXPECT_EQ(b16->pixels[2], 29);
    EXPECT_EQ(b16->pixels[4], GrayLevel(10, 20, 30));

    MCImage to32(image);
    // Each RGB triple gets a fourth byte of 0.
    ASSERT_GT(to32.ConvertTo32Bit(), 0);
    EXPECT_EQ(to32.GetHeader()->formatCode, kImageFormatRGB32);
    EXPECT_EQ(to32.GetBlock()->pixels,
              (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0, 255, 0, 10, 20, 30, 0}));
    to32.GetPixels()[3] = 99;
    // The fourth byte, set to 99, does not change the grey levels, which still match the 24-bit
    // result.
    auto g16 = Convert32To16(to32.GetBlock());
    ASSERT_TRUE(g16);
    EXPECT_EQ(g16->pixels, b16->pixels);
    // Dropping the fourth byte returns the original bytes.
    ASSERT_GT(to32.ConvertTo24Bit(), 0);
    EXPECT_EQ(to32.GetBlock()->pixels, image.GetBlock()->pixels);

    // The asked depth already: the size, and the block untouched.
    const MCImageBlock* before = image.GetBlock();
    // The current size is returned, and the block pointer shows no new block was made.
    EXPECT_EQ(image.ConvertTo24Bit(), image.GetBlockSize());
    EXPECT_EQ(image.GetBlock(), before);

    MCImage empty;
    EXPECT_EQ(empty.ConvertTo8Bit(), 0);
    EXPECT_EQ(empty.ConvertTo16Bit(), 0);
    EXPECT_EQ(empty.ConvertTo24Bit(), 0);
    EXPECT_EQ(empty.ConvertTo32Bit(), 0);
    // Each block converter accepts only its source depth and returns nullptr for any other.
    EXPECT_EQ(Convert16To24(image.GetBlock()), nullptr); // wrong depth
}

TEST(ImageConvertTest, GreyForms)
{
    MCImage image = Rgb24({255, 0, 0, 0, 0, 255, 200, 100, 50}, 3, 1);
    // MakeGrayBlock keeps 24 bits and writes the grey level into all three channels.
    auto g = MakeGrayBlock(image.GetBlock());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->header.bitsPerPixel, 24);
    // 0.299*200 + 0.587*100 + 0.114*50 is about 124.2; adding 0.5 and truncating gives 124.
    const int third = std::min(255, int(std::trunc(double(0.299f * 200 + 0.587f * 100 + 0.114f * 50) + 0.5)));
    EXPECT_EQ(g->pixels, (std::vector<std::uint8_t>{76, 76, 76, 29, 29, 29, std::uint8_t(third),
                                                    std::uint8_t(third), std::uint8_t(third)}));

    MCImage rgba = MCImage::FromPixels(std::vector<std::uint8_t>{255, 0, 0, 42}.data(), 32, 1, 1, false, 0, 0);
    auto g32 = MakeGrayBlock(rgba.GetBlock());
    ASSERT_TRUE(g32);
    EXPECT_EQ(g32->pixels, (std::vector<std::uint8_t>{76, 76, 76, 42}));

    // ConvertBlockToGray8 stores one grey byte per pixel, and the result no longer counts as a
    // colour block.
    auto g8 = ConvertBlockToGray8(image.GetBlock());
    ASSERT_TRUE(g8);
    EXPECT_EQ(g8->header.bitsPerPixel, 8);
    EXPECT_EQ(g8->pixels, (std::vector<std::uint8_t>{76, 29, GrayLevel(200, 100, 50)}));
    EXPECT_FALSE(IsColorImageBlock(g8.get()));

    // 8-bit colour palette: MakeGrayBlock maps pixels, ConvertBlockToGray8 keeps indices.
    auto pal = AllocImageBlock8(2, 1);
    pal->pixels = {3, 4};
    pal->palette.Edit()[3 * 4 + 0] = 0;
    pal->palette.Edit()[3 * 4 + 1] = 255;
    pal->palette.Edit()[3 * 4 + 2] = 0;
    // Index 3 is pure green, so it becomes 150. Index 4 keeps its grey entry, 4.
    auto made = MakeGrayBlock(pal.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pixels, (std::vector<std::uint8_t>{150, 4}));
    EXPECT_FALSE(BlockHasColorPalette(made.get()));
    // The indices stay 3 and 4, but the palette is no longer a colour one.
    auto kept = ConvertBlockToGray8(pal.get());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixels, (std::vector<std::uint8_t>{3, 4}));
    EXPECT_FALSE(BlockHasColorPalette(kept.get()));
    // The input block never changes.
    EXPECT_EQ(pal->palette[3 * 4 + 1], 255);
}

// With no more than 256 colours each is kept exactly. The colours are ordered by their packed
// value (black, red, white), and the remaining entries form a grey ramp whose value is the entry's
// index, as entries 3 and 255 show.
TEST(ImageConvertTest, ReduceToExactPalette)
{
    // Red, black, white (and red again): entries black, red, white, then the ramp.
    MCImage image = Rgb24({255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0}, 2, 2);
    auto r = ReduceToPalette8(image.GetBlock());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.formatCode, kImageFormatPalette8);
    EXPECT_EQ(r->header.paletteCount, 256);
    EXPECT_EQ(r->pixels, (std::vector<std::uint8_t>{1, 0, 2, 1}));
    const std::vector<std::uint8_t> head(r->palette.begin(), r->palette.begin() + 16);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 3, 3, 3, 0}));
    EXPECT_EQ(r->palette[255 * 4], 255);

    MCImage flat = Rgb24({9, 8, 7, 9, 8, 7}, 2, 1);
    auto f = ReduceToPalette8(flat.GetBlock());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pixels, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(f->palette[0], 9);

    // The grey table is unaffected.
    EXPECT_EQ(GrayTable()[(255u << 16)], 76);
    // An 8-bit block is refused with nullptr.
    EXPECT_EQ(ReduceToPalette8(AllocImageBlock8(2, 2).get()), nullptr);
}

// Blue 200..202 all lie in the cell starting at 192, so the 300 colours fill 100 cells. Fewer than
// 256 cells means each is kept, and each entry is the cell's lower corner.
TEST(ImageConvertTest, ReduceRichImageToCells)
{
    // 300 colours, three in each of 100 cells of 16 levels per channel.
    std::vector<std::uint8_t> rgb;
    for (int cell = 0; cell < 100; ++cell)
        for (int j = 0; j < 3; ++j) {
            rgb.push_back(std::uint8_t((cell % 16) * 16 + j));
            rgb.push_back(std::uint8_t((cell / 16) * 16 + 5));
            rgb.push_back(std::uint8_t(200 + j));
        }
    MCImage image = Rgb24(rgb, 300, 1);
    auto r = ReduceToPalette8(image.GetBlock());
    ASSERT_TRUE(r);
    for (std::size_t k = 0; k < 256; ++k) {
        EXPECT_EQ(r->palette[k * 4] % 16, 0);
        EXPECT_EQ(r->palette[k * 4 + 1] % 16, 0);
        EXPECT_EQ(r->palette[k * 4 + 2] % 16, 0);
    }
    // Every cell was chosen, so each pixel's entry is its own cell's corner.
    for (std::size_t i = 0; i < 300; ++i) {
        const std::uint8_t* e = r->palette.data() + r->pixels[i] * 4;
        EXPECT_EQ(e[0], rgb[i * 3] & 0xF0);
        EXPECT_EQ(e[1], rgb[i * 3 + 1] & 0xF0);
        EXPECT_EQ(e[2], rgb[i * 3 + 2] & 0xF0);
    }

    // 400 cells: the 256 most frequent are kept exactly.
    std::vector<std::uint8_t> many;
    // The first 256 cells appear three times each and the other 144 once, so with room for 256
    // entries the more frequent cells win.
    for (int cell = 0; cell < 400; ++cell) {
        const int repeat = cell < 256 ? 3 : 1;
        for (int j = 0; j < repeat; ++j) {
            many.push_back(std::uint8_t((cell % 16) * 16));
            many.push_back(std::uint8_t(((cell / 16) % 16) * 16));
            many.push_back(std::uint8_t((cell / 256) * 16 + j));
        }
    }
    MCImage rich = Rgb24(many, int(many.size() / 3), 1);
    auto q = ReduceToPalette8(rich.GetBlock());
    ASSERT_TRUE(q);
    std::set<std::uint32_t> entries;
    for (std::size_t k = 0; k < 256; ++k)
        entries.insert((std::uint32_t(q->palette[k * 4]) << 16) | (std::uint32_t(q->palette[k * 4 + 1]) << 8) |
                       q->palette[k * 4 + 2]);
    // All 256 entries are distinct, and each frequent cell's corner, with blue 0, is among them.
    EXPECT_EQ(entries.size(), 256u);
    for (int cell = 0; cell < 256; ++cell)
        EXPECT_TRUE(entries.count((std::uint32_t((cell % 16) * 16) << 16) | (std::uint32_t((cell / 16) * 16) << 8)))
            << cell;
}

TEST(ImageConvertTest, PaletteInstallation)
{
    std::uint8_t palette[1024];
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = std::uint8_t(255 - i);
        palette[4 * i + 1] = std::uint8_t(i);
        palette[4 * i + 2] = 0;
        palette[4 * i + 3] = 9;
    }
    const std::uint8_t px[2] = {0, 200};
    MCImage image = MCImage::FromPixels(px, 8, 2, 1, false, 0, 0);
    // On an 8-bit image the 1024 palette bytes are copied as given and the pixel indices stay.
    ASSERT_TRUE(image.SetPalette256(palette));
    EXPECT_EQ(std::memcmp(image.GetBlock()->palette.data(), palette, 1024), 0);
    EXPECT_EQ(image.GetPixels()[1], 200);
    EXPECT_TRUE(image.HasColorPalette());

    MCImage g16 = Grey16({0, 4095}, 2048, 4096);
    // A 16-bit image is first windowed to 8 bits: with bounds 1..4096, 4095 gives 254.94 + 0.5, so
    // 255.
    ASSERT_TRUE(g16.SetPalette256(palette));
    EXPECT_EQ(g16.GetBitsPerPixel(), 8);
    EXPECT_EQ(g16.GetPixels()[1], 255);

    // A failed installation keeps the old image.
    const MCImageBlock* before = image.GetBlock();
    // A null palette fails and keeps the old block; an empty image fails and stays empty.
    EXPECT_FALSE(image.SetPalette256(nullptr));
    EXPECT_EQ(image.GetBlock(), before);
    MCImage empty;
    EXPECT_FALSE(empty.SetPalette256(palette));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(ImageConvertTest, PaletteColourForms)
{
    MCImage image = Grey16({1, 2048, 4096}, 2048, 4096);
    // The windowed 16-bit image becomes 16-bit palette form with 256 entries, no window, range
    // 0..255 and levels 0, 127 and 255 as in ExpectedLevel.
    auto p = ConvertToPaletteColor16(image.GetBlock(), &image);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->header.formatCode, kImageFormatPalette16);
    EXPECT_EQ(p->header.paletteCount, 256);
    EXPECT_EQ(p->header.windowCentre, 0);
    EXPECT_EQ(p->header.windowWidth, 0);
    EXPECT_EQ(p->header.minValue, 0);
    EXPECT_EQ(p->header.maxValue, 255);
    EXPECT_EQ(GetImagePixelOffset(p.get()), 1074);
    EXPECT_EQ(p->pixels, Le16({0, 127, 255}));

    // The window comes from the image given, not the block.
    MCImage other = Grey16({0}, 100, 1);
    // other's window 100/1 gives bounds 100..101, so 1 goes dark while 2048 and 4096 go bright.
    auto q = ConvertToPaletteColor16(image.GetBlock(), &other);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->pixels, Le16({0, 255, 255}));

    // For 16-bit grey this matches ConvertToPaletteColor16; for 24-bit RGB it reduces to an 8-bit
    // palette.
    auto viaForm = MakePaletteColorBlock(image.GetBlock());
    ASSERT_TRUE(viaForm);
    EXPECT_EQ(viaForm->pixels, p->pixels);
    MCImage rgb = Rgb24({1, 2, 3}, 1, 1);
    auto reduced = MakePaletteColorBlock(rgb.GetBlock());
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->header.formatCode, kImageFormatPalette8);
    // With no image passed, a 24-bit block gives nullptr.
    EXPECT_EQ(ConvertToPaletteColor16(rgb.GetBlock()), nullptr);
}
