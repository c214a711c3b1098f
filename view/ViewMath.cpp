/*
 * Stateless helpers for the view, each working on plain values or one tile: rounding held to the
 * int range, zoom steps and fit zooms, placing an image in a tile (which part shows and where it
 * lands), maps between image and client points, grid sizes for presets and the all-images layout,
 * and ruler steps and marks. Non-finite or unusable zooms fall back to 1 or kSmallestZoom rather
 * than reaching a division or cast.
 */
#include "view/ViewMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewmath
{
std::int32_t Round(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Halves round up: 2.5 gives 3, -2.5 gives -2.
    const double r = std::floor(value + 0.5);
    if (r >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(r);
}

double StepZoom(double current, double delta)
{
    if (!std::isfinite(current) || current <= 0)
        current = 1.0;
    // A current zoom outside the tool range becomes its own bound, so a step never pushes it
    // further out but is not snapped in either.
    const double low = std::min(kMinToolZoom, current);
    const double high = std::max(kMaxToolZoom, current);
    return std::clamp(current + delta, low, high);
}

double ClampToolZoom(double zoom)
{
    if (!std::isfinite(zoom))
        return 1.0;
    return std::clamp(zoom, kMinToolZoom, kMaxToolZoom);
}

double CutZoomToTwoDecimals(double zoom)
{
    if (!std::isfinite(zoom))
        return 1.0;
    // A double times 100 is exact in long double, so the nearest hundredth is decided on the
    // exact value (ties to even), as a decimal conversion decides it.
    const long double hundredths = std::nearbyintl(static_cast<long double>(zoom - 0.005) * 100.0L);
    // 1.237 becomes 1.232 times 100, rounds to 123 and gives 1.23, so results fall to the
    // hundredth below except near ties; the float cast keeps only float precision.
    return double(float(double(hundredths) / 100.0));
}

namespace
{
double FloorThousandths(double numerator, double denominator)
{
    // 500 over 512 is 0.9765..., floored to 0.976.
    const double z = std::floor(1000.0 * numerator / denominator) / 1000.0;
    return std::max(z, kSmallestZoom);
}
} // namespace

double FitZoom(std::int32_t tileWidth, std::int32_t tileHeight, std::int32_t imageWidth, std::int32_t imageHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return 1.0;
    // Four pixels of margin per side: tile 516 x 400 with a 512 x 512 image gives min(1, 0.773) =
    // 0.773.
    return std::min(FloorThousandths(double(tileWidth) - 4, imageWidth),
                    FloorThousandths(double(tileHeight) - 4, imageHeight));
}

double FitSideZoom(std::int32_t tileSide, std::int32_t imageSide)
{
    if (imageSide <= 0)
        return 1.0;
    return FloorThousandths(double(tileSide) + 1, imageSide);
}

double RelayoutFitZoom(std::int32_t tileWidth, std::int32_t tileHeight, std::int32_t imageWidth,
                       std::int32_t imageHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return 1.0;
    // Never above 1: a small image keeps its actual size on relayout.
    return std::min({FitSideZoom(tileWidth, imageWidth), FitSideZoom(tileHeight, imageHeight), 1.0});
}

namespace
{
// One axis of PlaceImage: image size n, tile from low to high.
void PlaceAxis(std::int32_t n, double z, std::int32_t low, std::int32_t high, std::int32_t& visLow,
               std::int32_t& visHigh, std::int32_t& dstLow, std::int32_t& dstHigh)
{
    const std::int32_t side = std::max(0, high - low);
    const std::int32_t g = Round(double(n) * z);
    // The image fits: all of it shows, centred, so side 800 and 512 pixels at zoom 1 land at low +
    // 144.
    if (g < side) {
        visLow = 0;
        visHigh = n;
        dstLow = low + (side - g) / 2;
        dstHigh = dstLow + g;
        return;
    }
    // Otherwise side / z image pixels show, centred: side 800, zoom 2, image 1000 shows 300..700
    // over the whole side.
    const std::int32_t t = std::min(n, Round(double(side) / z));
    visLow = t < n ? (n - t) / 2 : 0;
    visHigh = visLow + t;
    dstLow = low;
    dstHigh = low + side;
}
} // namespace

void PlaceImage(MCViewTile& tile)
{
    const std::int32_t w = tile.imageWidth;
    const std::int32_t h = tile.imageHeight;
    if (w <= 0 || h <= 0) {
        tile.visible = tile.tileRect;
        tile.destination = tile.tileRect;
        return;
    }
    double z = tile.Zoom();
    if (!std::isfinite(z) || z < kSmallestZoom)
        z = kSmallestZoom;
    PlaceAxis(w, z, tile.tileRect.left, tile.tileRect.right, tile.visible.left, tile.visible.right,
              tile.destination.left, tile.destination.right);
    PlaceAxis(h, z, tile.tileRect.top, tile.tileRect.bottom, tile.visible.top, tile.visible.bottom,
              tile.destination.top, tile.destination.bottom);
}

QPoint ImageToClient(const MCViewTile& tile, QPoint image)
{
    const double z = tile.Zoom();
    // Image points may come from a file (ultrasound regions): worked out wide and held far inside
    // the int range, so sums and differences of client points cannot overflow either.
    auto axis = [z](std::int32_t p, std::int32_t visibleLow, std::int32_t destinationLow) {
        // Visible left 300, zoom 2, destination left 4: image x 350 lands at 104.
        const std::int64_t c = std::int64_t(Round((double(p) - visibleLow) * z)) + destinationLow;
        return std::int32_t(std::clamp<std::int64_t>(c, -kClientLimit, kClientLimit));
    };
    return QPoint(axis(image.x(), tile.visible.left, tile.destination.left),
                  axis(image.y(), tile.visible.top, tile.destination.top));
}

QPoint ClientToImage(const MCViewTile& tile, QPoint client)
{
    double z = tile.Zoom();
    // The negated test also catches NaN.
    if (!(z > 0))
        z = kSmallestZoom;
    return QPoint(Round(double(client.x() - tile.destination.left) / z) + tile.visible.left,
                  Round(double(client.y() - tile.destination.top) / z) + tile.visible.top);
}

TileGrid AllImagesGrid(std::uint32_t frameCount, bool lowMemory)
{
    const std::uint64_t n = (frameCount == 0 || lowMemory) ? 16 : frameCount;
    // The loops correct the double square root, which can be off by one for large counts. Rows
    // then columns grow by one as needed: 10 gives 4 x 3, 7 gives 3 x 3.
    std::uint64_t b = std::uint64_t(std::sqrt(double(n)));
    while (b * b > n)
        --b;
    while ((b + 1) * (b + 1) <= n)
        ++b;
    TileGrid grid;
    grid.rows = std::uint32_t(b + (b * b < n ? 1 : 0));
    grid.columns = std::uint32_t(b + (b * grid.rows < n ? 1 : 0));
    grid.span = 1;
    return grid;
}

TilePreset ResolveTilePreset(int layout, int storedRows, int storedColumns, int storedSpan)
{
    static constexpr TileGrid kFixed[15] = {
        {1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1}, {2, 3, 1}, {3, 2, 1}, {3, 3, 1}, {3, 3, 2},
        {4, 4, 1}, {4, 4, 2}, {4, 4, 3}, {5, 5, 1}, {5, 5, 2}, {5, 5, 3}, {5, 5, 4},
    };
    TilePreset preset;
    // 0 to 14 pick from the fixed table, 15 is the all-images grid sized elsewhere, 16 the stored
    // grid held to 1..8; other values keep the preset as constructed.
    if (layout >= 0 && layout <= 14) {
        preset.kind = PresetKind::Grid;
        preset.grid = kFixed[layout];
    } else if (layout == 15) {
        preset.kind = PresetKind::AllImages;
    } else if (layout == 16) {
        preset.kind = PresetKind::Grid;
        preset.grid.rows = std::uint32_t(std::clamp(storedRows, 1, 8));
        preset.grid.columns = std::uint32_t(std::clamp(storedColumns, 1, 8));
        preset.grid.span = std::uint32_t(std::clamp(storedSpan, 1, int(std::min(preset.grid.rows, preset.grid.columns))));
    }
    return preset;
}

ScaleStep ComputeScaleStep(double zoom, double spacing)
{
    ScaleStep step;
    if (!std::isfinite(zoom) || !std::isfinite(spacing) || zoom <= 0 || spacing <= 0)
        return step;
    // u is screen pixels per unit; the step is 10 times the rounded units per pixel, or 5 units
    // when that rounds to 0. Zoom 0.5, spacing 1: u 0.5, 20 units, 10 pixels; zoom 2, spacing 0.5:
    // 5 units, 20 pixels.
    const double u = zoom / spacing;
    const double inverse = 1.0 / u;
    // Nearest integer, halves up; an absurd ratio gives no usable step.
    if (!std::isfinite(inverse) || inverse > 1e9)
        return step;
    const double n = std::floor(inverse + 0.5);
    step.unitsPerStep = n == 0 ? 5.0 : 10.0 * n;
    step.pixelsPerStep = step.unitsPerStep * u;
    return step;
}

std::vector<ScaleMark> ComputeScaleMarks(double origin, std::int32_t first, std::int32_t last, double pixelsPerStep)
{
    std::vector<ScaleMark> marks;
    // Below half a pixel per step the marks would pile up; such a step is never drawn.
    if (!std::isfinite(origin) || !std::isfinite(pixelsPerStep) || pixelsPerStep < 0.5 || last < first)
        return marks;
    auto kindOf = [](std::int64_t k) {
        const std::int64_t m = k % 10;
        // The remainder keeps the sign of k, so -5 counts as a half mark like 5: multiples of 10
        // are kind 0, odd fives 1, the rest 2.
        return m == 0 ? 0 : (m == 5 || m == -5) ? 1 : 2;
    };
    auto add = [&](std::int64_t k) {
        marks.push_back({Round(origin + double(k) * pixelsPerStep), std::int32_t(k), kindOf(k)});
    };
    // Before the zero: steps -1, -2, ... while the rounded position lies above first. Steps that
    // lie beyond last are skipped by starting at the first one that can be seen.
    std::int64_t kStart = -1;
    // Origin 1000, last 100, 10 pixels per step: starts at k = -90, position 100, instead of
    // walking 89 hidden steps.
    if (origin - pixelsPerStep > double(last))
        kStart = -std::int64_t(std::floor((origin - double(last)) / pixelsPerStep));
    for (std::int64_t k = kStart;; --k) {
        const std::int32_t pos = Round(origin + double(k) * pixelsPerStep);
        if (pos <= first)
            break;
        if (pos <= last)
            add(k);
    }
    std::int64_t kFrom = 0;
    // Jumps to the step just before first when the zero lies left of it.
    if (origin < double(first))
        kFrom = std::int64_t(std::floor((double(first) - origin) / pixelsPerStep));
    for (std::int64_t k = kFrom;; ++k) {
        const std::int32_t pos = Round(origin + double(k) * pixelsPerStep);
        if (pos > last)
            break;
        if (pos >= first)
            add(k);
    }
    return marks;
}

void NormaliseSpacing(double& horizontal, double& vertical)
{
    // The negated comparisons send NaN to 1 as well.
    if (!(horizontal > 0) || !(vertical > 0) || !std::isfinite(horizontal) || !std::isfinite(vertical))
        horizontal = vertical = 1.0;
}
} // namespace viewmath
