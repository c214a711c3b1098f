#pragma once

#include "view/MCTileLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

// The layouts of one set, at most 127.
class MCTileLayoutSet
{
public:
    static constexpr int kMaxLayouts = 127;
    static constexpr std::uint8_t kRefused = 255;

    // A new 1 x 1 layout; its index, or 255 when the set is full.
    std::uint8_t Add();
    int Count() const { return int(m_layouts.size()); }
    MCTileLayout* Layout(int i) { return i >= 0 && i < Count() ? m_layouts[std::size_t(i)].get() : nullptr; }
    const MCTileLayout* Layout(int i) const
    {
        return i >= 0 && i < Count() ? m_layouts[std::size_t(i)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<MCTileLayout>> m_layouts;
};
