#pragma once

// The arithmetic of the image view: rounding, zoom limits and steps, fit zooms, placing an image
// in a tile, the tile presets and the all-images grid, and the marks of rulers and grid.

#include "view/MCViewTile.h"

#include <QPoint>

#include <cstdint>
#include <vector>

namespace viewmath
{
// Limits of every zoom tool and command, and their step.
constexpr double kMinToolZoom = 0.2;
constexpr double kMaxToolZoom = 8.0;
constexpr double kZoomStep = 0.2;
// The smallest zoom a fit ever gives: a tile of a few pixels never has a zoom of 0.
constexpr double kSmallestZoom = 0.001;
// Client coordinates ImageToClient gives stay within plus or minus this.
constexpr std::int32_t kClientLimit = 1 << 29;

// Adds 0.5 and takes the floor, saturated to the 32-bit range: negative coordinates round the same
// way as positive ones, so a point left of an image maps back to where it came from.
std::int32_t Round(double value);

// The zoom after a step of delta from current, held within 0.2 .. 8; a step never moves against
// its own direction: zooming out from a fitted zoom below 0.2 keeps it, zooming in from a fitted
// zoom above 8 keeps it.
double StepZoom(double current, double delta);
// Clamped to 0.2 .. 8.
double ClampToolZoom(double zoom);
// z - 0.005 rounded to two decimals, as a single-precision value: numerically, whatever the locale.
double CutZoomToTwoDecimals(double zoom);

// Fit on Screen: min over both axes of floor(1000 (side - 4) / image) / 1000; 1.0 without an
// image size. Never below kSmallestZoom.
double FitZoom(std::int32_t tileWidth, std::int32_t tileHeight, std::int32_t imageWidth, std::int32_t imageHeight);
// floor(1000 (side + 1) / image) / 1000; 1.0 when that image side is 0.
double FitSideZoom(std::int32_t tileSide, std::int32_t imageSide);
// The zoom a relayout to fit gives: the two side zooms and 1.0, the smallest of them (a small
// image is never enlarged); 1.0 without an image size.
double RelayoutFitZoom(std::int32_t tileWidth, std::int32_t tileHeight, std::int32_t imageWidth,
                       std::int32_t imageHeight);

// Puts the tile's image in its rectangle at the tile's zoom: centred when it is smaller than the
// tile, otherwise the centred part that fills it.
void PlaceImage(MCViewTile& tile);

// Image point to client point and back through a tile (not clamped).
QPoint ImageToClient(const MCViewTile& tile, QPoint image);
QPoint ClientToImage(const MCViewTile& tile, QPoint client);

// A grid of rows x columns whose first tile spans span x span cells.
struct TileGrid
{
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
    std::uint32_t span = 1;
    bool operator==(const TileGrid&) const = default;
};

// Rows and columns of the all-images layout of frameCount frames (16 when 0 or low-memory).
TileGrid AllImagesGrid(std::uint32_t frameCount, bool lowMemory);

// What a "Tiles Layout" preset asks for.
enum class PresetKind
{
    Grid,      // the grid layout with the given grid
    AllImages, // the all-images layout
    None,      // an unknown preset: nothing changes
};
struct TilePreset
{
    PresetKind kind = PresetKind::None;
    TileGrid grid;
};
// Preset 0 .. 14 fixed grids, 15 all images, 16 the stored rows, columns and size, each clamped
// to 1 .. 8 (the span further to the smaller of rows and columns).
TilePreset ResolveTilePreset(int layout, int storedRows, int storedColumns, int storedSpan);

// One mark of a ruler or the grid: its rounded position, its step number counted from the zero
// (negative before it) and its kind: 0 long (every 10th step), 1 medium (halfway), 2 short.
struct ScaleMark
{
    std::int32_t position = 0;
    std::int32_t step = 0;
    int kind = 2;
};
// The distance between marks: u = zoom / spacing screen pixels per unit, e = 10 x round(1/u)
// units, 5 when that is 0.
struct ScaleStep
{
    double unitsPerStep = 5;
    double pixelsPerStep = 0;
};
ScaleStep ComputeScaleStep(double zoom, double spacing);
// The marks from origin onwards up to last (rounded position at most last) and before origin
// down to first (rounded position above first). The zero is listed once, as step 0. Nothing when
// the step is not a usable positive size.
std::vector<ScaleMark> ComputeScaleMarks(double origin, std::int32_t first, std::int32_t last, double pixelsPerStep);

// The rulers' and grid's pixel spacing pair: millimetres per image pixel in units 0 and 1, 1 in
// pixel and region units; both 1 when either is not positive.
void NormaliseSpacing(double& horizontal, double& vertical);
} // namespace viewmath
