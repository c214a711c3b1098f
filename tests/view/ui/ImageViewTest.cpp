// The image view drawn by the real widget and read back with grab(): coordinate pictures at
// several zooms and tile layouts against the layer's display picture, corner texts and
// annotations by position and colour, the gesture's tile, frame steps and the child frame.
#include <QStringList>

#include "common/AllocatedBytes.h"
#include "common/CraftedOverlayFrames.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "view/ui/ViewFixtures.h"

#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/MCOverlayObject.h"
#include "document/OverlayFont.h"
#include "document/OverlayText.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PixelMemory.h"
#include "services/Profile.h"
#include "view/ui/CChildFrame.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/ChildFrameFactory.h"
#include "view/ui/MCFolderFrame.h"
#include "view/ui/MCInfoBar.h"
#include "view/ViewNavigation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMdiArea>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

using namespace viewfix;

namespace
{
const QRgb kBackground = qRgb(0x50, 0x50, 0x50);

QImage Grab(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The part of the view's grab right of its frame scroll bar: client coordinates.
QImage GrabClient(COrlinDICOMView& view)
{
    const QImage all = Grab(view);
    const QSize client = view.ClientSize();
    return all.copy(all.width() - client.width(), 0, client.width(), client.height());
}

QImage DisplayOf(COrlinDICOMDoc& doc, std::uint32_t position)
{
    MCFrameState* state = doc.GetSeries().GetFrameState(position);
    if (!state || !state->GetLayer() || !state->GetLayer()->GetDisplayBitmap())
        return QImage();
    return state->GetLayer()->DisplayBitmap().copy();
}

int CountColour(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

class ImageView : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    QTemporaryDir dir;

    bool LoadSeries(COrlinDICOMDoc& doc, const QList<QSize>& sizes) { return LoadGreySeries(doc, tree, dir.path(), sizes); }
    // The document's child frame from the factory, shown and active in `area` of that size.
    static CChildFrame* ShowChildFrame(QMdiArea& area, QSize size, COrlinDICOMDoc& doc)
    {
        area.resize(size);
        area.show();
        CChildFrame* child = CreateViewChildFrame(&doc);
        area.addSubWindow(child);
        child->ActivateFrame(0);
        QCoreApplication::processEvents();
        return child;
    }
    CDicomDir tree;
};
} // namespace

// A picture whose red is the column and green the row, in edit mode at the fitted zoom and at
// set zooms, panned too: every pixel of the tile shows the image pixel the layout rule puts there.
TEST_F(ImageView, CoordinatePictureAtSeveralZooms)
{
    services.options.zoomPolicy = 2;
    const QString path = dir.path() + "/c.png";
    ASSERT_TRUE(CoordinatePicture(90, 70).save(path));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 200);
    const QImage display = DisplayOf(doc, 0);
    ASSERT_EQ(display.size(), QSize(90, 70));
    QSet<QRgb> colours;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x)
            colours.insert(display.pixel(x, y));
    ASSERT_EQ(colours.size(), 90 * 70) << "the fixture must tell every pixel apart";

    const QRect tile(4, 4, 292, 192);
    // Zoom policy 2: the fit of the tile, floor(1000 (side - 4) / image) / 1000 on the tighter axis.
    const double fit = std::min(std::floor(1000.0 * 288 / 90), std::floor(1000.0 * 188 / 70)) / 1000;
    EXPECT_DOUBLE_EQ(view.GetCurrentZoom(), fit);
    for (double zoom : {fit, 0.5, 1.0, 2.0, 3.7, 1.3}) {
        view.SetZoom(true, zoom);
        QString first;
        EXPECT_EQ(CheckTile(Grab(view), display, tile, zoom, kBackground, &first), 0) << "zoom " << zoom << " " << first.toStdString();
    }

    // Panned at zoom 4: 73 of 90 columns and 48 of 70 rows show; the visible part moves by -d.
    view.SetZoom(true, 4.0);
    view.PanBy(3, -2);
    const QImage grab = Grab(view);
    const Axis ax = Place(90, 4.0, 4, 296), ay = Place(70, 4.0, 4, 196);
    for (int y = 4; y < 196; y += 7)
        for (int x = 4; x < 296; x += 5)
            ASSERT_EQ(grab.pixel(x, y) & 0xFFFFFF,
                      display.pixel(Sample(x, ax) - 3, Sample(y, ay) + 2) & 0xFFFFFF) << x << "," << y;
}

// A grey picture of far more pixels than the view is drawn from the part shown, at the view's
// resolution: a paint asks the heap for a few times the view's pixels, never for the picture's
// display copy at 4 bytes a pixel, and no display copy is kept; what is drawn equals that copy at
// the fitted zoom, at set zooms, panned, after a level/window change and in the Navigation pane.
TEST_F(ImageView, APictureLargerThanTheViewIsDrawnFromThePartShown)
{
    constexpr int kWidth = 3000, kHeight = 2400;
    QImage grey(kWidth, kHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < kWidth; ++x)
            row[x] = uchar((x + 3 * y) % 251);
    }
    const QString path = dir.path() + "/large.png";
    ASSERT_TRUE(grey.save(path));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 200);
    MCLayer* layer = doc.GetSeries().GetFrameState(0)->GetLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->GetImage(), nullptr);
    ASSERT_EQ(layer->GetImage()->GetBitsPerPixel(), 8);
    // The reference: the whole display picture, made aside from the layer.
    const auto reference = [&] {
        return ToGdiplusBitmap(*layer->GetImage(), layer->GetFile(), layer->IsInverted(), layer->GetUseVoiLut(),
                               layer->GetVoiLutIndex());
    };
    const uint64_t viewBytes = uint64_t(view.width()) * view.height() * 4;
    const QRect tile(4, 4, 292, 192);
    const auto check = [&](const char* what, double zoom) {
        SCOPED_TRACE(what);
        QImage grab;
        // Large pictures are mapped rather than taken from the heap: both are counted.
        const size_t mappedBefore = GetPixelMemoryStats().regionBytes;
        const std::optional<uint64_t> heap = alloc::BytesAllocatedDuring([&] { grab = Grab(view); });
        const size_t mappedAfter = GetPixelMemoryStats().regionBytes;
        if (heap) {
            EXPECT_LT(*heap + (mappedAfter > mappedBefore ? mappedAfter - mappedBefore : 0), 10 * viewBytes);
        }
        EXPECT_FALSE(layer->HasDisplayBitmap());
        QString first;
        EXPECT_EQ(CheckTile(grab, reference(), tile, zoom, kBackground, &first), 0) << first.toStdString();
    };
    check("fitted", view.GetCurrentZoom());
    for (const double zoom : {0.05, 1.0, 2.5}) {
        view.SetZoom(true, zoom);
        check("zoomed", zoom);
    }
    view.SetZoom(true, 1.0);
    view.PanBy(40, -25);
    {
        const QImage grab = Grab(view);
        const QImage display = reference();
        const Axis ax = Place(kWidth, 1.0, 4, 296), ay = Place(kHeight, 1.0, 4, 196);
        int bad = 0;
        for (int y = 4; y < 196; ++y)
            for (int x = 4; x < 296; ++x)
                bad += (grab.pixel(x, y) & 0xFFFFFF) != (display.pixel(Sample(x, ax) - 40, Sample(y, ay) + 25) & 0xFFFFFF);
        EXPECT_EQ(bad, 0) << "panned";
    }
    view.PanBy(-40, 25);
    doc.SetWindowLevel(60, 40);
    ASSERT_EQ(reference().pixel(100, 0) & 0xFF, 255u);  // 100 is beyond the window now: white
    check("level/window", 1.0);
}

// Frames larger than the view with overlay planes (one of 1 x 1, one over the whole frame) or in
// palette colour of 8 and 16 bits are drawn from the part shown like grey ones: a paint asks for a
// few times the view's pixels, no display picture is kept, and the drawing equals the full picture
// with its planes set by their bits, fitted, zoomed, while level/window is dragged and after it,
// and in a grid of tiles.
TEST_F(ImageView, FramesWithOverlayPlanesOrPaletteColourAreDrawnFromThePartShown)
{
    services.state.showOverlayText = 0;
    constexpr int kRows = 600, kColumns = 800;
    const crafted::Plane dot{1, 1, [](int, int) { return true; }};
    const crafted::Plane whole{kRows, kColumns, [](int r, int c) { return (r / 9 + c / 13) % 3 == 0; }};
    const struct
    {
        const char* name;
        int bits;
        const char* photometric;
        std::vector<crafted::Plane> planes;
    } cases[] = {
        {"16-bit grey, 1 x 1 plane", 16, "MONOCHROME2", {dot}},
        {"MONOCHROME1, whole-frame plane", 16, "MONOCHROME1", {whole, dot}},
        {"8-bit palette colour, whole-frame plane", 8, "PALETTE COLOR", {whole}},
        {"16-bit palette colour", 16, "PALETTE COLOR", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = dir.filePath(QStringLiteral("frame.dcm"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray bytes = crafted::OverlayFrameFile(kRows, kColumns, k.bits, k.photometric, k.planes);
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        COrlinDICOMDoc doc;
        ASSERT_TRUE(doc.OnOpenDocument(path));
        COrlinDICOMView view(&doc);
        ShowView(view, 300, 200);
        MCLayer* layer = doc.GetSeries().GetFrameState(0)->GetLayer();
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->GetImage(), nullptr);
        // The reference, made aside: 8-bit palette colour through its 24-bit copy.
        const auto makeReference = [&] {
            MCImage copy(*layer->GetImage());
            if (copy.GetBitsPerPixel() == 8 && IsColorImageBlock(copy.GetBlock()) && copy.ConvertTo24Bit() == 0)
                return QImage();
            QImage full = ToGdiplusBitmap(copy, layer->GetFile(), layer->IsInverted(), layer->GetUseVoiLut(),
                                          layer->GetVoiLutIndex());
            crafted::SetPlanesByHand(full, k.planes);
            return full;
        };
        QImage reference = makeReference();
        const uint64_t viewBytes = uint64_t(view.width()) * view.height() * 4;
        const auto check = [&](const char* what, double zoom) {
            SCOPED_TRACE(what);
            QImage grab;
            const size_t mappedBefore = GetPixelMemoryStats().regionBytes;
            const std::optional<uint64_t> heap = alloc::BytesAllocatedDuring([&] { grab = Grab(view); });
            const size_t mappedAfter = GetPixelMemoryStats().regionBytes;
            if (heap) {
                EXPECT_LT(*heap + (mappedAfter > mappedBefore ? mappedAfter - mappedBefore : 0), 10 * viewBytes);
            }
            EXPECT_FALSE(layer->HasDisplayBitmap());
            QString first;
            EXPECT_EQ(CheckTile(grab, reference, QRect(4, 4, 292, 192), zoom, kBackground, &first), 0)
                << first.toStdString();
        };
        check("fitted", view.GetCurrentZoom());
        view.SetZoom(true, 1.0);
        check("actual size", 1.0);
        view.SetZoom(true, 3.0);
        check("zoomed in", 3.0);
        view.SetFastPreview(true);
        doc.GetCurrentFrameState()->ApplyWindowLevel(900, 700);
        reference = makeReference();
        check("level/window dragged", 3.0);
        view.SetFastPreview(false);
        check("level/window let go", 3.0);

        // Four tiles of the one frame, each smaller than the frame.
        view.SetLayoutMode(1);
        view.SelectTileLayout(1);
        view.SetTileGrid(2, 2, 1);
        QImage tiled;
        const size_t mappedBefore = GetPixelMemoryStats().regionBytes;
        const std::optional<uint64_t> heap = alloc::BytesAllocatedDuring([&] { tiled = GrabClient(view); });
        const size_t mappedAfter = GetPixelMemoryStats().regionBytes;
        if (heap) {
            EXPECT_LT(*heap + (mappedAfter > mappedBefore ? mappedAfter - mappedBefore : 0), 10 * viewBytes);
        }
        EXPECT_FALSE(layer->HasDisplayBitmap());
        const MCViewTile* tile = view.Model().Tile(0);
        ASSERT_NE(tile, nullptr);
        QString first;
        EXPECT_EQ(CheckTile(tiled, reference, tile->tileRect.ToQRect(), tile->Zoom(), kBackground, &first), 0)
            << "tile 0 " << first.toStdString();
    }
}

// Frames of different sizes in a 2 x 2 grid: each tile places its own frame; the tile without a
// frame stays empty; the current tile has the dark-red frame; after moving the first image index
// the tiles show the next frames at their own sizes.
TEST_F(ImageView, TilesShowEachFrameAtItsOwnSize)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(60, 40), QSize(60, 40), QSize(60, 40)}));
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 3u);
    // Frames 1 and 2 take images of other sizes, as a rotation of one frame leaves them.
    for (int k : {1, 2}) {
        const int w = k == 1 ? 80 : 120, h = k == 1 ? 30 : 50;
        std::vector<std::uint8_t> pixels(std::size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[std::size_t(y * w + x)] = std::uint8_t(2 * x + k);
        auto image = std::make_unique<MCImage>(MCImage::FromPixels(pixels.data(), 8, w, h, false, 128, 256));
        ASSERT_TRUE(doc.GetSeries().GetFrameState(std::uint32_t(k))->ApplyImageStep(std::move(image)));
    }
    COrlinDICOMView view(&doc);
    ShowView(view, 420, 300);
    view.SetLayoutMode(1);
    view.SelectTileLayout(1);
    view.SetTileGrid(2, 2, 1);
    ASSERT_EQ(view.GetTileCount(), 4);
    EXPECT_TRUE(view.findChild<QScrollBar*>("frameScrollBar")->isVisible());

    for (double zoom : {1.0, 0.5, 1.7}) {
        for (int i = 0; i < 4; ++i)
            view.Model().SetTileZoom(i, zoom);
        const QImage grab = GrabClient(view);
        for (int i = 0; i < 3; ++i) {
            const QRect tile = view.Model().Tile(i)->tileRect.ToQRect();
            QString first;
            EXPECT_EQ(CheckTile(grab, DisplayOf(doc, std::uint32_t(i)), tile, zoom, kBackground, &first), 0)
                << "zoom " << zoom << " tile " << i << " " << first.toStdString();
        }
        const QRect empty = view.Model().Tile(3)->tileRect.ToQRect();
        EXPECT_EQ(CountColour(grab, empty, kBackground), empty.width() * empty.height());
        // No frame around it either (below it nothing else draws).
        EXPECT_EQ(grab.pixel(empty.center().x(), empty.bottom() + 2), kBackground);
        EXPECT_EQ(grab.pixel(empty.center().x(), empty.bottom() + 3), kBackground);
        const QRect other = view.Model().Tile(2)->tileRect.ToQRect();
        EXPECT_NE(grab.pixel(other.center().x(), other.bottom() + 2), kBackground);
        const QRect t0 = view.Model().Tile(0)->tileRect.ToQRect();
        EXPECT_EQ(grab.pixel(t0.left() - 3, t0.center().y()) & 0xFFFFFF, 0xC00000u);
        EXPECT_EQ(grab.pixel(t0.left() - 2, t0.center().y()) & 0xFFFFFF, 0xC00000u);
    }

    view.SetFirstImageIndex(1);
    for (int i = 0; i < 4; ++i)
        view.Model().SetTileZoom(i, 1.0);
    const QImage grab = GrabClient(view);
    for (int i = 0; i < 2; ++i) {
        QString first;
        EXPECT_EQ(CheckTile(grab, DisplayOf(doc, std::uint32_t(i + 1)), view.Model().Tile(i)->tileRect.ToQRect(), 1.0,
                            kBackground, &first),
                  0)
            << "tile " << i << " " << first.toStdString();
    }
}

// Corner texts lie in their laid-out boxes in the overlay colour, and vanish when switched off;
// an arrow, a distance and a text annotation land where their image points map.
TEST_F(ImageView, CornerTextsAndAnnotations)
{
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(120, 100)}));
    COrlinDICOMView view(&doc);
    ShowView(view, 260, 240);
    view.SetZoom(true, 2.0);
    const MCViewTile& tile = *view.Model().Tile(0);
    // 240 x 200 image in a 252 x 232 tile: centred.
    const Axis ax = Place(120, 2.0, 4, 256), ay = Place(100, 2.0, 4, 236);
    ASSERT_EQ(tile.destination.left, ax.dstLow);
    ASSERT_EQ(tile.destination.top, ay.dstLow);

    CDicomFile* file = doc.GetSeries().GetFileOfFrame(0);
    ASSERT_NE(file, nullptr);
    const double scale = std::min(view.Model().GetFitZoom(0), 2.0);
    const OverlayTextLayout layout = LayoutOverlayText(*file, 0, doc.GetFrameWindowCenter(0), doc.GetFrameWindowWidth(0),
                                                       tile.destination.ToQRect(), scale);
    ASSERT_FALSE(layout.items.empty());
    const QRgb textColour = layout.color.rgb();
    QImage grab = Grab(view);
    int inBoxes = 0;
    for (const OverlayTextItem& item : layout.items)
        inBoxes += CountColour(grab, item.box, textColour);
    const int everywhere = CountColour(grab, grab.rect(), textColour);
    EXPECT_GT(inBoxes, 0);
    EXPECT_EQ(everywhere, inBoxes) << "text colour outside the laid-out boxes";

    services.state.showOverlayText = 0;
    view.update();
    grab = Grab(view);
    EXPECT_EQ(CountColour(grab, grab.rect(), textColour), 0);

    // Annotations in colours the grey picture never has.
    MCOverlayList& list = doc.GetSeries().GetFrameState(0)->GetOverlayList();
    MCOverlayObject* arrow = list.AddArrow(10, 20, 60, 20);
    arrow->color = 0x00FF00;
    MCOverlayObject* distance = list.AddDistance(20, 70, 100, 70);
    distance->color = 0x0000FF;
    distance->lineWidth = 1;
    MCOverlayObject* text = list.AddText(QStringLiteral("XX"));
    text->color = 0xFF00FF;
    text->origin = QPoint(70, 5);
    auto client = [&](int x, int y) { return QPoint(ax.dstLow + (x - ax.visLow) * 2, ay.dstLow + (y - ay.visLow) * 2); };
    view.update();
    grab = Grab(view);

    // The arrow: a 4-pixel line from P0 to P1 (flat caps), its head at P0.
    const QPoint a0 = client(10, 20), a1 = client(60, 20);
    const int midX = (a0.x() + a1.x()) / 2;
    for (int dy = -2; dy <= 1; ++dy)
        EXPECT_EQ(grab.pixel(midX, a0.y() + dy) & 0xFFFFFF, 0x00FF00u) << dy;
    EXPECT_NE(grab.pixel(midX, a0.y() + 3) & 0xFFFFFF, 0x00FF00u);
    EXPECT_NE(grab.pixel(midX, a0.y() - 4) & 0xFFFFFF, 0x00FF00u);
    EXPECT_NE(grab.pixel(a1.x() + 2, a1.y()) & 0xFFFFFF, 0x00FF00u);
    // The head is wider than the line near P0: C = 14 x 2 + 1 = 29, half-width 15.
    EXPECT_EQ(grab.pixel(a0.x() + 26, a0.y() + 10) & 0xFFFFFF, 0x00FF00u);

    // The distance: squares of 7 x 7 around both ends, the line and its label in the colour.
    const QPoint d0 = client(20, 70), d1 = client(100, 70);
    for (QPoint p : {d0, d1}) {
        EXPECT_EQ(grab.pixel(p.x() - 3, p.y() - 3) & 0xFFFFFF, 0x0000FFu);
        EXPECT_EQ(grab.pixel(p.x() + 2, p.y() + 2) & 0xFFFFFF, 0x0000FFu);
    }
    EXPECT_EQ(grab.pixel(d0.x() + 6, d0.y()) & 0xFFFFFF, 0x0000FFu);
    EXPECT_GT(CountColour(grab, QRect(d0.x() + 20, d0.y() - 12, d1.x() - d0.x() - 40, 24), 0x0000FF), 20);
    EXPECT_EQ(CountColour(grab, QRect(d0.x(), d0.y() + 14, d1.x() - d0.x(), 20), 0x0000FF), 0);

    // The text: inside its box from the origin, nothing left of or above it.
    const QPoint t = client(70, 5);
    const QSize extent = MeasureOverlayText(MakeOverlayFont(text->font->faceName, text->fontHeight * 2, 400, false, false), "XX");
    EXPECT_GT(CountColour(grab, QRect(t, extent), 0xFF00FF), 10);
    EXPECT_EQ(CountColour(grab, QRect(t.x() - 10, t.y() - 10, 10, extent.height() + 20), 0xFF00FF), 0);

    // Hidden with the switches.
    services.state.showAnnotations = 0;
    services.state.showMeasurements = 0;
    view.update();
    grab = Grab(view);
    for (QRgb c : {0x00FF00u, 0x0000FFu, 0xFF00FFu})
        EXPECT_EQ(CountColour(grab, grab.rect(), c), 0);
}

// A right-aligned corner line keeps its last letter whole at the image's edge: in a slanted face,
// whose last "r" reaches past its advance, the line drawn in the view is as wide as the same line
// drawn alone, and ends on the image's last column.
TEST_F(ImageView, RightAlignedCornerLineKeepsItsLastLetter)
{
    const QString line = QStringLiteral("Demo Referrer");
    WriteProfileString(QStringLiteral("OTDetails"), QStringLiteral("1"), QStringLiteral("|0|0|") + line);
    services.options.fontSizeType = 0;
    services.options.annoFont.height = 72;
    services.options.annoFont.italic = 1;
    services.options.annoFont.face = QStringLiteral("DejaVu Sans");
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(1300, 300)}));
    COrlinDICOMView view(&doc);
    ShowView(view, 1000, 300);
    // Wider than the view: the picture fills the tile, and the tile's edge is the image's.
    view.SetZoom(true, 1.0);
    const MCViewTile& tile = *view.Model().Tile(0);
    ASSERT_EQ(tile.destination.right, tile.tileRect.right);
    const double scale = std::min(view.Model().GetFitZoom(0), 1.0);
    const QFont font = MakeOverlayFont(QStringLiteral("DejaVu Sans"), int(std::trunc(72 * scale + 0.5)), 400, true, false);
    const QRgb yellow = 0xFFFF00u;

    // The ink's columns of the line drawn alone, and in the view's top right corner.
    const auto inkColumns = [yellow](const QImage& image, const QRect& area) {
        int first = -1, last = -1;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if ((image.pixel(x, y) & 0xFFFFFF) == yellow) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        return std::pair{first, last};
    };
    QImage alone(1000, 200, QImage::Format_RGB32);
    alone.fill(Qt::black);
    {
        QPainter painter(&alone);
        DrawOverlayString(painter, font, QPoint(100, 20), line, QColor::fromRgb(yellow));
    }
    const auto [aloneFirst, aloneLast] = inkColumns(alone, alone.rect());
    ASSERT_GT(aloneLast, aloneFirst);
    // The face reaches past the advance here: the case this checks.
    ASSERT_GT(aloneLast + 1 - 100, MeasureOverlayText(font, line).width());

    const QImage grab = GrabClient(view);
    const int height = MeasureOverlayText(font, line).height();
    const int middle = (tile.destination.left + tile.destination.right) / 2;
    const auto [first, last] = inkColumns(grab, QRect(middle, tile.destination.top, tile.destination.right - middle, height));
    EXPECT_EQ(last, tile.destination.right - 1);
    EXPECT_EQ(last - first, aloneLast - aloneFirst);
}

// A pan drag that starts in one tile keeps moving that tile after the mouse crosses into another;
// the wheel steps the frames, the frame bar and the current tile follow.
TEST_F(ImageView, GestureKeepsItsTileAndWheelStepsFrames)
{
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(100, 100), QSize(100, 100), QSize(100, 100)}));
    COrlinDICOMView view(&doc);
    ShowView(view, 420, 220);
    view.SetLayoutMode(1);
    view.SelectTileLayout(1);
    view.SetTileGrid(1, 2, 1);
    for (int i = 0; i < 2; ++i)
        view.Model().SetTileZoom(i, 4.0);
    const MCViewRect before0 = view.Model().Tile(0)->visible;
    const MCViewRect before1 = view.Model().Tile(1)->visible;
    const int bar = view.width() - view.ClientSize().width();
    const QRect t0 = view.Model().Tile(0)->tileRect.ToQRect().translated(bar, 0);
    const QRect t1 = view.Model().Tile(1)->tileRect.ToQRect().translated(bar, 0);
    QTest::mousePress(&view, Qt::LeftButton, {}, t0.center());
    QTest::mouseMove(&view, t1.center());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, t1.center());
    const MCViewRect after0 = view.Model().Tile(0)->visible;
    EXPECT_EQ(view.Model().Tile(1)->visible, before1);
    // Moved right by (t1 - t0) / 4 image pixels, held inside the image.
    const int want = std::max(0, before0.left - (t1.center().x() - t0.center().x()) / 4);
    EXPECT_EQ(after0.left, want);
    EXPECT_NE(after0, before0);

    QScrollBar* frameBar = view.findChild<QScrollBar*>("frameScrollBar");
    ASSERT_TRUE(frameBar->isVisible());
    QWheelEvent down(QPointF(t0.center()), view.mapToGlobal(QPointF(t0.center())), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &down);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), 1u);
    EXPECT_EQ(frameBar->value(), 1);
    EXPECT_EQ(view.CurrentTileIndex(), 1);
    QApplication::sendEvent(&view, &down);
    QCoreApplication::processEvents();
    // Frame 2 lies beyond the two tiles: the first image index moves so that it shows.
    EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), 2u);
    EXPECT_GE(view.CurrentTileIndex(), 0);

    // Edit mode hides the frame bar.
    view.SetLayoutMode(0);
    EXPECT_FALSE(frameBar->isVisible());
}

// The child frame from the factory: caption, the first frame drawn in edit mode, rulers whose zero
// is where image pixel (0, 0) lands once scrolled; tile mode with a user preset read from the
// settings and clamped; the ruler commands greyed in tile mode.
TEST_F(ImageView, ChildFrameShowsTheFirstFrame)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(200, 150), QSize(200, 150)}));
    QMdiArea area;
    CChildFrame* child = ShowChildFrame(area, QSize(800, 600), doc);

    EXPECT_EQ(child->GetCaptionBar()->GetCaption(),
              QStringLiteral("TEST FIXTURE, ID: FIX1   Study ID: --, Frames: 2"));
    EXPECT_TRUE(child->GetCaptionBar()->FrameSlider()->isEnabled());
    COrlinDICOMView* view = child->GetView();
    MCFolderFrame* rulers = child->GetRulerFrame();
    EXPECT_FALSE(rulers->GetHorizontalRulerRect().isEmpty());
    EXPECT_FALSE(rulers->GetVerticalRulerRect().isEmpty());

    const QSize client = view->ClientSize();
    const QRect tile(4, 4, client.width() - 8, client.height() - 8);
    const double zoom = view->GetCurrentZoom();
    QString first;
    EXPECT_EQ(CheckTile(GrabClient(*view), DisplayOf(doc, 0), tile, zoom, kBackground, &first), 0) << first.toStdString();

    view->SetZoom(true, 6.0);
    view->PanBy(-40, -30);
    const MCViewTile& t = *view->Model().Tile(0);
    const QPoint zero = view->geometry().topLeft()
        + QPoint(t.destination.left - int(std::lround(t.visible.left * 6.0)), t.destination.top - int(std::lround(t.visible.top * 6.0)));
    EXPECT_EQ(rulers->RulerOrigin(), zero);
    EXPECT_LT(zero.x(), 0);
    EXPECT_TRUE(rulers->HorizontalBar()->isEnabled());
    EXPECT_EQ(rulers->HorizontalBar()->value(), t.visible.left);

    // The horizontal ruler at 1 mm per pixel. Zoom 6: 6 pixels per millimetre, 1/6 rounds to 0,
    // so a mark every 5 mm = 30 pixels from the zero. Zoom 1 (the image centred, its zero inside
    // the ruler): a mark every 10 mm = 10 pixels, red before the zero. The ruler's last row but
    // one holds every mark and nothing else.
    const QRect h = rulers->GetHorizontalRulerRect();
    const QRect v = rulers->GetVerticalRulerRect();
    const QPalette pal = rulers->palette();
    // The vertical scroll bar reaches into the ruler's row at the right.
    const int end = rulers->VerticalBar()->isVisible() ? rulers->VerticalBar()->geometry().left() - 1 : h.right();
    for (double z : {6.0, 1.0}) {
        if (z == 1.0)
            view->SetZoom(true, 1.0);
        const MCViewTile& shown = *view->Model().Tile(0);
        const int zeroX = view->geometry().left() + shown.destination.left - int(std::lround(shown.visible.left * z));
        EXPECT_EQ(rulers->RulerOrigin().x(), zeroX);
        const int step = z == 6.0 ? 30 : 10;
        const QImage ruler = Grab(*rulers);
        int marks = 0, red = 0;
        for (int x = v.right() + 2; x <= end; ++x) {
            const int k = x - zeroX;
            const bool mark = k % step == 0;
            const QRgb want = !mark ? pal.color(QPalette::Button).rgb() : k < 0 ? qRgb(255, 0, 0) : pal.color(QPalette::ButtonText).rgb();
            EXPECT_EQ(ruler.pixel(x, h.bottom() - 1) & 0xFFFFFF, want & 0xFFFFFF) << "zoom " << z << " x " << x;
            marks += mark;
            red += mark && k < 0;
        }
        EXPECT_GT(marks, 5);
        EXPECT_EQ(red > 0, z == 1.0);
    }

    // Tile mode: the user preset with values outside 1 .. 8.
    WriteProfileInt("Tiles Layout", "Layout", 16);
    WriteProfileInt("Tiles Layout", "Rows", 0);
    WriteProfileInt("Tiles Layout", "Columns", 12);
    WriteProfileInt("Tiles Layout", "Size", 5);
    child->SetTileMode();
    EXPECT_EQ(view->GetLayoutMode(), 1);
    EXPECT_EQ(view->GetTileLayoutIndex(), 1);
    EXPECT_EQ(view->GetTileCount(), 8);
    EXPECT_TRUE(rulers->GetHorizontalRulerRect().isNull());
    EXPECT_FALSE(rulers->HorizontalBar()->isVisible());
    MCCommandState state;
    ASSERT_TRUE(child->OnUpdateCommand(CChildFrame::kCmdToggleRulers, state));
    EXPECT_FALSE(state.enabled);

    // Back in edit mode both rulers return; Toggle Rulers takes both away and back.
    child->SetEditMode();
    EXPECT_FALSE(rulers->GetHorizontalRulerRect().isNull());
    child->OnCommand(CChildFrame::kCmdToggleRulers);
    EXPECT_TRUE(rulers->GetHorizontalRulerRect().isNull());
    EXPECT_TRUE(rulers->GetVerticalRulerRect().isNull());
    child->OnCommand(CChildFrame::kCmdToggleRulers);
    EXPECT_FALSE(rulers->GetVerticalRulerRect().isNull());

    // Tile Window twice, then Edit Window: the rulers come back as they were before.
    child->OnCommand(CChildFrame::kCmdToggleVerticalRuler);
    child->SetTileMode();
    child->SetTileMode();
    child->SetEditMode();
    EXPECT_FALSE(rulers->GetHorizontalRulerRect().isNull());
    EXPECT_TRUE(rulers->GetVerticalRulerRect().isNull());

    // The caption bar's slider moves the document to the frame and the view draws it.
    QSlider* slider = child->GetCaptionBar()->FrameSlider();
    EXPECT_EQ(slider->maximum(), 1);
    slider->setValue(1);
    EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), 1u);
    EXPECT_EQ(view->GetFirstImageIndex(), 1);
    view->SetZoom(true, 1.0);
    const QSize size = view->ClientSize();
    first.clear();
    EXPECT_EQ(CheckTile(GrabClient(*view), DisplayOf(doc, 1), QRect(4, 4, size.width() - 8, size.height() - 8), 1.0,
                        kBackground, &first),
              0)
        << first.toStdString();
    area.closeAllSubWindows();
}

// The millimetre grid in edit mode only, its lines from where image pixel (0, 0) lands; the
// level/window preview of the visible part equals the full picture; Zoom Out never enlarges a
// fitted zoom below 0.2; a tool reset ends a drag in progress.
// The rulers are painted again whenever what they show changes: the zoom, a pan, and a frame
// step to a frame of another pixel spacing (the millimetre marks move). The grabs above draw the
// whole window anew; here the paint events the window gets must cover the rulers.
TEST_F(ImageView, RulersRepaintWhenTheirScaleChanges)
{
    services.state.showOverlayText = 0;
    ASSERT_TRUE(pyfixture::Run(R"PY(
for k, spacing in enumerate([0.5, 0.5, 2.0]):
    ds = base(150, 200, 8, 0)
    ds.InstanceNumber = k + 1
    ds.SeriesNumber = 1
    ds.PixelSpacing = [spacing, spacing]
    ds.PixelData = bytes(200 * 150)
    save(ds, '%s/s%d.dcm' % (sys.argv[1], k))
)PY", {dir.path()}));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadFolderSeries(doc, tree, dir.path()));
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 3u);
    QMdiArea area;
    CChildFrame* child = ShowChildFrame(area, QSize(800, 600), doc);
    COrlinDICOMView* view = child->GetView();
    MCFolderFrame* rulers = child->GetRulerFrame();
    ASSERT_FALSE(rulers->GetHorizontalRulerRect().isEmpty());
    ASSERT_FALSE(rulers->GetVerticalRulerRect().isEmpty());

    struct PaintRegions : QObject
    {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    rulers->installEventFilter(&watch);
    // The rulers' parts left of the vertical scroll bar and above the horizontal one.
    const QRect open(0, 0, rulers->VerticalBar()->geometry().left(), rulers->HorizontalBar()->geometry().top());
    const QRegion both = QRegion(rulers->GetHorizontalRulerRect() & open) + QRegion(rulers->GetVerticalRulerRect() & open);
    const struct
    {
        const char* what;
        std::function<void()> act;
    } changes[] = {
        {"zoom", [&] { view->SetZoom(true, 6.0); }},
        {"pan", [&] {
             const QPoint before = rulers->RulerOrigin();
             view->PanBy(-25, -15);
             EXPECT_NE(rulers->RulerOrigin(), before);
         }},
        {"frame of another spacing", [&] {
             view->OnCommand(COrlinDICOMView::kCmdNextFrame);
             view->OnCommand(COrlinDICOMView::kCmdNextFrame);
         }},
    };
    for (const auto& change : changes) {
        QCoreApplication::processEvents();
        watch.painted = QRegion();
        change.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(watch.painted.intersected(both), both) << change.what;
    }
    EXPECT_EQ(doc.GetSeries().GetCurrentFrame(), 2u);
}

TEST_F(ImageView, GridPreviewZoomOutAndToolReset)
{
    services.state.showOverlayText = 0;
    const QString path = dir.path() + "/big.png";
    ASSERT_TRUE(CoordinatePicture(128, 100).scaled(2000, 1500).save(path));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 200);

    // Fitted to the 292 x 192 tile: min(0.144, 0.125); Zoom Out keeps it, Zoom In adds 0.2.
    EXPECT_DOUBLE_EQ(view.GetCurrentZoom(), std::min(std::floor(1000.0 * 288 / 2000), std::floor(1000.0 * 188 / 1500)) / 1000);
    const double fitted = view.GetCurrentZoom();
    ASSERT_LT(fitted, 0.2);
    EXPECT_TRUE(view.OnCommand(COrlinDICOMView::kCmdZoomOut));
    EXPECT_DOUBLE_EQ(view.GetCurrentZoom(), fitted);
    EXPECT_TRUE(view.OnCommand(COrlinDICOMView::kCmdZoomIn));
    EXPECT_NEAR(view.GetCurrentZoom(), fitted + 0.2, 1e-12);

    // Grid at zoom 2, spacing 1 mm: 2 pixels per millimetre, a step of 10 mm = 20 pixels; light
    // lines 100 pixels from the zero, dark ones 200 apart. The top margin row shows them.
    view.SetZoom(true, 2.0);
    view.PanBy(-300, 0);
    const MCViewTile& tile = *view.Model().Tile(0);
    const int zeroX = tile.destination.left - int(tile.visible.left * 2);
    view.SetShowGrid(true);
    QImage grab = Grab(view);
    int lines = 0;
    for (int x = 0; x < grab.width(); ++x) {
        const QRgb c = grab.pixel(x, 1) & 0xFFFFFF;
        const int k = x - zeroX;
        const bool dark = k % 200 == 0, light = !dark && k % 100 == 0;
        EXPECT_EQ(c, dark ? 0xA0A0A0u : light ? 0xC0C0C0u : 0x505050u) << "x " << x;
        lines += dark || light;
    }
    EXPECT_GE(lines, 2);
    view.SetLayoutMode(1);
    grab = Grab(view);
    EXPECT_EQ(CountColour(grab, grab.rect(), 0xA0A0A0) + CountColour(grab, grab.rect(), 0xC0C0C0), 0);
    view.SetLayoutMode(0);

    // A level/window change shown through the visible-part preview, then as drawn after it: the
    // same picture. This one has more pixels than the view, so no full display picture is made
    // after the drag either.
    view.SetFastPreview(true);
    doc.GetCurrentFrameState()->ApplyWindowLevel(100, 120);
    const QImage preview = Grab(view);
    EXPECT_FALSE(doc.GetCurrentFrameState()->GetLayer()->HasDisplayBitmap());
    view.SetFastPreview(false);
    const QImage full = Grab(view);
    EXPECT_FALSE(doc.GetCurrentFrameState()->GetLayer()->HasDisplayBitmap());
    EXPECT_EQ(preview, full);

    // A pan drag in progress ends with the tool reset (command 31101): the mouse is let go.
    const QPoint middle(150, 100);
    QTest::mousePress(&view, Qt::LeftButton, {}, middle);
    EXPECT_EQ(QWidget::mouseGrabber(), &view);
    EXPECT_TRUE(view.OnCommand(COrlinDICOMView::kCmdResetTool));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    const MCViewRect before = view.Model().Tile(0)->visible;
    QTest::mouseMove(&view, middle + QPoint(40, 0));
    EXPECT_EQ(view.Model().Tile(0)->visible, before);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, middle + QPoint(40, 0));
}

// An ultrasound image: region units after the load; with the distance tool its regions are framed
// where their corners map, the current one green, the other red; a CT image loaded into the same
// document afterwards brings millimetres back.
TEST_F(ImageView, UltrasoundRegionsAndUnits)
{
    services.state.showOverlayText = 0;
    const QString us = dir.path() + "/us.dcm";
    ASSERT_TRUE(WriteUltrasoundFile(us));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(us));
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 260);
    EXPECT_EQ(view.GetMeasurementUnits(), IDocumentView::kUnitsRegion);
    view.SetZoom(true, 3.0);

    const Axis ax = Place(80, 3.0, 4, 296), ay = Place(64, 3.0, 4, 256);
    auto client = [&](int x, int y) { return QPoint(ax.dstLow + (x - ax.visLow) * 3, ay.dstLow + (y - ay.visLow) * 3); };
    QImage grab = Grab(view);
    EXPECT_EQ(CountColour(grab, grab.rect(), qRgb(0, 0xC0, 0)), 0) << "regions show with the distance tool only";
    services.state.toolMode = kToolDistance;
    view.update();
    grab = Grab(view);
    const struct
    {
        QRect image;
        QRgb colour;
    } regions[] = {{QRect(QPoint(5, 6), QPoint(40, 30)), qRgb(0, 0xC0, 0)}, {QRect(QPoint(45, 10), QPoint(75, 60)), qRgb(0xFF, 0, 0)}};
    for (const auto& r : regions) {
        const QPoint a = client(r.image.left(), r.image.top());
        const QPoint b = client(r.image.right(), r.image.bottom()); // exclusive corner
        EXPECT_EQ(grab.pixel(a) & 0xFFFFFF, r.colour & 0xFFFFFF);
        EXPECT_EQ(grab.pixel(b.x() - 1, b.y() - 1) & 0xFFFFFF, r.colour & 0xFFFFFF);
        EXPECT_EQ(grab.pixel((a.x() + b.x()) / 2, a.y()) & 0xFFFFFF, r.colour & 0xFFFFFF);
        EXPECT_NE(grab.pixel(b.x(), b.y() - 1) & 0xFFFFFF, r.colour & 0xFFFFFF);
        EXPECT_NE(grab.pixel(a.x() + 1, a.y() + 1) & 0xFFFFFF, r.colour & 0xFFFFFF);
    }

    // Pixels stay pixels; region units become millimetres on a CT image.
    // (Opening a file into a document does not call its view; the document change is told here.)
    ASSERT_TRUE(doc.OnOpenDocument(QString(ORLINVIEW_PYDICOM_DATA) + "/test_files/CT_small.dcm"));
    view.OnDocumentChanged(1);
    EXPECT_EQ(view.GetMeasurementUnits(), IDocumentView::kUnitsMillimetres);
    view.SetMeasurementUnits(IDocumentView::kUnitsPixels);
    ASSERT_TRUE(doc.OnOpenDocument(us));
    view.OnDocumentChanged(1);
    EXPECT_EQ(view.GetMeasurementUnits(), IDocumentView::kUnitsPixels);
}

// An angle draws its legs and an arc of radius 30 between them, counter-clockwise over the smaller
// angle; legs that coincide draw no arc. A distance shorter than its label is drawn unbroken.
TEST_F(ImageView, AngleArcAndShortDistance)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(120, 100)}));
    COrlinDICOMView view(&doc);
    ShowView(view, 260, 240);
    view.SetZoom(true, 1.0);
    const Axis ax = Place(120, 1.0, 4, 256), ay = Place(100, 1.0, 4, 236);
    auto client = [&](int x, int y) { return QPoint(ax.dstLow + x, ay.dstLow + y); };
    MCOverlayList& list = doc.GetSeries().GetFrameState(0)->GetOverlayList();
    const QRgb red = 0xFF0000, blue = 0x0000FF;

    // A right angle at V = (50, 60): one leg to the right, one up. The arc passes 45 degrees
    // between them, not 45 degrees on the far side.
    MCOverlayObject* angle = list.AddAngle(50, 60, 100, 60, 50, 10);
    angle->color = red;
    angle->lineWidth = 1;
    angle->text = QString();
    view.update();
    QImage grab = Grab(view);
    const QPoint v = client(50, 60);
    const double r = 30 / std::sqrt(2.0);
    auto near = [&](QPointF p, QRgb colour) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                n += (grab.pixel(int(std::lround(p.x())) + dx, int(std::lround(p.y())) + dy) & 0xFFFFFF) == colour;
        return n > 0;
    };
    EXPECT_TRUE(near(QPointF(v.x() + r, v.y() - r), red));
    EXPECT_FALSE(near(QPointF(v.x() - r, v.y() + r), red));
    EXPECT_FALSE(near(QPointF(v.x() + r, v.y() + r), red));
    EXPECT_EQ(grab.pixel(v.x() + 40, v.y()) & 0xFFFFFF, red);
    EXPECT_EQ(grab.pixel(v.x(), v.y() - 40) & 0xFFFFFF, red);
    // Squares around A and B: 7 x 7 framed, corners included.
    EXPECT_EQ(grab.pixel(client(100, 60) + QPoint(-3, -3)) & 0xFFFFFF, red);

    list.DeleteById(list.GetObjects().front().id);
    MCOverlayObject* folded = list.AddAngle(50, 60, 100, 60, 100, 60);
    folded->color = red;
    folded->lineWidth = 1;
    folded->text = QString();
    view.update();
    grab = Grab(view);
    EXPECT_FALSE(near(QPointF(v.x() + r, v.y() - r), red));
    EXPECT_FALSE(near(QPointF(v.x(), v.y() - 30), red));

    // Six pixels long: shorter than its label, so the line is whole.
    MCOverlayObject* shortOne = list.AddDistance(20, 90, 26, 90);
    shortOne->color = blue;
    shortOne->lineWidth = 1;
    view.update();
    grab = Grab(view);
    for (int x = 20; x <= 25; ++x)
        EXPECT_EQ(grab.pixel(client(x, 90)) & 0xFFFFFF, blue) << x;
}

// A distance's label grows with the zoom as its line does: the height of the label's ink, read
// from the picture, is as many times the 100 % height as the drawn line is times its length.
TEST_F(ImageView, DistanceLabelFollowsTheZoom)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(120, 50)}));
    COrlinDICOMView view(&doc);
    ShowView(view, 420, 220);
    MCOverlayObject* distance = doc.GetSeries().GetFrameState(0)->GetOverlayList().AddDistance(10, 25, 110, 25);
    const QRgb magenta = 0xFF00FF; // the grey image and the background have none
    distance->color = magenta;
    distance->lineWidth = 1;
    distance->fontHeight = 20;
    struct Drawn
    {
        int length = 0, inkHeight = 0;
    };
    auto measure = [&](double zoom) {
        view.SetZoom(true, zoom);
        const QImage grab = Grab(view);
        auto ink = [&](int x, int y) { return grab.valid(x, y) && (grab.pixel(x, y) & 0xFFFFFF) == magenta; };
        // The line's row has the most ink; its ends lie in the squares, whose left sides are as
        // far apart as the ends.
        int row = -1, most = 0;
        for (int y = 0; y < grab.height(); ++y)
            if (const int n = CountColour(grab, QRect(0, y, grab.width(), 1), magenta); n > most)
                most = n, row = y;
        Drawn d;
        int left = grab.width(), right = -1;
        for (int x = 0; x < grab.width(); ++x)
            if (ink(x, row))
                left = std::min(left, x), right = std::max(right, x);
        if (right < left)
            return d;
        // The right square's top edge, followed from its right side to its left.
        int top = 0;
        while (top < row && !ink(right, top))
            ++top;
        int rightSquare = right;
        while (ink(rightSquare - 1, top))
            --rightSquare;
        d.length = rightSquare - left;
        // The label's ink: every row with ink between the squares.
        int first = grab.height(), last = -1;
        for (int y = 0; y < grab.height(); ++y)
            if (CountColour(grab, QRect(QPoint(left + 8, y), QPoint(rightSquare - 2, y)), magenta) > 0)
                first = std::min(first, y), last = std::max(last, y);
        d.inkHeight = last - first + 1;
        return d;
    };
    const Drawn base = measure(1.0);
    ASSERT_EQ(base.length, 100);
    ASSERT_GE(base.inkHeight, 6);
    for (double zoom : {2.0, 3.0}) {
        SCOPED_TRACE(zoom);
        const Drawn zoomed = measure(zoom);
        const double times = double(zoomed.length) / base.length;
        EXPECT_NEAR(times, zoom, 0.02);
        EXPECT_NEAR(zoomed.inkHeight, base.inkHeight * times, 2.0)
            << "label ink " << zoomed.inkHeight << " rows, at 100 % " << base.inkHeight << "; line " << zoomed.length;
    }
}

// The all-images layout of ten frames: the small tiles are drawn from pictures of their own size,
// the frames' full display pictures are not built, and every tile shows what the full picture
// would show.
TEST_F(ImageView, AllImagesLayoutWithoutFullPictures)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    QList<QSize> sizes;
    for (int i = 0; i < 10; ++i)
        sizes << QSize(120, 90);
    ASSERT_TRUE(LoadSeries(doc, sizes));
    ASSERT_EQ(doc.GetSeries().GetFrameCount(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i)
        doc.GetSeries().GetFrameState(i)->DropDisplayBitmap();
    COrlinDICOMView view(&doc);
    ShowView(view, 420, 320);
    view.SetLayoutMode(1);
    view.SelectTileLayout(2);
    ASSERT_EQ(view.GetTileCount(), 12); // 4 rows of 3
    view.OnFitOnScreen();
    ASSERT_LT(view.Model().GetTileZoom(0), 1.0);
    for (std::uint32_t i = 0; i < 10; ++i)
        doc.GetSeries().GetFrameState(i)->DropDisplayBitmap();
    view.InvalidateView();
    const QImage grab = GrabClient(view);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(doc.GetSeries().GetFrameState(i)->GetLayer()->HasDisplayBitmap()) << i;
    for (int i = 0; i < 10; ++i) {
        QString first;
        EXPECT_EQ(CheckTile(grab, DisplayOf(doc, std::uint32_t(i)), view.Model().Tile(i)->tileRect.ToQRect(),
                            view.Model().GetTileZoom(i), kBackground, &first),
                  0)
            << "tile " << i << " " << first.toStdString();
    }
}

// The red frame of the current tile runs all round it, outside every side, over the grey frames
// of its neighbours (they share its pixels), in "All images" and in the grids of one row of two and
// one column of two; the others' frames stay grey where no current tile is.
TEST_F(ImageView, CurrentTileFrameAllRound)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, QList<QSize>(10, QSize(120, 90))));
    COrlinDICOMView view(&doc);
    ShowView(view, 420, 320);
    view.SetLayoutMode(1);
    const struct
    {
        const char* name;
        std::uint8_t layout; // 1 the grid, 2 all images
        std::uint32_t rows, columns;
        int tiles;
        std::vector<std::int64_t> frames;
    } cases[] = {
        // Frame 4 sits in the middle of the second row: neighbours on every side.
        {"all images", 2, 0, 0, 12, {4, 0, 9}},
        {"1 row of 2", 1, 1, 2, 2, {0, 1, 0}},
        {"1 column of 2", 1, 2, 1, 2, {0, 1, 0}},
    };
    const QRgb red = 0xC00000u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GoToFrameOfDocument(doc, 0);
        if (c.layout == 1)
            view.SetTileGrid(c.rows, c.columns, 1);
        view.SelectTileLayout(c.layout);
        ASSERT_EQ(view.GetTileCount(), c.tiles);
        ASSERT_EQ(view.GetFirstImageIndex(), 0);
        view.OnFitOnScreen();
        for (std::int64_t frame : c.frames) {
            SCOPED_TRACE(frame);
            GoToFrameOfDocument(doc, frame);
            ASSERT_EQ(view.CurrentTileIndex(), int(frame));
            const MCViewRect r = view.Model().Tile(int(frame))->tileRect;
            const QImage grab = GrabClient(view);
            const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
            // Right and bottom are exclusive: the frames lie 2 and 3 pixels outside the tile.
            for (int d : {2, 3}) {
                EXPECT_EQ(grab.pixel(r.left - d, midY) & 0xFFFFFF, red) << "left " << d;
                EXPECT_EQ(grab.pixel(r.right - 1 + d, midY) & 0xFFFFFF, red) << "right " << d;
                EXPECT_EQ(grab.pixel(midX, r.top - d) & 0xFFFFFF, red) << "top " << d;
                EXPECT_EQ(grab.pixel(midX, r.bottom - 1 + d) & 0xFFFFFF, red) << "bottom " << d;
                // The corners too.
                EXPECT_EQ(grab.pixel(r.left - d, r.top - d) & 0xFFFFFF, red) << "top left " << d;
                EXPECT_EQ(grab.pixel(r.right - 1 + d, r.bottom - 1 + d) & 0xFFFFFF, red) << "bottom right " << d;
            }
            // Each tile's two frames: the ring from 3 to 2 pixels outside it.
            auto ring = [](const MCViewRect& t) {
                const QRect outer(t.left - 3, t.top - 3, t.right - t.left + 6, t.bottom - t.top + 6);
                return QRegion(outer).subtracted(QRegion(outer.adjusted(2, 2, -2, -2)));
            };
            const QRegion current = ring(r);
            // Red lies on every pixel of the current tile's ring and nowhere else.
            int pixels = 0;
            for (const QRect& part : current)
                pixels += part.width() * part.height();
            EXPECT_EQ(CountColour(grab, grab.rect(), red), pixels);
            for (const QRect& part : current)
                EXPECT_EQ(CountColour(grab, part, red), part.width() * part.height());
            // The other tiles' frames are grey where they do not share the current tile's pixels.
            const QRgb grey = view.palette().color(QPalette::Dark).rgb() & 0xFFFFFF;
            for (int i = 0; i < c.tiles && i < 10; ++i) {
                if (i == frame)
                    continue;
                for (const QRect& part : ring(view.Model().Tile(i)->tileRect).subtracted(current))
                    EXPECT_EQ(CountColour(grab, part, grey), part.width() * part.height()) << "tile " << i;
            }
        }
    }
}

// A narrow child window's caption bar stays one line high: the caption stops short of the frame
// slider, which keeps the bar's right end, and ends in "..." where it does not fit; a wide window
// shows it whole, and so does a room exactly as wide as the caption, one pixel less cuts it.
TEST_F(ImageView, CaptionBarIsOneLineBesideTheSlider)
{
    services.state.showOverlayText = 0;
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(60, 40), QSize(60, 40)}));
    QMdiArea area;
    CChildFrame* child = ShowChildFrame(area, QSize(900, 500), doc);
    MCInfoBar* bar = child->GetCaptionBar();
    const QString caption = bar->GetCaption();
    ASSERT_EQ(caption, QStringLiteral("TEST FIXTURE, ID: FIX1   Study ID: --, Frames: 2"));
    ASSERT_TRUE(child->isMaximized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() == 900 - 2 * child->contentsMargins().left(); }, patience::kEventMs));
    const int oneLine = bar->height();
    EXPECT_EQ(bar->ShownCaption(), caption);

    child->showNormal();
    for (int width : {420, 330, 260}) {
        SCOPED_TRACE(width);
        child->setGeometry(0, 0, width, 400);
        ASSERT_TRUE(QTest::qWaitFor([&] { return child->width() == width; }, patience::kEventMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->height(), oneLine);
        const QRect slider = bar->FrameSlider()->geometry();
        EXPECT_EQ(slider.left(), bar->width() - 150);
        EXPECT_EQ(slider.right(), bar->width() - 1);
        const QRect text = bar->TextRect();
        EXPECT_LT(text.right(), slider.left());
        const QString shown = bar->ShownCaption();
        ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
        EXPECT_TRUE(caption.startsWith(shown.chopped(3))) << shown.toStdString();
        EXPECT_GE(shown.size(), 4);
        EXPECT_LE(bar->fontMetrics().boundingRect(shown).height(), oneLine);

        // The bar's own drawing, without the slider over it: text only left of the slider,
        // reaching the end of the text's room (the dots), on one line.
        QImage own(bar->size(), QImage::Format_RGB32);
        bar->render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const QRgb ground = own.pixel(1, 1);
        auto inked = [&](const QRect& area) { return area.width() * area.height() - CountColour(own, area, ground); };
        EXPECT_EQ(inked(QRect(slider.left(), 0, bar->width() - slider.left(), bar->height())), 0);
        EXPECT_GT(inked(QRect(text.right() - 24, 0, 25, bar->height())), 0);
    }

    // At the edge of fitting: the caption font is the application's at 16 pixels, normal weight.
    // A text as wide as the room fits; the dots follow the longest start that fits with them.
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    const QFontMetrics metrics(font);
    const QString dots = QStringLiteral("...");
    auto expected = [&](int room) {
        if (metrics.horizontalAdvance(caption) <= room)
            return caption;
        qsizetype n = caption.size() - 1;
        while (n > 0 && metrics.horizontalAdvance(caption.left(n) + dots) > room)
            --n;
        return caption.left(n) + dots;
    };
    const int whole = metrics.horizontalAdvance(caption);
    const int half = metrics.horizontalAdvance(caption.left(caption.size() / 2) + dots);
    ASSERT_TRUE(expected(whole - 1).endsWith(dots));
    ASSERT_EQ(expected(half), caption.left(caption.size() / 2) + dots);
    for (int room : {whole, whole - 1, half, half - 1}) {
        SCOPED_TRACE(room);
        child->setGeometry(0, 0, child->width() + room - bar->TextRect().width(), 400);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->TextRect().width() == room; }, patience::kEventMs));
        EXPECT_EQ(bar->height(), oneLine);
        EXPECT_EQ(bar->ShownCaption().toStdString(), expected(room).toStdString());
    }
}

// The zoom-window tool: the band follows the drag in white and black dashes; the release zooms by
// the smaller of the tile-to-band ratios, cut to two decimals, about the band's centre.
TEST_F(ImageView, ZoomWindowDrag)
{
    services.state.showOverlayText = 0;
    const QString path = dir.path() + "/c.png";
    ASSERT_TRUE(CoordinatePicture(90, 70).save(path));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    COrlinDICOMView view(&doc);
    ShowView(view, 300, 200);
    view.SetZoom(true, 1.0);
    services.state.toolMode = COrlinDICOMView::kToolZoom;
    view.SetZoomSubTool(1);
    // The image (90 x 70) sits at (105, 65) .. (195, 135).
    const QPoint from(130, 80), to(170, 100);
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, to);
    const QImage grab = Grab(view);
    EXPECT_EQ(grab.pixel(130, 80) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(grab.pixel(136, 80) & 0xFFFFFF, 0x000000u);
    // The corner (169, 99) is pixel 40 + 18 of the path.
    EXPECT_EQ(grab.pixel(169, 99) & 0xFFFFFF, (40 + 18) / 6 % 2 == 0 ? 0xFFFFFFu : 0x000000u);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    // Tile 292 x 192, band 40 x 20: min(9.6, 7.3) = 7.3, cut to 7.29 (7.295 lies just below it).
    EXPECT_DOUBLE_EQ(view.GetCurrentZoom(), double(7.29f));
    // The band's centre (150, 90) was image pixel (45, 25); it is now in the middle of the tile as
    // far as the image edges allow.
    const MCViewTile& t = *view.Model().Tile(0);
    EXPECT_EQ((t.visible.left + t.visible.right) / 2, 45);
    const QImage after = Grab(view);
    // The band is gone (the picture itself has no white).
    EXPECT_EQ(CountColour(after, after.rect(), 0xFFFFFF), 0);
}

// What the window itself holds of the view after a repaint (the screen's copy of it, not a
// grab(), which paints afresh into a pixmap): with nothing over the view, and with a widget
// covering a corner of it, which keeps its own colour there. Both show what RenderClient draws.
TEST_F(ImageView, WindowHoldsTheClientPicture)
{
    COrlinDICOMDoc doc;
    ASSERT_TRUE(LoadSeries(doc, {QSize(80, 60), QSize(70, 90), QSize(80, 60)}));
    const QRgb coverColour = qRgb(0x12, 0xC4, 0x31);
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "a corner covered" : "nothing over the view");
        QWidget window;
        window.resize(420, 330);
        auto* view = new COrlinDICOMView(&doc, &window);
        view->setGeometry(30, 20, 310, 250);
        auto* cover = new QWidget(&window);
        QPalette palette = cover->palette();
        palette.setColor(QPalette::Window, QColor(coverColour));
        cover->setPalette(palette);
        cover->setAutoFillBackground(true);
        cover->setGeometry(250, 200, 120, 100);
        cover->setVisible(covered);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, patience::kEventMs));
        view->OnDocumentChanged(1);
        view->OnFitOnScreen();
        view->repaint();
        QCoreApplication::processEvents();
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage client = view->RenderClient().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(shot.isNull());
        // Client pixel (x, y) lies at this point of the window.
        const QPoint origin = view->pos() + QPoint(view->width() - view->ClientSize().width(), 0);
        const QRect coverRect = covered ? cover->geometry() : QRect();
        int wrong = 0, coverWrong = 0, coverSeen = 0;
        for (int y = 0; y < client.height(); ++y)
            for (int x = 0; x < client.width(); ++x) {
                const QPoint at = origin + QPoint(x, y);
                if (coverRect.contains(at)) {
                    ++coverSeen;
                    coverWrong += shot.pixel(at) != (coverColour | 0xFF000000u);
                } else {
                    wrong += shot.pixel(at) != client.pixel(x, y);
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(coverWrong, 0);
        EXPECT_EQ(coverSeen > 0, covered);
    }
}
