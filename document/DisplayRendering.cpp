/*
 * Turns a frame's pixels into a 32-bit RGB display picture, and builds thumbnails and overlay
 * burns on that picture. ComputeDisplayBounds reduces the header's window to lo/hi bounds, and
 * DisplayBoundsLevel maps a value through them to a 0..255 level. ToGdiplusBitmapInto works out
 * one colour per possible input (byte value, VOI LUT entry, palette entry or value in
 * minimum..maximum), then fills rows through ForRows, which splits large pictures across threads.
 * ToLayerBitmapInto and MakeThumbnailBitmap both end in that path. BurnOverlayPlaneBits paints bit
 * planes onto a finished picture, and CompactThumbnail shrinks an all-grey one to 8 bits.
 */
#include "document/DisplayRendering.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "imaging/LargeImage.h"
#include "imaging/MCImage.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

using Rgb = std::array<std::uint32_t, 256>; // 0xFFRRGGBB per display palette entry

// Indexes past the built-in palettes select custom ones: BuiltInPaletteCount + 2 is (*custom)[2].
// An index matching neither (negative, past the custom table, or with custom null) falls back to
// grayscale.
Rgb DisplayColours(int paletteIndex, const CustomPaletteTable* custom)
{
    Rgb out{};
    const int customIndex = paletteIndex - BuiltInPaletteCount;
    if (paletteIndex >= BuiltInPaletteCount && custom && customIndex >= 0
        && static_cast<std::size_t>(customIndex) < custom->size()) {
        const CustomPalette& c = (*custom)[static_cast<std::size_t>(customIndex)];
        // Custom channels are masked to their low byte before packing, so each colour field only
        // ever gets 0..255.
        for (std::size_t i = 0; i < 256; ++i)
            out[i] = 0xFF000000u | (std::uint32_t(c.red[i] & 0xFF) << 16) | (std::uint32_t(c.green[i] & 0xFF) << 8)
                     | std::uint32_t(c.blue[i] & 0xFF);
        return out;
    }
    const bool builtIn = paletteIndex >= 0 && paletteIndex < BuiltInPaletteCount;
    const DisplayPalette& p = BuiltInPalette(builtIn ? paletteIndex : GrayscalePaletteIndex);
    // Built-in entries take four bytes each: red, green and blue come first.
    for (std::size_t i = 0; i < 256; ++i)
        out[i] = 0xFF000000u | (std::uint32_t(p[4 * i]) << 16) | (std::uint32_t(p[4 * i + 1]) << 8) | p[4 * i + 2];
    return out;
}

// Holds the window level of every byte value, so 8-bit and per-channel rendering cost one lookup
// per channel.
std::array<std::uint8_t, 256> ChannelTable(const DisplayBounds& bounds, bool inverted)
{
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        const int level = DisplayBoundsLevel(v, bounds);
        t[std::size_t(v)] = static_cast<std::uint8_t>(inverted ? 255 - level : level);
    }
    return t;
}

std::int32_t ReadPixel16(const std::uint8_t* p, bool isSigned)
{
    // Low byte first: the bytes 0x18 0xFC read as 64536 unsigned or as -1000 signed.
    const std::uint16_t u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return isSigned ? std::int32_t(static_cast<std::int16_t>(u)) : std::int32_t(u);
}

// Runs rows [0, height) through fn, split over the cores for large pictures.
template <typename Fn>
void ForRows(std::int32_t width, std::int32_t height, Fn fn)
{
    const std::int64_t pixels = std::int64_t(width) * height;
    int workers = 1;
    // Only pictures of at least 2^21 pixels (2048 x 1024, say) are split; smaller ones run on the
    // calling thread alone.
    if (pixels >= (std::int64_t(1) << 21))
        workers = std::clamp(QThread::idealThreadCount(), 1, 16);
    // There are never more workers than rows, so step is at least 1.
    workers = std::min<int>(workers, std::max(1, height));
    if (workers <= 1) {
        fn(0, height);
        return;
    }
    std::vector<std::thread> threads;
    // step is height / workers rounded up: 1000 rows on 8 workers give 125, so seven threads take
    // rows 125..1000 and this thread takes 0..125.
    const std::int32_t step = (height + workers - 1) / workers;
    try {
        // Each thread gets its own copy of fn; the callers' lambdas capture by reference, so all
        // copies write into one picture, each into different rows.
        for (std::int32_t y = step; y < height; y += step)
            threads.emplace_back(fn, y, std::min(height, y + step));
    } catch (const std::system_error&) {
        // Threads that could not start leave their rows to this thread.
    }
    // Threads start in order, so the running ones cover step..covered: if only 3 of 7 started with
    // step 125, this thread also runs 500..1000.
    const std::int32_t covered = std::int32_t(threads.size() + 1) * step;
    fn(0, std::min(height, step));
    if (covered < height)
        fn(covered, height);
    // Joining before return keeps the caller's locals, which fn refers to, alive until every row
    // is done.
    for (std::thread& t : threads)
        t.join();
}

} // namespace

// Centre 40 and width 80 give a = 40 - 40 + 1 = 1 and b = 81, so lo is 1 and hi is 81; the 8-bit
// default (centre 127, width 256) gives exactly 0 and 256.
DisplayBounds ComputeDisplayBounds(const MCImageHeader& header)
{
    const std::int64_t c = header.windowCentre;
    const std::int64_t w = header.windowWidth;
    const std::int64_t mn = header.minValue;
    const std::int64_t mx = header.maxValue;
    // Integer halving drops an odd width's last unit: width 255 spans 254 values.
    const std::int64_t half = w / 2;
    const std::int64_t a = c - half + 1;
    const std::int64_t b = c + half + 1;
    DisplayBounds out;
    out.lo = std::min(a, b);
    // A window lying wholly above the data is pulled down: centre 5000 and width 100 with maximum
    // 1000 start at 999.
    if (out.lo > mx - 1)
        out.lo = mx - 1;
    out.hi = std::max(a, b);
    // Width 0 or 1 makes the bounds equal; widening by one keeps the level formula from dividing
    // by zero.
    if (out.hi == out.lo)
        out.hi = out.lo + 1;
    if (out.hi < mn + 1)
        out.hi = mn + 1;
    // A header whose maximum lies below its minimum could cross the two bounds.
    if (out.hi <= out.lo)
        out.hi = out.lo + 1;
    return out;
}

int DisplayBoundsLevel(std::int64_t value, const DisplayBounds& bounds)
{
    // The default window of 8-bit data (centre 127, width 256) spans 0..256, one value more than
    // 0..255 holds: stretched, every level from 128 up would read one less. It shows each value
    // as itself.
    if (bounds.lo == 0 && bounds.hi == 256)
        return static_cast<int>(std::clamp<std::int64_t>(value, 0, 255));
    // Rounds to the nearest level: with lo 1 and hi 81, value 41 gives 40 / 80 * 255 + 0.5 = 128,
    // value 1 gives 0 and value 81 gives 255.
    const double scaled = double(value - bounds.lo) / double(bounds.hi - bounds.lo) * 255.0 + 0.5;
    if (scaled >= 255.0)
        return 255;
    if (scaled <= 0.0)
        return 0;
    return static_cast<int>(scaled);
}

bool ReadPaddingValue(const CDicomHeader& header, std::int32_t& value)
{
    const CDicomTag* tag = header.FindTag(0x0028, 0x0120);
    // Fewer than two bytes cannot hold the 16-bit value, so the element counts as absent.
    if (tag == nullptr || tag->GetValue() == nullptr || tag->GetLength() < 2)
        return false;
    const std::uint8_t* p = tag->GetValue();
    // Both elements are read in the header's byte order; without a readable Pixel Representation
    // the value is taken as unsigned.
    const std::uint16_t raw = header.IsLittleEndian() ? std::uint16_t(p[0] | (p[1] << 8))
                                                      : std::uint16_t((p[0] << 8) | p[1]);
    bool isSigned = false;
    if (const CDicomTag* rep = header.FindTag(0x0028, 0x0103); rep && rep->GetValue() && rep->GetLength() >= 2) {
        const std::uint8_t* r = rep->GetValue();
        const std::uint16_t representation = header.IsLittleEndian() ? std::uint16_t(r[0] | (r[1] << 8))
                                                                     : std::uint16_t((r[0] << 8) | r[1]);
        isSigned = representation == 1;
    }
    value = isSigned ? std::int32_t(static_cast<std::int16_t>(raw)) : std::int32_t(raw);
    return true;
}

QImage ToGdiplusBitmap(const MCImage& image, const CDicomHeader* header, bool inverted, bool useVoiLut,
                       std::int32_t voiLutIndex, const CustomPaletteTable* customPalettes)
{
    QImage out;
    // A null picture is returned whenever ToGdiplusBitmapInto reports failure.
    if (!ToGdiplusBitmapInto(image, header, inverted, useVoiLut, voiLutIndex, out, customPalettes))
        return {};
    return out;
}

bool ToGdiplusBitmapInto(const MCImage& image, const CDicomHeader* header, bool inverted, bool useVoiLut,
                         std::int32_t voiLutIndex, QImage& out, const CustomPaletteTable* customPalettes)
{
    const MCImageBlock* block = image.GetBlock();
    if (block == nullptr || !IsValidImageBlock(block))
        return false;
    const MCImageHeader& h = block->header;
    const std::int32_t width = h.width;
    const std::int32_t height = h.height;
    // A picture nobody else shares is written over in place: no fresh memory to fault in.
    if (out.width() != width || out.height() != height || out.format() != QImage::Format_RGB32 || !out.isDetached()) {
        out = NewRgb32Image(width, height);
    }
    if (out.isNull())
        return false;
    const std::uint8_t* pixels = block->pixels.data();
    const std::int64_t rowBytes = GetBlockRowBytes(block);
    const DisplayBounds bounds = ComputeDisplayBounds(h);
    // Each output pixel is one 0xFFRRGGBB word of the RGB32 scan line.
    auto rowOut = [&](std::int32_t y) { return reinterpret_cast<std::uint32_t*>(out.scanLine(y)); };

    try {
        switch (h.bitsPerPixel) {
        case 8: {
            // One colour per pixel value, from the image's own palette or the display palette.
            std::array<std::uint32_t, 256> colours{};
            // A colour palette goes through the window one channel at a time and ignores
            // inversion; grey data goes from value to level, is inverted if asked, and then picks
            // its display palette colour.
            if (image.HasColorPalette()) {
                const auto t = ChannelTable(bounds, false);
                for (std::size_t i = 0; i < 256; ++i) {
                    const std::uint8_t* e = block->palette.data() + 4 * i;
                    colours[i] = 0xFF000000u | (std::uint32_t(t[e[0]]) << 16) | (std::uint32_t(t[e[1]]) << 8) | t[e[2]];
                }
            } else {
                const auto t = ChannelTable(bounds, inverted);
                const Rgb pal = DisplayColours(image.GetPaletteIndex(), customPalettes);
                for (std::size_t i = 0; i < 256; ++i)
                    colours[i] = pal[t[i]];
            }
            ForRows(width, height, [&](std::int32_t y0, std::int32_t y1) {
                for (std::int32_t y = y0; y < y1; ++y) {
                    const std::uint8_t* src = pixels + rowBytes * y;
                    std::uint32_t* dst = rowOut(y);
                    for (std::int32_t x = 0; x < width; ++x)
                        dst[x] = colours[src[x]];
                }
            });
            break;
        }
        case 16: {
            const bool isSigned = h.isSigned != 0;
            std::vector<std::int32_t> lut;
            std::int32_t first = 0;
            // The VOI LUT is used only when asked for, with a header, a non-negative index and a
            // non-empty table from GetVoiLut; otherwise the palette or window paths run.
            const bool voi = useVoiLut && header != nullptr && voiLutIndex >= 0
                             && header->GetVoiLut(static_cast<std::size_t>(voiLutIndex), lut, first) && !lut.empty();
            if (voi) {
                const Rgb pal = DisplayColours(image.GetPaletteIndex(), customPalettes);
                // LUT outputs are stretched from their own minimum..maximum to 0..255 whatever
                // their bit depth: with outputs 0..4095, 2048 lands at level 128.
                const auto [minIt, maxIt] = std::minmax_element(lut.begin(), lut.end());
                const std::int64_t lc = *minIt;
                const std::int64_t hc = *maxIt;
                // One colour per LUT entry: the level of its value folded in.
                std::vector<std::uint32_t> colours(lut.size());
                for (std::size_t i = 0; i < lut.size(); ++i) {
                    int level = 0;
                    if (hc == lc) {
                        // A constant LUT cannot be stretched; its one value, clamped to 0..255, is
                        // used as the level.
                        level = static_cast<int>(std::clamp<std::int64_t>(lc, 0, 255));
                    } else {
                        const double s = double(lut[i] - lc) / double(hc - lc) * 255.0 + 0.5;
                        level = std::clamp(static_cast<int>(s), 0, 255);
                    }
                    colours[i] = pal[std::size_t(inverted ? 255 - level : level)];
                }
                const std::int64_t n = static_cast<std::int64_t>(lut.size());
                ForRows(width, height, [&](std::int32_t y0, std::int32_t y1) {
                    for (std::int32_t y = y0; y < y1; ++y) {
                        const std::uint8_t* src = pixels + rowBytes * y;
                        std::uint32_t* dst = rowOut(y);
                        for (std::int32_t x = 0; x < width; ++x) {
                            // first is the stored value of entry 0: with first -1024 and 4096
                            // entries, pixel -2000 uses entry 0 and pixel 3500 uses entry 4095.
                            const std::int64_t i = std::clamp<std::int64_t>(
                                std::int64_t(ReadPixel16(src + 2 * x, isSigned)) - first, 0, n - 1);
                            dst[x] = colours[std::size_t(i)];
                        }
                    }
                });
            } else if (image.HasColorPalette()) {
                const auto t = ChannelTable(bounds, false);
                // The entry count is the smaller of the header's count and what the palette bytes
                // hold.
                const std::int64_t entries = std::min<std::int64_t>(h.paletteCount, std::int64_t(block->palette.size() / 4));
                if (entries <= 0)
                    break;
                std::vector<std::uint32_t> colours(static_cast<std::size_t>(entries));
                for (std::int64_t i = 0; i < entries; ++i) {
                    const std::uint8_t* e = block->palette.data() + 4 * i;
                    colours[std::size_t(i)] = 0xFF000000u | (std::uint32_t(t[e[0]]) << 16) | (std::uint32_t(t[e[1]]) << 8) | t[e[2]];
                }
                ForRows(width, height, [&](std::int32_t y0, std::int32_t y1) {
                    for (std::int32_t y = y0; y < y1; ++y) {
                        const std::uint8_t* src = pixels + rowBytes * y;
                        std::uint32_t* dst = rowOut(y);
                        for (std::int32_t x = 0; x < width; ++x) {
                            // Palette indices are read unsigned whatever isSigned says, and an
                            // index past the last entry shows the last entry's colour.
                            const std::int64_t v = std::min<std::int64_t>(ReadPixel16(src + 2 * x, false), entries - 1);
                            dst[x] = colours[std::size_t(v)];
                        }
                    }
                });
            } else {
                // The table covers minimum..maximum, limited to what the pixels can hold.
                const std::int64_t typeMin = isSigned ? -32768 : 0;
                const std::int64_t typeMax = isSigned ? 32767 : 65535;
                // The header's values are put in order first, then clamped to the pixel type:
                // -2000..5000 stays as it is when signed and becomes 0..5000 when unsigned.
                std::int64_t mn = std::clamp<std::int64_t>(std::min(h.minValue, h.maxValue), typeMin, typeMax);
                std::int64_t mx = std::clamp<std::int64_t>(std::max(h.minValue, h.maxValue), typeMin, typeMax);
                const Rgb pal = DisplayColours(image.GetPaletteIndex(), customPalettes);
                std::int32_t padding = 0;
                // Only a padding value inside the table's range has an entry to blacken.
                const bool padded =
                    header != nullptr && ReadPaddingValue(*header, padding) && padding >= mn && padding <= mx;
                const auto colourOf = [&](std::int64_t v) {
                    // Padding pixels take pal[0], the palette's first colour, in place of their
                    // window level.
                    if (padded && v == padding)
                        return pal[0];
                    const int level = DisplayBoundsLevel(v, bounds);
                    return pal[std::size_t(inverted ? 255 - level : level)];
                };
                // A 64 x 64 thumbnail has 4096 pixels, while the range 0..65535 needs 65536
                // entries, so it takes this path on the calling thread only.
                if (mx - mn + 1 > std::int64_t(width) * height) {
                    // A small picture (a thumbnail) of a wide value range: each pixel's colour is
                    // worked out directly, cheaper than a table larger than the picture.
                    for (std::int32_t y = 0; y < height; ++y) {
                        const std::uint8_t* src = pixels + rowBytes * y;
                        std::uint32_t* dst = rowOut(y);
                        for (std::int32_t x = 0; x < width; ++x)
                            dst[x] = colourOf(std::clamp<std::int64_t>(ReadPixel16(src + 2 * x, isSigned), mn, mx));
                    }
                    break;
                }
                // Entry v - mn holds the colour of value v: with mn -1024, value 0 is entry 1024.
                std::vector<std::uint32_t> colours(static_cast<std::size_t>(mx - mn + 1));
                for (std::int64_t v = mn; v <= mx; ++v)
                    colours[std::size_t(v - mn)] = colourOf(v);
                ForRows(width, height, [&](std::int32_t y0, std::int32_t y1) {
                    for (std::int32_t y = y0; y < y1; ++y) {
                        const std::uint8_t* src = pixels + rowBytes * y;
                        std::uint32_t* dst = rowOut(y);
                        for (std::int32_t x = 0; x < width; ++x) {
                            const std::int64_t v = std::clamp<std::int64_t>(ReadPixel16(src + 2 * x, isSigned), mn, mx);
                            dst[x] = colours[std::size_t(v - mn)];
                        }
                    }
                });
            }
            break;
        }
        case 24:
        case 32: {
            const auto t = ChannelTable(bounds, inverted);
            // Each source pixel is 3 or 4 bytes; only the first three are read, as red, green and
            // blue, each through the same window table.
            const int step = h.bitsPerPixel / 8;
            ForRows(width, height, [&](std::int32_t y0, std::int32_t y1) {
                for (std::int32_t y = y0; y < y1; ++y) {
                    const std::uint8_t* src = pixels + rowBytes * y;
                    std::uint32_t* dst = rowOut(y);
                    for (std::int32_t x = 0; x < width; ++x, src += step)
                        dst[x] = 0xFF000000u | (std::uint32_t(t[src[0]]) << 16) | (std::uint32_t(t[src[1]]) << 8) | t[src[2]];
                }
            });
            break;
        }
        default:
            // Depths other than 8, 16, 24 and 32 give a black picture and still return true.
            out.fill(0xFF000000u);
            break;
        }
    } catch (const std::bad_alloc&) {
        // When any table allocation fails, out is cleared, so a half-drawn picture is not kept.
        out = QImage();
        return false;
    }
    return true;
}

bool ToLayerBitmapInto(const MCImage& image, const CDicomHeader* header, bool inverted, bool useVoiLut,
                       std::int32_t voiLutIndex, QImage& out)
{
    const MCImageBlock* block = image.GetBlock();
    // Only 8-bit colour blocks take the path below; anything else goes to ToGdiplusBitmapInto
    // without custom palettes.
    if (block == nullptr || !IsValidImageBlock(block) || block->header.bitsPerPixel != 8 || !IsColorImageBlock(block))
        return ToGdiplusBitmapInto(image, header, inverted, useVoiLut, voiLutIndex, out);
    // The window a 24-bit copy of the image carries: the colour image's default, not the frame's.
    MCImageHeader colour;
    colour.bitsPerPixel = 24;
    // Centre 128 and width 256 give bounds 1..257, not the 0..256 pass-through, so component 255
    // shows as 253 and component 1 as 0, just as the 24/32-bit case renders a copy with this
    // window.
    colour.windowCentre = 128;
    colour.windowWidth = 256;
    colour.minValue = 0;
    colour.maxValue = 255;
    const auto t = ChannelTable(ComputeDisplayBounds(colour), inverted);
    std::array<std::uint32_t, 256> colours{};
    // Inversion reaches every palette entry here, unlike the 8-bit palette path of
    // ToGdiplusBitmapInto.
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t* e = block->palette.data() + 4 * i;
        colours[i] = 0xFF000000u | (std::uint32_t(t[e[0]]) << 16) | (std::uint32_t(t[e[1]]) << 8) | t[e[2]];
    }
    const std::int32_t width = block->header.width;
    const std::int32_t height = block->header.height;
    if (out.width() != width || out.height() != height || out.format() != QImage::Format_RGB32 || !out.isDetached())
        out = NewRgb32Image(width, height);
    if (out.isNull())
        return false;
    const std::uint8_t* pixels = block->pixels.data();
    const std::int64_t rowBytes = GetBlockRowBytes(block);
    ForRows(width, height, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint8_t* src = pixels + rowBytes * y;
            auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
            for (std::int32_t x = 0; x < width; ++x)
                dst[x] = colours[src[x]];
        }
    });
    return true;
}

void BurnOverlayPlaneBits(QImage& picture, const std::vector<OverlayPlaneBits>& planes, const std::vector<int>* columns,
                          const std::vector<int>* rows)
{
    if (picture.format() != QImage::Format_RGB32 || planes.empty())
        return;
    const int width = picture.width();
    const int height = picture.height();
    // A map shorter than the picture would be read past its end, so the whole burn is skipped.
    if ((columns && columns->size() < std::size_t(width)) || (rows && rows->size() < std::size_t(height)))
        return;
    for (const OverlayPlaneBits& plane : planes) {
        if (plane.bits == nullptr || plane.rows <= 0 || plane.columns <= 0)
            continue;
        // Without maps only the plane's own corner is visited: a 1 x 1 plane costs one pixel.
        const int yEnd = rows ? height : int(std::min<std::int64_t>(height, plane.rows));
        const int xEnd = columns ? width : int(std::min<std::int64_t>(width, plane.columns));
        for (int y = 0; y < yEnd; ++y) {
            const std::int64_t r = rows ? (*rows)[std::size_t(y)] : y;
            // Mapped rows and columns outside the plane are skipped, so a zoomed or panned picture
            // is only painted where the plane lies.
            if (r < 0 || r >= plane.rows)
                continue;
            auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
            for (int x = 0; x < xEnd; ++x) {
                const std::int64_t c = columns ? (*columns)[std::size_t(x)] : x;
                if (c < 0 || c >= plane.columns)
                    continue;
                // Bits run row by row, low bit first: row 2, column 3 of a 10-column plane is bit
                // 23, which is bit 7 of byte 2.
                const std::int64_t k = r * plane.columns + c;
                // Only set bits are painted, and clear bits leave what was drawn before, so later
                // planes win where planes overlap.
                if (plane.bits[k / 8] & (1u << (k % 8)))
                    line[x] = plane.colour;
            }
        }
    }
}

bool MakeThumbnailBitmap(const CDicomHeader* header, const MCImage* image, QImage& bitmap, int side)
{
    side = std::max(1, side);
    bitmap = QImage(side, side, QImage::Format_RGB32);
    if (bitmap.isNull())
        return false;
    // The canvas is blacked first, so every failure below still leaves a black picture.
    bitmap.fill(0xFF000000u);
    if (image == nullptr || image->IsEmpty() || image->GetHeight() <= 0 || image->GetWidth() <= 0)
        return false;
    const std::int32_t w = image->GetWidth();
    const std::int32_t h = image->GetHeight();
    std::int32_t nw = side;
    std::int32_t nh = side;
    if (w != h) {
        // 512 x 256 at side 100 gives r = 2, nh = 50 and nw = 100; a 10000 x 1 image gives nh 0,
        // which is raised to 1.
        const double r = double(w) / double(h);
        if (r > 1.0)
            nh = static_cast<std::int32_t>(side / r + 0.5);
        else
            nw = static_cast<std::int32_t>(r * side + 0.5);
        // A very long image still keeps one row or column.
        nw = std::clamp(nw, 1, side);
        nh = std::clamp(nh, 1, side);
    }
    // Scaled straight from the source (which never changes) and rendered at its own depth through
    // its window: the same picture as a 24-bit copy would give, without converting every value.
    MCImage copy = (w == nw && h == nh) ? MCImage(*image) : MCImage::FromBlock(ResizeNearest(image->GetBlock(), nw, nh));
    if (copy.IsEmpty())
        return false;
    // Built-in palettes render as on the frame; ToGdiplusBitmap gets no custom table, so a custom
    // index renders grey.
    copy.SetPaletteIndex(image->GetPaletteIndex());
    // MONOCHROME1 stores bright as low, so it is inverted; thumbnails never use the VOI LUT.
    const bool inverted = header != nullptr && header->IsMonochrome1();
    const QImage rendered = ToGdiplusBitmap(copy, header, inverted, false, 0);
    if (rendered.isNull())
        return false;
    // Centred on black, as the canvas of a non-square image.
    const int x0 = (side - nw) / 2;
    const int y0 = (side - nh) / 2;
    for (int y = 0; y < nh; ++y)
        std::memcpy(bitmap.scanLine(y0 + y) + 4 * x0, rendered.constScanLine(y), std::size_t(nw) * 4);
    return true;
}

QImage CompactThumbnail(const QImage& picture)
{
    if (picture.format() != QImage::Format_RGB32)
        return picture;
    const int width = picture.width();
    // A single pixel with unequal channels returns the original, so only fully grey pictures are
    // converted.
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qRed(row[x]) != qGreen(row[x]) || qGreen(row[x]) != qBlue(row[x]))
                return picture;
    }
    QImage grey(picture.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return picture;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        std::uint8_t* out = grey.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = std::uint8_t(qGreen(row[x]));
    }
    return grey;
}
