#pragma once

#include <QRect>

#include <algorithm>
#include <cstdint>

// Left, top, right, bottom with right and bottom exclusive, as the view's records keep them.
struct MCViewRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    QRect ToQRect() const { return QRect(left, top, std::max(0, Width()), std::max(0, Height())); }
    bool operator==(const MCViewRect&) const = default;
};

// One tile of a layout: its zoom, where it sits, which part of its frame's image it shows and
// where that part lands. The image size is that of the frame the tile shows.
struct MCViewTile
{
    double zoomX = 1.0;
    double zoomY = 1.0;
    MCViewRect tileRect;
    MCViewRect visible;
    MCViewRect destination;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;

    double Zoom() const { return std::min(zoomX, zoomY); }
    void SetZoom(double z) { zoomX = zoomY = z; }
};
