// Resampling, canvas changes, rotations and flips of image blocks.

#include "imaging/MCImage.h"

#include "imaging/GrayTable.h"
#include "imaging/ImageBlockUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace imageblock;

namespace {

// Only positive sizes pass, so every result has at least one pixel and the divisions by newSize
// below never see zero.
bool SizeOk(std::int32_t w, std::int32_t h)
{
    return w > 0 && h > 0;
}

// Source coordinate, integer part and fraction of every destination column or row
// (no half-pixel shift).
struct Sample {
    std::int64_t i0;
    std::int64_t i1;
    double f;
};

// For destination x the source position is s = x * oldSize / newSize, i0 its integer part, i1 the
// next pixel clamped to the last one, f the weight of i1. Shrinking 4 to 2, x = 1 gives s = 2, i0
// = 2, i1 = 3, f = 0. Enlarging 4 to 8, x = 7 gives s = 3.5, i0 = 3, i1 = min(4, 3) = 3, so the
// last column repeats the edge pixel.
std::vector<Sample> LinearSamples(std::int32_t oldSize, std::int32_t newSize)
{
    std::vector<Sample> samples(static_cast<std::size_t>(newSize));
    for (std::int32_t x = 0; x < newSize; ++x) {
        const double s = double(x) * oldSize / newSize;
        const std::int64_t i0 = std::int64_t(s);
        samples[std::size_t(x)] = {i0, std::min<std::int64_t>(i0 + 1, oldSize - 1), s - double(i0)};
    }
    return samples;
}

// Cubic weights of one destination column or row: taps at base-1..base+2.
struct CubicTaps {
    std::int64_t base;
    std::array<double, 4> weight;
};

// Same position s as LinearSamples; base is its integer part, and each weight is BSplineWeight at
// that tap's distance from s, which stays within [-2, 2]. With f = 0 the taps base-1..base+2 get
// 1/6, 4/6, 1/6 and 0, so even a pixel that lands exactly on the source grid is blended with its
// neighbours; for any f the four weights add up to 1.
std::vector<CubicTaps> CubicSamples(std::int32_t oldSize, std::int32_t newSize, bool rowAxis)
{
    std::vector<CubicTaps> taps(static_cast<std::size_t>(newSize));
    for (std::int32_t x = 0; x < newSize; ++x) {
        const double s = double(x) * oldSize / newSize;
        const std::int64_t i = std::int64_t(s);
        const double f = s - double(i);
        CubicTaps& t = taps[std::size_t(x)];
        t.base = i;
        for (int k = -1; k <= 2; ++k)
            t.weight[std::size_t(k + 1)] = rowAxis ? BSplineWeight(f - k) : BSplineWeight(k - f);
    }
    return taps;
}

// Grey value of every 8-bit index of a block whose palette holds only greys.
std::array<std::uint8_t, 256> GreyOfIndex(const MCImageBlock& b)
{
    // Takes the first (red) byte of each 4-byte entry, which for a grey entry equals green and
    // blue; the palette must hold 256 entries (1024 bytes), since operator[] reads without a bound
    // check.
    std::array<std::uint8_t, 256> grey{};
    for (std::size_t i = 0; i < 256; ++i)
        grey[i] = b.palette[i * 4];
    return grey;
}

// Result header of an 8-bit grey block resampled as colour and turned back to grey.
MCImageBlockPtr AllocGrey8Result(const MCImageBlock& src, std::int32_t w, std::int32_t h)
{
    // The result is always an 8-bit block; the source's window centre, window width and
    // monochrome-1 flag carry over, and isSigned is cleared, as the stored values are unsigned
    // bytes.
    auto result = AllocImageBlock8(w, h);
    if (!result)
        return nullptr;
    result->header.isSigned = 0;
    result->header.windowCentre = src.header.windowCentre;
    result->header.windowWidth = src.header.windowWidth;
    result->header.isMonochrome1 = src.header.isMonochrome1;
    return result;
}

// Channel limits of a resampled value.
void ValueLimits(const MCImageHeader& h, double& lo, double& hi)
{
    // 16-bit results are clamped to the source header's minValue..maxValue; every other depth is
    // clamped to one byte per channel, 0..255.
    if (h.bitsPerPixel == 16) {
        lo = h.minValue;
        hi = h.maxValue;
    } else {
        lo = 0;
        hi = 255;
    }
}

} // namespace

// Cubic B-spline kernel written with truncated cubes p3(u) = max(u, 0)^3. For t in [-2, 2], the
// only arguments CubicSamples passes, it gives 4/6 at 0, 1/6 at ±1 and 0 at ±2; at t = 0.5 it
// gives (15.625 - 4 * 3.375 + 6 * 0.125) / 6 = 23/48.
double BSplineWeight(double t)
{
    auto p3 = [](double u) { return u > 0 ? u * u * u : 0.0; };
    return (p3(t + 2) - 4 * p3(t + 1) + 6 * p3(t) - 4 * p3(t - 1)) / 6.0;
}

MCImageBlockPtr ResizeNearest(const MCImageBlock* block, std::int32_t newWidth, std::int32_t newHeight)
{
    if (!IsValidImageBlock(block) || !SizeOk(newWidth, newHeight))
        return nullptr;
    const MCImageHeader& s = block->header;
    // Pixels are copied whole, bpp bytes at a time, so nearest works the same for palette indices,
    // grey, 16-bit and colour.
    auto result = AllocLike(*block, newWidth, newHeight);
    if (!result)
        return nullptr;
    // Each destination pixel takes the source pixel under its centre, (x + 1/2) W / W' rounded
    // down, in integers: every source pixel gets an equal share of the new size (within one).
    auto source = [](std::int64_t x, std::int64_t oldSize, std::int64_t newSize) {
        // Shrinking 3 to 2 picks source 0 (1 * 3 / 4) and 2 (3 * 3 / 4); enlarging 2 to 5 picks 0,
        // 0, 1, 1, 1 from (2x + 1) * 2 / 10.
        return std::min((2 * x + 1) * oldSize / (2 * newSize), oldSize - 1);
    };
    const int bpp = BytesPerPixel(s);
    // Byte offsets of the chosen source columns are worked out once and reused for every row.
    std::vector<std::int64_t> colOffset(static_cast<std::size_t>(newWidth));
    for (std::int32_t x = 0; x < newWidth; ++x)
        colOffset[std::size_t(x)] = source(x, s.width, newWidth) * bpp;
    const std::int64_t srcRow = GetBlockRowBytes(block);
    const std::int64_t dstRow = GetBlockRowBytes(result.get());
    for (std::int32_t y = 0; y < newHeight; ++y) {
        const std::int64_t sy = source(y, s.height, newHeight);
        const std::uint8_t* src = block->pixels.data() + sy * srcRow;
        std::uint8_t* dst = result->pixels.data() + y * dstRow;
        for (std::int32_t x = 0; x < newWidth; ++x)
            std::memcpy(dst + std::int64_t(x) * bpp, src + colOffset[std::size_t(x)], std::size_t(bpp));
    }
    UpdateBlockRange(result.get());
    return result;
}

MCImageBlockPtr ResizeBilinear(const MCImageBlock* block, std::int32_t newWidth, std::int32_t newHeight)
{
    if (!IsValidImageBlock(block) || !SizeOk(newWidth, newHeight))
        return nullptr;
    const MCImageHeader& s = block->header;
    // Palette indices cannot be blended, because the mean of two indices names an unrelated
    // colour, so colour-palette 8-bit blocks and 16-bit palette formats take the nearest pixel
    // instead.
    if ((s.bitsPerPixel == 8 && BlockHasColorPalette(block)) ||
        (s.bitsPerPixel == 16 && IsPaletteFormat(s.formatCode)))
        return ResizeNearest(block, newWidth, newHeight);

    const auto cols = LinearSamples(s.width, newWidth);
    const auto rows = LinearSamples(s.height, newHeight);
    const std::uint8_t* src = block->pixels.data();
    const std::int64_t W = s.width;

    if (s.bitsPerPixel == 8) {
        // Grey: interpolating the palette's grey value equals going through 24 bits.
        auto result = AllocGrey8Result(*block, newWidth, newHeight);
        if (!result)
            return nullptr;
        const auto grey = GreyOfIndex(*block);
        std::uint8_t* dst = result->pixels.data();
        for (const Sample& ry : rows) {
            // Source rows are addressed as W bytes apiece, one byte per pixel.
            const std::uint8_t* r0 = src + ry.i0 * W;
            const std::uint8_t* r1 = src + ry.i1 * W;
            for (const Sample& cx : cols) {
                // The four weights add up to 1. With ry.f = 0.25, cx.f = 0.5, greys 0 on the left
                // and 100 on the right: 100 * 0.75 * 0.5 + 100 * 0.25 * 0.5 = 50. The int64 cast
                // truncates, so 49.9 stores 49.
                const double v = grey[r0[cx.i1]] * (1 - ry.f) * cx.f + grey[r0[cx.i0]] * (1 - ry.f) * (1 - cx.f) +
                                 grey[r1[cx.i0]] * ry.f * (1 - cx.f) + grey[r1[cx.i1]] * ry.f * cx.f;
                const auto g = static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t(v), 0, 255));
                *dst++ = GrayLevel(g, g, g);
            }
        }
        UpdateBlockRange(result.get());
        return result;
    }

    auto result = AllocLike(*block, newWidth, newHeight);
    if (!result)
        return nullptr;
    double lo = 0, hi = 255;
    ValueLimits(s, lo, hi);
    std::uint8_t* dst = result->pixels.data();
    if (s.bitsPerPixel == 16) {
        // Value16 reads a sample as signed when the header says so, so negative values are
        // interpolated as negatives.
        const bool sign = s.isSigned != 0;
        for (const Sample& ry : rows) {
            const std::uint8_t* r0 = src + ry.i0 * W * 2;
            const std::uint8_t* r1 = src + ry.i1 * W * 2;
            for (const Sample& cx : cols) {
                const double v = Value16(r0 + cx.i1 * 2, sign) * (1 - ry.f) * cx.f +
                                 Value16(r0 + cx.i0 * 2, sign) * (1 - ry.f) * (1 - cx.f) +
                                 Value16(r1 + cx.i0 * 2, sign) * ry.f * (1 - cx.f) +
                                 Value16(r1 + cx.i1 * 2, sign) * ry.f * cx.f;
                // Truncates toward zero before clamping to the source's limits, so for signed data
                // -3.7 becomes -3.
                const double t = std::clamp(std::trunc(v), lo, hi);
                // Going through int32_t first makes a negative value wrap into uint32_t;
                // converting a negative double straight to an unsigned type would be undefined.
                Write16(dst, static_cast<std::uint32_t>(static_cast<std::int32_t>(t)));
                dst += 2;
            }
        }
    } else {
        // Colour: each of the step channels of a pixel is interpolated on its own and clamped to
        // 0..255.
        const int step = BytesPerPixel(s);
        for (const Sample& ry : rows) {
            const std::uint8_t* r0 = src + ry.i0 * W * step;
            const std::uint8_t* r1 = src + ry.i1 * W * step;
            for (const Sample& cx : cols) {
                for (int c = 0; c < step; ++c) {
                    const double v = r0[cx.i1 * step + c] * (1 - ry.f) * cx.f +
                                     r0[cx.i0 * step + c] * (1 - ry.f) * (1 - cx.f) +
                                     r1[cx.i0 * step + c] * ry.f * (1 - cx.f) +
                                     r1[cx.i1 * step + c] * ry.f * cx.f;
                    *dst++ = static_cast<std::uint8_t>(std::clamp(std::trunc(v), lo, hi));
                }
            }
        }
    }
    UpdateBlockRange(result.get());
    return result;
}

MCImageBlockPtr ResizeBicubic(const MCImageBlock* block, std::int32_t newWidth, std::int32_t newHeight)
{
    if (!IsValidImageBlock(block) || !SizeOk(newWidth, newHeight))
        return nullptr;
    const MCImageHeader& s = block->header;
    // Only colour-palette 8-bit blocks fall back to nearest here; 16-bit palette formats are
    // interpolated on their indices, and the sum is clamped into the palette further down.
    if (s.bitsPerPixel == 8 && BlockHasColorPalette(block))
        return ResizeNearest(block, newWidth, newHeight);

    const auto cols = CubicSamples(s.width, newWidth, false);
    const auto rows = CubicSamples(s.height, newHeight, true);
    const std::int64_t W = s.width, H = s.height;
    const std::uint8_t* src = block->pixels.data();
    const int step = BytesPerPixel(s);
    // A 16-bit pixel is one two-byte value, so the channel loop runs once for it even though step
    // is 2 bytes.
    const int channels = s.bitsPerPixel == 16 ? 1 : step;
    const bool palette16 = s.bitsPerPixel == 16 && IsPaletteFormat(s.formatCode);
    const bool sign = s.bitsPerPixel == 16 && s.isSigned != 0;
    std::array<std::uint8_t, 256> grey{};
    if (s.bitsPerPixel == 8)
        grey = GreyOfIndex(*block);

    // Reads the value of channel c at (x, y) in packed rows of W pixels: for 8-bit the palette
    // grey of the index, for a 16-bit palette the raw index, for other 16-bit data the signed or
    // unsigned value, and for colour the byte of channel c.
    auto sample = [&](std::int64_t x, std::int64_t y, int c) -> double {
        const std::uint8_t* p = src + (y * W + x) * step;
        switch (s.bitsPerPixel) {
        case 8: return grey[p[0]];
        case 16: return palette16 ? double(Read16(p)) : double(Value16(p, sign));
        default: return p[c];
        }
    };

    // 8-bit grey input is written back as grey through AllocGrey8Result, as in the bilinear path.
    MCImageBlockPtr result = s.bitsPerPixel == 8 ? AllocGrey8Result(*block, newWidth, newHeight)
                                                 : AllocLike(*block, newWidth, newHeight);
    if (!result)
        return nullptr;
    double lo = 0, hi = 255;
    ValueLimits(s, lo, hi);
    std::uint8_t* dst = result->pixels.data();
    for (const CubicTaps& ry : rows) {
        for (const CubicTaps& cx : cols) {
            for (int c = 0; c < channels; ++c) {
                double sum = 0;
                for (int k = -1; k <= 2; ++k) {
                    const std::int64_t y = ry.base + k;
                    // Taps outside the image are skipped, not clamped, so near an edge the weights
                    // used add up to less than 1: at base 0 with f = 0 the 1/6 tap at -1 is lost
                    // on each axis, and a uniform grey v comes out as (5/6)^2 v, about 0.69 v.
                    if (y < 0 || y >= H)
                        continue;
                    for (int m = -1; m <= 2; ++m) {
                        const std::int64_t x = cx.base + m;
                        if (x < 0 || x >= W)
                            continue;
                        sum += ry.weight[std::size_t(k + 1)] * cx.weight[std::size_t(m + 1)] * sample(x, y, c);
                    }
                }
                if (palette16) {
                    // The index is truncated, then clamped to 0..paletteCount-1; the max keeps the
                    // upper bound at 0 when paletteCount is 0.
                    const std::int64_t index = std::clamp<std::int64_t>(std::int64_t(sum), 0,
                                                                        std::max(s.paletteCount - 1, 0));
                    Write16(dst, std::uint32_t(index));
                    dst += 2;
                } else if (s.bitsPerPixel == 16) {
                    Write16(dst, std::uint32_t(std::int32_t(std::trunc(std::clamp(sum, lo, hi)))));
                    dst += 2;
                } else if (s.bitsPerPixel == 8) {
                    const auto g = static_cast<std::uint8_t>(std::trunc(std::clamp(sum, lo, hi)));
                    *dst++ = GrayLevel(g, g, g);
                } else {
                    *dst++ = static_cast<std::uint8_t>(std::trunc(std::clamp(sum, lo, hi)));
                }
            }
        }
    }
    UpdateBlockRange(result.get());
    return result;
}

MCImageBlockPtr ResizeCanvasBlock(const MCImageBlock* block, std::int32_t newWidth,
                                  std::int32_t newHeight, std::uint32_t fill)
{
    if (!IsValidImageBlock(block) || !SizeOk(newWidth, newHeight))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocLike(*block, newWidth, newHeight);
    if (!result)
        return nullptr;
    auto& px = result->pixels;
    const int step = BytesPerPixel(s);
    // A zero fill writes nothing and leaves the pixels as AllocLike returned them. fill is read by
    // depth: its low byte for 8-bit, its low 16 bits for 16-bit, and otherwise byte 0 to the first
    // channel, byte 1 to the second, byte 2 to the third, and byte 3 to a fourth when pixels are 4
    // bytes.
    switch (s.bitsPerPixel) {
    case 8:
        if (fill != 0)
            std::fill(px.begin(), px.end(), std::uint8_t(fill & 255));
        break;
    case 16:
        if (fill != 0) {
            for (std::size_t i = 0; i < px.size(); i += 2)
                Write16(px.data() + i, fill & 65535);
        }
        break;
    default:
        // Only the low 24 bits are tested, so a fill with only its fourth byte set writes nothing.
        if ((fill & 0xFFFFFF) != 0) {
            for (std::size_t i = 0; i < px.size(); i += std::size_t(step)) {
                px[i] = std::uint8_t(fill & 255);
                px[i + 1] = std::uint8_t((fill >> 8) & 255);
                px[i + 2] = std::uint8_t((fill >> 16) & 255);
                if (step == 4)
                    px[i + 3] = std::uint8_t((fill >> 24) & 255);
            }
        }
        break;
    }
    // Centres the old image in the new one along one axis. Growing 5 to 8 places it at 3 / 2 = 1,
    // leaving 1 column before and 2 after; shrinking 8 to 5 crops from 3 / 2 = 1, dropping 1
    // before and 2 after.
    auto place = [](std::int32_t oldSize, std::int32_t newSize, std::int32_t& srcStart, std::int32_t& dstStart) {
        if (newSize >= oldSize) {
            srcStart = 0;
            dstStart = (newSize - oldSize) / 2;
        } else {
            srcStart = (oldSize - newSize) / 2;
            dstStart = 0;
        }
    };
    std::int32_t sx = 0, dx = 0, sy = 0, dy = 0;
    place(s.width, newWidth, sx, dx);
    place(s.height, newHeight, sy, dy);
    // The copied area is the smaller size on each axis, so each memcpy moves one row of the
    // overlap and stays inside both blocks.
    const std::int64_t cols = std::min(s.width, newWidth);
    const std::int64_t rowsToCopy = std::min(s.height, newHeight);
    const std::int64_t srcRow = GetBlockRowBytes(block);
    const std::int64_t dstRow = GetBlockRowBytes(result.get());
    for (std::int64_t r = 0; r < rowsToCopy; ++r) {
        std::memcpy(px.data() + (dy + r) * dstRow + std::int64_t(dx) * step,
                    block->pixels.data() + (sy + r) * srcRow + std::int64_t(sx) * step,
                    std::size_t(cols * step));
    }
    UpdateBlockRange(result.get());
    return result;
}

MCImageBlockPtr FlipHorizontalBlock(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    // The clone has the same size and format, so source and result rows sit at the same offsets
    // and only the order of pixels within a row changes; with W = 4, x = 0 goes to 3 and x = 3
    // goes to 0.
    auto result = CloneImageBlock(block);
    if (!result)
        return nullptr;
    const int step = BytesPerPixel(block->header);
    const std::int64_t W = block->header.width;
    const std::int64_t rowBytes = GetBlockRowBytes(block);
    for (std::int64_t y = 0; y < block->header.height; ++y) {
        const std::uint8_t* src = block->pixels.data() + y * rowBytes;
        std::uint8_t* dst = result->pixels.data() + y * rowBytes;
        for (std::int64_t x = 0; x < W; ++x)
            std::memcpy(dst + (W - 1 - x) * step, src + x * step, std::size_t(step));
    }
    return result;
}

MCImageBlockPtr FlipVerticalBlock(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    auto result = CloneImageBlock(block);
    if (!result)
        return nullptr;
    const std::int64_t H = block->header.height;
    const std::int64_t rowBytes = GetBlockRowBytes(block);
    // Whole rows change ends: row y goes to row H - 1 - y.
    for (std::int64_t y = 0; y < H; ++y)
        std::memcpy(result->pixels.data() + (H - 1 - y) * rowBytes, block->pixels.data() + y * rowBytes,
                    std::size_t(rowBytes));
    return result;
}

MCImageBlockPtr Rotate90Block(const MCImageBlock* block, int direction)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    const MCImageHeader& s = block->header;
    // Width and height swap: the result is H pixels wide and W pixels high.
    auto result = AllocLike(*block, s.height, s.width);
    if (!result)
        return nullptr;
    const int step = BytesPerPixel(s);
    const std::int64_t W = s.width, H = s.height;
    const std::int64_t newW = H;
    for (std::int64_t y = 0; y < H; ++y) {
        // Both source and destination rows are addressed as packed pixels, W * step and newW *
        // step bytes long.
        const std::uint8_t* src = block->pixels.data() + y * W * step;
        for (std::int64_t x = 0; x < W; ++x) {
            std::int64_t dx, dy;
            // direction 1 turns clockwise, (x, y) to (H - 1 - y, x), so the top-left pixel lands
            // top-right; any other value turns anticlockwise, (x, y) to (y, W - 1 - x), so it
            // lands bottom-left. With W = 3, H = 2, clockwise, (2, 0) goes to (1, 2).
            if (direction == 1) {
                dx = H - 1 - y;
                dy = x;
            } else {
                dx = y;
                dy = W - 1 - x;
            }
            std::memcpy(result->pixels.data() + (dy * newW + dx) * step, src + x * step, std::size_t(step));
        }
    }
    UpdateBlockRange(result.get());
    return result;
}

MCImageBlockPtr Rotate180Block(const MCImageBlock* block)
{
    if (!IsValidImageBlock(block))
        return nullptr;
    const MCImageHeader& s = block->header;
    auto result = AllocLike(*block, s.width, s.height);
    if (!result)
        return nullptr;
    const int step = BytesPerPixel(s);
    // A half turn reverses the packed pixel sequence: pixel i of W * H goes to count - 1 - i, so
    // with W = 3, H = 2 pixel 0 lands at 5.
    const std::int64_t count = std::int64_t(s.width) * s.height;
    for (std::int64_t i = 0; i < count; ++i)
        std::memcpy(result->pixels.data() + (count - 1 - i) * step, block->pixels.data() + i * step,
                    std::size_t(step));
    UpdateBlockRange(result.get());
    return result;
}
