/*
 * Tests that turn MCImage pixel blocks into bottom-up DIBs through MCBitmap, and check each stored
 * level or shown colour against the window formula in RefLevel. ParseDib and DecodeDibAsBmp read
 * the DIB back as an independent decoder. The tests cover the bounds from ComputeDisplayWindow,
 * 8-, 16-, 24- and 32-bit sources, palette-colour sources, display palettes, inversion,
 * aspect-ratio stretching and empty inputs. The one-pass paths FromImage32, RenderDisplayImage and
 * RenderDisplayImageInto are compared pixel for pixel with building the DIB and converting it to
 * 32 bits, so a change to either path shows up as a mismatch.
 */
#include "imaging/Dib.h"
#include "imaging/DisplayPalettes.h"
#include "imaging/DisplayWindow.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"

#include "common/DibReference.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>

namespace {

// Level by the window formula, written out independently of the code.
int RefLevel(double v, double lo, double hi)
{
    // Adding 0.5 and truncating rounds half up. For example, 128 in the default 1..256 window
    // gives (127 / 255) * 255 + 0.5 = 127.5, which becomes 127. A value just below the window
    // truncates toward zero and the clamp then holds it at 0.
    const double t = std::trunc((v - lo) / (hi - lo) * 255.0 + 0.5);
    // Values outside the window saturate at 0 or 255 instead of wrapping in the byte.
    return static_cast<int>(std::clamp(t, 0.0, 255.0));
}

// The vector is taken by value so its storage lives through the FromPixels call. A window of 0/0
// leaves the image its default window, which EightBitLayout shows is 128/256 for 8-bit data.
MCImage Gray8(std::vector<std::uint8_t> px, int w, int h)
{
    return MCImage::FromPixels(px.data(), 8, w, h, false, 0, 0);
}

MCImage Gray16(const std::vector<std::int32_t>& values, int w, int h, bool isSigned, int c, int width)
{
    // Samples are packed low byte first. A negative signed value keeps its two's-complement low 16
    // bits: -1000 is 0xFC18, stored as 0x18 then 0xFC.
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return MCImage::FromPixels(bytes.data(), 16, w, h, isSigned, c, width);
}

// Pixel (x, y) of the picture as shown: the BMP decoder's reading of our DIB.
QImage Shown(const MCBitmap& bmp)
{
    // The DIB layout is parsed only to find where the bits start. A parse failure is recorded as a
    // test failure and yields a null QImage.
    const auto layout = ParseDib(bmp.dibBytes());
    EXPECT_TRUE(layout.has_value());
    if (!layout)
        return {};
    return DecodeDibAsBmp(bmp.dibBytes(), static_cast<std::uint32_t>(layout->bitsOffset));
}

TEST(MCBitmapTest, WindowBounds)
{
    // Each case gives the header's window centre and width, its value range, and the lo..hi window
    // the code must produce.
    struct Case { int c, w, mn, mx; std::int64_t lo, hi; };
    const Case cases[] = {
        {128, 256, 0, 255, 1, 256},      // the default 8-bit window
        {2048, 4096, 0, 4095, 1, 4096},
        {100, 1, 0, 255, 100, 101},      // width 1: hi = lo + 1
        {100, 0, 0, 255, 0, 255},        // width below 1: the whole range
        {5, -20, 10, 4000, 10, 4000},
        {1000, 10, 0, 255, 254, 1005},   // lo lowered to max - 1
        {-100, 10, 0, 255, -104, 1},     // hi raised to min + 1
    };
    // A normal window spans centre - width/2 + 1 to centre + width/2. For 1000/10 that is
    // 996..1005, but 996 lies above the range top of 255, so lo comes down to 254 while hi stays.
    // For -100/10 the window is -104..-95, so hi rises to 1.
    for (const Case& k : cases) {
        MCImageHeader h;
        h.bitsPerPixel = 16;
        h.windowCentre = k.c;
        h.windowWidth = k.w;
        h.minValue = k.mn;
        h.maxValue = k.mx;
        const DisplayWindow win = ComputeDisplayWindow(h);
        EXPECT_EQ(win.lo, k.lo) << k.c << "/" << k.w;
        EXPECT_EQ(win.hi, k.hi) << k.c << "/" << k.w;
    }
    // An empty range takes the window as the table's range, limited to what
    // 16-bit values can hold.
    MCImageHeader empty;
    empty.bitsPerPixel = 16;
    empty.windowCentre = 100;
    empty.windowWidth = 50;
    empty.minValue = 500;
    empty.maxValue = 400;
    DisplayWindow win = ComputeDisplayWindow(empty);
    EXPECT_EQ(win.rangeMin, win.lo);
    EXPECT_EQ(win.rangeMax, win.hi);
    // This range is wider than 16-bit unsigned values can hold, so the table range is cut to
    // 0..65535.
    empty.minValue = -100000;
    empty.maxValue = 100000;
    win = ComputeDisplayWindow(empty);
    EXPECT_EQ(win.rangeMin, 0);
    EXPECT_EQ(win.rangeMax, 65535);
}

TEST(MCBitmapTest, Gray8LevelsAndDibLayout)
{
    // 3 x 2: rows (0, 128, 255) and (1, 2, 3).
    MCImage image = Gray8({0, 128, 255, 1, 2, 3}, 3, 2);
    // An 8-bit grey source gives an 8-bit DIB. Rows are padded to a multiple of 4 bytes, so the
    // 3-pixel rows take a stride of 4.
    const MCBitmap bmp = MCBitmap::FromImage(&image, false);
    ASSERT_FALSE(bmp.IsEmpty());
    EXPECT_EQ(bmp.flag(), 0);
    // The size the bitmap reports must agree with the size read back from the DIB's own header.
    EXPECT_EQ(bmp.dibSize(), GetDibSize(bmp.dibBytes()));
    const auto l = ParseDib(bmp.dibBytes());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->bitCount, 8);
    EXPECT_EQ(l->stride, 4);
    EXPECT_TRUE(l->bottomUp);
    const std::uint8_t* bits = GetDibBits(bmp.dibBytes());
    // The first stored row is the image's last row.
    EXPECT_EQ(bits[0], RefLevel(1, 1, 256));
    // Bytes 4..6 hold the top image row. Values 0, 128 and 255 map to 0, 127 and 254; value 0
    // gives -0.5, which truncates to 0.
    EXPECT_EQ(bits[4 + 0], 0);
    EXPECT_EQ(bits[4 + 1], 127);
    EXPECT_EQ(bits[4 + 2], 254);

    const QImage shown = Shown(bmp);
    ASSERT_EQ(shown.size(), QSize(3, 2));
    // The decoder flips the rows back, so the top row's windowed levels appear at y = 0 as equal
    // grey channels.
    EXPECT_EQ(shown.pixelColor(1, 0), QColor(127, 127, 127));
    EXPECT_EQ(shown.pixelColor(2, 0), QColor(254, 254, 254));

    const MCBitmap inv = MCBitmap::FromImage(&image, true);
    // Inversion takes 255 minus the windowed level, so 255 shows as 1.
    EXPECT_EQ(GetDibBits(inv.dibBytes())[4 + 2], 255 - 254);
}

TEST(MCBitmapTest, RgbDibRowsArePaddedAndBgr)
{
    // One red, one green and one blue pixel, given in R, G, B byte order.
    const std::vector<std::uint8_t> px{255, 0, 0, 0, 255, 0, 0, 0, 255};
    MCImage image = MCImage::FromPixels(px.data(), 24, 3, 1, false, 0, 0);
    const MCBitmap bmp = MCBitmap::FromImage(&image, false);
    const auto l = ParseDib(bmp.dibBytes());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->bitCount, 24);
    // Three 24-bit pixels take 9 bytes, padded to a 12-byte stride.
    EXPECT_EQ(l->stride, 12);
    const QImage shown = Shown(bmp);
    // Each channel goes through the window separately, so a full channel of 255 shows as 254.
    const int full = RefLevel(255, 1, 256); // 254 through the 128/256 window
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(full, 0, 0));
    EXPECT_EQ(shown.pixelColor(1, 0), QColor(0, full, 0));
    EXPECT_EQ(shown.pixelColor(2, 0), QColor(0, 0, full));

    const MCBitmap inv = MCBitmap::FromImage(&image, true);
    // Inversion applies per channel: red becomes 255 - 254 = 1, and the zero channels become 255.
    EXPECT_EQ(Shown(inv).pixelColor(0, 0), QColor(255 - full, 255, 255));

    // 32-bit keeps the fourth byte.
    const std::vector<std::uint8_t> p32{10, 20, 30, 77};
    MCImage i32 = MCImage::FromPixels(p32.data(), 32, 1, 1, false, 0, 0);
    const MCBitmap b32 = MCBitmap::FromImage(&i32, false);
    // The first and third bytes swap, so source byte 0 lands at DIB byte 2. The fourth byte is
    // copied without windowing.
    const std::uint8_t* bits = GetDibBits(b32.dibBytes());
    EXPECT_EQ(bits[0], RefLevel(30, 1, 256));
    EXPECT_EQ(bits[2], RefLevel(10, 1, 256));
    EXPECT_EQ(bits[3], 77);
}

TEST(MCBitmapTest, Gray16ClampsToRangeAndUsesOneLevelPerValue)
{
    const std::vector<std::int32_t> values{0, 1, 2048, 4095, 4096, 65535};
    // A window of 2048/4096 spans 1..4096. The range is then fixed at 0..4095, so 4096 and 65535
    // lie above it.
    MCImage image = Gray16(values, 6, 1, false, 2048, 4096);
    image.GetHeader()->minValue = 0;
    image.GetHeader()->maxValue = 4095;
    const MCBitmap bmp = MCBitmap::FromImage(&image, false);
    const auto l = ParseDib(bmp.dibBytes());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->bitCount, 8);
    const std::uint8_t* bits = GetDibBits(bmp.dibBytes());
    EXPECT_EQ(bits[0], RefLevel(0, 1, 4096));
    EXPECT_EQ(bits[1], RefLevel(1, 1, 4096));
    EXPECT_EQ(bits[2], RefLevel(2048, 1, 4096));
    EXPECT_EQ(bits[3], RefLevel(4095, 1, 4096));
    EXPECT_EQ(bits[4], bits[3]); // above the range: the level of 4095
    EXPECT_EQ(bits[5], bits[3]);

    // Signed values below the range take the level of its minimum.
    MCImage s = Gray16({-1000, -2000, 1000}, 3, 1, true, 0, 0);
    EXPECT_EQ(s.GetHeader()->minValue, -2000);
    // Raising the minimum to -1000 puts -2000 below the range, so it must take the level of -1000.
    // The expected level is worked from the image's default window using the same centre and
    // half-width formula.
    s.GetHeader()->minValue = -1000;
    const MCBitmap sb = MCBitmap::FromImage(&s, false);
    const std::uint8_t* sbits = GetDibBits(sb.dibBytes());
    EXPECT_EQ(sbits[1], sbits[0]);
    EXPECT_EQ(sbits[0], RefLevel(-1000, s.GetHeader()->windowCentre - s.GetHeader()->windowWidth / 2 + 1,
                                 s.GetHeader()->windowCentre + s.GetHeader()->windowWidth / 2));
}

TEST(MCBitmapTest, DisplayPaletteColoursTheLevels)
{
    MCImage image = Gray8({0, 255}, 2, 1);
    // Display palette 8 replaces the grey levels with its colours: level 0 shows black and level
    // 254 shows (255, 252, 251).
    image.SetPaletteIndex(8); // "Hotiron"
    const QImage shown = Shown(MCBitmap::FromImage(&image, false));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(shown.pixelColor(1, 0), QColor(255, 252, 251)); // level 254

    MCImage g16 = Gray16({0, 4095}, 2, 1, false, 2048, 4096);
    g16.SetPaletteIndex(10); // "Spectrum"
    const QImage s16 = Shown(MCBitmap::FromImage(&g16, false));
    // Built-in palettes store 4 bytes per level in red, green, blue order, so level n's colour
    // starts at index 4n.
    const DisplayPalette& spectrum = BuiltInPalette(10);
    const int top = RefLevel(4095, 1, 4096);
    EXPECT_EQ(s16.pixelColor(1, 0), QColor(spectrum[4 * top], spectrum[4 * top + 1], spectrum[4 * top + 2]));

    // 16-bit grey with its own (negative) index shows the grey ramp.
    g16.SetPaletteIndex(-1);
    // With a negative index, a 16-bit grey image shows the plain level in all three channels.
    EXPECT_EQ(Shown(MCBitmap::FromImage(&g16, false)).pixelColor(1, 0), QColor(top, top, top));

    // Index 12 and above: a custom palette when there is one, else unchanged.
    CustomPaletteTable custom(1);
    for (int i = 0; i < 256; ++i) {
        custom[0].red[static_cast<std::size_t>(i)] = 0x100 | i; // only the low byte counts
        custom[0].green[static_cast<std::size_t>(i)] = 7;
        custom[0].blue[static_cast<std::size_t>(i)] = 255 - i;
    }
    image.SetPaletteIndex(12);
    // Index 12 takes the table's first palette. Level 254 then reads red 0x1FE, whose low byte is
    // 254, green 7 and blue 255 - 254 = 1.
    EXPECT_EQ(Shown(MCBitmap::FromImage(&image, false, &custom)).pixelColor(1, 0), QColor(254, 7, 1));
    image.SetPaletteIndex(13);
    // Index 13 has no palette behind it in a one-entry table, so the grey level is shown
    // unchanged.
    EXPECT_EQ(Shown(MCBitmap::FromImage(&image, false, &custom)).pixelColor(1, 0), QColor(254, 254, 254));
}

MCImage PaletteColour8()
{
    // A 2 x 1 palette-colour block whose entry i holds (i, 255 - i, 9). Pixels 3 and 200 therefore
    // name the colours (3, 252, 9) and (200, 55, 9).
    MCImageBlockPtr block = AllocImageBlock8(2, 1);
    block->header.formatCode = kImageFormatPalette8;
    for (int i = 0; i < 256; ++i) {
        block->palette.Edit()[static_cast<std::size_t>(4 * i)] = static_cast<std::uint8_t>(i);
        block->palette.Edit()[static_cast<std::size_t>(4 * i + 1)] = static_cast<std::uint8_t>(255 - i);
        block->palette.Edit()[static_cast<std::size_t>(4 * i + 2)] = 9;
    }
    block->pixels = {3, 200};
    MCImage image = MCImage::FromBlock(std::move(block));
    // The display palette index is set negative, the same index that shows a grey image as grey.
    image.SetPaletteIndex(-1);
    return image;
}

TEST(MCBitmapTest, PaletteColourImagesShowTheirOwnColoursAndIgnoreInversion)
{
    MCImage image = PaletteColour8();
    ASSERT_FALSE(image.IsEmpty());
    for (const bool inverted : {false, true}) {
        const QImage shown = Shown(MCBitmap::FromImage(&image, inverted));
        // The exact palette colours appear with no window applied (252 would become 251 through
        // 128/256), and inversion leaves them as they are.
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(3, 252, 9));
        EXPECT_EQ(shown.pixelColor(1, 0), QColor(200, 55, 9));
    }

    const std::uint8_t red[] = {255, 0, 10};
    const std::uint8_t green[] = {0, 255, 20};
    const std::uint8_t blue[] = {0, 0, 30};
    const std::uint16_t px[] = {0, 1, 2, 7}; // 7 lies beyond the palette
    // A 16-bit image with a three-entry colour lookup table. The fourth pixel indexes past the
    // table's end.
    MCImage p16 = MCImage::FromPixelsWithLut(px, 4, 1, 3, red, green, blue);
    ASSERT_TRUE(p16.HasColorPalette());
    const MCBitmap plain = MCBitmap::FromImage(&p16, false);
    const MCBitmap inv = MCBitmap::FromImage(&p16, true);
    // The 16-bit palette source gives a 24-bit DIB, and its bytes do not change with inversion.
    ASSERT_EQ(ParseDib(plain.dibBytes())->bitCount, 24);
    EXPECT_EQ(std::vector<std::uint8_t>(plain.dibBytes().begin(), plain.dibBytes().end()),
              std::vector<std::uint8_t>(inv.dibBytes().begin(), inv.dibBytes().end()));
    const QImage shown = Shown(plain);
    // Window 128/256 gives 1..256, but the range 0..0 of a palette image
    // lowers the bottom bound to max - 1 = -1.
    ASSERT_EQ(p16.GetHeader()->maxValue, 0);
    // The window is -1..256, so 255 gives 256 / 257 * 255 + 0.5 = 254.5, which becomes 254.
    auto level = [](int v) { return RefLevel(v, -1, 256); };
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(level(255), level(0), level(0)));
    EXPECT_EQ(shown.pixelColor(1, 0), QColor(level(0), level(255), level(0)));
    EXPECT_EQ(shown.pixelColor(2, 0), QColor(level(10), level(20), level(30)));
    EXPECT_EQ(shown.pixelColor(3, 0), shown.pixelColor(2, 0)); // clamped to the last entry
}

TEST(MCBitmapTest, AspectRatioStretchesTheDib)
{
    MCImage image = Gray8({1, 2, 3, 4}, 2, 2);
    // An aspect ratio of 2 doubles the height of the DIB and 0.5 doubles its width; the source
    // stays 2 x 2.
    image.GetHeader()->aspectRatio = 2.0;
    MCBitmap tall = MCBitmap::FromImage(&image, false);
    EXPECT_EQ(GetDibWidth(tall.dibBytes()), 2);
    EXPECT_EQ(GetDibHeight(tall.dibBytes()), 4);
    image.GetHeader()->aspectRatio = 0.5;
    MCBitmap wide = MCBitmap::FromImage(&image, false);
    EXPECT_EQ(GetDibWidth(wide.dibBytes()), 4);
    EXPECT_EQ(GetDibHeight(wide.dibBytes()), 2);
    // The one-pass forms agree.
    EXPECT_EQ(RenderDisplayImage(image, false).size(), QSize(4, 2));
    // A ratio this large makes the stretched size impossible, and the result is an empty bitmap
    // rather than an allocation attempt.
    image.GetHeader()->aspectRatio = 1e300;
    EXPECT_TRUE(MCBitmap::FromImage(&image, false).IsEmpty());
}

TEST(MCBitmapTest, NothingToShowGivesAnEmptyBitmap)
{
    // A null image pointer, an empty image, and a default bitmap all give empty results.
    // ConvertTo32Bit returns 0 when there is nothing to convert.
    EXPECT_TRUE(MCBitmap::FromImage(nullptr, false).IsEmpty());
    MCImage empty;
    EXPECT_TRUE(MCBitmap::FromImage(&empty, false).IsEmpty());
    EXPECT_TRUE(MCBitmap::FromImage32(&empty, false).IsEmpty());
    EXPECT_TRUE(RenderDisplayImage(empty, false).isNull());
    MCBitmap none;
    EXPECT_EQ(none.ConvertTo32Bit(), 0);
    EXPECT_EQ(none.dib(), nullptr);
}

TEST(MCBitmapTest, FromGdiplusBitmapIsBottomUpBgr)
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixelColor(x, y, QColor(10 * x + 1, 100 + y, 200));
    // A QImage is copied into a 24-bit bottom-up DIB without any windowing.
    const MCBitmap bmp = MCBitmap::FromGdiplusBitmap(picture);
    const auto l = ParseDib(bmp.dibBytes());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->bitCount, 24);
    const std::uint8_t* bits = GetDibBits(bmp.dibBytes());
    // The first stored bytes are pixel (0, 1) from the bottom row in blue, green, red order: 200,
    // 101 and 10 * 0 + 1.
    EXPECT_EQ(bits[0], 200);     // blue of (0, bottom row)
    EXPECT_EQ(bits[1], 101);     // green of the bottom row
    EXPECT_EQ(bits[2], 1);
    const QImage shown = Shown(bmp);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(shown.pixelColor(x, y), picture.pixelColor(x, y));
    // A null QImage gives an empty bitmap.
    EXPECT_TRUE(MCBitmap::FromGdiplusBitmap(QImage()).IsEmpty());
}

// The one-pass display paths give the same picture as building the DIB and
// converting it to 32 bits.
TEST(MCBitmapTest, OnePassPathsMatchTheDibBuilder)
{
    // The sources cover 8-bit grey, 8-bit palette colour, 16-bit with and without a window, signed
    // 16-bit, a 16-bit lookup table with an index past its end, 24-bit, and 32-bit with a window.
    std::vector<MCImage> images;
    std::vector<std::uint8_t> g8(7 * 5);
    for (std::size_t i = 0; i < g8.size(); ++i)
        g8[i] = static_cast<std::uint8_t>(i * 37);
    images.push_back(Gray8(g8, 7, 5));
    images.push_back(PaletteColour8());
    std::vector<std::int32_t> v16;
    for (int i = 0; i < 35; ++i)
        v16.push_back(i * 1873 % 4096);
    images.push_back(Gray16(v16, 7, 5, false, 0, 0));
    images.push_back(Gray16(v16, 7, 5, false, 900, 300));
    std::vector<std::int32_t> s16;
    for (int i = 0; i < 35; ++i)
        s16.push_back(i * 311 - 5000);
    images.push_back(Gray16(s16, 5, 7, true, 0, 0));
    const std::uint8_t red[] = {255, 0, 10};
    const std::uint16_t px[] = {0, 1, 2, 9};
    images.push_back(MCImage::FromPixelsWithLut(px, 2, 2, 3, red, red, red));
    std::vector<std::uint8_t> rgb(5 * 3 * 4);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i * 53);
    images.push_back(MCImage::FromPixels(rgb.data(), 24, 5, 4, false, 0, 0));
    images.push_back(MCImage::FromPixels(rgb.data(), 32, 5, 3, false, 100, 80));

    for (std::size_t n = 0; n < images.size(); ++n) {
        // Each image is tried under several display palettes and a negative index, both plain and
        // inverted.
        for (const int palette : {7, 1, 9, -1}) {
            images[n].SetPaletteIndex(palette);
            for (const bool inverted : {false, true}) {
                MCBitmap slow = MCBitmap::FromImage(&images[n], inverted);
                // The DIB builder's 8- or 24-bit output is converted in place to 32 bits. A
                // positive return means the conversion succeeded.
                ASSERT_GT(slow.ConvertTo32Bit(), 0);
                const MCBitmap fast = MCBitmap::FromImage32(&images[n], inverted);
                // The direct 32-bit build must match the converted DIB in size. After that, only
                // the three colour bytes of each 4-byte pixel are compared.
                ASSERT_EQ(fast.dibSize(), slow.dibSize());
                const auto ls = ParseDib(slow.dibBytes());
                const std::uint8_t* a = GetDibBits(slow.dibBytes());
                const std::uint8_t* b = GetDibBits(fast.dibBytes());
                const std::int64_t pixels = std::int64_t(ls->width) * ls->height;
                for (std::int64_t i = 0; i < pixels; ++i)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(a[4 * i + k], b[4 * i + k]) << "image " << n << " palette " << palette
                                                              << " inverted " << inverted << " pixel " << i;
                // ToQImage of the converted DIB is the reference picture for the QImage paths.
                const QImage viaDib = slow.ToQImage();
                const QImage direct = RenderDisplayImage(images[n], inverted);
                ASSERT_EQ(direct.format(), QImage::Format_RGB32);
                ASSERT_EQ(viaDib.size(), direct.size());
                for (int y = 0; y < direct.height(); ++y)
                    for (int x = 0; x < direct.width(); ++x)
                        ASSERT_EQ(direct.pixel(x, y), viaDib.pixel(x, y)) << "image " << n << " at " << x << "," << y;
                // Into a kept picture, on one thread and split by rows: the same pixels.
                for (const int threads : {1, 3}) {
                    // A fresh null picture is passed each time, so RenderDisplayImageInto must
                    // allocate it. The thread count must not change any pixel.
                    QImage kept;
                    ASSERT_TRUE(RenderDisplayImageInto(images[n], inverted, kept, threads));
                    ASSERT_EQ(kept, direct) << "image " << n << " threads " << threads;
                }
            }
        }
    }
}

// A kept picture is written in place while its size holds, replaced when the size changes or
// when it is shared, and the large parallel path gives the single-threaded pixels.
TEST(MCBitmapTest, RenderIntoKeptPicture)
{
    // At 1031 x 1027 the default thread count splits the rows across cores, unlike the small
    // images above.
    const int w = 1031, h = 1027;  // above the size that is split over the cores by default
    std::vector<std::int32_t> values(std::size_t(w) * h);
    // A multiplicative hash spreads the samples over 0..4095, so neighbouring pixels differ and a
    // misplaced row split would show.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::int32_t((i * 2654435761u) % 4096);
    MCImage image = Gray16(values, w, h, false, 2000, 1500);
    image.SetPaletteIndex(8);
    const QImage reference = RenderDisplayImage(image, false);
    ASSERT_FALSE(reference.isNull());

    QImage kept;
    // The default thread count is used here; its result must equal the one-pass render.
    ASSERT_TRUE(RenderDisplayImageInto(image, false, kept));
    EXPECT_EQ(kept, reference);
    const uchar* bits = kept.constBits();
    image.GetHeader()->windowCentre = 1000;
    ASSERT_TRUE(RenderDisplayImageInto(image, false, kept, 1));
    // A picture of the same size that nothing else shares keeps its buffer, and the new window is
    // written into it.
    EXPECT_EQ(kept.constBits(), bits);  // same size: written in place
    EXPECT_EQ(kept, RenderDisplayImage(image, false));

    // Because the copy shares the buffer, the next render must write into new memory. The copy
    // then keeps the old pixels and differs from kept.
    const QImage shared = kept;  // a copy someone else holds is left alone
    image.GetHeader()->windowCentre = 3000;
    ASSERT_TRUE(RenderDisplayImageInto(image, false, kept, 4));
    EXPECT_EQ(kept, RenderDisplayImage(image, false));
    EXPECT_NE(shared, kept);

    const MCImage small = Gray16({0, 100, 200, 4095}, 2, 2, false, 0, 0);
    // A different size replaces the kept picture with one of the new size.
    ASSERT_TRUE(RenderDisplayImageInto(small, true, kept));
    EXPECT_EQ(kept.size(), QSize(2, 2));
    EXPECT_EQ(kept, RenderDisplayImage(small, true));

    // An empty image reports failure and leaves kept null.
    EXPECT_FALSE(RenderDisplayImageInto(MCImage(), false, kept));
    EXPECT_TRUE(kept.isNull());
}

} // namespace
