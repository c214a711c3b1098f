#include "imaging/Jpeg2000Header.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr std::uint32_t kStartOfCodeStream = 0xFF4F;
constexpr std::uint32_t kSizeMarker = 0xFF51;
constexpr std::uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"

// Beyond this many tile components the stream's length must answer for its tiles.
constexpr std::uint64_t kFreeTileComponents = 4096;
// SOT marker segment (12 bytes) and SOD marker (2) of a tile's one tile-part at least.
constexpr std::uint64_t kTilePartHeaderBytes = 14;

class Bytes
{
public:
    Bytes(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= m_length && count <= m_length - at; }
    std::uint32_t U8(std::uint64_t at) const { return m_data[at]; }
    std::uint32_t U16(std::uint64_t at) const { return (std::uint32_t(m_data[at]) << 8) | m_data[at + 1]; }
    std::uint32_t U32(std::uint64_t at) const { return (U16(at) << 16) | U16(at + 2); }
    std::uint64_t Length() const { return m_length; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_length;
};

// Where the code stream of a .jp2 file starts: the decoder reads the boxes one after the other up
// to the first code stream box; each box before it must lie whole in the file. A box of a length
// beyond 32 bits ends the reading of boxes, and the decoder goes on with the code stream right
// after that box's header.
std::optional<std::uint64_t> CodeStreamOfJp2(const Bytes& bytes)
{
    std::uint64_t at = 0;
    while (bytes.Has(at, 8)) {
        std::uint64_t length = bytes.U32(at);
        const std::uint32_t type = bytes.U32(at + 4);
        std::uint64_t header = 8;
        if (length == 1) {
            if (!bytes.Has(at + 8, 8))
                return std::nullopt;
            if (bytes.U32(at + 8) != 0)
                return at + 16;
            length = bytes.U32(at + 12);
            header = 16;
        }
        if (type == kCodeStreamBox)
            return at + header;
        if (length == 0 || length < header || !bytes.Has(at, length))
            return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// The tile count along one side as the decoder computes it, in its 32-bit signed arithmetic.
std::uint32_t TilesAlong(std::uint32_t end, std::uint32_t tileOrigin, std::uint32_t tileSize)
{
    const auto a = std::int64_t(std::int32_t(end - tileOrigin));
    const auto b = std::int64_t(std::int32_t(tileSize));
    return std::uint32_t(std::int32_t((a + b - 1) / b));
}

std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b)
{
    return std::uint32_t((std::uint64_t(a) + b - 1) / b);
}

// A component's samples along one side as the decoder sizes them: over the part of the picture
// that its tile grid covers, in its 32-bit unsigned arithmetic.
std::uint32_t SamplesAlong(std::uint32_t start, std::uint32_t end, std::uint32_t tileOrigin, std::uint32_t tileSize,
                           std::uint32_t tiles, std::uint32_t step)
{
    const std::uint32_t first = std::max(tileOrigin, start);
    const std::uint32_t lastTile = tileOrigin + (tiles - 1u) * tileSize;
    const std::uint64_t covered = std::min<std::uint64_t>(std::uint64_t(lastTile) + tileSize, 0xFFFFFFFFu);
    const std::uint32_t last = std::uint32_t(std::min<std::uint64_t>(covered, end));
    return CeilDiv(last, step) - CeilDiv(first, step);
}
} // namespace

std::uint64_t Jpeg2000Geometry::Width(std::size_t c) const
{
    return SamplesAlong(x0, x1, tileX0, tileWidth, tilesAcross, components[c].dx);
}

std::uint64_t Jpeg2000Geometry::Height(std::size_t c) const
{
    return SamplesAlong(y0, y1, tileY0, tileHeight, tilesDown, components[c].dy);
}

std::uint64_t Jpeg2000Geometry::Samples() const
{
    // Each component holds below 2^64 samples; the sum stops at the largest count.
    std::uint64_t samples = 0;
    for (std::size_t c = 0; c < components.size(); ++c) {
        const std::uint64_t n = Width(c) * Height(c);
        if (n > std::numeric_limits<std::uint64_t>::max() - samples)
            return std::numeric_limits<std::uint64_t>::max();
        samples += n;
    }
    return samples;
}

std::optional<Jpeg2000Geometry> ReadJpeg2000Geometry(const std::uint8_t* data, std::size_t length,
                                                     Jpeg2000Wrapper wrapper)
{
    if (data == nullptr)
        return std::nullopt;
    const Bytes bytes(data, length);
    std::uint64_t start = 0;
    if (wrapper == Jpeg2000Wrapper::Jp2File) {
        const std::optional<std::uint64_t> found = CodeStreamOfJp2(bytes);
        if (!found)
            return std::nullopt;
        start = *found;
    }
    if (!bytes.Has(start, 4) || bytes.U16(start) != kStartOfCodeStream)
        return std::nullopt;
    // The marker after SOC is the size marker; after an unknown marker the decoder reads on word by
    // word, and the first marker it meets must be the size marker.
    std::uint64_t siz = start + 2;
    if (bytes.U16(siz) < 0xFF00)
        return std::nullopt;
    if (bytes.U16(siz) != kSizeMarker) {
        do {
            siz += 2;
            if (!bytes.Has(siz, 2))
                return std::nullopt;
        } while (bytes.U16(siz) < 0xFF00);
        if (bytes.U16(siz) != kSizeMarker)
            return std::nullopt;
    }
    // Lsiz, then 36 bytes and three for each component.
    if (!bytes.Has(siz + 2, 2))
        return std::nullopt;
    const std::uint64_t segment = bytes.U16(siz + 2);
    if (segment < 2 + 36 || (segment - 2 - 36) % 3 != 0 || !bytes.Has(siz + 2, segment))
        return std::nullopt;
    const std::uint64_t p = siz + 6;  // past the marker, Lsiz and Rsiz
    Jpeg2000Geometry g;
    g.x1 = bytes.U32(p);
    g.y1 = bytes.U32(p + 4);
    g.x0 = bytes.U32(p + 8);
    g.y0 = bytes.U32(p + 12);
    g.tileWidth = bytes.U32(p + 16);
    g.tileHeight = bytes.U32(p + 20);
    g.tileX0 = bytes.U32(p + 24);
    g.tileY0 = bytes.U32(p + 28);
    const std::uint32_t count = bytes.U16(p + 32);
    if (count == 0 || count > 16384 || count != (segment - 2 - 36) / 3)
        return std::nullopt;
    if (g.x0 >= g.x1 || g.y0 >= g.y1 || g.tileWidth == 0 || g.tileHeight == 0)
        return std::nullopt;
    // The first tile must hold the picture's origin.
    if (g.tileX0 > g.x0 || g.tileY0 > g.y0 || std::uint64_t(g.tileX0) + g.tileWidth <= g.x0
        || std::uint64_t(g.tileY0) + g.tileHeight <= g.y0)
        return std::nullopt;
    g.components.resize(count);
    for (std::uint32_t c = 0; c < count; ++c) {
        const std::uint64_t at = p + 34 + 3 * std::uint64_t(c);
        Jpeg2000Geometry::Component& comp = g.components[c];
        comp.precision = (bytes.U8(at) & 0x7F) + 1;
        comp.isSigned = (bytes.U8(at) & 0x80) != 0;
        comp.dx = bytes.U8(at + 1);
        comp.dy = bytes.U8(at + 2);
        if (comp.dx == 0 || comp.dy == 0 || comp.precision > 31)
            return std::nullopt;
    }
    g.tilesAcross = TilesAlong(g.x1, g.tileX0, g.tileWidth);
    g.tilesDown = TilesAlong(g.y1, g.tileY0, g.tileHeight);
    // The decoder's own limit.
    if (g.tilesAcross == 0 || g.tilesDown == 0 || g.tilesAcross > 65535 / g.tilesDown)
        return std::nullopt;
    g.tiles = std::uint64_t(g.tilesAcross) * g.tilesDown;
    g.codeStreamBytes = bytes.Length() - start;
    return g;
}

bool Jpeg2000TileGridAffordable(const Jpeg2000Geometry& geometry)
{
    const std::uint64_t components = geometry.components.size();
    if (geometry.tiles * components <= kFreeTileComponents)
        return true;
    return geometry.codeStreamBytes / geometry.tiles >= kTilePartHeaderBytes + components;
}
