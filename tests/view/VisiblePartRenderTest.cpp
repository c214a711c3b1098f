// The visible-part rendering of a tile equals the full display picture drawn into the tile, for
// every depth and form, at zooms below and above 1 and panned.
#include "common/CraftedOverlayFrames.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "view/ViewMath.h"
#include "view/ViewPainting.h"
#include "view/VisiblePartRender.h"

#include <gtest/gtest.h>

#include <QRect>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
MCImage MakeImage(int bits, bool isSigned, int w, int h, int centre, int width, std::mt19937& random)
{
    std::vector<std::uint8_t> pixels(std::size_t(w * h * bits / 8));
    if (bits == 16) {
        std::uniform_int_distribution<int> value(isSigned ? -2000 : 0, isSigned ? 3000 : 4095);
        for (std::size_t i = 0; i < pixels.size(); i += 2) {
            const auto v = std::uint16_t(std::int16_t(value(random)));
            pixels[i] = std::uint8_t(v & 0xFF);
            pixels[i + 1] = std::uint8_t(v >> 8);
        }
    } else {
        for (std::uint8_t& p : pixels)
            p = std::uint8_t(random());
    }
    MCImage image = MCImage::FromPixels(pixels.data(), bits, w, h, isSigned, centre, width);
    if (MCImageHeader* header = image.GetHeader()) {
        header->windowCentre = centre;
        header->windowWidth = width;
    }
    return image;
}
} // namespace

// A frame's picture drawn from the part a tile shows equals the layer's full display picture
// (overlay planes burnt in) drawn into the tile: planes of one pixel and of the whole frame, two
// planes over each other, palette colour of 8 and 16 bits (8 bits also inverted), MONOCHROME1, at
// zooms below and above 1 and panned. The full picture is made independently: grey and 16-bit
// palette through ToGdiplusBitmap, 8-bit palette colour through its 24-bit copy, and the planes
// set by their bits in (255,128,255) and then (255,255,128).
TEST(VisiblePartRender, FramesWithOverlayPlanesAndPaletteColourEqualTheirFullPicture)
{
    constexpr int kRows = 61, kColumns = 97;
    const crafted::Plane dot{1, 1, [](int, int) { return true; }};
    const crafted::Plane whole{kRows, kColumns, [](int r, int c) { return (r * 3 + c * 5) % 11 < 3; }};
    const crafted::Plane corner{20, 45, [](int r, int c) { return r == c || c > 40; }};
    const struct
    {
        const char* name;
        int bits;
        const char* photometric;
        std::vector<crafted::Plane> planes;
        bool invert; // the layer inverted by the user
    } cases[] = {
        {"16-bit grey, 1 x 1 plane", 16, "MONOCHROME2", {dot}, false},
        {"16-bit grey, whole-frame plane and a corner plane", 16, "MONOCHROME2", {whole, corner}, false},
        {"MONOCHROME1, whole-frame plane", 16, "MONOCHROME1", {whole}, false},
        {"8-bit grey, corner plane", 8, "MONOCHROME2", {corner}, false},
        {"8-bit palette colour, whole-frame plane", 8, "PALETTE COLOR", {whole}, false},
        {"8-bit palette colour inverted, 1 x 1 plane", 8, "PALETTE COLOR", {dot, corner}, true},
        {"16-bit palette colour, corner plane", 16, "PALETTE COLOR", {corner}, false},
    };
    MCVisiblePartBuffers kept;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CDicomFile file;
        ASSERT_TRUE(file.OpenFromMemory(crafted::OverlayFrameFile(kRows, kColumns, k.bits, k.photometric, k.planes), true));
        MCFrameState state(&file, file.DetachFrame(0), 0);
        MCLayer* layer = state.GetLayer();
        ASSERT_NE(layer, nullptr);
        if (k.invert)
            layer->SetInverted(!layer->IsInverted());
        MCImage* image = layer->GetImage();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), kColumns);
        const bool colour8 = image->GetBitsPerPixel() == 8 && IsColorImageBlock(image->GetBlock());
        ASSERT_EQ(colour8, k.bits == 8 && std::string(k.photometric) == "PALETTE COLOR");
        QImage full;
        if (colour8) {
            MCImage copy(*image);
            ASSERT_NE(copy.ConvertTo24Bit(), 0);
            full = ToGdiplusBitmap(copy, &file, layer->IsInverted(), false, 0);
        } else {
            full = ToGdiplusBitmap(*image, &file, layer->IsInverted(), false, 0);
        }
        ASSERT_FALSE(full.isNull());
        crafted::SetPlanesByHand(full, k.planes);
        // The layer's own picture follows the same rules.
        state.BurnOverlayPlanes(0);
        ASSERT_TRUE(layer->HasDisplayBitmap());
        EXPECT_EQ(layer->DisplayBitmap(), full);
        layer->DropDisplayBitmap();

        const std::vector<OverlayPlaneBits> planes = state.OverlayPlanesShown(0);
        ASSERT_EQ(planes.size(), k.planes.size());
        for (double zoom : {0.31, 1.0, 2.5, 6.0}) {
            for (QPoint pan : {QPoint(0, 0), QPoint(7, -3)}) {
                MCViewTile tile;
                tile.tileRect = {4, 4, 204, 154};
                tile.imageWidth = kColumns;
                tile.imageHeight = kRows;
                tile.SetZoom(zoom);
                viewmath::PlaceImage(tile);
                if (tile.visible.Width() < kColumns) {
                    tile.visible.left -= pan.x();
                    tile.visible.right -= pan.x();
                }
                if (tile.visible.Height() < kRows) {
                    tile.visible.top -= pan.y();
                    tile.visible.bottom -= pan.y();
                }
                QImage expected(210, 160, QImage::Format_RGB32), got(210, 160, QImage::Format_RGB32);
                expected.fill(0xFF123456u);
                got.fill(0xFF123456u);
                const QRect clip = tile.tileRect.ToQRect();
                DrawPictureIntoTile(expected, full, tile, clip);
                MCVisiblePartSource source;
                source.image = image;
                source.header = &file;
                source.inverted = layer->IsInverted();
                source.overlayPlanes = &planes;
                ASSERT_TRUE(DrawVisiblePart(got, source, tile, clip, &kept));
                EXPECT_EQ(got, expected) << "zoom " << zoom << ", pan " << pan.x() << "," << pan.y();
            }
        }
        EXPECT_FALSE(layer->HasDisplayBitmap());
    }
}

TEST(VisiblePartRender, EqualsTheFullPictureInTheTile)
{
    std::mt19937 random(7);
    const struct
    {
        int bits;
        bool isSigned;
        int centre, width, palette;
        bool inverted;
    } forms[] = {
        {16, false, 1000, 600, 7, false}, {16, true, 200, 1500, 7, false}, {16, false, 2048, 4096, 8, true},
        {8, false, 100, 80, 7, false},    {8, false, 128, 256, 3, true},   {24, false, 128, 200, 7, false},
    };
    // Buffers kept across every form, zoom and pan, as a drag keeps them between repaints.
    MCVisiblePartBuffers kept;
    for (const auto& f : forms) {
        MCImage image = MakeImage(f.bits, f.isSigned, 97, 61, f.centre, f.width, random);
        ASSERT_FALSE(image.IsEmpty());
        image.SetPaletteIndex(f.palette);
        const QImage full = ToGdiplusBitmap(image, nullptr, f.inverted, false, 0);
        ASSERT_FALSE(full.isNull());
        for (double zoom : {0.31, 1.0, 2.5, 6.0}) {
            for (QPoint pan : {QPoint(0, 0), QPoint(7, -3)}) {
                MCViewTile tile;
                tile.tileRect = {4, 4, 204, 154};
                tile.imageWidth = 97;
                tile.imageHeight = 61;
                tile.SetZoom(zoom);
                viewmath::PlaceImage(tile);
                // Panned where the image is larger than the tile, as the view pans.
                if (tile.visible.Width() < 97) {
                    tile.visible.left -= pan.x();
                    tile.visible.right -= pan.x();
                }
                QImage expected(210, 160, QImage::Format_RGB32), got(210, 160, QImage::Format_RGB32);
                expected.fill(0xFF123456u);
                got.fill(0xFF123456u);
                const QRect clip = tile.tileRect.ToQRect();
                DrawPictureIntoTile(expected, full, tile, clip);
                MCVisiblePartSource source;
                source.image = &image;
                source.inverted = f.inverted;
                ASSERT_TRUE(DrawVisiblePart(got, source, tile, clip));
                EXPECT_EQ(got, expected) << f.bits << " bits, palette " << f.palette << ", zoom " << zoom;
                QImage reused(210, 160, QImage::Format_RGB32);
                reused.fill(0xFF123456u);
                ASSERT_TRUE(DrawVisiblePart(reused, source, tile, clip, &kept));
                EXPECT_EQ(reused, expected) << "kept buffers, " << f.bits << " bits, zoom " << zoom;
            }
        }
    }
}

// The picture drawn into a tile against the sampling rule itself: client pixel x shows picture
// column visible.left + floor((x - destination.left + 0.5) * visible width / destination width),
// rows likewise; pixels outside the picture, the visible part or the clip keep what was there.
TEST(VisiblePartRender, PictureIntoTileFollowsTheSamplingRule)
{
    QImage picture(53, 41, QImage::Format_RGB32);
    for (int r = 0; r < picture.height(); ++r)
        for (int c = 0; c < picture.width(); ++c)
            picture.setPixel(c, r, qRgb(c * 4, r * 6, (c * 7 + r * 3) & 255));
    const struct
    {
        double zoom;
        QPoint pan;   // visible part moved by this many picture pixels (it may leave the picture)
        QRect clip;   // empty: the tile
    } cases[] = {
        {1.0, {0, 0}, {}},      {2.5, {0, 0}, {}},           {6.0, {3, -2}, {}},        {0.31, {0, 0}, {}},
        {2.0, {-5, 4}, {}},     {3.0, {40, 30}, {}},         {2.5, {0, 0}, {30, 20, 60, 45}},
        {1.7, {-9, -7}, {0, 0, 90, 70}}, {4.0, {10, 0}, {100, 8, 300, 3}}, {2.0, {200, 0}, {}},
    };
    for (const auto& c : cases) {
        MCViewTile tile;
        tile.tileRect = {4, 4, 204, 154};
        tile.imageWidth = picture.width();
        tile.imageHeight = picture.height();
        tile.SetZoom(c.zoom);
        viewmath::PlaceImage(tile);
        tile.visible.left += c.pan.x();
        tile.visible.right += c.pan.x();
        tile.visible.top += c.pan.y();
        tile.visible.bottom += c.pan.y();
        const QRect clip = c.clip.isEmpty() ? tile.tileRect.ToQRect() : c.clip;
        // Every pixel different beforehand, so a pixel written that should not be shows.
        QImage before(210, 160, QImage::Format_RGB32);
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                before.setPixel(x, y, qRgb(255 - (x & 255), 255 - y, 17));
        QImage expected = before;
        const MCViewRect& d = tile.destination;
        const MCViewRect& v = tile.visible;
        int drawn = 0;
        QRect bounds;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                if (x < d.left || x >= d.right || y < d.top || y >= d.bottom || !clip.contains(x, y))
                    continue;
                const int col = v.left + int(std::floor((x - d.left + 0.5) * v.Width() / d.Width()));
                const int row = v.top + int(std::floor((y - d.top + 0.5) * v.Height() / d.Height()));
                if (col < 0 || col >= picture.width() || row < 0 || row >= picture.height() || col >= v.right
                    || row >= v.bottom)
                    continue;
                expected.setPixel(x, y, picture.pixel(col, row) | 0xFF000000u);
                ++drawn;
                bounds |= QRect(x, y, 1, 1);
            }
        }
        QImage got = before;
        DrawPictureIntoTile(got, picture, tile, clip);
        EXPECT_EQ(got, expected) << "zoom " << c.zoom << ", pan " << c.pan.x() << "," << c.pan.y() << ", clip "
                                 << clip.x() << "," << clip.y() << " " << clip.width() << "x" << clip.height()
                                 << ", " << drawn << " pixels drawn";
        // The view leaves the cover unfilled: the pixels drawn are exactly the whole of it.
        const QRect cover = PictureIntoTileCover(before, picture, tile, clip);
        EXPECT_EQ(cover, bounds) << "zoom " << c.zoom << ", pan " << c.pan.x() << "," << c.pan.y();
        EXPECT_EQ(std::int64_t(cover.width()) * cover.height(), drawn) << "zoom " << c.zoom;
    }
}
