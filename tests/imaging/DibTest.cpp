/*
 * Checks the DIB helpers on buffers the test builds itself. AllocDib4/8/16/24/32 make a bottom-up
 * info-header DIB, and Put32 overwrites header fields at their byte offsets to make other or
 * broken headers. The results are then read back through GetDibStride, GetDibBits, GetDibWidth and
 * GetDibHeight, and through the resampler and converters. Qt's BMP decoder (DecodeDibAsBmp, given
 * the offset of the bits) serves as the reference for the converted colours.
 */
#include "imaging/Dib.h"
#include "imaging/MCImage.h"

#include "common/DibReference.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

// Writes v little-endian over d[at..at+3], the byte order of every DIB header field set below; the
// caller must keep at + 4 within d.
void Put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(DibTest, StrideByDepth)
{
    struct Case { std::int32_t width; int bits; std::int64_t stride; };
    // Rows are padded to a multiple of 4 bytes: 3 grey bytes give 4, 3 x 24 bits (9 bytes) give
    // 12, and 9 nibbles (4.5 bytes, so 5) give 8.
    const Case cases[] = {
        {3, 8, 4}, {4, 8, 4}, {5, 8, 8}, {3, 24, 12}, {1, 24, 4}, {4, 24, 12},
        {3, 16, 8}, {2, 16, 4}, {3, 32, 12}, {9, 4, 8}, {8, 4, 4}, {1, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> dib;
        switch (c.bits) {
        case 4: dib = AllocDib4(c.width, 2); break;
        case 8: dib = AllocDib8(c.width, 2); break;
        case 16: dib = AllocDib16(c.width, 2); break;
        case 24: dib = AllocDib24(c.width, 2); break;
        case 32: dib = AllocDib32(c.width, 2); break;
        }
        ASSERT_FALSE(dib.empty());
        EXPECT_EQ(GetDibStride(dib), c.stride) << c.width << "x" << c.bits;
        EXPECT_EQ(GetDibWidth(dib), c.width);
        EXPECT_EQ(GetDibHeight(dib), 2);
        EXPECT_EQ(GetDibSize(dib), static_cast<std::int64_t>(dib.size()));
    }
    // The test expects a 1-bit depth to give a stride of 0.
    EXPECT_EQ(DibStrideFor(5, 1), 0);
}

TEST(DibTest, HeaderAndColourTableOfAllocatedDibs)
{
    const std::vector<std::uint8_t> dib = AllocDib8(3, 2);
    // 40 header bytes, 256 four-byte table entries, and 2 rows of stride 4.
    ASSERT_EQ(dib.size(), 40u + 1024u + 8u);
    EXPECT_EQ(dib[0], 40);
    EXPECT_EQ(dib[12], 1);  // planes
    EXPECT_EQ(dib[14], 8);  // bit count
    EXPECT_EQ(dib[16], 0);  // BI_RGB
    // Colours used sits at offset 32; only its low two bytes are read here.
    EXPECT_EQ(dib[32] | (dib[33] << 8), 256); // colours used
    EXPECT_EQ(GetDibBits(dib) - dib.data(), 40 + 1024);
    // Every entry of the default 8-bit table is grey: blue and red equal the index, and the
    // reserved byte is 0.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(dib[40 + 4 * i], i);
        EXPECT_EQ(dib[40 + 4 * i + 2], i);
        EXPECT_EQ(dib[40 + 4 * i + 3], 0);
    }
    const std::vector<std::uint8_t> d4 = AllocDib4(3, 1);
    // A 4-bit table holds 16 entries (64 bytes), and a 24-bit DIB has none, so its bits follow the
    // header.
    EXPECT_EQ(GetDibBits(d4) - d4.data(), 40 + 64);
    const std::vector<std::uint8_t> d24 = AllocDib24(3, 1);
    EXPECT_EQ(GetDibBits(d24) - d24.data(), 40);
}

TEST(DibTest, BitsOffsetOfOtherHeaders)
{
    // Core header, 8-bit: 12 + 3 * 256.
    std::vector<std::uint8_t> core(12 + 768 + 4 * 2, 0);
    // The 12-byte core header has 16-bit width and height at offsets 4 and 6 and three-byte table
    // entries, so 256 of them take 768 bytes.
    core[0] = 12;
    core[4] = 3;  // width
    core[6] = 2;  // height
    core[8] = 1;
    core[10] = 8;
    EXPECT_EQ(GetDibBits(core) - core.data(), 12 + 768);
    EXPECT_EQ(GetDibWidth(core), 3);
    EXPECT_EQ(GetDibHeight(core), 2);

    // Info header with a short colour table and bit fields.
    std::vector<std::uint8_t> info = AllocDib8(4, 1);
    // With colours used set to 16, the table shrinks to 64 bytes; the resize keeps one 4-byte row
    // after it.
    Put32(info, 32, 16);
    info.resize(40 + 64 + 4);
    EXPECT_EQ(GetDibBits(info) - info.data(), 40 + 64);

    std::vector<std::uint8_t> fields = AllocDib32(2, 2);
    Put32(fields, 16, kDibBitfields);
    // Bit-field compression puts three 4-byte masks after the 40-byte header, and a 32-bit DIB has
    // no table, so the bits start at 52.
    fields.insert(fields.begin() + 40, 12, 0);
    EXPECT_EQ(GetDibBits(fields) - fields.data(), 52);

    // Top-down DIB: the height is its absolute value.
    std::vector<std::uint8_t> topDown = AllocDib24(2, 3);
    // -3 written as two's complement marks a top-down DIB.
    Put32(topDown, 8, static_cast<std::uint32_t>(-3));
    EXPECT_EQ(GetDibHeight(topDown), 3);
}

TEST(DibTest, TruncatedOrMalformedDibsAreRefused)
{
    std::vector<std::uint8_t> dib = AllocDib24(100, 100);
    // One byte short of the last row: every reader refuses the buffer instead of reading past it.
    dib.resize(dib.size() - 1);
    EXPECT_EQ(GetDibBits(dib), nullptr);
    EXPECT_EQ(GetDibSize(dib), 0);
    EXPECT_TRUE(DibTo32Bit(dib).empty());
    EXPECT_TRUE(ResampleDib(dib, 10, 10).empty());

    std::vector<std::uint8_t> huge = AllocDib8(2, 2);
    Put32(huge, 32, 0xFFFFFFFFu); // colours used far beyond the bytes
    EXPECT_EQ(GetDibBits(huge), nullptr);

    std::vector<std::uint8_t> tall = AllocDib8(2, 2);
    // A height of 0x7FFFFFFF cannot fit the buffer's bytes, so the test expects it read as 0.
    Put32(tall, 8, 0x7FFFFFFFu);
    EXPECT_EQ(GetDibHeight(tall), 0);

    std::vector<std::uint8_t> odd = AllocDib8(2, 2);
    // 20 is not a header size the reader knows, so the width comes out as 0, as it does for an
    // empty span.
    Put32(odd, 0, 20); // no such header
    EXPECT_EQ(GetDibWidth(odd), 0);
    EXPECT_EQ(GetDibWidth(std::span<const std::uint8_t>()), 0);

    EXPECT_TRUE(AllocDib24(0, 5).empty());
    // 100000 x 100000 x 3 bytes is about 30 GB.
    EXPECT_TRUE(AllocDib24(100000, 100000).empty()); // over 2 GiB
}

// Qt's BMP decoder reads what we built: stride padding and bottom-up rows.
TEST(DibTest, AllocatedDibsDecodeAsBmp)
{
    const int w = 3, h = 2;
    std::vector<std::uint8_t> dib = AllocDib24(w, h);
    std::uint8_t* bits = GetDibBits(dib);
    const std::int64_t stride = GetDibStride(dib);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = bits + row * stride + 3 * x;
            p[0] = static_cast<std::uint8_t>(10 * x);       // blue
            p[1] = static_cast<std::uint8_t>(100 + row);    // green
            p[2] = static_cast<std::uint8_t>(200 + x);      // red
        }
    // The 40 passed is the offset of the bits, since a 24-bit DIB has no colour table.
    const QImage ref = DecodeDibAsBmp(dib, 40);
    ASSERT_FALSE(ref.isNull());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int row = h - 1 - y; // first stored row is the bottom one
            EXPECT_EQ(ref.pixelColor(x, y), QColor(200 + x, 100 + row, 10 * x)) << x << "," << y;
        }
    const QImage ours = DibToQImage(dib);
    ASSERT_EQ(ours.size(), ref.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(ours.pixel(x, y), ref.pixel(x, y));
}

TEST(DibTest, ResampleNearest)
{
    std::vector<std::uint8_t> dib = AllocDib8(4, 2);
    std::uint8_t* bits = GetDibBits(dib);
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<std::uint8_t>(i);          // stored row 0
        bits[4 + i] = static_cast<std::uint8_t>(10 + i); // stored row 1
    }
    // Blue byte of table entry 7, which the small result must still carry.
    dib[40 + 4 * 7] = 99; // a colour-table entry that must be carried over
    const std::vector<std::uint8_t> small = ResampleDib(dib, 2, 1);
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(GetDibWidth(small), 2);
    EXPECT_EQ(GetDibHeight(small), 1);
    const std::uint8_t* s = GetDibBits(small);
    EXPECT_EQ(s[0], 0); // column trunc(0 + 0.5)
    EXPECT_EQ(s[1], 2); // column trunc(1 * 4 / 2 + 0.5)
    EXPECT_EQ(small[40 + 4 * 7], 99);

    const std::vector<std::uint8_t> wide = ResampleDib(dib, 8, 4);
    const std::uint8_t* wb = GetDibBits(wide);
    const std::int64_t ws = GetDibStride(wide);
    // x * 4 / 8 + 0.5: 0, 1, 1, 2, 2, 3, 3, 3 (last clamped).
    const int cols[] = {0, 1, 1, 2, 2, 3, 3, 3};
    // y * 2 / 4 + 0.5: rows 0, 1, 1, 1.
    const int rows[] = {0, 1, 1, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(wb[y * ws + x], rows[y] * 10 + cols[x]) << x << "," << y;

    // 4-bit sources are addressed by nibble, high nibble first.
    std::vector<std::uint8_t> d4 = AllocDib4(4, 1);
    std::uint8_t* b4 = GetDibBits(d4);
    b4[0] = 0x12;
    b4[1] = 0x34;
    const std::vector<std::uint8_t> r4 = ResampleDib(d4, 2, 1);
    // The source nibbles are 1, 2, 3, 4; columns 0 and 2 pick 1 and 3, packed as 0x13.
    EXPECT_EQ(GetDibBits(r4)[0], 0x13);
}

TEST(DibTest, ConvertTo32BitMatchesBmpDecoder)
{
    // An 8-bit DIB with a coloured table.
    std::vector<std::uint8_t> d8 = AllocDib8(3, 2);
    for (int i = 0; i < 256; ++i) {
        d8[40 + 4 * i] = static_cast<std::uint8_t>(255 - i);
        d8[40 + 4 * i + 1] = static_cast<std::uint8_t>(i / 2);
        d8[40 + 4 * i + 2] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t* bits = GetDibBits(d8);
    const std::uint8_t values[] = {0, 7, 200, 1, 255, 128};
    for (int i = 0; i < 6; ++i)
        bits[(i / 3) * 4 + i % 3] = values[i];

    // A 16-bit 5-5-5 DIB.
    std::vector<std::uint8_t> d16 = AllocDib16(2, 1);
    std::uint8_t* b16 = GetDibBits(d16);
    // Little-endian 0x7C1F: bits 14-10 (red) and bits 4-0 (blue) are all set.
    b16[0] = 0x1F; b16[1] = 0x7C; // red 31, blue 31
    b16[2] = 0xE0; b16[3] = 0x03; // green 31

    for (const auto* dib : {&d8, &d16}) {
        const QImage ref = DecodeDibAsBmp(*dib, static_cast<std::uint32_t>(GetDibBits(*dib) - dib->data()));
        ASSERT_FALSE(ref.isNull());
        const std::vector<std::uint8_t> d32 = DibTo32Bit(*dib);
        ASSERT_FALSE(d32.empty());
        // Byte 14 is the header's bit count, so the converted copy reports 32 bits.
        EXPECT_EQ(d32[14], 32);
        const QImage ours = DibToQImage(*dib);
        ASSERT_EQ(ours.size(), ref.size());
        for (int y = 0; y < ref.height(); ++y)
            for (int x = 0; x < ref.width(); ++x)
                EXPECT_EQ(QColor(ours.pixel(x, y)), QColor(ref.pixel(x, y))) << x << "," << y;
    }
}

TEST(DibTest, DibToPixelsAndImageFromDib)
{
    std::vector<std::uint8_t> dib = AllocDib24(2, 2);
    std::uint8_t* bits = GetDibBits(dib);
    const std::int64_t stride = GetDibStride(dib);
    // Stored row 0 is the bottom row: blue 1, green 2, red 3 at (0, bottom).
    bits[0] = 1; bits[1] = 2; bits[2] = 3;
    bits[stride] = 4; bits[stride + 1] = 5; bits[stride + 2] = 6;
    const std::vector<std::uint8_t> px = DibToPixels(dib);
    ASSERT_EQ(px.size(), 12u);
    // DibToPixels gives top-down rows in red, green, blue order without padding: the top row is
    // stored row 1 (4, 5, 6), reversed to 6, 5, 4, and the second row starts at byte 6.
    EXPECT_EQ((std::vector<std::uint8_t>(px.begin(), px.begin() + 3)), (std::vector<std::uint8_t>{6, 5, 4}));
    EXPECT_EQ((std::vector<std::uint8_t>(px.begin() + 6, px.begin() + 9)), (std::vector<std::uint8_t>{3, 2, 1}));

    const std::unique_ptr<MCImage> image = ImageFromDib(dib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitsPerPixel(), 24);
    // A 24-bit DIB is expected to get window centre 128 and width 256.
    EXPECT_EQ(image->GetHeader()->windowCentre, 128);
    EXPECT_EQ(image->GetHeader()->windowWidth, 256);
    EXPECT_EQ(image->GetPixels()[0], 6);

    // An 8-bit DIB yields no image here.
    EXPECT_FALSE(ImageFromDib(AllocDib8(2, 2)));
}

} // namespace
