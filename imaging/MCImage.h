#pragma once

#include "imaging/MCPalette.h"
#include "imaging/PixelMemory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QImage;

// Image format codes (MCImageHeader::formatCode).
enum MCImageFormat : std::int32_t {
    kImageFormatGray8 = 0,      // 8-bit, grey palette (also the photometric output blocks)
    kImageFormatPalette8 = 1,   // 8-bit indexed colour
    kImageFormatGray16 = 2,     // 16-bit grey, no palette
    kImageFormatPalette16 = 3,  // 16-bit indexed colour, paletteCount entries
    kImageFormatRGB24 = 4,      // 24-bit red, green, blue
    kImageFormatRGB32 = 5,      // 32-bit red, green, blue, fourth byte
};

// Header of an image block. The block is never stored or exchanged byte for byte,
// so this is an ordinary struct; its nominal size is kImageHeaderSize.
struct MCImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t bitsPerPixel = 0;        // 8, 16, 24 or 32
    std::uint8_t isMonochrome1 = 0;       // low values bright
    std::uint8_t isSigned = 0;            // 16-bit two's complement values
    std::int32_t formatCode = 0;          // MCImageFormat
    std::uint8_t planarConfiguration = 0; // 1: colour planes one after another
    std::int64_t pixelBytes = 0;          // informational only
    std::int32_t windowCentre = 0;        // stored pixel units
    std::int32_t windowWidth = 0;
    std::int32_t minValue = 0;            // 16-bit grey range; 0 otherwise
    std::int32_t maxValue = 0;            // 16-bit grey range; 255 otherwise
    std::int32_t paletteCount = 0;        // 8-bit: 256; 16-bit: entries (0 = grey); 24/32: 0
    double aspectRatio = 0.0;             // >1 height stretch, 0..1 width stretch, 0 none
};

constexpr std::int64_t kImageHeaderSize = 50;
constexpr std::int64_t kPalette256Bytes = 1024;
// Largest block we agree to allocate (header + palette + pixels).
constexpr std::int64_t kMaxImageBlockBytes = std::int64_t(1) << 32;

// The image block: header, palette (4 bytes per entry: red, green, blue, 0) and
// the pixel rows, top row first, each exactly width * bitsPerPixel / 8 bytes.
// 8-bit blocks always carry 256 palette entries, 16-bit blocks paletteCount,
// 24- and 32-bit blocks none. 16-bit values are little-endian. A copy of a block shares its
// palette until one of them writes to it.
struct MCImageBlock {
    MCImageHeader header;
    MCPalette palette;
    PixelVector pixels;
};

using MCImageBlockPtr = std::unique_ptr<MCImageBlock>;

class MCImage {
public:
    MCImage();
    MCImage(const MCImage& source);               // duplicates the block
    MCImage& operator=(const MCImage& source);
    MCImage(MCImage&& source) noexcept;
    MCImage& operator=(MCImage&& source) noexcept;
    virtual ~MCImage();

    // Takes ownership of a block (null allowed). An inconsistent block is refused.
    static MCImage FromBlock(MCImageBlockPtr block);
    // Raw rows in the block layout; pixels may be null (zero pixels). When
    // availableBytes >= 0 and fewer than width*height*bpp/8 bytes, the image is empty.
    static MCImage FromPixels(const void* pixels, int bitsPerPixel, std::int32_t width,
                              std::int32_t height, bool isSigned, std::int32_t windowCentre,
                              std::int32_t windowWidth, std::int64_t availableBytes = -1);
    // FromPixels with the window of the pixels' range (8-bit: 128/256), without a copy: `write` is
    // given the new block's pixel rows, not filled before, and must write every byte of them.
    static MCImage FromPixelWriter(int bitsPerPixel, std::int32_t width, std::int32_t height, bool isSigned,
                                   const std::function<void(std::uint8_t*)>& write);
    // 16-bit values indexing entryCount colours from three byte arrays; entryCount 0: 16-bit grey.
    static MCImage FromPixelsWithLut(const void* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t entryCount, const std::uint8_t* red,
                                     const std::uint8_t* green, const std::uint8_t* blue);
    // 16-bit values indexing the colours of palette (4 bytes an entry, at least one entry), which
    // the image shares rather than copies.
    static MCImage FromPixelsWithPalette(const void* pixels, std::int32_t width, std::int32_t height,
                                         MCPalette palette);
    // 24-bit image from a bitmap read in its own pixel format (see ImagingLayer.h).
    static MCImage FromGdiplusBitmap(const QImage& bitmap);

    bool IsEmpty() const { return !block_; }
    std::uint8_t* GetPixels();
    const std::uint8_t* GetPixels() const;
    std::int64_t GetBlockSize() const;
    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;
    int GetBitsPerPixel() const;
    bool HasColorPalette() const;
    MCImageBlockPtr CloneBlock() const;

    MCImageBlock* GetBlock() { return block_.get(); }
    const MCImageBlock* GetBlock() const { return block_.get(); }
    MCImageHeader* GetHeader() { return block_ ? &block_->header : nullptr; }
    const MCImageHeader* GetHeader() const { return block_ ? &block_->header : nullptr; }
    // Swaps in a block (null empties the image); the old block is released.
    void AdoptBlock(MCImageBlockPtr block);
    MCImageBlockPtr ReleaseBlock();

    std::int32_t GetPaletteIndex() const { return paletteIndex_; }
    void SetPaletteIndex(std::int32_t index) { paletteIndex_ = index; }

    // Depth conversions: the new block size, the current size when the depth is
    // already right, 0 on failure (the old block is kept).
    std::int64_t ConvertTo8Bit();
    std::int64_t ConvertTo16Bit();
    std::int64_t ConvertTo24Bit();
    std::int64_t ConvertTo32Bit();
    // Installs 256 palette entries (1024 bytes: red, green, blue, fourth byte) on an
    // 8-bit form of the image. On failure the old image is kept and false returned.
    bool SetPalette256(const std::uint8_t* palette);

    // method 0 nearest, 1 bilinear, 2 cubic B-spline. Failures keep the old image.
    bool Resize(std::int32_t newWidth, std::int32_t newHeight, int method);
    bool ResizeCanvas(std::int32_t newWidth, std::int32_t newHeight, std::uint32_t fill);
    bool FlipHorizontal();
    bool FlipVertical();
    bool Rotate180();
    bool Rotate90(int direction); // 1 clockwise, anything else counter-clockwise

private:
    bool SwapIn(MCImageBlockPtr result);
    static MCImage FromWrittenPixels(int bitsPerPixel, std::int32_t width, std::int32_t height, bool isSigned,
                                     std::int32_t windowCentre, std::int32_t windowWidth,
                                     const std::function<void(std::uint8_t*)>& write);

    MCImageBlockPtr block_;
    std::int64_t blockSize_ = 0;
    std::int32_t paletteIndex_ = 7;
};

// ---- Block routines: all accept null and return 0, null or false. ----
std::int64_t GetImageBlockSize(const MCImageBlock* block);
std::int64_t GetImagePixelOffset(const MCImageBlock* block);
std::uint8_t* GetBlockPixels(MCImageBlock* block);
const std::uint8_t* GetBlockPixels(const MCImageBlock* block);
std::int64_t GetBlockRowBytes(const MCImageBlock* block);
MCImageBlockPtr CloneImageBlock(const MCImageBlock* block);
// True when the depth is 8/16/24/32, the size positive and the palette and pixel
// buffers hold what the header says.
bool IsValidImageBlock(const MCImageBlock* block);
bool IsColorImageBlock(const MCImageBlock* block);
bool BlockHasColorPalette(const MCImageBlock* block);
bool GetPalette256(const MCImageBlock* block, std::uint8_t* out1024);
void UpdateBlockRange(MCImageBlock* block);
MCImageBlockPtr AllocImageBlock8(std::int32_t width, std::int32_t height);
MCImageBlockPtr AllocImageBlock16(std::int32_t width, std::int32_t height);
// A 16-bit block of width * height * 2 pixel bytes that are not filled: the caller writes every
// pixel (no zero-fill pass first).
MCImageBlockPtr AllocImageBlock16Unfilled(std::int32_t width, std::int32_t height);
MCImageBlockPtr AllocImageBlock24(std::int32_t width, std::int32_t height);
MCImageBlockPtr AllocImageBlock32(std::int32_t width, std::int32_t height);

// Window of the 16-bit conversions: low < high always. Width below 1 means the
// block's whole minValue..maxValue range; equal bounds become low..low + 1.
struct WindowBounds {
    std::int64_t low = 0;
    std::int64_t high = 1;
};
WindowBounds GetWindowBounds16(const MCImageHeader& header);
// trunc((v - low) / (high - low) * 255 + 0.5) clamped to 0..255.
std::uint8_t WindowLevel(std::int64_t value, const WindowBounds& bounds);

// ---- Pixel format conversions: new block or null; the input never changes. ----
MCImageBlockPtr Convert8To16(const MCImageBlock* block);
MCImageBlockPtr Convert8To24(const MCImageBlock* block);
MCImageBlockPtr Convert8To32(const MCImageBlock* block);
MCImageBlockPtr Convert16To8(const MCImageBlock* block);
MCImageBlockPtr Convert16To24(const MCImageBlock* block);
MCImageBlockPtr Convert16To32(const MCImageBlock* block);
MCImageBlockPtr Convert24To16(const MCImageBlock* block);
MCImageBlockPtr Convert24To32(const MCImageBlock* block);
MCImageBlockPtr Convert32To16(const MCImageBlock* block);
MCImageBlockPtr Convert32To24(const MCImageBlock* block);
MCImageBlockPtr MakeGrayBlock(const MCImageBlock* block);
MCImageBlockPtr ConvertBlockToGray8(const MCImageBlock* block);
MCImageBlockPtr MakePalette256Block(const MCImageBlock* block, const std::uint8_t* palette);
MCImageBlockPtr ReduceToPalette8(const MCImageBlock* block);
MCImageBlockPtr MakePaletteColorBlock(const MCImageBlock* block);
// The window is taken from image's block when image is given, else from block.
MCImageBlockPtr ConvertToPaletteColor16(const MCImageBlock* block, const MCImage* image = nullptr);

// ---- Resampling, rotation and flips: new block or null. ----
MCImageBlockPtr ResizeNearest(const MCImageBlock* block, std::int32_t newWidth, std::int32_t newHeight);
MCImageBlockPtr ResizeBilinear(const MCImageBlock* block, std::int32_t newWidth, std::int32_t newHeight);
MCImageBlockPtr ResizeBicubic(const MCImageBlock* block, std::int32_t newWidth, std::int32_t newHeight);
MCImageBlockPtr ResizeCanvasBlock(const MCImageBlock* block, std::int32_t newWidth,
                                  std::int32_t newHeight, std::uint32_t fill);
MCImageBlockPtr FlipHorizontalBlock(const MCImageBlock* block);
MCImageBlockPtr FlipVerticalBlock(const MCImageBlock* block);
MCImageBlockPtr Rotate90Block(const MCImageBlock* block, int direction);
MCImageBlockPtr Rotate180Block(const MCImageBlock* block);
// Cubic B-spline kernel.
double BSplineWeight(double t);
