#pragma once

// The picture of a tile rendered straight from the frame's image, for the pixels the tile shows
// and nothing more: while level and window are dragged, every move costs as many pixels as the
// screen holds, not as many as the image. The result equals the layer's full display picture drawn
// into the tile (same rules: window, palette, inversion, VOI LUT, padding, 8-bit palette colour),
// with the overlay planes the source names burnt in.

#include "document/DisplayRendering.h"
#include "imaging/MCImage.h"
#include "view/MCViewTile.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

class CDicomHeader;

struct MCVisiblePartSource
{
    const MCImage* image = nullptr;
    const CDicomHeader* header = nullptr; // may be null
    bool inverted = false;
    bool useVoiLut = false;
    std::int32_t voiLutIndex = 0;
    const std::vector<OverlayPlaneBits>* overlayPlanes = nullptr; // may be null
};

// What a caller that repaints often (a drag) keeps between renders, so that no repaint asks for
// fresh memory: the image pixels the tile samples, their display picture and the index maps.
struct MCVisiblePartBuffers
{
    MCImageBlockPtr sampled;
    QImage picture;
    std::vector<int> columns, rows;         // image column (row) shown in each area column (row)
    std::vector<int> columnSlot, rowSlot;   // their column (row) in the sampled picture
    std::vector<int> pickedColumns, pickedRows;
};

// Draws the tile's visible part of the image into target (Format_RGB32), within clip; false when
// nothing could be rendered. Each image pixel the tile shows goes through the display rules once,
// however many screen pixels it covers (zoomed in) and only if shown (zoomed out).
bool DrawVisiblePart(QImage& target, const MCVisiblePartSource& source, const MCViewTile& tile, const QRect& clip,
                     MCVisiblePartBuffers* keep = nullptr);
