#pragma once

#include "services/CommandTable.h"

#include "services/IDocumentView.h"
#include "services/MCAppState.h"
#include "view/MCDocumentFrames.h"
#include "view/MCViewModel.h"
#include "view/ViewPainting.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class COrlinDICOMDoc;
class IViewMouseTool;
class MCViewMouseTools;
class MCOverlayMenus;
class MCFrameState;
class MCOverlayObject;
class QScrollBar;
struct MCVisiblePartBuffers;
struct MCCommandState;

// The image view of one document: its frames as one image or as tiles, with their corner texts,
// annotations and measurements, zoom, fit, panning and the frame scroll bar. Client coordinates
// are device pixels (zoom 1 shows one image pixel on one device pixel), measured from the left
// edge of the area right of the frame scroll bar.
class COrlinDICOMView : public QWidget, public IDocumentView
{
    Q_OBJECT

public:
    enum Command : int
    {
        kCmdResetTool = cmd::kResetTool,
        kCmdActualSize = cmd::kActualSize,
        kCmdZoomIn = cmd::kZoomIn,
        kCmdZoomOut = cmd::kZoomOut,
        kCmdFitOnScreen = cmd::kFitOnScreen,
        kCmdFitWidth = cmd::kFitWidth,
        kCmdFitHeight = cmd::kFitHeight,
        kCmdPreviousFrame = cmd::kPreviousFrame,
        kCmdNextFrame = cmd::kNextFrame,
        kCmdFirstFrame = cmd::kFirstFrame,
        kCmdLastFrame = cmd::kLastFrame,
        kCmdUnitsMillimetres = cmd::kUnitsMillimetres,
        kCmdUnitsCentimetres = cmd::kUnitsCentimetres,
        kCmdUnitsPixels = cmd::kUnitsPixels,
        kCmdUnitsRegion = cmd::kUnitsRegion,
    };
    static constexpr int kToolZoom = ::kToolZoom;

    // Registers itself with the document (SetView).
    explicit COrlinDICOMView(COrlinDICOMDoc* document, QWidget* parent = nullptr);
    ~COrlinDICOMView() override;

    COrlinDICOMDoc* GetDocument() const;
    MCViewModel& Model() { return m_model; }
    const MCViewModel& Model() const { return m_model; }

    // ---- What the document calls ----
    void OnResetTool() override;
    void EndToolDrag() override;
    void OnDocumentChanged(int flag) override;
    void SetFirstImageIndex(int index) override;
    int GetFirstImageIndex() const override { return m_model.GetFirstImageIndex(); }
    int GetTileCount() const override { return m_model.GetTileCount(); }
    void UpdateFrameScrollBar() override;
    void SelectTileLayout(int layoutIndex) override;
    bool Redraw(bool erase) override;
    void InvalidateView() override { InvalidateView(false); }
    void UpdateView() override;
    void RelayoutTiles(int flag) override { RelayoutTiles(flag != 0, false); }
    void GetTileSize(int tile, QRect& rect) const override;
    void GetZoomedImageSize(QRect& rect, int tile) const override;
    void GetScrollOffset(int tile, int layoutIndex, QPoint& offset) const override;
    double GetTileZoom(int tile) const override { return m_model.GetTileZoom(tile); }
    std::int32_t GetLayoutMode() const override { return m_model.GetLayoutMode(); }
    std::int32_t GetTileLayoutIndex() const override { return m_model.GetActiveLayoutIndex(); }
    std::int32_t GetMeasurementUnits() const override { return m_units; }
    void SyncFrameSlider() override { emit frameSliderSyncRequested(); }

    // ---- Layout ----
    void InvalidateView(bool erase);
    void RelayoutTiles(bool redraw, bool fit);
    // The shown tiles laid out to fit at the view's size, then the zoom policy: the layout a new
    // document gets, for a window that changed its size.
    void RelayoutByZoomPolicy();
    void SetTileGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t span);
    void SetLayoutMode(std::int32_t mode);
    int GetActiveLayoutIndex() const { return m_model.GetActiveLayoutIndex(); }
    int CurrentTileIndex() const { return m_model.CurrentTileIndex(); }
    double GetCurrentZoom() const { return m_model.GetCurrentZoom(); }

    // ---- Zoom and panning ----
    void SetZoom(bool redraw, double zoom);
    void OnActualSize();
    void OnZoomIn();
    void OnZoomOut();
    void OnFitOnScreen();
    void OnFitWidth();
    void OnFitHeight();
    void PanBy(std::int32_t dx, std::int32_t dy);
    QPoint GetCurrentScrollOffset() const { return m_model.GetCurrentScrollOffset(); }
    void SetMeasurementUnits(std::int32_t units);
    // The units labels are drawn in: pixels in place of millimetres or centimetres on a frame
    // without a spacing.
    std::int32_t LabelUnits() const;
    // The same for the frame at a display position.
    std::int32_t LabelUnits(std::uint32_t position) const;
    bool CurrentIsUltrasound() const;
    // The label a distance shows on this view (its lines).
    QStringList MeasurementLabel(const MCOverlayObject& object) const;
    // How overlay objects are drawn on this view now: tool, units, spacing, display switches and
    // the ultrasound file; no tile. Units and spacing are those of the current frame, or of the
    // frame at a display position.
    MCOverlayPaintContext OverlayPaintContext() const;
    MCOverlayPaintContext OverlayPaintContext(std::uint32_t position) const;

    // ---- Commands ----
    bool OnCommand(int id);
    bool OnUpdateCommand(int id, MCCommandState& state) const;

    // ---- Settings from the windows around the view ----
    // The child frame's grid switch (drawn in edit mode only).
    void SetShowGrid(bool on);
    bool GetShowGrid() const { return m_showGrid; }
    // The child frame's display mode, read when the document changes.
    void SetDisplayModeSource(std::function<std::int32_t()> source) { m_displayMode = std::move(source); }
    // The application's zoom policy of this run (unset: the user option).
    void SetZoomPolicySource(std::function<std::int32_t()> source) { m_zoomPolicy = std::move(source); }
    // The main frame's kept zoom (zoom policy 1).
    void SetKeptZoomSource(std::function<double()> source) { m_keptZoom = std::move(source); }
    // The zoom tool's sub-tool: 0 click zoom, 1 zoom window, 2 dynamic zoom.
    void SetZoomSubTool(std::int32_t subTool) { m_zoomSubTool = subTool; }
    // Or read it from the application at every press.
    void SetZoomSubToolSource(std::function<std::int32_t()> source) { m_zoomSubToolSource = std::move(source); }
    // The tools of a later stage (not owned; null: none).
    void SetMouseTool(IViewMouseTool* tool) { m_mouseTool = tool; }
    // The annotation context menus a right press opens.
    MCOverlayMenus& OverlayMenus() { return *m_menus; }
    // The view's own mouse tools (level/window, measurements, annotations).
    MCViewMouseTools& OwnTools() { return *m_ownTools; }

    // Ctrl went down or up while the pointer is over the view, wherever the keyboard focus is:
    // the cursor follows.
    void OnCtrlKey(bool down);

    // While on, a frame whose display picture is missing (level/window moved) is drawn from its
    // image for the visible pixels only; switching it off lets the next paint build the picture.
    void SetFastPreview(bool on);
    bool GetFastPreview() const { return m_fastPreview; }

    // The client area (device pixels) and the conversion of widget positions into it.
    QSize ClientSize() const;
    QPoint WidgetToClient(QPointF position) const;
    // The scroll and ruler state the last relayout, pan or zoom produced.
    const MCScrollSync& LastScrollSync() const { return m_lastSync; }
    // Paints the view into a picture of the client size, as the window shows it.
    QImage RenderClient();

signals:
    // The current zoom to show in the main frame.
    void zoomReported(double zoom);
    // Scroll ranges, positions and ruler origin (edit mode only).
    void scrollSynced(const MCScrollSync& sync);
    // The child frame's frame slider should follow the current frame.
    void frameSliderSyncRequested();
    // The view changed its document's binding (caption bar and panes follow).
    void documentBound(COrlinDICOMDoc* document);
    // The view has a new size and its tiles are laid out for it.
    void resized();
    // What the view shows changed (the frames' pictures, a zoom, the visible part): the
    // navigation miniature follows.
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void DrawTiles(QImage& target);
    // A small tile of a frame whose display picture is not built: drawn from a picture of the
    // tile's size, kept per display position until what it shows changes.
    bool DrawFromTileCache(QImage& target, std::uint32_t position, MCFrameState& frame, const MCViewTile& tile,
                           const QRect& clip);
    // The cursor at the last point the mouse was seen (with the Ctrl key's state now), or at a
    // new point.
    void UpdateCursor();
    void UpdateCursor(QPoint client, bool ctrl);
    const QImage* TilePicture(std::uint32_t position);
    // Whether the frame is drawn from the part its tile shows rather than from its display
    // picture: a picture of more pixels than the view, none made yet, no overlay planes to burn.
    bool DrawsFromVisiblePart(const MCFrameState* frame, const QImage& target) const;
    bool DrawVisiblePartOf(QImage& target, MCFrameState& frame, const MCViewTile& tile, const QRect& clip);
    void SyncScrollBars();
    void AfterZoom(bool redraw);
    void OnFrameChanged();
    void StepFrame(std::int64_t position);
    void PlaceFrameBar();
    void OnFrameBarAction(int action);
    std::int32_t ZoomPolicy() const;

    QPointer<COrlinDICOMDoc> m_document;
    MCDocumentFrames m_frames;
    MCViewModel m_model;
    QScrollBar* m_frameBar = nullptr;
    bool m_scrollGuard = false;
    bool m_showGrid = false;
    bool m_fastPreview = false;
    std::int32_t m_units = kUnitsMillimetres;
    std::int32_t m_zoomSubTool = 0;
    std::function<std::int32_t()> m_displayMode;
    std::function<double()> m_keptZoom;
    std::function<std::int32_t()> m_zoomPolicy;
    std::function<std::int32_t()> m_zoomSubToolSource;
    IViewMouseTool* m_mouseTool = nullptr;
    std::unique_ptr<MCViewMouseTools> m_ownTools;
    std::unique_ptr<MCOverlayMenus> m_menus;
    MCScrollSync m_lastSync;

    // The gesture in progress: its button, the tile it started in and the last point.
    enum class Gesture
    {
        None,
        Pan,
        DynamicZoom,
        ZoomWindow,
        Tool,
    };
    Gesture m_gesture = Gesture::None;
    Qt::MouseButton m_gestureButton = Qt::LeftButton;
    int m_gestureTile = -1;
    QPoint m_gestureStart;
    QPoint m_gestureLast;
    QPoint m_gestureImagePoint;
    // Image pixels the pan drag has moved so far.
    QPoint m_panApplied;
    // Wheel units short of a step.
    int m_wheelRest = 0;
    // Where the mouse was last seen (client) and the cursor shown there.
    QPoint m_cursorPoint{-1, -1};
    int m_cursorKind = -1;
    QRect m_band;

    struct TileCacheEntry
    {
        const void* layer = nullptr;
        const void* image = nullptr;
        std::int32_t centre = 0, width = 0, palette = 0, voiIndex = 0;
        bool inverted = false, useVoi = false;
        MCViewRect visible;
        QSize size;
        QImage picture;
        bool used = false;
    };
    std::map<std::uint32_t, TileCacheEntry> m_tileCache;
    // Kept between paints: the client picture, and the level/window drag's buffers while it lasts.
    QImage m_clientPicture;
    std::unique_ptr<MCVisiblePartBuffers> m_dragBuffers;
    std::unique_ptr<MCVisiblePartBuffers> m_partBuffers;  // large pictures drawn from the part shown
    void RenderClientInto(QImage& picture);
};
