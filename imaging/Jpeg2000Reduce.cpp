/*
 * Chooses how many of the finest wavelet levels a preview may leave out. The bound is first fitted
 * to the picture's aspect. Levels from 1 upward are then tried, each side sized by
 * Jpeg2000ReducedSide, and the last level that still reaches the fitted size is kept, staying
 * below the fewest resolutions any tile-component has.
 */
#include "imaging/Jpeg2000Reduce.h"

#include <algorithm>

namespace
{
std::uint64_t CeilShift(std::uint64_t value, unsigned shift)
{
    // Divides by 2^shift, rounding up: 5 with shift 1 gives (5 + 1) >> 1 = 3.
    return (value + (std::uint64_t(1) << shift) - 1) >> shift;
}

// The fewest resolutions any tile-component is coded with.
std::uint32_t FewestResolutions(const Jpeg2000Coding& coding)
{
    std::uint32_t fewest = 33;
    const auto look = [&fewest](const Jpeg2000Coding::Style& style) {
        for (const Jpeg2000Coding::Component& c : style.components)
            fewest = std::min(fewest, c.resolutions);
    };
    look(coding.main);
    for (const auto& tile : coding.tiles)
        look(tile.second);
    return fewest;
}
} // namespace

std::uint64_t Jpeg2000ReducedSide(std::uint32_t from, std::uint32_t to, unsigned reduce)
{
    // Rounds each corner rather than the width: from 1 to 6 at reduce 1 gives 3 - 1 = 2, where the
    // width 5 would give 3.
    return to > from ? CeilShift(to, reduce) - CeilShift(from, reduce) : 0;
}

unsigned Jpeg2000ReduceFor(const Jpeg2000Geometry& geometry, const Jpeg2000Coding& coding, std::uint32_t maxWidth,
                           std::uint32_t maxHeight)
{
    const std::uint64_t width = geometry.x1 > geometry.x0 ? geometry.x1 - geometry.x0 : 0;
    const std::uint64_t height = geometry.y1 > geometry.y0 ? geometry.y1 - geometry.y0 : 0;
    if (maxWidth == 0 || maxHeight == 0 || width == 0 || height == 0 || (width <= maxWidth && height <= maxHeight))
        return 0;
    // The preview's picture: the whole one fitted into the bound, its aspect kept.
    std::uint64_t fitWidth = maxWidth, fitHeight = maxHeight;
    // Compares aspects by cross-multiplying: 8000 x 4000 into 500 x 500 is the wider, so fitHeight
    // = 4000 * 500 / 8000 = 250.
    if (width * maxHeight > height * maxWidth)
        fitHeight = std::max<std::uint64_t>(1, height * maxWidth / width);
    else
        fitWidth = std::max<std::uint64_t>(1, width * maxHeight / height);
    const std::uint32_t resolutions = FewestResolutions(coding);
    unsigned reduce = 0;
    // With origin 0, that picture at r = 4 is 500 x 250 and is kept; at r = 5 its width 250 falls
    // short, so 4 is returned.
    for (unsigned r = 1; r < resolutions && r < 32; ++r) {
        if (Jpeg2000ReducedSide(geometry.x0, geometry.x1, r) < fitWidth
            || Jpeg2000ReducedSide(geometry.y0, geometry.y1, r) < fitHeight)
            break;
        reduce = r;
    }
    return reduce;
}
