#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class MCImage;
class QImage;

// Packed device-independent bitmaps: a 40-byte info header (or a 12-byte core
// header), the colour table, then rows padded to 4 bytes, bottom row first
// when the height is positive. Every routine checks that the whole DIB lies
// inside the bytes given and answers 0, null or empty otherwise.

constexpr std::int32_t kDibInfoHeaderSize = 40;
constexpr std::int32_t kDibCoreHeaderSize = 12;
constexpr std::uint32_t kDibRgb = 0;       // BI_RGB
constexpr std::uint32_t kDibBitfields = 3; // BI_BITFIELDS

struct DibLayout
{
    std::int32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;      // absolute value
    bool bottomUp = true;         // stored height positive
    int bitCount = 0;
    std::uint32_t compression = kDibRgb;
    std::int64_t colourEntries = 0;
    int colourEntrySize = 4;      // 3 for a core header
    std::int64_t colourTableOffset = 0;
    std::int64_t bitsOffset = 0;
    std::int64_t stride = 0;
    std::int64_t size = 0;        // bitsOffset + height * stride
};

// The layout of a complete DIB, or nothing when the bytes do not hold one.
std::optional<DibLayout> ParseDib(std::span<const std::uint8_t> dib);

std::int32_t GetDibWidth(std::span<const std::uint8_t> dib);
std::int32_t GetDibHeight(std::span<const std::uint8_t> dib);
std::int64_t GetDibStride(std::span<const std::uint8_t> dib);
const std::uint8_t* GetDibBits(std::span<const std::uint8_t> dib);
std::uint8_t* GetDibBits(std::vector<std::uint8_t>& dib);
std::int64_t GetDibSize(std::span<const std::uint8_t> dib);
// Stride of a row of `width` pixels at `bitCount` bits; 0 for other depths.
std::int64_t DibStrideFor(std::int64_t width, int bitCount);

// New DIBs with the info header (8-bit: grey-ramp colour table); the pixel
// bits are zero. Empty when the size is not positive or exceeds 2 GiB.
std::vector<std::uint8_t> AllocDib4(std::int32_t width, std::int32_t height);
std::vector<std::uint8_t> AllocDib8(std::int32_t width, std::int32_t height);
std::vector<std::uint8_t> AllocDib16(std::int32_t width, std::int32_t height);
std::vector<std::uint8_t> AllocDib24(std::int32_t width, std::int32_t height);
std::vector<std::uint8_t> AllocDib32(std::int32_t width, std::int32_t height);

// Nearest-neighbour copy to a new size, same depth and colour table.
std::vector<std::uint8_t> ResampleDib(std::span<const std::uint8_t> dib, std::int32_t newWidth,
                                      std::int32_t newHeight);

// Top-down pixel rows of a 24-bit (red, green, blue) or 32-bit (red, green,
// blue, fourth byte) DIB; empty for other depths.
std::vector<std::uint8_t> DibToPixels(std::span<const std::uint8_t> dib);

// Image of a 24- or 32-bit DIB with the default window; null otherwise.
std::unique_ptr<MCImage> ImageFromDib(std::span<const std::uint8_t> dib);

// The DIB as a 32-bit DIB (info header, no colour table): 4- and 8-bit
// through the colour table, 16-bit 5-5-5 or by its bit fields, 24-bit with a
// fourth byte 0, 32-bit copied with a fourth byte 0 when it has bit fields.
std::vector<std::uint8_t> DibTo32Bit(std::span<const std::uint8_t> dib);

// A top-down QImage (Format_RGB32) of the DIB, for drawing and the clipboard.
QImage DibToQImage(std::span<const std::uint8_t> dib);
