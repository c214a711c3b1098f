/*
 * Counts the pixels of an image block, optionally limited to a region, into histogram bins.
 * ForEachPixel walks the pixels row by row and hands each pixel's bytes to a counting lambda. The
 * channel routines read one byte from the pixel or its palette entry; the luminance routine maps
 * each pixel to a grey level or, for 16-bit data, to an offset within a header's value range.
 */
#include "imaging/Histogram.h"

#include "imaging/MCImage.h"
#include "imaging/MCRegion.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

bool Counted(const MCRegion* region, std::int32_t x, std::int32_t y)
{
    return !region || region->IsInside(x, y);
}

// Calls count(pixel pointer) for every pixel inside the region.
template <typename Count>
void ForEachPixel(const MCImageBlock& block, const MCRegion* region, Count count)
{
    const MCImageHeader& h = block.header;
    // Pixels are stepped bitsPerPixel / 8 bytes at a time with no row padding, so rows must lie
    // back to back.
    const std::int64_t step = h.bitsPerPixel / 8;
    const std::uint8_t* p = block.pixels.data();
    for (std::int32_t y = 0; y < h.height; ++y) {
        for (std::int32_t x = 0; x < h.width; ++x, p += step) {
            if (Counted(region, x, y))
                count(p);
        }
    }
}

std::int64_t BuildChannelHistogram(const MCImageBlock* block, const MCRegion* region,
                                   std::vector<std::int32_t>& bins, int channel)
{
    // The bins are zeroed before validation, so an unusable block leaves 256 zero bins and returns
    // 0.
    bins.assign(256, 0);
    if (!IsValidImageBlock(block))
        return 0;
    switch (block->header.bitsPerPixel) {
    case 8: {
        const std::uint8_t* palette = block->palette.data();
        // Palette entries take four bytes; channel picks the byte within the entry.
        ForEachPixel(*block, region, [&](const std::uint8_t* p) { ++bins[palette[4 * *p + channel]]; });
        return 256;
    }
    case 24:
    case 32:
        ForEachPixel(*block, region, [&](const std::uint8_t* p) { ++bins[p[channel]]; });
        return 256;
    default:
        return 0;
    }
}

} // namespace

std::uint8_t HistogramLuminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const double v = 0.587 * green + 0.299 * red + 0.114 * blue + 0.5;
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
}

std::int64_t BuildLuminanceHistogram(const MCImageBlock* block, const MCImage* image,
                                     const MCRegion* region, std::vector<std::int32_t>& bins)
{
    // Unlike the channel histograms, failure here leaves bins empty.
    bins.clear();
    if (!IsValidImageBlock(block))
        return 0;
    const MCImageHeader& h = block->header;
    try {
        switch (h.bitsPerPixel) {
        case 8: {
            std::array<std::uint8_t, 256> lum{};
            const std::uint8_t* pal = block->palette.data();
            for (std::size_t i = 0; i < 256; ++i)
                lum[i] = HistogramLuminance(pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]);
            bins.assign(256, 0);
            ForEachPixel(*block, region, [&](const std::uint8_t* p) { ++bins[lum[*p]]; });
            return 256;
        }
        case 24:
        case 32:
            bins.assign(256, 0);
            ForEachPixel(*block, region,
                         [&](const std::uint8_t* p) { ++bins[HistogramLuminance(p[0], p[1], p[2])]; });
            return 256;
        case 16: {
            // The value range comes from image's header when it has one, else from the block's
            // own.
            const MCImageHeader* rangeHeader = image && image->GetHeader() ? image->GetHeader() : &h;
            const bool isSigned = h.isSigned != 0;
            const std::int64_t typeMin = isSigned ? -32768 : 0;
            const std::int64_t typeMax = isSigned ? 32767 : 65535;
            // Example: unsigned with range 100..4095 gives 3996 bins; a pixel of 5000 counts in
            // bin 3995 and a pixel of 50 is not counted.
            const std::int64_t mn = std::clamp<std::int64_t>(rangeHeader->minValue, typeMin, typeMax);
            const std::int64_t mx = std::clamp<std::int64_t>(rangeHeader->maxValue, typeMin, typeMax);
            // A range that is empty after clamping yields no bins.
            if (mx < mn)
                return 0;
            const std::int64_t count = mx - mn + 1;
            bins.assign(static_cast<std::size_t>(count), 0);
            ForEachPixel(*block, region, [&](const std::uint8_t* p) {
                // Pixels are little-endian 16-bit words, sign-extended when the block is signed.
                const std::uint16_t u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
                const std::int64_t v = isSigned ? static_cast<std::int16_t>(u) : u;
                if (v >= mn)
                    ++bins[static_cast<std::size_t>(std::min(v, mx) - mn)];
            });
            return count;
        }
        default:
            return 0;
        }
    } catch (const std::bad_alloc&) {
        bins.clear();
        return 0;
    }
}

// Channel 0, 1 or 2 is the byte offset of red, green or blue within the pixel or palette entry.
std::int64_t BuildRedHistogram(const MCImageBlock* block, const MCRegion* region, std::vector<std::int32_t>& bins)
{
    return BuildChannelHistogram(block, region, bins, 0);
}

std::int64_t BuildGreenHistogram(const MCImageBlock* block, const MCRegion* region,
                                 std::vector<std::int32_t>& bins)
{
    return BuildChannelHistogram(block, region, bins, 1);
}

std::int64_t BuildBlueHistogram(const MCImageBlock* block, const MCRegion* region, std::vector<std::int32_t>& bins)
{
    return BuildChannelHistogram(block, region, bins, 2);
}
