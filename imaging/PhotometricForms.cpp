/*
 * Converts a 24- or 32-bit colour block into the byte layouts of several photometric forms and
 * swaps the result into an image. MakeForm maps each source pixel to N output bytes through a
 * per-form function and lays them out interleaved or planar. Make422 instead packs pairs of pixels
 * into four bytes. The To wrappers build the new block from the image's current block and hand it
 * to Adopt, which replaces the image's block only when something was built. A source that is not
 * colour, an odd width for 4:2:2, or an allocation failure gives null or 0 and leaves the image
 * unchanged.
 */
#include "imaging/PhotometricForms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace {

// Source colour pixels: 24- or 32-bit, consistent.
bool IsColourSource(const MCImageBlock* block)
{
    return IsValidImageBlock(block) && (block->header.bitsPerPixel == 24 || block->header.bitsPerPixel == 32);
}

// Every form's block shares this header: the source size, the given depth and planar flag, a fixed
// 0..255 range and window, no palette, and exactly pixelBytes zeroed bytes; assign may throw
// bad_alloc, which the callers catch.
MCImageBlockPtr NewOutputBlock(const MCImageHeader& src, int bitsPerPixel, std::uint8_t planar,
                               std::int64_t pixelBytes)
{
    auto out = std::make_unique<MCImageBlock>();
    MCImageHeader& h = out->header;
    h.width = src.width;
    h.height = src.height;
    h.bitsPerPixel = static_cast<std::uint8_t>(bitsPerPixel);
    h.formatCode = kImageFormatGray8;
    h.planarConfiguration = planar ? 1 : 0;
    h.pixelBytes = pixelBytes;
    h.windowCentre = 128;
    h.windowWidth = 256;
    h.minValue = 0;
    h.maxValue = 255;
    h.paletteCount = 0;
    out->pixels.assign(static_cast<std::size_t>(pixelBytes), 0);
    return out;
}

// Clamps to 0..255 and truncates rather than rounds, so 127.9 gives 127; a negative or NaN value
// gives 0, because !(v > 0.0) holds for both.
std::uint8_t TruncByte(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(v);
}

// Applies `samples` (source pixel -> `N` output bytes) to every pixel and
// lays the results out interleaved or as N planes.
template <std::size_t N, typename Samples>
MCImageBlockPtr MakeForm(const MCImageBlock* block, std::uint8_t planar, Samples samples)
{
    if (!IsColourSource(block))
        return nullptr;
    const MCImageHeader& src = block->header;
    // The pixel count is multiplied in 64 bits, so width x height cannot overflow the header's
    // field type.
    const std::int64_t n = std::int64_t(src.width) * src.height;
    try {
        MCImageBlockPtr out = NewOutputBlock(src, int(N) * 8, planar, n * std::int64_t(N));
        // 3 for a 24-bit source and 4 for a 32-bit one; the fourth byte is read only when step is
        // 4, otherwise it is 0.
        const std::int64_t step = src.bitsPerPixel / 8;
        const std::uint8_t* s = block->pixels.data();
        std::uint8_t* d = out->pixels.data();
        for (std::int64_t i = 0; i < n; ++i, s += step) {
            const std::array<std::uint8_t, 4> px{s[0], s[1], s[2], step == 4 ? s[3] : std::uint8_t(0)};
            const std::array<std::uint8_t, N> v = samples(px);
            for (std::size_t k = 0; k < N; ++k) {
                // Planar puts sample k of pixel i at k*n + i, interleaved at i*N + k: for N = 3
                // and n = 4, the green of pixel 1 goes to byte 5 planar and byte 4 interleaved.
                if (planar)
                    d[std::int64_t(k) * n + i] = v[k];
                else
                    d[i * std::int64_t(N) + std::int64_t(k)] = v[k];
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

using Px = std::array<std::uint8_t, 4>;

// Full-range luma, with chroma centred on 128: black (0,0,0) gives Y 0, Cb 128, Cr 128.
std::array<std::uint8_t, 3> YbrFull(const Px& p)
{
    const double r = p[0], g = p[1], b = p[2];
    return {TruncByte(0.299 * r + 0.587 * g + 0.114 * b),
            TruncByte(0.5 * b - (0.1687 * r + 0.3313 * g) + 128.0),
            TruncByte(0.5 * r - 0.4187 * g - 0.0813 * b + 128.0)};
}

// Partial range lifts luma by 16: black gives Y 16, with Cb and Cr at 128.
std::array<std::uint8_t, 3> YbrPartial(const Px& p)
{
    const double r = p[0], g = p[1], b = p[2];
    return {TruncByte(0.2568 * r + 0.5041 * g + 0.0979 * b + 16.0),
            TruncByte(0.4392 * b - (0.291 * g + 0.1482 * r) + 128.0),
            TruncByte(0.4392 * r - 0.3678 * g - 0.0714 * b + 128.0)};
}

template <typename Convert>
MCImageBlockPtr Make422(const MCImageBlock* block, Convert convert)
{
    // An even width keeps every pair inside one row and makes n even, so the pair loop never reads
    // past the last pixel.
    if (!IsColourSource(block) || block->header.width % 2 != 0)
        return nullptr;
    const MCImageHeader& src = block->header;
    const std::int64_t n = std::int64_t(src.width) * src.height;
    try {
        // Two bytes a pixel: a 4 x 2 source gives 16 bytes, made of four groups of Y0, Y1, Cb, Cr.
        MCImageBlockPtr out = NewOutputBlock(src, 24, 0, 2 * n);
        const std::int64_t step = src.bitsPerPixel / 8;
        const std::uint8_t* s = block->pixels.data();
        std::uint8_t* d = out->pixels.data();
        for (std::int64_t i = 0; i < n; i += 2, s += 2 * step, d += 4) {
            // The first pixel's chroma is computed but only its luma is kept.
            const auto first = convert(Px{s[0], s[1], s[2], 0});
            const auto second = convert(Px{s[step], s[step + 1], s[step + 2], 0});
            d[0] = first[0];
            d[1] = second[0];
            d[2] = second[1];
            d[3] = second[2];
        }
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::int64_t Adopt(MCImage& image, MCImageBlockPtr block, bool sizeFromPixelBytes)
{
    if (!block)
        return 0;
    // The 4:2:2 callers ask for kImageHeaderSize + pixelBytes, since their header declares 24 bits
    // while each pixel takes two bytes.
    const std::int64_t size = sizeFromPixelBytes ? kImageHeaderSize + block->header.pixelBytes
                                                 : GetImageBlockSize(block.get());
    // A non-positive size drops the new block and leaves the image's own block in place.
    if (size <= 0)
        return 0;
    image.AdoptBlock(std::move(block));
    return size;
}

} // namespace

MCImageBlockPtr MakeRgbFormBlock(const MCImageBlock* block, std::uint8_t planar)
{
    return MakeForm<3>(block, planar, [](const Px& p) { return std::array<std::uint8_t, 3>{p[0], p[1], p[2]}; });
}

MCImageBlockPtr MakeArgbFormBlock(const MCImageBlock* block, std::uint8_t planar)
{
    // Moves the fourth byte to the front; a 24-bit source therefore gives X = 0.
    return MakeForm<4>(block, planar, [](const Px& p) { return Px{p[3], p[0], p[1], p[2]}; });
}

MCImageBlockPtr MakeRgbaFormBlock(const MCImageBlock* block, std::uint8_t planar)
{
    return MakeForm<4>(block, planar, [](const Px& p) { return p; });
}

MCImageBlockPtr MakeCmykFormBlock(const MCImageBlock* block, std::uint8_t planar)
{
    return MakeForm<4>(block, planar, [](const Px& p) {
        // Inverts each channel and moves their common part into K: (100,100,100) gives
        // (0,0,0,155), and (255,128,0) gives (0,127,255,0).
        const std::uint8_t c = static_cast<std::uint8_t>(255 - p[0]);
        const std::uint8_t m = static_cast<std::uint8_t>(255 - p[1]);
        const std::uint8_t y = static_cast<std::uint8_t>(255 - p[2]);
        const std::uint8_t k = std::min({c, m, y});
        return Px{static_cast<std::uint8_t>(c - k), static_cast<std::uint8_t>(m - k),
                  static_cast<std::uint8_t>(y - k), k};
    });
}

MCImageBlockPtr MakeYbrFullFormBlock(const MCImageBlock* block, std::uint8_t planar)
{
    return MakeForm<3>(block, planar, YbrFull);
}

MCImageBlockPtr MakeYbrFull422FormBlock(const MCImageBlock* block)
{
    return Make422(block, YbrFull);
}

MCImageBlockPtr MakeYbrPartial422FormBlock(const MCImageBlock* block)
{
    return Make422(block, YbrPartial);
}

std::int64_t ToMonochromeForm(MCImage& image)
{
    // Each wrapper builds from the image's current block before Adopt replaces it, so the source
    // block stays alive for the whole conversion.
    return Adopt(image, ConvertBlockToGray8(image.GetBlock()), false);
}

std::int64_t ToPaletteColorForm(MCImage& image)
{
    return Adopt(image, MakePaletteColorBlock(image.GetBlock()), false);
}

std::int64_t ToRgbForm(MCImage& image, std::uint8_t planar)
{
    return Adopt(image, MakeRgbFormBlock(image.GetBlock(), planar), false);
}

std::int64_t ToArgbForm(MCImage& image, std::uint8_t planar)
{
    return Adopt(image, MakeArgbFormBlock(image.GetBlock(), planar), false);
}

std::int64_t ToRgbaForm(MCImage& image, std::uint8_t planar)
{
    return Adopt(image, MakeRgbaFormBlock(image.GetBlock(), planar), false);
}

std::int64_t ToCmykForm(MCImage& image, std::uint8_t planar)
{
    return Adopt(image, MakeCmykFormBlock(image.GetBlock(), planar), false);
}

std::int64_t ToYbrFullForm(MCImage& image, std::uint8_t planar)
{
    return Adopt(image, MakeYbrFullFormBlock(image.GetBlock(), planar), false);
}

std::int64_t ToYbrFull422Form(MCImage& image, std::uint8_t /*planar: 4:2:2 is always interleaved*/)
{
    return Adopt(image, MakeYbrFull422FormBlock(image.GetBlock()), true);
}

std::int64_t ToYbrPartial422Form(MCImage& image, std::uint8_t /*planar: 4:2:2 is always interleaved*/)
{
    return Adopt(image, MakeYbrPartial422FormBlock(image.GetBlock()), true);
}
