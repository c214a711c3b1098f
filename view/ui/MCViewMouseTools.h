#pragma once

#include "document/MCWindowLevelState.h"
#include "view/ui/IViewMouseTool.h"

#include <QPoint>

#include <cstdint>

class COrlinDICOMDoc;
class MCFrameState;

// The view's own drags beyond pan and zoom: the level/window drag. The drag holds its frame by
// position; a frame change, a reset or Esc puts the starting window back on that frame, so a
// previewed window never stays without a history entry.
class MCViewMouseTools final : public IViewMouseTool
{
public:
    static constexpr std::int32_t kToolLevelWindow = 2;

    bool Press(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, int tile, bool ctrl) override;
    void Move(COrlinDICOMView& view, QPoint client) override;
    void Release(COrlinDICOMView& view, QPoint client, bool ctrl) override;
    void Escape(COrlinDICOMView& view) override;
    void Reset(COrlinDICOMView& view) override;
    void Paint(COrlinDICOMView& view, QPainter& painter, int tile) override;

    bool IsLevelWindowDragging() const { return m_levelWindow; }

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

    bool m_levelWindow = false;
    QPoint m_start;
    std::uint32_t m_frame = 0;
    std::int32_t m_centre0 = 0, m_width0 = 1;
    // The frame's stored window at the press, put back by a reset.
    MCWindowLevelState m_saved;
};
