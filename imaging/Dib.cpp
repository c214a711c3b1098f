/*
 * Reads, builds and converts device-independent bitmaps held in a byte buffer: a header, then a
 * colour table or masks, then padded rows. ParseDib checks a buffer and returns its layout, and
 * every accessor and converter parses again first, so each one fails to empty or null rather than
 * reading past the buffer. Converters go through 32-bit blue-green-red data (DibTo32Bit) to reach
 * a QImage, or unpack 24- and 32-bit rows into top-down RGB for an MCImage. ResampleDib scales by
 * nearest neighbour at the same depth.
 */
#include "imaging/Dib.h"

#include "imaging/MCImage.h"

#include <QImage>

#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Buffers built here are kept within the largest int32 size.
constexpr std::int64_t kMaxDibBytes = std::numeric_limits<std::int32_t>::max();

// Fields are read and written little-endian, as bitmap headers store them.
std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

std::uint16_t ReadU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void WriteU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void WriteU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Builds a zeroed buffer with an info header: positive height (rows stored bottom-up), one plane,
// and compression and the other unset fields left at 0. 8-bit buffers get a 256-entry grey ramp,
// and 4-bit buffers get 16 table entries left black.
std::vector<std::uint8_t> AllocDib(std::int32_t width, std::int32_t height, int bitCount)
{
    if (width <= 0 || height <= 0)
        return {};
    const std::int64_t stride = DibStrideFor(width, bitCount);
    const std::int64_t entries = bitCount == 8 ? 256 : (bitCount == 4 ? 16 : 0);
    const std::int64_t bitsOffset = kDibInfoHeaderSize + 4 * entries;
    // For width 10 at 8 bits, the stride is 12 and the bits start at 40 + 1024 = 1064, so the
    // buffer is 1064 + 12 * height bytes.
    const std::int64_t size = bitsOffset + stride * height;
    if (stride <= 0 || size > kMaxDibBytes)
        return {};
    std::vector<std::uint8_t> dib;
    try {
        dib.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    std::uint8_t* h = dib.data();
    WriteU32(h + 0, kDibInfoHeaderSize);
    WriteU32(h + 4, static_cast<std::uint32_t>(width));
    WriteU32(h + 8, static_cast<std::uint32_t>(height));
    WriteU16(h + 12, 1);
    WriteU16(h + 14, static_cast<std::uint16_t>(bitCount));
    WriteU32(h + 32, static_cast<std::uint32_t>(entries));
    if (bitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            std::uint8_t* e = h + kDibInfoHeaderSize + 4 * i;
            e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
        }
    }
    return dib;
}

// Colour-table entry i as blue, green, red, fourth byte (0 for core tables
// and for entries outside the table).
std::uint32_t ColourEntry(const std::uint8_t* dib, const DibLayout& l, std::int64_t i)
{
    if (i < 0 || i >= l.colourEntries)
        return 0;
    const std::uint8_t* e = dib + l.colourTableOffset + i * l.colourEntrySize;
    std::uint32_t v = std::uint32_t(e[0]) | (std::uint32_t(e[1]) << 8) | (std::uint32_t(e[2]) << 16);
    if (l.colourEntrySize == 4)
        v |= std::uint32_t(e[3]) << 24;
    return v;
}

// 8-bit value of a channel given by a bit mask.
std::uint32_t MaskedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    // The channel is shifted down, then scaled to 8 bits by shifting. A 5-bit mask 0x7C00 turns 31
    // into 248, a 6-bit mask turns 63 into 252, and wider masks drop their low bits.
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
        return v >> (bits - 8);
    return v << (8 - bits);
}

} // namespace

// Returns the row bytes padded to a multiple of 4; any other bit count, 1 bit included, gives 0,
// which callers refuse. Width 5 at 24 bits gives 15, rounded to 16; at 4 bits it gives 3, rounded
// to 4.
std::int64_t DibStrideFor(std::int64_t width, int bitCount)
{
    if (width <= 0)
        return 0;
    auto round4 = [](std::int64_t n) { return (n + 3) / 4 * 4; };
    switch (bitCount) {
    case 4: return round4((width + 1) / 2);
    case 8: return round4(width);
    case 16: return round4(2 * width);
    case 24: return round4(3 * width);
    case 32: return 4 * width;
    default: return 0;
    }
}

// Accepts a 12-byte core header or an info header of 40 to 1024 bytes, either uncompressed or with
// bit fields, and only when the buffer holds every row. Returns the layout, or nothing.
std::optional<DibLayout> ParseDib(std::span<const std::uint8_t> dib)
{
    if (dib.size() < 4)
        return std::nullopt;
    const std::uint8_t* p = dib.data();
    const std::int64_t available = static_cast<std::int64_t>(dib.size());
    DibLayout l;
    const std::uint32_t headerSize = ReadU32(p);
    // Core headers hold a 16-bit width and height and use 3-byte colour entries.
    if (headerSize == kDibCoreHeaderSize) {
        if (available < kDibCoreHeaderSize)
            return std::nullopt;
        l.headerSize = kDibCoreHeaderSize;
        l.width = ReadU16(p + 4);
        l.height = ReadU16(p + 6);
        l.bitCount = ReadU16(p + 10);
        l.colourEntrySize = 3;
        // Bit counts up to 15 imply a full table of 1 << bitCount entries; deeper formats have no
        // table.
        l.colourEntries = l.bitCount <= 15 ? (std::int64_t(1) << l.bitCount) : 0;
    } else if (headerSize >= static_cast<std::uint32_t>(kDibInfoHeaderSize) && headerSize <= 1024) {
        if (available < static_cast<std::int64_t>(headerSize))
            return std::nullopt;
        l.headerSize = static_cast<std::int32_t>(headerSize);
        l.width = static_cast<std::int32_t>(ReadU32(p + 4));
        const std::int32_t height = static_cast<std::int32_t>(ReadU32(p + 8));
        // The smallest int32 is refused because its negation overflows. A negative height means
        // rows are stored top-down.
        if (height == std::numeric_limits<std::int32_t>::min())
            return std::nullopt;
        l.bottomUp = height > 0;
        l.height = height < 0 ? -height : height;
        l.bitCount = ReadU16(p + 14);
        l.compression = ReadU32(p + 16);
        const std::uint32_t clrUsed = ReadU32(p + 32);
        // A nonzero used-colour count replaces the implied table size.
        if (clrUsed != 0)
            l.colourEntries = clrUsed;
        else
            l.colourEntries = l.bitCount <= 15 ? (std::int64_t(1) << l.bitCount) : 0;
    } else {
        return std::nullopt;
    }
    // Only the uncompressed and bit-field layouts pass; any other compression is refused.
    if (l.compression != kDibRgb && l.compression != kDibBitfields)
        return std::nullopt;
    // Bit-field masks sit right after a 40-byte header or inside a larger one.
    if (l.compression == kDibBitfields && l.headerSize != kDibInfoHeaderSize && l.headerSize < 52)
        return std::nullopt;
    l.stride = DibStrideFor(l.width, l.bitCount);
    if (l.stride <= 0 || l.height <= 0)
        return std::nullopt;
    l.colourTableOffset = l.headerSize;
    // An 8-bit info bitmap with no used-colour count has 40 + 256 * 4 = 1064 bytes before the
    // bits.
    l.bitsOffset = l.headerSize + l.colourEntries * l.colourEntrySize;
    // The three masks follow a 40-byte header; larger headers hold them inside.
    if (l.compression == kDibBitfields && l.headerSize == kDibInfoHeaderSize)
        l.bitsOffset += 12;
    l.size = l.bitsOffset + l.stride * l.height;
    // The rows must fit in the buffer; bytes after them are allowed.
    if (l.size > available)
        return std::nullopt;
    return l;
}

// Each getter parses afresh and gives 0 or null for a buffer that ParseDib refuses.
std::int32_t GetDibWidth(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    return l ? l->width : 0;
}

std::int32_t GetDibHeight(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    return l ? l->height : 0;
}

std::int64_t GetDibStride(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    return l ? l->stride : 0;
}

const std::uint8_t* GetDibBits(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    return l ? dib.data() + l->bitsOffset : nullptr;
}

std::uint8_t* GetDibBits(std::vector<std::uint8_t>& dib)
{
    const auto l = ParseDib(dib);
    return l ? dib.data() + l->bitsOffset : nullptr;
}

std::int64_t GetDibSize(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    return l ? l->size : 0;
}

std::vector<std::uint8_t> AllocDib4(std::int32_t width, std::int32_t height) { return AllocDib(width, height, 4); }
std::vector<std::uint8_t> AllocDib8(std::int32_t width, std::int32_t height) { return AllocDib(width, height, 8); }
std::vector<std::uint8_t> AllocDib16(std::int32_t width, std::int32_t height) { return AllocDib(width, height, 16); }
std::vector<std::uint8_t> AllocDib24(std::int32_t width, std::int32_t height) { return AllocDib(width, height, 24); }
std::vector<std::uint8_t> AllocDib32(std::int32_t width, std::int32_t height) { return AllocDib(width, height, 32); }

// Resamples by nearest neighbour at the same bit count. The header, table and masks are copied,
// and only the size fields change, so the row order is kept.
std::vector<std::uint8_t> ResampleDib(std::span<const std::uint8_t> dib, std::int32_t newWidth,
                                      std::int32_t newHeight)
{
    const auto l = ParseDib(dib);
    if (!l || newWidth <= 0 || newHeight <= 0)
        return {};
    const std::int64_t newStride = DibStrideFor(newWidth, l->bitCount);
    const std::int64_t size = l->bitsOffset + newStride * newHeight;
    if (newStride <= 0 || size > kMaxDibBytes)
        return {};
    std::vector<std::uint8_t> out;
    try {
        out.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Header, colour table and masks as they are; only the size changes.
    std::memcpy(out.data(), dib.data(), static_cast<std::size_t>(l->bitsOffset));
    if (l->headerSize == kDibCoreHeaderSize) {
        WriteU16(out.data() + 4, static_cast<std::uint16_t>(std::min(newWidth, 0xFFFF)));
        WriteU16(out.data() + 6, static_cast<std::uint16_t>(std::min(newHeight, 0xFFFF)));
        // Core headers cannot hold a size above 65535, so such a resize gives an empty buffer.
        if (newWidth > 0xFFFF || newHeight > 0xFFFF)
            return {};
    } else {
        WriteU32(out.data() + 4, static_cast<std::uint32_t>(newWidth));
        WriteU32(out.data() + 8, static_cast<std::uint32_t>(l->bottomUp ? newHeight : -newHeight));
    }
    const std::uint8_t* src = dib.data() + l->bitsOffset;
    std::uint8_t* dst = out.data() + l->bitsOffset;
    const std::int64_t oldW = l->width;
    const std::int64_t oldH = l->height;
    const int bytesPerPixel = l->bitCount / 8;
    for (std::int64_t y = 0; y < newHeight; ++y) {
        // The source row and column are rounded from the scaled position and clamped. Going from
        // width 3 to width 2 takes columns 0 and 2 (1.5 + 0.5, truncated, gives 2).
        std::int64_t sy = static_cast<std::int64_t>(static_cast<double>(y) * oldH / newHeight + 0.5);
        sy = std::min(sy, oldH - 1);
        const std::uint8_t* srow = src + sy * l->stride;
        std::uint8_t* drow = dst + y * newStride;
        for (std::int64_t x = 0; x < newWidth; ++x) {
            std::int64_t sx = static_cast<std::int64_t>(static_cast<double>(x) * oldW / newWidth + 0.5);
            sx = std::min(sx, oldW - 1);
            // At 4 bits the high nibble is the left pixel. Each destination nibble is set without
            // touching its neighbour.
            if (l->bitCount == 4) {
                const std::uint8_t b = srow[sx / 2];
                const std::uint8_t nibble = (sx % 2 == 0) ? (b >> 4) : (b & 0x0F);
                std::uint8_t& d = drow[x / 2];
                d = (x % 2 == 0) ? static_cast<std::uint8_t>((d & 0x0F) | (nibble << 4))
                                 : static_cast<std::uint8_t>((d & 0xF0) | nibble);
            } else {
                std::memcpy(drow + x * bytesPerPixel, srow + sx * bytesPerPixel,
                            static_cast<std::size_t>(bytesPerPixel));
            }
        }
    }
    return out;
}

// Unpacks 24- or 32-bit bitmaps into tightly packed top-down rows, swapping blue and red; any
// other depth gives an empty vector.
std::vector<std::uint8_t> DibToPixels(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    if (!l || (l->bitCount != 24 && l->bitCount != 32))
        return {};
    const int bpp = l->bitCount / 8;
    const std::int64_t rowBytes = std::int64_t(l->width) * bpp;
    std::vector<std::uint8_t> out;
    try {
        out.resize(static_cast<std::size_t>(rowBytes * l->height));
    } catch (const std::bad_alloc&) {
        return {};
    }
    const std::uint8_t* bits = dib.data() + l->bitsOffset;
    for (std::int64_t y = 0; y < l->height; ++y) {
        // A bottom-up bitmap stores its last row first, so output row y reads stored row height -
        // 1 - y.
        const std::int64_t stored = l->bottomUp ? l->height - 1 - y : y;
        const std::uint8_t* s = bits + stored * l->stride;
        std::uint8_t* d = out.data() + y * rowBytes;
        for (std::int64_t x = 0; x < l->width; ++x, s += bpp, d += bpp) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (bpp == 4)
                d[3] = s[3];
        }
    }
    return out;
}

// Builds an image from the unpacked RGB or RGBA pixels at the bitmap's own bit count; any failure
// gives null.
std::unique_ptr<MCImage> ImageFromDib(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    if (!l)
        return nullptr;
    const std::vector<std::uint8_t> pixels = DibToPixels(dib);
    if (pixels.empty())
        return nullptr;
    auto image = std::make_unique<MCImage>(MCImage::FromPixels(
        pixels.data(), l->bitCount, l->width, l->height, false, 0, 0,
        static_cast<std::int64_t>(pixels.size())));
    if (image->IsEmpty())
        return nullptr;
    return image;
}

// Converts any parsed depth to a 32-bit bitmap of blue, green, red and a fourth byte, keeping the
// source's row order. AllocDib32 writes a bottom-up header, so a top-down source gets a negative
// height and its rows are copied as stored.
std::vector<std::uint8_t> DibTo32Bit(std::span<const std::uint8_t> dib)
{
    const auto l = ParseDib(dib);
    if (!l)
        return {};
    std::vector<std::uint8_t> out = AllocDib32(l->width, l->height);
    if (out.empty())
        return {};
    if (!l->bottomUp)
        WriteU32(out.data() + 8, static_cast<std::uint32_t>(-l->height));
    const std::uint8_t* src = dib.data() + l->bitsOffset;
    std::uint8_t* dst = out.data() + kDibInfoHeaderSize;
    const std::int64_t outStride = 4 * std::int64_t(l->width);

    // Without bit fields, 16-bit pixels are read as 5-5-5. With bit fields, the three masks at
    // byte 40 give red, green and blue.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (l->compression == kDibBitfields && l->bitCount == 16) {
        const std::uint8_t* m = dib.data() + kDibInfoHeaderSize;
        masks[0] = ReadU32(m);
        masks[1] = ReadU32(m + 4);
        masks[2] = ReadU32(m + 8);
    }
    for (std::int64_t y = 0; y < l->height; ++y) {
        const std::uint8_t* s = src + y * l->stride;
        std::uint8_t* d = dst + y * outStride;
        for (std::int64_t x = 0; x < l->width; ++x, d += 4) {
            switch (l->bitCount) {
            // Colour indices past the table give 0, which is black.
            case 4: {
                const std::uint8_t b = s[x / 2];
                WriteU32(d, ColourEntry(dib.data(), *l, (x % 2 == 0) ? (b >> 4) : (b & 0x0F)));
                break;
            }
            case 8:
                WriteU32(d, ColourEntry(dib.data(), *l, s[x]));
                break;
            case 16: {
                const std::uint32_t v = ReadU16(s + 2 * x);
                d[0] = static_cast<std::uint8_t>(MaskedChannel(v, masks[2]));
                d[1] = static_cast<std::uint8_t>(MaskedChannel(v, masks[1]));
                d[2] = static_cast<std::uint8_t>(MaskedChannel(v, masks[0]));
                d[3] = 0;
                break;
            }
            case 24:
                d[0] = s[3 * x];
                d[1] = s[3 * x + 1];
                d[2] = s[3 * x + 2];
                d[3] = 0;
                break;
            case 32:
                d[0] = s[4 * x];
                d[1] = s[4 * x + 1];
                d[2] = s[4 * x + 2];
                // With bit fields the fourth byte is written as 0; otherwise it is copied.
                d[3] = l->compression == kDibBitfields ? 0 : s[4 * x + 3];
                break;
            default:
                // Any other depth gives an empty vector, discarding the rows already converted.
                return {};
            }
        }
    }
    return out;
}

// Converts through DibTo32Bit and parses the result again; an unsupported depth fails that parse
// and gives a null image.
QImage DibToQImage(std::span<const std::uint8_t> dib)
{
    const std::vector<std::uint8_t> d32 = DibTo32Bit(dib);
    const auto l = ParseDib(d32);
    if (!l)
        return {};
    QImage image(l->width, l->height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const std::uint8_t* bits = d32.data() + l->bitsOffset;
    for (std::int64_t y = 0; y < l->height; ++y) {
        const std::int64_t stored = l->bottomUp ? l->height - 1 - y : y;
        const std::uint8_t* s = bits + stored * l->stride;
        auto* d = reinterpret_cast<std::uint32_t*>(image.scanLine(static_cast<int>(y)));
        // Each pixel is read little-endian as 0x00RRGGBB from its blue, green and red bytes, and
        // the fourth byte is replaced by opaque alpha.
        for (std::int64_t x = 0; x < l->width; ++x)
            d[x] = 0xFF000000u | (ReadU32(s + 4 * x) & 0x00FFFFFFu);
    }
    return image;
}
