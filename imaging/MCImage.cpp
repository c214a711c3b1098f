/*
 * Builds, checks, converts and reshapes image blocks, each a header, a palette and packed pixel
 * rows with no row padding. The palette holds 256 four-byte entries at 8 bits, paletteCount
 * entries at 16 bits (none for plain grey) and none at 24 or 32 bits. The imageblock helpers size
 * and allocate blocks, and the unnamed-namespace helpers fill in default grey ranges and windows.
 * MCImage owns one block and caches its byte size in blockSize_, and every path that installs a
 * block goes through AdoptBlock or SwapIn so that cache stays current. Conversions and transforms
 * build a new block with routines from other headers and replace the old one only when a block
 * comes back, so on failure the image keeps what it had.
 */
#include "imaging/MCImage.h"

#include "imaging/GrayTable.h"
#include "imaging/ImageBlockUtil.h"
#include "imaging/PixelMemoryPages.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

using namespace imageblock;

// ---------------------------------------------------------------------------
// Shared helpers

namespace imageblock {

// Returns the packed pixel byte count, or -1 for a non-positive size, a depth other than 8, 16, 24
// or 32, or a total too large for a block. Example: 512x512 at 16 bits gives 262144 * 2 = 524288.
std::int64_t PixelBytes(std::int32_t width, std::int32_t height, int bitsPerPixel)
{
    if (width <= 0 || height <= 0)
        return -1;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return -1;
    // Both factors are below 2^31, so the product fits; the byte count is then checked.
    const std::int64_t count = std::int64_t(width) * std::int64_t(height);
    // The limit leaves room for the header and the largest fixed palette, so any size that passes
    // also fits as an 8-bit block. Dividing the limit, rather than multiplying count, avoids
    // overflow: count can approach 2^62, and times 4 that passes 2^63.
    const std::int64_t limit = kMaxImageBlockBytes - kImageHeaderSize - kPalette256Bytes;
    if (count > limit / (bitsPerPixel / 8))
        return -1;
    return count * (bitsPerPixel / 8);
}

// Every failure, whether a bad size, a palette count outside 0..65536 or an exception from
// allocation, becomes nullptr. Only size, depth, pixel bytes and paletteCount are set here;
// format, window and range are left to the caller.
MCImageBlockPtr AllocBlock(int bitsPerPixel, std::int32_t width, std::int32_t height,
                           std::int32_t paletteEntries, bool unfilled)
{
    const std::int64_t bytes = PixelBytes(width, height, bitsPerPixel);
    if (bytes < 0 || paletteEntries < 0 || paletteEntries > 65536)
        return nullptr;
    try {
        auto block = std::make_unique<MCImageBlock>();
        block->palette.assign(std::size_t(paletteEntries) * 4, 0);
        if (unfilled)
            block->pixels.resize(std::size_t(bytes));  // left as the memory was: the caller writes every pixel
        else
            block->pixels.assign(std::size_t(bytes), 0);
        MCImageHeader& h = block->header;
        h.width = width;
        h.height = height;
        h.bitsPerPixel = static_cast<std::uint8_t>(bitsPerPixel);
        h.pixelBytes = bytes;
        h.paletteCount = paletteEntries;
        return block;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

// Entry i becomes (i, i, i, 0). The loop stops at count or at the end of the palette, whichever
// comes first, so a short palette is filled only as far as it reaches.
void FillGreyRamp(std::vector<std::uint8_t>& palette, int count)
{
    for (int i = 0; i < count && std::size_t(i) * 4 + 3 < palette.size(); ++i) {
        palette[std::size_t(i) * 4 + 0] = static_cast<std::uint8_t>(i);
        palette[std::size_t(i) * 4 + 1] = static_cast<std::uint8_t>(i);
        palette[std::size_t(i) * 4 + 2] = static_cast<std::uint8_t>(i);
        palette[std::size_t(i) * 4 + 3] = 0;
    }
}

// Makes an unfilled-in block of the source's depth at the new size, carrying over format, window,
// monochrome flag and palette. For 16 bits it also carries over signedness and the min/max range.
// Unsupported depths and failed allocations give nullptr.
MCImageBlockPtr AllocLike(const MCImageBlock& src, std::int32_t newWidth, std::int32_t newHeight)
{
    const MCImageHeader& s = src.header;
    MCImageBlockPtr block;
    switch (s.bitsPerPixel) {
    case 8: block = AllocImageBlock8(newWidth, newHeight); break;
    case 16: block = AllocBlock(16, newWidth, newHeight, std::max(s.paletteCount, 0)); break;
    case 24: block = AllocImageBlock24(newWidth, newHeight); break;
    case 32: block = AllocImageBlock32(newWidth, newHeight); break;
    default: return nullptr;
    }
    if (!block)
        return nullptr;
    MCImageHeader& h = block->header;
    h.formatCode = s.formatCode;
    // Overwrites the count set at allocation, so an 8-bit block copies the source's count, not
    // 256.
    h.paletteCount = s.paletteCount;
    h.windowCentre = s.windowCentre;
    h.windowWidth = s.windowWidth;
    h.isMonochrome1 = s.isMonochrome1;
    // Signedness only has meaning for 16-bit grey, so other depths are cleared.
    h.isSigned = s.bitsPerPixel == 16 ? s.isSigned : 0;
    if (s.bitsPerPixel == 16) {
        h.minValue = s.minValue;
        h.maxValue = s.maxValue;
    }
    // The source palette replaces the grey ramp or the zeroed entries made at allocation.
    if (s.bitsPerPixel == 8 || s.bitsPerPixel == 16)
        block->palette = src.palette;
    return block;
}

} // namespace imageblock

namespace {

struct Range {
    std::int32_t min;
    std::int32_t max;
};

// Range scan of 16-bit grey pixels; unsigned ranges reach at least 0..255.
Range ScanRange16(const std::uint8_t* pixels, std::int64_t count, bool isSigned)
{
    // The start values lie outside the signed 16-bit range, so the first pixel replaces both. With
    // no pixels the result stays at {65535, -65535}.
    if (isSigned) {
        std::int32_t mn = 65535, mx = -65535;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int32_t v = Value16(pixels + 2 * i, true);
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        return {mn, mx};
    }
    std::int32_t mn = 65535, mx = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t v = Read16(pixels + 2 * i);
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    // Example: values 10..200 give a max raised to 255 and then a min of 0, so {0, 255}. Values
    // 300..1000 stay {300, 1000}. With no pixels, min 65535 exceeds max 255, so the result is {0,
    // 255}.
    if (mx < 255)
        mx = 255;
    if (mx == 255 || mn > mx)
        mn = 0;
    return {mn, mx};
}

// Sets a window covering the whole range. Example: min 0 and max 4095 give centre 2047 + 0 + 1 =
// 2048 and width 4096.
void DefaultWindow16(MCImageHeader& h)
{
    h.windowCentre = (h.maxValue - h.minValue) / 2 + h.minValue + 1;
    h.windowWidth = h.maxValue - h.minValue + 1;
}

// A colour block has no palette. It gets the RGB format of its depth, a window of 128/256 and a
// range of 0..255.
MCImageBlockPtr AllocColour(int bitsPerPixel, std::int32_t width, std::int32_t height, bool unfilled = false)
{
    auto block = AllocBlock(bitsPerPixel, width, height, 0, unfilled);
    if (!block)
        return nullptr;
    MCImageHeader& h = block->header;
    h.formatCode = bitsPerPixel == 24 ? kImageFormatRGB24 : kImageFormatRGB32;
    h.windowCentre = 128;
    h.windowWidth = 256;
    h.minValue = 0;
    h.maxValue = 255;
    return block;
}

} // namespace

// ---------------------------------------------------------------------------
// Block routines

std::int64_t GetImagePixelOffset(const MCImageBlock* block)
{
    // Gives the pixel offset in the block's flat layout of header, then palette. 8 bits always
    // reserves the full 256-entry palette; 16 bits uses 4 bytes per entry, with a negative count
    // taken as 0. An unknown depth or a null block gives 0.
    if (!block)
        return 0;
    switch (block->header.bitsPerPixel) {
    case 8: return kImageHeaderSize + kPalette256Bytes;
    case 16: return kImageHeaderSize + 4 * std::int64_t(std::max(block->header.paletteCount, 0));
    case 24:
    case 32: return kImageHeaderSize;
    default: return 0;
    }
}

// Computed from the header fields, not from the vector sizes. Null or an invalid header gives 0.
std::int64_t GetImageBlockSize(const MCImageBlock* block)
{
    if (!block)
        return 0;
    const MCImageHeader& h = block->header;
    const std::int64_t bytes = PixelBytes(h.width, h.height, h.bitsPerPixel);
    if (bytes < 0)
        return 0;
    return GetImagePixelOffset(block) + bytes;
}

std::uint8_t* GetBlockPixels(MCImageBlock* block)
{
    // An empty pixel vector also gives null, so callers test a single pointer.
    return block && !block->pixels.empty() ? block->pixels.data() : nullptr;
}

const std::uint8_t* GetBlockPixels(const MCImageBlock* block)
{
    return block && !block->pixels.empty() ? block->pixels.data() : nullptr;
}

std::int64_t GetBlockRowBytes(const MCImageBlock* block)
{
    if (!block || block->header.width <= 0)
        return 0;
    // Rows are unpadded, e.g. width 100 at 24 bits gives 300 bytes.
    return std::int64_t(block->header.bitsPerPixel / 8) * block->header.width;
}

// Copies through the block's copy constructor. Only bad_alloc is caught, turning into nullptr.
MCImageBlockPtr CloneImageBlock(const MCImageBlock* block)
{
    if (!block)
        return nullptr;
    try {
        return std::make_unique<MCImageBlock>(*block);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The pixel vector must match the header's size exactly. 8 bits needs exactly 256 palette entries
// whatever paletteCount says, 16 bits needs paletteCount entries (none for grey), and other depths
// need none.
bool IsValidImageBlock(const MCImageBlock* block)
{
    if (!block)
        return false;
    const MCImageHeader& h = block->header;
    const std::int64_t bytes = PixelBytes(h.width, h.height, h.bitsPerPixel);
    if (bytes < 0 || std::int64_t(block->pixels.size()) != bytes)
        return false;
    switch (h.bitsPerPixel) {
    case 8: return block->palette.size() == std::size_t(kPalette256Bytes);
    case 16: return h.paletteCount >= 0 && block->palette.size() == std::size_t(h.paletteCount) * 4;
    default: return block->palette.empty();
    }
}

// At 16 bits only the format code decides. At 8 bits, any entry whose three channels differ marks
// colour, so a grey ramp gives false. Other depths give false.
bool BlockHasColorPalette(const MCImageBlock* block)
{
    if (!block)
        return false;
    const MCImageHeader& h = block->header;
    if (h.bitsPerPixel == 16)
        return IsPaletteFormat(h.formatCode);
    if (h.bitsPerPixel != 8)
        return false;
    const auto& p = block->palette;
    for (std::size_t i = 0; i + 3 < p.size() && i < std::size_t(kPalette256Bytes); i += 4) {
        if (p[i] != p[i + 1] || p[i] != p[i + 2])
            return true;
    }
    return false;
}

bool IsColorImageBlock(const MCImageBlock* block)
{
    if (!block)
        return false;
    if (block->header.bitsPerPixel == 24 || block->header.bitsPerPixel == 32)
        return true;
    return BlockHasColorPalette(block);
}

// Copies the 1024 palette bytes. Returns false without writing when the block is not 8-bit or its
// palette is short.
bool GetPalette256(const MCImageBlock* block, std::uint8_t* out1024)
{
    if (!block || !out1024 || block->header.bitsPerPixel != 8 ||
        block->palette.size() < std::size_t(kPalette256Bytes))
        return false;
    std::memcpy(out1024, block->palette.data(), std::size_t(kPalette256Bytes));
    return true;
}

// Only a 16-bit grey block without palette entries is scanned, read as signed or unsigned by its
// flag. Every other block gets the fixed range 0..255.
void UpdateBlockRange(MCImageBlock* block)
{
    if (!block)
        return;
    MCImageHeader& h = block->header;
    if (h.bitsPerPixel != 16 || IsPaletteFormat(h.formatCode) || h.paletteCount > 0) {
        h.minValue = 0;
        h.maxValue = 255;
        return;
    }
    const std::int64_t count = std::int64_t(block->pixels.size() / 2);
    const Range r = ScanRange16(block->pixels.data(), count, h.isSigned != 0);
    h.minValue = r.min;
    h.maxValue = r.max;
}

namespace {

// An 8-bit grey block has a 256-entry grey ramp palette, a window of 128/256 and a range of
// 0..255.
MCImageBlockPtr AllocGray8(std::int32_t width, std::int32_t height, bool unfilled)
{
    auto block = AllocBlock(8, width, height, 256, unfilled);
    if (!block)
        return nullptr;
    MCImageHeader& h = block->header;
    h.formatCode = kImageFormatGray8;
    h.windowCentre = 128;
    h.windowWidth = 256;
    h.minValue = 0;
    h.maxValue = 255;
    FillGreyRamp(block->palette.Edit(), 256);
    return block;
}

} // namespace

MCImageBlockPtr AllocImageBlock8(std::int32_t width, std::int32_t height)
{
    return AllocGray8(width, height, false);
}

// A 16-bit grey block has no palette. Its range and window keep the header's initial values until
// a caller sets them, for example through UpdateBlockRange.
MCImageBlockPtr AllocImageBlock16(std::int32_t width, std::int32_t height)
{
    auto block = AllocBlock(16, width, height, 0);
    if (block)
        block->header.formatCode = kImageFormatGray16;
    return block;
}

MCImageBlockPtr AllocImageBlock16Unfilled(std::int32_t width, std::int32_t height)
{
    auto block = AllocBlock(16, width, height, 0, true);
    if (block)
        block->header.formatCode = kImageFormatGray16;
    return block;
}

MCImageBlockPtr AllocImageBlock24(std::int32_t width, std::int32_t height)
{
    return AllocColour(24, width, height);
}

MCImageBlockPtr AllocImageBlock32(std::int32_t width, std::int32_t height)
{
    return AllocColour(32, width, height);
}

// ---------------------------------------------------------------------------
// MCImage

// The grey table (16 MiB) is built on its first use, not here: an image made on each loader
// thread would otherwise wait tens of milliseconds for it before the first picture.
MCImage::MCImage() = default;

// If the clone fails, the copy is empty and blockSize_ is 0.
MCImage::MCImage(const MCImage& source)
    : paletteIndex_(source.paletteIndex_)
{
    block_ = CloneImageBlock(source.block_.get());
    blockSize_ = GetImageBlockSize(block_.get());
}

MCImage& MCImage::operator=(const MCImage& source)
{
    if (this != &source) {
        paletteIndex_ = source.paletteIndex_;
        block_ = CloneImageBlock(source.block_.get());
        blockSize_ = GetImageBlockSize(block_.get());
    }
    return *this;
}

// The source loses its block, and its cached size is zeroed to match.
MCImage::MCImage(MCImage&& source) noexcept
    : block_(std::move(source.block_))
    , blockSize_(source.blockSize_)
    , paletteIndex_(source.paletteIndex_)
{
    source.blockSize_ = 0;
}

MCImage& MCImage::operator=(MCImage&& source) noexcept
{
    if (this != &source) {
        block_ = std::move(source.block_);
        blockSize_ = source.blockSize_;
        paletteIndex_ = source.paletteIndex_;
        source.blockSize_ = 0;
    }
    return *this;
}

MCImage::~MCImage() = default;

// A block that fails IsValidImageBlock is dropped, giving an empty image.
MCImage MCImage::FromBlock(MCImageBlockPtr block)
{
    MCImage image;
    if (IsValidImageBlock(block.get()))
        image.AdoptBlock(std::move(block));
    return image;
}

MCImage MCImage::FromPixels(const void* pixels, int bitsPerPixel, std::int32_t width,
                            std::int32_t height, bool isSigned, std::int32_t windowCentre,
                            std::int32_t windowWidth, std::int64_t availableBytes)
{
    // A negative availableBytes skips the length check. Example: 100x100 at 16 bits needs 20000
    // bytes, so availableBytes 19999 gives an empty image. Null pixels give an all-zero image.
    const std::int64_t bytes = PixelBytes(width, height, bitsPerPixel);
    if (bytes < 0 || (pixels && availableBytes >= 0 && availableBytes < bytes))
        return MCImage();
    return FromWrittenPixels(bitsPerPixel, width, height, isSigned, windowCentre, windowWidth,
                             [&](std::uint8_t* out) {
                                 if (pixels)
                                     std::memcpy(out, pixels, std::size_t(bytes));
                                 else
                                     std::memset(out, 0, std::size_t(bytes));
                             });
}

MCImage MCImage::FromPixelWriter(int bitsPerPixel, std::int32_t width, std::int32_t height, bool isSigned,
                                 const std::function<void(std::uint8_t*)>& write)
{
    return FromWrittenPixels(bitsPerPixel, width, height, isSigned, 0, 0, write);
}

// Allocates the block without a zero fill, lets `write` fill all pixels.size() bytes, then sets
// the header. For 16 bits the range is scanned from the written pixels, and a 0/0 window is
// replaced by a default.
MCImage MCImage::FromWrittenPixels(int bitsPerPixel, std::int32_t width, std::int32_t height, bool isSigned,
                                   std::int32_t windowCentre, std::int32_t windowWidth,
                                   const std::function<void(std::uint8_t*)>& write)
{
    MCImage image;
    // The rows are written once, by `write`: no zero fill before.
    MCImageBlockPtr block;
    switch (bitsPerPixel) {
    case 8: block = AllocGray8(width, height, true); break;
    case 16: block = AllocBlock(16, width, height, 0, true); break;
    case 24:
    case 32: block = AllocColour(bitsPerPixel, width, height, true); break;
    default: return image;
    }
    if (!block)
        return image;
    {
        // A large picture's fresh pages are mapped in before the writer fills them.
        const PagesAhead pages(block->pixels.data(), block->pixels.size());
        write(block->pixels.data());
    }
    MCImageHeader& h = block->header;
    h.windowCentre = windowCentre;
    h.windowWidth = windowWidth;
    if (bitsPerPixel == 16) {
        h.formatCode = kImageFormatGray16;
        h.isSigned = isSigned ? 1 : 0;
        const Range r = ScanRange16(block->pixels.data(), std::int64_t(block->pixels.size() / 2), isSigned);
        h.minValue = r.min;
        h.maxValue = r.max;
    }
    // Example: unsigned 16-bit values 0..1000 scan as range 0..1000, so the default window is
    // centre 501 and width 1001. Other depths get 128/256.
    if (windowCentre == 0 && windowWidth == 0) {
        if (bitsPerPixel == 16) {
            DefaultWindow16(h);
        } else {
            h.windowCentre = 128;
            h.windowWidth = 256;
        }
    }
    image.AdoptBlock(std::move(block));
    return image;
}

// With entries, the three tables are interleaved into 4-byte entries with a zero fourth byte, and
// the image is built as a palette image. With none, the result is unsigned 16-bit grey with its
// window taken from the scanned range. Null pixels leave zeros.
MCImage MCImage::FromPixelsWithLut(const void* pixels, std::int32_t width, std::int32_t height,
                                   std::int32_t entryCount, const std::uint8_t* red,
                                   const std::uint8_t* green, const std::uint8_t* blue)
{
    MCImage image;
    if (entryCount < 0 || entryCount > 65536 || (entryCount > 0 && (!red || !green || !blue)))
        return image;
    if (entryCount > 0) {
        std::vector<std::uint8_t> palette;
        try {
            palette.assign(std::size_t(entryCount) * 4, 0);
        } catch (const std::bad_alloc&) {
            return image;
        }
        for (std::int32_t i = 0; i < entryCount; ++i) {
            palette[std::size_t(i) * 4 + 0] = red[i];
            palette[std::size_t(i) * 4 + 1] = green[i];
            palette[std::size_t(i) * 4 + 2] = blue[i];
        }
        return FromPixelsWithPalette(pixels, width, height, MCPalette(std::move(palette)));
    }
    auto block = AllocBlock(16, width, height, 0);
    if (!block)
        return image;
    if (pixels)
        std::memcpy(block->pixels.data(), pixels, block->pixels.size());
    MCImageHeader& h = block->header;
    h.formatCode = kImageFormatGray16;
    const Range r = ScanRange16(block->pixels.data(), std::int64_t(block->pixels.size() / 2), false);
    h.minValue = r.min;
    h.maxValue = r.max;
    DefaultWindow16(h);
    image.AdoptBlock(std::move(block));
    return image;
}

// The pixels are 16-bit palette indices. The palette must be a whole number of 4-byte entries,
// from 1 to 65536 of them, or the result is empty.
MCImage MCImage::FromPixelsWithPalette(const void* pixels, std::int32_t width, std::int32_t height,
                                       MCPalette palette)
{
    MCImage image;
    const std::size_t entries = palette.size() / 4;
    if (entries == 0 || entries > 65536 || palette.size() % 4 != 0)
        return image;
    auto block = AllocBlock(16, width, height, 0);
    if (!block)
        return image;
    if (pixels)
        std::memcpy(block->pixels.data(), pixels, block->pixels.size());
    block->palette = std::move(palette);
    MCImageHeader& h = block->header;
    h.paletteCount = std::int32_t(entries);
    h.formatCode = kImageFormatPalette16;
    h.windowCentre = 128;
    h.windowWidth = 256;
    h.minValue = 0;
    // Both ends are 0, unlike the 0..255 that UpdateBlockRange writes for palette blocks.
    h.maxValue = 0;
    image.AdoptBlock(std::move(block));
    return image;
}

// Converts any supported QImage to a 24-bit block with red, green and blue bytes in that order per
// pixel. A null QImage or a failed allocation gives an empty image.
MCImage MCImage::FromGdiplusBitmap(const QImage& bitmap)
{
    MCImage image;
    if (bitmap.isNull())
        return image;
    auto block = AllocImageBlock24(bitmap.width(), bitmap.height());
    if (!block)
        return image;
    const int w = bitmap.width();
    const int hgt = bitmap.height();
    const QImage::Format format = bitmap.format();
    std::uint8_t* out = block->pixels.data();
    for (int y = 0; y < hgt; ++y) {
        // The source is read row by row through constScanLine because QImage rows may be padded,
        // while the destination row offset is simply y * w * 3.
        const uchar* row = bitmap.constScanLine(y);
        std::uint8_t* d = out + std::int64_t(y) * w * 3;
        switch (format) {
        // Swaps the first and third bytes of each pixel into red, green, blue order.
        case QImage::Format_BGR888: // memory blue, green, red
            for (int x = 0; x < w; ++x) {
                d[3 * x + 0] = row[3 * x + 2];
                d[3 * x + 1] = row[3 * x + 1];
                d[3 * x + 2] = row[3 * x + 0];
            }
            break;
        case QImage::Format_RGB888:
            std::memcpy(d, row, std::size_t(w) * 3);
            break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied: {
            const QRgb* px = reinterpret_cast<const QRgb*>(row);
            for (int x = 0; x < w; ++x) {
                d[3 * x + 0] = static_cast<std::uint8_t>(qRed(px[x]));
                d[3 * x + 1] = static_cast<std::uint8_t>(qGreen(px[x]));
                d[3 * x + 2] = static_cast<std::uint8_t>(qBlue(px[x]));
            }
            break;
        }
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
            // The index itself, as the bitmap's palette is not consulted.
            for (int x = 0; x < w; ++x)
                d[3 * x + 0] = d[3 * x + 1] = d[3 * x + 2] = row[x];
            break;
        default:
            break; // other formats stay black
        }
    }
    image.AdoptBlock(std::move(block));
    return image;
}

std::uint8_t* MCImage::GetPixels()
{
    return GetBlockPixels(block_.get());
}

const std::uint8_t* MCImage::GetPixels() const
{
    return GetBlockPixels(block_.get());
}

std::int64_t MCImage::GetBlockSize() const
{
    return GetImageBlockSize(block_.get());
}

std::int32_t MCImage::GetWidth() const
{
    return block_ ? block_->header.width : 0;
}

std::int32_t MCImage::GetHeight() const
{
    return block_ ? block_->header.height : 0;
}

int MCImage::GetBitsPerPixel() const
{
    return block_ ? block_->header.bitsPerPixel : 0;
}

bool MCImage::HasColorPalette() const
{
    return BlockHasColorPalette(block_.get());
}

MCImageBlockPtr MCImage::CloneBlock() const
{
    return CloneImageBlock(block_.get());
}

void MCImage::AdoptBlock(MCImageBlockPtr block)
{
    block_ = std::move(block);
    blockSize_ = GetImageBlockSize(block_.get());
}

MCImageBlockPtr MCImage::ReleaseBlock()
{
    blockSize_ = 0;
    return std::move(block_);
}

bool MCImage::SwapIn(MCImageBlockPtr result)
{
    if (!result)
        return false;
    AdoptBlock(std::move(result));
    return true;
}

// Returns the new block size, the current size when already 8-bit, or 0. On 0 the old block is
// kept, except for an unknown depth, where nothing is done.
std::int64_t MCImage::ConvertTo8Bit()
{
    if (!block_)
        return 0;
    MCImageBlockPtr result;
    switch (block_->header.bitsPerPixel) {
    case 8: return blockSize_;
    case 16: result = Convert16To8(block_.get()); break;
    case 24:
    case 32: result = ReduceToPalette8(block_.get()); break;
    default: return 0;
    }
    return SwapIn(std::move(result)) ? blockSize_ : 0;
}

// Same return rule as ConvertTo8Bit, with the 16-bit depth left as it is.
std::int64_t MCImage::ConvertTo16Bit()
{
    if (!block_)
        return 0;
    MCImageBlockPtr result;
    switch (block_->header.bitsPerPixel) {
    case 8: result = Convert8To16(block_.get()); break;
    case 16: return blockSize_;
    case 24: result = Convert24To16(block_.get()); break;
    case 32: result = Convert32To16(block_.get()); break;
    default: return 0;
    }
    return SwapIn(std::move(result)) ? blockSize_ : 0;
}

// Same return rule, with the 24-bit depth left as it is.
std::int64_t MCImage::ConvertTo24Bit()
{
    if (!block_)
        return 0;
    MCImageBlockPtr result;
    switch (block_->header.bitsPerPixel) {
    case 8: result = Convert8To24(block_.get()); break;
    case 16: result = Convert16To24(block_.get()); break;
    case 24: return blockSize_;
    case 32: result = Convert32To24(block_.get()); break;
    default: return 0;
    }
    return SwapIn(std::move(result)) ? blockSize_ : 0;
}

// Same return rule, with the 32-bit depth left as it is.
std::int64_t MCImage::ConvertTo32Bit()
{
    if (!block_)
        return 0;
    MCImageBlockPtr result;
    switch (block_->header.bitsPerPixel) {
    case 8: result = Convert8To32(block_.get()); break;
    case 16: result = Convert16To32(block_.get()); break;
    case 24: result = Convert24To32(block_.get()); break;
    case 32: return blockSize_;
    default: return 0;
    }
    return SwapIn(std::move(result)) ? blockSize_ : 0;
}

bool MCImage::SetPalette256(const std::uint8_t* palette)
{
    // The block is this image's alone (a copy of the image duplicates it, and a palette it shares
    // is copied before the write), so an 8-bit one takes the palette where it is rather than in a
    // copy of all its pixels.
    if (palette != nullptr && IsValidImageBlock(block_.get()) && block_->header.bitsPerPixel == 8) {
        std::copy(palette, palette + kPalette256Bytes, block_->palette.Edit().begin());
        return true;
    }
    // A null palette, an invalid block or a non-8-bit block goes through MakePalette256Block. If
    // that returns nothing, the result is false and the image is unchanged.
    return SwapIn(MakePalette256Block(block_.get(), palette));
}

// Method 0 is nearest, 1 bilinear and 2 bicubic. Any other value returns false without touching
// the block.
bool MCImage::Resize(std::int32_t newWidth, std::int32_t newHeight, int method)
{
    switch (method) {
    case 0: return SwapIn(ResizeNearest(block_.get(), newWidth, newHeight));
    case 1: return SwapIn(ResizeBilinear(block_.get(), newWidth, newHeight));
    case 2: return SwapIn(ResizeBicubic(block_.get(), newWidth, newHeight));
    default: return false;
    }
}

// As with every transform below, the block is replaced only when the helper returns one.
bool MCImage::ResizeCanvas(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t fill)
{
    return SwapIn(ResizeCanvasBlock(block_.get(), newWidth, newHeight, fill));
}

bool MCImage::FlipHorizontal()
{
    return SwapIn(FlipHorizontalBlock(block_.get()));
}

bool MCImage::FlipVertical()
{
    return SwapIn(FlipVerticalBlock(block_.get()));
}

bool MCImage::Rotate180()
{
    return SwapIn(Rotate180Block(block_.get()));
}

bool MCImage::Rotate90(int direction)
{
    return SwapIn(Rotate90Block(block_.get(), direction));
}
