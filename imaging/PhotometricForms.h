#pragma once

#include "imaging/MCImage.h"

#include <cstdint>

// Pixel bytes in a file's photometric interpretation and planar
// configuration, for writing an edited frame back. The colour forms read a
// 24- or 32-bit block (red, green, blue, fourth byte X; X is 0 for a 24-bit
// source) and make an output block: formatCode 0, window 128/256, range
// 0..255, no palette, pixelBytes = the bytes the form takes. A non-zero
// planar flag stores each sample as one plane after another.

MCImageBlockPtr MakeRgbFormBlock(const MCImageBlock* block, std::uint8_t planar);   // R, G, B
MCImageBlockPtr MakeArgbFormBlock(const MCImageBlock* block, std::uint8_t planar);  // X, R, G, B
MCImageBlockPtr MakeRgbaFormBlock(const MCImageBlock* block, std::uint8_t planar);  // R, G, B, X
MCImageBlockPtr MakeCmykFormBlock(const MCImageBlock* block, std::uint8_t planar);  // C, M, Y, K
MCImageBlockPtr MakeYbrFullFormBlock(const MCImageBlock* block, std::uint8_t planar);
// Y0, Y1, Cb, Cr for each pair of pixels (Cb, Cr of the second pixel), rows
// of 2 x width bytes; always interleaved. Refused (null) for an odd width.
MCImageBlockPtr MakeYbrFull422FormBlock(const MCImageBlock* block);
MCImageBlockPtr MakeYbrPartial422FormBlock(const MCImageBlock* block);

// The image in an output form: on success the image holds the new block and
// the new block size is returned (50 + pixelBytes for the 4:2:2 forms);
// without a block or on failure 0, and the image keeps its block.
std::int64_t ToMonochromeForm(MCImage& image);
std::int64_t ToPaletteColorForm(MCImage& image);
std::int64_t ToRgbForm(MCImage& image, std::uint8_t planar);
std::int64_t ToArgbForm(MCImage& image, std::uint8_t planar);
std::int64_t ToRgbaForm(MCImage& image, std::uint8_t planar);
std::int64_t ToCmykForm(MCImage& image, std::uint8_t planar);
std::int64_t ToYbrFullForm(MCImage& image, std::uint8_t planar);
std::int64_t ToYbrFull422Form(MCImage& image, std::uint8_t planar);
std::int64_t ToYbrPartial422Form(MCImage& image, std::uint8_t planar);
