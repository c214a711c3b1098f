/*
 * Holds one frame's window centre and width, their initial values and their allowed bounds. The
 * defaulted equality compares all eight fields.
 */
#pragma once

#include <cstdint>

// Level/window of one frame in stored pixel units.
struct MCWindowLevelState
{
    std::int32_t centre = 128;
    std::int32_t initialCentre = 128;
    std::int32_t minCentre = 0;
    std::int32_t maxCentre = 255;
    std::int32_t width = 256;
    std::int32_t initialWidth = 256;
    std::int32_t minWidth = 0;
    std::int32_t maxWidth = 256;

    friend bool operator==(const MCWindowLevelState&, const MCWindowLevelState&) = default;
};
