// Zoom, fit, coordinates, hit tests, panning and the ruler marks of the view's layout.
#include "common/FakeViewFrames.h"
#include "view/MCViewModel.h"
#include "view/ViewMath.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace viewmath;

namespace
{
// A model in edit mode over one frame, client (0, 0, w, h): its tile is (4, 4, w - 4, h - 4).
struct SingleView
{
    FakeFrames frames;
    MCViewModel model;
    SingleView(QSize image, int w, int h)
    {
        frames.sizes = {image};
        model.SetFrames(&frames);
        model.SetClientRect({0, 0, w, h});
        model.RelayoutTiles(false);
    }
};
} // namespace

TEST(ViewZoom, FitZoomsForEveryPolicy)
{
    // Fit formulas on their own.
    EXPECT_DOUBLE_EQ(RelayoutFitZoom(300, 300, 1024, 512), 0.293);
    EXPECT_DOUBLE_EQ(RelayoutFitZoom(500, 500, 64, 64), 1.0);
    EXPECT_DOUBLE_EQ(FitZoom(500, 500, 64, 64), std::floor(1000.0 * 496 / 64) / 1000);
    EXPECT_DOUBLE_EQ(FitSideZoom(500, 0), 1.0);
    EXPECT_DOUBLE_EQ(FitZoom(3, 3, 512, 512), kSmallestZoom);

    // Tile (4, 4, 504, 404): 500 x 400.
    const struct
    {
        int policy;
        QSize image;
        double kept;
        double expected;
    } cases[] = {
        {0, QSize(64, 64), 2.5, 1.0},
        {7, QSize(64, 64), 2.5, 1.0},
        {1, QSize(64, 64), 2.5, 2.5},
        {2, QSize(64, 64), 0, std::min(std::floor(1000.0 * 496 / 64), std::floor(1000.0 * 396 / 64)) / 1000},
        {2, QSize(2000, 1000), 0, std::min(std::floor(1000.0 * 496 / 2000), std::floor(1000.0 * 396 / 1000)) / 1000},
        {3, QSize(64, 64), 0, std::floor(1000.0 * 396 / 64) / 1000},
        {3, QSize(2000, 1000), 0, 0.7},  // no enlargement: keeps the zoom it had
        {4, QSize(64, 64), 0, 0.7},
        {4, QSize(2000, 1000), 0, std::floor(1000.0 * 496 / 2000) / 1000},
    };
    for (const auto& c : cases) {
        SingleView v(c.image, 508, 408);
        v.model.SetZoom(0.7);
        v.model.ApplyZoomPolicy(c.policy, c.kept);
        EXPECT_DOUBLE_EQ(v.model.GetCurrentZoom(), c.expected) << "policy " << c.policy << " " << c.image.width();
    }
}

// Fit on Screen with apply-zoom-to-all off changes only the tile of the current frame.
TEST(ViewZoom, ApplyZoomToAllOffTouchesTheCurrentTile)
{
    FakeFrames frames;
    frames.sizes.assign(4, QSize(64, 64));
    frames.current = 2;
    frames.applyZoomToAll = false;
    MCViewModel model;
    model.SetFrames(&frames);
    model.SetClientRect({0, 0, 400, 400});
    model.SetLayoutMode(1);
    model.SelectTileLayout(1);
    model.SetTileGrid(2, 2, 1);
    model.FitOnScreen();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(model.GetTileZoom(i) != 1.0, i == 2) << i;
    frames.applyZoomToAll = true;
    model.ZoomIn();
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(model.GetTileZoom(i), model.GetTileZoom(2));
}

TEST(ViewZoom, StepsAndZoomWindow)
{
    const struct
    {
        double current, delta, expected;
    } steps[] = {
        {7.9, 0.2, 8.0}, {8.0, 0.2, 8.0}, {0.3, -0.2, 0.2}, {0.2, -0.2, 0.2},
        {1.0, 0.2, 1.2}, {1.0, -0.2, 0.8},
        // Fitted zooms outside the range: a step never moves against its direction.
        {0.08, -0.2, 0.08}, {0.08, 0.2, 0.28}, {12.0, 0.2, 12.0}, {12.0, -0.2, 11.8},
        // Dynamic zoom: 50 pixels up at 0.02 per pixel.
        {1.0, 50 * 0.02, 2.0},
    };
    for (const auto& s : steps)
        EXPECT_NEAR(StepZoom(s.current, s.delta), s.expected, 1e-12) << s.current << " " << s.delta;

    // The view's Zoom Out on a fitted 0.08 keeps 0.08.
    SingleView v(QSize(6000, 5000), 508, 408);
    v.model.FitOnScreen();
    ASSERT_DOUBLE_EQ(v.model.GetCurrentZoom(), 0.079);
    v.model.ZoomOut();
    EXPECT_DOUBLE_EQ(v.model.GetCurrentZoom(), 0.079);
    v.model.ZoomIn();
    EXPECT_NEAR(v.model.GetCurrentZoom(), 0.279, 1e-12);

    // Two decimals against printf in the C locale (what the value means), whatever our locale.
    std::setlocale(LC_NUMERIC, "C");
    for (double z : {0.2937, 1.0, 0.3, 1.015, 4.999, 5.0, 2.345, 7.777, 0.2051, 3.14159}) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", z - 0.005);
        EXPECT_DOUBLE_EQ(CutZoomToTwoDecimals(z), double(float(std::strtod(text, nullptr)))) << z;
    }

    // Zoom window on a 500 x 500 tile at zoom 1: 100 x 50 gives 5, 3 x 3 gives 8, an empty band
    // only redraws.
    SingleView w(QSize(400, 400), 508, 508);
    ASSERT_EQ(w.model.GetTileSize(0), QRect(0, 0, 500, 500));
    EXPECT_TRUE(w.model.ZoomToRectangle(QRect(200, 200, 100, 50)));
    EXPECT_DOUBLE_EQ(w.model.GetCurrentZoom(), 5.0);
    w.model.SetZoom(1.0);
    EXPECT_TRUE(w.model.ZoomToRectangle(QRect(250, 250, 3, 3)));
    EXPECT_DOUBLE_EQ(w.model.GetCurrentZoom(), 8.0);
    EXPECT_FALSE(w.model.ZoomToRectangle(QRect(250, 250, 0, 30)));
}

// Image -> client -> image round trips, left of and above the image too: exact at zooms of 1 and
// more; client -> image -> client exact at zooms up to 1.
TEST(ViewZoom, CoordinateRoundTrips)
{
    MCViewTile tile;
    tile.destination = {10, 20, 400, 400};
    tile.visible = {5, 7, 300, 300};
    const std::vector<QPoint> points = {{0, 0}, {-3, -1}, {-17, 40}, {5, 7}, {123, -45}, {299, 299}, {-1000, -999}};
    for (double z : {1.0, 1.5, 2.0, 3.0, 7.3, 8.0}) {
        tile.SetZoom(z);
        for (QPoint p : points) {
            const QPoint c = ImageToClient(tile, p);
            // The formula written out: floor((x - left) z + 0.5) + destination.
            EXPECT_EQ(c.x(), int(std::floor((p.x() - 5) * z + 0.5)) + 10) << z;
            EXPECT_EQ(ClientToImage(tile, c), p) << "zoom " << z << " point " << p.x() << "," << p.y();
        }
    }
    for (double z : {0.2, 0.25, 0.5, 0.75, 1.0}) {
        tile.SetZoom(z);
        for (QPoint c : points)
            EXPECT_EQ(ImageToClient(tile, ClientToImage(tile, c)), c) << "zoom " << z << " client " << c.x() << "," << c.y();
    }
    // Three pixels left of the image at zoom 2 land six pixels left of the destination.
    tile.SetZoom(2.0);
    EXPECT_EQ(ImageToClient(tile, QPoint(2, 7)), QPoint(4, 20));
}

// Image points from a file (ultrasound region corners) land far outside any screen: no overflow,
// their order kept, and the distance between two of them still an int.
TEST(ViewZoom, ImageToClientOfExtremePoints)
{
    MCViewTile tile;
    tile.destination = {10, 20, 400, 400};
    tile.visible = {5, 7, 300, 300};
    for (double z : {0.5, 1.0, 8.0}) {
        tile.SetZoom(z);
        const QPoint low = ImageToClient(tile, QPoint(INT32_MIN, INT32_MIN));
        const QPoint high = ImageToClient(tile, QPoint(INT32_MAX, INT32_MAX));
        EXPECT_LT(low.x(), -1000000) << z;
        EXPECT_LT(low.y(), -1000000) << z;
        EXPECT_GT(high.x(), 1000000) << z;
        EXPECT_GT(high.y(), 1000000) << z;
        EXPECT_LE(std::int64_t(high.x()) - low.x(), std::int64_t(INT32_MAX)) << z;
        EXPECT_LE(std::int64_t(high.y()) - low.y(), std::int64_t(INT32_MAX)) << z;
        // Ordinary points as before.
        EXPECT_EQ(ImageToClient(tile, QPoint(105, 7)), QPoint(10 + int(std::floor(100 * z + 0.5)), 20)) << z;
    }
}

// Hit tests count only tiles that show a frame; the tile rectangle is open, the destination closed.
TEST(ViewZoom, HitTests)
{
    FakeFrames frames;
    frames.sizes.assign(3, QSize(50, 50));
    MCViewModel model;
    model.SetFrames(&frames);
    model.SetClientRect({0, 0, 400, 300});
    model.SetLayoutMode(1);
    model.SelectTileLayout(1);
    model.SetTileGrid(2, 2, 1);
    // Tile 0 (4, 4, 200, 150), image 50 x 50 centred: destination (77, 52, 127, 102).
    ASSERT_EQ(model.Tile(0)->destination, (MCViewRect{77, 52, 127, 102}));
    EXPECT_EQ(model.TileFromPoint(QPoint(4, 50)), -1);
    EXPECT_EQ(model.TileFromPoint(QPoint(5, 50)), 0);
    EXPECT_EQ(model.TileNumberAt(QPoint(77, 52)), 1);
    EXPECT_EQ(model.TileNumberAt(QPoint(127, 102)), 1);
    EXPECT_EQ(model.TileNumberAt(QPoint(76, 52)), 0);
    QPoint image;
    ASSERT_TRUE(model.ClientToImagePoint(QPoint(127, 102), image));
    EXPECT_EQ(image, QPoint(49, 49)); // clamped into the image
    // The cursor's point: any tile rectangle holding it, clamped into that tile's image.
    ASSERT_TRUE(model.CursorImagePoint(QPoint(10, 10), image));
    EXPECT_EQ(image, QPoint(0, 0));
    EXPECT_FALSE(model.CursorImagePoint(QPoint(2, 2), image));
    // Clamped into a region: the flag says whether the point lay inside it.
    EXPECT_TRUE(model.ClientToRegionPoint(0, QPoint(90, 60), QRect(QPoint(5, 5), QPoint(20, 20)), image));
    EXPECT_EQ(image, QPoint(13, 8));
    EXPECT_FALSE(model.ClientToRegionPoint(0, QPoint(120, 60), QRect(QPoint(5, 5), QPoint(20, 20)), image));
    EXPECT_EQ(image, QPoint(20, 8));
    // Tile 3 shows no frame (3 frames): neither hit test finds it.
    const MCViewRect& t3 = model.Tile(3)->tileRect;
    const QPoint inside((t3.left + t3.right) / 2, (t3.top + t3.bottom) / 2);
    EXPECT_EQ(model.TileFromPoint(inside), -1);
    EXPECT_EQ(model.TileNumberAt(inside), 0);
    EXPECT_FALSE(model.ClientToImagePoint(inside, image));
    frames.sizes.push_back(QSize(50, 50));
    model.RefreshTileImages();
    EXPECT_EQ(model.TileFromPoint(inside), 3);
    EXPECT_EQ(model.TileNumberAt(inside), 4);
}

// Panning keeps the visible part inside the image; an image that fits does not move; the scroll
// bars and the ruler origin follow where image pixel (0, 0) lands.
TEST(ViewZoom, PanningAndScrollSync)
{
    SingleView v(QSize(1000, 100), 508, 408); // tile (4, 4, 504, 404): 500 x 400
    const MCViewTile& t = *v.model.Tile(0);
    EXPECT_EQ(t.visible, (MCViewRect{250, 0, 750, 100}));
    MCScrollSync s = v.model.ComputeScrollSync();
    EXPECT_EQ(s.horizontalRange, 999);
    EXPECT_EQ(s.verticalRange, 0);
    EXPECT_EQ(s.horizontalPage, 504);
    EXPECT_EQ(s.horizontalPosition, 250);
    EXPECT_EQ(s.origin, QPoint(4 - 250, 4 + 150));

    const struct
    {
        int dx, dy;
        int left, top;
    } pans[] = {{100, 30, 150, 0}, {1000, 0, 0, 0}, {-200, 0, 200, 0}, {-5000, -5000, 500, 0}};
    for (const auto& p : pans) {
        v.model.PanBy(p.dx, p.dy);
        EXPECT_EQ(t.visible.left, p.left) << p.dx;
        EXPECT_EQ(t.visible.right, p.left + 500) << p.dx;
        EXPECT_EQ(t.visible.top, p.top) << p.dy;
        s = v.model.ComputeScrollSync();
        EXPECT_EQ(s.horizontalPosition, p.left);
        EXPECT_EQ(s.origin.x(), 4 - p.left);
        EXPECT_EQ(v.model.GetCurrentScrollOffset(), QPoint(p.left, 0));
    }
    // At zoom 2 the origin moves twice as fast.
    v.model.SetZoom(2.0);
    v.model.PanBy(10, 0);
    s = v.model.ComputeScrollSync();
    EXPECT_EQ(s.origin.x(), 4 - 2 * v.model.Tile(0)->visible.left);

    // Centring on an image point after a zoom brings it to the middle as far as the edges allow.
    v.model.SetZoom(2.0);
    v.model.CenterOnImagePoint(0, QPoint(600, 50));
    EXPECT_EQ(v.model.Tile(0)->visible.left, 600 - 125);
    v.model.SetZoom(2.0);
    v.model.CenterOnImagePoint(0, QPoint(990, 50));
    EXPECT_EQ(v.model.Tile(0)->visible.right, 1000);
}

// Ruler and grid marks: the step rule, the marks of a scrolled origin, and no endless loop.
TEST(ViewZoom, ScaleMarks)
{
    const struct
    {
        double zoom, spacing, units, pixels;
    } steps[] = {{1.0, 0.5, 10, 20}, {4.0, 0.7, 5, 5 * 4.0 / 0.7}, {1.0, 1.0, 10, 10}, {0.1, 1.0, 100, 10}, {8.0, 1.0, 5, 40}};
    for (const auto& s : steps) {
        const ScaleStep st = ComputeScaleStep(s.zoom, s.spacing);
        EXPECT_DOUBLE_EQ(st.unitsPerStep, s.units) << s.zoom << " " << s.spacing;
        EXPECT_NEAR(st.pixelsPerStep, s.pixels, 1e-9);
    }

    // Origin scrolled 150 pixels left of the ruler's start at 0: marks every 20 pixels from -150.
    const std::vector<ScaleMark> marks = ComputeScaleMarks(-150, 0, 500, 20);
    ASSERT_FALSE(marks.empty());
    for (const ScaleMark& m : marks) {
        EXPECT_EQ(m.position, -150 + 20 * m.step);
        EXPECT_GE(m.position, 0);
        EXPECT_LE(m.position, 500);
        EXPECT_EQ(m.kind, m.step % 10 == 0 ? 0 : m.step % 5 == 0 ? 1 : 2);
    }
    EXPECT_EQ(marks.front().position, 10);
    EXPECT_EQ(marks.back().position, 490);
    EXPECT_EQ(marks.size(), 25u);

    // Origin inside: the negative side ends above the start, the zero listed once.
    const std::vector<ScaleMark> both = ComputeScaleMarks(100, 0, 300, 28.571428);
    int zeros = 0;
    for (const ScaleMark& m : both) {
        zeros += m.step == 0;
        EXPECT_EQ(m.position, int(std::floor(100 + m.step * 28.571428 + 0.5)));
        EXPECT_GT(m.position, 0);
    }
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(both.size(), 3u + 8u);

    // Tiny and absurd inputs end at once.
    EXPECT_TRUE(ComputeScaleMarks(0, 0, 100, 0.0).empty());
    EXPECT_TRUE(ComputeScaleMarks(0, 0, 100, 0.1).empty());
    EXPECT_TRUE(ComputeScaleMarks(std::nan(""), 0, 100, 10).empty());
    EXPECT_EQ(ComputeScaleStep(0, 1).pixelsPerStep, 0);
    EXPECT_LE(ComputeScaleMarks(-1e9, 0, 100, 7.0).size(), 16u);
    EXPECT_LE(ComputeScaleMarks(1e9, 0, 100, 7.0).size(), 16u);
}
