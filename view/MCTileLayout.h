#pragma once

#include "view/MCViewTile.h"

#include <cstdint>
#include <vector>

// A grid of tiles over an area: rows x columns cells, the first tile spanning span x span cells
// in the top left, every other cell one tile, in row-major order.
class MCTileLayout
{
public:
    MCViewRect area;
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
    std::uint32_t span = 1;
    std::int32_t firstImageIndex = 0;
    std::vector<MCViewTile> tiles;

    MCTileLayout() { BuildTiles(); }

    // rows x columns with span min(span, rows, columns); 0 rows or columns count as 1.
    void SetGrid(std::uint32_t newRows, std::uint32_t newColumns, std::uint32_t newSpan);
    // Drops the tiles and makes one per cell outside the first tile's cells (zoom 1, empty).
    void BuildTiles();
    // The tile rectangles for the area; with fit, each tile that knows its image size gets the
    // zoom that fits it (never above 1), otherwise the tiles keep their zoom. Each image is placed
    // anew. Nothing changes when a cell would be less than one pixel.
    void ComputeTileRects(bool fit);

    int TileCount() const { return int(tiles.size()); }
    MCViewTile* Tile(int i) { return i >= 0 && i < TileCount() ? &tiles[std::size_t(i)] : nullptr; }
    const MCViewTile* Tile(int i) const { return i >= 0 && i < TileCount() ? &tiles[std::size_t(i)] : nullptr; }
};
