#pragma once

// Helpers shared by the image block routines.

#include "imaging/MCImage.h"

#include <cstdint>
#include <cstring>

namespace imageblock {

inline int BytesPerPixel(const MCImageHeader& h) { return h.bitsPerPixel / 8; }

inline bool IsPaletteFormat(std::int32_t formatCode)
{
    return formatCode == kImageFormatPalette8 || formatCode == kImageFormatPalette16;
}

// A 16-bit block whose pixels index its palette.
inline bool HasPalette16(const MCImageBlock& b)
{
    return b.header.bitsPerPixel == 16 && IsPaletteFormat(b.header.formatCode) &&
           b.header.paletteCount > 0;
}

inline std::uint16_t Read16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void Write16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline std::int32_t Value16(const std::uint8_t* p, bool isSigned)
{
    const std::uint16_t u = Read16(p);
    return isSigned ? static_cast<std::int32_t>(static_cast<std::int16_t>(u)) : u;
}

// width * height * bytesPerPixel, or -1 when a size is not positive or the
// block would exceed kMaxImageBlockBytes.
std::int64_t PixelBytes(std::int32_t width, std::int32_t height, int bitsPerPixel);

// Zero-filled block of the given depth with paletteEntries palette entries. Unfilled: the pixel
// bytes are not filled, for a caller that writes every byte.
MCImageBlockPtr AllocBlock(int bitsPerPixel, std::int32_t width, std::int32_t height,
                           std::int32_t paletteEntries, bool unfilled = false);

// Fills the first `count` palette entries with the grey ramp.
void FillGreyRamp(std::vector<std::uint8_t>& palette, int count);

// New zero block of newWidth x newHeight with the fields a geometric result
// carries over from src (format, palette, window, MONOCHROME1, signedness).
MCImageBlockPtr AllocLike(const MCImageBlock& src, std::int32_t newWidth, std::int32_t newHeight);

// Palette index of a 16-bit pixel, clamped to the palette.
inline std::uint32_t PaletteIndex16(const MCImageBlock& b, const std::uint8_t* p)
{
    const std::uint32_t v = Read16(p);
    const std::uint32_t last = static_cast<std::uint32_t>(b.header.paletteCount - 1);
    return v > last ? last : v;
}

} // namespace imageblock
