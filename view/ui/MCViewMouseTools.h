#pragma once

#include "document/MCWindowLevelState.h"
#include "services/MCAppState.h"
#include "view/ui/IViewMouseTool.h"
#include "view/ui/MCViewCursors.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>

class COrlinDICOMDoc;
class MCFrameState;
class MCOverlayObject;

// The view's own drags beyond pan and zoom: the level/window drag, and the distance, arrow and
// angle tools that finish by clicks. Each holds its frame by position; a frame change, a reset or
// Esc drops what is in progress, and a level/window drag puts the starting window back on its
// frame, so a previewed window never stays without a history entry.
class MCViewMouseTools final : public IViewMouseTool
{
public:
    static constexpr std::int32_t kToolLevelWindow = ::kToolLevelWindow;
    static constexpr std::int32_t kToolMoveAnnotation = ::kToolMoveAnnotation;
    static constexpr std::int32_t kToolEraseAnnotation = ::kToolEraseAnnotation;
    MCViewMouseTools();
    ~MCViewMouseTools() override;

    bool Press(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, int tile, bool ctrl) override;
    void Move(COrlinDICOMView& view, QPoint client) override;
    void Release(COrlinDICOMView& view, QPoint client, bool ctrl) override;
    void Escape(COrlinDICOMView& view) override;
    void Reset(COrlinDICOMView& view) override;
    void Paint(COrlinDICOMView& view, QPainter& painter, int tile) override;

    bool IsLevelWindowDragging() const { return m_levelWindow; }

    // A press (any button) on a tile that does not show the current frame only makes that tile's
    // frame current: true when it did, and no tool runs.
    static bool PressChoosesTile(COrlinDICOMView& view, QPoint client);
    // The text, distance, angle or arrow of the current frame under a client point (null: none).
    static MCOverlayObject* ObjectAt(COrlinDICOMView& view, QPoint client);
    // The view's own drags, as the cursor tells them.
    enum class ViewDrag
    {
        None,
        Pan,
        ZoomWindow,
        DynamicZoom,
    };
    // The cursor at a client point: the drag's, else the tool's on an image, the arrow elsewhere
    // and outside the client area; the cine cursor anywhere while a cine runs. None: the
    // widget's own.
    MCViewCursors::Kind CursorAt(COrlinDICOMView& view, QPoint client, ViewDrag drag, std::int32_t zoomSubTool,
                                 bool leftDown, bool ctrl) const;

    // The text tool's dialog: edits the new text object and the apply-to-all-frames choice, true
    // on OK. Unset: the add-annotation dialog. It runs after the press has returned.
    using TextDialog = std::function<bool(COrlinDICOMView& view, MCOverlayObject& object, bool& allFrames)>;
    void SetTextDialog(TextDialog dialog) { m_textDialog = std::move(dialog); }
    // A release farther than this (client pixels, either axis) from the first press finishes a
    // distance or an arrow as a second click would.
    static constexpr int kDragFinishDistance = 4;
    // The object of a click tool between its clicks (null: none) and its click count.
    const MCOverlayObject* ObjectInProgress() const { return m_object.get(); }
    int ClickCount() const { return m_clicks; }

    // The moving end P of a segment from the fixed end F, brought into a w x h image along the
    // segment; a vertical or horizontal segment is clamped on its own axis.
    static QPoint ClipSegmentToImage(QPoint p, QPoint f, std::int32_t w, std::int32_t h);
    // The unsigned angle at v between the points 30 pixels from v towards a and towards b (each
    // rounded to whole pixels), in degrees.
    static double AngleAt(QPoint v, QPoint a, QPoint b);
    // An angle's text and label position from its three points.
    static void UpdateAngleLabel(MCOverlayObject& angle);

    // The window a drag from the press to a point gives (modality units): width from x, centre
    // from y, in steps of largest width x sensitivity / 25600. Sensitivity is held to 1..100.
    struct Window
    {
        std::int32_t centre = 0, width = 1;
    };
    static Window DragWindow(std::int32_t centre0, std::int32_t width0, QPoint delta, std::int32_t sensitivity,
                             std::int32_t maxWidth, std::int32_t minCentre, std::int32_t maxCentre);

private:
    Window WindowAt(COrlinDICOMDoc& doc, QPoint client) const;
    // The frame the drag started on, when it is still the current one.
    bool StillOnFrame(COrlinDICOMDoc& doc) const;
    void RestoreStart(COrlinDICOMView& view);
    bool PressClickTool(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, bool ctrl);
    // The object follows the cursor (also the finishing click's own position).
    void Follow(COrlinDICOMView& view, QPoint client, bool ctrl);
    void Finish(COrlinDICOMView& view);
    void DropClickTool(COrlinDICOMView& view);
    bool PressMove(COrlinDICOMView& view, QPoint client);
    bool PressErase(COrlinDICOMView& view, QPoint client);
    bool PressText(COrlinDICOMView& view, QPoint client);
    void RunText(COrlinDICOMView& view, std::uint32_t frame, QPoint image);
    // The held object of a move or point drag, looked up by frame and id (null once gone).
    MCOverlayObject* Held(COrlinDICOMView& view) const;
    void MoveHeld(COrlinDICOMView& view, QPoint client);
    void ReleaseHeld(COrlinDICOMView& view);
    // Puts the held object's geometry back as it was at the press.
    void RestoreHeld(COrlinDICOMView& view);

    bool m_levelWindow = false;
    // The mouse left the press point during the drag.
    bool m_moved = false;
    QPoint m_start;
    std::uint32_t m_frame = 0;
    std::int32_t m_centre0 = 0, m_width0 = 1;
    // The frame's stored window at the press, put back by a reset.
    MCWindowLevelState m_saved;

    // Click tools.
    std::unique_ptr<MCOverlayObject> m_object;
    std::int32_t m_clickTool = 0;
    int m_clicks = 0;
    int m_tile = -1;
    std::uint32_t m_clickFrame = 0;
    QPoint m_second; // the angle's second point (client)
    QPoint m_firstPress; // the first click's press (client)
    bool m_region = false; // a distance inside an ultrasound region

    // Move and point drags (tool 18): what is dragged, held by frame and id.
    enum class Drag
    {
        None,
        Move,
        End,
        AnglePoint,
    };
    Drag m_drag = Drag::None;
    std::uint32_t m_heldFrame = 0;
    std::int32_t m_heldId = 0;
    int m_point = 0, m_fixed = 0;
    QPoint m_dragStart;  // client
    QPoint m_lastImage;
    std::unique_ptr<MCOverlayObject> m_savedObject;
    TextDialog m_textDialog;
};
