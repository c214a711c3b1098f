/*
 * Tracks the part of a width x height image an operation covers, through an optional byte mask, a
 * list of points and owned objects. Reset clears all three and sets the size, which SetMask
 * depends on, since it accepts only a mask of exactly width x height bytes and stores how many of
 * its bytes count as inside.
 */
#include "imaging/MCRegion.h"

#include <algorithm>
#include <limits>

MCRegion::~MCRegion()
{
    FreeShape();
    ReleaseObjects();
}

void MCRegion::FreeShape()
{
    m_points.clear();
    m_points.shrink_to_fit();
    m_mask.clear();
    m_mask.shrink_to_fit();
    m_scale = 1.0;
    m_pixelCount = 0;
}

void MCRegion::Reset(std::int32_t width, std::int32_t height)
{
    FreeShape();
    ReleaseObjects();
    m_width = width;
    m_height = height;
}

bool MCRegion::IsInside(std::int32_t x, std::int32_t y) const
{
    if (!m_mask.empty()) {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        const std::uint8_t b = m_mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width)
                                      + static_cast<std::size_t>(x)];
        return b == 255 || b == 128;
    }
    // Without a mask every coordinate gets the same answer: true when no points were added, or
    // when the pixel count equals width x height.
    return m_points.empty()
        || static_cast<std::int64_t>(m_width) * m_height == static_cast<std::int64_t>(m_pixelCount);
}

void MCRegion::ReleaseObjects()
{
    m_objects.clear();
    m_objects.shrink_to_fit();
    m_currentObject = -1;
}

bool MCRegion::SetMask(std::vector<std::uint8_t> mask)
{
    if (m_width <= 0 || m_height <= 0)
        return false;
    const std::uint64_t expected = static_cast<std::uint64_t>(m_width) * static_cast<std::uint64_t>(m_height);
    if (mask.size() != expected)
        return false;
    const auto inside = std::count_if(mask.begin(), mask.end(),
                                      [](std::uint8_t b) { return b == 255 || b == 128; });
    m_mask = std::move(mask);
    // A 50000 x 50000 all-inside mask (2.5e9 bytes) records 2147483647.
    m_pixelCount = static_cast<std::int32_t>(
        std::min<std::int64_t>(inside, std::numeric_limits<std::int32_t>::max()));
    return true;
}

void MCRegion::AddPoint(MCRegionPoint point)
{
    m_points.push_back(point);
}

void MCRegion::AddObject(std::unique_ptr<MCRegionObject> object)
{
    // Null objects are ignored, and the list stops at 32767, the most objectCount's int16_t can
    // report; a refused object is deleted when the argument goes out of scope.
    if (object && m_objects.size() < static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        m_objects.push_back(std::move(object));
}
