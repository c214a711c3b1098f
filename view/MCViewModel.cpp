/*
 * Keeps two layout sets: the single set holds one layout, the tile set three. Layout mode 1 shows
 * the tile set's layout at m_tileLayoutIndex, any other mode single layout 0, and tile i of a
 * layout shows display position firstImageIndex + i, sized from the IViewFrames given. Zoom
 * commands pass through ForZoomTargets to every tile or only the current one, and each zoom change
 * re-places the image with PlaceImage; panning moves a tile's visible rectangle directly. Hit
 * tests and coordinate maps read the rectangles RelayoutTiles computes, so a client rectangle and
 * a relayout must come first.
 */
#include "view/MCViewModel.h"

#include "view/ViewMath.h"

#include <algorithm>
#include <cmath>

using namespace viewmath;

// SetTileGrid and BuildAllImagesGrid reach tile layouts 1 and 2 directly, so these three Add calls
// must stay here.
MCViewModel::MCViewModel()
{
    m_single.Add();
    m_tiles.Add();
    m_tiles.Add();
    m_tiles.Add();
    m_tiles.Layout(1)->SetGrid(2, 2, 1);
}

void MCViewModel::SelectTileLayout(int index)
{
    // Out-of-range indexes and calls in single mode leave the index as it was; the set's limit
    // keeps any index within a uint8.
    if (m_layoutMode == 1 && index >= 0 && index < m_tiles.Count())
        m_tileLayoutIndex = std::uint8_t(index);
}

MCTileLayout* MCViewModel::ActiveLayout()
{
    return m_layoutMode == 1 ? m_tiles.Layout(m_tileLayoutIndex) : m_single.Layout(0);
}

const MCTileLayout* MCViewModel::ActiveLayout() const
{
    return m_layoutMode == 1 ? m_tiles.Layout(m_tileLayoutIndex) : m_single.Layout(0);
}

// In single mode only index 0 exists; other indexes give null.
MCTileLayout* MCViewModel::ShownLayout(int index)
{
    return m_layoutMode == 1 ? m_tiles.Layout(index) : m_single.Layout(index);
}

const MCTileLayout* MCViewModel::ShownLayout(int index) const
{
    return m_layoutMode == 1 ? m_tiles.Layout(index) : m_single.Layout(index);
}

QSize MCViewModel::FrameSizeAt(std::int64_t position) const
{
    // Taken as 64-bit so firstImageIndex + i cannot overflow; negative positions and those at or
    // past the frame count read as an invalid size.
    if (!m_frames || position < 0 || position >= std::int64_t(m_frames->FrameCount()))
        return QSize();
    const QSize size = m_frames->FrameSize(std::uint32_t(position));
    return size.isValid() ? size : QSize();
}

void MCViewModel::AssignImageSizes(MCTileLayout& layout) const
{
    // Tiles past the last frame get 0 x 0, which ComputeTileRects and PlaceImage treat as no
    // image: zoom 1 on fit, visible and destination equal to the tile rectangle.
    for (int i = 0; i < layout.TileCount(); ++i) {
        const QSize size = FrameSizeAt(std::int64_t(layout.firstImageIndex) + i);
        layout.tiles[std::size_t(i)].imageWidth = size.isValid() ? size.width() : 0;
        layout.tiles[std::size_t(i)].imageHeight = size.isValid() ? size.height() : 0;
    }
}

void MCViewModel::RelayoutTiles(bool fit)
{
    // Every layout, not only the active one, so switching layout needs no further relayout.
    for (MCTileLayoutSet* set : {&m_single, &m_tiles}) {
        for (int k = 0; k < set->Count(); ++k) {
            MCTileLayout& layout = *set->Layout(k);
            layout.area = m_client;
            AssignImageSizes(layout);
            layout.ComputeTileRects(fit);
        }
    }
}

void MCViewModel::FitActiveLayout()
{
    // Uses the image sizes already in the tiles; the frames are not read again.
    if (MCTileLayout* layout = ActiveLayout())
        layout->ComputeTileRects(true);
}

void MCViewModel::SetTileGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t span)
{
    // SetGrid rebuilds the tiles at zoom 1; the relayout without fit keeps that zoom and the other
    // layouts keep theirs.
    m_tiles.Layout(1)->SetGrid(rows, columns, span);
    RelayoutTiles(false);
}

void MCViewModel::BuildAllImagesGrid()
{
    // Zero frames or low memory count as 16, a 4 x 4 grid. The new tiles have no rectangles until
    // RelayoutTiles runs.
    const TileGrid grid = AllImagesGrid(FrameCount(), m_frames && m_frames->IsLowMemory());
    m_tiles.Layout(2)->SetGrid(grid.rows, grid.columns, grid.span);
}

void MCViewModel::SetFirstImageIndex(int index)
{
    MCTileLayout* layout = ActiveLayout();
    if (!layout)
        return;
    // Negative indexes become 0; there is no upper bound, so tiles past the frame count simply
    // show no frame.
    layout->firstImageIndex = std::max(0, index);
    RefreshTileImages();
}

int MCViewModel::GetFirstImageIndex() const
{
    const MCTileLayout* layout = ActiveLayout();
    return layout ? layout->firstImageIndex : 0;
}

int MCViewModel::GetTileCount() const
{
    const MCTileLayout* layout = ActiveLayout();
    return layout ? layout->TileCount() : 0;
}

void MCViewModel::RefreshTileImages()
{
    MCTileLayout* layout = ActiveLayout();
    if (!layout)
        return;
    for (int i = 0; i < layout->TileCount(); ++i) {
        MCViewTile& tile = layout->tiles[std::size_t(i)];
        const QSize size = FrameSizeAt(std::int64_t(layout->firstImageIndex) + i);
        const int w = size.isValid() ? size.width() : 0;
        const int h = size.isValid() ? size.height() : 0;
        // A tile whose size is unchanged is not placed again, so it keeps its pan.
        if (w != tile.imageWidth || h != tile.imageHeight) {
            tile.imageWidth = w;
            tile.imageHeight = h;
            PlaceImage(tile);
        }
    }
}

void MCViewModel::KeepCurrentFrameVisible()
{
    MCTileLayout* layout = ActiveLayout();
    if (!layout || !m_frames || layout->TileCount() == 0)
        return;
    const int current = int(m_frames->CurrentFrame());
    const int n = layout->TileCount();
    // With 4 tiles and first index 0, current frame 6 moves the first index to 3 (tiles show
    // 3..6); current frame 1 with first index 3 moves it to 1.
    if (current < layout->firstImageIndex)
        SetFirstImageIndex(current);
    else if (current >= layout->firstImageIndex + n)
        SetFirstImageIndex(current - n + 1);
}

int MCViewModel::TileIndexOfCurrentFrame(int layoutIndex) const
{
    const MCTileLayout* layout = ShownLayout(layoutIndex);
    if (!m_frames || !layout)
        return -1;
    // -1 when the current frame lies outside this layout's range of positions.
    const std::int64_t i = std::int64_t(m_frames->CurrentFrame()) - layout->firstImageIndex;
    return i >= 0 && i < layout->TileCount() ? int(i) : -1;
}

int MCViewModel::CurrentTileIndex() const
{
    return TileIndexOfCurrentFrame(GetActiveLayoutIndex());
}

int MCViewModel::CurrentOrFirstTile() const
{
    if (GetTileCount() == 0)
        return -1;
    const int current = CurrentTileIndex();
    return current >= 0 ? current : 0;
}

const MCViewTile* MCViewModel::Tile(int i) const
{
    const MCTileLayout* layout = ActiveLayout();
    return layout ? layout->Tile(i) : nullptr;
}

MCViewTile* MCViewModel::Tile(int i)
{
    MCTileLayout* layout = ActiveLayout();
    return layout ? layout->Tile(i) : nullptr;
}

bool MCViewModel::TileShowsFrame(int i) const
{
    const MCTileLayout* layout = ActiveLayout();
    if (!layout || !layout->Tile(i))
        return false;
    return std::int64_t(layout->firstImageIndex) + i < std::int64_t(FrameCount());
}

QRect MCViewModel::GetTileSize(int i) const
{
    const MCViewTile* tile = Tile(i);
    return tile ? QRect(0, 0, std::max(0, tile->tileRect.Width()), std::max(0, tile->tileRect.Height())) : QRect();
}

QRect MCViewModel::GetZoomedImageSize(int i) const
{
    const MCViewTile* tile = Tile(i);
    if (!tile)
        return QRect();
    // A 512-pixel side at zoom 0.75 gives 384.
    return QRect(0, 0, Round(tile->imageWidth * tile->Zoom()), Round(tile->imageHeight * tile->Zoom()));
}

double MCViewModel::GetTileZoom(int i) const
{
    const MCViewTile* tile = Tile(i);
    return tile ? tile->Zoom() : 1.0;
}

double MCViewModel::GetLayoutTileZoom(int layoutIndex, int i) const
{
    const MCTileLayout* layout = ShownLayout(layoutIndex);
    const MCViewTile* tile = layout ? layout->Tile(i) : nullptr;
    return tile ? tile->Zoom() : 1.0;
}

double MCViewModel::GetCurrentZoom() const
{
    if (!m_frames)
        return 1.0;
    // CurrentOrFirstTile gives -1 without tiles; Tile(-1) is null and GetTileZoom then gives 1.0.
    return GetTileZoom(CurrentOrFirstTile());
}

double MCViewModel::GetFitZoom(int i) const
{
    const MCViewTile* tile = Tile(i);
    if (!tile)
        return 1.0;
    return FitZoom(tile->tileRect.Width(), tile->tileRect.Height(), tile->imageWidth, tile->imageHeight);
}

double MCViewModel::GetFitWidthZoom(int i) const
{
    const MCViewTile* tile = Tile(i);
    return tile ? FitSideZoom(tile->tileRect.Width(), tile->imageWidth) : 1.0;
}

double MCViewModel::GetFitHeightZoom(int i) const
{
    const MCViewTile* tile = Tile(i);
    return tile ? FitSideZoom(tile->tileRect.Height(), tile->imageHeight) : 1.0;
}

void MCViewModel::SetTileZoom(int i, double zoom)
{
    MCViewTile* tile = Tile(i);
    // Zero, negative and non-finite zooms are ignored, so PlaceImage never sees them from here.
    if (!tile || !std::isfinite(zoom) || zoom <= 0)
        return;
    tile->SetZoom(zoom);
    PlaceImage(*tile);
}

void MCViewModel::ForZoomTargets(const std::function<void(int)>& fn)
{
    if (!m_frames)
        return;
    // Includes tiles that show no frame; their fit zooms read as 1.
    if (m_frames->ApplyZoomToAll()) {
        for (int i = 0; i < GetTileCount(); ++i)
            fn(i);
    } else if (const int current = CurrentOrFirstTile(); current >= 0) {
        fn(current);
    }
}

void MCViewModel::SetZoom(double zoom)
{
    ForZoomTargets([&](int i) { SetTileZoom(i, zoom); });
}

void MCViewModel::ActualSize()
{
    SetZoom(1.0);
}

void MCViewModel::ZoomIn()
{
    // The step is taken from the current tile's zoom and the result applied to every target, so
    // tiles with other zooms all take that one value.
    SetZoom(StepZoom(GetCurrentZoom(), kZoomStep));
}

void MCViewModel::ZoomOut()
{
    SetZoom(StepZoom(GetCurrentZoom(), -kZoomStep));
}

void MCViewModel::FitOnScreen()
{
    ForZoomTargets([&](int i) { SetTileZoom(i, GetFitZoom(i)); });
}

void MCViewModel::FitWidth()
{
    ForZoomTargets([&](int i) { SetTileZoom(i, GetFitWidthZoom(i)); });
}

void MCViewModel::FitHeight()
{
    ForZoomTargets([&](int i) { SetTileZoom(i, GetFitHeightZoom(i)); });
}

void MCViewModel::EnlargeToFit()
{
    const int i = CurrentOrFirstTile();
    // Enlarge only: a fit zoom at or below 1 leaves the tile untouched.
    if (i >= 0 && GetFitZoom(i) > 1.0)
        SetTileZoom(i, GetFitZoom(i));
}

void MCViewModel::ShrinkToFit()
{
    const int i = CurrentOrFirstTile();
    if (i >= 0 && GetFitZoom(i) < 1.0)
        SetTileZoom(i, GetFitZoom(i));
}

void MCViewModel::ApplyZoomPolicy(std::int32_t policy, double keptZoom)
{
    switch (policy) {
    case 1:
        // A missing or unusable kept zoom falls back to 1.0.
        SetZoom(std::isfinite(keptZoom) && keptZoom > 0 ? keptZoom : 1.0);
        break;
    case 2:
        FitOnScreen();
        break;
    case 3:
        EnlargeToFit();
        break;
    case 4:
        ShrinkToFit();
        break;
    default:
        SetZoom(1.0);
        break;
    }
}

void MCViewModel::StepZoomAt(int i, double delta, QPoint imagePoint)
{
    const MCViewTile* tile = Tile(i);
    if (!tile)
        return;
    SetTileZoom(i, StepZoom(tile->Zoom(), delta));
    // Must follow SetTileZoom: CenterOnImagePoint assumes the visible part is centred, as
    // PlaceImage leaves it.
    CenterOnImagePoint(i, imagePoint);
}

bool MCViewModel::ZoomToRectangle(const QRect& band)
{
    const int i = CurrentOrFirstTile();
    const MCViewTile* tile = Tile(i);
    if (!tile || band.width() <= 0 || band.height() <= 0)
        return false;
    const QPoint centre(band.left() + band.width() / 2, band.top() + band.height() / 2);
    QPoint image;
    // onImage is false when the band's centre lies over no frame's destination; the zoom still
    // changes.
    const bool onImage = ClientToImagePoint(centre, image);
    // The tighter axis wins: tile 800 x 600, band 200 x 100, zoom 1 gives min(6, 8) = 6.
    const double z = std::min(double(tile->tileRect.Height()) / band.height(),
                              double(tile->tileRect.Width()) / band.width())
        * tile->Zoom();
    SetTileZoom(i, ClampToolZoom(CutZoomToTwoDecimals(z)));
    if (onImage)
        CenterOnImagePoint(i, image);
    // True whenever the zoom was applied, centred or not.
    return true;
}

void MCViewModel::PanTile(int i, std::int32_t dx, std::int32_t dy)
{
    MCViewTile* tile = Tile(i);
    if (!tile || tile->imageWidth <= 0 || tile->imageHeight <= 0)
        return;
    const double z = tile->Zoom();
    // Only axes where the image is larger than the tile scroll; on the others the image stays
    // centred by PlaceImage.
    if (z > FitSideZoom(tile->tileRect.Width(), tile->imageWidth)) {
        // Held so that the visible part stays inside the image.
        dx = std::clamp(dx, tile->visible.right - tile->imageWidth, tile->visible.left);
        tile->visible.left -= dx;
        tile->visible.right -= dx;
    }
    if (z > FitSideZoom(tile->tileRect.Height(), tile->imageHeight)) {
        dy = std::clamp(dy, tile->visible.bottom - tile->imageHeight, tile->visible.top);
        tile->visible.top -= dy;
        tile->visible.bottom -= dy;
    }
}

void MCViewModel::CenterOnImagePoint(int i, QPoint image)
{
    const MCViewTile* tile = Tile(i);
    if (!tile)
        return;
    // Shifts the visible part by the point's distance from the image centre, which centres the
    // point only while the visible part is itself centred.
    PanTile(i, tile->imageWidth / 2 - image.x(), tile->imageHeight / 2 - image.y());
}

QPoint MCViewModel::GetScrollOffset(int i, int layoutIndex) const
{
    const MCTileLayout* layout = ShownLayout(layoutIndex);
    const MCViewTile* tile = layout ? layout->Tile(i) : nullptr;
    if (!tile || FrameCount() == 0)
        return QPoint();
    const double z = tile->Zoom();
    // Axes that cannot scroll report 0.
    return QPoint(z > FitSideZoom(tile->tileRect.Width(), tile->imageWidth) ? tile->visible.left : 0,
                  z > FitSideZoom(tile->tileRect.Height(), tile->imageHeight) ? tile->visible.top : 0);
}

QPoint MCViewModel::GetCurrentScrollOffset() const
{
    return GetScrollOffset(CurrentOrFirstTile(), GetActiveLayoutIndex());
}

QPoint MCViewModel::ImageToClient(int i, QPoint image) const
{
    const MCViewTile* tile = Tile(i);
    return tile ? viewmath::ImageToClient(*tile, image) : image;
}

QPoint MCViewModel::ClientToImage(int i, QPoint client) const
{
    const MCViewTile* tile = Tile(i);
    return tile ? viewmath::ClientToImage(*tile, client) : client;
}

bool MCViewModel::ClientToImageClamped(int i, QPoint client, QPoint& image) const
{
    const MCViewTile* tile = Tile(i);
    if (!tile)
        return false;
    const QPoint p = viewmath::ClientToImage(*tile, client);
    // An empty image clamps every point to 0.
    image = QPoint(std::clamp(p.x(), 0, std::max(0, tile->imageWidth - 1)),
                   std::clamp(p.y(), 0, std::max(0, tile->imageHeight - 1)));
    return true;
}

int MCViewModel::TileFromPoint(QPoint client) const
{
    if (!m_frames)
        return -1;
    for (int i = 0; i < GetTileCount(); ++i) {
        const MCViewRect& r = Tile(i)->tileRect;
        // Strict comparisons: points on a tile's border belong to no tile, and tiles past the
        // frame count are skipped.
        if (TileShowsFrame(i) && r.left < client.x() && client.x() < r.right && r.top < client.y()
            && client.y() < r.bottom)
            return i;
    }
    return -1;
}

int MCViewModel::TileNumberAt(QPoint client) const
{
    if (!m_frames)
        return 0;
    for (int i = 0; i < GetTileCount(); ++i) {
        const MCViewRect& d = Tile(i)->destination;
        // Destination is where the image lands, smaller than the tile when the image fits inside
        // it.
        if (TileShowsFrame(i) && d.left <= client.x() && client.x() <= d.right && d.top <= client.y()
            && client.y() <= d.bottom)
            return i + 1;
    }
    return 0;
}

bool MCViewModel::ClientToImagePoint(QPoint client, QPoint& image) const
{
    const int number = TileNumberAt(client);
    if (number == 0)
        return false;
    return ClientToImageClamped(number - 1, client, image);
}

bool MCViewModel::CursorImagePoint(QPoint client, QPoint& image) const
{
    const int i = TileFromPoint(client);
    return i >= 0 && ClientToImageClamped(i, client, image);
}

bool MCViewModel::ClientToRegionPoint(int i, QPoint client, const QRect& region, QPoint& image) const
{
    if (!Tile(i) || region.isEmpty())
        return false;
    const QPoint p = ClientToImage(i, client);
    // The image point is set to the clamped value even when the call returns false.
    image = QPoint(std::clamp(p.x(), region.left(), region.right()), std::clamp(p.y(), region.top(), region.bottom()));
    return image == p;
}

MCScrollSync MCViewModel::ComputeScrollSync() const
{
    MCScrollSync sync;
    const int i = CurrentOrFirstTile();
    const MCViewTile* tile = Tile(i);
    if (!tile || !m_frames)
        return sync;
    sync.valid = true;
    const double z = tile->Zoom() > 0 ? tile->Zoom() : kSmallestZoom;
    // Image pixels across the destination plus 4; capped before the cast so the conversion stays
    // defined. Destination 800 at zoom 2 gives 402.
    const std::int32_t vw = std::int32_t(std::min(1e9, (tile->destination.Width() + 4) / z));
    const std::int32_t vh = std::int32_t(std::min(1e9, (tile->destination.Height() + 4) / z));
    const std::int32_t w = tile->imageWidth;
    const std::int32_t h = tile->imageHeight;
    // No scrolling once the page covers the image: width 1000 with page 402 gives range 999.
    sync.horizontalRange = vw >= w - 1 ? 0 : w - 1;
    sync.verticalRange = vh >= h - 1 ? 0 : h - 1;
    sync.horizontalPage = vw;
    sync.verticalPage = vh;
    sync.horizontalPosition = sync.horizontalRange ? tile->visible.left : 0;
    sync.verticalPosition = sync.verticalRange ? tile->visible.top : 0;
    sync.zoom = z;
    // The mapping includes the current scroll, since it uses the tile's visible part.
    sync.origin = viewmath::ImageToClient(*tile, QPoint(0, 0));
    return sync;
}
