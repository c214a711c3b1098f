#pragma once

// The display picture of a frame: its level/window through one lookup table,
// the optional inversion, VOI LUT and padding rule, and the display palette.

#include "imaging/DisplayPalettes.h"

#include <QImage>

#include <cstdint>
#include <vector>

class CDicomHeader;
class MCImage;
struct MCImageHeader;

// Window bounds of the display conversion, lo < hi always.
struct DisplayBounds
{
    std::int64_t lo = 0;
    std::int64_t hi = 1;
};

// From the header's window centre and width, clamped against its minimum and maximum.
DisplayBounds ComputeDisplayBounds(const MCImageHeader& header);

// trunc((v - lo) / (hi - lo) * 255 + 0.5) clamped to 0..255; the bounds 0 and 256 (the default
// window of 8-bit data) give v itself.
int DisplayBoundsLevel(std::int64_t value, const DisplayBounds& bounds);

// The value of Pixel Padding Value (0028,0120) read as Pixel Representation (0028,0103) says:
// signed for 1, unsigned otherwise. False when the element is absent or unreadable.
bool ReadPaddingValue(const CDicomHeader& header, std::int32_t& value);

// The display picture (Format_RGB32, the image's size). header may be null; with it, its
// Pixel Padding Value shows black on 16-bit grey images and its VOI LUT item voiLutIndex is
// used when useVoiLut is set. Null when the image has no usable block or memory runs out.
QImage ToGdiplusBitmap(const MCImage& image, const CDicomHeader* header, bool inverted,
                       bool useVoiLut, std::int32_t voiLutIndex,
                       const CustomPaletteTable* customPalettes = nullptr);

// ToGdiplusBitmap into a picture the caller keeps: reused when it has the image's size and is
// shared with nobody, made anew otherwise. False (and out null) where ToGdiplusBitmap gives null.
bool ToGdiplusBitmapInto(const MCImage& image, const CDicomHeader* header, bool inverted, bool useVoiLut,
                         std::int32_t voiLutIndex, QImage& out, const CustomPaletteTable* customPalettes = nullptr);

// The display picture a frame's layer shows: ToGdiplusBitmapInto, except for 8-bit palette colour,
// which is shown as its 24-bit colours are (through the default window of colour, inverted when
// asked; the frame's own window is not applied), without a 24-bit copy of the image.
bool ToLayerBitmapInto(const MCImage& image, const CDicomHeader* header, bool inverted, bool useVoiLut,
                       std::int32_t voiLutIndex, QImage& out);

// A graphic overlay plane as it is burnt into a display picture: rows x columns bits, row by row,
// least significant bit first, from the picture's top-left corner, in one colour.
struct OverlayPlaneBits
{
    const std::uint8_t* bits = nullptr;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::uint32_t colour = 0; // 0xFFRRGGBB
};

// Burns the planes, in order, into a picture (Format_RGB32) whose column x shows image column
// columns[x] and row y image row rows[y]; null maps: the picture is the image itself.
void BurnOverlayPlaneBits(QImage& picture, const std::vector<OverlayPlaneBits>& planes,
                          const std::vector<int>* columns = nullptr, const std::vector<int>* rows = nullptr);

// A side x side preview (Format_RGB32): the image scaled to fit (nearest neighbour), centred on
// black, rendered through its own window (MONOCHROME1 inverted). Every side keeps at least one
// pixel. A black picture and false when the image cannot be shown.
bool MakeThumbnailBitmap(const CDicomHeader* header, const MCImage* image, QImage& bitmap, int side);
// The picture to keep for a thumbnail list: 8-bit grey (a quarter of the memory) when every
// pixel of an RGB32 picture is grey, which shows the same; otherwise the picture itself.
QImage CompactThumbnail(const QImage& picture);
