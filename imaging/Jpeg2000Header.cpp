#include "imaging/Jpeg2000Header.h"

#include "imaging/BigEndianBytes.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr std::uint32_t kStartOfCodeStream = 0xFF4F;
constexpr std::uint32_t kSizeMarker = 0xFF51;
constexpr std::uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"

// The decoder's work that a stream of any length may ask for, and what each byte of it answers for
// beyond. Measured with OpenJPEG 2.5.0 in Release (opj_decompress on crafted streams, see
// bench/README.md): a packet costs about 0.1 us; a precinct of a band or a code-block 3-8 us and
// 250-600 bytes (tag trees, the block's own state); a step of the progression loops 2-3 ns.
// Every packet of a complete stream takes a byte. Steps are at most resolutions x components (x
// changes) for each packet. The free part keeps a cut-off stream of a small picture shown.
constexpr std::uint64_t kFreePackets = 1 << 16;
constexpr std::uint64_t kFreeSteps = 1 << 24;
constexpr std::uint64_t kStepsPerByte = 64;
// Precincts of bands and code-blocks follow the picture and the encoder's options more than the
// bytes. A packet (a byte at least) holds a precinct of up to three bands; where the encoder's
// precincts halve at each lower resolution, the code-blocks halve with them, one a band in each
// precinct: six for every byte. Larger precincts hold code-blocks of their own size, 16 x 16 and
// up: one for 256 samples of the picture, counted as one for 128 for the part-filled blocks at the
// edges of bands, tiles and precincts. A smaller picture is given the free part instead: 4 x 4
// code-blocks over 1024 x 1024 grey samples, lossless (65,552 in 554 bytes). Every stream
// opj_compress writes with code-blocks of 16 x 16 and up, at any ratio, stays within. The free part
// costs the decoder 0.2-0.3 s and 25 MB beyond the picture's own samples; a stream at the limits
// over 2896 x 2896 grey (what a file decodes free) 0.45-0.6 s and 85 MB in all, most of it for
// the samples.
constexpr std::uint64_t kFreeBlocks = 1 << 16;
constexpr std::uint64_t kSamplesPerBlock = 128;
constexpr std::uint64_t kBlocksPerByte = 6;
// The packet table is allocated zeroed for every tile (two bytes an entry) and touched only where a
// packet is: its size beyond the packets costs address space more than work.
constexpr std::uint64_t kFreeInclusions = 1 << 22;
constexpr std::uint64_t kInclusionsPerByte = 256;

// Beyond this many tile components the stream's length must answer for its tiles.
constexpr std::uint64_t kFreeTileComponents = 4096;
// SOT marker segment (12 bytes) and SOD marker (2) of a tile's one tile-part at least.
constexpr std::uint64_t kTilePartHeaderBytes = 14;

using Bytes = BigEndianBytes;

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
// Where the size marker is: right after SOC; after an unknown marker the decoder reads on word by
// word, and the first marker it meets must be the size marker.
std::optional<std::uint64_t> SizeMarkerAt(const Bytes& bytes, std::uint64_t start)
{
    if (!bytes.Has(start, 4) || bytes.U16(start) != kStartOfCodeStream)
        return std::nullopt;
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
    return siz;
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
    const std::optional<std::uint64_t> sizeMarker = SizeMarkerAt(bytes, start);
    if (!sizeMarker)
        return std::nullopt;
    const std::uint64_t siz = *sizeMarker;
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

namespace
{
constexpr std::uint32_t kTilePartMarker = 0xFF90;
constexpr std::uint32_t kStartOfData = 0xFF93;
constexpr std::uint32_t kEndOfCodeStream = 0xFFD9;
constexpr std::uint32_t kCodingStyle = 0xFF52;
constexpr std::uint32_t kComponentStyle = 0xFF53;
constexpr std::uint32_t kProgressionChange = 0xFF5F;
constexpr std::uint32_t kQuantization = 0xFF5C;
constexpr std::uint32_t kUnknownOrder = 0xFFFFFFFF;
constexpr std::uint32_t kMaxResolutions = 33;
constexpr std::size_t kMaxProgressions = 32;

// Where the decoder takes a marker: in the main header, in a tile-part header, or (an unknown
// marker) stepped over word by word in the main header and refused in a tile-part header.
enum : unsigned { kInMain = 1, kInTilePart = 2, kUnknownMarker = 4 };

unsigned PlacesOf(std::uint32_t marker)
{
    switch (marker) {
    case kTilePartMarker:
        return kInMain;
    case 0xFF52: case 0xFF53: case 0xFF5C: case 0xFF5D: case 0xFF5E: case 0xFF5F: // COD COC QCD QCC RGN POC
    case 0xFF64: case 0xFF74: case 0xFF75: case 0xFF77:                           // COM MCT MCC MCO
        return kInMain | kInTilePart;
    case 0xFF50: case 0xFF55: case 0xFF57: case 0xFF59: case 0xFF60: case 0xFF63: case 0xFF78:
        return kInMain;  // CAP TLM PLM CPF PPM CRG CBD
    case 0xFF58: case 0xFF61:
        return kInTilePart;  // PLT PPT
    case kSizeMarker: case 0xFF91:
        return 0;  // a second SIZ, SOP
    default:
        return kUnknownMarker | kInMain;
    }
}

// The component coding parameters after Scod or Scoc, as the decoder takes them.
bool ReadComponentStyle(const Bytes& b, std::uint64_t at, std::uint64_t size, bool customPrecincts,
                        Jpeg2000Coding::Component& c)
{
    if (size < 5)
        return false;
    c.resolutions = b.U8(at) + 1;
    c.blockWidth = b.U8(at + 1) + 2;
    c.blockHeight = b.U8(at + 2) + 2;
    c.blockStyle = b.U8(at + 3);
    c.transform = b.U8(at + 4);
    if (c.resolutions > kMaxResolutions || c.blockWidth > 10 || c.blockHeight > 10
        || c.blockWidth + c.blockHeight > 12 || (c.blockStyle & 0x80) != 0 || c.transform > 1)
        return false;
    c.customPrecincts = customPrecincts;
    if (!customPrecincts) {
        if (size != 5)
            return false;
        c.precinctWidth.fill(15);
        c.precinctHeight.fill(15);
        return true;
    }
    if (size != 5 + std::uint64_t(c.resolutions))
        return false;
    for (std::uint32_t r = 0; r < c.resolutions; ++r) {
        const std::uint32_t v = b.U8(at + 5 + r);
        if (r != 0 && ((v & 0xF) == 0 || (v >> 4) == 0))
            return false;
        c.precinctWidth[r] = std::uint8_t(v & 0xF);
        c.precinctHeight[r] = std::uint8_t(v >> 4);
    }
    return true;
}

// One marker segment that sets the coding style (COD, COC, POC), applied as the decoder applies it:
// in the order read, COD over every component, a progression change after any earlier one.
bool ApplyCodingMarker(const Bytes& b, std::uint32_t marker, std::uint64_t at, std::uint64_t size,
                       Jpeg2000Coding::Style& style)
{
    const std::size_t count = style.components.size();
    const std::uint64_t componentBytes = count <= 256 ? 1 : 2;
    const auto component = [&](std::uint64_t p) { return componentBytes == 1 ? b.U8(p) : b.U16(p); };
    if (marker == kCodingStyle) {
        if (size < 5)
            return false;
        const std::uint32_t scod = b.U8(at);
        if ((scod & ~7u) != 0)
            return false;
        const std::uint32_t order = b.U8(at + 1);
        const std::uint32_t layers = b.U16(at + 2);
        const std::uint32_t transform = b.U8(at + 4);
        if (layers < 1 || transform > 1)
            return false;
        Jpeg2000Coding::Component c;
        if (!ReadComponentStyle(b, at + 5, size - 5, (scod & 1) != 0, c))
            return false;
        style.order = order > 4 ? kUnknownOrder : order;
        style.layers = layers;
        style.transform = transform;
        std::fill(style.components.begin(), style.components.end(), c);
        return true;
    }
    if (marker == kComponentStyle) {
        if (size < componentBytes + 1)
            return false;
        const std::uint32_t index = component(at);
        if (index >= count)
            return false;
        Jpeg2000Coding::Component c;
        if (!ReadComponentStyle(b, at + componentBytes + 1, size - componentBytes - 1,
                                (b.U8(at + componentBytes) & 1) != 0, c))
            return false;
        style.components[index] = c;
        return true;
    }
    // Progression changes, each of 5 bytes and two component indices.
    const std::uint64_t entry = 5 + 2 * componentBytes;
    if (size == 0 || size % entry != 0 || style.progressions.size() + size / entry >= kMaxProgressions)
        return false;
    for (std::uint64_t p = at; p < at + size; p += entry) {
        Jpeg2000Coding::Progression poc;
        poc.resolution0 = b.U8(p);
        poc.component0 = component(p + 1);
        poc.layer1 = std::min<std::uint32_t>(b.U16(p + 1 + componentBytes), style.layers);
        poc.resolution1 = b.U8(p + 3 + componentBytes);
        poc.component1 = std::min<std::uint32_t>(component(p + 4 + componentBytes), std::uint32_t(count));
        poc.order = b.U8(p + 4 + 2 * componentBytes);
        style.progressions.push_back(poc);
    }
    return true;
}

// Counts that stop at the largest 64-bit value.
std::uint64_t Mul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t CeilShift(std::uint64_t a, std::uint32_t s) { return s >= 64 ? (a != 0) : (a + (std::uint64_t(1) << s) - 1) >> s; }

std::int64_t FloorShiftSigned(std::int64_t a, std::uint32_t s) { return a >> s; }

std::int64_t CeilShiftSigned(std::int64_t a, std::uint32_t s) { return -((-a) >> s); }

// Positions a position-driven progression visits from start to end in steps of `step`.
std::uint64_t Positions(std::uint64_t start, std::uint64_t end, std::uint64_t step)
{
    return end > start ? (end - 1) / step - start / step + 1 : 0;
}

// What the decoder does for one tile with one coding style; the counts only grow.
class WorkCounter
{
public:
    WorkCounter(const Jpeg2000Geometry& g, Jpeg2000Coding::Work& work) : m_g(g), m_work(work) {}

    void Tile(std::uint32_t tile, const Jpeg2000Coding::Style& style);

private:
    // For each component: the precincts of its resolutions below r (so a range's precincts are a
    // difference), and its smallest precinct on the reference grid across and down (0: none).
    struct Component
    {
        std::array<std::uint64_t, kMaxResolutions + 1> precinctsBelow{};
        std::uint64_t stepX = 0, stepY = 0;
    };
    const Jpeg2000Geometry& m_g;
    Jpeg2000Coding::Work& m_work;
    std::vector<Component> m_components;
};

// The smallest precinct of a component on the reference grid along one side, as the packet
// iterator finds it (sizes of 2^32 and beyond left out); 0 when there is none.
std::uint64_t SmallestPrecinct(const Jpeg2000Coding::Component& cs, std::uint64_t sampling, bool across)
{
    std::uint64_t step = 0;
    for (std::uint32_t r = 0; r < cs.resolutions; ++r) {
        const std::uint32_t shift = (across ? cs.precinctWidth[r] : cs.precinctHeight[r]) + cs.resolutions - 1 - r;
        if (shift < 32 && (sampling << shift) <= 0xFFFFFFFFu)
            step = step == 0 ? sampling << shift : std::min(step, sampling << shift);
    }
    return step;
}

void WorkCounter::Tile(std::uint32_t tile, const Jpeg2000Coding::Style& style)
{
    const std::size_t count = m_g.components.size();
    // The tile on the reference grid, as the decoder clips it to the picture.
    const std::uint64_t p = tile % m_g.tilesAcross, q = tile / m_g.tilesAcross;
    const std::uint64_t ox = std::uint64_t(m_g.tileX0) + p * m_g.tileWidth;
    const std::uint64_t oy = std::uint64_t(m_g.tileY0) + q * m_g.tileHeight;
    const std::uint64_t tx0 = std::max<std::uint64_t>(ox, m_g.x0), ty0 = std::max<std::uint64_t>(oy, m_g.y0);
    const std::uint64_t tx1 = std::min<std::uint64_t>(std::min<std::uint64_t>(ox + m_g.tileWidth, 0xFFFFFFFFu), m_g.x1);
    const std::uint64_t ty1 = std::min<std::uint64_t>(std::min<std::uint64_t>(oy + m_g.tileHeight, 0xFFFFFFFFu), m_g.y1);
    if (tx1 <= tx0 || ty1 <= ty0)
        return;

    m_components.resize(count);
    std::uint64_t maxPrecincts = 0, maxResolutions = 0, packets = 0, stepX = 0, stepY = 0;
    // Precinct grids (as the packet iterator sizes them), precincts of every band and code-blocks
    // (as the tile coder builds them).
    for (std::size_t c = 0; c < count; ++c) {
        const Jpeg2000Coding::Component& cs = style.components[c];
        const std::uint64_t dx = m_g.components[c].dx, dy = m_g.components[c].dy;
        const std::uint64_t cx0 = (tx0 + dx - 1) / dx, cy0 = (ty0 + dy - 1) / dy;
        const std::uint64_t cx1 = (tx1 + dx - 1) / dx, cy1 = (ty1 + dy - 1) / dy;
        maxResolutions = std::max<std::uint64_t>(maxResolutions, cs.resolutions);
        Component& counted = m_components[c];
        counted.stepX = SmallestPrecinct(cs, dx, true);
        counted.stepY = SmallestPrecinct(cs, dy, false);
        if (counted.stepX != 0)
            stepX = stepX == 0 ? counted.stepX : std::min(stepX, counted.stepX);
        if (counted.stepY != 0)
            stepY = stepY == 0 ? counted.stepY : std::min(stepY, counted.stepY);
        for (std::uint32_t r = 0; r < cs.resolutions; ++r) {
            const std::uint32_t level = cs.resolutions - 1 - r;
            const std::uint32_t pdx = cs.precinctWidth[r], pdy = cs.precinctHeight[r];
            const std::uint64_t rx0 = CeilShift(cx0, level), ry0 = CeilShift(cy0, level);
            const std::uint64_t rx1 = CeilShift(cx1, level), ry1 = CeilShift(cy1, level);
            const std::uint64_t pw = rx0 == rx1 ? 0 : CeilShift(rx1, pdx) - (rx0 >> pdx);
            const std::uint64_t ph = ry0 == ry1 ? 0 : CeilShift(ry1, pdy) - (ry0 >> pdy);
            const std::uint64_t precincts = Mul(pw, ph);
            counted.precinctsBelow[r + 1] = Add(counted.precinctsBelow[r], precincts);
            maxPrecincts = std::max(maxPrecincts, precincts);
            packets = Add(packets, precincts);
            const std::uint32_t bands = r == 0 ? 1 : 3;
            m_work.blocks = Add(m_work.blocks, Mul(precincts, bands));
            const std::uint32_t bw = std::min(cs.blockWidth, r == 0 ? pdx : pdx - 1);
            const std::uint32_t bh = std::min(cs.blockHeight, r == 0 ? pdy : pdy - 1);
            for (std::uint32_t band = r == 0 ? 0 : 1; band <= (r == 0 ? 0u : 3u); ++band) {
                std::int64_t bx0, by0, bx1, by1;
                if (r == 0) {
                    bx0 = std::int64_t(rx0), by0 = std::int64_t(ry0), bx1 = std::int64_t(rx1), by1 = std::int64_t(ry1);
                } else {
                    const std::int64_t ox0 = std::int64_t(band & 1) << level, oy0 = std::int64_t(band >> 1) << level;
                    bx0 = CeilShiftSigned(std::int64_t(cx0) - ox0, level + 1);
                    by0 = CeilShiftSigned(std::int64_t(cy0) - oy0, level + 1);
                    bx1 = CeilShiftSigned(std::int64_t(cx1) - ox0, level + 1);
                    by1 = CeilShiftSigned(std::int64_t(cy1) - oy0, level + 1);
                }
                if (bx1 <= bx0 || by1 <= by0)
                    continue;
                const std::uint64_t across = std::uint64_t(CeilShiftSigned(bx1, bw) - FloorShiftSigned(bx0, bw));
                const std::uint64_t down = std::uint64_t(CeilShiftSigned(by1, bh) - FloorShiftSigned(by0, bh));
                m_work.blocks = Add(m_work.blocks, Mul(across, down));
            }
        }
    }
    m_work.packets = Add(m_work.packets, Mul(packets, style.layers));
    m_work.inclusions =
        std::max(m_work.inclusions, Mul(Mul((std::uint64_t(style.layers) + 1) * maxResolutions, count), maxPrecincts));

    // The progression loops: one pass for the coding style's order, or one for each change.
    std::vector<Jpeg2000Coding::Progression> passes = style.progressions;
    if (passes.empty())
        passes.push_back({0, 0, style.layers, std::uint32_t(maxResolutions), std::uint32_t(count), style.order});
    for (const Jpeg2000Coding::Progression& poc : passes) {
        if (poc.order == kUnknownOrder)
            break;
        if (poc.component0 >= count || poc.component1 > count || poc.order > 4)
            continue;
        const std::uint64_t layers = std::min(poc.layer1, style.layers);
        const std::uint64_t c0 = poc.component0, c1 = poc.component1, r0 = poc.resolution0, r1 = poc.resolution1;
        if (c1 <= c0 || r1 <= r0)
            continue;
        // Packets the pass visits (each once for every layer), then the loops around them.
        std::uint64_t inRange = 0;
        for (std::uint64_t c = c0; c < c1; ++c) {
            const std::uint64_t resolutions = style.components[c].resolutions;
            const auto& below = m_components[c].precinctsBelow;
            inRange = Add(inRange, below[std::min(r1, resolutions)] - below[std::min(r0, resolutions)]);
        }
        std::uint64_t steps = Mul(inRange, layers);
        if (poc.order <= 1) {
            // Layer and resolution outside: every precinct and every component out of range.
            std::uint64_t empty = 0;
            for (std::uint64_t c = c0; c < c1; ++c)
                empty += r1 - std::min<std::uint64_t>(r1, std::max<std::uint64_t>(r0, style.components[c].resolutions));
            steps = Add(steps, Mul(layers, empty + (r1 - r0)));
        } else if (poc.order == 2 || poc.order == 3) {
            if (stepX == 0 || stepY == 0)
                continue;
            const std::uint64_t positions = Mul(Positions(tx0, tx1, stepX), Positions(ty0, ty1, stepY));
            std::uint64_t inner = c1 - c0;
            if (poc.order == 2)
                inner *= r1 - r0;  // resolutions outside, the components stepped at every position
            else
                for (std::uint64_t c = c0; c < c1; ++c)
                    inner += std::min<std::uint64_t>(r1, style.components[c].resolutions) - std::min<std::uint64_t>(r0, std::min<std::uint64_t>(r1, style.components[c].resolutions));
            steps = Add(steps, Mul(positions, inner));
        } else {
            for (std::uint64_t c = c0; c < c1; ++c) {
                const std::uint64_t sx = m_components[c].stepX, sy = m_components[c].stepY;
                if (sx == 0 || sy == 0)
                    break;
                const std::uint64_t rs = std::min<std::uint64_t>(r1, style.components[c].resolutions);
                steps = Add(steps, Mul(Mul(Positions(tx0, tx1, sx), Positions(ty0, ty1, sy)), 1 + (rs > r0 ? rs - r0 : 0)));
            }
        }
        m_work.steps = Add(m_work.steps, steps);
    }
}

// The limits of the decoder's work, from the stream's bytes and picture (see the constants above).
struct Limits
{
    std::uint64_t packets, steps, blocks, inclusions;
};
Limits LimitsFor(const Jpeg2000Geometry& g, std::uint64_t decodedSamples)
{
    const std::uint64_t bytes = g.codeStreamBytes;
    const std::uint64_t pictureBlocks = std::max(kFreeBlocks, decodedSamples / kSamplesPerBlock);
    return {Add(bytes, kFreePackets), Add(Mul(bytes, kStepsPerByte), kFreeSteps), Add(Mul(bytes, kBlocksPerByte), pictureBlocks),
            Add(Mul(bytes, kInclusionsPerByte), kFreeInclusions)};
}

bool Past(const Jpeg2000Coding::Work& w, const Limits& l)
{
    return w.packets > l.packets || w.steps > l.steps || w.blocks > l.blocks || w.inclusions > l.inclusions;
}
} // namespace

std::optional<Jpeg2000Coding> ReadJpeg2000Coding(const std::uint8_t* data, std::size_t length,
                                                 const Jpeg2000Geometry& geometry)
{
    if (data == nullptr || geometry.codeStreamBytes > length || geometry.components.empty())
        return std::nullopt;
    const Bytes b(data, length);
    const std::uint64_t start = length - geometry.codeStreamBytes;
    const std::optional<std::uint64_t> siz = SizeMarkerAt(b, start);
    if (!siz || !b.Has(*siz + 2, 2))
        return std::nullopt;
    Jpeg2000Coding coding;
    coding.main.components.resize(geometry.components.size());

    // The main header, marker by marker up to the first tile-part.
    std::uint64_t at = *siz + 2 + b.U16(*siz + 2);
    bool hasCodingStyle = false, hasQuantization = false;
    for (;;) {
        if (!b.Has(at, 2))
            return std::nullopt;
        std::uint32_t marker = b.U16(at);
        if (marker == kTilePartMarker)
            break;
        if (marker < 0xFF00)
            return std::nullopt;
        if ((PlacesOf(marker) & kUnknownMarker) != 0) {
            // Stepped over word by word up to a marker the decoder knows.
            do {
                at += 2;
                if (!b.Has(at, 2))
                    return std::nullopt;
                marker = b.U16(at);
            } while (marker < 0xFF00 || (PlacesOf(marker) & kUnknownMarker) != 0);
            if (marker == kTilePartMarker)
                break;
        }
        if ((PlacesOf(marker) & kInMain) == 0 || !b.Has(at + 2, 2) || b.U16(at + 2) < 2)
            return std::nullopt;
        const std::uint64_t size = b.U16(at + 2) - 2;
        if (!b.Has(at + 4, size))
            return std::nullopt;
        if (marker == kCodingStyle || marker == kComponentStyle || marker == kProgressionChange) {
            if (!ApplyCodingMarker(b, marker, at + 4, size, coding.main))
                return std::nullopt;
            hasCodingStyle = hasCodingStyle || marker == kCodingStyle;
        }
        hasQuantization = hasQuantization || marker == kQuantization;
        at += 4 + size;
    }
    if (!hasCodingStyle || !hasQuantization)
        return std::nullopt;

    // The tile-parts, each found by the length its header gives; the decoder stops where a header
    // is one it cannot read, and what it read before counts.
    std::vector<std::int32_t> lastPart(geometry.tiles, -1);
    std::vector<std::uint32_t> partCount(geometry.tiles, 0);
    coding.tilesPresent.assign(geometry.tiles, false);
    bool walkedToEnd = true, oneWholePartEach = true;
    std::uint64_t lastPartLength = 0;
    while (b.Has(at, 14) && b.U16(at) == kTilePartMarker && b.U16(at + 2) == 10) {
        const std::uint32_t tile = b.U16(at + 4);
        const std::uint64_t partLength = b.U32(at + 6);
        const std::uint32_t part = b.U8(at + 10), parts = b.U8(at + 11);
        // A length of 12 (a header alone) is taken, and the decoder then reads on to the end as that
        // tile-part's data.
        if (tile >= geometry.tiles || std::int32_t(part) != lastPart[tile] + 1
            || (partLength != 0 && partLength < 14 && partLength != 12)
            || (partCount[tile] != 0 && part >= partCount[tile]) || (parts != 0 && part >= parts)) {
            walkedToEnd = false;
            break;
        }
        coding.tilesPresent[tile] = true;
        oneWholePartEach = oneWholePartEach && part == 0 && parts == 1;
        lastPartLength = partLength;
        lastPart[tile] = std::int32_t(part);
        if (parts != 0)
            partCount[tile] = parts;
        bool readable = true;
        std::uint64_t m = at + 12;
        while (b.Has(m, 2) && b.U16(m) != kStartOfData) {
            const std::uint32_t marker = b.U16(m);
            if ((PlacesOf(marker) & kInTilePart) == 0 || !b.Has(m + 2, 2) || b.U16(m + 2) < 2
                || !b.Has(m + 4, b.U16(m + 2) - 2)) {
                readable = false;
                break;
            }
            const std::uint64_t size = b.U16(m + 2) - 2;
            if (marker == kCodingStyle || marker == kComponentStyle || marker == kProgressionChange) {
                auto found = coding.tiles.find(tile);
                if (found == coding.tiles.end())
                    found = coding.tiles.emplace(tile, coding.main).first;
                if (!ApplyCodingMarker(b, marker, m + 4, size, found->second)) {
                    readable = false;
                    break;
                }
            }
            m += 4 + size;
        }
        if (!readable || partLength < 14) {
            walkedToEnd = false;
            break;
        }
        at += partLength;
    }
    // Past a tile-part header the decoder cannot read, which tiles it meets is not known here.
    if (!walkedToEnd)
        coding.tilesPresent.clear();
    // Where the last tile-part ends, the decoder reads the next marker after decoding its tile: the
    // end marker ends the picture, and so do two bytes of anything that end the stream (taken for a
    // stream without its end marker); anything else fails it. A tile-part cut short ends it too.
    if (walkedToEnd && oneWholePartEach && lastPartLength >= 14 && at <= length) {
        const std::uint64_t rest = length - at;
        const bool marker = rest >= 2 && (b.U16(at) == kEndOfCodeStream || b.U16(at) == kTilePartMarker);
        coding.failsAfterLastTile = rest < 2 || (rest > 2 && !marker);
        coding.cutBeforeEnd = rest < 2;
    }

    // The work, tile by tile, until it is past a limit (as if every component were decoded).
    const Limits limits = LimitsFor(geometry, geometry.Samples());
    WorkCounter counter(geometry, coding.work);
    for (std::uint32_t t = 0; t < geometry.tiles && !Past(coding.work, limits); ++t) {
        const auto own = coding.tiles.find(t);
        counter.Tile(t, own == coding.tiles.end() ? coding.main : own->second);
    }
    return coding;
}

bool Jpeg2000CodingAffordable(const Jpeg2000Geometry& geometry, const Jpeg2000Coding& coding)
{
    return Jpeg2000CodingAffordable(geometry, coding, geometry.Samples());
}

bool Jpeg2000CodingAffordable(const Jpeg2000Geometry& geometry, const Jpeg2000Coding& coding,
                              std::uint64_t decodedSamples)
{
    return !Past(coding.work, LimitsFor(geometry, std::min(decodedSamples, geometry.Samples())));
}

bool Jpeg2000StreamAffordable(const std::uint8_t* data, std::size_t length, const Jpeg2000Geometry& geometry)
{
    if (!Jpeg2000TileGridAffordable(geometry))
        return false;
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(data, length, geometry);
    return coding && Jpeg2000CodingAffordable(geometry, *coding);
}

namespace
{
// A file's streams share one free part; the picture's code-blocks are counted at 4 x 4.
constexpr std::uint64_t kSamplesPerSmallestBlock = 16;

Limits FileLimitsFor(std::uint64_t bytes, std::uint64_t samples)
{
    return {Add(bytes, kFreePackets), Add(Mul(bytes, kStepsPerByte), kFreeSteps),
            Add(Add(Mul(bytes, kBlocksPerByte), kFreeBlocks), samples / kSamplesPerSmallestBlock), std::numeric_limits<std::uint64_t>::max()};
}

bool IsJp2(const std::uint8_t* p, std::size_t n)
{
    static const std::uint8_t signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return n >= sizeof signature && std::equal(signature, signature + sizeof signature, p);
}
} // namespace

Jpeg2000StreamFault Jpeg2000StreamFaultOf(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr)
        return Jpeg2000StreamFault::None;
    const std::optional<Jpeg2000Geometry> g =
        ReadJpeg2000Geometry(data, length, IsJp2(data, length) ? Jpeg2000Wrapper::Jp2File : Jpeg2000Wrapper::CodeStream);
    if (!g)
        return Jpeg2000StreamFault::None;
    if (!Jpeg2000TileGridAffordable(*g))
        return Jpeg2000StreamFault::Costly;
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(data, length, *g);
    if (!coding)
        return Jpeg2000StreamFault::None;
    if (!Jpeg2000CodingAffordable(*g, *coding))
        return Jpeg2000StreamFault::Costly;
    return coding->cutBeforeEnd ? Jpeg2000StreamFault::CutBeforeEnd : Jpeg2000StreamFault::None;
}

void Jpeg2000FileWork::Add(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr)
        return;
    const std::optional<Jpeg2000Geometry> g =
        ReadJpeg2000Geometry(data, length, IsJp2(data, length) ? Jpeg2000Wrapper::Jp2File : Jpeg2000Wrapper::CodeStream);
    if (!g || !Jpeg2000TileGridAffordable(*g))
        return;
    const std::optional<Jpeg2000Coding> coding = ReadJpeg2000Coding(data, length, *g);
    if (!coding || !Jpeg2000CodingAffordable(*g, *coding))
        return;
    ++m_streams;
    m_bytes = ::Add(m_bytes, g->codeStreamBytes);
    m_samples = ::Add(m_samples, g->Samples());
    m_work.packets = ::Add(m_work.packets, coding->work.packets);
    m_work.steps = ::Add(m_work.steps, coding->work.steps);
    m_work.blocks = ::Add(m_work.blocks, coding->work.blocks);
    m_work.inclusions = std::max(m_work.inclusions, coding->work.inclusions);
}

bool Jpeg2000FileWork::Affordable() const
{
    return !Past(m_work, FileLimitsFor(m_bytes, m_samples));
}

const char* Jpeg2000FileWork::PastWhat(std::uint64_t& count) const
{
    const Limits l = FileLimitsFor(m_bytes, m_samples);
    if (m_work.blocks > l.blocks) {
        count = m_work.blocks;
        return "code-blocks and precincts";
    }
    if (m_work.packets > l.packets) {
        count = m_work.packets;
        return "packets";
    }
    if (m_work.steps > l.steps) {
        count = m_work.steps;
        return "progression steps";
    }
    return nullptr;
}
