#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// An object a region may own (a drawn outline and the like); deleted through
// its virtual destructor when the region is released.
class MCRegionObject
{
public:
    virtual ~MCRegionObject() = default;
};

struct MCRegionPoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The part of an image an operation works on. After a reset it covers the
// whole image; a byte mask (255 or 128 = inside) restricts it.
class MCRegion
{
public:
    MCRegion() = default;
    virtual ~MCRegion();

    MCRegion(const MCRegion&) = delete;
    MCRegion& operator=(const MCRegion&) = delete;

    // Frees points, mask and objects and sizes the region to an image.
    void Reset(std::int32_t width, std::int32_t height);

    bool IsInside(std::int32_t x, std::int32_t y) const;

    void ReleaseObjects();

    // Installs a mask of width x height bytes, row by row from the top.
    // Refused (false, nothing changed) when the size does not match.
    bool SetMask(std::vector<std::uint8_t> mask);
    void AddPoint(MCRegionPoint point);
    void AddObject(std::unique_ptr<MCRegionObject> object);

    std::int32_t pointCount() const { return static_cast<std::int32_t>(m_points.size()); }
    const std::vector<MCRegionPoint>& points() const { return m_points; }
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    std::int32_t pixelCount() const { return m_pixelCount; }
    bool hasMask() const { return !m_mask.empty(); }
    const std::vector<std::uint8_t>& mask() const { return m_mask; }
    double scale() const { return m_scale; }
    std::int16_t objectCount() const { return static_cast<std::int16_t>(m_objects.size()); }
    std::int16_t currentObject() const { return m_currentObject; }

private:
    void FreeShape();

    std::vector<MCRegionPoint> m_points;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_pixelCount = 1;
    std::vector<std::uint8_t> m_mask;
    double m_scale = 1.0;
    std::vector<std::unique_ptr<MCRegionObject>> m_objects;
    std::int16_t m_currentObject = -1;
};
