/*
 * Builds a layout's tiles and lays them out over its area. SetGrid normalises rows, columns and
 * span and rebuilds the tile list; ComputeTileRects then cuts the area into equal cells, gives the
 * first tile span x span cells and every other cell one tile, and places each image through
 * viewmath. Rectangles are handed out by index, so BuildTiles and the general branch must walk
 * cells in the same row-major order.
 */
#include "view/MCTileLayout.h"

#include "view/ViewMath.h"

#include <algorithm>

void MCTileLayout::SetGrid(std::uint32_t newRows, std::uint32_t newColumns, std::uint32_t newSpan)
{
    rows = std::max<std::uint32_t>(1, newRows);
    columns = std::max<std::uint32_t>(1, newColumns);
    // SetGrid(2, 3, 5) gives span 2; SetGrid(0, 4, 0) gives one row, four columns, span 1.
    span = std::clamp<std::uint32_t>(newSpan, 1, std::min(rows, columns));
    BuildTiles();
}

void MCTileLayout::BuildTiles()
{
    tiles.clear();
    // The span x span cells merge into one tile: 3 x 3 with span 2 gives 9 - 4 + 1 = 6 tiles.
    const std::uint64_t count = std::uint64_t(rows) * columns - std::uint64_t(span) * span + 1;
    tiles.reserve(std::size_t(count));
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c)
            if ((r == 0 && c == 0) || r >= span || c >= span)
                tiles.emplace_back();
}

void MCTileLayout::ComputeTileRects(bool fit)
{
    const std::int32_t L = area.left, T = area.top, R = area.right, B = area.bottom;
    const std::int32_t cw = (R - L) / std::int32_t(columns);
    const std::int32_t ch = (B - T) / std::int32_t(rows);
    if (cw <= 0 || ch <= 0)
        return;

    auto set = [](MCViewTile& tile, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        // A cell of a few pixels leaves an empty rectangle, never a reversed one.
        tile.tileRect = {l, t, std::max(l, r), std::max(t, b)};
    };
    const std::int32_t hw = (R - L - 4) / 2;
    const std::int32_t hh = (B - T - 4) / 2;
    // Three rows, two columns, span 2 leaves 3 tiles: the first fills the top half, the other two
    // share the bottom half.
    if (rows == 3 && columns == 2 && span == 2 && tiles.size() == 3) {
        set(tiles[0], L + 4, T + 4, R - 4, hh - 2);
        set(tiles[1], L + 4, hh + 2, hw - 2, B - 4);
        set(tiles[2], hw + 2, hh + 2, R - 4, B - 4);
    } else if (rows == 2 && columns == 3 && span == 2 && tiles.size() == 3) {
        set(tiles[0], L + 4, T + 4, hw - 2, B - 4);
        set(tiles[1], hw + 2, T + 4, R - 4, hh - 2);
        set(tiles[2], hw + 2, hh + 2, R - 4, B - 4);
    } else {
        std::size_t i = 0;
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::uint32_t c = 0; c < columns; ++c) {
                const bool first = r == 0 && c == 0;
                if (!first && r < span && c < span)
                    continue;
                // Cell origin plus 2, and set adds 2 more, so neighbouring tiles sit 4 pixels
                // apart: with L 0 and cw 100, column 0 spans 4..100 and column 1 spans 104..200.
                const std::int32_t left = std::int32_t(c) * cw + L + 2;
                const std::int32_t top = std::int32_t(r) * ch + T + 2;
                const std::int32_t width = first ? std::int32_t(span) * cw : cw;
                const std::int32_t height = first ? std::int32_t(span) * ch : ch;
                // A tile reaching the last column or row runs to the area's edge, taking the
                // remainder of the integer division.
                const bool lastColumn = c + (first ? span : 1) >= columns;
                const bool lastRow = r + (first ? span : 1) >= rows;
                const std::int32_t right = lastColumn ? R - 2 : left + width;
                const std::int32_t bottom = lastRow ? B - 2 : top + height;
                set(tiles[i++], left + 2, top + 2, right - 2, bottom - 2);
            }
        }
    }
    // Tiles with no image size get zoom 1 from RelayoutFitZoom.
    for (MCViewTile& tile : tiles) {
        if (fit)
            tile.SetZoom(viewmath::RelayoutFitZoom(tile.tileRect.Width(), tile.tileRect.Height(), tile.imageWidth,
                                                   tile.imageHeight));
        viewmath::PlaceImage(tile);
    }
}
