#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <map>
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

// The coding style of the main header (COD, COC and progression changes), with the tiles whose
// tile-part headers change it, read from the bytes as the decoder reads them. The decoder visits
// every packet (layers x precincts of every resolution, component and tile), steps over positions
// in its progression loops and builds a structure for every precinct and code-block, whatever
// the stream holds: a stream of a hundred bytes can ask for hundreds of millions of each.
struct Jpeg2000Coding
{
    struct Component
    {
        std::uint32_t resolutions = 0;                  // 1 to 33
        std::uint32_t blockWidth = 0, blockHeight = 0;  // code-block exponents, 2 to 10
        std::uint32_t blockStyle = 0, transform = 0;
        bool customPrecincts = false;
        std::array<std::uint8_t, 33> precinctWidth{}, precinctHeight{};  // exponents, 15 unless given
    };
    // A progression change: resolutions [resolution0, resolution1), components [component0,
    // component1) and layers below layer1, in order (0 to 4 known; others step over nothing).
    struct Progression
    {
        std::uint32_t resolution0 = 0, component0 = 0, layer1 = 0, resolution1 = 0, component1 = 0, order = 0;
    };
    struct Style
    {
        std::uint32_t layers = 0;
        std::uint32_t order = 0;  // 0 to 4 as written, 0xFFFFFFFF for an order the decoder does not know
        std::uint32_t transform = 0;  // multiple component transform
        std::vector<Component> components;
        std::vector<Progression> progressions;  // none unless a progression change was read
    };
    Style main;
    std::map<std::uint32_t, Style> tiles;  // tiles whose tile-part headers change the style

    // The tiles whose tile-parts the stream holds, by index; empty when a tile-part header stops
    // the reading before the stream's end (the decoder's own reading then fails there).
    std::vector<bool> tilesPresent;
    // The stream ends right after a whole tile-part (each tile whole in one) where the decoder looks
    // for the next marker: none, one byte, or more bytes that are neither a tile-part nor the end
    // marker. The decoder decodes that last tile whole and then fails the picture for want of the
    // marker, so nothing it decodes from such a stream is ever shown.
    bool failsAfterLastTile = false;
    // Of those, a stream that ends there (none or one byte after the tile-part): cut before its end.
    bool cutBeforeEnd = false;

    // What the decoder will do, counted over every tile; each count stops a little past its limit.
    struct Work
    {
        std::uint64_t packets = 0;     // layers x precincts
        std::uint64_t steps = 0;       // iterations of the progression loops, every change counted
        std::uint64_t blocks = 0;      // precincts of every band, and code-blocks
        std::uint64_t inclusions = 0;  // entries of the packet table of the largest tile
    };
    Work work;
};

// The coding style where the decoder reads it: the main header's markers up to the first tile-part,
// then each tile-part header, one after the other by their lengths. Nothing when the decoder would
// refuse the main header (a coding style marker it cannot read, a marker out of place, no COD).
std::optional<Jpeg2000Coding> ReadJpeg2000Coding(const std::uint8_t* data, std::size_t length,
                                                 const Jpeg2000Geometry& geometry);

// Whether the decoder's work is in proportion to the stream's bytes, and its precincts and
// code-blocks to the picture (see the limits in the source): the samples of the components the
// caller decodes, every one of them unless given. The decoder builds the structures of every
// component, decoded or not; only the samples decoded are weighed as the picture's.
bool Jpeg2000CodingAffordable(const Jpeg2000Geometry& geometry, const Jpeg2000Coding& coding);
bool Jpeg2000CodingAffordable(const Jpeg2000Geometry& geometry, const Jpeg2000Coding& coding,
                              std::uint64_t decodedSamples);

// Everything the decoder may build for the stream, its tile grid first: the one check before the
// decoder is given a stream whose components are all decoded.
bool Jpeg2000StreamAffordable(const std::uint8_t* data, std::size_t length, const Jpeg2000Geometry& geometry);

// Why the decoder is not given a stream (a code stream or a .jp2 file) whose size marker it takes,
// where that can be told from the stream alone: its tile grid or coding asks more than the stream
// answers for, or it ends right after a tile-part (the decoder would decode that tile whole and then
// fail the picture). None for a stream given to the decoder or refused for another reason.
enum class Jpeg2000StreamFault { None, Costly, CutBeforeEnd };
Jpeg2000StreamFault Jpeg2000StreamFaultOf(const std::uint8_t* data, std::size_t length);

// The decoder's work for the streams of one file decoded one after the other (the frames of a
// DICOM file). Each stream is held to its own limits above, which bound what one decode builds at
// once; together they are held to the same limits with one free part for the file, the picture's
// share counted at the smallest code-blocks an encoder writes (4 x 4): thousands of small frames
// each asking for the free part in a hundred bytes are refused, frames written with 4 x 4
// code-blocks are not.
class Jpeg2000FileWork
{
public:
    // One stream: a code stream or a .jp2 file. A stream the decoder is not given (no size marker
    // or coding style it takes, or beyond its own limits) adds nothing.
    void Add(const std::uint8_t* data, std::size_t length);
    // Whether the streams added so far are within the file's limits; once past, further streams
    // need not be added.
    bool Affordable() const;
    const Jpeg2000Coding::Work& Work() const { return m_work; }
    std::uint64_t Streams() const { return m_streams; }
    // Which count is past its limit, in words ("code-blocks and precincts", "packets", "progression
    // steps"), with that count; nothing while affordable.
    const char* PastWhat(std::uint64_t& count) const;

private:
    std::uint64_t m_bytes = 0;
    std::uint64_t m_samples = 0;
    std::uint64_t m_streams = 0;
    Jpeg2000Coding::Work m_work;
};
