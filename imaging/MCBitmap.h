#pragma once

#include "imaging/DisplayPalettes.h"

#include <cstdint>
#include <span>
#include <vector>

class MCImage;
class QImage;

// A packed device-independent bitmap (see Dib.h) made from an image for
// display, printing and previews, or from a rendered picture.
class MCBitmap
{
public:
    MCBitmap() = default;
    MCBitmap(const MCBitmap&) = default;
    MCBitmap& operator=(const MCBitmap&) = default;
    MCBitmap(MCBitmap&&) noexcept = default;
    MCBitmap& operator=(MCBitmap&&) noexcept = default;
    virtual ~MCBitmap();

    // Through the image's own window, optional inversion and the display
    // palette of its palette index (12 and above: customPalettes). Empty
    // when the image has no usable block or memory fails.
    static MCBitmap FromImage(const MCImage* image, bool inverted,
                              const CustomPaletteTable* customPalettes = nullptr);
    // The same picture as FromImage followed by ConvertTo32Bit, made in one
    // pass through a single lookup table.
    static MCBitmap FromImage32(const MCImage* image, bool inverted,
                                const CustomPaletteTable* customPalettes = nullptr);
    // A 24-bit DIB of a rendered picture (any QImage format).
    static MCBitmap FromGdiplusBitmap(const QImage& bitmap);

    // Replaces the DIB by a 32-bit one; the new size, or 0 and no change.
    std::int32_t ConvertTo32Bit();

    bool IsEmpty() const { return m_dib.empty(); }
    const std::uint8_t* dib() const { return m_dib.empty() ? nullptr : m_dib.data(); }
    std::span<const std::uint8_t> dibBytes() const { return m_dib; }
    std::int32_t dibSize() const { return static_cast<std::int32_t>(m_dib.size()); }
    std::uint8_t flag() const { return m_flag; }

    // Top-down Format_RGB32 copy, for drawing and the clipboard.
    QImage ToQImage() const;

private:
    std::vector<std::uint8_t> m_dib;
    std::uint8_t m_flag = 0;
};

// The display picture of an image as a top-down Format_RGB32 QImage: the
// pixels of MCBitmap::FromImage, written in one pass with one table lookup
// per grey pixel. Null when the image cannot be shown.
QImage RenderDisplayImage(const MCImage& image, bool inverted,
                          const CustomPaletteTable* customPalettes = nullptr);

// RenderDisplayImage into a picture the caller keeps between calls (a level/window drag): the
// same pixels, written into `picture` when it is already a Format_RGB32 picture of the right size
// that nobody else shares (no allocation), into a new one otherwise. The rows are split over
// `threads` threads; 0 means one per core for large pictures and one thread for small ones. False, with a null picture, when the image
// cannot be shown.
bool RenderDisplayImageInto(const MCImage& image, bool inverted, QImage& picture, int threads = 0,
                            const CustomPaletteTable* customPalettes = nullptr);
