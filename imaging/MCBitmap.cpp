/*
 * Turns an MCImage's pixels into what the viewer draws: a bottom-up DIB (8-, 24- or 32-bit) or a
 * Format_RGB32 QImage. Prepare reads the image block once into a Prepared record holding the kind
 * (by bits per pixel), the display window and the level and colour tables, and every path converts
 * from that record. FromImage writes DIB rows byte by byte, while FromImage32 and the
 * RenderDisplayImage pair fold the tables into one 32-bit table (BuildLut32) and write packed
 * pixels with Render32Rows. When the header's aspect ratio changes the size, each path goes
 * through FromImage and ResampleDib instead. RenderDisplayImageInto reuses the caller's picture
 * when it can and may split its rows over threads.
 */
#include "imaging/MCBitmap.h"

#include "imaging/Dib.h"
#include "imaging/DisplayWindow.h"
#include "imaging/LargeImage.h"
#include "imaging/MCImage.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Colour-table entries packed as they lie in a DIB: blue, green, red, fourth byte.
using ColourTable = std::array<std::uint32_t, 256>;

// Blue sits in the lowest byte, so the word stored little-endian lies as blue, green, red, fourth,
// the order a DIB colour table and a Format_RGB32 pixel both use.
constexpr std::uint32_t Pack(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t x)
{
    return b | (g << 8) | (r << 16) | (x << 24);
}

// Writes the lowest byte first whatever the host's byte order, so a colour-table entry lies in the
// DIB as Pack laid it out.
void StoreU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Chosen in Prepare from the bits per pixel; for 16 bits, by whether the image has a colour
// palette.
enum class Kind { Indexed8, Gray16, Palette16, Rgb24, Rgb32 };

// Everything the display conversion of one image needs besides its pixels.
struct Prepared
{
    Kind kind = Kind::Indexed8;
    const MCImageBlock* block = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool isSigned = false;
    // From ComputeDisplayWindow; for Gray16 its rangeMin and rangeMax both clamp each value and
    // set where the index table starts.
    DisplayWindow window;
    // Indexed8: level of each pixel byte; Gray16: level of each value of the range.
    std::vector<std::uint8_t> index;
    // Colour table of the 8-bit DIB (Indexed8, Gray16).
    ColourTable colours{};
    // Per-channel levels (Palette16, Rgb24, Rgb32).
    std::array<std::uint8_t, 256> channel{};
    // Palette16: the entries, red, green, blue, 0 each.
    const std::uint8_t* palette = nullptr;
    // The header's count cut to the entries the palette bytes hold (four bytes each), never below
    // 0.
    std::int64_t paletteEntries = 0;
};

// A negative index leaves the table as it is. A built-in palette's entries are read as red, green,
// blue and repacked blue-lowest with a zero fourth byte. An index past the built-ins names a
// custom record, and one past the custom table (or with no table) also leaves the table unchanged.
void ApplyDisplayPalette(ColourTable& table, int paletteIndex, const CustomPaletteTable* custom)
{
    if (paletteIndex < 0)
        return;
    if (paletteIndex < BuiltInPaletteCount) {
        const DisplayPalette& p = BuiltInPalette(paletteIndex);
        for (std::size_t i = 0; i < 256; ++i)
            table[i] = Pack(p[4 * i + 2], p[4 * i + 1], p[4 * i], 0);
        return;
    }
    // With BuiltInPaletteCount built-ins, index BuiltInPaletteCount is custom record 0.
    const std::size_t record = static_cast<std::size_t>(paletteIndex - BuiltInPaletteCount);
    if (custom && record < custom->size()) {
        const CustomPalette& c = (*custom)[record];
        for (std::size_t i = 0; i < 256; ++i)
            table[i] = Pack(c.blue[i] & 0xFF, c.green[i] & 0xFF, c.red[i] & 0xFF, 0);
    }
}

// False for a null or invalid block, an empty size, a depth other than 8, 16, 24 or 32, an 8-bit
// block whose palette has fewer than 1024 bytes, or a failed allocation; out may then be partly
// filled, and the callers give up without using it.
bool Prepare(const MCImage* image, bool inverted, const CustomPaletteTable* custom, Prepared& out)
{
    if (!image)
        return false;
    const MCImageBlock* block = image->GetBlock();
    if (!block || !IsValidImageBlock(block))
        return false;
    const MCImageHeader& h = block->header;
    if (h.width <= 0 || h.height <= 0)
        return false;
    out.block = block;
    out.width = h.width;
    out.height = h.height;
    out.isSigned = h.isSigned != 0;
    out.window = ComputeDisplayWindow(h);

    try {
        switch (h.bitsPerPixel) {
        case 8: {
            out.kind = Kind::Indexed8;
            if (block->palette.size() < 1024)
                return false;
            out.index.resize(256);
            // A colour 8-bit image maps each byte to itself, so its palette alone gives the
            // colour; a grey one goes through the window's level table, inverted when asked.
            if (IsColorImageBlock(block)) {
                for (int i = 0; i < 256; ++i)
                    out.index[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
            } else {
                const auto levels = BuildLevelTable256(out.window, inverted);
                std::copy(levels.begin(), levels.end(), out.index.begin());
            }
            const std::uint8_t* p = block->palette.data();
            for (std::size_t i = 0; i < 256; ++i)
                out.colours[i] = Pack(p[4 * i + 2], p[4 * i + 1], p[4 * i], p[4 * i + 3]);
            ApplyDisplayPalette(out.colours, image->GetPaletteIndex(), custom);
            return true;
        }
        case 16:
            if (image->HasColorPalette()) {
                out.kind = Kind::Palette16;
                // This table is never inverted: the palette entries' red, green and blue go
                // through the window as they are.
                out.channel = BuildLevelTable256(out.window, false);
                out.palette = block->palette.data();
                out.paletteEntries = std::min<std::int64_t>(
                    h.paletteCount, static_cast<std::int64_t>(block->palette.size() / 4));
                if (out.paletteEntries < 0)
                    out.paletteEntries = 0;
                return true;
            } else {
                out.kind = Kind::Gray16;
                // One level per value of the window's range: a range of -1024 to 3071 gives 4096
                // entries, and the renderers clamp each pixel into the range before indexing.
                const std::int64_t n = out.window.rangeMax - out.window.rangeMin + 1;
                out.index.resize(static_cast<std::size_t>(n));
                for (std::int64_t i = 0; i < n; ++i)
                    out.index[static_cast<std::size_t>(i)] =
                        DisplayLevel(out.window.rangeMin + i, out.window, inverted);
                // A grey ramp in which level i is colour i, unless a display palette replaces it.
                for (std::uint32_t i = 0; i < 256; ++i)
                    out.colours[i] = Pack(i, i, i, 0);
                ApplyDisplayPalette(out.colours, image->GetPaletteIndex(), custom);
                return true;
            }
        case 24:
        case 32:
            out.kind = h.bitsPerPixel == 24 ? Kind::Rgb24 : Kind::Rgb32;
            // Red, green and blue each go through the same 256-entry level table.
            out.channel = BuildLevelTable256(out.window, inverted);
            return true;
        default:
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A little-endian 16-bit pixel value.
inline std::uint16_t Load16(const std::uint8_t* p)
{
    // On a little-endian host the two bytes already are the value; elsewhere it is assembled low
    // byte first.
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
}

inline std::int64_t ReadValue16(const std::uint8_t* p, bool isSigned)
{
    const std::uint16_t u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    // A signed value is read as two's complement: bytes FF FF give -1.
    return isSigned ? static_cast<std::int64_t>(static_cast<std::int16_t>(u)) : static_cast<std::int64_t>(u);
}

// Colour of a 16-bit palette pixel as the 24-bit DIB holds it.
std::uint32_t PaletteColour(const Prepared& pr, std::int64_t v)
{
    // Values out of range take the nearest entry (300 with 256 entries reads entry 255, -5 reads
    // entry 0); with no entries every pixel is black. The entry's red, green and blue go through
    // the channel table.
    if (pr.paletteEntries <= 0)
        return 0;
    v = std::clamp<std::int64_t>(v, 0, pr.paletteEntries - 1);
    const std::uint8_t* e = pr.palette + 4 * v;
    return Pack(pr.channel[e[2]], pr.channel[e[1]], pr.channel[e[0]], 0);
}

// Rounds size times (or divided by) the ratio to the nearest whole number, halves up: ratio 1.5 on
// height 200 gives 300. It is -1 when the result is below 1, not a number, or past int32's range.
std::int64_t Aspect(double ratio, std::int64_t size, bool multiply)
{
    const double v = multiply ? std::trunc(static_cast<double>(size) * ratio + 0.5)
                              : std::trunc(static_cast<double>(size) / ratio + 0.5);
    if (!(v >= 1.0) || v > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return -1;
    return static_cast<std::int64_t>(v);
}

// Width and height after the aspect-ratio stretch; false when the ratio
// leaves the size unchanged. newWidth < 0 reports a size we cannot make.
bool AspectSize(const MCImageHeader& h, std::int64_t& newWidth, std::int64_t& newHeight)
{
    const double r = h.aspectRatio;
    newWidth = h.width;
    newHeight = h.height;
    // A ratio above 1 stretches the height; a ratio in (0, 1] divides the width by it, so 0.5 on
    // width 300 gives 600. Zero, a negative ratio or NaN fall to the else and leave the size
    // alone, and ratio 1 leaves it unchanged.
    if (r > 1.0)
        newHeight = Aspect(r, h.height, true);
    else if (r > 0.0 && r <= 1.0)
        newWidth = Aspect(r, h.width, false);
    else
        return false;
    // True with newWidth -1, so FromImage returns an empty bitmap rather than an unstretched one.
    if (newWidth < 0 || newHeight < 0) {
        newWidth = -1;
        return true;
    }
    return newWidth != h.width || newHeight != h.height;
}

// The 32-bit colour of every value a pixel can take (Indexed8: each byte; Gray16: each value of
// the window's range; Palette16: each entry), alpha OR-ed in. Empty for the RGB kinds.
std::vector<std::uint32_t> BuildLut32(const Prepared& pr, std::uint32_t alpha)
{
    std::vector<std::uint32_t> lut;
    switch (pr.kind) {
    case Kind::Indexed8:
        lut.resize(256);
        // Folding the level index into the colours here leaves the renderer one look-up per pixel
        // instead of two.
        for (std::size_t i = 0; i < 256; ++i)
            lut[i] = pr.colours[pr.index[i]] | alpha;
        break;
    case Kind::Gray16:
        lut.resize(pr.index.size());
        for (std::size_t i = 0; i < lut.size(); ++i)
            lut[i] = pr.colours[pr.index[i]] | alpha;
        break;
    case Kind::Palette16: {
        // At least one entry, so Render32Rows' n - 1 is never negative; with no palette entries
        // that entry is black with alpha OR-ed in.
        const std::int64_t n = std::max<std::int64_t>(pr.paletteEntries, 1);
        lut.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            lut[static_cast<std::size_t>(i)] = PaletteColour(pr, i) | alpha;
        break;
    }
    case Kind::Rgb24:
    case Kind::Rgb32:
        break;
    }
    return lut;
}

// Writes rows [y0, y1) of the display picture as packed 32-bit pixels. rowOf(y) gives the
// destination of image row y; lut is BuildLut32's table; alpha is OR-ed into every pixel.
template <typename RowOf>
void Render32Rows(const Prepared& pr, const std::vector<std::uint32_t>& lut, RowOf rowOf, std::uint32_t alpha,
                  std::int32_t y0, std::int32_t y1)
{
    // Source rows are packed without padding: row y starts at y * width * bytes per pixel.
    const std::uint8_t* src = GetBlockPixels(pr.block);
    const std::int64_t w = pr.width;
    const std::uint32_t* table = lut.data();
    switch (pr.kind) {
    case Kind::Indexed8:
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint8_t* s = src + y * w;
            std::uint32_t* d = rowOf(y);
            for (std::int64_t x = 0; x < w; ++x)
                d[x] = table[s[x]];
        }
        break;
    case Kind::Gray16: {
        // Range limited to 16-bit values, so 32-bit arithmetic is exact.
        const std::int32_t lo = static_cast<std::int32_t>(pr.window.rangeMin);
        const std::int32_t hi = static_cast<std::int32_t>(pr.window.rangeMax);
        // Four pixels per step: the look-ups do not wait on one another.
        auto row = [&](const std::uint8_t* s, std::uint32_t* d, auto value) {
            const std::uint32_t* shifted = table - lo;
            // Each value is clamped into the window's range before the look-up, so values beyond
            // it take the levels of its ends.
            auto at = [&](std::int64_t x) { return shifted[std::min(std::max(value(s + 2 * x), lo), hi)]; };
            std::int64_t x = 0;
            for (; x + 4 <= w; x += 4) {
                const std::uint32_t a = at(x), b = at(x + 1), c = at(x + 2), e = at(x + 3);
                d[x] = a;
                d[x + 1] = b;
                d[x + 2] = c;
                d[x + 3] = e;
            }
            for (; x < w; ++x)
                d[x] = at(x);
        };
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint8_t* s = src + y * w * 2;
            std::uint32_t* d = rowOf(y);
            if (pr.isSigned)
                row(s, d, [](const std::uint8_t* p) { return std::int32_t(static_cast<std::int16_t>(Load16(p))); });
            else
                row(s, d, [](const std::uint8_t* p) { return std::int32_t(Load16(p)); });
        }
        break;
    }
    case Kind::Palette16: {
        const std::int64_t n = static_cast<std::int64_t>(lut.size());
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint8_t* s = src + y * w * 2;
            std::uint32_t* d = rowOf(y);
            for (std::int64_t x = 0; x < w; ++x) {
                // The value is read unsigned, so it is never negative; values past the last entry
                // take the last one.
                const std::int64_t v = std::min<std::int64_t>(s[2 * x] | (s[2 * x + 1] << 8), n - 1);
                d[x] = table[static_cast<std::size_t>(v)];
            }
        }
        break;
    }
    case Kind::Rgb24:
    case Kind::Rgb32: {
        const int step = pr.kind == Kind::Rgb24 ? 3 : 4;
        const auto& t = pr.channel;
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint8_t* s = src + y * w * step;
            std::uint32_t* d = rowOf(y);
            for (std::int64_t x = 0; x < w; ++x, s += step) {
                const std::uint32_t fourth = step == 4 ? s[3] : 0;
                // Source pixels lie red, green, blue (and a fourth byte for 32 bits); each channel
                // goes through the level table and is repacked blue-lowest, the fourth byte on top
                // before alpha is OR-ed over it.
                d[x] = Pack(t[s[2]], t[s[1]], t[s[0]], fourth) | alpha;
            }
        }
        break;
    }
    }
}

// Writes the whole display picture (see Render32Rows).
template <typename RowOf>
void Render32(const Prepared& pr, RowOf rowOf, std::uint32_t alpha)
{
    Render32Rows(pr, BuildLut32(pr, alpha), rowOf, alpha, 0, pr.height);
}

// Pictures from this many pixels on are split over the cores by rows; below it a thread costs
// more than it saves.
constexpr std::int64_t kParallelPixels = 1 << 20;

} // namespace

MCBitmap::~MCBitmap() = default;

// The DIB's depth follows the kind: 8-bit with a colour table for Indexed8 and Gray16, 24-bit for
// Palette16 and Rgb24, 32-bit for Rgb32. Any failure gives an empty bitmap.
MCBitmap MCBitmap::FromImage(const MCImage* image, bool inverted, const CustomPaletteTable* customPalettes)
{
    MCBitmap bitmap;
    Prepared pr;
    if (!Prepare(image, inverted, customPalettes, pr))
        return bitmap;

    std::vector<std::uint8_t> dib;
    switch (pr.kind) {
    case Kind::Indexed8:
    case Kind::Gray16: dib = AllocDib8(pr.width, pr.height); break;
    case Kind::Palette16:
    case Kind::Rgb24: dib = AllocDib24(pr.width, pr.height); break;
    case Kind::Rgb32: dib = AllocDib32(pr.width, pr.height); break;
    }
    if (dib.empty())
        return bitmap;
    const DibLayout layout = *ParseDib(dib);
    std::uint8_t* bits = dib.data() + layout.bitsOffset;
    const std::uint8_t* src = GetBlockPixels(pr.block);
    const std::int64_t w = pr.width;
    // DIB rows run bottom-up: image row 0 is the last row of the bits, and rows lie stride bytes
    // apart.
    auto dibRow = [&](std::int32_t y) { return bits + (pr.height - 1 - y) * layout.stride; };

    switch (pr.kind) {
    case Kind::Indexed8:
    case Kind::Gray16: {
        // All 256 colour-table entries are written; the pixel bytes then hold levels, which this
        // table turns into colours.
        for (std::size_t i = 0; i < 256; ++i)
            StoreU32(dib.data() + layout.colourTableOffset + 4 * i, pr.colours[i]);
        for (std::int32_t y = 0; y < pr.height; ++y) {
            std::uint8_t* d = dibRow(y);
            if (pr.kind == Kind::Indexed8) {
                const std::uint8_t* s = src + y * w;
                for (std::int64_t x = 0; x < w; ++x)
                    d[x] = pr.index[s[x]];
            } else {
                const std::uint8_t* s = src + y * w * 2;
                for (std::int64_t x = 0; x < w; ++x) {
                    // Clamping keeps the index inside pr.index: with a range of 0 to 4095, the
                    // value 5000 takes entry 4095.
                    const std::int64_t v = std::clamp(ReadValue16(s + 2 * x, pr.isSigned), pr.window.rangeMin,
                                                      pr.window.rangeMax);
                    d[x] = pr.index[static_cast<std::size_t>(v - pr.window.rangeMin)];
                }
            }
        }
        break;
    }
    case Kind::Palette16:
        for (std::int32_t y = 0; y < pr.height; ++y) {
            const std::uint8_t* s = src + y * w * 2;
            std::uint8_t* d = dibRow(y);
            for (std::int64_t x = 0; x < w; ++x) {
                // A 24-bit DIB pixel lies blue, green, red, which are Pack's three low bytes.
                const std::uint32_t c = PaletteColour(pr, ReadValue16(s + 2 * x, false));
                d[3 * x] = static_cast<std::uint8_t>(c);
                d[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                d[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
            }
        }
        break;
    case Kind::Rgb24:
    case Kind::Rgb32: {
        const int step = pr.kind == Kind::Rgb24 ? 3 : 4;
        for (std::int32_t y = 0; y < pr.height; ++y) {
            const std::uint8_t* s = src + y * w * step;
            std::uint8_t* d = dibRow(y);
            for (std::int64_t x = 0; x < w; ++x, s += step, d += step) {
                // Source red, green, blue become DIB blue, green, red; the 32-bit source's fourth
                // byte is copied unmapped.
                d[0] = pr.channel[s[2]];
                d[1] = pr.channel[s[1]];
                d[2] = pr.channel[s[0]];
                if (step == 4)
                    d[3] = s[3];
            }
        }
        break;
    }
    }

    std::int64_t newWidth = 0;
    std::int64_t newHeight = 0;
    // The stretch is applied to the finished DIB by ResampleDib; a size that cannot be made, or a
    // failed resample, gives an empty bitmap.
    if (AspectSize(pr.block->header, newWidth, newHeight)) {
        if (newWidth < 0)
            return bitmap;
        dib = ResampleDib(dib, static_cast<std::int32_t>(newWidth), static_cast<std::int32_t>(newHeight));
        if (dib.empty())
            return bitmap;
    }
    bitmap.m_dib = std::move(dib);
    return bitmap;
}

// Writes packed 32-bit pixels straight into a 32-bit DIB; a stretched image goes through FromImage
// and ConvertTo32Bit instead, so its pixels come from the DIB route.
MCBitmap MCBitmap::FromImage32(const MCImage* image, bool inverted, const CustomPaletteTable* customPalettes)
{
    MCBitmap bitmap;
    Prepared pr;
    if (!Prepare(image, inverted, customPalettes, pr))
        return bitmap;
    std::int64_t newWidth = 0;
    std::int64_t newHeight = 0;
    if (AspectSize(pr.block->header, newWidth, newHeight)) {
        bitmap = FromImage(image, inverted, customPalettes);
        bitmap.ConvertTo32Bit();
        return bitmap;
    }
    std::vector<std::uint8_t> dib = AllocDib32(pr.width, pr.height);
    if (dib.empty())
        return bitmap;
    // The pixels are taken to start right after the info header, with no colour table before them.
    std::uint8_t* bits = dib.data() + kDibInfoHeaderSize;
    const std::int64_t stride = 4 * std::int64_t(pr.width);
    try {
        // Alpha 0 ORs nothing in, so each pixel's top byte is whatever its colour entry or source
        // pixel carried.
        Render32(pr, [&](std::int32_t y) {
            return reinterpret_cast<std::uint32_t*>(bits + (pr.height - 1 - y) * stride);
        }, 0);
    } catch (const std::bad_alloc&) {
        return bitmap;
    }
    bitmap.m_dib = std::move(dib);
    return bitmap;
}

// Copies any QImage into a bottom-up 24-bit DIB, converted to BGR888 first unless it already is;
// only width * 3 bytes of each row are copied, so the row padding stays as AllocDib24 made it.
MCBitmap MCBitmap::FromGdiplusBitmap(const QImage& picture)
{
    MCBitmap bitmap;
    if (picture.isNull())
        return bitmap;
    const QImage bgr = picture.format() == QImage::Format_BGR888 ? picture
                                                                 : picture.convertToFormat(QImage::Format_BGR888);
    if (bgr.isNull())
        return bitmap;
    std::vector<std::uint8_t> dib = AllocDib24(bgr.width(), bgr.height());
    if (dib.empty())
        return bitmap;
    const std::int64_t stride = DibStrideFor(bgr.width(), 24);
    std::uint8_t* bits = dib.data() + kDibInfoHeaderSize;
    const std::size_t rowBytes = static_cast<std::size_t>(bgr.width()) * 3;
    for (int i = 0; i < bgr.height(); ++i)
        std::memcpy(bits + (bgr.height() - 1 - i) * stride, bgr.constScanLine(i), rowBytes);
    bitmap.m_dib = std::move(dib);
    return bitmap;
}

// Returns the new DIB's size, or 0 with the DIB left as it was when it is empty or the conversion
// fails.
std::int32_t MCBitmap::ConvertTo32Bit()
{
    if (m_dib.empty())
        return 0;
    std::vector<std::uint8_t> converted = DibTo32Bit(m_dib);
    if (converted.empty())
        return 0;
    m_dib = std::move(converted);
    return dibSize();
}

QImage MCBitmap::ToQImage() const
{
    return DibToQImage(m_dib);
}

// An opaque Format_RGB32 picture (top byte 0xFF on every pixel); a stretched image takes the DIB
// route through FromImage and DibToQImage.
QImage RenderDisplayImage(const MCImage& image, bool inverted, const CustomPaletteTable* customPalettes)
{
    Prepared pr;
    if (!Prepare(&image, inverted, customPalettes, pr))
        return {};
    std::int64_t newWidth = 0;
    std::int64_t newHeight = 0;
    if (AspectSize(pr.block->header, newWidth, newHeight))
        return MCBitmap::FromImage(&image, inverted, customPalettes).ToQImage();
    // Fresh memory for a big picture comes on large pages: small pages faulted in one by one cost
    // more than drawing the pixels.
    QImage out = NewRgb32Image(pr.width, pr.height);
    if (out.isNull())
        return {};
    try {
        Render32(pr, [&](std::int32_t y) { return reinterpret_cast<std::uint32_t*>(out.scanLine(y)); },
                 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

bool RenderDisplayImageInto(const MCImage& image, bool inverted, QImage& picture, int threads,
                            const CustomPaletteTable* customPalettes)
{
    Prepared pr;
    if (!Prepare(&image, inverted, customPalettes, pr)) {
        picture = QImage();
        return false;
    }
    std::int64_t newWidth = 0;
    std::int64_t newHeight = 0;
    if (AspectSize(pr.block->header, newWidth, newHeight)) {
        // Resampled pictures take the general path.
        picture = RenderDisplayImage(image, inverted, customPalettes);
        return !picture.isNull();
    }
    // Reused when it is ours alone and of the right form; a picture shared with someone else is
    // replaced rather than copied.
    if (picture.width() != pr.width || picture.height() != pr.height || picture.format() != QImage::Format_RGB32
        || !picture.isDetached()) {
        // When the allocation fails the caller's picture is left null and false is returned.
        picture = NewRgb32Image(pr.width, pr.height);
        if (picture.isNull())
            return false;
    }
    const std::uint32_t alpha = 0xFF000000u;
    // The picture is detached here, so bits() writes into its own memory without a copy.
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    // Rows are addressed top-down by the picture's own stride, unlike the bottom-up DIB paths.
    auto rowOf = [bits, stride](std::int32_t y) { return reinterpret_cast<std::uint32_t*>(bits + y * stride); };
    try {
        const std::vector<std::uint32_t> lut = BuildLut32(pr, alpha);
        // A positive threads asks for that many parts; zero or below gives one part below
        // kParallelPixels pixels and one per hardware thread above it. There are never more parts
        // than rows.
        std::int64_t parts = threads;
        if (threads <= 0)
            parts = std::int64_t(pr.width) * pr.height < kParallelPixels
                ? 1
                : std::int64_t(std::max(1u, std::thread::hardware_concurrency()));
        parts = std::min<std::int64_t>(parts, pr.height);
        if (parts <= 1) {
            Render32Rows(pr, lut, rowOf, alpha, 0, pr.height);
            return true;
        }
        std::vector<std::thread> workers;
        workers.reserve(std::size_t(parts - 1));
        // Bands come from integer division: 1000 rows in 3 parts are rows 0 to 333, 333 to 666 and
        // 666 to 1000.
        auto rowsOf = [&](std::int64_t k) { return std::int32_t(pr.height * k / parts); };
        try {
            // Workers take bands 1 onward while this thread takes band 0; if a thread cannot
            // start, this thread renders every band from the first unstarted one on.
            for (std::int64_t k = 1; k < parts; ++k)
                workers.emplace_back([&, k] { Render32Rows(pr, lut, rowOf, alpha, rowsOf(k), rowsOf(k + 1)); });
        } catch (const std::system_error&) {
            // No more threads: this one renders what is left.
            for (std::int64_t k = std::int64_t(workers.size()) + 1; k < parts; ++k)
                Render32Rows(pr, lut, rowOf, alpha, rowsOf(k), rowsOf(k + 1));
        }
        // Bands cover disjoint rows, so no two threads write the same pixel; the table and
        // Prepared are only read.
        Render32Rows(pr, lut, rowOf, alpha, 0, rowsOf(1));
        for (std::thread& worker : workers)
            worker.join();
    } catch (const std::bad_alloc&) {
        // On a failed allocation the caller's picture is dropped to null.
        picture = QImage();
        return false;
    }
    return true;
}
