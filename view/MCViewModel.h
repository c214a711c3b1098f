#pragma once

#include "view/IViewFrames.h"
#include "view/MCTileLayoutSet.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>

// What the ruler frame's scroll bars and rulers are given after a relayout, pan or zoom.
struct MCScrollSync
{
    bool valid = false;
    std::int32_t horizontalRange = 0; // 0: no scrolling
    std::int32_t verticalRange = 0;
    std::int32_t horizontalPage = 0;
    std::int32_t verticalPage = 0;
    std::int32_t horizontalPosition = 0;
    std::int32_t verticalPosition = 0;
    double zoom = 1.0;
    // Where image pixel (0, 0) of the current tile lands in the view, scrolled as it is: the zero
    // of the rulers and of the grid.
    QPoint origin;
};

// The layouts of the image view and every operation on them that does not need a window: tile
// geometry, zoom and fit, panning, coordinate maps and hit tests. Tiles show display positions
// first image index + i; each tile takes the image size of the frame it shows.
class MCViewModel
{
public:
    MCViewModel();

    // The frames shown (not owned); null: no document.
    void SetFrames(const IViewFrames* frames) { m_frames = frames; }
    const IViewFrames* Frames() const { return m_frames; }
    void SetClientRect(const MCViewRect& rect) { m_client = rect; }
    const MCViewRect& ClientRect() const { return m_client; }

    // ---- Layouts ----
    std::int32_t GetLayoutMode() const { return m_layoutMode; }
    void SetLayoutMode(std::int32_t mode) { m_layoutMode = mode == 1 ? 1 : 0; }
    std::uint8_t GetTileLayoutIndex() const { return m_tileLayoutIndex; }
    // Stored in tile mode only.
    void SelectTileLayout(int index);
    void ResetTileLayoutIndex() { m_tileLayoutIndex = 0; }
    // The tile layout index in tile mode, else 0.
    int GetActiveLayoutIndex() const { return m_layoutMode == 1 ? m_tileLayoutIndex : 0; }
    MCTileLayout* ActiveLayout();
    const MCTileLayout* ActiveLayout() const;
    // A layout of the shown set.
    MCTileLayout* ShownLayout(int index);
    const MCTileLayout* ShownLayout(int index) const;
    MCTileLayoutSet& SingleSet() { return m_single; }
    MCTileLayoutSet& TileSet() { return m_tiles; }

    // Every layout of both sets over the client rectangle, each tile with its own frame's size;
    // with fit, each tile's zoom fits its frame (never enlarging).
    void RelayoutTiles(bool fit);
    // The active layout's tiles each take the zoom that fits their frame (never enlarging); the
    // other layouts keep theirs.
    void FitActiveLayout();
    // The grid layout; span min(span, rows, columns); its tiles rebuilt and laid out.
    void SetTileGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t span);
    // The all-images layout for the frame count.
    void BuildAllImagesGrid();
    void SetFirstImageIndex(int index);
    int GetFirstImageIndex() const;
    int GetTileCount() const;
    // The tiles of the active layout take the sizes of the frames they show now (after the first
    // image index or the frames changed); a tile whose size changed is placed anew.
    void RefreshTileImages();
    // Makes the current frame one of the shown tiles: the first image index moves as little as it
    // can (as the document moves it after a frame step).
    void KeepCurrentFrameVisible();

    // ---- Tiles ----
    int TileIndexOfCurrentFrame(int layoutIndex) const;
    int CurrentTileIndex() const;
    // The current tile, or tile 0 when the current frame is not shown; -1 without tiles.
    int CurrentOrFirstTile() const;
    const MCViewTile* Tile(int i) const;
    MCViewTile* Tile(int i);
    QRect GetTileSize(int i) const;
    QRect GetZoomedImageSize(int i) const;
    double GetTileZoom(int i) const;
    double GetLayoutTileZoom(int layoutIndex, int i) const;
    double GetCurrentZoom() const;
    double GetFitZoom(int i) const;
    double GetFitWidthZoom(int i) const;
    double GetFitHeightZoom(int i) const;
    // Whether tile i shows a frame (its display position lies below the frame count).
    bool TileShowsFrame(int i) const;

    // ---- Zoom ----
    void SetTileZoom(int i, double zoom);
    // Every tile of the active layout with apply-zoom-to-all, else the current tile.
    void SetZoom(double zoom);
    void ActualSize();
    void ZoomIn();
    void ZoomOut();
    void FitOnScreen();
    void FitWidth();
    void FitHeight();
    // The current tile takes its fit zoom only when that enlarges (shrinks) it.
    void EnlargeToFit();
    void ShrinkToFit();
    // The zoom a document change leaves: 0 (and unknown values) 1.0, 1 the kept zoom, 2 fit,
    // 3 enlarge to fit, 4 shrink to fit.
    void ApplyZoomPolicy(std::int32_t policy, double keptZoom);
    // Zoom tool, wheel and dynamic zoom on tile i: a step of delta, then the image point brought
    // to the middle of the tile as far as the edges allow.
    void StepZoomAt(int i, double delta, QPoint imagePoint);
    // Zoom window: the band (client pixels) on the current tile; false when only a redraw is due.
    bool ZoomToRectangle(const QRect& band);

    // ---- Panning ----
    // Moves the visible part of tile i by -dx, -dy image pixels, held inside the image on the axes
    // where the image is larger than the tile.
    void PanTile(int i, std::int32_t dx, std::int32_t dy);
    void PanBy(std::int32_t dx, std::int32_t dy) { PanTile(CurrentOrFirstTile(), dx, dy); }
    void CenterOnImagePoint(int i, QPoint image);
    QPoint GetScrollOffset(int i, int layoutIndex) const;
    QPoint GetCurrentScrollOffset() const;

    // ---- Coordinates and hit tests ----
    QPoint ImageToClient(int i, QPoint image) const;
    QPoint ClientToImage(int i, QPoint client) const;
    // Clamped into the tile's image; false when there is no such tile.
    bool ClientToImageClamped(int i, QPoint client, QPoint& image) const;
    // First tile showing a frame whose rectangle holds the point strictly inside; -1 when none.
    int TileFromPoint(QPoint client) const;
    // 1-based number of the first tile showing a frame whose destination holds the point, edges
    // included; 0 when none.
    int TileNumberAt(QPoint client) const;
    bool ClientToImagePoint(QPoint client, QPoint& image) const;
    // The point of the tile whose rectangle holds the client point, clamped into its image; false
    // (image unchanged) when no tile holds it.
    bool CursorImagePoint(QPoint client, QPoint& image) const;
    // The image point of tile i clamped into an ultrasound region's rectangle (inclusive corners);
    // false when it had to be clamped or the region is empty.
    bool ClientToRegionPoint(int i, QPoint client, const QRect& region, QPoint& image) const;

    // ---- Scroll bars and rulers ----
    MCScrollSync ComputeScrollSync() const;

private:
    std::uint32_t FrameCount() const { return m_frames ? m_frames->FrameCount() : 0; }
    QSize FrameSizeAt(std::int64_t position) const;
    void AssignImageSizes(MCTileLayout& layout) const;
    void ForZoomTargets(const std::function<void(int)>& fn);

    const IViewFrames* m_frames = nullptr;
    MCViewRect m_client;
    MCTileLayoutSet m_single;
    MCTileLayoutSet m_tiles;
    std::int32_t m_layoutMode = 0;
    std::uint8_t m_tileLayoutIndex = 0;
};
