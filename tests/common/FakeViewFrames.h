#pragma once
// The frames a view model lays out, set by the test: their sizes, the current one, and the
// document switches the layout reads.
#include "view/IViewFrames.h"

#include <QSize>

#include <cstdint>
#include <vector>

class FakeFrames final : public IViewFrames
{
public:
    std::vector<QSize> sizes;
    std::uint32_t current = 0;
    bool applyZoomToAll = true;
    bool lowMemory = false;
    std::uint32_t FrameCount() const override { return std::uint32_t(sizes.size()); }
    std::uint32_t CurrentFrame() const override { return current; }
    QSize FrameSize(std::uint32_t p) const override { return p < sizes.size() ? sizes[p] : QSize(); }
    bool IsLowMemory() const override { return lowMemory; }
    bool ApplyZoomToAll() const override { return applyZoomToAll; }
};
