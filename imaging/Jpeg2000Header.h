#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What a JPEG 2000 code stream's size marker (SIZ) declares, read from the bytes alone. The
// decoder builds the structures of every tile while it reads the header, before anything of ours
// can look at the picture: a stream of a few hundred bytes can declare 65535 tiles and cost
// seconds and hundreds of megabytes. Whatever we would refuse is refused from this first.

// How the code stream is held: raw, or in the code stream box of a .jp2 file.
enum class Jpeg2000Wrapper { CodeStream, Jp2File };

struct Jpeg2000Geometry
{
    struct Component
    {
        std::uint32_t precision = 0;  // bits, 1 to 38 as written
        bool isSigned = false;
        std::uint32_t dx = 1;         // sub-sampling across and down
        std::uint32_t dy = 1;
    };
    // The picture area on the reference grid, and the tile grid over it.
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t tileX0 = 0, tileY0 = 0, tileWidth = 0, tileHeight = 0;
    std::uint32_t tilesAcross = 0, tilesDown = 0;
    std::uint64_t tiles = 0;  // as the decoder counts them, 1 to 65535
    std::vector<Component> components;
    std::uint64_t codeStreamBytes = 0;  // from the start-of-code-stream marker to the end of the input

    // Samples of component c across and down, as the decoder sizes them.
    std::uint64_t Width(std::size_t c) const;
    std::uint64_t Height(std::size_t c) const;
    // Samples of every component (at most the largest 64-bit count).
    std::uint64_t Samples() const;
};

// The size marker where the decoder looks for it: right after the start-of-code-stream marker (past
// the words of an unknown marker, which the decoder skips), in a .jp2 file at the start of the
// first code stream box. Nothing when the decoder would not reach a size marker it accepts, so
// every stream the decoder opens has one.
std::optional<Jpeg2000Geometry> ReadJpeg2000Geometry(const std::uint8_t* data, std::size_t length,
                                                     Jpeg2000Wrapper wrapper);

// Whether the decoder may build the tile grid. A complete stream holds, for each tile, at least a
// tile-part header (14 bytes) and a byte of packets for each component. A few thousand tile
// components are taken whatever the length, so that a cut-off stream still shows its first tiles;
// beyond, the stream must be long enough for the tiles it declares.
bool Jpeg2000TileGridAffordable(const Jpeg2000Geometry& geometry);
