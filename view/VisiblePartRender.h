#pragma once

// The picture of a tile rendered straight from the frame's image, for the pixels the tile shows
// and nothing more: while level and window are dragged, every move costs as many pixels as the
// screen holds, not as many as the image. The result equals the full display picture drawn into
// the tile (same rules: window, palette, inversion, VOI LUT, padding), without overlay planes.

#include "view/MCViewTile.h"

#include <QImage>
#include <QRect>

#include <cstdint>

class CDicomHeader;
class MCImage;

struct MCVisiblePartSource
{
    const MCImage* image = nullptr;
    const CDicomHeader* header = nullptr; // may be null
    bool inverted = false;
    bool useVoiLut = false;
    std::int32_t voiLutIndex = 0;
};

// Draws the tile's visible part of the image into target (Format_RGB32), within clip; false when
// nothing could be rendered.
bool DrawVisiblePart(QImage& target, const MCVisiblePartSource& source, const MCViewTile& tile, const QRect& clip);
