#pragma once

#include <QPoint>

#include <cstdint>

class COrlinDICOMView;
class QPainter;

// A mouse tool the view hands the buttons to when the tool mode is not one of its own (pan and
// zoom): level/window, measurements and annotations. Positions are client pixels of the view.
class IViewMouseTool
{
public:
    virtual ~IViewMouseTool() = default;
    // True when the tool took the press; the gesture's tile is the one given (-1: none).
    virtual bool Press(COrlinDICOMView& view, std::int32_t toolMode, QPoint client, int tile, bool ctrl) = 0;
    virtual void Move(COrlinDICOMView& view, QPoint client) = 0;
    virtual void Release(COrlinDICOMView& view, QPoint client, bool ctrl) = 0;
    // Esc during a click tool.
    virtual void Escape(COrlinDICOMView& view) = 0;
    // Every drag and object in progress dropped (tool change, document change).
    virtual void Reset(COrlinDICOMView& view) = 0;
    // Draws what the tool has in progress over tile i (the object being made, a rubber band).
    virtual void Paint(COrlinDICOMView& view, QPainter& painter, int tile) = 0;
};
