// Tile layouts: every preset over areas from cells of one pixel up, the fixed three-tile grids,
// the all-images grid, and each tile taking the size of the frame it shows.
#include "common/FakeViewFrames.h"
#include "view/MCTileLayoutSet.h"
#include "view/MCViewModel.h"
#include "view/ViewMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace viewmath;

namespace
{
bool Overlap(const MCViewRect& a, const MCViewRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
} // namespace

// Every preset on a large area: the tile count, margins of 4 pixels to the area, the first tile
// covering span x span cells, no overlaps; on areas of 1 to 4 pixels per cell no reversed
// rectangle and a positive fitted zoom on every tile.
TEST(TileLayout, EveryPresetOnLargeAndTinyAreas)
{
    for (int preset = 0; preset <= 16; ++preset) {
        if (preset == 15)
            continue; // the all-images layout, below
        const TilePreset p = ResolveTilePreset(preset, 3, 5, 2);
        ASSERT_EQ(p.kind, PresetKind::Grid) << preset;
        const TileGrid g = p.grid;
        MCTileLayout layout;
        layout.SetGrid(g.rows, g.columns, g.span);
        const std::size_t expectedCount = std::size_t(g.rows * g.columns - g.span * g.span + 1);
        ASSERT_EQ(layout.tiles.size(), expectedCount) << preset;

        const int W = 1000, H = 840;
        layout.area = {0, 0, W, H};
        for (MCViewTile& t : layout.tiles) {
            t.imageWidth = 512;
            t.imageHeight = 256;
        }
        layout.ComputeTileRects(true);
        const bool threeTile = (g.rows == 3 && g.columns == 2 && g.span == 2) || (g.rows == 2 && g.columns == 3 && g.span == 2);
        int minLeft = W, minTop = H, maxRight = 0, maxBottom = 0;
        for (std::size_t i = 0; i < layout.tiles.size(); ++i) {
            const MCViewRect& r = layout.tiles[i].tileRect;
            EXPECT_GT(r.Width(), 0) << preset;
            minLeft = std::min(minLeft, r.left);
            minTop = std::min(minTop, r.top);
            maxRight = std::max(maxRight, r.right);
            maxBottom = std::max(maxBottom, r.bottom);
            for (std::size_t j = i + 1; j < layout.tiles.size(); ++j)
                EXPECT_FALSE(Overlap(r, layout.tiles[j].tileRect)) << preset << " tiles " << i << "," << j;
            // Fitting never enlarges, and the image sits inside its tile.
            const MCViewTile& t = layout.tiles[i];
            EXPECT_LE(t.Zoom(), 1.0);
            EXPECT_GE(t.destination.left, r.left);
            EXPECT_LE(t.destination.right, r.right);
        }
        EXPECT_EQ(minLeft, 4) << preset;
        EXPECT_EQ(minTop, 4) << preset;
        if (!threeTile) {
            EXPECT_EQ(maxRight, W - 4) << preset;
            EXPECT_EQ(maxBottom, H - 4) << preset;
            const int cw = W / int(g.columns), ch = H / int(g.rows);
            const MCViewRect& first = layout.tiles[0].tileRect;
            // Tile 0 spans S cells, less the 4-pixel gaps (the last column or row ends at the edge).
            if (g.span < g.columns) {
                EXPECT_EQ(first.right, int(g.span) * cw) << preset;
            }
            if (g.span < g.rows) {
                EXPECT_EQ(first.bottom, int(g.span) * ch) << preset;
            }
        }

        for (int cell = 1; cell <= 4; ++cell) {
            MCTileLayout tiny;
            tiny.SetGrid(g.rows, g.columns, g.span);
            tiny.area = {0, 0, int(g.columns) * cell, int(g.rows) * cell};
            for (MCViewTile& t : tiny.tiles) {
                t.imageWidth = 300;
                t.imageHeight = 200;
            }
            tiny.ComputeTileRects(true);
            for (const MCViewTile& t : tiny.tiles) {
                EXPECT_GE(t.tileRect.Width(), 0) << preset << " cell " << cell;
                EXPECT_GE(t.tileRect.Height(), 0) << preset << " cell " << cell;
                EXPECT_GT(t.Zoom(), 0.0) << preset << " cell " << cell;
                EXPECT_GT(FitZoom(t.tileRect.Width(), t.tileRect.Height(), 300, 200), 0.0);
                EXPECT_GE(t.visible.left, 0);
                EXPECT_LE(t.visible.right, 300);
            }
        }
    }
}

// The rule written out for two cases: a 2 x 2 grid and a 4 x 4 grid with a 3 x 3 first tile.
TEST(TileLayout, GridRectanglesAndSpan)
{
    MCTileLayout grid;
    grid.SetGrid(2, 2, 1);
    grid.area = {0, 0, 400, 300};
    grid.ComputeTileRects(false);
    const std::vector<MCViewRect> expected2x2 = {
        {4, 4, 200, 150}, {204, 4, 396, 150}, {4, 154, 200, 296}, {204, 154, 396, 296}};
    ASSERT_EQ(grid.tiles.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(grid.tiles[i].tileRect, expected2x2[i]) << i;

    MCTileLayout big;
    big.SetGrid(4, 4, 3);
    big.area = {0, 0, 400, 400};
    big.ComputeTileRects(false);
    ASSERT_EQ(big.tiles.size(), 8u);
    EXPECT_EQ(big.tiles[0].tileRect, (MCViewRect{4, 4, 300, 300}));
    // Three down the right column, then four along the bottom row.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(big.tiles[std::size_t(i)].tileRect.left, 304) << i;
    for (int i = 4; i <= 7; ++i)
        EXPECT_EQ(big.tiles[std::size_t(i)].tileRect.top, 304) << i;

    // A span larger than the grid is cut to the smaller side.
    MCTileLayout cut;
    cut.SetGrid(3, 4, 5);
    EXPECT_EQ(cut.span, 3u);
    EXPECT_EQ(cut.tiles.size(), 4u);
    // Zero rows or columns are refused as 1.
    cut.SetGrid(0, 0, 0);
    EXPECT_EQ(cut.tiles.size(), 1u);
}

TEST(TileLayout, ThreeTileArrangements)
{
    struct Case
    {
        std::uint32_t rows, columns;
        std::vector<MCViewRect> rects;
    } cases[] = {
        // hw = (400 - 4) / 2 = 198, hh = (300 - 4) / 2 = 148.
        {3, 2, {{4, 4, 396, 146}, {4, 150, 196, 296}, {200, 150, 396, 296}}},
        {2, 3, {{4, 4, 196, 296}, {200, 4, 396, 146}, {200, 150, 396, 296}}},
    };
    for (const Case& c : cases) {
        MCTileLayout layout;
        layout.SetGrid(c.rows, c.columns, 2);
        layout.area = {0, 0, 400, 300};
        layout.ComputeTileRects(false);
        ASSERT_EQ(layout.tiles.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(layout.tiles[i].tileRect, c.rects[i]) << c.rows << "x" << c.columns << " tile " << i;
    }
}

TEST(TileLayout, PresetsAndAllImagesGrid)
{
    const struct
    {
        int layout, rows, columns, size;
        PresetKind kind;
        TileGrid grid;
    } presets[] = {
        {0, 4, 4, 3, PresetKind::Grid, {1, 1, 1}},   {3, 4, 4, 3, PresetKind::Grid, {2, 2, 1}},
        {7, 4, 4, 3, PresetKind::Grid, {3, 3, 2}},   {14, 4, 4, 3, PresetKind::Grid, {5, 5, 4}},
        {15, 4, 4, 3, PresetKind::AllImages, {}},    {16, 3, 5, 4, PresetKind::Grid, {3, 5, 3}},
        {16, 0, 12, 9, PresetKind::Grid, {1, 8, 1}}, {16, -5, 100000, -1, PresetKind::Grid, {1, 8, 1}},
        {17, 4, 4, 3, PresetKind::None, {}},         {-1, 4, 4, 3, PresetKind::None, {}},
    };
    for (const auto& p : presets) {
        const TilePreset r = ResolveTilePreset(p.layout, p.rows, p.columns, p.size);
        EXPECT_EQ(r.kind, p.kind) << p.layout;
        if (p.kind == PresetKind::Grid) {
            EXPECT_EQ(r.grid, p.grid) << p.layout << " " << p.rows << " " << p.columns;
        }
    }

    const struct
    {
        std::uint32_t frames;
        bool lowMemory;
        std::uint32_t rows, columns;
    } all[] = {{1, false, 1, 1},  {5, false, 3, 2},  {10, false, 4, 3},  {16, false, 4, 4}, {17, false, 5, 4},
               {0, false, 4, 4},  {3, true, 4, 4},   {500, false, 23, 22}, {2, false, 2, 1}};
    for (const auto& a : all) {
        const TileGrid g = AllImagesGrid(a.frames, a.lowMemory);
        EXPECT_EQ(g.rows, a.rows) << a.frames;
        EXPECT_EQ(g.columns, a.columns) << a.frames;
        EXPECT_GE(std::uint64_t(g.rows) * g.columns, a.lowMemory || a.frames == 0 ? 16u : a.frames);
    }

    MCTileLayoutSet set;
    for (int i = 0; i < MCTileLayoutSet::kMaxLayouts; ++i)
        ASSERT_EQ(set.Add(), i);
    EXPECT_EQ(set.Add(), 255);
    EXPECT_EQ(set.Count(), 127);
}

// A 1 x 2 grid over frames of different sizes: each tile places the frame it shows, also after
// the first image index moves; tiles past the frame count have no image.
TEST(TileLayout, EachTileUsesItsOwnFrameSize)
{
    FakeFrames frames;
    frames.sizes = {QSize(100, 100), QSize(40, 20), QSize(300, 10)};
    MCViewModel model;
    model.SetFrames(&frames);
    model.SetClientRect({0, 0, 408, 208});
    model.SetLayoutMode(1);
    model.SelectTileLayout(1);
    model.SetTileGrid(1, 2, 1);
    ASSERT_EQ(model.GetTileCount(), 2);
    // Tiles (4, 4, 202, 204) and (208, 4, 404, 204), zoom 1.
    EXPECT_EQ(model.Tile(1)->imageWidth, 40);
    EXPECT_EQ(model.Tile(1)->destination, (MCViewRect{208 + (196 - 40) / 2, 4 + (200 - 20) / 2, 208 + 78 + 40, 94 + 20}));
    model.SetFirstImageIndex(1);
    EXPECT_EQ(model.Tile(0)->imageWidth, 40);
    EXPECT_EQ(model.Tile(1)->imageWidth, 300);
    // 300 wide in a 196-pixel tile: the middle 196 columns show.
    EXPECT_EQ(model.Tile(1)->visible, (MCViewRect{52, 0, 248, 10}));
    model.SetFirstImageIndex(2);
    EXPECT_EQ(model.Tile(1)->imageWidth, 0);
    EXPECT_FALSE(model.TileShowsFrame(1));
    // A relayout to fit gives each tile the fit of its own frame.
    model.SetFirstImageIndex(0);
    model.RelayoutTiles(true);
    EXPECT_DOUBLE_EQ(model.Tile(0)->Zoom(), 1.0);
    EXPECT_DOUBLE_EQ(model.Tile(1)->Zoom(), 1.0);
    frames.sizes[0] = QSize(1024, 512);
    model.RelayoutTiles(true);
    EXPECT_DOUBLE_EQ(model.Tile(0)->Zoom(), std::floor(1000.0 * 201 / 1024) / 1000);
}
