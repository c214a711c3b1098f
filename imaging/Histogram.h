#pragma once

#include <cstdint>
#include <vector>

class MCImage;
class MCRegion;
struct MCImageBlock;

// Histograms of an image block restricted to a region (null: every pixel).
// Each routine sizes `bins` to the bins it fills, zeroes them, counts, and
// returns the number of bins (0 when the block cannot be counted).

// 8-, 24-, 32-bit: 256 bins of luminance. 16-bit: one bin per value of the
// minValue..maxValue range read from `image`'s block (the block's own header
// when image is null), limited to what the pixels can hold; values above the
// range count in the last bin, values below it are not counted.
std::int64_t BuildLuminanceHistogram(const MCImageBlock* block, const MCImage* image,
                                     const MCRegion* region, std::vector<std::int32_t>& bins);

// 256 bins of one channel: the pixel's byte for 24- and 32-bit blocks, the
// palette entry's byte for 8-bit blocks. Other depths: 0.
std::int64_t BuildRedHistogram(const MCImageBlock* block, const MCRegion* region,
                               std::vector<std::int32_t>& bins);
std::int64_t BuildGreenHistogram(const MCImageBlock* block, const MCRegion* region,
                                 std::vector<std::int32_t>& bins);
std::int64_t BuildBlueHistogram(const MCImageBlock* block, const MCRegion* region,
                                std::vector<std::int32_t>& bins);

// trunc(0.587 green + 0.299 red + 0.114 blue + 0.5), limited to 0..255.
std::uint8_t HistogramLuminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
