/*
 * Appends a new one-cell layout and returns its index, refusing past kMaxLayouts.
 */
#include "view/MCTileLayoutSet.h"

std::uint8_t MCTileLayoutSet::Add()
{
    if (Count() >= kMaxLayouts)
        return kRefused;
    m_layouts.push_back(std::make_unique<MCTileLayout>());
    return std::uint8_t(Count() - 1);
}
