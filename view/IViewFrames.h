#pragma once

#include <QSize>

#include <cstdint>

// What the view's layout needs to know of its document's frames.
class IViewFrames
{
public:
    virtual ~IViewFrames() = default;
    virtual std::uint32_t FrameCount() const = 0;
    virtual std::uint32_t CurrentFrame() const = 0;
    // The size of the image at a display position; empty when there is none.
    virtual QSize FrameSize(std::uint32_t position) const = 0;
    virtual bool IsLowMemory() const = 0;
    virtual bool ApplyZoomToAll() const = 0;
};
