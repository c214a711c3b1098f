#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>

// What a document calls on its image view (and, through it, on the view's child frame). The view
// registers itself with its document when its window is created; until then the document has none.
class IDocumentView
{
public:
    enum LayoutMode : std::int32_t
    {
        kLayoutSingle = 0,
        kLayoutTiles = 1,
    };
    enum TileLayout : std::int32_t
    {
        kTileLayoutOne = 0,
        kTileLayoutGrid = 1,
        kTileLayoutAll = 2,
    };
    enum MeasurementUnits : std::int32_t
    {
        kUnitsMillimetres = 0,
        kUnitsCentimetres = 1,
        kUnitsPixels = 2,
        kUnitsRegion = 3,
    };

    virtual ~IDocumentView() = default;

    // Aborts every drag and the overlay object in progress and releases the mouse; then, for the
    // measurement and annotation tools, selects the first object of the tool's kind.
    virtual void OnResetTool() = 0;
    // Only ends the drag or object in progress: the selection stays as it is (a restyle, an undo
    // or an edit from a pane acts on what the user selected).
    virtual void EndToolDrag() = 0;
    // Resets the view after the document's series changed (layout, relayout, tool reset,
    // measurement units, initial zoom). The flag is 1 from the document.
    virtual void OnDocumentChanged(int flag) = 0;

    // The image in the first tile of the active layout; the tiles after it show the following frames.
    virtual void SetFirstImageIndex(int index) = 0;
    // 0 when there is none.
    virtual int GetFirstImageIndex() const = 0;
    virtual int GetTileCount() const = 0;
    // Frame position in tile mode, an empty range otherwise; nothing while a scroll is handled.
    virtual void UpdateFrameScrollBar() = 0;
    // In tile mode, the layout of the tile set that is shown; nothing in other modes.
    virtual void SelectTileLayout(int layoutIndex) = 0;
    // Invalidates the view (and its full-screen companion); false when that failed.
    virtual bool Redraw(bool erase) = 0;
    // Invalidates the whole view without erasing (after a region, calibration or annotation change).
    virtual void InvalidateView() = 0;
    // Draws the view at once, before returning (the window's UpdateWindow): for a caller whose
    // wait cursor must stay until the result is on the screen. Nothing while the view cannot be
    // drawn (hidden or minimised); it is drawn when it shows again.
    virtual void UpdateView() = 0;
    // Recomputes every tile after the image size changed. The flag is 1 from the document.
    virtual void RelayoutTiles(int flag) = 0;
    // Tile t of the active layout as (0, 0, width, height).
    virtual void GetTileSize(int tile, QRect& rect) const = 0;
    // The image of tile t at that tile's zoom, as (0, 0, width, height), rounded.
    virtual void GetZoomedImageSize(QRect& rect, int tile) const = 0;
    // Left and top of the visible part of the image of tile t.
    virtual void GetScrollOffset(int tile, int layoutIndex, QPoint& offset) const = 0;
    // 1.0 when there is no such tile.
    virtual double GetTileZoom(int tile) const = 0;

    virtual std::int32_t GetLayoutMode() const = 0;
    // The active tile layout in tile mode.
    virtual std::int32_t GetTileLayoutIndex() const = 0;
    virtual std::int32_t GetMeasurementUnits() const = 0;

    // Moves the child frame's frame slider to the active document's current frame.
    virtual void SyncFrameSlider() = 0;
};
