// Pixel format conversions between image block depths and forms.

#include "imaging/MCImage.h"

#include "imaging/GrayTable.h"
#include "imaging/ImageBlockUtil.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>

using namespace imageblock;

namespace {

// True only for a block that passes IsValidImageBlock and has exactly this depth, so every
// converter below returns null for a null, inconsistent or wrong-depth input before touching
// pixels.
bool HasDepth(const MCImageBlock* block, int bitsPerPixel)
{
    return IsValidImageBlock(block) && block->header.bitsPerPixel == bitsPerPixel;
}

// Entries are 4 bytes (red, green, blue, fourth byte), so entry n starts at byte 4n; the index is
// not range-checked here, so callers pass only indices the block's palette holds, e.g. 0..255 for
// 8-bit blocks.
const std::uint8_t* PaletteEntry(const MCImageBlock& b, std::uint32_t index)
{
    return b.palette.data() + std::size_t(index) * 4;
}

// Level of every raw 16-bit value through the window of `windowHeader`.
std::vector<std::uint8_t> LevelTable16(const MCImageHeader& windowHeader, bool isSigned)
{
    // The whole 65536-entry table is built once, so each pixel later costs one lookup instead of a
    // floating-point WindowLevel call.
    const WindowBounds bounds = GetWindowBounds16(windowHeader);
    std::vector<std::uint8_t> table(65536);
    for (std::uint32_t raw = 0; raw < 65536; ++raw) {
        // For signed data the raw bits are read as two's complement: raw 65535 becomes -1 and raw
        // 32768 becomes -32768, while the table stays indexed by the stored bit pattern.
        const std::int64_t v = isSigned ? std::int64_t(std::int16_t(std::uint16_t(raw))) : std::int64_t(raw);
        table[raw] = WindowLevel(v, bounds);
    }
    return table;
}

// Window 127/256 gives bounds 0..255 through GetWindowBounds16 (half 128, low 127-128+1 = 0, high
// 127+128 = 255), so WindowLevel maps each stored level 0..255 back to itself when this block is
// converted again.
void SetGrey16Header(MCImageHeader& h)
{
    h.formatCode = kImageFormatGray16;
    h.windowCentre = 127;
    h.windowWidth = 256;
    h.minValue = 0;
    h.maxValue = 255;
}

// 16-bit result whose pixels are the grey levels of 24- or 32-bit pixels.
MCImageBlockPtr ColourTo16(const MCImageBlock* block, int bitsPerPixel)
{
    if (!HasDepth(block, bitsPerPixel))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocImageBlock16(s.width, s.height);
    if (!result)
        return nullptr;
    SetGrey16Header(result->header);
    // Step 3 or 4 lets one loop walk both 24- and 32-bit sources; only the first three bytes of
    // each pixel are read.
    const int step = bitsPerPixel / 8;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    const std::uint8_t* src = block->pixels.data();
    std::uint8_t* dst = result->pixels.data();
    for (std::int64_t i = 0; i < count; ++i, src += step)
        Write16(dst + 2 * i, GrayLevel(src[0], src[1], src[2]));
    return result;
}

// A 24-bit block for 24, else a 32-bit one.
MCImageBlockPtr AllocColourBlock(std::int32_t width, std::int32_t height, int bitsPerPixel)
{
    // Any depth other than 24 gives a 32-bit block; the callers here pass only 24 or 32.
    return bitsPerPixel == 24 ? AllocImageBlock24(width, height) : AllocImageBlock32(width, height);
}

// 16-bit to 24 or 32 bits: the level in three bytes, or the palette colour.
MCImageBlockPtr Convert16ToColour(const MCImageBlock* block, int bitsPerPixel)
{
    if (!HasDepth(block, 16))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocColourBlock(s.width, s.height, bitsPerPixel);
    if (!result)
        return nullptr;
    const int step = bitsPerPixel / 8;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    const std::uint8_t* src = block->pixels.data();
    std::uint8_t* dst = result->pixels.data();
    // Palette form: each value picks an entry whose first three bytes are copied; for 32-bit
    // output the fourth byte of each pixel is not written here.
    if (HasPalette16(*block)) {
        for (std::int64_t i = 0; i < count; ++i, dst += step) {
            const std::uint8_t* e = PaletteEntry(*block, PaletteIndex16(*block, src + 2 * i));
            dst[0] = e[0];
            dst[1] = e[1];
            dst[2] = e[2];
        }
    } else {
        // Grey form: this block's own window maps each value to one level, which is written to all
        // three channels.
        const auto table = LevelTable16(s, s.isSigned != 0);
        for (std::int64_t i = 0; i < count; ++i, dst += step)
            dst[0] = dst[1] = dst[2] = table[Read16(src + 2 * i)];
    }
    return result;
}

// 8-bit to 24 or 32 bits through the palette.
MCImageBlockPtr Convert8ToColour(const MCImageBlock* block, int bitsPerPixel)
{
    if (!HasDepth(block, 8))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocColourBlock(s.width, s.height, bitsPerPixel);
    if (!result)
        return nullptr;
    const int step = bitsPerPixel / 8;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    const std::uint8_t* src = block->pixels.data();
    std::uint8_t* dst = result->pixels.data();
    // Copies step bytes of the entry: three into a 24-bit pixel, all four (including the fourth
    // byte) into a 32-bit pixel.
    for (std::int64_t i = 0; i < count; ++i, dst += step) {
        const std::uint8_t* e = PaletteEntry(*block, src[i]);
        std::copy(e, e + step, dst);
    }
    UpdateBlockRange(result.get());
    return result;
}

MCImageBlockPtr ColourToColour(const MCImageBlock* block, int fromBits, int toBits)
{
    if (!HasDepth(block, fromBits))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocColourBlock(s.width, s.height, toBits);
    if (!result)
        return nullptr;
    // in and out are bytes per pixel and the two pointers advance separately, so the same loop
    // drops the fourth byte (32 to 24) or leaves it unwritten (24 to 32).
    const int in = fromBits / 8, out = toBits / 8;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    const std::uint8_t* src = block->pixels.data();
    std::uint8_t* dst = result->pixels.data();
    for (std::int64_t i = 0; i < count; ++i, src += in, dst += out) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
    return result;
}

} // namespace

WindowBounds GetWindowBounds16(const MCImageHeader& h)
{
    WindowBounds b;
    // With a width below 1 the stored range is used; e.g. minValue 100 and maxValue 100 end up as
    // 100..101 after the check below.
    if (h.windowWidth < 1) {
        b.low = h.minValue;
        b.high = h.maxValue;
    } else {
        // Example: centre 40, width 100 gives half 50, low -9, high 90. Width 1 gives half 0, low
        // c+1 and high c, which min/max swap to c..c+1; odd widths drop the remainder, so width
        // 101 also gives half 50.
        const std::int64_t half = h.windowWidth / 2;
        const std::int64_t lo = std::int64_t(h.windowCentre) - half + 1;
        const std::int64_t hi = std::int64_t(h.windowCentre) + half;
        b.low = std::min(lo, hi);
        b.high = std::max(lo, hi);
    }
    // Keeps the span positive, so WindowLevel never divides by zero.
    if (b.high <= b.low)
        b.high = b.low + 1;
    return b;
}

std::uint8_t WindowLevel(std::int64_t value, const WindowBounds& bounds)
{
    const double span = double(bounds.high - bounds.low);
    // Example with bounds 0..1000 and value 500: 500/1000*255 + 0.5 = 128.0, truncated to 128;
    // values below low go negative and clamp to 0, values above high clamp to 255.
    const double level = std::trunc(double(value - bounds.low) / span * 255.0 + 0.5);
    return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

MCImageBlockPtr Convert8To16(const MCImageBlock* block)
{
    if (!HasDepth(block, 8))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocImageBlock16(s.width, s.height);
    if (!result)
        return nullptr;
    SetGrey16Header(result->header);
    // One grey level per palette entry is computed up front; each 8-bit pixel then becomes its
    // entry's level stored as a 16-bit value in 0..255, which fits the grey header set above.
    std::array<std::uint8_t, 256> grey{};
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* e = PaletteEntry(*block, std::uint32_t(i));
        grey[std::size_t(i)] = GrayLevel(e[0], e[1], e[2]);
    }
    const std::int64_t count = std::int64_t(s.width) * s.height;
    for (std::int64_t i = 0; i < count; ++i)
        Write16(result->pixels.data() + 2 * i, grey[block->pixels[std::size_t(i)]]);
    return result;
}

MCImageBlockPtr Convert8To24(const MCImageBlock* block) { return Convert8ToColour(block, 24); }
MCImageBlockPtr Convert8To32(const MCImageBlock* block) { return Convert8ToColour(block, 32); }

MCImageBlockPtr Convert16To8(const MCImageBlock* block)
{
    if (!HasDepth(block, 16))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocImageBlock8(s.width, s.height);
    if (!result)
        return nullptr;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    const std::uint8_t* src = block->pixels.data();
    std::uint8_t* dst = result->pixels.data();
    // With a palette, each pixel becomes the grey level of its palette colour; without one, the
    // block's window decides the level.
    if (HasPalette16(*block)) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint8_t* e = PaletteEntry(*block, PaletteIndex16(*block, src + 2 * i));
            dst[i] = GrayLevel(e[0], e[1], e[2]);
        }
    } else {
        const auto table = LevelTable16(s, s.isSigned != 0);
        for (std::int64_t i = 0; i < count; ++i)
            dst[i] = table[Read16(src + 2 * i)];
    }
    return result;
}

MCImageBlockPtr Convert16To24(const MCImageBlock* block) { return Convert16ToColour(block, 24); }
MCImageBlockPtr Convert16To32(const MCImageBlock* block) { return Convert16ToColour(block, 32); }
MCImageBlockPtr Convert24To16(const MCImageBlock* block) { return ColourTo16(block, 24); }
MCImageBlockPtr Convert32To16(const MCImageBlock* block) { return ColourTo16(block, 32); }
MCImageBlockPtr Convert24To32(const MCImageBlock* block) { return ColourToColour(block, 24, 32); }
MCImageBlockPtr Convert32To24(const MCImageBlock* block) { return ColourToColour(block, 32, 24); }

// Only a 16-bit block with a palette changes depth (to 8 through Convert16To8); an 8-bit block
// with a colour palette gets its pixels remapped to grey levels and a grey ramp palette, 24/32-bit
// pixels get all three channels set to the luma value, and any other block comes back as an
// unchanged clone.
MCImageBlockPtr MakeGrayBlock(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    const MCImageHeader& s = block->header;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    if (HasPalette16(*block))
        return Convert16To8(block);
    auto result = CloneImageBlock(block);
    if (!result)
        return nullptr;
    std::uint8_t* px = result->pixels.data();
    if (s.bitsPerPixel == 8 && BlockHasColorPalette(block)) {
        std::array<std::uint8_t, 256> grey{};
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* e = PaletteEntry(*block, std::uint32_t(i));
            grey[std::size_t(i)] = GrayLevel(e[0], e[1], e[2]);
        }
        for (std::int64_t i = 0; i < count; ++i)
            px[i] = grey[px[i]];
        FillGreyRamp(result->palette.Edit(), 256);
    } else if (s.bitsPerPixel == 24 || s.bitsPerPixel == 32) {
        const int step = s.bitsPerPixel / 8;
        for (std::int64_t i = 0; i < count; ++i, px += step) {
            // The weights sum to 1, so the result stays near 0..255 and min only guards float
            // rounding; e.g. (255, 0, 0) gives 76.245, plus 0.5 truncates to 76.
            const float sum = 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
            const double v = std::min(255.0, std::trunc(double(sum) + 0.5));
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(v);
        }
    }
    return result;
}

// 8- and 16-bit blocks keep their pixels: 16-bit ones are cloned unchanged, and an 8-bit colour
// palette is replaced by a grey ramp while the indices stay, so each pixel then shows as the grey
// level equal to its index; only 24/32-bit input gets new grey pixels.
MCImageBlockPtr ConvertBlockToGray8(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    const MCImageHeader& s = block->header;
    MCImageBlockPtr result;
    if (s.bitsPerPixel == 8 || s.bitsPerPixel == 16) {
        result = CloneImageBlock(block);
        if (result && s.bitsPerPixel == 8 && BlockHasColorPalette(block))
            FillGreyRamp(result->palette.Edit(), 256);
    } else {
        result = AllocImageBlock8(s.width, s.height);
        if (result) {
            const int step = s.bitsPerPixel / 8;
            const std::int64_t count = std::int64_t(s.width) * s.height;
            const std::uint8_t* src = block->pixels.data();
            for (std::int64_t i = 0; i < count; ++i, src += step)
                result->pixels[std::size_t(i)] = GrayLevel(src[0], src[1], src[2]);
        }
    }
    // Reached on every path, including a failed clone or allocation, where the null result is
    // passed through.
    UpdateBlockRange(result.get());
    return result;
}

// palette must hold kPalette256Bytes (1024); whatever palette the 8-bit form had is overwritten,
// while its pixel indices are kept.
MCImageBlockPtr MakePalette256Block(const MCImageBlock* block, const std::uint8_t* palette)
{
    if (!palette || !IsValidImageBlock(block))
        return nullptr;
    MCImageBlockPtr result;
    switch (block->header.bitsPerPixel) {
    case 8: result = CloneImageBlock(block); break;
    case 16: result = Convert16To8(block); break;
    case 24:
    case 32: result = ReduceToPalette8(block); break;
    default: return nullptr;
    }
    // Edit is the write path, so under the block's share-until-write rule a cloned source keeps
    // its own palette.
    if (result)
        std::copy(palette, palette + kPalette256Bytes, result->palette.Edit().begin());
    return result;
}

MCImageBlockPtr ReduceToPalette8(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block) || (block->header.bitsPerPixel != 24 && block->header.bitsPerPixel != 32))
        return nullptr;
    const MCImageHeader& s = block->header;
    const int step = s.bitsPerPixel / 8;
    const std::int64_t count = std::int64_t(s.width) * s.height;
    const std::uint8_t* src = block->pixels.data();
    // Packs the first three bytes into one 24-bit key, e.g. (1, 2, 3) gives 65536 + 512 + 3 =
    // 66051; a fourth byte is ignored.
    auto key = [&](std::int64_t i) {
        const std::uint8_t* p = src + i * step;
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    };
    // The large working vectors may throw bad_alloc, which is turned into a null result like any
    // other failure.
    try {
        auto result = AllocImageBlock8(s.width, s.height);
        if (!result)
            return nullptr;
        result->header.isSigned = 0;
        result->header.formatCode = kImageFormatPalette8;
        result->header.paletteCount = 256;
        std::uint8_t* dst = result->pixels.data();
        std::vector<std::uint8_t>& pal = result->palette.Edit();

        // Presence of every 24-bit colour, one bit each.
        std::vector<std::uint64_t> present(kGrayTableSize / 64, 0);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint32_t k = key(i);
            // k >> 6 picks the 64-bit word and k & 63 the bit inside it; repeated colours set the
            // same bit, so the popcount below counts each colour once.
            present[k >> 6] |= std::uint64_t(1) << (k & 63);
        }
        std::int64_t distinct = 0;
        for (std::uint64_t word : present)
            distinct += std::popcount(word);

        // Up to 256 distinct colours fit the palette exactly, with no loss.
        if (distinct <= 256) {
            // Exact palette, colours in ascending (red, green, blue) order.
            std::vector<std::uint32_t> colours;
            colours.reserve(std::size_t(distinct));
            for (std::size_t w = 0; w < present.size(); ++w) {
                // bits &= bits - 1 clears the lowest set bit and countr_zero gives its position,
                // so colours come out in ascending order, as lower_bound needs.
                for (std::uint64_t bits = present[w]; bits; bits &= bits - 1)
                    colours.push_back(std::uint32_t(w * 64 + std::size_t(std::countr_zero(bits))));
            }
            for (std::size_t i = 0; i < colours.size(); ++i) {
                pal[i * 4 + 0] = std::uint8_t(colours[i] >> 16);
                pal[i * 4 + 1] = std::uint8_t(colours[i] >> 8);
                pal[i * 4 + 2] = std::uint8_t(colours[i]);
                pal[i * 4 + 3] = 0;
            }
            // A valid block has at least one pixel, so key(0) exists; the cached index lets runs
            // of one colour skip the binary search, and lower_bound always lands on the exact
            // colour because every key was recorded.
            std::uint32_t lastKey = key(0);
            std::uint8_t lastIndex = std::uint8_t(std::lower_bound(colours.begin(), colours.end(), lastKey) - colours.begin());
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint32_t k = key(i);
                if (k != lastKey) {
                    lastKey = k;
                    lastIndex = std::uint8_t(std::lower_bound(colours.begin(), colours.end(), k) - colours.begin());
                }
                dst[i] = lastIndex;
            }
        } else {
            // Keeps the top 4 bits of each channel, giving 4096 cells; e.g. key 0xF08040 gives red
            // 15, green 8, blue 4, cell (15 << 8) | (8 << 4) | 4 = 3972.
            auto cellOf = [](std::uint32_t k) {
                return (((k >> 20) & 15) << 8) | (((k >> 12) & 15) << 4) | ((k >> 4) & 15);
            };
            std::vector<std::int64_t> histogram(4096, 0);
            for (std::int64_t i = 0; i < count; ++i)
                ++histogram[cellOf(key(i))];
            std::vector<std::uint32_t> occupied;
            for (std::uint32_t c = 0; c < 4096; ++c) {
                if (histogram[c] > 0)
                    occupied.push_back(c);
            }
            std::array<std::uint32_t, 256> chosen{};
            // Each slot takes the most populated remaining cell, negating its count so it cannot
            // win again; ties keep the lowest cell number, and once every occupied cell is taken
            // the remaining slots get cell 0.
            for (std::uint32_t& slot : chosen) {
                std::int64_t bestCount = 0;
                std::uint32_t best = 0;
                bool found = false;
                for (std::uint32_t c : occupied) {
                    if (histogram[c] > bestCount) {
                        bestCount = histogram[c];
                        best = c;
                        found = true;
                    }
                }
                slot = found ? best : 0;
                if (found)
                    histogram[best] = -histogram[best];
            }
            // Sorting orders the slots by cell number; repeated cell-0 slots from the fill above
            // end up first.
            std::sort(chosen.begin(), chosen.end());
            std::array<std::uint8_t, 4096> slotOfCell{};
            for (std::uint32_t c : occupied) {
                int bestSlot = 0;
                int bestDistance = 1 << 30;
                // The distance is the sum of channel differences in cell units times 16; a chosen
                // cell is at distance 0 from its own slot, and strict < keeps the lowest slot on
                // ties. Only occupied cells are mapped, and only they are looked up later.
                for (int k = 0; k < 256; ++k) {
                    const std::uint32_t q = chosen[std::size_t(k)];
                    const int d = 16 * (std::abs(int(c >> 8) - int(q >> 8)) +
                                        std::abs(int((c >> 4) & 15) - int((q >> 4) & 15)) +
                                        std::abs(int(c & 15) - int(q & 15)));
                    if (d < bestDistance) {
                        bestDistance = d;
                        bestSlot = k;
                    }
                }
                slotOfCell[c] = std::uint8_t(bestSlot);
            }
            for (std::size_t k = 0; k < 256; ++k) {
                // Each palette colour is the lower corner of its cell: cell 3972 gives (240, 128,
                // 64).
                pal[k * 4 + 0] = std::uint8_t((chosen[k] >> 8) * 16);
                pal[k * 4 + 1] = std::uint8_t(((chosen[k] >> 4) & 15) * 16);
                pal[k * 4 + 2] = std::uint8_t((chosen[k] & 15) * 16);
                pal[k * 4 + 3] = 0;
            }
            for (std::int64_t i = 0; i < count; ++i)
                dst[i] = slotOfCell[cellOf(key(i))];
        }
        UpdateBlockRange(result.get());
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// IsValidImageBlock allows only depths 8, 16, 24 and 32, so the default case covers just 24 and
// 32, which ReduceToPalette8 turns into an 8-bit palette block.
MCImageBlockPtr MakePaletteColorBlock(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    switch (block->header.bitsPerPixel) {
    case 8: return CloneImageBlock(block);
    case 16: return ConvertToPaletteColor16(block, nullptr);
    default: return ReduceToPalette8(block);
    }
}

MCImageBlockPtr ConvertToPaletteColor16(const MCImageBlock* block, const MCImage* image)
{
    if (!HasDepth(block, 16))
        return nullptr;
    if (IsPaletteFormat(block->header.formatCode))
        return CloneImageBlock(block);
    const MCImageHeader& s = block->header;
    // Only the window comes from image's header; signedness and the pixels still come from block.
    const MCImageHeader& windowHeader = image && image->GetHeader() ? *image->GetHeader() : s;
    auto result = AllocBlock(16, s.width, s.height, 256);
    if (!result)
        return nullptr;
    MCImageHeader& h = result->header;
    h.isSigned = 0;
    h.formatCode = kImageFormatPalette16;
    h.paletteCount = 256;
    // A zero window width makes GetWindowBounds16 use this block's own minValue..maxValue range on
    // later conversions.
    h.windowCentre = 0;
    h.windowWidth = 0;
    FillGreyRamp(result->palette.Edit(), 256);
    const auto table = LevelTable16(windowHeader, s.isSigned != 0);
    const std::int64_t count = std::int64_t(s.width) * s.height;
    // Each value becomes a level 0..255 that indexes the 256-entry grey ramp filled above.
    for (std::int64_t i = 0; i < count; ++i)
        Write16(result->pixels.data() + 2 * i, table[Read16(block->pixels.data() + 2 * i)]);
    UpdateBlockRange(result.get());
    return result;
}
